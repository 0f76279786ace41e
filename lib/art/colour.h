// Colour values in two spaces: video values (the 0-255 components palettes
// store and the screen shows) and linear-light values (what colour
// reduction averages), the two 15-bit colour codes, and the gamma tables
// between the spaces.
//
// Codes (bit 15 is 0): red in bits 10-14, green 5-9, blue 0-4. T16 is the
// true-colour pixel in video space; Index the same layout in linear space
// (the index of the 32768-cell colour histogram). A 5-bit field c stands for
// c x 255 / 31; an 8-bit value v gives the field v >> 3.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::art {

class Rgb {
public:
    virtual ~Rgb() = default;
    virtual int IsLinear() const = 0;
    virtual uint8_t Red() const = 0;
    virtual uint8_t Green() const = 0;
    virtual uint8_t Blue() const = 0;
    virtual void SetT16(int t) = 0;
    virtual void SetIndex(int i) = 0;
    virtual int ToIndex() const = 0;
    virtual int ToT16() const = 0;
};

class RgbCh : public Rgb {
public:
    uint8_t Red() const override { return red; }
    uint8_t Green() const override { return green; }
    uint8_t Blue() const override { return blue; }

    uint8_t red = 0, green = 0, blue = 0;
};

// The video-space colour of palettes.
class Rgb24 : public RgbCh {
public:
    Rgb24() = default;
    Rgb24(uint8_t r, uint8_t g, uint8_t b) {
        red = r;
        green = g;
        blue = b;
    }
    Rgb24(const Rgb24 &) = default;
    Rgb24 &operator=(const Rgb24 &) = default;

    int IsLinear() const override { return 0; }
    void SetT16(int t) override;
    void SetIndex(int i) override;
    int ToIndex() const override;
    int ToT16() const override;
    bool operator==(const Rgb24 &o) const { return red == o.red && green == o.green && blue == o.blue; }
};

class RgbInt : public Rgb {
public:
    uint8_t Red() const override { return static_cast<uint8_t>(red); }
    uint8_t Green() const override { return static_cast<uint8_t>(green); }
    uint8_t Blue() const override { return static_cast<uint8_t>(blue); }

    int16_t red = 0, green = 0, blue = 0;
};

// The linear-space colour and accumulator of colour reduction.
class RgbTotal : public RgbInt {
public:
    RgbTotal() = default;
    RgbTotal(int r, int g, int b) {
        red = static_cast<int16_t>(r);
        green = static_cast<int16_t>(g);
        blue = static_cast<int16_t>(b);
    }
    RgbTotal(const RgbTotal &) = default;
    RgbTotal &operator=(const RgbTotal &) = default;

    int IsLinear() const override { return 1; }
    void SetT16(int t) override;
    void SetIndex(int i) override;
    int ToIndex() const override;
    int ToT16() const override;
};

// A pair of gamma tables of arraysize entries: toLinear carries a video
// value to linear space, toVideo back.
class Gamma2 {
public:
    Gamma2(double gamma, int arraysize);
    Gamma2(const Gamma2 &) = default;
    Gamma2 &operator=(const Gamma2 &) = default;

    void GenData();
    const uint8_t *toLinear() const { return gammaTable.data(); }
    const uint8_t *toVideo() const { return gammaRTable.data(); }

    int arraysize;
    double gamma;
    std::vector<uint8_t> gammaTable, gammaRTable;
};

// The library's two tables (gamma 2.0, 256 entries): one for the colour
// classes here, one for colour reduction. Built on first use.
const Gamma2 &ColourGamma();
const Gamma2 &CubeGamma();

// The 8-bit value of a 5-bit field.
inline int Field5(int c) { return (c & 31) * 255 / 31; }

}  // namespace qel::art
