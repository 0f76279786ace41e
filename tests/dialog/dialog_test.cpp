// Controls: the edit field's keys and limits, the cursor, highlighting,
// dimmed buttons and the selector list's current line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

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
        dialogs.events = &events;
        dialogs.idle = [this] { Ticks(1); };
        dialogs.inputMayArrive = [this] { return !script.done(); };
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
        {"code 255 inserted", "abc", 3, 20, 100, {kEvKeyDown, 255, {}}, "abc\xff", 4},
        {"code 256 is not a byte", "abc", 3, 20, 100, {kEvKeyDown, 256, {}}, "abc", 3},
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

TEST(EditText, CursorBlinksEvery30TicksWhenNothingChanges) {
    DialogRig r;
    r.SetText("ab");
    const Rect field{20, 10, 30, 100};
    r.dialogs.DrawCursor(field, "ab", 1);
    const EditEvent none{0, 0, {}};
    // Each row: ticks waited before the call, the cursor shown after it.
    const std::pair<uint32_t, bool> steps[] = {{1, true},  {28, true}, {1, false}, {10, false},
                                               {20, true}, {29, true}, {1, false}};
    for (const auto &[wait, shown] : steps) {
        r.Ticks(wait);
        SCOPED_TRACE(r.chip.sysTicks());
        EXPECT_EQ(r.dialogs.EditText(field, r.buf, 1, 10, none), 1);
        EXPECT_EQ(r.dialogs.cursorShown(), shown);
        // The cursor cell under the second character: inverted while shown.
        EXPECT_EQ(r.Vis(15, 33) != r.Vis(30, 33), shown);
    }
}

// The alert box: drawn centred on the screen in white with a frame, taken
// down again with the screen as it was; Enter answers 1 and Esc 0, clicks
// and other keys are discarded, and without any input to come it ends as
// Enter would.
TEST(Alert, DrawnAnsweredByEnterOrEscAndTakenDown) {
    struct Case {
        const char *name;
        const char *script;
        int answer;
        uint32_t notBefore;  // the tick the answering key arrives
    };
    const Case cases[] = {
        {"enter", "3 key 13\n", 1, 3},
        {"esc", "3 key 27\n", 0, 3},
        {"click stays open, then esc", "2 mouse 160 100 1\n4 mouse 160 100 0\n8 key 27\n", 0, 8},
        {"other keys discarded", "2 key 97\n3 key 32\n6 key 13\n", 1, 6},
        {"no input at all", "", 1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        DialogRig r;
        ASSERT_TRUE(r.script.Parse(k.script, nullptr));
        r.graphics.RSetPort(r.graphics.screenPort());
        r.graphics.RFillRect(kScreenBounds, kMaskVisual, 7, 0, 0);
        const std::vector<uint8_t> before(r.graphics.visualMap(), r.graphics.visualMap() + 320 * 200);
        // "Hello" is 20 by 8 pixels: the box is 28 by 16, centred on the
        // screen (rows 92-107, columns 146-173).
        std::vector<uint8_t> during;
        std::string logged;
        r.dialogs.log = [&](const std::string &t) { logged = t; };
        r.dialogs.idle = [&] {
            if (during.empty()) during.assign(r.graphics.visualMap(), r.graphics.visualMap() + 320 * 200);
            r.Ticks(1);
        };
        EXPECT_EQ(r.dialogs.DoAlert("Hello"), k.answer);
        EXPECT_GE(r.chip.sysTicks(), k.notBefore);
        EXPECT_EQ(logged, "Hello");
        ASSERT_FALSE(during.empty());
        auto at = [&](int x, int y) { return during[size_t(y) * 320 + size_t(x)]; };
        EXPECT_EQ(at(146, 92), 0);    // frame
        EXPECT_EQ(at(173, 107), 0);   // frame
        EXPECT_EQ(at(147, 93), 255);  // margin
        EXPECT_EQ(at(150, 96), 0);    // the text's first letter
        EXPECT_EQ(at(145, 92), 7);    // outside
        EXPECT_EQ(at(174, 108), 7);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), r.graphics.visualMap())) << "screen restored";
        EXPECT_EQ(r.graphics.RGetPort(), r.graphics.screenPort()) << "port restored";
    }
}

TEST(Alert, TallTextIsWrappedTo300Pixels) {
    DialogRig r;
    r.graphics.RSetPort(r.graphics.wmgrPort);
    // 130 letters wrap into lines of 78 at 310 pixels: 2 lines, 16 high.
    const Rect two = r.dialogs.AlertRect(std::string(130, 'a'));
    EXPECT_EQ(two.bottom - two.top, 16);
    // 13 lines of 78 at 310 pixels are 104 high: wrapped again to 300.
    const Rect tall = r.dialogs.AlertRect(std::string(1000, 'a'));
    EXPECT_EQ(tall.right - tall.left, 300);
    EXPECT_EQ(tall.left, 10);  // centred: (320 - 300) / 2
}

TEST(ErrorWait, AKeyOrAClickEndsIt) {
    const std::pair<const char *, uint16_t> cases[] = {{"2 mouse 10 10 1\n", kMouseDown}, {"2 key 120\n", kKeyDown}};
    for (const auto &[script, type] : cases) {
        SCOPED_TRACE(script);
        DialogRig r;
        ASSERT_TRUE(r.script.Parse(script, nullptr));
        EXPECT_EQ(r.dialogs.WaitForPress(true).type, type);
    }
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

// The kit's selector file gives the control properties the numbers the
// controls read; none of them may be an object header selector (0-2).
TEST(Controls, TheKitsSelectorFileNamesTheControlsProperties) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/kit/selector");
    std::map<std::string, int> kit;
    for (std::string name; in >> name;) {
        int n = 0;
        if (in >> n) kit[name] = n;
        in.clear();
    }
    const std::pair<const char *, uint16_t> controls[] = {
        {"nsTop", ctl::kRect},         {"text", ctl::kText},       {"mode", ctl::kMode},     {"state", ctl::kState},
        {"font", ctl::kFont},          {"type", ctl::kType},       {"cursor", ctl::kCursor}, {"max", ctl::kMax},
        {"view", ctl::kView},          {"loop", ctl::kLoop},       {"cel", ctl::kCel},       {"lines", ctl::kLines},
        {"entrySize", ctl::kEntryLen}, {"topEntry", ctl::kBuffer},
    };
    for (const auto &[name, number] : controls) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kit.count(name));
        EXPECT_EQ(kit[name], number);
        EXPECT_GT(number, 2);
    }
}

// Start-up's InitDialog reads font 0 and locks it; a game without one
// runs on.
TEST(InitDialog, LocksFontZeroWhenThereIsOne) {
    DialogRig r;
    r.dialogs.InitDialog();
    EXPECT_EQ(r.resources.locked, (std::set<std::pair<uint8_t, uint16_t>>{{kFontResType, 0}}));
    DialogRig none;
    none.resources.data.erase({kFontResType, 0});
    none.dialogs.InitDialog();
    EXPECT_TRUE(none.resources.locked.empty());
}

}  // namespace
}  // namespace qel::interp
