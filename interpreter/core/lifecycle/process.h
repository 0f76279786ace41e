// How an interpreter session ends or starts over.
//
// Restart and restore go back to the end of start-up; exit runs the exit
// stack and ends the session. Both are C++ exceptions, so every frame of
// the running game is unwound with its destructors, and tests can run whole
// sessions in one process. They are caught only around the machine loop
// and in main; nothing else in the interpreter may catch them (no
// catch (...) anywhere in the interpreter).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::interp {

namespace rtl {
class Console;
}  // namespace rtl

// Thrown by Exit after the exit stack has run and the exit text is out.
struct ProgramExit {
    int status;
};

// Thrown by restart and restore to come back to the end of start-up.
struct RestartSignal {
    bool restored = false;  // restore (selector 62) rather than restart
};

constexpr int kExitStackSize = 20;
constexpr size_t kQuitStrSize = 128;

class Process {
public:
    // The exit text goes to `console`.
    explicit Process(rtl::Console &console) : console_(console) {}
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    // Back to the state of a fresh process: empty exit stack and texts.
    void Reset();

    // Pushes a closing function; a 21st push is ignored (false).
    bool OnExit(std::string name, std::function<void()> fn);
    // Runs the exit stack, last pushed first, writes the exit text (panic
    // text, else the quit text, newlines as CR LF) and throws ProgramExit
    // with the low byte of status. Each entry is popped before it is
    // called, so a closing function that fails and exits again only runs
    // what is left.
    [[noreturn]] void Exit(int status);

    // Names of the pushed closing functions, bottom first.
    std::vector<std::string> ExitStackNames() const;

    void SetQuitStr(std::string_view s);  // bounded to 127 characters
    const std::string &QuitStr() const { return quitStr_; }
    void SetPanicStr(std::string s) {
        panicStr_ = std::move(s);
        hasPanic_ = true;
    }
    bool HasPanic() const { return hasPanic_; }
    const std::string &PanicStr() const { return panicStr_; }

    // Debug-build warnings (a dropped onexit) go here; default: stderr.
    std::function<void(const std::string &)> warn;

private:
    struct Entry {
        std::string name;
        std::function<void()> fn;
    };
    rtl::Console &console_;
    std::vector<Entry> stack_;
    std::string quitStr_;
    std::string panicStr_;
    bool hasPanic_ = false;
};

// The exit stack and exit of the active session (lifecycle/state.h).
bool OnExit(std::string name, std::function<void()> fn);
[[noreturn]] void Exit(int status);

}  // namespace qel::interp
