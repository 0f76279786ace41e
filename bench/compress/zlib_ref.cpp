/*
 * Wraps zlib's one-shot calls for vectors: deflating returns a vector cut to the packed size,
 * inflating fills the caller's presized buffer and returns the length.
 */
#include "zlib_ref.h"

#include <zlib.h>

std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t> &in, int level) {
    uLongf size = compressBound(in.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, in.data(), in.size(), level);
    out.resize(size);
    return out;
}

size_t ZlibInflate(const std::vector<uint8_t> &packed, std::vector<uint8_t> &out) {
    uLongf size = out.size();
    uncompress(out.data(), &size, packed.data(), packed.size());
    return size;
}
