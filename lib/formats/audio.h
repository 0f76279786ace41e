// Facts of the engine's audio sample files shared by the audio tools and
// the interpreter's audio layer: the header's magic and flag bits, the
// scramble rotation and the default step table of the 4-bit delta code.
#pragma once

#include <array>
#include <cstdint>

namespace qel::formats {

// Flag byte of the audio header (offset 8).
enum AudioFlag : uint8_t {
    AUDIO_COMPRESSED = 0x01,  // 4-bit delta coded
    AUDIO_SCRAMBLED = 0x02,   // every data byte bit-rotated
    AUDIO_16BIT = 0x04,       // 16-bit samples
    AUDIO_SIGNED = 0x08,      // signed samples
    AUDIO_STEREO = 0x10,      // two interleaved channels
    AUDIO_MEMORY = 0x80,      // load the whole sample before playing
};

// The header as the tools write it: 0x8D, header length 12, "ZAM\0",
// rate, flags, data length, one zero byte.
constexpr uint8_t kAudioHeaderLength = 12;
constexpr int kAudioHeaderSize = 2 + kAudioHeaderLength;  // 14
// Samples inside the audio volumes carry header length 11 (13 bytes).
constexpr uint8_t kVolumeHeaderLength = 11;
constexpr uint16_t kDefaultAudioRate = 11025;

// Scrambling rotates each data byte left by this many bit positions;
// unscrambling rotates it back. The interpreter unscrambles with the same
// count, so the value must never change.
constexpr int kScrambleBits = 3;

constexpr uint8_t ScrambleByte(uint8_t b) { return uint8_t((b << kScrambleBits) | (b >> (8 - kScrambleBits))); }
constexpr uint8_t UnscrambleByte(uint8_t b) { return uint8_t((b >> kScrambleBits) | (b << (8 - kScrambleBits))); }

// Step sizes of the 4-bit delta code: nibble c < 8 adds step c to the
// running prediction, c >= 8 subtracts step 15 - c; the prediction starts
// at 0x80 for every sample and wraps modulo 256.
constexpr std::array<uint8_t, 8> kDefaultDeltaSteps{0, 1, 2, 3, 6, 10, 15, 21};
constexpr uint8_t kDeltaStartPrediction = 0x80;

}  // namespace qel::formats
