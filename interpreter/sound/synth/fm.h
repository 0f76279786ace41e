// The FM driver: two-operator voices on the OPL3 emulator of the host's
// adplug library (its Nuked core), driven through the chip's registers.
// Each output channel 0-8 is one voice of the chip's first register bank
// and plays its program's instrument; the rhythm channel (9) plays its
// notes on the nine voices of the second bank, each key its own rhythm
// instrument at the instrument's own note (docs/sound.md).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "mixer/mixer.h"
#include "server/driver.h"

class Copl;

namespace qel::interp::sound {

// The rhythm instrument a key on the rhythm channel plays: keys 35-96 are
// instruments 0-61; other keys have none (-1).
inline constexpr int kFirstRhythmKey = 35;
int RhythmInstrumentOf(uint8_t key);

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
// gives every program the built-in instrument and every rhythm key the
// built-in rhythm instrument at the key's own note.
FmPatch ReadFmPatch(std::span<const uint8_t> patch);
FmInstrument BuiltInFmInstrument();
FmInstrument BuiltInFmRhythm();
// The rhythm instrument a key on the rhythm channel plays: keys 35-96 are
// instruments 0-61; other keys have none (-1).

class FmDriver final : public SoundDriver, public qel::mixer::Voice {
public:
    static constexpr int kVoices = 9;        // melodic: output channels 0-8
    static constexpr int kRhythmVoices = 9;  // the rhythm channel's notes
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

    // The rhythm voice that sounds `key` (-1: none), for tests.
    int RhythmVoiceOf(uint8_t key) const;

private:
    // Voices 0-8 are the melodic channels', 9-17 the rhythm notes'.
    static constexpr int kChipVoices = kVoices + kRhythmVoices;
    struct Voice {
        int note = -1;  // the note sounding (the key's instrument note for rhythm)
        uint8_t velocity = 0, volume = 127;
        uint16_t bend = 0x2000;
        int key = -1;        // a rhythm voice: the key it sounds
        uint32_t stamp = 0;  // a rhythm voice: when it was last keyed on or off
    };
    void Key(int v, bool on);
    void Load(int v, const FmInstrument &ins);
    void Write(int v, int reg, int value);  // reg of voice v's bank
    void Level(int v);
    void RhythmOn(uint8_t key, uint8_t velocity);
    void RhythmOff(int key);  // -1: every rhythm note
    void Silence(int v);
    FmPatch patch_;
    std::array<uint8_t, kChipVoices> carrierLevel_{};  // the instrument's total level
    std::unique_ptr<Copl> chip_;
    std::array<Voice, kChipVoices> voices_{};
    uint8_t rhythmVolume_ = 127;
    uint32_t clock_ = 0;
    std::vector<short> buf_;
    uint8_t master_ = 15, reverb_ = 0, on_ = 1;
};

}  // namespace qel::interp::sound
