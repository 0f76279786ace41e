/*
 * Packs bytes into variable-width LZW codes, unpacks them again, and wraps both directions as File
 * classes. The encoder keeps one pending string between Compress calls, so data may arrive in
 * pieces and the last code goes out only in Flush. The decoder may stop inside a string when the
 * caller's buffer is full and resumes from its stack on the next Expand. Both sides build the same
 * table from the codes alone, so a change of width or a clear must fall after the same code on
 * both.
 */
#include "art/lzw.h"

#include <algorithm>
#include <cstring>

namespace qel::art {

int LzClampBits(int maxBits) { return (maxBits < 9 || maxBits > 14) ? 12 : maxBits; }

// The sizes are primes above 2^maxBits, so FindMatch starts inside the table, can probe each slot
// and finds a free one even when the codes are used up: 13 bits allow codes 258 to 8191, or 7934
// entries in 9029 slots.
int LzTableSize(int maxBits) {
    switch (maxBits) {
        case 13: return 9029;
        case 14: return 18041;
        default: return 5021;
    }
}

// ---- encoder ----------------------------------------------------------

LzwEncode::LzwEncode(int bits, GenericOutputDevice &device)
    : maxBits(LzClampBits(bits)),
      hashShift(maxBits - 8),
      tablesize(LzTableSize(maxBits)),
      code_value(static_cast<size_t>(tablesize), -1),
      prefix_code(static_cast<size_t>(tablesize), 0),
      append_char(static_cast<size_t>(tablesize), 0),
      od(device) {
    Reset();
    ResetBitSize();
}

// Refilling code_value is enough to empty the table, since -1 marks a slot free. Bits waiting in
// outBuffer are kept, because the codes run on without a gap after a clear.
void LzwEncode::ResetBitSize() {
    numBits = initBits;
    maxCode = (1 << numBits) - 1;
    std::fill(code_value.begin(), code_value.end(), -1);
    nextCode = FIRST_CODE;
}

void LzwEncode::Reset() {
    bytes_in = bytes_out = bytesInPass = checkpoint = 0;
    ratio_old = 100;
    justStarted = 1;
    clearTabFlag = 0;
}

// Returns the slot that holds prefix plus c, or the free slot where that pair belongs; the caller
// tells them apart by code_value. With 9029 slots, a collision at 8000 steps back by 1029 to 6971.
int LzwEncode::FindMatch(uint16_t prefix, uint8_t c) const {
    int index = (c << hashShift) ^ prefix;
    // Index 0 needs a step of its own, as a step of tablesize would lead back to slot 0 forever.
    const int step = index == 0 ? 1 : tablesize - index;
    for (;;) {
        const int32_t v = code_value[static_cast<size_t>(index)];
        if (v == -1) return index;
        if (prefix_code[static_cast<size_t>(index)] == prefix && append_char[static_cast<size_t>(index)] == c)
            return index;
        index -= step;
        if (index < 0) index += tablesize;
    }
}

// New bits go just below the outCount bits waiting at the top of outBuffer. At most 7 wait between
// calls, so a 14-bit code fits. Code 65 at 9 bits in an empty buffer writes byte 0x20 and leaves
// one bit, a 1.
void LzwEncode::OutCode(uint16_t code) {
    outBuffer |= static_cast<uint32_t>(code) << (32 - numBits - outCount);
    outCount += numBits;
    while (outCount > 7) {
        const uint8_t b = static_cast<uint8_t>(outBuffer >> 24);
        od.Write(&b, 1);
        outBuffer <<= 8;
        outCount -= 8;
        ++bytes_out;
        ++bytesInPass;
    }
}

size_t LzwEncode::Compress(const void *data, size_t n) {
    bytesInPass = 0;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t i = 0;
    if (n == 0) return 0;
    if (justStarted) {
        ResetBitSize();
        strCode = p[0];
        justStarted = 0;
        i = 1;
    }
    for (; i < n; ++i) {
        const uint8_t c = p[i];
        ++bytes_in;
        const int slot = FindMatch(strCode, c);
        const auto s = static_cast<size_t>(slot);
        if (code_value[s] != -1) {
            strCode = static_cast<uint16_t>(code_value[s]);
            continue;
        }
        if (maxCode >= nextCode) {
            code_value[s] = nextCode++;
            prefix_code[s] = strCode;
            append_char[s] = c;
        }
        // The code goes out before any widening: adding entry 511 makes nextCode 512, yet this
        // code still takes 9 bits and the next one 10.
        OutCode(strCode);
        strCode = c;
        if (nextCode > maxCode) {
            if (numBits < maxBits) {
                ++numBits;
                maxCode = (1 << numBits) - 1;
            } else if (bytes_in > checkpoint) {
                // Output bytes per 100 input bytes, so a rising number means worse compression.
                const int ratio = static_cast<int>(bytes_out * 100 / bytes_in);
                if (ratio > ratio_old) {
                    // The clear code still needs the full width the decoder expects; only then is
                    // the width reset. strCode is now the single byte c, so the next code is a
                    // literal, as Expand demands after a clear.
                    OutCode(CLEAR_TABLE);
                    ResetBitSize();
                    ratio_old = 100;
                    clearTabFlag = 0;
                } else {
                    ratio_old = ratio;
                }
                checkpoint = bytes_in + CHECK_TIME;
            }
        }
        // A requested clear waits until a code has been written, because during a match strCode
        // may name a table entry that the clear would wipe out.
        if (clearTabFlag) {
            OutCode(CLEAR_TABLE);
            ResetBitSize();
            ratio_old = 100;
            checkpoint = bytes_in + CHECK_TIME;
            clearTabFlag = 0;
        }
    }
    return static_cast<size_t>(bytesInPass);
}

size_t LzwEncode::Flush() {
    bytesInPass = 0;
    if (!justStarted) {
        OutCode(strCode);
        // The decoder adds an entry after this last code and may widen, while no entry is added
        // here, so the width is stepped by hand. With nextCode at 511 the terminator takes 10
        // bits.
        if (nextCode == maxCode && numBits < maxBits) {
            ++numBits;
            maxCode = (1 << numBits) - 1;
        }
    }
    OutCode(TERMINATOR);
    OutCode(0);
    OutCode(0);
    OutCode(0);
    return static_cast<size_t>(bytesInPass);
}

// ---- decoder ----------------------------------------------------------

LzwDecode::LzwDecode(int bits, GenericInputDevice &in)
    : maxBits(LzClampBits(bits)),
      hashShift(maxBits - 8),
      tablesize(LzTableSize(maxBits)),
      theInputDevice(in),
      prefix_code(static_cast<size_t>(tablesize), 0),
      append_char(static_cast<size_t>(tablesize), 0) {
    Reset();
}

void LzwDecode::Reset() {
    inCount = 0;
    inBuffer = 0;
    realBits_ = 0;
    bytesRead_ = 0;
    strFlag = 0;
    str = 0;
    clearFlag = 1;
    numBits = initBits;
    maxCode = (1 << numBits) - 1;
    nextCode = FIRST_CODE;
    ended_ = truncated_ = false;
}

uint16_t LzwDecode::InputCode() {
    // Bytes are fetched only as the code needs them, so the decoder never
    // reads beyond the terminator's last byte (a file may go on after it).
    while (inCount < numBits) {
        uint8_t b = 0;
        // A failed read still supplies a zero byte so that the loop ends, but only real bytes
        // raise realBits_, which is how a cut-off code is noticed.
        if (theInputDevice.Read(&b, 1) == 1) {
            realBits_ = inCount + 8;
            ++bytesRead_;
        }
        inBuffer |= static_cast<uint32_t>(b) << (24 - inCount);
        inCount += 8;
    }
    if (realBits_ < numBits) {
        // The input ended inside (or before) this code.
        truncated_ = true;
        return TERMINATOR;
    }
    const auto code = static_cast<uint16_t>(inBuffer >> (32 - numBits));
    inBuffer <<= numBits;
    inCount -= numBits;
    realBits_ -= numBits;
    return code;
}

// The three codes of 0 after the terminator end the stream; their whole
// bytes are read too, so that whatever follows the stream is next.
void LzwDecode::SkipPadding() {
    // Rounded down, as the encoder drops its last partial byte. For a stream of only a terminator,
    // 2 bytes are read and 7 bits left over: (16 - 7 + 27) / 8 = 4, so two more bytes follow.
    const uint64_t end = (bytesRead_ * 8 - uint64_t(inCount) + 3 * uint64_t(numBits)) / 8;
    while (bytesRead_ < end && !theInputDevice.Eof()) {
        uint8_t b;
        if (theInputDevice.Read(&b, 1) != 1) break;
        ++bytesRead_;
    }
    inCount = 0;
    inBuffer = 0;
    realBits_ = 0;
}

// Walks the prefix links from the string's last byte to its first, so popping the stack gives the
// bytes in order.
void LzwDecode::DecodeString(uint16_t code) {
    while (code > 255) {
        if (str >= kDecodeStack) Fatal(kLzDecodeCorrupt);
        decodeStack[str++] = append_char[code];
        code = prefix_code[code];
    }
    if (str >= kDecodeStack) Fatal(kLzDecodeCorrupt);
    decodeStack[str++] = static_cast<uint8_t>(code);
}

int LzwDecode::Expand(void *buffer, size_t n, size_t *got) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    size_t k = 0;
    auto done = [&](int r) {
        if (got) *got = k;
        return r;
    };
    for (;;) {
        // A waiting string is delivered first, perhaps over several calls. Its table entry must be
        // made before the next InputCode, since it can change the width.
        if (strFlag) {
            while (str > 0 && k < n) out[k++] = decodeStack[--str];
            if (str > 0) return done(0);
            strFlag = 0;
            if (maxCode >= nextCode) {
                prefix_code[nextCode] = old_code;
                append_char[nextCode] = static_cast<uint8_t>(ch);
                ++nextCode;
                // The decoder runs one entry behind the encoder, so it widens at 511 where the
                // encoder widens at 512.
                if (nextCode == maxCode && numBits < maxBits) {
                    ++numBits;
                    maxCode = (1 << numBits) - 1;
                }
            }
            old_code = new_code;
        }
        if (ended_) return done(1);
        if (k == n) return done(0);
        new_code = InputCode();
        if (new_code == TERMINATOR) {
            ended_ = true;
            if (!truncated_) SkipPadding();
            return done(1);
        }
        if (clearFlag) {
            if (new_code > 255) Fatal(kLzDecodeCorrupt);
            old_code = new_code;
            ch = new_code;
            out[k++] = static_cast<uint8_t>(new_code);
            clearFlag = 0;
            continue;
        }
        if (new_code == CLEAR_TABLE) {
            numBits = initBits;
            maxCode = (1 << numBits) - 1;
            nextCode = FIRST_CODE;
            clearFlag = 1;
            continue;
        }
        if (new_code < nextCode) {
            DecodeString(new_code);
        } else if (new_code == nextCode && nextCode <= maxCode) {
            // This code names the entry about to be made: the previous string plus its own first
            // byte. "aaa" is coded as 97, 258; at 258 the table is still empty, so 'a' is pushed,
            // then string 97, giving "aa".
            decodeStack[str++] = static_cast<uint8_t>(ch);
            DecodeString(old_code);
        } else {
            Fatal(kLzDecodeCorrupt);
        }
        ch = decodeStack[str - 1];
        strFlag = 1;
    }
}

