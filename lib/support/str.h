// String: an owned, NUL-terminated character buffer, never null (an empty
// string holds one NUL). Copies are deep.
//
// Note: construction from a text is printf-style, String("50%") would read
// a conversion; to take a text as it is, assign it: String s; s = text;
#pragma once

#include <cstddef>

namespace qel::support {

class String {
public:
    String();
    // Room for n characters, empty.
    explicit String(int n);
    String(const String &other);
    // Printf-style; the buffer has exactly the size of the result.
    String(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    ~String();

    String &operator=(const String &other);
    String &operator=(const char *text);
    String &operator+=(const char *text);
    friend String operator+(const String &s, const char *text);

    int length() const;
    // Character i; callers keep i within the text.
    char &operator[](int i) { return text_[i]; }
    const char &operator[](int i) const { return text_[i]; }
    operator const char *() const { return text_; }
    const char *c_str() const { return text_; }
    char *data() { return text_; }
    // The terminating NUL.
    char *endPtr() { return text_ + length(); }

    // A buffer of n + 1 characters holding the first n characters (padded
    // with NULs when the text is shorter).
    void resize(int n);
    void reserve(int n) { resize(length() + n); }
    void compact() { resize(length()); }

    // Remove leading / trailing / both characters found in `set`.
    // trimRight never removes the first character (trim does, through
    // trimLeft).
    void trimLeft(const char *set = " \t");
    void trimRight(const char *set = " \t");
    void trim(const char *set = " \t");

    // Deletes n characters at pos; n is cut at the end of the text, and a
    // position outside the text removes nothing.
    void remove(int pos, int n);
    void upper();

    // Allocates n characters; on failure writes
    // "String::newChar failed: %d chars" to stdout and exits with status 1.
    static char *newChar(int n);

private:
    void take(char *buffer);
    char *text_;
};

}  // namespace qel::support
