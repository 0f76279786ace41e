// The ILBM image: planes and rows, the file as written and read back, the
// ByteRun1 body, chunk handling and the files refused.
#include <gtest/gtest.h>

#include <string>

#include "art/bufferfile.h"
#include "convert/lbm.h"
#include "convert_test.h"

namespace qel::convert {
namespace {

using testing::Bytes;

// IFF numbers are big-endian: 28 becomes 00 00 00 1C. The shift count is signed so that it can
// drop below 0 and end the loop.
void Be32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void Be16(Bytes &b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// The size field counts the data alone, while an odd chunk is followed by one padding byte. Three
// bytes of data take 8 + 3 + 1 = 12 bytes in the file. The id must have at least four characters.
void Chunk(Bytes &b, const char *id, const Bytes &data) {
    b.insert(b.end(), id, id + 4);
    Be32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}
// The fields in file order make 20 bytes: size, position, planes, masking, compression, a pad
// byte, transparent colour, aspect 10 : 11 and page 320 x 200. The extra bytes make a longer
// header that a reader has to step over.
Bytes Bmhd(unsigned w, unsigned h, int planes, int masking = 0, int compression = 0, unsigned transparent = 0,
           size_t extra = 0) {
    Bytes d;
    Be16(d, w);
    Be16(d, h);
    Be16(d, 0);
    Be16(d, 0);
    d.push_back(static_cast<uint8_t>(planes));
    d.push_back(static_cast<uint8_t>(masking));
    d.push_back(static_cast<uint8_t>(compression));
    d.push_back(0);
    Be16(d, transparent);
    d.push_back(10);
    d.push_back(11);
    Be16(d, 320);
    Be16(d, 200);
    d.insert(d.end(), extra, 0xAB);
    return d;
}
// FORM ILBM around the chunks (the FORM size as a correct writer gives it).
Bytes Form(const Bytes &chunks, const char *type = "ILBM") {
    Bytes f{'F', 'O', 'R', 'M'};
    // The size covers the four type characters and the chunks, but not FORM and the size field
    // themselves.
    Be32(f, static_cast<uint32_t>(4 + chunks.size()));
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), chunks.begin(), chunks.end());
    return f;
}

// Loads from memory and answers the message of the failure, or null. The message is taken before
// the error state of the file is cleared.
const char *LoadBytes(Lbm &l, const Bytes &b) {
    art::MemoryFile f(b.data(), b.size());
    const char *t = l.LoadOpenedFile(f);
    f.error.Clear();
    return t;
}

TEST(LbmPlanes, RowBytesAndBitOrder) {
    // Rows are padded to whole 16-bit words: 17 pixels need two words, 4 bytes, and 321 need 21
    // words, 42 bytes.
    const std::pair<unsigned, unsigned> widths[] = {{1, 2}, {16, 2}, {17, 4}, {319, 40}, {320, 40}, {321, 42}};
    for (const auto &[w, rb] : widths) EXPECT_EQ(RowBytes(w), rb) << w;
    // Nine pixels over three planes: plane k holds bit k, the first pixel
    // in the most significant bit; padding bits are 0.
    const Bytes px{0, 1, 2, 3, 4, 5, 6, 7, 5};
    // Three planes of two bytes each. The lowest bits of the first eight pixels are 0 1 0 1 0 1 0
    // 1, which is 0x55; the ninth pixel, 5, opens the second byte with a 1, hence 0x80.
    Bytes planes(6);
    PixelsToPlanes(px.data(), 9, 3, planes.data());
    EXPECT_EQ(planes, (Bytes{0x55, 0x80, 0x33, 0x00, 0x0F, 0x80}));
    Bytes back(9);
    PlanesToPixels(planes.data(), 9, 3, back.data());
    EXPECT_EQ(back, px);
}

class LbmFiles : public testing::ConvertFolder {};

TEST_F(LbmFiles, SaveAndLoadEightAndFourPlanes) {
    for (int planes : {8, 4}) {
        // 21 pixels do not fill their 4 row bytes, so the padding at the end of a row is exercised
        // too.
        const unsigned w = 21, h = 3;
        Lbm l(w, h, planes);
        const int top = (1 << planes) - 1;
        Bytes px;
        // The factor 37 spreads the values over the planes; the mask keeps them within 0 .. top.
        for (unsigned i = 0; i < w * h; ++i) px.push_back(static_cast<uint8_t>((i * 37) & top));
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) l[static_cast<int>(y)][x] = px[y * w + x];
        l.palette.Add(testing::RampPalette(0, top));
        l.SetSkip(3);
        ASSERT_EQ(l.Save("a.lbm"), nullptr);
        const Bytes f = FileBytes("a.lbm");
        // The FORM size covers every byte after it.
        EXPECT_EQ(f.size(), 8u + l.FormSize()) << planes;
        // The plane count lies 8 bytes into the header data, behind the 8 bytes of FORM and size,
        // the 4 of the type and the 8 of the chunk's own header.
        EXPECT_EQ(f[8 + 4 + 8 + 8], planes);
        // Header, colour map and an uncompressed body, nothing else. For 8 planes this is 12 + 28
        // + 8 + 768 + 8 + 96 = 920 bytes, for 4 planes 152.
        EXPECT_EQ(f.size(), 12u + 28 + 8 + 3u * (1u << planes) + 8 + RowBytes(w) * planes * h) << planes;

        Lbm back;
        ASSERT_EQ(back.Load("a.lbm"), nullptr) << planes;
        EXPECT_EQ(back.nPlanes, planes);
        EXPECT_EQ(back.GetSkip(), 3);
        EXPECT_EQ(art::testing::Pixels(back), px) << planes;
        // The ramp stores i * 7 in a byte: for entry 255, 1785 becomes 249.
        EXPECT_EQ(back.palette[0][top], art::Rgb24(uint8_t(top), uint8_t(255 - top), uint8_t(top * 7)));
        EXPECT_EQ(back.GetColorTag().numColors, 1u << planes);
    }
}

