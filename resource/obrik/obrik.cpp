/*
 * Gives the resource map and the interpreter one common version stamp, the next number of a shared
 * data base of fixed-size records. Main parses the options and hands them to a Stamper, whose Run
 * finds both stamp places, takes the lock, appends a record and then rewrites the two files.
 * Queries go to Report instead and take no lock. The member flags note what the run has taken, and
 * Quit undoes it from them. The functions after the class convert and search the bytes and keep no
 * state.
 */
#include "obrik/obrik.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "dos/dos.h"
#include "support/argparse.h"
#include "volume/volume.h"

namespace qel::obrik {

namespace {

constexpr const char *kName = "OBRIK";
// The handler does nothing but set this flag. The prompts and the lock wait test it, so that
// Ctrl-C leaves through Quit and the lock is still removed.
volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// A variable that is set but empty counts as set: the result is then "" and not the fallback.
std::string Setting(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

// A folder with its separator, so that a file name can follow.
std::string Folder(std::string path) {
    // "maps" becomes "maps\", while "a:" stays as it is. An empty path stays empty, so the file
    // name that follows is looked up in the current folder.
    if (!path.empty() && path.back() != '\\' && path.back() != ':' && path.back() != '/') path += '\\';
    return path;
}

// Lowest byte first, without a bounds check; the places come from MapStampPlace and FindMarkers,
// which make sure that 4 bytes are there. Put32 is the reverse.
uint32_t Get32(const std::string &b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
void Put32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

// None means a stamping run. Set compares the map with the interpreter, while One and All read
// only the data base.
enum class Query { None, Set, One, All };

struct Options {
    std::string mapDir, tempDir, tempArg;  // tempArg: the folder as given, for the unpacker
    bool tempGiven = false;
    Query query = Query::None;
    long queryStamp = 0;
    // Used only when the data base is created. The opening record takes this number, so with the
    // default 1 the first game stamp is 2.
    long first = 1;
};

void HelpText(FILE *out) {
    std::fputs(
        "Usage: OBRIK [-Mpath] [-Tpath] [-Q[n|*]] [-#n]\n"
        "\tGives RESOURCE.MAP and the interpreter one new version stamp.\n"
        "\t-Mpath\tfolder of RESOURCE.MAP (default: the current one)\n"
        "\t-Tpath\tfolder for the unpacked copy of the interpreter\n"
        "\t-Q\tshow the stamps of the map and the interpreter\n"
        "\t-Qn\tshow the record of stamp n; -Q* every record\n"
        "\t-#n\tthe first stamp of a new data base (default 1)\n",
        out);
}

class Args : public support::ArgParser {
public:
    explicit Args(Options &o) : ArgParser(kName, "Version stamper", 1000, __DATE__, kAuthor, kAuthor), o_(o) {}
    void Banner() override {}
    void Usage() override { HelpText(Out()); }
    // The tool takes flags only, so any plain word brings up the help and 0, where an accepted
    // flag gives 1.
    int DoArg(const char *, int *, const char *) override {
        HelpText(stderr);
        return 0;
    }
    int DoFlag(const char **cursor, int *) override {
        const char *p = *cursor;
        const std::string value = p + 1;
        auto takeAll = [&] { *cursor = p + std::strlen(p) - (value.empty() ? 0 : 1); };
        switch (std::toupper(static_cast<unsigned char>(*p))) {
            case 'H':
            case '?': ShowHelp(); return 0;
            case 'M':
                if (value.empty()) return Bad("Invalid directory for RESOURCE.MAP.");
                o_.mapDir = Folder(value);
                break;
            case 'T':
                if (value.empty()) return Bad("Invalid temp directory specified.");
                o_.tempDir = Folder(value);
                o_.tempArg = value;
                o_.tempGiven = true;
                break;
            case 'Q':
                if (value.empty()) {
                    o_.query = Query::Set;
                } else if (value == "*") {
                    // At most 9 digits are let through, which fits even a 32-bit long. -Q0 passes
                    // here and is turned down in Report.
                    o_.query = Query::All;
                } else if (value.find_first_not_of("0123456789") == std::string::npos && value.size() < 10) {
                    o_.query = Query::One;
                    o_.queryStamp = std::atol(value.c_str());
                } else {
                    return Bad(("Invalid option -Q" + value + ".").c_str());
                }
                break;
            case '#':
                if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos ||
                    std::atol(value.c_str()) < 1)
                    return Bad("Invalid first stamp number.");
                o_.first = std::atol(value.c_str());
                break;
            default: HelpText(stderr); return 0;
        }
        takeAll();
        return 1;
    }

private:
    static constexpr const char *kAuthor = "qelkit developers";
    // Returns 0 so that a case of DoFlag can print its message and refuse the flag in one
    // statement.
    int Bad(const char *message) {
        std::fprintf(stderr, "%s\n", message);
        return 0;
    }
    Options &o_;
};

// One run of the tool: what it took (the lock, an unpacked interpreter, a
// writable data base), so that every exit undoes exactly that.
class Stamper {
public:
    // Only a reference is kept, so the options must outlive the Stamper.
    explicit Stamper(const Options &o) : o_(o) {}
    int Run();

private:
    // Prints the message and runs Quit(1), so the clean-up is already done when it returns. The
    // bool methods write "return Fail(...), false", and their callers must then leave without
    // calling Quit again.
    int Fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    int Quit(int status);
    bool LocateMap();
    bool LocateInterpreter();
    bool Lock();
    bool OpenDataBase();
    bool ReadDataBase();
    std::string RecordText(long stamp) const;
    bool Confirm(const std::string &file);
    int Report();

    const Options &o_;
    std::string login_ = Setting("MUSER", "");
    std::string admin_ = Setting("QEL_OBRIK_ADMIN", "admin");
    // Members are initialised in the order they are declared. This one must stay above lockPath_
    // and dbPath_, which are built from it.
    std::string netDir_ = Folder(Setting("QEL_OBRIK_NETDIR", "."));
    std::string unpacker_ = Setting("QEL_OBRIK_UNPACKER", "");
    std::string packer_ = Setting("QEL_OBRIK_PACKER", "");
    std::string interp_ = Setting("QEL_OBRIK_INTERP", "TARVEL.EXE");
    std::string lockPath_ = netDir_ + "OBRIK.LCK", dbPath_ = netDir_ + "OBRIKDB.EXE";
    std::string base_, oldName_, olzName_;

    std::string mapPath_, map_;
    size_t mapPlace_ = 0;
    std::string unpackedPath_, interpBytes_;
    size_t interpPlace_ = 0;
    // restoreOlz_ belongs to unpacking in place and removeTemp_ to unpacking into the temporary
    // folder, so at most one of them is set. packed_ covers both cases and decides on the
    // re-packing.
    bool packed_ = false, restoreOlz_ = false, removeTemp_ = false;

    bool locked_ = false, stamping_ = false, dbReadOnly_ = false, newDb_ = false;
    std::string db_;  // the data base's bytes (scrambled)
    // first_ is the stamp of the data base's first record and next_ the one after its last.
    // Records carry consecutive stamps, so a stamp's position is its distance from first_.
    long first_ = 0, next_ = 0;
};

int Stamper::Fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    return Quit(1);
}

// Each step depends on a flag, and a step that fails turns the status to 1 without stopping the
// others. The lock goes last, so the data base is read-only again before another user can get in.
// The flags are not cleared here, so this may run only once.
int Stamper::Quit(int status) {
    if (status != 0 && stamping_) std::printf("WARNING! The game has not been stamped. Re-run %s\n", kName);
    if (dbReadOnly_ && dos::SetAttributes(dbPath_, dos::AttrReadOnly) != dos::Err::None) {
        std::printf("Can not make %s read-only again.\n", dbPath_.c_str());
        status = 1;
    }
    // The packed program as it was, when it was unpacked in place and not
    // stamped; the unpacked copy in the temporary folder is dropped.
    if (restoreOlz_ && dos::Rename(olzName_, interp_) != dos::Err::None) {
        std::printf("Can not restore %s from %s.\n", interp_.c_str(), olzName_.c_str());
        status = 1;
    }
    if (removeTemp_) dos::DiscardTemporary(unpackedPath_);
    // Only a lock this run made is removed: another user's stays.
    if (locked_ && dos::DropLockFile(lockPath_) != dos::Err::None) {
        std::printf("Can not remove the lock file %s.\n", lockPath_.c_str());
        status = 1;
    }
    return status;
}

bool Stamper::LocateMap() {
    mapPath_ = o_.mapDir + "RESOURCE.MAP";
    if (!dos::IsPlainFile(mapPath_)) return Fail("Can not find %s.", mapPath_.c_str()), false;
    if (dos::ReadWholeFile(mapPath_, map_) != dos::Err::None)
        return Fail("Can not read from %s.", mapPath_.c_str()), false;
    // Both the end record and the 4 stamp bytes must lie within the first 200 bytes, because the
    // search sees nothing beyond them.
    const auto place = MapStampPlace(std::string_view(map_).substr(0, std::min<size_t>(map_.size(), 200)));
    if (!place) return Fail("Can not read from %s.", mapPath_.c_str()), false;
    mapPlace_ = *place;
    return true;
}

// On success interpBytes_ holds the unpacked program and interpPlace_ the 4 stamp bytes in front
// of its marker. The file itself is not changed here, though the unpacker may have replaced it;
// Quit puts the packed one back.
bool Stamper::LocateInterpreter() {
    if (!dos::IsPlainFile(interp_)) return Fail("Can not find %s in the current directory.", interp_.c_str()), false;
    unpackedPath_ = interp_;
    // With neither program set the interpreter is read as it stands. Setting just one of them
    // fails below, since the other name is empty.
    if (!unpacker_.empty() || !packer_.empty()) {
        // Both outside programs must be there before a stamp is used up.
        for (const std::string &p : {unpacker_, packer_})
            if (p.empty() || !dos::FindProgram(p)) return Fail("Can not find the program %s.", p.c_str()), false;
        std::vector<std::string> argv{unpacker_, "./" + interp_};
        if (o_.tempGiven) {
            const std::string copy = o_.tempDir + interp_;
            // An older copy must not be there: the existence test after the unpacker has run could
            // not tell it from a new one, and Quit would delete it.
            if (dos::Exists(copy))
                return Fail("%s already exists in temp dir %s", interp_.c_str(), o_.tempDir.c_str()), false;
            argv.push_back(o_.tempArg);
            unpackedPath_ = copy;
        } else {
            for (const std::string &n : {oldName_, olzName_})
                if (dos::Exists(n)) return Fail("%s already exists.", n.c_str()), false;
        }
        std::printf("Unpacking to %s. Please wait...", o_.tempGiven ? o_.tempDir.c_str() : interp_.c_str());
        std::fflush(stdout);
        const auto r = dos::Spawn(argv, {.stdoutToNull = true, .batch = true});
        if (!r.Succeeded()) return Fail("\nCan not run %s.", unpacker_.c_str()), false;
        if (o_.tempGiven) {
            // The unpacker's success alone does not show that the program was packed; only the
            // appearance of its output file does.
            packed_ = dos::Exists(unpackedPath_);
            removeTemp_ = packed_;
            // Nothing was unpacked, so the program is read from its own place and there is no copy
            // to drop.
            if (!packed_) unpackedPath_ = interp_;
        } else {
            // Unpacking in place leaves the packed original under the .OLZ name. From here on Quit
            // renames it back unless the stamping succeeds.
            packed_ = dos::Exists(olzName_);
            restoreOlz_ = packed_;
        }
        if (!packed_) std::printf(" (%s was not packed)", interp_.c_str());
        std::printf("\n");
    }
    if (dos::ReadWholeFile(unpackedPath_, interpBytes_) != dos::Err::None)
        return Fail("Error reading from %s.", unpackedPath_.c_str()), false;
    const int fd = dos::Open(unpackedPath_, O_RDONLY);
    if (fd < 0) return Fail("Error reading from %s.", unpackedPath_.c_str()), false;
    const std::vector<uint64_t> at = FindMarkers(fd);
    dos::Close(fd);
    // With two markers there is no telling which one the stamp belongs to, so nothing is changed.
    if (at.size() > 1) return Fail("Ambiguous version-stamp flag in %s.", unpackedPath_.c_str()), false;
    // A marker nearer than 4 bytes to the start has no room for a stamp before it. A marker at
    // 1000 puts the stamp at 996 to 999.
    if (at.empty() || at[0] < 4) return Fail("Version-stamp flag not found in %s.", unpackedPath_.c_str()), false;
    interpPlace_ = size_t(at[0] - 4);
    return true;
}

// Only Enter goes on; every other key ends the run, not just Esc. When this returns false Quit has
// already run, so the caller just returns.
bool Stamper::Confirm(const std::string &file) {
    std::printf("*****  WARNING! *****  %s already stamped!\n", file.c_str());
    std::printf("Press <ENTER> to over-stamp or <ESC> to abort %s...", kName);
    std::fflush(stdout);
    const int key = gInterrupted ? console::kEsc : console::ReadAnswerKey();
    std::printf("\n");
    if (key == '\r' || key == '\n') return true;
    std::printf("%s aborted.\n", kName);
    Quit(1);
    return false;
}

// Creating the file exclusively tests for the lock and takes it in one step, so two users cannot
// both succeed. Any failure other than an existing file ends the run instead of waiting.
bool Stamper::Lock() {
    bool waited = false;
    std::string holder;
    for (;;) {
        dos::Err err = dos::Err::None;
        const int fd = dos::CreateExclusive(lockPath_, &err);
        if (fd >= 0) {
            // Set before the name is written, so that Quit also removes the lock file when that
            // write fails.
            locked_ = true;
            // The closing zero byte marks the end of the name; a waiting run cuts what it reads at
            // that byte.
            const std::string name = login_ + '\0';
            const dos::Err w = dos::WriteAll(fd, name.data(), name.size());
            if (dos::Close(fd) != 0 || w != dos::Err::None)
                return Fail("Can not write the lock file %s.", lockPath_.c_str()), false;
            break;
        }
        if (err != dos::Err::FileExists) return Fail("Can not create the lock file %s.", lockPath_.c_str()), false;
        std::string now;
        dos::ReadWholeFile(lockPath_, now, 200);
        now = now.substr(0, now.find('\0'));
        // The message comes on the first pass and again when the lock has passed to someone else;
        // otherwise only a dot is added per pass.
        if (now != holder || !waited) {
            holder = now;
            std::printf("\n%s is currently in use by %s.\n", dbPath_.c_str(), holder.c_str());
            std::printf("Waiting(Press any key to Quit)");
            std::fflush(stdout);
        }
        waited = true;
        // A key (or the end of a piped input, or Ctrl-Break) ends the wait;
        // the other user's lock stays.
        bool quit = gInterrupted != 0;
        if (!quit && console::IsInteractive()) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            // The timeout of 1000 ms is also the pause between two tries for the lock.
            if (poll(&p, 1, 1000) > 0) {
                console::ReadKey();
                quit = true;
            }
        } else {
            // Without a terminal nobody could end the wait by a key, so a run with piped input
            // gives up at once.
            quit = true;
        }
        if (quit) {
            std::printf("\n%s aborted.\n", kName);
            Quit(1);
            return false;
        }
        std::printf(".");
        std::fflush(stdout);
    }
    if (waited) std::printf("\n\n%s is now available for your use.\n", dbPath_.c_str());
    return true;
}

// Needs at least one record and a length that is a whole multiple of the record size. The first
// record gives the starting number: 5 with three records makes next_ 8.
bool Stamper::ReadDataBase() {
    if (dos::ReadWholeFile(dbPath_, db_) != dos::Err::None || db_.size() < kRecordSize || db_.size() % kRecordSize != 0)
        return Fail("Network data base can not be read."), false;
    const std::string head = ReadScramble(db_.substr(0, kRecordSize));
    if (head.compare(0, 4, "VER#") != 0) return Fail("Network data base can not be read."), false;
    first_ = std::atol(head.c_str() + 4);
    next_ = first_ + long(db_.size() / kRecordSize);
    return true;
}

bool Stamper::OpenDataBase() {
    if (!dos::IsPlainFile(dbPath_)) {
        // Only the administrator's login may start a data base. Nothing is written yet; the file
        // is created in Run together with its first two records.
        if (login_ != admin_) return Fail("Network data base can not be updated."), false;
        newDb_ = true;
        first_ = o_.first;
        next_ = first_ + 1;
        return true;
    }
    const auto attr = dos::GetAttributes(dbPath_);
    if (attr && (*attr & dos::AttrReadOnly)) {
        if (dos::SetAttributes(dbPath_, uint8_t(*attr & ~dos::AttrReadOnly)) != dos::Err::None && login_ != admin_)
            return Fail("You do not have write-access to the network data base."), false;
        // Tells Quit to set the read-only attribute again on the way out, whether or not the
        // stamping went through.
        dbReadOnly_ = true;
    }
    return ReadDataBase();
}

// An empty result means that no such record exists. With first_ at 5, stamp 7 is the record at
// index 2. The fixed columns end at 49 and the user group starts at 50, its padding cut off; an
// all-blank group becomes empty.
std::string Stamper::RecordText(long stamp) const {
    if (stamp < first_ || stamp >= first_ + long(db_.size() / kRecordSize)) return "";
    const std::string r = ReadScramble(db_.substr(size_t(stamp - first_) * kRecordSize, kRecordSize));
    std::string group = r.substr(50);
    group.erase(group.find_last_not_of(' ') + 1);
    return r.substr(0, 49) + "\n" + group;
}

// For One and All the map and the interpreter have not been loaded, so those branches must return
// before map_ and interpBytes_ are used.
int Stamper::Report() {
    if (!ReadDataBase()) return 1;
    // `missing` is a printf format that gets the stamp as a long. The result tells whether the
    // record was found, which decides the exit status of -Qn.
    auto show = [&](long stamp, const char *missing) {
        const std::string text = RecordText(stamp);
        if (text.empty())
            std::printf(missing, stamp);
        else
            std::printf("%s", text.c_str());
        std::printf("\n");
        return !text.empty();
    };
    if (o_.query == Query::All) {
        for (long s = first_; s < next_; ++s) show(s, "");
        return Quit(0);
    }
    if (o_.query == Query::One) {
        if (o_.queryStamp == 0) return Fail("Version stamp #0 does not exist.");
        return Quit(show(o_.queryStamp, "Version stamp #%ld does not exist.") ? 0 : 1);
    }
    // The map holds the stamp plus the offset and the interpreter the stamp minus it, so the two
    // are decoded in opposite directions before they are compared.
    const long game = long(Get32(map_, mapPlace_) - volume::kStampOffset);
    const long intr = long(Get32(interpBytes_, interpPlace_) + volume::kStampOffset);
    if (game == intr) {
        show(game, "stamp#%ld out of range");
        return Quit(0);
    }
    // A mismatch is a result of the query and not a failure of it, so the status stays 0.
    std::printf("There is a game/interpreter version mismatch\n.\n");
    std::printf("Game:\n");
    show(game, "stamp#%ld out of range");
    std::printf("Intr:\n");
    show(intr, "stamp#%ld out of range");
    return Quit(0);
}

int Stamper::Run() {
    // "TARVEL.EXE" gives TARVEL.OLD and TARVEL.OLZ; a name without a dot is used whole. This has
    // to come before LocateInterpreter, which tests for both names.
    base_ = interp_.substr(0, interp_.rfind('.'));
    oldName_ = base_ + ".OLD";
    olzName_ = base_ + ".OLZ";
    if (login_.empty()) {
        std::printf("You must be logged-in to the network inorder to run %s.\n", kName);
        return 1;
    }
    // These two need only the data base and so work without a map or an interpreter in reach.
    if (o_.query == Query::One || o_.query == Query::All) return Report();
    if (!LocateMap() || !LocateInterpreter()) return 1;
    if (o_.query == Query::Set) return Report();

    // Both values are 0 while the files carry no stamp, so 0 stands for "not stamped". The
    // questions are asked before the lock is taken, to keep other users from waiting on them.
    const uint32_t mapStamp = Get32(map_, mapPlace_) - volume::kStampOffset;
    const uint32_t intrStamp = Get32(interpBytes_, interpPlace_) + volume::kStampOffset;
    if (mapStamp != 0 && !Confirm(mapPath_)) return 1;
    if (intrStamp != 0 && !Confirm(interp_)) return 1;

    if (!Lock()) return 1;
    // From here on a failing exit prints the warning that the game was not stamped. The next
    // number is worked out only under the lock, or two runs could give out the same one.
    stamping_ = true;
    if (!OpenDataBase()) return 1;

    std::printf("Please enter the user group this set of diskettes goes to.\n");
    std::printf("Enter the target user-group (%d characters max; Press ESC to abort):\n", 79);
    std::fflush(stdout);
    std::string group;
    if (gInterrupted || !console::ReadLine(group) || group.find('\x1b') != std::string::npos) {
        std::printf("%s aborted.\n", kName);
        return Quit(1);
    }
    if (group.size() > 79) group.resize(79);
    // A group of blanks is refused before the data base is touched, so no number is spent on it.
    if (group.find_first_not_of(" \t") == std::string::npos) return Fail("No target user-group was specified.");

    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string add;
    // A new data base opens with the administrator's banner record, dated 01/01/00 00:00. It
    // carries first_, and the user's record right behind it carries next_.
    if (newDb_) add += WriteScramble(MakeRecord(uint32_t(first_), 1, 1, 0, 0, 0, admin_, kBanner));
    add += WriteScramble(
        MakeRecord(uint32_t(next_), tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour, tm.tm_min, login_, group));
    {
        dos::Err err = dos::Err::None;
        // O_APPEND puts the record behind the existing ones. For a new data base O_EXCL makes the
        // open fail if the file has appeared since OpenDataBase looked.
        const int fd = dos::Open(dbPath_, O_WRONLY | O_APPEND | (newDb_ ? O_CREAT | O_EXCL : 0), 0644, &err);
        if (fd < 0)
            return Fail(newDb_ ? "Network data base can not be created." : "Network data base can not be updated.");
        const dos::Err w = dos::WriteAll(fd, add.data(), add.size());
        if (w != dos::Err::None) {
            // No half record: the data base keeps whole records only.
            dos::Truncate(fd, off_t(db_.size()));
            dos::Close(fd);
            if (newDb_) dos::DiscardTemporary(dbPath_);
            return Fail("Can not write to Network data base.");
        }
        if (dos::Close(fd) != 0) return Fail("Can not write to Network data base.");
    }
    // From here the stamp is used up: its record stays whatever follows.
    const uint32_t stamp = uint32_t(next_);
    // If the offset were 1000, stamp 7 would be stored as 1007 in the map and as 4294966303 in the
    // interpreter, since the 32-bit value wraps. Adding the offset when reading wraps it back to
    // 7.
    Put32(map_, mapPlace_, stamp + volume::kStampOffset);
    Put32(interpBytes_, interpPlace_, stamp - volume::kStampOffset);
    // The map and the (unpacked) interpreter change together or not at all.
    dos::SafeWriter mapW, intrW;
    if (mapW.Open(mapPath_) != dos::Err::None) return Fail("Can not write to %s.", mapPath_.c_str());
    // The target is the program itself, even when the bytes came from the copy in the temporary
    // folder; Quit drops that copy.
    if (intrW.Open(interp_) != dos::Err::None) return Fail("Can not write to %s.", interp_.c_str());
    mapW.Write(map_.data(), map_.size());
    intrW.Write(interpBytes_.data(), interpBytes_.size());
    // The index follows the order of the list passed to CommitTogether: 0 is the map, and anything
    // else is reported as the interpreter.
    size_t failed = 0;
    if (dos::CommitTogether({{&mapW, mapPath_}, {&intrW, interp_}}, &failed) != dos::Err::None)
        return Fail("Can not write to %s.", failed == 0 ? mapPath_.c_str() : interp_.c_str());
    // The packed original carries the old stamp: it must not come back.
    if (restoreOlz_) {
        // Cleared so that Quit does not rename the old packed program over the stamped one.
        restoreOlz_ = false;
        dos::DiscardTemporary(olzName_);
    }
    // Both files are in place, so the warning in Quit no longer applies and a failed re-packing
    // does not change the status.
    stamping_ = false;
    if (packed_) {
        std::printf("Re-packing %s. Please wait (and excuse my French)...", interp_.c_str());
        std::fflush(stdout);
        // The packer counts as successful only if it has also left the unpacked program under the
        // .OLD name, which is then deleted.
        const auto r = dos::Spawn({packer_, "./" + interp_}, {.stdoutToNull = true, .batch = true});
        std::printf("\n");
        // A failed packing leaves the stamped unpacked program in place:
        // it runs, and it matches the map.
        if (!r.Succeeded() || !dos::Exists(oldName_))
            std::printf(" WARNING! %s could not be re-packed!\n", interp_.c_str());
        else
            dos::DiscardTemporary(oldName_);
    }
    std::printf("This interpreter/game set has been given version stamp #%ld\n", long(stamp));
    return Quit(0);
}

}  // namespace

