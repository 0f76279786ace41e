// The sound resource as the sound tools read and write it: an optional
// priority block, the device table of 6-byte track entries, zeros up to
// the first track, then the tracks. A track named by several devices is
// stored once. Event tracks are held with every status byte written out
// (running status expanded) and written back with running status.
// The loader trusts no offset or length: any damage is "Not a sound file".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::soundtools {

inline constexpr uint8_t kSoundType = 0x84;  // resource type, byte 0 of a sound file
inline constexpr int kResMaxTracks = 150;
inline constexpr int kResDevices = 26;
inline constexpr int kResDeviceTracks = 32;
inline constexpr int kResMinBase = 36;  // the interpreter rewrites the first 36 bytes

struct SoundTrack {
    bool digital = false;
    // Digital: every byte of the track (0xFE first). Event track: the two
    // header bytes, then each event as delta, status and data (0xF8 delta
    // extensions each one byte), then the end mark (delta, 0xFC).
    std::vector<uint8_t> bytes;
};

struct SoundResource {
    std::optional<std::array<uint8_t, 8>> priority;       // the priority block, when present
    std::vector<SoundTrack> tracks;                       // in the order they are stored
    std::array<std::vector<int>, kResDevices> devices{};  // track numbers per device
};

// The body (after the two-byte file header) or a whole file (first byte
// 0x84, second 0). nullopt for anything damaged or outside the model.
std::optional<SoundResource> ReadSoundBody(std::span<const uint8_t> body);
std::optional<SoundResource> ReadSoundFile(std::span<const uint8_t> file);

// The bytes a track is written as (running status compressed).
std::vector<uint8_t> WriteTrack(const SoundTrack &track);
// The table length H (priority block, device records, final 0xFF) and the
// first track's offset: max(H + 1, 36).
int TableLength(const SoundResource &res);
int TrackBase(const SoundResource &res);
bool HasWriteableTracks(const SoundResource &res);
// The whole file: 0x84, 0, the body. Empty when no device has a track.
std::vector<uint8_t> WriteSoundFile(const SoundResource &res);

// Model edits the editor offers.
// Adds the track to the device, or takes it out again; false when the
// device is full or the numbers are out of range.
bool ToggleTrack(SoundResource &res, int device, int track);
// Removes a track; device references to later tracks move down.
bool DeleteTrack(SoundResource &res, int track);

// A text listing: the priority, every device with its tracks, every
// track's kind, length and first bytes.
std::string DumpSound(const SoundResource &res);

}  // namespace qel::soundtools
