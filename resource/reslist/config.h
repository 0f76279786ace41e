// The resource tools' configuration: the type table with each type's
// directory templates, read from the "where" file, and the making and
// search of resource file names.
//
// Where file: lines of at most 100 characters (longer ones are read in
// pieces), lowercased whole, split at runs of blank, tab, '=', ';' and ','.
// The first token is the key: a type name (its directory templates),
// "patchdir", a driver key, "mousedrv", "memorydrv" or "diskaudio"; other
// lines are ignored. Values live in a 1,000-byte pool: a value without '*'
// takes its length + 7 bytes, one with '*' its length + 1; a value that
// would bring the pool to 1,000 bytes is "Out of configuration storage."
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::reslist {

inline constexpr size_t kMaxTemplates = 10;
inline constexpr size_t kPoolSize = 1000;
inline constexpr size_t kWhereLineMax = 100;
inline constexpr size_t kTokenMax = 64;
inline constexpr uint8_t kFirstType = 0x80;
inline constexpr uint8_t kLastType = 0x91;
inline constexpr size_t kNumTypes = kLastType - kFirstType + 1;  // 18

// Reads one line of at most size - 1 characters, dropping carriage returns
// and stopping after a newline (not stored). Returns false when nothing was
// read. *cut (when given) tells that the line went on past the buffer.
bool qel_fgets(std::string &line, size_t size, FILE *f, bool *cut = nullptr);

// Splits at runs of the separator characters, each token cut to kTokenMax.
std::vector<std::string> Tokens(std::string_view line, std::string_view separators);
inline constexpr std::string_view kWhereSeparators = " \t=;,";

// Appends a backslash unless the path is empty or ends in '/', ':' or '\'.
std::string addSlash(std::string path);

class ResConfig {
public:
    // sixteenColour: views and pictures are "*.v16" and "*.p16".
    explicit ResConfig(bool sixteenColour = false);

    // Reads the where file (the default name when path is empty): false
    // when it cannot be opened. Fatal on a full pool.
    bool ReadConfigFile(const std::string &path, const std::string &defaultName = "where");
    // The same over text already in memory (for tests and tools that have it).
    void ReadConfigText(std::string_view text);

    // "100.v56": for messages about a resource.
    std::string ResNameMake(uint8_t type, unsigned number) const;
    std::string ResNameMakeWildCard(uint8_t type) const;
    // The type whose name equals the token, else 0.
    uint8_t ResNameMatch(std::string_view name) const;
    std::string_view ResName(uint8_t type) const;
    bool KnownType(uint8_t type) const { return type >= kFirstType && type <= kLastType; }

    const std::vector<std::string> &Templates(uint8_t type) const { return types_[type - kFirstType].templates; }
    const std::vector<std::string> &PatchDirs() const { return patchDirs_; }
    size_t PoolUsed() const { return poolUsed_; }

    // The first template whose built path exists, else the path built from
    // the last template.
    std::string GetResFileName(uint8_t type, unsigned number) const;
    // The first template whose built path opens (path set), else null and
    // an empty path.
    FILE *ROpenResFile(uint8_t type, unsigned number, std::string &path) const;
    // True and the file's size when ROpenResFile finds it.
    bool FindResInPath(uint8_t type, unsigned number, std::string &path, uint64_t &size) const;

    // Driver and option keys, stored for completeness.
    std::string videoDrv, kbdDrv, joyDrv, soundDrv, audioDrv;
    bool mouseDrv = true, memoryDrv = true;
    char diskAudio = 0;

private:
    struct TypeRow {
        std::string_view name;
        std::string wildcard;  // "*.ext"; from the first template after reading
        std::vector<std::string> templates;
    };
    bool Store(const std::string &value);
    void Line(const std::string &line);
    void Complete();

    std::array<TypeRow, kNumTypes> types_;
    std::vector<std::string> patchDirs_;
    size_t poolUsed_ = 0;
};

// makeName: puts a number (or, when name is not empty, a whole name) into a
// template at its '*'. Fatal "Config file error" when the template has no
// '*', or no '.' right behind it when a number goes in.
std::string makeName(const std::string &templ, const std::string &name, unsigned number);

}  // namespace qel::reslist
