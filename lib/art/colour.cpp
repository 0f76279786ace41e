/*
 * Converts colours between components and the 15-bit codes, going through a gamma table when the
 * code lies in the other space from the class. Rgb24 holds video values, so its Index methods use
 * a table; RgbTotal holds linear ones, so its T16 methods do. Field5 rounds down, yet its result
 * shifted right by 3 gives the field back, so a code in the class's own space survives a round
 * trip.
 */
#include "art/colour.h"

#include <cmath>

namespace qel::art {

void Rgb24::SetT16(int t) {
    red = static_cast<uint8_t>(Field5(t >> 10));
    green = static_cast<uint8_t>(Field5(t >> 5));
    blue = static_cast<uint8_t>(Field5(t));
}

void Rgb24::SetIndex(int i) {
    const uint8_t *v = ColourGamma().toVideo();
    red = v[Field5(i >> 10)];
    green = v[Field5(i >> 5)];
    blue = v[Field5(i)];
}

int Rgb24::ToIndex() const {
    const uint8_t *l = ColourGamma().toLinear();
    return ((l[red] & 0xF8) << 7) | ((l[green] & 0xF8) << 2) | (l[blue] >> 3);
}

// The masks keep a component's low 3 bits out of the field below: red 255 gives 248 << 7 = 0x7C00.
int Rgb24::ToT16() const { return ((red & 0xF8) << 7) | ((green & 0xF8) << 2) | (blue >> 3); }

void RgbTotal::SetT16(int t) {
    const uint8_t *l = ColourGamma().toLinear();
    red = l[Field5(t >> 10)];
    green = l[Field5(t >> 5)];
    blue = l[Field5(t)];
}

void RgbTotal::SetIndex(int i) {
    red = static_cast<int16_t>(Field5(i >> 10));
    green = static_cast<int16_t>(Field5(i >> 5));
    blue = static_cast<int16_t>(Field5(i));
}

int RgbTotal::ToIndex() const { return ((red & 0xF8) << 7) | ((green & 0xF8) << 2) | ((blue & 0xFF) >> 3); }

int RgbTotal::ToT16() const {
    const uint8_t *v = ColourGamma().toVideo();
    return ((v[red & 0xFF] >> 3) << 10) | ((v[green & 0xFF] >> 3) << 5) | (v[blue & 0xFF] >> 3);
}

Gamma2::Gamma2(double g, int size)
    : arraysize(size), gamma(g), gammaTable(static_cast<size_t>(size > 0 ? size : 0)), gammaRTable(gammaTable.size()) {
    GenData();
}

void Gamma2::GenData() {
    if (arraysize <= 0) return;
    if (gamma == 1.0) {
        for (int i = 0; i < arraysize; ++i) gammaTable[i] = gammaRTable[i] = static_cast<uint8_t>(i);
        return;
    }
    const double n = arraysize - 1;
    double x = 0.0;
    for (int i = 0; i < arraysize; ++i) {
        // Adding 0.5 rounds to nearest: with gamma 2 and 256 entries, 128 gives 64, and the
        // reverse table takes 64 back to 128.
        gammaTable[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<int>(n * std::pow(x, gamma) + 0.5));
        x += 1.0 / n;
    }
    for (int i = 0; i < arraysize; ++i)
        gammaRTable[static_cast<size_t>(i)] =
            static_cast<uint8_t>(static_cast<int>(n * std::pow(i / n, 1.0 / gamma) + 0.5));
}

const Gamma2 &ColourGamma() {
    static const Gamma2 g(2.0, 256);
    return g;
}

const Gamma2 &CubeGamma() {
    static const Gamma2 g(2.0, 256);
    return g;
}

}  // namespace qel::art
