// Rectangles (top, left, bottom, right; bottom and right exclusive) and
// points (v, h) as scripts and records store them: the shared geometry of
// formats/geometry.h, with the interpreter's own additions.
#pragma once

#include <algorithm>
#include <cstdint>

#include "formats/geometry.h"

namespace qel::interp {

using formats::Point;
using formats::Rect;
using formats::REmptyRect;
using formats::RInsetRect;
using formats::ROffsetRect;
using formats::RPtInRect;
using formats::RSectRect;
using formats::RSetRect;
using formats::RUnionRect;
using formats::W16;

inline constexpr Rect kScreenBounds{0, 0, 200, 320};

inline void MoveRect(Rect &r, int h, int v) { ROffsetRect(r, h - r.left, v - r.top); }
inline int CSectRect(const Rect &a, const Rect &b, Rect &out) { return RSectRect(a, b, out) ? 1 : 0; }
// Centres r inside `within` (the window manager's port rectangle).
inline void CenterRect(Rect &r, const Rect &within) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    MoveRect(r, within.left + (within.right - within.left - w) / 2, within.top + (within.bottom - within.top - h) / 2);
}

}  // namespace qel::interp
