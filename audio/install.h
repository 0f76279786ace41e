// Expanding the audio volumes at installation: every sample of
// RESOURCE.SFX and RESOURCE.AUD that an audio map addresses is rewritten
// as plain PCM with an audio header, into new volumes, and every map
// (map patch files first, then the map resources of RESOURCE.000) is
// rewritten to the new places.
//
// Nothing is changed until everything is ready: the new volumes, the map
// patch files and (when it holds maps) RESOURCE.000 are written as
// temporary files and put in place together (dos::CommitTogether); a
// failure anywhere leaves every original file as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio/audiomap.h"

namespace qel::audio {

struct InstallOptions {
    std::string resDir = ".\\";  // RESOURCE.000, RESOURCE.MAP, map files; the new volumes
    std::string audDir;          // the volumes to read; empty: resDir
    bool eightBit = false;       // ADPCM and 16-bit PCM become 8-bit unsigned
    bool debug = false;          // one line per map entry
    MapLayout layout = MapLayout::Current;
    bool speechOnly = false;  // only RESOURCE.AUD, which then holds the effects too
    size_t mapLimit = 10240;  // a map must fit whole
    std::FILE *log = stdout;  // debug lines
};

enum class InstallError {
    None = 0,
    DiskFull = 2,
    Rename = 4,
    BadMapResource = 5,
    BadMapFile = 6,
    BadSample = 7,
    MapTooLarge = 8,
    VolumeTooLarge = 9,
    NoVolume = 10,
    NoTemporary = 12,
};

struct InstallResult {
    InstallError error = InstallError::None;
    std::string message;  // the text of the failure
    int mapsRewritten = 0, samples = 0;
};

InstallResult InstallAudio(const InstallOptions &opts);

// Converts one sample at the start of `in` (an audio header sample, or a
// RIFF WAVE file) and appends it to `out`, whose first byte lies at
// `volumePos` in the new volume (bytes already in `out` come first). Audio header samples get the silence
// padding. False when the bytes are neither, or the WAVE cannot be
// decoded.
bool ConvertSample(const class ByteSource &in, uint64_t volumePos, bool eightBit, std::vector<uint8_t> &out);

// PRELDA [resdir [auddir]] [-8] [-D]
int PreldaMain(int argc, char **argv);
// LUMBRA: ADPCM WAVE files to audio-header files.
int LumbraMain(int argc, char **argv);

}  // namespace qel::audio
