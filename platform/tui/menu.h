// The menu bar and its drop-down boxes: sub-menus, separators, "~x~" hot
// letters, Alt-letter menus, shortcut keys that work while the menus are
// closed, key texts, a help context per item (for the status line's
// hints), and greyed items for disabled commands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tui/view.h"

namespace qel::tui {

struct MenuItem {
    MenuItem() = default;
    MenuItem(std::string n, int cmd, int k = 0, std::string kt = {}, int ctx = 0)
        : name(std::move(n)), command(cmd), key(k), keyText(std::move(kt)), helpCtx(ctx) {}
    MenuItem(std::string n, std::vector<MenuItem> items, int ctx = 0)
        : name(std::move(n)), helpCtx(ctx), submenu(std::move(items)) {}

    std::string name;  // "~O~pen"; empty with no command: a separator
    int command = 0;
    int key = 0;  // a shortcut while the menus are closed (0: none)
    std::string keyText;
    int helpCtx = 0;
    std::vector<MenuItem> submenu;

    bool separator() const { return name.empty() && submenu.empty(); }
    static MenuItem Separator() { return {}; }
};

// A drop-down list of items, run modally. It ends with the chosen
// command, or with a negative code: cancelled, or move to the menu at the
// left or right.
class MenuBox : public View {
public:
    enum : int { mbCancel = -1, mbLeft = -2, mbRight = -3 };
    MenuBox(Point where, const std::vector<MenuItem> *items, int helpCtx);
    void draw() override;
    void handleEvent(Event &ev) override;
    std::string describe() const override { return "menu"; }
    bool wantsOutsideMouse() const override { return true; }
    static Rect BoundsFor(Point where, const std::vector<MenuItem> &items);
    int current = 0;

private:
    void move(int step);
    bool enabled(const MenuItem &item) const;
    // Chooses the item: runs a sub-menu or ends with the command.
    void choose(int index);
    const std::vector<MenuItem> *items_;
};

class MenuBar : public View {
public:
    MenuBar(const Rect &bounds, std::vector<MenuItem> menus);
    void draw() override;
    void handleEvent(Event &ev) override;
    // Opens the menu and runs it; the chosen command is posted.
    void open(int index);
    // The command bound to a shortcut key, searched through every menu
    // (0 when none).
    int commandForKey(int key) const;
    std::vector<MenuItem> menus;
    int opened = -1;

private:
    int titleX(int index) const;
};

}  // namespace qel::tui
