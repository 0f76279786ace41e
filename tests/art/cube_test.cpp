// Colour reduction: the ranked lists and the histogram's top colours, the
// cube's grid, cuts and mean colours, and whole reductions of true-colour
// images to the palette size asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "art/cube.h"
#include "art_test.h"

namespace qel::art {
namespace {

using testing::FatalStop;
using testing::ThrowingFatal;

// The T16 code of a colour given by its 5-bit fields.
unsigned Code(int r, int g, int b) { return static_cast<unsigned>((r << 10) | (g << 5) | b); }

TEST(RankedLists, InsertSearchAndTheLowValue) {
    uint32_t buf[3] = {};
    Longlist l(buf, 3);
    EXPECT_EQ(l.Search(5), 0);
    EXPECT_EQ(l.LowValue(), 0u);
    for (uint32_t v : {10u, 30u, 20u}) l.Insert(l.Search(v), v);
    EXPECT_EQ(std::vector<uint32_t>(buf, buf + 3), (std::vector<uint32_t>{30, 20, 10}));
    EXPECT_EQ(l.LowValue(), 10u);  // full
    // An equal value goes before the entries equal to it; a full list drops
    // its last entry; past the capacity nothing happens.
    EXPECT_EQ(l.Search(20), 1);
    EXPECT_EQ(l.Search(30), 0);
    EXPECT_EQ(l.Search(5), 3);
    l.Insert(1, 25);
    EXPECT_EQ(std::vector<uint32_t>(buf, buf + 3), (std::vector<uint32_t>{30, 25, 20}));
    EXPECT_EQ(l.Count(), 3);
    l.Insert(3, 1);
    EXPECT_EQ(std::vector<uint32_t>(buf, buf + 3), (std::vector<uint32_t>{30, 25, 20}));
    // A place past the held entries appends instead of leaving a hole.
    int ibuf[4] = {-1, -1, -1, -1};
    Intlist i(ibuf, 4);
    i.Insert(2, 7);
    EXPECT_EQ(i.Count(), 1);
    EXPECT_EQ(ibuf[0], 7);
}

TEST(HistogramTest, SortAndLargest) {
    Histogram h;
    EXPECT_EQ(h.FindLargest(), 0);
    int out[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(h.Sort(5, out), 0);
    EXPECT_EQ(out[0], -1);
    h[5] = 10;
    h[9] = 20;
    h[12] = 10;
    h[40000] += 1;  // the index is taken modulo 32768: cell 7232
    EXPECT_EQ(h[7232], 1u);
    h[7232] = 0;
    struct Case {
        int n;
        std::vector<int> cells;
    };
    // Once the list is full a count equal to its last entry stays out.
    for (const Case &c : std::vector<Case>{{3, {9, 12, 5}}, {2, {9, 5}}, {1, {9}}, {5, {9, 12, 5}}}) {
        SCOPED_TRACE(c.n);
        std::fill(std::begin(out), std::end(out), -1);
        ASSERT_EQ(h.Sort(c.n, out), static_cast<int>(c.cells.size()));
        EXPECT_EQ(std::vector<int>(out, out + c.cells.size()), c.cells);
        // Cells with no pixel are never written.
        for (int k = static_cast<int>(c.cells.size()); k < 5; ++k) EXPECT_EQ(out[k], -1);
    }
    EXPECT_EQ(h.FindLargest(), 9);
    h[3] = 20;
    EXPECT_EQ(h.FindLargest(), 3);  // the lower cell of a tie

    // Into a colour list: each cell as its T16 colour, no gamma.
    Histogram g;
    g[Code(31, 0, 0)] = 4;
    g[Code(16, 8, 2)] = 9;
    RgbList list;
    ASSERT_EQ(g.Sort(10, list), 2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], Rgb24(131, 65, 16));
    EXPECT_EQ(list[1], Rgb24(255, 0, 0));

    // Against a plain sort of a random histogram of distinct counts.
    std::mt19937 rng(7);
    std::vector<int> all(kHistogramCells);
    for (int k = 0; k < kHistogramCells; ++k) all[static_cast<size_t>(k)] = k;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(3000);
    Histogram r;
    for (size_t k = 0; k < all.size(); ++k) r[static_cast<unsigned>(all[k])] = static_cast<uint32_t>(7 * k + 1);
    std::sort(all.begin(), all.end(),
              [&](int a, int b) { return r[static_cast<unsigned>(a)] > r[static_cast<unsigned>(b)]; });
    for (int n : {1, 17, 255}) {
        SCOPED_TRACE(n);
        std::vector<int> top(static_cast<size_t>(n));
        ASSERT_EQ(r.Sort(n, top.data()), n);
        EXPECT_EQ(top, std::vector<int>(all.begin(), all.begin() + n));
    }
}

TEST(CubeTest, GridOfEveryGranularity) {
    struct Case {
        int gran;
        int len, step, max, mask, shift;
    };
    const Case cases[] = {
        {32, 32, 8, 7, -8, 3},
        {16, 16, 16, 15, -16, 4},
        {1, 1, 256, 255, -256, 8},
        // A finer grid than the histogram's 32 cells a side, or a count that
        // is no power of two, takes the nearest power below.
        {64, 32, 8, 7, -8, 3},
        {24, 16, 16, 15, -16, 4},
        {0, 1, 256, 255, -256, 8},
    };
    Histogram h;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gran);
        Cube cube(h, c.gran);
        EXPECT_EQ(cube.granLen, c.len);
        EXPECT_EQ(cube.granStep, c.step);
        EXPECT_EQ(cube.granMax, c.max);
        EXPECT_EQ(cube.granMask, c.mask);
        EXPECT_EQ(cube.granShift, c.shift);
    }
    // Every cell filled and cut again and again on the finest grid a
    // granularity of 64 asks for: the median cut's slices stay in bounds.
    for (int i = 0; i < kHistogramCells; ++i) h[static_cast<unsigned>(i)] = 1 + i % 3;
    const std::vector<Rgb24> colours = MedianCut(h, 255, 64);
    EXPECT_EQ(colours.size(), 255u);
}

