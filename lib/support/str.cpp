/*
 * Owns one heap buffer per String and mostly replaces it whole: a change that needs another size
 * gets a new buffer from newChar, fills it and hands it to take, which frees the old one.
 * Trimming, removal and upper-casing work in place, so the buffer can then be larger than its
 * text. The length is not stored but counted up to the first NUL on each call.
 */
#include "support/str.h"

#include <cassert>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/alloc.h"

namespace qel::support {

// A count of zero or less ends the program just as a failed allocation does, so callers count the
// NUL in and need not test the result.
char *String::newChar(int n) {
    char *p = n > 0 ? static_cast<char *>(Allocate(static_cast<std::size_t>(n))) : nullptr;
    if (!p) {
        std::printf("String::newChar failed: %d chars\n", n);
        std::fflush(stdout);
        std::exit(1);
    }
    return p;
}

static void FreeChars(char *p) { ::operator delete(p); }

static char *Duplicate(const char *text) {
    std::size_t n = std::strlen(text);
    char *p = String::newChar(static_cast<int>(n + 1));
    std::memcpy(p, text, n + 1);
    return p;
}

void String::take(char *buffer) {
    FreeChars(text_);
    text_ = buffer;
}

String::String() : text_(newChar(1)) { text_[0] = '\0'; }

String::String(int n) : text_(newChar(n < 0 ? 1 : n + 1)) {
    std::memset(text_, 0, static_cast<std::size_t>(n < 0 ? 1 : n + 1));
}

String::String(const String &other) : text_(Duplicate(other.text_)) {}

String::String(const char *fmt, ...) : text_(nullptr) {
    if (!fmt) {
        text_ = newChar(1);
        text_[0] = '\0';
        return;
    }
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring vsnprintf uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    if (n < 0) n = 0;
    text_ = newChar(n + 1);
    if (n > 0)
        std::vsnprintf(text_, static_cast<std::size_t>(n) + 1, fmt, again);
    else
        text_[0] = '\0';
#pragma GCC diagnostic pop
    va_end(again);
    va_end(args);
}

String::~String() { FreeChars(text_); }

String &String::operator=(const String &other) {
    if (this != &other) take(Duplicate(other.text_));
    return *this;
}

String &String::operator=(const char *text) {
    // Duplicate finishes before take frees the old buffer, so text may point inside this string;
    // null gives an empty one.
    if (text != text_) take(Duplicate(text ? text : ""));
    return *this;
}

String &String::operator+=(const char *text) {
    if (!text) return *this;
    std::size_t a = std::strlen(text_), b = std::strlen(text);
    char *p = newChar(static_cast<int>(a + b + 1));
    std::memcpy(p, text_, a);
    std::memcpy(p + a, text, b + 1);
    take(p);
    return *this;
}

String operator+(const String &s, const char *text) {
    String r(s);
    r += text;
    return r;
}

int String::length() const { return static_cast<int>(std::strlen(text_)); }

void String::resize(int n) {
    if (n < 0) n = 0;
    char *p = newChar(n + 1);
    std::size_t keep = std::strlen(text_);
    if (keep > static_cast<std::size_t>(n)) keep = static_cast<std::size_t>(n);
    std::memcpy(p, text_, keep);
    // On "abc", resize(5) keeps 3 characters and clears 3 bytes, NUL included; resize(2) keeps 2
    // and clears 1.
    std::memset(p + keep, 0, static_cast<std::size_t>(n) + 1 - keep);
    take(p);
}

void String::trimLeft(const char *set) {
    std::size_t skip = std::strspn(text_, set);
    if (skip) std::memmove(text_, text_ + skip, std::strlen(text_ + skip) + 1);
}

void String::trimRight(const char *set) {
    int n = length();
    while (n > 1 && std::strchr(set, text_[n - 1]) && text_[n - 1] != '\0') --n;
    text_[n] = '\0';
}

void String::trim(const char *set) {
    // Left first: this empties an all-blank text, which trimRight alone would leave with one
    // character.
    trimLeft(set);
    trimRight(set);
}

void String::remove(int pos, int n) {
    int len = length();
    assert(pos >= 0 && pos <= len && n >= 0);
    if (pos < 0 || pos > len || n <= 0) return;
    if (n > len - pos) n = len - pos;
    // The + 1 moves the NUL too: pos 4, n 10 on "abcdef" cuts n to 2 and leaves "abcd".
    std::memmove(text_ + pos, text_ + pos + n, static_cast<std::size_t>(len - pos - n) + 1);
}

void String::upper() {
    for (char *p = text_; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

}  // namespace qel::support
