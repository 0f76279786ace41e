// The interpreter's configuration file ("RESOURCE.CFG" by default):
// lines of key = value, lowercased whole, naming the drivers, the memory
// options, the patch directories and each resource type's directories.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/restypes.h"

namespace qel::interp {

constexpr const char *kDefaultConfigName = "RESOURCE.CFG";
constexpr size_t kConfigLineSize = 100;
constexpr size_t kConfigTokenSize = 64;
constexpr size_t kConfigPoolSize = 1000;
constexpr size_t kDirSlots = 10;

// The configuration file's fatal errors.
inline constexpr int kPanicConfigMissing = 42;    // release: the file is missing
inline constexpr int kPanicConfigNoMinHunk = 49;  // no minhunk entry
inline constexpr int kPanicConfigNotFound = 58;   // debug: the file could not be found
inline constexpr int kPanicConfigAudioSize = 66;  // the audio buffer size is too large
inline constexpr int kPanicConfigHunkUnit = 67;   // the minhunk entry does not end in k
inline constexpr int kPanicConfigTooLong = 111;   // more text than the pool holds

struct Config {
    bool useMouse = true;
    bool useAltResMem = true;  // memorydrv can only switch it off
    uint16_t audBuffKSize = 4;
    uint16_t audioIRQ = 0, audioDMA = 0;
    uint32_t minHunkSize = 0;  // paragraphs, 32-bit so that 1024k and more stay right
    bool haveMinHunk = false;
    uint16_t language = 1;
    std::string videoDriver, kbdDriver, joyDriver, soundDriver, audioDriver, movieDir;
    std::vector<std::string> patchDir;
    // Directory templates per resource type, indexed by type - 0x80; after
    // reading, every type that has a wildcard has at least one template.
    std::array<std::vector<std::string>, formats::kNumResTypes> typeDirs;
    bool xlateDisplay = false;  // the xlate key turns on the mono display
    size_t poolUsed = 0;        // bytes of the 1,000-byte string pool
};

// Splits the next token from `line` at position `pos`; separators are
// blank, tab, '=', ';' and ','. A token is cut to 64 characters. Returns
// false at the end of the line.
bool GetConfigToken(std::string_view line, size_t &pos, std::string &token);

// Reads the file at `path` (the default name when empty; `path` then holds
// it). Returns false when the file cannot be opened. Fatal errors: 66
// (audiosize above 64), 67 (minhunk without 'k'), 49 (no minhunk), 111
// (string pool full).
bool ReadConfigFile(std::string &path, Config &cfg, std::string_view defaultName = kDefaultConfigName);

// Reads configuration text (as from a file named `path`, for messages).
void ParseConfigText(std::string_view text, const std::string &path, Config &cfg);

// Appends '\' (unless the template is empty or ends in '/', ':' or '\')
// and the type's wildcard to templates without '*', and gives types
// without a template their wildcard alone.
void CompleteResTypeDirs(Config &cfg);

}  // namespace qel::interp
