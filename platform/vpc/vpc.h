// A small PC of our own for the graphics toolkit: the video memory of the
// 320x200 256-colour mode (and a text mode to return to), the colour
// registers (the shared VGA DAC), a mouse driver in its own 640x200
// coordinate space, a BIOS-style keyboard buffer, the 18.2 Hz clock ticks
// with a chain of clock-tick routines, and one pump that every polling call
// of the toolkit goes through.
//
// There are no threads: host input is taken, ticks are run and frames are
// presented only inside Pump(), so the order of events is fixed at tick
// granularity. Two back ends feed it: a headless one driven by a script of
// tick-stamped actions on a virtual clock (tests), and a window (users).
//
// The planar 16-colour modes of the classic toolkit are a second video
// device beside the first (`Machine::planar`, platform/vpc/planar.h); the
// mouse, keyboard, clock and pump are shared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vpc/planar.h"

namespace qel::vpc {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
inline constexpr double kTicksPerSecond = 18.2065;

enum class VideoMode : uint8_t { Text = 0x03, Vga256 = 0x13 };

class VideoDevice {
public:
    VideoDevice() { fb_.fill(0); }
    // BIOS function 00h: sets the mode and clears the video memory.
    void SetMode(VideoMode mode);
    // BIOS function 0Fh.
    VideoMode mode() const { return mode_; }
    uint8_t *fb() { return fb_.data(); }
    const uint8_t *fb() const { return fb_.data(); }
    // The ROM character set: 128 glyphs of 8 bytes.
    const uint8_t *font() const;
    // BIOS functions 1012h and 1017h on the shared colour registers: 3 x n
    // six-bit values from register first.
    void SetDacBlock(int first, int n, const uint8_t *rgb);
    void GetDacBlock(int first, int n, uint8_t *rgb) const;
    // Drawing marks the frame changed; the pump presents it.
    void Touch() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    void ClearDirty() { dirty_ = false; }

private:
    std::array<uint8_t, kScreenBytes> fb_{};
    VideoMode mode_ = VideoMode::Text;
    bool dirty_ = true;
};

// The mouse driver's functions, numbered as the driver's.
enum MouseFn {
    kMouseReset = 0,
    kMouseShow = 1,
    kMouseHide = 2,
    kMouseGet = 3,
    kMouseSet = 4,
    kMouseSetCursor = 9,
    kMouseSetHandler = 12,
    kMouseExclude = 16,
    kMouseFnCount = 17
};
// Condition bits of the event routine.
inline constexpr uint16_t kMoved = 0x01, kLeftPressed = 0x02, kLeftReleased = 0x04, kRightPressed = 0x08,
                          kRightReleased = 0x10;

struct CursorShape {
    int hotX = 0, hotY = 0;
    std::array<uint16_t, 16> screenMask{};
    std::array<uint16_t, 16> cursorMask{};
};

class MouseDriver {
public:
    using Handler = std::function<void(uint16_t conditions, uint16_t buttons, int x, int y)>;

    // xRange: the width of the driver's coordinate space (640 by default,
    // twice the screen, as many drivers report in mode 13h).
    explicit MouseDriver(int xRange = 640) : xRange_(xRange) {}

    // Function 0: pointer hidden, at the centre, no event routine, the
    // exclusion area gone. Returns the number of buttons.
    int Reset();
    void Show();                                      // function 1
    void Hide();                                      // function 2
    uint16_t GetPosition(int &x, int &y);             // function 3
    void SetPosition(int x, int y);                   // function 4, clamped to the range
    void SetCursor(const CursorShape &shape);         // function 9
    void SetHandler(uint16_t mask, Handler handler);  // function 12
    // Function 16: the pointer is hidden while it is inside the area
    // (driver coordinates, right and bottom exclusive); Show ends it.
    void Exclude(int left, int top, int right, int bottom);

    // Host side: the pointer at (x, y) in driver coordinates with these
    // buttons; calls the event routine for what changed.
    void HostUpdate(int x, int y, uint16_t buttons);

