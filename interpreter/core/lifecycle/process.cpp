/*
 * Keeps the closing functions and final texts of a session, and ends it by running the functions,
 * writing one text and throwing ProgramExit.
 */
#include "lifecycle/process.h"

#include <cstdio>

#include "runtime/console.h"

namespace qel::interp {

void Process::Reset() {
    stack_.clear();
    quitStr_.clear();
    panicStr_.clear();
    hasPanic_ = false;
}

bool Process::OnExit(std::string name, std::function<void()> fn) {
    if (stack_.size() >= kExitStackSize) {
        std::string msg = "exit stack full: " + name + " not kept";
        if (warn) warn(msg);
#ifndef NDEBUG
        else
            std::fprintf(stderr, "qel: %s\n", msg.c_str());
#endif
        return false;
    }
    stack_.push_back({std::move(name), std::move(fn)});
    return true;
}

void Process::Exit(int status) {
    while (!stack_.empty()) {
        Entry e = std::move(stack_.back());
        stack_.pop_back();
        if (e.fn) e.fn();
    }
    // Chosen after the closing functions have run, so a panic text set by one of them still
    // counts.
    console_.WriteCrLf(hasPanic_ ? panicStr_ : quitStr_);
    // The mask keeps the status in 0 to 255: -1 becomes 255 and 256 becomes 0.
    throw ProgramExit{status & 0xFF};
}

std::vector<std::string> Process::ExitStackNames() const {
    std::vector<std::string> out;
    for (const auto &e : stack_) out.push_back(e.name);
    return out;
}

void Process::SetQuitStr(std::string_view s) { quitStr_ = std::string(s.substr(0, kQuitStrSize - 1)); }

}  // namespace qel::interp
