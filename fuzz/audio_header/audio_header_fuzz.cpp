// Random bytes through the audio header reader and the format detection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    audio::MemorySource src({data, size});
    audio::AudioInfo info;
    audio::Refusal why;
    if (audio::ReadAudioHeader(src, info, &why)) {
        if (info.dataOffset > size || info.dataLength > size - info.dataOffset) std::abort();
        if (info.headerLength < 11) std::abort();
    }
    audio::Kind k = audio::DetectFormat(src, info, 11025, 0, &why);
    if (info.dataOffset > size || info.dataLength > size - info.dataOffset) std::abort();
    if (k == audio::Kind::Raw && info.dataLength != size) std::abort();
    return 0;
}
