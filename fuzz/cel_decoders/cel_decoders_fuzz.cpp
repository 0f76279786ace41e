// Any bytes through each cel decoder. Byte 0 picks the decoder, bytes 1-2
// the width and height (1-64), byte 3 the control-stream size; the rest is
// the data. A decoder fills the cel or stops through Fatal; it never reads
// or writes outside its buffers.
#include <cstdint>
#include <vector>

#include "art/compress.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    qel::art::SetFatalHook(Throw);
    const int which = data[0] % 6;
    const int w = data[1] % 64 + 1, h = data[2] % 64 + 1;
    const uint32_t control = data[3];
    // An exact-size copy, so reads past the end are caught by the sanitizers.
    const std::vector<uint8_t> body(data + 4, data + size);
    qel::art::FarBlk block;
    block.Init(w, h, 1);
    try {
        qel::art::LineTable out(block, true);
        switch (which) {
            case 0: qel::art::Expand256A(body.data(), body.size(), out, 255); break;
            case 1: qel::art::Expand16A(body.data(), body.size(), out); break;
            case 2: qel::art::ExpandNew256(body.data(), body.size(), control, out, 255); break;
            case 3: qel::art::ExpandNew256Y(body.data(), body.size(), control, out, 255); break;
            case 4: qel::art::ExpandMac256(body.data(), body.size(), control, out, 255); break;
            default: {
                const std::vector<uint8_t> single = qel::art::ReAssemble256(body.data(), body.size(), control);
                qel::art::Expand256A(single.data(), single.size(), out, 255);
                break;
            }
        }
    } catch (const Stop &) {}
    qel::art::SetFatalHook(nullptr);
    return 0;
}
