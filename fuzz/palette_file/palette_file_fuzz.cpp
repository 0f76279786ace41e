// Any bytes as a palette, view or picture file: the palette loaders either
// load something or return a message; counts in the file never reach
// outside the palette arrays.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "art/multpal.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

std::string Scratch() {
    static std::string path = [] {
        char templ[] = "/tmp/qelpalfuzz.XXXXXX";
        const int fd = mkstemp(templ);
        if (fd >= 0) close(fd);
        return std::string(templ);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::art::SetFatalHook(Throw);
    const std::string path = Scratch();
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        qel::art::MultPalB m;
        m.Load(path.c_str());
        if (m.Count() > qel::art::kMaxPalettes) std::abort();
        (void)m.SizeOfWrite();
    } catch (const Stop &) {}
    try {
        qel::art::PaletteB p;
        p.Load(path.c_str());
        if (p.Ncycles() > qel::art::kMaxCycles) std::abort();
    } catch (const Stop &) {}
    try {
        qel::art::PaletteA a;
        a.Load(path.c_str());
    } catch (const Stop &) {}
    qel::art::SetFatalHook(nullptr);
    return 0;
}
