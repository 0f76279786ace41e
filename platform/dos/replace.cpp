#include "dos/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "dos/faults.h"
#include "dos/file.h"
#include "dos/path.h"

namespace qel::dos {

SafeWriter::~SafeWriter() { Discard(); }

namespace {

// The process's file creation mask, read once (reading it means setting
// it; no program of the kit changes it).
mode_t CreationMask() {
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// Six letters or digits for a temporary's name: different from call to
// call and, through the clock, from process to process and thread to
// thread (two processes forked from one get different names too). O_EXCL
// makes a clash harmless.
std::string TemporarySuffix() {
    static thread_local uint64_t state = 0x9E3779B97F4A7C15ull;
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    state += 0x9E3779B97F4A7C15ull ^ (uint64_t(ts.tv_nsec) << 20) ^ uint64_t(ts.tv_sec) ^
             uint64_t(reinterpret_cast<uintptr_t>(&state));
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    static const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, 'A');
    for (char &c : s) {
        c = kAlnum[z % 62];
        z /= 62;
    }
    return s;
}

}  // namespace

Err SafeWriter::Open(std::string_view dosPath, WriteOptions options) {
    Discard();
    error_ = Err::None;
    sync_ = options.sync;
    existed_ = false;
    seen_ = options.seen;
    Resolved r = Resolve(dosPath, Want::Create, options.seen);
    if (!r) return error_ = r.error;
    // The target's facts (through a link, as the rename will replace
    // what the name shows): from the lookup when it had them.
    struct stat st;
    bool exists;
    if (r.known && !S_ISLNK(r.facts.st_mode)) {
        st = r.facts;
        exists = true;
    } else {
        exists = !r.missing && stat(r.host.c_str(), &st) == 0;
    }
    if (exists && S_ISDIR(st.st_mode)) return error_ = Err::AccessDenied;
    if (exists && (st.st_mode & 0222) == 0) return error_ = Err::AccessDenied;
    size_t slash = r.host.rfind('/');
    std::string dir = r.host.substr(0, slash + 1);
    std::string name = r.host.substr(slash + 1);
    if (FailOperation("create", dosPath)) return error_ = Err::WriteFault;
    if (options.removeStale) RemoveStaleTemporaries(dosPath);  // left by killed runs on the same target
    // The new file gets the old one's permissions, or the usual ones; it
    // is made with them, so it seldom needs changing afterwards.
    const mode_t mode = exists ? st.st_mode & 07777 : 0666 & ~CreationMask();
    std::string temp;
    int fd = -1;
    for (int tries = 0, lockTries = 0; fd < 0 && tries < 100 && lockTries < 8; ++tries) {
        temp = dir + "." + name + "." + TemporarySuffix();
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
        if (fd < 0 && errno == EEXIST) continue;  // a name taken: another one
        if (fd < 0) return error_ = FromErrno(errno);
        // The temporary is held locked while it is written, which tells it
        // from one left by a killed run (see RemoveStaleTemporaries). One
        // such sweep may have taken it between its creation and the lock:
        // then it has no name left (and is made again).
        struct stat a;
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool ours = fstat(fd, &a) == 0 && a.st_nlink > 0;
        if (!locked || !ours) {
            if (ours) ::unlink(temp.c_str());  // no lock to be had: leave nothing behind
            ::close(fd);
            fd = -1;
            ++lockTries;
            continue;
        }
        if ((a.st_mode & 07777) != mode) fchmod(fd, mode);
    }
    if (fd < 0) return error_ = Err::WriteFault;
    fd_ = fd;
    existed_ = exists && S_ISREG(st.st_mode);
    target_ = r.host;
    temp_ = temp;
    return Err::None;
}

Err SafeWriter::Write(const void *data, size_t size) {
    if (fd_ < 0) return error_ != Err::None ? error_ : Err::InvalidHandle;
    if (error_ != Err::None) return error_;
    return error_ = WriteAll(fd_, data, size);
}

Err SafeWriter::Finish() {
    if (fd_ < 0) return error_ != Err::None ? error_ : Err::InvalidHandle;
    if (error_ == Err::None && FailOperation("flush", target_)) error_ = Err::WriteFault;
    if (error_ == Err::None && sync_ && fsync(fd_) != 0) error_ = FromErrno(errno);
    if (::close(fd_) != 0 && error_ == Err::None) error_ = Err::WriteFault;
    fd_ = -1;
    if (error_ == Err::None && FailOperation("rename", target_)) error_ = Err::WriteFault;
    return error_;
}

Err SafeWriter::Commit() {
    if (fd_ < 0) return error_ != Err::None ? error_ : Err::InvalidHandle;
    if (Finish() == Err::None && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = FromErrno(errno);
    if (error_ != Err::None) ::unlink(temp_.c_str());
    temp_.clear();
    return error_;
}

Err SafeWriter::CommitSwapped(const std::string &asideHost, std::string &oldAt) {
    oldAt.clear();
    if (fd_ < 0) return error_ != Err::None ? error_ : Err::InvalidHandle;
    if (Finish() == Err::None) {
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
            oldAt = temp_;  // the old file, under the temporary's name
            temp_.clear();
            return error_;
        }
        if (errno != ENOENT) {
            // A host that cannot swap names: the old file is renamed aside
            // first. (ENOENT: the target has gone; the new one goes in.)
            if (::rename(target_.c_str(), asideHost.c_str()) == 0)
                oldAt = asideHost;
            else if (errno != ENOENT)
                error_ = FromErrno(errno);
        }
        if (error_ == Err::None && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = FromErrno(errno);
    }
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
    names_ = FolderNames(dir);
    while (dirent *e = readdir(d)) {
        names_.Add(e->d_name);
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
