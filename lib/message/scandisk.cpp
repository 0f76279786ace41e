/*
 * Walks a folder tree depth first and calls visitDirectory on a folder before its subfolders. Each
 * step carries two spellings of the same folder, the DOS path and the host path, extended
 * together. A true result from a visit travels up through the recursion and ends the walk, which
 * is how FindFile stops at its first hit.
 */
#include "message/scandisk.h"

#include <algorithm>

#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/whole.h"
#include "message/names.h"

namespace qel::message {

ScanDisk::ScanDisk(std::string root) {
    std::string r = root.empty() ? std::string("./") : SlashPath(root);
    if (r.back() != '/' && r.back() != ':') r += '/';
    root_ = r;
    // A root that does not resolve to a folder leaves hostRoot_ empty, and scan then returns false
    // without a visit.
    if (dos::Resolved real = dos::Resolve(r == "./" ? std::string(".") : r); real && dos::IsDirectory(r)) {
        hostRoot_ = real.host;
        if (hostRoot_.back() != '/') hostRoot_ += '/';
    }
}

bool ScanDisk::scan() {
    seen_.clear();
    if (hostRoot_.empty()) return false;
    return visitTree(root_, hostRoot_);
}

bool ScanDisk::visitTree(const std::string &dir, const std::string &hostDir) {
    auto self = dos::StatFile(dir == "./" ? std::string(".") : dir);
    if (!self) return false;
    if (!seen_.insert({self->dev, self->ino}).second) return false;
    if (visitDirectory(dir, hostDir)) return true;
    std::vector<std::string> subdirs;
    for (auto &e : dos::FindAll(dir + "*.*", dos::AttrDirectory)) {
        if (!(e.attrib & dos::AttrDirectory)) continue;
        auto sub = dos::StatFile(dir + e.name);
        if (sub && !sub->link) subdirs.push_back(e.name);
    }
    std::sort(subdirs.begin(), subdirs.end());
    for (auto &s : subdirs)
        if (visitTree(dir + s + "/", hostDir + s + "/")) return true;
    return false;
}

bool FindFile::visitDirectory(const std::string &dir, const std::string &hostDir) {
    std::string hit = dos::MatchName(hostDir, name_);
    if (hit.empty() || dos::IsDirectory(dir + hit)) return false;
    result_ = dir + hit;
    return true;
}

bool CollectFiles::visitDirectory(const std::string &dir, const std::string & /*hostDir*/) {
    for (auto &f : dos::FindFileNames(dir + pattern_)) files_.push_back(dir + f);
    // Never stops the walk, so scan returns false even when files_ was filled.
    return false;
}

}  // namespace qel::message
