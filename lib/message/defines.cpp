/*
 * Turns define-file text into a set of numbered names and writes the set back. DefineFile::read
 * finds the file, takes the lock if asked and passes the text through Lexer into Defs::newDefine;
 * write renders the set and replaces the file. Defs owns its DefineFile, which holds a reference
 * back and resets the set before each parse. An edit is a locking read, changes to the set, then a
 * write that unlocks. The stamp kept by read and write lets a later unlocked read skip an
 * unchanged file.
 */
#include "message/defines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "dos/file.h"
#include "message/names.h"

namespace qel::message {

namespace {

// These characters end a word in the lexer and are barred from names, so a name that passes
// isValidName is read back as one word.
bool IsSeparator(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '(':
        case ')':
        case ',':
        case ';':
        case '[':
        case ']': return true;
        default: return false;
    }
}

// The format must take a string, an int and a string in that order; text past 1023 characters is
// cut.
std::string Format(const char *fmt, const std::string &a, int line, const std::string &b) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, a.c_str(), line, b.c_str());
    return buf;
}

enum class Tok { LParen, RParen, Comment, End, Number, Keyword, String, Other };

// The define-file tokenizer. Line ends outside comments drop the pending
// comment, so only comment lines directly above a define belong to it.
class Lexer {
public:
    // Keeps only a reference, so the text must outlive the lexer.
    explicit Lexer(const std::string &text) : s_(text) {}
    int line() const { return line_; }
    std::string &pending() { return pending_; }

    // Sets `word` for comments, words and stray separators; for parentheses and End it keeps its
    // old value.
    Tok next(std::string &word) {
        for (;;) {
            if (pos_ >= s_.size()) return Tok::End;
            char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                // A comment token swallows its own line end, so a line feed seen here ends a blank
                // or code line and the comment above it no longer applies.
                pending_.clear();
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
                continue;
            }
            break;
        }
        char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            return Tok::LParen;
        }
        if (c == ')') {
            ++pos_;
            return Tok::RParen;
        }
        // Blanks after the semicolon and a trailing CR are dropped: ";  go north\r\n" gives "go
        // north".
        if (c == ';') {
            ++pos_;
            while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
            size_t start = pos_;
            while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            word = s_.substr(start, pos_ - start);
            while (!word.empty() && word.back() == '\r') word.pop_back();
            if (pos_ < s_.size()) {  // the comment's own line end
                ++pos_;
                ++line_;
            }
            return Tok::Comment;
        }
        if (IsSeparator(c)) {
            ++pos_;
            word.assign(1, c);
            return Tok::Other;
        }
        size_t start = pos_;
        while (pos_ < s_.size() && !IsSeparator(s_[pos_])) ++pos_;
        word = s_.substr(start, pos_ - start);
        // Only digits make a Number: "12" is one, "12A" is a String.
        bool digits = true;
        for (char d : word) digits = digits && std::isdigit(static_cast<unsigned char>(d));
        if (digits) return Tok::Number;
        if (word == "define") return Tok::Keyword;
        return Tok::String;
    }

private:
    const std::string &s_;
    size_t pos_ = 0;
    int line_ = 1;
    std::string pending_;
};

}  // namespace

// ---- Define -----------------------------------------------------------

void Define::write(std::string &out, size_t width) const {
    // With width 15, TAKE and 5 give "(define TAKE", 11 blanks, then "   5)". A name longer than
    // the width is written in full.
    char num[16];
    std::snprintf(num, sizeof num, " %3u)\n", unsigned(number_));
    std::string name = name_;
    if (name.size() < width) name.append(width - name.size(), ' ');
    out += "(define " + name + num;
}

void CommentedDefine::write(std::string &out, size_t width) const {
    // Directly above the define is where the lexer picks a comment up again on the next read.
    if (!comment_.empty()) out += "; " + comment_ + "\n";
    Define::write(out, width);
}

bool Define::isValidName(std::string_view name) {
    if (name.empty()) return false;
    char first = name[0];
    if (first == '$' || first == '%' || std::isdigit(static_cast<unsigned char>(first))) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (IsSeparator(c)) return false;
        // "WHO?" passes, "A:B" does not.
        if ((c == ':' || c == '?') && i + 1 != name.size()) return false;
    }
    return true;
}

// ---- LckFileLock ------------------------------------------------------

