// Audio index reader: any text is parsed or refused, never a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "message/audioidx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<qel::message::AudioIndexEntry> entries;
    std::string error;
    qel::message::ParseAudioIndex(std::string_view(reinterpret_cast<const char *>(data), size), "FUZZ.IDX", entries,
                                  error);
    return 0;
}
