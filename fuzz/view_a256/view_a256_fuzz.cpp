// Any bytes as an old 256-colour view file: the view loads or answers a
// message; a loaded view expands without stopping, saves, and loads back
// with the same pixels.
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

std::vector<std::vector<uint8_t>> Pixels(qel::convert::ViewA256 &v) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < v.LoopCount(); ++i)
        for (int j = 0; j < v[i].CelCount(); ++j) {
            qel::convert::CelA256 &c = v[i][j];
            c.ExpandToRead();
            std::vector<uint8_t> px;
            for (int y = 0; y < c.yDim; ++y)
                if (const uint8_t *row = c[y]) px.insert(px.end(), row, row + c.xDim);
            out.push_back(px);
        }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = qel::fuzz::ScratchFile("in"), out = qel::fuzz::ScratchFile("out");
    if (FILE *f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    qel::art::SetFatalHook(Throw);
    qel::convert::ViewA256 v;
    if (!v.Load(in.c_str())) {
        try {
            const auto before = Pixels(v);
            if (!v.Save(out.c_str())) {
                qel::convert::ViewA256 back;
                if (back.Load(out.c_str())) std::abort();
                if (Pixels(back) != before) std::abort();
            }
        } catch (const Stop &) {
            std::abort();  // a loaded view never stops the program
        }
    }
    qel::art::SetFatalHook(nullptr);
    return 0;
}
