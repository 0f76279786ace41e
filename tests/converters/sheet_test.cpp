// The sheet layout (bands per loop, cels standing on the band's bottom,
// 255 around them), reading a sheet back by both rules, and the
// single-palette list with its copy-on-write handle.
#include <gtest/gtest.h>

#include "convert/multpall.h"
#include "convert/pcx.h"
#include "convert/sheet.h"
#include "convert_test.h"

namespace qel::convert {
namespace {

using testing::Bytes;
using testing::MakeView;

constexpr uint8_t X = 255;

// Loop 0: a 2 x 3 cel (skip 0, one skip pixel) and a 3 x 1 cel; loop 1
// empty; loop 2: a 1 x 2 cel.
art::ViewB SampleView() {
    return MakeView({{{2, 3, {1, 2, 0, 4, 5, 6}, 0}, {3, 1, {7, 8, 9}}}, {}, {{1, 2, {10, 11}}}});
}

Bytes Rows(art::Cel &image) { return art::testing::Pixels(image); }

class Sheet : public testing::ConvertFolder {};

TEST_F(Sheet, BandsPerLoopCelsOnTheBottomLine) {
    art::ViewB v = SampleView();
    unsigned w = 0, h = 0;
    ViewSheetSize(v, w, h);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 5u);
    EXPECT_EQ(LoopSheetHeight(v.RefLoop(1)), 0u);
    EXPECT_EQ(LoopSheetWidth(v.RefLoop(0)), 5u);
    Pcx image(w, h);
    FillBlk(image.block, 0x33);
    FillBlk(image.block, kSheetSkip);
    WriteSheet(v, image.block);
    EXPECT_EQ(Rows(image), (Bytes{1,  2, X, X, X,  //
                                  X,  4, X, X, X,  //
                                  5,  6, 7, 8, 9,  //
                                  10, X, X, X, X,  //
                                  11, X, X, X, X}));
    // The cels keep their compressed form.
    EXPECT_TRUE(v[0][0].HasCompressed());
}

TEST_F(Sheet, ReadBackByEitherRule) {
    struct Case {
        SheetRule rule;
        Bytes cel00;  // the 2 x 3 cel after reading
    };
    // The sheet with three edits: the skip pixel (0, 1) of cel 0 painted 9,
    // pixel (1, 0) painted with the cel's old skip colour 0, and the pixel
    // above cel 1 (which belongs to no cel) painted 3.
    const Case cases[] = {
        {TakeSheetShape, {1, X, 9, 4, 5, 6}},
        {KeepCelShape, {1, 0, X, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        art::ViewB v = SampleView();
        Pcx image(5, 5);
        FillBlk(image.block, kSheetSkip);
        WriteSheet(v, image.block);
        image[1][0] = 9;
        image[0][1] = 0;
        image[1][3] = 3;
        ReadSheet(v, image.block, c.rule);
        EXPECT_EQ(art::testing::Pixels(v[0][0]), c.cel00);
        EXPECT_EQ(art::testing::Pixels(v[0][1]), (Bytes{7, 8, 9}));
        EXPECT_EQ(art::testing::Pixels(v[2][0]), (Bytes{10, 11}));
        for (int i : {0, 2})
            for (int j = 0; j < v.RefLoop(i).CelCount(); ++j) {
                EXPECT_EQ(v[i][j].GetSkip(), 255);
                EXPECT_TRUE(v[i][j].HasCompressed());
            }
    }
}

TEST(SinglePaletteList, HandlesCopyOnWrite) {
    MultPalLShare a;
    a->Add(testing::RampPalette(0, 9));
    MultPalLShare b(a);
    EXPECT_EQ(a.Count(), 2);
    art::MultPalB other;
    other.Add(testing::RampPalette(100, 109));
    b = other;
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ((*a)[0].Flag(5), art::PalUser);
    EXPECT_EQ((*a)[0].Flag(105), art::PalNotUsed);
    EXPECT_EQ((*b)[0].Flag(105), art::PalUser);
    // Assigning its own list through a shared handle gives it a copy.
    MultPalLShare c(b);
    c = *c;
    EXPECT_NE(c.get(), b.get());
    EXPECT_EQ(b.Count(), 1);
    EXPECT_TRUE(*c == *b);
}

TEST(SinglePaletteList, TakesPaletteZeroAndMerges) {
    art::MultPalB two;
    two.Add(testing::RampPalette(0, 3));
    two.Add(testing::RampPalette(200, 203));
    MultPalL l(two);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l[0].Flag(2), art::PalUser);
    EXPECT_EQ(l[0].Flag(201), art::PalNotUsed);
    art::MultPalB over;
    art::PaletteB p;
    p[2] = art::Rgb24(9, 9, 9);
    p.Flag(2) = art::PalSys;
    over.Add(p);
    l.Merge(over);
    EXPECT_EQ(l[0][2], art::Rgb24(9, 9, 9));
    EXPECT_EQ(l[0].Flag(2), art::PalSys);
    EXPECT_EQ(l[0][1], art::Rgb24(1, 254, 7));
    MultPalL empty;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Get(0), nullptr);
    empty.Merge(over);
    EXPECT_EQ(empty.Count(), 1);
    EXPECT_FALSE(empty == MultPalL());
    l.Free();
    EXPECT_EQ(l.Count(), 0);
}

}  // namespace
}  // namespace qel::convert
