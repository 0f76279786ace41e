// The joystick as the interpreter's driver functions see it, fed by the
// host: a stick (one of eight directions, or centred) and its buttons,
// set by the window's game controller or by scripted input.
//
// Function 6 (poll) gives one event a call, made from the changes of the
// stick since the last one, in the order they happened:
//   - the stick moved to another direction: a direction event, type 0x40,
//     message the direction as the keyboard driver numbers them (1 up,
//     clockwise to 8 up-left), 0 when the stick comes back to the centre;
//   - a button went down or up: a button event as the mouse gives them,
//     type 1 (down) or 2 (up), modifiers 0 for the first button, 3 for the
//     second, 4 for the third (the mouse's left, right and middle buttons);
//     further buttons give no events.
// Function 12 (setting) takes the repeat interval in ticks: while the stick
// is held off the centre, its direction event is given again every that
// many ticks; 0 (the start) gives it once. It answers the interval before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "input/keyboard.h"

namespace qel::input {

inline constexpr int kStickButtons = 3;  // buttons that give events
inline constexpr size_t kStickQueue = 64;

// The stick's state: a direction 0-8 and the held buttons (bit 0 the
// first).
struct StickState {
    int direction = 0;
    uint16_t buttons = 0;
    bool operator==(const StickState &) const = default;
};

// The direction of an analogue stick position (x to the right, y down,
// each -32768..32767): 0 within the dead zone, else the nearest of the
// eight directions.
int StickDirection(int x, int y, int deadZone = 8000);
// The direction of a pad of four switches (a hat or a d-pad); opposite
// switches held together cancel.
int PadDirection(bool up, bool right, bool down, bool left);

// The stick's states on the host, in the order they came. Only changes
// are kept; past kStickQueue waiting states the oldest goes.
class HostJoystick {
public:
    void Set(StickState s);
    const StickState &current() const { return current_; }
    bool Take(StickState &s);
    size_t pending() const { return changes_.size(); }

private:
    std::deque<StickState> changes_;
    StickState current_;
};

// The stand-in joystick driver over a host stick.
class StickJoystick final : public JoystickDriver {
public:
    explicit StickJoystick(HostJoystick &host) : host_(host) {}
    int Init() override;
    void Terminate() override { pending_.clear(); }
    void Poll(uint32_t ticks, DriverEvent &e) override;
    int Setting(int value) override;

private:
    void Changes(const StickState &next);
    HostJoystick &host_;
    StickState seen_;  // the state the events given so far describe
    std::deque<DriverEvent> pending_;
    int repeat_ = 0;
    uint32_t lastDirection_ = 0;  // when the direction event was last given
};

}  // namespace qel::input
