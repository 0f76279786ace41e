// Menus: the item markup, the bar's layout, the key column, command keys
// and MenuSelect driven by a scripted mouse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/toolkit_rig.h"
#include "toolkit/menu.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

// A rig with windows and menus; the bar's menus are freed at the end.
struct MenuRig : Rig {
    explicit MenuRig(const char *script = nullptr) : Rig(true, 640, script) { InitMenus(); }
    ~MenuRig() { EndMenus(); }
};

struct ItemCase {
    const char *text;
    int item;
    const char *itemText;
    int mark, key, state, style;
};

TEST(ToolkitMenus, AppendMenuReadsTheMarkup) {
    MenuRig rig;
    MenuPage *m = NewMenu(3, "File;Load.../L;--(;!\bAutoskip;<BBold;<xPlain;^12Num\rLast");
    const ItemCase cases[] = {
        {"title", 0, "File", 0, 0, 0, 0},
        {"key", 1, "Load...", 0, 'L', 0, 0},
        {"disabled separator", 2, "--", 0, 0, kItemDisabled, 0},
        {"mark", 3, "Autoskip", kMarkCheck, 0, 0, 0},
        {"bold", 4, "Bold", 0, 0, 0, 1},
        {"other style letter dropped", 5, "Plain", 0, 0, 0, 0},
        {"digits after a caret skipped", 6, "Num", 0, 0, 0, 0},
        {"carriage return separates", 7, "Last", 0, 0, 0, 0},
    };
    for (const ItemCase &c : cases) {
        const MenuItem *it = m->items[c.item];
        ASSERT_NE(it, nullptr) << c.text;
        EXPECT_STREQ(it->iText, c.itemText) << c.text;
        EXPECT_EQ(it->iMark, c.mark) << c.text;
        EXPECT_EQ(it->iKey, c.key) << c.text;
        EXPECT_EQ(it->iState, c.state) << c.text;
        EXPECT_EQ(it->iStyle, c.style) << c.text;
    }
    EXPECT_EQ(m->items[0]->id, 3);

    // Thirteen items at most; a long text is cut to the field's room;
    // SetItem cuts at 16 characters.
    AppendMenu(m, "8;9;10;11;12;13;14");
    EXPECT_STREQ(m->items[13]->iText, "13");
    const std::string longText(60, 'x');
    MenuPage *l = NewMenu(4, ("T;" + longText).c_str());
    EXPECT_EQ(std::strlen(l->items[1]->iText), size_t(kItemTextRoom));
    SetItem(l, 1, "abcdefghijklmnopqrstuvwxyz");
    char buffer[kItemTextRoom + 1];
    GetItem(l, 1, buffer);
    EXPECT_STREQ(buffer, "abcdefghijklmnop");
    CheckItem(l, 1, true);
    EXPECT_EQ(GetItemMark(l, 1), kMarkCheck);
    DisposeMenu(m);
    DisposeMenu(l);
}

TEST(ToolkitMenus, KeyColumnTexts) {
    const struct {
        int key;
        const char *text;
    } cases[] = {{'l', " L"}, {'L', " L"}, {3, "^C"}, {0x3B00, "F1"}, {0x4400, "F10"}, {'5', " 5"}};
    for (const auto &c : cases) EXPECT_EQ(ItemKeyText(c.key), c.text) << c.key;
}

TEST(ToolkitMenus, MenuKeysSearchesFromTheLastMenuAndItemDown) {
    MenuRig rig;
    MenuPage *file = NewMenu(1, "File;Open/O;Close/W;Quit/Q");
    MenuPage *edit = NewMenu(2, "Edit;Undo/Z;Other/O;Again/O;Off/X");
    InsertMenu(file, 0);
    InsertMenu(edit, 0);
    SetIKey(file, 3, 0x3B00);
    edit->items[4]->iState = kItemDisabled;
    file->items[2]->iState = 0x82;  // disabled and highlighted: only exactly 2 is refused
    const struct {
        int key, result;
    } cases[] = {
        {'o', 2 * 256 + 3},     // the last menu, the highest item
        {'z', 2 * 256 + 1},     // lower case is raised
        {0x2C7A, 2 * 256 + 1},  // a key event's message: scan code and character
        {'w', 1 * 256 + 2},     // state 0x82 still matches
        {'x', 0},               // disabled
        {0x3B00, 1 * 256 + 3},  // F1
        {'q', 0},               // its key was replaced by F1
    };
    for (const auto &c : cases) EXPECT_EQ(MenuKeys(c.key), c.result) << c.key;
}

TEST(ToolkitMenus, BarAndPageLayout) {
    MenuRig rig;
    MenuPage *a = NewMenu(1, "File;Open/O;Save");
    MenuPage *b = NewMenu(2, "Options;A rather long item;F10 item");
    MenuPage *c = NewMenu(3, "Z;1;2");
    InsertMenu(a, 0);
    InsertMenu(b, 0);
    InsertMenu(c, 0);
    SetIKey(b, 2, 0x4400);
    DrawMenuBar();
    EXPECT_EQ(a->items[0]->iBar, Rect(8, 0, 56, 9));  // (4 + 2) x 8 wide
    EXPECT_EQ(b->items[0]->iBar, Rect(56, 0, 128, 9));
    EXPECT_EQ(c->items[0]->iBar, Rect(128, 0, 152, 9));
    EXPECT_TRUE(rig.All(Rect(0, 9, 320, 10), vBlack));
    EXPECT_GT(rig.Count(Rect(16, 1, 48, 9), 0), 0);  // "File" drawn in colour 0
    Rect page;
    SizePage(a, &page);
    EXPECT_EQ(page, Rect(7, 9, 7 + 1 + 48 + 16, 9 + 2 + 16));
    SizePage(b, &page);  // 18 characters and an F10 in the key column
    EXPECT_EQ(page, Rect(55, 9, 55 + 1 + 20 * 8 + 24, 9 + 2 + 16));
    for (int i = 0; i < 8; ++i) AppendMenu(a, "x");
    const std::string wide = "Wide;" + std::string(30, 'w');
    InsertMenu(NewMenu(4, wide.c_str()), 0);
    DrawMenuBar();
    SizePage(GetMenu(4), &page);  // from its title at 152 it would end at 408: moved left
    EXPECT_EQ(page, Rect(320 - 257, 9, 320, 11 + 8));
    for (int i = 5; i <= 10; ++i) {  // six more: three fit
        MenuPage *m = NewMenu(i, "M;x");
        InsertMenu(m, 0);
        DisposeMenu(m);  // frees those left out of the bar
    }
    EXPECT_EQ(MenuCount(), kMaxMenus);
}

