// The joystick driver through the driver-file path. A stand-in image
// "QELDRV/1 joystick host" names the module that reads the host's stick
// (the window's game controller or joystick, or scripted input; events as
// input/joystick.h describes them).
//
// Registers, by function (function number in BP):
//   2 init: AX 0           4 terminate: AX 0
//   6 poll: DX:AX the tick count, DS:SI an event record (type, message,
//     modifiers, ...), filled; AX the type (0: nothing)
//   12 setting: AX the value; AX the answer (the repeat interval before)
#pragma once

#include "drivers/drivers.h"
#include "input/joystick.h"
#include "memory/memory.h"

namespace qel::interp {

class JoystickModule final : public drivers::Driver {
public:
    explicit JoystickModule(input::HostJoystick &host) : joystick_(host) {}
    uint16_t Call(drivers::Regs &r, memory::Memory &mem) override;

private:
    input::StickJoystick joystick_;
};

// The interpreter's side over a joystick driver the session loaded and
// started (and terminates): polls with the tick count and settings go to
// the driver's functions 6 and 12.
class DriverCallJoystick final : public input::JoystickDriver {
public:
    DriverCallJoystick(memory::Memory &mem, drivers::Loaded image) : mem_(mem), image_(image) {}
    int Init() override { return 0; }
    void Terminate() override {}
    void Poll(uint32_t ticks, input::DriverEvent &e) override;
    int Setting(int value) override;

private:
    memory::Memory &mem_;
    drivers::Loaded image_;
};

}  // namespace qel::interp
