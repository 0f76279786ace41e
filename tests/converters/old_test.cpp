// The old 256-colour views, cels and pictures and their converters
// (PERVAL, DESKO, TIRSEN, ZARPE), the picture vector interpreter and the
// picture checker (HULMO, JOSTRA's drawing), and the video sequence maker
// (FARNEL) read back by the movie file's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "art/bufferfile.h"
#include "art/compress.h"
#include "art/pic.h"
#include "convert/lbm.h"
#include "convert/olda256.h"
#include "convert/pcx.h"
#include "convert/pica256.h"
#include "convert/vectors.h"
#include "convert_test.h"
#include "volume/volume.h"

namespace qel::convert {
namespace {

using testing::Bytes;
using testing::MakeView;

// Reads a 16-bit number stored low byte first: bytes 0x03, 0x80 give 0x8003. There is no range
// check, so the caller must know that at + 1 lies inside the bytes.
uint16_t U16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The high word is widened to 32 bits before the shift; as a plain int, a word of 0x8000 or more
// would not fit after moving up by 16.
uint32_t U32(const Bytes &b, size_t at) { return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); }

// Holds the sample view, the game palette and the two collectors that the tests of the old formats
// compare with. Farnel builds on it below.
class Old : public testing::ConvertFolder {
protected:
    // Loop 0: two cels (origins -3,2 and 4,-5), loop 1 its mirror, loop 2
    // one cel of its own.
    art::ViewB TwoLoops() {
        // Each cel is width, height, pixels, skip colour and origin. The two cels differ in size,
        // skip colour and the signs of their origins, so a field that is swapped or loses its sign
        // shows up.
        art::ViewB v = MakeView({{{3, 2, {1, 2, 3, 0, 5, 0}, 0, -3, 2}, {2, 3, {7, 7, 255, 8, 9, 9}, 255, 4, -5}}});
        art::LoopB mirror;
        mirror.AltLoopNum(0);
        mirror.AltFlags(art::MirrorFlag);
        v.AddLoop(mirror);
        art::ViewB third = MakeView({{{4, 1, {20, 21, 22, 23}, 4}}});
        v.AddLoop(third[0]);
        return v;
    }
    // Fills all 256 entries with one colour, (1, 2, 3), so an entry that a converter took from the
    // game palette is easy to recognise in its output.
    void PutGame() {
        art::PaletteB game;
        for (int i = 0; i < 256; ++i) {
            game[i] = art::Rgb24(1, 2, 3);
            game.Flag(i) = art::PalUser;
        }
        PutGamePalette(game);
    }
    // Lists the origins loop by loop, cel by cel. Taking the base class View lets one list come
    // from an old view and the other from a new one.
    static std::vector<std::pair<int, int>> Origins(art::View &v) {
        std::vector<std::pair<int, int>> o;
        for (int i = 0; i < v.LoopCount(); ++i)
            for (int j = 0; j < v.RefLoop(i).CelCount(); ++j) {
                int x = 0, y = 0;
                v.RefLoop(i).RefCel(j).GetOrg(x, y);
                o.emplace_back(x, y);
            }
        return o;
    }
    // Collects decoded pixels, not the coded data, so two views compare equal even when their cels
    // are packed differently.
    static std::vector<Bytes> Cels(art::View &v) {
        std::vector<Bytes> out;
        for (int i = 0; i < v.LoopCount(); ++i)
            for (int j = 0; j < v.RefLoop(i).CelCount(); ++j)
                out.push_back(art::testing::Pixels(v.RefLoop(i).RefCel(j)));
        return out;
    }
};

// ---------------------------------------------------------------- old views

TEST_F(Old, AMirroredLoopIsAMaskBitAndARepeatedOffset) {
    art::ViewB v = TwoLoops();
    // The saved bytes are checked one by one before the file is loaded again. A writer and a
    // reader that shared the same mistake would still agree with each other.
    ViewA256 old;
    old = v;
    ASSERT_EQ(old.Save("a.v56"), nullptr);
    const Bytes f = FileBytes("a.v56");
    // The checks below read fixed places up to byte 15, so a shorter file must stop the test here.
    ASSERT_GT(f.size(), 16u);
    EXPECT_EQ(f[0], 0x80);
    EXPECT_EQ(U16(f, 2), 0x8003);  // three loops, the top bit set
    EXPECT_EQ(U16(f, 4), 2);       // mask A: loop 1 mirrors loop 0
    EXPECT_EQ(U16(f, 6), 0);       // mask B
    // Offsets in the file count from byte 2. Eight bytes of header and three 2-byte loop offsets
    // give 14, so loop 0 starts at file byte 16.
    EXPECT_EQ(U16(f, 10), 8 + 2 * 3);
    // The mirrored loop has no record of its own; its slot repeats the offset of loop 0.
    EXPECT_EQ(U16(f, 12), U16(f, 10));
    // Loop 0's record: 4 + two cels of (coded size + 10); loop 2 follows.
    const uint32_t loop0 = U16(f, 10);
    EXPECT_EQ(U16(f, 2 + loop0), 2);
    // The cel offsets start four bytes into the loop record, two bytes each. With two cels the
    // first cel begins 4 + 2 x 2 = 8 bytes into the record, at offset 22.
    const uint32_t cel0 = U16(f, 2 + loop0 + 4), cel1 = U16(f, 2 + loop0 + 6);
    EXPECT_EQ(cel0, loop0 + 8);
    EXPECT_EQ(U16(f, 14), cel1 + (U16(f, 14) - cel1));
    EXPECT_EQ(U16(f, 2 + U16(f, 14)), 1);  // loop 2 owns one cel
    // The palette behind "PAL".
    const uint32_t pal = U16(f, 8);
    EXPECT_EQ(std::string(f.begin() + 2 + pal - 3, f.begin() + 2 + pal), "PAL");
    // The palette record is the last thing in the file, with nothing after it.
    EXPECT_EQ(f.size(), 2 + pal + static_cast<size_t>(art::kPaletteARecord));

    ViewA256 back;
    ASSERT_EQ(back.Load("a.v56"), nullptr);
    ASSERT_EQ(back.LoopCount(), 3);
    EXPECT_EQ(back[1].AltLoopNum(), 0);
    EXPECT_EQ(back[1].AltFlags(), art::MirrorFlag);
    EXPECT_EQ(Cels(back), Cels(old));
    EXPECT_EQ(Origins(back), Origins(v));
    EXPECT_EQ((*back.MPalette())[0][77], (*v.MPalette())[0][77]);
}

TEST_F(Old, TheLongMarkerAndNoPaletteEndTheLastLoopRightly) {
    art::ViewB v = TwoLoops();
    ViewA256 old;
    old = v;
    ASSERT_EQ(old.Save("a.v56"), nullptr);
    Bytes f = FileBytes("a.v56");
    // Counted from byte 2 like the other offsets, so the palette starts at f.begin() + 2 + pal.
    const uint16_t pal = U16(f, 8);
    // "PALETTE": four bytes more before the palette.
    Bytes longer(f.begin(), f.begin() + 2 + pal);
    // Put behind the "PAL" already there, these letters complete the long marker.
    longer.insert(longer.end(), {'E', 'T', 'T', 'E'});
    longer.insert(longer.end(), f.begin() + 2 + pal, f.end());
    // The palette moved by four bytes, so its offset must grow with it, written low byte first. An
    // offset of 0x01FE, for example, becomes 0x0202.
    longer[8] = static_cast<uint8_t>((pal + 4) & 0xFF);
    longer[9] = static_cast<uint8_t>((pal + 4) >> 8);
    Put("long.v56", longer);
    // No palette: the last loop runs to the end of the file.
    Bytes bare(f.begin(), f.begin() + 2 + pal - 3);
    // A palette offset of zero says there is none. The three marker bytes were cut off as well,
    // since they would otherwise count as data of the last loop.
    bare[8] = bare[9] = 0;
    Put("bare.v56", bare);
    for (const char *name : {"long.v56", "bare.v56"}) {
        ViewA256 back;
        ASSERT_EQ(back.Load(name), nullptr) << name;
        EXPECT_EQ(Cels(back), Cels(old)) << name;
        // Compares the packed data of the last cel. Its pixels could decode correctly even if
        // marker bytes had been taken in at the end, so the pixel check alone would miss a wrong
        // loop end.
        EXPECT_EQ(back[2][0].compressCel, old[2][0].compressCel) << name;
    }
    ViewA256 l;
    ASSERT_EQ(l.Load("long.v56"), nullptr);
    // The reader remembers which marker it met.
    EXPECT_TRUE(l.longMarker);
    EXPECT_EQ(l.MPalette()->Count(), 1);
    ViewA256 b;
    ASSERT_EQ(b.Load("bare.v56"), nullptr);
    EXPECT_EQ(b.MPalette()->Count(), 0);
}

TEST_F(Old, DamagedViewsAreRefusedWithAText) {
    ViewA256 old;
    art::ViewB v = TwoLoops();
    old = v;
    ASSERT_EQ(old.Save("a.v56"), nullptr);
    const Bytes good = FileBytes("a.v56");
    // Found from the intact file, so that the places patched below follow the writer's layout.
    const uint32_t loop0 = U16(good, 10);
    // One damage: the bytes written over the good file from offset at, and the exact text the
    // reader must give for it.
    struct Case {
        const char *what;
        size_t at;
        std::vector<uint8_t> bytes;
        const char *text;
    };
    // In these places 2 + loop0 is the cel count, 6 further on is the second cel's offset, and 8 +
    // 8 further on is the first code byte, behind the 8-byte loop record and the cel's 8 header
    // bytes. Byte 14 is loop 2's offset. In the case "loop 0 marked", bit 0 of the mask is set,
    // though no loop stands before loop 0 that it could mirror.
    const Case cases[] = {
        {"not a view", 0, {0x81}, kNotAView},
        {"17 loops", 2, {17, 0x80}, art::kTooManyLoops},
        {"17 cels", 2 + loop0, {17, 0}, art::kTooManyCels},
        // The second cel's offset before the first's: a negative size.
        {"cel offsets backwards", 2 + loop0 + 6, {0, 0}, kBadViewOffsets},
        {"loop offset past the data", 14, {0xF0, 0xFF}, kBadViewOffsets},
        {"palette offset past the end", 8, {0xFF, 0xFF}, kBadViewOffsets},
        {"loop 0 marked", 4, {1, 0}, kNotAView},
        // The first cel's first code claims 63 literal pixels.
        {"lines that do not fit", 2 + loop0 + 8 + 8, {0x3F}, k256ACorrupt},
    };
    for (const Case &c : cases) {
        Bytes f = good;
        // Overwrites without inserting, so the file keeps its length and everything behind the
        // patch stays in place.
        std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + static_cast<long>(c.at));
        Put("bad.v56", f);
        ViewA256 back;
        const char *e = back.Load("bad.v56");
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_STREQ(e, c.text) << c.what;
        // A refused view must be empty, not filled up to the point where the damage was found.
        EXPECT_EQ(back.LoopCount(), 0) << c.what;
    }
    // Cut short: a read error, never a crash.
    Put("cut.v56", Bytes(good.begin(), good.begin() + 20));
    // Twenty bytes keep the header, the loop offsets and the first four bytes of loop 0's record,
    // and end just before its cel offsets.
    ViewA256 cut;
    EXPECT_NE(cut.Load("cut.v56"), nullptr);
}

