// Any bytes as a picture file: the picture either loads or answers a
// message; a loaded picture holds its vectors with ENDCODE behind them, at
// most one cel, writes the same resource again after a save and load, and
// its cel expands (or stops through Fatal).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../scratch.h"
#include "art/pic.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }
void Quiet(const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = qel::fuzz::ScratchFile("in"), out = qel::fuzz::ScratchFile("out");
    qel::art::SetFatalHook(Throw);
    qel::art::SetAlertHook(Quiet);
    if (FILE *f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        qel::art::PicB p;
        if (!p.Load(in.c_str())) {
            if (p.CelCount() > 1) std::abort();
            if (p.vectorSize && (p.vectorData.size() != p.vectorSize + 1u || p.vectorData.back() != qel::art::ENDCODE))
                std::abort();
            // Pairs read from the vectors stay on the screen.
            if (p.vectorSize >= 3) {
                int x = 0, y = 0;
                p.GetLongPair(p.vectorData.data(), x, y);
                if (x < 0 || y < 0 || x >= p.colortag.screenXdim || y >= p.colortag.screenYdim) {
                    if (p.colortag.screenXdim && p.colortag.screenYdim) std::abort();
                }
            }
            if (!p.Save(out.c_str(), static_cast<int>(size & 1))) {
                qel::art::PicB back;
                if (back.Load(out.c_str())) std::abort();
                if (back.vectorSize != p.vectorSize || back.CelCount() != p.CelCount()) std::abort();
            }
            if (qel::art::CelB *c = p.BkgCel()) {
                unsigned w = 0, h = 0;
                c->GetDim(w, h);
                if (uint64_t{w} * h <= (1u << 20)) {
                    try {
                        c->Expand();
                    } catch (const Stop &) {}
                }
            }
        }
    } catch (const Stop &) {}
    qel::art::SetAlertHook(nullptr);
    qel::art::SetFatalHook(nullptr);
    return 0;
}
