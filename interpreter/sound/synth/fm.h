// The FM driver: nine two-operator voices on the OPL3 emulator of the
// host's adplug library (its Nuked core), driven through the chip's
// registers. Each output channel 0-8 is one voice. Every program plays
// one built-in instrument for now (the FM patch resource is asked for
// and handed over, not yet read).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "mixer/mixer.h"
#include "server/driver.h"

class Copl;

namespace qel::interp::sound {

// One instrument: 13 operator parameters of the modulator, 13 of the
// carrier (key scale level, frequency multiple, feedback, attack, sustain
// level, sustaining envelope, decay, release, total level, amplitude
// modulation, vibrato, key scale rate, connection: 1 frequency modulation,
// 0 the two operators added), then the two waveform selects.
struct FmInstrument {
    std::array<uint8_t, 28> bytes{};
};
struct FmPatch {
    std::array<FmInstrument, 128> programs{};
    std::array<FmInstrument, 62> rhythm{};
    std::array<uint8_t, 62> rhythmNotes{};
    bool loaded = false;
};
// Patch 3 (with or without its two-byte file header); too short a patch
// gives every program the built-in instrument.
FmPatch ReadFmPatch(std::span<const uint8_t> patch);
FmInstrument BuiltInFmInstrument();

class FmDriver final : public SoundDriver, public qel::mixer::Voice {
public:
    static constexpr int kVoices = 9;
    FmDriver();
    ~FmDriver() override;

    PatchAnswer PatchRequest() override;
    InitAnswer Init(std::span<const uint8_t> patch) override;
    void Terminate() override;
    void Service() override {}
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

private:
    struct Voice {
        int note = -1;
        uint8_t velocity = 0, volume = 127;
        uint16_t bend = 0x2000;
    };
    void Key(int v, bool on);
    void Load(int v, const FmInstrument &ins);
    FmPatch patch_;
    std::array<uint8_t, kVoices> carrierLevel_{};  // the instrument's total level
    void Level(int v);
    std::unique_ptr<Copl> chip_;
    std::array<Voice, kVoices> voices_{};
    std::vector<short> buf_;
    uint8_t master_ = 15, reverb_ = 0, on_ = 1;
};

}  // namespace qel::interp::sound