std::string LckFileLock::LockPathFor(const std::string &path) {
    // The extension is replaced only when the last dot lies in the file name: "A.B/VERBS" becomes
    // "A.B/VERBS.LCK", and "VERBS.SH" becomes "VERBS.LCK".
    auto slash = path.find_last_of("/\\:");
    auto dot = path.find_last_of('.');
    std::string base =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
    return base + ".LCK";
}

bool LckFileLock::acquire(const std::string &path) {
    if (held()) return true;
    std::string lockPath = LockPathFor(path);
    if (dos::TakeLockFile(lockPath) != dos::Err::None) return false;
    // Set only once the lock file has been taken, so the destructor does not remove a lock that
    // another program holds.
    lockPath_ = lockPath;
    return true;
}

bool LckFileLock::release() {
    if (!held()) return true;
    const bool removed = dos::Remove(lockPath_) == dos::Err::None;
    // Cleared even when the removal failed, so the destructor does not try again.
    lockPath_.clear();
    return removed;
}

// ---- DefineFile -------------------------------------------------------

DefineFile::DefineFile(Defs &list, std::string fileName, long programVersion)
    : list_(list), fileName_(std::move(fileName)) {
    // 4100 becomes "4.100" and 4005 becomes "4.005".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld.%03ld", programVersion / 1000, programVersion % 1000);
    versionText_ = buf;
}

void DefineFile::report(const std::string &text) {
    if (reporter_)
        reporter_(text);
    else
        std::fputs(text.c_str(), stderr);
}

// Sets the three path forms together: path_ for the host, dosPath_ for the dos calls and
// shownPath_ for messages. All are empty when nothing is found, which write() takes as a sign to
// create the file under its plain name.
bool DefineFile::locate() {
    if (auto f = dos::StatFile(fileName_); f && !f->directory) {
        path_ = dos::Resolve(fileName_).host;
        dosPath_ = fileName_;
        shownPath_ = UpperPath(fileName_);
        return true;
    }
    const char *env = std::getenv("SINCLUDE");
    std::string dirs = env ? env : "";
    size_t pos = 0;
    while (pos < dirs.size()) {
        // Folders in SINCLUDE are separated by blanks, tabs or semicolons, so a folder name cannot
        // contain a blank.
        size_t end = dirs.find_first_of(" \t;", pos);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty()) continue;
        char last = dir.back();
        // "C:" and "INC/" are joined as they are, while "INC" gets a slash first.
        std::string candidate = dir + (last == '\\' || last == '/' || last == ':' ? "" : "/") + fileName_;
        if (auto f = dos::StatFile(candidate); f && !f->directory) {
            path_ = dos::Resolve(candidate).host;
            dosPath_ = candidate;
            shownPath_ = UpperPath(candidate);
            return true;
        }
    }
    path_.clear();
    dosPath_.clear();
    shownPath_.clear();
    return false;
}

int DefineFile::read(bool lock) {
    if (fileName_.empty()) return kDefOk;
    if (!locate()) {
        // A missing file leaves just the built-in defines and no stamp, so the next read starts
        // afresh.
        list_.reset();
        stamp_ = {};
        return status_ = kDefNotFound;
    }
    // The lock comes before the stamp and the text, so what is parsed is the file as it stands
    // under the lock. If the lock is refused, the set stays as it was.
    if (lock && lock_ && !locked_) {
        if (!lock_->acquire(dosPath_)) return status_ = kDefNoLock;
        locked_ = true;
    }
    std::optional<dos::FileInfo> now = dos::StatFile(dosPath_);
    // After a syntax error the file is parsed again even if unchanged, so the error is reported
    // again and not hidden behind kDefOk.
    if (!lock && now && now == stamp_ && status_ != kDefSyntaxError) return status_ = kDefOk;
    std::string text;
    if (dos::ReadWholeFile(dosPath_, text, size_t(4) << 20) != dos::Err::None) {
        list_.reset();
        stamp_ = {};
        // The lock is given up only on this failure. After a syntax error it stays held until
        // write() or unlock().
        if (lock) unlock();
        return status_ = kDefCannotOpen;
    }
    list_.reset();
    status_ = parse(text);
    // The stamp was taken before the text was read, so a change made in between shows up as a
    // difference at the next read.
    stamp_ = now;
    return status_;
}

