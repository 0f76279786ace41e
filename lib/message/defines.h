// Define files: the "(define NAME n)" text files that name nouns, verbs,
// cases and talkers. The message tools read them; the editor rewrites
// them under a ".LCK" lock file. Every rewrite goes through the safe
// replace, and the lock is released only after the new file is in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/whole.h"

namespace qel::message {

// Results of DefineFile::read and DefineFile::write.
enum DefineStatus : int {
    kDefOk = 0,
    kDefCannotOpen = 2,
    kDefWriteError = 3,
    kDefCloseError = 4,
    kDefSyntaxError = 5,
    kDefNoLock = 6,
    kDefNotFound = 7,
};

constexpr uint8_t kNoDefineNumber = 255;
constexpr size_t kMaxDefineName = 15;
constexpr size_t kMaxTalkerName = 10;

class Define {
public:
    explicit Define(std::string_view name = {}, uint8_t number = kNoDefineNumber, std::string_view comment = {})
        : name_(name), comment_(comment), number_(number) {}
    virtual ~Define() = default;

    const std::string &name() const { return name_; }
    void setName(std::string_view n) { name_ = n; }
    uint8_t number() const { return number_; }
    void setNumber(uint8_t n) { number_ = n; }
    // Only a CommentedDefine keeps one; a plain define's is always empty.
    const std::string &comment() const { return comment_; }

    // Appends the define's lines: the comment line (if any), then
    // "(define NAME n)" with the name padded to `width`.
    virtual void write(std::string &out, size_t width) const;

    // Not empty; not starting with '$', '%' or a digit; no separator;
    // ':' and '?' only as the last character.
    static bool isValidName(std::string_view name);

protected:
    std::string name_, comment_;
    uint8_t number_;
};

class CommentedDefine : public Define {
public:
    CommentedDefine(std::string_view name, uint8_t number, std::string_view comment) : Define(name, number, comment) {}
    void setComment(std::string_view c) { comment_ = c; }
    void write(std::string &out, size_t width) const override;
};

// A lock on a shared define file. The library's default (no lock object)
// always succeeds; LckFileLock is the editor's lock file.
class FileLock {
public:
    virtual ~FileLock() = default;
    virtual bool acquire(const std::string &path) = 0;
    // False when the lock could not be given up (it may still be there).
    virtual bool release() = 0;
};

// Creates "NAME.LCK" beside the file, exclusively; removes it on release.
class LckFileLock : public FileLock {
public:
    ~LckFileLock() override { release(); }
    bool acquire(const std::string &path) override;
    // False when the lock file could not be removed; it is then no longer
    // counted as held.
    bool release() override;
    // The lock file's name while held.
    const std::string &lockPath() const { return lockPath_; }
    bool held() const { return !lockPath_.empty(); }
    static std::string LockPathFor(const std::string &path);

private:
    std::string lockPath_;
};

class Defs;

// Reads and writes one define file for a define set.
class DefineFile {
public:
    DefineFile(Defs &list, std::string fileName, long programVersion);

    // Finds the file (current folder, then each folder of SINCLUDE), takes
    // the lock when asked, and parses the file when it changed since it
    // was last read or written (always when locking).
    int read(bool lock = false);
    // Rewrites the file, then releases the lock when asked. Refuses (with
    // kDefSyntaxError, nothing written) after a read that stopped at a
    // syntax error, unless `force` is given.
    int write(bool unlock = false, bool force = false);
    void unlock();
    // Resets the set and parses define-file text (as read() does).
    int parseText(const std::string &text);

    void setLock(FileLock *lock) { lock_ = lock; }
    // Receives error and warning texts; the default writes them to stderr.
    void setReporter(std::function<void(const std::string &)> r) { reporter_ = std::move(r); }

    const std::string &fileName() const { return fileName_; }
    // The host path found (or written), or empty.
    const std::string &path() const { return path_; }
    // The same as a DOS path (the name along the lookup that matched).
    const std::string &dosPath() const { return dosPath_; }
    int status() const { return status_; }
    // How often the file was parsed (to see the stamp cache work).
    int parseCount() const { return parses_; }
    bool hadWarnings() const { return warnings_; }
    // The text write() would store.
    std::string render() const;

private:
    void report(const std::string &text);
    bool locate();
    int parse(const std::string &text);

    Defs &list_;
    std::string fileName_, path_, dosPath_, shownPath_, versionText_;
    FileLock *lock_ = nullptr;
    bool locked_ = false;
    std::function<void(const std::string &)> reporter_;
    std::optional<dos::FileInfo> stamp_;  // of the file as last read or written
    int status_ = kDefOk;
    int parses_ = 0;
    bool warnings_ = false;
};

// A define set kept in its own define file ("VERBS" -> "VERBS.SH").
class Defs {
public:
    explicit Defs(std::string_view name, long programVersion = 4100, bool includesAll = true,
                  size_t maxNameLength = kMaxDefineName);
    virtual ~Defs() = default;
    Defs(const Defs &) = delete;
    Defs &operator=(const Defs &) = delete;

    DefineFile &file() { return file_; }
    int read(bool lock = false) { return file_.read(lock); }
    int write(bool unlock = false, bool force = false) { return file_.write(unlock, force); }

    // Empties the set and adds the built-in defines (ALL = 0 when the set
    // includes it).
    virtual void reset();
    virtual Define *newDefine(std::string_view name, uint8_t number, std::string_view comment);

    const std::vector<std::unique_ptr<Define>> &defines() const { return defines_; }
    size_t count() const { return defines_.size(); }
    size_t maxNameLength() const { return maxNameLength_; }
    unsigned maxNumber() const { return 255; }
    bool includesAll() const { return includesAll_; }

    // The smallest number from 1 up that no define uses, or 255.
    uint8_t firstFreeNumber() const;
    Define *findByNumber(unsigned n) const;
    Define *findByName(std::string_view name) const;
    std::string nameOf(unsigned n) const;
    std::string nameOrNumber(unsigned n) const;
    // 0 for an empty name, 255 when no define has it.
    uint8_t numberOf(std::string_view name) const;
    // True when the name is in the set or was added with a free number.
    bool addName(std::string_view name, std::string_view comment = {});
    bool remove(const Define *d);

protected:
    std::vector<std::unique_ptr<Define>> defines_;

private:
    bool includesAll_;
    size_t maxNameLength_;
    DefineFile file_;
};

// The talkers: "TALKERS.SH", names of at most 10 characters, no ALL, and
// the built-in talkers PRINTMSG 97, SYSMSG 98 and NARRATOR 99.
class Tlks : public Defs {
public:
    explicit Tlks(long programVersion = 4100);
    void reset() override;
    // Adds whichever built-in talkers are missing.
    void addBuiltIns();
};

}  // namespace qel::message
