// The 4-bit delta code over 8-bit unsigned samples: two codes per byte,
// high nibble first; code c < 8 adds step c to the prediction, c >= 8
// subtracts step 15 - c, modulo 256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "formats/audio.h"

namespace qel::audio {

using DeltaSteps = std::array<uint8_t, 8>;

// Decodes n code bytes into 2n samples, carrying the prediction.
void DeltaDecode(const DeltaSteps &steps, const uint8_t *in, size_t n, uint8_t *out, uint8_t &prediction);

// The encoder: for each sample the step that brings the prediction
// nearest to it. By default a step is never taken when it would carry the
// prediction past 0 or 255 (the decoder's arithmetic wraps, so such a step
// is a full-scale click); `wrapAtRails` restores the older choice of the
// largest step modulo 256 when no step reaches the sample.
class DeltaEncoder {
public:
    explicit DeltaEncoder(const DeltaSteps &steps = formats::kDefaultDeltaSteps, bool wrapAtRails = false);

    // Encodes n samples; writes the finished bytes to out (at most
    // (n + 1) / 2 + 1) and returns their count. A trailing half byte waits
    // for the next call or Finish().
    size_t Encode(const uint8_t *in, size_t n, uint8_t *out);
    // The pending half byte (low nibble 0), if there is one.
    bool Finish(uint8_t &last);
    // One sample, without the table (the rule itself); returns the code and
    // updates the prediction.
    static uint8_t Step(const DeltaSteps &steps, bool wrapAtRails, uint8_t &prediction, uint8_t sample);

    // Starts a new sample: prediction 0x80, no pending half byte.
    void Reset() {
        prediction_ = formats::kDeltaStartPrediction;
        half_ = false;
        pending_ = 0;
    }
    uint8_t Prediction() const { return prediction_; }

private:
    // (prediction << 8 | sample) -> code << 8 | next prediction
    std::unique_ptr<uint16_t[]> table_;
    uint8_t prediction_ = formats::kDeltaStartPrediction;
    bool half_ = false;
    uint8_t pending_ = 0;
};

// Reads a step table from the text of a delta file: eight decimal numbers
// separated by anything that is not a digit; the eighth must be followed
// by at least one more character. False when the text does not hold them.
bool ParseDeltaText(std::string_view text, DeltaSteps &steps);

}  // namespace qel::audio
