// The interpreter's command-line options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "errors/errors.h"

namespace qel::interp {

constexpr size_t kWhereSize = 65;  // characters kept of the configuration path

struct PicRect {
    int16_t top = 10, left = 0, bottom = 200, right = 320;
    friend bool operator==(const PicRect &, const PicRect &) = default;
};

struct Options {
    std::string where;    // configuration file path; empty: RESOURCE.CFG
    char whereDisk = 0;   // drive letter of `where`, 0 when none
    std::string saveDir;  // at most 63 characters (a 64-byte buffer)
    bool useAltResMem = true;
    uint16_t resourceCursorType = 0;
    bool mouseIsDebug = false;
    bool checkingLoadLinks = false;
    uint16_t numHandles = 700;
    bool trackResUse = false, trackHunkUse = false;
    std::string resUseName = "resource.use", hunkUseName = "hunk.use";
    PicRect picRect;
};

extern const char kUsageText[];         // debug: the option text with "version %s"
extern const char kReleaseUsageText[];  // release: "version %s/%U"

// Reads argv[1..]. currentDir is the DOS-style current directory, the
// save directory when no configuration path names one. The words -h, -?
// and /? end the program with the option text on standard output (exit 0);
// an option letter not in the table ends it with the option text (exit 1).
Options ParseCommandLine(const std::vector<std::string> &argv, Variant variant, const std::string &currentDir,
                         uint32_t versionStamp = 0);

// The picture window limited to the screen; the default when nothing of
// it is left.
PicRect ClampPicRect(PicRect r);

}  // namespace qel::interp
