#include "compiler/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

namespace plaven {

namespace {

bool IsFile(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LowerStr(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Finds `name` in directory `dir` without regard to case; "" when absent.
std::string FindInDir(const std::string &dir, const std::string &name) {
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::string best;
    while (dirent *e = ::readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            // Several spellings: take the smallest, so the answer is stable.
            if (best.empty() || std::string(e->d_name) < best) best = e->d_name;
        }
    }
    ::closedir(d);
    return best;
}

}  // namespace

std::string HostFs::ToHost(const std::string &dosPath) {
    std::string s = dosPath;
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string HostFs::Resolve(const std::string &dosPath) const {
    std::string p = ToHost(dosPath);
    if (p.empty()) return "";
    if (IsFile(p)) return p;
    std::string low = LowerStr(p);
    if (IsFile(low)) return low;
    // Component by component.
    std::string cur;
    size_t i = 0;
    if (p[0] == '/') {
        cur = "/";
        i = 1;
    }
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        bool last = j == p.size();
        if (comp.empty() || comp == "." || comp == "..") {
            if (!comp.empty()) cur += comp + (last ? "" : "/");
        } else {
            std::string dir = cur.empty() ? "" : cur;
            std::string probe = dir + comp;
            if (!(last ? IsFile(probe) : IsDir(probe))) {
                std::string found = FindInDir(dir.empty() ? "." : dir, comp);
                if (found.empty()) return "";
                probe = dir + found;
            }
            cur = probe + (last ? "" : "/");
        }
        if (last) break;
        i = j + 1;
    }
    return IsFile(cur) ? cur : "";
}

bool HostFs::ReadFile(const std::string &dosPath, std::string &out) const {
    std::string p = Resolve(dosPath);
    if (p.empty()) return false;
    std::FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool HostFs::Match(const std::string &pat, const std::string &name) {
    // Iterative '*' matching with one back-track point.
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    auto eq = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || eq(pat[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // DOS: "*.*" also matches names without a dot.
    if (p + 2 == pat.size() && pat.compare(p, 2, ".*") == 0) return true;
    return p == pat.size();
}

std::vector<std::string> HostFs::FindFiles(const std::string &pattern) const {
    std::string p = ToHost(pattern);
    size_t slash = p.find_last_of("/:");
    std::string dirPart = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string namePat = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string hostDir = dirPart;
    if (!hostDir.empty() && !IsDir(hostDir)) {
        // Resolve the directory without regard to case.
        std::string cur;
        size_t i = hostDir[0] == '/' ? 1 : 0;
        if (i) cur = "/";
        while (i < hostDir.size()) {
            size_t j = hostDir.find('/', i);
            if (j == std::string::npos) j = hostDir.size();
            std::string comp = hostDir.substr(i, j - i);
            if (!comp.empty()) {
                std::string probe2 = cur + comp;
                if (!IsDir(probe2)) {
                    std::string f = FindInDir(cur.empty() ? "." : cur, comp);
                    if (f.empty()) return {};
                    probe2 = cur + f;
                }
                cur = probe2 + "/";
            }
            i = j + 1;
        }
        hostDir = cur;
    }
    std::vector<std::string> names;
    DIR *d = ::opendir(hostDir.empty() ? "." : hostDir.c_str());
    if (!d) return {};
    while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!IsFile(hostDir + n)) continue;
        if (Match(namePat, n)) names.push_back(LowerStr(n));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (auto &n : names) n = LowerStr(dirPart) + n;
    return names;
}

bool HostFs::WriteAtomic(const std::string &dosPath, const std::vector<uint8_t> &bytes) const {
    std::string target = ToHost(dosPath);
    std::string existing = Resolve(dosPath);
    if (!existing.empty()) target = existing;
    std::string tmp = target + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

bool HostFs::Remove(const std::string &dosPath) const {
    std::string p = Resolve(dosPath);
    if (p.empty()) return false;
    ::chmod(p.c_str(), 0644);
    return std::remove(p.c_str()) == 0;
}

bool HostFs::CreateExclusive(const std::string &dosPath) const {
    int fd = ::open(ToHost(dosPath).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace plaven
