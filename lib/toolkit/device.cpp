/*
 * Drives the virtual PC for the toolkit and keeps the results in one DeviceState, reached through
 * S(). InitMouse registers MouseEvent and InstallHandlers registers ClockTick; both turn what
 * arrives into EventRecords for the routine given to SetPoster. Polling calls such as Button pump
 * the machine first and then read the state those callbacks left. A program with its own machine
 * attaches it before anything else, because AttachMachine resets the whole state; initVid comes
 * before any use of the screen or the save buffer.
 */
#include "toolkit/device.h"

#include <cstring>
#include <vector>

#include "dos/file.h"
#include "support/alloc.h"
#include "toolkit/event.h"
#include "toolkit/port.h"

namespace qel::toolkit {

namespace {

struct DeviceState {
    vpc::Machine *machine = nullptr;
    std::vector<uint8_t> saveBuffer;
    std::array<uint8_t, 256 * 8> font{};
    vpc::VideoMode savedMode = vpc::VideoMode::Text;
    // The mouse as the event routine last reported it (screen coordinates).
    int mouseX = 0, mouseY = 0;
    uint16_t buttons = 0;
    // True when the driver counts x in half pixels: its x is halved on the way in and doubled on
    // the way out. y is never scaled.
    bool halving = false;
    MouseHook hook;
    const Cursor *cursor = nullptr;
    uint16_t random = 0;
    // The number AddTickRoutine returned; 0 means not installed.
    int tickRoutine = 0;
    void (*post)(const EventRecord &) = nullptr;
};

DeviceState &S() {
    static DeviceState s;
    return s;
}

// The pointer is hidden while a rectangle is copied.
struct Hidden {
    Hidden() { HideCursor(); }
    ~Hidden() { ShowCursor(); }
};

bool ClampToScreen(const Rect &rect, Rect *out) {
    *out = rect;
    out->Clip(Rect(0, 0, vpc::kScreenWidth, vpc::kScreenHeight));
    return !out->IsEmpty();
}

void Post(const EventRecord &e) {
    // Without a poster the event is dropped.
    if (S().post != nullptr) S().post(e);
}

// The mouse driver's event routine (conditions in driver coordinates).
void MouseEvent(uint16_t conditions, uint16_t buttons, int x, int y) {
    DeviceState &s = S();
    s.buttons = buttons;
    s.mouseX = s.halving ? x / 2 : x;
    s.mouseY = y;
    // Bit 0 of the conditions is plain movement. The shift drops it, so a move only updates the
    // position, while a left press (0x02) becomes event 1.
    const uint16_t what = static_cast<uint16_t>(conditions >> 1);
    if (what != 0) {
        EventRecord e;
        e.what = what;
        e.where = Point(s.mouseX, s.mouseY);
        e.when = static_cast<uint16_t>(Machine().Now());
        e.modifiers = static_cast<uint16_t>(Machine().keyboard.shift() & 0x0F);
        Post(e);
    }
}

// The clock-tick routine: one key from the BIOS buffer, then the hook.
void ClockTick() {
    DeviceState &s = S();
    vpc::Machine &m = Machine();
    uint16_t key = 0;
    if (m.keyboard.Pop(key)) {
        EventRecord e;
        e.what = keyDown;
        // An ordinary key keeps its character byte, a key without one its scan code in the high
        // byte: 0x1E61 gives 0x61, 0x3B00 stays 0x3B00.
        e.message = (key & 0xFF) != 0 ? static_cast<uint16_t>(key & 0xFF) : static_cast<uint16_t>(key & 0xFF00);
        e.where = Point(s.mouseX, s.mouseY);
        e.when = static_cast<uint16_t>(m.Now());
        e.modifiers = static_cast<uint16_t>(m.keyboard.shift() & 0x0F);
        Post(e);
    }
    if (s.hook) {
        MouseRegs regs;
        if (s.hook(1, regs)) {
            // Handled as the driver's report, x already in screen units.
            const int x = s.halving ? regs.x * 2 : regs.x;
            // MouseEvent halves x again when halving is on, so a hook's 150 goes in as 300 and is
            // stored as 150.
            MouseEvent(regs.mask, regs.buttons, x, regs.y);
        }
    }
}

}  // namespace

BitMap screenBits;
int16_t vWhite = 255, vBlack = 0, vDkGray = 5, vLtGray = 3;

const Cursor Arrow = [] {
    Cursor c;
    static const uint16_t shape[16] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
                                       0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};
    for (int i = 0; i < 16; ++i) {
        c.cursorMask[static_cast<size_t>(i)] = shape[i];
        // The outline: the shape grown by one pixel stays black.
        const uint16_t grown = static_cast<uint16_t>(shape[i] | shape[i] >> 1 | shape[i] << 1 |
                                                     (i > 0 ? shape[i - 1] : 0) | (i < 15 ? shape[i + 1] : 0));
        // The driver ANDs the screen with screenMask, then XORs cursorMask. Row 1 has shape 0x4000
        // and grows to 0xE000 with its neighbours, so its mask is 0x1FFF: three pixels cleared,
        // the middle one then set.
        c.screenMask[static_cast<size_t>(i)] = static_cast<uint16_t>(~grown);
    }
    return c;
}();

