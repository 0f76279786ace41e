// The pixel operations every cel answers: lines, flips, remaps, difference
// boxes, skip-colour change, conversion to a colour list and flood fill.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "art/cel.h"
#include "art/rgblist.h"
#include "art_test.h"
#include "cel_util.h"

namespace qel::art {
namespace {

using testing::MakeCel;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

// Checks cel pixel operations on small hand-made pixel grids. A cel is built from a byte list, one
// operation runs on it, and the pixels are read back row by row and compared with literal bytes
// or, for flood fills, with a slow reference fill. Calls that must not succeed are expected to
// throw FatalStop, so reaching the line after such a call is itself a failure. The later flood
// fill tests drive the fill object and its seed stack directly.
class Cels : public testing::ArtFolder {};

// Collects where colour 9 ended up, as (x, y) pairs. Because the result is a set, the order in
// which a line was drawn is not checked, only which pixels it covered.
std::set<std::pair<int, int>> Plotted(CelB &c) {
    std::set<std::pair<int, int>> s;
    unsigned w = 0, h = 0;
    c.GetDim(w, h);
    const Bytes p = Pixels(c);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (p[y * w + x] == 9) s.insert({static_cast<int>(x), static_cast<int>(y)});
    return s;
}

TEST_F(Cels, LinesPlotTheStepRuleAndClip) {
    struct Case {
        const char *what;
        int x1, y1, x2, y2;
        std::set<std::pair<int, int>> points;
    };
    // Where a line passes exactly halfway between two pixels, it steps towards its end point. From
    // (0,0) to (4,2) the height at x = 1 is 0.5 and gives 1; drawn from (4,2) the same height
    // gives 0. The two directions therefore cover different pixels.
    const Case cases[] = {
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"shallow reversed", 4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {"steep", 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        {"vertical from the lower y", 3, 4, 3, 1, {{3, 1}, {3, 2}, {3, 3}, {3, 4}}},
        {"horizontal from the lower x", 5, 0, 2, 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"single point", 2, 2, 2, 2, {{2, 2}}},
        {"clipped at the edges", -2, 1, 7, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {"entirely outside", 10, 10, 20, 12, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CelB cel = MakeCel(6, 5, Bytes(30, 0));
        cel.Line(PackPoint(c.x1, c.y1), PackPoint(c.x2, c.y2), 9);
        EXPECT_EQ(Plotted(cel), c.points);
    }
}

TEST_F(Cels, DifferenceAndColourBoxes) {
    CelB a = MakeCel(5, 4, Bytes(20, 0));
    CelB b = MakeCel(5, 4, Bytes(20, 0));
    EXPECT_EQ(a.AreaChanged(a), CelRect{});
    // Equal pixels in two separate cels give an empty box: its right and bottom of -1 lie before
    // its left and top of 0.
    EXPECT_EQ(a.AreaChanged(b), (CelRect{0, 0, -1, -1}));
    // Indexing is row first, so the changes are at (3,1) and (1,3). Neither is a corner that the
    // box names, which shows that minimum and maximum are taken for x and y separately, with both
    // ends included.
    b[1][3] = 7;
    b[3][1] = 7;
    EXPECT_EQ(a.AreaChanged(b), (CelRect{1, 1, 3, 3}));
    EXPECT_EQ(b.FindColorBounds(7), (CelRect{1, 1, 3, 3}));
    EXPECT_EQ(b.FindColorBounds(8), CelRect{});
    CelB c = MakeCel(4, 4, Bytes(16, 0));
    try {
        a.AreaChanged(c);
        ADD_FAILURE() << "different sizes were compared";
    } catch (const testing::FatalStop &s) {
        EXPECT_EQ(s.text, kCelSizesDiffer);
    }
}

TEST_F(Cels, FlipTwiceIsIdentityAndMovesTheHotSpot) {
    CelB c = MakeCel(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    c.SetHotXY(1, 1);
    c.FlipHorz();
    EXPECT_EQ(Pixels(c), (Bytes{5, 4, 3, 2, 1, 10, 9, 8, 7, 6}));
    // The hot spot is mirrored with its pixel: in a width of 5, x = 1 becomes 5 - 1 - 1 = 3, and y
    // is unaffected.
    EXPECT_EQ(c.GetHotX(), 3);
    EXPECT_EQ(c.GetHotY(), 1);
    c.FlipHorz();
    EXPECT_EQ(Pixels(c), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(c.GetHotX(), 1);
}

TEST_F(Cels, RemapFillNetChangeAndSkipChange) {
    CelB c = MakeCel(3, 1, {1, 2, 3});
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    c.RemapData(table);
    EXPECT_EQ(Pixels(c), (Bytes{254, 253, 252}));
    CelB other = MakeCel(2, 1, {254, 0});
    c.NetChange(other);  // only the common area, equal pixels become skip
    // Pixel 0 is 254 in both cels and becomes the skip colour 255. Pixel 1 differs (253 against 0)
    // and stays, and pixel 2 has no counterpart in the two-wide cel.
    EXPECT_EQ(Pixels(c), (Bytes{255, 253, 252}));
    // Both the stored skip value and the pixels that held it must change; otherwise the
    // transparent pixel 0 would turn into a visible 255.
    c.ChangeSkip(7);
    EXPECT_EQ(Pixels(c), (Bytes{7, 253, 252}));
    EXPECT_EQ(c.GetSkip(), 7);
    c.Fill(4);
    EXPECT_EQ(Pixels(c), (Bytes{4, 4, 4}));

    // Changing to the current skip colour keeps the compressed form.
    CelB k = MakeCel(4, 1, {255, 1, 1, 1});
    k.Compress(1);
    ASSERT_EQ(k.compressType, kSplit256);
    k.ChangeSkip(255);
    EXPECT_EQ(k.compressType, kSplit256);
    EXPECT_EQ(k.Buffer(), nullptr);
}

TEST_F(Cels, ConvertMatchesThePaletteAndLeavesAnEmptyPaletteAlone) {
    CelB c = MakeCel(3, 1, {0, 1, 255});
    (*c.mpaletteShr)[0];  // one palette
    PaletteB &p = (*c.mpaletteShr)[0];
    // Palette colours near, but not equal to, the target's make the match a nearest-colour search:
    // pixel 0 goes to entry 20 and pixel 1 to entry 10. Pixel 255 is the skip colour and keeps its
    // value.
    p[0] = Rgb24(250, 0, 0);
    p[1] = Rgb24(0, 0, 250);
    PaletteB target;
    target[10] = Rgb24(0, 0, 255);
    target.Flag(10) = 1;
    target[20] = Rgb24(255, 0, 0);
    target.Flag(20) = 1;
    RgbListMatch list;
    list = target;
    c.Convert(list);
    EXPECT_EQ(Pixels(c), (Bytes{20, 10, 255}));

    // A cel without a palette: nothing changes and no palette appears in
    // the multi-palette it shares.
    MultPalBShare shared;
    CelB d(shared);
    d.ReInit(2, 1);
    d[0][0] = 3;
    d[0][1] = 4;
    d.Convert(list);
    EXPECT_EQ(Pixels(d), (Bytes{3, 4}));
    EXPECT_EQ(shared->Count(), 0);
}

// The reference: a breadth-first fill of the value-0 pixels around a seed.
Bytes ReferenceFill(Bytes p, int w, int h, int x, int y, uint8_t colour) {
    // Colour 0 has to be turned away here: painted pixels would still look open, and the loop
    // below would queue them again without end.
    if (colour == 0 || x < 0 || y < 0 || x >= w || y >= h || p[static_cast<size_t>(y * w + x)] != 0) return p;
    std::deque<std::pair<int, int>> q{{x, y}};
    p[static_cast<size_t>(y * w + x)] = colour;
    while (!q.empty()) {
        auto [cx, cy] = q.front();
        q.pop_front();
        // Only the four side neighbours count, so a fill does not leak through a diagonal gap
        // between walls.
        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto &s : d) {
            const int nx = cx + s[0], ny = cy + s[1];
            // Checked before indexing, because nx = w would otherwise address the first pixel of
            // the next row.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            uint8_t &v = p[static_cast<size_t>(ny * w + nx)];
            if (v != 0) continue;
            // Painting on queueing rather than on removal keeps a pixel from entering the queue
            // twice.
            v = colour;
            q.push_back({nx, ny});
        }
    }
    return p;
}

// Turns a drawing into pixels, '#' as wall 1 and other characters as open 0. The row literals join
// into one string without separators, so it must hold at least w * h characters.
Bytes Shape(int w, int h, const char *rows) {
    Bytes p(static_cast<size_t>(w * h));
    for (size_t i = 0; i < p.size(); ++i) p[i] = rows[i] == '#' ? 1 : 0;
    return p;
}

Bytes Comb(int w, int h) {
    // Teeth in every other column below a connecting top row.
    Bytes p(static_cast<size_t>(w * h), 1);
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(x)] = 0;
    for (int y = 1; y < h; ++y)
        for (int x = 0; x < w; x += 2) p[static_cast<size_t>(y * w + x)] = 0;
    return p;
}

Bytes Checker(int w, int h) {
    // Open rows joined by one-pixel bridges in every other column: every
    // row scan leaves a seed for each bridge pending.
    Bytes p(static_cast<size_t>(w * h));
    // Even rows are fully open; in odd rows x & 1 leaves even columns open and makes odd ones
    // walls.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y * w + x)] = (y % 2 == 0) ? 0 : static_cast<uint8_t>(x & 1);
    return p;
}

TEST_F(Cels, FloodFillAgainstTheReference) {
    struct Case {
        const char *what;
        int w, h;
        Bytes pixels;
        int x, y;
        uint8_t colour;
    };
    // The small shapes aim at edges. In the U shape the fill goes round the bottom to the right
    // column but must not enter the enclosed middle one. A seed at x = 4 in a four-wide cel would,
    // without a bounds check, land on the open pixel (0,1).
    const std::vector<Case> cases = {
        {"rectangle in a border", 6, 5,
         Shape(6, 5,
               "######"
               "#....#"
               "#....#"
               "#....#"
               "######"),
         2, 2, 7},
        {"U shape", 5, 4,
         Shape(5, 4,
               ".#.#."
               ".#.#."
               ".###."
               "....."),
         0, 0, 7},
        {"spiral", 7, 7,
         Shape(7, 7,
               "......."
               "######."
               ".....#."
               ".###.#."
               ".#...#."
               ".#####."
               "......."),
         0, 0, 7},
        {"seed on line 0", 4, 3, Shape(4, 3, "....##..#..."), 1, 0, 7},
        {"seed on the last line", 4, 3, Shape(4, 3, "....##..#..."), 3, 2, 7},
        {"failing seed", 4, 3, Shape(4, 3, "....##..#..."), 0, 2, 7},
        {"seed outside", 4, 3, Shape(4, 3, "............"), 4, 0, 7},
        {"seed above", 4, 3, Shape(4, 3, "............"), 0, -1, 7},
        {"comb of 150 teeth", 300, 20, Comb(300, 20), 0, 0, 7},
        {"comb at 640x480", 640, 480, Comb(640, 480), 5, 3, 7},
        {"bridged rows at 640x480", 640, 480, Checker(640, 480), 0, 0, 7},
        {"fill colour 0 changes nothing", 4, 3, Shape(4, 3, "............"), 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CelB cel = MakeCel(c.w, c.h, c.pixels);
        cel.FloodFill(c.x, c.y, c.colour);
        EXPECT_EQ(Pixels(cel), ReferenceFill(c.pixels, c.w, c.h, c.x, c.y, c.colour == 0 ? 0 : c.colour));
    }
}

TEST_F(Cels, FloodFillWithATestTheFillColourPasses) {
    // Every value below 5 is fillable, and so is the fill colour 3.
    struct Below5 : FloodFill {
        // A non-zero result marks a barrier. Since the fill colour 3 is no barrier, painted pixels
        // still look fillable, and the fill has to end without relying on Test to reject them.
        int Test(uint8_t p) override { return p >= 5; }
    };
    CelB cel = MakeCel(5, 3, {0, 1, 9, 2, 4, 3, 3, 9, 0, 0, 9, 9, 9, 1, 2});
    Below5 f;
    f.Fill(cel, 0, 0, 3);
    // The right-hand group is cut off by the column of 9s.
    EXPECT_EQ(Pixels(cel), (Bytes{3, 3, 9, 2, 4, 3, 3, 9, 0, 0, 9, 9, 9, 1, 2}));
    // A second fill from inside the right-hand group repaints its six pixels, including the 1 and
    // 2 in the bottom row, and leaves the left group as it was.
    f.Fill(cel, 3, 1, 3);
    EXPECT_EQ(Pixels(cel), (Bytes{3, 3, 9, 3, 3, 3, 3, 9, 3, 3, 9, 9, 9, 3, 3}));
    // The comb of 150 teeth needs more pending seeds than a fixed stack of
    // 100 had.
    CelB comb = MakeCel(300, 4, Comb(300, 4));
    // The fill runs through its own object here because the peak number of seeds is asked of that
    // object afterwards.
    FloodFill plain;
    plain.Fill(comb, 0, 0, 7);
    EXPECT_GT(plain.PeakSeeds(), 100u);
    EXPECT_EQ(Pixels(comb), ReferenceFill(Comb(300, 4), 300, 4, 0, 0, 7));
}

TEST_F(Cels, EmptyStackPopStops) {
    FloodFill::Stack s;
    // One push allows exactly one pop; the second must stop with the message instead of returning
    // a point.
    s.Push({1, 2});
    EXPECT_EQ(s.Pop().y, 2);
    try {
        s.Pop();
        ADD_FAILURE();
    } catch (const testing::FatalStop &e) {
        EXPECT_EQ(e.text, "FloodFill::Stack::Pop  -  Called when stack empty!");
    }
}

}  // namespace
}  // namespace qel::art
