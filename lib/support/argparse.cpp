/*
 * Splits a command line into flag letters and file patterns and gathers the matching files. Parse
 * looks for a help word first, then prints the banner, hands flag letters to DoFlag and other
 * words to DoArg, whose matches go into files. Parse and TakeNextWord share next_, so a flag can
 * claim the word after it. Output goes through out_, which ShowHelp and Error switch for one Usage
 * call and then put back. FileList owns its names as char arrays.
 */
#include "support/argparse.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dos/find.h"
#include "dos/path.h"
#include "support/alloc.h"
#include "support/paths.h"
#include "support/str.h"

namespace qel::support {

static const char *Text(const char *s) { return s ? s : ""; }

FileList::FileList() : DList(true) {}

FileList::FileList(int argc, const char *const *argv) : DList(true) {
    for (int i = 1; i < argc; ++i) addMatches(argv[i]);
}

FileList::FileList(const char *pattern) : DList(true) { addMatches(pattern); }

// Cleared here while the object is still a FileList: a virtual call made from a base destructor
// would no longer reach this freeItem.
FileList::~FileList() { clear(true); }

void FileList::freeItem(void *item) { delete[] static_cast<char *>(item); }

int FileList::addName(const std::string &name) {
    char *copy = new (newFailedStr, "FILELIST", __LINE__) char[name.size() + 1];
    if (!copy) return 0;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    // The list takes over the copy only when the add succeeds.
    if (!DList::add(copy)) {
        delete[] copy;
        return 0;
    }
    return 1;
}

void FileList::assign(const char *pattern) {
    clear(true);
    addMatches(pattern);
    reset();
}

int FileList::addMatches(const char *pattern) {
    int added = 0;
    if (pattern && *pattern) {
        std::string prefix, name;
        qel::dos::SplitLast(pattern, prefix, name);
        // The search gives bare names, so the folder part of the pattern goes back in front.
        for (const qel::dos::FindEntry &e : qel::dos::FindAll(pattern, 0)) added += addName(prefix + e.name);
    }
    reset();
    return added;
}

int FileList::remove(const char *name) {
    std::string want;
    if (!FullPath(want, name)) return 0;
    // Compares full paths, so two spellings of one path can match. Only the first match goes; a
    // duplicate stays.
    for (Node *n = firstNode(); n != sentinel(); n = n->next) {
        std::string have;
        if (FullPath(have, static_cast<const char *>(n->item)) && have == want) {
            deleteNode(n, true);
            reset();
            return 1;
        }
    }
    return 0;
}

std::string ArgParser::VersionText(long version) {
    char buf[32];
    // The sign is taken off first because -5 / 1000 is 0 and would lose it: -5 gives "-0.005",
    // 2105 gives "2.105".
    long v = version < 0 ? -version : version;
    std::snprintf(buf, sizeof buf, "%s%ld.%03ld", version < 0 ? "-" : "", v / 1000, v % 1000);
    return buf;
}

ArgParser::ArgParser(const char *programName_, const char *title_, long version_, const char *date_,
                     const char *author_, const char *owner_)
    : programName(programName_),
      title(title_),
      version(static_cast<int16_t>(static_cast<uint16_t>(version_ & 0xFFFF))),
      date(date_),
      owner(owner_),
      author(author_) {
    std::snprintf(versionText, sizeof versionText, "%s", VersionText(version).c_str());
}

ArgParser::~ArgParser() = default;

int ArgParser::Run() { return 0; }

const char *ArgParser::AboutText() {
    String text("\n%s %s\n\nby\n\n%s\n\n", Text(programName), versionText, Text(author));
    // about_ holds the text, so the returned pointer is good until the next call.
    about_ = text.c_str();
    return about_.c_str();
}

void ArgParser::Banner() {
    std::fprintf(out_, "%s %s  %s, by %s.\n", Text(programName), versionText, Text(title), Text(author));
    std::fprintf(out_, "Copyright %s, %s.\n", Text(owner), Text(date));
}

void ArgParser::Usage() { std::fprintf(out_, "Usage: %s\n", Text(programName)); }

void ArgParser::ShowHelp() {
    helpShown_ = true;
    FILE *was = out_;
    out_ = stdout;
    Usage();
    std::fflush(stdout);
    out_ = was;
}

void ArgParser::Error(const char *fmt, ...) {
    char message[100];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    FILE *was = out_;
    out_ = stderr;
    Usage();
    out_ = was;
    std::fputs(message, stderr);
}

int ArgParser::DoFlag(const char **cursor, int *errorFlag) {
    char c = **cursor;
    if (c == '?' || c == 'h') {
        ShowHelp();
        return 0;
    }
    *errorFlag = 1;
    return 0;
}

int ArgParser::DoArg(const char *word, int *errorFlag, const char *defaultExt) {
    (void)errorFlag;
    std::string pattern = word;
    // Only a dot after the last separator counts as an extension: "v1.2/readme" with "txt" becomes
    // "v1.2/readme.txt".
    size_t nameAt = pattern.find_last_of("/\\:");
    nameAt = nameAt == std::string::npos ? 0 : nameAt + 1;
    if (defaultExt && *defaultExt && pattern.find('.', nameAt) == std::string::npos) {
        pattern += '.';
        pattern += defaultExt;
    }
    files.addMatches(pattern.c_str());
    return 1;
}

bool ArgParser::IsHelpWord(const char *word) {
    return word && (word[0] == '-' || word[0] == '/') && (word[1] == '?' || word[1] == 'h') && word[2] == '\0';
}

bool ArgParser::IsFlagWord(const char *word) {
    if (!word || !word[0] || !word[1]) return false;
    if (word[0] == '-') return true;
    // "/x" is a flag and "/home/x" an argument, but "/tmp" reads as flags.
    return word[0] == '/' && !std::strpbrk(word + 1, "/\\");
}

const char *ArgParser::TakeNextWord() {
    if (!argv_ || next_ >= argc_) return nullptr;
    return argv_[next_++];
}

int ArgParser::Parse(int argc, const char *const *argv, const char *defaultExt) {
    helpShown_ = false;
    // A help word anywhere before "--" wins: nothing else is parsed, even when an earlier flag
    // would have taken it as its value.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--") == 0) break;
        if (IsHelpWord(argv[i])) {
            out_ = stdout;
            Banner();
            out_ = stderr;
            ShowHelp();
            return 0;
        }
    }
    Banner();
    int errorFlag = 0;
    bool flagsEnded = false;
    argv_ = argv;
    argc_ = argc;
    auto done = [this](int result) {
        // With argv_ cleared, TakeNextWord returns null once parsing is over.
        word_ = nullptr;
        argv_ = nullptr;
        return result;
    };
    for (next_ = 1; next_ < argc;) {
        const char *word = argv[next_++];
        if (!word) continue;
        word_ = word;
        // Has to come before the flag test, which would take "--" as a flag word. After it, words
        // with a leading '-' go to DoArg.
        if (!flagsEnded && std::strcmp(word, "--") == 0) {
            flagsEnded = true;
            continue;
        }
        if (!flagsEnded && IsFlagWord(word)) {
            const char *cursor = word + 1;
            while (*cursor) {
                if (!DoFlag(&cursor, &errorFlag)) {
                    // Help returns 0 without errorFlag, so parsing stops with no message.
                    if (errorFlag) Error("Unknown flag: '%c'\n", *cursor);
                    return done(0);
                }
                // DoFlag may have moved cursor to the end of the word, and a step from there would
                // leave the string.
                if (!*cursor) break;
                ++cursor;
            }
        } else if (!DoArg(word, &errorFlag, defaultExt)) {
            if (errorFlag) Error("Error in command : '%s'\n", word);
            return done(0);
        }
    }
    return done(1);
}

}  // namespace qel::support
