// Any bytes as the data of a view and of a picture for the numbered-volume
// builder's section methods, and through its Huffman and LZW methods: each
// either packs, declines or (views only) reports a corrupt view; none reads
// past the data.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "stavo1/methods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> d(data, size);
    try {
        (void)qel::stavo1::CompressViewSections(d, size + 64);
    } catch (const qel::stavo1::Corrupt &) {}
    bool shaped = false;
    const auto p = qel::stavo1::CompressPictureSections(d, size + 64, &shaped);
    if (p && !shaped) std::abort();
    const auto h = qel::stavo1::CompressHuffman(d, size);
    if (h && h->size() >= size) std::abort();
    const auto l = qel::stavo1::CompressLzw(d, size);
    if (l && l->size() >= size) std::abort();
    return 0;
}
