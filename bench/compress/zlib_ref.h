// zlib's side of the comparison, in a unit of its own: zlib declares a
// global function named compress, which clashes with our namespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t> &in, int level);
size_t ZlibInflate(const std::vector<uint8_t> &packed, std::vector<uint8_t> &out);
