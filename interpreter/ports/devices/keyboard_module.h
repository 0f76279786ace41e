// The keyboard driver through the driver-file path. A stand-in image
// "QELDRV/1 keyboard host" names the module that reads the host's keys
// (the window, or scripted input).
//
// Registers, by function (function number in BP):
//   2 init: AX 0           4 terminate
//   6 poll: DS:SI an event record (type, message, modifiers, ...), filled;
//     AX the type (0: nothing)
//   8 modifiers: AX        10 direction: DS:SI an event record, mapped in place
#pragma once

#include "drivers/drivers.h"
#include "input/keyboard.h"
#include "memory/memory.h"

namespace qel::interp {

class KeyboardModule final : public drivers::Driver {
public:
    explicit KeyboardModule(input::HostKeyboard &host) : keyboard_(host) {}
    uint16_t Call(drivers::Regs &r, memory::Memory &mem) override;

private:
    input::QueueKeyboard keyboard_;
};

// The interpreter's side over a keyboard driver the session loaded and
// started (and terminates).
class DriverCallKeyboard final : public input::KeyboardDriver {
public:
    DriverCallKeyboard(memory::Memory &mem, drivers::Loaded image);
    ~DriverCallKeyboard() override;
    int Init() override { return 0; }
    void Terminate() override {}
    uint16_t Poll(input::DriverEvent &e) override;
    uint16_t Modifiers() override;
    void MapDirection(input::DriverEvent &e) override;
    // The memory manager is going away: forget the record without freeing.
    void Detach() { record_ = 0; }

private:
    void Put(const input::DriverEvent &e);
    input::DriverEvent Get() const;
    memory::Memory &mem_;
    drivers::Loaded image_;
    uint16_t record_ = 0;  // a 14-byte event record in the near heap
};

}  // namespace qel::interp
