/*
 * Turns the host's words into a length-prefixed DOS tail and splits such a tail back into words,
 * so a host argument containing a blank arrives as two.
 */
#include "startup/cmdline.h"

namespace qel::interp {

std::string BuildCommandTail(const std::vector<std::string> &hostArgs) {
    std::string text;
    for (size_t i = 0; i < hostArgs.size(); ++i) {
        // DOS puts a blank in front of the first word as well.
        text += ' ';
        text += hostArgs[i];
    }
    // Cut before the length byte is made, so the byte matches the text: "a.cfg" and "-m" give 9
    // and " a.cfg -m".
    if (text.size() > kMaxTail) text.resize(kMaxTail);
    return std::string(1, char(text.size())) + text;
}

CommandLine MakeCommandLineArgs(std::string_view tail) {
    CommandLine cl;
    if (tail.empty()) return cl;
    // The length byte counts only up to the characters present and 127.
    size_t len = std::min<size_t>(uint8_t(tail[0]), std::min(tail.size() - 1, kMaxTail));
    if (len == 0) return cl;
    cl.commandLine = std::string(tail.substr(1, len));
    cl.argv.push_back("qel");
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t i = 0;
    const std::string &s = cl.commandLine;
    while (i < s.size() && cl.argv.size() < kMaxArgv) {
        while (i < s.size() && sep(s[i])) ++i;
        if (i >= s.size()) break;
        size_t start = i;
        while (i < s.size() && !sep(s[i]) && s[i] != '\0') ++i;
        cl.argv.push_back(s.substr(start, i - start));
        if (i < s.size() && s[i] == '\0') break;  // the tail ends at a NUL
    }
    return cl;
}

}  // namespace qel::interp
