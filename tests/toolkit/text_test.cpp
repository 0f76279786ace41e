// Text: sizes and word wrap, boxes, dimming, transparency and clipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/toolkit_rig.h"
#include "toolkit/text.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

// Checks line breaking, text measurement and glyph drawing, counting in the fixed font's cells of
// 8 by 8 pixels. This helper calls GetLongest until the text is used up; each call returns how
// many characters to show and moves the pointer past them and the break, so the start is saved
// first. The drawing tests use a font of solid letters, so that counting pen-coloured pixels shows
// how many letters were drawn and where. Tests that draw build a fresh rig per case or block,
// which keeps earlier pixels and pen settings out of the counts.
std::vector<std::string> Lines(const char *text, int width) {
    std::vector<std::string> out;
    const char *p = text;
    while (*p != 0) {
        const char *start = p;
        const int n = GetLongest(&p, width);
        out.emplace_back(start, static_cast<size_t>(n));
        if (out.size() > 100) break;  // no progress
    }
    return out;
}

using V = std::vector<std::string>;

TEST(ToolkitText, LinesBreakAtBlanksCutLongWordsAndHonourBreaks) {
    struct Case {
        const char *text;
        int width;
        V lines;
    } cases[] = {
        {"one two three", 48, {"one", "two", "three"}},
        {"abcdefghij", 40, {"abcde", "fghij"}},
        {"ab\r\ncd", 80, {"ab", "cd"}},
        {"ab\n\rcd", 80, {"ab", "cd"}},
        {"ab\r\rcd", 80, {"ab", "", "cd"}},
        {"abc def", 56, {"abc def"}},     // fits exactly
        {"abc def ", 56, {"abc def"}},    // the trailing blank ends the line
        {"ab   cd", 24, {"ab ", " cd"}},  // blanks in a row
        {"abc", 4, {"a", "b", "c"}},      // narrower than a character
        {"a b", 0, {"a", "", "b"}},
        {"ab cdefghijkl", 40, {"ab", "cdefg", "hijkl"}},
    };
    // At 40 pixels five characters fit. "ab cdefghijkl" breaks at the blank rather than after "ab
    // cd", and the long word is then cut into "cdefg" and "hijkl". Even at width 0 a line takes
    // one letter, so the loop moves on.
    for (const auto &c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text << " @" << c.width;
}

TEST(ToolkitText, TextSizeOfOneLineAndOfWrappedText) {
    Rig rig;
    struct Case {
        const char *text;
        int width;
        Rect size;
    } cases[] = {
        {"fifteen chars!!", -1, Rect(0, 0, 120, 8)},
        {"one two three", 48, Rect(0, 0, 48, 24)},
        {"short", 0, Rect(0, 0, 40, 8)},  // width 0 shrinks to the widest line
        {"", 0, Rect(0, 0, 0, 0)},
    };
    for (const auto &c : cases) {
        Rect r;
        // Width -1 measures a single line, and a positive width is kept as given even when the
        // widest line is narrower: "three" needs 40 pixels, but the box stays 48.
        TextSize(&r, c.text, c.width);
        EXPECT_EQ(r, c.size) << c.text;
    }
    std::string longText(40, 'x');
    Rect r;
    // With width 0 the text still wraps at 240 pixels, or 30 characters, so two words of 40
    // letters give four lines of 8 pixels.
    TextSize(&r, (longText + " " + longText).c_str(), 0);
    EXPECT_EQ(r, Rect(0, 0, 240, 32));  // 30 + 10, then 30 + 10
}

struct BlockFont : Rig {
    BlockFont() {
        const uint8_t full[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // The letters are solid blocks of 64 pixels, while a blank keeps its ordinary glyph and
        // adds nothing in the pen colour.
        for (int c = 'a'; c <= 'z'; ++c) SetGlyph(c, full);
        PenColor(9);
        BackColor(2);
    }
};

TEST(ToolkitText, TextBoxJustifiesEachLine) {
    struct Case {
        int justification;
        int firstX;
    } cases[] = {{0, 100}, {7, 100}, {1, 112}, {-1, 124}};
    // The box is 48 pixels wide and "one" takes 24: centred it starts at 100 + 12, right-justified
    // at 148 - 24. The unknown value 7 falls back to the left.
    for (const auto &c : cases) {
        BlockFont rig;
        TextBox("one two three", 0, Rect(100, 50, 148, 60), c.justification);
        EXPECT_TRUE(rig.All(Rect(c.firstX, 50, c.firstX + 24, 58), 9)) << c.justification;
        EXPECT_EQ(rig.Count(Rect(0, 50, 320, 58), 9), 24 * 8) << c.justification;
        // Lines below the box are drawn all the same.
        EXPECT_EQ(rig.Count(Rect(0, 66, 320, 74), 9), 40 * 8) << c.justification;
    }
}

TEST(ToolkitText, OldTextBoxBreaksAtControlsAndAddsOne) {
    BlockFont rig;
    OTextBox("ab\r\ncd", 6, Rect(10, 10, 200, 40), 0);
    // Text starts one pixel inside the box, at 11, and two letters end at 27.
    EXPECT_TRUE(rig.All(Rect(11, 10, 27, 18), 9));
    EXPECT_EQ(rig.Count(Rect(0, 18, 320, 26), 9), 0);  // the empty line of CR LF
    EXPECT_TRUE(rig.All(Rect(11, 26, 27, 34), 9));
    BlockFont wrap;
    // "ab cd" in 32 pixels: "ab c" would reach 32, so it breaks at the blank.
    OTextBox("ab cd", 5, Rect(0, 0, 32, 40), 0);
    EXPECT_EQ(wrap.Count(Rect(0, 0, 320, 8), 9), 16 * 8);
    EXPECT_EQ(wrap.Count(Rect(0, 8, 320, 16), 9), 16 * 8);
}

TEST(ToolkitText, DimmedTransparentClippedAndHighCodes) {
    {
        BlockFont rig;
        TextFace(1);
        MoveTo(0, 0);
        DrawChar('a');
        // Dimming keeps the glyph pixels where x + y is even and leaves the ground colour at the
        // others.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(rig.At(x, y), ((x + y) % 2 == 0) ? 9 : 2) << x << "," << y;
    }
    {
        BlockFont rig;
        const uint8_t bar[8] = {0, 0, 0, 0xFF, 0, 0, 0, 0};
        SetGlyph('q', bar);
        PenMode(1);
        FillRect(Rect(0, 0, 8, 8), 6);
        MoveTo(0, 0);
        DrawChar('q');
        EXPECT_EQ(rig.Count(Rect(0, 0, 8, 8), 9), 8);
        // In this mode the glyph's clear pixels are not painted: the bar covers 8 of the 64 and
        // the fill survives in the other 56.
        EXPECT_EQ(rig.Count(Rect(0, 0, 8, 8), 6), 56);
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen, Point(8, 0));
    }
    {
        BlockFont rig;
        GrafPort port;
        OpenPort(&port);
        // The new port has its own pen, so the colour set by the fixture must be set again.
        PenColor(9);
        port.portRect = Rect(0, 0, 13, 20);
        SetOrigin(Point(50, 50));
        MoveTo(8, 2);
        DrawString("zz");  // crosses the right edge at local x 13
        // The first letter spans local x 8 to 16 and is cut at 13, leaving 5 columns of 8 rows;
        // the second lies wholly outside.
        EXPECT_EQ(rig.Count(Rect(0, 0, 320, 200), 9), 5 * 8);
        EXPECT_TRUE(rig.All(Rect(58, 52, 63, 60), 9));
    }
    {
        Rig rig;
        PenColor(9);
        BackColor(2);
        MoveTo(0, 0);
        // Where char is signed these bytes are negative, yet each must still take one cell of 8
        // pixels in the ground colour.
        DrawString("\xC3\xA9");  // UTF-8 bytes: blank glyphs, no read past the font
        EXPECT_TRUE(rig.All(Rect(0, 0, 16, 8), 2));
    }
}

}  // namespace
}  // namespace qel::toolkit
