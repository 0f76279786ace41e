// Whole-file conveniences for the kit's programs, on DOS paths: facts about
// an entry (kind, size, modification time, identity), reading a whole
// file, listing the plain files of a search, positioned reads and writes,
// lock files, guarded rewrites, replacing
// several files as one unit, making folders and syncing a folder.
//
// Reads are not writing operations and never meet the fault plan; the
// positioned write, taking or dropping a lock file and making a folder
// do (faults.h).
// Rewriting a whole file safely is ReplaceFile / SafeWriter (replace.h).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drives.h"
#include "dos/replace.h"

namespace qel::dos {

// What the host knows of one entry. Two equal records of the same path
// mean its content did not change in between (a rewrite through
// ReplaceFile always gives a new inode).
struct FileInfo {
    bool directory = false;
    bool regular = false;
    bool link = false;          // the name itself is a symbolic link (the rest describes its target)
    uint8_t attrib = 0;         // find.h's Attr bits
    int64_t sec = 0, nsec = 0;  // modification time
    uint64_t size = 0, ino = 0, dev = 0;
    bool operator==(const FileInfo &) const = default;
};

// The facts of an existing entry, or nullopt when the path does not resolve.
// `seen`: a listing of the entry's folder (path.h's FolderNames), so that
// a name that is not there is not searched for in another case.
std::optional<FileInfo> StatFile(std::string_view dosPath, const FolderNames *seen = nullptr);
// True for an existing plain file (not a folder).
bool IsPlainFile(std::string_view dosPath, const FolderNames *seen = nullptr);

// Reads a whole plain file. None, or: FileNotFound / PathNotFound /
// DriveNotReady (nothing there), AccessDenied (a folder, or not readable),
// ReadFault (a failed read, or more than `limit` bytes; *tooLarge then
// tells the second case apart).
Err ReadWholeFile(std::string_view dosPath, std::string &out, size_t limit = SIZE_MAX, bool *tooLarge = nullptr);
Err ReadWholeFile(std::string_view dosPath, std::vector<uint8_t> &out, size_t limit = SIZE_MAX,
                  bool *tooLarge = nullptr);

// The names (without the folder part) of the plain files a search finds,
// in FindAll's order. `attributes` as for FindAll (AttrHidden includes
// dot-names).
std::vector<std::string> FindFileNames(std::string_view pattern, uint8_t attributes = 0);

// Opens an existing plain file for reading with stdio ("rb"); null for a
// folder or a missing file.
FILE *OpenPlainForRead(std::string_view dosPath);

// The size of an open file, or nullopt.
std::optional<uint64_t> FileSizeOf(int fd);
// One read at an offset of an open file (retried on EINTR): the bytes
// read, or -1 with errno set.
ssize_t ReadAtOffset(int fd, void *buffer, size_t count, uint64_t offset);
// Writes everything at an offset of an open file (a writing operation):
// None, DiskFull or WriteFault.
Err WriteAllAt(int fd, const void *buffer, size_t count, uint64_t offset);

// Creates a lock file that must not exist yet and closes it: None, or
// FileExists when another process holds the lock.
Err TakeLockFile(std::string_view dosPath);
// Removes a lock file, also when it was made read-only.
Err DropLockFile(std::string_view dosPath);

// ReplaceFile for a byte buffer.
inline Err ReplaceFile(std::string_view dosPath, const std::vector<uint8_t> &bytes, WriteOptions options = {}) {
    return ReplaceFile(dosPath, bytes.data(), bytes.size(), options);
}

// A rewrite for files other programs may lock while it runs: as
// ReplaceFile, with the read-only attribute checked again just before the
// rename and the folder synced after it. The result tells at which step a
// failure came, and gives the new file's facts on success.
struct Replaced {
    enum Step { Opening, Writing, Committing };
    Err error = Err::None;
    Step step = Opening;
    std::optional<FileInfo> info;  // the new file, when error is None
    explicit operator bool() const { return error == Err::None; }
};
Replaced GuardedReplace(std::string_view dosPath, const void *data, size_t size);

// Files that only make sense together (a volume and the map that indexes
// it; a script and its heap): each entry is a safe rewrite of its target,
// or, with no writer, the removal of the target. CommitTogether replaces
// every target or none: the old files are set aside under hidden names
// until the last new one is in place, and put back when a later one
// fails. Returns None, or the first error with *failed set to the index
// of the entry it came from.
struct Staged {
    SafeWriter *writer;   // null: the target is to go
    std::string dosPath;  // the target
};
// Where the old files wait while the new ones go in.
enum class KeepOld {
    // Renamed to ".NAME.old" beside their targets: after a killed run a
    // reader can tell which pair belongs together (a volume beside its map).
    Aside,
    // Swapped with their new files in one step where the host can
    // (renameat2 RENAME_EXCHANGE; else as Aside): a target is never
    // missing, and the old file waits under the new one's temporary name,
    // which the sweep of a later run removes if this one is killed. Fewer
    // changes to the folder; for outputs no reader looks for set aside.
    // (A target to go is still renamed aside.)
    Swapped,
};
Err CommitTogether(const std::vector<Staged> &files, size_t *failed = nullptr, KeepOld keep = KeepOld::Aside);

// Removes a temporary file a program made itself, as SafeWriter drops its
// own: clean-up after a failure, not a writing operation of its own.
void DiscardTemporary(std::string_view dosPath);

// Removes a host file from a signal handler: async-signal-safe, so no name
// resolution and no fault plan; an empty path does nothing.
void RemoveFromSignal(const char *hostPath);

// Makes a folder (its parent must exist): a writing operation. None, or
// FileExists when the name is taken, PathNotFound, AccessDenied, ...
Err MakeFolder(std::string_view dosPath);
// Makes a folder and every missing folder above it; None when it exists.
Err MakeFolders(std::string_view dosPath);

// Syncs the folder that holds a file, so a rename into it is on disk.
Err SyncFolderOf(std::string_view dosPath);

}  // namespace qel::dos
