/*
 * Brings the toolkit up and down around one shared StartState, lends the screen to a command
 * prompt in between, and merges palettes into the 256 screen colours. InitQD starts video first,
 * then events, windows, menus and the cursor. EndQD and ReInitQD form the pair for a temporary
 * exit, with the palette kept in the state meanwhile. Palette calls work on a screen record in
 * memory, and SetPalette loads that record into the colour registers.
 */
#include "toolkit/startup.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "dos/spawn.h"
#include "toolkit/dialog.h"
#include "toolkit/event.h"
#include "toolkit/menu.h"
#include "toolkit/window.h"

namespace qel::toolkit {

namespace {

struct StartState {
    bool active = false, exitRegistered = false;
    PaletteRecord screen, saved;
    long loads = 0;
    ShellRunner runner;
    std::string command;
};
StartState &S() {
    static StartState s;
    return s;
}

// Acts only while video is up. EndQD clears the same flag, so an exit while the command prompt has
// the screen does not end video a second time.
void RestoreVideoAtExit() {
    if (S().active) {
        S().active = false;
        endVid();
    }
}

void StartVideo() {
    if (initVid() == nullptr) {
        std::puts("Insufficient memory");
        std::exit(1);
    }
    S().active = true;
    // StartVideo runs again after each command prompt, while the exit handler must be registered
    // just once.
    if (!S().exitRegistered) {
        std::atexit(RestoreVideoAtExit);
        S().exitRegistered = true;
    }
}

uint32_t Square(int d) { return static_cast<uint16_t>(d * d); }

}  // namespace

void InitCursor() {
    SetCursor(&Arrow);
    ShowCursor();
}

void InitQD(support::AbortProc abortHook, std::optional<MouseHook> mouseHook) {
    // Set before anything else, so that an abort in the later steps already reaches the chosen
    // handler.
    support::abortProc = abortHook ? abortHook : ToolkitAbort;
    StartVideo();
    InitEvent(16, std::move(mouseHook));
    InitWindows();
    InitMenus();
    InitCursor();
}

void EndQD() {
    HideCursor();
    EndEvent();
    SavePalette(S().saved);
    HiliteMenu(0);
    S().active = false;
    endVid();
}

void ReInitQD() {
    StartVideo();
    InitEvent(16, std::nullopt);
    InitCursor();
    // Mode 2 is needed here: SavePalette copied the screen's stamp, so with equal stamps another
    // mode would return early and leave the colour registers unloaded.
    SetPalette(S().saved, 2);
    DrawMenuBar();
    ReDoWindows();
}

std::string &CommandBuffer() { return S().command; }

void SetShellRunner(ShellRunner runner) { S().runner = std::move(runner); }

void DosShell() {
    const std::string &command = S().command;
    // Checked before EndQD, while the alert can still be drawn on the toolkit's screen. A runner
    // or a command makes the terminal unnecessary.
    if (!S().runner && command.empty() && !console::IsInteractive()) {
        Alert("There is no terminal for a command prompt.");
        return;
    }
    EndQD();
    std::fputs("\nEnter EXIT to return\n", stdout);
    std::fflush(stdout);
    // The command line is the program's own text, run the way a command
    // prompt runs what is typed at it.
    const std::vector<std::string> argv = dos::ShellCommand(command);
    if (S().runner)
        S().runner(argv);
    else
        dos::Spawn(argv);
    ReInitQD();
}

void *NeedPtr(size_t size) { return ::operator new(size, support::newFailedStr, "QDMEMORY", 26); }

void *NeedFarPtr(uint32_t size) {
    if (void *p = support::FarAllocate(size)) return p;
    support::Abort("\nCan't get far pointer!\n\n%lu total available\n%lu total left",
                   static_cast<unsigned long>(support::FarCoreFree()),
                   static_cast<unsigned long>(support::TheFarHeap().FreeAbove()));
    return nullptr;
}

void ShowFarFree(char *buffer) {
    char text[40];
    std::snprintf(text, sizeof text, "%lu bytes available.",
                  static_cast<unsigned long>(support::TheFarHeap().FreeAbove()));
    if (buffer)
        std::snprintf(buffer, sizeof text, "%s", text);
    else
        Alert("%s", text);
}

std::string AbortReportText(const char *message) {
    char text[support::AbortMaxMsgLen + 64];
    std::snprintf(text, sizeof text, "%.*s\ncorefree %lu\ncoreleft %lu", support::AbortMaxMsgLen, message,
                  static_cast<unsigned long>(support::FarCoreFree()),
                  static_cast<unsigned long>(support::TheFarHeap().FreeAbove()));
    return text;
}

// Shows the report and then exits; std::exit runs RestoreVideoAtExit, which ends video if it is
// still active.
void ToolkitAbort(const char *format, va_list args) {
    char message[support::AbortMaxMsgLen + 1];
    std::vsnprintf(message, sizeof message, format, args);
    Alert("%s", AbortReportText(message).c_str());
    std::exit(support::AbortExitCode);
}

// ---- the screen palette ----

PaletteRecord &ScreenPaletteRecord() { return S().screen; }
long PaletteLoads() { return S().loads; }

// Takes the current register colours but marks them all free, then claims 0 and 255, so later
// merges may overwrite 1 to 254. The registers themselves are not written here.
void InitPalette() {
    PaletteRecord &s = S().screen;
    ScreenPalette read;
    GetColors(read, 0, 256);
    s.colors = read.colors;
    for (int i = 0; i < 256; ++i) {
        s.colors[size_t(i)].flags = 0;
        s.map[size_t(i)] = static_cast<uint8_t>(i);
    }
    s.colors[0] = {kPalUsed, 0, 0, 0};
    s.colors[255] = {kPalUsed, 255, 255, 255};
    s.stamp = tickCount();
}

void SavePalette(PaletteRecord &record) {
    record.colors = S().screen.colors;
    for (int i = 0; i < 256; ++i) record.map[size_t(i)] = static_cast<uint8_t>(i);
    record.stamp = S().screen.stamp;
}

// An entry 2, 0 and 3 steps away in red, green and blue has distance 4 + 0 + 9 = 13. Entries
// without kPalUsed are skipped, and limit 0 accepts exact matches only.
int NearestColor(const PaletteEntry &c, uint32_t limit) {
    const PaletteRecord &s = S().screen;
    int best = -1;
    uint32_t bestDistance = 0;
    // An exact match may be entry 255 too (white is white); a nearest one
    // is never the toolkit's white.
    for (int j = 0; j <= (limit == 0 ? 255 : 254); ++j) {
        const PaletteEntry &e = s.colors[size_t(j)];
        if (!(e.flags & kPalUsed)) continue;
        // Each square fits 16 bits; their sum needs 32.
        const uint32_t d = Square(int(c.r) - e.r) + Square(int(c.g) - e.g) + Square(int(c.b) - e.b);
        if (d > limit) continue;
        if (best < 0 || d <= bestDistance) {
            best = j;
            bestDistance = d;
        }
    }
    return best;
}

void SetPalette(PaletteRecord &record, int mode) {
    PaletteRecord &s = S().screen;
    if (mode != 2 && record.stamp == s.stamp) return;
    for (int i = 0; i < 256; ++i) {
        PaletteEntry c = record.colors[size_t(i)];
        record.map[size_t(i)] = static_cast<uint8_t>(i);
        if (!(c.flags & kPalUsed)) continue;
        if (mode == 2 && i != 0 && i != 255) {
            // Replacing a colour in use makes maps merged earlier stale, so the new stamp lets
            // their next SetPalette merge them again.
            if (s.colors[size_t(i)].flags & kPalUsed) s.stamp = tickCount();
            s.colors[size_t(i)] = c;
            continue;
        }
        // An entry claimed below is in use at once, so a second equal colour in the record matches
        // it here instead of taking another free one.
        int e = NearestColor(c, 0);
        if (e < 0)
            for (int j = 1; j <= 254 && e < 0; ++j)
                if (!(s.colors[size_t(j)].flags & kPalUsed)) {
                    s.colors[size_t(j)] = c;
                    s.colors[size_t(j)].flags |= kPalUsed;
                    e = j;
                }
        if (e < 0) e = NearestColor(c, UINT32_MAX);
        record.map[size_t(i)] = static_cast<uint8_t>(e < 0 ? i : e);
    }
    ScreenPalette load;
    load.colors = s.colors;
    SetColors(load, 0, 256);
    ++S().loads;
    record.stamp = s.stamp;
}

// The range is half open and clamped: -5 to 300 touches all 256 entries, 10 to 10 none.
void ClearPaletteFlags(PaletteRecord &record, int first, int end, uint8_t bits) {
    for (int i = std::max(0, first); i < std::min(256, end); ++i)
        record.colors[size_t(i)].flags = static_cast<uint8_t>(record.colors[size_t(i)].flags & ~bits);
}

void SetPaletteFlags(PaletteRecord &record, int first, int end, uint8_t bits) {
    for (int i = std::max(0, first); i < std::min(256, end); ++i) record.colors[size_t(i)].flags |= bits;
}

}  // namespace qel::toolkit
