/*
 * Wraps the DOS file layer in calls that work on plain integer handles and report failure as -1, 0
 * or nullptr. Handles from the open and create calls pass through Keep, and calls that take one
 * check it with Fd first, so both ends hold to 0 to 0xFFFF. FileState holds what scripts have open
 * and which host folders they may name.
 */
#include "runtime/files.h"

#include <fcntl.h>

#include "dos/file.h"
#include "dos/path.h"
#include "runtime/console.h"

namespace qel::interp::rtl {

namespace {
int Fd(int handle) { return handle >= 0 && handle <= 0xFFFF ? handle : -1; }

// Handles must fit a script's 16-bit variable.
int Keep(int fd) {
    if (fd > 0xFFFF) {
        // The descriptor is closed before failure is reported, since the caller gets no handle to
        // close it with.
        dos::Close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

void FileState::Reset() {
    for (int h : scriptHandles) dos::Close(h);
    // Emptied after the closes, so a second Reset cannot close a number that has since been given
    // to another file.
    scriptHandles.clear();
    search = dos::FindData{};
    criticalError = 0;
}

bool FileState::MayUse(std::string_view dosName) const {
    if (roots.empty()) return true;
    const dos::Resolved r = dos::Resolve(dosName, dos::Want::Create);
    if (!r) return true;
    for (const std::string &root : roots) {
        // The root "/" needs its own case: for "/a" the test below would look for a slash at index
        // 1 and find 'a'.
        if (root == "/") return true;
        // A prefix alone is not enough: with root "/g/qel", "/g/qel/a" passes but "/g/qel2/a" does
        // not, because the next character must be a slash.
        if (r.host.compare(0, root.size(), root) == 0 && (r.host.size() == root.size() || r.host[root.size()] == '/'))
            return true;
    }
    return false;
}

int Open(std::string_view name, int mode) {
    int flags = mode == kWrite ? O_WRONLY : mode == kReadWrite ? O_RDWR : O_RDONLY;
    int fd = dos::Open(name, flags);
    return fd < 0 ? -1 : Keep(fd);
}

int Creat(std::string_view name, int attributes) {
    mode_t perm = (attributes & 1) ? 0444 : 0666;  // DOS read-only attribute
    int fd = dos::Open(name, O_RDWR | O_CREAT | O_TRUNC, perm);
    return fd < 0 ? -1 : Keep(fd);
}

int OpenAppend(std::string_view name) {
    int fd = dos::Open(name, O_WRONLY | O_CREAT | O_APPEND);
    return fd < 0 ? -1 : Keep(fd);
}

uint32_t Read(int handle, void *buffer, uint32_t count) {
    int fd = Fd(handle);
    if (fd < 0) return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = dos::Read(fd, static_cast<char *>(buffer) + done, count - done);
        // An error discards the count of earlier chunks, while end of file below keeps it.
        if (n < 0) return 0;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return done;
}

uint32_t Write(int handle, const void *buffer, uint32_t count) {
    int fd = Fd(handle);
    if (fd < 0) return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = dos::Write(fd, static_cast<const char *>(buffer) + done, count - done);
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

int Truncate(int handle, uint32_t size) {
    int fd = Fd(handle);
    if (fd < 0) return -1;
    return dos::Truncate(fd, off_t(size)) == dos::Err::None ? 0 : -1;
}

int Close(int handle) {
    int fd = Fd(handle);
    if (fd < 0) return -1;
    return dos::Close(fd) == 0 ? 0 : -1;
}

int32_t Lseek(int handle, int32_t offset, int origin) {
    int fd = Fd(handle);
    if (fd < 0 || origin < 0 || origin > 2) return -1;
    off_t r = dos::Seek(fd, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    if (r < 0 || r > 0x7FFFFFFF) return -1;
    return int32_t(r);
}

char *QelFgets(char *buffer, int size, int handle) {
    if (size <= 0) return nullptr;
    int n = 0;  // bytes read, carriage returns included
    int stored = 0;
    bool any = false;
    // Stopping on a full count leaves the line feed unread: with size 4, "abc\n" gives "abc", and
    // the next call gives an empty line.
    while (n < size - 1) {
        char c;
        if (Read(handle, &c, 1) != 1) break;
        any = true;
        if (c == '\n') break;
        ++n;
        if (c != '\r') buffer[stored++] = c;
    }
    buffer[stored] = 0;
    // An empty line still returns buffer, because its line feed sets any; nullptr means nothing
    // was read, as at end of file or with size 1.
    return any ? buffer : nullptr;
}

void Puts(Console &console, std::string_view text) {
    console.Write(text);
    console.Write("\r\n");
}

}  // namespace qel::interp::rtl
