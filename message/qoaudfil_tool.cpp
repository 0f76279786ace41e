// QOAUDFIL: copies, renames and checks the speech files of messages by
// the audio index, between the game's "@" (or "#" sync) patch files and
// the studio's work files, and on export can have SALVIK build a 44.1 kHz
// sync information file for each exported sample. See
// docs/message-tools.md.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/file.h"
#include "dos/path.h"
#include "dos/replace.h"
#include "dos/spawn.h"
#include "dos/whole.h"
#include "message/audioidx.h"
#include "message/tool.h"
#include "message/tools.h"

namespace qel::message {

namespace {

// None means that no command word has been seen yet: DoArg uses it to refuse a second one and
// CheckArguments to refuse a run without any.
enum class Command { None, Copy, Check, Syncs };
// Export goes from the "@" files to work files named KEY.AUD, Import the other way.
enum class Direction { None, Export, Import };

constexpr int kDefaultSalvikTimeoutSeconds = 600;
constexpr size_t kCopyBuffer = size_t(1) << 20;

// Holds the parsed command line. Parse() fills the fields word by word through DoFlag and DoArg;
// CheckArguments() then judges the combinations that need the whole line. Wanted() and Runner read
// the fields only after both have succeeded.
class QoAudFil : public MessageTool {
public:
    QoAudFil() : MessageTool("QOAUDFIL", "Message Audio File Utility", 4100, "Feb 16 1993") {}

    void Usage() override {
        FILE *f = Out();
        static const char *const kLines[] = {
            "Copies, renames and checks existence of audio message files or syncs.",
            nullptr,
            "               [-44 [-s<.SFI-dest>]] [-m<.IDX-dir>] [source [dest]]",
            "         copy : copy @ files to (export) or from (import) work files",
            "        check : show missing @ files or work files",
            "        syncs : show missing sync files",
            "           -x : export import @ files to work files",
            "           -i : import import work files to @ files",
            "   -t<talker> : talker name to include (multiple permitted)",
            "   -T<talker> : talker name to exclude (multiple permitted)",
            "     -r<room> : room number to include (multiple permitted)",
            "          -44 : export to 44K file",
            " -s<SFI-dest> : location of .SFI files (defaults to .SFD directory)",
            " -m<.IDX-dir> : directory containing .IDX map file (defaults to current dir)",
            "       source : source directory",
            "         dest : destination directory (defaults to current dir)",
            "If source and dest directories are the same, files will be imported or",
            "exported by renaming rather than copying.",
        };
        for (const char *line : kLines) {
            if (line)
                std::fprintf(f, "%s\n", line);
            else
                std::fprintf(f, "Usage: %s copy|check|syncs -x|-i [-t<talker>...] [-r<room>...]\n", programName);
        }
    }

    // The rest of the word as the flag's value.
    static std::string TakeRest(const char **cursor) {
        // On entry the cursor stands on the flag letter, and it is left on the last character
        // used, not past it. For -tEGO it moves from 't' to 'O' and the result is "EGO". For a
        // bare -t it stays put and the result is empty, which the callers report as an error.
        const char *value = *cursor + 1;
        size_t len = std::strlen(value);
        if (len) *cursor = value + len - 1;
        return std::string(value, len);
    }

