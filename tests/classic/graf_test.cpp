// Ports, pens, lines, text, save-under areas and CopyBits on the planar
// screen, checked against a plain per-pixel painter.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rig.h"

namespace qel::classic {
namespace {

using testing::Rig;

// A fresh port on a black screen.
void OpenClean(GrafPort *port) {
    OpenPort(port);
    FillRect(screenBits().bounds, 0);
}

// The reference painter: every pixel of the clipped rectangle whose
// pattern bit is set gets colour through the function.
void Reference(std::vector<int> &img, int width, Rect r, const Rect &clip, const Pattern &pat, int mode, int colour) {
    SectRect(r, clip, r);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            if (!(pat.patBytes[static_cast<size_t>(y % 8)] & (0x80 >> (x % 8)))) continue;
            int &p = img[static_cast<size_t>(y * width + x)];
            p = mode == 0 ? colour : mode == 1 ? (p & colour) : mode == 2 ? (p | colour) : (p ^ colour);
        }
}

TEST(ClassicGraf, PenRectanglesMatchTheReferencePainter) {
    const Rect rects[] = {
        {10, 10, 20, 14},      // inside one byte
        {5, 3, 17, 29},        // odd edges
        {0, 7, 9, 8},          // one pixel column
        {30, 30, 30, 60},      // empty
        {40, 60, 35, 70},      // upside down
        {-5, -9, 12, 17},      // clipped by the port's rectangle
        {190, 300, 260, 700},  // clipped by the screen
    };
    const Pattern *pats[] = {&gray, &ltGray, &white};
    for (int mode : {13, 18}) {
        Rig rig(mode);
        const int width = screenBits().bounds.right, height = screenBits().bounds.bottom;
        GrafPort port;
        OpenClean(&port);
        std::vector<int> img(static_cast<size_t>(width * height), 0);
        int colour = 1;
        for (const Rect &r : rects)
            for (const Pattern *pat : pats)
                for (int pm = 0; pm < 4; ++pm) {
                    PenPat(*pat);
                    PenMode(pm);
                    FillRect(r, colour);
                    Reference(img, width, r, screenBits().bounds, *pat, pm, colour);
                    colour = colour % 15 + 1;
                }
        // A port with an origin and a smaller rectangle clips in its own
        // coordinates.
        port.portRect = Rect{0, 0, 20, 20};
        SetOrigin(100, 50);
        PenPat(white);
        PenMode(0);
        FillRect(Rect{-4, -4, 30, 10}, 6);
        Reference(img, width, Rect{50, 100, 70, 110}, screenBits().bounds, white, 0, 6);
        int bad = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bad += rig.Pixel(x, y) != img[static_cast<size_t>(y * width + x)];
        EXPECT_EQ(bad, 0) << "mode " << mode;
        // Inverting twice gives the same screen back.
        const uint64_t h = rig.m.planar.Hash();
        SetOrigin(0, 0);
        port.portRect = screenBits().bounds;
        InvertRect(Rect{3, 5, 77, 91});
        EXPECT_NE(rig.m.planar.Hash(), h);
        InvertRect(Rect{3, 5, 77, 91});
        EXPECT_EQ(rig.m.planar.Hash(), h);
    }
}

std::set<std::pair<int, int>> Stamped(const Rig &rig) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (rig.Pixel(x, y) != 0) s.insert({x, y});
    return s;
}

