// One run of the interpreter: the start-up order, the machine loop with
// its restart point, and the end through the exit stack.
//
// Start-up steps that belong to other parts of the interpreter are called
// through `Steps`. Each entry starts as a small stand-in named after its
// step; the part that owns the step replaces the stand-in in
// DefaultSteps() when it lands. Tests replace entries to record the order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "drivers/drivers.h"
#include "errors/errors.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "memory/memory.h"
#include "resources/altmem.h"
#include "resources/resource.h"
#include "runtime/files.h"
#include "startup/options.h"
#include "volumes/volumes.h"

namespace qel::interp {

class Session;

constexpr uint16_t kDcompBufferSize = 12574;
constexpr uint16_t kStartSelector = 39;     // the game object's start method
constexpr uint16_t kRestoredSelector = 62;  // its method after a restore
constexpr int kEventQueueSize = 16;

// Start-up's own fatal errors and alerts (the keyboard's and the video
// driver's are in links/links.h).
inline constexpr int kAlertAudioDriverLoad = 28;   // the audio driver %s could not be loaded
inline constexpr int kAlertAudioDriverStart = 29;  // the audio driver could not be started
inline constexpr int kAlertSoundDriverLoad = 38;   // the sound driver %s could not be loaded
inline constexpr int kAlertSoundDriverStart = 40;  // the sound driver could not be started
inline constexpr int kPanicNoMemory = 50;          // not enough free memory to run the game

struct Steps {
    using Fn = std::function<void(Session &)>;
    Fn setInterrupts, resetInterrupts;          // 3
    Fn initResource;                            // 4: configuration, patch table, volume, map
    Fn debugInit;                               // 6
    Fn initErrMsgs;                             // 7
    std::function<bool(Session &)> cInitGraph;  // 8: false when the video driver fails
    Fn cEndGraph;
    Fn initEvent, endEvent;           // 9
    Fn initPalette;                   // 10
    Fn installMouse;                  // 11
    Fn initWindow, endWindow;         // 12
    Fn initDialog;                    // 13
    Fn initAudioDriver, endAudio;     // 14
    Fn initSoundDriver, termSndDrv;   // 15
    Fn altResMemInit, altResMemTerm;  // 16
    // 17: paragraphs held by load-list resources that are neither locked
    // nor in alternate memory (size rounded up plus 2 each).
    std::function<uint32_t(Session &)> loadListParagraphs;
    Fn loadPropOffsets;  // 18
    Fn openMenuPort;     // 19
    Fn initMenu;         // 20
    Fn setFont;          // 21: RSetFont(0)
    Fn newPicWindow;     // 22
    Fn initPicture;      // 23
    Fn pMachine;         // 26: the script machine
};

Steps DefaultSteps();

struct SessionConfig {
    Variant variant = Variant::Debug;
    // DOS-style current directory: the save directory when the command
    // line names none.
    std::string currentDir = ".";
    // The interpreter program's directory, a DOS path (INTERP.ERR is looked for there
    // after the current directory, in the debug configuration).
    std::string programDir;
    uint16_t hunkParagraphs = memory::kDefaultHunkParagraphs;
    uint32_t versionStamp = 0;
    // When set and QEL_DRIVES is not, the scripts' file calls reach only
    // the current (game) directory and the save directory, whatever the
    // default drive table maps.
    bool confineScriptFiles = false;
};

class Session {
public:
    explicit Session(SessionConfig cfg = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs the interpreter on host arguments (without the program name);
    // returns the exit status.
    int Run(const std::vector<std::string> &hostArgs);

    // The session running now (the owner of the active state), or null.
    static Session *Current();

    const SessionConfig &Config() const { return cfg_; }
    // Everything of this session that is not emulated memory: errors, exit
    // stack, console, driver modules, the kernel calls' records. Active
    // while Run runs.
    SessionState state;
    Steps steps = DefaultSteps();
    Options opts;
    memory::Memory &Mem() { return *mem_; }
    bool HasMem() const { return mem_ != nullptr; }

    // The configuration file, read by the resource step.
    interp::Config config;
    std::string configPath;
    uint32_t minHunkSize = 0;  // paragraphs (configuration key minhunk)
    std::unique_ptr<ResourceManager> res;
    // The volumes and maps behind the resource manager (closed before it).
    std::unique_ptr<ResourceVolumes> volumes;
    // Alternate resource memory (start-up step 16), when a kind is in use.
    std::unique_ptr<AltResMem> altMem;
    // The loaded drivers, and the answer of the video driver's init.
    drivers::Loaded video, keyboard, joystick, sound, audio;
    uint16_t videoInitAnswer = 0;
    bool audNone = true;

    uint16_t dcompBuffer = 0;    // the explode routine's work area
    uint16_t hunkAvail = 0;      // set by the hunk check
    uint16_t gameStarted = 0;    // 0 until the machine has run once
    uint16_t gameRestarted = 0;  // 1 after a restart, 2 after a restore

    // The selector PMachine sends: 39 when the game has not started (then
    // marks it started), 62 after a restore.
    uint16_t StartSelector();
    // Back to the end of start-up. Restart releases the game's near heap
    // and starts the game again; restore re-enters with selector 62.
    [[noreturn]] void RestartGame();
    [[noreturn]] void RestoreJump();

private:
    void Main(const std::vector<std::string> &argv);
    void ConfineScriptFiles();
    void InitMem();
    void HunkCheck();
    void ConnectMemoryReports();

    SessionConfig cfg_;
    std::unique_ptr<memory::Memory> mem_;
};

}  // namespace qel::interp
