/*
 * Carries keyboard polls, modifier queries and direction mapping across a register-style driver
 * call. DriverCallKeyboard copies an event into its near-heap record, points DS:SI at it and calls
 * the driver image; KeyboardModule::Call works on that record, and the result is copied back out.
 * The record is reused by every such call.
 */
#include "devices/keyboard_module.h"

namespace qel::interp {

using drivers::Regs;

namespace {
constexpr uint16_t kRecordBytes = 14;
}

uint16_t KeyboardModule::Call(Regs &r, memory::Memory &mem) {
    auto &rm = mem.Rm();
    // Functions 2, 4 and 8 touch no record, so DS does not matter to them; 6 and 10 need it to be
    // the data segment.
    const bool inDs = r.ds == memory::kDsSegment || r.bp == 2 || r.bp == 4 || r.bp == 8;
    switch (r.bp) {
        case 2: r.ax = static_cast<uint16_t>(keyboard_.Init()); break;
        case 4:
            keyboard_.Terminate();
            r.ax = 0;
            break;
        case 6: {
            input::DriverEvent e;
            r.ax = keyboard_.Poll(e);
            if (inDs) {
                rm.Wr16(r.si, e.type);
                rm.Wr16(static_cast<uint16_t>(r.si + 2), e.message);
                // Modifiers are merged with those already in the record, so the caller must set
                // that word first: 1 there and 2 from the poll give 3.
                rm.Wr16(static_cast<uint16_t>(r.si + 4),
                        static_cast<uint16_t>(rm.Rd16(static_cast<uint16_t>(r.si + 4)) | e.modifiers));
            }
            break;
        }
        case 8: r.ax = keyboard_.Modifiers(); break;
        case 10: {
            // With another DS nothing is mapped and AX goes back as it came.
            if (!inDs) break;
            input::DriverEvent e{rm.Rd16(r.si), rm.Rd16(static_cast<uint16_t>(r.si + 2)),
                                 rm.Rd16(static_cast<uint16_t>(r.si + 4))};
            keyboard_.MapDirection(e);
            rm.Wr16(r.si, e.type);
            rm.Wr16(static_cast<uint16_t>(r.si + 2), e.message);
            r.ax = 0;
            break;
        }
        default: r.ax = 0; break;
    }
    return r.ax;
}

DriverCallKeyboard::DriverCallKeyboard(memory::Memory &mem, drivers::Loaded image)
    : mem_(mem), image_(image), record_(mem.RNewPtr(kRecordBytes)) {}

DriverCallKeyboard::~DriverCallKeyboard() {
    if (record_ != 0) mem_.DisposePtr(record_);
}

void DriverCallKeyboard::Put(const input::DriverEvent &e) {
    auto &rm = mem_.Rm();
    // Clears all 14 bytes, since the three words written below cover just the first six.
    rm.FillDs(record_, kRecordBytes, 0);
    rm.Wr16(record_, e.type);
    rm.Wr16(static_cast<uint16_t>(record_ + 2), e.message);
    rm.Wr16(static_cast<uint16_t>(record_ + 4), e.modifiers);
}

input::DriverEvent DriverCallKeyboard::Get() const {
    const auto &rm = mem_.Rm();
    return {rm.Rd16(record_), rm.Rd16(static_cast<uint16_t>(record_ + 2)), rm.Rd16(static_cast<uint16_t>(record_ + 4))};
}

uint16_t DriverCallKeyboard::Poll(input::DriverEvent &e) {
    // No record, no driver call: the caller gets a null event.
    if (record_ == 0) {
        e = {};
        return 0;
    }
    // Type and message start at 0, so a driver that writes nothing reports no event.
    Put(input::DriverEvent{0, 0, e.modifiers});
    Regs r;
    r.ds = memory::kDsSegment;
    r.si = record_;
    drivers::CallFn(mem_, image_, 6, r);
    e = Get();
    return e.type;
}

uint16_t DriverCallKeyboard::Modifiers() { return drivers::CallFn(mem_, image_, 8); }

void DriverCallKeyboard::MapDirection(input::DriverEvent &e) {
    if (record_ == 0) return;
    Put(e);
    Regs r;
    r.ds = memory::kDsSegment;
    r.si = record_;
    drivers::CallFn(mem_, image_, 10, r);
    e = Get();
}

}  // namespace qel::interp
