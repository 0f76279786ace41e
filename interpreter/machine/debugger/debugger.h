// The debug configuration's debugger: stopping before any instruction,
// stepping, breakpoints on methods, scripts, kernel calls and memory, the
// status window, the inspector, the send stack and the memory windows.
//
// It reaches the machine through the machine's trace hook (vm::Tracer),
// which it sets only while something needs it: single-stepping, a
// breakpoint, a watch, find-return or step-over. Its windows and keys go
// through a DebugScreen, so that a session draws them with its window and
// text parts and a test reads their texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vm/machine.h"

namespace qel::interp::debugger {

// Keys the debugger reads.
inline constexpr int kKeyEnter = 0x0D, kKeyTab = 0x09, kKeyEsc = 0x1B, kKeyBackspace = 0x08;
inline constexpr int kKeyCtrlB = 0x02, kKeyCtrlK = 0x0B, kKeyCtrlN = 0x0E, kKeyCtrlT = 0x14;
inline constexpr int kArrowUp = 0x4800, kArrowDown = 0x5000, kArrowLeft = 0x4B00, kArrowRight = 0x4D00;
inline constexpr int kKeyPageUp = 0x4900, kKeyPageDown = 0x5100;
// No key can come any more (scripted input used up, no window).
inline constexpr int kNoInput = -1;

// The debugger's text windows are built in a buffer of this size; longer
// texts are cut and end with kClipped.
inline constexpr size_t kTextBuffer = 2000;
inline constexpr const char *kClipped = "\n(more not shown)";

struct Place {
    int top = -1, left = -1;  // -1: centred
};

class DebugScreen {
public:
    virtual ~DebugScreen() = default;
    // Opens a window of text lines ("\n" between them); returns its id.
    virtual int Open(const std::string &title, const std::string &text, Place at) = 0;
    virtual void Close(int id) = 0;
    // The next key; a mouse press reads as Enter; kNoInput when none can
    // come any more.
    virtual int ReadKey() = 0;
};

// The help pages' text (page 0 the main help, 1 its second page, 2 the
// inspector's); nullopt when there is no such file. The default reads
// "DBGHELP.%03d" from the current folder, then from `programDir`.
using HelpReader = std::function<std::optional<std::string>(int page)>;
HelpReader HelpFiles(const std::string &programDir);

class Debugger final : public vm::Tracer {
public:
    Debugger(vm::Machine &m, DebugScreen &screen, HelpReader help = {});
    ~Debugger() override;
    Debugger(const Debugger &) = delete;
    Debugger &operator=(const Debugger &) = delete;

    // The trace hook.
    void BeforeInstruction(vm::Machine &m) override;

    // Kernel SetDebug: stops before the next instruction.
    void Break();
    // The hot keys: single-stepping off, or on (stopping at the next
    // instruction). Only switches; nothing is drawn here.
    void Toggle();
    // A failure (run-time error, full heap, missing resource): the command
    // loop at the current instruction, from which the program ends.
    void EnterNow();
    // Kernel InspectObj, ShowSends, ShowFree and StackUsage.
    void Inspect(uint16_t address);
    void ShowSends(bool wait);
    void ShowFree();
    uint16_t StackUsage(int kind) const;

    // What the windows would show (also for tests).
    std::string StatusText() const;
    std::string SendStackText() const;
    std::string InspectText(uint16_t address) const;
    std::string FreeText() const;
    std::string StackText() const;

    bool tracing() const { return trace_; }
    bool hooked() const { return machine_.tracer == this; }
    // Set when 'q' was typed or the user left from a failure: the caller
    // ends the program.
    std::function<void(int status)> quit;
    // Pauses and resumes sound while stopped (none: nothing).
    std::function<void(bool pause)> pauseSound;
    std::string version = "1.000";

    // Object by name (the name property's string) or by number: the
    // near heap searched for an object so named; nullopt when none.
    std::optional<uint16_t> ObjectByName(const std::string &text) const;

private:
    struct MethodBreak {
        bool on = false;
        uint16_t object = 0, selector = 0;
        bool anySelector = false;
    };
    struct ScriptBreak {
        bool on = false;
        uint16_t script = 0, offset = 0;
        bool anyOffset = false;
    };
    struct KernelBreak {
        bool on = false;
        uint16_t number = 0;
    };
    struct Watch {
        bool on = false;
        uint16_t seg = 0, off = 0, value = 0;
    };

    void Pause(bool pause);
    bool ShouldStop();
    void Stop();
    // The command loop; returns when the machine is to go on.
    void Commands(bool fromFailure);
    void UpdateHook();
    std::span<const uint8_t> Code() const;
    uint8_t CurrentByte() const;

    std::optional<std::string> Prompt(const std::string &text);
    std::optional<uint16_t> PromptNumber(const std::string &text, bool objects);
    void Message(const std::string &title, const std::string &text);
    void ShowStatus();
    void CloseStatus();
    void Help(int page);
    void InspectLoop(uint16_t address, int depth, bool &closeAll);
    void HexLoop(uint16_t seg, uint16_t off, const std::string &title);
    void ObjectList(bool addresses);
    std::string ResourceText() const;
    bool AskMethodBreak(MethodBreak &b);
    bool AskScriptBreak(ScriptBreak &b);
    uint16_t NearWord(uint16_t addr) const;
    uint8_t FarByte(uint16_t seg, uint16_t off, bool *mapped) const;
    std::string Value(uint16_t v) const;
    std::string NameOf(uint16_t obj) const;  // printable name or ""

    vm::Machine &machine_;
    DebugScreen &screen_;
    HelpReader help_;
    bool trace_ = false;
    bool showSends_ = false;
    int statusWin_ = -1, sendsWin_ = -1;
    int placeIndex_ = 0;
    MethodBreak methodOnce_, methodSticky_;
    ScriptBreak scriptOnce_, scriptSticky_;
    KernelBreak kernelOnce_, kernelSticky_;
    Watch nearWatch_, farWatch_;
    bool findReturn_ = false;
    struct StepOver {
        bool on = false;
        uint16_t script = 0, pos = 0;
        int depth = 0;
    } stepOver_;
    uint32_t lastEntries_ = 0;
    uint16_t lastScript_ = 0xFFFF;
    bool inside_ = false;  // the command loop is running
    bool soundPaused_ = false;
};

// A text cut to the buffer's size, ending with kClipped when it was cut.
std::string Bounded(std::string text);

}  // namespace qel::interp::debugger
