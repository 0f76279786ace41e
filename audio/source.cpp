/*
 * Serves exact reads from memory or from a file descriptor, refusing ranges outside the source
 * before any byte is copied and repeating short file reads until the request is filled.
 */
#include "audio/source.h"

#include <cstring>

#include "dos/whole.h"

namespace qel::audio {

bool MemorySource::ReadAt(uint64_t offset, void *buffer, size_t n) const {
    // Comparing with the room left avoids the overflow that `offset + n` could have. Of 10 bytes,
    // offset 8 allows 2 but not 3, and offset 10 allows an empty read.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (n) std::memcpy(buffer, bytes_.data() + offset, n);
    return true;
}

bool FileSource::ReadAt(uint64_t offset, void *buffer, size_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    auto *p = static_cast<uint8_t *>(buffer);
    while (n > 0) {
        ssize_t got = dos::ReadAtOffset(fd_, p, n, offset);
        // Zero means the file ended before the size given at construction; the buffer may then be
        // partly filled.
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

}  // namespace qel::audio
