// New-format cels: origins and hot spots, crop and trim, the cel file, the
// header rules and the forms a cel keeps.
#include <gtest/gtest.h>

#include "art/celb.h"
#include "art_test.h"
#include "cel_util.h"

namespace qel::art {
namespace {

using testing::MakeCel;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

class CelsB : public testing::ArtFolder {};

TEST_F(CelsB, HotSpotsAndOrigins) {
    CelB b(21, 30, 256);
    b.SetHotXY(10, 5);
    int x = 0, y = 0;
    b.GetOrg(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 24);
    EXPECT_EQ(b.GetHotX(), 10);
    EXPECT_EQ(b.GetHotY(), 5);
    CelC c(21, 30, 256);
    c.SetOrg(0, 24);
    EXPECT_EQ(c.xOrg, 10);  // the words hold the hot spot
    EXPECT_EQ(c.yOrg, 5);
    c.GetOrg(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 24);
    // A CelC made from a CelB keeps the hot spot.
    CelC fromB(b);
    EXPECT_EQ(fromB.GetHotX(), 10);
    EXPECT_EQ(fromB.GetHotY(), 5);
}

TEST_F(CelsB, CropTrimAndResizeKeepTheHotSpotOnItsPixel) {
    struct Case {
        const char *what;
        int hx, hy;  // hot spot before
        int w, h;    // size after TrimSkip
        int nhx, nhy;
    };
    // A 6x5 cel whose non-skip pixels lie in columns 2-3, rows 1-2.
    const Bytes p = {255, 255, 255, 255, 255, 255,  //
                     255, 255, 1,   2,   255, 255,  //
                     255, 255, 3,   4,   255, 255,  //
                     255, 255, 255, 255, 255, 255,  //
                     255, 255, 255, 255, 255, 255};
    const Case cases[] = {
        {"hot spot inside the pixels", 2, 2, 2, 2, 0, 1},
        {"hot spot below them", 3, 4, 2, 4, 1, 3},
        {"hot spot left of the cel", -2, 1, 6, 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CelB cel = MakeCel(6, 5, p);
        cel.SetHotXY(c.hx, c.hy);
        cel.TrimSkip();
        unsigned w = 0, h = 0;
        cel.GetDim(w, h);
        EXPECT_EQ(static_cast<int>(w), c.w);
        EXPECT_EQ(static_cast<int>(h), c.h);
        EXPECT_EQ(cel.GetHotX(), c.nhx);
        EXPECT_EQ(cel.GetHotY(), c.nhy);
    }
    CelB all = MakeCel(3, 2, Bytes(6, 255));
    all.SetHotXY(1, 1);
    all.TrimSkip();
    unsigned w = 0, h = 0;
    all.GetDim(w, h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(Pixels(all), Bytes{255});
    int ox = 1, oy = 1;
    all.GetOrg(ox, oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);

    CelB crop = MakeCel(6, 5, p);
    crop.SetHotXY(3, 2);
    crop.Crop(CelRect{2, 1, 3, 2});
    EXPECT_EQ(Pixels(crop), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(crop.GetHotX(), 1);
    EXPECT_EQ(crop.GetHotY(), 1);

    CelB grow = MakeCel(2, 2, {1, 2, 3, 4});
    grow.SetHotXY(1, 3);  // below the bottom row
    EXPECT_EQ(grow.ResizeWithOrigin(), 1);
    EXPECT_EQ(Pixels(grow), (Bytes{1, 2, 3, 4, 255, 255, 255, 255}));
    EXPECT_EQ(grow.GetHotY(), 3);
    EXPECT_EQ(grow.ResizeWithOrigin(), 0);
}

TEST_F(CelsB, CelFileGoldenBytesAndLoad) {
    CelB c = MakeCel(2, 2, {1, 2, 3, 4});
    c.SetOrg(1, -1);
    c.compRemapLut = {9, 8};
    c.compRemapCount = 2;
    (*c.mpaletteShr)[0].SetTitle("p");
    ASSERT_EQ(c.Save("a.c56"), nullptr);
    const Bytes f = FileBytes("a.c56");
    const uint32_t palSize = c.mpaletteShr->SizeOfWrite();
    Bytes head = {0x8A, 0x80, 0, 0, 0x40, 1, 200, 0, 5, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes cel = {2, 0, 2, 0,  1, 0, 0xFF, 0xFF, 255, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 68,
                       0, 0, 0, 62, 0, 0, 0,    66,   0,   0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 9, 8};
    head.insert(head.end(), cel.begin(), cel.end());
    ASSERT_EQ(f.size(), head.size() + palSize);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + static_cast<long>(head.size())), head);

    CelB back;
    ASSERT_EQ(back.Load("a.c56"), nullptr);
    EXPECT_EQ(Pixels(back), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(back.compRemapLut, (Bytes{9, 8}));
    EXPECT_EQ(back.mpaletteShr->Count(), 1);
    EXPECT_EQ(back.mpaletteShr->Get(0)->GetTitle(), "p");
    int x = 0, y = 0;
    back.GetOrg(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, -1);

    Put("bad0.c56", {0x80, 0x80, 0, 0});
    Put("bad1.c56", {0x8A, 0xC0, 0, 0});
    EXPECT_STREQ(back.Load("none.c56"), "File not found");
    EXPECT_STREQ(back.Load("bad0.c56"), "Not a view file");
    EXPECT_STREQ(back.Load("bad1.c56"), "Not correct type of view file");
    Bytes cut = f;
    cut.resize(60);
    Put("cut.c56", cut);
    EXPECT_STREQ(back.Load("cut.c56"), kReadEof);
}

TEST_F(CelsB, EveryFormSurvivesTheCelFile) {
    // Including the forms with tables (rebuilt from their streams) and
    // RLEMAC256, which expands again.
    const Bytes p = {255, 1, 1, 1, 255, 2, 3, 4, 255, 255, 255, 255, 5, 5, 5, 5};
    for (int m : {1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(m);
        CelB c = MakeCel(4, 4, p);
        c.Compress(m);
        const uint8_t type = c.compressType;
        const auto tables = c.controlTable;
        ASSERT_EQ(c.Save("m.c56"), nullptr);
        CelB back;
        ASSERT_EQ(back.Load("m.c56"), nullptr);
        EXPECT_EQ(back.compressType, type);
        if (type != kSplit256Table) back.EnsureTables();  // the split form has them back at once
        EXPECT_EQ(back.controlTable, tables);
        EXPECT_EQ(Pixels(back), p);
        back.Expand();
        EXPECT_EQ(Pixels(back), p);
    }
}

TEST_F(CelsB, HeaderRules) {
    // A raw cel with a stored data size: no compressed size.
    Put("h.bin",
        {1, 0, 1, 0, 0, 0, 0, 0, 255, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    File f;
    ASSERT_EQ(f.Open("h.bin"), 0);
    CelB c;
    c.ReadHeader(f);
    EXPECT_EQ(c.compressSize, 0u);
    EXPECT_EQ(f.error.Test(), 0);
    f.Close();
    // A control stream longer than the data is refused.
    Put("h2.bin", {1, 0, 1, 0, 0, 0, 0, 0, 255, 11, 0, 0, 2, 0, 0, 0, 0x10, 0,
                   0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0, 0, 0, 0, 0, 0, 0,    0});
    File g;
    ASSERT_EQ(g.Open("h2.bin"), 0);
    c.ReadHeader(g);
    EXPECT_STREQ(g.error.str, kCelHeaderBad);
    EXPECT_LE(c.controlSize, c.compressSize);
    g.error.Clear();
    g.Close();

    // A 0 x 0 cel is never expanded and FreeExpand leaves it alone.
    CelB empty;
    empty.Expand();
    empty.FreeExpand();
    EXPECT_EQ(empty.Buffer(), nullptr);
    EXPECT_EQ(empty.Compress(1), 0u);
    // Compress(-1) keeps a row or table form, and stops for the others.
    CelB k = MakeCel(2, 1, {1, 2});
    k.Compress(6);
    EXPECT_EQ(k.Compress(-1), k.compressSize);
    EXPECT_EQ(k.compressType, kNewRle256X);
    CelB raw = MakeCel(2, 1, {1, 2});
    try {
        raw.Compress(-1);
        ADD_FAILURE();
    } catch (const testing::FatalStop &s) {
        EXPECT_EQ(s.text, "CelBBase::Compress -  Undefined Compress Method");
    }
    CelB noPixels(3, 3, 256);
    noPixels.Compress(1);
    try {
        noPixels.FreeExpand();
        noPixels.FreeCompress();
        noPixels.Expand();
        ADD_FAILURE();
    } catch (const testing::FatalStop &s) {
        EXPECT_EQ(s.text, "CelBBase::Expand wanted with no compressed data!");
    }
}

TEST_F(CelsB, LargeCelsKeepTheirFullSize) {
    // 320 x 205 raw rows pass 64 KB.
    Bytes p(320 * 205);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
    CelB c = MakeCel(320, 205, p);
    EXPECT_GT(c.Compress(3), 65535u);
    ASSERT_EQ(c.Save("big.c56"), nullptr);
    CelB back;
    ASSERT_EQ(back.Load("big.c56"), nullptr);
    EXPECT_EQ(back.compressSize, c.compressSize);
    EXPECT_EQ(Pixels(back), p);
}

TEST_F(CelsB, CopiesAreDeepAndKeepTheSourceForm) {
    CelB a = MakeCel(2, 1, {1, 2});
    a.Compress(1);
    CelB b = a;
    b.Expand();
    b.Fill(7);
    EXPECT_EQ(Pixels(a), (Bytes{1, 2}));
    EXPECT_TRUE(a.HasCompressed());
    // From any cel: the source keeps its compressed form.
    CelC c(a);
    EXPECT_TRUE(a.HasCompressed());
    EXPECT_EQ(Pixels(c), (Bytes{1, 2}));
}

TEST_F(CelsB, CelsInExpandedMemoryWorkTheSame) {
    // Blocks of 2 KB and more go to expanded memory when it is there: the
    // pixel operations and the compressors see the same pixels.
    EmsSimulator sim(64);
    SetEmsDriver(&sim);
    Bytes p(100 * 50);
    for (size_t i = 0; i < p.size(); ++i) p[i] = i % 7 == 0 ? 255 : static_cast<uint8_t>(1 + i % 5);
    for (int m : {1, 4, 7}) {
        SCOPED_TRACE(m);
        CelB c = MakeCel(100, 50, p);
        ASSERT_TRUE(c.memblk->InEms());
        c.Compress(m);
        c.Expand();
        ASSERT_TRUE(c.memblk->InEms());
        EXPECT_EQ(Pixels(c), p);
        c.Line(PackPoint(0, 0), PackPoint(99, 0), 0);
        c.FloodFill(50, 0, 9);
        const Bytes after = Pixels(c);
        EXPECT_EQ(Bytes(after.begin(), after.begin() + 100), Bytes(100, 9));
        EXPECT_EQ(Bytes(after.begin() + 100, after.end()), Bytes(p.begin() + 100, p.end()));
    }
    SetEmsDriver(nullptr);
}

}  // namespace
}  // namespace qel::art
