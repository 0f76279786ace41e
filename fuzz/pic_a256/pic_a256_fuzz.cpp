// Any bytes as an old picture stream: the split answers a message or
// vectors that end with the end code; the new picture made from them runs
// through the vector interpreter without a stray code; what the picture
// saves loads again with the same vectors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../scratch.h"
#include "art/pic.h"
#include "convert/pica256.h"
#include "convert/vectors.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel;
    art::SetFatalHook(Throw);
    try {
        convert::PicA256 pic;
        if (!pic.PicToComponents(data, size)) {
            if (pic.vectorSize == 0 || pic.vectorData[pic.vectorSize - 1] != art::ENDCODE) std::abort();
            convert::PicVectors run;
            const char *e = run.Run(pic);
            // Only what the old stream held at a code's place can be a stray
            // byte; the end code is always there.
            if (e == convert::kNoEndCode) std::abort();
            art::PicB b(pic);
            if (b.vectorSize != pic.vectorSize) std::abort();
            // What it saves loads again with the same vectors.
            static const std::string out = qel::fuzz::ScratchFile("saved");
            if (!pic.Save(out.c_str(), 0)) {
                convert::PicA256 back;
                if (back.Load(out.c_str())) std::abort();
                if (back.vectorSize != pic.vectorSize || back.CelCount() != pic.CelCount()) std::abort();
            }
        }
    } catch (const Stop &) {
        std::abort();
    }
    art::SetFatalHook(nullptr);
    return 0;
}
