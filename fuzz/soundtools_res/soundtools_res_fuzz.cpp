// Reads the input as a sound file; what reads must write back to a file
// that reads again to the same model and the same bytes.
#include <cstdint>
#include <cstdlib>

#include "sound/soundres.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel::soundtools;
    auto res = ReadSoundFile({data, size});
    if (!res) return 0;
    (void)DumpSound(*res);
    if (!HasWriteableTracks(*res)) return 0;
    auto bytes = WriteSoundFile(*res);
    auto again = ReadSoundFile(bytes);
    if (!again || WriteSoundFile(*again) != bytes) std::abort();
    return 0;
}
