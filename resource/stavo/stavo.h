// STAVO: builds a resource volume and its map from a resource list file
// and the where file.
#pragma once

#include <cstdint>
#include <string>

namespace qel::stavo {

inline constexpr const char *kVersion = "3.01";
inline constexpr unsigned kDefaultMaxEntries = 2000;
// The output buffer holds 4 header bytes and the stored data.
inline constexpr size_t kOutputBuffer = 65280;
inline constexpr size_t kMaxStored = kOutputBuffer - 4;  // 65,276
// The 16-bit size fields bound what a resource holds unpacked.
inline constexpr size_t kMaxUnpacked = 0xFFFF;

enum class Mode { Resources, Messages, AudioMaps };

struct Options {
    Mode mode = Mode::Resources;
    bool sixteen = false;                      // -16
    bool noCompress = false;                   // -c
    bool perObject = false;                    // -s
    bool quietText = false;                    // -t
    bool verbose = false;                      // -v
    bool checkOnly = false;                    // -x
    unsigned maxEntries = kDefaultMaxEntries;  // -e
    std::string listFile;                      // -f (default by mode)
    std::string outDir;                        // -o
    std::string whereFile = "where";           // -w
    std::string firstObject;
};

// Parses the command line; false after printing the usage (status in
// *status: 0 for -h, 1 for a bad option).
bool ParseCommandLine(int argc, char **argv, Options &o, int *status);

// Runs a whole build; returns the exit status.
int Run(const Options &o);

int Main(int argc, char **argv);

}  // namespace qel::stavo