    // Returns 1 when the flag is accepted and 0 once an error has been reported. Letters not
    // handled here go on to MessageTool.
    int DoFlag(const char **cursor, int *errorFlag) override {
        char c = **cursor;
        switch (c) {
            case 'x':
            case 'i':
                if (direction != Direction::None) {
                    Error("Please choose '-i' or '-x', not both\n");
                    return 0;
                }
                direction = c == 'x' ? Direction::Export : Direction::Import;
                return 1;
            case 't':
            case 'T': {
                std::string name = TakeRest(cursor);
                if (name.empty()) {
                    Error("'-t' and '-T' must be followed by the name of a talker\n");
                    return 0;
                }
                bool include = c == 't';
                // As soon as one list has a name the other must stay empty, whichever flag comes
                // first: -tEGO -TBOB fails at the second flag.
                if ((include && !excludeTalkers.empty()) || (!include && !includeTalkers.empty())) {
                    Error("-t and -T can't be combined\n");
                    return 0;
                }
                (include ? includeTalkers : excludeTalkers).push_back(name);
                return 1;
            }
            case 'r': {
                std::string room = TakeRest(cursor);
                if (room.empty()) {
                    Error("'-r' must be followed by a room number\n");
                    return 0;
                }
                rooms.push_back(room);
                return 1;
            }
            case '4':
                // "-44": the second '4' belongs to the flag.
                if ((*cursor)[1] == '4') ++*cursor;
                to44K = true;
                return 1;
            case 's':
            case 'm': {
                // One body serves both flags. dir is a reference to the field itself, so the
                // assignment below fills sfiDir or indexDir, and a value already in it means that
                // the flag was given before.
                auto &dir = c == 's' ? sfiDir : indexDir;
                if (dir) {
                    Error(c == 's' ? "Please include only one '-s' flag\n" : "Please include only one '-m' flag\n");
                    return 0;
                }
                std::string value = TakeRest(cursor);
                if (value.empty()) {
                    Error(c == 's' ? "'-s' must be followed by an .SFI output directory\n"
                                   : "'-m' must be followed by the directory containing the .IDX file\n");
                    return 0;
                }
                dir = value;
                return 1;
            }
            default: return MessageTool::DoFlag(cursor, errorFlag);
        }
    }

    int DoArg(const char *word, int *, const char *) override {
        std::string w = word;
        // The command words are recognised at any place in the line, so a folder called copy has
        // to be written in another way, such as ./copy.
        if (w == "copy" || w == "check" || w == "syncs") {
            if (command != Command::None) {
                Error("Only one of 'copy', 'check' and 'syncs' may be included.\n");
                return 0;
            }
            command = w == "copy" ? Command::Copy : w == "check" ? Command::Check : Command::Syncs;
            return 1;
        }
        // The first word that is no command is the source, the second the destination, and a third
        // is an error.
        if (!source) {
            source = w;
        } else if (!dest) {
            dest = w;
        } else {
            Error("Unknown command: '%s'\n", word);
            return 0;
        }
        return 1;
    }

    // The checks after parsing; false after reporting the first that fails.
    bool CheckArguments() {
        if (command == Command::None) {
            Error("Please include a command:  'copy' or 'check' or 'syncs'\n");
            return false;
        }
        if (direction == Direction::None && command != Command::Syncs) {
            Error("Please include '-x' to export or '-i' to import\n");
            return false;
        }
        if (direction != Direction::None && command == Command::Syncs) {
            Error("It's not necessary to specify -i or -x when checking syncs.\n");
            return false;
        }
        // Only a copy with -x passes. Testing for Import alone is enough here, because a copy
        // without any direction was already refused above.
        if (sfiDir && (command != Command::Copy || direction == Direction::Import)) {
            Error("The '-s' flag may only be used when exporting\n");
            return false;
        }
        if (dest && (command == Command::Check || command == Command::Syncs)) {
            Error("It's not necessary to specify a destination directory when checking.\n");
            return false;
        }
        // Set only after the test above, which would otherwise take this value for a flag that the
        // user gave.
        if (command == Command::Syncs) direction = Direction::Export;
        return true;
    }

    // An entry has to pass both the talker and the room filter; an empty list sets no condition.
    // Everything is compared as text, so -r7 does not select a room that the index writes as 007.
    bool Wanted(const AudioIndexEntry &e) const {
        if (!includeTalkers.empty() &&
            std::find(includeTalkers.begin(), includeTalkers.end(), e.talker) == includeTalkers.end())
            return false;
        if (std::find(excludeTalkers.begin(), excludeTalkers.end(), e.talker) != excludeTalkers.end()) return false;
        if (!rooms.empty() && std::find(rooms.begin(), rooms.end(), e.room) == rooms.end()) return false;
        return true;
    }

