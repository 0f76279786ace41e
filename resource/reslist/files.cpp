#include "reslist/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

namespace reslist {

namespace {

// The entry of `dir` whose name equals `name` without regard to case:
// the exact spelling wins, else the first match in sorted order.
std::string MatchEntry(const std::string &dir, const std::string &name) {
    struct stat st;
    const std::string exact = (dir.empty() ? std::string() : dir + "/") + name;
    if (::stat(exact.empty() ? "." : exact.c_str(), &st) == 0) return name;
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    std::string best;
    while (dirent *e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name)) best = e->d_name;
    }
    ::closedir(d);
    return best.empty() ? name : best;
}

}  // namespace

std::string HostPath(std::string_view dosPath) {
    std::string path(dosPath);
    // A drive letter names the current drive: this host has one tree.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) path.erase(0, 2);
    for (char &c : path)
        if (c == '\\') c = '/';
    std::string out;
    size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        out = "/";
        pos = 1;
    }
    std::vector<std::string> parts;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") {
            out += (out.empty() || out.back() == '/') ? part : "/" + part;
            continue;
        }
        const std::string dir = out == "/" ? "/" : out;
        const std::string found = MatchEntry(dir, part);
        out += (out.empty() || out.back() == '/') ? found : "/" + found;
    }
    return out.empty() ? "." : out;
}

FILE *OpenRead(std::string_view dosPath) {
    const std::string host = HostPath(dosPath);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(host.c_str(), "rb");
}

bool FileExists(std::string_view dosPath) {
    struct stat st;
    return ::stat(HostPath(dosPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> FileSize(std::string_view dosPath) {
    struct stat st;
    if (::stat(HostPath(dosPath).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return uint64_t(st.st_size);
}

}  // namespace reslist
