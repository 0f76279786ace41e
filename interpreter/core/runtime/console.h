// The one place the interpreter writes text for the player outside the
// game screen: usage, quit and panic texts. Output goes to stdout unless a
// test captures it, so tests see exactly the bytes a player would. Each
// session owns its console (lifecycle/state.h).
#pragma once

#include <string>
#include <string_view>

namespace qel::interp::rtl {

class Console {
public:
    void Write(std::string_view s);
    // Writes the text with every newline as CR LF.
    void WriteCrLf(std::string_view s);
    // Captures further output instead of writing it; returns what was
    // captured since the last call.
    void Capture(bool on);
    std::string TakeCaptured();

private:
    bool capture_ = false;
    std::string captured_;
};

}  // namespace qel::interp::rtl
