// Any bytes as one of the old 16-colour files: the bitmap, the old cel
// file and the old view file. Each loader either loads or returns a
// message (corrupt cel data stop through Fatal, caught here); a loaded cel
// decodes within its size and counts never pass 16.
#include <cstdint>
#include <cstdio>
#include <string>

#include "../scratch.h"
#include "art/bit16.h"
#include "art/viewa16.h"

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
        qel::art::Bit16 b;
        b.Load(path.c_str());
    } catch (const Stop &) {}
    try {
        qel::art::CelA16 c;
        if (!c.Load(path.c_str()) && static_cast<size_t>(c.xDim) * c.yDim <= (1u << 20)) c.Expand();
    } catch (const Stop &) {}
    try {
        qel::art::ViewA16 v;
        if (!v.Load(path.c_str())) {
            if (v.LoopCount() > qel::art::MAXLOOPS1) std::abort();
            for (int i = 0; i < v.LoopCount(); ++i) {
                if (v[i].CelCount() > qel::art::MAXCELS1) std::abort();
                for (int k = 0; k < v[i].CelCount(); ++k)
                    if (static_cast<size_t>(v[i][k].xDim) * v[i][k].yDim <= (1u << 20)) v[i][k].Expand();
            }
        }
    } catch (const Stop &) {}
    qel::art::SetFatalHook(nullptr);
    return 0;
}
