#include "message/scandisk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>

#include "dos/path.h"
#include "message/hostfile.h"

namespace qel::message {

ScanDisk::ScanDisk(std::string root) {
    std::string r = root.empty() ? std::string("./") : host::HostSeparators(root);
    if (r.back() != '/' && r.back() != ':') r += '/';
    root_ = r;
    if (auto real = host::ResolveCase(r == "./" ? std::string(".") : r)) {
        hostRoot_ = *real;
        if (hostRoot_.back() != '/') hostRoot_ += '/';
    }
}

bool ScanDisk::scan() {
    seen_.clear();
    if (hostRoot_.empty()) return false;
    return visitTree(root_, hostRoot_);
}

bool ScanDisk::visitTree(const std::string &dir, const std::string &hostDir) {
    struct stat st;
    if (::stat(hostDir.c_str(), &st) != 0) return false;
    if (!seen_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second) return false;
    if (visitDirectory(dir, hostDir)) return true;
    std::vector<std::string> subdirs;
    if (DIR *d = ::opendir(hostDir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;
            struct stat es;
            if (::lstat((hostDir + name).c_str(), &es) == 0 && S_ISDIR(es.st_mode)) subdirs.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(subdirs.begin(), subdirs.end());
    for (auto &s : subdirs)
        if (visitTree(dir + s + "/", hostDir + s + "/")) return true;
    return false;
}

bool FindFile::visitDirectory(const std::string &dir, const std::string &hostDir) {
    std::string hit = dos::MatchName(hostDir, name_);
    if (hit.empty() || host::IsDirectory(hostDir + hit)) return false;
    result_ = dir + hit;
    return true;
}

bool CollectFiles::visitDirectory(const std::string &dir, const std::string &hostDir) {
    for (auto &f : host::FindFiles(hostDir, pattern_)) files_.push_back(dir + f);
    return false;
}

}  // namespace qel::message
