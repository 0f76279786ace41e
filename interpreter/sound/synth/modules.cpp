/*
 * Holds two adapters that work in opposite directions. Native takes a call in registers, decodes
 * it and runs a synthesiser; DriverFileSound takes a server call, packs it into registers and
 * sends it to a loaded driver. The registration function ties the module names to factories that
 * wrap a new synthesiser in a Native.
 */
#include "synth/modules.h"

#include "synth/fm.h"
#include "synth/midi.h"
#include "synth/tandy.h"

namespace qel::interp::sound {

namespace {

using drivers::Regs;

// The synthesiser as a driver module; its voice is in the mixer while the
// module lives.
class Native final : public drivers::Driver {
public:
    // The mixer may be null, and a synthesiser that is not also a mixer voice is left out of it.
    // The mixer is not owned and must outlive the module.
    Native(std::unique_ptr<SoundDriver> synth, qel::mixer::Mixer *mixer) : synth_(std::move(synth)), mixer_(mixer) {
        if (mixer_)
            if (auto *v = dynamic_cast<qel::mixer::Voice *>(synth_.get())) mixer_->Add(v);
    }
    // This body runs before synth_ is destroyed, so the mixer lets go of the voice while it still
    // exists.
    ~Native() override {
        if (mixer_)
            if (auto *v = dynamic_cast<qel::mixer::Voice *>(synth_.get())) mixer_->Remove(v);
    }

    // The answer goes both into AX and into the return value. Functions with no answer, and
    // unknown numbers, leave the switch and answer 0.
    uint16_t Call(Regs &r, memory::Memory &mem) override {
        SoundDriver &s = *synth_;
        switch (DriverFn(r.bp)) {
            case DriverFn::PatchRequest: {
                PatchAnswer a = s.PatchRequest();
                r.set_al(a.patch);
                r.set_cl(a.voices);
                r.set_ch(a.device);
                return r.ax;
            }
            case DriverFn::Init: {
                std::span<const uint8_t> patch;
                // DX 0 or a value that is not a handle leaves the span empty, and the
                // synthesiser's Init must cope with that. ES:AX is not read here.
                if (r.dx != 0 && mem.IsHandle(r.dx)) patch = mem.HandleSpan(r.dx);
                InitAnswer a = s.Init(patch);
                r.ax = a.result;
                r.set_cl(a.low);
                r.set_ch(a.high);
                r.bx = a.rhythm;
                return r.ax;
            }
            case DriverFn::Terminate: s.Terminate(); break;
            case DriverFn::Service: s.Service(); break;
            case DriverFn::NoteOff: s.NoteOff(r.al(), r.ch(), r.cl()); break;
            case DriverFn::NoteOn: s.NoteOn(r.al(), r.ch(), r.cl()); break;
            case DriverFn::PolyTouch: s.PolyTouch(r.al(), r.ch(), r.cl()); break;
            case DriverFn::Controller: s.Controller(r.al(), r.ch(), r.cl()); break;
            case DriverFn::Program: s.Program(r.al(), r.cl()); break;
            case DriverFn::ChannelTouch: s.ChannelTouch(r.al(), r.cl()); break;
            // CL 0x40 with CH 0 gives 0x2000, the centre; DriverFileSound::PitchBend splits the
            // value the same way.
            case DriverFn::PitchBend: s.PitchBend(r.al(), uint16_t((r.cl() & 0x7F) << 7 | (r.ch() & 0x7F))); break;
            case DriverFn::Reverb: r.ax = s.Reverb(r.cl()); return r.ax;
            case DriverFn::MasterVolume: r.ax = s.MasterVolume(r.cl()); return r.ax;
            case DriverFn::SoundOn: r.ax = s.SoundOn(r.cl()); return r.ax;
            default: break;
        }
        r.ax = 0;
        return 0;
    }

private:
    std::unique_ptr<SoundDriver> synth_;
    qel::mixer::Mixer *mixer_;
};

}  // namespace

std::unique_ptr<drivers::Driver> NativeSoundModule(std::unique_ptr<SoundDriver> synth, qel::mixer::Mixer *mixer) {
    return std::make_unique<Native>(std::move(synth), mixer);
}

// The factories capture the mixer by reference, so it must live as long as the table can still
// create modules.
void RegisterSoundModules(drivers::DriverTable &table, qel::mixer::Mixer &mixer) {
    table.Register(drivers::Kind::Sound, "tandy", [&mixer](const drivers::StandIn &) {
        return NativeSoundModule(std::make_unique<TandyDriver>(), &mixer);
    });
    table.Register(drivers::Kind::Sound, "midi", [&mixer](const drivers::StandIn &s) {
        auto it = s.params.find("soundfont");
        return NativeSoundModule(std::make_unique<MidiDriver>(it != s.params.end() ? it->second : DefaultSoundFont()),
                                 &mixer);
    });
    table.Register(drivers::Kind::Sound, "fm", [&mixer](const drivers::StandIn &) {
        return NativeSoundModule(std::make_unique<FmDriver>(), &mixer);
    });
}

// The order is AL, CH, CL, so calls whose value travels in CL must pass a 0 for CH first.
uint16_t DriverFileSound::Call(DriverFn fn, uint8_t al, uint8_t ch, uint8_t cl) {
    Regs r;
    r.set_al(al);
    r.set_ch(ch);
    r.set_cl(cl);
    return drivers::CallFn(mem_, d_, uint16_t(fn), r);
}

PatchAnswer DriverFileSound::PatchRequest() {
    Regs r;
    drivers::CallFn(mem_, d_, uint16_t(DriverFn::PatchRequest), r);
    return {r.al(), r.cl(), r.ch()};
}

// The span is ignored: the patch comes from patchHandle_, which must be set before this call. It
// is passed both as an address in ES:AX and as a handle in DX, the form Native reads.
InitAnswer DriverFileSound::Init(std::span<const uint8_t>) {
    Regs r;
    if (patchHandle_ != 0) {
        memory::FarPtr p = mem_.Deref(patchHandle_);
        r.es = p.seg;
        r.ax = p.off;
        r.dx = patchHandle_;
    }
    r.bx = 0xFFFF;  // a driver that does not answer BL has no rhythm channel
    // If the driver leaves BX alone, its low byte comes back as rhythm channel 0xFF.
    uint16_t ax = drivers::CallFn(mem_, d_, uint16_t(DriverFn::Init), r);
    return {ax, r.cl(), r.ch(), uint8_t(r.bx)};
}

}  // namespace qel::interp::sound
