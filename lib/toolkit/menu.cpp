/*
 * Builds menus from marked-up strings, draws the bar and one pulled-down page at a time, and
 * follows the mouse or a key to a choice. One static state holds the bar's slots, the page shown
 * and its highlighted item. InitMenus comes first; then menus are made, inserted and drawn with
 * DrawMenuBar, which sets the title rectangles that FindTitle and SizePage read. PullDown saves
 * the pixels under a page, DrawPage sets the item rectangles that FindItem tests, and PullUp puts
 * the pixels back. Highlights are inversions, so the pixels and the recorded state must change
 * together.
 */
#include "toolkit/menu.h"

#include <algorithm>
#include <cstring>

#include "support/alloc.h"
#include "toolkit/device.h"
#include "toolkit/text.h"
#include "toolkit/window.h"

namespace qel::toolkit {

namespace {

constexpr int kBarWidth = 320;

struct MenuState {
    GrafPort port;
    Rect bar;
    // Static page kept in slot 0, so the bar's menus start at 1. FreeMenu must pass over it
    // because it was not allocated.
    MenuPage placeholder;
    MenuItem placeholderTitle;
    MenuPage *menus[kMaxMenus + 1] = {};
    // Also the next free slot: 1 means an empty bar, 10 a full one. Loops over the menus run from
    // 1 to count - 1.
    int count = 1;  // used slots plus one
    MenuPage *shown = nullptr;
    int item = 0;
    Rect page;
};
MenuState state;

// Index 0 is accepted and gives the title, so the item setters below work on titles too. A null
// menu, an index outside 0 to 13 or an empty slot gives null, which the setters take as nothing to
// do.
MenuItem *ItemOf(MenuPage *menu, int item) {
    if (menu == nullptr || item < 0 || item > kMaxItems) return nullptr;
    return menu->items[item];
}

// The highest used index, not the number of items: with only items 1 and 3 filled it gives 3,
// because an empty slot still takes up a row on the page.
int ItemCount(const MenuPage *menu) {
    int n = 0;
    for (int i = 1; i <= kMaxItems; ++i)
        if (menu->items[i]) n = i;
    return n;
}

int TextLength(const MenuItem *m) { return static_cast<int>(std::strlen(m->iText)); }

// The width of the key column of a page: 16 pixels, 24 when an F10 is in
// it; 0 without keys.
int KeyColumn(const MenuPage *menu) {
    int w = 0;
    for (int i = 1; i <= kMaxItems; ++i)
        if (const MenuItem *m = menu->items[i]; m && m->iKey)
            w = std::max(w, 8 * static_cast<int>(ItemKeyText(m->iKey).size()));
    return w;
}

// Restores the port that was current when it was made.
struct PortScope {
    GrafPort *old = nullptr;
    PortScope() {
        GetPort(&old);
        SetPort(&state.port);
    }
    ~PortScope() { SetPort(old); }
    PortScope(const PortScope &) = delete;
    PortScope &operator=(const PortScope &) = delete;
};

// Needs state.page set by SizePage and the menu port current. Rows are 8 pixels high inside the
// one-pixel frame: on a page whose top is 9, item 2 spans 18 to 26.
void DrawPage(MenuPage *menu) {
    const Rect &r = state.page;
    const int keys = KeyColumn(menu);
    for (int k = 1; k <= kMaxItems; ++k) {
        MenuItem *m = menu->items[k];
        if (m == nullptr) continue;
        // FindItem and FlashItem work on this rectangle, so a page has to be drawn before it is
        // tracked.
        m->iBar = Rect(r.left + 1, r.top + 1 + 8 * (k - 1), r.right - 1, r.top + 1 + 8 * k);
        TextFace((m->iState & kItemDisabled) || m->iStyle == 1 ? 1 : 0);
        if (m->iMark) {
            MoveTo(m->iBar.left + 1, m->iBar.top);
            DrawChar(16);
        }
        if (m->iText[0] == '-') {
            // Whole characters, the last one moved back to end at the edge.
            int x = m->iBar.left;
            for (; x + 8 <= m->iBar.right; x += 8) {
                MoveTo(x, m->iBar.top);
                DrawChar('-');
            }
            // In a row 50 pixels wide the loop draws six dashes, up to 48, and this one covers 42
            // to 50, overlapping the sixth. A row under 8 pixels gets none, since the dash would
            // start left of it.
            if (x < m->iBar.right && m->iBar.Width() >= 8) {
                MoveTo(m->iBar.right - 8, m->iBar.top);
                DrawChar('-');
            }
        } else {
            // The mark takes the 8 pixels from left + 1, so texts start at left + 9 with or
            // without one and stay aligned.
            MoveTo(m->iBar.left + 9, m->iBar.top);
            DrawString(m->iText);
            if (m->iKey) {
                MoveTo(m->iBar.right - 1 - keys, m->iBar.top);
                DrawItemKey(m->iKey);
            }
        }
        TextFace(0);
    }
}

// The items and the page are separate allocations. They go back without destructor calls, which
// holds only while these types need no destructor.
void FreeMenu(MenuPage *menu) {
    if (menu == nullptr || menu == &state.placeholder) return;
    for (MenuItem *&m : menu->items) {
        ::operator delete(m);
        m = nullptr;
    }
    ::operator delete(menu);
}

template <typename T>
T *NewZeroed(int line) {
    void *p = ::operator new(sizeof(T), support::newFailedStr, "QDMEMORY", line);
    // T() gives the members their default values, which AppendMenu relies on: an item starts
    // without mark, key or text.
    return p ? new (p) T() : nullptr;
}

}  // namespace

// Clears bit 0x20 of small letters only: 'c', 0x63, becomes 0x43. Other values, function keys such
// as 0x3B00 among them, pass unchanged, so MenuKeys can call it on whatever key it gets.
int toupper(int ch) { return ch >= 'a' && ch <= 'z' ? (ch & 0x5F) : ch; }

void InitMenus() {
    // Made before OpenPort, which changes the current port, so that the caller's port comes back
    // at the end.
    PortScope scope;
    OpenPort(&state.port);
    SetPort(&state.port);
    PenColor(0);
    BackColor(vWhite);
    // OpenPort set txSize to 8, so the bar fills rows 0 to 8. DrawMenuBar puts its black line on
    // row 9, and the window manager's port starts at 10.
    state.bar = Rect(0, 0, kBarWidth, state.port.txSize + 1);
    std::fill(std::begin(state.menus), std::end(state.menus), nullptr);
    state.placeholder = MenuPage{};
    state.placeholderTitle = MenuItem{};
    std::strcpy(state.placeholderTitle.iText, " ");
    state.placeholder.items[0] = &state.placeholderTitle;
    state.menus[0] = &state.placeholder;
    state.count = 1;
    state.shown = nullptr;
    state.item = 0;
    FillRect(state.bar, vWhite);
    GetWmgrPort()->portRect.top = 10;
}

void EndMenus() {
    for (int i = 1; i < state.count; ++i) FreeMenu(state.menus[i]);
    std::fill(std::begin(state.menus), std::end(state.menus), nullptr);
    state.count = 1;
    state.shown = nullptr;
    state.item = 0;
}

GrafPort *GetMenuPort() { return &state.port; }
MenuPage *GetMenu(int slot) { return slot >= 1 && slot < state.count ? state.menus[slot] : nullptr; }
int MenuCount() { return state.count - 1; }
MenuPage *ShownMenu() { return state.shown; }
int HighlightedItem() { return state.item; }

MenuPage *NewPage() { return NewZeroed<MenuPage>(26); }
MenuItem *NewItem() { return NewZeroed<MenuItem>(26); }

MenuPage *NewMenu(int number, const char *text) {
    MenuPage *menu = NewPage();
    if (menu == nullptr) return nullptr;
    // The lowest free slot of a new page is 0, so the first entry of the text becomes the title:
    // "File;Open/O;Quit/Q" gives the title File and items 1 and 2.
    AppendMenu(menu, text);
    if (menu->items[0]) menu->items[0]->id = static_cast<int16_t>(number);
    return menu;
}

// Can be called again to add items, which go into the first gaps. A trailing ';' adds nothing,
// while ";;" adds an item with empty text. When an allocation gives null, the items made so far
// stay.
void AppendMenu(MenuPage *menu, const char *text) {
    if (menu == nullptr || text == nullptr) return;
    const char *p = text;
    while (*p) {
        int slot = 0;
        while (slot <= kMaxItems && menu->items[slot]) ++slot;
        if (slot > kMaxItems) return;  // the rest of the text is ignored
        MenuItem *m = NewItem();
        if (m == nullptr) return;
        menu->items[slot] = m;
        int n = 0;
        for (; *p && *p != ';' && *p != '\r'; ++p) {
            switch (*p) {
                case '!':
                    // Testing p[1] keeps a marker at the very end of the text from stepping past
                    // the NUL. The uint8_t cast prevents sign extension of characters above 127 in
                    // the 16-bit field.
                    if (p[1]) m->iMark = static_cast<uint8_t>(*++p);
                    break;
                case '/':
                    if (p[1]) m->iKey = static_cast<uint8_t>(*++p);
                    break;
                case '(': m->iState = kItemDisabled; break;
                case '<':
                    if (p[1]) m->iStyle = *++p == 'B' ? 1 : m->iStyle;
                    break;
                case '^':
                    while (p[1] >= '0' && p[1] <= '9') ++p;
                    break;
                default:
                    // A longer text is cut: the field has room for kItemTextRoom.
                    if (n < kItemTextRoom) m->iText[n++] = *p;
            }
        }
        m->iText[n] = '\0';
        if (*p) ++p;  // past ';' or the carriage return
    }
}

void InsertMenu(MenuPage *menu, int) {
    // A refused menu still belongs to the caller; an accepted one belongs to the bar until
    // EndMenus frees it.
    if (menu == nullptr || state.count > kMaxMenus) return;
    state.menus[state.count++] = menu;
}

void DisposeMenu(MenuPage *menu) {
    for (int i = 1; i < state.count; ++i)
        if (state.menus[i] == menu) return;  // the bar owns it
    FreeMenu(menu);
}

void DrawMenuBar() {
    PortScope scope;
    HideCursor();
    FillRect(state.bar, vWhite);
    int x = 8;
    for (int i = 1; i < state.count; ++i) {
        MenuItem *t = state.menus[i]->items[0];
        if (t == nullptr) continue;
        // "File" at x 8 gets (4 + 2) * 8 = 48 pixels, 8 to 56, with its text at 16; the next title
        // starts at 56.
        t->iBar = Rect(x, state.bar.top, x + (TextLength(t) + 2) * 8, state.bar.bottom);
        TextFace((t->iState & kItemDisabled) || t->iStyle == 1 ? 1 : 0);
        MoveTo(x + 8, 1);
        DrawString(t->iText);
        TextFace(0);
        // The fill above wiped out the inversion. Without redoing it, the next Hilite(t, false)
        // would turn the highlight on instead of off.
        if (t->iState & kTitleHilited) InvertRect(t->iBar);
        x = t->iBar.right;
    }
    PenColor(vBlack);
    MoveTo(0, state.bar.bottom);
    LineTo(kBarWidth - 1, state.bar.bottom);
    PenColor(0);
    ShowCursor();
}

void EnableItem(MenuPage *menu, int item) {
    if (MenuItem *m = ItemOf(menu, item)) m->iState &= static_cast<uint16_t>(~kItemDisabled);
}
void DisableItem(MenuPage *menu, int item) {
    if (MenuItem *m = ItemOf(menu, item)) m->iState |= kItemDisabled;
}
void CheckItem(MenuPage *menu, int item, bool on) { SetItemMark(menu, item, on ? kMarkCheck : 0); }
void SetItemMark(MenuPage *menu, int item, int mark) {
    if (MenuItem *m = ItemOf(menu, item)) m->iMark = static_cast<uint16_t>(mark);
}
int GetItemMark(MenuPage *menu, int item) {
    const MenuItem *m = ItemOf(menu, item);
    return m ? m->iMark : 0;
}
void SetIKey(MenuPage *menu, int item, int key) {
    if (MenuItem *m = ItemOf(menu, item)) m->iKey = static_cast<uint16_t>(key);
}
void SetItemStyle(MenuPage *menu, int item, int style) {
    if (MenuItem *m = ItemOf(menu, item)) m->iStyle = static_cast<uint16_t>(style);
}
int GetItemStyle(MenuPage *menu, int item) {
    const MenuItem *m = ItemOf(menu, item);
    return m ? m->iStyle : 0;
}
void SetItem(MenuPage *menu, int item, const char *text) {
    MenuItem *m = ItemOf(menu, item);
    if (m == nullptr || text == nullptr) return;
    // strncpy writes no NUL when the text has 16 or more characters, hence the next line.
    std::strncpy(m->iText, text, kItemChars);
    m->iText[kItemChars] = '\0';
}
void GetItem(MenuPage *menu, int item, char *buffer) {
    const MenuItem *m = ItemOf(menu, item);
    // The buffer needs kItemTextRoom + 1 = 41 bytes, since AppendMenu may have stored 40
    // characters. A missing item gives an empty string.
    if (buffer) std::strcpy(buffer, m ? m->iText : "");
}

void Hilite(MenuItem *title, bool on) {
    // A second inversion would undo the first, so a title already in the wanted state is left
    // alone.
    if (title == nullptr || ((title->iState & kTitleHilited) != 0) == on) return;
    PortScope scope;
    InvertRect(title->iBar);
    title->iState ^= kTitleHilited;
}

void HiliteMenu(int number) {
    for (int i = 1; i < state.count; ++i)
        if (MenuItem *t = state.menus[i]->items[0]) Hilite(t, number != 0 && t->id == number);
}

MenuPage *FindTitle(Point point) {
    for (int i = 1; i < state.count; ++i)
        if (const MenuItem *t = state.menus[i]->items[0]; t && t->iBar.Contains(point)) return state.menus[i];
    return nullptr;
}

// With a title at 8, a longest text of 4 characters and two-character keys, left is 7 and right is
// 7 + 1 + 48 + 16 = 72. The 2 added to the height is the frame. A page reaching past 320 is moved
// left, not narrowed.
void SizePage(MenuPage *menu, Rect *rect) {
    const MenuItem *t = menu->items[0];
    int widest = 0;
    for (int i = 1; i <= kMaxItems; ++i)
        if (const MenuItem *m = menu->items[i]) widest = std::max(widest, (TextLength(m) + 2) * 8);
    const int keys = KeyColumn(menu);
    const int left = (t ? t->iBar.left : 8) - 1, top = t ? t->iBar.bottom : state.bar.bottom;
    *rect = Rect(left, top, left + 1 + widest + keys, top + 2 + 8 * ItemCount(menu));
    if (rect->right > kBarWidth) rect->Offset(kBarWidth - rect->right, 0);
}

// Leaves the title highlighted; PullDown turns it off itself, and MenuSelect keeps it on for the
// chosen menu.
void PullUp() {
    if (state.shown == nullptr) return;
    HideCursor();
    RestoreScreen(state.page);
    ShowCursor();
    state.shown = nullptr;
    state.item = 0;
}

void PullDown(MenuPage *menu) {
    PortScope scope;
    if (state.shown) {
        // Has to come before PullUp, which clears state.shown.
        Hilite(state.shown->items[0], false);
        PullUp();
    }
    if (menu == nullptr) return;
    Hilite(menu->items[0], true);
    SizePage(menu, &state.page);
    // The cursor goes first, or its image would be saved with the background and come back in
    // PullUp.
    HideCursor();
    SaveScreen(state.page);
    Rect inner = state.page;
    inner.left = static_cast<int16_t>(inner.left + 1);
    inner.top = static_cast<int16_t>(inner.top + 1);
    inner.right = static_cast<int16_t>(inner.right - 1);
    inner.bottom = static_cast<int16_t>(inner.bottom - 1);
    FillRect(inner, vWhite);
    PenColor(vBlack);
    FrameRect(state.page);
    PenColor(0);
    state.shown = menu;
    state.item = 0;
    DrawPage(menu);
    ShowCursor();
}

// Inverts only on a change: the new item on, the old one back. A disabled item counts as none, so
// moving onto it clears the highlight and gives 0.
int FindItem(Point point) {
    if (state.shown == nullptr) return 0;
    PortScope scope;
    int found = 0;
    for (int k = kMaxItems; k >= 1; --k) {
        const MenuItem *m = state.shown->items[k];
        if (m && !(m->iState & kItemDisabled) && m->iBar.Contains(point)) {
            found = k;
            break;
        }
    }
    if (found != 0 && found == state.item) return found;
    HideCursor();
    if (found) InvertRect(state.shown->items[found]->iBar);
    if (state.item) InvertRect(state.shown->items[state.item]->iBar);
    ShowCursor();
    state.item = found;
    return found;
}

void FlashItem(MenuItem *item) {
    if (item == nullptr) return;
    PortScope scope;
    // The count must be even for the item to end as it began; six inversions make three flashes.
    for (int i = 0; i < kFlashCount; ++i) {
        HideCursor();
        InvertRect(item->iBar);
        ShowCursor();
        WaitTicks(1);
    }
}

// 0x3B00 gives 0x3B - 0x3A = 1, "F1"; code 3 gives 3 + 64 = 67, "^C"; 's' gives " S". KeyColumn
// measures these strings, so a longer form widens the pages.
std::string ItemKeyText(int key) {
    if (key >= kFirstFunctionKey && key <= 0x44FF) {
        const int n = (key >> 8) - 0x3A;  // 1 to 10
        return "F" + std::to_string(n);
    }
    const int ch = key & 0xFF;
    if (ch < 32) return std::string("^") + static_cast<char>(toupper(ch + 64));
    return std::string(" ") + static_cast<char>(toupper(ch));
}

void DrawItemKey(int key) { DrawString(ItemKeyText(key).c_str()); }

// Letters are compared as capitals, so iKey must hold a capital to match. The search runs
// backwards, so of two items with the same key the later one wins. A hit leaves its title
// highlighted until HiliteMenu(0). Item 3 of menu 2 gives 2 * 256 + 3 = 515.
int MenuKeys(int key) {
    if (key & 0xFF) key &= 0xFF;  // a character; function keys come as their scan code alone
    key = toupper(key);
    for (int i = state.count - 1; i >= 1; --i) {
        MenuPage *menu = state.menus[i];
        for (int k = kMaxItems; k >= 1; --k) {
            const MenuItem *m = menu->items[k];
            if (m && m->iKey == key && m->iState != kItemDisabled) {
                const int number = menu->items[0] ? menu->items[0]->id : 0;
                HiliteMenu(number);
                return number * 256 + k;
            }
        }
    }
    return 0;
}

int MenuSelect(Point point) {
    PortScope scope;
    // Within the bar, another title switches pages and an empty stretch closes the page. Below the
    // bar the page stays open even when the point leaves it.
    auto track = [](Point p) {
        if (state.bar.Contains(p)) {
            MenuPage *under = FindTitle(p);
            if (under != state.shown) PullDown(under);
        }
        if (state.shown) FindItem(p);
    };
    for (;;) {
        track(point);
        EventRecord e;
        // A right click posts the item as an event and tracking goes on, so several items can be
        // picked from one open page. GetNextEvent takes the click out of the queue, or the next
        // turn would find it again.
        if (state.shown && state.item && EventAvail(rButtonDown, &e)) {
            GetNextEvent(rButtonDown, &e);
            FlashItem(state.shown->items[state.item]);
            EventRecord picked;
            picked.what = kMenuItemEvent;
            picked.message = static_cast<uint16_t>(state.shown->items[0]->id * 256 + state.item);
            PostEvent(picked);
        }
        const bool down = StillDown();
        GetMouse(&point);
        if (!down) {
            track(point);  // where the button was released decides
            break;
        }
    }
    if (state.shown == nullptr || state.item == 0) {
        HiliteMenu(0);
        PullDown(nullptr);
        return 0;
    }
    // Copied first because PullUp resets both fields.
    MenuPage *menu = state.shown;
    const int item = state.item;
    FlashItem(menu->items[item]);
    PullUp();  // the title stays highlighted until HiliteMenu(0)
    return (menu->items[0] ? menu->items[0]->id : 0) * 256 + item;
}

}  // namespace qel::toolkit
