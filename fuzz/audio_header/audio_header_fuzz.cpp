// Random bytes through the audio header reader and the format detection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/format.h"

// Runs the header reader, then format detection on the same info, and aborts if an accepted or
// detected data range leaves the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::audio::MemorySource src({data, size});
    qel::audio::AudioInfo info;
    qel::audio::Refusal why;
    if (qel::audio::ReadAudioHeader(src, info, &why)) {
        if (info.dataOffset > size || info.dataLength > size - info.dataOffset) std::abort();
        if (info.headerLength < 11) std::abort();
    }
    // Detection runs even after a refusal, so it must cope with whatever the reader left in info.
    qel::audio::Kind k = qel::audio::DetectFormat(src, info, 11025, 0, &why);
    if (info.dataOffset > size || info.dataLength > size - info.dataOffset) std::abort();
    if (k == qel::audio::Kind::Raw && info.dataLength != size) std::abort();
    return 0;
}
