// Arbitrary bytes as vocabulary 900: word lookups and said specifications
// stay inside the bytes and end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::plaven::Compiler c;
    std::string out;
    c.diag.capture = &out;
    c.vocab.bytes.assign(data, data + size);
    std::vector<int> groups;
    for (const char *w : {"look", "a", "door", "zzzz", "bank", "~"}) c.vocab.FindWord(w, groups);
    c.vocab.SaidSpec("look / door [ , bank ] < a");
    return 0;
}
