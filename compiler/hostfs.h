// The compiler's view of the host's files, a thin layer over the DOS file
// layer. Names arrive in DOS style (lower-cased by the compiler, '\' or
// '/' separators) and are looked up without regard to case, component by
// component, so mixed-case trees on Linux still work. Outputs are written
// to a temporary file next to the target and renamed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::plaven {

class HostFs {
public:
    // The host path an existing file is reached by, or "" when none.
    std::string Resolve(const std::string &dosPath) const;
    bool Exists(const std::string &dosPath) const { return !Resolve(dosPath).empty(); }
    bool ReadFile(const std::string &dosPath, std::string &out) const;
    // The files matching a pattern with '*' and '?' in its last component
    // (matched without regard to case, hidden files included), sorted, each
    // as the pattern's directory part plus the found name, lower-cased.
    std::vector<std::string> FindFiles(const std::string &pattern) const;
    // Writes through a temporary file and a rename; false (and nothing
    // left behind) when that fails. Stale temporaries of the file go first.
    bool WriteAtomic(const std::string &dosPath, const std::vector<uint8_t> &bytes) const;
    // Also removes temporaries a killed run left beside the file.
    bool Remove(const std::string &dosPath) const;
    // Removes the temporaries a killed run left beside a file (a live
    // writer's are kept). WriteAtomic does this first.
    void RemoveStaleTemporaries(const std::string &dosPath) const;
    // Creates a file that must not exist yet; false when it exists.
    bool CreateExclusive(const std::string &dosPath) const;
    bool RemoveLock(const std::string &dosPath) const;  // also when read-only

    static std::string ToHost(const std::string &dosPath);  // '\\' to '/'
};

}  // namespace qel::plaven
