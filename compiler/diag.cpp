// Diagnostics: every message of the compiler passes through here.
#include <unistd.h>

#include <cstdio>

#include "compiler/compiler.h"

namespace qel::plaven {

std::string Format(const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return "";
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

void Compiler::Output(const std::string &s) {
    if (capture) {
        *capture += s;
        return;
    }
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
    if (!stdoutTty && stderrTty) {
        std::fwrite(s.data(), 1, s.size(), stderr);
        std::fflush(stderr);
    }
}

void Compiler::ErrPrintf(const char *fmt, ...) {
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

namespace {

std::string Diagnostic(Compiler &c, const char *kind, const std::string &msg) {
    return Fmt("%s: %s, line %d\n\t", kind, c.CurFile().c_str(), c.CurLine()) + msg + "\n";
}

}  // namespace

#define PLAVEN_DIAG(kind)                            \
    va_list ap;                                      \
    va_start(ap, fmt);                               \
    std::string msg = Format(fmt, ap);               \
    va_end(ap);                                      \
    std::string text = Diagnostic(*this, kind, msg); \
    Output(text);                                    \
    if (listingSink) listingSink(text)

void Compiler::Info(const char *fmt, ...) { PLAVEN_DIAG("Info"); }

static void Bell(Compiler &c) {
    if (c.errors + c.warnings != 1) return;
    ++c.bells;
    if (!c.capture) {
        std::fputc(7, stderr);
        std::fflush(stderr);
    }
}

void Compiler::Warning(const char *fmt, ...) {
    ++warnings;
    Bell(*this);
    PLAVEN_DIAG("Warning");
}

void Compiler::Error(const char *fmt, ...) {
    ++errors;
    Bell(*this);
    PLAVEN_DIAG("Error");
}

void Compiler::Severe(const char *fmt, ...) {
    ++errors;
    Bell(*this);
    PLAVEN_DIAG("Error");
    if (tok.kind != ')') SkipForm();
}

void Compiler::Fatal(const char *fmt, ...) {
    PLAVEN_DIAG("Fatal");
    if (!capture) {
        std::fputc(7, stderr);
        std::fflush(stderr);
    }
    if (onFatal) onFatal();
    throw FatalError{msg};
}

void Compiler::OutputFailure(const std::string &path, bool message) {
    if (message) ErrPrintf("%s: can't open output file %s\n", progName.c_str(), path.c_str());
    if (onFatal) onFatal();
    throw FatalError{"can't open output file", 1};
}

}  // namespace qel::plaven
