/*
 * Runs the interpreter from the host's arguments to an exit status. Run resets the per-run state,
 * then Main carries out the start-up steps in a fixed order through the replaceable Steps table
 * and ends in the script machine. Where a step needs clean-up, it is registered with state.process
 * once the step has run. Two exceptions steer control: ProgramExit leaves Main and gives Run its
 * status, while RestartSignal, thrown by RestartGame and RestoreJump, only goes back to the script
 * machine call.
 */
#include "startup/session.h"

#include <cstdlib>

#include "dos/path.h"

#include "runtime/console.h"
#include "runtime/files.h"
#include "startup/cmdline.h"

namespace qel::interp {

namespace {
void Nothing(Session &) {}

// The kinds the setting asks for; with none in use, purges discard as
// without alternate memory.
void InitAltResMem(Session &s) {
    if (!s.res) return;
    s.altMem = std::make_unique<AltResMem>(s.Mem(), *s.res);
    // On failure both flags are cleared and altMem is null again, which the termination step tests
    // for, since Main registers that step either way.
    if (!s.altMem->AltResMemInit(AltMemSetting(std::getenv("QEL_ALTMEM")))) {
        s.altMem.reset();
        s.res->useAltResMem = s.opts.useAltResMem = false;
        return;
    }
    // The hooks keep a bare pointer, so altMem must outlive any use of them by the resource
    // manager.
    AltResMem *a = s.altMem.get();
    s.res->hooks.altWrite = [a](uint16_t n) { return a->AltResMemWrite(n); };
    s.res->hooks.altRead = [a](uint16_t n) { return a->AltResMemRead(n); };
    s.res->hooks.altFree = [a](uint16_t n) { a->AltResMemFree(n); };
}
}  // namespace

void AddDeviceSteps(Steps &s);  // devices.cpp

// Stand-ins for the steps whose parts have not landed; each part replaces
// its own entry here.
Steps DefaultSteps() {
    Steps s;
    s.setInterrupts = Nothing;  // timer and critical-error handlers
    s.resetInterrupts = Nothing;
    s.debugInit = Nothing;  // debugger
    s.initErrMsgs = [](Session &s) { s.state.errors.InitErrMsgs(); };
    s.initPalette = Nothing;
    s.installMouse = Nothing;
    s.initWindow = Nothing;  // window manager
    s.endWindow = Nothing;
    s.initDialog = Nothing;           // dialog manager and its alert procedure
    s.altResMemInit = InitAltResMem;  // expanded and extended memory, simulated
    s.altResMemTerm = [](Session &s) {
        if (s.altMem) s.altMem->AltResMemTerm();
    };
    s.loadPropOffsets = Nothing;
    s.openMenuPort = Nothing;
    s.initMenu = Nothing;
    s.setFont = Nothing;
    s.newPicWindow = Nothing;
    s.initPicture = Nothing;
    s.pMachine = Nothing;  // the script machine
    AddDeviceSteps(s);
    return s;
}

// state points back here for Current(), so a Session must stay at one address.
Session::Session(SessionConfig cfg) : cfg_(std::move(cfg)) { state.session = this; }

Session::~Session() = default;

Session *Session::Current() {
    SessionState *s = SessionState::Current();
    return s ? s->session : nullptr;
}

int Session::Run(const std::vector<std::string> &hostArgs) {
    SessionState::Active active(state);
    // A second run of the same session starts as the first did.
    state.process.Reset();
    state.drivers.Clear();
    state.files.Reset();
    Errors &e = state.errors;
    e.variant = cfg_.variant;
    e.versionStamp = cfg_.versionStamp;
    e.searchDirs = {""};
    if (cfg_.variant == Variant::Debug && !cfg_.programDir.empty()) e.searchDirs.push_back(cfg_.programDir);
    gameStarted = gameRestarted = 0;
    int status = 0;
    try {
        // Passing through the DOS tail applies its limits: text beyond 127 characters is lost. An
        // empty tail gives no argv at all, so the program name is put back for the parser.
        CommandLine cl = MakeCommandLineArgs(BuildCommandTail(hostArgs));
        if (cl.argv.empty()) cl.argv.push_back("qel");
        Main(cl.argv);
        // Main returning counts as an exit with status 0.
        state.process.Exit(0);
    } catch (const ProgramExit &x) {
        status = x.status;
    }
    state.files.Reset();
    return status;
}

void Session::ConnectMemoryReports() {
    auto &h = mem_->Hooks();
    Errors &e = state.errors;
    // Long splits the value into the low and high words that a 32-bit conversion takes.
    h.fatal = [&e](int n, uint32_t arg) {
        auto w = rtl::Long(arg);
        e.Panic(n, {w[0], w[1]});
    };
    h.runError = [&e](int code, uint16_t arg) { e.PError(0, 0, code, arg); };
    h.heapFull = [this, &e](uint16_t) {
        e.RAlert(memory::kErrHeapFull);
        if (e.variant == Variant::Debug && e.enterDebugger) e.enterDebugger(0);
        state.process.Exit(1);
    };
}

void Session::InitMem() {
    memory::MemoryConfig mc;
    mc.numHandles = opts.numHandles;
    // The release configuration has no mirror table: -X only halves the
    // handle count there.
    mc.checkingLoadLinks = opts.checkingLoadLinks && cfg_.variant == Variant::Debug;
    mc.hunkParagraphs = cfg_.hunkParagraphs;
    mem_ = std::make_unique<memory::Memory>(mc);
    // Connected before mem_->InitMem, so that a failure reported in there already reaches the
    // error routines.
    ConnectMemoryReports();
    // saveDir is initialised data: the parser's value survives InitMem.
    mem_->Rm().FillDs(memory::kSaveDirAddr, memory::kSaveDirSize, 0);
    mem_->Rm().WriteString(memory::kSaveDirAddr, opts.saveDir.substr(0, memory::kSaveDirSize - 1));
    mem_->InitMem(0xFFFF);
}

// Counts in paragraphs, after the drivers have been loaded. Only hunkAvail is capped at 0xFFFF;
// the test uses the full total. The panic gets the shortage in bytes: 20000 against a minimum of
// 20480 gives 480 * 16 = 7680.
void Session::HunkCheck() {
    uint32_t total = mem_->FreeHunk() + steps.loadListParagraphs(*this);
    hunkAvail = uint16_t(std::min<uint32_t>(total, 0xFFFF));
    if (total < minHunkSize) {
        auto w = rtl::Long((minHunkSize - total) * 16);
        state.errors.Panic(kPanicNoMemory, {w[0], w[1]});
    }
}

// Needs the parsed options for saveDir. A roots list left empty means no confinement, which is
// also what a set QEL_DRIVES gives, even with an empty value.
void Session::ConfineScriptFiles() {
    state.files.roots.clear();
    if (!cfg_.confineScriptFiles || std::getenv("QEL_DRIVES") != nullptr) return;
    for (const std::string &dir : {cfg_.currentDir, opts.saveDir}) {
        const dos::Resolved r = dos::Resolve(dir.empty() ? std::string(".") : dir);
        if (r) state.files.roots.push_back(r.host);
    }
    // Nothing resolved: no folder at all rather than every folder.
    if (state.files.roots.empty()) state.files.roots.push_back(std::string(1, '\0'));
}

void Session::Main(const std::vector<std::string> &argv) {
    opts = ParseCommandLine(argv, cfg_.variant, cfg_.currentDir, cfg_.versionStamp);  // 1
    ConfineScriptFiles();
    InitMem();                   // 2
    steps.setInterrupts(*this);  // 3
    state.process.OnExit("ResetInterrupts", [this] { steps.resetInterrupts(*this); });
    steps.initResource(*this);                                                                            // 4
    // A replaced initResource step may make no resource manager; the buffer then comes straight
    // from mem_.
    dcompBuffer = res ? res->GetResHandle(kDcompBufferSize, false) : mem_->NeedHandle(kDcompBufferSize);  // 5
    steps.debugInit(*this);                                                                               // 6
    steps.initErrMsgs(*this);                                                                             // 7
    if (!steps.cInitGraph(*this)) state.errors.Panic(kPanicVideoDriver);                                  // 8
    state.process.OnExit("CEndGraph", [this] { steps.cEndGraph(*this); });
    steps.initEvent(*this);  // 9
    state.process.OnExit("EndEvent", [this] { steps.endEvent(*this); });
    steps.initPalette(*this);   // 10
    steps.installMouse(*this);  // 11
    steps.initWindow(*this);    // 12
    state.process.OnExit("EndWindow", [this] { steps.endWindow(*this); });
    steps.initDialog(*this);       // 13
    steps.initAudioDriver(*this);  // 14
    state.process.OnExit("EndAudio", [this] { steps.endAudio(*this); });
    steps.initSoundDriver(*this);  // 15
    state.process.OnExit("TermSndDrv", [this] { steps.termSndDrv(*this); });
    // Read only now because initResource may have cleared it.
    if (opts.useAltResMem) {  // 16
        steps.altResMemInit(*this);
        state.process.OnExit("AltResMemTerm", [this] { steps.altResMemTerm(*this); });
    }
    HunkCheck();                   // 17
    steps.loadPropOffsets(*this);  // 18
    steps.openMenuPort(*this);     // 19
    steps.initMenu(*this);         // 20
    steps.setFont(*this);          // 21
    steps.newPicWindow(*this);     // 22
    steps.initPicture(*this);      // 23
    // Saved after all the set-up, so that RestartHeap in RestartGame has this state to return to
    // and the loop can call the script machine again without repeating the steps above.
    mem_->SaveHeap();              // 24
    for (;;) {                     // 25
        try {
            steps.pMachine(*this);  // 26
            return;
        } catch (const RestartSignal &) {}
    }
}

// Gives the start selector once per launch or restart. RestoreJump leaves gameStarted alone, so a
// game already started gets the restored selector.
uint16_t Session::StartSelector() {
    if (gameStarted == 0) {
        gameStarted = 1;
        return kStartSelector;
    }
    return kRestoredSelector;
}

void Session::RestartGame() {
    mem_->RestartHeap();
    gameRestarted = 1;
    gameStarted = 0;
    throw RestartSignal{false};
}

// Unlike RestartGame, this does not call RestartHeap.
void Session::RestoreJump() {
    gameRestarted = 2;
    throw RestartSignal{true};
}

}  // namespace qel::interp
