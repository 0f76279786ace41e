#include "message/hostfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace message::host {

namespace {

long g_faultBudget = -1;
FaultAction g_faultAction = FaultAction::DiskFull;

char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Splits "dir/name" into the folder (with its trailing '/', or "") and name.
void SplitLast(const std::string &path, std::string &dir, std::string &name) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir.clear();
        name = path;
    } else {
        dir = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
}

// The entry of `dir` whose name matches `name` ignoring case; exact first.
std::optional<std::string> MatchInDir(const std::string &dir, const std::string &name) {
    std::string probe = (dir.empty() ? std::string() : dir) + name;
    struct stat st;
    if (::lstat(probe.empty() ? "." : probe.c_str(), &st) == 0) return name;
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> hits;
    while (dirent *e = ::readdir(d)) {
        if (EqualNoCase(e->d_name, name)) hits.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (hits.empty()) return std::nullopt;
    std::sort(hits.begin(), hits.end());
    return hits.front();
}

bool WildPart(std::string_view pat, std::string_view s) {
    size_t i = 0;
    for (; i < pat.size(); ++i) {
        char p = pat[i];
        if (p == '*') return true;
        if (p == '?') continue;  // one character, or none past the end
        if (i >= s.size() || Upper(p) != Upper(s[i])) return false;
    }
    return s.size() <= pat.size();
}

void SplitExt(std::string_view name, std::string_view &base, std::string_view &ext, bool &hasDot) {
    auto dot = name.find_last_of('.');
    hasDot = dot != std::string_view::npos;
    base = hasDot ? name.substr(0, dot) : name;
    ext = hasDot ? name.substr(dot + 1) : std::string_view();
}

// Writes all of `data`, honouring the injected fault budget.
bool WriteAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        size_t chunk = size;
        bool fault = false;
        if (g_faultBudget >= 0 && chunk > size_t(g_faultBudget)) {
            chunk = size_t(g_faultBudget);
            fault = true;
        }
        if (chunk > 0) {
            ssize_t n = ::write(fd, data, chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (g_faultBudget >= 0) g_faultBudget -= n;
            data += n;
            size -= size_t(n);
            continue;
        }
        if (fault) {
            if (g_faultAction == FaultAction::Crash) ::_exit(86);
            errno = ENOSPC;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HostSeparators(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string UpperPath(std::string_view path) {
    std::string s = HostSeparators(path);
    for (char &c : s) c = Upper(c);
    return s;
}

std::optional<std::string> ResolveCase(const std::string &path) {
    std::string p = HostSeparators(path);
    if (p.empty()) return std::nullopt;
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0) return p;
    std::string out;
    size_t pos = 0;
    if (p[0] == '/') {
        out = "/";
        pos = 1;
    }
    while (pos <= p.size()) {
        size_t next = p.find('/', pos);
        std::string part = p.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (!part.empty()) {
            if (part == "." || part == "..") {
                out += part;
            } else {
                auto hit = MatchInDir(out, part);
                if (!hit) return std::nullopt;
                out += *hit;
            }
            if (next != std::string::npos) out += '/';
        }
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string ResolveForCreate(const std::string &path) {
    std::string p = HostSeparators(path);
    if (auto r = ResolveCase(p)) return *r;
    std::string dir, name;
    SplitLast(p, dir, name);
    if (dir.empty()) return name;
    std::string d = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
    if (auto r = ResolveCase(d)) return (*r == "/" ? *r : *r + "/") + name;
    return p;
}

bool Exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnly(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0;
}

bool SetReadOnly(const std::string &path, bool readOnly) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    std::string_view pb, pe, nb, ne;
    bool pdot, ndot;
    SplitExt(pattern, pb, pe, pdot);
    SplitExt(name, nb, ne, ndot);
    if (!WildPart(pb, nb)) return false;
    if (!pdot) return !ndot || ne.empty();
    return WildPart(pe, ne);
}

std::vector<std::string> FindFiles(const std::string &dir, std::string_view pattern) {
    std::vector<std::string> out;
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (!WildcardMatch(pattern, name)) continue;
        std::string full = dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
        struct stat st;
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(name);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
        std::string ua = UpperPath(a), ub = UpperPath(b);
        return ua != ub ? ua < ub : a < b;
    });
    return out;
}

FileStamp StampOf(const std::string &path) {
    FileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.valid = true;
    s.sec = st.st_mtim.tv_sec;
    s.nsec = st.st_mtim.tv_nsec;
    s.size = uint64_t(st.st_size);
    s.ino = uint64_t(st.st_ino);
    s.dev = uint64_t(st.st_dev);
    return s;
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &out, size_t limit, bool *tooLarge) {
    if (tooLarge) *tooLarge = false;
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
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
    if (IsReadOnly(path)) return ReplaceResult::ReadOnly;
    std::string dir, name;
    SplitLast(path, dir, name);
    std::string tmpl = dir + "." + name + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return ReplaceResult::OpenFailed;
    std::string tmp(buf.data());
    struct stat st;
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    auto fail = [&](ReplaceResult r) {
        ::unlink(tmp.c_str());
        return r;
    };
    if (::fchmod(fd, mode) != 0) { /* keep the private mode of the temporary file */ }
    if (!WriteAll(fd, data.data(), data.size())) {
        ::close(fd);
        return fail(ReplaceResult::WriteFailed);
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail(ReplaceResult::WriteFailed);
    }
    if (::close(fd) != 0) return fail(ReplaceResult::CloseFailed);
    // Someone may have locked the file meanwhile.
    if (IsReadOnly(path)) return fail(ReplaceResult::ReadOnly);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(ReplaceResult::RenameFailed);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (newStamp) *newStamp = StampOf(path);
    return ReplaceResult::Ok;
}

bool CopyFile(const std::string &from, const std::string &to) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(from, data, size_t(1) << 30)) return false;
    return ReplaceFile(to, data) == ReplaceResult::Ok;
}

bool CreateExclusive(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool RemoveFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

void SetWriteFault(long budget, FaultAction action) {
    g_faultBudget = budget;
    g_faultAction = action;
}

}  // namespace message::host