    Command command = Command::None;
    Direction direction = Direction::None;
    std::vector<std::string> includeTalkers, excludeTalkers, rooms;
    bool to44K = false;
    // An empty optional means that the word or flag was not given. QoAudFilMain then takes the
    // current folder for source, dest and indexDir, while runSalvik falls back to the folder of
    // the work file for sfiDir.
    std::optional<std::string> sfiDir, indexDir, source, dest;
};

// For the current folder the bare name is returned. Otherwise a slash is added unless dir already
// ends in a separator or a drive colon: "work" and "A.AUD" give "work/A.AUD", while "C:" gives
// "C:A.AUD".
std::string Join(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir == ".") return name;
    char last = dir.back();
    return dir + (last == '/' || last == '\\' || last == ':' ? "" : "/") + name;
}

// The identity of an existing file or folder (device and inode).
struct Identity {
    uint64_t dev = 0, ino = 0;
    bool operator==(const Identity &) const = default;
};
// Gives nothing for a path that cannot be examined, so callers test both results before they
// compare them. Comparing identities recognises one folder under two spellings, which a comparison
// of the names would miss. An empty path stands for the current folder.
std::optional<Identity> IdentityOf(const std::string &dosPath) {
    auto info = dos::StatFile(dosPath.empty() ? "." : dosPath);
    if (!info) return std::nullopt;
    return Identity{info->dev, info->ino};
}

// Copies through a temporary file beside the target, renamed over it only
// when every byte is out and the size matches the source. Never copies a
// file onto itself.
bool SafeCopy(const std::string &from, const std::string &to, std::string &why) {
    // A target that does not exist yet has no identity and so passes this test.
    auto a = IdentityOf(from), b = IdentityOf(to);
    if (a && b && *a == *b) {
        why = "same file";
        return false;
    }
    int in = dos::Open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        why = "cannot open";
        return false;
    }
    auto size = dos::FileSizeOf(in);
    // When the size cannot be found, expected is -1. No byte count equals that, so the copy is
    // refused below instead of going through unchecked.
    off_t expected = size ? off_t(*size) : -1;
    dos::SafeWriter w;
    dos::Err err = w.Open(to);
    std::vector<char> buffer(kCopyBuffer);
    off_t total = 0;
    bool readFailed = false;
    // Not entered when Open failed. An empty source gives 0 bytes at the first read, which leaves
    // total at 0, equal to the expected size, and so yields an empty target.
    while (err == dos::Err::None) {
        ssize_t n = dos::Read(in, buffer.data(), buffer.size());
        if (n < 0) readFailed = true;
        if (n <= 0) break;
        total += n;
        err = w.Write(buffer.data(), size_t(n));
    }
    dos::Close(in);
    // A source that grew or shrank while it was read is caught here, since total then differs from
    // the size taken at the start. Commit() has not run yet, so an older target keeps its
    // contents.
    if (err != dos::Err::None || readFailed || total != expected) {
        w.Discard();
        why = err != dos::Err::None ? dos::ErrorText(err) : "read error";
        return false;
    }
    err = w.Commit();
    if (err != dos::Err::None) {
        why = dos::ErrorText(err);
        return false;
    }
    // Looks at the target again by name. A difference is reported as a failure even though the new
    // file has already taken its place.
    auto copied = dos::StatFile(to);
    if (!copied || off_t(copied->size) != expected) {
        why = "size differs after copy";
        return false;
    }
    return true;
}

// SALVIK: the setting QEL_SALVIK (a program name or path), or the first
// of "salvik", "SALVIK", "SALVIK.EXE" on PATH.
std::optional<std::string> FindSalvik() {
    // A QEL_SALVIK that is set but cannot be found ends the search; the names on PATH are then not
    // tried. An empty value counts as unset.
    if (const char *set = std::getenv("QEL_SALVIK"); set && *set) return dos::FindProgram(set);
    for (const char *name : {"salvik", "SALVIK", "SALVIK.EXE"})
        if (auto p = dos::FindProgram(name)) return p;
    return std::nullopt;
}

// Reads seconds and returns milliseconds. Zero, a negative number or text without a leading number
// falls back to 600 seconds. The limit of one day is applied before the multiplication, which
// keeps the result at or below 86,400,000 and so within an int.
int SalvikTimeoutMs() {
    const char *set = std::getenv("QEL_SALVIK_TIMEOUT");
    long seconds = set && *set ? std::strtol(set, nullptr, 10) : kDefaultSalvikTimeoutSeconds;
    if (seconds <= 0) seconds = kDefaultSalvikTimeoutSeconds;
    return int(std::min(seconds, 24L * 3600) * 1000);
}

// A file name that the started program cannot take for an option.
std::string AsArgument(const std::string &path) {
    // "-1.AUD" becomes "./-1.AUD", which names the same file.
    if (!path.empty() && path[0] == '-') return "./" + path;
    return path;
}

