// Sound facts shared by the interpreter, its sound drivers and the sound
// tools: the device numbers a sound resource's device table is keyed by,
// what each of our drivers reports, and the bytes of a sound resource the
// interpreter reads (docs/sound.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::formats::sound {

// ----- devices -----
// The device number a driver reports in its patch request and a sound
// resource names in its device table (0-25 are possible in a resource).
enum Device : uint8_t {
    kDeviceFm = 0,           // two-operator FM synthesiser, 9 voices
    kDeviceGeneralMidi = 7,  // General MIDI synthesiser
    kDeviceTandy = 19,       // three square-wave voices and noise
    kDeviceNone = 0xFF,      // ends a device table
};

struct DeviceFacts {
    Device device;
    std::string_view name;  // the driver module's name (sounddrv stand-ins)
    uint8_t patch;          // the patch resource its driver asks for (0xFF none)
    uint8_t voices;         // the voice count it reports
    uint8_t lowChannel;     // the output channels it plays
    uint8_t highChannel;
    uint8_t rhythmChannel;  // the output channel of its rhythm notes (kNoRhythm none)
};

// The channel a device with rhythm plays it on; a sound's channel of that
// number is its rhythm part.
inline constexpr uint8_t kRhythmChannel = 9;
inline constexpr uint8_t kNoRhythm = 0xFF;

inline constexpr std::array<DeviceFacts, 3> kDevices = {{
    {kDeviceFm, "fm", 3, 9, 0, 8, kRhythmChannel},
    {kDeviceGeneralMidi, "midi", 4, 32, 0, 15, kRhythmChannel},
    {kDeviceTandy, "tandy", 101, 3, 0, 2, kNoRhythm},
}};

constexpr std::optional<DeviceFacts> FactsOf(uint8_t device) {
    for (const auto &d : kDevices)
        if (d.device == device) return d;
    return std::nullopt;
}

// ----- the sound resource -----
inline constexpr uint8_t kPriorityBlockMark = 0xF0;  // byte 0 of an 8-byte priority block
inline constexpr int kPriorityBlockSize = 8;
inline constexpr int kTrackEntrySize = 6;   // 2 bytes, offset16, length16
inline constexpr uint8_t kTableEnd = 0xFF;  // ends a device's entries and the table
inline constexpr int kMaxTracks = 16;
// The header as the interpreter rewrites it: 16 track offsets, the
// priority, the marker.
inline constexpr int kHeaderSize = 36;
inline constexpr int kHeaderPriority = 32;
inline constexpr int kHeaderMarker = 33;
inline constexpr std::array<uint8_t, 3> kMarker = {0xFC, 0xFD, 0xFE};
inline constexpr uint8_t kNoPriority = 0xFF;

// Bytes of a track.
inline constexpr int kTrackChannel = 0;  // low nibble: channel; flags below
inline constexpr int kTrackVoices = 1;   // low nibble voices, high nibble channel priority
inline constexpr int kTrackProgram = 4;
inline constexpr int kTrackVolume = 8;  // the sound's reverb on a control track
inline constexpr int kTrackPan = 11;
inline constexpr int kTrackFirstDelta = 12;
inline constexpr int kTrackEvents = 13;
inline constexpr int kDirectEvents = 3;  // a direct track's events start here
inline constexpr uint8_t kTrackDirect = 0x10;
inline constexpr uint8_t kTrackLocked = 0x20;
inline constexpr uint8_t kTrackMuted = 0x40;
inline constexpr uint8_t kSampleTrack = 0xFE;  // channel byte of a digital-sample track
inline constexpr uint8_t kNoTrack = 0xFF;

inline constexpr uint8_t kControlChannel = 15;
inline constexpr uint8_t kLongDelta = 0xF8;  // 240 ticks, and another delta byte
inline constexpr int kLongDeltaTicks = 240;
inline constexpr uint8_t kEndOfTrack = 0xFC;
inline constexpr uint8_t kSysEx = 0xF0;
inline constexpr uint8_t kSysExEnd = 0xF7;
inline constexpr uint8_t kLoopProgram = 127;  // a control-channel program change: the loop point

// Controllers.
inline constexpr uint8_t kCtlModulation = 1;
inline constexpr uint8_t kCtlVolume = 7;
inline constexpr uint8_t kCtlPan = 10;
inline constexpr uint8_t kCtlDamper = 64;
inline constexpr uint8_t kCtlVoices = 75;    // the voices a channel needs (server and drivers only)
inline constexpr uint8_t kCtlSounding = 78;  // mute, and the sounding note (server and drivers only)
inline constexpr uint8_t kCtlReverb = 80;    // control channel
inline constexpr uint8_t kCtlHold = 82;      // control channel
inline constexpr uint8_t kCtlCueCount = 96;  // control channel
inline constexpr uint8_t kCtlAllNotesOff = 123;
inline constexpr uint8_t kDefaultReverb = 127;  // a sound's reverb: use the default

// Timing.
inline constexpr int kTicksPerSecond = 60;

}  // namespace qel::formats::sound
