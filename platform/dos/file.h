// File operations on DOS paths: open, create, delete, rename, attributes,
// lock files, raw reads and writes, free space.
//
// All names are DOS paths resolved through path.h. Errors are DOS errors
// (drives.h); none of these calls stops the program.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "dos/drives.h"

namespace qel::dos {

// Opens a file with open(2) flags. With O_CREAT the last name may be new.
// Opening a read-only file for writing is refused with AccessDenied, also
// for root (whom the host would let through). Returns the descriptor, or -1
// with the error in *err.
int Open(std::string_view dosPath, int flags, mode_t mode = 0666, Err *err = nullptr);

// The same for stdio modes ("rb", "wb", "a+", ...).
FILE *Fopen(std::string_view dosPath, const char *mode, Err *err = nullptr);

// Creates a new file that must not exist yet (O_CREAT | O_EXCL): the way to
// take a lock file. FileExists when another process holds it.
int CreateExclusive(std::string_view dosPath, Err *err = nullptr);

Err Remove(std::string_view dosPath);  // refuses read-only files
Err Rename(std::string_view from, std::string_view to);
// Puts a file in place of another in one step (the host's atomic rename):
// the target, when there is one, is replaced, never missing on the way.
// A read-only target is refused. A writing operation.
Err RenameOver(std::string_view from, std::string_view to);
bool Exists(std::string_view dosPath);  // any entry, file or folder
bool IsDirectory(std::string_view dosPath);

// DOS attributes (find.h's Attr bits) of an entry.
std::optional<uint8_t> GetAttributes(std::string_view dosPath);
// Only the read-only bit is kept on the host: it clears every write
// permission bit, and clearing it gives the owner write permission back.
Err SetAttributes(std::string_view dosPath, uint8_t attributes);

// The same on host paths, for callers that already resolved one.
bool IsReadOnlyHost(const char *hostPath);
Err SetReadOnlyHost(const char *hostPath, bool readOnly);
// AccessDenied when the host file exists and is read-only; None otherwise.
Err CheckWritableHost(const char *hostPath);

// Raw transfers. Both go through the fault plan (faults.h); both retry
// on EINTR. They return the bytes moved, or -1 with errno set.
ssize_t Read(int fd, void *buffer, size_t count);
ssize_t Write(int fd, const void *buffer, size_t count);
// Writes everything or fails: None, DiskFull (short write or ENOSPC) or
// WriteFault.
Err WriteAll(int fd, const void *buffer, size_t count);
// Moves the position (SEEK_SET, SEEK_CUR, SEEK_END): the new position, or
// -1 with errno set.
off_t Seek(int fd, off_t offset, int whence);
// Cuts or extends an open file to `size` bytes: a writing operation.
Err Truncate(int fd, off_t size);
// Closes a descriptor; 0, or -1 with errno set.
int Close(int fd);

// Free bytes on a drive ('\0' = the current drive); nullopt when the drive
// is not ready.
std::optional<uint64_t> FreeSpace(char letter);
// The same capped to 32 bits, 0 when the drive is not ready: for callers
// that keep a DOS-sized count.
uint32_t FreeSpace32(char letter);

}  // namespace qel::dos
