/*
 * Converts numbers, classes characters and edits strings under the interpreter's fixed rules, once
 * for host buffers and once for strings in emulated memory. Nothing here keeps state between
 * calls. The case routines share one table of accented letters, and the plain near copy measures
 * its source, then hands over to the bounded copy. In the near forms each offset is cut to 16 bits
 * before an access, which is what makes a string wrap inside its segment.
 */
#include "runtime/strings.h"

#include <algorithm>
#include <cstring>

namespace qel::interp::rtl {

int16_t Atoi(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    bool neg = false;
    if (i < t.size() && t[i] == '-') {
        neg = true;
        ++i;
    }
    // The sum wraps modulo 65536 and the sign is applied at the end, so "65535" gives -1, "-$10"
    // gives -16 and "-32768" comes out exactly. Without digits the result is 0.
    uint16_t v = 0;
    if (i < t.size() && t[i] == '$') {
        ++i;
        for (; i < t.size(); ++i) {
            char c = t[i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) break;
            v = uint16_t(v * 16 + d);
        }
    } else {
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = uint16_t(v * 10 + (t[i] - '0'));
    }
    return int16_t(neg ? uint16_t(-v) : v);
}

std::string Ultoa(uint32_t v, int base) {
    if (base < 2 || base > 36) base = 10;
    std::string s;
    // Digits come out lowest first, hence the reversal: 26 in base 16 yields 'a', then '1', and
    // returns "1a". Testing after the body makes 0 give "0" rather than an empty string.
    do {
        int d = int(v % uint32_t(base));
        s.push_back(char(d < 10 ? '0' + d : 'a' + d - 10));
        v /= uint32_t(base);
    } while (v);
    std::reverse(s.begin(), s.end());
    return s;
}

std::string Itoa(int16_t value, int base) {
    uint16_t mag = value < 0 ? uint16_t(-uint16_t(value)) : uint16_t(value);
    return (value < 0 ? "-" : "") + Ultoa(mag, base);
}

namespace {
// Lower-case forms of the accented letters 0x80-0xA5.
uint8_t LowerOf(uint8_t c) {
    switch (c) {
        case 0x80: return 0x87;
        case 0x8E: return 0x84;
        case 0x8F: return 0x86;
        case 0x90: return 0x82;
        case 0x92: return 0x91;
        case 0x99: return 0x94;
        case 0x9A: return 0x81;
        case 0xA5: return 0xA4;
        default: return c;
    }
}
}  // namespace

bool IsUpper(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0x80 && c <= 0xA5 && LowerOf(c) != c); }

bool IsLower(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xA5 && LowerOf(c) == c) || (c >= 0xA6 && c <= 0xEE);
}

uint8_t ToLower(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return uint8_t(c + 32);
    if (c >= 0x80 && c <= 0xA5) return LowerOf(c);
    return c;
}

uint8_t ToUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

void Strncpy(char *dst, const char *src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

void Strbcat(char *dst, const char *src, size_t size) {
    if (!size) return;
    // The search stops at size - 1, so a dst without a NUL is cut there instead of being read past
    // its end. With "abcd" in 8 bytes, three more characters fit and the NUL lands in dst[7].
    size_t len = strnlen(dst, size - 1);
    while (*src && len + 1 < size) dst[len++] = *src++;
    dst[len] = 0;
}

void Strlwr(char *s) {
    for (; *s; ++s) *s = char(ToLower(uint8_t(*s)));
}

void Reverse(char *s) { std::reverse(s, s + std::strlen(s)); }

bool IsPrintStr(const char *s) {
    if (!s) return false;
    for (; *s; ++s)
        if (uint8_t(*s) < 32 || uint8_t(*s) > 126) return false;
    return true;
}

uint16_t NearStrlen(const memory::RealModeMemory &m, uint16_t s) {
    // The cap ends the scan when the segment holds no NUL.
    uint32_t n = 0;
    while (n < 0xFFFF && m.Rd8(uint16_t(s + n))) ++n;
    return uint16_t(n);
}

void NearStrncpy(memory::RealModeMemory &m, uint16_t dst, uint16_t src, uint16_t n) {
    uint32_t i = 0;
    for (; i < n; ++i) {
        uint8_t c = m.Rd8(uint16_t(src + i));
        if (!c) break;
        m.Wr8(uint16_t(dst + i), c);
    }
    m.Wr8(uint16_t(dst + i), 0);
}

// The length is fixed before the first write, so the copy ends even if dst overlaps src and
// overwrites its NUL.
void NearStrcpy(memory::RealModeMemory &m, uint16_t dst, uint16_t src) { NearStrncpy(m, dst, src, NearStrlen(m, src)); }

void NearStrbcat(memory::RealModeMemory &m, uint16_t dst, uint16_t src, uint16_t size) {
    if (!size) return;
    uint32_t len = std::min<uint32_t>(NearStrlen(m, dst), size - 1u);
    for (uint32_t i = 0; len + 1 < size; ++i) {
        uint8_t c = m.Rd8(uint16_t(src + i));
        if (!c) break;
        m.Wr8(uint16_t(dst + len++), c);
    }
    m.Wr8(uint16_t(dst + len), 0);
}

void NearStrlwr(memory::RealModeMemory &m, uint16_t s) {
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        uint8_t c = m.Rd8(uint16_t(s + i));
        if (!c) break;
        m.Wr8(uint16_t(s + i), ToLower(c));
    }
}

int NearStrcmp(const memory::RealModeMemory &m, uint16_t a, uint16_t b) {
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        uint8_t x = m.Rd8(uint16_t(a + i)), y = m.Rd8(uint16_t(b + i));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

}  // namespace qel::interp::rtl
