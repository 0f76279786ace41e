#include "synth/midi.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>

#include "formats/sound.h"

namespace qel::interp::sound {

namespace fs = qel::formats::sound;

struct MidiDriver::Fluid {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    ~Fluid() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {
fluid_synth_t *S(void *p) { return static_cast<fluid_synth_t *>(p); }
// FluidSynth's own messages stay out of the game's terminal.
void Quiet(int, const char *, void *) {}
}  // namespace

std::string DefaultSoundFont() {
    if (const char *f = std::getenv("QEL_SOUNDFONT"); f && *f) return f;
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

MidiDriver::MidiDriver(std::string soundFont) : font_(std::move(soundFont)) {}
MidiDriver::~MidiDriver() = default;

PatchAnswer MidiDriver::PatchRequest() {
    auto f = *fs::FactsOf(fs::kDeviceGeneralMidi);
    // The patch is asked for, not needed: a game without it plays the
    // General MIDI programs as they are.
    return {0xFF, f.voices, f.device};
}

InitAnswer MidiDriver::Init(std::span<const uint8_t>) {
    auto f = *fs::FactsOf(fs::kDeviceGeneralMidi);
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, Quiet, nullptr);
    fluid_ = std::make_unique<Fluid>();
    fluid_->settings = new_fluid_settings();
    if (!fluid_->settings) return {0xFFFF, 0, 0};
    fluid_settings_setnum(fluid_->settings, "synth.sample-rate", qel::mixer::kRate);
    fluid_settings_setint(fluid_->settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(fluid_->settings, "synth.polyphony", 128);
    fluid_->synth = new_fluid_synth(fluid_->settings);
    if (!fluid_->synth || fluid_synth_sfload(fluid_->synth, font_.c_str(), 1) == FLUID_FAILED) {
        fluid_.reset();
        return {0xFFFF, 0, 0};
    }
    synth_ = fluid_->synth;
    MasterVolume(master_);
    Reverb(0);
    return {0, f.lowChannel, f.highChannel};
}

void MidiDriver::Terminate() {
    if (synth_) fluid_synth_system_reset(S(synth_));
    synth_ = nullptr;
    fluid_.reset();
}

void MidiDriver::NoteOff(uint8_t ch, uint8_t note, uint8_t) {
    if (synth_) fluid_synth_noteoff(S(synth_), ch & 15, note & 127);
}
void MidiDriver::NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) {
    if (synth_ && on_) fluid_synth_noteon(S(synth_), ch & 15, note & 127, velocity & 127);
}
void MidiDriver::PolyTouch(uint8_t ch, uint8_t note, uint8_t pressure) {
    if (synth_) fluid_synth_key_pressure(S(synth_), ch & 15, note & 127, pressure & 127);
}
void MidiDriver::Controller(uint8_t ch, uint8_t controller, uint8_t value) {
    if (!synth_ || controller == fs::kCtlVoices || controller == fs::kCtlSounding) return;
    fluid_synth_cc(S(synth_), ch & 15, controller & 127, value & 127);
}
void MidiDriver::Program(uint8_t ch, uint8_t program) {
    if (synth_) fluid_synth_program_change(S(synth_), ch & 15, program & 127);
}
void MidiDriver::ChannelTouch(uint8_t ch, uint8_t pressure) {
    if (synth_) fluid_synth_channel_pressure(S(synth_), ch & 15, pressure & 127);
}
void MidiDriver::PitchBend(uint8_t ch, uint16_t bend) {
    if (synth_) fluid_synth_pitch_bend(S(synth_), ch & 15, std::min<int>(bend, 0x3FFF));
}

uint16_t MidiDriver::Reverb(uint8_t reverb) {
    if (reverb == kQuery) return reverb_;
    reverb_ = std::min<uint8_t>(reverb, 10);
    if (synth_) {
        fluid_synth_reverb_on(S(synth_), -1, reverb_ > 0);
        fluid_synth_set_reverb_group_roomsize(S(synth_), -1, 0.1 + 0.08 * reverb_);
        fluid_synth_set_reverb_group_level(S(synth_), -1, 0.09 * reverb_);
    }
    return reverb_;
}

uint16_t MidiDriver::MasterVolume(uint8_t volume) {
    if (volume == kQuery) return master_;
    master_ = std::min<uint8_t>(volume, 15);
    if (synth_) fluid_synth_set_gain(S(synth_), 0.6f * master_ / 15.0f);
    return master_;
}

uint16_t MidiDriver::SoundOn(uint8_t on) {
    if (on == kQuery) return on_;
    on_ = on ? 1 : 0;
    if (!on_ && synth_)
        for (int ch = 0; ch < 16; ++ch) fluid_synth_all_notes_off(S(synth_), ch);
    return on_;
}

void MidiDriver::Mix(float *out, int frames) {
    if (!synth_) return;
    left_.assign(size_t(frames), 0.0f);
    right_.assign(size_t(frames), 0.0f);
    fluid_synth_write_float(S(synth_), frames, left_.data(), 0, 1, right_.data(), 0, 1);
    for (int i = 0; i < frames; ++i) {
        out[2 * i] += left_[size_t(i)];
        out[2 * i + 1] += right_[size_t(i)];
    }
}

}  // namespace qel::interp::sound
