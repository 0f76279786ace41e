// The map and volume reader over arbitrary bytes: the first two bytes give
// the map's length, the map follows, the rest is the volume. Every entry
// the map names is read and unpacked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    size_t mapLen = size_t(data[0]) | (size_t(data[1]) << 8);
    if (mapLen > size - 2) mapLen = size - 2;
    const std::span<const uint8_t> mapBytes(data + 2, mapLen);
    const std::span<const uint8_t> vol(data + 2 + mapLen, size - 2 - mapLen);
    std::string error;
    const auto map = qel::volume::Map::Parse(mapBytes, &error);
    std::vector<uint8_t> out;
    qel::volume::EntryHeader h;
    if (map) {
        (void)map->Stamp();
        for (const auto &e : map->Entries()) {
            (void)map->Find(e.type, e.number);
            (void)qel::volume::ReadEntry(vol, e.offset, h, out);
        }
    }
    // The volume alone, entry by entry from the start.
    uint32_t at = 0;
    for (int i = 0; i < 64 && at + qel::volume::kEntryHeaderSize <= vol.size(); ++i) {
        (void)qel::volume::ReadEntry(vol, at, h, out);
        at += uint32_t(qel::volume::kEntryHeaderSize + h.storedSize);
        at += at & 1;
    }
    return 0;
}
