/*
 * Builds a pull-down menu bar from strings in near memory, draws it or a status line, and runs the
 * keyboard and mouse loops that let the player choose an item. AddMenu parses a definition into
 * items, and the drawing code later stores on each title and item the rectangle that the mouse
 * loop tests against, so a menu has to be drawn before it can be hit. KMenuSelect decides whether
 * an event opens the bar or matches an item directly. A choice is one word, menu number in the
 * high byte and item number in the low byte, both counted from 1. Drawing goes into the visual map
 * first and reaches the screen through ShowBits.
 */
#include "menu/menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace qel::interp {

namespace {

// F1 to F10 take the consecutive codes 59 to 68; AddMenu and KeyText both count from this value
// and have to agree.
constexpr int kF1ScanCode = 59;
constexpr uint16_t kEvMouseDown = 1;
constexpr uint16_t kEvKeyDown = 4;
constexpr uint16_t kEvSaid = 128;
constexpr uint16_t kEvMenuStart = 256;
constexpr uint16_t kEvEsc = 27;

// Restores the current port on leaving a scope.
class PortGuard {
public:
    // Port 0 stands for the screen port, so callers can pass menuPort even when no port of its own
    // was opened. The guard has to live as long as the drawing, since its destructor switches back
    // on every return path.
    PortGuard(Graphics &g, uint16_t port) : g_(g), old_(g.RGetPort()) {
        g_.RSetPort(port != 0 ? port : g.screenPort());
    }
    ~PortGuard() { g_.RSetPort(old_); }
    PortGuard(const PortGuard &) = delete;
    PortGuard &operator=(const PortGuard &) = delete;

private:
    Graphics &g_;
    uint16_t old_;
};

}  // namespace

Menus::Menus(NearMemory &memory, Graphics &graphics, Text &text) : memory_(memory), graphics_(graphics), text_(text) {}

// NewPort gives 0 when there is no room, and PortGuard then draws in the screen port instead.
void Menus::OpenMenuPort() { graphics_.menuPort = graphics_.NewPort(); }

// Forgets all menus and the status line and leaves an empty, hidden bar. AddMenu and KDrawMenuBar
// call it on first use; until then KMenuSelect answers 0.
void Menus::InitMenu() {
    bar_ = true;
    hidden_ = true;
    menus_.clear();
    status_ = 0;
}

// Takes either case: 'a' and 'A' both give 30. Anything but a letter gives 0.
int Menus::LetterScanCode(int c) {
    // Keyboard scan codes of A-Z.
    static constexpr uint8_t kCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    c = std::toupper(c);
    return c >= 'A' && c <= 'Z' ? kCodes[c - 'A'] : 0;
}

std::string Menus::Str(uint16_t addr) const { return addr != 0 ? text_.NearString(addr) : std::string(); }

