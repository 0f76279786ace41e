/*
 * Turns description strings into menu pages, draws them as a bar with pull-down pages, and reports
 * a choice by mouse or key as menu id * 256 + item. NewMenu and AppendMenu build the pages,
 * InsertMenu puts them in the bar, and DrawMenuBar gives each title the rectangle that hit tests
 * and page placement rely on, so it must run before MenuSelect. PullDown does the same for the
 * items of the open page. At most one page is open at a time, and its state is shared at file
 * scope. Drawing goes through a private port, and the caller's port is put back afterwards.
 */
#include "classic/menu.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "classic/event.h"
#include "classic/window.h"

namespace qel::classic {

namespace {

GrafPort gMenuPort;
std::vector<std::unique_ptr<MenuPage>> gOwned;
// Slot 0 holds the page made by InitMenus, whose title rectangle is the whole bar; searches
// therefore start at slot 1. A null slot is free.
std::array<MenuPage *, kMenus + 1> gBar{};
int gBarCount = 0;
MenuPage *gOpen = nullptr;
int gHilited = 0;
Rect gPage;
bool gPageSaved = false;

int16_t W(int v) { return formats::W16(v); }

// Null for a null page, an index outside 0..kMenuItems or an empty slot, so callers need only one
// test. Index 0 is the page's title.
MenuItem *Item(MenuPage *m, int i) {
    if (m == nullptr || i < 0 || i > kMenuItems) return nullptr;
    return m->items[static_cast<size_t>(i)].get();
}

// Cuts the text at kItemChars or at its first NUL, whichever comes first; find gives npos without
// a NUL and then drops out of the minimum. Clearing the array first keeps the tail of a longer old
// text from showing.
void SetText(MenuItem &it, std::string_view text) {
    it.iText.fill(0);
    const size_t n = std::min<size_t>({text.size(), static_cast<size_t>(kItemChars), text.find('\0')});
    std::memcpy(it.iText.data(), text.data(), n);
}

bool Dimmed(const MenuItem &it) { return (it.iState & kItemDisabled) || (it.iStyle & 1); }

void Invert(const Rect &r) {
    GrafPort *was = thePort;
    SetPort(&gMenuPort);
    InvertRect(r);
    SetPort(was);
}

// Inverting is its own undo, so the state bit records whether the title is inverted now. A
// repeated call with the same value must do nothing, or it would flip the title back.
void Hilite(MenuItem *title, bool on) {
    if (title == nullptr) return;
    if (((title->iState & kItemHilited) != 0) == on) return;
    title->iState = static_cast<uint16_t>(on ? title->iState | kItemHilited : title->iState & ~kItemHilited);
    Invert(title->iBar);
}

// Each pass inverts the row once and waits for the tick to change. An even flashCnt leaves the row
// as it was, an odd one leaves it flipped.
void FlashItem(int item) {
    MenuItem *it = Item(gOpen, item);
    if (it == nullptr) return;
    for (int i = 0; i < flashCnt; ++i) {
        Invert(it->iBar);
        const uint32_t t = tickCount();
        while (tickCount() == t) {}
    }
}

// Moves the highlight to the enabled item under the point and returns its index, or 0 when there
// is none. Disabled items and separators can't be hit. The old row is inverted back before the new
// one, and nothing is drawn while the item stays the same.
int FindItem(const Point &pt) {
    int found = 0;
    for (int i = kMenuItems; i >= 1; --i) {
        MenuItem *it = Item(gOpen, i);
        if (it == nullptr || (it->iState & kItemDisabled) || it->separator()) continue;
        if (PtInRect(pt, it->iBar)) {
            found = i;
            break;
        }
    }
    if (found == gHilited) return found;
    if (gHilited != 0) Invert(Item(gOpen, gHilited)->iBar);
    if (found != 0) Invert(Item(gOpen, found)->iBar);
    gHilited = found;
    return found;
}

}  // namespace

// Counts from item 1 up to the first empty slot; the title is not included.
int MenuPage::Count() const {
    int n = 0;
    for (int i = 1; i <= kMenuItems && items[static_cast<size_t>(i)]; ++i) ++n;
    return n;
}

GrafPort *GetMenuPort() { return &gMenuPort; }
MenuPage *OpenMenu() { return gOpen; }
int HilitedItem() { return gHilited; }

// Destroys every page made so far, so page pointers from before this call are stale. The window
// manager's port then starts at bar.bottom + 1 = 10, which leaves row 9 for the black line under
// the bar.
void InitMenus() {
    GrafPort *was = thePort;
    OpenPort(&gMenuPort);
    PenColor(vBlack);
    BackColor(vWhite);
    gOwned.clear();
    gBar.fill(nullptr);
    gBarCount = 0;
    gOpen = nullptr;
    gHilited = 0;
    gPageSaved = false;
    Rect &bar = barRect();
    bar = Rect{0, 0, 9, screenBits().bounds.right};
    MenuPage *zero = NewMenu(0, " ");
    zero->items[0]->iBar = bar;
    gBar[0] = zero;
    FillRect(bar, vWhite);
    GetWMgrPort()->port.portRect.top = W(bar.bottom + 1);
    SetPort(was != nullptr ? was : &gMenuPort);
}

// The title goes through AppendMenu and lands in slot 0, so "File;Open" would also make item 1. An
// empty title appends nothing; the blank item added then keeps the rule that items[0] exists,
// which the drawing and search code uses unchecked.
MenuPage *NewMenu(int id, std::string_view title) {
    gOwned.push_back(std::make_unique<MenuPage>());
    MenuPage *m = gOwned.back().get();
    AppendMenu(m, title);
    if (!m->items[0]) m->items[0] = std::make_unique<MenuItem>();
    m->items[0]->id = W(id);
    return m;
}

// Fills slots from the first empty one, with ';' or a carriage return between items; items beyond
// kMenuItems are dropped. "(Save/S;Quit" gives a disabled "Save" with key 'S', then a plain
// "Quit". The character after '/' or '!' is taken as it is, even a ';'.
void AppendMenu(MenuPage *m, std::string_view s) {
    size_t slot = 0;
    while (slot <= kMenuItems && m->items[slot]) ++slot;
    size_t i = 0;
    const size_t end = std::min(s.size(), s.find('\0'));
    while (i <= end && slot <= kMenuItems) {
        // A string ending in a separator still yields one last blank item: "A;" makes "A" and an
        // empty one.
        if (i == end && i != 0 && s[i - 1] != ';' && s[i - 1] != '\r') break;
        if (i == end && i == 0) break;
        auto it = std::make_unique<MenuItem>();
        std::string text;
        while (i < end && s[i] != ';' && s[i] != '\r') {
            const char c = s[i++];
            switch (c) {
                case '(': it->iState |= kItemDisabled; break;
                case '/':
                    if (i < end) it->iKey = static_cast<uint8_t>(s[i++]);
                    break;
                case '!':
                    if (i < end) it->iMark = static_cast<uint8_t>(s[i++]);
                    break;
                case '<':
                    if (i < end && s[i++] == 'B') it->iStyle |= 1;
                    break;
                case '^':
                    while (i < end && s[i] >= 1 && s[i] <= 9) ++i;
                    break;
                default: text += c;
            }
        }
        SetText(*it, text);
        m->items[slot++] = std::move(it);
        ++i;  // past the separator (or the end)
    }
}

// Takes the first free slot and ignores the second argument; with a full bar nothing happens. The
// page must outlive its place in the bar, and its title can't be hit until DrawMenuBar has run.
void InsertMenu(MenuPage *menu, int) {
    for (int i = 1; i <= kMenus; ++i)
        if (gBar[static_cast<size_t>(i)] == nullptr) {
            gBar[static_cast<size_t>(i)] = menu;
            gBarCount = std::max(gBarCount, i);
            return;
        }
}

void DrawMenuBar() {
    GrafPort *was = thePort;
    SetPort(&gMenuPort);
    const Rect bar = barRect();
    FillRect(bar, vWhite);
    int h = 8;
    for (int i = 1; i <= kMenus; ++i) {
        MenuPage *m = gBar[static_cast<size_t>(i)];
        if (m == nullptr) continue;
        MenuItem &t = *m->items[0];
        // One 8-pixel cell of margin on each side: "File" takes (4 + 2) * 8 = 48 pixels, so as
        // first title it spans 8 to 56 with its text at 16.
        const int w = (static_cast<int>(t.text().size()) + 2) * 8;
        t.iBar = Rect{bar.top, W(h), bar.bottom, W(h + w)};
        // The fill above wiped any inverted title, so the bit must be cleared to match the screen.
        t.iState &= static_cast<uint16_t>(~kItemHilited);
        TextFace(Dimmed(t) ? 1 : 0);
        PenColor(vBlack);
        MoveTo(h + 8, 1);
        DrawString(t.text());
        TextFace(0);
        h += w;
    }
    PenColor(vBlack);
    FillRect(Rect{bar.bottom, bar.left, W(bar.bottom + 1), bar.right}, vBlack);
    SetPort(was);
}

// Declares `it` in the calling function and leaves that function when the item is missing; r is
// left empty in void functions.
#define ITEM_OR_RETURN(m, i, r) \
    MenuItem *it = Item(m, i);  \
    if (it == nullptr) return r

void EnableItem(MenuPage *m, int i) {
    ITEM_OR_RETURN(m, i, );
    it->iState &= static_cast<uint16_t>(~kItemDisabled);
}
void DisableItem(MenuPage *m, int i) {
    ITEM_OR_RETURN(m, i, );
    it->iState |= kItemDisabled;
}
// Switching off clears whatever mark was set. PullDown draws the same glyph for every nonzero
// mark.
void CheckItem(MenuPage *m, int i, bool on) {
    ITEM_OR_RETURN(m, i, );
    it->iMark = on ? 8 : 0;
}
void SetItemMark(MenuPage *m, int i, int mark) {
    ITEM_OR_RETURN(m, i, );
    it->iMark = static_cast<uint16_t>(mark);
}
int GetItemMark(MenuPage *m, int i) {
    ITEM_OR_RETURN(m, i, 0);
    return it->iMark;
}
// MenuKeys compares with an upper-cased key, so a letter must be stored in upper case to be found.
void SetIKey(MenuPage *m, int i, int key) {
    ITEM_OR_RETURN(m, i, );
    it->iKey = static_cast<uint16_t>(key);
}
void SetItemStyle(MenuPage *m, int i, int style) {
    ITEM_OR_RETURN(m, i, );
    it->iStyle = static_cast<uint16_t>(style);
}
int GetItemStyle(MenuPage *m, int i) {
    ITEM_OR_RETURN(m, i, 0);
    return it->iStyle;
}
void SetItem(MenuPage *m, int i, std::string_view text) {
    ITEM_OR_RETURN(m, i, );
    SetText(*it, text);
}
// The buffer is emptied first, so a missing item gives "". Longer text is cut to size - 1
// characters and always terminated.
void GetItem(MenuPage *m, int i, char *out, size_t size) {
    if (size == 0) return;
    out[0] = 0;
    ITEM_OR_RETURN(m, i, );
    const std::string_view t = it->text();
    const size_t n = std::min(t.size(), size - 1);
    std::memcpy(out, t.data(), n);
    out[n] = 0;
}

// Width is the widest text plus two cells, 16 more if any item has a key, and 1: "Open" with a key
// gives 48 + 16 + 1 = 65. Height is 8 per item plus 2 for the frame. A page that would pass the
// right edge is shifted left.
void SizePage(MenuPage *m, Rect &r) {
    const MenuItem &t = *m->items[0];
    const int n = m->Count();
    int widest = 0;
    bool keys = false;
    for (int i = 1; i <= n; ++i) {
        const MenuItem &it = *m->items[static_cast<size_t>(i)];
        widest = std::max(widest, (static_cast<int>(it.text().size()) + 2) * 8);
        keys = keys || it.iKey != 0;
    }
    const int width = widest + (keys ? 16 : 0) + 1;
    r.left = W(t.iBar.left - 1);
    r.top = t.iBar.bottom;
    r.right = W(r.left + width);
    r.bottom = W(r.top + 2 + 8 * n);
    if (r.right > barRect().right) OffsetRect(r, barRect().right - r.right, 0);
}

// Values from 256 up carry a scan code in the high byte: 0x3B00 gives 59 - 10 = 49, the character
// '1', so "F1". Control codes show with a caret, 1 as "^A"; others get a leading space.
std::string ItemKeyText(int key) {
    if (key >= 256) {
        const int scan = key >> 8;
        if (scan < 0x3B || scan > 0x44) return "";
        return std::string("F") + static_cast<char>(scan - 10);
    }
    if (key < 32) return std::string("^") + static_cast<char>(std::toupper(key + 64));
    return std::string(" ") + static_cast<char>(std::toupper(key));
}

void DrawItemKey(int key) { DrawString(ItemKeyText(key)); }

// Closes the open page first, since there is a single save area rectangle and the new save must
// not capture the old page. A null page therefore just closes.
void PullDown(MenuPage *m) {
    if (gOpen != nullptr) {
        Hilite(gOpen->items[0].get(), false);
        PullUp();
    }
    if (m == nullptr) return;
    GrafPort *was = thePort;
    SetPort(&gMenuPort);
    Hilite(m->items[0].get(), true);
    SizePage(m, gPage);
    // Must come before the fill, which overwrites what lies under the page.
    gPageSaved = SaveScreen(gPage);
    Rect inside = gPage;
    FillRect(inside, vWhite);
    PenNormal();
    PenColor(vBlack);
    FrameRect(gPage);
    const int n = m->Count();
    for (int k = 1; k <= n; ++k) {
        MenuItem &it = *m->items[static_cast<size_t>(k)];
        const int v = gPage.top + 1 + 8 * (k - 1);
        it.iBar = Rect{W(v), W(gPage.left + 1), W(v + 8), W(gPage.right - 1)};
        it.iState &= static_cast<uint16_t>(~kItemHilited);
        TextFace(Dimmed(it) || it.separator() ? 1 : 0);
        BackColor(vWhite);
        if (it.iMark != 0) {
            MoveTo(gPage.left + 1, v);
            DrawChar(16);
        }
        if (it.separator()) {
            MoveTo(gPage.left, v);
            for (int c = 0; c < (gPage.right - gPage.left + 1) / 8; ++c) DrawChar('-');
        } else {
            MoveTo(gPage.left + 9, v);
            DrawString(it.text());
            if (it.iKey != 0) {
                MoveTo(gPage.right - 17, v);
                DrawItemKey(it.iKey);
            }
        }
        TextFace(0);
    }
    gOpen = m;
    gHilited = 0;
    SetPort(was);
}

// Leaves the title highlighted when the saved screen is restored; callers that want it cleared do
// so themselves. The fallback redraw goes through DrawMenuBar, which clears it.
void PullUp() {
    if (gOpen == nullptr) return;
    if (!gPageSaved || !RestoreScreen(gPage)) {
        // No saved screen: the desktop and the windows are drawn again.
        GrafPort *was = thePort;
        ReDoWindows();
        DrawMenuBar();
        SetPort(was);
    }
    gPageSaved = false;
    gOpen = nullptr;
    gHilited = 0;
}

MenuPage *FindTitle(const Point &pt) {
    for (int i = 1; i <= kMenus; ++i) {
        MenuPage *m = gBar[static_cast<size_t>(i)];
        if (m != nullptr && PtInRect(pt, m->items[0]->iBar)) return m;
    }
    return nullptr;
}

void HiliteMenu(int id) {
    for (int i = 1; i <= kMenus; ++i) {
        MenuPage *m = gBar[static_cast<size_t>(i)];
        if (m == nullptr) continue;
        Hilite(m->items[0].get(), id != 0 && m->items[0]->id == id);
    }
}

// Tracks the mouse until the button is up, then returns the choice or 0. With menu id 3, item 2
// gives 3 * 256 + 2 = 770.
uint16_t MenuSelect(const Point &start) {
    Point pt = start;
    MenuPage *candidate = nullptr;
    for (;;) {
        // The candidate changes only inside the bar, so the page stays open while the pointer
        // moves down into it. A spot in the bar without a title closes it.
        if (PtInRect(pt, barRect())) candidate = FindTitle(pt);
        if (candidate != gOpen) {
            if (candidate == nullptr) {
                Hilite(gOpen->items[0].get(), false);
                PullUp();
            } else {
                PullDown(candidate);
            }
        }
        if (gOpen != nullptr) FindItem(pt);
        EventRecord ev;
        // A right press over an item posts the choice as a menuEvent and keeps the menu open, so
        // several items can be picked in one drag.
        if (gHilited != 0 && GetNextEvent(rMouseDown, ev)) {
            FlashItem(gHilited);
            EventRecord post;
            MakeNullEvent(post);
            post.what = menuEvent;
            post.message = static_cast<uint16_t>(gOpen->items[0]->id * 256 + gHilited);
            PostEvent(post);
        }
        Point now;
        CurMouse(now);
        pt = now;
        if (!Button()) break;
    }
    if (gOpen != nullptr && gHilited != 0) {
        const int item = gHilited;
        FlashItem(item);
        // PullUp resets gOpen and gHilited, so both are copied before it runs.
        MenuPage *m = gOpen;
        PullUp();
        return static_cast<uint16_t>(m->items[0]->id * 256 + item);
    }
    HiliteMenu(0);
    PullUp();
    return 0;
}

// Searches backwards, so of two enabled items with the same key the one in the later menu, or
// lower on the page, wins. The match's title is left highlighted.
uint16_t MenuKeys(int key) {
    key = std::toupper(key & 0xFF);
    for (int i = kMenus; i >= 1; --i) {
        MenuPage *m = gBar[static_cast<size_t>(i)];
        if (m == nullptr) continue;
        for (int k = kMenuItems; k >= 1; --k) {
            const MenuItem *it = Item(m, k);
            if (it == nullptr || it->iKey != key || (it->iState & kItemDisabled)) continue;
            HiliteMenu(m->items[0]->id);
            return static_cast<uint16_t>(m->items[0]->id * 256 + k);
        }
    }
    return 0;
}

}  // namespace qel::classic
