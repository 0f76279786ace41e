// The compiler's files, through the DOS file layer: DOS-style names with
// case-insensitive lookup, DOS wildcards in a fixed order, safe rewriting
// and exclusive creation.
#include "compiler/hostfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/replace.h"

namespace qel::plaven {

namespace {

// stat follows symbolic links, so a link to a regular file passes. Directories, devices and names
// that cannot be examined give false.
bool IsRegular(const std::string &host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LowerStr(std::string s) {
    // The cast matters because tolower is undefined for negative values, which bytes above 127
    // would be where char is signed.
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Changes separators only; case-insensitive lookup is left to Resolve.
std::string HostFs::ToHost(const std::string &dosPath) {
    std::string s = dosPath;
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// An empty result means no such regular file, and ReadFile and Remove both rely on that.
std::string HostFs::Resolve(const std::string &dosPath) const {
    if (dosPath.empty()) return "";
    dos::Resolved r = dos::Resolve(dosPath, dos::Want::Existing);
    if (r && IsRegular(r.host)) return r.host;
    return "";
}

// out keeps its old contents if the file cannot be opened. After a read error it holds the part
// already read and the result is false.
bool HostFs::ReadFile(const std::string &dosPath, std::string &out) const {
    std::string p = Resolve(dosPath);
    if (p.empty()) return false;
    std::FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // Must be tested before fclose, after which the stream is gone.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Hidden and system files are included and directories dropped. The matches carry no directory, so
// the pattern's prefix is put back, and the whole name is lowercased.
std::vector<std::string> HostFs::FindFiles(const std::string &pattern) const {
    std::string prefix, name;
    dos::SplitLast(pattern, prefix, name);
    std::vector<std::string> out;
    for (auto &e : dos::FindAll(pattern, dos::AttrHidden | dos::AttrSystem))
        if (!(e.attrib & dos::AttrDirectory)) out.push_back(LowerStr(prefix + e.name));
    return out;
}

void HostFs::RemoveStaleTemporaries(const std::string &dosPath) const { dos::RemoveStaleTemporaries(dosPath); }

bool HostFs::WriteAtomic(const std::string &dosPath, const std::vector<uint8_t> &bytes) const {
    RemoveStaleTemporaries(dosPath);  // left by a run that was killed while writing
    return dos::ReplaceFile(dosPath, bytes.data(), bytes.size()) == dos::Err::None;
}

bool HostFs::Remove(const std::string &dosPath) const {
    RemoveStaleTemporaries(dosPath);
    // Limits removal to regular files; temporaries have been cleared by then even if the file
    // itself is missing.
    if (Resolve(dosPath).empty()) return false;
    return dos::Remove(dosPath) == dos::Err::None;
}

// The file's existence is the lock, so the descriptor is closed at once and the file stays until
// RemoveLock.
bool HostFs::CreateExclusive(const std::string &dosPath) const {
    int fd = dos::CreateExclusive(dosPath);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool HostFs::RemoveLock(const std::string &dosPath) const {
    // The lock may have been made read-only; it is ours to remove.
    dos::SetAttributes(dosPath, 0);
    return dos::Remove(dosPath) == dos::Err::None;
}

}  // namespace qel::plaven