// ---- files ------------------------------------------------------------

LzOutputFile::LzOutputFile(File &file) : outDevice(std::make_unique<FileOutputDevice>(file)) {
    lz = std::make_unique<LzwEncode>(kLzFileBits, *outDevice);
}

LzOutputFile::LzOutputFile(void *buffer, size_t size) : outDevice(std::make_unique<OutMem>(buffer, size)) {
    // On a device error lz stays null, and each later Write records kWriteDiskFull.
    if (!outDevice->outputError) lz = std::make_unique<LzwEncode>(kLzFileBits, *outDevice);
}

LzOutputFile::LzOutputFile(size_t size) {
    if (size == 0)
        outDevice = std::make_unique<OutputCounter>();
    else
        outDevice = std::make_unique<OutMem>(size);
    if (!outDevice->outputError) lz = std::make_unique<LzwEncode>(kLzFileBits, *outDevice);
}

LzOutputFile::~LzOutputFile() = default;

void LzOutputFile::Check() {
    if (outDevice->outputError) error.Set(kWriteDiskFull);
}

void LzOutputFile::Write(const void *buffer, size_t n) {
    if (!lz || n == 0) {
        if (!lz) error.Set(kWriteDiskFull);
        return;
    }
    lz->Compress(buffer, n);
    written_ += n;
    Check();
}

