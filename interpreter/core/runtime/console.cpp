/*
 * Sends text to standard output through one write routine, or gathers it in memory while capture
 * is on.
 */
#include "runtime/console.h"

#include <unistd.h>

namespace qel::interp::rtl {

void Console::Write(std::string_view s) {
    if (capture_) {
        captured_ += s;
        return;
    }
    while (!s.empty()) {
        // A write may take only part of the text, so the loop drops what went out and tries the
        // rest.
        ssize_t n = ::write(1, s.data(), s.size());
        if (n <= 0) return;
        s.remove_prefix(size_t(n));
    }
}

void Console::WriteCrLf(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    Write(out);
}

void Console::Capture(bool on) { capture_ = on; }

std::string Console::TakeCaptured() {
    std::string s;
    s.swap(captured_);
    return s;
}

}  // namespace qel::interp::rtl
