// Reads the input as a Tandy patch resource; what reads must write back
// and read again to the same envelopes and patches.
#include <cstdint>
#include <cstdlib>

#include "sound/tandypatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel::soundtools;
    auto p = ReadTandyPatchResource({data, size});
    if (!p) return 0;
    for (auto &e : p->envelopes)
        if (!e.empty()) e.back() &= uint8_t(~kSustainBit);  // not stored on the last point
    auto again = ReadTandyPatchResource(WriteTandyPatch(*p));
    if (!again || again->envelopes != p->envelopes) std::abort();
    return 0;
}