TEST(CubeTest, ShrinkingAndSplitting) {
    Histogram h;
    // One cell: the box is one grid step and can never be cut.
    h[Code(3, 4, 5)] = 7;
    Cube one(h, 32);
    one.SampleHistogram();
    EXPECT_EQ(one.ncolors, 1u);
    EXPECT_EQ(one.npixels, 7u);
    EXPECT_EQ(one.Implode(), 0);
    EXPECT_EQ(one.minRed, 24);
    EXPECT_EQ(one.maxRed, 31);
    one.maxRed = 255;
    EXPECT_EQ(one.CanSplit(), 0);

    // Half the pixels in the lowest red slice, half in the highest: the cut
    // lies just above the lowest slice.
    h.Reset();
    h[Code(0, 2, 2)] = 50;
    h[Code(31, 2, 2)] = 50;
    Cube ends(h, 32);
    ends.SampleHistogram();
    ASSERT_EQ(ends.Implode(), 1);
    Cube lo(h, 32), hi(h, 32);
    EXPECT_EQ(ends.Split(lo, hi), 1);
    EXPECT_EQ(lo.minRed, 0);
    EXPECT_EQ(lo.maxRed, 7);
    EXPECT_EQ(hi.minRed, 248);
    EXPECT_EQ(lo.npixels, 50u);
    EXPECT_EQ(hi.npixels, 50u);

    // Eight equal slices are cut into four and four.
    h.Reset();
    for (int r = 0; r < 8; ++r) h[Code(r, 0, 0)] = 10;
    Cube even(h, 32);
    even.SampleHistogram();
    even.Implode();
    even.Split(lo, hi);
    EXPECT_EQ(lo.maxRed, 31);
    EXPECT_EQ(hi.minRed, 32);
    EXPECT_EQ(lo.npixels, 40u);
    EXPECT_EQ(hi.npixels, 40u);

    // Which side is cut on equal sides: the cells tell by where they land.
    struct Case {
        const char *what;
        std::vector<unsigned> cells;
        bool median;  // Split, else SplitArea
        unsigned loColours, hiColours;
    };
    const std::vector<Case> cases = {
        {"area: blue first", {Code(0, 0, 0), Code(31, 31, 31), Code(31, 31, 0)}, false, 2, 1},
        {"area: green before red", {Code(0, 0, 0), Code(31, 31, 0), Code(0, 31, 0)}, false, 1, 2},
        {"median: red first", {Code(0, 0, 0), Code(31, 31, 31), Code(0, 31, 31)}, true, 2, 1},
        {"median: green before blue", {Code(0, 0, 0), Code(0, 31, 31), Code(0, 31, 0)}, true, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        h.Reset();
        for (unsigned cell : c.cells) h[cell] = 1;
        Cube box(h, 32);
        box.SampleHistogram();
        box.Implode();
        if (c.median)
            box.Split(lo, hi);
        else
            box.SplitArea(lo, hi);
        EXPECT_EQ(lo.ncolors, c.loColours);
        EXPECT_EQ(hi.ncolors, c.hiColours);
    }
}

TEST(CubeTest, MeanColours) {
    const uint8_t *lin = CubeGamma().toLinear();
    const uint8_t *vid = ColourGamma().toVideo();
    Histogram h;
    // Black and white, 3 to 1: the mean is taken in linear light.
    h[Code(0, 0, 0)] = 3;
    h[Code(31, 31, 31)] = 1;
    Cube both(h, 32);
    both.SampleHistogram();
    both.Implode();
    const uint8_t mean = vid[(3 * lin[0] + lin[248]) / 4];
    EXPECT_EQ(both.CalcColor(), Rgb24(mean, mean, mean));
    EXPECT_GT(mean, 62 + 20);  // far brighter than the mean of the video values

    // One cell gives its own colour back (through the gamma tables) and,
    // snapped to 32 levels, never 255.
    for (int f = 0; f < 32; ++f) {
        SCOPED_TRACE(f);
        h.Reset();
        h[Code(f, f, f)] = 5;
        Cube c(h, 32);
        c.SampleHistogram();
        c.Implode();
        const Rgb24 m = c.CalcColor();
        // 8-bit linear light holds the darkest step (8) as 0.
        EXPECT_LE(std::abs(m.red - 8 * f), f == 1 ? 8 : 1);
        const Rgb24 s = c.CalcColor2();
        EXPECT_EQ(s.red, (m.red >> 3) * 255 / 32);
        EXPECT_LT(s.red, 255);
        if (f == 31) {
            EXPECT_EQ(s.red, 247);
        }
    }

    // A box with no pixel answers its centre, an empty one black.
    h.Reset();
    Cube none(h, 32);
    EXPECT_EQ(none.CalcColor(), Rgb24(0, 0, 0));
    none.Sample(Rgb24(0, 64, 200), 1);
    none.Sample(Rgb24(100, 64, 255), 1);
    EXPECT_EQ(none.CalcColor(), Rgb24(50, 64, 227));

    // Billions of pixels: the sums do not overflow.
    h[Code(31, 31, 31)] = 4000000000u;
    Cube white(h, 32);
    white.SampleHistogram();
    white.Implode();
    EXPECT_EQ(white.CalcColor(), Rgb24(vid[lin[248]], vid[lin[248]], vid[lin[248]]));
}

TEST(CubeTest, MoreCellsThanTheBoxCountedStopTheCut) {
    Histogram h;
    h[Code(0, 0, 0)] = 1;
    h[Code(31, 0, 0)] = 1;
    Cube c(h, 32);
    c.SampleHistogram();
    c.Adjust();
    h[Code(16, 0, 0)] = 1;  // a cell the box did not count
    const FatalHook old = SetFatalHook(ThrowingFatal);
    Cube lo(h, 32), hi(h, 32);
    try {
        c.Split(lo, hi);
        ADD_FAILURE() << "no stop";
    } catch (const FatalStop &s) {
        EXPECT_EQ(s.text, kCubeTooManyColours);
    }
    SetFatalHook(old);
}

// A true-colour image as T16 codes and as its colours.
struct Image {
    std::vector<uint16_t> codes;
    std::vector<Rgb24> colours;
    void Add(int r, int g, int b) {
        const Rgb24 c(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        colours.push_back(c);
        codes.push_back(static_cast<uint16_t>(c.ToT16()));
    }
};

// The mean over the image of the summed component distance from each pixel
// to its nearest palette colour, divided by 3.
double MeanError(const Image &img, const std::vector<Rgb24> &palette) {
    double total = 0;
    for (const Rgb24 &p : img.colours) {
        int best = 1 << 30;
        for (const Rgb24 &q : palette) {
            const int d = std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
            best = std::min(best, d);
        }
        total += best;
    }
    return total / 3.0 / static_cast<double>(img.colours.size());
}

TEST(CubeTest, ReducesATrueColourImageToThePaletteAskedFor) {
    // Three clusters, each spread inside one cell: three boxes whose means
    // are the cluster centres.
    std::mt19937 rng(3);
    Image clusters;
    const int centres[3][3] = {{40, 200, 80}, {200, 40, 120}, {120, 120, 240}};
    for (int k = 0; k < 3000; ++k) {
        const int *c = centres[k % 3];
        clusters.Add(c[0] + static_cast<int>(rng() % 8), c[1] + static_cast<int>(rng() % 8),
                     c[2] + static_cast<int>(rng() % 8));
    }
    Histogram h;
    h.Sample(clusters.codes.data(), clusters.codes.size());
    std::vector<Rgb24> three = MedianCut(h, 3);
    ASSERT_EQ(three.size(), 3u);
    for (const auto &c : centres) {
        const bool found = std::any_of(three.begin(), three.end(), [&](const Rgb24 &m) {
            return std::abs(m.red - c[0]) <= 1 && std::abs(m.green - c[1]) <= 1 && std::abs(m.blue - c[2]) <= 1;
        });
        EXPECT_TRUE(found) << c[0] << "," << c[1] << "," << c[2];
    }
    // Asked for more colours than there are cells: one colour a cell.
    EXPECT_EQ(MedianCut(h, 16).size(), 3u);

    // A smooth true-colour image of 16,384 colours: a palette of exactly the
    // size asked for, whose nearest colours stay within the stated mean
    // error, lower for more colours.
    Image smooth;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) smooth.Add(2 * x, 2 * y, (x + y) % 256);
    h.Reset();
    h.Sample(smooth.codes.data(), smooth.codes.size());
    struct Case {
        int colours;
        double bound;  // mean error per component, in 0-255 steps
    };
    double last = 1e9;
    for (const Case &c : {Case{16, 15.0}, Case{64, 8.0}, Case{255, 4.0}}) {
        SCOPED_TRACE(c.colours);
        const std::vector<Rgb24> palette = MedianCut(h, c.colours);
        ASSERT_EQ(palette.size(), static_cast<size_t>(c.colours));
        const double e = MeanError(smooth, palette);
        EXPECT_LE(e, c.bound);
        EXPECT_LT(e, last);
        last = e;
    }
    EXPECT_TRUE(MedianCut(Histogram(), 8).empty());
}

}  // namespace
}  // namespace qel::art
