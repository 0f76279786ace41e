#include "tui/menu.h"

#include <algorithm>

#include "tui/keys.h"

namespace qel::tui {
namespace {

int Upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

int FindKey(const std::vector<MenuItem> &items, int key) {
    for (const auto &it : items) {
        if (!it.submenu.empty()) {
            if (int c = FindKey(it.submenu, key)) return c;
        } else if (it.key && it.key == key) {
            return it.command;
        }
    }
    return 0;
}

}  // namespace

// ---- MenuBox

Rect MenuBox::BoundsFor(Point where, const std::vector<MenuItem> &items) {
    int w = 10;
    for (const auto &it : items) {
        int n = CStrLen(it.name) + 4;
        if (!it.keyText.empty()) n += static_cast<int>(it.keyText.size()) + 2;
        if (!it.submenu.empty()) n += 2;
        w = std::max(w, n);
    }
    return Rect(where.x, where.y, where.x + w + 2, where.y + static_cast<int>(items.size()) + 2);
}

MenuBox::MenuBox(Point where, const std::vector<MenuItem> *items, int ctx)
    : View(BoundsFor(where, *items)), items_(items) {
    helpCtx = ctx;
    options |= ofSelectable;
    while (current < static_cast<int>(items_->size()) && (*items_)[static_cast<size_t>(current)].separator()) ++current;
    if (current < static_cast<int>(items_->size())) helpCtx = (*items_)[static_cast<size_t>(current)].helpCtx;
}

bool MenuBox::enabled(const MenuItem &item) const {
    return !item.submenu.empty() || !app() || app()->commandEnabled(item.command);
}

void MenuBox::draw() {
    uint8_t n = color(Role::MenuNormal);
    int w = size.x;
    writeChar(0, 0, 0xDA, n);
    writeChar(1, 0, 0xC4, n, w - 2);
    writeChar(w - 1, 0, 0xBF, n);
    for (int i = 0; i < static_cast<int>(items_->size()); ++i) {
        const MenuItem &it = (*items_)[static_cast<size_t>(i)];
        int y = i + 1;
        if (it.separator()) {
            writeChar(0, y, 0xC3, n);
            writeChar(1, y, 0xC4, n, w - 2);
            writeChar(w - 1, y, 0xB4, n);
            continue;
        }
        bool on = enabled(it);
        uint8_t a = i == current ? color(Role::MenuSelected) : on ? n : color(Role::MenuDisabled);
        writeChar(0, y, 0xB3, n);
        writeChar(1, y, ' ', a, w - 2);
        writeCStr(2, y, it.name, a, on && i != current ? color(Role::MenuShortcut) : a);
        if (!it.keyText.empty()) writeStr(w - 2 - static_cast<int>(it.keyText.size()), y, it.keyText, a);
        if (!it.submenu.empty()) writeChar(w - 3, y, 0x10, a);
        writeChar(w - 1, y, 0xB3, n);
    }
    writeChar(0, size.y - 1, 0xC0, n);
    writeChar(1, size.y - 1, 0xC4, n, w - 2);
    writeChar(w - 1, size.y - 1, 0xD9, n);
}

void MenuBox::move(int step) {
    int n = static_cast<int>(items_->size());
    if (n == 0) return;
    for (int i = 0; i < n; ++i) {
        current = ((current + step) % n + n) % n;
        if (!(*items_)[static_cast<size_t>(current)].separator()) break;
    }
    helpCtx = (*items_)[static_cast<size_t>(current)].helpCtx;
    drawView();
}

void MenuBox::choose(int index) {
    if (index < 0 || index >= static_cast<int>(items_->size())) return;
    const MenuItem &it = (*items_)[static_cast<size_t>(index)];
    current = index;
    helpCtx = it.helpCtx;
    if (it.separator() || !enabled(it)) return;
    if (!it.submenu.empty()) {
        Point p = owner ? owner->makeLocal(makeGlobal({size.x - 2, index + 1})) : Point{0, 0};
        MenuBox sub(p, &it.submenu, it.helpCtx);
        int c = app()->execView(&sub);
        if (c > 0) endModal(c);
        return;
    }
    endModal(it.command);
}

void MenuBox::handleEvent(Event &ev) {
    if (ev.what & evMouse) {
        if (ev.what != evMouseDown) return;
        Point p = makeLocal(ev.mouse.where);
        if (!extent().contains(p)) {
            endModal(mbCancel);
        } else if (p.y >= 1 && p.y <= static_cast<int>(items_->size())) {
            choose(p.y - 1);
        }
        clearEvent(ev);
        return;
    }
    if (ev.what != evKeyDown) return;
    switch (ev.key) {
        case kb::Up: move(-1); break;
        case kb::Down: move(1); break;
        case kb::Home:
            current = 0;
            move(0);
            break;
        case kb::Enter: choose(current); break;
        case kb::Esc: endModal(mbCancel); break;
        case kb::Left: endModal(mbLeft); break;
        case kb::Right:
            if (!(*items_)[static_cast<size_t>(current)].submenu.empty())
                choose(current);
            else
                endModal(mbRight);
            break;
        default: {
            int c = ev.key < 256 ? Upper(ev.key) : kb::AltLetter(ev.key);
            for (int i = 0; i < static_cast<int>(items_->size()); ++i)
                if (c && HotKey((*items_)[static_cast<size_t>(i)].name) == c) {
                    choose(i);
                    break;
                }
        }
    }
    clearEvent(ev);
}

// ---- MenuBar

MenuBar::MenuBar(const Rect &bounds, std::vector<MenuItem> m) : View(bounds), menus(std::move(m)) {
    options |= ofPreProcess;
}

int MenuBar::titleX(int index) const {
    int x = 1;
    for (int i = 0; i < index; ++i) x += CStrLen(menus[static_cast<size_t>(i)].name) + 2;
    return x;
}

void MenuBar::draw() {
    uint8_t n = color(Role::MenuNormal);
    writeChar(0, 0, ' ', n, size.x);
    for (int i = 0; i < static_cast<int>(menus.size()); ++i) {
        uint8_t a = i == opened ? color(Role::MenuSelected) : n;
        int x = titleX(i);
        writeChar(x, 0, ' ', a, CStrLen(menus[static_cast<size_t>(i)].name) + 2);
        writeCStr(x + 1, 0, menus[static_cast<size_t>(i)].name, a, i == opened ? a : color(Role::MenuShortcut));
    }
}

int MenuBar::commandForKey(int key) const { return FindKey(menus, key); }

void MenuBar::open(int index) {
    int n = static_cast<int>(menus.size());
    while (index >= 0 && index < n && app()) {
        opened = index;
        drawView();
        const MenuItem &m = menus[static_cast<size_t>(index)];
        Point where{titleX(index), 1};
        if (app()->desktop) where = app()->desktop->makeLocal(makeGlobal(where));
        if (m.submenu.empty()) {
            opened = -1;
            if (m.command && app()->commandEnabled(m.command)) app()->putEvent(Event::Command(m.command));
            return;
        }
        MenuBox box(where, &m.submenu, m.helpCtx);
        int c = app()->execView(&box);
        if (c == MenuBox::mbLeft)
            index = (index + n - 1) % n;
        else if (c == MenuBox::mbRight)
            index = (index + 1) % n;
        else {
            opened = -1;
            if (c > 0) app()->putEvent(Event::Command(c));
            drawView();
            return;
        }
    }
    opened = -1;
}

void MenuBar::handleEvent(Event &ev) {
    if (ev.what == evMouseDown) {
        int x = makeLocal(ev.mouse.where).x;
        for (int i = 0; i < static_cast<int>(menus.size()); ++i) {
            int a = titleX(i);
            if (x >= a && x < a + CStrLen(menus[static_cast<size_t>(i)].name) + 2) {
                clearEvent(ev);
                open(i);
                return;
            }
        }
        clearEvent(ev);
        return;
    }
    if (ev.what == evCommand && ev.command == cmMenu) {
        clearEvent(ev);
        open(0);
        return;
    }
    if (ev.what != evKeyDown) return;
    if (ev.key == kb::F10) {
        clearEvent(ev);
        open(0);
        return;
    }
    if (char letter = kb::AltLetter(ev.key)) {
        for (int i = 0; i < static_cast<int>(menus.size()); ++i)
            if (HotKey(menus[static_cast<size_t>(i)].name) == letter) {
                clearEvent(ev);
                open(i);
                return;
            }
    }
    if (int c = commandForKey(ev.key)) {
        if (app() && app()->commandEnabled(c)) app()->putEvent(Event::Command(c));
        clearEvent(ev);
    }
}

}  // namespace qel::tui
