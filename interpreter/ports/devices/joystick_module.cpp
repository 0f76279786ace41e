/*
 * Carries joystick polls and settings across a register-style driver call. DriverCallJoystick
 * packs its arguments into Regs and calls the driver image by function number;
 * JoystickModule::Call decodes the same registers, asks its stick and answers in AX. A polled
 * event travels back through a fixed record in the data segment.
 */
#include "devices/joystick_module.h"

namespace qel::interp {

using drivers::Regs;

namespace {
constexpr uint16_t kRecordBytes = 14;
}

uint16_t JoystickModule::Call(Regs &r, memory::Memory &mem) {
    switch (r.bp) {
        case 2: r.ax = static_cast<uint16_t>(joystick_.Init()); break;
        case 4:
            joystick_.Terminate();
            r.ax = 0;
            break;
        case 6: {
            input::DriverEvent e;
            joystick_.Poll(uint32_t{r.dx} << 16 | r.ax, e);
            // The record is filled only where it can be: in the data segment.
            if (r.ds == memory::kDsSegment && uint32_t{r.si} + kRecordBytes <= mem.Rm().Ds().size()) {
                auto &rm = mem.Rm();
                rm.Wr16(r.si, e.type);
                rm.Wr16(static_cast<uint16_t>(r.si + 2), e.message);
                rm.Wr16(static_cast<uint16_t>(r.si + 4), e.modifiers);
            }
            // AX gets the type even when the record could not be filled.
            r.ax = e.type;
            break;
        }
        case 12: r.ax = static_cast<uint16_t>(joystick_.Setting(static_cast<int16_t>(r.ax))); break;
        default: r.ax = 0; break;
    }
    return r.ax;
}

void DriverCallJoystick::Poll(uint32_t ticks, input::DriverEvent &e) {
    constexpr uint16_t record = memory::kJoystickEventAddr;
    auto &rm = mem_.Rm();
    rm.FillDs(record, kRecordBytes, 0);
    Regs r;
    // The 32-bit tick count is split over DX:AX: 0x00012345 goes as DX 1, AX 0x2345.
    r.ax = static_cast<uint16_t>(ticks);
    r.dx = static_cast<uint16_t>(ticks >> 16);
    r.ds = memory::kDsSegment;
    r.si = record;
    drivers::CallFn(mem_, image_, 6, r);
    // A driver that fills nothing leaves a null event.
    e = {rm.Rd16(record), rm.Rd16(static_cast<uint16_t>(record + 2)), rm.Rd16(static_cast<uint16_t>(record + 4))};
}

int DriverCallJoystick::Setting(int value) {
    Regs r;
    // A negative value survives the trip: -1 goes as 0xFFFF, and Call's int16_t cast restores it.
    r.ax = static_cast<uint16_t>(value);
    return drivers::CallFn(mem_, image_, 12, r);
}

}  // namespace qel::interp
