/*
 * Tracks which session is active on each thread and forwards the free functions to it. Active
 * guards nest: each one remembers the state it replaced and puts it back, so they must go in
 * reverse order of creation.
 */
#include "lifecycle/state.h"

#include <cstdio>
#include <cstdlib>

namespace qel::interp {

namespace {
thread_local SessionState *tActive = nullptr;
}  // namespace

SessionState::SessionState() = default;

SessionState::~SessionState() {
    files.Reset();
    // Keeps Current from returning a state that is gone.
    if (tActive == this) tActive = nullptr;
}

SessionState::Active::Active(SessionState &state) : previous_(tActive) { tActive = &state; }

SessionState::Active::~Active() { tActive = previous_; }

SessionState *SessionState::Current() { return tActive; }

SessionState &State() {
    if (tActive == nullptr) {
        std::fputs("qel: no interpreter session is active\n", stderr);
        std::abort();
    }
    return *tActive;
}

Errors &Err() { return State().errors; }

namespace {
// The active session's route; with none, the hook-less one (InterpFault).
FaultRoute ActiveRoute() { return tActive ? tActive->errors.Route() : FaultRoute{}; }
}  // namespace

// Each hook looks up the session when it is called, not when the route is made, so the route may
// be built before the session and outlive it.
FaultRoute ActiveSessionRoute() {
    FaultRoute f;
    f.panic = [](int n, uint32_t arg) { ActiveRoute().Panic(n, arg); };
    f.alert = [](int n) { ActiveRoute().Alert(n); };
    f.alertText = [](const std::string &text) { ActiveRoute().AlertText(text); };
    f.exit = [](int status) { ActiveRoute().Exit(status); };
    return f;
}

bool OnExit(std::string name, std::function<void()> fn) {
    return State().process.OnExit(std::move(name), std::move(fn));
}

void Exit(int status) { State().process.Exit(status); }

}  // namespace qel::interp
