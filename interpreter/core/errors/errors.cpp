/*
 * Turns error numbers into texts, then ends the session or asks the player. Panics build their
 * text from the message file, store it in the Process and leave through Exit, which writes it
 * after the closing functions have run. Run-time errors show their text themselves, through the
 * window hook or the console, before the same Exit. Alerts return to the caller. Hooks are tested
 * before they are called, so reporting works while they are still unconnected.
 */
#include "errors/errors.h"

#include "lifecycle/process.h"
#include "runtime/console.h"
#include "runtime/strings.h"

namespace qel::interp {

// The texts are format strings for PErrorMessage. Code 5 is the one that takes strings, so it is
// formatted apart there; the empty text of an unknown code, such as 6, selects the generic
// message.
const char *PErrorText(int code) {
    switch (code) {
        case 0: return "Dispatch number too large: %d";
        case 1: return "Bad opcode: $%x";
        case 2: return "Kernal entry # too large: %d";
        case 3: return "Can't load class %d";
        case 4: return "Not an object: $%x";
        case 5: return "'%s' is not a selector for %s.";
        case 7: return "Attempt to divide by zero.";
        case 8: return "Stack overflow.";
        case 9: return "Zero modulo.";
        case 10: return "Clone without script--> %d";
        case 11: return "The interpreter and game version stamps are mismatched.";
        case 12: return "PackHandle failure, duplicate table error at $%x in heap";
        case 13: return "PackHandle failure, checksum error in loadlink at segment $%x";
        case 14: return "PackHandle failure, missing handle is for $%x segment";
        case 15: return "Heap failure, attempt to return heap at odd address. Address given is $%x ";
        case 119: return "Invalid property %d";
        default: return "";
    }
}

void Errors::InitErrMsgs() {
    if (!file_.Open(searchDirs)) DoPanic(rtl::Sprintf("Can't find %s", {kErrFileName}));
}

int Errors::RAlertV(int number, std::span<const rtl::FmtArg> args) {
    char text[kAlertTextSize + 1];
    rtl::ListArgs a(args);
    rtl::Vsnprintf(text, sizeof text, ReadErrMsg(number), a);
    if (alertProc) return alertProc(text);
    // Before the dialog manager is up: the text on the console, and go on.
    console_.WriteCrLf(std::string(text) + "\n");
    // With no one to ask, the answer is that of Enter.
    return 1;
}

int Errors::RAlert(int number, std::initializer_list<rtl::FmtArg> args) {
    return RAlertV(number, std::span<const rtl::FmtArg>(args.begin(), args.size()));
}

void Errors::PanicV(int number, std::span<const rtl::FmtArg> args) {
    // ReadErrMsg opens the file itself only for numbers above 24, so a panic with a lower number
    // depends on this.
    if (!file_.IsOpen() && !file_.Open(searchDirs)) DoPanic(rtl::Sprintf("Can't find %s", {kErrFileName}));
    std::string text = rtl::Sprintf(ReadErrMsg(number), args);
    auto [script, pos] = location ? location() : std::pair<uint16_t, uint16_t>{0, 0};
    text += rtl::Sprintf(ReadErrMsg(kMsgLocation), {script, pos});
    DoPanic(text);
}

void Errors::Panic(int number, std::initializer_list<rtl::FmtArg> args) {
    PanicV(number, std::span<const rtl::FmtArg>(args.begin(), args.size()));
}

void Errors::DoPanic(const std::string &text) {
    // Exit prefers the panic text to the quit text only once this has been called, so it comes
    // first.
    process_.SetPanicStr(text);
    process_.Exit(1);
}

void Errors::ShowAndExit(const std::string &text) {
    process_.SetPanicStr(text);
    process_.Exit(0);
}

void Errors::PanicMsgOutput(int number, uint16_t view, uint16_t loop, uint16_t cel) {
    // The text of this message becomes the first argument of message 59.
    std::string what = ReadErrMsg(number);
    Panic(kPanicCel, {what, view, loop, cel});
}

std::string Errors::PErrorMessage(int code, uint16_t arg1, uint16_t arg2) {
    if (variant == Variant::Release) return rtl::Sprintf(ReadErrMsg(kMsgReleaseError), {code, version});
    if (code == 5) {
        // Without a name the selector is shown as a signed number: 0xFFFF gives -1.
        std::string sel = selectorName ? selectorName(arg1) : rtl::Itoa(int16_t(arg1));
        std::string obj = objectName ? objectName(arg2) : std::string("object");
        return rtl::Sprintf(PErrorText(5), {sel, obj});
    }
    const char *t = PErrorText(code);
    if (!*t) return rtl::Sprintf("Run-time error %d: $%x $%x", {code, arg1, arg2});
    return rtl::Sprintf(t, {arg1, arg2});
}

// The text is not handed to SetPanicStr, so Exit still writes the quit text unless a panic text
// was set. When the debugger returns, the session ends all the same.
void Errors::PError(uint16_t pos, uint16_t stackTop, int code, uint16_t arg1, uint16_t arg2) {
    if (stopSound) stopSound();
    std::string text = PErrorMessage(code, arg1, arg2);
    std::string title = variant == Variant::Release ? ReadErrMsg(kMsgReleaseTitle) : std::string("PMachine");
    if (showWindow)
        showWindow(title, text);
    else
        console_.WriteCrLf(title + "\n" + text + "\n");
    if (variant == Variant::Debug && enterDebugger) enterDebugger(pos);
    process_.Exit(1);
}

// The hooks capture this, so a route must not be used after its Errors is gone.
FaultRoute Errors::Route() {
    FaultRoute f;
    f.panic = [this](int n, uint32_t arg) {
        // Panic does not return, so the second call is reached only with a nonzero argument.
        if (arg == 0) Panic(n);
        Panic(n, {rtl::FmtArg(static_cast<unsigned>(arg))});
    };
    f.alert = [this](int n) { RAlert(n); };
    f.alertText = [this](const std::string &text) {
        if (alertProc) alertProc(text);
    };
    f.exit = [this](int status) { process_.Exit(status); };
    return f;
}

uint16_t KPlatform(std::span<const uint16_t> args) { return args.size() >= 2 && args[0] == 4 ? 1 : 0; }

bool LanguageAllowed(uint16_t l) {
    switch (l) {
        case 1:
        case 33:
        case 34:
        case 39:
        case 49:
        case 81:
        case 351: return true;
        default: return false;
    }
}

void Errors::GetLanguage(uint16_t language, const std::function<void(uint16_t)> &store) {
    // Panic does not return, so store sees only allowed languages.
    if (!LanguageAllowed(language)) Panic(kMsgLanguage, {language});
    if (store) store(language);
}

}  // namespace qel::interp
