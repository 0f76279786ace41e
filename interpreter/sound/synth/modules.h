// The sound driver modules behind our stand-in driver files ("QELDRV/1
// sound midi", "... tandy", "... fm"), and the sound driver of a loaded
// driver file as the server calls it.
//
// Register convention (driver functions 0-13, number in BP): the patch
// request answers AL = patch (0xFF none), CL = voices, CH = device; init
// takes the patch at ES:AX and, our addition, its handle in DX (0 none),
// and answers AX (0xFFFF failed), CL and CH the channel range; the MIDI
// calls take AL = channel, CH = note or controller, CL = velocity, value
// or program; the bend CL = high 7 bits, CH = low 7 bits; reverb, master
// volume and sound on take CL (0xFF asks) and answer AX.
#pragma once

#include <memory>

#include "drivers/drivers.h"
#include "memory/memory.h"
#include "mixer/mixer.h"
#include "server/driver.h"

namespace qel::interp::sound {

// Registers "midi", "tandy" and "fm" for the sound kind; their synthesisers
// add their voices to `mixer`. A "soundfont=PATH" parameter picks the midi
// module's SoundFont.
void RegisterSoundModules(drivers::DriverTable &table, qel::mixer::Mixer &mixer);

// A native module over a SoundDriver: decodes the registers.
std::unique_ptr<drivers::Driver> NativeSoundModule(std::unique_ptr<SoundDriver> synth,
                                                   qel::mixer::Mixer *mixer = nullptr);

// The driver of a loaded sound driver file, called through the table.
class DriverFileSound final : public SoundDriver {
public:
    DriverFileSound(memory::Memory &mem, const drivers::Loaded &driver, uint16_t patchHandle = 0)
        : mem_(mem), d_(driver), patchHandle_(patchHandle) {}
    void SetPatchHandle(uint16_t h) { patchHandle_ = h; }

    PatchAnswer PatchRequest() override;
    InitAnswer Init(std::span<const uint8_t> patch) override;
    void Terminate() override { Call(DriverFn::Terminate); }
    void Service() override { Call(DriverFn::Service); }
    void NoteOff(uint8_t ch, uint8_t note, uint8_t v) override { Call(DriverFn::NoteOff, ch, note, v); }
    void NoteOn(uint8_t ch, uint8_t note, uint8_t v) override { Call(DriverFn::NoteOn, ch, note, v); }
    void PolyTouch(uint8_t ch, uint8_t note, uint8_t v) override { Call(DriverFn::PolyTouch, ch, note, v); }
    void Controller(uint8_t ch, uint8_t c, uint8_t v) override { Call(DriverFn::Controller, ch, c, v); }
    void Program(uint8_t ch, uint8_t p) override { Call(DriverFn::Program, ch, 0, p); }
    void ChannelTouch(uint8_t ch, uint8_t p) override { Call(DriverFn::ChannelTouch, ch, 0, p); }
    void PitchBend(uint8_t ch, uint16_t b) override {
        Call(DriverFn::PitchBend, ch, uint8_t(b & 0x7F), uint8_t((b >> 7) & 0x7F));
    }
    uint16_t Reverb(uint8_t r) override { return Call(DriverFn::Reverb, 0, 0, r); }
    uint16_t MasterVolume(uint8_t v) override { return Call(DriverFn::MasterVolume, 0, 0, v); }
    uint16_t SoundOn(uint8_t f) override { return Call(DriverFn::SoundOn, 0, 0, f); }

private:
    uint16_t Call(DriverFn fn, uint8_t al = 0, uint8_t ch = 0, uint8_t cl = 0);
    memory::Memory &mem_;
    drivers::Loaded d_;
    uint16_t patchHandle_;
};

}  // namespace qel::interp::sound