int DefineFile::parseText(const std::string &text) {
    list_.reset();
    return status_ = parse(text);
}

// Adds defines to the set as it goes. A syntax error stops it with the earlier defines already in
// the set, which is why write() refuses such a set unless forced.
int DefineFile::parse(const std::string &text) {
    ++parses_;
    warnings_ = false;
    Lexer lx(text);
    std::string word;
    // Reports the line the lexer has reached and returns the status, so that callers can return
    // its result directly.
    auto expected = [&](const char *what) {
        report(Format("Error in %s, line %d: %s expected\n", shownPath_, lx.line(), what));
        return kDefSyntaxError;
    };
    for (;;) {
        Tok t = lx.next(word);
        if (t == Tok::End) return kDefOk;
        if (t == Tok::Comment) {
            lx.pending() += word;
            continue;
        }
        // Stray tokens between forms are ignored, which also takes care of what is left of a
        // nested form after its first right parenthesis.
        if (t != Tok::LParen) continue;
        // Copied before reading on, because a line end inside the define would clear the pending
        // text.
        std::string comment = lx.pending();
        t = lx.next(word);
        if (t != Tok::Keyword) {
            // Some other form: skip it up to its closing parenthesis.
            while (t != Tok::RParen) {
                if (t == Tok::End) return expected("right parenthesis");
                t = lx.next(word);
            }
            continue;
        }
        if (lx.next(word) != Tok::String) return expected("string");
        std::string name = word;
        int nameLine = lx.line();
        if (lx.next(word) != Tok::Number) return expected("number");
        // More than 9 digits are not converted but replaced by a value sure to be above the limit,
        // so strtoul cannot overflow.
        unsigned long value = word.size() > 9 ? 1000000000UL : std::strtoul(word.c_str(), nullptr, 10);
        if (lx.next(word) != Tok::RParen) return expected("right parenthesis");
        if (value > list_.maxNumber()) {
            warnings_ = true;
            report(Format("Warning in %s, line %d: number of %s above 255\n", shownPath_, nameLine, name));
        }
        // Only a warning: the name is kept in full.
        if (name.size() > list_.maxNameLength()) {
            warnings_ = true;
            report(Format("Warning in %s, line %d: name %s too long\n", shownPath_, nameLine, name));
        }
        // The low 8 bits are kept, so 300 is stored as 44 after its warning.
        uint8_t number = uint8_t(value & 0xFF);
        Define *same = list_.findByName(name);
        // render() writes built-ins too, so without this test each read would add them a second
        // time.
        if (same && same->number() == number) continue;  // a built-in written out with the set
        list_.newDefine(name, number, comment);
        // Keeps the comment from being given to a second define on the same line.
        lx.pending().clear();
    }
}

std::string DefineFile::render() const {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "; %s -- Produced by QEL Message Editor %s\n", fileName_.c_str(),
                  versionText_.c_str());
    out += line;
    // The blank line matters: it makes the lexer drop these header lines, which would otherwise
    // become the first define's comment.
    out += "; This file should only be edited with QO\n\n";
    for (auto &d : list_.defines()) d->write(out, list_.maxNameLength());
    return out;
}

int DefineFile::write(bool unlockAfter, bool force) {
    if (fileName_.empty()) return kDefOk;
    // The set may hold only the defines before the error, and writing it would lose the rest of
    // the file. The lock is still released when asked.
    if (status_ == kDefSyntaxError && !force) {
        if (unlockAfter) unlock();
        return kDefSyntaxError;
    }
    if (dosPath_.empty()) {
        dosPath_ = fileName_;
        dos::Resolved r = dos::Resolve(fileName_, dos::Want::Create);
        path_ = r ? r.host : SlashPath(fileName_);
        shownPath_ = UpperPath(fileName_);
    }
    std::string text = render();
    dos::Replaced result = dos::GuardedReplace(dosPath_, text.data(), text.size());
    // A failure is returned but not stored in status_, so the set can be written again without a
    // new read.
    int status = kDefCannotOpen;
    if (result)
        status = kDefOk;
    else if (result.step == dos::Replaced::Writing ||
             (result.step == dos::Replaced::Committing &&
              (result.error == dos::Err::DiskFull || result.error == dos::Err::WriteFault)))
        status = kDefWriteError;
    if (status == kDefOk) {
        // With the new file's stamp, an unlocked read does not parse our own output again.
        stamp_ = result.info;
        if (dos::Resolved r = dos::Resolve(dosPath_)) path_ = r.host;
        status_ = kDefOk;
    }
    if (unlockAfter) unlock();
    return status;
}

