/*
 * Turns printf-style arguments into one string and passes it to a single emitter, which feeds
 * either the installed sink or the standard streams. The program name and the sink are globals
 * that hold for all later messages. The fatal variants emit their text first, then beep, then
 * throw, so control does not come back to the caller.
 */
#include "reslist/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qel::reslist {

namespace {
std::string gProgram = "STAVO";
MessageSink gSink;

void Emit(const std::string &line) {
    if (gSink) {
        gSink(line);
        return;
    }
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed before the copy goes to stderr, and before a fatal message throws.
    std::fflush(stdout);
    if (isRedirected(STDOUT_FILENO)) {
        std::fputs(line.c_str(), stderr);
        std::fputc('\n', stderr);
    }
}

std::string Prefix(int line) { return Format("%s: (%d) ", gProgram.c_str(), line); }

// The message line is out: the route only ends the tool.
[[noreturn]] void EndFatal() { support::Fatal({"", 1, support::Prompt::None, support::End::Unwind}); }
}  // namespace

void SetProgramName(const std::string &name) { gProgram = name; }
const std::string &ProgramName() { return gProgram; }
void SetMessageSink(MessageSink sink) { gSink = std::move(sink); }

std::string FormatV(const char *format, va_list args) {
    // Measuring uses up a va_list, so it works on a copy and args stays valid for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error and an empty result both give an empty string.
    if (n <= 0) return {};
    // Room for the terminating zero: "abc" gives n = 3, a buffer of 4, then a resize back to 3.
    std::string s(size_t(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    s.resize(size_t(n));
    return s;
}

std::string Format(const char *format, ...) {
    va_list a;
    va_start(a, format);
    std::string s = FormatV(format, a);
    va_end(a);
    return s;
}

void msg(const char *format, ...) {
    va_list a;
    va_start(a, format);
    Emit(FormatV(format, a));
    va_end(a);
}

void msgLineNum(int line, const char *format, ...) {
    va_list a;
    va_start(a, format);
    Emit(Prefix(line) + FormatV(format, a));
    va_end(a);
}

void fatal(const char *format, ...) {
    va_list a;
    va_start(a, format);
    Emit(FormatV(format, a));
    va_end(a);
    beep();
    EndFatal();
}

void fatalLineNum(int line, const char *format, ...) {
    va_list a;
    va_start(a, format);
    Emit(Prefix(line) + FormatV(format, a));
    va_end(a);
    beep();
    EndFatal();
}

void fatalDOSError(const char *format, ...) {
    // Saved first, since formatting and output may change errno.
    const int e = errno;
    va_list a;
    va_start(a, format);
    std::string text = FormatV(format, a);
    va_end(a);
    Emit(text + ": " + std::strerror(e));
    beep();
    EndFatal();
}

void beep() {
    if (gSink) return;
    std::fputc(7, stderr);
    std::fflush(stderr);
}

bool isRedirected(int fd) { return !isatty(fd); }

}  // namespace qel::reslist
