/*
 * Turns a command line into flags and a list of files. ArgParser::parse prints the banner, sorts
 * each word into flag or argument and passes it to a virtual handler, which derived tools can
 * override; the base argument handler expands the word through FileList::add. Handlers return
 * false to stop parsing, and the members unknownFlag_ and reported_ tell parse whether a message
 * is still owed.
 */
#include "message/args.h"

#include <cstdarg>

#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "message/names.h"

namespace qel::message {

// ---- FileList ---------------------------------------------------------

void FileList::Split(std::string_view spec, std::string &dir, std::string &base, std::string &ext, bool &hasDot) {
    std::string s = SlashPath(spec);
    auto slash = s.find_last_of("/:");
    // A drive colon also ends the folder part, so "C:NAME.EXT" splits into "C:", "NAME" and "EXT".
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    dir = s.substr(0, nameAt);
    std::string name = s.substr(nameAt);
    auto dot = name.find_last_of('.');
    hasDot = dot != std::string::npos;
    base = hasDot ? name.substr(0, dot) : name;
    ext = hasDot ? name.substr(dot + 1) : std::string();
}

size_t FileList::add(std::string_view spec) {
    std::string dir, base, ext;
    bool hasDot;
    Split(spec, dir, base, ext, hasDot);
    // An extension that is empty after a final dot takes the default too.
    if (ext.empty() && !defaultExt_.empty()) {
        ext = defaultExt_;
        hasDot = true;
    }
    std::string pattern = dir + base + (hasDot ? "." + ext : std::string());
    size_t added = 0;
    for (auto &found : dos::FindAll(pattern, 0)) {
        // Directories and hidden files are dropped even when the pattern matches them, and they do
        // not count towards the result.
        if (found.attrib & (dos::AttrDirectory | dos::AttrHidden)) continue;
        dos::Resolved r = dos::Resolve(dir + found.name);
        if (!r) continue;
        entries_.push_back({dir + found.name, r.host, UpperPath(dir + found.name)});
        ++added;
    }
    return added;
}

bool FileList::remove(std::string_view name) {
    // Both sides as the DOS layer resolves them: absolute, "." and ".."
    // applied, each component in its host spelling.
    dos::Resolved want = dos::Resolve(name);
    if (!want) return false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->host == want.host) {
            // Erasing invalidates the iterator, so the loop must end here; later entries for the
            // same file stay.
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// ---- ArgParser --------------------------------------------------------

ArgParser::ArgParser(std::string name, std::string description, long version, std::string date, std::string author,
                     std::string rights)
    : name_(std::move(name)),
      description_(std::move(description)),
      date_(std::move(date)),
      author_(std::move(author)),
      rights_(std::move(rights)),
      version_(version) {
    char buf[32];
    // Version 1002 becomes "1.002": thousands are the major number, and the rest is padded to
    // three digits.
    std::snprintf(buf, sizeof buf, "%ld.%03ld", version_ / 1000, version_ % 1000);
    versionText_ = buf;
}

void ArgParser::banner() {
    std::fprintf(err_, "%s %s  %s, by %s.\n", name_.c_str(), versionText_.c_str(), description_.c_str(),
                 author_.c_str());
    std::fprintf(err_, "%s  Copyright %s.\n", date_.c_str(), rights_.c_str());
}

void ArgParser::usage() { std::fprintf(err_, "Usage: %s\n", name_.c_str()); }

void ArgParser::error(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    usage();
    std::fprintf(err_, "%s\n", buf);
}

// Succeeds even if the word matches no file, so a tool that needs input has to check the file
// count itself. The default extension stays set on the list afterwards.
bool ArgParser::argument(const std::string &text, const char *defaultExtension) {
    files_.setDefaultExtension(defaultExtension ? defaultExtension : "");
    files_.add(text);
    return true;
}

bool ArgParser::flag(const char *&p) {
    if (*p == '?' || *p == 'h') {
        usage();
        helpShown_ = true;
        return false;
    }
    if (*p == 'Z') {
        zSwitch_ = true;
        return true;
    }
    // Help also returns false, so this mark is what makes parse print an error for an unknown
    // letter.
    unknownFlag_ = true;
    return false;
}

bool ArgParser::parse(int argc, const char *const *argv, const char *defaultExtension) {
    banner();
    bool flagsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (!flagsEnded && word == "--") {
            flagsEnded = true;
            continue;
        }
        // A lone "-" is an argument. A '/' word with another separator, such as "/DIR/NAME", is
        // taken as a path; "/Z" is a flag unless such a file exists.
        bool isFlag = !flagsEnded && word.size() > 1 &&
                      (word[0] == '-' ||
                       (word[0] == '/' && word.find_first_of("/\\", 1) == std::string::npos && !dos::Exists(word)));
        if (!isFlag) {
            reported_ = false;
            if (!argument(word, defaultExtension)) {
                if (!reported_) error("Error in command : '%s'", word.c_str());
                return false;
            }
            continue;
        }
        for (const char *p = word.c_str() + 1; *p; ++p) {
            unknownFlag_ = false;
            // Saved before the call, because the handler may move p past the flag letter.
            char letter = *p;
            if (!flag(p)) {
                if (unknownFlag_) error("Unknown flag: '%c'", letter);
                return false;
            }
            // Without this, the loop's ++p would step beyond the terminator.
            if (!*p) break;  // a handler that used the rest stops at the terminator
        }
    }
    return true;
}

}  // namespace qel::message
