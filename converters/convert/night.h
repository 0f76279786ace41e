// ESKEL's night palette: every used entry darkened to a share of its
// brightness and moved towards blue.
//
//     k = bright / 100, t = tint / 100, grey = (r + g + b) / 3
//     r' = r k (1 - t)    g' = g k (1 - t / 2)    b' = min(255, b k + grey k t)
// Entry 255 (the fixed white of the tools) and unused entries stay.
#pragma once

#include "art/palette.h"

namespace qel::convert {

inline constexpr int kNightBright = 60;  // ESKEL's starting values
inline constexpr int kNightTint = 20;

art::PaletteB NightPalette(const art::Palette &day, int bright, int tint);

}  // namespace qel::convert