TEST_F(LbmFiles, ByteRun1Rows) {
    // 16 x 2, one plane: row bytes 2.
    struct Case {
        const char *what;
        Bytes body;
        Bytes first;  // row 0's plane bytes as decoded
        const char *error = nullptr;
    };
    // A control byte n from 0 up copies the next n + 1 bytes; from -1 to -127 it repeats the next
    // byte 1 - n times. So -3 yields 4 bytes and 3 copies 4, both more than the 2 bytes of a plane
    // row. In the last case the 0 asks for one more byte that is not there.
    const Case cases[] = {
        {"literals", {1, 0xF0, 0x0F, 1, 0xFF, 0x00}, {0xF0, 0x0F}},
        {"a repeat", {static_cast<uint8_t>(-1), 0x81, 1, 0xFF, 0x00}, {0x81, 0x81}},
        {"-128 is nothing", {0x80, 0, 0xAA, 0x80, 0, 0x55, 1, 0xFF, 0x00}, {0xAA, 0x55}},
        {"a run over two plane rows", {static_cast<uint8_t>(-3), 0x11}, {}, kLbmOutOfSync},
        {"a literal over two plane rows", {3, 1, 2, 3, 4}, {}, kLbmOutOfSync},
        {"the body ends inside a row", {1, 0xF0, 0x0F, 0}, {}, art::kReadEof},
    };
    for (const Case &c : cases) {
        Bytes chunks;
        Chunk(chunks, "BMHD", Bmhd(16, 2, 1, 0, 1));
        Chunk(chunks, "BODY", c.body);
        Lbm l;
        const char *t = LoadBytes(l, Form(chunks));
        // A case with an error has no decoded row to compare.
        if (c.error) {
            EXPECT_STREQ(t, c.error) << c.what;
            continue;
        }
        ASSERT_EQ(t, nullptr) << c.what;
        Bytes want(16);
        PlanesToPixels(c.first.data(), 16, 1, want.data());
        const Bytes px = art::testing::Pixels(l);
        EXPECT_EQ(Bytes(px.begin(), px.begin() + 16), want) << c.what;
        // Row 1 is FF 00 in every case.
        EXPECT_EQ(Bytes(px.begin() + 16, px.end()), (Bytes{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0})) << c.what;
    }
}

