// The sound driver's functions 0-13 as the sound server calls them. The
// session reaches its driver file through the driver table (RegsDriver
// below turns these calls into register calls); the native modules behind
// our stand-in files implement the same interface (sound/synth).
#pragma once

#include <cstdint>
#include <span>

namespace qel::interp::sound {

enum class DriverFn : uint16_t {
    PatchRequest = 0,
    Init = 1,
    Terminate = 2,
    Service = 3,
    NoteOff = 4,
    NoteOn = 5,
    PolyTouch = 6,
    Controller = 7,
    Program = 8,
    ChannelTouch = 9,
    PitchBend = 10,
    Reverb = 11,
    MasterVolume = 12,
    SoundOn = 13,
};

struct PatchAnswer {
    uint8_t patch = 0xFF;  // bits 0-6 the number, bit 7 keep it locked; 0xFF none
    uint8_t voices = 0;
    uint8_t device = 0;
};

struct InitAnswer {
    uint16_t result = 0;         // 0xFFFF: failed
    uint8_t low = 0, high = 15;  // the output channels the device plays
    uint8_t rhythm = 0xFF;       // the output channel of its rhythm part (0xFF: none)
};

inline constexpr uint8_t kQuery = 0xFF;  // reverb, master volume, sound on: ask

class SoundDriver {
public:
    virtual ~SoundDriver() = default;
    virtual PatchAnswer PatchRequest() = 0;
    // `patch`: the patch resource's bytes (empty when none).
    virtual InitAnswer Init(std::span<const uint8_t> patch) = 0;
    virtual void Terminate() = 0;
    virtual void Service() = 0;
    // MIDI data bytes are 0-127; the bend is the 14-bit value.
    virtual void NoteOff(uint8_t ch, uint8_t note, uint8_t velocity) = 0;
    virtual void NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) = 0;
    virtual void PolyTouch(uint8_t ch, uint8_t note, uint8_t pressure) = 0;
    virtual void Controller(uint8_t ch, uint8_t controller, uint8_t value) = 0;
    virtual void Program(uint8_t ch, uint8_t program) = 0;
    virtual void ChannelTouch(uint8_t ch, uint8_t pressure) = 0;
    virtual void PitchBend(uint8_t ch, uint16_t bend) = 0;
    // 0-10, 0-15, 0/1, or kQuery; each answers the current setting.
    virtual uint16_t Reverb(uint8_t reverb) = 0;
    virtual uint16_t MasterVolume(uint8_t volume) = 0;
    virtual uint16_t SoundOn(uint8_t on) = 0;
};

}  // namespace qel::interp::sound
