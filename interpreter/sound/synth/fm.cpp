#include "synth/fm.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>

#include "formats/sound.h"

namespace qel::interp::sound {

namespace fs = qel::formats::sound;

namespace {
constexpr std::array<int, 9> kModulator = {0, 1, 2, 8, 9, 10, 16, 17, 18};
}  // namespace

FmDriver::FmDriver() = default;
FmDriver::~FmDriver() = default;

PatchAnswer FmDriver::PatchRequest() {
    auto f = *fs::FactsOf(fs::kDeviceFm);
    return {f.patch, f.voices, f.device};
}

InitAnswer FmDriver::Init(std::span<const uint8_t>) {
    auto f = *fs::FactsOf(fs::kDeviceFm);
    chip_ = std::make_unique<CNemuopl>(qel::mixer::kRate);
    chip_->init();
    chip_->write(0x01, 0x20);  // waveform selects on
    for (int v = 0; v < kVoices; ++v) {
        int m = kModulator[size_t(v)], c = m + 3;
        // The built-in instrument: a soft electric-piano-like pair.
        chip_->write(0x20 + m, 0x01);
        chip_->write(0x20 + c, 0x01);
        chip_->write(0x40 + m, 0x1A);
        chip_->write(0x60 + m, 0xF3);
        chip_->write(0x60 + c, 0xF2);
        chip_->write(0x80 + m, 0x24);
        chip_->write(0x80 + c, 0x45);
        chip_->write(0xE0 + m, 0x00);
        chip_->write(0xE0 + c, 0x00);
        chip_->write(0xC0 + v, 0x30 | 0x06);  // both outputs, feedback 3, FM
        Level(v);
    }
    return {0, f.lowChannel, f.highChannel};
}

void FmDriver::Terminate() {
    for (int v = 0; v < kVoices; ++v)
        if (chip_) Key(v, false);
}

void FmDriver::Level(int v) {
    if (!chip_) return;
    const Voice &s = voices_[size_t(v)];
    double level = (s.velocity / 127.0) * (s.volume / 127.0) * (master_ / 15.0);
    int tl = level <= 0 ? 63 : std::clamp(int(std::lround(-20.0 * std::log10(level) / 0.75)), 0, 63);
    chip_->write(0x40 + kModulator[size_t(v)] + 3, tl);
}

void FmDriver::Key(int v, bool on) {
    const Voice &s = voices_[size_t(v)];
    double semis = s.note - 69 + (int(s.bend) - 0x2000) / 8192.0 * 2.0;
    double hz = 440.0 * std::pow(2.0, semis / 12.0);
    int block = 0;
    double fnum = hz * double(1 << 20) / 49716.0;
    while (fnum >= 1024.0 && block < 7) {
        fnum /= 2;
        ++block;
    }
    int f = std::clamp(int(std::lround(fnum)), 0, 1023);
    chip_->write(0xA0 + v, f & 0xFF);
    chip_->write(0xB0 + v, (on ? 0x20 : 0) | (block << 2) | (f >> 8));
}

void FmDriver::NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) {
    if (ch >= kVoices || !chip_) return;
    if (velocity == 0) return NoteOff(ch, note, 0);
    Voice &s = voices_[ch];
    if (s.note >= 0) Key(ch, false);
    s.note = note;
    s.velocity = on_ ? velocity : 0;
    Level(ch);
    Key(ch, true);
}

void FmDriver::NoteOff(uint8_t ch, uint8_t note, uint8_t) {
    if (ch >= kVoices || !chip_ || voices_[ch].note != note) return;
    Key(ch, false);
    voices_[ch].note = -1;
}

void FmDriver::Controller(uint8_t ch, uint8_t controller, uint8_t value) {
    if (ch >= kVoices || !chip_) return;
    if (controller == fs::kCtlVolume) {
        voices_[ch].volume = value;
        Level(ch);
    } else if (controller == fs::kCtlAllNotesOff && voices_[ch].note >= 0) {
        Key(ch, false);
        voices_[ch].note = -1;
    }
}

void FmDriver::PitchBend(uint8_t ch, uint16_t bend) {
    if (ch >= kVoices || !chip_) return;
    voices_[ch].bend = bend;
    if (voices_[ch].note >= 0) Key(ch, true);
}

uint16_t FmDriver::Reverb(uint8_t reverb) {
    if (reverb != kQuery) reverb_ = std::min<uint8_t>(reverb, 10);
    return reverb_;
}

uint16_t FmDriver::MasterVolume(uint8_t volume) {
    if (volume != kQuery) {
        master_ = std::min<uint8_t>(volume, 15);
        for (int v = 0; v < kVoices; ++v) Level(v);
    }
    return master_;
}

uint16_t FmDriver::SoundOn(uint8_t on) {
    if (on != kQuery) {
        on_ = on ? 1 : 0;
        if (!on_)
            for (int v = 0; v < kVoices; ++v)
                if (chip_ && voices_[size_t(v)].note >= 0) {
                    Key(v, false);
                    voices_[size_t(v)].note = -1;
                }
    }
    return on_;
}

void FmDriver::Mix(float *out, int frames) {
    if (!chip_) return;
    buf_.assign(size_t(frames) * 2, 0);
    chip_->update(buf_.data(), frames);
    for (int i = 0; i < 2 * frames; ++i) out[i] += buf_[size_t(i)] / 32768.0f;
}

}  // namespace qel::interp::sound
