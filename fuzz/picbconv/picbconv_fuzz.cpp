// Any bytes as a picture's vectors: the interpreter ends (with or without a
// message), keeps its planes at 320 x 190 and records at most 1000
// segments.
#include <cstdint>
#include <cstdlib>

#include "convert/vectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel::convert;
    PicVectors run;
    run.record = true;
    (void)run.Run(data, size);
    const size_t plane = static_cast<size_t>(kPicWidth) * kPicHeight;
    if (run.visual.size() != plane || run.priority.size() != plane || run.control.size() != plane) std::abort();
    if (run.segments.size() > kMaxSegments) std::abort();
    return 0;
}
