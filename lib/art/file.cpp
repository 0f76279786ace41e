/*
 * Carries the art formats' byte stream on top of the DOS file layer and records a failure instead
 * of stopping. Create and Open set fd, transfers work at the descriptor's current position, and
 * Close either commits a created file or drops it, depending on the error record. Integers are
 * built from single bytes, so the host's byte order plays no part. Calls still run after a
 * failure, and a read that fails yields zeros, so a caller can test the error once after a series
 * of them.
 */
#include "art/file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/console.h"
#include "dos/file.h"
#include "dos/whole.h"

namespace qel::art {

namespace {

FatalHook fatalHook = nullptr;

// The DOS error of the file layer as the run-time library reports it.
const char *DosErrText(dos::Err e) {
    switch (e) {
        case dos::Err::None: return nullptr;
        case dos::Err::FileNotFound:
        case dos::Err::PathNotFound:
        case dos::Err::InvalidDrive:
        case dos::Err::DriveNotReady: return "No such file or directory";
        case dos::Err::AccessDenied:
        case dos::Err::CannotMake: return "Permission denied";
        case dos::Err::InvalidHandle: return "Bad file number";
        case dos::Err::FileExists: return "File exists";
        case dos::Err::DiskFull: return kWriteDiskFull;
        default: return "Input/output error";
    }
}

}  // namespace

void DefaultFatalHook(const char *text, int code) {
    std::fprintf(stderr, "%s%s\n", text ? text : "", code == 1 ? kOutOfMemory : "");
    std::fflush(stderr);
    if (console::IsInteractive()) console::ReadKey();
}

FatalHook SetFatalHook(FatalHook hook) {
    FatalHook old = fatalHook;
    fatalHook = hook;
    return old;
}

void Fatal(const char *text, int code) {
    (fatalHook ? fatalHook : DefaultFatalHook)(text, code);
    // std::exit does not unwind the stack, so a File local to a caller is not closed and its
    // Create is not committed.
    std::exit(1);
}

const char *ErrnoText(int err) {
    switch (err) {
        case 0: return "Error 0";
        case ENOENT:
        case ENOTDIR: return "No such file or directory";
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return "Permission denied";
        case EBADF: return "Bad file number";
        case EEXIST: return "File exists";
        case EMFILE:
        case ENFILE: return "Too many open files";
        case EINVAL: return "Invalid argument";
        case ENOMEM: return "Not enough memory";
        case ENOSPC:
#if defined(EDQUOT)
        case EDQUOT:
#endif
            return kWriteDiskFull;
        case EXDEV: return "Cross-device link";
        default: return "Input/output error";
    }
}

// Later failures are ignored, so the record names the first cause. The text is kept as a pointer
// and must outlive the record. What code means depends on the source: a dos::Err number after a
// failed Create, Open, Delete or commit, an errno value after SetErrno, 0 for a short transfer.
void Error::Set(const char *text, int c) {
    if (flag) return;
    flag = 1;
    code = c;
    str = text;
}

void Error::SetErrno() { SetErrno(errno); }
void Error::SetErrno(int err) { Set(ErrnoText(err), err); }

void Error::PanicIf() {
    if (!flag) return;
    flag = 0;  // a throwing hook must not find it again
    std::fputs("\n", stderr);
    Fatal(str);
}

// Close runs before the error member is destroyed, so a commit that fails here is still recorded
// and then reaches Error's destructor, which may end the program.
File::~File() { Close(); }

int File::Create(const char *name) {
    Close();
    dos::Err e = safe_.Open(name ? name : "");
    if (e != dos::Err::None) {
        error.Set(DosErrText(e), static_cast<int>(e));
        return 1;
    }
    // fd borrows the descriptor so that the transfers need no second path; safe_ still has to
    // finish the file, so it must not go to dos::Close.
    fd = safe_.Descriptor();
    return 0;
}

int File::Open(const char *name) {
    Close();
    dos::Err e = dos::Err::None;
    int h = dos::Open(name ? name : "", O_RDWR, 0666, &e);
    // Only refused access leads to the read-only try; a missing file fails at once with its own
    // error.
    if (h < 0 && e == dos::Err::AccessDenied) h = dos::Open(name, O_RDONLY, 0666, &e);
    if (h < 0) {
        error.Set(DosErrText(e), static_cast<int>(e));
        return 1;
    }
    if (dos::IsDirectory(name)) {
        // A folder is no file: DOS refuses to open one.
        dos::Close(h);
        error.Set(DosErrText(dos::Err::AccessDenied), static_cast<int>(dos::Err::AccessDenied));
        return 1;
    }
    fd = h;
    return 0;
}

int File::Delete(const char *name) {
    dos::Err e = dos::Remove(name ? name : "");
    if (e != dos::Err::None) {
        error.Set(DosErrText(e), static_cast<int>(e));
        return 1;
    }
    return 0;
}

void File::Discard() {
    if (safe_.IsOpen()) {
        safe_.Discard();
    } else if (fd >= 0) {
        dos::Close(fd);
    }
    fd = -1;
}

void File::Close() {
    // safe_ is asked first because after Create fd is its descriptor too, and going by fd would
    // close the file without committing it. With nothing open neither branch runs, which lets
    // Create, Open and the destructor call Close freely.
    if (safe_.IsOpen()) {
        if (error.Test()) {
            safe_.Discard();
        } else {
            dos::Err e = safe_.Commit();
            if (e != dos::Err::None) error.Set(DosErrText(e), static_cast<int>(e));
        }
    } else if (fd >= 0) {
        dos::Close(fd);
    }
    fd = -1;
}

long File::Tell() {
    off_t p = dos::Seek(fd, 0, SEEK_CUR);
    if (p < 0) {
        error.SetErrno();
        return -1;
    }
    return static_cast<long>(p);
}

void File::Skip(long n) {
    if (dos::Seek(fd, n, SEEK_CUR) < 0) error.SetErrno();
}

void File::Seek(long pos) {
    if (dos::Seek(fd, pos, SEEK_SET) < 0) error.SetErrno();
}

long File::GetEOFPos() {
    std::optional<uint64_t> size = dos::FileSizeOf(fd);
    if (!size) {
        error.SetErrno();
        return -1;
    }
    return static_cast<long>(*size);
}

int File::Eof() {
    off_t p = dos::Seek(fd, 0, SEEK_CUR);
    std::optional<uint64_t> size = dos::FileSizeOf(fd);
    // When position or length cannot be had, the file counts as ended and no error is recorded, so
    // a loop that reads until Eof stops.
    if (p < 0 || !size) return 1;
    return uint64_t(p) >= *size ? 1 : 0;
}

void File::WriteFar(const void *buffer, size_t n) {
    ssize_t w = dos::Write(fd, buffer, n);
    // A short write is taken as a full disk: 200 of 512 bytes stored records kFarWriteDiskFull.
    if (w < 0)
        error.SetErrno();
    else if (static_cast<size_t>(w) < n)
        error.Set(kFarWriteDiskFull);
}

void File::Write(const void *buffer, size_t n) {
    if (n == 0) return;
    ssize_t w = dos::Write(fd, buffer, n);
    if (w < 0)
        error.SetErrno();
    else if (static_cast<size_t>(w) < n)
        error.Set(kWriteDiskFull);
}

void File::Write(const char *text) {
    if (text) Write(static_cast<const void *>(text), std::strlen(text));
}

void File::WriteCh(uint8_t c) { Write(static_cast<const void *>(&c), 1); }

void File::Write68U32(uint32_t v) {
    WriteCh(static_cast<uint8_t>(v >> 24));
    WriteCh(static_cast<uint8_t>(v >> 16));
    WriteCh(static_cast<uint8_t>(v >> 8));
    WriteCh(static_cast<uint8_t>(v));
}
void File::Write68S16(int16_t v) { Write68U16(static_cast<uint16_t>(v)); }
void File::Write68U16(uint16_t v) {
    WriteCh(static_cast<uint8_t>(v >> 8));
    WriteCh(static_cast<uint8_t>(v));
}
void File::WriteS16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
void File::WriteU16(uint16_t v) {
    // 0x1234 goes out as 0x34, 0x12 in a single Write, whereas Write68U16 sends 0x12, 0x34 through
    // WriteCh.
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Write(static_cast<const void *>(b), 2);
}
void File::WriteU32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    Write(static_cast<const void *>(b), 4);
}

