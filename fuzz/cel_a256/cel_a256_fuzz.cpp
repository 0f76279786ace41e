// Any bytes as an old 256-colour cel file: the cel loads or answers a
// message; a loaded cel expands without stopping, saves and loads back with
// the same pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../scratch.h"
#include "convert/olda256.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

std::vector<uint8_t> Pixels(qel::convert::CelA256 &c) {
    std::vector<uint8_t> px;
    for (int y = 0; y < c.yDim; ++y)
        if (const uint8_t *row = c[y]) px.insert(px.end(), row, row + c.xDim);
    return px;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = qel::fuzz::ScratchFile("in"), out = qel::fuzz::ScratchFile("out");
    if (FILE *f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    qel::art::SetFatalHook(Throw);
    qel::convert::CelA256 c;
    if (!c.Load(in.c_str()) && uint64_t{c.xDim} * c.yDim <= (1u << 20)) {
        try {
            const auto before = Pixels(c);
            if (!c.Save(out.c_str())) {
                qel::convert::CelA256 back;
                if (back.Load(out.c_str())) std::abort();
                if (Pixels(back) != before) std::abort();
            }
        } catch (const Stop &) {
            std::abort();
        }
    }
    qel::art::SetFatalHook(nullptr);
    return 0;
}
