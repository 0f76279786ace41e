// The toolkit's geometry: points, rectangles (right and bottom exclusive),
// patterns and bitmaps.
#pragma once

#include <array>
#include <cstdint>

namespace qel::toolkit {

// Taking int lets int16_t coordinates and int expressions mix in one call, where std::max and
// std::min would fail to deduce a single type.
inline int max(int a, int b) { return a > b ? a : b; }
inline int min(int a, int b) { return a < b ? a : b; }
inline int abs(int a) { return a < 0 ? -a : a; }
inline int sign(int a) { return a > 0 ? 1 : a < 0 ? -1 : 0; }

// Arithmetic runs in int and is then cut back to 16 bits, so coordinates and their sums must stay
// within -32768 to 32767 to keep their value.
struct Point {
    int16_t x, y;

    Point() = default;  // uninitialised
    constexpr Point(int x_, int y_) : x(static_cast<int16_t>(x_)), y(static_cast<int16_t>(y_)) {}

    bool operator==(const Point &p) const { return x == p.x && y == p.y; }
    bool operator!=(const Point &p) const { return !(*this == p); }
    Point &operator+=(const Point &p) {
        x = static_cast<int16_t>(x + p.x);
        y = static_cast<int16_t>(y + p.y);
        return *this;
    }
    Point &operator-=(const Point &p) {
        x = static_cast<int16_t>(x - p.x);
        y = static_cast<int16_t>(y - p.y);
        return *this;
    }
    Point operator-(const Point &p) const { return Point(x - p.x, y - p.y); }
    Point operator+(const Point &p) const { return Point(x + p.x, y + p.y); }
    Point operator-() const { return Point(-x, -y); }
    // Both words divided, rounded toward zero (C++ division does).
    Point operator/(int d) const { return Point(x / d, y / d); }
    Point &operator++() {
        ++x;
        ++y;
        return *this;
    }
    Point &Set(int v) {
        x = y = static_cast<int16_t>(v);
        return *this;
    }
};

// Unlike Point, a default Rect is initialised: all edges are zero, which makes it empty.
struct Rect {
    int16_t left = 0, top = 0, right = 0, bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(int l, int t, int r, int b)
        : left(static_cast<int16_t>(l)),
          top(static_cast<int16_t>(t)),
          right(static_cast<int16_t>(r)),
          bottom(static_cast<int16_t>(b)) {}
    constexpr Rect(Point tl, Point br) : Rect(tl.x, tl.y, br.x, br.y) {}

    Point topLeft() const { return Point(left, top); }
    // This corner lies just outside the rectangle, since right and bottom are exclusive; Contains
    // is false for it.
    Point botRight() const { return Point(right, bottom); }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect &r) const {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const Rect &r) const { return !(*this == r); }
    // Crossed edges count as empty as well as equal ones, so Width and Height may be negative
    // here. Contains is false for every point of such a rectangle.
    bool IsEmpty() const { return !(left < right && top < bottom); }
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // x into [left, right - 1], y into [top, bottom - 1].
    Point Pin(Point p) const { return Point(max(left, min(p.x, right - 1)), max(top, min(p.y, bottom - 1))); }
    // Both edges of an axis move by the same amount, so the size stays as it was.
    Rect &Offset(int dx, int dy) {
        left = static_cast<int16_t>(left + dx);
        right = static_cast<int16_t>(right + dx);
        top = static_cast<int16_t>(top + dy);
        bottom = static_cast<int16_t>(bottom + dy);
        return *this;
    }
    Rect &Offset(Point p) { return Offset(p.x, p.y); }
    // Each side moves inward, so the width shrinks by 2 * dx; negative values grow the rectangle.
    // Insetting a width of 4 by 3 gives -2, which IsEmpty reports as empty.
    Rect &Inset(int dx, int dy) {
        left = static_cast<int16_t>(left + dx);
        right = static_cast<int16_t>(right - dx);
        top = static_cast<int16_t>(top + dy);
        bottom = static_cast<int16_t>(bottom - dy);
        return *this;
    }
    // The intersection (may come out empty).
    Rect &Clip(const Rect &r) {
        // Rectangles that don't meet leave crossed edges: x from 0 to 10 clipped to 20 to 30 gives
        // left 20 and right 10. Check IsEmpty before using the size.
        left = static_cast<int16_t>(max(left, r.left));
        top = static_cast<int16_t>(max(top, r.top));
        right = static_cast<int16_t>(min(right, r.right));
        bottom = static_cast<int16_t>(min(bottom, r.bottom));
        return *this;
    }
    // The rectangle between two arbitrary corners, with left <= right and
    // top <= bottom.
    static Rect Ordered(Point a, Point b) { return Rect(min(a.x, b.x), min(a.y, b.y), max(a.x, b.x), max(a.y, b.y)); }
};

using Pattern = std::array<uint8_t, 8>;

// A plain view of pixels held elsewhere: nothing here allocates or frees baseAddr, and a copy
// points to the same memory.
struct BitMap {
    uint8_t *baseAddr = nullptr;
    int16_t rowBytes = 0;
    Rect bounds;
};

}  // namespace qel::toolkit
