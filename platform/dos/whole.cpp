#include "dos/whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "dos/faults.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/replace.h"

namespace qel::dos {

namespace {

FileInfo FromStat(const std::string &host, const struct stat &st) {
    FileInfo f;
    f.directory = S_ISDIR(st.st_mode);
    f.regular = S_ISREG(st.st_mode);
    if (f.directory) f.attrib |= AttrDirectory;
    if ((st.st_mode & 0222) == 0) f.attrib |= AttrReadOnly;
    size_t slash = host.rfind('/');
    if (slash != std::string::npos && slash + 1 < host.size() && host[slash + 1] == '.') f.attrib |= AttrHidden;
    f.sec = st.st_mtim.tv_sec;
    f.nsec = st.st_mtim.tv_nsec;
    f.size = uint64_t(st.st_size);
    f.ino = uint64_t(st.st_ino);
    f.dev = uint64_t(st.st_dev);
    return f;
}

template <class Buffer>
Err ReadInto(std::string_view dosPath, Buffer &out, size_t limit, bool *tooLarge) {
    if (tooLarge) *tooLarge = false;
    out.clear();
    Resolved r = Resolve(dosPath);
    if (!r) return r.error;
    // Opened as Open would for reading (no writing operation), on the
    // host path just found rather than looking it up again.
    int fd;
    do {
        fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FromErrno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Err::AccessDenied;
    }
    // Room for the whole file at once (it may still grow while read).
    if (st.st_size > 0 && uint64_t(st.st_size) <= limit) out.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = Read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return Err::ReadFault;
        }
        if (n == 0) break;
        if (out.size() + size_t(n) > limit) {
            if (tooLarge) *tooLarge = true;
            ::close(fd);
            out.clear();
            return Err::ReadFault;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return Err::None;
}

}  // namespace

std::optional<FileInfo> StatFile(std::string_view dosPath, const FolderNames *seen) {
    Resolved r = Resolve(dosPath, Want::Existing, seen);
    if (!r) return std::nullopt;
    // The lookup's facts serve unless the name is a link (then they are
    // the link's own, and the rest describes its target).
    if (r.known && !S_ISLNK(r.facts.st_mode)) return FromStat(r.host, r.facts);
    struct stat st;
    if (::stat(r.host.c_str(), &st) != 0) return std::nullopt;
    FileInfo f = FromStat(r.host, st);
    struct stat ls;
    f.link = r.known ? S_ISLNK(r.facts.st_mode) : ::lstat(r.host.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode);
    return f;
}

bool IsPlainFile(std::string_view dosPath, const FolderNames *seen) {
    auto f = StatFile(dosPath, seen);
    return f && f->regular;
}

Err ReadWholeFile(std::string_view dosPath, std::string &out, size_t limit, bool *tooLarge) {
    return ReadInto(dosPath, out, limit, tooLarge);
}

Err ReadWholeFile(std::string_view dosPath, std::vector<uint8_t> &out, size_t limit, bool *tooLarge) {
    return ReadInto(dosPath, out, limit, tooLarge);
}

std::vector<std::string> FindFileNames(std::string_view pattern, uint8_t attributes) {
    std::vector<std::string> names;
    for (auto &e : FindAll(pattern, attributes & ~uint8_t(AttrDirectory)))
        if (!(e.attrib & AttrDirectory)) names.push_back(std::move(e.name));
    return names;
}

FILE *OpenPlainForRead(std::string_view dosPath) { return IsPlainFile(dosPath) ? Fopen(dosPath, "rb") : nullptr; }

std::optional<uint64_t> FileSizeOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return uint64_t(st.st_size);
}

