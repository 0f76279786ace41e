// The classic toolkit's menu bar: up to six menus of up to thirteen items,
// built from item strings, pulled down over a saved screen, chosen by
// mouse (the right button chooses while the page stays open) or by command
// key. A choice is the menu's id x 256 + the item's number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classic/graf.h"

namespace qel::classic {

inline constexpr int kMenuItems = 13;
inline constexpr int kMenus = 6;
inline constexpr int kItemChars = 15;
inline constexpr int flashCnt = 6;
inline constexpr uint16_t kItemDisabled = 2, kItemHilited = 0x80;

struct MenuItem {
    int16_t id = 0;  // the title entry: the menu's id
    Rect iBar;
    uint16_t iState = 0, iStyle = 0, iMark = 0, iKey = 0;
    std::array<char, kItemChars + 1> iText{};
    std::string_view text() const { return std::string_view(iText.data()); }
    bool separator() const { return iText[0] == '-'; }
};

// items[0] the title, 1-13 the items; an empty slot is null.
struct MenuPage {
    std::array<std::unique_ptr<MenuItem>, kMenuItems + 1> items;
    int Count() const;  // items present (1-13)
};

void InitMenus();
MenuPage *NewMenu(int id, std::string_view title);
// Entries separated by ';' or CR: '(' disabled, '/k' command key, '!c'
// mark, '<B' style, '^' skipped with codes 1-9 after it, other characters
// text (at most 15; longer text is cut). Entries past the 13th item are
// ignored.
void AppendMenu(MenuPage *menu, std::string_view items);
void InsertMenu(MenuPage *menu, int before = 0);
void DrawMenuBar();
void EnableItem(MenuPage *menu, int item);
void DisableItem(MenuPage *menu, int item);
void CheckItem(MenuPage *menu, int item, bool on);
void SetItemMark(MenuPage *menu, int item, int mark);
int GetItemMark(MenuPage *menu, int item);
void SetIKey(MenuPage *menu, int item, int key);
void SetItemStyle(MenuPage *menu, int item, int style);
int GetItemStyle(MenuPage *menu, int item);
void SetItem(MenuPage *menu, int item, std::string_view text);
// Copies the text into out (at most size - 1 characters and a zero).
void GetItem(MenuPage *menu, int item, char *out, size_t size);
uint16_t MenuSelect(const Point &pt);
uint16_t MenuKeys(int key);
void HiliteMenu(int id);
void PullDown(MenuPage *menu);
void PullUp();
void SizePage(MenuPage *menu, Rect &r);
MenuPage *FindTitle(const Point &pt);
MenuPage *OpenMenu();
int HilitedItem();
// The two characters a command key is shown as ("F1", "^X", " K"); F10
// shows as "F:" by the same rule.
std::string ItemKeyText(int key);
void DrawItemKey(int key);
GrafPort *GetMenuPort();

}  // namespace qel::classic
