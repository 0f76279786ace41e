// Abort hooks for tests: one that records the report and returns, one
// that records it and throws, so a test can see what would have ended the
// program.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/alloc.h"

namespace qel::testhooks {

inline std::string &LastAbort() {
    static std::string text;
    return text;
}

inline void Record(const char *fmt, va_list args) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    LastAbort() = buf;
}

struct Aborted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void Throw(const char *fmt, va_list args) {
    Record(fmt, args);
    throw Aborted(LastAbort());
}

// Installs a hook for the life of the object.
class ScopedHook {
public:
    explicit ScopedHook(support::AbortProc hook) : saved_(support::abortProc) {
        support::abortProc = hook;
        LastAbort().clear();
    }
    ~ScopedHook() { support::abortProc = saved_; }

private:
    support::AbortProc saved_;
};

}  // namespace qel::testhooks
