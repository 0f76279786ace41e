// Random bytes through the delta decoder, the encoder and the delta-table
// text reader. The first 8 bytes (when there are) are taken as steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "audio/delta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::audio::DeltaSteps steps = qel::formats::kDefaultDeltaSteps;
    qel::audio::ParseDeltaText(std::string_view(reinterpret_cast<const char *>(data), size), steps);
    if (size >= 8)
        for (size_t i = 0; i < 8; ++i) steps[i] = data[i];
    std::vector<uint8_t> out(2 * size);
    uint8_t p = qel::formats::kDeltaStartPrediction;
    qel::audio::DeltaDecode(steps, data, size, out.data(), p);

    qel::audio::DeltaEncoder enc(steps, size & 1);
    std::vector<uint8_t> codes(size / 2 + 2);
    size_t n = enc.Encode(data, size, codes.data());
    uint8_t last;
    if (enc.Finish(last)) codes[n++] = last;
    if (n != (size + 1) / 2) std::abort();
    // The decoder follows the encoder's prediction exactly.
    std::vector<uint8_t> back(2 * n);
    p = qel::formats::kDeltaStartPrediction;
    qel::audio::DeltaDecode(steps, codes.data(), n, back.data(), p);
    if (size && (size & 1) == 0 && back[size - 1] != enc.Prediction()) std::abort();
    return 0;
}