// Parses in place: each separator that ends a text or starts an option is overwritten with 0, so
// the item can keep just the address of its text. The definition must therefore stay in memory
// while the menu exists, and a second walk over it would stop after the first item.
// "Save`#5:Quit`^q" gives Save with key 0x3F00 and Quit with key 17. A title with definition 0
// becomes a menu without items; titles beyond kMaxMenus are dropped.
void Menus::AddMenu(uint16_t title, uint16_t definition) {
    if (!bar_) InitMenu();
    if (menuCount() >= kMaxMenus) return;
    Menu m;
    m.text = title;
    // Walk the definition byte by byte through the near segment; a string
    // running off the segment ends where the segment does.
    auto at = [&](uint32_t a) -> uint8_t * {
        return a <= 0xFFFF ? memory_.Near(static_cast<uint16_t>(a), 1) : nullptr;
    };
    // Wider than an address on purpose: stepping past 0xFFFF gives 0x10000, which `at` refuses,
    // where a 16-bit counter would wrap to 0 and read on.
    uint32_t p = definition;
    while (definition != 0) {
        uint8_t *c = at(p);
        if (c == nullptr || *c == 0) break;
        MenuItem item;
        item.text = static_cast<uint16_t>(p);
        // The text runs to the first separator, which is cut off.
        while ((c = at(p)) != nullptr && *c != 0 && *c != '!' && *c != '=' && *c != '`' && *c != ':') ++p;
        // Options up to the next ':'.
        while ((c = at(p)) != nullptr && *c != 0 && *c != ':') {
            // The separator is read before it is zeroed, because it still selects the option
            // below.
            const uint8_t ch = *c;
            *c = 0;
            ++p;
            if (ch == '!') {
                item.state &= ~kItemEnabled;
            } else if (ch == '=') {
                // Digits build a decimal value and the first other character ends it: "=12" gives
                // 12, and "=" without digits gives 0.
                int v = 0;
                while ((c = at(p)) != nullptr && std::isdigit(*c)) {
                    v = v * 10 + (*c - '0');
                    ++p;
                }
                item.value = static_cast<uint16_t>(v);
            } else if (ch == '`') {
                uint8_t *k = at(p);
                // Nothing follows the backquote, so the item ends here and keeps the key it had.
                if (k == nullptr || *k == 0) break;
                const uint8_t kc = *k;
                ++p;
                uint8_t *n = at(p);
                const uint8_t next = n != nullptr ? *n : 0;
                if ((kc == '#' || kc == '@' || kc == '^') && next != 0) {
                    ++p;
                    if (kc == '#') {
                        // Digit 0 means F10: '5' gives (59 + 4) << 8 = 0x3F00, '0' gives (59 + 9)
                        // << 8 = 0x4400.
                        const int d = next == '0' ? 10 : next - '0';
                        item.key = static_cast<uint16_t>((kF1ScanCode + d - 1) << 8);
                    } else if (kc == '@') {
                        item.key = static_cast<uint16_t>(LetterScanCode(next) << 8);
                    } else {
                        // Maps a letter to its control code: 'q' becomes 'Q' (81), less 64 is 17.
                        item.key = static_cast<uint16_t>(std::toupper(next) - 64);
                    }
                } else {
                    // Stored in upper case because KMenuSelect raises typed characters before
                    // comparing. A '#', '@' or '^' with nothing after it also lands here and is
                    // the key itself.
                    item.key = static_cast<uint16_t>(std::toupper(kc));
                }
            }
            // Skip anything else up to the next option or item.
            while ((c = at(p)) != nullptr && *c != 0 && *c != '!' && *c != '=' && *c != '`' && *c != ':') ++p;
        }
        if ((c = at(p)) != nullptr && *c == ':') {
            *c = 0;
            ++p;
        }
        m.items.push_back(item);
    }
    menus_.push_back(std::move(m));
}

// Splits a packed id: 0x0203 is item 3 of menu 2. Returns null when either number is 0 or too
// large; the pointer holds only until the menu's item list changes.
MenuItem *Menus::Item(int menuItem) {
    const int mn = (menuItem >> 8) & 0xFF, in = menuItem & 0xFF;
    if (mn < 1 || mn > menuCount()) return nullptr;
    auto &items = menus_[size_t(mn - 1)].items;
    return in >= 1 && in <= static_cast<int>(items.size()) ? &items[size_t(in - 1)] : nullptr;
}

void Menus::FillBar(int colour) {
    Rect r = barRect_;
    graphics_.RFillRect(r, kMaskVisual, colour, 0, 0);
    // Any colour but 0 gets a line of colour 0 along its bottom row; a bar filled with 0 needs
    // none.
    if (colour != 0) {
        r.top = static_cast<int16_t>(r.bottom - 1);
        graphics_.RFillRect(r, kMaskVisual, 0, 0, 0);
    }
}

void Menus::ShowBar() { graphics_.ShowBits(barRect_, kMaskVisual); }

// Changes only the map, so ShowBar has to follow. Titles are laid end to end from x = 8: widths 40
// and 30 give columns 8 to 47 and 48 to 77.
void Menus::DrawBar() {
    FillBar(255);
    hidden_ = false;
    graphics_.PenColor(0);
    int x = 8;
    for (Menu &m : menus_) {
        const std::string t = Str(m.text);
        const int w = text_.RStringWidth(t);
        m.title = Rect{1, static_cast<int16_t>(x), 9, static_cast<int16_t>(x + w)};
        graphics_.RMoveTo(x, 1);
        text_.DrawString(t);
        x += w;
    }
}

void Menus::KAddMenu(std::span<const int16_t> a) {
    if (a.size() < 2) return;
    AddMenu(static_cast<uint16_t>(a[0]), static_cast<uint16_t>(a[1]));
}

