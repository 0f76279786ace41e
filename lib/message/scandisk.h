// A walk over a folder tree. Folders are entered in sorted order; links
// are never followed, dot-names count as hidden and are skipped, and a
// folder seen before (same device and inode) is not entered again. The
// root is a DOS path; visits and results name folders and files as DOS
// paths below it (ending in '/' for folders).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::message {

class ScanDisk {
public:
    explicit ScanDisk(std::string root);
    virtual ~ScanDisk() = default;
    // Walks the tree from the root; true when a visit stopped the walk.
    bool scan();
    const std::string &root() const { return root_; }

protected:
    bool visitTree(const std::string &dir, const std::string &hostDir);
    // The action per folder: its DOS path and its host path (both end in
    // '/'); true stops the walk.
    virtual bool visitDirectory(const std::string &dir, const std::string &hostDir) { return false; }

private:
    std::string root_, hostRoot_;
    std::set<std::pair<uint64_t, uint64_t>> seen_;
};

// Finds the first folder in walk order that holds the file.
class FindFile : public ScanDisk {
public:
    FindFile(std::string fileName, std::string root) : ScanDisk(std::move(root)), name_(std::move(fileName)) {}
    const std::string &result() const { return result_; }

protected:
    bool visitDirectory(const std::string &dir, const std::string &hostDir) override;

private:
    std::string name_, result_;
};

// Collects every normal file matching a wildcard in the whole tree.
class CollectFiles : public ScanDisk {
public:
    CollectFiles(std::string pattern, std::string root) : ScanDisk(std::move(root)), pattern_(std::move(pattern)) {}
    const std::vector<std::string> &files() const { return files_; }

protected:
    bool visitDirectory(const std::string &dir, const std::string &hostDir) override;

private:
    std::string pattern_;
    std::vector<std::string> files_;
};

}  // namespace qel::message
