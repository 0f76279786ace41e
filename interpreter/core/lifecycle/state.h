// The state one interpreter session owns: its error reporting, its exit
// stack and texts, its console, its driver modules, and the records the
// kernel calls keep between calls (the scripts' files, the random seed,
// the saved memory segment, the Message call's walk, ...). Nothing of it is process-wide,
// so two sessions can live in one process side by side.
//
// The session owns its state and makes it the active one while it runs
// (SessionState::Active); the script machine holds a reference to the
// state it was made with, and the kernel calls reach it through the
// machine. Code below the machine that has no machine at hand (the
// memory, resource and volume managers' fatal errors) reaches the active
// state through Err(), Exit() and OnExit().
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>

#include "drivers/drivers.h"
#include "errors/errors.h"
#include "lifecycle/process.h"
#include "runtime/console.h"
#include "runtime/files.h"

namespace qel::interp {

class Session;

// The bytes a script saved with MemorySegment. They live outside the
// emulated memory, so they survive restart and restore.
struct SavedSegment {
    std::array<uint8_t, 256> bytes{};
    uint16_t size = 0;
};

class SessionState {
public:
    SessionState();
    ~SessionState();
    SessionState(const SessionState &) = delete;
    SessionState &operator=(const SessionState &) = delete;

    rtl::Console console;
    Process process{console};
    Errors errors{process, console};
    drivers::DriverTable drivers;
    // The scripts' open files and directory search (FileIO). They outlive
    // a restart, as the handles themselves do; the handles still open are
    // closed when the state goes.
    rtl::FileState files;

    // The session that owns this state (null for a part's own state in
    // tests and fuzzers).
    Session *session = nullptr;

    // The random generator's 32-bit state; 0 at start.
    uint32_t randomSeed = 0;
    SavedSegment savedSegment;

    // A record a part above this layer keeps for the session (the Message
    // call's walk, the attached screen parts): made value-initialised on
    // first use, gone with the state.
    template <class T>
    T &Part() {
        std::shared_ptr<void> &p = parts_[std::type_index(typeid(T))];
        if (!p) p = std::make_shared<T>();
        return *static_cast<T *>(p.get());
    }

    // Makes `state` the active one of this thread for the guard's life;
    // the state active before comes back when the guard goes.
    class Active {
    public:
        explicit Active(SessionState &state);
        ~Active();
        Active(const Active &) = delete;
        Active &operator=(const Active &) = delete;

    private:
        SessionState *previous_;
    };

    // The active state, or null.
    static SessionState *Current();

private:
    std::map<std::type_index, std::shared_ptr<void>> parts_;
};

// A fault route that reports to the session active when the fault
// happens (for parts made before their session starts); with no session
// active, it throws InterpFault as a route without hooks does.
FaultRoute ActiveSessionRoute();

// The active state. Having none is a fault of the program (a part used
// outside any session): it is reported on standard error and aborts.
SessionState &State();

}  // namespace qel::interp