// Rotates each byte left by kRotation bits; with a rotation of 3, 0x41 would become 0x0A. A space
// is stored as 0 instead. No other non-zero byte rotates to 0, so the reader can tell the two
// apart. A zero byte in the text would come back as a space.
std::string WriteScramble(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        const uint8_t b = uint8_t(c);
        c = b == ' ' ? 0 : char(uint8_t(b << kRotation | b >> (8 - kRotation)));
    }
    return out;
}

// The reverse of WriteScramble: 0 becomes a space and every other byte is rotated right. The
// length stays the same, so records can be converted one at a time.
std::string ReadScramble(std::string_view bytes) {
    std::string out(bytes);
    for (char &c : out) {
        const uint8_t b = uint8_t(c);
        c = b == 0 ? ' ' : char(uint8_t(b >> kRotation | b << (8 - kRotation)));
    }
    return out;
}

// The fixed part is exactly 49 columns: 4 + 10 for the number, a space, 8 for the date, a space, 5
// for the time, a space and 19 for the login. RecordText relies on this layout, so the two must
// change together.
std::string MakeRecord(uint32_t stamp, int month, int day, int year, int hour, int minute, std::string_view login,
                       std::string_view text) {
    char head[64];
    // Cut to the 19 columns of its field, because the format pads short names but does not shorten
    // long ones.
    const std::string who(login.substr(0, 19));
    std::snprintf(head, sizeof head, "VER#%-10ld %02d/%02d/%02d %02d:%02d %-19s", long(stamp), month % 100, day % 100,
                  year % 100, hour % 100, minute % 100, who.c_str());
    std::string r = std::string(head).substr(0, 49) + " " + std::string(text.substr(0, 80));
    // Padding with spaces gives every record the same length, which the size check and the index
    // arithmetic depend on.
    r.resize(kRecordSize, ' ');
    return r;
}

