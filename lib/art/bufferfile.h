// A File whose writes go into a block of memory of a fixed size instead of
// a disk file: the volume builder writes art objects in resource form into
// one. Its end position is the number of bytes written. A write that would
// pass the end of the block writes nothing and records kBufferFull, so the
// block is never overrun.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "art/file.h"

namespace qel::art {

inline constexpr const char *kBufferFull = "BufferFile: the object does not fit in its buffer";

class BufferFile : public File {
public:
    explicit BufferFile(size_t capacity) : capacity_(capacity) { data_.reserve(capacity < 65536 ? capacity : 65536); }

    using File::Write;
    int Create(const char *) override { return 1; }
    int Open(const char *) override { return 1; }
    void Close() override {}
    long Tell() override { return static_cast<long>(data_.size()); }
    void Skip(long) override { error.Set(kBufferFull); }
    void Seek(long) override { error.Set(kBufferFull); }
    long GetEOFPos() override { return static_cast<long>(data_.size()); }
    int Eof() override { return 1; }
    void WriteFar(const void *buffer, size_t n) override { Write(buffer, n); }
    void Write(const void *buffer, size_t n) override {
        if (n == 0 || error.Test()) return;
        if (n > capacity_ - data_.size()) {
            error.Set(kBufferFull);
            return;
        }
        const auto *b = static_cast<const uint8_t *>(buffer);
        data_.insert(data_.end(), b, b + n);
    }
    void WriteCh(uint8_t c) override { Write(&c, 1); }
    void ReadFar(void *buffer, size_t n) override { Read(buffer, n); }
    void Read(void *buffer, size_t n) override {
        std::memset(buffer, 0, n);
        error.Set(kReadEof);
    }

    const std::vector<uint8_t> &Data() const { return data_; }

private:
    size_t capacity_;
    std::vector<uint8_t> data_;
};

}  // namespace qel::art

namespace qel::art {

// A File that reads a block of memory (the bytes of a file already read):
// loaders run over it without opening anything. Reads past the end give
// 0 bytes and record kReadEof; writes are refused.
class MemoryFile : public File {
public:
    MemoryFile(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    using File::Write;
    int Create(const char *) override { return 1; }
    int Open(const char *) override { return 1; }
    void Close() override {}
    long Tell() override { return static_cast<long>(at_); }
    void Skip(long n) override { Seek(static_cast<long>(at_) + n); }
    void Seek(long pos) override {
        if (pos < 0 || static_cast<size_t>(pos) > size_) {
            error.Set(kReadEof);
            at_ = size_;
            return;
        }
        at_ = static_cast<size_t>(pos);
    }
    long GetEOFPos() override { return static_cast<long>(size_); }
    int Eof() override { return at_ >= size_; }
    void WriteFar(const void *, size_t) override { error.Set(kWriteDiskFull); }
    void Write(const void *, size_t) override { error.Set(kWriteDiskFull); }
    void WriteCh(uint8_t) override { error.Set(kWriteDiskFull); }
    void ReadFar(void *buffer, size_t n) override { Read(buffer, n); }
    void Read(void *buffer, size_t n) override {
        const size_t k = n < size_ - at_ ? n : size_ - at_;
        if (k) std::memcpy(buffer, data_ + at_, k);
        if (k < n) {
            std::memset(static_cast<uint8_t *>(buffer) + k, 0, n - k);
            error.Set(kReadEof);
        }
        at_ += k;
    }
    uint8_t ReadCh() override {
        uint8_t c = 0;
        Read(&c, 1);
        return c;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace qel::art