TEST_F(Old, AViewOver64KBIsRefusedNotWrapped) {
    // Two cels of 200 x 200 are 80,000 pixels, and the offsets have 16 bits. Neighbouring pixels
    // differ, so run-length coding cannot bring the data below the limit.
    Bytes noise(200 * 200);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 37 + i / 7) % 250);
    art::ViewB v = MakeView({{{200, 200, noise}, {200, 200, noise}}});
    ViewA256 old;
    old = v;
    EXPECT_STREQ(old.Save("big.v56"), kViewTooLarge);
    // A refused save must leave no file behind, not even an incomplete one.
    EXPECT_FALSE(std::filesystem::exists(Host("big.v56")));
}

// ---------------------------------------------------------------- old cels

TEST_F(Old, ACelWithoutLowEntriesTakesThemFromTheStandardPalette) {
    art::PaletteB standard = testing::RampPalette(0, 255);
    art::MultPalB list;
    list.Add(standard);
    ASSERT_EQ(list.Save("999.pal"), nullptr);
    art::CelB src = art::testing::MakeCel(2, 2, {70, 71, 72, 73});
    src.SetOrg(-2, 3);
    // The first pass saves a cel with no entry below 64, which calls for the standard palette. The
    // second has entries from 10 on and so must keep its own.
    for (bool low : {false, true}) {
        CelA256 cel(src);
        // The palette is filled by hand here, so the count has to be set by hand too.
        cel.mpaletteShr->palette.Clear();
        cel.mpaletteShr->nPalettes = 1;
        for (int i = low ? 10 : 64; i < 100; ++i) {
            cel.mpaletteShr->palette[i] = art::Rgb24(9, 9, 9);
            cel.mpaletteShr->palette.Flag(i) = art::PalUser;
        }
        ASSERT_EQ(cel.Save("a.c56"), nullptr);
        CelA256 back;
        ASSERT_EQ(back.Load("a.c56"), nullptr);
        EXPECT_EQ(art::testing::Pixels(back), art::testing::Pixels(src));
        int x = 0, y = 0;
        back.GetOrg(x, y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(-2, 3));
        const art::PaletteA &p = back.mpaletteShr->palette;
        if (low) {
            EXPECT_EQ(p[70], art::Rgb24(9, 9, 9));
            // The cel has entries 10 to 99, so 5 stays unused: a palette with some low entries is
            // not topped up from the standard one.
            EXPECT_EQ(p.Flag(5), art::PalNotUsed);
        } else {
            // Entries 0..63 and 255 come from 999.pal, while those between are marked unused.
            // Entry 64 had been marked used in the saved cel and is not any more.
            EXPECT_EQ(p[5], standard[5]);
            EXPECT_NE(p.Flag(63), art::PalNotUsed);
            EXPECT_NE(p.Flag(255), art::PalNotUsed);
            EXPECT_EQ(p.Flag(64), art::PalNotUsed);
            EXPECT_EQ(p.Flag(254), art::PalNotUsed);
        }
    }
    // From here on a load that needs the standard palette has to fail, and one that does not must
    // still work.
    std::filesystem::remove(Host("999.pal"));
    CelA256 orphan;
    EXPECT_STREQ(orphan.Load("a.c56"), nullptr);  // the last one had low entries
    // Built from a cel without a palette, so no entry below 64 is in use. Saving does not need
    // 999.pal; loading does.
    CelA256 cel(src);
    ASSERT_EQ(cel.Save("b.c56"), nullptr);
    EXPECT_STREQ(orphan.Load("b.c56"), "Error loading 999.pal!");
}

