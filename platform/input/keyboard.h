// The keyboard and joystick as the interpreter's driver functions see them,
// fed by a host key queue (filled by the window or by scripted input).
//
// Key codes are those of the PC keyboard BIOS: the character code for keys
// that produce one (Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl+letter 1-26),
// otherwise the scan code in the high byte (arrows 0x4800/0x5000/0x4B00/
// 0x4D00, F1-F10 0x3B00-0x4400, Alt+letter its scan code << 8).
// Modifier bits follow the BIOS shift state: 1 right shift, 2 left shift,
// 4 control, 8 alt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace qel::input {

inline constexpr uint16_t kEventNull = 0;
inline constexpr uint16_t kEventMouseDown = 1;
inline constexpr uint16_t kEventMouseUp = 2;
inline constexpr uint16_t kEventKeyDown = 4;
inline constexpr uint16_t kEventDirection = 0x40;

inline constexpr uint16_t kModRightShift = 1;
inline constexpr uint16_t kModLeftShift = 2;
inline constexpr uint16_t kModCtrl = 4;
inline constexpr uint16_t kModAlt = 8;

namespace key {
inline constexpr uint16_t kEnter = 13, kEsc = 27, kBackspace = 8, kTab = 9;
inline constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
inline constexpr uint16_t kHome = 0x4700, kEnd = 0x4F00, kPageUp = 0x4900, kPageDown = 0x5100;
inline constexpr uint16_t kCentre = 0x4C00, kInsert = 0x5200, kDelete = 0x5300, kF1 = 0x3B00;
}  // namespace key

// The event record as the drivers fill it (the time and position are the
// interpreter's business).
struct DriverEvent {
    uint16_t type = 0;
    uint16_t message = 0;
    uint16_t modifiers = 0;
};

// The direction of a cursor key (1 up, clockwise to 8 up-left, 0 centre),
// or -1 for other keys.
int KeyDirection(uint16_t keyCode);

// Keys pressed on the host, in order, and the modifier state.
class HostKeyboard {
public:
    void Press(uint16_t code, uint16_t modifiers) { keys_.push_back({kEventKeyDown, code, modifiers}); }
    void SetModifiers(uint16_t m) { modifiers_ = m; }
    uint16_t modifiers() const { return modifiers_; }
    bool Take(DriverEvent &e) {
        if (keys_.empty()) return false;
        e = keys_.front();
        keys_.pop_front();
        return true;
    }
    size_t pending() const { return keys_.size(); }

private:
    std::deque<DriverEvent> keys_;
    uint16_t modifiers_ = 0;
};

// Keyboard driver functions 2, 4, 6, 8 and 10.
class KeyboardDriver {
public:
    virtual ~KeyboardDriver() = default;
    virtual int Init() = 0;                         // 2
    virtual void Terminate() = 0;                   // 4
    virtual uint16_t Poll(DriverEvent &e) = 0;      // 6: type 0 when nothing
    virtual uint16_t Modifiers() = 0;               // 8
    virtual void MapDirection(DriverEvent &e) = 0;  // 10
};

// Joystick driver functions 2, 4, 6 and 12.
class JoystickDriver {
public:
    virtual ~JoystickDriver() = default;
    virtual int Init() = 0;
    virtual void Terminate() = 0;
    virtual void Poll(uint32_t ticks, DriverEvent &e) = 0;
    virtual int Setting(int value) = 0;
};

// The stand-in keyboard driver over a host key queue.
class QueueKeyboard final : public KeyboardDriver {
public:
    explicit QueueKeyboard(HostKeyboard &host) : host_(host) {}
    int Init() override { return 0; }
    void Terminate() override {}
    uint16_t Poll(DriverEvent &e) override;
    uint16_t Modifiers() override { return host_.modifiers(); }
    void MapDirection(DriverEvent &e) override;

private:
    HostKeyboard &host_;
};

}  // namespace qel::input
