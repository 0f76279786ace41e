// Diagnostics: every message of the compiler passes through here.
#include <unistd.h>

#include <cstdio>

#include "compiler/compiler.h"

namespace qel::plaven {

// Formats in two passes: the first measures, the second writes. The measuring pass uses a copy
// because vsnprintf consumes its argument list. Empty results and formatting failures both give
// "".
std::string Format(const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return "";
    // One extra byte makes room for the terminator, which the resize below removes.
    std::string s(size_t(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(size_t(n));
    return s;
}

std::string Fmt(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = Format(fmt, ap);
    va_end(ap);
    return s;
}

Diagnostics::Diagnostics() {
    stdoutTty_ = ::isatty(1);
    stderrTty_ = ::isatty(2);
}

// A capture string replaces all terminal output. Otherwise text goes to stdout, and also to stderr
// when stdout is redirected but stderr is a terminal.
void Diagnostics::Output(const std::string &s) {
    if (capture) {
        *capture += s;
        return;
    }
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
    if (!stdoutTty_ && stderrTty_) {
        std::fwrite(s.data(), 1, s.size(), stderr);
        std::fflush(stderr);
    }
}

void Diagnostics::ErrPrintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = Format(fmt, ap);
    va_end(ap);
    if (capture) {
        *capture += s;
        return;
    }
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

// Without a place the file name is empty, which makes ReportAt fall back to noPlace.
void Diagnostics::Report(const char *kind, const std::string &msg) {
    std::string file = place_ ? place_->CurFile() : std::string();
    int line = place_ ? place_->CurLine() : 0;
    ReportAt(kind, file, line, msg);
}

void Diagnostics::ReportAt(const char *kind, const std::string &file, int line, const std::string &msg) {
    std::string text;
    if (!file.empty())
        text = Fmt("%s: %s, line %d\n\t", kind, file.c_str(), line);
    else if (!noPlace.empty())
        text = Fmt("%s: %s\n\t", kind, noPlace.c_str());
    else
        text = Fmt("%s:\n\t", kind);
    text += msg + "\n";
    Output(text);
    if (listingSink) listingSink(text);
}

// Expects a parameter named fmt and declares ap in the enclosing function, so it can be used once
// per scope.
#define PLAVEN_MESSAGE(msg)            \
    va_list ap;                        \
    va_start(ap, fmt);                 \
    std::string msg = Format(fmt, ap); \
    va_end(ap)

void Diagnostics::Info(const char *fmt, ...) {
    if (TooManyErrors()) return;
    PLAVEN_MESSAGE(msg);
    Report("Info", msg);
}

void Diagnostics::Bell() {
    // Only the first error or warning rings; the callers have already counted it.
    if (errors + warnings != 1) return;
    ++bells;
    if (!capture) {
        std::fputc(7, stderr);
        std::fflush(stderr);
    }
}

void Diagnostics::Warning(const char *fmt, ...) {
    // Counted even when the error limit suppresses the text.
    ++warnings;
    if (TooManyErrors()) return;
    Bell();
    PLAVEN_MESSAGE(msg);
    Report("Warning", msg);
}

// False tells the caller to print nothing. The error just past the limit prints one closing notice
// in place of its own message.
bool Diagnostics::CountError() {
    ++errors;
    if (errors == kMaxErrors + 1)
        Report("Error", Fmt("Too many errors (%d); the rest of the source is skipped.", kMaxErrors));
    if (TooManyErrors()) return false;
    Bell();
    return true;
}

void Diagnostics::Error(const char *fmt, ...) {
    if (!CountError()) return;
    PLAVEN_MESSAGE(msg);
    Report("Error", msg);
}

void Diagnostics::ErrorAt(const std::string &file, int line, const char *fmt, ...) {
    if (!CountError()) return;
    PLAVEN_MESSAGE(msg);
    if (file.empty())
        Report("Error", msg);
    else
        ReportAt("Error", file, line, msg);
}

// Does not return: onFatal runs first, then the exception carries the message up.
void Diagnostics::Fatal(const char *fmt, ...) {
    PLAVEN_MESSAGE(msg);
    Report("Fatal", msg);
    if (!capture) {
        std::fputc(7, stderr);
        std::fflush(stderr);
    }
    if (onFatal) onFatal();
    throw FatalError{msg};
}

// Also ends by throwing; message only decides whether the text is printed.
void Diagnostics::OutputFailure(const std::string &path, bool message) {
    if (message) ErrPrintf("%s: can't open output file %s\n", progName.c_str(), path.c_str());
    if (onFatal) onFatal();
    throw FatalError{"can't open output file", 1};
}

}  // namespace qel::plaven
