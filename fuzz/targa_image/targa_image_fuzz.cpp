// Any bytes as a Targa image: the reader answers a message, or an image
// whose pixel and transparency lists hold width x height entries.
#include <cstdint>
#include <cstdlib>

#include "convert/targa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::convert::Targa t;
    const char *e = t.Read(data, size);
    const size_t n = size_t{t.width} * t.height;
    if (e && (n || !t.pixels.empty())) std::abort();
    if (!e && (n == 0 || t.pixels.size() != n || t.transparent.size() != n)) std::abort();
    return 0;
}