void Menus::KDrawMenuBar(std::span<const int16_t> a) {
    if (!bar_) InitMenu();
    PortGuard g(graphics_, graphics_.menuPort);
    if (!a.empty() && a[0] != 0) {
        DrawBar();
    } else {
        FillBar(0);
        hidden_ = true;
    }
    ShowBar();
}

void Menus::KDrawStatus(std::span<const int16_t> a) {
    status_ = a.empty() ? 0 : static_cast<uint16_t>(a[0]);
    // Address 0 only forgets the status line; the bar's pixels stay as they are.
    if (status_ == 0) return;
    const int colour = a.size() > 1 ? a[1] : 0;
    const int back = a.size() > 2 ? a[2] : 255;
    PortGuard g(graphics_, graphics_.menuPort);
    FillBar(back);
    graphics_.PenColor(colour);
    graphics_.RMoveTo(0, 1);
    text_.DrawString(Str(status_));
    ShowBar();
}

uint16_t Menus::KGetMenu(std::span<const int16_t> a) {
    if (a.size() < 2) return 0;
    MenuItem *it = Item(static_cast<uint16_t>(a[0]));
    if (it == nullptr) return 0;
    switch (a[1]) {
        case kMenuSelSaid: return it->said;
        case kMenuSelText: return it->text;
        case kMenuSelKey: return it->key;
        case kMenuSelState: return it->state;
        case kMenuSelValue: return it->value;
        default: return 0;
    }
}

void Menus::KSetMenu(std::span<const int16_t> a) {
    if (a.empty()) return;
    MenuItem *it = Item(static_cast<uint16_t>(a[0]));
    if (it == nullptr) return;
    // Selector and value come in pairs after the id; a last selector without a value is ignored.
    for (size_t i = 1; i + 1 < a.size(); i += 2) {
        const uint16_t v = static_cast<uint16_t>(a[i + 1]);
        switch (a[i]) {
            case kMenuSelSaid: it->said = v; break;
            case kMenuSelText: it->text = v; break;
            case kMenuSelKey: it->key = v; break;
            case kMenuSelState: it->state = v; break;
            case kMenuSelValue: it->value = v; break;
            default: break;
        }
    }
}

// Returns the packed choice, 0xFFFF when the event is not for the menus or was already claimed,
// and 0 when there is no bar or the player left it without choosing.
uint16_t Menus::KMenuSelect(ObjectAccess &o, uint16_t event, std::span<const int16_t> a) {
    if (!bar_) return 0;
    const bool flag = event != 0;
    auto claim = [&] {
        if (flag) o.SetEntry(event, kOfsClaimed, 1);
    };
    if (flag && o.GetEntry(event, kOfsClaimed) != 0) return 0xFFFF;
    const uint16_t type = o.GetEntry(event, kOfsType);
    const uint16_t msg = o.GetEntry(event, kOfsMessage);
    // The signed cast makes a pointer above the screen, such as 0xFFFF read as -1, count as on the
    // bar.
    const bool mouse = type == kEvMouseDown && int16_t(o.GetEntry(event, kOfsY)) < barRect_.bottom;
    if (mouse || (type == kEvKeyDown && msg == kEvEsc) || type == kEvMenuStart) {
        // Claimed before the selection loop runs, so the event counts as used even if nothing is
        // chosen.
        claim();
        // Sound pauses unless a second argument is present and 0.
        const bool pause = !(a.size() > 1 && a[1] == 0);
        if (pause && pauseSound) pauseSound(true);
        const uint16_t r = mouse ? MouseSelect() : KeyboardSelect();
        if (pause && pauseSound) pauseSound(false);
        return r;
    }
    if (type != kEvKeyDown && type != kEvSaid) return 0xFFFF;
    // Characters below 256 are raised to match the stored keys, so 's' (115) finds 'S' (83);
    // function and Alt codes such as 0x3F00 pass unchanged.
    const uint16_t want = type == kEvKeyDown && msg < 256 ? static_cast<uint16_t>(std::toupper(msg)) : msg;
    uint16_t result = 0;
    bool found = false;
    for (int mn = 1; mn <= menuCount(); ++mn) {
        const auto &items = menus_[size_t(mn - 1)].items;
        for (size_t i = 0; i < items.size(); ++i) {
            const MenuItem &it = items[i];
            if ((it.state & kItemEnabled) == 0) continue;
            const bool hit = type == kEvKeyDown ? it.key != 0 && it.key == want : it.said != 0;
            if (hit) {
                result = static_cast<uint16_t>(mn << 8 | int(i + 1));
                found = true;
            }
        }
    }
    if (!found) return 0xFFFF;
    claim();
    return result;
}

