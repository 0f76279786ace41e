// The interpreter's integer arithmetic: a 32-bit square root, the random
// number generator, and sine, cosine and arctangent in whole degrees,
// scaled by 10,000.
#pragma once

#include <cstdint>

namespace qel::interp::basecalls {

// 16-bit square root of a 32-bit value (0 for 0).
uint16_t ISqrt(uint32_t v);

// The next 32-bit value of the generator whose 32-bit state is `seed`
// (0 at start; each session keeps its own). A state whose halves add up
// to 0 is first taken from the time of day.
uint32_t LcgRandom(uint32_t &seed);

int32_t ScaledSin(int deg);
int32_t ScaledCos(int deg);
// Direction from the first point to the second, 0-359.
int ATan(int x1, int y1, int x2, int y2);

}  // namespace qel::interp::basecalls
