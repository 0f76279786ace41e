#include "dos/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "dos/faults.h"
#include "dos/file.h"
#include "dos/path.h"

namespace qel::dos {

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
    int fd = mkstemp(temp.data());
    if (fd < 0) return error_ = FromErrno(errno);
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
