// Rectangles (top, left, bottom, right; bottom and right exclusive) and
// points (v, h) as scripts and records store them: signed 16-bit words.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qel::interp {

struct Rect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const Rect &) const = default;
};

struct Point {
    int16_t v = 0, h = 0;
    bool operator==(const Point &) const = default;
};

inline constexpr Rect kScreenBounds{0, 0, 200, 320};

inline int16_t W16(int v) { return static_cast<int16_t>(v); }

inline void RSetRect(Rect &r, int left, int top, int right, int bottom) {
    r = Rect{W16(top), W16(left), W16(bottom), W16(right)};
}
inline bool REmptyRect(const Rect &r) { return !(r.left < r.right && r.top < r.bottom); }
inline Rect RUnionRect(const Rect &a, const Rect &b) {
    return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}
inline bool RPtInRect(const Point &p, const Rect &r) {
    return r.top <= p.v && p.v < r.bottom && r.left <= p.h && p.h < r.right;
}
inline void ROffsetRect(Rect &r, int dh, int dv) {
    r.left = W16(r.left + dh);
    r.right = W16(r.right + dh);
    r.top = W16(r.top + dv);
    r.bottom = W16(r.bottom + dv);
}
inline void RInsetRect(Rect &r, int dh, int dv) {
    r.left = W16(r.left + dh);
    r.right = W16(r.right - dh);
    r.top = W16(r.top + dv);
    r.bottom = W16(r.bottom - dv);
}
inline void MoveRect(Rect &r, int h, int v) { ROffsetRect(r, h - r.left, v - r.top); }
// Intersection into `out`; true when it is not empty.
inline bool RSectRect(const Rect &a, const Rect &b, Rect &out) {
    out = Rect{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
               std::min(a.right, b.right)};
    return !REmptyRect(out);
}
inline int CSectRect(const Rect &a, const Rect &b, Rect &out) { return RSectRect(a, b, out) ? 1 : 0; }
// Centres r inside `within` (the window manager's port rectangle).
inline void CenterRect(Rect &r, const Rect &within) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    MoveRect(r, within.left + (within.right - within.left - w) / 2, within.top + (within.bottom - within.top - h) / 2);
}

}  // namespace qel::interp
