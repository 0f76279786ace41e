// The Tandy 3-voice driver's patch resource (101): 40 amplitude envelopes
// of at most 200 points (amplitude 0-15, bit 7 on the one sustain point)
// and the envelope each of the 128 patches plays. Stored as 0x89 0x00, 128
// envelope offsets counted from byte 2, then the envelopes run-length
// coded, each closed by 0xFF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::soundtools {

inline constexpr uint8_t kPatchType = 0x89;
inline constexpr int kEnvelopes = 40;
inline constexpr int kEnvelopePoints = 200;
inline constexpr int kPatches = 128;
inline constexpr uint8_t kSustainBit = 0x80;
inline constexpr uint8_t kSustainRun = 0xFE;
inline constexpr uint8_t kEnvelopeEnd = 0xFF;
inline constexpr int kTandyFixedSize = 298;  // header, offsets, 40 end marks
inline constexpr int kTandyMaxSize = 1024;

struct TandyPatch {
    std::array<std::vector<uint8_t>, kEnvelopes> envelopes{};  // points
    std::array<uint8_t, kPatches> patch{};                     // envelope of each patch
};

// The stored length of an envelope: two bytes a run, one for the end.
int StoredLength(const std::vector<uint8_t> &points);
// The whole resource. A sustain mark on an envelope's last point is not
// stored (its run is closed with its count).
std::vector<uint8_t> WriteTandyPatch(const TandyPatch &patch);
// (size - 298) * 100 / 726.
int FillPercent(size_t size);

// Reads a resource. nullopt ("Not a patch pesource") for a wrong first
// byte, an envelope that runs past the file or past 200 points, a second
// sustain point, or a patch offset past the last envelope's start.
std::optional<TandyPatch> ReadTandyPatchResource(std::span<const uint8_t> bytes);

}  // namespace qel::soundtools
