// File services of the message tools, over the DOS file layer: DOS paths
// resolved to host paths (case-insensitively), wildcards, the read-only
// attribute, file stamps, exclusive creation of lock files, and the safe
// replace every rewrite of a message, define or index file goes through
// (temporary file in the same folder, then rename). A failed replace
// leaves the old file intact.
//
// Names called `path` here are DOS paths (with the default drive table a
// host path is one too); `hostPath` and `dir` arguments are host paths.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::message::host {

// '\' becomes '/'; nothing else changes.
std::string HostSeparators(std::string_view path);

// Upper-cases a path for display and comparison (never for opening).
std::string UpperPath(std::string_view path);

// The host path of an existing file or folder (every component matched
// ignoring case, an exact match first), or nothing.
std::optional<std::string> ResolveCase(const std::string &path);

// The host path for a file about to be written: the folders must exist,
// the last name may be new (it keeps its spelling then).
std::string ResolveForCreate(const std::string &path);

bool Exists(const std::string &hostPath);
bool IsDirectory(const std::string &hostPath);

// DOS read-only attribute: the file exists and has no write bit at all.
bool IsReadOnly(const std::string &hostPath);
// Sets or clears the attribute; clearing restores owner write.
bool SetReadOnly(const std::string &hostPath, bool readOnly);

// DOS wildcard match of one file name: name and extension are matched
// separately (split at the last dot); '*' matches the rest of its part,
// '?' one character (or none at the end of a part); case is ignored.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The normal files of the host folder `dir` (not folders, not dot-names)
// matching the wildcard, in sorted order of their upper-cased names.
std::vector<std::string> FindFiles(const std::string &dir, std::string_view pattern);

// What identifies a file's content for change detection: modification
// time with nanoseconds, size, inode and device.
struct FileStamp {
    bool valid = false;
    int64_t sec = 0, nsec = 0;
    uint64_t size = 0, ino = 0, dev = 0;
    bool operator==(const FileStamp &) const = default;
};
FileStamp StampOf(const std::string &hostPath);

// Reads a whole host file. False when it cannot be opened or read, or is
// larger than `limit` bytes (`tooLarge` tells which).
bool ReadWholeFile(const std::string &hostPath, std::vector<uint8_t> &out, size_t limit, bool *tooLarge = nullptr);

enum class ReplaceResult { Ok, ReadOnly, OpenFailed, WriteFailed, CloseFailed, RenameFailed };

// Writes `data` to a fresh temporary file beside `path`, syncs it, checks
// the read-only attribute of the target again, renames it over the target
// and syncs the folder. The old file's permission bits are kept. On any
// failure the temporary file is removed and the target is untouched.
// Writes go through the DOS layer's fault plan (dos/faults.h).
ReplaceResult ReplaceFile(const std::string &path, std::span<const uint8_t> data, FileStamp *newStamp = nullptr);

// Copies a file (for backups), through ReplaceFile.
bool CopyFile(const std::string &from, const std::string &to);

// Creates `path` only when it does not exist (O_EXCL). True when created.
bool CreateExclusive(const std::string &path);
bool RemoveFile(const std::string &path);

}  // namespace qel::message::host