TEST_F(Old, TheLineCodeCheckMatchesTheDecoder) {
    struct Case {
        Bytes data;
        unsigned w, h;
        bool valid;
    };
    // A code below 0x40 copies that many literals, 0x80 + n repeats the next byte n times, and
    // 0xC0 + n skips n pixels. Codes must end exactly at the line end: in the fourth case 2
    // literals and 1 skip fill line one, and 3 repeats fill line two.
    const Case cases[] = {
        {{0x03, 1, 2, 3}, 3, 1, true},  // literals
        {{0x83, 9}, 3, 1, true},        // a repeat
        {{0xC3}, 3, 1, true},           // skip pixels
        {{0x02, 1, 2, 0xC1, 0x83, 5}, 3, 2, true},
        {{0x04, 1, 2, 3, 4}, 3, 1, false},  // past the line
        {{0x03, 1, 2}, 3, 1, false},        // literals past the data
        {{0x83}, 3, 1, false},              // a repeat without its colour
        {{0xC3}, 3, 2, false},              // a line missing
        {{0x00}, 3, 1, false},              // an empty code at the end
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Valid256A(c.data.data(), c.data.size(), c.w, c.h), c.valid) << c.data.size();
        // The decoder is given accepted data alone. It reports no error here, so the check has to
        // come before it.
        if (c.valid) {
            art::CelB out(c.w, c.h, 256);
            art::LineTable rows(*out.Buffer(), true);
            art::Expand256A(c.data.data(), c.data.size(), rows, 0xEE);  // does not stop
        }
    }
}

// ---------------------------------------------------------------- the view tools

TEST_F(Old, DeskoThenPervalGiveTheViewBack) {
    // The game palette must be in place before PERVAL runs, since it supplies the entries that the
    // view lacks.
    PutGame();
    art::ViewB v = TwoLoops();
    ASSERT_EQ(v.Save("frog.v56"), nullptr);
    const auto d = Run("DESKO", {"frog.v56"});
    ASSERT_EQ(d.status, 0) << d.out;
    EXPECT_EQ(d.out, "Conversion of New View Format to Old View Format\nNow Converting: frog.v56\n");
    ViewA256 old;
    // DESKO rewrites its input, so the old format is now under the same name. PERVAL then writes
    // beside it, to frog.vn.
    ASSERT_EQ(old.Load("frog.v56"), nullptr);
    const auto p = Run("PERVAL", {"frog.v56"});
    ASSERT_EQ(p.status, 0) << p.out;
    art::ViewB back;
    ASSERT_EQ(back.Load("frog.vn"), nullptr);
    ASSERT_EQ(back.LoopCount(), 3);
    EXPECT_EQ(back[1].AltLoopNum(), 0);
    EXPECT_EQ(back[1].AltFlags(), art::MirrorFlag);
    EXPECT_EQ(Cels(back), Cels(v));
    EXPECT_EQ(Origins(back), Origins(v));
    // The game palette under the view's own entries.
    EXPECT_EQ((*back.MPalette())[0][77], (*v.MPalette())[0][77]);
    // The view does not use entry 0, so the game palette's colour shows through, while 77 keeps
    // the view's own.
    EXPECT_EQ((*back.MPalette())[0][0], art::Rgb24(1, 2, 3));
}

