// The 16-bit arithmetic of the script machine. The machine's instructions
// and the compiler's constant folding both compute through these helpers,
// so a constant expression has the same value at compile time and at run
// time. Every result is defined for every pair of operands (see
// docs/arith16.md):
//   - add, sub, mul, neg wrap modulo 65536;
//   - div is signed and truncated; -32768 / -1 gives -32768 (wraps);
//   - mod gives a value in 0 .. |b|-1 (a negative remainder gets |b|
//     added); |-32768| is taken as 32768;
//   - div and mod by 0 have no value: the helpers answer nothing and the
//     caller reports it (run-time error 7 or 9, or a compile error);
//   - shl and shr take the count modulo 32; a count of 16..31 shifts every
//     bit out and gives 0; shr is logical.
#pragma once

#include <cstdint>
#include <optional>

namespace qel::formats::arith16 {

using Word = uint16_t;

constexpr int16_t Signed(Word v) { return int16_t(v); }

constexpr Word Add(Word a, Word b) { return Word(a + b); }
constexpr Word Sub(Word a, Word b) { return Word(a - b); }
constexpr Word Mul(Word a, Word b) { return Word(uint32_t(a) * uint32_t(b)); }
constexpr Word Neg(Word a) { return Word(0u - a); }
constexpr Word BitNot(Word a) { return Word(~a); }
constexpr Word Not(Word a) { return a == 0 ? 1 : 0; }
constexpr Word Xor(Word a, Word b) { return Word(a ^ b); }
constexpr Word And(Word a, Word b) { return Word(a & b); }
constexpr Word Or(Word a, Word b) { return Word(a | b); }

constexpr std::optional<Word> Div(Word a, Word b) {
    if (b == 0) return std::nullopt;
    int32_t q = int32_t(Signed(a)) / int32_t(Signed(b));  // -32768 / -1 = 32768, wraps below
    return Word(uint32_t(q));
}

constexpr std::optional<Word> Mod(Word a, Word b) {
    if (b == 0) return std::nullopt;
    int32_t d = Signed(b) < 0 ? -int32_t(Signed(b)) : int32_t(Signed(b));
    int32_t r = int32_t(Signed(a)) % d;
    if (r < 0) r += d;
    return Word(r);
}

constexpr unsigned ShiftCount(Word n) { return n & 31u; }

constexpr Word Shl(Word a, Word n) {
    unsigned c = ShiftCount(n);
    return c >= 16 ? Word(0) : Word(uint32_t(a) << c);
}

constexpr Word Shr(Word a, Word n) {
    unsigned c = ShiftCount(n);
    return c >= 16 ? Word(0) : Word(a >> c);
}

// Comparisons answer 1 or 0, as the machine's comparison instructions.
constexpr Word Eq(Word a, Word b) { return a == b; }
constexpr Word Ne(Word a, Word b) { return a != b; }
constexpr Word Gt(Word a, Word b) { return Signed(a) > Signed(b); }
constexpr Word Ge(Word a, Word b) { return Signed(a) >= Signed(b); }
constexpr Word Lt(Word a, Word b) { return Signed(a) < Signed(b); }
constexpr Word Le(Word a, Word b) { return Signed(a) <= Signed(b); }
constexpr Word Ugt(Word a, Word b) { return a > b; }
constexpr Word Uge(Word a, Word b) { return a >= b; }
constexpr Word Ult(Word a, Word b) { return a < b; }
constexpr Word Ule(Word a, Word b) { return a <= b; }

}  // namespace qel::formats::arith16