// Returns the file offsets of all markers in rising order. The file is read piece by piece at
// explicit offsets.
std::vector<uint64_t> FindMarkers(int fd) {
    std::vector<uint64_t> found;
    std::vector<char> piece(kPiece);
    uint64_t start = 0;
    for (;;) {
        const ssize_t got = dos::ReadAtOffset(fd, piece.data(), kPiece, start);
        // The signed comparison also catches a negative result from a failed read. Fewer bytes
        // than a marker cannot hold one.
        if (got < ssize_t(kMarker.size())) break;
        const std::string_view view(piece.data(), size_t(got));
        for (size_t at = view.find(kMarker); at != std::string_view::npos; at = view.find(kMarker, at + 1))
            if (found.empty() || found.back() != start + at) found.push_back(start + at);
        if (size_t(got) < kPiece) break;
        // Neighbouring pieces share one byte less than a marker. With pieces of 1000 and a marker
        // of 8 the next piece starts at 993, so a marker across the border is seen whole in one of
        // them.
        start += kPiece - (kMarker.size() - 1);
    }
    return found;
}

// Steps through 3-byte records to the one starting with 0xFF; the stamp follows it directly. An
// end record at 21 puts the stamp at 24, and the view must then reach at least 28 bytes. Without
// an end record or the 4 bytes there is no result.
std::optional<size_t> MapStampPlace(std::string_view map) {
    for (size_t at = 0; at + 3 <= map.size(); at += 3)
        if (uint8_t(map[at]) == 0xFF) {
            if (at + 3 + 4 > map.size()) return std::nullopt;
            return at + 3;
        }
    return std::nullopt;
}

int Main(int argc, char **argv) {
    // Zeroed, so SA_RESTART is not set and a system call waiting for input is broken off by the
    // signal instead of resumed.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigaction(SIGINT, &sa, nullptr);
    Options o;
    Args args(o);
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    Stamper s(o);
    return s.Run();
}

}  // namespace qel::obrik