void DefineFile::unlock() {
    // A lock left behind keeps every other editor out: say so.
    if (locked_ && lock_ && !lock_->release())
        report("Error: can't remove the lock of " + shownPath_ + "; remove it by hand\n");
    // Cleared even if the release failed, so a later locking read asks for the lock again.
    locked_ = false;
}

// ---- Defs -------------------------------------------------------------

namespace {
// "VERBS" becomes "VERBS.SH", and so does the name in "A.B/VERBS", whose only dot belongs to the
// folder.
std::string WithDefaultExtension(std::string_view name) {
    std::string s(name);
    auto slash = s.find_last_of("/\\");
    auto dot = s.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) s += ".SH";
    return s;
}
}  // namespace

// file_ is given *this while the set is still being built; its constructor only stores the
// reference.
Defs::Defs(std::string_view name, long programVersion, bool includesAll, size_t maxNameLength)
    : includesAll_(includesAll),
      maxNameLength_(maxNameLength),
      file_(*this, WithDefaultExtension(name), programVersion) {
    if (includesAll_) defines_.push_back(std::make_unique<Define>("ALL", 0));
}

// Destroys the defines, so pointers from findByName, findByNumber or newDefine end here, as they
// do on a read that parses.
void Defs::reset() {
    defines_.clear();
    if (includesAll_) defines_.push_back(std::make_unique<Define>("ALL", 0));
}

Define *Defs::newDefine(std::string_view name, uint8_t number, std::string_view comment) {
    defines_.push_back(std::make_unique<CommentedDefine>(name, number, comment));
    return defines_.back().get();
}

uint8_t Defs::firstFreeNumber() const {
    // Stops at 254, because 255 means "no number".
    for (unsigned n = 1; n < maxNumber(); ++n)
        if (!findByNumber(n)) return uint8_t(n);
    return kNoDefineNumber;
}

// With duplicate numbers the earliest define in the set wins.
Define *Defs::findByNumber(unsigned n) const {
    for (auto &d : defines_)
        if (d->number() == n) return d.get();
    return nullptr;
}

Define *Defs::findByName(std::string_view name) const {
    for (auto &d : defines_)
        if (d->name() == name) return d.get();
    return nullptr;
}

std::string Defs::nameOf(unsigned n) const {
    Define *d = findByNumber(n);
    return d ? d->name() : std::string();
}

std::string Defs::nameOrNumber(unsigned n) const {
    if (Define *d = findByNumber(n)) return d->name();
    return std::to_string(n);
}

uint8_t Defs::numberOf(std::string_view name) const {
    if (name.empty()) return 0;
    Define *d = findByName(name);
    return d ? d->number() : kNoDefineNumber;
}

// For a name already present, the given comment is ignored. Fails only when 1 to 254 are all
// taken.
bool Defs::addName(std::string_view name, std::string_view comment) {
    if (findByName(name)) return true;
    uint8_t n = firstFreeNumber();
    if (n == kNoDefineNumber) return false;
    newDefine(name, n, comment);
    return true;
}

// Matches by address, not by name, and destroys the define, so `d` must not be used after true.
bool Defs::remove(const Define *d) {
    for (auto it = defines_.begin(); it != defines_.end(); ++it)
        if (it->get() == d) {
            defines_.erase(it);
            return true;
        }
    return false;
}

// ---- Tlks -------------------------------------------------------------

Tlks::Tlks(long programVersion) : Defs("TALKERS", programVersion, false, kMaxTalkerName) { addBuiltIns(); }

// The base call comes first because it empties the set.
void Tlks::reset() {
    Defs::reset();
    addBuiltIns();
}

void Tlks::addBuiltIns() {
    static const struct {
        const char *name;
        uint8_t number;
    } kBuiltIn[] = {{"PRINTMSG", 97}, {"SYSMSG", 98}, {"NARRATOR", 99}};
    // Checked by name, so calling this again adds nothing twice.
    for (auto &b : kBuiltIn)
        if (!findByName(b.name)) defines_.push_back(std::make_unique<Define>(b.name, b.number));
}

}  // namespace qel::message