void LzOutputFile::Read(void *buffer, size_t n) {
    std::memset(buffer, 0, n);
    error.Set(kReadEof);
}

void LzOutputFile::Skip(long) { error.Set("LzOutputFile - Skip is not possible in a compressed stream"); }
void LzOutputFile::Seek(long) { error.Set("LzOutputFile - Seek is not possible in a compressed stream"); }

void LzOutputFile::ClearTable() {
    if (lz) lz->RequestClear();
}

size_t LzOutputFile::Flush() {
    // A repeated call writes nothing, so the stream gets a single terminator.
    if (!lz || flushed_) return 0;
    flushed_ = true;
    const size_t n = lz->Flush();
    Check();
    return n;
}

void LzOutputFile::Close() { outDevice->Close(); }

LzInputFile::LzInputFile(File &file) : inDevice(std::make_unique<FileInputDevice>(file)) {
    lz = std::make_unique<LzwDecode>(kLzFileBits, *inDevice);
}

LzInputFile::LzInputFile(const void *buffer, size_t size) : inDevice(std::make_unique<InMem>(buffer, size)) {
    lz = std::make_unique<LzwDecode>(kLzFileBits, *inDevice);
}

LzInputFile::~LzInputFile() = default;

void LzInputFile::Close() { inDevice->Close(); }

