// Modal dialogs driven by scripted keys and mouse: the message box's
// answers, GetLine, the edit field's keys, focus cycling and button
// tracking; the screen under a dialog comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/toolkit_rig.h"
#include "toolkit/dialog.h"

namespace qel::toolkit {
namespace {

using testing::Aborted;
using testing::Rig;

// "Save changes?" over " OK  " and " Cancel ": 126 x 35 content centred at
// (97, 82) and moved 10 down; OK spans x 101-145, Cancel 151-219, both at
// y 112-123; the close box is the frame's top-right 11 x 11 corner.
constexpr const char *kOkClick = "2 move 121 117\n2 down 0\n4 up 0\n";
constexpr const char *kCancelClick = "2 move 181 117\n2 down 0\n4 up 0\n";
constexpr const char *kCloseClick = "2 move 218 96\n2 down 0\n4 up 0\n";
constexpr const char *kEnter = "2 key 28 13\n";
constexpr const char *kEsc = "2 key 1 27\n";

TEST(ToolkitDialogs, MessageBoxAnswers) {
    const struct {
        const char *name, *script;
        int answer;
    } cases[] = {
        {"click OK", kOkClick, 2},
        {"Enter", kEnter, 2},
        {"click Cancel", kCancelClick, 3},
        {"Esc", kEsc, 1},
        {"close box", kCloseClick, 1},
        {"pressed on OK, released outside, then Esc", "2 move 121 117\n2 down 0\n4 move 121 160\n6 up 0\n9 key 1 27\n",
         1},
        {"a click outside the box is ignored", "2 move 10 190\n2 down 0\n3 up 0\n5 key 1 27\n", 1},
    };
    for (const auto &c : cases) {
        Rig rig(true, 640, c.script);
        const std::string before = rig.Snapshot();
        EXPECT_EQ(NAlert(" OK  | Cancel ", "Save changes?"), c.answer) << c.name;
        EXPECT_EQ(rig.Snapshot(), before) << c.name << ": the screen under the box";
    }
}

TEST(ToolkitDialogs, MessageBoxLimits) {
    {
        Rig rig(true, 640, kEnter);
        const std::string path(400, 'p');
        EXPECT_EQ(Alert("Can't open %s", path.c_str()), 2);  // cut to its room, not overrun
    }
    Rig rig(true, 640, kEnter);
    try {
        NAlert("a|b|c|d|e|f", "six");
        ADD_FAILURE() << "no abort";
    } catch (const Aborted &e) {
        EXPECT_STREQ(e.what(), "Too many buttons in messagebox");
    }
}

TEST(ToolkitDialogs, GetLineCopiesBackOnlyOnEnter) {
    char buffer[16] = "old";
    {
        Rig rig(true, 640, "2 key 30 97\n3 key 48 98\n4 key 1 27\n");
        EXPECT_EQ(GetLine("Name", buffer, 10), 0);
        EXPECT_STREQ(buffer, "old");
    }
    Rig rig(true, 640, "2 key 30 97\n3 key 48 98\n8 key 28 13\n");
    EXPECT_EQ(GetLine("Name", buffer, 10), 1);
    EXPECT_STREQ(buffer, "ab");  // the first character replaced the selected text
}

// An edit field of maximum 8 on "old", keys typed, then Enter much later.
std::string Typed(const std::string &keys) {
    Rig rig(true, 640, (keys + "60 key 28 13\n").c_str());
    char buffer[9] = "old";
    Dialog d(100, 30, nullptr);
    EditField f(4, 4, buffer, 8, 8);
    d.AddItem(&f);
    EXPECT_EQ(d.DoDialog(), 2);
    return buffer;
}

TEST(ToolkitDialogs, EditFieldKeys) {
    const char *home = "key 71 0\n", *end = "key 79 0\n", *left = "key 75 0\n", *right = "key 77 0\n",
               *del = "key 83 0\n", *bs = "key 14 8\n", *ctrlC = "key 46 3\n";
    // A key at `tick`, and a wait a tick later: the key leaves the BIOS
    // buffer before the next one comes (the virtual clock would otherwise
    // jump straight to the next key).
    auto at = [](int tick, const char *k) {
        return std::to_string(tick) + " " + k + std::to_string(tick + 1) + " wait\n";
    };
    auto chars = [](int tick, const char *s) {
        std::string out;
        for (const char *p = s; *p; ++p, tick += 2)
            out += std::to_string(tick) + " key 0 " + std::to_string(int(*p)) + "\n" + std::to_string(tick + 1) +
                   " wait\n";
        return out;
    };
    // Keys typed at once wait in the BIOS buffer, which gives the event
    // queue one a tick; a wait every tick keeps the clock from jumping
    // over those ticks (and so emptying the buffer) while nothing else is
    // due.
    auto burst = [](int tick, const char *s) {
        std::string out;
        for (const char *p = s; *p; ++p) out += std::to_string(tick) + " key 0 " + std::to_string(int(*p)) + "\n";
        for (int t = tick + 1; t < tick + 30; ++t) out += std::to_string(t) + " wait\n";
        return out;
    };
    const struct {
        const char *name;
        std::string keys;
        const char *text;
    } cases[] = {
        {"select-all replaced", chars(2, "x"), "x"},
        {"End then insert", at(2, end) + chars(4, "x"), "oldx"},
        {"a moving key drops what was typed ahead", "2 key 79 0\n" + burst(2, "x"), "old"},
        {"Home then insert", at(2, home) + chars(4, "x"), "xold"},
        {"Left, Left, Backspace", at(2, left) + at(4, left) + at(6, bs), "ld"},
        {"Home, Del", at(2, home) + at(4, del), "ld"},
        {"Right at the end, Backspace", at(2, right) + at(4, bs), "ol"},
        {"Ctrl-C then typing", at(2, ctrlC) + chars(4, "ab"), "ab"},
        // Typed faster than a key a tick: the ninth is refused and the keys
        // still waiting (a Backspace and a z) are dropped.
        {"full field drops the keys typed ahead", burst(2, std::string("123456789\bz").c_str()), "12345678"},
    };
    for (const auto &c : cases) EXPECT_EQ(Typed(c.keys), c.text) << c.name;
}

TEST(ToolkitDialogs, TabCyclesTheFocusPastDisabledItems) {
    const struct {
        const char *script;
        int focused;
    } cases[] = {
        {"2 key 15 9\n5 key 28 13\n", 0},              // the last added starts: Tab wraps to the first
        {"2 key 15 9\n3 key 15 9\n5 key 28 13\n", 2},  // then past the disabled one
        {"2 key 15 0\n5 key 28 13\n", 0},              // Shift-Tab goes back past it
    };
    for (const auto &c : cases) {
        Rig rig(true, 640, c.script);
        char a[5] = "", b[5] = "", z[5] = "";
        EditField f0(4, 4, a, 4), f1(4, 16, b, 4), f2(4, 28, z, 4);
        f1.state |= kStateDisabled;
        Dialog d(60, 44, "Tabs");
        EditField *fields[] = {&f0, &f1, &f2};
        for (EditField *f : fields) d.AddItem(f);
        EXPECT_EQ(d.focus, &f2);
        EXPECT_EQ(d.DoDialog(), 2);
        EXPECT_EQ(d.focus, fields[c.focused]) << c.script;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fields[i]->Focused(), i == c.focused);
    }
}

TEST(ToolkitDialogs, DefaultAndFocusedButtonsAreDrawnDoubleFramed) {
    Rig rig(true, 640, "30 key 1 27\n");
    Dialog d(100, 40, nullptr);
    PushButton ok(10, 10, "OK", 2, kButtonDefault), other(50, 10, "No", 3, kButtonExit);
    d.AddItem(&ok);
    d.AddItem(&other);  // takes the focus: it is drawn as the default
    d.size = Rect(0, 0, 100, 40);
    CenterRect(&d.size);
    d.size.Offset(0, 10);
    d.OpenDialog();
    Point origin(0, 0);
    SetPort(&d.window);
    LocalToGlobal(&origin);
    auto outer = [&](const PushButton &b) { return rig.At(origin.x + b.rect.left - 2, origin.y + b.rect.top + 3); };
    EXPECT_EQ(outer(other), vBlack);
    EXPECT_EQ(outer(ok), vWhite);
    d.SetFocus(&ok);
    EXPECT_EQ(outer(ok), vBlack);
    EXPECT_EQ(outer(other), vWhite);
    d.CloseDialog();
}

}  // namespace
}  // namespace qel::toolkit
