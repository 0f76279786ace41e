/*
 * Works out square roots, random numbers, sines, cosines and directions with integers alone, from
 * small tables. The trigonometric calls reduce an angle to one quadrant, or a slope to one octant,
 * and interpolate between entries 5 degrees apart. Nothing is kept between calls but the generator
 * state the caller passes in.
 */
#include "basecalls/arith.h"

#include <sys/time.h>
#include <ctime>

namespace qel::interp::basecalls {

namespace {

constexpr int32_t kSin[19] = {0,    872,  1736, 2588, 3420, 4226, 5000, 5736, 6428, 7071,
                              7660, 8192, 8660, 9063, 9397, 9659, 9848, 9962, 10000};
// tan at 0, 5, ... 45 degrees.
constexpr int32_t kTan[10] = {0, 875, 1763, 2679, 3640, 4663, 5774, 7002, 8391, 10000};
// First guesses for ISqrt, indexed by the value's bit length less one; 17 has 5 bits and starts
// from 5.
constexpr uint32_t kGuess[32] = {1,    2,    3,    4,    5,     7,     10,    14,    20,    28,   39,
                                 55,   78,   111,  157,  222,   313,   443,   627,   886,   1254, 1773,
                                 2508, 3547, 5016, 7094, 10033, 14188, 20066, 28377, 40132, 65535};

// Any angle into 0-359 (far-out angles would otherwise run off the table).
int Fold(int deg) {
    deg %= 360;
    return deg < 0 ? deg + 360 : deg;
}

// Adding 2 before dividing by 5 rounds to nearest: 7 degrees gives 872 + (2 * 864 + 2) / 5 = 1218.
int32_t Sin90(int deg) {
    int i = deg / 5, r = deg % 5;
    if (i >= 18) return kSin[18];
    return kSin[i] + (r * (kSin[i + 1] - kSin[i]) + 2) / 5;
}

// The angle 0-90 of a slope g / f with f >= g, f > 0.
int Octant(int32_t f, int32_t g) {
    // For f 100 and g 50, h is 5000, k stops at 5 (4663) and the rest adds 2, giving 27 degrees.
    int32_t h = g * 10000 / f;
    if (h < 1000) return int((f / 2 + 57 * g) / f);
    int k = 0;
    while (k < 8 && kTan[k + 1] < h) ++k;
    return 5 * k + int(((h - kTan[k]) * 5 + (kTan[k + 1] - kTan[k]) / 2) / (kTan[k + 1] - kTan[k]));
}

}  // namespace

uint16_t ISqrt(uint32_t v) {
    if (v == 0) return 0;
    int bits = 32 - __builtin_clz(v);
    uint32_t g = kGuess[bits - 1];
    for (int i = 0; i < 2; ++i) g = (g + v / g) / 2;
    return uint16_t(g);
}

uint32_t LcgRandom(uint32_t &s) {
    // One pass is enough, since a time whose halves add up to 0 is replaced by 1.
    while (uint16_t((s & 0xFFFF) + (s >> 16)) == 0) {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        std::tm tm{};
        time_t t = tv.tv_sec;
        localtime_r(&t, &tm);
        uint32_t low = uint32_t(tm.tm_sec) << 8 | uint32_t(tv.tv_usec / 10000);
        uint32_t high = uint32_t(tm.tm_hour) << 8 | uint32_t(tm.tm_min);
        s = high << 16 | low;
        if (uint16_t(low + high) == 0) s = 1;  // midnight on the dot
    }
    s = s * 0x015A7C4Du + 1;
    return s;
}

int32_t ScaledSin(int deg) {
    deg = Fold(deg);
    if (deg <= 90) return Sin90(deg);
    if (deg <= 180) return Sin90(180 - deg);
    if (deg <= 270) return -Sin90(deg - 180);
    return -Sin90(360 - deg);
}

int32_t ScaledCos(int deg) {
    deg = Fold(deg);
    if (deg <= 90) return Sin90(90 - deg);
    if (deg <= 180) return -Sin90(90 - (180 - deg));
    if (deg <= 270) return -Sin90(90 - (deg - 180));
    return Sin90(90 - (360 - deg));
}

int ATan(int x1, int y1, int x2, int y2) {
    int32_t f = x2 > x1 ? x2 - x1 : x1 - x2;
    int32_t g = y2 > y1 ? y2 - y1 : y1 - y2;
    if (f == 0 && g == 0) return 0;
    int angle = f >= g ? Octant(f, g) : 90 - Octant(g, f);
    int r;
    if (x2 < x1)
        r = y1 < y2 ? 180 - angle : 180 + angle;
    else
        r = y2 < y1 ? 360 - angle : angle;
    // A shallow slope can round to 0 degrees: 200 right and 1 towards smaller y gives 360 - 0,
    // which must read as 0.
    return r == 360 ? 0 : r;
}

}  // namespace qel::interp::basecalls
