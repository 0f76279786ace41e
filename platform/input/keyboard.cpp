/*
 * Hands queued host keys to the interpreter and, as a separate step, rewrites cursor key events as
 * directions.
 */
#include "input/keyboard.h"

namespace qel::input {

int KeyDirection(uint16_t keyCode) {
    switch (keyCode) {
        case key::kUp: return 1;
        case key::kPageUp: return 2;
        case key::kRight: return 3;
        case key::kPageDown: return 4;
        case key::kDown: return 5;
        case key::kEnd: return 6;
        case key::kLeft: return 7;
        case key::kHome: return 8;
        case key::kCentre: return 0;
        default: return -1;
    }
}

uint16_t QueueKeyboard::Poll(DriverEvent &e) {
    if (!host_.Take(e)) e = DriverEvent{};
    return e.type;
}

void QueueKeyboard::MapDirection(DriverEvent &e) {
    if (e.type != kEventKeyDown) return;
    const int dir = KeyDirection(e.message);
    // The centre key maps to 0 and must pass; only -1 leaves the event alone.
    if (dir < 0) return;
    // The key-down bit stays, giving type 0x44.
    e.type |= kEventDirection;
    e.message = static_cast<uint16_t>(dir);
}

}  // namespace qel::input