void LzInputFile::Read(void *buffer, size_t n) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    size_t k = 0;
    if (n > 0 && ahead_) {
        out[k++] = *ahead_;
        ahead_.reset();
    }
    if (k < n) {
        size_t got = 0;
        eoc = lz->Expand(out + k, n - k, &got);
        k += got;
    }
    // A byte held by Eof counts only now that a caller receives it, so Eof does not move Tell.
    read_ += k;
    if (k < n) {
        std::memset(out + k, 0, n - k);
        inputError = 1;
        error.Set(kReadEof);
    }
}

int LzInputFile::Eof() {
    if (ahead_) return 0;
    if (eoc || lz->Ended()) return 1;
    // Only decoding shows whether data is left, so one byte is decoded and kept for the next Read.
    uint8_t b = 0;
    size_t got = 0;
    const int end = lz->Expand(&b, 1, &got);
    if (got == 1) {
        ahead_ = b;
        return 0;
    }
    eoc = end;
    return 1;
}

void LzInputFile::Skip(long n) {
    uint8_t b;
    // Stopping at an error keeps a large n from looping on after the stream has ended.
    for (long i = 0; i < n && !error.Test(); ++i) Read(&b, 1);
}

void LzInputFile::Seek(long pos) {
    if (pos < Tell()) {
        error.Set("LzInputFile - Seek backwards is not possible in a compressed stream");
        return;
    }
    Skip(pos - Tell());
}

void LzInputFile::WriteFar(const void *, size_t) { error.Set(kWriteDiskFull); }
void LzInputFile::Write(const void *, size_t) { error.Set(kWriteDiskFull); }
void LzInputFile::WriteCh(uint8_t) { error.Set(kWriteDiskFull); }

}  // namespace qel::art
