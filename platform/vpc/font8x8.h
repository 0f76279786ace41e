// The virtual PC's 8x8 character set for codes 0-127: our own glyph data
// (see kit/fonts/make_font8x8.py), one byte a row, top first, bit 7 the
// leftmost pixel.
#pragma once

#include <cstdint>

namespace qel::vpc {

inline constexpr int kFontGlyphs = 128;
extern const uint8_t kFont8x8[kFontGlyphs * 8];

}  // namespace qel::vpc
