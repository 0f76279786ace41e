// Audio sample files: the house header ("ZAM"), and the RIFF WAVE and AIFF
// files recordings come in. Recognition, reading and writing of headers;
// the sample data itself is moved by the tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/source.h"
#include "formats/audio.h"

namespace qel::audio {

enum class Kind { Raw = 0, Zam = 1, Wave = 2, Aiff = 3 };

const char *KindName(Kind k);  // "RAW", "ZAM", "WAVE", "AIFF"

struct AudioInfo {
    Kind kind = Kind::Raw;
    uint16_t rate = formats::kDefaultAudioRate;
    uint8_t flags = 0;
    uint64_t dataOffset = 0;      // first sample byte
    uint32_t dataLength = 0;      // sample bytes present in the file
    uint32_t declaredLength = 0;  // sample bytes the header or chunk claims
    int headerLength = 0;         // audio header: byte 1
    // WAVE and AIFF: the format as the file gives it.
    uint16_t formatTag = 1;  // WAVE format tag (AIFF: 1)
    uint16_t channels = 1;
    uint16_t bits = 8;
    uint32_t fullRate = 0;  // the rate before it is cut to 16 bits
    // WAVE: where the fmt chunk's body lies (for the ADPCM extension).
    uint64_t fmtOffset = 0;
    uint32_t fmtSize = 0;

    bool Truncated() const { return declaredLength > dataLength; }
};

// Why a file that starts like a WAVE or AIFF file (or like an audio
// header) could not be read as one; empty when it did not look like one.
struct Refusal {
    std::string kind;  // "ZAM", "WAVE" or "AIFF"
    std::string reason;
    bool Any() const { return !kind.empty(); }
};

// True when the first 6 bytes start an audio header: 0x8D, any length
// byte, "ZAM" and a zero byte.
bool IsHeaderStart(const uint8_t *b, size_t n);

// The audio header, honouring its length: header length 11 or more, the
// 13 fixed bytes present. Sets kind Zam, rate, flags, declared length and
// the data position (2 + header length); the data length is clamped to
// what the file holds. False (info untouched) when there is no header.
bool ReadAudioHeader(const ByteSource &src, AudioInfo &info, Refusal *why = nullptr);

// The RIFF WAVE chunk walk; the data chunk must come after "RIFF", "WAVE"
// and "fmt ". Flags: 16 for two channels, 12 for 16-bit samples.
bool ReadWaveHeader(const ByteSource &src, AudioInfo &info, Refusal *why = nullptr);

// The AIFF chunk walk (big-endian), "SSND" after "FORM", "AIFF", "COMM".
// The data starts after the SSND offset and block-size words and the
// offset they give. Rates of 65536 Hz and more are refused.
bool ReadAiffHeader(const ByteSource &src, AudioInfo &info, Refusal *why = nullptr);

// Audio header, then WAVE, then AIFF, else raw: the whole file with the
// given rate and flags. `why` tells about a file that looked like one of
// the three but could not be read as it.
Kind DetectFormat(const ByteSource &src, AudioInfo &info, uint16_t rawRate = formats::kDefaultAudioRate,
                  uint8_t rawFlags = 0, Refusal *why = nullptr);

// The 14-byte header the tools write.
std::vector<uint8_t> MakeAudioHeader(uint16_t rate, uint8_t flags, uint32_t dataLength);

// A canonical PCM WAVE head: "RIFF", "WAVE", a 16-byte "fmt " and the
// "data" chunk head (44 bytes). The RIFF size counts a pad byte for odd
// data.
std::vector<uint8_t> MakeWaveHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataLength);

// An AIFF head: "FORM", "AIFF", an 18-byte "COMM" and the "SSND" chunk head
// with offset and block size 0 (54 bytes).
std::vector<uint8_t> MakeAiffHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataLength);

// 80-bit IEEE extended numbers as AIFF stores sample rates.
void EncodeExtended(uint32_t value, uint8_t out[10]);
// The rate as the tools take it: the top 16 mantissa bits shifted right by
// 16398 - exponent. False for negative values, exponents above 16398
// (65536 and more) and values below 1.
bool DecodeExtendedRate(const uint8_t in[10], uint16_t &rate);

// 8-bit AIFF samples are signed; the house format is unsigned. Both
// directions use 0x80 - b, so export and import are exact inverses.
constexpr uint8_t FlipSigned8(uint8_t b) { return uint8_t(0x80 - b); }

}  // namespace qel::audio
