// String, number and character routines of the interpreter's run-time
// library. Scripts see their results through kernel calls, so they keep
// the interpreter's own rules: 16-bit numbers, the code page 437 letters,
// and strncpy writing up to n + 1 bytes without padding.
//
// The host forms work on bounded host buffers; the near forms work on
// strings in the emulated data segment (addresses wrap inside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "memory/realmode.h"

namespace qel::interp::rtl {

// ----- numbers -----
// Skips blanks, tabs, newlines and carriage returns; an optional '-'; then
// '$' and hex digits or decimal digits; stops at any other character. The
// result wraps to 16 bits.
int16_t Atoi(std::string_view text);
// A '-' for negative values, then the digits of the magnitude (computed
// unsigned, so -32768 comes out right). Bases 2-36, lower-case letters.
std::string Itoa(int16_t value, int base = 10);
std::string Ultoa(uint32_t value, int base = 10);

// ----- character classes (code page 437) -----
bool IsUpper(uint8_t c);
bool IsLower(uint8_t c);
uint8_t ToLower(uint8_t c);
uint8_t ToUpper(uint8_t c);  // 'a'-'z' only

// ----- host strings -----
// Copies until a NUL or n characters, then writes a NUL: up to n + 1
// bytes, no padding. The destination must hold n + 1 bytes.
void Strncpy(char *dst, const char *src, size_t n);
// Appends while the whole string stays shorter than size; always ends
// with a NUL. dst is a buffer of size bytes holding a string.
void Strbcat(char *dst, const char *src, size_t size);
void Strlwr(char *s);
void Reverse(char *s);
// 1 when s is not null and every character is between 32 and 126.
bool IsPrintStr(const char *s);

// ----- near strings -----
uint16_t NearStrlen(const memory::RealModeMemory &m, uint16_t s);
void NearStrncpy(memory::RealModeMemory &m, uint16_t dst, uint16_t src, uint16_t n);
void NearStrcpy(memory::RealModeMemory &m, uint16_t dst, uint16_t src);
void NearStrbcat(memory::RealModeMemory &m, uint16_t dst, uint16_t src, uint16_t size);
void NearStrlwr(memory::RealModeMemory &m, uint16_t s);
int NearStrcmp(const memory::RealModeMemory &m, uint16_t a, uint16_t b);

}  // namespace qel::interp::rtl
