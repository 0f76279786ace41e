// The numbered-volume builder: its four methods decoded by the tests' own
// decoders (nothing else reads them), and whole builds over a list file:
// copies in several volumes, the map's locations, old resource names, the
// statistics tool on its output, and failed writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "art/devices.h"
#include "art/file.h"
#include "art/lzw.h"
#include "fixtures/release_rig.h"
#include "gulvan/gulvan.h"
#include "reslist/config.h"
#include "stavo1/methods.h"

namespace {

using qel::stavo1::Bytes;
namespace s1 = qel::stavo1;

// The at calls throw on data that is too short, so a truncated stream fails the test and isn't
// read past its end.
unsigned Word(const Bytes &b, size_t at) { return unsigned(b.at(at) | b.at(at + 1) << 8); }
void PutWord(Bytes &b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// ---- the tests' decoders ----------------------------------------------

struct BadStream {};
// Turns a fatal error inside the art library into an exception, so a bad stream fails one test.
// LzwDecode installs it before decoding and takes it out again afterwards.
void ThrowOnFatal(const char *, int) { throw BadStream{}; }

Bytes LzwDecode(const Bytes &in) {
    qel::art::SetFatalHook(ThrowOnFatal);
    qel::art::InMem dev(in.data(), in.size());
    qel::art::LzwDecode lz(s1::kLzwBits, dev);
    Bytes out, chunk(4096);
    size_t got = 0;
    for (;;) {
        // The call that reports the end can also deliver bytes, so the chunk is added to the
        // output before the result is looked at.
        const int end = lz.Expand(chunk.data(), chunk.size(), &got);
        out.insert(out.end(), chunk.begin(), chunk.begin() + long(got));
        if (end) break;
    }
    // Without this check a stream that simply ran out could pass for one that was properly ended.
    EXPECT_FALSE(lz.Truncated());
    qel::art::SetFatalHook(nullptr);
    return out;
}

// Byte 0 is the node count plus one, byte 1 the value that ends the data, then two fixed bytes and
// the nodes of 2 bytes each. The bits follow directly: with 3 nodes they start at byte 10, which
// is bit 80.
Bytes HuffmanDecode(const Bytes &d) {
    const size_t nodes = d.at(0) - 1u;
    const uint8_t end = d.at(1);
    EXPECT_EQ(d.at(2), 0);
    EXPECT_EQ(d.at(3), 0x10);
    size_t bit = 8 * (4 + 2 * nodes);
    // Bits are taken from the top of each byte downward: bit number 0 is the 0x80 bit.
    auto next = [&] {
        const bool b = (d.at(bit / 8) >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    };
    Bytes out;
    for (;;) {
        // A set bit announces a plain 8-bit value. The end value in this form closes the data, so
        // a data byte equal to it can only be sent through the tree.
        if (next()) {
            unsigned v = 0;
            for (int i = 0; i < 8; ++i) v = v << 1 | unsigned(next());
            if (v == end) break;
            out.push_back(uint8_t(v));
            continue;
        }
        // Walks from the root until a node has distance 0, which makes it a leaf. A 0 bit moves on
        // by the high nibble, a 1 bit by the sum of both nibbles: with 0x12, to n + 1 or n + 3. If
        // the root itself is a leaf no more bits are read, so each byte costs a single bit.
        size_t n = 0;
        while (uint8_t dist = d.at(5 + 2 * n)) n += next() ? (dist >> 4) + (dist & 15u) : dist >> 4u;
        out.push_back(d.at(4 + 2 * n));
    }
    // The last byte may be partly used, so the bit position is rounded up before it is compared
    // with the size.
    EXPECT_EQ(bit / 8 + (bit % 8 ? 1 : 0), d.size()) << "bytes after the end code";
    return out;
}

// Merges control bytes and pixel bytes back into 256-colour line code.
Bytes Merge(const Bytes &control, size_t &c, size_t codeLength, const Bytes &pixels, size_t &p) {
    // The length counts control and pixel bytes together. Control 0x03 takes 3 pixel bytes and
    // adds 4 to the length, 0x85 takes one and adds 2, and 0xC7 takes none and adds 1. Both
    // positions are references, so the next cel continues where this one stopped.
    Bytes code;
    while (code.size() < codeLength) {
        const uint8_t b = control.at(c++);
        code.push_back(b);
        const size_t n = b < 0x80 ? (b & 63u) : b < 0xC0 ? 1 : 0;
        for (size_t i = 0; i < n; ++i) code.push_back(pixels.at(p++));
    }
    return code;
}
// The control bytes that code `codeLength` bytes.
size_t ControlsFor(const Bytes &control, size_t c, size_t codeLength) {
    // The packed view doesn't store how many control bytes it has, yet the pixel bytes begin right
    // after them. Following the controls alone is enough: a code length of 5 made of 0x03 and 0xC7
    // is two control bytes.
    size_t start = c, size = 0;
    while (size < codeLength) {
        const uint8_t b = control.at(c++);
        size += 1 + (b < 0x80 ? (b & 63u) : b < 0xC0 ? 1 : 0);
    }
    return c - start;
}

// A view packed by sections, back into the view's layout.
Bytes ViewDecode(const Bytes &packed) {
    // The unpacked sections lie in the order fixed header, cel counts, cel headers, palette, code
    // lengths, control bytes, pixel bytes. The function reads them with one moving position and
    // then rebuilds the view from the front.
    const Bytes s = LzwDecode(packed);
    const unsigned loops = s.at(2), maskA = Word(s, 3), maskB = Word(s, 5), loopWord = Word(s, 7), palette = Word(s, 9),
                   cels = s.at(11);
    // The first word is the size of the header part behind itself: 10 bytes of fixed fields, one
    // count per loop, 7 bytes per cel and, with a palette, 4 more for its marker and length. The
    // palette entries are not included.
    EXPECT_EQ(Word(s, 0), 10 + loops + 7 * cels + (palette ? 4 : 0));
    size_t at = 12;
    std::vector<unsigned> counts(s.begin() + long(at), s.begin() + long(at + loops));
    at += loops;
    std::vector<Bytes> headers;
    for (unsigned c = 0; c < cels; ++c, at += 7) headers.emplace_back(s.begin() + long(at), s.begin() + long(at + 7));
    unsigned marker = 0;
    Bytes entries;
    if (palette) {
        marker = Word(s, at);
        EXPECT_EQ(Word(s, at + 2), s1::kPaletteRecord);
        entries.assign(s.begin() + long(at + 4), s.begin() + long(at + 4 + s1::kPaletteEntries));
        at += 4 + s1::kPaletteEntries;
    }
    std::vector<size_t> lengths;
    for (unsigned c = 0; c < cels; ++c, at += 2) lengths.push_back(Word(s, at));
    size_t controls = 0;
    // Cels are measured one after another, each starting where the controls of the last one ended,
    // so the sum gives the start of the pixel section.
    for (size_t len : lengths) controls += ControlsFor(s, at + controls, len);
    size_t c = at, p = at + controls;

    Bytes v;
    PutWord(v, loopWord);
    PutWord(v, maskA);
    PutWord(v, maskB);
    PutWord(v, palette);
    Bytes body;
    // Positions are those in the finished view. Its four header words and the offset table come
    // first, so the first loop record is at 8 + 2 * loops, or 10 for a single loop.
    size_t next = 8 + 2 * loops, cel = 0;
    std::vector<unsigned> offsets;
    for (unsigned i = 0; i < loops; ++i) {
        // An alternate loop has no record of its own and repeats the offset of the loop before it,
        // so loop 0 can't be one.
        if (((maskA | maskB) >> i) & 1) {
            offsets.push_back(offsets.back());
            continue;
        }
        offsets.push_back(unsigned(next));
        PutWord(body, counts[i]);
        PutWord(body, 0);
        // A loop record is 4 bytes and a 2-byte offset per cel, followed by the cels. In a view of
        // one loop with two cels the first cel is at 10 + 4 + 4 = 18.
        size_t celAt = next + 4 + 2 * counts[i];
        for (unsigned k = 0; k < counts[i]; ++k) {
            PutWord(body, unsigned(celAt));
            celAt += 8 + lengths[cel + k];
        }
        // The cel index runs on through the whole view, because headers and lengths are stored in
        // one sequence with no regard to loops.
        for (unsigned k = 0; k < counts[i]; ++k, ++cel) {
            body.insert(body.end(), headers[cel].begin(), headers[cel].end());
            // Only 7 of a cel's 8 header bytes are packed; the eighth is zero and is put back
            // here.
            body.push_back(0);
            const Bytes code = Merge(s, c, lengths[cel], s, p);
            body.insert(body.end(), code.begin(), code.end());
        }
        next = celAt;
    }
    for (unsigned o : offsets) PutWord(v, o);
    v.insert(v.end(), body.begin(), body.end());
    if (palette) {
        // The packed form keeps a number for the marker instead of its text: 7 stands for the
        // longer spelling. The zero bytes after it aren't stored either and are rebuilt below.
        const std::string m = marker == 7 ? "PALETTE" : "PAL";
        v.insert(v.end(), m.begin(), m.end());
        v.resize(v.size() + s1::kPalettePrefix, 0);
        v.insert(v.end(), entries.begin(), entries.end());
    }
    // All pixel bytes must be used up, which would fail if the control bytes had been counted
    // wrongly.
    EXPECT_EQ(p, s.size()) << "pixel bytes left over";
    return v;
}

Bytes PictureDecode(const Bytes &packed) {
    const Bytes s = LzwDecode(packed);
    // Three words and the 7-byte cel header make 13 bytes, and the palette entries follow. The
    // vectors before and after the cel come next, then pixels and last the controls, the reverse
    // of their order in a view.
    const size_t size = Word(s, 0), vectorLength = Word(s, 2), pixelCount = Word(s, 4);
    const Bytes header(s.begin() + 6, s.begin() + 13);
    const Bytes entries(s.begin() + 13, s.begin() + 13 + long(s1::kPaletteEntries));
    size_t at = 13 + s1::kPaletteEntries;
    const Bytes before(s.begin() + long(at), s.begin() + long(at + vectorLength));
    // The vectors before the cel end with the word that gives the cel record's length, so it needs
    // no field of its own.
    const size_t record = Word(before, before.size() - 2);
    // The length of the vectors behind the cel isn't stored. It is what remains of the full size
    // once the first part, the palette entries and the cel record are taken off.
    const size_t after = size - (vectorLength + s1::kPaletteEntries) - record;
    at += vectorLength;
    const Bytes tail(s.begin() + long(at), s.begin() + long(at + after));
    at += after;
    size_t p = at, c = at + pixelCount;
    // The palette entries were cut out of the first vector part, behind its 2 command bytes and
    // the prefix, and go back in at that point.
    Bytes d(before.begin(), before.begin() + 2 + long(s1::kPalettePrefix));
    d.insert(d.end(), entries.begin(), entries.end());
    d.insert(d.end(), before.begin() + 2 + long(s1::kPalettePrefix), before.end());
    d.insert(d.end(), header.begin(), header.end());
    d.push_back(0);
    // The record length includes the 8 header bytes, so the line code is 8 shorter.
    const Bytes code = Merge(s, c, record - 8, s, p);
    d.insert(d.end(), code.begin(), code.end());
    d.insert(d.end(), tail.begin(), tail.end());
    // The controls are the last section, so their position must end exactly at the end of the
    // data.
    EXPECT_EQ(c, s.size());
    return d;
}

// ---- fixtures -------------------------------------------------------------

// One cel's lines in 256-colour line code: skip runs, repeats and literals.
Bytes Code(const std::vector<Bytes> &rows, uint8_t skip) {
    // With skip 255, the row 5 5 5 5 9 255 255 becomes 0x84 5, 0x01 9, 0xC2. Each row is coded by
    // itself, so a run doesn't cross into the next line.
    Bytes out;
    for (const Bytes &row : rows) {
        size_t i = 0;
        while (i < row.size()) {
            // A run stops at 63 because the count has 6 bits; a longer one is split into several
            // codes.
            size_t j = i;
            while (j < row.size() && row[j] == row[i] && j - i < 63) ++j;
            if (row[i] == skip) {
                out.push_back(uint8_t(0xC0 | (j - i)));
                i = j;
            } else if (j - i >= 3) {
                // A repeat costs 2 bytes whatever its length, so it is used from three equal
                // pixels up; shorter runs stay among the literals.
                out.push_back(uint8_t(0x80 | (j - i)));
                out.push_back(row[i]);
                i = j;
            } else {
                // The literal run grows until 63 pixels, the row's end, a skip pixel or the start
                // of three equal pixels, so that those get their own shorter code.
                size_t k = i;
                while (k < row.size() && k - i < 63 &&
                       !(k + 2 < row.size() && row[k] == row[k + 1] && row[k] == row[k + 2]) && row[k] != skip)
                    ++k;
                if (k == i) k = i + 1;
                out.push_back(uint8_t(k - i));
                out.insert(out.end(), row.begin() + long(i), row.begin() + long(k));
                i = k;
            }
        }
    }
    return out;
}

struct CelSpec {
    unsigned w, h;
    int x, y;
    uint8_t skip;
    unsigned seed;
};

Bytes CelRecord(const CelSpec &c) {
    // The output of mt19937 is fixed by the standard, so a seed gives the same pixels on each
    // platform and a failure can be repeated.
    std::mt19937 r(c.seed);
    std::vector<Bytes> rows(c.h, Bytes(c.w));
    // About a third of the pixels are the skip colour; the others lie between 16 and 21. The skip
    // values used here are 0, 254 and 255, so no drawn pixel is mistaken for a skip.
    for (auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i) row[i] = (r() % 3 == 0) ? c.skip : uint8_t(16 + (i / 4) % 5 + r() % 2);
    Bytes b;
    PutWord(b, c.w);
    PutWord(b, c.h);
    // The offsets are signed but stored as one byte, so -3 is written as 253.
    b.push_back(uint8_t(c.x));
    b.push_back(uint8_t(c.y));
    b.push_back(c.skip);
    b.push_back(0);
    const Bytes code = Code(rows, c.skip);
    b.insert(b.end(), code.begin(), code.end());
    return b;
}

Bytes Entries(unsigned seed) {
    std::mt19937 r(seed);
    Bytes e(s1::kPaletteEntries, 0);
    // An entry is four bytes: a 1 and three components from 0 to 63. From 64 up only multiples of
    // 3 are filled, so 65 stays all zero and 66 does not, which gives the packed palette gaps to
    // keep.
    for (size_t i = 0; i < 256; ++i)
        if (i < 64 || i % 3 == 0) {
            e[4 * i] = 1;
            for (int k = 1; k < 4; ++k) e[4 * i + k] = uint8_t(r() % 64);
        }
    return e;
}

// A 256-colour view's data in its layout: loops are lists of cels, or an
// alternate of the loop before it (mirrored or not).
struct LoopSpec {
    // Left empty for an alternate loop, which uses the cels of the loop before it.
    std::vector<CelSpec> cels;
    int alternate = 0;  // 1 mirrored, 2 unmirrored
};
Bytes View(const std::vector<LoopSpec> &loops, bool palette, const std::string &marker = "PAL") {
    unsigned maskA = 0, maskB = 0;
    std::vector<Bytes> records;
    // Bit i of a mask belongs to loop i, and the two kinds of alternate have a mask each.
    for (size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].alternate == 1) maskA |= 1u << i;
        if (loops[i].alternate == 2) maskB |= 1u << i;
    }
    Bytes body;
    std::vector<unsigned> offsets;
    size_t next = 8 + 2 * loops.size();
    for (const LoopSpec &l : loops) {
        // Takes the offset of the loop before, so the first loop in the list must have cels of its
        // own.
        if (l.alternate) {
            offsets.push_back(offsets.back());
            continue;
        }
        offsets.push_back(unsigned(next));
        Bytes rec;
        PutWord(rec, unsigned(l.cels.size()));
        PutWord(rec, 0);
        std::vector<Bytes> cels;
        for (const CelSpec &c : l.cels) cels.push_back(CelRecord(c));
        size_t at = next + 4 + 2 * cels.size();
        for (const Bytes &c : cels) {
            PutWord(rec, unsigned(at));
            at += c.size();
        }
        for (const Bytes &c : cels) rec.insert(rec.end(), c.begin(), c.end());
        body.insert(body.end(), rec.begin(), rec.end());
        next = at;
    }
    Bytes v;
    // The loop count sits in the low byte, under the 0x8000 bit.
    PutWord(v, unsigned(loops.size()) | 0x8000);
    PutWord(v, maskA);
    PutWord(v, maskB);
    // The palette offset points just behind the marker text, at the prefix, and 0 means that the
    // view has no palette.
    PutWord(v, palette ? unsigned(next + marker.size()) : 0);
    for (unsigned o : offsets) PutWord(v, o);
    v.insert(v.end(), body.begin(), body.end());
    if (palette) {
        v.insert(v.end(), marker.begin(), marker.end());
        v.resize(v.size() + s1::kPalettePrefix, 0);
        const Bytes e = Entries(7);
        v.insert(v.end(), e.begin(), e.end());
    }
    return v;
}

// A picture of the shape the section method takes: palette, settings,
// the embedded cel, vectors after it.
Bytes Picture(const Bytes &settings, const Bytes &after) {
    Bytes d{0xFE, 0x02};
    // The prefix is filled with a value other than zero, so a picture that lost these bytes or got
    // zeros for them would not compare equal.
    d.resize(2 + s1::kPalettePrefix, 0x11);
    const Bytes e = Entries(3);
    d.insert(d.end(), e.begin(), e.end());
    d.insert(d.end(), settings.begin(), settings.end());
    const Bytes cel = CelRecord({60, 40, 0, 0, 255, 9});
    // The embedded cel's command: two command bytes, three zeros and the size word, then the
    // record. PictureDecode relies on the size word coming right before the record.
    d.insert(d.end(), {0xFE, 0x01, 0, 0, 0});
    PutWord(d, unsigned(cel.size()));
    d.insert(d.end(), cel.begin(), cel.end());
    d.insert(d.end(), after.begin(), after.end());
    return d;
}

// ---- the methods ----------------------------------------------------------

TEST(Stavo1Methods, HuffmanRoundTrips) {
    std::mt19937 r(5);
    Bytes all(256 * 3), text, skewed;
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
    const std::string words = "a rose is a rose is a rose; ";
    for (int i = 0; i < 200; ++i) text.insert(text.end(), words.begin(), words.end());
    // One byte in ten can have any value and the rest are spread over 16 values, so both tree
    // codes and plain 8-bit values should occur.
    for (int i = 0; i < 5000; ++i) skewed.push_back(r() % 10 == 0 ? uint8_t(r()) : uint8_t(r() % 16));
    const struct {
        const char *name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one distinct byte", Bytes(500, 0x42)},
        {"two distinct bytes", {1, 2, 1, 1, 2, 2, 2, 1}},
        {"every byte value", all},
        {"text", text},
        {"sixteen values and escapes", skewed},
    };
    for (const auto &c : cases) {
        // SIZE_MAX as the limit keeps the result however large it is, so data that grows when
        // packed is tested as well.
        const auto packed = s1::CompressHuffman(c.data, SIZE_MAX);
        ASSERT_TRUE(packed) << c.name;
        EXPECT_EQ(HuffmanDecode(*packed), c.data) << c.name;
    }
    // Text of few letters shrinks; every byte value once does not fit its
    // own size and is refused.
    EXPECT_LT(s1::CompressHuffman(text, text.size())->size(), text.size() * 6 / 10);
    EXPECT_FALSE(s1::CompressHuffman(all, all.size()));
}

TEST(Stavo1Methods, LzwDecodesWithTheArtLibrary) {
    std::mt19937 r(11);
    Bytes big;  // long enough to fill the 12-bit table and reset it
    // The first 3000 of every 7000 bytes use four values and the rest are random, so the string
    // table sees data of changing character.
    for (int i = 0; i < 60000; ++i) big.push_back(i % 7000 < 3000 ? uint8_t(r() % 4) : uint8_t(r()));
    Bytes runs(40000, 7);
    for (const Bytes &d : {big, runs, Bytes{1, 2, 3}}) {
        const auto packed = s1::CompressLzw(d, SIZE_MAX);
        ASSERT_TRUE(packed);
        EXPECT_EQ(LzwDecode(*packed), d);
    }
    EXPECT_LT(s1::CompressLzw(runs, runs.size())->size(), 1000u);
    // Output that would not be smaller is not kept.
    Bytes noise;
    for (int i = 0; i < 3000; ++i) noise.push_back(uint8_t(r()));
    EXPECT_FALSE(s1::CompressLzw(noise, noise.size()));
}

TEST(Stavo1Methods, ViewSectionsRoundTrip) {
    // The cels cover negative offsets, widths that aren't multiples of 4, and the skip colours 0,
    // 254 and 255.
    const CelSpec a{20, 10, -3, 5, 255, 1}, b{33, 7, 0, 0, 0, 2}, c{64, 3, 10, -10, 254, 3};
    const struct {
        const char *name;
        Bytes view;
    } cases[] = {
        {"one loop, palette", View({{{a, b}}}, true)},
        {"mirrored second loop", View({{{a}}, {{}, 1}, {{b, c}}}, true)},
        {"unmirrored alternate, no palette", View({{{c}}, {{}, 2}}, false)},
        {"older palette marker", View({{{a, c}}, {{b}}}, true, "PALETTE")},
    };
    for (const auto &k : cases) {
        ASSERT_TRUE(s1::IsColourView(k.view)) << k.name;
        const auto packed = s1::CompressViewSections(k.view, SIZE_MAX);
        ASSERT_TRUE(packed) << k.name;
        EXPECT_EQ(ViewDecode(*packed), k.view) << k.name;
    }
    // Loop 1 mirroring loop 0: mask A 2, the two loops at one offset, one
    // loop record.
    const Bytes m = View({{{a}}, {{}, 1}}, false);
    // The words at 2 and 4 are the masks, and those at 8 and 10 the offsets of the two loops.
    EXPECT_EQ(Word(m, 2), 2u);
    EXPECT_EQ(Word(m, 4), 0u);
    EXPECT_EQ(Word(m, 8), Word(m, 10));
}

TEST(Stavo1Methods, CorruptViewsStop) {
    const Bytes good = View({{{{8, 4, 0, 0, 255, 4}}}}, false);
    Bytes overrun = good;
    overrun.push_back(0x3F);  // a literal of 63 bytes at the very end
    Bytes offsets = good;
    // The low byte of the first loop's offset, which was 10, becomes 255, more than the length of
    // this small view.
    offsets[8] = 0xFF;  // the loop lies past the data
    Bytes alternateFirst = good;
    // Sets bit 0 of mask A, which makes loop 0 an alternate although there is no loop before it.
    alternateFirst[2] = 1;
    // The last case is just the loop word, with the rest of the header missing.
    const Bytes cases[] = {overrun, offsets, alternateFirst, Bytes{0x01, 0x80}};
    for (const Bytes &v : cases) EXPECT_THROW(s1::CompressViewSections(v, SIZE_MAX), s1::Corrupt);
    EXPECT_FALSE(s1::IsColourView(Bytes{0x01, 0x00, 0, 0}));
}

TEST(Stavo1Methods, PictureSectionsTakeOnlyTheirShape) {
    // A second palette command placed among the settings. The method must carry it along as plain
    // vector bytes and split up only the first palette.
    Bytes second{0xFE, 0x02};
    second.resize(2 + s1::kPaletteRecord, 0x22);
    Bytes settings{0xF0, 3, 0xF2, 5, 0xFB, 1, 0xFE, 0x03, 1, 2, 3, 4, 0xFE, 0x04};
    settings.resize(settings.size() + 14, 9);
    settings.insert(settings.end(), second.begin(), second.end());
    const Bytes after{0xF0, 4, 0xF4, 0x00, 10, 10, 1, 1, 0xFF};
    for (const Bytes &d : {Picture({}, after), Picture(settings, after), Picture(settings, {0xFF})}) {
        // Starts with the opposite of the expected answer, so the check fails if the call leaves
        // the variable alone.
        bool shaped = false;
        const auto packed = s1::CompressPictureSections(d, SIZE_MAX, &shaped);
        ASSERT_TRUE(shaped);
        ASSERT_TRUE(packed);
        EXPECT_EQ(PictureDecode(*packed), d);
    }
    // Changes the second byte of the opening command, so the picture no longer starts with a
    // palette.
    Bytes noPalette = Picture({}, after);
    noPalette[1] = 0x04;
    // The same command byte 0xF4 is accepted behind the cel, in after, but not between the palette
    // and the cel.
    const Bytes otherCommand = Picture({0xF4, 1, 2, 3}, after);
    const Bytes plain = Picture({}, after);
    // Cut right behind the two command bytes of the cel, so its size word and record are missing.
    const Bytes noCel(plain.begin(), plain.begin() + 2 + long(s1::kPaletteRecord) + 2);
    Bytes badCel = Picture({}, after);
    // These two bytes are the size word of the cel record and now give 0xFFF0, or 65520.
    badCel[2 + s1::kPaletteRecord + 5] = 0xF0;  // a cel record longer than the picture
    badCel[2 + s1::kPaletteRecord + 6] = 0xFF;
    for (const Bytes &d : {noPalette, otherCommand, noCel, badCel}) {
        bool shaped = true;
        EXPECT_FALSE(s1::CompressPictureSections(d, SIZE_MAX, &shaped));
        EXPECT_FALSE(shaped);
    }
}

// ---- whole builds -----------------------------------------------------------

class Stavo1Build : public qel::testing::ReleaseRig {
protected:
    static std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }
    // A resource file: type, no extra header, data.
    void PutResource(const std::string &name, uint8_t type, const Bytes &data) {
        // The zero after the type byte is the length of the extra header, so the data starts at
        // the third byte.
        Put(name, std::string(1, char(type)) + '\0' + Str(data));
    }
    std::string Name(uint8_t type, unsigned n) { return qel::reslist::ResConfig().ResNameMake(type, n); }

