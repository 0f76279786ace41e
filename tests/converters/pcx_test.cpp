// The PCX image: the row code and the file as written, reading (runs over
// row ends, padded rows, the palette's place) and the files refused.
#include <gtest/gtest.h>

#include "art/bufferfile.h"
#include "convert/pcx.h"
#include "convert_test.h"

namespace qel::convert {
namespace {

using testing::Bytes;

TEST(PcxRows, RunsAndEscapes) {
    struct Case {
        Bytes row;
        Bytes coded;
    };
    // A byte with its top two bits set is a run count, which leaves six bits for the length. So
    // 100 sevens become runs of 63 and 37, and a pixel of 192 or more needs 0xC1 before it even
    // when it occurs once.
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0}},             // odd: a pad byte
        {Bytes(100, 7), {0xC0 | 63, 7, 0xC0 | 37, 7}},     // runs of at most 63
        {{200, 1}, {0xC1, 200, 1}},                        // a single high byte is escaped
        {{191, 192}, {191, 0xC1, 192}},                    // 191 is a pixel
        {{5, 5, 6, 6}, {0xC2, 5, 0xC2, 6}},                // runs stop at a change
        {Bytes(64, 0xC0), {0xC0 | 63, 0xC0, 0xC1, 0xC0}},  // 63 + an escaped one
    };
    for (const Case &c : cases) {
        Bytes out;
        EncodePcxRow(c.row.data(), static_cast<unsigned>(c.row.size()), out);
        EXPECT_EQ(out, c.coded) << c.row.size();
    }
}

// A PCX file: header fields, then rows and tail as given.
Bytes PcxFile(int xmin, int ymin, int xmax, int ymax, int bpl, const Bytes &rows, const Bytes &tail = {},
              uint8_t version = 5, uint8_t bpp = 8, uint8_t planes = 1, uint8_t maker = 10) {
    // Fields not set below stay zero. Nothing here checks that the header agrees with the rows, so
    // a test can pass a contradiction such as xmax below xmin.
    Bytes f(128, 0);
    f[0] = maker;
    f[1] = version;
    f[2] = 1;
    f[3] = bpp;
    // Stores the low byte first: 999 (0x03E7) becomes E7 03.
    auto put = [&](int at, int v) {
        f[static_cast<size_t>(at)] = static_cast<uint8_t>(v);
        f[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(v >> 8);
    };
    put(4, xmin);
    put(6, ymin);
    put(8, xmax);
    put(10, ymax);
    f[65] = planes;
    put(66, bpl);
    f.insert(f.end(), rows.begin(), rows.end());
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

// The marker 12 and 256 colours of three bytes, 769 bytes in all. Entry i is (base + i, base + i +
// 1, base + i + 2), each wrapping at 256; with base 10, entry 3 is (13, 14, 15).
Bytes PaletteTail(uint8_t base) {
    Bytes t{12};
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) t.push_back(static_cast<uint8_t>(base + i + k));
    return t;
}

// Reads a PCX from memory through LoadOpenedFile. Returns the error text, or null when the image
// was read; the text is fetched before the file's error is cleared.
const char *LoadBytes(Pcx &p, const Bytes &b) {
    art::MemoryFile f(b.data(), b.size());
    const char *t = p.LoadOpenedFile(f);
    f.error.Clear();
    return t;
}

class PcxFiles : public testing::ConvertFolder {};

TEST_F(PcxFiles, WrittenFileAndItsRoundTrip) {
    Pcx p(5, 2);
    const Bytes pixels{1, 2, 3, 4, 5, 9, 9, 9, 9, 200};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) p[y][x] = pixels[static_cast<size_t>(5 * y + x)];
    p.palette.Add(testing::RampPalette(1, 9));
    ASSERT_EQ(p.Save("a.pcx"), nullptr);
    const Bytes f = FileBytes("a.pcx");
    // Header, 6 coded bytes for row 0, 5 for row 1, then the marker and 768 palette bytes.
    ASSERT_EQ(f.size(), 128u + 6 + 5 + 769);
    EXPECT_EQ((Bytes{f[0], f[1], f[2], f[3]}), (Bytes{10, 5, 1, 8}));
    EXPECT_EQ(f[8] | f[9] << 8, 4);    // xmax: width - 1, also for an odd width
    EXPECT_EQ(f[10] | f[11] << 8, 1);  // ymax
    EXPECT_EQ(f[12] | f[13] << 8, 320);
    EXPECT_EQ(f[14] | f[15] << 8, 200);
    // The small palette inside the header does not follow the image's: entry 1 is (31, 31, 31)
    // here but (1, 254, 7) in the palette at the end.
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 22), (Bytes{0, 0, 0, 31, 31, 31}));
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66] | f[67] << 8, 6);  // bytes per line: even
    // Row 1 is four 9s as a run, 200 escaped as a run of one, and the pad byte, a plain 0 in both
    // rows.
    EXPECT_EQ(Bytes(f.begin() + 128, f.begin() + 139), (Bytes{1, 2, 3, 4, 5, 0, 0xC4, 9, 0xC1, 200, 0}));
    const size_t pal = 128 + 11;
    EXPECT_EQ(f[pal], 12);
    EXPECT_EQ(Bytes(f.begin() + pal + 1, f.begin() + pal + 7), (Bytes{0, 0, 0, 1, 254, 7}));  // 0 unused: black
    EXPECT_EQ(Bytes(f.end() - 3, f.end()), (Bytes{0, 0, 0}));

    Pcx back;
    ASSERT_EQ(back.Load("a.pcx"), nullptr);
    // xmax - xmin + 1 gives 5 again, so the sixth byte of each row does not reach the pixels.
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(art::testing::Pixels(back), pixels);
    EXPECT_EQ(back.palette[0][9], art::Rgb24(9, 246, 63));
    EXPECT_EQ(back.palette[0].Flag(9), art::PalUser);
    EXPECT_EQ(back.GetSkip(), 255);
    EXPECT_EQ(back.GetColorTag().screenXdim, 5);
}

