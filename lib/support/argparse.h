// The command line of every program: banner, usage, flags and arguments.
//
// A program derives its application object from ArgParser and overrides the
// handlers it needs:
//
//     class Tool : public support::ArgParser {
//     public:
//         Tool() : ArgParser("QODUMP", "Message file dump", 1002, __DATE__,
//                            "qelkit developers", "qelkit developers") {}
//         int DoFlag(const char **cursor, int *error) override { ... }
//         void Usage() override { std::fprintf(Out(), ...); }
//     };
//     int main(int argc, char **argv) {
//         Tool t;
//         if (!t.Parse(argc, argv, "msg")) return t.HelpShown() ? 0 : 1;
//         for (void *p = t.files.first(); p; p = t.files.next()) ...
//     }
//
// The one rule for words (docs/tools.md):
// - "-h", "-?", "/h" and "/?" anywhere before "--" ask for help: the banner
//   and the usage go to standard output, nothing else of the line is
//   looked at, and Parse returns 0 with HelpShown() set.
// - "--" ends the flags: every later word is an argument.
// - A word of two or more characters starting with '-' is a run of flag
//   letters; so is one starting with '/' that holds no further '/' or '\'
//   ("/x" is "-x"), while "/home/me/a.v56" is an argument. A lone "-" or
//   "/" is an argument.
// - Other words go to DoArg, which by default adds the files matching the
//   word (with the default extension when its name holds no '.') to `files`.
// Banner, usage and errors go to standard error, except for help.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/dlist.h"

namespace qel::support {

// An owning list of file names (char texts).
class FileList : public DList {
public:
    FileList();
    // addMatches for argv[1] .. argv[argc - 1].
    FileList(int argc, const char *const *argv);
    explicit FileList(const char *pattern);
    ~FileList() override;

    // Empties the list, adds the matches of pattern, resets the cursor.
    virtual void assign(const char *pattern);
    // Appends, for every normal file matching the DOS pattern (no hidden
    // files, no folders), the pattern's drive and directory followed by the
    // found name, in sorted order; resets the cursor. Returns the count
    // added (nothing matches: 0, and nothing is reported).
    virtual int addMatches(const char *pattern);
    // Removes the first entry whose full path equals the full path of
    // `name`; 1, or 0 when none does.
    virtual int remove(const char *name);

    void freeItem(void *item) override;
    // The name at a position (see DList::operator[]).
    const char *name(int index) { return static_cast<const char *>((*this)[index]); }

protected:
    int addName(const std::string &name);
};

class ArgParser {
public:
    // The texts are not copied: they must outlive the object. `version` is
    // in thousandths (2010 is "2.010"); its low 16 bits are kept.
    ArgParser(const char *programName, const char *title, long version, const char *date, const char *author,
              const char *owner);
    virtual ~ArgParser();
    ArgParser(const ArgParser &) = delete;
    ArgParser &operator=(const ArgParser &) = delete;

    // The tool's own work after Parse; the base does nothing and returns 0.
    virtual int Run();
    // "\n%s %s\n\nby\n\n%s\n\n" with program name, version and author.
    virtual const char *AboutText();
    // "%s %s  %s, by %s.\n" with program name, version, title and author,
    // then a line naming the owner and the date, on Out().
    virtual void Banner();
    // Walks argv[1] .. argv[argc - 1] (see the top of this file). 1 when
    // the whole line was accepted, 0 otherwise (the tool then ends; with
    // HelpShown() set it ends with status 0).
    virtual int Parse(int argc, const char *const *argv, const char *defaultExt = nullptr);
    int Parse(int argc, char **argv, const char *defaultExt = nullptr) {
        return Parse(argc, const_cast<const char *const *>(argv), defaultExt);
    }
    // A file argument: word, or "word.defaultExt" when a default is given
    // and the word's name (after its last '/', '\' or ':') holds no '.',
    // through files.addMatches. Returns 1.
    virtual int DoArg(const char *word, int *errorFlag, const char *defaultExt);
    // One flag letter at *cursor. An override may take the rest of the
    // word as the flag's value by moving *cursor to the word's last
    // character (or its NUL). Returns nonzero when accepted. The base
    // handler: '?' and 'h' show the help (ShowHelp) and return 0 with no
    // error; any other letter sets the error flag and returns 0.
    virtual int DoFlag(const char **cursor, int *errorFlag);
    // "Usage: %s\n" with the program name, on Out().
    virtual void Usage();
    // Formats the message (at most 100 characters), prints the usage, then
    // the message, on stderr.
    virtual void Error(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // The usage on standard output; sets HelpShown().
    void ShowHelp();
    bool HelpShown() const { return helpShown_; }
    // Where Banner and Usage write: standard error, standard output while
    // the help is shown.
    FILE *Out() const { return out_; }
    // The word being walked by Parse (for handlers that look at the whole
    // word), or null outside Parse.
    const char *CurrentWord() const { return word_; }
    // For a flag whose value is the next word whatever it holds: takes that
    // word out of the walk and returns it, or null at the end of the line.
    const char *TakeNextWord();
    // True for a word that asks for help: "-h", "-?", "/h", "/?".
    static bool IsHelpWord(const char *word);
    // True for a word that is a run of flag letters (see the top).
    static bool IsFlagWord(const char *word);

    const char *programName;
    const char *title;
    int16_t version;
    const char *date;
    const char *owner;
    const char *author;
    char versionText[10];
    FileList files;

    // "%ld.%03ld" of a version in thousandths; a negative one gets its
    // sign in front ("-0.005").
    static std::string VersionText(long version);

private:
    std::string about_;
    FILE *out_ = stderr;
    const char *word_ = nullptr;
    const char *const *argv_ = nullptr;
    int argc_ = 0, next_ = 0;
    bool helpShown_ = false;
};

}  // namespace qel::support