ssize_t ReadAtOffset(int fd, void *buffer, size_t count, uint64_t offset) {
    ssize_t n;
    do {
        n = ::pread(fd, buffer, count, off_t(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

Err WriteAllAt(int fd, const void *buffer, size_t count, uint64_t offset) {
    if (Seek(fd, off_t(offset), SEEK_SET) < 0) return Err::WriteFault;
    return WriteAll(fd, buffer, count);
}

Err TakeLockFile(std::string_view dosPath) {
    Err err = Err::None;
    int fd = CreateExclusive(dosPath, &err);
    if (fd < 0) return err;
    ::close(fd);
    return Err::None;
}

Err DropLockFile(std::string_view dosPath) {
    // The lock may have been made read-only; it is still ours to remove.
    auto a = GetAttributes(dosPath);
    if (a && (*a & AttrReadOnly)) SetAttributes(dosPath, uint8_t(*a & ~AttrReadOnly));
    return Remove(dosPath);
}

Replaced GuardedReplace(std::string_view dosPath, const void *data, size_t size) {
    Replaced r;
    SafeWriter w;
    if ((r.error = w.Open(dosPath)) != Err::None) return r;
    r.step = Replaced::Writing;
    if ((r.error = w.Write(data, size)) != Err::None) return r;
    r.step = Replaced::Committing;
    // Another program may have locked the file while it was being written.
    if ((r.error = CheckWritableHost(w.TargetHostPath().c_str())) != Err::None) return r;
    if ((r.error = w.Commit()) != Err::None) return r;
    SyncFolderOf(dosPath);
    r.info = StatFile(dosPath);
    return r;
}

Err CommitTogether(const std::vector<Staged> &files, size_t *failed, KeepOld keep) {
    // Host paths of each target and of where its old file waits (".NAME.old"
    // beside it, NAME spelt as given, or the temporary's name after a
    // swap). The set-aside copies are this function's own names, so they
    // are looked up in that spelling only: no folder is searched per file.
    std::vector<std::string> target(files.size()), aside(files.size()), asideDos(files.size());
    std::vector<bool> setAside(files.size(), false), committed(files.size(), false);
    auto undo = [&](size_t which, Err e) {
        if (failed) *failed = which;
        for (const Staged &f : files)
            if (f.writer) f.writer->Discard();
        for (size_t i = files.size(); i-- > 0;) {
            // The old file goes back over the new one (or in its place).
            if (setAside[i]) {
                if (!FailOperation("rename", asideDos[i])) ::rename(aside[i].c_str(), target[i].c_str());
            } else if (committed[i]) {
                ::unlink(target[i].c_str());
            }
        }
        return e;
    };
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].writer && files[i].writer->Error() != Err::None) return undo(i, files[i].writer->Error());
    for (size_t i = 0; i < files.size(); ++i) {
        const Staged &f = files[i];
        std::string prefix, name;
        SplitLast(f.dosPath, prefix, name);
        asideDos[i] = prefix + "." + name + ".old";
        if (f.writer) {
            target[i] = f.writer->TargetHostPath();
        } else if (Resolved r = Resolve(f.dosPath)) {
            target[i] = r.host;
        } else {
            continue;  // nothing to remove
        }
        aside[i] = target[i].substr(0, target[i].rfind('/') + 1) + "." + name + ".old";
        // The last new file replaces its old one directly: nothing follows
        // that could fail. Unless it is not flushed: a rename over an old
        // file makes some file systems (ext4) write the new data out first,
        // the wait such a file skips, so its old one is kept as well.
        // A writer saw at Open whether its target was there.
        const bool last = i + 1 == files.size();
        struct stat st;
        const bool plain =
            (f.writer && f.writer->TargetExisted()) || (::stat(target[i].c_str(), &st) == 0 && S_ISREG(st.st_mode));
        const bool keepOld = plain && (!last || !f.writer || !f.writer->Syncs());
        // What a killed run set aside goes (a swap does not use the name;
        // a rename aside replaces it), unless the writer's listing of the
        // folder shows there was none.
        const std::string_view folder(target[i].data(), target[i].rfind('/') + 1);
        const FolderNames *seen = f.writer ? f.writer->Seen() : nullptr;
        const bool noneLeft = seen && seen->Covers(folder) && !seen->MayHold("." + name + ".old");
        if ((!keepOld || (f.writer && keep == KeepOld::Swapped)) && !noneLeft) ::unlink(aside[i].c_str());
        if (keepOld) {
            if (FailOperation("rename", f.dosPath)) return undo(i, Err::WriteFault);
            if (f.writer && keep == KeepOld::Swapped) {
                std::string oldAt;
                const Err e = f.writer->CommitSwapped(aside[i], oldAt);
                setAside[i] = !oldAt.empty();
                if (setAside[i]) aside[i] = oldAt;
                if (e != Err::None) return undo(i, e);
                committed[i] = true;
                continue;
            }
            if (::rename(target[i].c_str(), aside[i].c_str()) == 0)
                setAside[i] = true;
            else if (errno != ENOENT || !f.writer)  // a target that has gone needs no keeping
                return undo(i, FromErrno(errno));
        }
        if (f.writer) {
            if (Err e = f.writer->Commit(); e != Err::None) return undo(i, e);
            committed[i] = true;
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (setAside[i]) ::unlink(aside[i].c_str());
    if (failed) *failed = files.size();
    return Err::None;
}

void DiscardTemporary(std::string_view dosPath) {
    Resolved r = Resolve(dosPath);
    if (r) ::unlink(r.host.c_str());
}

void RemoveFromSignal(const char *hostPath) {
    if (hostPath && *hostPath) ::unlink(hostPath);
}

Err MakeFolder(std::string_view dosPath) {
    Resolved r = Resolve(dosPath, Want::Create);
    if (!r) return r.error;
    struct stat st;
    if (::lstat(r.host.c_str(), &st) == 0) return Err::FileExists;
    if (FailOperation("mkdir", dosPath)) return Err::WriteFault;
    if (::mkdir(r.host.c_str(), 0777) != 0) return FromErrno(errno);
    return Err::None;
}

Err MakeFolders(std::string_view dosPath) {
    DosPath p;
    if (Err e = MakeAbsolute(dosPath, p); e != Err::None) return e;
    DosPath upTo{p.drive, {}};
    for (const std::string &part : p.parts) {
        upTo.parts.push_back(part);
        std::string name = ToDosString(upTo);
        if (IsDirectory(name)) continue;
        if (Exists(name)) return Err::PathNotFound;  // a file where a folder should be
        if (Err e = MakeFolder(name); e != Err::None) return e;
    }
    return Err::None;
}

Err SyncFolderOf(std::string_view dosPath) {
    Resolved r = Resolve(dosPath, Want::Create);
    if (!r) return r.error;
    std::string dir = r.host.substr(0, r.host.find_last_of('/') + 1);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return FromErrno(errno);
    int rc = ::fsync(dfd);
    ::close(dfd);
    return rc == 0 ? Err::None : Err::WriteFault;
}

}  // namespace qel::dos
