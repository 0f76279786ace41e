// A three-voice square-wave sound chip with a noise voice: 10-bit tone
// periods counted from a 3.579545 MHz clock divided by 32, 4-bit
// attenuation in 2 dB steps (15 is silence).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::interp::sound {

class Psg {
public:
    static constexpr double kClockHz = 3579545.0;
    static constexpr int kTones = 3;

    // The period register for a frequency (1-1023).
    static uint16_t PeriodFor(double hz);
    static double FrequencyOf(uint16_t period) { return kClockHz / (32.0 * period); }

    void SetPeriod(int voice, uint16_t period);   // voice 0-2
    void SetAttenuation(int voice, uint8_t att);  // voice 0-3 (3 = noise)
    void SetNoise(bool white, uint8_t rate);      // rate 0-3 (3: voice 2's period)
    uint16_t period(int voice) const { return period_[size_t(voice)]; }
    uint8_t attenuation(int voice) const { return att_[size_t(voice)]; }

    // Adds `frames` mono samples at `rate` Hz into out[i * stride], scaled
    // by `gain` (full scale of one voice).
    void Mix(float *out, int frames, int stride, int rate, float gain);

private:
    std::array<uint16_t, kTones> period_{1, 1, 1};
    std::array<uint8_t, 4> att_{15, 15, 15, 15};
    std::array<double, kTones> phase_{};
    bool white_ = true;
    uint8_t noiseRate_ = 0;
    double noisePhase_ = 0;
    uint16_t lfsr_ = 0x4000;
    bool noiseOut_ = false;
};

}  // namespace qel::interp::sound
