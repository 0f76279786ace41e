/*
 * Checks single palettes of 256 colours with one flag per entry, where the flag says whether the
 * entry is used and with what rank. The tests cover the stored record in its two forms,
 * nearest-colour search, merging, the colour registers of a simulated DAC, and loading from
 * several kinds of file. Record and ReadBack take a palette to bytes and back, so that each
 * direction is held against the golden data by itself. The last test deals with PaletteA and its
 * own record layout, then merges a system palette found by title.
 */
#include <gtest/gtest.h>

#include "art/multpal.h"
#include "art/palette.h"
#include "art_test.h"
#include "fixtures/art_golden.h"
#include "vga/dac.h"

namespace qel::art {
namespace {

using Bytes = std::vector<uint8_t>;

class Palettes : public testing::ArtFolder {
protected:
    Bytes Record(const PaletteB &p) {
        File f;
        EXPECT_EQ(f.Create("rec.bin"), 0);
        p.Write(f);
        f.Close();
        return FileBytes("rec.bin");
    }
    PaletteB ReadBack(const Bytes &b) {
        Put("back.bin", b);
        File f;
        EXPECT_EQ(f.Open("back.bin"), 0);
        PaletteB p;
        p.Read(f);
        EXPECT_EQ(f.error.Test(), 0);
        // Cleared after the check, so a failed read shows as a test failure and f does not end the
        // whole program when it goes.
        f.error.Clear();
        return p;
    }
};

PaletteB FromGolden(const qel::testing::GoldenPalette &g, const char *title, int sys) {
    PaletteB p(title, sys);
    for (const auto &e : g.entries) {
        p[e.index] = Rgb24(e.r, e.g, e.b);
        p.Flag(e.index) = e.flag;
    }
    for (int u : g.unused) p[u] = Rgb24(9, 9, 9);
    return p;
}

TEST_F(Palettes, RecordGoldenBytesAndRoundTrip) {
    const auto g1 = qel::testing::GoldenForm1();
    PaletteB p1 = FromGolden(g1, "sys", 0);
    p1.nCycles = 1;
    *p1.QPalCycle(0) = PalCycle{1, 3, 0, 5};
    const auto g0 = qel::testing::GoldenForm0();
    const PaletteB p0 = FromGolden(g0, nullptr, 2);
    struct Case {
        const char *what;
        // The table refers to the palettes without copying them, so they must outlive it.
        const PaletteB &p;
        Bytes bytes;
    };
    const PaletteB empty;
    // The golden body is a list holding one palette: 13 bytes of head and a two-byte length come
    // before the record, hence the 15.
    const std::vector<Case> cases = {
        {"uniform flags: form 1", p1, Bytes(g1.body.begin() + 15, g1.body.end())},
        {"one differing flag: form 0, the unused entry written", p0, Bytes(g0.body.begin() + 15, g0.body.end())},
        {"an empty palette: 22 bytes", empty, Bytes(22, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes want = c.bytes;
        if (want.size() == 22) want[17] = 1;  // form 1, no entries
        EXPECT_EQ(Record(c.p), want);
        EXPECT_EQ(c.p.SizeOfWrite(), want.size());
        const PaletteB back = ReadBack(want);
        EXPECT_TRUE(back == c.p);
        EXPECT_EQ(back.nCycles, c.p.nCycles);
        EXPECT_EQ(*back.QPalCycle(0), *c.p.QPalCycle(0));
        EXPECT_STREQ(back.title, c.p.title);
    }
}

TEST_F(Palettes, CountsBeyondTheArraysAreReadPast) {
    // first 250 with 10 entries, 20 cycle records.
    Bytes rec = {'b', 'i', 'g', 0, 0, 0, 0, 0, 0, 0, 250, 20, 0, 0, 10, 0, 1, 1, 0, 0, 0, 0};
    // Sixteen cycle records fit; the other four have to be read and dropped, or the colours after
    // them would be taken from the wrong place.
    for (int i = 0; i < 20; ++i) rec.insert(rec.end(), {uint8_t(i), 0, 0, 0});
    for (int i = 0; i < 10; ++i) rec.insert(rec.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    rec.push_back(0x77);  // the byte after the record
    Put("big.bin", rec);
    File f;
    ASSERT_EQ(f.Open("big.bin"), 0);
    PaletteB p;
    p.Read(f);
    EXPECT_EQ(p.nCycles, 16);
    EXPECT_EQ(p.QPalCycle(15)->cycleStart, 15);
    EXPECT_EQ(p.Flag(255), 1);
    // Colours begin at entry 250, so 255 gets the sixth, with value 5; the last four would land on
    // 256 to 259 and are skipped.
    EXPECT_EQ(p[255].red, 5);
    EXPECT_EQ(f.ReadCh(), 0x77);  // the whole record was consumed
    EXPECT_EQ(f.error.Test(), 0);
}

TEST(Palette, CorrectFlagsFreesBlackRuns) {
    struct Case {
        const char *what;
        std::vector<int> usedBlack, usedColour;
        std::vector<int> freed, kept;
    };
    const std::vector<Case> cases = {
        {"10 and 11 black", {10, 11}, {}, {10, 11}, {}},
        {"10 alone black", {10}, {11}, {}, {10, 11}},
        {"a run broken by a colour", {10, 12, 13}, {11}, {12, 13}, {10, 11}},
        {"a run reaching 254", {252, 253, 254}, {}, {252, 253, 254}, {}},
        {"entry 255 always ends unused", {}, {255}, {255}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PaletteB p;
        // The unused entries are black as well and yet do not make a run: in the second row 9 is
        // black and unused, and 10 is kept.
        for (int i = 0; i < 256; ++i) p[i] = Rgb24(0, 0, 0);
        for (int i : c.usedBlack) p.Flag(i) = PalUser;
        for (int i : c.usedColour) {
            p.Flag(i) = PalUser;
            p[i] = Rgb24(1, 2, 3);
        }
        p.CorrectFlags();
        for (int i : c.freed) EXPECT_EQ(p.Flag(i), 0) << i;
        for (int i : c.kept) EXPECT_EQ(p.Flag(i), PalUser) << i;
    }
}

TEST(Palette, NearestColours) {
    PaletteB p;
    EXPECT_EQ(p.FindMatch2(Rgb24(1, 2, 3)), -1);
    EXPECT_EQ(p.FindMatch3(Rgb24(1, 2, 3)), -1);
    // An exact match is offered at 255, so a result of -1 shows that this entry was skipped.
    p.Flag(255) = PalSysFix;
    p[255] = Rgb24(10, 10, 10);
    EXPECT_EQ(p.FindMatch3(Rgb24(10, 10, 10)), -1);  // 255 is never chosen
    auto set = [&](int i, int r, int g, int b) {
        p[i] = Rgb24(uint8_t(r), uint8_t(g), uint8_t(b));
        p.Flag(i) = PalUser;
    };
    set(3, 100, 100, 100);
    set(7, 110, 100, 100);  // distance 10 from (100, 100, 100)
    set(9, 90, 100, 100);   // also 10
    set(12, 200, 0, 0);
    struct Case {
        Rgb24 c;
        // The m3 values fit the plain sum of channel differences. For black, entry 12 is 200 away
        // and entry 9 is 290, so the dark red wins there, while FindMatch2 picks the grey of entry
        // 3.
        int m3, m2;
    };
    // FindMatch2 of (105, 100, 100): L = 101; entry 3 has L 99, distance
    // 2 x 2 + |-1 + 4| + |-1 - 1| + |-1 - 1| = 11; entry 7 has L 102,
    // distance 2 x 1 + |-8 + 4| + |2 - 1| + |2 - 1| = 8.
    const std::vector<Case> cases =
        {
            {Rgb24(100, 100, 100), 3, 3},
            {Rgb24(105, 100, 100), 3, 7},  // FindMatch3 ties at 5 with entry 7: the lower entry
            {Rgb24(95, 100, 100), 3, 3},
            {Rgb24(190, 10, 0), 12, 12},
            {Rgb24(0, 0, 0), 12, 3},  // darkness against tint
        };
    for (const Case &c : cases) {
        EXPECT_EQ(p.FindMatch3(c.c), c.m3);
        EXPECT_EQ(p.FindMatch2(c.c), c.m2);
    }
    PaletteB other;
    other.Flag(4) = PalUser;
    other[4] = Rgb24(108, 100, 100);
    uint8_t table[256];
    table[255] = 0xEE;
    p.Match2Remap(table, other);
    EXPECT_EQ(table[4], 7);
    EXPECT_EQ(table[5], 5);  // unused in other: itself
    EXPECT_EQ(table[255], 0xEE);
}

TEST(Palette, MergeOverlayAndTitles) {
    PaletteB a, b;
    a.Flag(1) = PalSys;
    a[1] = Rgb24(1, 1, 1);
    a.Flag(2) = PalUser;
    a[2] = Rgb24(2, 2, 2);
    b.Flag(1) = PalUser;
    b[1] = Rgb24(9, 9, 9);
    b.Flag(2) = PalSys;
    b[2] = Rgb24(8, 8, 8);
    PaletteB merged = a;
    // The higher flag wins together with its colour: entry 1 keeps PalSys and its own colour,
    // entry 2 goes from PalUser to PalSys and takes b's.
    merged.Merge(b);
    EXPECT_EQ(merged.Flag(1), PalSys);
    EXPECT_EQ(merged[1], Rgb24(1, 1, 1));  // never lowered
    EXPECT_EQ(merged[2], Rgb24(8, 8, 8));
    PaletteB over = a;
    // Overlay ignores rank: entry 1 drops from PalSys to PalUser because b uses it.
    over.Overlay(b);
    EXPECT_EQ(over.Flag(1), PalUser);
    EXPECT_EQ(over[1], Rgb24(9, 9, 9));
    EXPECT_EQ(a.IsSysMerged(), 1);
    a.RemoveSys();
    EXPECT_EQ(a.Flag(1), 0);
    EXPECT_EQ(a.IsSysMerged(), 0);

    PaletteB ega;
    ega.Flag(40) = PalUser;
    // MakeEga sets entries 0 to 15 with the given flag and frees the rest, so entry 40 does not
    // survive.
    ega.MakeEga(PalSys);
    EXPECT_EQ(ega[6], Rgb24(171, 87, 0));
    EXPECT_EQ(ega[9], Rgb24(87, 87, 255));
    EXPECT_EQ(ega.Flag(15), PalSys);
    EXPECT_EQ(ega.Flag(16), 0);
    EXPECT_EQ(ega.Flag(40), 0);
    EXPECT_EQ(ega.NSysColors(), 16);
    ega.SetFlags(PalUser, 16, 19);
    ega.SetFlags(PalUser, 30);
    EXPECT_EQ(ega.NColors(), 20);
    EXPECT_EQ(ega.NSysColors(), 16);
    EXPECT_EQ(ega.Flag(30), PalUser);
    EXPECT_EQ(ega.Flag(29), 0);

    PaletteB t;
    t.SetTitle("ABCDEFGHIJKL");
    EXPECT_STREQ(t.title, "ABCDEFGH");
    char buf[9];
    t.GetTitle(buf);
    EXPECT_STREQ(buf, "ABCDEFGH");
    t.SetTitle("ab");
    EXPECT_STREQ(t.title, "ab");
    EXPECT_STREQ(PaletteA().title, "999");
}

TEST(Palette, HardwareThroughTheSimulatedDac) {
    vga::SimulatedDac dac;
    // dac is local, but SetDac makes it the one the palette code uses, so it must be taken out
    // again before the test ends.
    vga::SetDac(&dac);
    PaletteB p;
    for (int i = 0; i < 256; ++i) {
        p[i] = Rgb24(uint8_t(i), uint8_t(255 - i), 128);
        // Multiples of 3 are unused, among them 0, 3 and 255; unused entries go out black, except
        // 255, which goes out white.
        p.Flag(i) = (i % 3) ? PalUser : PalNotUsed;
    }
    p.SetHardware();
    EXPECT_EQ(dac.RegisterWrites(), 256);
    EXPECT_EQ(dac.Register(0), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(dac.Register(255), (std::array<uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(dac.Register(3), (std::array<uint8_t, 3>{0, 0, 0}));  // unused
    // Registers hold six bits, so values are divided by 4: 4, 251 and 128 become 1, 62 and 32.
    // Reading back multiplies by 4 and gives 4, 248 and 128, so the low two bits are lost.
    EXPECT_EQ(dac.Register(4), (std::array<uint8_t, 3>{1, 62, 32}));
    PaletteB read;
    read.GetHardware();
    EXPECT_EQ(read[4], Rgb24(4, 248, 128));
    EXPECT_EQ(read.Flag(4), 1);
    EXPECT_EQ(read.Flag(255), 0);
    EXPECT_EQ(read.Flag(0), 1);  // a single black entry stays
    // One register exactly.
    const uint8_t one[3] = {70, 5, 6};
    // This writes one register, number 7. Of 70 the low six bits remain, which is 6; register 8
    // keeps 8, 247 and 128 divided by 4. The write count goes up by one, as it counts registers
    // and not calls.
    dac.Write(7, 1, one);
    EXPECT_EQ(dac.RegisterWrites(), 257);
    EXPECT_EQ(dac.Register(7), (std::array<uint8_t, 3>{6, 5, 6}));
    EXPECT_EQ(dac.Register(8), (std::array<uint8_t, 3>{2, 61, 32}));
    vga::SetDac(nullptr);
}

TEST_F(Palettes, PaletteFilesOfBothLayoutsAndViews) {
    const auto g = qel::testing::GoldenForm1();
    const PaletteB want = [&] {
        PaletteB p = FromGolden(g, "sys", 0);
        p.nCycles = 1;
        *p.QPalCycle(0) = PalCycle{1, 3, 0, 5};
        return p;
    }();
    {
        SCOPED_TRACE("single-palette file: golden bytes and round trip");
        PaletteB p = want;
        ASSERT_EQ(p.Save("one.pal"), nullptr);
        Bytes file = {0x8B, 0x80, 0, 0, 0, 1, 35, 0};
        file.insert(file.end(), g.body.begin() + 15, g.body.end());
        EXPECT_EQ(FileBytes("one.pal"), file);
        PaletteB back;
        ASSERT_EQ(back.Load("one.pal"), nullptr);
        EXPECT_TRUE(back == want);
    }
    Bytes multi = {0x8B, 0x80, 0, 0};
    multi.insert(multi.end(), g.body.begin(), g.body.end());
    Put("multi.pal", multi);
    // A view whose body has its palette offset (u32 at 8) at 16, where the
    // multi-palette record lies; another with offset 0 (no palette).
    Bytes view = {0x80, 0x80, 0, 2, 0xAA, 0xBB};
    // The body begins after 4 + 2 + 22 = 28 bytes, and the palette offset is counted from there.
    view.resize(view.size() + 22, 0);  // colour tag
    Bytes body(16, 0);
    body[8] = 16;
    body.insert(body.end(), g.body.begin(), g.body.end());
    Bytes withPal = view;
    withPal.insert(withPal.end(), body.begin(), body.end());
    Put("pal.v56", withPal);
    Bytes noPal = view;
    noPal.insert(noPal.end(), 16, 0);
    Put("none.v56", noPal);
    Put("junk.p56", {0x81, 0x80});
    Put("old.pal", {0x8B, 0x00});
    struct Case {
        const char *file;
        const char *error;
        // A view without a palette gives no error yet loads nothing, so a null result alone does
        // not prove that p was filled.
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"multi.pal", nullptr, true},
        {"pal.v56", nullptr, true},
        {"none.v56", nullptr, false},
        {"junk.p56", "Not a palette resource file", false},
        {"old.pal", "Incorrect load for this type of palette", false},
        {"nothere.pal", "File not found", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PaletteB p;
        // This flag is the witness: it must still be there after a load that fails or finds no
        // palette.
        p.Flag(200) = PalUser;
        const char *e = p.Load(c.file);
        if (c.error) {
            EXPECT_STREQ(e, c.error);
        } else {
            EXPECT_EQ(e, nullptr);
        }
        if (c.loaded) {
            EXPECT_TRUE(p == want);
            EXPECT_STREQ(p.title, "sys");
        } else {
            EXPECT_EQ(p.Flag(200), PalUser);  // untouched
        }
    }
}

TEST_F(Palettes, OldRecordAndSystemMerge) {
    PaletteA a;
    a.Flag(5) = PalUser;
    a[5] = Rgb24(10, 20, 30);
    a.Flag(6) = PalSys;
    a[6] = Rgb24(1, 2, 3);
    ASSERT_EQ(a.Save("old.pal"), nullptr);
    const Bytes b = FileBytes("old.pal");
    ASSERT_EQ(b.size(), 2u + kPaletteARecord);
    EXPECT_EQ(b[0], 0x8B);
    EXPECT_EQ(b[2 + 200], 200);  // the map 0..255
    // An entry is four bytes, flag first, and the entries start 260 bytes into the record. Entry 6
    // is stored with flag 1 although it was PalSys, so the rank does not survive a save.
    EXPECT_EQ(Bytes(b.begin() + 2 + 260 + 4 * 6, b.begin() + 2 + 260 + 4 * 7), (Bytes{1, 1, 2, 3}));
    PaletteA back;
    ASSERT_EQ(back.Load("old.pal"), nullptr);
    EXPECT_EQ(back.Flag(6), 1);  // used, as stored
    EXPECT_EQ(back[5], Rgb24(10, 20, 30));
    ASSERT_EQ(back.LoadSys("old.pal"), nullptr);
    // LoadSys gives the used entry the rank PalSys and entry 255 PalSysFix, though the file itself
    // holds no ranks.
    EXPECT_EQ(back.Flag(5), PalSys);
    EXPECT_EQ(back.Flag(255), PalSysFix);

    // MergeWithSys: the title names the file in dir, taken as it stands.
    MakeDir("sys");
    PaletteB sys("x", 0);
    sys.Flag(9) = PalSys;
    sys[9] = Rgb24(7, 7, 7);
    ASSERT_EQ(sys.Save("sys\\999.pal"), nullptr);
    PaletteB art("999.pal", 0);
    art.Flag(9) = PalUser;
    EXPECT_EQ(art.MergeWithSys("sys"), nullptr);
    EXPECT_EQ(art.Flag(9), PalSys);
    EXPECT_EQ(art[9], Rgb24(7, 7, 7));
    PaletteB missing("gone", 0);
    EXPECT_STREQ(missing.MergeWithSys("sys\\"), "File not found");
}

}  // namespace
}  // namespace qel::art
