// Any cel of the art library drawn into a port, zoomed or not, clipped to
// the port and the screen; and two routines that write a cel straight to
// the screen (the split run-length form decoded line by line, and an
// expanded cel copied).
#pragma once

#include <cstdint>

#include "art/cel.h"
#include "art/celb.h"
#include "toolkit/geometry.h"
#include "toolkit/port.h"

namespace qel::toolkit {

inline constexpr int kModeUnderZero = 4;  // write only where the screen pixel is 0

// Bitmaps of one byte a pixel; rectangles in each bitmap's local
// coordinates. Mode 3 exclusive-ors, any other copies.
void CopyBits(const BitMap &src, const BitMap &dst, Rect srcRect, Rect dstRect, int mode);
// Each source pixel as a zoom x zoom block.
void ZoomBits(const BitMap &src, const BitMap &dst, Rect srcRect, Rect dstRect, int mode, int zoom);

class QdDraw {
public:
    // The cel with its top-left at (x, y) of the port (the current one when
    // null), every pixel a zoom x zoom square, drawn opaquely and clipped
    // to the port; a pixel cut by the port's edge shows its visible part
    // in place.
    static void DrawCel(art::Cel &cel, int x, int y, int zoom, GrafPort *port = nullptr);
};

// A type-10 cel decoded row by row: rows firstRow to firstRow + rows - 1 go
// to screen rows 0, 1, ..., each `width` pixels from column `column`
// written from screen column x; clipped to the cel and the screen. A
// stream that ends early stops the drawing.
void DrawCelRLE(art::CelB &cel, int mode, int x, int firstRow, int rows, int column, int width);
// An expanded cel's rows from firstRow on at (x, y + k), width pixels from
// column; clipped to the cel and the screen.
void DrawCelRaw(art::Cel &cel, int mode, int x, int y, int column, int firstRow, int width, int height);

}  // namespace qel::toolkit