const Cursor WaitCursor = [] {
    // An hourglass, hot spot in its middle.
    Cursor c;
    c.hotX = 7;
    c.hotY = 7;
    static const uint16_t shape[16] = {0x7FFE, 0x4002, 0x2004, 0x1008, 0x0810, 0x0420, 0x0240, 0x0180,
                                       0x0180, 0x0240, 0x05A0, 0x0BD0, 0x17E8, 0x2FF4, 0x7FFE, 0x0000};
    for (int i = 0; i < 16; ++i) {
        c.cursorMask[static_cast<size_t>(i)] = shape[i];
        // The plain complement: only the shape's own pixels change, with no outline around them.
        c.screenMask[static_cast<size_t>(i)] = static_cast<uint16_t>(~shape[i]);
    }
    return c;
}();

void AttachMachine(vpc::Machine *machine) {
    DeviceState &s = S();
    if (s.machine != nullptr && machine != s.machine) {
        // Both calls must come before the reset below: they still need the old machine, and
        // RemoveHandlers needs the stored routine number.
        EndEvent();
        RemoveHandlers();
    }
    // Drops the hook, the poster, the font copy and the save buffer too, so these must be set up
    // again after attaching.
    s = DeviceState{};
    s.machine = machine;
    thePort = nullptr;
}

vpc::Machine &Machine() {
    DeviceState &s = S();
    if (s.machine == nullptr) {
        // Programs that did not attach one run on a machine of their own.
        static vpc::Machine own;
        s.machine = &own;
    }
    return *s.machine;
}

// ---- video ----

const uint8_t *FontCopy() { return S().font.data(); }

void SetGlyph(int code, const uint8_t rows[8]) {
    // The code wraps at 256, so 0x141 replaces glyph 0x41. The change lasts until initVid fills
    // the font again.
    std::memcpy(&S().font[static_cast<size_t>(code & 0xFF) * 8], rows, 8);
}

uint8_t *initVid() {
    DeviceState &s = S();
    vpc::Machine &m = Machine();
    // Read before SetMode changes it; endVid returns to this mode.
    s.savedMode = m.video.mode();
    m.video.SetMode(vpc::VideoMode::Vga256);
    screenBits.baseAddr = m.video.fb();
    screenBits.rowBytes = vpc::kScreenWidth;
    screenBits.bounds = Rect(0, 0, vpc::kScreenWidth, vpc::kScreenHeight);
    vWhite = 255;
    vBlack = 0;
    vDkGray = 5;
    vLtGray = 3;
    s.font.fill(0);
    // Only the first 128 glyphs are copied; the fill above leaves the rest blank. The changes to
    // single glyphs follow, or the copy would overwrite them.
    std::memcpy(s.font.data(), m.video.font(), 128 * 8);
    static const uint8_t one[8] = {0x3C, 0x7E, 0xE7, 0xE3, 0xC9, 0x85, 0x04, 0x00};
    std::memcpy(&s.font[1 * 8], one, 8);
    // One row across the full cell width, so neighbouring dashes join into an unbroken line.
    s.font['-' * 8 + 3] = 0xFF;
    s.saveBuffer.assign(kSaveBufferBytes, 0);
    return s.saveBuffer.data();
}

void endVid() {
    DeviceState &s = S();
    Machine().video.SetMode(s.savedMode);
    if (s.savedMode == vpc::VideoMode::Text) Machine().RestoreTextMode();
    // From here SaveBuffer returns null, and SaveScreen and RestoreScreen do nothing until the
    // next initVid.
    s.saveBuffer.clear();
    s.saveBuffer.shrink_to_fit();
}

uint8_t *SaveBuffer() { return S().saveBuffer.empty() ? nullptr : S().saveBuffer.data(); }