    int xRange() const { return xRange_; }
    // The height of the driver's space (200 unless a taller planar mode
    // asks for its own).
    void SetYRange(int lines) { yRange_ = lines > 0 ? lines : kScreenHeight; }
    int yRange() const { return yRange_; }
    int x() const { return x_; }
    int y() const { return y_; }
    uint16_t buttons() const { return buttons_; }
    // Shown when the level is 0 and the pointer is outside the exclusion.
    bool visible() const;
    int level() const { return level_; }
    const CursorShape &cursor() const { return cursor_; }
    long calls(MouseFn fn) const { return calls_[fn]; }
    void ClearCalls() { calls_.fill(0); }

private:
    int xRange_;
    int yRange_ = kScreenHeight;
    int x_ = 320, y_ = 100;
    uint16_t buttons_ = 0;
    int level_ = -1;
    bool excluding_ = false;
    int ex_[4] = {0, 0, 0, 0};
    CursorShape cursor_;
    uint16_t mask_ = 0;
    Handler handler_;
    std::array<long, kMouseFnCount> calls_{};
};

// Shift-state bits.
inline constexpr uint8_t kRightShift = 1, kLeftShift = 2, kCtrl = 4, kAlt = 8;

class KeyboardBios {
public:
    static constexpr int kCapacity = 15;
    // A key stroke from the host: (scan << 8) | ascii. When the buffer is
    // full it is dropped with a beep.
    bool Push(uint16_t key);
    // Function 01h / 00h.
    bool Peek(uint16_t &key) const;
    bool Pop(uint16_t &key);
    // Function 02h.
    uint8_t shift() const { return shift_; }
    void SetShift(uint8_t s) { shift_ = s; }
    int pending() const { return count_; }
    long beeps() const { return beeps_; }

private:
    std::array<uint16_t, kCapacity> keys_{};
    int head_ = 0, count_ = 0;
    uint8_t shift_ = 0;
    long beeps_ = 0;
};

// One scripted action of the headless back end. Positions are screen
// coordinates (320x200).
struct ScriptStep {
    enum Kind { Move, Down, Up, Key, Shift, Wait } kind;
    uint32_t tick;  // applied once the clock has reached it
    int a = 0, b = 0, c = 0;
};

// Thrown when a polling loop waits on a headless machine whose script is
// used up and whose tick budget has run out.
class ScriptExhausted : public std::runtime_error {
public:
    ScriptExhausted() : std::runtime_error("script exhausted while waiting") {}
};

class Machine;

class Backend {
public:
    virtual ~Backend() = default;
    // Takes the host's input into the machine's devices; true when any came.
    virtual bool Poll(Machine &m) = 0;
    // Shows a composed frame (palette indices) with the machine's colours.
    virtual void Present(Machine &m, const uint8_t *frame) = 0;
    // Returns to text mode: the window goes away.
    virtual void Restore() {}
    // Virtual back ends move the clock themselves.
    virtual bool Virtual() const = 0;
    // A virtual back end: the next tick at which something is due, or -1.
    virtual int64_t NextDue() const { return -1; }
    // A real back end waits up to `ms` for host input.
    virtual void Sleep(int ms) {}
    // What a window shows, as RGB rows; false where there is no window.
    virtual bool Screenshot(std::string *rgb, int *width, int *height) { return false; }
};

// Scripted input on a virtual clock.
class HeadlessBackend final : public Backend {
public:
    // Script text, one step a line, ticks in order:
    //   <tick> move <x> <y> | down <button> | up <button> | key <scan> <ascii> [<shift>]
    //   | shift <bits> | wait
    // Button 0 is the left one, 1 the right. Returns false with "line N:
    // reason" in `error` on a bad script.
    bool Parse(const std::string &text, std::string *error);
    void Add(const ScriptStep &s) { steps_.push_back(s); }
    bool Poll(Machine &m) override;
    void Present(Machine &m, const uint8_t *frame) override { ++presents_; }
    bool Virtual() const override { return true; }
    int64_t NextDue() const override { return next_ < steps_.size() ? static_cast<int64_t>(steps_[next_].tick) : -1; }
    bool done() const { return next_ >= steps_.size(); }
    long presents() const { return presents_; }

private:
    std::vector<ScriptStep> steps_;
    size_t next_ = 0;
    long presents_ = 0;
    int sx_ = 160, sy_ = 100;
    uint16_t buttons_ = 0;
};

class Machine {
public:
    // Owns the back end; a headless one when none is given.
    explicit Machine(std::unique_ptr<Backend> backend = nullptr, int mouseRange = 640);

    VideoDevice video;
    // The planar video; while it holds a planar mode it is what is shown.
    PlanarVideo planar;
    MouseDriver mouse;
    KeyboardBios keyboard;

    Backend &backend() { return *backend_; }
    HeadlessBackend *headless() { return dynamic_cast<HeadlessBackend *>(backend_.get()); }

    // The single entry of host input: takes host input, runs the clock-tick
    // routines once for every tick that passed, presents a changed frame
    // (at most about 70 a second on a real clock) and, after a run of polls
    // in which nothing happened, lets time pass: the virtual clock moves to
    // the next scripted step (or one tick), a real one sleeps until the
    // next tick or host input.
    void Pump();
    // BIOS ticks since start (INT 1Ah function 00h), after a pump.
    uint32_t Ticks();
    // The tick count as it stands, without a pump.
    uint32_t Now() const { return ticks_; }
    // The clock-tick chain (INT 1Ch): each routine added runs after the
    // ones before it. Returns an id for RemoveTickRoutine.
    int AddTickRoutine(std::function<void()> routine);
    void RemoveTickRoutine(int id);
    // Virtual clock only: the absolute tick at which a waiting loop fails
    // with ScriptExhausted once the script is used up (default 100,000).
    void SetTickBudget(uint32_t ticks) { budget_ = ticks; }
    // Virtual clock only: lets n ticks pass now.
    void Advance(uint32_t n);
    // The frame as it would be shown: video memory with the pointer drawn
    // over it when visible (the pointer never enters video memory). While
    // a planar mode is set, its page as colour numbers 0-15 (a 640-wide or
    // taller page every second column and row y * height / 200).
    void Compose(uint8_t *out) const;
    // The colour registers as 8-bit RGB (entries 0-15 the EGA colours
    // while a planar mode is set).
    void Colours(uint8_t rgb[768]) const;
    // Writes the composed frame as an indexed PNG (DOS path).
    bool DumpPng(const std::string &path, std::string *error) const;
    uint64_t FrameHash() const;
    // Back to text mode: a window closes.
    void RestoreTextMode();
    long presents() const { return presents_; }

private:
    void RunTicks(uint32_t upTo);
    std::unique_ptr<Backend> backend_;
    uint32_t ticks_ = 0;
    uint32_t budget_ = 100000;
    int idle_ = 0;
    long presents_ = 0;
    uint64_t shownPointer_ = 0;  // the pointer as last presented, 0 hidden
    int64_t lastPresentNs_ = 0;
    int64_t startNs_ = 0;
    int nextRoutineId_ = 1;
    std::vector<std::pair<int, std::function<void()>>> routines_;
};

// A window back end when a display is there (null with a reason if not,
// or when the program was built without one).
std::unique_ptr<Backend> OpenWindowBackend(int scale, std::string *error);
bool WindowBackendBuilt();

}  // namespace qel::vpc
