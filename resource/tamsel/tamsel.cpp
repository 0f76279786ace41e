/*
 * Compares the resource files on disk with a resource list by elimination. Main reads the where
 * file first, because it supplies both the file templates to search and the type names used to
 * read the list lines. It then gathers the numbers found for each type, and CrossOff removes those
 * that the list file and the optional exclude file name. Whatever is left is reported, so the
 * search has to be finished before the first CrossOff.
 */
#include "tamsel/tamsel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "reslist/config.h"
#include "reslist/listfile.h"
#include "reslist/messages.h"
#include "support/argparse.h"

namespace qel::tamsel {

namespace {

constexpr uint8_t kAudio = 0x8D;
constexpr uint8_t kScript = 0x82, kText = 0x83, kHeap = 0x91;

struct Options {
    std::string listFile = "RESOURCE.TXT";
    std::string whereFile = "where";
    std::string excludeFile;
    std::string outFile;
    bool noAudio = false;
};

void UsageText(FILE *out) {
    std::fprintf(out,
                 "Usage: TAMSEL [-flags...]\n"
                 "\t-f <file>\tresource list file (default RESOURCE.TXT)\n"
                 "\t-w <file>\twhere file (default where)\n"
                 "\t-e <file>\texclude file (default none)\n"
                 "\t-o <file>\talso write the report into this file\n"
                 "\t-a\t\tdo not look for audio files\n"
                 "\tAn exclude file has the format of the resource list file.\n");
}

// Only prints, to stderr. It does not end the program, so each caller has to return its own status
// afterwards.
void ErrorExit(const std::string &first) {
    std::fputs(first.c_str(), stderr);
    std::fputs(
        "Usage: TAMSEL [-w(where file)] [-f(driver file)]\n\t\t[-e(exclude file)] [-o(output file)]\n"
        "TAMSEL -? for help.\n",
        stderr);
}

class Args : public support::ArgParser {
public:
    explicit Args(Options &o) : ArgParser("TAMSEL", "Resource list checker", 1000, __DATE__, kAuthor, kAuthor), o_(o) {}
    void Banner() override {}
    void Usage() override { UsageText(Out()); }
    // Every input is given through a flag, so a bare word is refused.
    int DoArg(const char *word, int *, const char *) override {
        std::fprintf(stderr, "Invalid option %s\n", word);
        UsageText(stderr);
        return 0;
    }
    int DoFlag(const char **cursor, int *) override {
        const char *p = *cursor;
        const char c = char(std::tolower(static_cast<unsigned char>(*p)));
        switch (c) {
            case 'h':
            // Help returns 0 as an error does; Main tells the two apart with HelpShown and exits
            // with 0 for help.
            case '?': ShowHelp(); return 0;
            case 'a': o_.noAudio = true; return 1;
            case 'f':
            case 'w':
            case 'e':
            case 'o': {
                // The value may be joined to the flag or be the next word: "-fgame.txt" and "-f
                // game.txt" both give "game.txt". The cursor ends on the last character of the
                // flag's own word, not past it, so a joined value is not read again as more flags.
                std::string value = p + 1;
                if (value.empty()) {
                    const char *next = TakeNextWord();
                    if (!next) return Invalid();
                    value = next;
                }
                (c == 'f' ? o_.listFile : c == 'w' ? o_.whereFile : c == 'e' ? o_.excludeFile : o_.outFile) = value;
                *cursor = p + std::strlen(p) - 1;
                return 1;
            }
            default: return Invalid();
        }
    }

private:
    static constexpr const char *kAuthor = "qelkit developers";
    int Invalid() {
        std::fprintf(stderr, "Invalid option %s\n", CurrentWord());
        UsageText(stderr);
        return 0;
    }
    // Main's object, written directly as flags are read; it must outlive the parser.
    Options &o_;
};

// The numbers found for one type, in the order the search found them.
using Found = std::vector<uint32_t>;

// Takes out every copy of the number and keeps the order of the rest. A number that is not there
// changes nothing, so a list may name a resource twice or name one that has no file.
void Remove(Found &list, uint32_t number) { list.erase(std::remove(list.begin(), list.end(), number), list.end()); }

// Crosses off every resource line of a list-format file; false when it
// cannot be read.
bool CrossOff(const std::string &path, const reslist::ResConfig &config, std::vector<Found> &found) {
    if (!dos::IsPlainFile(path)) return false;
    reslist::ListFile list;
    if (!list.Load(path)) return false;
    for (const std::string &line : list.Lines()) {
        const auto tok = reslist::Tokens(line, reslist::kListSeparators);
        // Lines with fewer than two words, an unknown type name or an unreadable number are passed
        // over without a message, so other kinds of line do not stop the check.
        if (tok.size() < 2) continue;
        const uint8_t type = config.ResNameMatch(tok[0]);
        // List numbers have 16 bits while file numbers may take 32. A file numbered 70000
        // therefore cannot be crossed off and is reported.
        uint16_t number = 0;
        if (!type || !reslist::ParseResNumber(tok[1], number)) continue;
        Remove(found[type - reslist::kFirstType], number);
        // One script line accounts for three resources: number 12 of type 0x82 also crosses off
        // number 12 of types 0x83 and 0x91.
        if (type == kScript) {
            Remove(found[kText - reslist::kFirstType], number);
            Remove(found[kHeap - reslist::kFirstType], number);
        }
    }
    return true;
}

}  // namespace

// For the template "snd\s*.aud" the prefix is "s", so "S012.aud" leaves "012" and gives 12, while
// "s12a.aud" gives 0. The file name has to come without its directory, since the prefix is
// compared from its first character.
int64_t FileNumber(const std::string &fileName, const std::string &templ) {
    // The template's name part before its '*'.
    size_t start = templ.find_last_of("\\/:");
    start = start == std::string::npos ? 0 : start + 1;
    const size_t star = templ.find('*', start);
    const std::string prefix = star == std::string::npos ? "" : templ.substr(start, star - start);
    std::string name = fileName;
    // The length test comes first: std::equal reads as many characters of the name as the prefix
    // has. A name without the prefix is kept whole.
    if (name.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
        name.erase(0, prefix.size());
    const std::string part = name.substr(0, name.find('.'));
    if (part.empty()) return -1;
    uint64_t value = 0;
    for (char ch : part) {
        if (ch < '0' || ch > '9') return 0;
        value = value * 10 + uint64_t(ch - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the name is:
        // 4294967295 is kept and 4294967296 gives 0.
        if (value > 0xFFFFFFFFu) return 0;
    }
    return int64_t(value);
}

int Main(int argc, char **argv) {
    Options o;
    Args args(o);
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;

    reslist::SetProgramName("TAMSEL");
    reslist::ResConfig config;
    if (!dos::IsPlainFile(o.whereFile) || !config.ReadConfigFile(o.whereFile)) {
        ErrorExit("ERROR: Can't open 'where' file.\n");
        return 1;
    }

    // One slot for each type, indexed by type minus kFirstType here and in CrossOff.
    std::vector<Found> found(reslist::kNumTypes);
    for (unsigned t = reslist::kFirstType; t <= reslist::kLastType; ++t) {
        // With -a the audio slot stays empty, so that type is never reported as left over.
        if (o.noAudio && t == kAudio) continue;
        Found &list = found[t - reslist::kFirstType];
        for (const std::string &templ : config.Templates(uint8_t(t))) {
            for (const std::string &name : dos::FindFileNames(templ)) {
                const int64_t n = FileNumber(name, templ);
                // The same number can turn up through several templates, or as 0 from several
                // names that are not numbers; it is kept once.
                if (n < 0 || std::find(list.begin(), list.end(), uint32_t(n)) != list.end()) continue;
                list.push_back(uint32_t(n));
            }
        }
    }

    if (!CrossOff(o.listFile, config, found)) {
        ErrorExit("ERROR: Can't open driver file " + o.listFile + ".\n");
        return 1;
    }
    if (!o.excludeFile.empty() && !CrossOff(o.excludeFile, config, found)) {
        ErrorExit("ERROR: Can't open exclude file " + o.excludeFile + ".\n");
        return 1;
    }

    if (std::all_of(found.begin(), found.end(), [](const Found &f) { return f.empty(); })) {
        std::printf("%s appears to be complete.\n", o.listFile.c_str());
        return 0;
    }

    // The screen gets an empty line after each type's block; the file only
    // the lines.
    char line[200];
    std::snprintf(line, sizeof line, "WARNING: The following resources were not found in %s\n", o.listFile.c_str());
    std::string screen = line, file = line;
    for (unsigned t = reslist::kFirstType; t <= reslist::kLastType; ++t) {
        const Found &list = found[t - reslist::kFirstType];
        if (list.empty()) continue;
        for (uint32_t n : list) {
            std::snprintf(line, sizeof line, "\t%s\t%u\n", std::string(config.ResName(uint8_t(t))).c_str(), n);
            screen += line;
            file += line;
        }
        screen += "\n";
    }
    // A report file that cannot be written only adds a warning; the report still goes to the
    // screen.
    if (!o.outFile.empty() && dos::ReplaceFile(o.outFile, file) != dos::Err::None)
        std::printf("WARNING: Can't open output file %s.\n", o.outFile.c_str());
    std::fputs(screen.c_str(), stdout);
    // Leftover resources give status 1, as the errors above do, so a batch file can test for a
    // complete list.
    return 1;
}

}  // namespace qel::tamsel
