// The menu bar across the top 10 rows of the screen and its pull-down
// pages. A menu is built from item strings with a small markup:
//
//   !c   the item shows the mark c (8 is the check mark)
//   /c   command key c
//   (    the item is disabled
//   <B   bold (drawn dimmed, as a title that is disabled); <x drops x
//   ^12  digits after '^' are skipped
//   ;    (or a carriage return) ends the item; the next one follows
//
// An item whose text begins with '-' is a separator, drawn as a line.
// MenuSelect and MenuKeys answer menu number * 256 + item index (0: none).
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/event.h"
#include "toolkit/geometry.h"
#include "toolkit/port.h"

namespace qel::toolkit {

inline constexpr int kMaxMenus = 9;
inline constexpr int kMaxItems = 13;
inline constexpr int kItemChars = 16;     // SetItem cuts here
inline constexpr int kItemTextRoom = 40;  // what AppendMenu keeps of a longer text
inline constexpr int kFlashCount = 6;
inline constexpr uint16_t kItemDisabled = 0x02;
inline constexpr uint16_t kTitleHilited = 0x80;
inline constexpr uint16_t kMenuItemEvent = 128;  // a right click picked an item
inline constexpr uint16_t kMarkCheck = 8;
inline constexpr uint16_t kFirstFunctionKey = 0x3B00;  // F1; F10 is 0x4400

struct MenuItem {
    int16_t id = 0;  // the menu's number in a title item
    Rect iBar;       // where it was last drawn (screen coordinates)
    uint16_t iState = 0, iStyle = 0, iMark = 0, iKey = 0;
    char iText[kItemTextRoom + 1] = {};
};

struct MenuPage {
    MenuItem *items[kMaxItems + 1] = {};  // 0: the title
};

// The menu port, bar and tracking state; moves the window manager's port
// below the bar.
void InitMenus();
// Frees the bar's menus and forgets them.
void EndMenus();

MenuPage *NewPage();
MenuItem *NewItem();
MenuPage *NewMenu(int number, const char *text);
void AppendMenu(MenuPage *menu, const char *text);
// Appends the menu to the bar (`before` is not used); nothing when the
// nine places are taken.
void InsertMenu(MenuPage *menu, int before);
// Frees a menu that is not in the bar.
void DisposeMenu(MenuPage *menu);
void DrawMenuBar();
GrafPort *GetMenuPort();
// The bar's menus: 1 to MenuCount(); null past them.
MenuPage *GetMenu(int slot);
int MenuCount();

void EnableItem(MenuPage *menu, int item);
void DisableItem(MenuPage *menu, int item);
void CheckItem(MenuPage *menu, int item, bool on);
void SetItemMark(MenuPage *menu, int item, int mark);
int GetItemMark(MenuPage *menu, int item);
void SetIKey(MenuPage *menu, int item, int key);
void SetItemStyle(MenuPage *menu, int item, int style);
int GetItemStyle(MenuPage *menu, int item);
void SetItem(MenuPage *menu, int item, const char *text);
void GetItem(MenuPage *menu, int item, char *buffer);

void HiliteMenu(int number);
void Hilite(MenuItem *title, bool on);
MenuPage *FindTitle(Point point);
// The item under the point on the page shown (highlighting it), or 0.
int FindItem(Point point);
void FlashItem(MenuItem *item);
void PullDown(MenuPage *menu);
void PullUp();
// The page rectangle of a menu.
void SizePage(MenuPage *menu, Rect *rect);
// The menu whose page is shown and its highlighted item (tests, callers).
MenuPage *ShownMenu();
int HighlightedItem();

// " L", "^C", "F1" ... "F10": what the key column shows for a key.
std::string ItemKeyText(int key);
void DrawItemKey(int key);
int MenuKeys(int key);
int MenuSelect(Point point);
int toupper(int ch);

}  // namespace qel::toolkit
