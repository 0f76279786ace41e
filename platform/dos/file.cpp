/*
 * Turns DOS paths into host paths, runs host file calls on them and gives back DOS errors. Calls
 * that change something by path resolve it first, make their own checks, then ask the fault plan
 * and reach the host last, so a call refused early is not counted as a writing operation. Calls on
 * descriptors have no path to resolve, but transfers and truncation still consult the plan. Its
 * counters are shared by all descriptors, so the order of calls decides which one fails.
 */
#include "dos/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "dos/faults.h"
#include "dos/find.h"
#include "dos/path.h"

namespace qel::dos {

static void SetErr(Err *err, Err e) {
    if (err) *err = e;
}

// Looks at the mode bits instead of asking the host for access, which root would be granted. A
// missing file counts as writable, so creating one passes this test.
bool IsReadOnlyHost(const char *hostPath) {
    struct stat st;
    return stat(hostPath, &st) == 0 && (st.st_mode & 0222) == 0;
}

Err SetReadOnlyHost(const char *hostPath, bool readOnly) {
    struct stat st;
    if (stat(hostPath, &st) != 0) return FromErrno(errno);
    // The mask drops the file type bits, which are not part of a chmod mode. 0664 becomes 0444
    // when protected and 0644 when released: group write does not come back.
    mode_t m = st.st_mode & 07777;
    m = readOnly ? (m & ~mode_t(0222)) : (m | S_IWUSR);
    if (chmod(hostPath, m) != 0) return FromErrno(errno);
    return Err::None;
}

Err CheckWritableHost(const char *hostPath) { return IsReadOnlyHost(hostPath) ? Err::AccessDenied : Err::None; }

int Open(std::string_view dosPath, int flags, mode_t mode, Err *err) {
    Resolved r = Resolve(dosPath, (flags & O_CREAT) ? Want::Create : Want::Existing);
    if (!r) {
        SetErr(err, r.error);
        return -1;
    }
    // O_TRUNC is tested by itself because it can empty a file even when the access mode is
    // read-only.
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC)) {
        if (CheckWritableHost(r.host.c_str()) != Err::None) {
            SetErr(err, Err::AccessDenied);
            return -1;
        }
    }
    if (((flags & O_ACCMODE) != O_RDONLY || (flags & (O_TRUNC | O_CREAT))) && FailOperation("open", dosPath)) {
        SetErr(err, Err::WriteFault);
        return -1;
    }
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs that this one executes.
        fd = ::open(r.host.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetErr(err, FromErrno(errno));
        return -1;
    }
    SetErr(err, Err::None);
    return fd;
}

FILE *Fopen(std::string_view dosPath, const char *mode, Err *err) {
    int flags;
    bool plus = std::string_view(mode).find('+') != std::string_view::npos;
    switch (mode[0]) {
        case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default:
            SetErr(err, Err::AccessDenied);
            errno = EINVAL;
            return nullptr;
    }
    // Only the opening passes through the fault plan; later stdio traffic on the stream does not
    // go through Write().
    int fd = Open(dosPath, flags, 0666, err);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) {
        // Taken before the close, which may overwrite errno. No stream owns the descriptor at this
        // point, so it has to be closed here.
        SetErr(err, FromErrno(errno));
        ::close(fd);
    }
    return f;
}

// The host tests and creates in one step, so only one of two competing processes succeeds. A
// single entry that differs only in case is found by Resolve and also makes the call fail.
int CreateExclusive(std::string_view dosPath, Err *err) { return Open(dosPath, O_RDWR | O_CREAT | O_EXCL, 0666, err); }

Err Remove(std::string_view dosPath) {
    Resolved r = Resolve(dosPath);
    if (!r) return r.error;
    // Needed because the host's unlink goes by the folder's permissions, not the file's.
    if (IsReadOnlyHost(r.host.c_str())) return Err::AccessDenied;
    if (FailOperation("remove", dosPath)) return Err::WriteFault;
    if (::unlink(r.host.c_str()) != 0) return FromErrno(errno);
    return Err::None;
}

Err Rename(std::string_view from, std::string_view to) {
    Resolved a = Resolve(from);
    if (!a) return a.error;
    Resolved b = Resolve(to, Want::Create);
    if (!b) return b.error;
    // DOS refuses to rename onto an existing name.
    struct stat st;
    // lstat also sees a link whose target is gone. Two names that resolve to the same host entry
    // are let through.
    if (a.host != b.host && lstat(b.host.c_str(), &st) == 0) return Err::AccessDenied;
    if (FailOperation("rename", from)) return Err::WriteFault;
    if (::rename(a.host.c_str(), b.host.c_str()) != 0) return FromErrno(errno);
    return Err::None;
}