// A press on a title, a drag down the page and a release.
TEST(ToolkitMenus, MenuSelectTracksAndAnswersTheItemUnderTheRelease) {
    const struct {
        const char *name, *script;
        int result;
    } cases[] = {
        {"release on item 2", "1 move 20 4\n1 down 0\n3 move 20 13\n5 move 20 21\n7 up 0\n", 1 * 256 + 2},
        {"release on the bar", "1 move 20 4\n1 down 0\n3 move 20 21\n5 move 200 4\n7 up 0\n", 0},
        {"over to the second menu", "1 move 20 4\n1 down 0\n3 move 70 4\n5 move 70 13\n7 up 0\n", 2 * 256 + 1},
        {"disabled item", "1 move 20 4\n1 down 0\n3 move 20 29\n7 up 0\n", 0},
        {"outside everything", "1 move 20 4\n1 down 0\n3 move 250 150\n7 up 0\n", 0},
    };
    for (const auto &c : cases) {
        MenuRig rig(c.script);
        MenuPage *file = NewMenu(1, "File;Open/O;Save;(Gone");
        MenuPage *edit = NewMenu(2, "Edit;Undo");
        InsertMenu(file, 0);
        InsertMenu(edit, 0);
        DrawMenuBar();
        const std::string before = rig.Snapshot();
        EventRecord e;
        while (!GetNextEvent(mouseDown, &e)) {}
        const int result = MenuSelect(e.where);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(ShownMenu(), nullptr) << c.name;
        // The page is gone; a chosen menu's title stays highlighted.
        const int hilited = result >> 8;
        for (MenuPage *m : {file, edit})
            EXPECT_EQ((m->items[0]->iState & kTitleHilited) != 0, m->items[0]->id == hilited) << c.name;
        HiliteMenu(0);
        EXPECT_EQ(rig.Snapshot(), before) << c.name;
    }
}

TEST(ToolkitMenus, RightClickPicksAnItemWithoutClosingThePage) {
    MenuRig rig("1 move 20 4\n1 down 0\n3 move 20 13\n5 down 1\n6 up 1\n15 move 20 200\n20 up 0\n");
    MenuPage *file = NewMenu(1, "File;Open;Save");
    InsertMenu(file, 0);
    DrawMenuBar();
    EventRecord e;
    while (!GetNextEvent(mouseDown, &e)) {}
    EXPECT_EQ(MenuSelect(e.where), 0);  // released outside
    bool picked = false;
    while (GetNextEvent(everyEvent, &e))
        if (e.what == kMenuItemEvent) {
            EXPECT_EQ(e.message, 1 * 256 + 1);
            picked = true;
        }
    EXPECT_TRUE(picked);
}

TEST(ToolkitMenus, PageDrawsItsItemsAndRestoresTheScreen) {
    MenuRig rig;
    MenuPage *file = NewMenu(1, "File;!\bOpen/O;--;(Dim");
    InsertMenu(file, 0);
    DrawMenuBar();
    const std::string before = rig.Snapshot();
    PullDown(file);
    Rect page;
    SizePage(file, &page);
    EXPECT_TRUE(rig.All(Rect(page.left, page.top, page.right, page.top + 1), vBlack));  // the outline
    const Rect open = file->items[1]->iBar, sep = file->items[2]->iBar, dim = file->items[3]->iBar;
    EXPECT_EQ(open, Rect(page.left + 1, 10, page.right - 1, 18));
    EXPECT_GT(rig.Count(Rect(open.left + 1, open.top, open.left + 9, open.bottom), 0), 0);     // the mark
    EXPECT_GT(rig.Count(Rect(open.right - 17, open.top, open.right - 1, open.bottom), 0), 0);  // " O"
    EXPECT_TRUE(rig.All(Rect(sep.left, sep.top + 3, sep.right, sep.top + 4), 0));              // a joined line
    // A dimmed text has half the pixels of the same text drawn plain.
    const int dimInk = rig.Count(dim, 0);
    SetItem(file, 3, "Dim");
    EnableItem(file, 3);
    PullDown(file);
    EXPECT_NEAR(rig.Count(file->items[3]->iBar, 0), 2 * dimInk, dimInk / 2 + 1);
    // Items are highlighted (inverted) one at a time as the mouse moves.
    const int white = rig.Count(open, vWhite);
    EXPECT_EQ(FindItem(Point(page.left + 5, 12)), 1);
    EXPECT_EQ(rig.Count(open, 0), white);
    EXPECT_EQ(FindItem(Point(page.left + 5, 27)), 3);
    EXPECT_EQ(FindItem(Point(300, 150)), 0);
    PullDown(nullptr);
    HiliteMenu(0);
    EXPECT_EQ(rig.Snapshot(), before);
}

}  // namespace
}  // namespace qel::toolkit
