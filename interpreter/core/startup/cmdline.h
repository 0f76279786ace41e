// The DOS command tail and the argument vector built from it. The host's
// arguments are joined by blanks into a tail of at most 127 characters,
// so the interpreter splits words exactly as it would under DOS: blanks,
// tabs, newlines and carriage returns separate, quotes mean nothing, and
// at most 9 words are taken behind "qel".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::interp {

constexpr size_t kCommandLineSize = 128;
constexpr size_t kMaxTail = 127;
constexpr size_t kMaxArgv = 10;

// A tail as DOS keeps it: a length byte, then that many characters.
std::string BuildCommandTail(const std::vector<std::string> &hostArgs);

struct CommandLine {
    std::string commandLine;        // the copied tail (at most 127 characters)
    std::vector<std::string> argv;  // argv[0] is "qel"; empty for an empty tail
};

CommandLine MakeCommandLineArgs(std::string_view tail);

}  // namespace qel::interp
