#include "message/scandisk.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "message/hostfile.h"

namespace message {

ScanDisk::ScanDisk(std::string root) {
    std::string r = root.empty() ? std::string("./") : host::HostSeparators(root);
    if (auto real = host::ResolveCase(r)) r = *real;
    if (r.back() != '/') r += '/';
    root_ = r;
}

bool ScanDisk::scan() {
    seen_.clear();
    return visitTree(root_);
}

bool ScanDisk::visitTree(const std::string &dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return false;
    if (!seen_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second) return false;
    if (visitDirectory(dir)) return true;
    std::vector<std::string> subdirs;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;
            struct stat es;
            if (::lstat((dir + name).c_str(), &es) == 0 && S_ISDIR(es.st_mode)) subdirs.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(subdirs.begin(), subdirs.end());
    for (auto &s : subdirs)
        if (visitTree(dir + s + "/")) return true;
    return false;
}

bool FindFile::visitDirectory(const std::string &dir) {
    auto hit = host::ResolveCase(dir + name_);
    if (!hit || host::IsDirectory(*hit)) return false;
    result_ = *hit;
    return true;
}

bool CollectFiles::visitDirectory(const std::string &dir) {
    for (auto &f : host::FindFiles(dir, pattern_)) files_.push_back(dir + f);
    return false;
}

}  // namespace message
