#include "dos/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "dos/faults.h"
#include "dos/file.h"
#include "dos/path.h"

namespace qel::dos {

namespace {

// ".NAME." and six characters of the temporary-name alphabet.
bool IsTemporaryOf(const std::string &entry, const std::string &name) {
    const std::string head = "." + name + ".";
    if (entry.size() != head.size() + 6 || entry.compare(0, head.size(), head) != 0) return false;
    for (size_t i = head.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

}  // namespace

size_t RemoveStaleTemporaries(const std::string &hostTarget) {
    const size_t slash = hostTarget.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : hostTarget.substr(0, slash + 1);
    const std::string name = hostTarget.substr(slash == std::string::npos ? 0 : slash + 1);
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    std::vector<std::string> candidates;
    while (const dirent *e = ::readdir(d))
        if (IsTemporaryOf(e->d_name, name)) candidates.push_back(dir + e->d_name);
    ::closedir(d);
    size_t removed = 0;
    const time_t now = ::time(nullptr);
    for (const std::string &path : candidates) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        const bool old =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && now - st.st_mtime > kStaleAfter;
        // The lock is taken only when no live writer holds it, and kept
        // until the file is gone.
        if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

SafeWriter::~SafeWriter() { Discard(); }

Err SafeWriter::Open(std::string_view dosPath) {
    Discard();
    error_ = Err::None;
    Resolved r = Resolve(dosPath, Want::Create);
    if (!r) return error_ = r.error;
    struct stat st;
    bool exists = stat(r.host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return error_ = Err::AccessDenied;
    if (exists && (st.st_mode & 0222) == 0) return error_ = Err::AccessDenied;
    size_t slash = r.host.rfind('/');
    std::string dir = r.host.substr(0, slash + 1);
    std::string name = r.host.substr(slash + 1);
    std::string temp = dir + "." + name + ".XXXXXX";
    if (FailOperation("create", dosPath)) return error_ = Err::WriteFault;
    RemoveStaleTemporaries(r.host);
    int fd = mkstemp(temp.data());
    if (fd < 0) return error_ = FromErrno(errno);
    // Held until the process ends: the temporary is not stale while it is.
    flock(fd, LOCK_EX | LOCK_NB);
    // The new file gets the old one's permissions, or the usual ones.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    fd_ = fd;
    target_ = r.host;
    temp_ = temp;
    return Err::None;
}

Err SafeWriter::Write(const void *data, size_t size) {
    if (fd_ < 0) return error_ != Err::None ? error_ : Err::InvalidHandle;
    if (error_ != Err::None) return error_;
    return error_ = WriteAll(fd_, data, size);
}

Err SafeWriter::Commit() {
    if (fd_ < 0) return error_ != Err::None ? error_ : Err::InvalidHandle;
    if (error_ == Err::None && FailOperation("flush", target_)) error_ = Err::WriteFault;
    if (error_ == Err::None && fsync(fd_) != 0) error_ = FromErrno(errno);
    if (::close(fd_) != 0 && error_ == Err::None) error_ = Err::WriteFault;
    fd_ = -1;
    if (error_ == Err::None && FailOperation("rename", target_)) error_ = Err::WriteFault;
    if (error_ == Err::None && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = FromErrno(errno);
    if (error_ != Err::None) ::unlink(temp_.c_str());
    temp_.clear();
    return error_;
}

void SafeWriter::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

Err ReplaceFile(std::string_view dosPath, const void *data, size_t size) {
    SafeWriter w;
    Err e = w.Open(dosPath);
    if (e != Err::None) return e;
    w.Write(data, size);
    return w.Commit();
}

}  // namespace qel::dos
