#include "runtime/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/console.h"

namespace qel::interp::rtl {

int &CriticalError() {
    static int flag = 0;
    return flag;
}

namespace {
PathResolver &Resolver() {
    static PathResolver r;
    return r;
}

int Fd(int handle) { return handle >= 0 && handle <= 0xFFFF ? handle : -1; }

// Handles must fit a script's 16-bit variable.
int Keep(int fd) {
    if (fd > 0xFFFF) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

void SetPathResolver(PathResolver r) { Resolver() = std::move(r); }

std::string ResolvePath(std::string_view name, bool create) {
    if (Resolver()) return Resolver()(name, create);
    return std::string(name);
}

int Open(std::string_view name, int mode) {
    CriticalError() = 0;
    int flags = mode == kWrite ? O_WRONLY : mode == kReadWrite ? O_RDWR : O_RDONLY;
    std::string path = ResolvePath(name);
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    return fd < 0 ? -1 : Keep(fd);
}

int Creat(std::string_view name, int attributes) {
    CriticalError() = 0;
    std::string path = ResolvePath(name, true);
    mode_t perm = (attributes & 1) ? 0444 : 0666;  // DOS read-only attribute
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
    return fd < 0 ? -1 : Keep(fd);
}

uint32_t Read(int handle, void *buffer, uint32_t count) {
    CriticalError() = 0;
    int fd = Fd(handle);
    if (fd < 0) return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, static_cast<char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return done;
}

uint32_t Write(int handle, const void *buffer, uint32_t count) {
    CriticalError() = 0;
    int fd = Fd(handle);
    if (fd < 0) return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, static_cast<const char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += uint32_t(n);
    }
    return done;
}

int Close(int handle) {
    CriticalError() = 0;
    int fd = Fd(handle);
    if (fd < 0) return -1;
    return ::close(fd) == 0 ? 0 : -1;
}

int32_t Lseek(int handle, int32_t offset, int origin) {
    CriticalError() = 0;
    int fd = Fd(handle);
    if (fd < 0 || origin < 0 || origin > 2) return -1;
    off_t r = ::lseek(fd, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    if (r < 0 || r > 0x7FFFFFFF) return -1;
    return int32_t(r);
}

char *QelFgets(char *buffer, int size, int handle) {
    if (size <= 0) return nullptr;
    int n = 0;  // bytes read, carriage returns included
    int stored = 0;
    bool any = false;
    while (n < size - 1) {
        char c;
        if (Read(handle, &c, 1) != 1) break;
        any = true;
        if (c == '\n') break;
        ++n;
        if (c != '\r') buffer[stored++] = c;
    }
    buffer[stored] = 0;
    return any ? buffer : nullptr;
}

void Puts(Console &console, std::string_view text) {
    console.Write(text);
    console.Write("\r\n");
}

}  // namespace qel::interp::rtl