bool Menus::Enabled(int mn, int in) const {
    const Menu *m = menu(mn);
    return m != nullptr && in >= 1 && in <= static_cast<int>(m->items.size()) &&
           (m->items[size_t(in - 1)].state & kItemEnabled) != 0;
}

// Steps over disabled items without wrapping. With only 1 and 3 enabled, going down from 1 gives 3
// and from 3 gives 0. Starting from 0 with step 1 finds the first one.
int Menus::NextEnabled(int mn, int from, int step) const {
    const Menu *m = menu(mn);
    if (m == nullptr) return 0;
    for (int i = from + step; i >= 1 && i <= static_cast<int>(m->items.size()); i += step)
        if (Enabled(mn, i)) return i;
    return 0;
}

namespace {

// Turns a key word back into its label, the reverse of AddMenu: 0x3F00 gives "F5 ", 0x1E00 gives
// character 2 and "A ", 17 gives character 3 and "Q ". The trailing space keeps the label off the
// box's right edge; key 0 gives an empty string.
std::string KeyText(uint16_t key) {
    char b[16] = {};
    const int hi = key >> 8, lo = key & 0xFF;
    if (hi >= kF1ScanCode && hi < kF1ScanCode + 10 && lo == 0) {
        std::snprintf(b, sizeof b, "F%d ", hi - kF1ScanCode + 1);
    } else if (hi != 0 && lo == 0) {
        // Alt keys: the letter whose scan code it is.
        for (int c = 'A'; c <= 'Z'; ++c)
            if (Menus::LetterScanCode(c) == hi) std::snprintf(b, sizeof b, "%c%c ", 2, c);
    } else if (key >= 32 && key <= 255) {
        std::snprintf(b, sizeof b, "%c ", key);
    } else if (key >= 1 && key < 32) {
        std::snprintf(b, sizeof b, "%c%c ", 3, key + 64);
    }
    return b;
}

}  // namespace

