// Targa images (the master images WENDLE cuts cels from), read only.
//
// Header (18 bytes, little-endian): 0 id length, 1 colour map type (0, 1),
// 2 image type, 3 u16 first map entry, 5 u16 map length, 7 map entry bits,
// 8 u16 x origin, 10 u16 y origin, 12 u16 width, 14 u16 height,
// 16 bits per pixel, 17 descriptor (bit 5: rows top first). Then the id,
// the colour map, the pixels (BGR order).
//
// Read: types 1 (colour mapped, 8 bits, a map of 24 or 32 bits), 2 (true
// colour, 24 or 32 bits), 3 (grey, 8 bits), and their run-length forms 9,
// 10, 11. A pixel whose alpha (32 bits) is 0 is transparent. Everything
// else is refused with a text; sizes are checked against the file before
// anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "art/colour.h"

namespace qel::convert {

inline constexpr const char *kNotATarga = "Not a supported Targa file";
inline constexpr const char *kTargaShort = "Targa file: the pixels end early";

struct Targa {
    unsigned width = 0, height = 0;
    // Row by row, top row first.
    std::vector<art::Rgb24> pixels;
    std::vector<bool> transparent;

    // Null or the reason ("File not found", kNotATarga, kTargaShort).
    const char *Load(const char *name);
    const char *Read(const uint8_t *data, size_t size);
};

}  // namespace qel::convert
