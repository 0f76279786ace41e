// Any bytes as an ILBM file: the reader answers a message, or an image of
// 1 to 8 planes whose written file reads back as the same pixels and
// colours.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "art/bufferfile.h"
#include "convert/lbm.h"

namespace {

struct Stop {};
// Turns a fatal call into an exception, so it ends this input and not the process.
void Throw(const char *, int) { throw Stop{}; }

// Joins the rows from the top, `Width()` bytes each, so two images can be compared as plain
// vectors; no buffer gives an empty one.
std::vector<uint8_t> Pixels(qel::convert::Lbm &l) {
    std::vector<uint8_t> out;
    if (!l.Buffer()) return out;
    qel::art::LineTable t(*l.Buffer(), false);
    for (int y = 0; y < t.Height(); ++y) out.insert(out.end(), t[y], t[y] + t.Width());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel;
    art::SetFatalHook(Throw);
    try {
        convert::Lbm l;
        art::MemoryFile in(data, size);
        const char *t = l.LoadOpenedFile(in);
        in.error.Clear();
        if (!t) {
            unsigned w = 0, h = 0;
            l.GetDim(w, h);
            if (w == 0 || h == 0 || l.nPlanes < 1 || l.nPlanes > 8 || !l.Buffer()) std::abort();
            for (uint8_t p : Pixels(l))
                if (p >> l.nPlanes) std::abort();
            // Room for eight unpacked planes, the most accepted above, and 2048 bytes for
            // everything else.
            art::BufferFile out(size_t{convert::RowBytes(w)} * 8 * h + 2048);
            out.Write("FORM");
            out.Write68U32(l.FormSize());
            out.Write("ILBM");
            l.Write(out);
            // The announced size leaves out the 8 bytes of "FORM" and the size itself but counts
            // "ILBM".
            if (out.error.Test() || out.Data().size() != 8u + l.FormSize()) std::abort();
            convert::Lbm q;
            art::MemoryFile back(out.Data().data(), out.Data().size());
            if (q.LoadOpenedFile(back)) std::abort();
            if (Pixels(q) != Pixels(l) || q.GetSkip() != l.GetSkip()) std::abort();
            // Only colours flagged in the first image are compared, and `Count()` is tested before
            // `palette[0]` is touched.
            for (int i = 0; i < (1 << l.nPlanes); ++i)
                if (l.palette.Count() && l.palette[0].Flag(i) && !(q.palette[0][i] == l.palette[0][i])) std::abort();
        }
    } catch (const Stop &) {}
    art::SetFatalHook(nullptr);
    return 0;
}
