// Controls: the edit field's keys and limits, the cursor, highlighting,
// dimmed buttons and the selector list's current line.
#include <gtest/gtest.h>

#include <cstring>

#include "dialog/dialog.h"
#include "fixtures/art_fixture.h"
#include "fixtures/rig.h"
#include "window/window.h"

namespace qel::interp {
namespace {

using testing::Rig;

struct DialogRig : Rig {
    Text text{memory, faults, graphics, resources};
    Views views{faults, graphics, resources, &palettes};
    Windows windows{memory, faults, graphics, text};
    Dialogs dialogs{memory, faults, graphics, text, views};
    MapObjects c;
    uint16_t buf = 0;
    DialogRig() {
        // Font 0: every letter 4 wide, 8 high.
        std::vector<testing::GlyphSpec> g;
        for (int ch = 32; ch < 128; ++ch) g.push_back({char(ch), {"####", "####"}});
        resources.data[{kFontResType, 0}] = testing::MakeFont(8, g);
        windows.InitWindow();
        windows.MakePicWindow();
        text.RSetFont(0);
        buf = memory.NewPtr(64);
        dialogs.ticks = [this] { return chip.sysTicks(); };
    }
    void SetText(const std::string &s) { std::memcpy(memory.Near(buf, 64), s.c_str(), s.size() + 1); }
    std::string GetText() { return text.NearString(buf); }
    uint8_t Vis(int x, int y) { return graphics.visualMap()[y * 320 + x]; }  // screen coordinates
    // The control's rectangle: four properties in a row from kRect on.
    void GiveRect(uint16_t control, Rect rect) {
        c.Give(control, ctl::kRect, uint16_t(rect.top), 4);
        c.Set(control, ctl::kRect, uint16_t(rect.left), 1);
        c.Set(control, ctl::kRect, uint16_t(rect.bottom), 2);
        c.Set(control, ctl::kRect, uint16_t(rect.right), 3);
    }
};

TEST(EditText, KeysAndLimits) {
    struct Case {
        const char *name;
        std::string before;
        int cursor, size, right;  // the field is columns 0..right, rows 0..10
        EditEvent ev;
        std::string after;
        int pos;
    };
    const Case cases[] = {
        {"insert at cursor", "abc", 1, 20, 100, {kEvKeyDown, 'x', {}}, "axbc", 2},
        {"backspace", "abc", 2, 20, 100, {kEvKeyDown, 8, {}}, "ac", 1},
        {"backspace at 0 deletes nothing", "abc", 0, 20, 100, {kEvKeyDown, 8, {}}, "abc", 0},
        {"delete at cursor", "abc", 1, 20, 100, {kEvKeyDown, 0x5300, {}}, "ac", 1},
        {"delete at the end", "abc", 3, 20, 100, {kEvKeyDown, 0x5300, {}}, "abc", 3},
        {"ctrl-c empties", "abc", 2, 20, 100, {kEvKeyDown, 3, {}}, "", 0},
        {"home", "abc", 2, 20, 100, {kEvKeyDown, 0x4700, {}}, "abc", 0},
        {"end", "abc", 0, 20, 100, {kEvKeyDown, 0x4F00, {}}, "abc", 3},
        {"left at 0", "abc", 0, 20, 100, {kEvKeyDown, 0x4B00, {}}, "abc", 0},
        {"right at the end", "abc", 3, 20, 100, {kEvKeyDown, 0x4D00, {}}, "abc", 3},
        {"size reached", "abc", 3, 4, 100, {kEvKeyDown, 'x', {}}, "abc", 3},
        {"width filled", "abc", 3, 20, 16, {kEvKeyDown, 'x', {}}, "abc", 3},
        {"control code below 32", "abc", 1, 20, 100, {kEvKeyDown, 5, {}}, "abc", 1},
        {"mouse between characters", "abcd", 0, 20, 100, {kEvMouseDown, 0, {Point{2, 9}}}, "abcd", 2},
        {"mouse past the text", "abcd", 0, 20, 100, {kEvMouseDown, 0, {Point{2, 60}}}, "abcd", 4},
        {"mouse outside", "abcd", 1, 20, 100, {kEvMouseDown, 0, {Point{50, 9}}}, "abcd", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        DialogRig r;
        r.SetText(k.before);
        const Rect field{0, 0, 10, int16_t(k.right)};
        EXPECT_EQ(r.dialogs.EditText(field, r.buf, k.cursor, k.size, k.ev), k.pos);
        EXPECT_EQ(r.GetText(), k.after);
    }
}

TEST(EditControl, CursorDrawnMovedAndRemoved) {
    DialogRig r;
    r.SetText("ab");
    const uint16_t f = 1;
    r.GiveRect(f, Rect{20, 10, 30, 100});
    r.c.Give(f, ctl::kType, ctl::kEdit);
    r.c.Give(f, ctl::kState, ctl::kEnabled | ctl::kSelected);
    r.c.Give(f, ctl::kText, r.buf);
    r.c.Give(f, ctl::kCursor, 2);
    r.c.Give(f, ctl::kMax, 10);
    r.dialogs.DrawControl(r.c, f);
    ASSERT_TRUE(r.dialogs.cursorShown());
    // One pixel wide at the end of the text, one point size high.
    EXPECT_EQ(r.dialogs.cursorRect(), (Rect{20, 18, 28, 19}));

    const EditEvent home{kEvKeyDown, 0x4700, {}};
    r.dialogs.EditControl(r.c, f, &home);
    EXPECT_EQ(r.c.Get(f, ctl::kCursor), 0);
    EXPECT_EQ(r.dialogs.cursorRect(), (Rect{20, 10, 28, 14}));

    // Enter only removes the cursor; the bar is ignored.
    const EditEvent bar{kEvKeyDown, 124, {}};
    r.dialogs.EditControl(r.c, f, &bar);
    EXPECT_EQ(r.GetText(), "ab");
    const EditEvent enter{kEvKeyDown, 13, {}};
    r.dialogs.EditControl(r.c, f, &enter);
    EXPECT_FALSE(r.dialogs.cursorShown());
    EXPECT_EQ(r.GetText(), "ab");
    EXPECT_EQ(r.c.Get(f, ctl::kCursor), 0);

    // Not an edit field: nothing.
    r.c.Give(f, ctl::kType, ctl::kTextCtl);
    const EditEvent key{kEvKeyDown, 'z', {}};
    r.dialogs.EditControl(r.c, f, &key);
    EXPECT_EQ(r.GetText(), "ab");
}

TEST(Controls, HiliteInvertsAndDisabledButtonIsDimmed) {
    DialogRig r;
    const uint16_t b = 1;
    r.GiveRect(b, Rect{20, 10, 40, 60});
    r.c.Give(b, ctl::kType, ctl::kButton);
    r.c.Give(b, ctl::kState, ctl::kEnabled);
    r.SetText("OKOK");
    r.c.Give(b, ctl::kText, r.buf);
    r.dialogs.DrawControl(r.c, b);
    std::vector<uint8_t> enabled(r.graphics.visualMap(), r.graphics.visualMap() + 320 * 200);
    const int y = 20 + 10 + 5;  // a row inside the button (the port starts at row 10)
    const uint8_t before = r.Vis(11, y);
    r.dialogs.RHiliteControl(r.c, b);
    EXPECT_NE(r.Vis(11, y), before);
    r.dialogs.RHiliteControl(r.c, b);
    EXPECT_EQ(r.Vis(11, y), before);

    r.c.Give(b, ctl::kState, 0);
    r.dialogs.DrawControl(r.c, b);
    std::vector<uint8_t> disabled(r.graphics.visualMap(), r.graphics.visualMap() + 320 * 200);
    EXPECT_NE(enabled, disabled);
}

TEST(Controls, SelectorListHighlightsTheCurrentEntryUnlessPlain) {
    for (const int type : {ctl::kSelector, ctl::kSelectorPlain}) {
        SCOPED_TRACE(type);
        DialogRig r;
        // Three entries of 8 bytes; the second is current.
        std::memset(r.memory.Near(r.buf, 64), 0, 64);
        std::memcpy(r.memory.Near(r.buf, 64), "aa\0\0\0\0\0\0bb\0\0\0\0\0\0cc", 18);
        const uint16_t s = 1;
        r.GiveRect(s, Rect{20, 10, 80, 100});
        r.c.Give(s, ctl::kType, uint16_t(type));
        r.c.Give(s, ctl::kBuffer, r.buf);
        r.c.Give(s, ctl::kEntryLen, 8);
        r.c.Give(s, ctl::kLines, 3);
        r.c.Give(s, ctl::kCursor, uint16_t(r.buf + 8));
        r.dialogs.DrawControl(r.c, s);
        // Lines start under the up arrow (10 rows) and its frame (1): the
        // second line's right part holds no text, so it shows only the highlight.
        const int x = 90, firstLine = 10 + 20 + 11 + 1, second = firstLine + 8;
        const bool differs = r.Vis(x, firstLine) != r.Vis(x, second);
        EXPECT_EQ(differs, type == ctl::kSelector);
    }
}

}  // namespace
}  // namespace qel::interp
