// Random WAVE files through the ADPCM format checks, the block decoder and
// the conversion the installation decompressors apply to a sample.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/adpcm.h"
#include "audio/format.h"
#include "audio/install.h"

using namespace qel::audio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MemorySource src({data, size});
    AudioInfo info;
    if (ReadWaveHeader(src, info)) {
        AdpcmFormat f;
        if (ReadAdpcmFormat(src, info, f, nullptr)) {
            std::vector<int16_t> out;
            DecodeAdpcm(f, data + info.dataOffset, info.dataLength, out);
            const size_t blocks = (info.dataLength + f.blockAlign - 1) / f.blockAlign;
            if (out.size() > blocks * f.samplesPerBlock * f.channels) std::abort();
        }
    }
    std::vector<uint8_t> converted;
    ConvertSample(src, 0, size & 1, converted);
    return 0;
}
