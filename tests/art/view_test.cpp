// Loops and views: the loop header, editing, copies, the view resource
// byte for byte, save and load over the cel forms, loop deletion and the
// files a view refuses.
#include <gtest/gtest.h>

#include "art/view.h"
#include "art_test.h"
#include "cel_util.h"
#include "fixtures/art_golden.h"

namespace qel::art {
namespace {

using testing::MakeCel;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

class Views : public testing::ArtFolder {
protected:
    template <typename Fn>
    Bytes Written(Fn fn) {
        File f;
        EXPECT_EQ(f.Create("w.bin"), 0);
        fn(f);
        f.Close();
        return FileBytes("w.bin");
    }
    static Bytes Body(const Bytes &file) { return Bytes(file.begin() + 26, file.end()); }
    static Bytes ViewFile(const Bytes &body) {
        Bytes f = {0x80, 0x80, 0, 0, 0x40, 1, 200, 0, 5, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        f.insert(f.end(), body.begin(), body.end());
        return f;
    }
};

TEST_F(Views, LoopHeaderGolden) {
    LoopB l;
    for (int i = 0; i < 3; ++i) l.AddCel(CelB());
    const Bytes b = Written([&](File &f) { l.WriteHeader(f, 66); });
    EXPECT_EQ(b, (Bytes{0xFF, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0x42, 0, 0, 0}));
}

TEST_F(Views, LoopEditing) {
    auto dims = [](LoopB &l) {
        std::vector<unsigned> w;
        for (int i = 0; i < l.celCount; ++i) {
            unsigned x = 0, y = 0;
            l[i].GetDim(x, y);
            w.push_back(x);
        }
        return w;
    };
    LoopB l;
    l.Set(-1);
    EXPECT_EQ(l.celCount, 0);
    l.Set(2);
    EXPECT_EQ(l.celCount, 3);
    l.Free();
    for (unsigned w : {1u, 2u, 3u}) l.AddCel(CelB(w, 1, 256));
    l.DeleteCel(1);
    EXPECT_EQ(dims(l), (std::vector<unsigned>{1, 3}));
    l.InsertCel(1);
    EXPECT_EQ(dims(l), (std::vector<unsigned>{1, 0, 3}));
    while (l.celCount < MAXCELS1) l.AddCel(CelB(9, 1, 256));
    l.InsertCel(0);
    EXPECT_EQ(l.celCount, MAXCELS1);
    EXPECT_EQ(dims(l)[0], 1u);
    for (auto add : {std::function<void()>([&] { l.AddCel(CelB()); }), std::function<void()>([&] { l.Set(16); })}) {
        try {
            add();
            ADD_FAILURE() << "a 17th cel";
        } catch (const testing::FatalStop &s) {
            EXPECT_EQ(s.text, "LoopB::AddCel - Cannot add cel");
        }
    }
}

TEST_F(Views, LoopCopiesAreDeepAndShareTheCopysPalette) {
    LoopB a;
    a.AddCel(MakeCel(2, 1, {1, 2}));
    LoopB b(a);
    EXPECT_EQ(b[0].mpaletteShr.get(), b.mpaletteShr.get());
    EXPECT_EQ(b.mpaletteShr.get(), a.mpaletteShr.get());  // shallow until one assigns
    b[0].Fill(7);
    EXPECT_EQ(Pixels(a[0]), (Bytes{1, 2}));
    // Compress on a loop compresses every cel.
    a.Compress(1);
    EXPECT_EQ(a[0].compressType, kSplit256);
}

ViewB GoldenView() {
    ViewB v;
    PaletteB &p = (*v.mpaletteShr)[0];
    const auto g = qel::testing::GoldenForm1();
    for (const auto &e : g.entries) {
        p[e.index] = Rgb24(e.r, e.g, e.b);
        p.Flag(e.index) = e.flag;
    }
    p.SetTitle("sys");
    p.nCycles = 1;
    *p.QPalCycle(0) = PalCycle{1, 3, 0, 5};
    LoopB own;
    for (const auto &c : qel::testing::GoldenTwoLoopCels()) {
        CelB cel = MakeCel(c.width, c.height, c.pixels, c.skip);
        cel.SetOrg(c.xOrg, c.yOrg);
        cel.Compress(1);
        own.AddCel(cel);
    }
    v.AddLoop(own);
    LoopB mirror;
    mirror.altLoopNum = 0;
    mirror.altFlags = MirrorFlag;
    v.AddLoop(mirror);
    return v;
}

TEST_F(Views, GoldenBodies) {
    ViewB empty;
    EXPECT_EQ(Written([&](File &f) { empty.Write(f, 0); }), qel::testing::GoldenEmptyView());
    ViewB v = GoldenView();
    EXPECT_EQ(Written([&](File &f) { v.Write(f, 0); }), qel::testing::GoldenTwoLoopView());
    ASSERT_EQ(v.Save("g.v56"), nullptr);
    EXPECT_EQ(Body(FileBytes("g.v56")), qel::testing::GoldenTwoLoopView());

    // Read back, and written again byte for byte.
    Put("r.v56", ViewFile(qel::testing::GoldenTwoLoopView()));
    ViewB back;
    ASSERT_EQ(back.Load("r.v56"), nullptr);
    ASSERT_EQ(back.loopCount, 2);
    EXPECT_EQ(back[1].altLoopNum, 0);
    EXPECT_EQ(back[1].altFlags, MirrorFlag);
    EXPECT_EQ(back.mpaletteShr->Count(), 1);
    const auto cels = qel::testing::GoldenTwoLoopCels();
    for (size_t i = 0; i < cels.size(); ++i) EXPECT_EQ(Pixels(back[0][static_cast<int>(i)]), cels[i].pixels);
    EXPECT_EQ(Written([&](File &f) { back.Write(f, 0); }), qel::testing::GoldenTwoLoopView());
}

TEST_F(Views, CopiesShareThePaletteUntilOneIsReplaced) {
    ViewB a = GoldenView();
    ViewB b(a);
    EXPECT_EQ(b.mpaletteShr.get(), a.mpaletteShr.get());
    EXPECT_EQ(b[0][0].mpaletteShr.get(), b.mpaletteShr.get());
    b[0][0].Expand();
    b[0][0].Fill(1);
    EXPECT_EQ(Pixels(a[0][0]), qel::testing::GoldenTwoLoopCels()[0].pixels);
    // Assigning or reading into a copy leaves the other's palette alone.
    b = a;
    ViewB c(a);
    Put("e.v56", ViewFile(qel::testing::GoldenEmptyView()));
    ASSERT_EQ(c.Load("e.v56"), nullptr);
    EXPECT_EQ(c.mpaletteShr->Count(), 0);
    EXPECT_EQ(a.mpaletteShr->Count(), 1);
    EXPECT_EQ(b.mpaletteShr->Count(), 1);
}

TEST_F(Views, SaveLoadOverCelForms) {
    const Bytes p1 = {255, 1, 1, 1, 2, 255};
    const Bytes p2 = {3, 3, 255, 255, 255, 4, 4, 4};
    struct Case {
        const char *what;
        int method0, method1;
        int split;
        bool tableBlock;
    };
    const Case cases[] = {
        {"all type 10", 1, 1, 1, false}, {"all type 138", 7, 7, 1, true},
        {"10 and 138", 1, 7, 1, true},   {"one type 11 makes it non-split", 1, 2, 0, false},
        {"raw cels", 0, 0, 0, false},    {"rows with tables and columns", 6, 4, 0, false},
        {"RLEMAC", 5, 5, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewB v;
        LoopB l;
        CelB a = MakeCel(3, 2, p1), b = MakeCel(4, 2, p2);
        if (c.method0) a.Compress(c.method0);
        if (c.method1) b.Compress(c.method1);
        l.AddCel(a);
        l.AddCel(b);
        v.AddLoop(l);
        v.resMark = 1;
        v.vFlag = 5;
        ASSERT_EQ(v.Save("s.v56"), nullptr);
        const Bytes body = Body(FileBytes("s.v56"));
        EXPECT_EQ(body[4], c.split);
        if (c.tableBlock) {
            // The last block: u16 0x500, u32 0, then 2 x 8 bytes a line of each type-138 cel.
            const size_t tables = 16u * static_cast<size_t>((c.method0 == 7) + (c.method1 == 7));
            ASSERT_GT(body.size(), tables + 6);
            EXPECT_EQ(Bytes(body.end() - static_cast<long>(tables) - 6, body.end() - static_cast<long>(tables)),
                      (Bytes{0x00, 0x05, 0, 0, 0, 0}));
        }
        ViewB back;
        ASSERT_EQ(back.Load("s.v56"), nullptr);
        EXPECT_EQ(back.resMark, 1);
        EXPECT_EQ(back.vFlag, 5);
        ASSERT_EQ(back.loopCount, 1);
        ASSERT_EQ(back[0].celCount, 2);
        EXPECT_EQ(back[0][0].compressType, v[0][0].compressType);
        back[0][1].EnsureTables();  // row and column tables come back when asked for
        EXPECT_EQ(back[0][1].controlTable, v[0][1].controlTable);
        EXPECT_EQ(Pixels(back[0][0]), p1);
        EXPECT_EQ(Pixels(back[0][1]), p2);
    }
}

std::vector<int> Alts(ViewB &v) {
    std::vector<int> a;
    for (int i = 0; i < v.loopCount; ++i) a.push_back(v[i].altLoopNum == kOwnCels ? -1 : v[i].altLoopNum);
    return a;
}

ViewB WithAlts(const std::vector<int> &alts) {
    ViewB v;
    for (int a : alts) {
        LoopB l;
        if (a < 0)
            l.AddCel(CelB(1, 1, 256));
        else
            l.altLoopNum = static_cast<uint8_t>(a), l.altFlags = MirrorFlag;
        v.AddLoop(l);
    }
    return v;
}

TEST_F(Views, DeleteLoop2AndStrip) {
    struct Case {
        const char *what;
        std::vector<int> alts;
        int index;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"the example: 3 mirrors 1, 4 mirrors 2", {-1, -1, -1, 1, 2}, 1, {-1, -1, 1}},
        {"a chain through a deleted loop", {-1, -1, 1, 2}, 1, {-1}},
        {"the last loop", {-1, 0}, 1, {-1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewB v = WithAlts(c.alts);
        v.DeleteLoop2(c.index);
        EXPECT_EQ(Alts(v), c.after);
    }
    ViewB v = WithAlts({-1, -1, 0});
    v[1].Set(3);  // loop 1: one real cel and three empty ones
    v.Set(4, 0);  // loops 3 and 4 empty
    v.Strip();
    EXPECT_EQ(Alts(v), (std::vector<int>{-1, -1, 0}));
    EXPECT_EQ(v[1].celCount, 1);
    {
        // Loop 1 shows the empty last loop: both go, and loop 0 is looked at next.
        ViewB w = WithAlts({-1, 2});
        w.Set(2, 0);
        w.Strip();
        EXPECT_EQ(Alts(w), (std::vector<int>{-1}));
    }
    try {
        v.DeleteLoop(3);
        ADD_FAILURE();
    } catch (const testing::FatalStop &s) {
        EXPECT_EQ(s.text, "Delete loop index too large!");
    }
}

TEST_F(Views, Refusals) {
    const Bytes golden = ViewFile(qel::testing::GoldenTwoLoopView());
    Bytes lzw = golden;
    lzw[1] = 0xC0;
    Bytes notView = golden;
    notView[0] = 0x81;
    Bytes unknown = ViewFile(qel::testing::GoldenEmptyView());
    unknown[26 + 18] = 0x00;
    unknown[26 + 19] = 0x06;
    // A garbage block first: reading stops there, nothing after it is parsed.
    Bytes unknownFirst = golden;
    unknownFirst[26 + 122 + 1] = 0x06;
    Bytes cut = golden;
    cut.resize(golden.size() - 3);
    Bytes noData = golden;  // ends after the headers: no palette, no cel data
    noData.resize(26 + 122);
    Bytes manyLoops = golden;
    manyLoops[26 + 2] = 17;
    Bytes manyCels = golden;
    manyCels[26 + 18 + 2] = 40;
    struct Case {
        const char *what;
        Bytes file;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"LZW body", lzw, "Not a new view file"},
        {"not a view", notView, "Not a view file"},
        {"block 0x600", unknown, kUnknownBlock},
        {"unknown block before the data", unknownFirst, kUnknownBlock},
        {"cut short", cut, kReadEof},
        {"no cel data", noData, kViewPartMissing},
        {"17 loops", manyLoops, kTooManyLoops},
        {"40 cels", manyCels, kTooManyCels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put("x.v56", c.file);
        ViewB v;
        EXPECT_STREQ(v.Load("x.v56"), c.text);
        EXPECT_EQ(v.loopCount, 0);
    }
    ViewB v;
    EXPECT_STREQ(v.Load("missing.v56"), "Could not find file");
}

TEST_F(Views, RemapBlocksAreRead) {
    // The golden view with a remap table of 2 bytes on cel 0, in a 0x200
    // block before the palette.
    Bytes body = qel::testing::GoldenTwoLoopView();
    body[50 + 10] = 2;
    const Bytes block = {0x00, 0x02, 2, 0, 0, 0, 0xAA, 0xBB};
    body.insert(body.begin() + 122, block.begin(), block.end());
    Put("m.v56", ViewFile(body));
    ViewB v;
    ASSERT_EQ(v.Load("m.v56"), nullptr);
    EXPECT_EQ(v[0][0].compRemapLut, (Bytes{0xAA, 0xBB}));
    EXPECT_TRUE(v[0][1].compRemapLut.empty());
    EXPECT_EQ(Pixels(v[0][0]), qel::testing::GoldenTwoLoopCels()[0].pixels);

    // Declared without its block: no table, and the older writer (which
    // writes the tables the headers declare) makes a file its reader takes.
    Bytes declared = qel::testing::GoldenTwoLoopView();
    declared[50 + 10] = 2;
    Put("d.v56", ViewFile(declared));
    ViewB d;
    ASSERT_EQ(d.Load("d.v56"), nullptr);
    EXPECT_EQ(d[0][0].compRemapCount, 0);
    {
        File w;
        ASSERT_EQ(w.Create("o.bin"), 0);
        d.Write(w, 0, ArtGeneration::Older);
        w.Close();
    }
    File r;
    ASSERT_EQ(r.Open("o.bin"), 0);
    ViewB older;
    older.Read(r, ArtGeneration::Older);
    EXPECT_FALSE(r.error.Test());
    r.Close();
    ASSERT_EQ(older.loopCount, 2);
    EXPECT_EQ(Pixels(older[0][0]), qel::testing::GoldenTwoLoopCels()[0].pixels);
}

TEST_F(Views, ASplitCelWithoutColumnsSavesItsLineTables) {
    // The golden view with cel 0 made 0 x 2 and of type 138: it has no line
    // tables of its own (no columns), and the saved file still holds a pair
    // of tables for it, as the reader takes them.
    Bytes body = qel::testing::GoldenTwoLoopView();
    body[50] = 0;
    body[50 + 9] = kSplit256Table;
    Put("z.v56", ViewFile(body));
    ViewB v;
    ASSERT_EQ(v.Load("z.v56"), nullptr);
    ASSERT_EQ(v[0].celCount, 2);
    EXPECT_EQ(v[0][0].compressType, kSplit256Table);
    EXPECT_FALSE(v[0][0].hasTables);
    ASSERT_EQ(v.Save("y.v56"), nullptr);
    ViewB back;
    ASSERT_EQ(back.Load("y.v56"), nullptr);
    ASSERT_EQ(back[0].celCount, 2);
    EXPECT_EQ(Pixels(back[0][1]), qel::testing::GoldenTwoLoopCels()[1].pixels);
}

TEST_F(Views, OlderGeneration) {
    // A type-138 cel with a remap table and a type-10 cel: the older writer
    // puts the 138 cel's tables behind its header, the remap tables in a
    // 0x200 block, no 0x500 block and no resolution mark.
    ViewB v;
    v.resMark = 1;
    LoopB l;
    CelB a = MakeCel(3, 2, {1, 1, 1, 255, 2, 3});
    a.Compress(7);
    a.compRemapLut = {7, 8, 9};
    a.compRemapCount = 3;
    CelB b = MakeCel(2, 1, {4, 5});
    b.Compress(1);
    l.AddCel(a);
    l.AddCel(b);
    v.AddLoop(l);
    const Bytes body = Written([&](File &f) { v.Write(f, 0, ArtGeneration::Older); });
    EXPECT_EQ(body[5], 0);
    const size_t cel0 = 18 + 16, tables = cel0 + 36, cel1 = tables + 16, remap = cel1 + 36;
    EXPECT_EQ(Bytes(body.begin() + static_cast<long>(tables), body.begin() + static_cast<long>(tables) + 16),
              (Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));  // control 83 | 03, colour 01 | FF 02 03
    EXPECT_EQ(body[cel1], 2);                                            // the second header right behind the tables
    EXPECT_EQ(Bytes(body.begin() + static_cast<long>(remap), body.begin() + static_cast<long>(remap) + 9),
              (Bytes{0x00, 0x02, 3, 0, 0, 0, 7, 8, 9}));
    EXPECT_EQ(body[cel0 + 32], remap + 6);  // the remap table's offset
    EXPECT_EQ(body[cel1 + 32], 0);
    EXPECT_EQ(Bytes(body.end() - 2, body.end()), (Bytes{4, 5}));  // the data block ends the view

    Put("o.v56", ViewFile(body));
    File f;
    ASSERT_EQ(f.Open("o.v56"), 0);
    f.Skip(26);
    ViewB back;
    back.Read(f, ArtGeneration::Older);
    EXPECT_EQ(f.error.Test(), 0);
    ASSERT_EQ(back.loopCount, 1);
    EXPECT_EQ(back[0][0].controlTable, v[0][0].controlTable);
    EXPECT_EQ(back[0][0].compRemapLut, (Bytes{7, 8, 9}));
    EXPECT_EQ(Pixels(back[0][0]), (Bytes{1, 1, 1, 255, 2, 3}));
    EXPECT_EQ(Pixels(back[0][1]), (Bytes{4, 5}));
    f.Close();

    // The older reader refuses a 0x500 block.
    Put("c.v56", ViewFile(Written([&](File &g) { v.Write(g, 0); })));
    File g;
    ASSERT_EQ(g.Open("c.v56"), 0);
    g.Skip(26);
    back.Read(g, ArtGeneration::Older);
    EXPECT_STREQ(g.error.str, kUnknownBlock);
    EXPECT_EQ(back.loopCount, 0);
    g.error.Clear();
    g.Close();
}

TEST_F(Views, AddLoopStopsAtSixteen) {
    ViewB v;
    for (int i = 0; i < MAXLOOPS1; ++i) v.AddLoop(LoopB());
    try {
        v.AddLoop(LoopB());
        ADD_FAILURE();
    } catch (const testing::FatalStop &s) {
        EXPECT_EQ(s.text, "ViewB::AddLoop - Cannot add loop");
    }
}

}  // namespace
}  // namespace qel::art
