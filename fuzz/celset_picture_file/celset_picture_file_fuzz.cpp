// Any bytes as a cel-set picture file: the picture either loads or answers
// a message; a loaded picture holds no more cels than its array, each
// sharing the picture's multi-palette, writes the same body again after a
// save and load, and its cels expand (or stop through Fatal).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../scratch.h"
#include "art/bufferfile.h"
#include "art/picc.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }
void Quiet(const char *) {}

std::vector<uint8_t> Body(qel::art::PicC &p) {
    qel::art::BufferFile f(size_t{1} << 24);
    p.Write(f);
    return f.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = qel::fuzz::ScratchFile("in"), out = qel::fuzz::ScratchFile("out");
    qel::art::SetFatalHook(Throw);
    qel::art::SetAlertHook(Quiet);
    if (FILE *f = std::fopen(in.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        qel::art::PicC p;
        if (!p.Load(in.c_str())) {
            if (p.CelCount() > p.Capacity()) std::abort();
            for (int i = 0; i < p.CelCount(); ++i)
                if (!p.GetCel(i) || p.GetCel(i)->mpaletteShr.get() != p.MPaletteShr().get()) std::abort();
            bool small = true;
            for (int i = 0; i < p.CelCount(); ++i) {
                unsigned w = 0, h = 0;
                p.GetCel(i)->GetDim(w, h);
                if (uint64_t{w} * h > (1u << 20)) small = false;
            }
            // Saving compresses every cel again, which expands it first.
            if (small) {
                try {
                    if (!p.Save(out.c_str(), static_cast<int>(size & 1))) {
                        qel::art::PicC back;
                        if (back.Load(out.c_str())) std::abort();
                        if (back.CelCount() != p.CelCount()) std::abort();
                        if (Body(back) != Body(p)) std::abort();
                        for (int i = 0; i < back.CelCount(); ++i) back.GetCel(i)->Expand();
                    }
                } catch (const Stop &) {}
            }
        }
    } catch (const Stop &) {}
    qel::art::SetAlertHook(nullptr);
    qel::art::SetFatalHook(nullptr);
    return 0;
}
