// Any bytes as 256A lines (the first two bytes are the width and height):
// the check and the decoder agree; data the check passes decode without
// stopping, data it refuses stop the decoder.
#include <cstdint>
#include <cstdlib>

#include "art/celb.h"
#include "art/compress.h"
#include "convert/olda256.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel;
    if (size < 2) return 0;
    const unsigned w = data[0] % 64 + 1, h = data[1] % 16 + 1;
    const bool valid = convert::Valid256A(data + 2, size - 2, w, h);
    art::SetFatalHook(Throw);
    bool stopped = false;
    try {
        art::CelB out(w, h, 256);
        art::LineTable rows(*out.Buffer(), true);
        art::Expand256A(data + 2, size - 2, rows, 0);
    } catch (const Stop &) {
        stopped = true;
    }
    art::SetFatalHook(nullptr);
    if (stopped == valid) std::abort();
    return 0;
}
