// Error reporting: run-time errors of the script machine (PError), fatal
// conditions (Panic), and alerts the player answers (RAlert: Enter 1,
// Esc 0).
//
// The parts that draw (the alert box, the error window, the debugger)
// arrive with the window manager and the debugger; until they are
// connected, the hooks below write the texts to the console sink.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "errors/errmsg.h"
#include "errors/route.h"
#include "runtime/format.h"

namespace qel::interp {

enum class Variant { Debug, Release };

constexpr const char *kVersion = "1.001.097";
constexpr size_t kAlertTextSize = 400;

// Message numbers used by the reporting itself.
enum : int {
    kMsgReleaseError = 25,
    kMsgReleaseTitle = 26,
    kMsgDebugStub = 27,
    kMsgLocation = 110,
    kMsgLanguage = 81,
};

// The built-in text of a run-time error code (debug configuration); empty
// for an unknown code.
const char *PErrorText(int code);

class Process;
namespace rtl {
class Console;
}  // namespace rtl

class Errors {
public:
    // Panics and run-time errors end the session through `process`; texts
    // shown before the dialog manager is up go to `console`.
    Errors(Process &process, rtl::Console &console) : process_(process), console_(console) {}
    Errors(const Errors &) = delete;
    Errors &operator=(const Errors &) = delete;

    Variant variant = Variant::Debug;
    std::string version = kVersion;
    uint32_t versionStamp = 0;  // the interpreter's stamp (release)

    // Directories searched for INTERP.ERR, in order (start-up sets them:
    // the current directory, then, in the debug configuration, the
    // interpreter's own directory).
    std::vector<std::string> searchDirs = {""};

    // ----- hooks other parts connect -----
    // The alert procedure: shows the text, returns 1 (Enter) or 0 (Esc).
    std::function<int(const std::string &)> alertProc;
    // Current script number and instruction position, for message 110.
    std::function<std::pair<uint16_t, uint16_t>()> location;
    // Stops sound and digital audio before a run-time error is shown.
    std::function<void()> stopSound;
    // Shows a text in a window with a title until a key or mouse press.
    std::function<void(const std::string &title, const std::string &text)> showWindow;
    // The debugger, entered at a failing position (debug configuration).
    std::function<void(uint16_t pos)> enterDebugger;
    // The hot keys: single-stepping switched on or off (the debugger then
    // stops at the next instruction); none: enterDebugger is called.
    std::function<void()> toggleDebugger;
    // Names for run-time error 5: a selector's and an object's.
    std::function<std::string(uint16_t)> selectorName;
    std::function<std::string(uint16_t)> objectName;

    // ----- the interfaces -----
    void InitErrMsgs();  // "Can't find INTERP.ERR" and exit 1 when missing
    // Messages above 24 are read from the file each time, so they can be
    // had before InitErrMsgs ran (a bad configuration file at step 4).
    std::string ReadErrMsg(int number) {
        if (!file_.IsOpen() && number > kCachedMessages) file_.Open(searchDirs);
        return file_.Read(number);
    }
    const ErrMsgFile &File() const { return file_; }

    // Formats message `number` (up to 400 characters) and asks the alert
    // procedure.
    int RAlert(int number, std::initializer_list<rtl::FmtArg> args = {});
    int RAlertV(int number, std::span<const rtl::FmtArg> args);
    // Message `number` with its arguments, then message 110 with the
    // script and position; ends through DoPanic.
    [[noreturn]] void Panic(int number, std::initializer_list<rtl::FmtArg> args = {});
    [[noreturn]] void PanicV(int number, std::span<const rtl::FmtArg> args);
    [[noreturn]] void DoPanic(const std::string &text);
    // Ends the session with status 0, the text shown as a panic's is (the
    // answer to the help switches).
    [[noreturn]] void ShowAndExit(const std::string &text);
    [[noreturn]] void PError(uint16_t pos, uint16_t stackTop, int code, uint16_t arg1 = 0, uint16_t arg2 = 0);
    // Fatal error 59: the text of message `number` with the view, loop and
    // cel being drawn.
    [[noreturn]] void PanicMsgOutput(int number, uint16_t view, uint16_t loop, uint16_t cel);
    // The text a run-time error shows, by configuration.
    std::string PErrorMessage(int code, uint16_t arg1, uint16_t arg2);

    // The session's fault route: Panic(n) (with the argument as a number
    // when it is not 0), RAlert(n), the alert procedure for a ready text,
    // and the exit stack. The parts that take a FaultRoute report here.
    FaultRoute Route();

    // Hands the configured language to the game object (selector 84
    // through `store`); any other language is fatal error 81.
    void GetLanguage(uint16_t language, const std::function<void(uint16_t)> &store);

private:
    Process &process_;
    rtl::Console &console_;
    ErrMsgFile file_;
};

// The errors of the active session (lifecycle/state.h).
Errors &Err();

// Kernel Platform: 1 when called with at least two arguments of which the
// first is 4, else 0.
uint16_t KPlatform(std::span<const uint16_t> args);
// The languages a game may be configured for.
bool LanguageAllowed(uint16_t language);

}  // namespace qel::interp
