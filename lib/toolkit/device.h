// The toolkit's device layer over the virtual PC: video mode and video
// memory, colour registers, the shared screen save buffer, the mouse, the
// keyboard's shift state, clock ticks, raw DOS reads and writes and a
// 16-bit pseudo-random generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "toolkit/geometry.h"
#include "vpc/vpc.h"

namespace qel::toolkit {

// The virtual PC every call works on; tests attach their own. Attaching
// null ends the event queue and the mouse first.
void AttachMachine(vpc::Machine *machine);
vpc::Machine &Machine();

// ---- video ----
inline constexpr size_t kSaveBufferBytes = 36864;
extern BitMap screenBits;
extern int16_t vWhite, vBlack, vDkGray, vLtGray;
// The toolkit's font copy: 256 glyphs of 8 bytes; codes 128-255 are blank.
const uint8_t *FontCopy();
// Replaces one glyph of the font copy (8 rows), e.g. for a test font.
void SetGlyph(int code, const uint8_t rows[8]);

// Mode 13h, screenBits, the standard colours, the font copy and the save
// buffer, which it returns.
uint8_t *initVid();
void endVid();
uint8_t *SaveBuffer();

struct PaletteEntry {
    uint8_t flags, r, g, b;
};
inline constexpr uint8_t kPalUsed = 1;
struct ScreenPalette {
    std::array<PaletteEntry, 256> colors{};
};
// Colour registers to and from a palette (8-bit values; the registers keep
// six bits). GetColors marks each entry read as used. count is 1-256.
void SetColors(const ScreenPalette &palette, int first, int count);
void GetColors(ScreenPalette &palette, int first, int count);

// A screen rectangle (screen coordinates, clamped to the screen) to the
// start of the shared save buffer and back, row after row. An area larger
// than the buffer is refused through Abort; nothing is copied.
void SaveScreen(const Rect &rect);
void RestoreScreen(const Rect &rect);
// The same with a caller's buffer of `size` bytes.
void SaveBits(const Rect &rect, uint8_t *buffer, size_t size);
void RestoreBits(const Rect &rect, const uint8_t *buffer, size_t size);
// Bytes the clamped rectangle needs.
size_t ScreenBytes(const Rect &rect);

// ---- mouse ----
// The mouse driver's event registers as a hook may hand them over.
struct MouseRegs {
    uint16_t mask = 0, buttons = 0;
    int x = 0, y = 0;  // screen coordinates
};
// Called with 0 at start, 1 every tick and 2 at the end; at 1 it may
// return true with regs loaded, handled as a mouse driver report.
using MouseHook = std::function<bool(int code, MouseRegs &regs)>;

struct Cursor {
    int16_t hotX = 0, hotY = 0;
    std::array<uint16_t, 16> screenMask{};
    std::array<uint16_t, 16> cursorMask{};
};
extern const Cursor Arrow;
extern const Cursor WaitCursor;

// hook: std::nullopt keeps the hook installed before.
void InitMouse(std::optional<MouseHook> hook);
void ShowCursor();
void HideCursor();
void ShieldCursor(const Rect &rect);
void SetCursor(const Cursor *cursor);
// The position in the current port's local coordinates; the button bits.
int GetMouse(Point *point);
void CurMouse(Point *point);
void SetMouse(Point point);
bool Button();
bool MouseDown();
void MouseReset();
bool MouseHalving();

// ---- keyboard, clock ----
uint16_t GetModifiers();
void FlushKeys();
uint32_t tickCount();
uint16_t Random(uint16_t seed);

// ---- DOS ----
// Bytes moved, 0 on an error.
unsigned DosRead(int handle, void *buffer, unsigned count);
unsigned DosWrite(int handle, const void *buffer, unsigned count);

// The clock-tick routine (one key from the BIOS buffer a tick, then the
// mouse hook); the network broadcast mode has no effect here.
void InstallHandlers();
void RemoveHandlers();

// The mouse event routine's and the clock-tick routine's poster; the event
// queue installs PostEvent here.
struct EventRecord;
void SetPoster(void (*post)(const EventRecord &));

}  // namespace qel::toolkit
