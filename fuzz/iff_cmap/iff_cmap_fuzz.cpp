// Any bytes as an LBM file: the colour map loader either takes at most 256
// colours or returns a message, and what it took writes back as a chunk of
// the size it announces.
#include <cstdint>
#include <cstdio>
#include <string>

#include "../scratch.h"
#include "art/cmap.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::art::SetFatalHook(Throw);
    const std::string path = qel::fuzz::ScratchFile("input");
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        qel::art::Cmap m;
        if (!m.Load(path.c_str())) {
            if (m.NColorsRead() < 0 || m.NColorsRead() > 256) std::abort();
            if (m.SizeOfWrite() != 8u + 3u * m.NColorsRead() + (3u * m.NColorsRead() & 1u)) std::abort();
        }
    } catch (const Stop &) {}
    qel::art::SetFatalHook(nullptr);
    return 0;
}