    struct Entry {
        unsigned type, number, volume, offset;
        // The comparison is needed by EXPECT_EQ, which checks all four fields of an entry at once.
        bool operator==(const Entry &) const = default;
    };
    // The map's entries, locations split into volume and offset.
    std::vector<Entry> MapEntries() {
        const std::string m = Get("RESOURCE.MAP");
        auto w = [&](size_t at) { return unsigned(uint8_t(m.at(at)) | uint8_t(m.at(at + 1)) << 8); };
        std::vector<Entry> out;
        size_t dir = 0;
        std::map<size_t, unsigned> starts;
        // The directory has 3-byte records of a type and the offset where its entries begin, up to
        // the one with 0xFF.
        while (uint8_t(m.at(dir)) != 0xFF) {
            starts[w(dir + 1)] = uint8_t(m.at(dir));
            dir += 3;
        }
        // The closing record's word must equal the size of the map file, so nothing may follow the
        // last entry.
        EXPECT_EQ(w(dir + 1), m.size());
        unsigned type = 0;
        for (size_t at = dir + 3; at < m.size(); at += 6) {
            // Entries carry no type. It changes when the walk reaches an offset named in the
            // directory and holds until the next such offset.
            if (starts.count(at)) type = starts[at];
            // The top 4 bits are the volume and the other 28 the offset: 0x2000001D is volume 2,
            // offset 29.
            const uint32_t loc = w(at + 2) | uint32_t(w(at + 4)) << 16;
            out.push_back({type, w(at), loc >> 28, loc & 0x0FFFFFFF});
        }
        return out;
    }
};

