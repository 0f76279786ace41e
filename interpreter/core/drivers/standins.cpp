// The built-in driver modules every kind has: "null" (a device that is
// there and does nothing) and "record" (the same answers, and every call
// logged in the driver table's log). Both answer what a working device of
// their kind answers at start-up:
//   video     fn 2 init: AX 0
//   keyboard  fn 2 init: AX 0          joystick: the same
//   sound     fn 0 patch request: AL 0xFF (no patch), CL 16 voices, CH 0;
//             fn 1 init: AX 0, CL 0 and CH 15 (channels played)
//   audio     fn 0 init: AX 0xFFFF (no digital device)
//   cdaudio   fn 0 init: AX 0 (no drive)
// A parameter "fnN=value" makes function N answer value in AX instead.
#include "drivers/drivers.h"

#include <cstdlib>

namespace qel::interp::drivers {

namespace {

class StandInDriver : public Driver {
public:
    StandInDriver(const StandIn &s, std::vector<CallRecord> *log) : kind_(s.kind), log_(log) {
        for (const auto &[k, v] : s.params) {
            if (k.size() > 2 && k.compare(0, 2, "fn") == 0) {
                char *end = nullptr;
                long fn = std::strtol(k.c_str() + 2, &end, 10);
                long val = std::strtol(v.c_str(), nullptr, 0);
                if (end && !*end) answers_[uint16_t(fn)] = uint16_t(val);
            }
        }
    }

    uint16_t Call(Regs &r, memory::Memory &) override {
        Regs in = r;
        uint16_t fn = FunctionOf(kind_, r);
        Answer(fn, r);
        if (auto it = answers_.find(fn); it != answers_.end()) r.ax = it->second;
        if (log_) log_->push_back({kind_, fn, in, r});
        return r.ax;
    }

private:
    void Answer(uint16_t fn, Regs &r) const {
        switch (kind_) {
            case Kind::Sound:
                if (fn == 0) {
                    r.set_al(0xFF);
                    r.set_cl(16);
                    r.set_ch(0);
                } else if (fn == 1) {
                    r.ax = 0;
                    r.set_cl(0);
                    r.set_ch(15);
                } else if (fn >= 11 && fn <= 13) {
                    r.ax = r.cl() == 0xFF ? 0 : r.cl();
                }
                return;
            case Kind::Audio: r.ax = fn == 0 ? 0xFFFF : 0; return;
            default: r.ax = 0; return;
        }
    }

    Kind kind_;
    std::vector<CallRecord> *log_;  // the table's log (recording module), or null
    std::map<uint16_t, uint16_t> answers_;
};

}  // namespace

DriverTable::DriverTable() {
    for (Kind k : {Kind::Video, Kind::Keyboard, Kind::Joystick, Kind::Sound, Kind::Audio, Kind::CdAudio}) {
        Register(k, "null", [](const StandIn &s) { return std::make_unique<StandInDriver>(s, nullptr); });
        Register(k, "record", [this](const StandIn &s) { return std::make_unique<StandInDriver>(s, &log_); });
    }
}

}  // namespace qel::interp::drivers
