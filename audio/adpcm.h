// Microsoft ADPCM (WAVE format tag 2): the format block of the fmt chunk
// and the block decoder into 16-bit signed samples.
//
// A block holds, per channel, a predictor index (8 bits), the initial
// step (16 bits) and two history samples (16 bits each, the second one
// first in time), then 4-bit codes, high nibble first, channels taking
// turns code by code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/source.h"

namespace qel::audio {

inline constexpr uint16_t kWaveFormatAdpcm = 2;
inline constexpr size_t kAdpcmMaxCoefficients = 256;

struct AdpcmFormat {
    uint16_t channels = 1;
    uint16_t blockAlign = 0;
    uint16_t samplesPerBlock = 0;  // frames a full block gives
    std::vector<std::pair<int16_t, int16_t>> coefficients;

    // Bytes of block header: 7 per channel.
    size_t HeaderBytes() const { return 7u * channels; }
    // Frames a block of n bytes gives (n at most blockAlign); 0 when n
    // cannot hold the block header.
    size_t FramesIn(size_t n) const;
};

// Reads and checks the format block from the body of a fmt chunk: format
// tag 2, one or two channels, block align at least 7 per channel, 1 to
// 256 coefficient pairs present in the chunk, samples per block at least 2
// and at most what the block align holds. False (with the reason) when
// any of these fails.
bool ParseAdpcmFormat(const uint8_t *fmt, size_t size, AdpcmFormat &format, std::string *why);

// The same from a WAVE file the chunk walk has read (info.fmtOffset).
struct AudioInfo;
bool ReadAdpcmFormat(const ByteSource &src, const AudioInfo &info, AdpcmFormat &format, std::string *why);

// Decodes one block of n bytes (n <= blockAlign; a shorter last block
// gives the frames its bytes hold) into out, which must have room for
// samplesPerBlock * channels samples. Returns the number of samples
// written (frames * channels), or -1 when a predictor index is not below
// the number of coefficient pairs.
long DecodeAdpcmBlock(const AdpcmFormat &format, const uint8_t *in, size_t n, int16_t *out);

// Decodes a whole data chunk, block by block, appending to out. False when
// a block is refused; the samples before it are kept.
bool DecodeAdpcm(const AdpcmFormat &format, const uint8_t *in, size_t n, std::vector<int16_t> &out);

}  // namespace qel::audio
