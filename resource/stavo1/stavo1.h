// STAVO1: the numbered-volume builder. It reads a resource list file as
// STAVO does and spreads a game over numbered volumes resource.000 to
// resource.015 (for diskette releases), each entry packed with one of the
// methods of methods.h, with a map of 6-byte entries whose location holds
// the volume number in its top 4 bits.
//
// Volume entry (no padding): type (8 bits), number (16), stored size (16:
// the bytes that follow, the next 4 included), unpacked size (16), method
// (16), data. RESOURCE.MAP: a directory of 3-byte records (type, 16-bit
// offset of its first entry) ended by a 0xFF record holding the end
// offset, then the entries sorted by type, number and location: 16-bit
// number, 32-bit location = volume << 28 | offset.
//
// Lines of the list file besides those of STAVO:
//   resource NAME TYPE PATTERN   a resource type for -N: TYPE in decimal,
//                                0x hexadecimal or 0 octal; a resource of it
//                                is read from "PATTERN.%03d"
//   volume N                     the following resources of the object go to
//                                volume N (0-15)
//   volumes N                    the game has N volumes: resources listed
//                                while no `volume` line is in force go into
//                                each of volumes 1 to N (with -z, into 0)
#pragma once

#include <cstdint>
#include <string>

namespace qel::stavo1 {

inline constexpr const char *kVersion = "1.10";
inline constexpr unsigned kDefaultMaxEntries = 2000;
inline constexpr unsigned kMaxVolume = 15;  // the map's 4-bit volume field
inline constexpr unsigned kMaxTypes = 16;   // `resource` lines
inline constexpr size_t kTransferBuffer = 65280;
// The stored size counts 4 bytes of the header: a file's data may hold at
// most this many bytes.
inline constexpr size_t kMaxData = 0xFFFF - 4;  // 65,531

struct Options {
    bool noCompress = false;                   // -c
    bool oldNames = false;                     // -N
    unsigned colourMode = 0;                   // -q: bit 0 views by sections, bit 1 pictures by sections
    bool perObject = false;                    // -s
    bool quietText = false;                    // -t
    bool verbose = false;                      // -v
    bool checkOnly = false;                    // -x
    bool volumeZero = false;                   // -z
    unsigned maxEntries = kDefaultMaxEntries;  // -e
    std::string listFile = "resource.txt";     // -f
    std::string outDir;                        // -o
    std::string whereFile = "where";           // -w
    std::string firstObject;
};

// Parses the command line; false after printing the usage (status in
// *status: 0 for help, 1 for a bad option).
bool ParseCommandLine(int argc, char **argv, Options &o, int *status);

// Runs a whole build; returns the exit status.
int Run(const Options &o);

int Main(int argc, char **argv);

}  // namespace qel::stavo1