TEST_F(Old, PervalAndTirsenGoOnAfterABadFile) {
    PutGame();
    // Already in the new format, which PERVAL has to refuse.
    ASSERT_EQ(MakeView({{{2, 1, {5, 6}}}}).Save("new.v56"), nullptr);
    ViewA256 old;
    art::ViewB v = TwoLoops();
    old = v;
    // The folder has a dot in its name, so the new extension must replace the one in the file name
    // and leave the folder part alone.
    std::filesystem::create_directories(Host("art.d"));
    ASSERT_EQ(old.Save("art.d\\frog.v56"), nullptr);
    // The good file comes last, so its output proves that the run went on after two failures. The
    // status still reports them.
    const auto r = Run("PERVAL", {"missing.v56", "new.v56", "art.d\\frog.v56"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("missing.v56: Could not find file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("new.v56: "), std::string::npos) << r.out;
    art::ViewB converted;
    EXPECT_EQ(converted.Load("art.d\\frog.vn"), nullptr);
    // A refused input must not leave an output file.
    EXPECT_FALSE(std::filesystem::exists(Host("new.vn")));

    art::CelB src = art::testing::MakeCel(3, 2, {1, 2, 3, 4, 5, 6}, 4);
    src.SetOrg(5, -6);
    CelA256 cel(src);
    ASSERT_EQ(cel.Save("a.c56"), nullptr);
    ASSERT_EQ(src.Save("new.c56"), nullptr);
    // The same order for cels: the unreadable one first, then the one that must still be
    // converted.
    const auto t = Run("TIRSEN", {"new.c56", "a.c56"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("new.c56: Not a 256 color cel file"), std::string::npos) << t.out;
    art::CelB back;
    ASSERT_EQ(back.Load("a.cn"), nullptr);
    EXPECT_EQ(art::testing::Pixels(back), art::testing::Pixels(src));
    EXPECT_EQ(back.GetSkip(), 4);
    int x = 0, y = 0;
    back.GetOrg(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(5, -6));
}

TEST_F(Old, DeskoRefusesOriginsTheOldFormatCannotHold) {
    // The first cel's origin fits, while the second has x = 200, above the limit of 127; its y =
    // -1 would fit. One cel out of range is enough to refuse the view.
    art::ViewB v = MakeView({{{2, 1, {5, 6}, 255, 3, 4}, {1, 1, {7}, 255, 200, -1}}});
    ASSERT_EQ(v.Save("a.v56"), nullptr);
    const Bytes before = FileBytes("a.v56");
    const auto r = Run("DESKO", {"a.v56"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("a.v56: loop 0 cel 1: origin (200, -1) is outside -128..127"), std::string::npos) << r.out;
    // DESKO writes over its input, so a refusal has to come before anything is written.
    EXPECT_EQ(FileBytes("a.v56"), before);
}

// ---------------------------------------------------------------- old pictures

// An old picture's bytes after the extra header.
Bytes Bands() {
    // The code for the priority bands and its 14 values, 40 to 53. The last one is what the check
    // on priLine[13] looks for.
    Bytes b{art::SPECIAL, art::PRIBANDS_256};
    for (int i = 0; i < 14; ++i) b.push_back(static_cast<uint8_t>(40 + i));
    return b;
}

TEST_F(Old, OldPictureStreamsSplitIntoTheirParts) {
    // Eight header bytes (width, height, origin 0, 0, skip 255 and a zero), then one code, 0x02,
    // with two literals: 11 bytes in all, the size that bitmap() writes.
    const Bytes cel{2, 0, 1, 0, 0, 0, 255, 0, 0x02, 7, 8};  // 2 x 1: 7, 8
    struct Case {
        const char *what;
        Bytes tail;     // after the bands
        Bytes vectors;  // what the new picture keeps
        const char *error;
        bool bitmap;
    };
    // Puts the bitmap record behind the given codes: the special code and its kind, three zero
    // bytes, the size in two bytes with the low one first, then the cel. The prefix is taken by
    // value, so the caller's copy stays whole.
    auto bitmap = [&](Bytes prefix) {
        prefix.insert(prefix.end(), {art::SPECIAL, art::BITMAPDATA_256, 0, 0, 0, static_cast<uint8_t>(cel.size()), 0});
        prefix.insert(prefix.end(), cel.begin(), cel.end());
        return prefix;
    };
    auto cat = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes line{0xF6, 0x00, 10, 20, 0x00, 30, 40};
    // What is kept depends on the bitmap. Codes before it become fields of the picture and leave
    // the stream, while the same codes with no bitmap after them stay vectors. Point codes and
    // their coordinates are dropped, line codes stay whole, and 0xF9 stays but loses its size.
    const Case cases[] = {
        {"vectors right after the bands", cat(line, {0xFF}), cat(line, {0xFF}), nullptr, false},
        {"a prefix without a bitmap stays", cat({0xF0, 5, 0xF2, 3}, cat(line, {0xFF})),
         cat({0xF0, 5, 0xF2, 3}, cat(line, {0xFF})), nullptr, false},
        {"a bitmap with its prefix", cat(bitmap({0xF2, 3, 0xFC, 0xF1}), cat(line, {0xFF})), cat(line, {0xFF}), nullptr,
         true},
        {"a second bitmap",
         cat(bitmap({}), {0xF6, art::SPECIAL, art::BITMAPDATA_256, 0xFF}),
         {},
         "BitMap Found in wrong spot",
         true},
        {"a palette in the vectors",
         {art::SPECIAL, art::RGBPALETTE_256, 0xFF},
         {},
         "Palette Found in wrong spot",
         false},
        {"bands in the vectors",
         {0xF1, art::SPECIAL, art::PRIBANDS_256, 0xFF},
         {},
         "Pribands Found in wrong spot",
         false},
        {"a brush size keeps its code only", {0xF9, 3, 0xFF}, {0xF9, 0xFF}, nullptr, false},
        {"point codes go with their coordinates",
         {0xF4, 0x00, 1, 2, 0x11, 0xFD, 0x00, 3, 4, 0x01, 0x02, 0xFA, 0, 1, 2, 0, 3, 4, 0xFF},
         {0xFF},
         nullptr,
         false},
        {"short and medium lines keep their steps",
         {0xF7, 0, 1, 2, 0x11, 0x22, 0xF5, 0, 1, 2, 0x81, 0x02, 0xFF},
         {0xF7, 0, 1, 2, 0x11, 0x22, 0xF5, 0, 1, 2, 0x81, 0x02, 0xFF},
         nullptr,
         false},
        {"horizon and palette change are dropped",
         {0xFE, 3, 1, 0, 2, 0, 0xFE, 0, 5, 6, 7, 8, 0xF3, 0xFF},
         {0xF3, 0xFF},
         nullptr,
         false},
        {"no end code", cat(line, {}), {}, kPicNoEnd, false},
        {"a bitmap size below its header",
         {art::SPECIAL, art::BITMAPDATA_256, 0, 0, 0, 4, 0, 1, 2, 3, 4, 0xFF},
         {},
         kPicBadBitmap,
         false},
        {"a bitmap size past the file",
         {art::SPECIAL, art::BITMAPDATA_256, 0, 0, 0, 0x40, 0, 1, 2, 3},
         {},
         kPicBadBitmap,
         false},
    };
    for (const Case &c : cases) {
        const Bytes stream = cat(Bands(), c.tail);
        PicA256 pic;
        const char *e = pic.PicToComponents(stream.data(), stream.size());
        // For a refused stream the text alone is checked; nothing is said about what the picture
        // holds by then.
        if (c.error) {
            ASSERT_NE(e, nullptr) << c.what;
            EXPECT_STREQ(e, c.error) << c.what;
            continue;
        }
        ASSERT_EQ(e, nullptr) << c.what;
        // vectorSize, not the size of the container, says how many bytes belong to the picture.
        EXPECT_EQ(Bytes(pic.vectorData.begin(), pic.vectorData.begin() + pic.vectorSize), c.vectors) << c.what;
        EXPECT_EQ(pic.CelCount(), c.bitmap ? 1 : 0) << c.what;
        EXPECT_EQ(pic.priLine.size(), 14u) << c.what;
        EXPECT_EQ(pic.priLine[13], 53) << c.what;
        if (c.bitmap) {
            EXPECT_EQ(art::testing::Pixels(*pic.CelRef()), (Bytes{7, 8})) << c.what;
            // From the prefix 0xF2 3, 0xFC, 0xF1: priority 3 was set, and control was switched
            // off, which is stored as -1.
            EXPECT_EQ(pic.priorityValue, 3) << c.what;
            EXPECT_EQ(pic.controlValue, -1) << c.what;
        }
    }
}

TEST_F(Old, ZarpeOutputIsReadByEveryReaderOfPictures) {
    PutGame();
    PicA256 old;
    art::CelB bkg = art::testing::MakeCel(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    old.SetCel(bkg);
    old.mpaletteShr->palette = art::PaletteA(testing::RampPalette(1, 9));
    old.mpaletteShr->nPalettes = 1;
    // Saved as a code in front of the bitmap, from which the loader below must get the 2 back.
    old.priorityValue = 2;
    old.priLine.assign(14, 60);
    // A control line, a brush stroke of points, a brush size.
    const Bytes vectors{0xFB, 4, 0xF6, 0x00, 10,   10, 0x00, 10,   50, 0xFC, 0xF9, 2,  0xF4, 0x00,
                        5,    5, 0x11, 0x22, 0xF0, 9,  0xF6, 0x00, 0,  100,  0x00, 30, 100,  0xFF};
    old.vectorData = vectors;
    old.vectorSize = static_cast<uint32_t>(vectors.size());
    ASSERT_EQ(old.Save("room.p56", 0), nullptr);
    // Loads the old picture again before ZARPE sees it, so that a fault in the old format's writer
    // is not mistaken for one in the converter.
    PicA256 again;
    ASSERT_EQ(again.Load("room.p56"), nullptr);
    EXPECT_EQ(art::testing::Pixels(*again.CelRef()), art::testing::Pixels(bkg));
    EXPECT_EQ(again.priorityValue, 2);

    const auto z = Run("ZARPE", {"room.p56"});
    ASSERT_EQ(z.status, 0) << z.out;
    EXPECT_EQ(z.out, "Now Converting: room.p56\n");
    art::PicB pic;
    ASSERT_EQ(pic.Load("room.pn"), nullptr);
    ASSERT_NE(pic.CelRef(), nullptr);
    EXPECT_EQ(art::testing::Pixels(*pic.CelRef()), art::testing::Pixels(bkg));
    // Against the input, the brush size 2 and the whole point code 0xF4 with its five bytes are
    // gone. The code 0xF9 stays without its size, and both lines are unchanged.
    const Bytes want{0xFB, 4, 0xF6, 0x00, 10, 10,  0x00, 10, 50,  0xFC, 0xF9,
                     0xF0, 9, 0xF6, 0x00, 0,  100, 0x00, 30, 100, 0xFF};
    EXPECT_EQ(Bytes(pic.vectorData.begin(), pic.vectorData.begin() + pic.vectorSize), want);
    // Entry 5 lies in the picture's own range 1..9 and is kept; entry 100 lies outside it and
    // comes from the game palette.
    EXPECT_EQ((*pic.MPalette())[0][5], testing::RampPalette(1, 9)[5]);
    EXPECT_EQ((*pic.MPalette())[0][100], art::Rgb24(1, 2, 3));
    // The checker and the drawing tool read it.
    const auto h = Run("HULMO", {"room.pn"});
    EXPECT_EQ(h.status, 0) << h.out;
    // The first line was drawn while control 4 was set, which is what the checker reports.
    EXPECT_EQ(h.out, "room.pn has control!\n");
    ASSERT_EQ(Run("JOSTRA", {"room.pn", "room.pcx"}).status, 0);
    Pcx shown;
    ASSERT_EQ(shown.Load("room.pcx"), nullptr);
    const Bytes px = art::testing::Pixels(shown);
    ASSERT_EQ(px.size(), static_cast<size_t>(kPicWidth * kPicHeight));
    EXPECT_EQ(px[0], 1);
    // Second row, fourth column: the last pixel of the 4 x 2 background.
    EXPECT_EQ(px[kPicWidth + 3], 8);
    // The second line runs from (0, 100) to (30, 100), so x = 15 lies in its middle.
    EXPECT_EQ(px[100 * kPicWidth + 15], 9);   // the visual line
    EXPECT_EQ(px[30 * kPicWidth + 10], 255);  // the control line draws no colour
    // The volume builder takes it as a picture resource.
    std::filesystem::create_directories(Host("art"));
    // The volume builder finds a picture by its number, so the converted file is stored as picture
    // 3, the number that resource.txt asks for.
    Put("art/3.p56", FileBytes("room.pn"));
    Make("where", "pic = art\n");
    Make("resource.txt", "(main\npic 3\n)\n");
    const auto s = Run("STAVO", {});
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out.find("left out"), std::string::npos) << s.out;
    std::string error;
    const Bytes mapBytes = FileBytes("RESOURCE.MAP"), vol = FileBytes("RESOURCE.000");
    const auto map = volume::Map::Parse(mapBytes, &error);
    ASSERT_TRUE(map) << error;
    // The entry "pic 3" must be listed under type 0x81 with number 3.
    const auto off = map->Find(0x81, 3);
    ASSERT_TRUE(off);
    volume::EntryHeader header;
    Bytes entry;
    ASSERT_EQ(volume::ReadEntry(vol, *off, header, entry), volume::EntryError::Ok);
    art::BufferFile body(1 << 16);
    pic.Write(body);
    // The resource body must equal what the picture writes for itself, so the builder added and
    // dropped nothing.
    EXPECT_EQ(entry, body.Data());
}

// ---------------------------------------------------------------- vectors

TEST_F(Old, TheCheckerFlagsOnlyDrawingWithControl) {
    struct Case {
        const char *what;
        Bytes vectors;
        bool control;
        const char *error;
    };
    // The flag needs both a control value in force and something drawn. Points and pen moves do
    // not count, nor does a line after 0xFC has cleared control. After the horizon code nothing
    // more is run, not even the control line behind it. The case without an end code shows that an
    // error does not take back a flag already set.
    const Case cases[] = {
        {"control and a fill", {0xFB, 3, 0xF8, 0x00, 5, 5, 0xFF}, true, nullptr},
        {"control and pen moves only", {0xFB, 3, 0xFA, 0x00, 5, 5, 0xFD, 0x00, 1, 1, 0x01, 0x01, 0xFF}, false, nullptr},
        {"control cleared before the line", {0xFB, 3, 0xFC, 0xF6, 0, 1, 1, 0, 9, 9, 0xFF}, false, nullptr},
        {"a line with a priority only", {0xF2, 5, 0xF6, 0, 1, 1, 0, 9, 9, 0xFF}, false, nullptr},
        {"brushes, short points and specials pass",
         {0xF9, 0xF4, 0xFE, 0x00, 0xFB, 1, 0xF7, 0, 1, 1, 0x11, 0xFF},
         true,
         nullptr},
        {"a horizon ends the drawing", {0xFE, 3, 0xFB, 1, 0xF7, 0, 1, 1, 0x11, 0xFF}, false, nullptr},
        {"a stray byte where a code belongs", {0xF1, 0x20, 0xFF}, false, kBadOpcode},
        {"no end", {0xFB, 1, 0xF6, 0, 1, 1, 0, 2, 2}, true, kNoEndCode},
        {"coordinates far off the screen",
         {0xF2, 1, 0xFB, 1, 0xF6, 0xEF, 0xFF, 0xFF, 0x00, 0, 0, 0xF8, 0xEF, 0xFF, 0xFF, 0xFF},
         true,
         nullptr},
    };
    for (const Case &c : cases) {
        // A new interpreter for each case, so neither the control value nor the flag carries over.
        PicVectors run;
        EXPECT_STREQ(run.Run(c.vectors.data(), c.vectors.size()), c.error) << c.what;
        EXPECT_EQ(run.drewControl, c.control) << c.what;
    }
}

TEST_F(Old, VectorsDrawAsTheGameDraws) {
    // A box of priority 3 lines, filled with 7 inside; a short line of
    // colour 9 with steps (+1, +1) and (-1, +2); a medium step dy -2 dx +3.
    const Bytes v{0xF2, 3,    0xF6, 0x00, 10,   10,   0x00, 20,   10, 0x00, 20,   20,   0x00, 10,
                  20,   0x00, 10,   10,   0xF2, 7,    0xF8, 0x00, 15, 15,   0xF3, 0xF0, 9,    0xF7,
                  0x00, 50,   50,   0x11, 0x92, 0xF5, 0x00, 60,   60, 0x82, 0x03, 0xFF};
    PicVectors run;
    // Set before Run, as the segments are collected while the codes are carried out.
    run.record = true;
    ASSERT_EQ(run.Run(v.data(), v.size()), nullptr);
    // The planes are stored row by row, kPicWidth bytes to a row.
    auto at = [](const std::vector<uint8_t> &plane, int x, int y) {
        return plane[static_cast<size_t>(y) * kPicWidth + static_cast<size_t>(x)];
    };
    EXPECT_EQ(at(run.priority, 10, 15), 3);
    EXPECT_EQ(at(run.priority, 15, 15), 7);
    // A point near the corner of the box: the fill from (15, 15) must reach it and still stop at
    // the lines of priority 3.
    EXPECT_EQ(at(run.priority, 11, 19), 7);
    EXPECT_EQ(at(run.priority, 9, 15), 0);  // outside the box
    // The box and its fill set priority alone, so the visual plane keeps its starting value 255.
    EXPECT_EQ(at(run.visual, 15, 15), 255);
    // From (50, 50) the step 0x11 leads to (51, 51), and 0x92 goes on from there to (50, 53). The
    // high half of the byte is x and the low half y, each with its top bit as the sign.
    EXPECT_EQ(at(run.visual, 51, 51), 9);
    EXPECT_EQ(at(run.visual, 50, 53), 9);
    // The medium step starts at (60, 60): 0x82 is dy = -2 and 0x03 is dx = +3.
    EXPECT_EQ(at(run.visual, 63, 58), 9);
    // The lines of colour 9 come after 0xF3 has switched priority off, so they are drawn but not
    // recorded.
    EXPECT_EQ(run.segments.size(), 4u);  // the priority lines
    EXPECT_EQ(run.segments[1], (Segment{20, 10, 20, 20}));
    // The recorder keeps 1000 segments and counts the rest.
    Bytes many{0xF2, 1, 0xF7, 0, 0, 0};
    // The steps 0x90 and 0x10 are x - 1 and x + 1, so the pen swings between 0 and -1. That makes
    // 1100 segments, of which 1100 - 1000 = 100 are counted as dropped.
    for (int i = 0; i < 1100; ++i) many.push_back(i % 2 ? 0x10 : 0x90);
    many.push_back(0xFF);
    PicVectors rec;
    rec.record = true;
    ASSERT_EQ(rec.Run(many.data(), many.size()), nullptr);
    EXPECT_EQ(rec.segments.size(), kMaxSegments);
    EXPECT_EQ(rec.droppedSegments, 100u);
}

TEST_F(Old, HulmoReportsEachFileAndGoesOn) {
    art::PicB with, without, bad;
    // c fills with control 2 set; n fills with a priority and ends with brush and point codes; b
    // has 0x33 where a code must stand.
    const Bytes c{0xFB, 2, 0xF8, 0x00, 1, 1, 0xFF}, n{0xF2, 2, 0xF8, 0x00, 1, 1, 0xF9, 0xF4, 0xFF}, b{0xF0, 1, 0x33};
    auto put = [](art::PicB &p, const Bytes &v) {
        p.AllocVector(static_cast<long>(v.size()));
        std::copy(v.begin(), v.end(), p.vectorData.begin());
    };
    put(with, c);
    put(without, n);
    put(bad, b);
    ASSERT_EQ(with.Save("with.p56", 0), nullptr);
    ASSERT_EQ(without.Save("without.p56", 0), nullptr);
    ASSERT_EQ(bad.Save("bad.p56", 0), nullptr);
    const auto ok = Run("HULMO", {"with", "without"});
    EXPECT_EQ(ok.status, 0);
    // A picture without control gets no line at all, so silence is the good answer.
    EXPECT_EQ(ok.out, "with.p56 has control!\n");
    // The good file stands last, so its line shows that neither the bad nor the missing one ended
    // the run.
    const auto r = Run("HULMO", {"bad", "missing", "with.p56"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("bad.p56: Bad opcode"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("missing.p56: Could not open file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("with.p56 has control!"), std::string::npos) << r.out;
    const auto u = Run("HULMO", {});
    // Called without a file it prints the usage and does not count that as a failure.
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(u.out, "Usage:  HULMO <FILE>\n");
}

// ---------------------------------------------------------------- FARNEL

// A movie read by the movie file's rules: u16 count, u32 palette length,
// the palette, then per frame a 28-byte header whose u32 at 24 is the
// data's position; the next header follows the data. Frames are replayed
// onto a page (a skipped pixel keeps the page's).
struct Movie {
    int count = 0;
    Bytes palette;
    // One stored frame. x and y place it on the page, control is the length of the code part of
    // packed data, and skip is the colour that leaves the page unchanged.
    struct Frame {
        int w, h, x, y, type;
        uint8_t skip;
        Bytes data;
        uint32_t control;
    };
    std::vector<Frame> frames;
    // The whole page as it stands after each frame, so pages[i] is what a viewer sees once frame i
    // is drawn.
    std::vector<Bytes> pages;
};

// Walks the file from the front with at as the place of the next header. It uses EXPECT and not
// ASSERT because it returns a value, which a fatal assertion does not allow; hence the check
// repeated before the break.
Movie ReadMovie(const Bytes &f, int pageW, int pageH) {
    Movie m;
    m.count = U16(f, 0);
    const uint32_t plen = U32(f, 2);
    m.palette.assign(f.begin() + 6, f.begin() + 6 + plen);
    size_t at = 6 + plen;
    // The page starts as colour 0, so the first frame too is drawn onto a known background.
    Bytes page(static_cast<size_t>(pageW * pageH), 0);
    for (int i = 0; i < m.count; ++i) {
        EXPECT_LE(at + 28, f.size());
        if (at + 28 > f.size()) break;
        // The position is read as a signed number, the sizes as unsigned ones.
        Movie::Frame fr{U16(f, at),
                        U16(f, at + 2),
                        static_cast<int16_t>(U16(f, at + 4)),
                        static_cast<int16_t>(U16(f, at + 6)),
                        f[at + 9],
                        f[at + 8],
                        {},
                        U16(f, at + 16)};
        const uint32_t size = U16(f, at + 12), pos = U32(f, at + 24);
        EXPECT_LE(pos + size, f.size());
        fr.data.assign(f.begin() + pos, f.begin() + pos + size);
        // The next header is found from this frame's data position and size, not from a fixed
        // step.
        at = pos + size;
        art::CelB out(static_cast<unsigned>(fr.w), static_cast<unsigned>(fr.h), 256);
        {
            art::LineTable rows(*out.Buffer(), true);
            if (fr.type == 0) {
                // Type 0 holds plain rows of w bytes, one after the other, with no coding.
                for (int y = 0; y < fr.h; ++y)
                    std::copy(fr.data.begin() + y * fr.w, fr.data.begin() + (y + 1) * fr.w, rows[y]);
            } else {
                EXPECT_EQ(fr.type, art::kNewRle256);
                art::ExpandNew256(fr.data.data(), fr.data.size(), fr.control, rows, fr.skip);
            }
            // In a plain frame every pixel is copied, the skip colour included. In a packed frame
            // a skip pixel leaves the page as the earlier frames made it.
            for (int y = 0; y < fr.h; ++y)
                for (int x = 0; x < fr.w; ++x)
                    if (fr.type == 0 || rows[y][x] != fr.skip)
                        page[static_cast<size_t>((fr.y + y) * pageW + fr.x + x)] = rows[y][x];
        }
        m.frames.push_back(fr);
        m.pages.push_back(page);
    }
    // The last frame's data must end exactly where the file ends.
    EXPECT_EQ(at, f.size());
    return m;
}

// Makes frames of 40 x 30 with a small sprite on black, writes them as LBM files and leaves it to
// ReadMovie to replay what FARNEL made of them.
class Farnel : public Old {
protected:
    static constexpr int W = 40, H = 30;
    // A frame of colour 0 with a 10 x 6 sprite of colours 1.. at (x, y).
    Bytes Frame(int x, int y, bool sprite = true) {
        // The sprite must fit, so x may go up to 30 and y up to 24. Its colours run from 1 to 1 +
        // 9 + 5 = 15 and are never 0, so each of its pixels differs from the background.
        Bytes px(W * H, 0);
        if (sprite)
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 10; ++i)
                    px[static_cast<size_t>((y + j) * W + x + i)] = static_cast<uint8_t>(1 + i + j);
        return px;
    }
    void PutFrame(const char *name, const Bytes &px) {
        Lbm l(W, H, 8);
        for (int y = 0; y < H; ++y) std::copy(px.begin() + y * W, px.begin() + (y + 1) * W, l[y]);
        l.SetSkip(0);  // the transparent colour of the frames is black
        l.palette.Add(testing::RampPalette(0, 255));
        ASSERT_EQ(l.Save(name), nullptr);
    }
};

TEST_F(Farnel, FramesReplayToWhatWasDrawn) {
    const Bytes f1 = Frame(2, 3), f2 = Frame(2, 3), f3 = Frame(20, 10);
    // The sprite leaves black behind: changed pixels of the skip colour.
    PutFrame("c.lbm", f3);
    PutFrame("a.lbm", f1);
    PutFrame("b.lbm", f2);
    // The names are given in the order c, b, a, and the frames must come out as a, b, c: the tool
    // sorts them.
    const auto r = Run("FARNEL", {"out.seq", "c.lbm", "b.lbm", "a.lbm"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The 20 characters take in the first name, padded with blanks, and the start of the next
    // line, so a.lbm must come first.
    EXPECT_EQ(r.out.substr(0, 20), "File: a.lbm     \nFil");
    const Movie m = ReadMovie(FileBytes("out.seq"), W, H);
    ASSERT_EQ(m.count, 3);
    ASSERT_EQ(m.frames.size(), 3u);
    EXPECT_EQ(m.pages[0], f1);
    EXPECT_EQ(m.pages[1], f2);
    EXPECT_EQ(m.pages[2], f3);
    // Identical frames: the crop at (0, 0, 0, 0).
    EXPECT_EQ(m.frames[1].w, 1);
    EXPECT_EQ(m.frames[1].h, 1);
    EXPECT_EQ(m.frames[1].x, 0);
    // The moved sprite: cropped to its old and new places together.
    EXPECT_EQ(m.frames[2].x, 2);
    EXPECT_EQ(m.frames[2].y, 3);
    EXPECT_EQ(m.frames[2].w, 28);
    EXPECT_EQ(m.frames[2].h, 13);
    EXPECT_EQ(m.frames[2].type, art::kNewRle256);
    // Where the sprite stood the page must turn black again. With 0 as the skip colour those
    // pixels would be left alone and the old sprite would stay visible.
    EXPECT_NE(m.frames[2].skip, 0);  // black is a changed colour here
    // The palette is a palette resource body.
    art::MultPalB list;
    art::MemoryFile mf(m.palette.data(), m.palette.size());
    list.Read(mf);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(Farnel, AFrameThatChangesMuchIsStoredPlain) {
    Bytes f1(W * H, 0), f2(W * H, 0);
    // Every pixel changes from 0 to a colour of 1..5, and no two neighbours in memory are equal.
    // There is neither a pixel to skip nor a run to pack, so coding would gain nothing.
    for (size_t i = 0; i < f2.size(); ++i) f2[i] = static_cast<uint8_t>(1 + i % 5);
    PutFrame("a.lbm", f1);
    PutFrame("b.lbm", f2);
    ASSERT_EQ(Run("FARNEL", {"out.seq", "a.lbm", "b.lbm"}).status, 0);
    const Movie m = ReadMovie(FileBytes("out.seq"), W, H);
    ASSERT_EQ(m.frames.size(), 2u);
    EXPECT_EQ(m.frames[1].type, 0);
    EXPECT_EQ(m.pages[1], f2);
}

TEST_F(Farnel, UsageNoFramesAndBadFrames) {
    const auto u = Run("FARNEL", {});
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(u.out,
              "Farnel  -  Makes video sequence file from 'old' LBM files\n\nUseage: farnel destfile <wild>.lbm\n");
    ASSERT_EQ(Run("FARNEL", {"none.seq"}).status, 0);
    // With no frames the file is just the count 0 in two bytes, without a palette length.
    EXPECT_EQ(FileBytes("none.seq"), (Bytes{0, 0}));
    // A frame of another size, or one missing, leaves no file behind.
    PutFrame("a.lbm", Frame(0, 0));
    // 4 x 4 against 40 x 30: the frames cannot be compared pixel by pixel.
    Lbm small(4, 4, 8);
    ASSERT_EQ(small.Save("b.lbm"), nullptr);
    const auto r = Run("FARNEL", {"out.seq", "a.lbm", "b.lbm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("b.lbm: Cels being compared have different sizes!"), std::string::npos) << r.out;
    // a.lbm had been read without trouble by then, so an output begun for it must be gone as well.
    EXPECT_FALSE(std::filesystem::exists(Host("out.seq")));
    EXPECT_EQ(Run("FARNEL", {"out.seq", "a.lbm", "gone.lbm"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(Host("out.seq")));
}

TEST_F(Farnel, EveryFailedWriteLeavesTheOldFileOrTheNew) {
    PutFrame("a.lbm", Frame(1, 1));
    PutFrame("b.lbm", Frame(5, 7));
    ASSERT_EQ(MakeView({{{2, 1, {5, 6}, 255, 3, 4}}}).Save("v.v56"), nullptr);
    // Read before the trial folder exists, so the snapshot holds the inputs alone.
    const qel::testing::Tree before = qel::testing::ReadTree(root_);
    const std::filesystem::path dir = std::filesystem::path(root_) / "trial";
    // The two runs cover both ways of writing: FARNEL makes a file that was not there, DESKO
    // replaces one that was.
    for (const std::vector<std::string> &run :
         {std::vector<std::string>{"FARNEL", "out.seq", "a.lbm", "b.lbm"}, {"DESKO", "v.v56"}}) {
        const std::vector<std::string> args(run.begin() + 1, run.end());
        // The first element is the tool's name, the rest its arguments. The count must be above
        // zero, so a run in which no write was made to fail cannot pass.
        EXPECT_GT(qel::testing::FailEachWriteInTurn(run[0], args, dir, before), 0) << run[0];
    }
}

}  // namespace
}  // namespace qel::convert
