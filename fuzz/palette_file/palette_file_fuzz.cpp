// Any bytes as a palette, view or picture file: the palette loaders either
// load something or return a message; counts in the file never reach
// outside the palette arrays, and what a loaded palette saves loads again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "../scratch.h"
#include "art/multpal.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::art::SetFatalHook(Throw);
    const std::string path = qel::fuzz::ScratchFile("input");
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        qel::art::MultPalB m;
        const bool loaded = !m.Load(path.c_str());
        if (m.Count() > qel::art::kMaxPalettes) std::abort();
        (void)m.SizeOfWrite();
        // What a loaded list saves loads again, as large.
        if (loaded) {
            const std::string out = path + ".out";
            if (!m.Save(out.c_str())) {
                qel::art::MultPalB back;
                if (back.Load(out.c_str())) std::abort();
                if (back.Count() != m.Count() || back.SizeOfWrite() != m.SizeOfWrite()) std::abort();
            }
            std::remove(out.c_str());
        }
    } catch (const Stop &) {}
    try {
        qel::art::PaletteB p;
        const bool loaded = !p.Load(path.c_str());
        if (p.Ncycles() > qel::art::kMaxCycles) std::abort();
        // And so does a single palette.
        if (loaded) {
            const std::string out = path + ".out";
            if (!p.Save(out.c_str())) {
                qel::art::PaletteB back;
                if (back.Load(out.c_str())) std::abort();
                if (back.SizeOfWrite() != p.SizeOfWrite() || back.Ncycles() != p.Ncycles()) std::abort();
            }
            std::remove(out.c_str());
        }
    } catch (const Stop &) {}
    try {
        qel::art::PaletteA a;
        a.Load(path.c_str());
    } catch (const Stop &) {}
    qel::art::SetFatalHook(nullptr);
    return 0;
}
