// The fixed code tables of the implode format, built at compile time, and
// the small helpers both directions share. Internal to the library.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qel::compress::detail {

// Code lengths of the three fixed canonical codes.
inline constexpr uint8_t kLenCodeBits[16] = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr uint16_t kLenBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr uint8_t kLenExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

inline constexpr uint8_t kDistCodeBits[64] = {2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                              7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                              7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

inline constexpr uint8_t kLitCodeBits[256] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12,
    12, 12, 12, 4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,  7,  6,  7,  7,  7,  7,  8,  7,  7,  8,
    8,  12, 11, 7,  9,  11, 12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,  7,  11, 6,  6,  6,  7,  9,
    8,  9,  9,  11, 8,  11, 9,  12, 8,  12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,  6,  10, 5,  5,
    5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 13, 13, 13, 12, 13, 13,
    13, 12, 13, 13, 13, 13, 12, 13, 13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};

inline constexpr unsigned kLenPeekBits = 7;   // longest length code
inline constexpr unsigned kDistPeekBits = 8;  // longest distance code
inline constexpr unsigned kLitPeekBits = 13;  // longest literal code

// Canonical codes: symbols sorted by (length, value) get consecutive codes
// from 0, shifted left as the length grows. The stream carries each code
// complemented and most significant bit first; since we read and write
// bits least significant first, the tables hold the bit-reversed
// complement, ready to be OR-ed into (or matched against) the bit buffer.
template <size_t N>
constexpr std::array<uint16_t, N> StreamCodes(const uint8_t (&bits)[N]) {
    std::array<uint16_t, N> out{};
    unsigned code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        for (size_t s = 0; s < N; ++s) {
            if (bits[s] != len) continue;
            unsigned inv = ~code & ((1u << len) - 1);
            unsigned rev = 0;
            for (unsigned b = 0; b < len; ++b)
                if (inv & (1u << b)) rev |= 1u << (len - 1 - b);
            out[s] = static_cast<uint16_t>(rev);
            ++code;
        }
        code <<= 1;
    }
    return out;
}

// Sum of 2^(max - len): a complete prefix code gives exactly 2^max.
template <size_t N>
constexpr unsigned KraftSum(const uint8_t (&bits)[N], unsigned max) {
    unsigned sum = 0;
    for (size_t s = 0; s < N; ++s) sum += 1u << (max - bits[s]);
    return sum;
}
static_assert(KraftSum(kLenCodeBits, kLenPeekBits) == 1u << kLenPeekBits);
static_assert(KraftSum(kDistCodeBits, kDistPeekBits) == 1u << kDistPeekBits);
static_assert(KraftSum(kLitCodeBits, kLitPeekBits) == 1u << kLitPeekBits);

inline constexpr auto kLenCodes = StreamCodes(kLenCodeBits);
inline constexpr auto kDistCodes = StreamCodes(kDistCodeBits);
inline constexpr auto kLitCodes = StreamCodes(kLitCodeBits);

// Decode tables indexed by the next `peek` bits of the buffer: symbol in the
// low byte, code length in the high byte. The codes are complete (checked
// above), so every index decodes.
template <size_t N, size_t Peek>
constexpr std::array<uint16_t, size_t{1} << Peek> DecodeTable(const uint8_t (&bits)[N],
                                                              const std::array<uint16_t, N> &codes) {
    std::array<uint16_t, size_t{1} << Peek> t{};
    for (size_t s = 0; s < N; ++s)
        for (size_t hi = 0; hi < (size_t{1} << (Peek - bits[s])); ++hi)
            t[codes[s] | (hi << bits[s])] = static_cast<uint16_t>(s | (bits[s] << 8));
    return t;
}

inline constexpr auto kLenDecode = DecodeTable<16, kLenPeekBits>(kLenCodeBits, kLenCodes);
inline constexpr auto kDistDecode = DecodeTable<64, kDistPeekBits>(kDistCodeBits, kDistCodes);
inline constexpr auto kLitDecode = DecodeTable<256, kLitPeekBits>(kLitCodeBits, kLitCodes);

// Length symbol of each length value 2..519.
constexpr std::array<uint8_t, 520> LengthSymbols() {
    std::array<uint8_t, 520> t{};
    for (unsigned s = 0; s < 16; ++s)
        for (unsigned e = 0; e < (1u << kLenExtra[s]); ++e) t[kLenBase[s] + e] = static_cast<uint8_t>(s);
    return t;
}
inline constexpr auto kLenSymbol = LengthSymbols();

// A length token as written: flag bit 1, the length code, the extra bits.
struct Token {
    uint32_t bits;
    uint8_t count;
};
constexpr std::array<Token, 520> LengthTokens() {
    std::array<Token, 520> t{};
    for (unsigned len = 2; len < 520; ++len) {
        unsigned s = kLenSymbol[len];
        uint32_t v = 1u | (uint32_t{kLenCodes[s]} << 1) | (uint32_t(len - kLenBase[s]) << (1 + kLenCodeBits[s]));
        t[len] = Token{v, static_cast<uint8_t>(1 + kLenCodeBits[s] + kLenExtra[s])};
    }
    return t;
}
inline constexpr auto kLenTokens = LengthTokens();

inline uint64_t LoadLE64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Dictionary size code (4..6) for a size in bytes, 0 for any other size.
constexpr unsigned DictionaryCode(unsigned bytes) {
    return bytes == 1024 ? 4 : bytes == 2048 ? 5 : bytes == 4096 ? 6 : 0;
}

}  // namespace qel::compress::detail
