// The run-length forms byte for byte, their round trips and the decoders'
// refusal of data that do not fit.
#include <gtest/gtest.h>

#include <random>

#include "art/compress.h"
#include "art_test.h"
#include "cel_util.h"

namespace qel::art {
namespace {

using testing::MakeCel;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

class Compressors : public testing::ArtFolder {};

// Builds a pixel line from (count, value) pairs: {{3, 255}, {3, 6}} gives six bytes, three of 255
// and then three of 6.
Bytes Line(std::initializer_list<std::pair<int, int>> runs) {
    Bytes b;
    for (auto [n, v] : runs) b.insert(b.end(), static_cast<size_t>(n), static_cast<uint8_t>(v));
    return b;
}

// Codes a single line with no cel around it; skip is the pixel value whose runs are stored as a
// count with no colour byte.
Bytes Type9(const Bytes &line, uint8_t skip = 255) {
    Bytes out;
    Comp256(skip).CompressLine(line.data(), static_cast<int>(line.size()), out);
    return out;
}

// A code byte holds its kind in the top two bits and a count of up to 63 below: 0x00 for literals,
// 0x80 for a repeat followed by its value, 0xC0 for a skip run. Longer stretches take several
// codes: 100 skip pixels are 63 + 37, giving 0xFF and 0xE5, and 70 equal pixels are 63 + 7, giving
// 0xBF and 0x87.
TEST_F(Compressors, Rle256LineGoldenTable) {
    // Alternating 0 and 1 leaves no equal neighbours, so the line can only be literals, split into
    // 63 + 63 + 4.
    Bytes literal130(130);
    for (size_t i = 0; i < literal130.size(); ++i) literal130[i] = static_cast<uint8_t>(i % 2);
    Bytes lit130 = {0x3F};
    lit130.insert(lit130.end(), literal130.begin(), literal130.begin() + 63);
    lit130.push_back(0x3F);
    lit130.insert(lit130.end(), literal130.begin() + 63, literal130.begin() + 126);
    lit130.push_back(0x04);
    lit130.insert(lit130.end(), literal130.begin() + 126, literal130.end());
    struct Case {
        const char *what;
        Bytes line;
        Bytes code;
    };
    const std::vector<Case> cases = {
        {"100 skip pixels", Line({{100, 255}}), {0xFF, 0xE5}},
        {"a repeat of 3 then literals", {1, 1, 1, 2, 3}, {0x83, 1, 0x02, 2, 3}},
        {"a repeat of 2 stays literal", {4, 4, 5}, {0x03, 4, 4, 5}},
        {"a single skip pixel inside literals stays literal", {1, 255, 2}, {0x03, 1, 255, 2}},
        {"two skip pixels are a run", {1, 255, 255, 2}, {0x01, 1, 0xC2, 0x01, 2}},
        {"130 literals", literal130, lit130},
        {"a repeat of 70", Line({{70, 8}}), {0xBF, 8, 0x87, 8}},
        {"skip and repeats in one stretch", Line({{3, 255}, {3, 6}}), {0xC3, 0x83, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Type9(c.line), c.code);
    }
}

TEST_F(Compressors, WideLinesCodeWithoutALimit) {
    // Wider than any fixed line scratch: 1,000 literals in one line.
    Bytes line(1000);
    // Neighbours in a row differ, so nothing can be coded as a run and the code is longer than the
    // pixels: at 63 literals a code, a row needs 16 count bytes on top.
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i % 3);
    CelB c = MakeCel(1000, 2, [&] {
        Bytes p = line;
        p.insert(p.end(), line.begin(), line.end());
        return p;
    }());
    const Bytes before = Pixels(c);
    for (int m : {1, 7}) {
        // Compress changes the cel in place, so each method starts from a copy of the raw one.
        CelB k = c;
        k.Compress(m);
        EXPECT_EQ(Pixels(k), before) << m;
    }
}

// Comp256 leaves {4, 4, 5} as one stretch of literals, while this coder writes the pair as a
// repeat; both take four bytes. A pair alone between literals stays among them: {1, 2, 2, 3} takes
// five bytes as literals and would take six if cut into three codes.
TEST_F(Compressors, Compress256BCodesRepeatsOfTwoAndStopsLiteralsBeforeRuns) {
    struct Case {
        const char *what;
        Bytes line;
        Bytes code;
    };
    const std::vector<Case> cases = {
        {"pair as repeat", {4, 4, 5}, {0x82, 4, 0x01, 5}},
        {"literals stop before a repeat of 3", {1, 2, 3, 3, 3}, {0x02, 1, 2, 0x83, 3}},
        {"a lone pair stays inside literals", {1, 2, 2, 3}, {0x04, 1, 2, 2, 3}},
        {"literals stop before a pair followed by a run", {1, 2, 2, 3, 3}, {0x01, 1, 0x82, 2, 0x82, 3}},
        {"skip runs", {255, 255, 1}, {0xC2, 0x01, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CelB cel = MakeCel(static_cast<int>(c.line.size()), 1, c.line);
        LineTable t(*cel.Buffer(), false);
        EXPECT_EQ(Compress256B(t, 255), c.code);
        Bytes back(c.line.size());
        // The target starts at 0, a value no case line holds, so a pixel the decoder left alone
        // would show. That includes skip runs, for which 255 has to be written.
        CelB out = MakeCel(static_cast<int>(c.line.size()), 1, Bytes(c.line.size(), 0));
        LineTable o(*out.Buffer(), true);
        const Bytes code = Compress256B(t, 255);
        Expand256A(code.data(), code.size(), o, 255);
        EXPECT_EQ(Bytes(o[0], o[0] + c.line.size()), c.line);
    }
}

// Stacks the lines into one cel and codes it as a whole. The width comes from the first line, so
// the list must not be empty and the lines must be equally long. Mind the flags: tables comes
// before raw here but after it in CompressNew256.
Compressed Rows11(const std::vector<Bytes> &lines, bool tables = false, bool raw = false) {
    const int w = static_cast<int>(lines[0].size());
    Bytes p;
    for (const Bytes &l : lines) p.insert(p.end(), l.begin(), l.end());
    CelB cel = MakeCel(w, static_cast<int>(lines.size()), p);
    LineTable t(*cel.Buffer(), false);
    return CompressNew256(t, 255, raw, tables);
}

// The control bytes lie at the front of data, and the colour stream follows them.
Bytes ControlOf(const Compressed &c) { return Bytes(c.data.begin(), c.data.begin() + c.controlSize); }

// In the control bytes, 0x30 and 0x38 start a two-byte code for whole lines to copy or to skip,
// where a count of 0 means all lines to the end of the cel. Within a line, 0x80 copies and 0xC0
// skips, and a count of 0 means the rest of the line. So {255, 2, 2, 255} gives 0xC1 (skip 1),
// 0x82 (copy 2) and 0xC0 (skip the rest).
TEST_F(Compressors, NewRle256GoldenTable) {
    const Bytes noSkip = Line({{4, 1}});
    const Bytes allSkip = Line({{4, 255}});
    const Bytes part = {255, 2, 2, 255};
    Bytes wide70 = Line({{70, 255}, {2, 3}});
    struct Case {
        const char *what;
        std::vector<Bytes> lines;
        Bytes control;
        size_t colourBytes;
    };
    const std::vector<Case> cases = {
        {"fully transparent", {allSkip, allSkip}, {0x38, 0x00}, 0},
        {"one no-skip line alone", {noSkip}, {0x80}, 4},
        {"three no-skip lines to the end", {noSkip, noSkip, noSkip}, {0x30, 0x00}, 12},
        {"three no-skip lines then more", {noSkip, noSkip, noSkip, part}, {0x30, 0x03, 0xC1, 0x82, 0xC0}, 14},
        {"no-skip between skip lines", {allSkip, noSkip, allSkip}, {0x38, 0x01, 0x80, 0x38, 0x00}, 4},
        {"a 70-pixel skip run uses a word", {wide70}, {0x10, 70, 0x80}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Compressed r = Rows11(c.lines);
        EXPECT_EQ(ControlOf(r), c.control);
        // Skipped pixels take no colour byte: three full lines of 4 plus the 2 middle pixels of
        // the part-skip line make 14.
        EXPECT_EQ(r.data.size() - r.controlSize, c.colourBytes);
    }
    // Method 3: the whole cel as one run of lines.
    EXPECT_EQ(ControlOf(Rows11({allSkip, part}, false, true)), (Bytes{0x30, 0x00}));
    // Line tables: lines of a held run share the entry of its code.
    const Compressed t = Rows11({allSkip, allSkip, part, noSkip}, true);
    // The two skip lines share the code at 0, the three bytes of the part-skip line start at 2,
    // and the no-skip line follows at 5.
    EXPECT_EQ(t.controlTable, (std::vector<uint32_t>{0, 0, 2, 5}));
    // An entry counts the colour bytes used before its line: none until the part-skip line has
    // taken its 2.
    EXPECT_EQ(t.dataTable, (std::vector<uint32_t>{0, 0, 0, 2}));
}

TEST_F(Compressors, NewRle256SplitsCountsAbove2047) {
    // A skip run of 5,000 pixels inside a line, and 2,100 held skip lines
    // before a no-skip line.
    Bytes line = Line({{5000, 255}, {1, 4}, {10, 255}});
    CelB wide = MakeCel(static_cast<int>(line.size()), 1, line);
    CelB tall = MakeCel(1, 2101, [] {
        Bytes p(2101, 255);
        p.back() = 9;
        return p;
    }());
    for (CelB *c : {&wide, &tall}) {
        const Bytes before = Pixels(*c);
        for (int m : {2, 4, 6}) {
            CelB k = *c;
            k.Compress(m);
            EXPECT_EQ(Pixels(k), before) << m;
        }
    }
    LineTable t(*wide.Buffer(), false);
    const Compressed r = CompressNew256(t, 255, false, false);
    // The long form keeps 11 bits of count: 5,000 is 2,047 + 2,047 + 906, and 906 is 0x38A, hence
    // 0x13, 0x8A. The last 10 skip pixels need no count, as 0xC0 covers the rest of the line.
    EXPECT_EQ(ControlOf(r), (Bytes{0x17, 0xFF, 0x17, 0xFF, 0x13, 0x8A, 0x81, 0xC0}));
}

// The fixed seed gives the same pixels on every run. Roughly skipPercent of them are 255 and the
// others lie in 0 to 3, few enough values for repeats to turn up.
Bytes Noise(int w, int h, int skipPercent, unsigned seed) {
    std::mt19937 g(seed);
    Bytes p(static_cast<size_t>(w * h));
    for (auto &v : p) v = static_cast<int>(g() % 100) < skipPercent ? 255 : static_cast<uint8_t>(g() % 4);
    return p;
}

TEST_F(Compressors, EveryMethodRoundTrips) {
    // All-skip, no-skip and part-skip lines, runs and noise.
    Bytes fixture = Line({{9, 255}, {9, 1}, {2, 255}, {3, 2}, {1, 3}, {3, 255}});
    // Six rows of noise join the three lines above to fill the 9 by 9 cel.
    const Bytes noise = Noise(9, 6, 40, 1);
    fixture.insert(fixture.end(), noise.begin(), noise.end());
    struct Case {
        int method;
        uint8_t type;
    };
    const Case cases[] = {{1, kSplit256},  {2, kNewRle256},  {3, kNewRle256},    {4, kNewRle256Y},
                          {5, kRleMac256}, {6, kNewRle256X}, {7, kSplit256Table}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        CelB cel = MakeCel(9, 9, fixture);
        const uint32_t size = cel.Compress(c.method);
        EXPECT_EQ(cel.compressType, c.type);
        EXPECT_EQ(size, cel.compressData.size());
        // A compressed cel has no raw buffer, so a LineTable over its pixels has to be built while
        // the cel is raw.
        EXPECT_EQ(cel.Buffer(), nullptr);
        EXPECT_EQ(cel.hasTables, (c.type & 0x80) != 0 || c.type == kNewRle256Y);
        cel.Expand();
        EXPECT_EQ(cel.compressType, kRaw);
        EXPECT_FALSE(cel.hasTables);
        EXPECT_EQ(Pixels(cel), fixture);
    }
    // 16 colours: RLE16.
    CelB c16(4, 2, 16);
    const Bytes p16 = {15, 15, 3, 0, 1, 1, 1, 1};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) c16[y][x] = p16[static_cast<size_t>(y * 4 + x)];
    c16.Compress(1);
    EXPECT_EQ(c16.compressType, kRle16);
    // The high nibble is the count and the low one the colour: 0x2F is two pixels of 15, and the
    // second line is the single byte 0x41.
    EXPECT_EQ(c16.compressData, (Bytes{0x2F, 0x13, 0x10, 0x41}));
    EXPECT_EQ(Pixels(c16), p16);
}

TEST_F(Compressors, SplitStreamsReassembleToTheSingleStream) {
    CelB cel = MakeCel(5, 2, {1, 1, 1, 2, 3, 255, 255, 7, 8, 255});
    LineTable t(*cel.Buffer(), false);
    const Bytes single = CompressRle256(t, 255);
    EXPECT_EQ(single, (Bytes{0x83, 1, 0x02, 2, 3, 0xC2, 0x03, 7, 8, 255}));
    const Compressed s = Split256(single.data(), single.size(), 5, true);
    // The run codes move to the front in their old order, and the colours follow with the repeated
    // 1 stored once.
    EXPECT_EQ(s.data, (Bytes{0x83, 0x02, 0xC2, 0x03, 1, 2, 3, 7, 8, 255}));
    EXPECT_EQ(s.controlSize, 4u);
    EXPECT_EQ(s.controlTable, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(s.dataTable, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(ReAssemble256(s.data.data(), s.data.size(), s.controlSize), single);
    // Method 1 on 256 colours: controlSize is the number of runs.
    cel.Compress(1);
    EXPECT_EQ(cel.controlSize, 4u);
    EXPECT_EQ(cel.ReAssemble(), kRle256);
    EXPECT_EQ(cel.compressData, single);
    EXPECT_EQ(cel.Split(), kSplit256);
    EXPECT_EQ(cel.compressData, s.data);
}

TEST_F(Compressors, RleMacGolden) {
    CelB cel = MakeCel(4, 2, {255, 1, 255, 2, 255, 255, 255, 255});
    cel.Compress(5);
    // Each line has two low-byte-first words, the pixels to skip and the length of the span. The
    // first line starts at 1 and runs for 3, and the 255 inside the span is stored as data. The
    // all-skip line is 0, 0 and adds no data.
    EXPECT_EQ(cel.compressData, (Bytes{1, 0, 3, 0, 0, 0, 0, 0, 1, 255, 2}));
    EXPECT_EQ(cel.controlSize, 8u);
}

// The target is 4 by 2, which decides what fits: type 9's {0x82, 1} fills 2 of 4 pixels, type 8's
// 0x51 is a run of 5, and type 11's {0x38, 0x05} skips 5 lines of 2.
TEST_F(Compressors, DecodersStopOnDataThatDoNotFit) {
    struct Case {
        const char *what;
        int type;
        Bytes data;
        uint32_t control;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"type 9 cut short", 9, {0x83}, 0, kRle256Corrupt},
        {"type 9 run past the line", 9, {0x85, 1}, 0, kRle256Corrupt},
        {"type 9 literal past the data", 9, {0x04, 1, 2}, 0, kRle256Corrupt},
        {"type 9 line short at the end", 9, {0x82, 1}, 0, kRle256Corrupt},
        {"type 8 run past the line", 8, {0x51}, 0, kRle16Corrupt},
        {"type 8 cut short", 8, {0x21}, 0, kRle16Corrupt},
        {"type 11 copy past the colour stream", 11, {0x30, 0x00, 1, 2}, 2, kNewRleCorrupt},
        {"type 11 run past the line", 11, {0x85, 0xC0}, 2, kNewRleCorrupt},
        {"type 11 lines past the cel", 11, {0x38, 0x05}, 2, kNewRleCorrupt},
        {"type 11 control longer than the data", 11, {0x38}, 5, kNewRleCorrupt},
        {"type 11 control cut short", 11, {0xC1}, 1, kNewRleCorrupt},
        {"type 13 span past the line", 13, {0, 0, 5, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}, 8, kMacCorrupt},
        {"type 13 span past the data", 13, {0, 0, 4, 0, 0, 0, 0, 0, 1}, 8, kMacCorrupt},
        {"type 13 control too short", 13, {0, 0}, 2, kMacCorrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CelB out = MakeCel(4, 2, Bytes(8, 0));
        LineTable t(*out.Buffer(), true);
        try {
            switch (c.type) {
                case 9: Expand256A(c.data.data(), c.data.size(), t, 255); break;
                case 8: Expand16A(c.data.data(), c.data.size(), t); break;
                case 11: ExpandNew256(c.data.data(), c.data.size(), c.control, t, 255); break;
                default: ExpandMac256(c.data.data(), c.data.size(), c.control, t, 255); break;
            }
            // Reached only if the decoder returns normally; the failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const testing::FatalStop &s) {
            EXPECT_EQ(s.text, c.message);
        }
    }
    try {
        // The one control byte asks for 5 literals, but a single colour byte follows.
        const Bytes bad = {0x05, 1};
        ReAssemble256(bad.data(), bad.size(), 1);
        ADD_FAILURE() << "accepted";
    } catch (const testing::FatalStop &s) {
        EXPECT_EQ(s.text, kReAssembleCorrupt);
    }
}

}  // namespace
}  // namespace qel::art
