/*
 * Checks lists of up to sixteen palettes: their stored form, loading from palette, view and
 * picture files, the list operations, the counted share handles and the search for a game's
 * palette. FromGolden builds palettes from shared golden data, and the bytes written for them are
 * compared with that data. A successful load replaces the list it is called on, so the load tests
 * first fill it and then see what is left after an error. The handle tests follow one object
 * through copies, assignment and release by its holder count.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "art/lzw.h"
#include "art/multpal.h"
#include "art_test.h"
#include "fixtures/art_golden.h"

namespace qel::art {
namespace {

using Bytes = std::vector<uint8_t>;

PaletteB FromGolden(const qel::testing::GoldenPalette &g, const char *title, int sys, int cycles) {
    PaletteB p(title, sys);
    for (const auto &e : g.entries) {
        p[e.index] = Rgb24(e.r, e.g, e.b);
        p.Flag(e.index) = e.flag;
    }
    for (int u : g.unused) p[u] = Rgb24(9, 9, 9);
    p.nCycles = static_cast<uint8_t>(cycles);
    // Just the first cycle record is filled, so cycles is meant to be 0 or 1.
    if (cycles) *p.QPalCycle(0) = PalCycle{1, 3, 0, 5};
    return p;
}

class MultPals : public testing::ArtFolder {
protected:
    Bytes Record(const MultPal &m) {
        File f;
        EXPECT_EQ(f.Create("rec.bin"), 0);
        m.Write(f);
        f.Close();
        return FileBytes("rec.bin");
    }
};

TEST_F(MultPals, RecordsAreTheSharedGoldenBytes) {
    MultPalB empty;
    EXPECT_EQ(Record(empty), (Bytes{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(empty.SizeOfWrite(), 13u);
    struct Case {
        const char *what;
        qel::testing::GoldenPalette g;
        const char *title;
        int sys, cycles;
    };
    const std::vector<Case> cases = {
        {"form 1 with a cycle", qel::testing::GoldenForm1(), "sys", 0, 1},
        {"form 0", qel::testing::GoldenForm0(), nullptr, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MultPalB m;
        m.Add(FromGolden(c.g, c.title, c.sys, c.cycles));
        m[0].sysPalNum = static_cast<int8_t>(c.sys);  // Add converts: system palette 0
        EXPECT_EQ(Record(m), c.g.body);
        EXPECT_EQ(m.SizeOfWrite(), c.g.body.size());
        ASSERT_EQ(m.Save("res.pal"), nullptr);
        Bytes file = {0x8B, 0x80, 0, 0};
        file.insert(file.end(), c.g.body.begin(), c.g.body.end());
        EXPECT_EQ(FileBytes("res.pal"), file);
        MultPalB back;
        ASSERT_EQ(back.Load("res.pal"), nullptr);
        EXPECT_TRUE(back == m);
        EXPECT_EQ(back[0].sysPalNum, c.sys);
    }
}

TEST_F(MultPals, LoadsFromEveryKindOfFile) {
    const auto g = qel::testing::GoldenForm1();
    MultPalB want;
    want.Add(FromGolden(g, "sys", 0, 1));
    // Bodies with the palette offset at 8 (view) or 28 (picture), the
    // multi-palette record at 40.
    auto artFile = [&](uint8_t type, int offsetAt, uint32_t offset, bool lzw) {
        Bytes body(40, 0);
        // One byte of the offset is written, so offsets must stay below 256. The offset counts
        // from the start of the body, not of the file.
        body[static_cast<size_t>(offsetAt)] = static_cast<uint8_t>(offset);
        body.insert(body.end(), g.body.begin(), g.body.end());
        Bytes f = {type, static_cast<uint8_t>(lzw ? 0xC0 : 0x80), 0, 0};
        // These 22 bytes stay unpacked in both kinds of file; packing starts with the body, 26
        // bytes in.
        f.resize(f.size() + 22, 0);
        if (!lzw) {
            f.insert(f.end(), body.begin(), body.end());
            return f;
        }
        OutMem out(4096);
        LzwEncode e(13, out);
        // The whole body is packed, offset field included, so the offset 40 refers to unpacked
        // data.
        e.Compress(body.data(), body.size());
        e.Flush();
        f.insert(f.end(), out.ReturnBuffer(), out.ReturnBuffer() + out.GetLength());
        return f;
    };
    Put("v.v56", artFile(0x80, 8, 40, false));
    Put("p.p56", artFile(0x81, 28, 40, false));
    Put("lz.p56", artFile(0x81, 28, 40, true));
    Put("none.v56", artFile(0x80, 8, 0, false));
    Bytes cut = artFile(0x81, 28, 40, true);
    // Twelve bytes reach past the padding and the terminator into the codes themselves, so the
    // stream breaks off early.
    cut.resize(cut.size() - 12);
    Put("cut.p56", cut);
    Put("bad.v56", artFile(0x80, 8, 5, false));
    PaletteB single = want[0];
    ASSERT_EQ(single.Save("one.pal"), nullptr);
    Put("old.pal", {0x8B, 0x00, 0});
    Put("text.txt", {'h', 'i'});
    struct Case {
        const char *file;
        const char *error;
        int count;  // -1: left as it was, -2: not looked at
    };
    const std::vector<Case> cases = {
        {"v.v56", nullptr, 1},
        {"p.p56", nullptr, 1},
        {"lz.p56", nullptr, 1},
        {"one.pal", nullptr, 1},
        {"none.v56", nullptr, 0},
        {"cut.p56", kReadEof, -2},
        {"bad.v56", "Not a palette resource", -1},
        {"old.pal", "Not a new palette resource", -1},
        {"text.txt", "Not a palette resource", -1},
        {"gone.pal", "File not found", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        MultPalB m;
        // Two palettes beforehand make a list left alone (2) differ from an emptied one (0) and a
        // loaded one (1).
        m.Add(PaletteB("keep", 0));
        m.Add(PaletteB("keep2", 0));
        const char *e = m.Load(c.file);
        if (c.error) {
            EXPECT_STREQ(e, c.error);
        } else {
            EXPECT_EQ(e, nullptr);
        }
        if (c.count != -2) {
            EXPECT_EQ(m.Count(), c.count < 0 ? 2 : c.count);
        }
        if (c.count == 1) {
            EXPECT_TRUE(*m.Get(0) == *want.Get(0));
        }
    }
    // A count beyond 16 palettes is clamped and reported.
    Bytes many = {0x8B, 0x80, 0, 0, 12 + 2 * 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0};
    // Seventeen lengths of 22, low byte first, come before the seventeen records.
    for (int i = 0; i < 17; ++i) many.insert(many.end(), {22, 0});
    for (int i = 0; i < 17; ++i) {
        Bytes rec(22, 0);
        // Byte 17 set to 1 marks a record of form 1; with the rest zero it has no entries and is
        // just these 22 bytes.
        rec[17] = 1;
        many.insert(many.end(), rec.begin(), rec.end());
    }
    Put("many.pal", many);
    MultPalB m;
    EXPECT_STREQ(m.Load("many.pal"), "Not a palette resource");
    // The first sixteen palettes stay in the list although Load reports an error.
    EXPECT_EQ(m.Count(), kMaxPalettes);
}

TEST(MultPal, ListOperations) {
    MultPalB m;
    for (int i = 0; i < 3; ++i) m.Add(PaletteB(std::to_string(i).c_str(), i));
    m.Delete(0);
    ASSERT_EQ(m.Count(), 2);
    EXPECT_STREQ(m[0].title, "1");
    EXPECT_STREQ(m[1].title, "2");
    m.Delete(5);
    EXPECT_EQ(m.Count(), 2);
    PaletteB &added = m[2];  // the count: appends an empty palette
    EXPECT_EQ(m.Count(), 3);
    EXPECT_STREQ(added.title, "");
    // Get answers null past the end, whereas the index operator would append at the same position.
    EXPECT_EQ(m.Get(3), nullptr);
    EXPECT_EQ(m.Count(), 3);
    while (m.Count() < kMaxPalettes) m.Add(PaletteB());
    m.Add(PaletteB("x", 0));
    EXPECT_EQ(m.Count(), kMaxPalettes);
    // Slot 15 still has its empty title: a full list drops the added palette.
    EXPECT_STREQ(m[15].title, "");

    MultPalB other;
    other.Add(PaletteB());
    other[0].Flag(4) = PalSys;
    MultPalB small;
    small.Add(PaletteB());
    small[0].Flag(4) = PalUser;
    // PalSys outranks PalUser, so the merge raises the flag.
    small.Merge(other);
    EXPECT_EQ(small[0].Flag(4), PalSys);
    MultPalA a(m);
    // MultPalA takes one palette out of the sixteen in m.
    EXPECT_EQ(a.Count(), 1);
    MultPalA none;
    none.Merge(small);
    EXPECT_EQ(none.Count(), 1);
    EXPECT_EQ(none[0].Flag(4), PalSys);

    m.SetSysPalName("0123456789");
    EXPECT_EQ(m.GetSysPalName(), "01234567");
}

TEST(MultPalDeathTest, SkippingAPaletteStops) {
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            MultPalB m;
            m[1];
        },
        ::testing::ExitedWithCode(254), "You tried to skip a palette");
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            MultPalB m;
            while (m.Count() < kMaxPalettes) m.Add(PaletteB());
            m[16];
        },
        ::testing::ExitedWithCode(254), "You tried to skip a palette");
}

TEST(MultPal, ShareHandlesCopyOnAssignment) {
    MultPalBShare a;
    // Count on the handle is the number of holders; a->Count() is the number of palettes.
    EXPECT_EQ(a.Count(), 1);
    a->Add(PaletteB("orig", 0));
    MultPalBShare b(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.Count(), 2);
    MultPalB *shared = a.get();
    b = *b;  // the same object while others share it: a private copy
    EXPECT_NE(b.get(), shared);
    // The assignment split the holders: each handle now has an object of its own.
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 1);
    b->Get(0);
    (*b)[0].SetTitle("changed");
    EXPECT_STREQ((*a)[0].title, "orig");
    MultPalB *mine = b.get();
    b = *b;  // the only holder: nothing happens
    EXPECT_EQ(b.get(), mine);
    b = a;
    EXPECT_EQ(b.get(), shared);
    EXPECT_EQ(shared->refCount, 2);
    {
        MultPalBShare c(b);
        EXPECT_EQ(shared->refCount, 3);
    }
    EXPECT_EQ(shared->refCount, 2);
    // Free gives up a's hold and leaves it with an empty list. The raw pointer shared stays valid
    // because b still holds the object.
    a.Free();
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(shared->refCount, 1);
    MultPalAShare old(*b);
    EXPECT_EQ(old->Count(), 1);
    EXPECT_STREQ((*old)[0].title, "orig");
}

class GamePalette : public testing::ArtFolder {
protected:
    void SetUp() override {
        testing::ArtFolder::SetUp();
        const char *g = std::getenv("GAME");
        if (g) saved_ = g;
        // had_ tells an unset GAME from an empty one, which saved_ alone could not, so TearDown
        // can restore either state.
        had_ = g != nullptr;
        MultPalB m;
        m.Add(PaletteB("x", 0));
        m.SetSysPalName("sysname");
        ASSERT_EQ(m.Save("kq.pal"), nullptr);
        ASSERT_EQ(m.Save("kq.gp"), nullptr);
    }
    void TearDown() override {
        if (had_)
            setenv("GAME", saved_.c_str(), 1);
        else
            unsetenv("GAME");
        testing::ArtFolder::TearDown();
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(GamePalette, NamesFromPalnameDatOrTheEnvironment) {
    struct Case {
        const char *what;
        const char *palname;  // null: no palname.dat
        const char *game;     // null: GAME unset
        const char *error;
        const char *gameName;
    };
    // Leading blanks and what follows the first word are dropped, as is a line end. The game name
    // comes back without its extension, so "kq.gp" loads that file yet gives "kq".
    const std::vector<Case> cases = {
        {"a bare name gets .pal", "  kq other", nullptr, nullptr, "kq"},
        {"a name with an extension is used as is", "kq.gp\n", nullptr, nullptr, "kq"},
        {"GAME without palname.dat", nullptr, "kq", nullptr, "kq"},
        {"neither", nullptr, nullptr, "GAME environment variable not found and no palname.dat exists", ""},
        {"a name that is not there", "qq", nullptr, "File not found", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A palname.dat left by an earlier row would be used in place of GAME.
        std::remove(Host("palname.dat").c_str());
        if (c.palname) Make("palname.dat", c.palname);
        if (c.game)
            setenv("GAME", c.game, 1);
        else
            unsetenv("GAME");
        MultPalB m;
        std::string game;
        const char *e = m.LoadUserGamePalette(game);
        if (c.error) {
            EXPECT_STREQ(e, c.error);
            continue;
        }
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(game, c.gameName);
        EXPECT_EQ(m.Count(), 1);
        EXPECT_EQ(m.GetSysPalName(), "");
    }
    Make("palname.dat", "kq");
    // With mode 0 the file exists but cannot be opened, which has its own message instead of the
    // one for a missing file.
    ASSERT_EQ(chmod(Host("palname.dat").c_str(), 0), 0);
    MultPalB m;
    std::string game;
    if (access(Host("palname.dat").c_str(), R_OK) != 0) {  // root reads anything
        EXPECT_STREQ(m.LoadUserGamePalette(game), "Unable to Open Game Palette File");
    }
}

}  // namespace
}  // namespace qel::art