TEST_F(LbmFiles, ChunksAreWalkedByTheirSizes) {
    // One plane, 8 x 1: the pixels 1 0 1 0 1 0 1 0 and two colours.
    const Bytes body{0xAA, 0x00};
    struct Case {
        const char *what;
        Bytes chunks;
        uint8_t skip;
    };
    Bytes odd, longHeader, bigMap, transparent;
    // Three bytes of data plus padding: a reader that forgets the padding byte looks for the next
    // chunk one byte early.
    Chunk(odd, "CRNG", {1, 2, 3});
    Chunk(odd, "BMHD", Bmhd(8, 1, 1));
    Chunk(odd, "CMAP", {9, 9, 9, 200, 100, 50});
    Chunk(odd, "BODY", body);
    Chunk(longHeader, "BMHD", Bmhd(8, 1, 1, 0, 0, 0, 5));
    Chunk(longHeader, "CMAP", {9, 9, 9, 200, 100, 50});
    Chunk(longHeader, "BODY", body);
    Bytes map{9, 9, 9, 200, 100, 50};
    // The first two colours stay as they are and 298 more are added, beyond the 256 a palette
    // holds. The load must still succeed with colour 1 intact.
    map.resize(3 * 300, 7);
    Chunk(bigMap, "BMHD", Bmhd(8, 1, 1));
    Chunk(bigMap, "CMAP", map);
    Chunk(bigMap, "BODY", body);
    // Masking 2 makes the transparent field count, so colour 1 becomes the skip colour.
    Chunk(transparent, "BMHD", Bmhd(8, 1, 1, 2, 0, 1));
    Chunk(transparent, "CMAP", {9, 9, 9, 200, 100, 50});
    Chunk(transparent, "BODY", body);
    const Case cases[] = {
        {"an odd unknown chunk before the header", odd, 0},
        {"a header longer than 20 bytes", longHeader, 0},
        {"a map of 300 colours", bigMap, 0},
        {"masking 2: a transparent colour", transparent, 1},
    };
    for (const Case &c : cases) {
        Lbm l;
        ASSERT_EQ(LoadBytes(l, Form(c.chunks)), nullptr) << c.what;
        // 0xAA is 10101010, most significant bit first. The second body byte is row padding and
        // must not show up as pixels.
        EXPECT_EQ(art::testing::Pixels(l), (Bytes{1, 0, 1, 0, 1, 0, 1, 0})) << c.what;
        EXPECT_EQ(l.palette[0][1], art::Rgb24(200, 100, 50)) << c.what;
        EXPECT_EQ(l.GetSkip(), c.skip) << c.what;
        EXPECT_EQ(l.xAspect, 10) << c.what;
        EXPECT_EQ(l.pageWidth, 320) << c.what;
    }
}