void File::ReadFar(void *buffer, size_t n) {
    if (n == 0) return;
    ssize_t r = dos::Read(fd, buffer, n);
    if (r < 0) {
        error.SetErrno();
        r = 0;
    } else if (static_cast<size_t>(r) < n) {
        error.Set(kFarReadEof);
    }
    std::memset(static_cast<uint8_t *>(buffer) + r, 0, n - static_cast<size_t>(r));
}

void File::Read(void *buffer, size_t n) {
    if (n == 0) return;
    ssize_t r = dos::Read(fd, buffer, n);
    if (r < 0) {
        error.SetErrno();
        r = 0;
    } else if (static_cast<size_t>(r) < n) {
        error.Set(kReadEof);
    }
    // Clears what was not read: 1 byte of 4 leaves bytes 1 to 3 zero. ReadU16 and ReadU32 rely on
    // this, as their arrays start uninitialised.
    std::memset(static_cast<uint8_t *>(buffer) + r, 0, n - static_cast<size_t>(r));
}

uint8_t File::ReadCh() {
    uint8_t c = 0;
    Read(&c, 1);
    return c;
}
int16_t File::ReadS16() { return static_cast<int16_t>(ReadU16()); }
uint16_t File::ReadU16() {
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t File::ReadU32() {
    uint8_t b[4];
    Read(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
int16_t File::Read68S16() { return static_cast<int16_t>(Read68U16()); }
uint16_t File::Read68U16() {
    // Two statements fix the order of the reads; within one expression the compiler could fetch
    // the low byte first.
    const uint8_t hi = ReadCh();
    const uint8_t lo = ReadCh();
    return static_cast<uint16_t>((hi << 8) | lo);
}
uint32_t File::Read68U32() {
    uint32_t v = 0;
    // Each new byte pushes the earlier ones up by 8 bits: 00 00 01 02 gives 0x0102, or 258.
    for (int i = 0; i < 4; ++i) v = (v << 8) | ReadCh();
    return v;
}

}  // namespace qel::art
