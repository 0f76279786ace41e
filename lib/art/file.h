// Files and errors of the art library.
//
// Every art format is read and written through File, a byte-stream object
// with one virtual operation per kind of transfer, so the same writing code
// can target a disk file, an LZW stream (lzw.h) or a memory buffer. A File
// keeps its first failure in an Error record instead of stopping; an error
// that nobody took out of the record ends the program when the record is
// destroyed. Fatal() ends the program for what cannot go on.
//
// Numbers are written and read through width-named operations; the names
// the format descriptions use are beside them:
//     WriteU16/WriteS16   Write(int)/Write(unsigned)  2 bytes, low byte first
//     WriteU32            Write(long)                 4 bytes, low byte first
//     Write68U16/Write68S16, Write68U32   Write68     most significant first
//     ReadU16/ReadS16, ReadU32, Read68U16/Read68S16, Read68U32   the reads
// The 68 forms are built on WriteCh and ReadCh, so a class that overrides
// the byte operations gets them too. Plain integer overloads are deleted so
// that a stray Write(x) cannot write 4 or 8 bytes where 2 are meant.
//
// All file operations go through the DOS file layer (platform/dos): names
// are DOS paths and the layer's fault plan applies.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "dos/replace.h"

namespace qel::art {

// Texts the file layer records (static; they outlive every File).
inline constexpr const char *kWriteDiskFull = "Write failure - Disk Full";
inline constexpr const char *kReadEof = "Read failure - Unexpected Eof";
inline constexpr const char *kFarWriteDiskFull = "Disk write failed - Disk Full!";
inline constexpr const char *kFarReadEof = "Disk read failed - Unexpected Eof!";
inline constexpr const char *kOutOfMemory = "  -  Out of memory!";

// Ends the program: prints text (and kOutOfMemory when code is 1), ends the
// line, waits for a key when stdin is a terminal and exits with status 1.
// The hook (SetFatalHook) does the printing and waiting; when it returns,
// the program exits with status 1. A hook may throw instead (tests, fuzz
// targets), which ends the failed operation without ending the program.
using FatalHook = void (*)(const char *text, int code);
[[noreturn]] void Fatal(const char *text, int code = 0);
FatalHook SetFatalHook(FatalHook hook);  // nullptr restores the default
void DefaultFatalHook(const char *text, int code);

// The first error of a file.
class Error {
public:
    Error() = default;
    Error(const Error &) = default;
    Error &operator=(const Error &) = default;
    // An error still recorded ends the program, unless the file goes while
    // a throwing Fatal hook already ends the operation that failed.
    ~Error() {
        if (std::uncaught_exceptions() == 0) PanicIf();
    }

    // Records text and code unless an error is recorded already.
    void Set(const char *text, int code = 0);
    // Records errno (as code) and its text unless an error is recorded.
    void SetErrno();
    void SetErrno(int err);
    void Clear() { flag = 0; }
    int Test() const { return flag; }
    // Ends the program through Fatal with the recorded text when set.
    void PanicIf();

    int flag = 0;
    int code = 0;
    const char *str = nullptr;
};

// The text an errno value is reported with ("No such file or directory").
// A full disk (ENOSPC, EDQUOT) reads kWriteDiskFull. Always a static text.
const char *ErrnoText(int err);

class File {
public:
    File() = default;
    virtual ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Slot 0: creates or truncates for writing. The new contents go to a
    // temporary file beside the target, which replaces the target only when
    // the file is closed with no error recorded: a save that fails halfway
    // leaves the previous file as it was. A read-only target is refused.
    // Returns 0, or 1 with the error recorded.
    virtual int Create(const char *name);
    // Opens an existing file for reading and writing; a file that may not
    // be written (read-only) is opened for reading. 0 or 1.
    virtual int Open(const char *name);
    virtual int Delete(const char *name);
    virtual void Close();
    virtual long Tell();
    virtual void Skip(long n);
    virtual void Seek(long pos);
    virtual long GetEOFPos();
    // 1 when the position is at or past the length.
    virtual int Eof();

    virtual void WriteFar(const void *buffer, size_t n);
    virtual void Write(const void *buffer, size_t n);
    virtual void Write(const char *text);
    virtual void WriteCh(uint8_t c);
    virtual void Write68U32(uint32_t v);  // Write68(long)
    virtual void Write68S16(int16_t v);   // Write68(int)
    virtual void Write68U16(uint16_t v);  // Write68(unsigned)
    virtual void WriteS16(int16_t v);     // Write(int)
    virtual void WriteU16(uint16_t v);    // Write(unsigned)
    virtual void WriteU32(uint32_t v);    // Write(long)

    virtual void ReadFar(void *buffer, size_t n);
    // Reads n bytes; bytes that could not be read are 0.
    virtual void Read(void *buffer, size_t n);
    virtual int16_t ReadS16();     // Read(int&)
    virtual uint32_t ReadU32();    // Read(long&)
    virtual int16_t Read68S16();   // Read68(int&)
    virtual uint16_t Read68U16();  // Read68(unsigned&)
    virtual uint32_t Read68U32();  // Read68(long&)
    virtual uint16_t ReadU16();    // Read(unsigned&)
    virtual uint8_t ReadCh();      // ReadCh(unsigned char&), ReadCh(char&)
    // A clear request for an LZW file; nothing for a plain file.
    virtual void ClearTable() {}

    template <std::integral T>
    void Write(T) = delete;

    int fd = -1;
    Error error;

protected:
    void Discard();  // closes and drops an uncommitted Create

private:
    dos::SafeWriter safe_;
};

}  // namespace qel::art