void SetColors(const ScreenPalette &palette, int first, int count) {
    // A range that leaves the 256 entries is refused whole, not cut; this also keeps the 768
    // staging bytes sufficient.
    if (first < 0 || count < 1 || first + count > 256) return;
    uint8_t staging[768];
    for (int i = 0; i < count; ++i) {
        const PaletteEntry &e = palette.colors[static_cast<size_t>(first + i)];
        staging[3 * i] = static_cast<uint8_t>(e.r / 4);
        staging[3 * i + 1] = static_cast<uint8_t>(e.g / 4);
        staging[3 * i + 2] = static_cast<uint8_t>(e.b / 4);
    }
    Machine().video.SetDacBlock(first, count, staging);
}

void GetColors(ScreenPalette &palette, int first, int count) {
    if (first < 0 || count < 1 || first + count > 256) return;
    uint8_t staging[768];
    Machine().video.GetDacBlock(first, count, staging);
    for (int i = 0; i < count; ++i) {
        PaletteEntry &e = palette.colors[static_cast<size_t>(first + i)];
        // Scaling back does not restore the low two bits: 255 is set as 63 and read back as 252.
        e.r = static_cast<uint8_t>(staging[3 * i] * 4);
        e.g = static_cast<uint8_t>(staging[3 * i + 1] * 4);
        e.b = static_cast<uint8_t>(staging[3 * i + 2] * 4);
        e.flags |= kPalUsed;
    }
}

size_t ScreenBytes(const Rect &rect) {
    Rect r;
    if (!ClampToScreen(rect, &r)) return 0;
    return static_cast<size_t>(r.Width()) * static_cast<size_t>(r.Height());
}

void SaveBits(const Rect &rect, uint8_t *buffer, size_t size) {
    Rect r;
    if (buffer == nullptr || !ClampToScreen(rect, &r)) return;
    // r is already clamped, so only the visible part has to fit the buffer.
    if (ScreenBytes(r) > size) {
        support::Abort("Screen area of %d x %d too large to save", r.Width(), r.Height());
        return;
    }
    Hidden hidden;
    const uint8_t *fb = Machine().video.fb();
    // Rows are packed at the clamped width with no gaps, so RestoreBits must get the same
    // rectangle to put them back in place.
    for (int y = r.top; y < r.bottom; ++y, buffer += r.Width())
        std::memcpy(buffer, fb + y * vpc::kScreenWidth + r.left, static_cast<size_t>(r.Width()));
}

void RestoreBits(const Rect &rect, const uint8_t *buffer, size_t size) {
    Rect r;
    if (buffer == nullptr || !ClampToScreen(rect, &r)) return;
    if (ScreenBytes(r) > size) {
        support::Abort("Screen area of %d x %d too large to restore", r.Width(), r.Height());
        return;
    }
    Hidden hidden;
    uint8_t *fb = Machine().video.fb();
    for (int y = r.top; y < r.bottom; ++y, buffer += r.Width())
        std::memcpy(fb + y * vpc::kScreenWidth + r.left, buffer, static_cast<size_t>(r.Width()));
    // Needed because the rows were written straight into video memory; SaveBits only reads and has
    // no such call.
    Machine().video.Touch();
}

// There is one shared buffer, so a second save overwrites the first. At full width 115 rows (36800
// bytes) fit; 116 (37120) are refused.
void SaveScreen(const Rect &rect) { SaveBits(rect, SaveBuffer(), S().saveBuffer.size()); }
void RestoreScreen(const Rect &rect) { RestoreBits(rect, SaveBuffer(), S().saveBuffer.size()); }

// ---- mouse ----

void InitMouse(std::optional<MouseHook> hook) {
    DeviceState &s = S();
    vpc::Machine &m = Machine();
    m.mouse.Reset();
    int x = 0, y = 0;
    s.buttons = m.mouse.GetPosition(x, y);
    // The position right after the reset shows the driver's units: 320 turns halving on, 160
    // leaves it off.
    s.halving = x >= vpc::kScreenWidth - 20;
    s.mouseX = s.halving ? x / 2 : x;
    s.mouseY = y;
    // An empty function passed here removes the hook, unlike std::nullopt.
    if (hook.has_value()) s.hook = std::move(*hook);
    if (s.hook) {
        MouseRegs regs;
        s.hook(0, regs);
    }
    // Forgets the last shape, so the next SetCursor reaches the driver even with the same cursor.
    s.cursor = nullptr;
    m.mouse.SetHandler(0x1F, MouseEvent);
}

