/*
 * Checks the conversions between 15-bit colour codes, 8-bit video colours and linear-light totals,
 * first with fixed values and then over whole ranges. Rgb24 holds video values and RgbTotal linear
 * ones, so the gamma tables come in when a conversion crosses from one space to the other. The
 * sweeps then check the index round trip and the end points and order of the tables.
 */
#include <gtest/gtest.h>

#include "art/colour.h"

namespace qel::art {
namespace {

TEST(Colour, ConversionTable) {
    struct Case {
        const char *what;
        int got, want;
    };
    Rgb24 c;
    c.SetT16(0x7FFF);
    const int white = c.red == 255 && c.green == 255 && c.blue == 255;
    // All three fields are 16, and 16 * 255 / 31 truncates to 131. Widening a field is therefore a
    // scaling; a plain shift would give 128.
    c.SetT16(0x4210);
    const int grey = c.red == 131 && c.green == 131 && c.blue == 131;
    RgbTotal t;
    t.SetT16(0x7FFF);
    const std::vector<Case> cases = {
        {"SetT16(0x7FFF) is white", white, 1},
        {"SetT16(0x4210) is 131 grey", grey, 1},
        {"ToT16 of white", Rgb24(255, 255, 255).ToT16(), 0x7FFF},
        {"ToT16 of (7, 8, 255)", Rgb24(7, 8, 255).ToT16(), 0x003F},
        {"ToIndex of 128 grey goes through toLinear[128] = 64", Rgb24(128, 128, 128).ToIndex(), 0x2108},
        {"toLinear[128]", ColourGamma().toLinear()[128], 64},
        {"toVideo[64]", ColourGamma().toVideo()[64], 128},
        {"RgbTotal::SetT16 of white stays white in linear space", t.red, 255},
        {"RgbTotal::ToT16 of linear 64 grey", RgbTotal(64, 64, 64).ToT16(), 0x4210},
        {"Rgb24 is video, RgbTotal linear", Rgb24().IsLinear() * 10 + RgbTotal().IsLinear(), 1},
    };
    for (const Case &k : cases) EXPECT_EQ(k.got, k.want) << k.what;
}

TEST(Colour, PropertiesOverEveryValue) {
    for (int i = 0; i < 32768; ++i) {
        RgbTotal t;
        t.SetIndex(i);
        ASSERT_EQ(t.ToIndex(), i) << i;
    }
    const Gamma2 identity(1.0, 256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(identity.toLinear()[i], i);
        ASSERT_EQ(identity.toVideo()[i], i);
    }
    for (const Gamma2 *g : {&ColourGamma(), &CubeGamma()}) {
        EXPECT_EQ(g->toLinear()[0], 0);
        EXPECT_EQ(g->toLinear()[255], 255);
        EXPECT_EQ(g->toVideo()[0], 0);
        EXPECT_EQ(g->toVideo()[255], 255);
        for (int i = 1; i < 256; ++i) ASSERT_LE(g->toLinear()[i - 1], g->toLinear()[i]);
    }
}

}  // namespace
}  // namespace qel::art
