// Input read from a script of tick-stamped lines, for reproducible runs:
//
//   # comment
//   <tick> key <code> [<modifiers>]     a key press (numbers: decimal or 0x..)
//   <tick> mods <modifiers>             the held modifier keys from now on
//   <tick> mouse <x> <y> <buttons>      pointer at (x, y) of the 320x200 screen
//   <tick> joy <direction> [<buttons>]  the joystick from now on: direction
//                                       0 (centred) or 1-8 (1 up, clockwise
//                                       to 8 up-left), buttons held (bit 0
//                                       the first; 0-255, default 0)
//
// Lines must come in tick order. Each entry is applied once the tick count
// has reached its tick.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/joystick.h"
#include "input/keyboard.h"
#include "input/mouse.h"

namespace qel::input {

struct ScriptedEntry {
    enum Kind { Key, Mods, Mouse, Joy } kind;
    uint32_t tick;
    int a, b, c;
};

class ScriptedInput {
public:
    // Returns false with "line N: reason" in `error` on a bad script.
    bool Parse(std::string_view text, std::string *error);
    void Add(const ScriptedEntry &e) { entries_.push_back(e); }
    // Applies every entry due at `ticks` (joystick entries only when there
    // is a joystick to apply them to).
    void Apply(uint32_t ticks, HostKeyboard &keyboard, MouseDevice &mouse, HostJoystick *joystick = nullptr);
    bool done() const { return next_ >= entries_.size(); }
    const std::vector<ScriptedEntry> &entries() const { return entries_; }

private:
    std::vector<ScriptedEntry> entries_;
    size_t next_ = 0;
};

}  // namespace qel::input
