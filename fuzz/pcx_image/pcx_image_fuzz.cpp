// Any bytes as a PCX file: the reader answers a message, or an image of at
// most kMaxImagePixels pixels whose written file reads back as the same
// pixels and colours.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "art/bufferfile.h"
#include "convert/pcx.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

std::vector<uint8_t> Pixels(qel::convert::Pcx &p) {
    std::vector<uint8_t> out;
    if (!p.Buffer()) return out;
    qel::art::LineTable t(*p.Buffer(), false);
    for (int y = 0; y < t.Height(); ++y) out.insert(out.end(), t[y], t[y] + t.Width());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel;
    art::SetFatalHook(Throw);
    try {
        convert::Pcx p;
        art::MemoryFile in(data, size);
        const char *t = p.LoadOpenedFile(in);
        in.error.Clear();
        if (!t) {
            unsigned w = 0, h = 0;
            p.GetDim(w, h);
            if (w == 0 || h == 0 || uint64_t{w} * h > convert::kMaxImagePixels || !p.Buffer()) std::abort();
            art::BufferFile out(size_t{w} * h * 2 + 2u * h + 1024);
            p.Write(out);
            if (out.error.Test()) std::abort();
            convert::Pcx q;
            art::MemoryFile back(out.Data().data(), out.Data().size());
            if (q.LoadOpenedFile(back)) std::abort();
            if (Pixels(q) != Pixels(p)) std::abort();
            for (int i = 0; i < 256; ++i)
                if (p.palette.Count() && p.palette[0].Flag(i) && !(q.palette[0][i] == p.palette[0][i])) std::abort();
        }
    } catch (const Stop &) {}
    art::SetFatalHook(nullptr);
    return 0;
}
