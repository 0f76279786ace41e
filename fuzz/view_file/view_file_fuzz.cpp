// Any bytes as a view file: the view either loads or answers a message;
// counts in the file never reach outside the loop and cel arrays, a loaded
// view expands (or stops through Fatal) and saves again, into a file that
// loads again; the older generation's reader takes the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../scratch.h"
#include "art/view.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = qel::fuzz::ScratchFile("in"), out = qel::fuzz::ScratchFile("out"),
                             older = qel::fuzz::ScratchFile("older");
    qel::art::SetFatalHook(Throw);
    if (FILE *f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        qel::art::ViewB v;
        if (!v.Load(in.c_str())) {
            if (v.LoopCount() > qel::art::MAXLOOPS1) std::abort();
            for (int i = 0; i < v.LoopCount(); ++i)
                if (v[i].CelCount() > qel::art::MAXCELS1) std::abort();
            // Expand the cels (the size of any one is bounded here only to
            // keep the run's memory small).
            qel::art::ViewB copy(v);
            bool small = true;
            for (int i = 0; i < copy.LoopCount(); ++i)
                for (int j = 0; j < copy[i].CelCount(); ++j) {
                    unsigned w = 0, h = 0;
                    copy[i][j].GetDim(w, h);
                    if (uint64_t{w} * h > (1u << 20)) {
                        small = false;
                        continue;
                    }
                    try {
                        copy[i][j].Expand();
                    } catch (const Stop &) {}
                }
            // What a save writes loads again with the loops and cels the
            // saved view kept.
            if (!v.Save(out.c_str())) {
                qel::art::ViewB back;
                if (back.Load(out.c_str())) std::abort();
                if (back.LoopCount() != v.LoopCount()) std::abort();
                for (int i = 0; i < v.LoopCount(); ++i)
                    if (back[i].CelCount() != v[i].CelCount()) std::abort();
                // And so does what the older generation's writer makes (it
                // codes row and column cels again, so only small ones).
                qel::art::File w;
                if (small && !w.Create(older.c_str())) {
                    v.Write(w, 0, qel::art::ArtGeneration::Older);
                    w.Close();
                    qel::art::File r;
                    if (!r.Open(older.c_str())) {
                        qel::art::ViewB o;
                        o.Read(r, qel::art::ArtGeneration::Older);
                        if (r.error.Test() || o.LoopCount() != v.LoopCount()) std::abort();
                        for (int i = 0; i < v.LoopCount(); ++i)
                            if (o[i].CelCount() != v[i].CelCount()) std::abort();
                        r.error.Clear();
                        r.Close();
                    }
                }
                w.error.Clear();
            }
        }
    } catch (const Stop &) {}
    // The same bytes through the older generation's reader.
    {
        qel::art::File f;
        if (!f.Open(in.c_str())) {
            f.Skip(26);
            qel::art::ViewB o;
            try {
                o.Read(f, qel::art::ArtGeneration::Older);
            } catch (const Stop &) {}
            if (o.LoopCount() > qel::art::MAXLOOPS1) std::abort();
            f.error.Clear();
            f.Close();
        }
        f.error.Clear();
    }
    qel::art::SetFatalHook(nullptr);
    return 0;
}
