// The palette upgrader (ANVELT), the view remapper (ORVIL), the standard
// palette of pictures (TRIVON), LBM to cel with colour adjust (NIMBE2) and
// cels from Targa masters (WENDLE), run as a user runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art/pic.h"
#include "convert/lbm.h"
#include "convert/night.h"
#include "convert/targa.h"
#include "convert_test.h"

namespace qel::convert {
namespace {

using testing::Bytes;
using testing::MakeView;
using testing::RampPalette;

// Adds nothing to ConvertFolder and serves to group these tests. Most of them save their inputs
// with Save, Put or Make, start a tool by name through Run, and load the result back from the same
// bare file names. The Targa reader and NightPalette are called directly, without a tool run.
class More : public testing::ConvertFolder {};

// One run meets an old palette, a new one and a name nobody saved. Status 1 for the whole run must
// not mean that nothing was done: a.pal still has to come out upgraded.
TEST_F(More, AnveltUpgradesOldPalettesAndLeavesOthers) {
    art::PaletteA old(RampPalette(5, 200));
    ASSERT_EQ(old.Save("a.pal"), nullptr);
    art::MultPalB already;
    already.Add(RampPalette(1, 2));
    ASSERT_EQ(already.Save("b.pal"), nullptr);
    // Taken before the run, so the later comparison shows that b.pal was left alone byte for byte,
    // not merely that it still loads.
    const Bytes b = FileBytes("b.pal");
    const auto r = Run("ANVELT", {"a.pal", "b.pal", "c.pal"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("b.pal: already a new format palette"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("c.pal: File not found"), std::string::npos) << r.out;
    EXPECT_EQ(FileBytes("b.pal"), b);
    art::MultPalB list;
    ASSERT_EQ(list.Load("a.pal"), nullptr);
    ASSERT_EQ(list.Count(), 1);
    // The loop stops at 254, so nothing is claimed here about entry 255. Inside 5..200 an entry
    // must be marked used, outside it must be unused: 4 and 201 have flag 0, 5 and 200 do not.
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(list[0].Flag(i) != 0, i >= 5 && i <= 200) << i;
        if (i >= 5 && i <= 200) {
            // RampPalette() is called without a range here. The comparison relies on a ramp colour
            // depending on its index alone, not on the first and last entry asked for.
            EXPECT_EQ(list[0][i], RampPalette()[i]) << i;
        }
    }
}

TEST_F(More, OrvilMovesEveryColourToItsMatchAndKeepsTheSkipColour) {
    // The view uses colours 10, 11, 12 (skip 0); the new palette holds the
    // same colours at 100, 101 and, for 12, at 0 (the skip index) and 150.
    art::PaletteB source;
    for (int i : {10, 11, 12}) {
        // The three colours are (100, 50, 60), (110, 50, 60) and (120, 50, 60), so they differ in
        // red alone and the nearest match is easy to reckon by hand.
        source[i] = art::Rgb24(static_cast<uint8_t>(i * 10), 50, 60);
        source.Flag(i) = art::PalUser;
    }
    art::ViewB v = MakeView({{{4, 1, {10, 11, 12, 0}, 0}}}, source);
    // This loop has no cels of its own, just a reference to loop 0 and the mirror flag. The
    // remapper has to carry the reference over, which the check on back[1] confirms.
    art::LoopB mirror;
    mirror.AltLoopNum(0);
    mirror.AltFlags(art::MirrorFlag);
    v.AddLoop(mirror);
    ASSERT_EQ(v.Save("a.v56"), nullptr);
    art::PaletteB target;
    // Colour and flag are set together, because an entry is marked as used by its flag and not by
    // the colour it holds.
    auto put = [&](int at, art::Rgb24 c) {
        target[at] = c;
        target.Flag(at) = art::PalUser;
    };
    put(100, source[10]);
    put(101, source[11]);
    put(0, source[12]);
    // One step of red away from source colour 12, which is (120, 50, 60), while entry 0 holds that
    // colour exactly. Getting 150 therefore proves that the skip index is passed over even for a
    // perfect match; taking 0 would turn a visible pixel transparent.
    put(150, art::Rgb24(121, 50, 60));
    art::MultPalB list;
    list.Add(target);
    ASSERT_EQ(list.Save("new.pal"), nullptr);
    const auto r = Run("ORVIL", {"a", "new.pal", "b.v56"});
    ASSERT_EQ(r.status, 0) << r.out;
    art::ViewB back;
    ASSERT_EQ(back.Load("b.v56"), nullptr);
    ASSERT_EQ(back.LoopCount(), 2);
    EXPECT_EQ(art::testing::Pixels(back[0][0]), (Bytes{100, 101, 150, 0}));
    EXPECT_EQ(back[1].AltLoopNum(), 0);
    // The written view carries the new palette, so index 100 must show what index 10 showed
    // before.
    EXPECT_EQ((*back.MPalette())[0][100], source[10]);
    // With the palette and the output name left out, the run has to fail.
    EXPECT_EQ(Run("ORVIL", {"a"}).status, 1);
}

TEST_F(More, TrivonGivesPicturesTheNewStandardEntries) {
    art::PicB pic;
    art::CelB bkg = art::testing::MakeCel(2, 1, {40, 41});
    art::PaletteB own;
    for (int i = 0; i < 256; ++i) {
        own[i] = art::Rgb24(1, 1, 1);
        // Splits the picture's palette into three kinds: 0..39 system, 40..49 user, 50..255
        // unused. Entries 3, 45 and 200 below are one sample of each.
        own.Flag(i) = i >= 40 && i < 50 ? art::PalUser : i < 40 ? art::PalSys : art::PalNotUsed;
    }
    bkg.MPalette()->Add(own);
    pic.SetCel(bkg);
    ASSERT_EQ(pic.Save("room.p56", 0), nullptr);
    art::PaletteB standard = RampPalette(0, 254);
    // Replaces the flags the ramp came with, so that 0..254 all count as system entries and the
    // flag check on entry 3 has a known answer.
    for (int i = 0; i < 255; ++i) standard.Flag(i) = art::PalSys;
    art::MultPalB list;
    list.Add(standard);
    ASSERT_EQ(list.Save("std.pal"), nullptr);
    // The picture is named without its extension and is rewritten in place: the result is loaded
    // from room.p56, the file saved above.
    const auto r = Run("TRIVON", {"std.pal", "room"});
    ASSERT_EQ(r.status, 0) << r.out;
    art::PicB back;
    ASSERT_EQ(back.Load("room.p56"), nullptr);
    const art::Palette &p = *back.MPalette()->Get(0);
    EXPECT_EQ(p[3], standard[3]);
    EXPECT_EQ(p.Flag(3), art::PalSys);
    // The standard palette also has a colour at 45, but a user entry of the picture wins over it.
    // Entry 200 was unused in the picture and so takes the standard colour.
    EXPECT_EQ(p[45], art::Rgb24(1, 1, 1));
    EXPECT_EQ(p.Flag(45), art::PalUser);
    EXPECT_EQ(p[200], standard[200]);
    // The pixels keep their numbers, since the entries they point to, 40 and 41, are user entries
    // and did not change.
    EXPECT_EQ(art::testing::Pixels(*back.CelRef()), (Bytes{40, 41}));
}

TEST_F(More, Nimbe2AdjustsColoursAndHalvesByTheMean) {
    Lbm l(4, 2, 8);
    // Two rows of four. Halving treats them as two blocks of 2 x 2: {1, 3, 1, 3} on the left and
    // {5, 5, 5, 255} on the right.
    const Bytes px{1, 3, 5, 5, 1, 3, 5, 255};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) l[y][x] = px[static_cast<size_t>(y * 4 + x)];
    l.SetSkip(255);
    art::PaletteB p;
    auto put = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        p[i] = art::Rgb24(r, g, b);
        p.Flag(i) = art::PalUser;
    };
    put(1, 64, 64, 64);
    // No pixel uses entry 2. It is there for the halving run: the left block's mean is 102, which
    // is 2 away from 100 but 38 away from both 64 and 140.
    put(2, 100, 100, 100);
    put(3, 140, 140, 140);
    put(5, 200, 0, 0);
    l.palette.Add(p);
    ASSERT_EQ(l.Save("a.lbm"), nullptr);
    const auto r = Run("NIMBE2", {"-g2", "-a50,100,100", "a.lbm"});
    ASSERT_EQ(r.status, 0) << r.out;
    art::CelB cel;
    ASSERT_EQ(cel.Load("a.c56"), nullptr);
    // Gamma and percentages act on the palette alone, so the indices must equal the input.
    EXPECT_EQ(art::testing::Pixels(cel), px);
    // 255 x (64 / 255) ^ (1 / 2) = 127.75; red at half of it.
    EXPECT_EQ((*cel.MPalette()->Get(0))[1], art::Rgb24(64, 128, 128));
    // This run has no -g or -a, so the means are taken from the unadjusted colours. It also names
    // its output, where the first run derived a.c56 from the input name.
    ASSERT_EQ(Run("NIMBE2", {"-i", "a.lbm", "h.c56"}).status, 0);
    art::CelB half;
    ASSERT_EQ(half.Load("h.c56"), nullptr);
    unsigned w = 0, h = 0;
    half.GetDim(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(2u, 1u));
    // (64 + 140) / 2 = 102: entry 2; three reds and a skip pixel: red.
    EXPECT_EQ(art::testing::Pixels(half), (Bytes{2, 5}));
    // Gamma is used as the exponent 1 / g, so zero has no usable value and must be refused.
    const auto bad = Run("NIMBE2", {"-g0", "a.lbm"});
    EXPECT_EQ(bad.status, 1);
}

// The first argument is taken by value, so the caller's bytes stay as they were.
Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 2 x 2 Targa of each supported kind: red, green / blue, white (top row
// first), the last pixel transparent where the kind has alpha.
Bytes Tga(int type, int bits, bool topFirst) {
    // The 18-byte Targa header. Bytes that are not set below stay zero, among them the high bytes
    // of width and height and the length of the image id.
    Bytes f(18, 0);
    f[2] = static_cast<uint8_t>(type);
    f[12] = 2;
    f[14] = 2;
    f[16] = static_cast<uint8_t>(bits);
    f[17] = topFirst ? 0x20 : 0;
    // Targa stores a colour as blue, green, red, alpha, so {0, 0, 255, 255} is opaque red. The
    // last colour, white, has alpha 0.
    const std::vector<std::vector<uint8_t>> top{{0, 0, 255, 255}, {0, 255, 0, 255}},
        bottom{{255, 0, 0, 255}, {255, 255, 255, 0}};
    // Bit 3 of the type marks run-length coding and the low bits give the kind: 10 & 7 = 2 is true
    // colour, 9 & 7 = 1 is colour mapped.
    const int base = type & 7;
    if (base == 1) {
        // A colour map is present, with 4 entries of 24 bits. It follows the header directly, in
        // the order red, green, blue, white, so the pixel indices are 0 to 3.
        f[1] = 1;
        f[5] = 4;
        f[7] = 24;
        for (const auto &c : {top[0], top[1], bottom[0], bottom[1]}) f.insert(f.end(), c.begin(), c.begin() + 3);
    }
    // Encodes one pixel for the chosen kind. At 24 bits the alpha byte is dropped, so the last
    // pixel stays transparent at 32 bits alone. Grey takes the blue byte: 0 for red and green, 255
    // for blue and white.
    auto pixel = [&](int index, const std::vector<uint8_t> &c) {
        Bytes b;
        if (base == 1) b.push_back(static_cast<uint8_t>(index));
        if (base == 2) b.insert(b.end(), c.begin(), c.begin() + bits / 8);
        if (base == 3) b.push_back(c[0]);
        return b;
    };
    std::vector<Bytes> rows{cat(pixel(0, top[0]), pixel(1, top[1])), cat(pixel(2, bottom[0]), pixel(3, bottom[1]))};
    // Without 0x20 in byte 17 the file starts with the bottom row, so the stored rows must swap
    // for the picture to stay the same.
    if (!topFirst) std::swap(rows[0], rows[1]);
    for (const Bytes &row : rows) {
        if (type & 8) {
            // The high bit is clear, which makes a raw packet, and the count is the low seven bits
            // plus one. One packet per row keeps packets from crossing a row end.
            f.push_back(0x01);  // two raw pixels
        }
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

TEST_F(More, TargaKindsReadAsTheSamePixels) {
    struct Case {
        int type, bits;
        bool top;
    };
    // The five cases cover mapped and true colour, plain and run-length data, both row orders, and
    // both 24 and 32 bits.
    for (const Case &c :
         {Case{2, 24, false}, Case{2, 32, true}, Case{10, 32, false}, Case{1, 8, true}, Case{9, 8, false}}) {
        const Bytes f = Tga(c.type, c.bits, c.top);
        Targa t;
        ASSERT_EQ(t.Read(f.data(), f.size()), nullptr) << c.type << " " << c.bits;
        ASSERT_EQ(t.pixels.size(), 4u);
        EXPECT_EQ(t.pixels[0], art::Rgb24(255, 0, 0)) << c.type;
        EXPECT_EQ(t.pixels[1], art::Rgb24(0, 255, 0)) << c.type;
        EXPECT_EQ(t.pixels[2], art::Rgb24(0, 0, 255)) << c.type;
        EXPECT_EQ(t.transparent[3], c.bits == 32) << c.type;
    }
    Targa grey;
    const Bytes g = Tga(3, 8, true);
    ASSERT_EQ(grey.Read(g.data(), g.size()), nullptr);
    // Pixel 2 is the blue one, whose grey value was taken from its blue byte, 255.
    EXPECT_EQ(grey.pixels[2], art::Rgb24(255, 255, 255));
    // A run-length packet with one pixel repeated.
    Bytes rle(18, 0);
    rle[2] = 10;
    rle[12] = 3;
    rle[14] = 1;
    rle[16] = 24;
    // 0x82 has the high bit set, so it repeats one pixel 2 + 1 = 3 times, which fills the 3 x 1
    // image. The bytes 1, 2, 3 are blue, green and red.
    rle.insert(rle.end(), {0x82, 1, 2, 3});
    Targa r;
    ASSERT_EQ(r.Read(rle.data(), rle.size()), nullptr);
    EXPECT_EQ(r.pixels[2], art::Rgb24(3, 2, 1));
    struct Bad {
        const char *what;
        Bytes bytes;
        const char *text;
    };
    Bytes cut = Tga(2, 24, false);
    // The whole file is 18 + 4 x 3 = 30 bytes; 28 leaves the last pixel incomplete.
    cut.resize(cut.size() - 2);
    Bytes run = rle;
    run[18] = 0x85;  // six pixels in a three-pixel image
    Bytes huge = Tga(2, 24, false);
    // 65535 x 65535 x 3 is 12,884,508,675 bytes, more than 32 bits can hold. The size check must
    // not wrap, or the twelve bytes present could pass as enough.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    Bytes index = Tga(1, 8, true);
    index.back() = 9;  // past the map
    for (const Bad &b : {Bad{"short", Bytes(10, 0), kNotATarga},
                         Bad{"16-bit",
                             [] {
                                 Bytes t = Tga(2, 24, false);
                                 t[16] = 16;
                                 return t;
                             }(),
                             kNotATarga},
                         Bad{"cut", cut, kTargaShort}, Bad{"run past the image", run, kNotATarga},
                         Bad{"huge", huge, kTargaShort}, Bad{"index past the map", index, kNotATarga}}) {
        Targa t;
        EXPECT_STREQ(t.Read(b.bytes.data(), b.bytes.size()), b.text) << b.what;
        // A refused file must leave no pixels, so a caller cannot pick up a half-read image.
        EXPECT_TRUE(t.pixels.empty()) << b.what;
    }
}

TEST_F(More, WendleCutsCelsInTheGamePalette) {
    art::PaletteB game;
    auto put = [&](int i, art::Rgb24 c) {
        game[i] = c;
        game.Flag(i) = art::PalUser;
    };
    // The palette uses 250 where the Targa has 255, so an exact lookup would find nothing and the
    // nearest entry must be chosen.
    put(7, art::Rgb24(250, 0, 0));
    put(8, art::Rgb24(0, 250, 0));
    put(9, art::Rgb24(0, 0, 250));
    put(10, art::Rgb24(250, 250, 250));
    PutGamePalette(game);
    Put("m.tga", Tga(10, 32, false));
    ASSERT_EQ(Run("WENDLE", {"m"}).status, 0);
    art::CelB cel;
    ASSERT_EQ(cel.Load("m.c56"), nullptr);
    // The last pixel is white and entry 10 would fit it, but it is transparent and so becomes the
    // skip colour 255.
    EXPECT_EQ(art::testing::Pixels(cel), (Bytes{7, 8, 9, 255}));
    EXPECT_EQ(cel.GetSkip(), 255);
    // The rectangle is x, y, width, height: column 1 over two rows, which holds green (8) and the
    // transparent pixel (255).
    ASSERT_EQ(Run("WENDLE", {"-r1,0,1,2", "m.tga", "part.c56"}).status, 0);
    art::CelB part;
    ASSERT_EQ(part.Load("part.c56"), nullptr);
    EXPECT_EQ(art::testing::Pixels(part), (Bytes{8, 255}));
    // Starting at column 1 with width 2 needs column 2, and the image ends at column 1.
    const auto outside = Run("WENDLE", {"-r1,1,2,2", "m.tga"});
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.out.find("the rectangle lies outside the image"), std::string::npos) << outside.out;
}

TEST_F(More, Wendle2AddsTheMissingColoursAndRemapsThePictures) {
    art::PaletteB base;
    // Ten greys in steps of 20, so entry 3 is (60, 60, 60). The other entries stay free for added
    // colours.
    for (int i = 0; i < 10; ++i) {
        base[i] = art::Rgb24(static_cast<uint8_t>(i * 20), static_cast<uint8_t>(i * 20), static_cast<uint8_t>(i * 20));
        base.Flag(i) = art::PalSys;
    }
    art::MultPalB list;
    list.Add(base);
    ASSERT_EQ(list.Save("game.pal"), nullptr);
    // Picture a: grey 3 (in the palette), red and green; its vectors set
    // red, with a point whose low bytes look like codes. Picture b: blue.
    const art::Rgb24 red(200, 16, 16), green(16, 200, 16), blue(16, 16, 200);
    // Builds a picture one row high whose palette has the shared grey at 3 and its own colours at
    // indices of its choice, so the two pictures number their colours independently.
    auto picture = [&](const char *name, const Bytes &px, std::vector<std::pair<int, art::Rgb24>> colours,
                       const Bytes &vectors) {
        art::PaletteB own;
        own[3] = base[3];
        own.Flag(3) = art::PalUser;
        for (auto &[i, c] : colours) {
            own[i] = c;
            own.Flag(i) = art::PalUser;
        }
        art::CelB cel = art::testing::MakeCel(static_cast<int>(px.size()), 1, px);
        cel.MPalette()->Add(own);
        art::PicB pic;
        pic.SetCel(cel);
        if (!vectors.empty()) {
            pic.AllocVector(static_cast<long>(vectors.size()));
            std::copy(vectors.begin(), vectors.end(), pic.vectorData.begin());
        }
        ASSERT_EQ(pic.Save(name, 0), nullptr);
    };
    // After the line code 0xF6 come the coordinate bytes 0x00, 0xF0, 0xF1. A plain search for 0xF0
    // would take that coordinate for a colour code; the real one is at offset 4, with its colour
    // 50 at offset 5.
    const Bytes vectors{0xF6, 0x00, 0xF0, 0xF1, 0xF0, 50, 0xF6, 0x00, 1, 1, 0x00, 2, 2, 0xFF};
    picture("a.p56", {3, 50, 50, 50, 60}, {{50, red}, {60, green}}, vectors);
    picture("b.p56", {70, 70, 3}, {{70, blue}}, {});
    const auto r = Run("WENDLE2", {"-n3", "game.pal", "a", "b.p56"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "3 colours added to game.pal\n");
    art::MultPalB grown;
    ASSERT_EQ(grown.Load("game.pal"), nullptr);
    const art::PaletteB &g = grown[0];
    int used = 0;
    for (int i = 0; i < 256; ++i) used += g.Flag(i) != art::PalNotUsed;
    // Ten entries from the start and three added.
    EXPECT_EQ(used, 13);
    // An added colour need not equal the picture's exactly. A tolerance of 12 still tells red,
    // green and blue apart, since they differ by 184 in two channels.
    auto near = [](const art::Rgb24 &a, const art::Rgb24 &b) {
        return std::abs(a.red - b.red) <= 12 && std::abs(a.green - b.green) <= 12 && std::abs(a.blue - b.blue) <= 12;
    };
    for (const char *name : {"a.p56", "b.p56"}) {
        art::PicB pic;
        ASSERT_EQ(pic.Load(name), nullptr);
        const Bytes px = art::testing::Pixels(*pic.CelRef());
        const art::Palette &p = *pic.MPalette()->Get(0);
        EXPECT_EQ(p, g) << name;
        const std::vector<art::Rgb24> want = std::string(name) == "a.p56"
                                                 ? std::vector<art::Rgb24>{base[3], red, red, red, green}
                                                 : std::vector<art::Rgb24>{blue, blue, base[3]};
        ASSERT_EQ(px.size(), want.size());
        for (size_t i = 0; i < px.size(); ++i) EXPECT_TRUE(near(p[px[i]], want[i])) << name << " " << i;
        if (std::string(name) == "a.p56") {
            EXPECT_EQ(px[0], 3);
            // The set colour follows red; the point's bytes stay.
            Bytes v(pic.vectorData.begin(), pic.vectorData.begin() + pic.vectorSize);
            Bytes expect = vectors;
            // The one byte that may change is the colour operand at offset 5, which must be the
            // new index of the red pixels.
            expect[5] = px[1];
            EXPECT_EQ(v, expect);
        }
    }
}

TEST_F(More, NightPaletteDarkensAndTintsTheUsedEntries) {
    art::PaletteB day;
    auto put = [&](int i, art::Rgb24 c) {
        day[i] = c;
        day.Flag(i) = art::PalUser;
    };
    put(1, art::Rgb24(200, 100, 50));
    // Entry 255 is marked used and must still come back unchanged at every setting.
    put(255, art::Rgb24(255, 255, 255));
    day[7] = art::Rgb24(9, 9, 9);  // not used
    struct Case {
        int bright, tint;
        art::Rgb24 one;
    };
    // grey = 116.67: blue = 50 k + 116.67 k t.
    for (const Case &c : {Case{100, 0, art::Rgb24(200, 100, 50)}, Case{50, 0, art::Rgb24(100, 50, 25)},
                          Case{60, 20, art::Rgb24(96, 54, 44)}, Case{0, 100, art::Rgb24(0, 0, 0)},
                          Case{100, 100, art::Rgb24(0, 50, 167)}}) {
        // With bright 60 and tint 20: red 200 x 0.6 x 0.8 = 96, green 100 x 0.6 x 0.9 = 54, blue
        // 50 x 0.6 + 116.67 x 0.6 x 0.2 = 44. Tint takes its full share from red and half of it
        // from green.
        const art::PaletteB n = NightPalette(day, c.bright, c.tint);
        EXPECT_EQ(n[1], c.one) << c.bright << " " << c.tint;
        EXPECT_EQ(n[255], day[255]);
        EXPECT_EQ(n[7], day[7]);
    }
}

TEST_F(More, EskelTakesKeysAndSavesTheNightPalette) {
    art::MultPalB list;
    list.Add(RampPalette(1, 254));
    ASSERT_EQ(list.Save("day.pal"), nullptr);
    // Up (darker), Right twice (bluer), D and D (day and back), S, Esc.
    Make("keys.txt",
         "5 key 72 0\n10 key 77 0\n15 key 77 0\n20 key 32 100\n25 key 32 100\n30 key 31 115\n35 key 1 27\n");
    // The script name is joined to -s. The two palette names are the input and the output.
    const auto r = Run("ESKEL", {"-skeys.txt", "day.pal", "dusk.pal"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Saved dusk.pal: bright 55%, blue 30%\n");
    art::MultPalB night;
    ASSERT_EQ(night.Load("dusk.pal"), nullptr);
    // The expected colours come from NightPalette itself, so this checks that the tool passes on
    // its settings; the arithmetic is checked in the test above.
    const art::PaletteB want = NightPalette(RampPalette(1, 254), 55, 30);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(night[0][i], want[i]) << i;
    // A script that ends before a save saves nothing.
    Make("none.txt", "5 key 72 0\n");
    const auto quiet = Run("ESKEL", {"-snone.txt", "day.pal"});
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    // Ending without a save is no error: the status is 0 and the text alone tells of it. A palette
    // that cannot be found gives 1.
    EXPECT_EQ(quiet.out, "Night palette not saved\n");
    EXPECT_FALSE(std::filesystem::exists(Host("night.pal")));
    EXPECT_EQ(Run("ESKEL", {"-snone.txt", "nosuch.pal"}).status, 1);
}

}  // namespace
}  // namespace qel::convert