// Measures all items first, since the box has to be known before the picture under it is saved and
// erased. Expects the menu port to be current and the title rectangles from DrawBar.
void Menus::OpenMenu(int mn) {
    Menu &m = menus_[size_t(mn - 1)];
    graphics_.RInvertRect(m.title);
    graphics_.ShowBits(m.title, kMaskVisual);
    int textW = 0, keyW = 0;
    for (const MenuItem &it : m.items) {
        textW = std::max(textW, text_.RStringWidth(Str(it.text)));
        keyW = std::max(keyW, text_.RStringWidth(KeyText(it.key)));
    }
    // The 8 pixels on the left hold the mark, and 7 separate the text from the key label.
    const int width = textW + 8 + keyW + 7;
    int left = m.title.left;
    // Shifts a box that would cross the right edge: left 250 with width 100 becomes 320 - 100 - 2
    // = 218.
    if (left + width + 2 > 320) left = 320 - width - 2;
    int y = barRect_.bottom + 1;
    for (MenuItem &it : m.items) {
        const int h = text_.GetHighest(Str(it.text), static_cast<int>(Str(it.text).size()), graphics_.GetFont());
        it.rect = Rect{static_cast<int16_t>(y), static_cast<int16_t>(left + 1), static_cast<int16_t>(y + h),
                       static_cast<int16_t>(left + 1 + width)};
        y += h;
    }
    m.box = Rect{barRect_.bottom, static_cast<int16_t>(left), static_cast<int16_t>(y + 1),
                 static_cast<int16_t>(left + width + 2)};
    m.saved = graphics_.SaveBits(m.box, kMaskVisual);
    graphics_.REraseRect(m.box);
    graphics_.RFrameRect(m.box);
    for (const MenuItem &it : m.items) {
        std::string t = Str(it.text);
        graphics_.PenColor(0);
        if (!t.empty() && t[0] == '-') {
            // A text starting with '-' becomes a rule filling the row: 100 pixels at 6 per dash
            // draws 16. The lower limit of 1 prevents a division by zero. Only the drawing
            // changes; selection still goes by the enabled bit.
            const int dash = std::max(1, text_.RCharWidth('-'));
            t.assign(size_t(std::max(0, (it.rect.right - it.rect.left) / dash)), '-');
            graphics_.RMoveTo(it.rect.left, it.rect.top);
            text_.DrawString(t);
            continue;
        }
        if ((it.state & kItemMarked) != 0) {
            graphics_.RMoveTo(it.rect.left, it.rect.top);
            text_.DrawString(std::string(1, '\x10'));
        }
        graphics_.RMoveTo(it.rect.left + 8, it.rect.top);
        text_.DrawString(t);
        const std::string k = KeyText(it.key);
        graphics_.RMoveTo(it.rect.right - text_.RStringWidth(k), it.rect.top);
        text_.DrawString(k);
        if ((it.state & kItemEnabled) == 0) {
            // Dimmed: every other pixel of the row in the back colour.
            uint8_t *vis = graphics_.visualMap();
            // Odd rows start one pixel further right, giving a checkerboard: from left 9, row 10
            // changes columns 9, 11, 13 and row 11 columns 10, 12, 14. The map is written
            // directly, so the bounds are tested here and item rectangles are taken as screen
            // positions.
            for (int yy = it.rect.top; yy < it.rect.bottom; ++yy)
                for (int xx = it.rect.left + ((yy & 1) != 0 ? 1 : 0); xx < it.rect.right; xx += 2)
                    if (yy >= 0 && yy < 200 && xx >= 0 && xx < 320) vis[yy * 320 + xx] = 255;
        }
    }
    graphics_.ShowBits(m.box, kMaskVisual);
}

// Undoes OpenMenu: the saved picture goes back into the map, the box is shown again, and a second
// inversion returns the title to normal.
void Menus::CloseMenu(int mn) {
    Menu &m = menus_[size_t(mn - 1)];
    if (m.saved != 0) {
        graphics_.RestoreBits(m.saved);
        m.saved = 0;
    }
    if (graphics_.reAnimate) {
        graphics_.reAnimate(m.box);
    } else {
        graphics_.ShowBits(m.box, kMaskVisual);
    }
    graphics_.RInvertRect(m.title);
    graphics_.ShowBits(m.title, kMaskVisual);
}

// Item 0 or a disabled item does nothing, so the loops can pass "no item" freely. The same call
// sets and lifts the highlight, so calls must come in pairs.
void Menus::InvertItem(int mn, int in) {
    if (!Enabled(mn, in)) return;
    const Rect r = menus_[size_t(mn - 1)].items[size_t(in - 1)].rect;
    graphics_.RInvertRect(r);
    graphics_.ShowBits(r, kMaskVisual);
}

