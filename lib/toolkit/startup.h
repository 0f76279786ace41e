// Starting and ending the whole toolkit, the command prompt in between,
// the memory helpers with their reports, and the screen palette manager,
// which shares the 256 colour registers between the toolkit and the
// pictures it shows while keeping entry 0 black and entry 255 white.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/alloc.h"
#include "toolkit/device.h"

namespace qel::toolkit {

// ---- start and end ----
// abortHook null: the toolkit's own report (an alert with the memory
// figures, then exit 254).
void InitQD(support::AbortProc abortHook, std::optional<MouseHook> mouseHook = MouseHook{});
void EndQD();
void ReInitQD();
void InitCursor();

// The command run by DosShell; empty: the interactive shell, left with
// EXIT (or the end of the shell).
std::string &CommandBuffer();
// Leaves the screen for the command processor and comes back with the
// screen, palette, menu bar and windows restored. Without a terminal an
// interactive shell cannot be used: an alert says so instead.
void DosShell();
// Runs a command processor's argument vector; tests replace it. The
// default starts it through the DOS layer and waits.
using ShellRunner = std::function<int(const std::vector<std::string> &argv)>;
void SetShellRunner(ShellRunner runner);

// ---- memory ----
void *NeedPtr(size_t size);
void *NeedFarPtr(uint32_t size);
// "%lu bytes available." into buffer (when given, at least 40 bytes), else
// in an alert.
void ShowFarFree(char *buffer);
// The toolkit's abort report.
void ToolkitAbort(const char *format, va_list args);
// The report's text for a message (bounded), with the two memory lines.
std::string AbortReportText(const char *message);

// ---- the screen palette ----
struct PaletteRecord {
    std::array<uint8_t, 256> map{};  // entry i is shown with screen colour map[i]
    uint32_t stamp = 0;
    std::array<PaletteEntry, 256> colors{};
};

void InitPalette();
void SavePalette(PaletteRecord &record);
// Mode 1 (and others): each colour in use matched exactly, else a free
// entry of 1-254, else the nearest; mode 2: copied into the same entries
// but 0 and 255. A record whose stamp is the screen's is not merged again
// unless the mode is 2.
void SetPalette(PaletteRecord &record, int mode);
void ClearPaletteFlags(PaletteRecord &record, int first, int end, uint8_t bits);
void SetPaletteFlags(PaletteRecord &record, int first, int end, uint8_t bits);
// The screen record (what the colour registers hold).
PaletteRecord &ScreenPaletteRecord();
// The screen entry nearest a colour among 0-254 in use (sum of squared
// differences no more than limit; ties to the higher entry), or -1.
int NearestColor(const PaletteEntry &colour, uint32_t limit);
// Loads of the colour registers by SetPalette (for tests).
long PaletteLoads();

}  // namespace qel::toolkit
