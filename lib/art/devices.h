// Byte sources and sinks for the coders of the art library: memory
// buffers, files, and a sink that only counts. The LZW coder (lzw.h) and
// the two-pass cel compressors write through them without knowing where the
// bytes go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "art/file.h"

namespace qel::art {

class GenericInputDevice {
public:
    virtual ~GenericInputDevice() = default;
    // Delivers up to n bytes; returns the count delivered.
    virtual size_t Read(void *buffer, size_t n) = 0;
    virtual void Close() = 0;
    virtual int Eof() = 0;

    uint16_t size = 0;
    int8_t inputError = 0;  // 1 after a failed read
    int fileEof = 0;
};

// Reads from a buffer of the caller. A read past the end delivers what is
// left and sets inputError.
class InMem : public GenericInputDevice {
public:
    InMem(const void *buffer, size_t length);
    size_t Read(void *buffer, size_t n) override;
    void Close() override {}
    int Eof() override { return location >= bufferEnd ? 1 : 0; }

    const uint8_t *location;
    const uint8_t *bufferEnd;
};

class FileInputDevice : public GenericInputDevice {
public:
    explicit FileInputDevice(File &file) : theFile(file) {}
    // The file's Read; 0 with inputError set when the file has recorded an
    // error.
    size_t Read(void *buffer, size_t n) override;
    void Close() override { theFile.Close(); }
    int Eof() override { return theFile.Eof(); }

    File &theFile;
};

class GenericOutputDevice {
public:
    virtual ~GenericOutputDevice() = default;
    // OutMem returns the bytes held so far; the others the bytes of this
    // call.
    virtual size_t Write(const void *buffer, size_t n) = 0;
    // The memory written, or null.
    virtual uint8_t *ReturnBuffer() = 0;
    virtual void Close() = 0;
    virtual uint32_t GetLength() = 0;
    virtual size_t WriteFar(const void *buffer, size_t n) = 0;

    // A 16-bit value, least significant byte first; Write68 most
    // significant first.
    void WriteU16(uint16_t v);
    void Write68U16(uint16_t v);
    void WriteCh(uint8_t c) { Write(&c, 1); }

    uint16_t size = 0;
    int8_t outputError = 0;  // 1 after a failed write
};

// Writes into a buffer of its own (or of the caller) of a fixed size. Bytes
// past the size are dropped and set outputError. The device owns the buffer
// it allocated; ReturnBuffer is a view of it.
class OutMem : public GenericOutputDevice {
public:
    explicit OutMem(size_t length);
    OutMem(void *buffer, size_t length);
    size_t Write(const void *buffer, size_t n) override;
    uint8_t *ReturnBuffer() override { return buffer; }
    void Close() override {}
    uint32_t GetLength() override { return count; }
    size_t WriteFar(const void *buffer, size_t n) override { return Write(buffer, n); }

    uint8_t *buffer = nullptr;
    uint8_t *location = nullptr;
    uint32_t count = 0;

private:
    size_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> owned_;
};

class OutputCounter : public GenericOutputDevice {
public:
    size_t Write(const void *, size_t n) override {
        count += static_cast<uint32_t>(n);
        return n;
    }
    uint8_t *ReturnBuffer() override { return nullptr; }
    void Close() override {}
    uint32_t GetLength() override { return count; }
    size_t WriteFar(const void *buffer, size_t n) override { return Write(buffer, n); }

    uint32_t count = 0;
};

class FileOutputDevice : public GenericOutputDevice {
public:
    explicit FileOutputDevice(File &file) : theFile(file) {}
    // The file's Write; 0 with outputError set when the file has recorded an
    // error. WriteFar writes the same way.
    size_t Write(const void *buffer, size_t n) override;
    uint8_t *ReturnBuffer() override { return nullptr; }
    void Close() override { theFile.Close(); }
    uint32_t GetLength() override { return count; }
    size_t WriteFar(const void *buffer, size_t n) override { return Write(buffer, n); }

    uint32_t count = 0;
    File &theFile;
};

}  // namespace qel::art
