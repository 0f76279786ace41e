// The interpreter's text formatter. Scripts see its output directly (the
// Format kernel call) and the error texts are written for it, so its rules
// are fixed:
//
//   %[justify][width]letter
//   justify  none: right, '-': left, '=': centred
//   width    decimal; a leading '0' pads with zeros, but only without a
//            justification character
//   letters  d signed 16-bit, u unsigned 16-bit, x 16-bit hex,
//            U unsigned 32-bit and X 32-bit hex (two words, low first),
//            s string, c character; hex digits are lower case.
//            Any other letter (also '%') is written as it is, takes no
//            argument, and drops the width and justification.
//
// A field shorter than its width is first filled with the padding, then
// the text goes to the right end, the left end, or (width - length) / 2
// from the left; so "%05d" on -42 gives "00-42".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::interp::rtl {

// Where a conversion takes its arguments from. Every argument is one
// 16-bit word; a string conversion takes one argument too.
class FormatArgs {
public:
    virtual ~FormatArgs() = default;
    virtual uint16_t NextWord() = 0;
    virtual std::string NextString() = 0;
};

// One argument of a host-side call: a word or a string.
struct FmtArg {
    uint16_t word = 0;
    const char *str = nullptr;
    bool isStr = false;
    FmtArg(int w) : word(uint16_t(w)) {}                           // NOLINT: implicit on purpose
    FmtArg(unsigned w) : word(uint16_t(w)) {}                      // NOLINT
    FmtArg(const char *s) : str(s), isStr(true) {}                 // NOLINT
    FmtArg(const std::string &s) : str(s.c_str()), isStr(true) {}  // NOLINT
};

// Arguments from a list. A 32-bit value for 'U' or 'X' is two entries, low
// word first; Long() makes them.
class ListArgs : public FormatArgs {
public:
    explicit ListArgs(std::span<const FmtArg> args) : args_(args) {}
    uint16_t NextWord() override;
    std::string NextString() override;

private:
    std::span<const FmtArg> args_;
    size_t pos_ = 0;
};

inline std::vector<FmtArg> Long(uint32_t v) { return {FmtArg(int(v & 0xFFFF)), FmtArg(int(v >> 16))}; }

// The full text of a format.
std::string Vsprintf(std::string_view format, FormatArgs &args);
std::string Sprintf(std::string_view format, std::initializer_list<FmtArg> args);
std::string Sprintf(std::string_view format, std::span<const FmtArg> args);

// Bounded forms for host buffers: at most capacity - 1 characters and a
// NUL are written; the output is the same as Vsprintf's whenever it fits.
// Returns the length written.
size_t Vsnprintf(char *buffer, size_t capacity, std::string_view format, FormatArgs &args);
size_t Snprintf(char *buffer, size_t capacity, std::string_view format, std::initializer_list<FmtArg> args);

}  // namespace qel::interp::rtl
