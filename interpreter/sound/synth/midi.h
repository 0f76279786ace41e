// The General MIDI driver: a FluidSynth synthesiser loaded with a General
// MIDI SoundFont, rendered into the mixer (not through FluidSynth's own
// audio output). It asks for patch 4 and applies it: the program map,
// transposes, volume adjusts and velocity tables per program, the rhythm
// map and rhythm volume on channel 9, and the MIDI bytes at its end, sent
// when the driver starts. Controllers 75 and 78 belong to the sound server
// and are not passed on; reverb 0-10 sets the synthesiser's reverb, the
// master volume 0-15 its gain.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "server/driver.h"

namespace qel::interp::sound {

// Where the General MIDI SoundFont is looked for when the driver file
// names none: QEL_SOUNDFONT, then the free font of the Debian package.
std::string DefaultSoundFont();

// Patch 4 as the driver reads it (with or without its two-byte file
// header). A patch too short for its tables leaves every map the identity.
struct MidiPatch {
    std::array<uint8_t, 128> program{};  // the General MIDI program, 255 none
    std::array<int8_t, 128> transpose{};
    std::array<int8_t, 128> volume{};
    std::array<uint8_t, 128> rhythm{};  // the note for each rhythm key, 255 none
    int8_t rhythmVolume = 0;
    std::array<uint8_t, 128> table{};                    // velocity table per program
    std::array<std::array<uint8_t, 128>, 4> velocity{};  // entry 0 is 0
    std::vector<uint8_t> midi;                           // sent at the start
    bool loaded = false;
};
MidiPatch ReadMidiPatch(std::span<const uint8_t> patch);

class MidiDriver final : public SoundDriver, public qel::mixer::Voice {
public:
    explicit MidiDriver(std::string soundFont = DefaultSoundFont());
    ~MidiDriver() override;

    PatchAnswer PatchRequest() override;
    // Fails (0xFFFF) when the synthesiser or its SoundFont cannot be loaded.
    InitAnswer Init(std::span<const uint8_t> patch) override;
    void Terminate() override;
    void Service() override {}
    void NoteOff(uint8_t ch, uint8_t note, uint8_t velocity) override;
    void NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) override;
    void PolyTouch(uint8_t ch, uint8_t note, uint8_t pressure) override;
    void Controller(uint8_t ch, uint8_t controller, uint8_t value) override;
    void Program(uint8_t ch, uint8_t program) override;
    void ChannelTouch(uint8_t ch, uint8_t pressure) override;
    void PitchBend(uint8_t ch, uint16_t bend) override;
    uint16_t Reverb(uint8_t reverb) override;
    uint16_t MasterVolume(uint8_t volume) override;
    uint16_t SoundOn(uint8_t on) override;

    void Mix(float *out, int frames) override;
    bool started() const { return synth_ != nullptr; }
    const MidiPatch &patch() const { return patch_; }
    // What was sent to the synthesiser last (for tests): program, note
    // and velocity of the last note on, channel volume.
    struct Sent {
        int program = -1, note = -1, velocity = -1, volume = -1;
    };
    const Sent &sent(int ch) const { return sent_[size_t(ch & 15)]; }

private:
    void SendVolume(uint8_t ch);
    void SendMidi(std::span<const uint8_t> bytes);
    MidiPatch patch_;
    std::array<uint8_t, 16> program_{};
    std::array<uint8_t, 16> volume_{};
    std::array<std::array<int16_t, 128>, 16> playing_{};  // the note sent for each note held, -1 none
    std::array<Sent, 16> sent_{};
    struct Fluid;
    std::string font_;
    std::unique_ptr<Fluid> fluid_;
    void *synth_ = nullptr;
    std::vector<float> left_, right_;
    uint8_t master_ = 15, reverb_ = 0, on_ = 1;
};

}  // namespace qel::interp::sound
