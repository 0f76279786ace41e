// Audio maps: the indexes of the audio volumes RESOURCE.SFX (sound
// effects, map 65535) and RESOURCE.AUD (speech, one map per room), as map
// patch files (0x90, header extension length, body) or as map resources in
// RESOURCE.000; and the walk of RESOURCE.MAP that finds the map resources.
//
// Current layout:
//   effects  5-byte entries {sound number 16, delta 24}, ended by number
//            0xFFFF; entry k starts at the sum of the deltas 0..k.
//   speech   32-bit base, then 7/9/11-byte entries {noun, verb, condition,
//            sequence byte, delta 24, [sync length 16], [lip-sync length
//            16]}; sequence bits 0-5, bit 7 sync block, bit 6 lip-sync
//            block, 0xFF ends the map. Entry k starts at base + deltas
//            0..k with its sync block, then its lip-sync block, then the
//            sample.
// Older layout (absolute offsets, no blocks in front of the samples):
//   effects  6-byte entries {number 16, offset 32}; speech 10-byte entries
//            {noun, verb, condition, sequence, offset 32, 16 more bits};
//            both ended by an entry whose first byte is 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel::audio {

inline constexpr uint16_t kEffectMapNumber = 65535;
inline constexpr uint8_t kSeqSync = 0x80;
inline constexpr uint8_t kSeqLipSync = 0x40;
inline constexpr uint8_t kSeqMask = 0x3F;
inline constexpr uint8_t kSpeechMapEnd = 0xFF;
inline constexpr uint32_t kMaxMapDelta = 0xFFFFFF;

enum class MapLayout { Current, Older };

struct AudioMapEntry {
    size_t at = 0;                                            // the entry's first byte in the body
    size_t size = 0;                                          // 5, 7, 9 or 11 (current), 6 or 10 (older)
    uint16_t number = 0;                                      // effects: the sound number
    uint8_t noun = 0, verb = 0, condition = 0, sequence = 0;  // speech (sequence: bits 0-5)
    bool hasSync = false, hasLipSync = false;
    bool lipSyncAlone = false;  // bit 6 without bit 7: sized 9, the length at 7 is the lip-sync length
    uint32_t delta = 0;         // current layout
    uint16_t syncLength = 0, lipSyncLength = 0;
    uint64_t offset = 0;  // where the entry's data starts in the volume
};

struct AudioMap {
    bool effects = false;
    MapLayout layout = MapLayout::Current;
    uint32_t base = 0;  // current speech maps
    std::vector<AudioMapEntry> entries;
    size_t used = 0;  // body bytes up to and including the end entry
};

// Walks a map body. Fails (with the reason) when an entry or the end entry
// runs past the bytes given, or a speech body has no base.
bool WalkAudioMap(std::span<const uint8_t> body, bool effects, MapLayout layout, AudioMap &map, std::string *why);

// The map body with every entry moved to newOffsets[k] (where the entry's
// data now starts; ascending for the current layout). Fails when a delta
// between neighbours passes 24 bits or an offset 32 bits.
bool RewriteAudioMap(std::span<const uint8_t> body, const AudioMap &map, const std::vector<uint64_t> &newOffsets,
                     std::vector<uint8_t> &out, std::string *why);

// The RESOURCE.000 offsets of every map resource (type 0x90) a resource map
// lists, in map order: the directory of 3-byte records {type, 16-bit
// offset} up to type 0xFF, the type's 5-byte entries {number, 24-bit
// offset / 2} up to the next record's offset. Records or entries outside
// the bytes are not read; an empty list when there is no map type.
struct MapResourceRef {
    uint16_t number = 0;
    uint32_t offset = 0;
};
std::vector<MapResourceRef> MapResourceOffsets(std::span<const uint8_t> resourceMap);

// FIMBRO: dumps NNN.MAP.
int FimbroMain(int argc, char **argv);

}  // namespace qel::audio
