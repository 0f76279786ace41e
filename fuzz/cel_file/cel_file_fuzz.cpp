// Any bytes as a cel file: the cel either loads or answers a message; a
// loaded cel expands (or stops through Fatal), compresses and saves again,
// into a file that loads again with the cel's size and expands.
#include <cstdint>
#include <cstdio>
#include <string>

#include "../scratch.h"
#include "art/celb.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = qel::fuzz::ScratchFile("in"), out = qel::fuzz::ScratchFile("out");
    qel::art::SetFatalHook(Throw);
    if (FILE *f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        qel::art::CelB c;
        if (!c.Load(in.c_str())) {
            unsigned w = 0, h = 0;
            c.GetDim(w, h);
            if (uint64_t{w} * h <= (1u << 20)) {
                c.Expand();
                c.Compress(7);
                if (!c.Save(out.c_str())) {
                    qel::art::CelB back;
                    if (back.Load(out.c_str())) std::abort();
                    unsigned bw = 0, bh = 0;
                    back.GetDim(bw, bh);
                    if (bw != w || bh != h) std::abort();
                    back.Expand();
                }
            }
        }
    } catch (const Stop &) {}
    qel::art::SetFatalHook(nullptr);
    return 0;
}