TEST(ClassicGraf, LinesStampBothEndsInEveryDirection) {
    struct Case {
        int h1, v1, h2, v2, penW, penH;
        std::set<std::pair<int, int>> want;
    } cases[] = {
        {10, 10, 10, 10, 1, 1, {{10, 10}}},
        {12, 10, 10, 10, 1, 1, {{10, 10}, {11, 10}, {12, 10}}},
        {5, 7, 5, 4, 1, 1, {{5, 4}, {5, 5}, {5, 6}, {5, 7}}},
        // shallow: major h, the error starts at 2 and steps v at 4
        {0, 0, 4, 2, 1, 1, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        // steep, drawn up and left
        {4, 4, 3, 0, 1, 1, {{4, 4}, {4, 3}, {3, 2}, {3, 1}, {3, 0}}},
        {20, 20, 20, 20, 2, 3, {{20, 20}, {21, 20}, {20, 21}, {21, 21}, {20, 22}, {21, 22}}},
    };
    for (const auto &c : cases) {
        Rig rig;
        GrafPort port;
        OpenClean(&port);
        PenColor(9);
        PenSize(c.penW, c.penH);
        MoveTo(c.h1, c.v1);
        LineTo(c.h2, c.v2);
        EXPECT_EQ(Stamped(rig), c.want) << c.h1 << "," << c.v1 << " to " << c.h2 << "," << c.v2;
        Point p;
        GetPen(p);
        EXPECT_EQ(p, (Point{static_cast<int16_t>(c.v2), static_cast<int16_t>(c.h2)}));
    }
}

TEST(ClassicGraf, LineBreakingAndTextBoxes) {
    struct Case {
        std::string text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"abcdefghijkl", 80, {"abcdefghij", "kl"}},   // a word broken inside
        {"abcdefghij", 80, {"abcdefghij"}},           // exactly fits
        {"one two three", 64, {"one two", "three"}},  // at the last fitting space
        {"ab\r\ncd\n\ref", 240, {"ab", "cd", "ef"}},  // CR LF and LF CR are one line end
        {"abc   ", 24, {"abc", "  "}},                // trailing spaces
        {"xyz", 3, {"x", "y", "z"}},                  // narrower than a character
    };
    for (const auto &c : cases) {
        size_t pos = 0;
        std::vector<std::string> got;
        while (pos < c.text.size() && got.size() < 20) {
            const size_t from = pos;
            const int n = GetLongest(c.text, pos, c.width);
            got.push_back(c.text.substr(from, static_cast<size_t>(n)));
        }
        EXPECT_EQ(got, c.lines) << c.text;
    }
    struct SizeCase {
        std::string text;
        int width;
        Rect want;
    } sizes[] = {
        {"hello world", -1, {0, 0, 8, 88}},
        {"short", 0, {0, 0, 8, 40}},
        {"one two three", 64, {0, 0, 16, 64}},
        {std::string(40, 'x'), 0, {0, 0, 16, 240}},
    };
    for (const auto &s : sizes) {
        Rect r;
        TextSize(r, s.text, s.width);
        EXPECT_EQ(r, s.want) << s.text << " " << s.width;
    }
    // Justification: the line's first lit pixel lands where it should.
    for (int just : {0, 1, -1}) {
        Rig rig;
        GrafPort port;
        OpenClean(&port);
        BackColor(0);
        PenColor(15);
        TextBox("II", Rect{10, 100, 30, 164}, just);  // 16 px of text in 64
        int first = -1;
        for (int x = 0; x < 320 && first < 0; ++x)
            for (int y = 10; y < 18; ++y)
                if (rig.Pixel(x, y) == 15) {
                    first = x;
                    break;
                }
        const int start = just == 0 ? 100 : just == 1 ? 124 : 148;
        EXPECT_GE(first, start) << just;
        EXPECT_LT(first, start + 8) << just;
    }
}