TEST_F(Stavo1Build, VolumesCopiesAndLocations) {
    Put("where", "view = .\npic = .\nscript = .\ntext = .\n");
    const Bytes view = View({{{{30, 20, 0, 0, 255, 5}}}}, true);
    PutResource(Name(0x80, 1), 0x80, view);
    PutResource(Name(0x81, 2), 0x81, Bytes(3000, 0x33));
    PutResource(Name(0x82, 3), 0x82, Bytes(400, 0x01));
    PutResource(Name(0x83, 3), 0x83, Bytes(200, 'a'));
    // The view is listed without a volume of its own, so it is copied to volumes 1 to 3. The rooms
    // group names volume 2, and its contents go there alone.
    Put("resource.txt", "(game\nvolumes 3\nview 1\nrooms\n)\n(rooms\nvolume 2\npic 2\nscript 3\n)\n");

    auto run = Run("STAVO1", {"-q1"});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<Entry> e = MapEntries();
    // Three copies of the view, the picture, the script and the text.
    ASSERT_EQ(e.size(), 6u) << run.out;
    // View 1 in each of volumes 1 to 3, each the first entry there; the
    // others only in volume 2, behind it.
    for (unsigned v = 1; v <= 3; ++v) EXPECT_EQ(e[v - 1], (Entry{0x80, 1, v, 0}));
    EXPECT_EQ(e[3].type, 0x81u);
    EXPECT_EQ(e[3].volume, 2u);
    EXPECT_EQ(e[4].type, 0x82u);
    EXPECT_EQ(e[5].type, 0x83u);  // the text, built with its script
    EXPECT_EQ(e[5].volume, 2u);
    for (unsigned v = 1; v <= 3; ++v) EXPECT_TRUE(Has("resource.00" + std::to_string(v)));
    EXPECT_FALSE(Has("resource.000"));
    const std::string v1 = Get("resource.001"), v2 = Get("resource.002");
    // The view is the first entry in both volumes and its copies are identical, so all of volume 1
    // must be the beginning of volume 2.
    EXPECT_EQ(v1, v2.substr(0, v1.size()));
    // Byte 7 is the low byte of the method word, after the type byte and the words for number,
    // stored size and unpacked size.
    EXPECT_EQ(uint8_t(v1[7]), s1::kViewSections);
    EXPECT_NE(run.out.find("resource.002 is " + std::to_string(v2.size()) + " bytes long."), std::string::npos);

    // Every entry where the map says; the text built with the script.
    for (const Entry &x : e) {
        const std::string v = Get("resource.00" + std::to_string(x.volume));
        EXPECT_EQ(uint8_t(v.at(x.offset)), x.type);
    }

    // The statistics tool reads the volume and finds it in the map.
    auto stats = Run("GULVAN", {"resource.002"});
    EXPECT_EQ(stats.status, 0) << stats.out;
    EXPECT_NE(stats.out.find("TOTAL"), std::string::npos) << stats.out;
    EXPECT_NE(stats.out.find("VIEW"), std::string::npos) << stats.out;

    // -z: the view goes to volume 0 alone.
    run = Run("STAVO1", {"-z", "-c"});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<Entry> z = MapEntries();
    // The three copies shrink to one, which leaves one entry for each of the four resources; those
    // assigned to volume 2 stay there.
    ASSERT_EQ(z.size(), 4u);
    EXPECT_EQ(z[0], (Entry{0x80, 1, 0, 0}));
    EXPECT_EQ(z[1].volume, 2u);
}

