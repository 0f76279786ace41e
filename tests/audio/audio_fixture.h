// A scratch folder as drive C: for running the audio tools in-process, and
// helpers to build sample files and read the tools' report lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "../dos/dos_fixture.h"
#include "audio/format.h"
#include "audio/tools.h"

using Bytes = std::vector<uint8_t>;
using ToolMain = int (*)(int, char **);

struct RunResult {
    int status = 0;
    std::string out;  // stdout with the count-down removed
};

// Runs a tool entry point with the given arguments (argv[0] added).
inline RunResult RunTool(ToolMain fn, std::vector<std::string> args) {
    args.insert(args.begin(), "TOOL");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = fn(int(args.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    out = std::regex_replace(out, std::regex("-?[0-9]+ *\b\b\b\b\b\b"), "");
    return {status, out};
}

inline std::string AsText(const Bytes &b) { return std::string(b.begin(), b.end()); }
inline Bytes AsBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An audio file with the 14-byte header.
inline Bytes ZamFile(uint16_t rate, uint8_t flags, const Bytes &data) {
    return Cat(audio::MakeAudioHeader(rate, flags, uint32_t(data.size())), data);
}

inline Bytes Ramp(size_t n, uint8_t start = 0, int step = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + int(i) * step);
    return b;
}

class AudioFolder : public DosFolder {
protected:
    void Put(const std::string &rel, const Bytes &b) { Make(rel, AsText(b)); }
    Bytes Get(const std::string &rel) const { return AsBytes(Slurp(rel)); }
    bool Exists(const std::string &rel) const { return std::filesystem::exists(Host(rel)); }
};
