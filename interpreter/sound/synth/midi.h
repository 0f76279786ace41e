// The General MIDI driver: a FluidSynth synthesiser loaded with a General
// MIDI SoundFont, rendered into the mixer (not through FluidSynth's own
// audio output). Controllers 75 and 78 belong to the sound server and are
// not passed on; reverb 0-10 sets the synthesiser's reverb, the master
// volume 0-15 its gain.
#pragma once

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

private:
    struct Fluid;
    std::string font_;
    std::unique_ptr<Fluid> fluid_;
    void *synth_ = nullptr;
    std::vector<float> left_, right_;
    uint8_t master_ = 15, reverb_ = 0, on_ = 1;
};

}  // namespace qel::interp::sound
