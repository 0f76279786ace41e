/*
 * Wraps host file descriptors for callers that use DOS-style names: opening, searching and
 * splitting go through the dos layer, while size, seek and close call the host directly. The
 * caller owns a descriptor from either open function until it passes it to Close. Failures come
 * back as return values, with a text only where an error pointer was given.
 */
#include "audio/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"

namespace qel::audio::files {

namespace {

std::string Text(dos::Err e) { return dos::ErrorText(e); }

int OpenWith(std::string_view path, int flags, std::string *error) {
    dos::Err err = dos::Err::None;
    int fd = dos::Open(path, flags | O_CLOEXEC, 0666, &err);
    if (fd < 0 && error) *error = Text(err);
    return fd;
}

}  // namespace

void SplitLast(std::string_view path, std::string &prefix, std::string &name) { dos::SplitLast(path, prefix, name); }

std::vector<std::string> Find(std::string_view pattern) {
    std::vector<std::string> names;
    // Dropping directories here keeps the order that FindAll returned.
    for (const auto &e : dos::FindAll(pattern, 0))
        if (!(e.attrib & dos::AttrDirectory)) names.push_back(e.name);
    return names;
}

int OpenRead(std::string_view path, std::string *error) { return OpenWith(path, O_RDONLY, error); }
int OpenReadWrite(std::string_view path, std::string *error) { return OpenWith(path, O_RDWR, error); }

int64_t SizeOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool WriteAll(int fd, const void *buffer, size_t n, std::string *error) {
    dos::Err e = dos::WriteAll(fd, buffer, n);
    if (e != dos::Err::None && error) *error = Text(e);
    return e == dos::Err::None;
}

bool PWriteAll(int fd, const void *buffer, size_t n, uint64_t offset, std::string *error) {
    // This moves the descriptor's own position, unlike pwrite, so the next Read or WriteAll
    // continues after the bytes written here.
    if (::lseek(fd, off_t(offset), SEEK_SET) < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    return WriteAll(fd, buffer, n, error);
}

long Read(int fd, void *buffer, size_t n) { return long(dos::Read(fd, buffer, n)); }

bool Close(int fd, std::string *error) {
    if (::close(fd) != 0) {
        if (error) *error = Text(dos::FromErrno(errno));
        return false;
    }
    return true;
}

bool SameName(std::string_view a, std::string_view b) {
    auto norm = [](std::string_view s) {
        std::string r(s);
        // Only spelling is compared: "a/b.raw" equals "A\B.RAW", but a relative and a full path to
        // one file differ. The cast is needed because toupper is undefined for negative char
        // values.
        for (auto &c : r) {
            if (c == '/') c = '\\';
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        return r;
    };
    return norm(a) == norm(b);
}

}  // namespace qel::audio::files
