// Points and rectangles as the engine stores them, shared by the
// interpreter and the classic toolkit: signed 16-bit words, a point {v, h}
// (vertical first), a rectangle {top, left, bottom, right} covering
// top <= v < bottom and left <= h < right, and the helpers on them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qel::formats {

struct Rect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const Rect &) const = default;
};

struct Point {
    int16_t v = 0, h = 0;
    bool operator==(const Point &) const = default;
};

inline int16_t W16(int v) { return static_cast<int16_t>(v); }

// Horizontal first in the call, vertical first in the record.
inline void RSetRect(Rect &r, int left, int top, int right, int bottom) {
    r = Rect{W16(top), W16(left), W16(bottom), W16(right)};
}
inline bool REmptyRect(const Rect &r) { return !(r.left < r.right && r.top < r.bottom); }
inline Rect RUnionRect(const Rect &a, const Rect &b) {
    return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}
// 1 when the point lies inside the rectangle.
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
// Intersection into `out`; true when it is not empty.
inline bool RSectRect(const Rect &a, const Rect &b, Rect &out) {
    out = Rect{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
               std::min(a.right, b.right)};
    return !REmptyRect(out);
}
// Screen to local and back, given the global position of a port's local
// (0, 0) (its bitmap bounds' top-left).
inline void RGlobalToLocal(Point &p, const Point &origin) {
    p.v = W16(p.v - origin.v);
    p.h = W16(p.h - origin.h);
}
inline void RLocalToGlobal(Point &p, const Point &origin) {
    p.v = W16(p.v + origin.v);
    p.h = W16(p.h + origin.h);
}

}  // namespace qel::formats
