/*
 * Gives the message tools file access by host path: lookup, listing, stamps, whole-file reads and
 * replacement. Functions that take a `hostPath` use it as it stands, so a DOS-style name goes
 * through ResolveCase or ResolveForCreate first. Writing runs through ReplaceFile, which fills a
 * SafeWriter and commits it as the last step before syncing the folder. CopyFile joins the reading
 * and writing halves.
 */
#include "message/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "dos/file.h"
#include "dos/path.h"
#include "dos/replace.h"

namespace qel::message::host {

std::string HostSeparators(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string UpperPath(std::string_view path) { return dos::Upper(HostSeparators(path)); }

// Gives nothing for an empty path or one that does not resolve to an existing file.
std::optional<std::string> ResolveCase(const std::string &path) {
    if (path.empty()) return std::nullopt;
    dos::Resolved r = dos::Resolve(path, dos::Want::Existing);
    if (!r) return std::nullopt;
    return r.host;
}

std::string ResolveForCreate(const std::string &path) {
    dos::Resolved r = dos::Resolve(path, dos::Want::Create);
    // Falls back to the path with its slashes turned, so the caller gets a name to try either way.
    return r ? r.host : HostSeparators(path);
}

bool Exists(const std::string &hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0;
}

bool IsDirectory(const std::string &hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnly(const std::string &hostPath) { return dos::IsReadOnlyHost(hostPath.c_str()); }

bool SetReadOnly(const std::string &hostPath, bool readOnly) {
    return dos::SetReadOnlyHost(hostPath.c_str(), readOnly) == dos::Err::None;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) { return dos::MatchWildcard(pattern, name); }

// Returns bare names without the folder. A folder that cannot be opened gives an empty list, just
// like one without matches.
std::vector<std::string> FindFiles(const std::string &dir, std::string_view pattern) {
    std::vector<std::string> out;
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        // Skips "." and ".." along with hidden files.
        if (name.empty() || name[0] == '.') continue;
        if (!WildcardMatch(pattern, name)) continue;
        std::string full = dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
        struct stat st;
        // stat follows links, so a link to a regular file is listed while folders and devices are
        // not.
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(name);
    }
    ::closedir(d);
    // Sorts without regard to case. Names equal but for case, such as "a.txt" and "A.TXT", are
    // then ordered by their bytes, so the result does not depend on the folder's own order.
    std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
        std::string ua = dos::Upper(a), ub = dos::Upper(b);
        return ua != ub ? ua < ub : a < b;
    });
    return out;
}

FileStamp StampOf(const std::string &hostPath) {
    FileStamp s;
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) return s;
    s.valid = true;
    s.sec = st.st_mtim.tv_sec;
    s.nsec = st.st_mtim.tv_nsec;
    s.size = uint64_t(st.st_size);
    // Inode and device tell a replaced file from the old one even when size and time agree.
    s.ino = uint64_t(st.st_ino);
    s.dev = uint64_t(st.st_dev);
    return s;
}

// On false, `out` may hold the part read so far; `tooLarge` tells the size limit from other
// failures.
bool ReadWholeFile(const std::string &hostPath, std::vector<uint8_t> &out, size_t limit, bool *tooLarge) {
    if (tooLarge) *tooLarge = false;
    out.clear();
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Checks the open descriptor, so the test applies to the very file being read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Tested before the data is added, so `out` never outgrows the limit; a file of exactly
        // `limit` bytes is accepted.
        if (out.size() + size_t(n) > limit) {
            if (tooLarge) *tooLarge = true;
            ::close(fd);
            return false;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return ::close(fd) == 0;
}

ReplaceResult ReplaceFile(const std::string &path, std::span<const uint8_t> data, FileStamp *newStamp) {
    dos::SafeWriter w;
    dos::Err e = w.Open(path);
    // Callers can tell a write-protected target from other open failures.
    if (e == dos::Err::AccessDenied) return ReplaceResult::ReadOnly;
    if (e != dos::Err::None) return ReplaceResult::OpenFailed;
    if (w.Write(data.data(), data.size()) != dos::Err::None) return ReplaceResult::WriteFailed;
    // Another program may have locked the file while it was being written.
    std::string target = w.TargetHostPath();
    if (dos::CheckWritableHost(target.c_str()) != dos::Err::None) return ReplaceResult::ReadOnly;
    e = w.Commit();
    if (e == dos::Err::DiskFull || e == dos::Err::WriteFault) return ReplaceResult::WriteFailed;
    if (e != dos::Err::None) return ReplaceResult::RenameFailed;
    // "/a/b" gives "/a/". Without a slash, npos + 1 wraps to 0, the folder is empty and "." is
    // opened.
    std::string dir = target.substr(0, target.find_last_of('/') + 1);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the new directory entry last through a power loss. A failure here
    // is ignored, as the replacement is already done.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    // Filled only on Ok; on other results the caller's stamp is unchanged.
    if (newStamp) *newStamp = StampOf(target);
    return ReplaceResult::Ok;
}

bool CopyFile(const std::string &from, const std::string &to) {
    auto real = ResolveCase(from);
    std::vector<uint8_t> data;
    // The whole file is held in memory, and sources above 1 GiB are refused.
    if (!real || !ReadWholeFile(*real, data, size_t(1) << 30)) return false;
    return ReplaceFile(to, data) == ReplaceResult::Ok;
}

bool CreateExclusive(const std::string &path) {
    int fd = dos::CreateExclusive(path);
    // The descriptor is not needed: the existence of the file is the result.
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool RemoveFile(const std::string &path) { return dos::Remove(path) == dos::Err::None; }

}  // namespace qel::message::host