TEST_F(Stavo1Build, OldNamesMethodsAndRefusals) {
    PutResource("view.012", 0x80, View({{{{16, 16, 0, 0, 255, 8}}}}, false));
    PutResource("pict.003", 0x81, Bytes(2000, 0x44));
    // The second type is written in octal: 0201 is 0x81. The view line without a number and volume
    // 16, which doesn't fit the 4 bits of a location, are both reported, yet the build goes on and
    // ends with status 0.
    Put("resource.txt", "(game\nresource view 0x80 view\nresource pic 0201 pict\nview 12\npic 3\nview\nvolume 16\n)\n");
    auto run = Run("STAVO1", {"-N"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("resource number required"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("volume 16 is out of range"), std::string::npos) << run.out;
    const std::string v = Get("resource.000");
    ASSERT_GE(v.size(), 9u);
    EXPECT_EQ(uint8_t(v[1]) | uint8_t(v[2]) << 8, 12);
    // Without -q a view is LZW, a picture Huffman.
    EXPECT_EQ(uint8_t(v[7]), s1::kLzw);
    // The stored size counts the 4 size-and-method bytes, so the first entry takes 9 + size - 4
    // bytes and the picture begins right behind it.
    const size_t pic = 9 + (uint8_t(v[3]) | uint8_t(v[4]) << 8) - 4;
    EXPECT_EQ(uint8_t(v.at(pic)), 0x81);
    EXPECT_EQ(uint8_t(v.at(pic + 7)), s1::kHuffman);
    EXPECT_EQ(Run("STAVO1", {"-N", "-x"}).status, 1);

    // Seventeen type definitions in a row, which is more than the builder accepts.
    Put("resource.txt",
        "(game\nresource a 0x80 x\nresource b 0x80 x\nresource c 0x80 x\nresource d 0x80 x\n"
        "resource e 0x80 x\nresource f 0x80 x\nresource g 0x80 x\nresource h 0x80 x\n"
        "resource i 0x80 x\nresource j 0x80 x\nresource k 0x80 x\nresource l 0x80 x\n"
        "resource m 0x80 x\nresource n 0x80 x\nresource o 0x80 x\nresource p 0x80 x\n"
        "resource q 0x80 x\n)\n");
    run = Run("STAVO1", {"-N"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Too many resource types specified."), std::string::npos) << run.out;
    EXPECT_EQ(Get("resource.000"), v) << "a failed build keeps the old volume";

    // A corrupt 256-colour view stops the build; bad switches are named.
    Bytes bad = View({{{{8, 4, 0, 0, 255, 4}}}}, false);
    // The added control byte announces 63 pixels that don't exist.
    bad.push_back(0x3F);
    PutResource("view.012", 0x80, bad);
    Put("resource.txt", "(game\nresource view 0x80 view\nview 12\n)\n");
    // With -q the view is packed by sections, so its line code has to be read and the damage
    // shows. Plain LZW would treat the same bytes as ordinary data.
    run = Run("STAVO1", {"-N", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("View is corrupted"), std::string::npos) << run.out;
    run = Run("STAVO1", {"-k"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Invalid option -k"), std::string::npos) << run.out;
}

TEST_F(Stavo1Build, FailedWritesKeepTheOldSet) {
    Put("where", "view = .\npic = .\n");
    PutResource(Name(0x80, 1), 0x80, Bytes(500, 9));
    PutResource(Name(0x81, 2), 0x81, Bytes(700, 8));
    // This first list puts the view in volumes 1 and 2 and the picture in volume 0, so the old set
    // consists of the map and three volumes.
    Put("resource.txt", "(game\nvolumes 2\nview 1\nvolume 0\npic 2\n)\n");
    ASSERT_EQ(Run("STAVO1", {}).status, 0);
    qel::testing::Tree before = qel::testing::ReadTree(dir_);
    // The new list drops volume 0, so a build has to change the map and the numbered files
    // together; a mix of old and new would give locations that don't hold.
    Put("resource.txt", "(game\nvolumes 2\nview 1\npic 2\n)\n");
    // The snapshot was taken with the old list, so its copy is brought up to date; only the built
    // files may then differ.
    before["resource.txt"] = Get("resource.txt");
    // The map and the volumes are named as one group, since the locations in the map are right
    // only for the volumes built with it.
    const long hits = qel::testing::FailEachWriteInTurn(
        "STAVO1", {}, dir_, before, {{"RESOURCE.MAP", "resource.000", "resource.001", "resource.002"}});
    // Makes sure that several writes really were made to fail, as a loop without failures would
    // prove nothing.
    EXPECT_GT(hits, 2);
}

}  // namespace
