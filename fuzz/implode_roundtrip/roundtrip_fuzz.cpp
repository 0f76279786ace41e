// Any input implodes and explodes back to itself in both literal modes and
// every dictionary size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/implode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel::compress;
    std::vector<uint8_t> packed, back(size);
    for (LiteralMode mode : {LiteralMode::Binary, LiteralMode::Ascii}) {
        for (unsigned dict : {1024u, 2048u, 4096u}) {
            if (Implode({data, size}, mode, dict, packed) != Result::Ok) abort();
            size_t n = 0;
            if (Explode(packed, back, &n) != Result::Ok || n != size) abort();
            if (size && std::memcmp(back.data(), data, size) != 0) abort();
        }
    }
    return 0;
}