uint16_t Menus::KeyboardSelect() {
    if (events == nullptr || menus_.empty()) return 0;
    PortGuard g(graphics_, graphics_.menuPort);
    // A status line lies over the bar just as a hidden bar does; in both cases the pixels are
    // saved now and put back at the end.
    const bool wasHidden = hidden_ || status_ != 0;
    const uint16_t under = wasHidden ? graphics_.SaveBits(barRect_, kMaskVisual) : 0;
    DrawBar();
    ShowBar();
    int mn = 1;
    OpenMenu(mn);
    int in = NextEnabled(mn, 0, 1);
    InvertItem(mn, in);
    uint16_t result = 0;
    for (bool done = false; !done;) {
        EventRecord e;
        if (!events->RGetNextEvent(0x7FFF, e)) {
            if (idle) idle();
            continue;
        }
        int dir = 0;  // 1 up, 3 right, 5 down, 7 left
        if (e.type == kEvKeyDown) {
            if (e.message == 13) {
                result = in != 0 ? static_cast<uint16_t>(mn << 8 | in) : 0;
                done = true;
            } else if (e.message == kEvEsc) {
                done = true;
            } else if (e.message == 0x4800) {
                dir = 1;
            } else if (e.message == 0x4D00) {
                dir = 3;
            } else if (e.message == 0x5000) {
                dir = 5;
            } else if (e.message == 0x4B00) {
                dir = 7;
            }
        } else if (e.type == kEvMenuStart) {
            result = in != 0 ? static_cast<uint16_t>(mn << 8 | in) : 0;
            done = true;
        } else if (e.type == 64 || e.type == 68) {
            // These events carry the direction in their message, using the same numbers as above.
            dir = e.message;
        }
        if (dir == 0) continue;
        if (dir == 1 || dir == 5) {
            const int next = NextEnabled(mn, in, dir == 1 ? -1 : 1);
            if (next != 0) {
                InvertItem(mn, in);
                in = next;
                InvertItem(mn, in);
            }
        } else if (dir == 3 || dir == 7) {
            InvertItem(mn, in);
            CloseMenu(mn);
            // Wraps at both ends: with 3 menus, right from 3 gives 3 % 3 + 1 = 1, and left from 1
            // gives (1 + 3 - 2) % 3 + 1 = 3. The early return for an empty list keeps the divisor
            // above 0.
            mn = dir == 3 ? mn % menuCount() + 1 : (mn + menuCount() - 2) % menuCount() + 1;
            OpenMenu(mn);
            in = NextEnabled(mn, 0, 1);
            InvertItem(mn, in);
        }
        // Drops input that queued up during the redraw, so moves do not pile up.
        events->RFlushEvents(0x7FFF);
    }
    // The highlight comes off before the box closes; afterwards it would invert the restored
    // picture. The bar is restored last, because CloseMenu still draws on the title.
    InvertItem(mn, in);
    CloseMenu(mn);
    if (wasHidden && under != 0) {
        graphics_.RestoreBits(under);
        ShowBar();
        hidden_ = true;
    }
    return result;
}

// Follows the mouse while the button is held; releasing it over an enabled item chooses that item,
// and releasing it with none highlighted gives 0.
uint16_t Menus::MouseSelect() {
    if (events == nullptr) return 0;
    PortGuard g(graphics_, graphics_.menuPort);
    const bool wasHidden = hidden_ || status_ != 0;
    const uint16_t under = wasHidden ? graphics_.SaveBits(barRect_, kMaskVisual) : 0;
    if (wasHidden) {
        DrawBar();
        ShowBar();
    }
    int mn = 0, in = 0;
    while (events->RStillDown()) {
        int16_t v = 0, h = 0;
        events->RGetMouse(v, h);
        if (v < barRect_.bottom) {
            int over = 0;
            for (int k = 1; k <= menuCount(); ++k) {
                const Rect &t = menus_[size_t(k - 1)].title;
                // Titles start at row 1, so the extra row makes the top edge of the screen count
                // too.
                if (h >= t.left && h < t.right && v >= t.top - 1 && v < t.bottom) over = k;
            }
            if (over != 0 && over != mn) {
                if (mn != 0) {
                    InvertItem(mn, in);
                    CloseMenu(mn);
                }
                mn = over;
                in = 0;
                OpenMenu(mn);
            }
        } else if (mn != 0) {
            int under_ = 0;
            const auto &items = menus_[size_t(mn - 1)].items;
            for (size_t k = 0; k < items.size(); ++k) {
                const Rect &r = items[k].rect;
                // A disabled item counts as no item, so moving onto one lifts the highlight.
                if (h >= r.left && h < r.right && v >= r.top && v < r.bottom && Enabled(mn, int(k + 1)))
                    under_ = int(k + 1);
            }
            if (under_ != in) {
                InvertItem(mn, in);
                in = under_;
                InvertItem(mn, in);
            }
        }
        if (idle) idle();
    }
    // Discards the release that ended the loop, so it is not delivered later as a new event.
    events->RFlushEvents(kMouseUp);
    uint16_t result = 0;
    if (mn != 0) {
        if (in != 0) result = static_cast<uint16_t>(mn << 8 | in);
        InvertItem(mn, in);
        CloseMenu(mn);
    }
    if (wasHidden && under != 0) {
        graphics_.RestoreBits(under);
        ShowBar();
        // DrawBar marked the bar visible; with the old pixels back it is hidden again.
        hidden_ = true;
    }
    return result;
}

}  // namespace qel::interp
