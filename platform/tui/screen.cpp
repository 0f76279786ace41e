#include "tui/screen.h"

#include <algorithm>

namespace qel::tui {

Rect Rect::intersect(const Rect &r) const {
    Rect out(std::max(a.x, r.a.x), std::max(a.y, r.a.y), std::min(b.x, r.b.x), std::min(b.y, r.b.y));
    if (out.empty()) return Rect();
    return out;
}

Screen::Screen(int width, int height) { resize(width, height); }

void Screen::resize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    cells_.assign(static_cast<size_t>(width_) * height_, Cell{});
}

Cell Screen::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Cell{};
    return cells_[static_cast<size_t>(y) * width_ + x];
}

void Screen::put(int x, int y, uint8_t ch, uint8_t attr, const Rect &clip) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !clip.contains({x, y})) return;
    cell(x, y) = Cell{ch, attr};
}

void Screen::fill(const Rect &r, uint8_t ch, uint8_t attr) {
    Rect c = r.intersect(Rect(0, 0, width_, height_));
    for (int y = c.a.y; y < c.b.y; ++y)
        for (int x = c.a.x; x < c.b.x; ++x) cell(x, y) = Cell{ch, attr};
}

std::string Screen::rowBytes(int y) const {
    std::string s;
    for (int x = 0; x < width_; ++x) s += static_cast<char>(at(x, y).ch);
    return s;
}

}  // namespace qel::tui
