/*
 * Expands printf-like format strings whose arguments are drawn one at a time from a FormatArgs
 * source. Vsprintf does the parsing and padding; the other entry points wrap a list in ListArgs or
 * copy the result into a bounded buffer. Arguments are 16-bit words or strings, so a 32-bit value
 * uses up two of them.
 */
#include "runtime/format.h"

#include <cstring>

#include "runtime/strings.h"

namespace qel::interp::rtl {

uint16_t ListArgs::NextWord() {
    if (pos_ >= args_.size()) return 0;
    const FmtArg &a = args_[pos_++];
    // An argument of the wrong kind is still consumed and reads as 0, so later arguments keep
    // their places.
    return a.isStr ? 0 : a.word;
}

std::string ListArgs::NextString() {
    if (pos_ >= args_.size()) return {};
    const FmtArg &a = args_[pos_++];
    return a.isStr && a.str ? std::string(a.str) : std::string();
}

std::string Vsprintf(std::string_view f, FormatArgs &args) {
    std::string out;
    size_t i = 0;
    while (i < f.size()) {
        char ch = f[i++];
        if (ch != '%') {
            out.push_back(ch);
            continue;
        }
        if (i >= f.size()) break;
        char justify = 0;
        if (f[i] == '-' || f[i] == '=') justify = f[i++];
        // Only peeks at the zero; the width loop then reads it as a leading digit. After '-' or
        // '=' the padding stays blank.
        bool zero = i < f.size() && f[i] == '0' && !justify;
        size_t width = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
            width = width * 10 + size_t(f[i++] - '0');
            if (width > 0xFFFF) width = 0xFFFF;  // more than any buffer a script has
        }
        if (i >= f.size()) break;
        char letter = f[i++];
        std::string text;
        switch (letter) {
            // The cast gives the word its sign: 0xFFFF prints as -1 here and as 65535 with 'u'.
            case 'd': text = Itoa(int16_t(args.NextWord()), 10); break;
            case 'u': text = Ultoa(args.NextWord(), 10); break;
            case 'x': text = Ultoa(args.NextWord(), 16); break;
            case 'U':
            case 'X': {
                // Low word first: 0x86A0 then 1 makes 0x186A0, printed as 100000 by 'U'. The two
                // reads must stay separate statements to fix their order.
                uint32_t lo = args.NextWord();
                uint32_t hi = args.NextWord();
                text = Ultoa(lo | (hi << 16), letter == 'U' ? 10 : 16);
                break;
            }
            case 's': text = args.NextString(); break;
            case 'c': text.push_back(char(args.NextWord() & 0xFF)); break;
            // Covers "%%", which gives one percent sign; no argument is consumed and any width is
            // dropped.
            default: out.push_back(letter); continue;
        }
        if (text.size() >= width) {
            out += text;
            continue;
        }
        std::string field(width, zero ? '0' : ' ');
        // Centring puts the odd blank on the right: "abc" in width 6 starts at (6 - 3) / 2 = 1,
        // giving " abc  ".
        size_t at = justify == '-' ? 0 : justify == '=' ? (width - text.size()) / 2 : width - text.size();
        field.replace(at, text.size(), text);
        out += field;
    }
    return out;
}

std::string Sprintf(std::string_view format, std::span<const FmtArg> args) {
    ListArgs a(args);
    return Vsprintf(format, a);
}

std::string Sprintf(std::string_view format, std::initializer_list<FmtArg> args) {
    return Sprintf(format, std::span<const FmtArg>(args.begin(), args.size()));
}

size_t Vsnprintf(char *buffer, size_t capacity, std::string_view format, FormatArgs &args) {
    if (!capacity) return 0;
    std::string s = Vsprintf(format, args);
    // Leaves room for the terminator, so the result is the count stored, not the full length of a
    // text that was cut.
    size_t n = std::min(s.size(), capacity - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return n;
}

size_t Snprintf(char *buffer, size_t capacity, std::string_view format, std::initializer_list<FmtArg> args) {
    ListArgs a(std::span<const FmtArg>(args.begin(), args.size()));
    return Vsnprintf(buffer, capacity, format, a);
}

}  // namespace qel::interp::rtl
