// Any bytes as a save file and as a save directory: the reader refuses or
// accepts without crashing, never reads past the bytes or explodes past a
// block's size, and what it accepts writes back to a file that reads the
// same.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "diskcalls/savefile.h"

namespace sf = qel::interp::savefile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    // The heap size the file itself names, so that the blocks are reached.
    const uint16_t heapSize = size >= 4 ? uint16_t(data[2] | data[3] << 8) : 0;
    sf::SaveImage img;
    if (sf::DecodeSave(in, heapSize, "1.000", img) == sf::Refusal::None) {
        if (img.heap.size() != heapSize) std::abort();
        std::vector<uint8_t> again;
        if (!sf::EncodeSave(img, "1.000", again)) std::abort();
        sf::SaveImage back;
        if (sf::DecodeSave(again, heapSize, "1.000", back) != sf::Refusal::None) std::abort();
        if (back.heap != img.heap || !(back.state == img.state) || back.records != img.records) std::abort();
    }
    const std::vector<sf::DirEntry> entries = sf::ParseDirectory(in);
    if (entries.size() > sf::kMaxDirEntries) std::abort();
    for (const sf::DirEntry &e : entries)
        if (e.description.size() > sf::kMaxDescription) std::abort();
    if (sf::ParseDirectory(sf::BuildDirectory(entries)) != entries) std::abort();
    return 0;
}
