// Colour lists: building from a palette, the four measures, the shared
// answer cache, sorting and ties.
#include <gtest/gtest.h>

#include "art/rgblist.h"

namespace qel::art {
namespace {

// Packs three 8-bit channels into the 15-bit code the lookups take: five bits each, red on top,
// the low three bits of each channel dropped. T16(120, 120, 120) is 15 << 10 | 15 << 5 | 15 =
// 15855.
int T16(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

TEST(RgbLists, PaletteListsAnswerEntryNumbersForEveryMeasure) {
    PaletteB p;
    const int used[] = {3, 7, 9};
    p[3] = Rgb24(200, 30, 30);
    p[7] = Rgb24(30, 200, 30);
    p[9] = Rgb24(30, 30, 200);
    p[255] = Rgb24(0, 0, 0);
    for (int e : used) p.Flag(e) = 1;
    p.Flag(255) = 1;  // never taken
    RgbListMatch m;
    m = p;
    ASSERT_EQ(m.Count(), 3);
    for (int measure = 2; measure <= 5; ++measure) {
        m = p;  // a fresh cache for each measure
        // The stride of 97 samples 338 of the 32768 codes and shares no factor with 32, so all
        // three channels keep changing.
        for (int code = 0; code < 32768; code += 97) {
            const int a = measure == 2   ? m.FindMatch2(code)
                          : measure == 3 ? m.FindMatch3(code)
                          : measure == 4 ? m.FindMatch4(code)
                                         : m.FindMatch5(code);
            EXPECT_TRUE(a == 3 || a == 7 || a == 9) << measure << " " << code << " " << a;
        }
        // Pure colours find their own entry.
        EXPECT_EQ(m.FindMatch3(T16(255, 0, 0)), 3);
        EXPECT_EQ(m.FindMatch5(T16(0, 0, 255)), 9);
    }
}

TEST(RgbLists, TheCacheIsSharedCopiedAndResetOnAssignment) {
    RgbListMatch m;
    m.Add(Rgb24(0, 0, 0));
    m.Add(Rgb24(255, 255, 255));
    const int grey = T16(120, 120, 120);
    const uint8_t a = m.FindMatch3(grey);
    EXPECT_EQ(m.Cached(grey), a);
    // Another measure answers from the cache.
    m.resbuff[static_cast<size_t>(grey)] = 1 - a;
    // With two colours a is 0 or 1, so 1 - a names the other one; getting the planted value back
    // shows that the lookup read resbuff.
    EXPECT_EQ(m.FindMatch5(grey), 1 - a);
    RgbListMatch copy(m);
    EXPECT_EQ(copy.Cached(grey), 1 - a);
    RgbList plain;
    plain.Add(Rgb24(9, 9, 9));
    copy = plain;
    EXPECT_EQ(copy.Cached(grey), kNoMatch);
    EXPECT_EQ(copy.FindMatch3(grey), 0);
}

TEST(RgbLists, SortTiesAddAndTheEmptyList) {
    RgbList l;
    l.Add(Rgb24(10, 10, 10));
    l.Add(Rgb24(250, 250, 250));
    l.Add(Rgb24(100, 100, 100));
    // 40 is planted on the darkest colour, which Sort moves to place 2. Remap then gives 0 and 2,
    // so the old entry number does not travel with its colour.
    l.remapTable[0] = 40;
    l.Sort();
    EXPECT_EQ(l[0].red, 250);
    EXPECT_EQ(l[1].red, 100);
    EXPECT_EQ(l[2].red, 10);
    EXPECT_EQ(l.Remap(0), 0);
    EXPECT_EQ(l.Remap(2), 2);

    RgbListMatch tie;
    tie.Add(Rgb24(100, 0, 0));
    tie.Add(Rgb24(0, 100, 0));
    tie.remapTable[0] = 5;
    tie.remapTable[1] = 6;
    // Black is as far from both: the earlier wins.
    EXPECT_EQ(tie.FindMatch5(0), 5);
    tie.Replace(Rgb24(100, 0, 0), Rgb24(0, 100, 0));
    EXPECT_EQ(tie[0].green, 100);

    RgbList full;
    // Of 260 adds the first 255 stay and the last five are dropped: slot 254 still holds red 254.
    for (int i = 0; i < 260; ++i) full.Add(Rgb24(static_cast<uint8_t>(i), 0, 0));
    EXPECT_EQ(full.Count(), 255);
    EXPECT_EQ(full[254].red, 254);

#ifdef NDEBUG
    RgbListMatch none;
    EXPECT_EQ(none.FindMatch3(123), 0);
    EXPECT_EQ(none.Cached(123), kNoMatch);
#endif
}

}  // namespace
}  // namespace qel::art