TEST_F(PcxFiles, RowsAreReadByTheirByteCount) {
    // 3 x 2 pixels; every form below codes rows {1, 2, 4} and {4, 4, 4}.
    struct Case {
        const char *what;
        Bytes file;
    };
    // A run may carry on from one row into the next. In the fourth form 0xC5 gives five 4s: the
    // last pixel of row 0, its pad byte and all three pixels of row 1; 77 is then row 1's pad.
    const Case cases[] = {
        {"runs stop at row ends", PcxFile(0, 0, 2, 1, 3, {1, 2, 4, 0xC3, 4})},
        {"a run crosses a row end", PcxFile(0, 0, 2, 1, 3, {1, 2, 0xC4, 4})},
        {"rows padded to 4 bytes, junk in the pad", PcxFile(0, 0, 2, 1, 4, {1, 2, 4, 0xC1, 0xEE, 0xC3, 4, 77})},
        {"a run over the pad into the next row", PcxFile(0, 0, 2, 1, 4, {1, 2, 0xC5, 4, 77})},
        {"an origin other than 0", PcxFile(10, 20, 12, 21, 3, {1, 2, 4, 0xC3, 4})},
    };
    for (const Case &c : cases) {
        Pcx p;
        ASSERT_EQ(LoadBytes(p, c.file), nullptr) << c.what;
        unsigned w, h;
        p.GetDim(w, h);
        EXPECT_EQ(w, 3u) << c.what;
        EXPECT_EQ(h, 2u) << c.what;
        EXPECT_EQ(art::testing::Pixels(p), (Bytes{1, 2, 4, 4, 4, 4})) << c.what;
    }
}

TEST_F(PcxFiles, OddWidthFilesOfTheEarlierWriterKeepTheirPadColumn) {
    // xmax = width for an odd width: the pad byte is a sixth pixel.
    Pcx p;
    // The width is 5 - 0 + 1 = 6, equal to the bytes per line, so nothing tells the last byte from
    // a pixel.
    ASSERT_EQ(LoadBytes(p, PcxFile(0, 0, 5, 0, 6, {1, 2, 3, 4, 5, 0})), nullptr);
    EXPECT_EQ(art::testing::Pixels(p), (Bytes{1, 2, 3, 4, 5, 0}));
}