// Yes only for an answer starting with 'y' or 'Y'; the end of input is no.
bool AskContinue(const std::string &missing) {
    // The question goes to stderr, so it is still seen when the list of copied files on stdout is
    // redirected.
    std::fprintf(stderr, "\a%s not found.  Continue", missing.c_str());
    std::fprintf(stderr, "? (Y/N) ");
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::fprintf(stderr, "\n");
        return false;
    }
    const char *p = line;
    while (*p == ' ' || *p == '\t') ++p;
    return *p == 'y' || *p == 'Y';
}

// Deals with one index entry per call and keeps the totals that QoAudFilMain prints. It refers to
// the tool, which must outlive it. salvik_ is empty unless a 44K export was asked for, and that is
// the only case in which runSalvik is reached.
class Runner {
public:
    Runner(QoAudFil &tool, std::string salvik) : tool_(tool), salvik_(std::move(salvik)) {}

    // An entry can count twice: its work file as copied or renamed, and then its .SFI file under
    // sfis or failed.
    int copied = 0, renamed = 0, missing = 0, failed = 0, sfis = 0;
    bool stopped = false;

    void copy(const AudioIndexEntry &e, const std::string &srcDir, const std::string &dstDir, bool sameDir) {
        bool exporting = tool_.direction == Direction::Export;
        std::string audio = Join(exporting ? srcDir : dstDir, e.audioName);
        std::string work = Join(exporting ? dstDir : srcDir, e.workKey + ".AUD");
        const std::string &from = exporting ? audio : work;
        const std::string &to = exporting ? work : audio;
        if (!dos::Exists(from)) {
            // A missing source is not a failure. If the user agrees to go on, the entry is merely
            // counted; if not, stopped ends the loop in QoAudFilMain after this entry.
            ++missing;
            if (!AskContinue(from)) stopped = true;
            return;
        }
        if (sameDir) {
            // With one folder on both sides nothing is duplicated: after an export the "@" name is
            // gone, and an import brings it back.
            dos::Err err = dos::Rename(from, to);
            if (err != dos::Err::None) {
                std::fprintf(stderr, "Can't rename %s to %s: %s\n", from.c_str(), to.c_str(),
                             err == dos::Err::AccessDenied && dos::Exists(to) ? "it exists" : dos::ErrorText(err));
                ++failed;
                return;
            }
            std::printf("%s => %s\n", from.c_str(), to.c_str());
            ++renamed;
        } else {
            std::string why;
            if (!SafeCopy(from, to, why)) {
                std::fprintf(stderr, "Can't copy %s to %s: %s\n", from.c_str(), to.c_str(), why.c_str());
                ++failed;
                return;
            }
            std::printf("%s -> %s\n", from.c_str(), to.c_str());
            ++copied;
        }
        // Comes last because the work file is SALVIK's input and must be in place first. An import
        // skips this step even with -44.
        if (exporting && tool_.to44K) runSalvik(e, work, dstDir);
    }

    // Has SALVIK build KEY.SFI in the current folder from the work file,
    // then copies it into the -s folder (the work file's by default).
    void runSalvik(const AudioIndexEntry &e, const std::string &work, const std::string &dstDir) {
        std::string sfi = e.workKey + ".SFI";
        // Remembered so that an .SFI file left by an earlier run is not taken for the result of
        // this one.
        auto before = dos::StatFile(sfi);
        dos::SpawnOptions options;
        options.batch = true;
        options.timeoutMs = SalvikTimeoutMs();
        // Our own buffered lines go out first; otherwise the output of the started program could
        // appear ahead of them.
        std::fflush(stdout);
        dos::SpawnResult r = dos::Spawn({salvik_, AsArgument(work), "44100"}, options);
        auto after = dos::StatFile(sfi);
        std::string why;
        // The order of the tests matters: an exit code says something only about a program that
        // started and was not stopped, and after may be dereferenced only once it is known to hold
        // a value.
        if (!r.Started())
            why = "could not be started";
        else if (r.timedOut)
            why = "took too long and was stopped";
        else if (!r.Succeeded())
            why = "failed with status " + std::to_string(r.ExitCode());
        else if (!after)
            why = "wrote no " + sfi;
        else if (before && *before == *after)
            why = "left " + sfi + " unchanged";
        if (!why.empty()) {
            std::fprintf(stderr, "SALVIK %s for %s\n", why.c_str(), work.c_str());
            ++failed;
            return;
        }
        std::string target = Join(tool_.sfiDir ? *tool_.sfiDir : dstDir, sfi);
        // If the target folder is the current one, SALVIK has already put the file where it
        // belongs, and SafeCopy would refuse it as the same file.
        auto here = IdentityOf(sfi), there = IdentityOf(target);
        if (here && there && *here == *there) {  // already in its place
            ++sfis;
            return;
        }
        if (!SafeCopy(sfi, target, why)) {
            std::fprintf(stderr, "Can't copy %s to %s: %s\n", sfi.c_str(), target.c_str(), why.c_str());
            ++failed;
            return;
        }
        std::printf("%s -> %s\n", sfi.c_str(), target.c_str());
        ++sfis;
    }

