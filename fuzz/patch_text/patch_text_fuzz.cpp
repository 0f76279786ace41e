// Builds 4.PAT and 3.PAT from the input as their text (the INS files all
// read as one small instrument): either a patch of the right size or a
// message, never both.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sound/patchtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel::soundtools;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    Built m = BuildMidiPatch(text, {data, size});
    if (m.error.empty() == m.bytes.empty()) std::abort();
    if (!m.bytes.empty() && m.bytes.size() != kMidiPatchTables + size) std::abort();
    auto read = [](const std::string &name, std::vector<uint8_t> &bytes) {
        if (name.size() % 3 == 0) return false;
        bytes.assign(name.size() % 3 == 1 ? 58 : 20, 7);
        return true;
    };
    Built f = BuildFmPatch(text, read);
    if (f.error.empty() == f.bytes.empty()) std::abort();
    if (!f.bytes.empty() && f.bytes.size() != kFmPatchSize) std::abort();
    return 0;
}
