/*
 * Keeps one debugger and one recorder per session in a DebugSession held as a part of the session
 * state, and serves the debug kernel calls from them. ConnectDebugger only installs error hooks;
 * the debugger itself is built by DebuggerOf on first need and rebuilt when the machine or the
 * attached parts change. Lifetimes cross here: the machine's onGone drops the debugger, and the
 * session clears onGone if it goes first. DisconnectDebugger has to run while the parts still
 * exist.
 */
#include "kernel/debugcalls.h"

#include <memory>

#include "debugger/screen.h"
#include "devices/devices.h"
#include "kernel/kernel.h"
#include "kernel/parts.h"
#include "lifecycle/process.h"
#include "soundparts/soundparts.h"

namespace qel::interp::kernel {

using vm::ArgBlock;
using vm::Machine;

namespace {

// Windows nowhere: for a machine without screen parts.
class NoScreen final : public debugger::DebugScreen {
public:
    // Points at the session's capture function rather than copying it, so a capture set later
    // still takes effect.
    std::function<void(const std::string &, const std::string &)> *capture = nullptr;
    int Open(const std::string &title, const std::string &text, debugger::Place) override {
        if (capture && *capture) (*capture)(title, text);
        return 0;
    }
    void Close(int) override {}
    // Reports no input at once, since no key can come without screen parts.
    int ReadKey() override { return debugger::kNoInput; }
};

// The debugger of the session's machine. It goes with whichever of the two
// goes first: the machine tells through its onGone.
struct DebugSession {
    DebugSession() = default;
    DebugSession(const DebugSession &) = delete;
    DebugSession &operator=(const DebugSession &) = delete;
    // Otherwise the machine would later call an onGone that refers to this destroyed object.
    ~DebugSession() {
        if (machine) machine->onGone = nullptr;
    }
    Machine *machine = nullptr;
    // Kept only for comparison, so DebuggerOf notices when other parts have been attached.
    void *io = nullptr, *drawing = nullptr;  // the parts the screen draws with
    std::unique_ptr<debugger::DebugScreen> screen;
    // Holds a reference to *screen, so it is declared after it: members are destroyed in reverse
    // order and the debugger goes first.
    std::unique_ptr<debugger::Debugger> debugger;
    debugger::Recorder recorder;
    std::function<void(const std::string &, const std::string &)> capture;
    bool recorderHooked = false;
};

DebugSession &Slot(SessionState &state) { return state.Part<DebugSession>(); }

constexpr uint16_t kRoomGlobal = 11;

// The recorder sees every GetEvent once the session's events exist.
void HookRecorder(Machine &m) {
    DebugSession &d = Slot(m.state);
    qel::interp::IoParts *io = AttachedIo(m.state);
    if (io == nullptr || !io->events) return;
    SessionState &state = m.state;
    // Captures the session state and looks up the running machine on each call, because a restart
    // replaces the machine. Outside PMachine the room is 0. Globals are 16-bit words, so global 11
    // lies 22 bytes past globalVar.
    d.recorder.room = [&state]() -> uint16_t {
        ScriptMachine *sm = Current(state);
        if (sm == nullptr) return 0;
        const Machine &cur = sm->machine;
        return cur.mem.Rm().Rd16(uint16_t(cur.globalVar + 2 * kRoomGlobal));
    };
    debugger::Recorder *r = &d.recorder;
    qel::interp::IoParts *ioParts = io;
    io->events->record = [r, ioParts](qel::interp::EventRecord &e, bool &taken) {
        r->OnGetEvent(e, taken, ioParts->chip.sysTicks());
    };
    d.recorderHooked = true;
}

// A missing or zero argument gives an empty name. Below 1000 it takes two arguments: 500 followed
// by 3 fetches string 3 of text resource 500. From 1000 up the value is handed to String as it
// stands.
std::string FileArg(Machine &m, const ArgBlock &a, int i) {
    if (!a.Has(i) || a[i] == 0) return "";
    if (a[i] < 1000) return m.scripts.Res().GetFarText(a[i], a[i + 1]);
    return a.String(i);
}

// Without an argument acc keeps the value it had before the call.
void KSetDebug(Machine &m, const ArgBlock &a) {
    if (a.Has(1)) m.acc = a[1];
    DebuggerOf(m).Break();
}

void KInspectObj(Machine &m, const ArgBlock &a) {
    DebuggerOf(m).Inspect(a[1]);
    if (a.Has(2)) m.acc = a[2];
}

void KShowSends(Machine &m, const ArgBlock &a) {
    DebuggerOf(m).ShowSends(true);
    if (a.Has(1)) m.acc = a[1];
}

void KShowFree(Machine &m, const ArgBlock &) { DebuggerOf(m).ShowFree(); }

void KStackUsage(Machine &m, const ArgBlock &a) { m.acc = DebuggerOf(m).StackUsage(int16_t(a[1])); }

void KProfiler(Machine &, const ArgBlock &) {}

// Hooks again on every call, so parts attached since the last one are picked up; acc tells whether
// the recorder accepted the request.
void KRecord(Machine &m, const ArgBlock &a) {
    HookRecorder(m);
    m.acc = RecorderOf(m.state).Record(a[1] != 0, FileArg(m, a, 2)) ? 1 : 0;
}

void KPlayBack(Machine &m, const ArgBlock &a) {
    HookRecorder(m);
    m.acc = RecorderOf(m.state).PlayBack(a[1] != 0, FileArg(m, a, 2)) ? 1 : 0;
}

constexpr vm::KernelEntry kEntries[] = {
    {"SetDebug", KSetDebug},     {"InspectObj", KInspectObj}, {"ShowSends", KShowSends}, {"ShowFree", KShowFree},
    {"StackUsage", KStackUsage}, {"Profiler", KProfiler},     {"Record", KRecord},       {"PlayBack", KPlayBack},
};

}  // namespace

vm::KernelEntries DebugKernels() { return kEntries; }

debugger::Recorder &RecorderOf(SessionState &state) { return Slot(state).recorder; }

// Returns the existing debugger only if machine, io and drawing all match those it was built with;
// otherwise it builds a new one, and earlier references become invalid.
debugger::Debugger &DebuggerOf(Machine &m) {
    DebugSession &d = Slot(m.state);
    qel::interp::IoParts *io = AttachedIo(m.state);
    qel::interp::DrawingParts *drawing = AttachedDrawing(m.state);
    if (d.debugger && d.machine == &m && d.io == io && d.drawing == drawing) return *d.debugger;
    // Must precede replacing d.screen, which the old debugger still refers to.
    d.debugger.reset();
    // A machine left behind must not drop the new machine's debugger when it goes.
    if (d.machine && d.machine != &m) d.machine->onGone = nullptr;
    d.io = io;
    d.drawing = drawing;
    if (io != nullptr && drawing != nullptr) {
        auto s = std::make_unique<debugger::PartsScreen>(*io, *drawing);
        s->capture = [&d](const std::string &t, const std::string &x) {
            if (d.capture) d.capture(t, x);
        };
        d.screen = std::move(s);
    } else {
        auto s = std::make_unique<NoScreen>();
        s->capture = &d.capture;
        d.screen = std::move(s);
    }
    const std::string programDir = m.state.session != nullptr ? m.state.session->Config().programDir : std::string();
    d.debugger = std::make_unique<debugger::Debugger>(m, *d.screen, debugger::HelpFiles(programDir));
    d.machine = &m;
    // The screen stays; only the debugger depends on the machine.
    m.onGone = [&d] {
        d.debugger.reset();
        d.machine = nullptr;
    };
    SessionState &state = m.state;
    d.debugger->quit = [&state](int status) { state.process.Exit(status); };
    // Sound pauses while the debugger holds the game.
    d.debugger->pauseSound = [&state](bool pause) {
        if (qel::interp::SoundParts *sound = AttachedSound(state)) sound->PauseAll(pause);
    };
    return *d.debugger;
}

void SetDebugCapture(SessionState &state, std::function<void(const std::string &, const std::string &)> capture) {
    Slot(state).capture = std::move(capture);
}

void DisconnectDebugger(SessionState &state) {
    DebugSession &d = Slot(state);
    d.debugger.reset();
    d.screen.reset();
    d.machine = nullptr;
    if (d.recorderHooked) {
        // The parts may already be detached, in which case there is no hook left to clear.
        if (qel::interp::IoParts *io = AttachedIo(state); io != nullptr && io->events) io->events->record = nullptr;
        d.recorderHooked = false;
    }
    state.errors.enterDebugger = nullptr;
    state.errors.toggleDebugger = nullptr;
}

void ConnectDebugger(SessionState &state) {
    Errors &e = state.errors;
    // Resolves the machine when the error happens, so outside PMachine the hook does nothing.
    e.enterDebugger = [&state](uint16_t) {
        if (ScriptMachine *sm = Current(state)) DebuggerOf(sm->machine).EnterNow();
    };
    e.toggleDebugger = [&state] {
        if (ScriptMachine *sm = Current(state)) DebuggerOf(sm->machine).Toggle();
    };
}

}  // namespace qel::interp::kernel
