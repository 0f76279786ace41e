/*
 * Keeps the pointer and buttons in driver units and reports host changes to one handler. A host
 * update is compared with the stored state to find the conditions, so a repeated one calls
 * nothing.
 */
#include "input/mouse.h"

#include <algorithm>

namespace qel::input {

int MouseDevice::Reset() {
    if (!present_) return 0;
    handler_ = nullptr;
    mask_ = 0;
    buttons_ = 0;
    x_ = 320 * xScale_ / 2;
    y_ = 100;
    return 3;
}

void MouseDevice::SetPosition(int x, int y) {
    x_ = std::clamp(x, 0, 320 * xScale_ - 1);
    y_ = std::clamp(y, 0, 199);
}

void MouseDevice::Inject(uint16_t conditions, uint16_t buttons, int x, int y) {
    x_ = x;
    y_ = y;
    buttons_ = buttons;
    // The state is stored first, so a handler that asks for the position gets the new one.
    if (handler_ && (conditions & mask_) != 0) handler_(conditions, buttons, x, y);
}

void MouseDevice::HostUpdate(int screenX, int screenY, uint16_t buttons) {
    if (!present_) return;
    const int x = std::clamp(screenX, 0, 319) * xScale_;
    const int y = std::clamp(screenY, 0, 199);
    uint16_t cond = 0;
    if (x != x_ || y != y_) cond |= kMouseMoved;
    // Going from left (1) to right (2) gives down 2 and up 1, reported in one call as 0x0C.
    const uint16_t down = buttons & ~buttons_, up = buttons_ & ~buttons;
    if (down & kButtonLeft) cond |= kLeftDown;
    if (up & kButtonLeft) cond |= kLeftUp;
    if (down & kButtonRight) cond |= kRightDown;
    if (up & kButtonRight) cond |= kRightUp;
    if (down & kButtonMiddle) cond |= kMiddleDown;
    if (up & kButtonMiddle) cond |= kMiddleUp;
    if (cond == 0) return;
    Inject(cond, buttons, x, y);
}

}  // namespace qel::input
