// Random bytes through the AIFF chunk walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/format.h"

// Aborts when an accepted header places samples outside the input or gives a zero rate; a refused
// input simply passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::audio::MemorySource src({data, size});
    qel::audio::AudioInfo info;
    qel::audio::Refusal why;
    if (qel::audio::ReadAiffHeader(src, info, &why)) {
        // Comparing with the remainder avoids an overflowing sum.
        if (info.dataOffset > size || info.dataLength > size - info.dataOffset) std::abort();
        if (info.rate == 0) std::abort();
    }
    return 0;
}
