// The mouse driver (interrupt 0x33) as a device object: reset, position
// in the driver's own units (640 wide like many real drivers, so the
// interpreter's width detection is exercised), and a handler called with
// the condition bits, the button state and the position.
#pragma once

#include <cstdint>
#include <functional>

namespace qel::input {

// Condition bits of the handler.
inline constexpr uint16_t kMouseMoved = 0x01;
inline constexpr uint16_t kLeftDown = 0x02, kLeftUp = 0x04;
inline constexpr uint16_t kRightDown = 0x08, kRightUp = 0x10;
inline constexpr uint16_t kMiddleDown = 0x20, kMiddleUp = 0x40;
// Button state bits.
inline constexpr uint16_t kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4;

class MouseDevice {
public:
    using Handler = std::function<void(uint16_t conditions, uint16_t buttons, int x, int y)>;

    // xScale 2: positions are reported 640 wide.
    explicit MouseDevice(bool present = true, int xScale = 2) : present_(present), xScale_(xScale) {}

    // Function 0: the number of buttons, 0 when there is no mouse.
    int Reset();
    // Function 3.
    uint16_t GetPosition(int &x, int &y) const {
        x = x_;
        y = y_;
        return buttons_;
    }
    // Function 4.
    void SetPosition(int x, int y);
    // Function 12.
    void SetHandler(uint16_t mask, Handler handler) {
        mask_ = mask;
        handler_ = std::move(handler);
    }

    // Host side: the pointer moved to (x, y) on the 320x200 screen with these
    // buttons held. Calls the handler for the conditions that arise.
    void HostUpdate(int screenX, int screenY, uint16_t buttons);
    // Host side, in driver units.
    void Inject(uint16_t conditions, uint16_t buttons, int x, int y);

    bool present() const { return present_; }
    int xScale() const { return xScale_; }

private:
    bool present_;
    int xScale_;
    int x_ = 0, y_ = 0;
    uint16_t buttons_ = 0;
    uint16_t mask_ = 0;
    Handler handler_;
};

}  // namespace qel::input
