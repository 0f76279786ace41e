// The command-line program base of the message tools and its file list.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qel::message {

// One file found for a specification: its DOS path (the specification's
// folder and the found name, for the library's calls), its host path, and
// the name to show (the DOS path upper-cased).
struct FileEntry {
    std::string path;
    std::string host;
    std::string shown;
};

// File names expanded from DOS wildcard specifications, in sorted order.
class FileList {
public:
    explicit FileList(std::string defaultExtension = {}) : defaultExt_(std::move(defaultExtension)) {}
    void setDefaultExtension(std::string ext) { defaultExt_ = std::move(ext); }
    // Adds every normal file the specification matches; gives their count.
    size_t add(std::string_view spec);
    // Unlinks the first entry naming the same file; false when none does.
    bool remove(std::string_view name);
    size_t count() const { return entries_.size(); }
    const std::vector<FileEntry> &entries() const { return entries_; }

    // Splits "dir/name.ext" into folder (with its separator), base and
    // extension (without the dot); `hasDot` tells an empty extension from none.
    static void Split(std::string_view spec, std::string &dir, std::string &base, std::string &ext, bool &hasDot);

private:
    std::string defaultExt_;
    std::vector<FileEntry> entries_;
};

// Neutral author and rights-holder texts of the banners.
constexpr const char *kToolAuthor = "qelkit developers";
constexpr const char *kToolRights = "qelkit developers";

class ArgParser {
public:
    ArgParser(std::string name, std::string description, long version, std::string date,
              std::string author = kToolAuthor, std::string rights = kToolRights);
    virtual ~ArgParser() = default;

    // Writes the banner, then hands each word to the flag or argument
    // handler. Flags start with '-', or with '/' when no file of that name
    // exists; "--" ends the flags. False when a word was refused or help
    // was asked for.
    virtual bool parse(int argc, const char *const *argv, const char *defaultExtension);
    virtual void banner();
    // The base adds the word to the file list (with the default extension
    // when the word has no dot).
    virtual bool argument(const std::string &text, const char *defaultExtension);
    // `p` points at the flag letter; a handler that takes a value moves it
    // to the last character it used. The base answers '?' and 'h' with the
    // usage, takes 'Z' (sets zSwitch, which no tool reads) and marks
    // everything else unknown.
    virtual bool flag(const char *&p);
    virtual void usage();
    void error(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    FileList &files() { return files_; }
    bool zSwitch() const { return zSwitch_; }
    bool helpShown() const { return helpShown_; }
    const std::string &name() const { return name_; }
    const std::string &versionText() const { return versionText_; }
    // Where banner, usage and errors go (standard error by default).
    void setErrorStream(FILE *f) { err_ = f; }
    FILE *errorStream() const { return err_; }

protected:
    bool unknownFlag_ = false;
    // Set by an argument handler that has reported its refusal itself.
    bool reported_ = false;
    bool helpShown_ = false;
    bool zSwitch_ = false;

private:
    std::string name_, description_, versionText_, date_, author_, rights_;
    long version_;
    FileList files_;
    FILE *err_ = stderr;
};

}  // namespace qel::message
