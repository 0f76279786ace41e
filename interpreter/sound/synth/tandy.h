// The Tandy 3-voice driver: our three-voice chip (psg.h) played as three
// output channels of one voice each, with the amplitude envelopes of its
// patch resource (101) stepped once per service call (60 a second).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "mixer/mixer.h"
#include "server/driver.h"
#include "synth/psg.h"

namespace qel::interp::sound {

// One envelope: amplitudes 0-15 per tick, and the point held until the
// note ends (-1 none).
struct Envelope {
    std::vector<uint8_t> points;
    int sustain = -1;
};

// The envelopes of a Tandy patch resource for each of its 128 patches
// (with or without its two-byte file header). A damaged or missing patch
// gives every patch the steady envelope: full amplitude, held.
std::array<Envelope, 128> ReadTandyPatch(std::span<const uint8_t> patch);

class TandyDriver final : public SoundDriver, public qel::mixer::Voice {
public:
    static constexpr int kVoices = 3;

    PatchAnswer PatchRequest() override;
    InitAnswer Init(std::span<const uint8_t> patch) override;
    void Terminate() override;
    void Service() override;
    void NoteOff(uint8_t ch, uint8_t note, uint8_t velocity) override;
    void NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) override;
    void PolyTouch(uint8_t, uint8_t, uint8_t) override {}
    void Controller(uint8_t ch, uint8_t controller, uint8_t value) override;
    void Program(uint8_t ch, uint8_t program) override;
    void ChannelTouch(uint8_t, uint8_t) override {}
    void PitchBend(uint8_t ch, uint16_t bend) override;
    uint16_t Reverb(uint8_t reverb) override;
    uint16_t MasterVolume(uint8_t volume) override;
    uint16_t SoundOn(uint8_t on) override;

    void Mix(float *out, int frames) override;
    const Psg &chip() const { return chip_; }

private:
    struct Voice {
        int note = -1;
        uint8_t velocity = 0, volume = 127, program = 0;
        uint16_t bend = 0x2000;
        int point = 0;  // the envelope point playing
        bool held = false;
    };
    void Update(int v);
    std::array<Envelope, 128> envelopes_ = ReadTandyPatch({});
    std::array<Voice, kVoices> voices_{};
    Psg chip_;
    uint8_t master_ = 15, reverb_ = 0, on_ = 1;
};

}  // namespace qel::interp::sound
