/*
 * Renders three square waves and a noise voice from register values. The setters clamp what they
 * store, so Mix can divide by a period and shift by the noise rate without checks. Phases and the
 * shift register persist between calls, which lets successive blocks join without a jump.
 */
#include "synth/psg.h"

#include <algorithm>
#include <cmath>

namespace qel::interp::sound {

namespace {
// Attenuation 10 is 20 dB, a factor of 0.1. Step 15 is exactly 0, which Mix tests for to skip a
// voice.
float Level(uint8_t att) { return att >= 15 ? 0.0f : float(std::pow(10.0, -2.0 * att / 20.0)); }
}  // namespace

uint16_t Psg::PeriodFor(double hz) {
    if (hz <= 0) return 1023;
    // 440 Hz gives 254.2, stored as 254, which sounds at about 440.4 Hz. Tones below about 109 Hz
    // all end at 1023.
    return uint16_t(std::clamp<long>(std::lround(kClockHz / (32.0 * hz)), 1, 1023));
}

void Psg::SetPeriod(int voice, uint16_t period) {
    if (voice >= 0 && voice < kTones) period_[size_t(voice)] = uint16_t(std::clamp<int>(period, 1, 1023));
}

void Psg::SetAttenuation(int voice, uint8_t att) {
    if (voice >= 0 && voice < 4) att_[size_t(voice)] = std::min<uint8_t>(att, 15);
}

void Psg::SetNoise(bool white, uint8_t rate) {
    white_ = white;
    noiseRate_ = rate & 3;
    // The register must not be 0, or its feedback would stay 0 for good.
    lfsr_ = 0x4000;
}

void Psg::Mix(float *out, int frames, int stride, int rate, float gain) {
    std::array<double, kTones> step{};
    std::array<float, 4> level{};
    for (int v = 0; v < kTones; ++v) step[size_t(v)] = FrequencyOf(period_[size_t(v)]) / rate;
    for (int v = 0; v < 4; ++v) level[size_t(v)] = Level(att_[size_t(v)]) * gain;
    // Rate 0 steps the noise at about 6991 Hz, and rates 1 and 2 halve that in turn.
    const double noiseHz = noiseRate_ == 3 ? FrequencyOf(period_[2]) : kClockHz / (32.0 * (16 << noiseRate_));
    const double noiseStep = noiseHz / rate;
    for (int i = 0; i < frames; ++i) {
        float s = 0;
        for (int v = 0; v < kTones; ++v) {
            if (level[size_t(v)] == 0) continue;
            double &p = phase_[size_t(v)];
            s += p < 0.5 ? level[size_t(v)] : -level[size_t(v)];
            p += step[size_t(v)];
            p -= std::floor(p);
        }
        if (level[3] != 0) {
            noisePhase_ += noiseStep;
            // Several noise steps can fall within one output sample.
            while (noisePhase_ >= 1.0) {
                noisePhase_ -= 1.0;
                uint16_t bit = white_ ? uint16_t((lfsr_ ^ (lfsr_ >> 1)) & 1) : uint16_t(lfsr_ & 1);
                lfsr_ = uint16_t((lfsr_ >> 1) | (bit << 14));
                noiseOut_ = lfsr_ & 1;
            }
            s += noiseOut_ ? level[3] : -level[3];
        }
        out[size_t(i) * size_t(stride)] += s;
    }
}

}  // namespace qel::interp::sound
