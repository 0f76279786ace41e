#include "kernel/kernel.h"

#include <cstdio>
#include <vector>

#include "basecalls/basecalls.h"
#include "diskcalls/diskcalls.h"
#include "errors/errors.h"
#include "formats/restypes.h"
#include "kernel/debugcalls.h"
#include "kernel/parts.h"
#include "kernel/savecalls.h"
#include "lifecycle/process.h"
#include "messagecall/messagecall.h"
#include "runtime/format.h"
#include "screenparts/screenparts.h"

namespace qel::interp::kernel {

using vm::ArgBlock;
using vm::Machine;
namespace names = formats::kernel;

namespace {

// The arguments after the count, for routines that take them as a span.
std::vector<uint16_t> Words(const ArgBlock &a) {
    std::vector<uint16_t> w(a.Count());
    for (int i = 1; i <= a.Count(); ++i) w[size_t(i - 1)] = a[i];
    return w;
}

void NotAvailable(Machine &m, const ArgBlock &) { StopNotAvailable(m); }

void Nothing(Machine &, const ArgBlock &) {}

template <uint16_t Stub>
void DebugStub(Machine &m, const ArgBlock &) {
    m.state.errors.Panic(kMsgDebugStub, {Stub});
}

// ----- resources -----
void KLoad(Machine &m, const ArgBlock &a) { m.acc = m.scripts.Res().KLoad(Words(a)); }
void KUnLoad(Machine &m, const ArgBlock &a) { m.scripts.Res().KUnLoad(Words(a)); }
void KLock(Machine &m, const ArgBlock &a) { m.scripts.Res().KLock(Words(a)); }
void KResCheck(Machine &m, const ArgBlock &a) { m.acc = m.scripts.Res().KResCheck(Words(a)); }
void KFlushResources(Machine &m, const ArgBlock &a) { m.scripts.Res().KFlushResources(Words(a)); }
void KGetFarText(Machine &m, const ArgBlock &a) { m.acc = m.scripts.Res().KGetFarText(Words(a)); }

// ----- scripts and objects -----
void KScriptID(Machine &m, const ArgBlock &a) { m.acc = m.scripts.GetDispatchAddr(a[1], a.Has(2) ? a[2] : 0); }

void KDisposeScript(Machine &m, const ArgBlock &a) {
    if (a.Count() >= 2) m.acc = a[2];
    m.scripts.DisposeScript(a[1]);
}

void KClone(Machine &m, const ArgBlock &a) {
    uint16_t c = m.scripts.Clone(a[1]);
    for (int i = 2; i + 1 <= a.Count(); i += 2) m.scripts.SetProperty(c, a[i], a[i + 1]);
    m.acc = c;
}

void KDisposeClone(Machine &m, const ArgBlock &a) { m.scripts.DisposeClone(a[1]); }
void KIsObject(Machine &m, const ArgBlock &a) { m.acc = m.scripts.IsObject(a[1]) ? 1 : 0; }
void KRespondsTo(Machine &m, const ArgBlock &a) { m.acc = m.scripts.RespondsTo(a[1], a[2]) ? 1 : 0; }

// ----- small general calls -----
void KAbs(Machine &m, const ArgBlock &a) {
    int16_t v = int16_t(a[1]);
    m.acc = uint16_t(v < 0 ? -v : v);
}

void KPlatformCall(Machine &m, const ArgBlock &a) {
    std::vector<uint16_t> w = Words(a);
    m.acc = KPlatform(w);
}

// A string argument of the string calls: a near address, or below 1000 a
// text resource number followed by the index of the string in it (what
// the compiler passes for a literal text in a call).
std::string StringArg(Machine &m, const ArgBlock &a, int i) {
    if (a[i] < 1000) return m.scripts.Res().GetFarText(a[i], a[i + 1]);
    return a.String(i);
}

// Format's arguments: words from the block; a string argument below 1000
// is a text resource number followed by the index of the string.
class BlockArgs : public rtl::FormatArgs {
public:
    BlockArgs(Machine &m, const ArgBlock &a, int next) : m_(m), a_(a), next_(next) {}
    uint16_t NextWord() override { return a_[next_++]; }
    std::string NextString() override {
        uint16_t v = a_[next_++];
        if (v < 1000) return m_.scripts.Res().GetFarText(v, a_[next_++]);
        return m_.mem.Rm().ReadString(v, 0x10000);
    }

private:
    Machine &m_;
    const ArgBlock &a_;
    int next_;
};

void KFormat(Machine &m, const ArgBlock &a) {
    uint16_t dst = a[1];
    int next = 3;
    std::string text;
    if (a[2] < 1000) {
        text = m.scripts.Res().GetFarText(a[2], a[3]);
        next = 4;
    } else {
        text = m.mem.Rm().ReadString(a[2], 0x10000);
    }
    BlockArgs args(m, a, next);
    std::string out = rtl::Vsprintf(text, args);
    m.mem.Rm().WriteString(dst, out);
    m.acc = dst;
}

void KSetQuitStr(Machine &m, const ArgBlock &a) { m.state.process.SetQuitStr(StringArg(m, a, 1)); }

void KDbugStr(Machine &m, const ArgBlock &a) {
    std::string s = StringArg(m, a, 1);
    const auto &sink = m.state.Part<KernelState>().monoSink;
    if (sink)
        sink(s);
    else
        std::fprintf(stderr, "%s", s.c_str());
}

// The calls of this part: resources, scripts and objects, the small
// general calls, and the message call.
constexpr vm::KernelEntry kEntries[] = {
    {"Load", KLoad},
    {"UnLoad", KUnLoad},
    {"ScriptID", KScriptID},
    {"DisposeScript", KDisposeScript},
    {"Clone", KClone},
    {"DisposeClone", KDisposeClone},
    {"IsObject", KIsObject},
    {"RespondsTo", KRespondsTo},
    {"Abs", KAbs},
    {"Format", KFormat},
    {"GetFarText", KGetFarText},
    {"Platform", KPlatformCall},
    {"FlushResources", KFlushResources},
    {"Lock", KLock},
    {"ResCheck", KResCheck},
    {"SetQuitStr", KSetQuitStr},
    {"DbugStr", KDbugStr},
    {"Message", messagecall::KMessage},
};

// The release configuration has no debugger: its calls stop with fatal
// error 27, and recording and playback do nothing.
constexpr vm::KernelEntry kReleaseEntries[] = {
    {"SetDebug", DebugStub<kStubSetDebug>},
    {"InspectObj", DebugStub<kStubInspectObj>},
    {"ShowSends", DebugStub<kStubShowSends>},
    {"ShowFree", DebugStub<kStubShowFree>},
    {"StackUsage", DebugStub<kStubStackUsage>},
    {"Profiler", DebugStub<kStubProfiler>},
    {"Record", Nothing},
    {"PlayBack", Nothing},
};

vm::KernelTable Build(Variant variant) {
    vm::KernelTable t;
    t.fill(NotAvailable);
    for (uint16_t n = 0; n <= names::kMax; ++n)
        if (names::IsEmptySlot(n)) t[n] = Nothing;
    vm::Register(t, kEntries);
    // General calls: lists, strings, arithmetic, memory and files.
    vm::Register(t, basecalls::GeneralKernels());
    vm::Register(t, PartKernels());
    vm::Register(t, AvoidKernels());
    vm::Register(t, SaveKernels());
    if (variant == Variant::Release)
        vm::Register(t, kReleaseEntries);
    else
        vm::Register(t, DebugKernels());
    return t;
}

}  // namespace

const vm::KernelTable &Table(Variant variant) {
    static const vm::KernelTable debug = Build(Variant::Debug);
    static const vm::KernelTable release = Build(Variant::Release);
    return variant == Variant::Release ? release : debug;
}

bool Available(SessionState &state, Variant variant, uint16_t number) {
    if (number > names::kMax || Table(variant)[number] == NotAvailable) return false;
    if (!IsPartKernel(number)) return true;
    const std::string_view name = names::kNames[number];
    if (name == "DoSound" || name == "DoAudio" || name == "DoSync") return AttachedSound(state) != nullptr;
    return AttachedIo(state) != nullptr && AttachedDrawing(state) != nullptr;
}

void SetMonoSink(SessionState &state, std::function<void(const std::string &)> sink) {
    state.Part<KernelState>().monoSink = std::move(sink);
}

ScriptMachine::ScriptMachine(Session &s, uint16_t scriptList) : scripts(s.Mem(), *s.res), machine(scripts, s.state) {
    machine.kernels = &Table(s.Config().variant);
    machine.debug = s.Config().variant == Variant::Debug;
    machine.language = s.config.language;
    messagecall::ResetMessages(s.state);
    scripts.InitScripts(scriptList);
    diskcalls::DiskState &disk = diskcalls::Disk(s.state);
    disk.whereDisk = s.opts.whereDisk;
    disk.saveLength = [this] { return savefile::GetSaveLength(CaptureSave(machine)); };
    vm::ConnectErrorNames(machine);
    // Display and the other text calls take a string below 1000 as a text
    // resource number and the index of the string in it.
    if (qel::interp::DrawingParts *d = AttachedDrawing(s.state)) {
        ResourceManager &res = scripts.Res();
        d->text.getFarText = [&res](int module, int number) {
            return res.GetFarText(uint16_t(module), uint16_t(number));
        };
    }
}

ScriptMachine::~ScriptMachine() {
    diskcalls::Disk(machine.state).saveLength = nullptr;
    if (qel::interp::DrawingParts *d = AttachedDrawing(machine.state)) d->text.getFarText = nullptr;
    Errors &e = machine.state.errors;
    e.selectorName = nullptr;
    e.objectName = nullptr;
    e.location = nullptr;
}

ScriptMachine *Current(SessionState &state) { return state.Part<KernelState>().current; }

void ConnectMachine(Steps &steps, std::function<void()> safePoint,
                    std::function<const std::atomic<uint32_t> *()> gate) {
    auto holder = std::make_shared<std::unique_ptr<ScriptMachine>>();
    auto hook = [safePoint, gate](vm::Machine &m) {
        m.safePoint = safePoint;
        m.safePointGate = gate ? gate() : nullptr;
    };
    steps.loadPropOffsets = [holder, hook](Session &s) {
        // A machine left from an earlier run goes first: what it clears
        // when it goes (the error texts' names, the save estimate) must not
        // be the new machine's.
        holder->reset();
        if (s.Config().variant == Variant::Debug) {
            // A resource found nowhere ends the program through the debugger.
            SessionState &state = s.state;
            s.res->runningScript = [&state]() -> uint16_t {
                ScriptMachine *sm = Current(state);
                return sm != nullptr ? sm->machine.thisScript : 0;
            };
            s.res->hooks.exitThroughDebug = [&state] {
                if (state.errors.enterDebugger) state.errors.enterDebugger(0);
            };
            // The configuration's xlate key: translated messages on the
            // monochrome monitor.
            if (s.config.xlateDisplay)
                messagecall::SetTranslationView(s.state, [&state](const std::string &text) {
                    const auto &sink = state.Part<KernelState>().monoSink;
                    if (sink) sink(text);
                });
        }
        *holder = std::make_unique<ScriptMachine>(s);
        hook((*holder)->machine);
        (*holder)->scripts.LoadPropOffsets();
        SaveState &saves = Saves(s.state);
        saves.scriptList = (*holder)->scripts.ScriptList();
        saves.pending.reset();
        saves.startWindowsKnown = false;
    };
    steps.pMachine = [holder, hook](Session &s) {
        bool fresh = s.gameStarted == 0;
        auto make = [&s, &hook](uint16_t header) {
            auto sm = std::make_unique<ScriptMachine>(s, header);
            hook(sm->machine);
            sm->scripts.LoadPropOffsets();
            return sm;
        };
        if (RestorePending(s.state)) {
            ApplyRestore(s, *holder, make);
        } else if (fresh && (!*holder || (*holder)->machine.gameStarted)) {
            // A restart: the near heap was reset under the old machine, so
            // the script resources it relocated go too.
            s.res->ResLock(formats::RES_SCRIPT, kAllResources, false);
            for (uint16_t n : s.res->LoadList())
                if (s.Mem().Rd8({n, kNodeType}) == formats::RES_SCRIPT)
                    s.Mem().UnlockHandle(s.Mem().Rd16({n, kNodeData}));
            s.res->ResUnLoad(formats::RES_SCRIPT, kAllResources);
            holder->reset();
            *holder = make(Saves(s.state).scriptList);
        }
        if (!Saves(s.state).startWindowsKnown) NoteStartWindows(s.state);
        ScriptMachine &sm = **holder;
        ScriptMachine *&current = s.state.Part<KernelState>().current;
        current = &sm;
        struct Clear {
            ScriptMachine *&slot;
            ~Clear() { slot = nullptr; }
        } clear{current};
        sm.machine.PMachine(s.StartSelector());
    };
}

}  // namespace qel::interp::kernel
