// Random bytes through the audio map walk (both layouts, both kinds), the
// map rewrite and the resource-map walk that finds map resources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio/audiomap.h"

using namespace qel::audio;

// Byte 0 picks the kind and layout, and the rest is walked as a map. An accepted map is rewritten
// with new offsets and walked again, which must give back the same entries at those offsets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> body(data + 1, size - 1);
    const bool effects = data[0] & 1;
    const MapLayout layout = (data[0] & 2) ? MapLayout::Older : MapLayout::Current;
    AudioMap map;
    if (WalkAudioMap(body, effects, layout, map, nullptr)) {
        if (map.used > body.size()) std::abort();
        std::vector<uint64_t> places;
        uint64_t at = 0;
        for (const AudioMapEntry &e : map.entries) {
            if (e.at + e.size > body.size()) std::abort();
            // The running total is stored after adding, so sizes 40 and 60 give places 40000 and
            // 100000.
            places.push_back(at += e.size * 1000);
        }
        std::vector<uint8_t> out;
        // The rewrite may refuse these places; only a successful one must survive the second walk.
        if (RewriteAudioMap(body, map, places, out, nullptr)) {
            AudioMap again;
            if (!WalkAudioMap(out, effects, layout, again, nullptr)) std::abort();
            if (again.entries.size() != map.entries.size()) std::abort();
            for (size_t k = 0; k < places.size(); ++k)
                if (again.entries[k].offset != places[k]) std::abort();
        }
    }
    // This walk takes the whole input, option byte included.
    for (const MapResourceRef &r : MapResourceOffsets({data, size}))
        if (r.offset & 1) std::abort();
    return 0;
}
