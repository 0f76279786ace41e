// A scratch folder mapped as drive C:, with helpers to fill it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/drives.h"
#include "dos/faults.h"

// Gives each test its own temporary folder as the only mapped drive, C:, and makes that drive
// current. SetUp saves the process-wide drive table before replacing it, and TearDown puts it back
// after clearing the faults, so neither reaches the next test. The helpers take paths relative to
// root_ and go straight to the host file system, so results can be checked without the code under
// test.
class DosFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "qeldos.XXXXXX").string();
        // mkdtemp rewrites the X characters in place, so it needs the string's own writable
        // buffer, and root_ is taken only afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root_ = templ;
        saved_ = dos::Drives();
        dos::DriveTable t;
        t.Map('C', root_);
        t.SetCurrentDrive('C');
        dos::SetDrives(t);
        dos::ResetFaults();
    }
    void TearDown() override {
        dos::ResetFaults();
        dos::SetDrives(saved_);
        std::error_code ec;
        // Give back write permission so the folder can be removed.
        for (auto &e : std::filesystem::recursive_directory_iterator(root_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    // Creates a file (and its folders) below the root; '/' separated.
    std::string Make(const std::string &rel, const std::string &contents = "x") {
        std::filesystem::path p = std::filesystem::path(root_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
        return p.string();
    }
    void MakeDir(const std::string &rel) { std::filesystem::create_directories(std::filesystem::path(root_) / rel); }
    std::string Host(const std::string &rel) const { return root_ + "/" + rel; }
    std::string Slurp(const std::string &rel) const {
        std::ifstream in(Host(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counts direct entries, dot files and folders included, which is how tests notice a leftover
    // temporary.
    size_t EntryCount() const {
        size_t n = 0;
        for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(root_)) ++n;
        return n;
    }

    std::string root_;
    dos::DriveTable saved_;
};
