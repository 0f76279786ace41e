// Helpers shared by the tool entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/format.h"
#include "audio/frame.h"

namespace qel::audio {

// "WAVE" or "AIFF" when the file starts like one, else "".
std::string ForeignMagic(const ByteSource &src);

// The bytes [0, n) of the input, or empty on a read failure.
std::vector<uint8_t> ReadPrefix(const ByteSource &src, size_t n);

// The header bytes of an audio-header file, with flags and data length
// replaced; further header bytes are kept.
std::vector<uint8_t> RewriteHeader(const ByteSource &src, const AudioInfo &info, uint8_t flags, uint32_t dataLength,
                                   bool &ok);

// printf into a string.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads an option value as a number; prints a message and returns false
// when it is not one within [lo, hi].
bool NumberOption(const ToolSpec &tool, const Options &opts, char letter, long lo, long hi, long &value);

constexpr uint8_t kUnconvertible = formats::AUDIO_COMPRESSED | formats::AUDIO_SCRAMBLED;
inline const char *kCantConvert = "Can not convert compressed or scrambled file";

}  // namespace qel::audio