    // Looks in the source folder only and changes nothing. The command is tested before the
    // direction because syncs carries the direction Export as well and would otherwise be checked
    // for "@" files.
    void check(const AudioIndexEntry &e, const std::string &srcDir) {
        std::string name;
        if (tool_.command == Command::Syncs)
            name = Join(srcDir, SyncName(e.audioName));
        else if (tool_.direction == Direction::Export)
            name = Join(srcDir, e.audioName);
        else
            name = Join(srcDir, e.workKey + ".AUD");
        ++checked;
        if (!dos::Exists(name)) {
            std::printf("  %s\n", name.c_str());
            ++missing;
        }
    }

    int checked = 0;

private:
    QoAudFil &tool_;
    std::string salvik_;
};

}  // namespace

// Returns 0 for success or help and 1 for errors. A copy also returns 1 after a failure or a stop,
// but not for missing files that the user chose to pass over. For check and syncs, missing files
// do not change the status.
int QoAudFilMain(int argc, const char *const *argv) {
    QoAudFil tool;
    if (!tool.Parse(argc, argv, nullptr)) return tool.HelpShown() ? 0 : 1;
    if (!tool.CheckArguments()) return 1;

    // Everything that can stop the run is settled before a file is touched.
    std::string salvik;
    // SALVIK is looked up once, and only for a run that will start it, so its absence does not
    // hinder other commands.
    if (tool.to44K && tool.command == Command::Copy && tool.direction == Direction::Export) {
        auto found = FindSalvik();
        if (!found) {
            std::fprintf(stderr, "\aSALVIK.EXE not found\n");
            return 1;
        }
        salvik = *found;
    }
    std::string srcDir = tool.source.value_or(".");
    std::string dstDir = tool.dest.value_or(".");
    // The third pointer is null when -s was not given, and the loop passes over it.
    for (const std::string *dir : {&srcDir, &dstDir, tool.sfiDir ? &*tool.sfiDir : nullptr}) {
        if (dir && !dos::IsDirectory(*dir)) {
            std::fprintf(stderr, "Directory not found: %s\n", dir->c_str());
            return 1;
        }
    }
    std::vector<AudioIndexEntry> entries;
    std::string error;
    if (!ReadAudioIndex(Join(tool.indexDir.value_or("."), kAudioIndexName), entries, error)) {
        std::fputs(error.c_str(), stderr);
        return 1;
    }
    // Decided by identity, so "work" and "./work" count as one folder and lead to renaming. If
    // either cannot be examined, the run copies.
    auto srcId = IdentityOf(srcDir), dstId = IdentityOf(dstDir);
    bool sameDir = srcId && dstId && *srcId == *dstId;

    Runner run(tool, salvik);
    int selected = 0;
    for (const AudioIndexEntry &e : entries) {
        if (!tool.Wanted(e)) continue;
        ++selected;
        if (tool.command == Command::Copy)
            run.copy(e, srcDir, dstDir, sameDir);
        else
            run.check(e, srcDir);
        if (run.stopped) break;
    }
    if (tool.command == Command::Copy) {
        std::printf("%d copied, %d renamed, %d missing, %d failed", run.copied, run.renamed, run.missing, run.failed);
        if (tool.to44K) std::printf(", %d .SFI files", run.sfis);
        std::printf("%s\n", run.stopped ? " (stopped)" : "");
        return run.failed || run.stopped ? 1 : 0;
    }
    std::printf("%d of %d files missing\n", run.missing, selected);
    return 0;
}

}  // namespace qel::message
