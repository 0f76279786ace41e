// Fonts and text: control codes in both configurations, line breaking,
// justified text boxes with their |r| rectangles, dimmed text, Display.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/art_fixture.h"
#include "fixtures/rig.h"
#include "text/text.h"

namespace qel::interp {
namespace {

using testing::GlyphSpec;
using testing::MakeFont;
using testing::Rig;
using V = std::vector<int16_t>;

struct TextRig : Rig {
    Text text;
    explicit TextRig(bool debug = false) : text(memory, faults, graphics, resources, debug) {
        // Font 0: A 3 wide, B 4, | 1, space 2, C 8; font 1: A 6, B 7, taller.
        resources.data[{kFontResType, 0}] = MakeFont(8, {{'A', {"###", "#.#"}},
                                                         {'B', {"####", "#..#"}},
                                                         {'|', {"#", "#"}},
                                                         {' ', {"..", ".."}},
                                                         {'C', {"########", "########"}}});
        resources.data[{kFontResType, 1}] = MakeFont(12, {{'A', {"######"}}, {'B', {"#######"}}});
        std::memset(graphics.visualMap(), 200, video::kMapBytes);
        text.RSetFont(0);
        text.textColors = {7, 14};
        text.textFonts = {0, 1};
        graphics.PenColor(3);
    }
    uint8_t Vis(int x, int y) { return graphics.visualMap()[y * 320 + x]; }
    // Colours of row `y` from x 0 to n - 1 ('.' for the background).
    std::string Row(int y, int n) {
        std::string s;
        for (int x = 0; x < n; ++x) {
            const uint8_t v = Vis(x, y);
            s += v == 200 ? '.' : v == 3 ? 'd' : v == 14 ? 'e' : v == 7 ? 's' : '?';
        }
        return s;
    }
    uint16_t NearText(const std::string &s) {
        const uint16_t a = memory.NewPtr(static_cast<uint16_t>(s.size() + 1));
        std::memcpy(memory.Near(a, static_cast<uint16_t>(s.size() + 1)), s.c_str(), s.size() + 1);
        return a;
    }
};

TEST(TextCodes, MeasureAndDrawInBothConfigurations) {
    struct Case {
        const char *text;
        int width;
        const char *row0;  // the first glyph row as drawn, release configuration
        int debugPanic;    // 0: the same in the debug configuration
    };
    const Case cases[] = {
        {"A|c1|B", 7, "dddeeee.", 0},
        {"A|c0|B|c|A", 10, "dddssssddd.", 0},
        {"||", 1, "d.", 0},
        {"A|f1|A", 9, "ddddddddd.", 0},
        {"A|f1|B|f|A", 13, "ddddddddddddd.", 0},
        {"A|x|B", 7, "ddddddd.", kPanicCodeUnknown},
        {"A|cz|B", 7, "ddddddd.", kPanicCodeLetter},
        {"A|c5|B", 7, "ddddddd.", kPanicCodeColour},
        {"A|f7|B", 7, "ddddddd.", kPanicCodeFont},
        {"A|c12junk|B", 7, "ddddddd.", kPanicCodeColour},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TextRig r;
        EXPECT_EQ(r.text.RTextWidth(c.text, 0, static_cast<int>(std::strlen(c.text)), 0), c.width);
        r.text.RSetFont(0);
        r.graphics.RMoveTo(0, 0);
        r.text.RDrawText(c.text, 0, static_cast<int>(std::strlen(c.text)), 0, 3);
        const std::string want = c.row0;
        EXPECT_EQ(r.Row(0, static_cast<int>(want.size())), want);
        EXPECT_EQ(r.graphics.Current().pen().h, c.width);
        TextRig d(true);
        d.graphics.RMoveTo(0, 0);
        if (c.debugPanic == 0) {
            d.text.RDrawText(c.text, 0, static_cast<int>(std::strlen(c.text)), 0, 3);
            EXPECT_EQ(d.Row(0, static_cast<int>(want.size())), want);
            continue;
        }
        try {
            d.text.RDrawText(c.text, 0, static_cast<int>(std::strlen(c.text)), 0, 3);
            ADD_FAILURE() << "no fatal error";
        } catch (const InterpFault &f) {
            EXPECT_EQ(f.number, c.debugPanic);
        }
    }
    // The measure leaves the port on the last |f| font.
    TextRig r;
    r.text.RTextWidth("A|f1|A", 0, 6, 0);
    EXPECT_EQ(r.graphics.GetFont(), 1);
    EXPECT_EQ(r.graphics.GetPointSize(), 12);
}

TEST(TextCodes, CharactersOutsideTheFontAndDimmedText) {
    TextRig r;
    EXPECT_EQ(r.text.RCharWidth('Z'), 0);  // inside the range, no record
    EXPECT_EQ(r.text.RCharWidth(200), 0);  // beyond the limit
    EXPECT_EQ(r.text.CharHeight(200), 0);
    r.graphics.RMoveTo(0, 4);
    r.text.RDrawChar(200);
    EXPECT_EQ(r.graphics.Current().pen().h, 0);
    // A record offset past the resource's end counts as no record.
    testing::Put16(r.resources.data[{kFontResType, 0}], 6 + 2 * 'A', 0xFFF0);
    EXPECT_EQ(r.text.RCharWidth('A'), 0);

    // Dimmed: even screen rows keep the 0x55 columns, odd rows 0xAA.
    r.graphics.RTextFace(1);
    r.graphics.RMoveTo(0, 10);
    r.text.RDrawChar('C');
    EXPECT_EQ(r.Row(10, 8), ".d.d.d.d");
    EXPECT_EQ(r.Row(11, 8), "d.d.d.d.");
    // Pen mode 1 erases the cell first.
    r.graphics.RTextFace(0);
    r.graphics.RBackColor(7);
    r.graphics.RPenMode(1);
    r.graphics.RMoveTo(0, 20);
    r.text.RDrawChar('B');
    EXPECT_EQ(r.Row(21, 5), "dssd.");
    EXPECT_EQ(r.Row(27, 5), "ssss.");
}

TEST(TextBreak, GetLongest) {
    struct Case {
        const char *text;
        int width;
        int count;
        size_t next;
    };
    const Case cases[] = {
        {"AB\rAB", 10, 2, 3},     {"AB\nAB", 10, 2, 3},     {"AB\r\nAB", 10, 2, 4},
        {"AB\n\rAB", 10, 2, 4},   {"AB\n\r\nAB", 10, 2, 3},  // the CR belongs to the next line end
        {"AB AB AB", 10, 2, 3},   {"AB  AB AB", 10, 3, 4},   // the break is the last space; more spaces skipped
        {"AB AB   AB", 16, 5, 8}, {"ABABAB", 10, 3, 3},      // a word wider than the width is split
        {"AB", 10, 2, 2},         {"AB AB", 10, 2, 3},       // the end of the text past the width breaks too
        {"A", 0, 1, 1},                                      // at least one character a line
    };
    for (const Case &c : cases) {
        TextRig r;
        size_t at = 0;
        EXPECT_EQ(r.text.GetLongest(c.text, at, c.width, 0), c.count) << c.text;
        EXPECT_EQ(at, c.next) << c.text;
    }
}

TEST(TextBox, JustifiedLinesAndHeights) {
    struct Case {
        int justify;
        int line1Left, line1Right, line2Left, line2Right;
    };
    // Box 30 wide at x 10: "AB" is 7 wide, "A" 3.
    for (const Case &c : {Case{0, 10, 16, 10, 12}, Case{1, 21, 27, 23, 25}, Case{-1, 33, 39, 37, 39}}) {
        TextRig r;
        r.text.RTextBox("AB\nA", false, {20, 10, 60, 40}, c.justify, 0);
        auto extent = [&](int y, int &l, int &rr) {
            l = 320, rr = -1;
            for (int x = 0; x < 320; ++x)
                if (r.Vis(x, y) != 200) l = std::min(l, x), rr = std::max(rr, x);
        };
        int l, rr;
        extent(20, l, rr);
        EXPECT_EQ(l, c.line1Left) << c.justify;
        EXPECT_EQ(rr, c.line1Right) << c.justify;
        extent(28, l, rr);  // the second line one point size lower
        EXPECT_EQ(l, c.line2Left) << c.justify;
        EXPECT_EQ(rr, c.line2Right) << c.justify;
    }
    TextRig r;
    EXPECT_EQ(r.text.RTextSize("AB\nA", 0, 0), (Rect{0, 0, 16, 7}));  // shrunk to the longest
    EXPECT_EQ(r.text.RTextSize("AB\nA", 0, 100), (Rect{0, 0, 16, 100}));
    EXPECT_EQ(r.text.RTextSize("AB|f1|A", 0, -1), (Rect{0, 0, 12, 13}));  // one line, tallest font
    EXPECT_EQ(r.text.GetHighest("|f1|A", 5, 0), 12);
    EXPECT_EQ(r.graphics.GetFont(), 0);  // restored
}

TEST(TextBox, MarkedRectanglesEvenWhenDense) {
    struct Case {
        const char *text;
        std::vector<Rect> want;  // global: the screen port's origin is 0, 0
    };
    const Case cases[] = {
        {"|r|AB|r| A", {{20, 10, 28, 17}}},
        {"|r||r||r||r|", {{20, 10, 28, 10}, {20, 10, 28, 10}}},
        {"|r|A|r||r|B|r||r|A|r|", {{20, 10, 28, 13}, {20, 13, 28, 17}, {20, 17, 28, 20}}},
        {"AB", {}},
        {"|r|AB", {}},  // an unclosed rectangle is no rectangle
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TextRig r;
        const uint16_t list = r.text.RTextBox(c.text, false, {20, 10, 60, 100}, 0, 0);
        if (c.want.empty()) {
            EXPECT_EQ(list, 0);
            continue;
        }
        ASSERT_NE(list, 0);
        const uint8_t *d = r.memory.Near(list, static_cast<uint16_t>(c.want.size() * 8 + 2));
        for (size_t k = 0; k < c.want.size(); ++k) {
            const Rect got{static_cast<int16_t>(ReadU16(d + 8 * k)), static_cast<int16_t>(ReadU16(d + 8 * k + 2)),
                           static_cast<int16_t>(ReadU16(d + 8 * k + 4)), static_cast<int16_t>(ReadU16(d + 8 * k + 6))};
            EXPECT_EQ(got, c.want[k]) << k;
        }
        EXPECT_EQ(ReadU16(d + 8 * c.want.size()), 0x7777);
        // The block holds the whole list: the next block starts after it.
        const uint16_t next = r.memory.NewPtr(2);
        EXPECT_GE(next, list + c.want.size() * 8 + 2);
    }
}

TEST(TextDisplay, SaveAndRestoreTheBox) {
    TextRig r;
    const uint64_t before = r.graphics.VisualHash();
    const uint16_t s = r.NearText("AB AB");
    const uint16_t handle = r.text.KDisplay(V{static_cast<int16_t>(s), 100, 30, 40, 102, 14, 103, 9, 107}, 0);
    ASSERT_NE(handle, 0);
    EXPECT_NE(r.graphics.VisualHash(), before);
    EXPECT_EQ(r.Vis(30, 40), 14);      // A at the pen in colour 14
    EXPECT_EQ(r.Vis(30 + 3, 41), 14);  // then B
    EXPECT_EQ(r.Vis(29, 40), 200);
    EXPECT_EQ(r.Vis(31, 45), 9);                     // the box filled with the back colour
    EXPECT_EQ(r.video.screen()[40 * 320 + 30], 14);  // shown
    EXPECT_EQ(r.graphics.Current().penColor(), 3);   // the port restored
    r.text.KDisplay(V{static_cast<int16_t>(s), 108, static_cast<int16_t>(handle), 102, 5}, 0);
    EXPECT_EQ(r.graphics.VisualHash(), before);
    EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
    // A dead handle: nothing drawn, nothing restored.
    const uint64_t now = r.graphics.VisualHash();
    r.text.KDisplay(V{static_cast<int16_t>(s), 108, static_cast<int16_t>(handle)}, 0);
    r.text.KDisplay(V{static_cast<int16_t>(s), 108, 12345}, 0);
    EXPECT_EQ(r.graphics.VisualHash(), now);

    // The box is kept on the screen; 121 leaves the screen alone.
    r.video.ClearCalls();
    r.text.KDisplay(V{static_cast<int16_t>(s), 100, 310, 195, 121}, 0);
    EXPECT_EQ(r.Vis(320 - 16, 192), 0);  // Display draws in pen colour 0 by default
    for (const auto &c : r.video.calls()) EXPECT_NE(c.fn, video::Fn::ShowBits);
    // Text resources through the far-text hook.
    r.text.getFarText = [](int module, int number) { return module == 5 && number == 2 ? "B" : ""; };
    r.text.KDisplay(V{5, 2, 100, 0, 100}, 0);
    EXPECT_EQ(r.Vis(0, 101), 0);
    EXPECT_EQ(r.Vis(3, 101), 0);
}

TEST(TextKernels, TextSizeColorsFonts) {
    TextRig r;
    const uint16_t rect = r.memory.NewPtr(8);
    const uint16_t s = r.NearText("ABABABABAB");
    r.text.KTextSize(V{static_cast<int16_t>(rect), static_cast<int16_t>(s), 0, 10});
    const uint8_t *d = r.memory.Near(rect, 8);
    EXPECT_EQ(ReadU16(d + 4), 8 * 5);  // ABA, BA, BA, BA, B
    EXPECT_EQ(ReadU16(d + 6), 10);
    r.text.KTextColors(V{1, 2, 3});
    EXPECT_EQ(r.text.textColors, (std::vector<uint8_t>{1, 2, 3}));
    r.text.KTextFonts(V{4});
    EXPECT_EQ(r.text.textFonts, (std::vector<int16_t>{4}));
    // A missing font leaves the port as it is.
    r.text.RSetFont(55);
    EXPECT_EQ(r.graphics.GetFont(), 0);
}

TEST(KitFonts, OurFontsLoadAndDraw) {
    for (int number : {0, 999}) {
        const std::string path = std::string(QEL_SOURCE_DIR) + "/kit/fonts/" + std::to_string(number) + ".fon";
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<uint8_t> file(70000);
        file.resize(std::fread(file.data(), 1, file.size(), f));
        std::fclose(f);
        ASSERT_GT(file.size(), 2u);
        EXPECT_EQ(file[0], kFontResType);
        TextRig r;
        r.resources.data[{kFontResType, static_cast<uint16_t>(number)}] =
            std::vector<uint8_t>(file.begin() + 2 + file[1], file.end());
        r.text.RSetFont(number);
        EXPECT_EQ(r.graphics.GetPointSize(), 8);
        for (int c = 0x20; c < 0x7F; ++c) EXPECT_GT(r.text.RCharWidth(c), 0) << number << " " << c;
        EXPECT_GT(r.text.RCharWidth(0x18), 0);  // the scroll arrows
        if (number == 999)
            EXPECT_EQ(r.text.RStringWidth("il"), r.text.RStringWidth("MW"));
        else
            EXPECT_LT(r.text.RStringWidth("il"), r.text.RStringWidth("MW"));
        r.graphics.RMoveTo(0, 0);
        r.text.DrawString("Hello");
        int set = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 40; ++x) set += r.Vis(x, y) == 3;
        EXPECT_GT(set, 20) << number;
    }
}

}  // namespace
}  // namespace qel::interp
