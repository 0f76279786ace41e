// Code page 437: the byte every screen cell and every stored text holds,
// and its Unicode glyph for a UTF-8 terminal (both ways).
#pragma once

#include <cstdint>
#include <string>

namespace qel::tui {

// The Unicode code point shown for a CP437 byte. The control bytes 0x01 to
// 0x1F show their glyphs (0x0F sun, 0x14 pilcrow); 0x00 shows a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte of a code point, or -1 when the code page has none. Plain
// ASCII maps to itself (control codes included); the glyphs of 0x01-0x1F
// and 0x7F are not taken back, so a typed arrow is refused, not stored as
// a control byte.
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string &out, char32_t cp);

// CP437 bytes as UTF-8 text (each byte by its glyph).
std::string Cp437ToUtf8(const std::string &bytes);

// UTF-8 text as CP437 bytes; characters without a CP437 code become '?'.
// With `ok`, reports whether every character had one.
std::string Utf8ToCp437(const std::string &utf8, bool *ok = nullptr);

// Decodes one UTF-8 sequence at text[pos], advancing pos; a malformed
// byte is taken as one code point U+FFFD.
char32_t DecodeUtf8(const std::string &text, size_t &pos);

}  // namespace qel::tui
