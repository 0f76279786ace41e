#include "dos/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "dos/faults.h"
#include "dos/file.h"
#include "dos/path.h"

namespace qel::dos {

SafeWriter::~SafeWriter() { Discard(); }

Err SafeWriter::Open(std::string_view dosPath, WriteOptions options) {
    Discard();
    error_ = Err::None;
    sync_ = options.sync;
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
    if (options.removeStale) RemoveStaleTemporaries(dosPath);  // left by killed runs on the same target
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 8; ++tries) {
        temp = dir + "." + name + ".XXXXXX";
        fd = mkstemp(temp.data());
        if (fd < 0) return error_ = FromErrno(errno);
        // The temporary is held locked while it is written, which tells it
        // from one left by a killed run (see RemoveStaleTemporaries). One
        // removed between its creation and the lock is made again.
        struct stat a, b;
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool ours =
            fstat(fd, &a) == 0 && stat(temp.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
        if (!locked || !ours) {
            if (ours) ::unlink(temp.c_str());  // no lock to be had: leave nothing behind
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return error_ = Err::WriteFault;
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
    if (error_ == Err::None && sync_ && fsync(fd_) != 0) error_ = FromErrno(errno);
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

namespace {

// The target name of a temporary's name (".NAME.XXXXXX": a dot, the
// target's name, a dot, six letters or digits), or "" for another name.
std::string_view TargetOf(std::string_view n) {
    if (n.size() < 9 || n[0] != '.' || n[n.size() - 7] != '.') return {};
    for (size_t i = n.size() - 6; i < n.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(n[i]))) return {};
    return n.substr(1, n.size() - 8);
}

// Removes the temporaries of this user that no live writer holds locked.
int RemoveAbandoned(const std::vector<std::string> &paths) {
    int removed = 0;
    for (const std::string &path : paths) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A writer that is alive holds its temporary locked; another
        // user's files are never taken.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

std::string LowerName(std::string_view s) {
    std::string l(s);
    for (char &c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

}  // namespace

int RemoveStaleTemporaries(std::string_view dosPath) {
    Resolved r = Resolve(dosPath, Want::Create);
    if (!r) return 0;
    size_t slash = r.host.rfind('/');
    std::string dir = r.host.substr(0, slash + 1);
    std::string name = r.host.substr(slash + 1);
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    std::vector<std::string> candidates;
    while (dirent *e = readdir(d))
        if (TargetOf(e->d_name) == name) candidates.push_back(dir + e->d_name);
    closedir(d);
    return RemoveAbandoned(candidates);
}

TemporarySweep::TemporarySweep(std::string_view dosFolder) {
    Resolved r = Resolve(dosFolder.empty() ? std::string_view(".") : dosFolder);
    if (!r) return;
    std::string dir = r.host;
    if (dir.back() != '/') dir += '/';
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string_view target = TargetOf(e->d_name);
        if (!target.empty()) byTarget_[LowerName(target)].push_back(dir + e->d_name);
    }
    closedir(d);
}

int TemporarySweep::Remove(std::string_view targetName) {
    auto it = byTarget_.find(LowerName(targetName));
    if (it == byTarget_.end()) return 0;
    int removed = RemoveAbandoned(it->second);
    byTarget_.erase(it);
    return removed;
}

Err ReplaceFile(std::string_view dosPath, const void *data, size_t size, WriteOptions options) {
    SafeWriter w;
    Err e = w.Open(dosPath, options);
    if (e != Err::None) return e;
    w.Write(data, size);
    return w.Commit();
}

}  // namespace qel::dos