TEST_F(PcxFiles, ThePaletteIsFoundAtTheEnd) {
    struct Case {
        const char *what;
        Bytes tail;
        bool found;
        uint8_t base;
    };
    // Starts with a 12 of its own: a search that stopped at the first 12 after the rows would take
    // 1, 2, 3 for entry 0. The marker that counts stands 769 bytes before the end.
    Bytes junkThenPalette{12, 1, 2, 3};
    const Bytes pal = PaletteTail(40);
    junkThenPalette.insert(junkThenPalette.end(), pal.begin(), pal.end());
    const Case cases[] = {
        {"right after the rows", PaletteTail(10), true, 10},
        {"behind bytes after the rows", junkThenPalette, true, 40},
        {"no marker", Bytes(769, 5), false, 0},
        {"a short palette", Bytes{12, 1, 2, 3}, false, 0},
        {"nothing after the rows", {}, false, 0},
    };
    for (const Case &c : cases) {
        Pcx p;
        // The image holds a palette before loading, so the cases without one in the file show that
        // the load still succeeds and leaves the old entries alone.
        art::PaletteB before;
        before[3] = art::Rgb24(1, 2, 3);
        before.Flag(3) = art::PalUser;
        p.palette.Add(before);
        ASSERT_EQ(LoadBytes(p, PcxFile(0, 0, 1, 0, 2, {7, 8}, c.tail)), nullptr) << c.what;
        if (c.found) {
            EXPECT_EQ(p.palette[0][3], art::Rgb24(c.base + 3, c.base + 4, c.base + 5)) << c.what;
            EXPECT_EQ(p.palette[0].Flag(200), art::PalUser) << c.what;
        } else {
            EXPECT_EQ(p.palette[0][3], art::Rgb24(1, 2, 3)) << c.what;
            EXPECT_EQ(p.palette[0].Flag(4), art::PalNotUsed) << c.what;
        }
        EXPECT_EQ(art::testing::Pixels(p), (Bytes{7, 8})) << c.what;
    }
}

TEST_F(PcxFiles, FilesItCannotReadAreRefused) {
    struct Case {
        const char *what;
        Bytes file;
        const char *error;
    };
    const Bytes row{1, 2};
    // The 100 bytes of 10 begin with the right maker, so their length alone refuses them. 65535 x
    // 65536 bytes exceed a signed 32-bit int and are refused for size, not for the missing rows. A
    // coded pair yields at most 63 bytes, so two bytes cannot fill 1000 x 1000. The last file ends
    // on a run count with no value after it.
    const Case cases[] = {
        {"another maker", PcxFile(0, 0, 1, 0, 2, row, {}, 5, 8, 1, 11), kNotPcx},
        {"shorter than a header", Bytes(100, 10), kNotPcx},
        {"version 3", PcxFile(0, 0, 1, 0, 2, row, {}, 3), kPcxUnsupported},
        {"4 bits a pixel", PcxFile(0, 0, 1, 0, 2, row, {}, 5, 4), kPcxUnsupported},
        {"three colour planes", PcxFile(0, 0, 1, 0, 2, row, {}, 5, 8, 3), kPcxUnsupported},
        {"xmax below xmin", PcxFile(5, 0, 1, 0, 2, row), kPcxBadSize},
        {"ymax below ymin", PcxFile(0, 5, 1, 0, 2, row), kPcxBadSize},
        {"bytes per line below the width", PcxFile(0, 0, 3, 0, 2, row), kPcxBadSize},
        {"64 Ki x 64 Ki", PcxFile(0, 0, 65534, 65535, 65535, row), kPcxTooLarge},
        {"far too short for its rows", PcxFile(0, 0, 999, 999, 1000, row), art::kReadEof},
        {"rows cut short", PcxFile(0, 0, 1, 2, 2, {1, 2, 3, 0xC5}), art::kReadEof},
    };
    for (const Case &c : cases) {
        Pcx p;
        const char *t = LoadBytes(p, c.file);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_STREQ(t, c.error) << c.what;
    }
    Pcx p;
    EXPECT_STREQ(p.Load("none.pcx"), kPcxNotFound);
}

TEST_F(PcxFiles, AnyCelAssignsToIt) {
    art::CelB cel = art::testing::MakeCel(3, 2, {1, 2, 3, 4, 5, 6}, 4);
    cel.MPalette()->Add(testing::RampPalette(1, 6));
    cel.Compress(1);
    // The source is compressed at this point: p must get plain pixels while cel keeps its
    // compressed form.
    Pcx p(cel);
    EXPECT_EQ(art::testing::Pixels(p), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.palette[0][6], art::Rgb24(6, 249, 42));
    EXPECT_TRUE(cel.HasCompressed());
    art::CelB back(p);
    EXPECT_EQ(back.GetSkip(), 255);
    EXPECT_EQ(art::testing::Pixels(back), (Bytes{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace qel::convert
