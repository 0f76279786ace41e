/*
 * Plays one note per channel on a square-wave chip, shaped by the program's envelope. Service
 * moves each sounding note one envelope point on per call, so its call rate sets the envelope's
 * speed. Handlers change a voice's state and Update turns that state into the chip's attenuation
 * and period; a note of -1 means the voice is silent.
 */
#include "synth/tandy.h"

#include <algorithm>
#include <cmath>

#include "formats/sound.h"

namespace qel::interp::sound {

namespace fs = qel::formats::sound;

std::array<Envelope, 128> ReadTandyPatch(std::span<const uint8_t> patch) {
    std::array<Envelope, 128> out;
    // The fallback is one full-amplitude point that is also the sustain point: the note holds at
    // full level and stops on release.
    for (auto &e : out) e = {{15}, 0};
    if (patch.size() >= 2 && patch[0] == 0x89 && patch[1] == 0x00) patch = patch.subspan(2);
    if (patch.size() < 256) return out;
    for (int p = 0; p < 128; ++p) {
        // The patch starts with 128 offsets, low byte first. An offset below 256 would point into
        // this table, so that program keeps the fallback.
        size_t off = size_t(patch[size_t(2 * p)] | (patch[size_t(2 * p + 1)] << 8));
        if (off < 256) continue;
        Envelope e;
        // Each pair is an amplitude and a run of that many extra points; run 0xFE marks the
        // sustain point, and amplitude byte 0xFF ends the list. 0F 02 0A FE 05 00 FF gives 15 15
        // 15 10 5 with sustain at 3.
        for (size_t i = off; i + 1 < patch.size() && patch[i] != 0xFF && e.points.size() < 4096; i += 2) {
            uint8_t amp = patch[i] & 0x0F, run = patch[i + 1];
            if (run == 0xFE) {
                e.sustain = int(e.points.size());
                e.points.push_back(amp);
            } else {
                e.points.insert(e.points.end(), size_t(run) + 1, amp);
            }
        }
        out[size_t(p)] = std::move(e);
    }
    return out;
}

PatchAnswer TandyDriver::PatchRequest() {
    auto f = *fs::FactsOf(fs::kDeviceTandy);
    return {f.patch, f.voices, f.device};
}

InitAnswer TandyDriver::Init(std::span<const uint8_t> patch) {
    envelopes_ = ReadTandyPatch(patch);
    auto f = *fs::FactsOf(fs::kDeviceTandy);
    return {0, f.lowChannel, f.highChannel, f.rhythmChannel};
}

void TandyDriver::Terminate() {
    for (int v = 0; v < kVoices; ++v) {
        voices_[size_t(v)].note = -1;
        chip_.SetAttenuation(v, 15);
    }
}

void TandyDriver::Update(int v) {
    Voice &s = voices_[size_t(v)];
    if (s.note < 0 || !on_) {
        chip_.SetAttenuation(v, 15);
        return;
    }
    const Envelope &e = envelopes_[s.program & 0x7F];
    // The point can lie past the end when the envelope is empty or a program change brought a
    // shorter one; that counts as silence.
    int amp = s.point < int(e.points.size()) ? e.points[size_t(s.point)] : 0;
    // Loudness: the envelope's amplitude, the velocity, the channel volume
    // and the master volume, on the chip's 2 dB attenuation steps.
    double level = amp / 15.0 * (s.velocity / 127.0) * (s.volume / 127.0) * (master_ / 15.0);
    // Zero is handled first because its logarithm is minus infinity. A level of 0.5 is 6 dB down,
    // which gives attenuation 3.
    int att = level <= 0 ? 15 : std::clamp(int(std::lround(-20.0 * std::log10(level) / 2.0)), 0, 15);
    chip_.SetAttenuation(v, uint8_t(att));
    // Note 69 is 440 Hz and the bend spans two semitones each way: 0x3000 raises the pitch by one.
    double semis = s.note - 69 + (int(s.bend) - 0x2000) / 8192.0 * 2.0;
    chip_.SetPeriod(v, Psg::PeriodFor(440.0 * std::pow(2.0, semis / 12.0)));
}

void TandyDriver::Service() {
    for (int v = 0; v < kVoices; ++v) {
        Voice &s = voices_[size_t(v)];
        if (s.note < 0) continue;
        const Envelope &e = envelopes_[s.program & 0x7F];
        // A held note waits at its sustain point; a released one moves on. With five points and
        // sustain at 3, release leads to point 4, and the next call ends the note.
        if (!(s.held && s.point == e.sustain)) ++s.point;
        if (s.point >= int(e.points.size())) {
            if (e.sustain < 0 && !e.points.empty() && s.held) {
                s.point = int(e.points.size()) - 1;  // no sustain point: the last one lasts the note
            } else {
                s.note = -1;
            }
        }
        Update(v);
    }
}

void TandyDriver::NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) {
    if (ch >= kVoices) return;
    if (velocity == 0) return NoteOff(ch, note, 0);
    Voice &s = voices_[ch];
    s.note = note;
    s.velocity = velocity;
    s.point = 0;
    s.held = true;
    Update(ch);
}

void TandyDriver::NoteOff(uint8_t ch, uint8_t note, uint8_t) {
    if (ch >= kVoices) return;
    Voice &s = voices_[ch];
    // A late release of an earlier note must not cut off the one that replaced it.
    if (s.note != note) return;
    s.held = false;
    const Envelope &e = envelopes_[s.program & 0x7F];
    if (e.sustain < 0 || s.point >= int(e.points.size()) - 1) s.note = -1;  // nothing after the hold: silence
    Update(ch);
}

void TandyDriver::Controller(uint8_t ch, uint8_t controller, uint8_t value) {
    if (ch >= kVoices) return;
    Voice &s = voices_[ch];
    if (controller == fs::kCtlVolume) s.volume = value;
    if (controller == fs::kCtlAllNotesOff) s.note = -1;
    Update(ch);
}

void TandyDriver::Program(uint8_t ch, uint8_t program) {
    // Update is not called, so a sounding note takes up the new envelope, at its current point,
    // the next time its voice is updated.
    if (ch < kVoices) voices_[ch].program = program & 0x7F;
}

void TandyDriver::PitchBend(uint8_t ch, uint16_t bend) {
    if (ch >= kVoices) return;
    voices_[ch].bend = bend;
    Update(ch);
}

uint16_t TandyDriver::Reverb(uint8_t reverb) {
    if (reverb != kQuery) reverb_ = std::min<uint8_t>(reverb, 10);
    return reverb_;
}

uint16_t TandyDriver::MasterVolume(uint8_t volume) {
    if (volume != kQuery) {
        master_ = std::min<uint8_t>(volume, 15);
        for (int v = 0; v < kVoices; ++v) Update(v);
    }
    return master_;
}

uint16_t TandyDriver::SoundOn(uint8_t on) {
    if (on != kQuery) {
        on_ = on ? 1 : 0;
        // Turning sound off silences the chip but keeps the notes. Service goes on moving their
        // envelopes, so notes that have not ended are heard again when sound returns.
        for (int v = 0; v < kVoices; ++v) Update(v);
    }
    return on_;
}

void TandyDriver::Mix(float *out, int frames) {
    std::vector<float> mono(size_t(frames), 0.0f);
    // With a quarter of full scale each, the four chip voices together stay within 1.0.
    chip_.Mix(mono.data(), frames, 1, qel::mixer::kRate, 0.25f);
    for (int i = 0; i < frames; ++i) {
        out[2 * i] += mono[size_t(i)];
        out[2 * i + 1] += mono[size_t(i)];
    }
}

}  // namespace qel::interp::sound