void ShowCursor() { Machine().mouse.Show(); }
void HideCursor() { Machine().mouse.Hide(); }

void ShieldCursor(const Rect &rect) {
    // With halving on, columns 10 to 50 are passed as 20 to 100.
    const int f = S().halving ? 2 : 1;
    Machine().mouse.Exclude(rect.left * f, rect.top, rect.right * f, rect.bottom);
}

void SetCursor(const Cursor *cursor) {
    DeviceState &s = S();
    // Compares addresses, not contents: a Cursor changed in place is not sent again while it is
    // the current one.
    if (cursor == nullptr || cursor == s.cursor) return;
    s.cursor = cursor;
    vpc::CursorShape shape;
    shape.hotX = cursor->hotX;
    shape.hotY = cursor->hotY;
    shape.screenMask = cursor->screenMask;
    shape.cursorMask = cursor->cursorMask;
    Machine().mouse.SetCursor(shape);
}

void CurMouse(Point *point) {
    Machine().Pump();
    *point = Point(S().mouseX, S().mouseY);
}

int GetMouse(Point *point) {
    CurMouse(point);
    GlobalToLocal(point);
    // CurMouse has just pumped the machine, so the buttons are as fresh as the position.
    return S().buttons;
}

void SetMouse(Point point) {
    DeviceState &s = S();
    // Stored at once, so the new position can be read without waiting for a driver report.
    s.mouseX = point.x;
    s.mouseY = point.y;
    Machine().mouse.SetPosition(s.halving ? point.x * 2 : point.x, point.y);
}

bool Button() {
    Machine().Pump();
    return (S().buttons & 1) != 0;
}

bool MouseDown() {
    Machine().Pump();
    // Either of the two low button bits counts, while Button tests bit 0 alone: with buttons at 2
    // only MouseDown is true.
    return (S().buttons & 3) != 0;
}

void MouseReset() {
    DeviceState &s = S();
    Machine().mouse.Reset();
    // The hook hears code 2 but stays installed, so a later InitMouse(std::nullopt) starts it
    // again.
    if (s.hook) {
        MouseRegs regs;
        s.hook(2, regs);
    }
}

bool MouseHalving() { return S().halving; }

// ---- keyboard and clock ----

uint16_t GetModifiers() {
    Machine().Pump();
    return static_cast<uint16_t>(Machine().keyboard.shift() & 0x0F);
}

void FlushKeys() {
    Machine().Pump();
    uint16_t key = 0;
    // Empties the BIOS buffer only; keys ClockTick has already posted as events are not taken
    // back.
    while (Machine().keyboard.Pop(key)) {}
}

uint32_t tickCount() { return Machine().Ticks(); }

uint16_t Random(uint16_t seed) {
    DeviceState &s = S();
    if (seed != 0) s.random = seed;
    // The clock advances on repeated reads, so this ends on any clock.
    while (s.random == 0) s.random = static_cast<uint16_t>(tickCount());
    // A shift register with feedback: the bit shifted out decides the XOR, so 1 becomes 0xB400 and
    // then 0x5A00. A nonzero state never reaches 0, where the sequence would stick. Seed 0
    // continues the current sequence.
    const bool out = (s.random & 1) != 0;
    s.random = static_cast<uint16_t>(s.random >> 1);
    if (out) s.random ^= 0xB400;
    return s.random;
}

// ---- DOS ----

unsigned DosRead(int handle, void *buffer, unsigned count) {
    const ssize_t n = dos::Read(handle, buffer, count);
    // An error and the end of the file both give 0, so callers cannot tell them apart.
    return n < 0 ? 0 : static_cast<unsigned>(n);
}

unsigned DosWrite(int handle, const void *buffer, unsigned count) {
    const ssize_t n = dos::Write(handle, buffer, count);
    return n < 0 ? 0 : static_cast<unsigned>(n);
}

void InstallHandlers() {
    DeviceState &s = S();
    // A repeated call adds nothing, so ClockTick does not take two keys a tick.
    if (s.tickRoutine == 0) s.tickRoutine = Machine().AddTickRoutine(ClockTick);
}

void RemoveHandlers() {
    DeviceState &s = S();
    // Uses s.machine rather than Machine(), which would create the fallback machine just to remove
    // nothing from it.
    if (s.tickRoutine != 0 && s.machine != nullptr) s.machine->RemoveTickRoutine(s.tickRoutine);
    s.tickRoutine = 0;
}

void SetPoster(void (*post)(const EventRecord &)) { S().post = post; }

}  // namespace qel::toolkit