TEST(ClassicGraf, CharactersClipDimAndStayInsideTheSetForHighCodes) {
    Rig rig;
    GrafPort port;
    OpenClean(&port);
    port.portRect = Rect{0, 0, 100, 100};
    SetOrigin(50, 50);
    PenColor(14);
    BackColor(1);
    MoveTo(96, 10);  // half outside the port
    DrawChar(1);
    const uint8_t *glyph = GetCharSetAddr() + 8;
    EXPECT_EQ(glyph[0], 0x3C);
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 8; ++b) {
            const int want = b < 4 ? ((glyph[k] & (0x80 >> b)) ? 14 : 1) : 0;
            EXPECT_EQ(rig.Pixel(146 + b, 60 + k), want) << k << "," << b;
        }
    // Codes 128-255 draw from a defined part of the set (blank).
    MoveTo(0, 30);
    DrawChar(0xE9);
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 8; ++b) EXPECT_EQ(rig.Pixel(50 + b, 80 + k), 1);
    // The dimmed face keeps every other pixel; OR mode leaves clear bits.
    PenMode(kOr);
    TextFace(1);
    MoveTo(20, 40);
    DrawChar('M');
    const uint8_t *m = GetCharSetAddr() + 'M' * 8;
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 8; ++b) {
            const uint8_t row = m[k] & (k % 2 == 0 ? 0xAA : 0x55);
            EXPECT_EQ(rig.Pixel(70 + b, 90 + k), (row & (0x80 >> b)) ? 14 : 0);
        }
}

TEST(ClassicGraf, SaveAreasNestAndRestoreExactly) {
    Rig rig(18);
    GrafPort port;
    OpenClean(&port);
    EXPECT_EQ(SaveAreaOffset(), 38912);
    for (int i = 0; i < 40; ++i)
        FillRect(Rect{static_cast<int16_t>(i * 9), static_cast<int16_t>(i * 13), 480, 640}, i % 16);
    const uint64_t before = rig.m.planar.Hash();
    const Rect outer{13, 21, 203, 307}, inner{50, 61, 90, 133};
    ASSERT_TRUE(SaveScreen(outer));
    FillRect(outer, 3);
    const uint64_t middle = rig.m.planar.Hash();
    ASSERT_TRUE(SaveScreen(inner));  // a menu page over a save-under window
    FillRect(inner, 12);
    EXPECT_EQ(SaveDepth(), 2);
    ASSERT_TRUE(RestoreScreen(inner));
    EXPECT_EQ(rig.m.planar.Hash(), middle);
    ASSERT_TRUE(RestoreScreen(outer));
    EXPECT_EQ(rig.m.planar.Hash(), before);
    // More than the off-screen memory holds is refused, not wrapped.
    EXPECT_FALSE(SaveScreen(Rect{0, 0, 400, 640}));
    EXPECT_EQ(SaveDepth(), 0);
    EXPECT_EQ(rig.m.planar.Hash(), before);
}

TEST(ClassicGraf, CopyBitsNibblesClippingAndMemoryBitmaps) {
    Rig rig;
    GrafPort port;
    OpenClean(&port);
    // A 5x2 memory bitmap: colours 1..5 and 6..10.
    uint8_t bits[2][4] = {{0x12, 0x34, 0x50, 0xAA}, {0x67, 0x89, 0xA0, 0xAA}};
    BitMap mem;
    mem.baseAddr = 0x1234;
    mem.rowBytes = 4;
    mem.bounds = Rect{0, 0, 2, 5};
    mem.bits = &bits[0][0];
    // From an odd source column; the source rectangle reaches past the
    // bitmap, which is not read.
    CopyBits(mem, screenBits(), Rect{0, 1, 4, 9}, Rect{10, 20, 14, 28}, 0);
    EXPECT_EQ(rig.m.planar.Ascii(20, 10, 5, 2), "23450\n789A0\n");
    EXPECT_EQ(rig.Pixel(20, 12), 0);
    // A port over a memory bitmap: replace mode whatever the pen mode, held
    // to the bitmap's own bounds though the port rectangle is the screen's.
    port.portBits = mem;
    port.portRect = screenBits().bounds;
    PenMode(kXor);
    PenColor(0xF);
    FillRect(Rect{0, 3, 50, 50}, 0xF);
    EXPECT_EQ(bits[0][0], 0x12);
    EXPECT_EQ(bits[0][1], 0x3F);
    EXPECT_EQ(bits[0][2], 0xF0);
    EXPECT_EQ(bits[1][1], 0x8F);
    EXPECT_EQ(bits[1][2], 0xF0);
    EXPECT_EQ(bits[1][3], 0xAA) << "past the bitmap's width";
}

}  // namespace
}  // namespace qel::classic
