// Any bytes as a rules file (the first 64 KB less the last 100 bytes) and
// a text (those last bytes): the file loads or is refused, and a loaded
// one converts the text with a position for every character,
// then times it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lipsync/lipsync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t textSize = size < 100 ? size / 2 : 100;
    std::vector<uint8_t> file(data, data + size - textSize);
    const std::string text(reinterpret_cast<const char *>(data + size - textSize), textSize);
    qel::lipsync::Rules rules;
    if (!rules.Load(file)) return 0;
    const auto r = qel::lipsync::Convert(rules, text);
    if (!r) return 0;
    if (r->positions.size() != text.size()) std::abort();
    for (uint16_t p : r->positions)
        if (p > qel::lipsync::kMaxText) std::abort();
    const auto timed = qel::lipsync::TimePhonemes(r->phonemes, 300);
    if (timed) {
        long total = 0;
        for (const auto &t : *timed) total += t.duration;
        if (total < 0) std::abort();
    }
    return 0;
}
