// Menus: the item-string parser, command keys, the page layout and
// scripted mouse selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/menu.h"
#include "rig.h"

namespace qel::classic {
namespace {

using testing::Rig;

// Checks menus from the item string to the mouse choice. Items turns a page into plain values that
// compare with a table, while MenuRig puts three menus on a headless screen, notes the screen's
// hash and replays a mouse script against MenuSelect. A choice comes back as one number, the
// menu's id in the high byte and the item in the low byte, so 0x0103 is item 3 of menu 1. The rig
// is built before InitMenus runs, and the pages are filled before the bar is drawn.
const char kFile[] = "New;Load.../L;Save.../S;Import...(;Export...(;LoadBits...;--(;Exit to DOS;--(;Quit";

struct Parsed {
    std::string text;
    int key, mark, state, style;
    bool operator==(const Parsed &) const = default;
};

std::vector<Parsed> Items(MenuPage *m) {
    std::vector<Parsed> out;
    // Items count from 1, so slot 0 is not read, and the first empty slot ends the list.
    for (int i = 1; i <= kMenuItems && m->items[static_cast<size_t>(i)]; ++i) {
        const MenuItem &it = *m->items[static_cast<size_t>(i)];
        out.push_back({std::string(it.text()), it.iKey, it.iMark, it.iState, it.iStyle});
    }
    return out;
}

TEST(ClassicMenus, ItemStringsParse) {
    Rig rig;
    InitMenus();
    // Text goes on after a key character, so "Grid on/G " keeps its last space as "Grid on ". A
    // trailing semicolon still makes an item, with empty text.
    struct Case {
        std::string items;
        std::vector<Parsed> want;
    } cases[] = {
        {kFile,
         {{"New", 0, 0, 0, 0},
          {"Load...", 'L', 0, 0, 0},
          {"Save...", 'S', 0, 0, 0},
          {"Import...", 0, 0, 2, 0},
          {"Export...", 0, 0, 2, 0},
          {"LoadBits...", 0, 0, 0, 0},
          {"--", 0, 0, 2, 0},
          {"Exit to DOS", 0, 0, 0, 0},
          {"--", 0, 0, 2, 0},
          {"Quit", 0, 0, 0, 0}}},
        {"!\x08"
         "Autoskip;<BBold;^\x01\x02Hat",
         {{"Autoskip", 0, 8, 0, 0}, {"Bold", 0, 0, 0, 1}, {"Hat", 0, 0, 0, 0}}},
        {"Grid on/G ", {{"Grid on ", 'G', 0, 0, 0}}},
        {"One;", {{"One", 0, 0, 0, 0}, {"", 0, 0, 0, 0}}},
        {"A\rB", {{"A", 0, 0, 0, 0}, {"B", 0, 0, 0, 0}}},
        {"ABCDEFGHIJKLMNOPQRS", {{"ABCDEFGHIJKLMNO", 0, 0, 0, 0}}},
        {"1;2;3;4;5;6;7;8;9;10;11;12;13;14", {}},
    };
    for (auto &c : cases) {
        MenuPage *m = NewMenu(9, "T");
        AppendMenu(m, c.items);
        const auto got = Items(m);
        // An empty want marks the overflow row, where the count is checked instead of a table.
        if (c.want.empty()) {
            EXPECT_EQ(got.size(), 13u) << "a 14th item is ignored";
            EXPECT_EQ(got.back().text, "13");
        } else {
            EXPECT_EQ(got, c.want) << c.items;
        }
    }
    MenuPage *m = NewMenu(1, "X");
    AppendMenu(m, "Item");
    SetItem(m, 1, "A text much longer than fifteen");
    // Six bytes leave room for five characters and the NUL. The larger buffer below shows that the
    // stored text itself was cut to 15.
    char small[6];
    GetItem(m, 1, small, sizeof small);
    EXPECT_EQ(std::string(small), "A tex");
    char full[32];
    GetItem(m, 1, full, sizeof full);
    EXPECT_EQ(std::string(full), "A text much lon");
}

TEST(ClassicMenus, CommandKeys) {
    Rig rig;
    InitMenus();
    MenuPage *file = NewMenu(1, "File");
    AppendMenu(file, kFile);
    MenuPage *edit = NewMenu(2, "Edit");
    AppendMenu(edit, "Undo/Z;Cut/X;Copy/c;Paste/V(;Again/L");
    InsertMenu(file);
    InsertMenu(edit);
    DrawMenuBar();
    // Both menus have an L, Load... as 0x0102 and Again as 0x0205; Edit was inserted last and
    // wins.
    struct Case {
        int key;
        uint16_t want;
    } cases[] = {
        {'s', 0x0103},            // lower case typed, upper case written
        {'S', 0x0103}, {'c', 0},  // written in lower case: never matched
        {'v', 0},                 // disabled
        {'l', 0x0205},            // the last menu is searched first
        {'q', 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MenuKeys(c.key), c.want) << static_cast<char>(c.key);
        HiliteMenu(0);
    }
    // 0x4300 is eight codes past 0x3B00, so '1' + 8 gives F9; one code further gives '1' + 9, the
    // colon in "F:".
    struct KeyText {
        int key;
        const char *text;
    } texts[] = {{0x3B00, "F1"}, {0x4300, "F9"}, {0x4400, "F:"}, {0x4800, ""}, {3, "^C"}, {'k', " K"}, {'S', " S"}};
    for (const auto &t : texts) EXPECT_EQ(ItemKeyText(t.key), t.text) << t.key;
}

struct MenuRig : Rig {
    MenuPage *file = nullptr, *wide = nullptr;
    uint64_t before = 0;
    explicit MenuRig(const std::string &script) : Rig(13, script) {
        InitMenus();
        file = NewMenu(1, "File");
        AppendMenu(file, kFile);
        MenuPage *edit = NewMenu(2, "ABCDEFGHIJKLMNO");
        AppendMenu(edit, "Cut");
        wide = NewMenu(3, "Wide");
        AppendMenu(wide, "ABCDEFGHIJKLMNO/W;B");
        InsertMenu(file);
        InsertMenu(edit);
        InsertMenu(wide);
        DrawMenuBar();
        // Taken with the bar drawn and no page open, the state a finished selection must return
        // to.
        before = m.planar.Hash();
    }
    uint16_t Select() {
        while (!Button()) {}
        Point pt;
        CurMouse(pt);
        return MenuSelect(pt);
    }
};

TEST(ClassicMenus, SelectByDraggingRestoresTheScreen) {
    // Rows are 8 pixels high from y 10, just under the page's top line at 9. So y 30 gives (30 -
    // 10) / 8 + 1 = item 3, y 38 item 4 and y 22 item 2.
    struct Case {
        const char *script;
        uint16_t want;
    } cases[] = {
        {"1 move 20 4\n1 down 0\n3 move 20 30\n6 up 0\n", 0x0103},
        {"1 move 20 4\n1 down 0\n3 move 20 30\n6 move 200 150\n7 up 0\n", 0},  // released outside
        {"1 move 20 4\n1 down 0\n3 move 20 38\n6 up 0\n", 0},                  // a disabled item
        {"1 move 20 4\n1 down 0\n3 move 70 4\n4 move 20 4\n5 move 20 22\n6 up 0\n", 0x0102},
    };
    for (const auto &c : cases) {
        MenuRig rig(c.script);
        EXPECT_EQ(rig.Select(), c.want) << c.script;
        EXPECT_EQ(OpenMenu(), nullptr);
        // The hash in before has no title hilited, so the hilite goes off before the two are
        // compared.
        HiliteMenu(0);
        EXPECT_EQ(rig.m.planar.Hash(), rig.before) << c.script;
        EXPECT_EQ(SaveDepth(), 0);
    }
}

TEST(ClassicMenus, TheRightButtonChoosesAndKeepsThePageOpen) {
    MenuRig rig(
        "1 move 20 4\n1 down 0\n2 key 0x1E 0x61\n"
        "3 move 20 30\n4 down 1\n5 up 1\n"
        // The blink waits six ticks; a virtual clock moves to the next
        // scripted step, so the steps give it its ticks.
        "6 wait\n7 wait\n8 wait\n9 wait\n10 wait\n11 wait\n"
        "20 move 20 22\n30 up 0\n");
    EXPECT_EQ(rig.Select(), 0x0102) << "the page stayed open after the right click";
    EventRecord e;
    // The mask picks by type, so the menu event can be fetched first although the key was typed
    // earlier.
    ASSERT_TRUE(GetNextEvent(menuEvent, e));
    EXPECT_EQ(e.message, 0x0103);
    ASSERT_TRUE(GetNextEvent(keyDown, e)) << "a key typed meanwhile is kept";
    EXPECT_EQ(e.message, 'a');
}

TEST(ClassicMenus, AWidePageEndsAtTheScreenEdge) {
    MenuRig rig("");
    Rect r;
    SizePage(rig.wide, r);
    EXPECT_EQ(r.right, 320);
    // Fifteen characters of text and two of key text (" W") make 17 columns of 8 pixels.
    EXPECT_EQ(r.right - r.left, 17 * 8 + 16 + 1);
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.bottom, 9 + 2 + 16);
    SizePage(rig.file, r);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.right, 7 + 13 * 8 + 16 + 1);
}

}  // namespace
}  // namespace qel::classic