TEST_F(LbmFiles, FilesItCannotReadAreRefused) {
    struct Case {
        const char *what;
        Bytes file;
        const char *error;
    };
    auto with = [](const Bytes &header, const Bytes &body = {0xAA, 0}) {
        Bytes c;
        Chunk(c, "BMHD", header);
        Chunk(c, "BODY", body);
        return Form(c);
    };
    Bytes bodyFirst, noBody, shortHeader, cutBody;
    Chunk(bodyFirst, "BODY", {0xAA, 0});
    Chunk(bodyFirst, "BMHD", Bmhd(8, 1, 1));
    Chunk(noBody, "BMHD", Bmhd(8, 1, 1));
    Chunk(shortHeader, "BMHD", Bytes(12, 1));
    Chunk(shortHeader, "BODY", {0xAA, 0});
    // Four rows of 2 bytes need 8, but the chunk holds 4, and the cut below takes 2 of those away
    // while the size fields still promise them.
    Chunk(cutBody, "BMHD", Bmhd(8, 4, 1));
    Chunk(cutBody, "BODY", {0xAA, 0, 0x55, 0});
    Bytes cutFile = Form(cutBody);
    cutFile.resize(cutFile.size() - 2);
    Bytes cutHeader = with(Bmhd(8, 1, 1));
    // 12 bytes of FORM and type, 8 of chunk header and only 10 of the 20 header bytes.
    cutHeader.resize(12 + 8 + 10);
    // The last two cases set a claimed size against the real one: 4000 x 4000 x 8 needs 500 * 8 *
    // 4000 = 16 million bytes and the body has one, while 60000 x 60000 x 8 would need 3.6 billion
    // and gets an error of its own.
    const Case cases[] = {
        {"not IFF", Bytes(40, 'x'), kNotLbm},
        {"tiny", Bytes{'F', 'O', 'R', 'M'}, kNotLbm},
        {"a PBM form", Form({}, "PBM "), kNotOldLbm},
        {"masking 1 (a mask plane)", with(Bmhd(8, 1, 1, 1)), kLbmStencil},
        {"no planes", with(Bmhd(8, 1, 0)), kLbmPlanes},
        {"nine planes", with(Bmhd(8, 1, 9)), kLbmPlanes},
        {"width 0", with(Bmhd(0, 1, 1)), kLbmBadSize},
        {"height 0", with(Bmhd(8, 0, 1)), kLbmBadSize},
        {"compression 2", with(Bmhd(8, 1, 1, 0, 2)), kLbmCompression},
        {"a 12-byte header", Form(shortHeader), kLbmShortBmhd},
        {"the body before the header", Form(bodyFirst), kLbmMissingBmhd},
        {"no body", Form(noBody), kLbmMissingInfo},
        {"the file ends in the header", cutHeader, art::kReadEof},
        {"the file ends in the body", cutFile, art::kReadEof},
        {"a body far too short for its image", with(Bmhd(4000, 4000, 8), {0}), art::kReadEof},
        {"60000 x 60000 x 8", with(Bmhd(60000, 60000, 8)), kLbmTooLarge},
    };
    for (const Case &c : cases) {
        Lbm l;
        EXPECT_STREQ(LoadBytes(l, c.file), c.error) << c.what;
    }
    Lbm l;
    EXPECT_STREQ(l.Load("none.lbm"), kLbmNotFound);
}

TEST_F(LbmFiles, AnyCelAssignsToIt) {
    struct Case {
        uint16_t colours;
        Bytes pixels;
        int planes;
    };
    const Case cases[] = {
        {256, {1, 200, 3, 4}, 8},
        {16, {1, 15, 3, 4}, 4},
        {16, {1, 16, 3, 4}, 8},  // a pixel above 15 keeps all its bits
    };
    // The plane count follows the colour count of the cel unless a pixel needs more: 16 takes five
    // bits, so a 16-colour cel containing it is stored with 8 planes. Saving and loading again
    // proves that no bit was lost.
    for (const Case &c : cases) {
        art::CelB cel = art::testing::MakeCel(2, 2, c.pixels, 3);
        cel.colortag.numColors = c.colours;
        cel.colortag.screenXdim = 640;
        cel.MPalette()->Add(testing::RampPalette(0, 255));
        Lbm l(cel);
        EXPECT_EQ(l.nPlanes, c.planes);
        EXPECT_EQ(l.GetSkip(), 3);
        // The page width comes from the screen width set in the colour tag above.
        EXPECT_EQ(l.pageWidth, 640);
        ASSERT_EQ(l.Save("c.lbm"), nullptr);
        Lbm back;
        ASSERT_EQ(back.Load("c.lbm"), nullptr);
        EXPECT_EQ(art::testing::Pixels(back), c.pixels);
    }
}

}  // namespace
}  // namespace qel::convert
