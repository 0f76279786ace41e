// The kernel call table: the interpreter routine behind each `callk`
// number, the calling convention (an argument block on the machine stack,
// the result in acc), and the start-up step that runs the game.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "startup/session.h"
#include "vm/machine.h"

namespace qel::interp {
class IoParts;
class DrawingParts;
class SoundParts;
}  // namespace qel::interp

namespace qel::interp::kernel {

constexpr int kMsgNotAvailable = 124;  // fatal: "Kernel call %d (%s) is not available ..."

// Debugger stub numbers of fatal error 27 (release configuration).
enum : uint16_t {
    kStubInspectObj = 3,
    kStubProfiler = 4,
    kStubSetDebug = 5,
    kStubShowFree = 6,
    kStubShowSends = 7,
    kStubStackUsage = 12,
};

// The table of a configuration. Entries whose service is not part of this
// interpreter yet stop with fatal error 124 naming the call.
const vm::KernelTable &Table(Variant variant);

// True when the entry of `number` is a working kernel call (not a stop)
// for a session with the state `state`.
bool Available(SessionState &state, Variant variant, uint16_t number);

// The session's input, screen and drawing parts, which the kernel calls of
// those services (GetEvent, Graph, Palette, DrawPic, DrawCel, Display,
// NewWindow, ...) work on. The program attaches them at start-up, before
// the game runs, and detaches them (nullptrs) before they go. Until then
// those calls stop with fatal error 124.
void AttachParts(SessionState &state, qel::interp::IoParts *io, qel::interp::DrawingParts *drawing);

// Where DbugStr of the session writes (the monochrome monitor); default:
// standard error.
void SetMonoSink(SessionState &state, std::function<void(const std::string &)> sink);

// Everything the script machine needs for one session.
struct ScriptMachine {
    // `scriptList`: the header of the session's script list to reuse (0:
    // allocate one).
    explicit ScriptMachine(Session &s, uint16_t scriptList = 0);
    ~ScriptMachine();  // disconnects the error texts' names
    ScriptMachine(const ScriptMachine &) = delete;
    ScriptMachine &operator=(const ScriptMachine &) = delete;
    script::Scripts scripts;
    vm::Machine machine;
};

// Connects the start-up steps of the script machine to a session: the
// property offsets (step 18) and the machine itself (step 26). The
// machine calls `safePoint` (the timer's) around kernel calls and every
// few hundred instructions; `gate`, asked when the machine is made, may
// give the counter that lets it skip calls while time stands still.
void ConnectMachine(Steps &steps, std::function<void()> safePoint = {},
                    std::function<const std::atomic<uint32_t> *()> gate = {});

// Joins a session to its parts the way qel runs a game: the io and
// drawing start-up steps, the script machine with the timer's safe point
// (gated by the real clock's heartbeat, none on the virtual clock), the
// parts' kernel calls, which it detaches again when it goes, and the
// session's sound part (its own: the sound driver's start and end, DoSound,
// the menu bar's pause of every sound).
class GameWiring {
public:
    GameWiring(Session &s, qel::interp::IoParts &io, qel::interp::DrawingParts &drawing);
    ~GameWiring();
    GameWiring(const GameWiring &) = delete;
    GameWiring &operator=(const GameWiring &) = delete;

private:
    SessionState &state_;
    std::unique_ptr<qel::interp::SoundParts> sound_;  // lives while the session runs
    qel::interp::DrawingParts *drawing_ = nullptr;
};

// The machine of the session running in PMachine now (null outside it).
ScriptMachine *Current(SessionState &state);

}  // namespace qel::interp::kernel
