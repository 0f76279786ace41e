// Random-access byte sources for the format readers: an open file or a
// block of memory. Reads are exact: a read that cannot deliver every byte
// asked for fails and delivers nothing usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::audio {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly n bytes at offset; false when they are not all there
    // or the read fails.
    virtual bool ReadAt(uint64_t offset, void *buffer, size_t n) const = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void *buffer, size_t n) const override;

private:
    std::span<const uint8_t> bytes_;
};

// A file opened by the caller; the descriptor stays the caller's.
class FileSource : public ByteSource {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void *buffer, size_t n) const override;
    int Fd() const { return fd_; }

private:
    int fd_;
    uint64_t size_;
};

}  // namespace qel::audio
