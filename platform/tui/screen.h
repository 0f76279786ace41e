// Points, rectangles, and the screen model: a grid of CP437 character and
// attribute cells with a cursor. Drawing writes only here; a backend shows
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::tui {

struct Point {
    int x = 0, y = 0;
    friend bool operator==(Point, Point) = default;
};

// Covers a.x <= x < b.x and a.y <= y < b.y.
struct Rect {
    Point a, b;
    Rect() = default;
    Rect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
    int width() const { return b.x - a.x; }
    int height() const { return b.y - a.y; }
    bool empty() const { return a.x >= b.x || a.y >= b.y; }
    bool contains(Point p) const { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }
    Rect intersect(const Rect &r) const;
    Rect moved(int dx, int dy) const { return Rect(a.x + dx, a.y + dy, b.x + dx, b.y + dy); }
    Rect grown(int dx, int dy) const { return Rect(a.x - dx, a.y - dy, b.x + dx, b.y + dy); }
    friend bool operator==(const Rect &, const Rect &) = default;
};

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;  // foreground + 16 * background
    friend bool operator==(Cell, Cell) = default;
};

class Screen {
public:
    Screen(int width = 80, int height = 25);
    int width() const { return width_; }
    int height() const { return height_; }
    void resize(int width, int height);

    Cell at(int x, int y) const;
    Cell &cell(int x, int y) { return cells_[static_cast<size_t>(y) * width_ + x]; }
    // Writes inside the screen and the clip rectangle; outside is dropped.
    void put(int x, int y, uint8_t ch, uint8_t attr, const Rect &clip);
    void fill(const Rect &r, uint8_t ch, uint8_t attr);
    void clear(uint8_t attr = 0x07) { fill(Rect(0, 0, width_, height_), ' ', attr); }

    // The row's characters as CP437 bytes.
    std::string rowBytes(int y) const;

    Point cursor;
    bool cursorVisible = false;

private:
    int width_, height_;
    std::vector<Cell> cells_;
};

}  // namespace qel::tui
