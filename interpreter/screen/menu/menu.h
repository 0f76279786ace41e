// The menu bar in the top rows of the screen: menus defined at run time
// from strings, the status line, shortcut keys, and the kernels AddMenu,
// DrawMenuBar, DrawStatus, GetMenu, SetMenu and MenuSelect.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <functional>

#include "event/events.h"
#include "graphics/graphics.h"
#include "graphics/rect.h"
#include "links/links.h"
#include "text/text.h"

namespace qel::interp {

inline constexpr int kMaxMenus = 10;
inline constexpr int kItemEnabled = 1;
inline constexpr int kItemMarked = 8;

// Item properties by selector.
inline constexpr int kMenuSelSaid = 109;
inline constexpr int kMenuSelText = 110;
inline constexpr int kMenuSelKey = 111;
inline constexpr int kMenuSelState = 112;
inline constexpr int kMenuSelValue = 113;

struct MenuItem {
    Rect rect{};
    uint16_t text = 0;  // near-heap address of the item's piece of the definition
    uint16_t value = 0;
    uint16_t state = kItemEnabled;
    uint16_t key = 0;
    uint16_t said = 0;
};

struct Menu {
    Rect title{};
    Rect box{};
    uint16_t saved = 0;           // the screen under the open box
    uint16_t text = 0;            // near-heap address of the title
    std::vector<MenuItem> items;  // item n is items[n - 1]
};

class Menus {
public:
    Menus(NearMemory &memory, Graphics &graphics, Text &text);

    void InitMenu();
    // Start-up: the menu bar's own port (a full-screen port record in the
    // near heap), which the bar and its boxes are drawn in from then on.
    void OpenMenuPort();
    bool haveBar() const { return bar_; }
    bool hidden() const { return hidden_; }
    int menuCount() const { return static_cast<int>(menus_.size()); }
    const Menu *menu(int n) const { return n >= 1 && n <= menuCount() ? &menus_[size_t(n - 1)] : nullptr; }
    const Rect &barRect() const { return barRect_; }

    // Parses a definition string in place (cutting it at the separators).
    void AddMenu(uint16_t title, uint16_t definition);

    // Kernels; strings are near-heap addresses.
    void KAddMenu(std::span<const int16_t> a);
    void KDrawMenuBar(std::span<const int16_t> a);
    void KDrawStatus(std::span<const int16_t> a);
    uint16_t KGetMenu(std::span<const int16_t> a);
    void KSetMenu(std::span<const int16_t> a);
    // `event`: its type, message, y and claimed flag by offset entry
    // (kOfsType, ..., kOfsClaimed).
    uint16_t KMenuSelect(ObjectAccess &o, uint16_t event, std::span<const int16_t> a);

    // The interactive selection reads events here; `idle` lets time pass
    // while none is waiting. Without events the selection chooses nothing.
    Events *events = nullptr;
    std::function<void()> idle;
    // Sounds paused during an interactive selection.
    std::function<void(bool pause)> pauseSound;

    // The scan code of a letter's key (0 when it is no letter).
    static int LetterScanCode(int c);

private:
    MenuItem *Item(int menuItem);
    std::string Str(uint16_t addr) const;
    void FillBar(int colour);
    void DrawBar();
    void ShowBar();
    bool Enabled(int mn, int in) const;
    int NextEnabled(int mn, int from, int step) const;  // 0 when none
    void OpenMenu(int mn);
    void CloseMenu(int mn);
    void InvertItem(int mn, int in);
    uint16_t KeyboardSelect();
    uint16_t MouseSelect();

    NearMemory &memory_;
    Graphics &graphics_;
    Text &text_;
    bool bar_ = false;
    bool hidden_ = true;
    Rect barRect_{0, 0, 10, 320};
    std::vector<Menu> menus_;
    uint16_t status_ = 0;
};

}  // namespace qel::interp
