/*
 * Turns stick positions into driver events, handed out one per poll. The host side queues each
 * changed state; the driver side compares a taken state with the last one it reported, queues the
 * resulting events and gives the front one. Repeats are made only when both queues are empty, so
 * real changes go first.
 */
#include "input/joystick.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel::input {

int StickDirection(int x, int y, int deadZone) {
    const double dx = x, dy = y;
    if (dx * dx + dy * dy < double(deadZone) * deadZone) return 0;
    // Sector 0 is to the right, counting anticlockwise in eighths.
    const double angle = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
    // Rounding gives -4 to 4, so the double modulo wraps negatives: straight down is -90 degrees,
    // -2, sector 6, direction 5.
    const int sector = (static_cast<int>(std::lround(angle / 45.0)) % 8 + 8) % 8;
    constexpr int kBySector[8] = {3, 2, 1, 8, 7, 6, 5, 4};
    return kBySector[sector];
}

int PadDirection(bool up, bool right, bool down, bool left) {
    const int v = (down ? 1 : 0) - (up ? 1 : 0), h = (right ? 1 : 0) - (left ? 1 : 0);
    // By row (up, level, down) and column (left, centre, right).
    constexpr int kByPad[3][3] = {{8, 1, 2}, {7, 0, 3}, {6, 5, 4}};
    return kByPad[v + 1][h + 1];
}

void HostJoystick::Set(StickState s) {
    s.direction = std::clamp(s.direction, 0, 8);
    if (s == current_) return;
    current_ = s;
    changes_.push_back(s);
    // Each entry is a whole state, not a difference, so dropping the oldest loses steps in between
    // but still ends at the current state.
    if (changes_.size() > kStickQueue) changes_.pop_front();
}

bool HostJoystick::Take(StickState &s) {
    if (changes_.empty()) return false;
    s = changes_.front();
    changes_.pop_front();
    return true;
}

int StickJoystick::Init() {
    seen_ = {};
    pending_.clear();
    repeat_ = 0;
    lastDirection_ = 0;
    return 0;
}

void StickJoystick::Changes(const StickState &next) {
    if (next.direction != seen_.direction)
        pending_.push_back({kEventDirection, static_cast<uint16_t>(next.direction), 0});
    constexpr uint16_t kButtonModifiers[kStickButtons] = {0, kModRightShift | kModLeftShift, kModCtrl};
    for (int b = 0; b < kStickButtons; ++b) {
        const uint16_t bit = static_cast<uint16_t>(1u << b);
        // Buttons that did not change are skipped; one new state can queue a direction and several
        // button events.
        if ((next.buttons & bit) == (seen_.buttons & bit)) continue;
        pending_.push_back({(next.buttons & bit) != 0 ? kEventMouseDown : kEventMouseUp, 0, kButtonModifiers[b]});
    }
    seen_ = next;
}

void StickJoystick::Poll(uint32_t ticks, DriverEvent &e) {
    StickState next;
    while (pending_.empty() && host_.Take(next)) Changes(next);
    // Unsigned subtraction keeps the interval right when ticks wrap: from 0xFFFFFFFE to 3 is 5.
    if (pending_.empty() && repeat_ > 0 && seen_.direction != 0 && ticks - lastDirection_ >= uint32_t(repeat_))
        pending_.push_back({kEventDirection, static_cast<uint16_t>(seen_.direction), 0});
    if (pending_.empty()) {
        e = DriverEvent{};
        return;
    }
    e = pending_.front();
    pending_.pop_front();
    if (e.type == kEventDirection) lastDirection_ = ticks;
}

int StickJoystick::Setting(int value) {
    const int before = repeat_;
    repeat_ = std::max(value, 0);
    return before;
}

}  // namespace qel::input
