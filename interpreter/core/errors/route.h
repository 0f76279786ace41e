// The interpreter's one route from a fault to its end: a fatal error
// (Panic), an alert the player answers, or the end of the session (exit).
// A session's route ends in its Errors and exit stack (Errors::Route); the
// screen, input and disk parts take a FaultRoute and report through it
// only. A part used alone, outside any session (its own tests and
// fuzzers), gets a route without hooks, which throws InterpFault.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace qel::interp {

// What a hook-less fatal error, alert or exit throws (tests look at it).
struct InterpFault : std::runtime_error {
    enum Kind { Panic, Alert, Exit } kind;
    int number;
    uint32_t arg;
    InterpFault(Kind k, int n, uint32_t a, const std::string &what)
        : std::runtime_error(what), kind(k), number(n), arg(a) {}
};

// The messages both the parts and the start-up of a session raise.
inline constexpr int kAlertNoKeyboard = 34;   // no keyboard driver could be loaded
inline constexpr int kPanicVideoDriver = 37;  // the video driver could not be loaded or started
inline constexpr int kPanicCel = 59;          // a damaged view cel: the cel message, view, loop, cel

struct FaultRoute {
    std::function<void(int number, uint32_t arg)> panic;  // Panic(n, arg); does not return
    std::function<void(int number)> alert;                // numbered alert; returns
    std::function<void(const std::string &text)> alertText;
    std::function<void(int status)> exit;  // exit(status); does not return

    [[noreturn]] void Panic(int n, uint32_t arg = 0) const {
        if (panic) panic(n, arg);
        throw InterpFault(InterpFault::Panic, n, arg, "fatal error " + std::to_string(n));
    }
    void Alert(int n) const {
        if (alert)
            alert(n);
        else
            throw InterpFault(InterpFault::Alert, n, 0, "alert " + std::to_string(n));
    }
    void AlertText(const std::string &text) const {
        if (alertText)
            alertText(text);
        else
            throw InterpFault(InterpFault::Alert, 0, 0, text);
    }
    [[noreturn]] void Exit(int status) const {
        if (exit) exit(status);
        throw InterpFault(InterpFault::Exit, status, 0, "exit " + std::to_string(status));
    }
};

}  // namespace qel::interp
