// LZW streams: a variable-width (9 to maxBits) LZW coder over the devices
// of devices.h, and File classes whose every transfer goes through it.
//
// The stream has no header: codes packed most significant bit first without
// gaps, 9 bits wide at first and one bit wider each time the table passes a
// power of two, up to maxBits. Code 256 empties the table (the width returns
// to 9), 257 ends the stream and is followed by three codes of 0 at the same
// width; the bits of the last partial byte are not written. The encoder
// empties its table when the compression ratio worsens (checked every 75
// input bytes once the table is full) and on request (ClearTable).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "art/devices.h"
#include "art/file.h"

namespace qel::art {

inline constexpr uint16_t CLEAR_TABLE = 256;
inline constexpr uint16_t TERMINATOR = 257;
inline constexpr uint16_t FIRST_CODE = 258;
inline constexpr uint32_t CHECK_TIME = 75;
inline constexpr int kLzInitBits = 9;
inline constexpr int kLzFileBits = 13;  // LzInputFile and LzOutputFile
inline constexpr size_t kDecodeStack = 4000;
inline constexpr const char *kLzDecodeCorrupt = "LzwDecode::DecodeStr - Error during code expansion";

// Table entries for a maximum width: 12 -> 5021, 13 -> 9029, 14 -> 18041,
// any other width 5021. Widths outside 9-14 are taken as 12: wider codes
// would not fit the table.
int LzTableSize(int maxBits);
int LzClampBits(int maxBits);

class LzwEncode {
public:
    LzwEncode(int maxBits, GenericOutputDevice &od);
    LzwEncode(const LzwEncode &) = delete;
    LzwEncode &operator=(const LzwEncode &) = delete;

    // Codes n bytes; returns the bytes written to the device by this call.
    size_t Compress(const void *data, size_t n);
    // Writes the pending string, the terminator and the padding; returns
    // the bytes written by this call. With nothing compressed only the
    // terminator and the padding are written.
    size_t Flush();
    // Asks for a clear code after the next code written.
    void RequestClear() { clearTabFlag = 1; }

    void ResetBitSize();
    void Reset();

    int maxBits, hashShift, tablesize;
    std::vector<int32_t> code_value;  // -1 = free
    std::vector<uint16_t> prefix_code;
    std::vector<uint8_t> append_char;
    int numBits = kLzInitBits, maxCode = 511, initBits = kLzInitBits;
    GenericOutputDevice &od;
    int outCount = 0;
    uint32_t outBuffer = 0;
    uint64_t bytes_in = 0, bytes_out = 0, bytesInPass = 0, checkpoint = 0;
    int ratio_old = 100;
    uint16_t nextCode = FIRST_CODE, chCode = 0, strCode = 0;
    int justStarted = 1, clearTabFlag = 0;

private:
    int FindMatch(uint16_t prefix, uint8_t c) const;
    void OutCode(uint16_t code);
};

class LzwDecode {
public:
    LzwDecode(int maxBits, GenericInputDevice &in);
    LzwDecode(const LzwDecode &) = delete;
    LzwDecode &operator=(const LzwDecode &) = delete;

    // Decodes up to n bytes into buf; *got (when given) receives the count.
    // Returns 1 when the terminator was read (also on every later call), 0
    // when buf is full. A corrupt stream stops through Fatal with
    // kLzDecodeCorrupt; input that ends without a terminator ends the stream
    // as if it had one (the device records its own error). Bytes are taken
    // from the device only as codes need them, and after the terminator its
    // padding is read too: the device is left just past the stream.
    int Expand(void *buf, size_t n, size_t *got = nullptr);
    void Reset();
    bool Ended() const { return ended_; }
    // True when the input ran out before a terminator.
    bool Truncated() const { return truncated_; }

    int maxBits, hashShift, tablesize;
    GenericInputDevice &theInputDevice;
    std::vector<uint16_t> prefix_code;
    std::vector<uint8_t> append_char;
    std::array<uint8_t, kDecodeStack> decodeStack{};
    int numBits = kLzInitBits, maxCode = 511, initBits = kLzInitBits;
    int inCount = 0;
    uint32_t inBuffer = 0;
    int strFlag = 0, ch = 0, clearFlag = 1;
    size_t str = 0;  // bytes of the pending string on the stack
    uint16_t nextCode = FIRST_CODE, new_code = 0, old_code = 0;

private:
    uint16_t InputCode();
    void DecodeString(uint16_t code);
    void SkipPadding();
    int realBits_ = 0;        // bits of the buffer that came from the device
    uint64_t bytesRead_ = 0;  // bytes taken from the device
    bool ended_ = false, truncated_ = false;
};

// A File whose writes are LZW-coded (13 bits). Construct over an open File,
// over a memory buffer, or over a size alone (0: only count the bytes).
// The owner calls Flush before closing. Tell is the bytes written so far;
// Seek and Skip cannot move in a coded stream and record an error.
class LzOutputFile : public File {
public:
    explicit LzOutputFile(File &file);
    LzOutputFile(void *buffer, size_t size);
    explicit LzOutputFile(size_t size);
    ~LzOutputFile() override;

    using File::Write;
    int Create(const char *) override { return 1; }
    int Open(const char *) override { return 1; }
    void Close() override;
    long Tell() override { return static_cast<long>(written_); }
    void Skip(long n) override;
    void Seek(long pos) override;
    long GetEOFPos() override { return static_cast<long>(outDevice->GetLength()); }
    int Eof() override { return 1; }
    void WriteFar(const void *buffer, size_t n) override { Write(buffer, n); }
    void Write(const void *buffer, size_t n) override;
    void WriteCh(uint8_t c) override { Write(&c, 1); }
    void ReadFar(void *buffer, size_t n) override { Read(buffer, n); }
    void Read(void *buffer, size_t n) override;
    void ClearTable() override;

    // Ends the stream (terminator and padding); returns the bytes written.
    size_t Flush();
    GenericOutputDevice &Device() { return *outDevice; }

    std::unique_ptr<LzwEncode> lz;
    std::unique_ptr<GenericOutputDevice> outDevice;

private:
    void Check();
    uint64_t written_ = 0;
    bool flushed_ = false;
};

// A File whose reads are LZW-decoded (13 bits). Eof answers 1 once the
// terminator has been met or is the next code. Tell is the bytes decoded so
// far; Skip decodes and drops; Seek moves forward only.
class LzInputFile : public File {
public:
    explicit LzInputFile(File &file);
    LzInputFile(const void *buffer, size_t size);
    ~LzInputFile() override;

    using File::Write;
    int Create(const char *) override { return 1; }
    int Open(const char *) override { return 1; }
    void Close() override;
    long Tell() override { return static_cast<long>(read_); }
    void Skip(long n) override;
    void Seek(long pos) override;
    long GetEOFPos() override { return 0; }
    int Eof() override;
    void WriteFar(const void *, size_t) override;
    void Write(const void *, size_t) override;
    void WriteCh(uint8_t) override;
    void ReadFar(void *buffer, size_t n) override { Read(buffer, n); }
    void Read(void *buffer, size_t n) override;

    std::unique_ptr<LzwDecode> lz;
    std::unique_ptr<GenericInputDevice> inDevice;
    int inputError = 0;
    int eoc = 0;  // 1 once a read met the terminator

private:
    std::optional<uint8_t> ahead_;  // one byte decoded by Eof
    uint64_t read_ = 0;
};

}  // namespace qel::art