Err RenameOver(std::string_view from, std::string_view to) {
    Resolved a = Resolve(from);
    if (!a) return a.error;
    Resolved b = Resolve(to, Want::Create);
    if (!b) return b.error;
    struct stat st;
    // The host's rename would replace a read-only file without complaint, so the mode is tested
    // first.
    if (lstat(b.host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnlyHost(b.host.c_str())))
        return Err::AccessDenied;
    if (FailOperation("rename", from)) return Err::WriteFault;
    if (::rename(a.host.c_str(), b.host.c_str()) != 0) return FromErrno(errno);
    return Err::None;
}

bool Exists(std::string_view dosPath) { return static_cast<bool>(Resolve(dosPath)); }

bool IsDirectory(std::string_view dosPath) {
    Resolved r = Resolve(dosPath);
    struct stat st;
    return r && stat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint8_t> GetAttributes(std::string_view dosPath) {
    Resolved r = Resolve(dosPath);
    struct stat st;
    if (!r || stat(r.host.c_str(), &st) != 0) return std::nullopt;
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= AttrDirectory;
    if ((st.st_mode & 0222) == 0) a |= AttrReadOnly;
    size_t slash = r.host.rfind('/');
    if (slash != std::string::npos && slash + 1 < r.host.size() && r.host[slash + 1] == '.') a |= AttrHidden;
    return a;
}

Err SetAttributes(std::string_view dosPath, uint8_t attributes) {
    Resolved r = Resolve(dosPath);
    if (!r) return r.error;
    if (FailOperation("attributes", dosPath)) return Err::WriteFault;
    return SetReadOnlyHost(r.host.c_str(), (attributes & AttrReadOnly) != 0);
}

ssize_t Read(int fd, void *buffer, size_t count) {
    FaultPlan &f = Faults();
    if (f.failReadAt > 0 && ++f.readsSeen == f.failReadAt) {
        errno = EIO;
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t Write(int fd, const void *buffer, size_t count) {
    FaultPlan &f = Faults();
    // This fault returns before FailOperation, so a write that fails here is not counted as an
    // operation.
    if (f.failWriteAt > 0 && ++f.writesSeen == f.failWriteAt) {
        errno = EIO;
        return -1;
    }
    if (FailOperation("write", "#" + std::to_string(fd))) return -1;
    size_t allowed = count;
    if (f.diskFullAfter >= 0) {
        // With 1000 bytes left, a write of 1500 moves 1000 and leaves 0, and the next one fails
        // with ENOSPC. A zero-byte write still reaches the host.
        allowed = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), f.diskFullAfter));
        if (allowed == 0 && count > 0) {
            errno = ENOSPC;
            return -1;
        }
    }
    ssize_t n;
    do {
        n = ::write(fd, buffer, allowed);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && f.diskFullAfter >= 0) f.diskFullAfter -= n;
    return n;
}

Err WriteAll(int fd, const void *buffer, size_t count) {
    const char *p = static_cast<const char *>(buffer);
    while (count > 0) {
        ssize_t n = Write(fd, p, count);
        if (n < 0) return errno == ENOSPC ? Err::DiskFull : Err::WriteFault;
        // Without this, a write that moves nothing would be repeated forever.
        if (n == 0) return Err::DiskFull;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return Err::None;
}

off_t Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

Err Truncate(int fd, off_t size) {
    if (FailOperation("truncate", "#" + std::to_string(fd))) return Err::WriteFault;
    int r;
    do {
        r = ::ftruncate(fd, size);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? Err::None : FromErrno(errno);
}

int Close(int fd) { return ::close(fd); }

std::optional<uint64_t> FreeSpace(char letter) {
    if (letter == '\0' || letter == ' ') letter = Drives().CurrentDrive();
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    auto root = Drives().Root(up);
    if (!root || DriveMissing(up)) return std::nullopt;
    const FaultPlan &f = Faults();
    // Reports the same remainder that Write() enforces, so a program that checks the space first
    // sees the simulated disk.
    if (f.diskFullAfter >= 0) return static_cast<uint64_t>(f.diskFullAfter);
    struct statvfs vs;
    if (statvfs(root->c_str(), &vs) != 0) return std::nullopt;
    return static_cast<uint64_t>(vs.f_bavail) * static_cast<uint64_t>(vs.f_frsize);
}

uint32_t FreeSpace32(char letter) {
    auto n = FreeSpace(letter);
    if (!n) return 0;
    // A plain cast would wrap: exactly 4 GiB, 0x100000000, would become 0.
    return *n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(*n);
}

}  // namespace qel::dos
