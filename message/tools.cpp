/*
 * Runs three message-file commands: dumping one file, counting differences between sources and
 * translations, and rewriting old files in place with message numbers. Each entry point parses its
 * words with a MessageTool subclass, checks what was collected, then reads MsgFile objects and
 * turns their status codes into an exit status, 0 for success. The difference run pairs files by
 * name and messages by number, and ends at the first pair that cannot be read. The converter
 * carries on past a failed file and reports the failure in its final status.
 */
#include "message/tools.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dos/whole.h"
#include "message/msgfile.h"
#include "message/tool.h"

namespace qel::message {

// ---- QODUMP -----------------------------------------------------------

namespace {

class QoDump : public MessageTool {
public:
    QoDump() : MessageTool("QODUMP", "Message File Dumper", 4000, "Apr 28 1993") {}
    void Usage() override {
        std::fprintf(Out(), "Dumps contents of a .MSG file.\n");
        std::fprintf(Out(), "Usage: %s fileName\n", programName);
    }
};

}  // namespace

int QoDumpMain(int argc, const char *const *argv) {
    QoDump tool;
    // A parse that ends because help was shown counts as success, so asking for usage exits with 0
    // and a bad command line with 1.
    if (!tool.Parse(argc, argv, "MSG")) return tool.HelpShown() ? 0 : 1;
    if (tool.files.count() != 1) {
        tool.Usage();
        std::printf("One file must be specified\n");
        return 1;
    }
    const std::string path = tool.files.name(0);
    const std::string shown = ShownName(path);
    MsgFile messages(kVersionDump, VersionRule::Library);
    // Nothing below prints on success, so the dump itself comes out of this read, which gets the
    // shown name along with the path.
    int status = messages.read(path, true, shown);
    if (status != kMsgOk) {
        std::printf("Error %d reading %s\n", status, shown.c_str());
        return 2;
    }
    return 0;
}

// ---- QOXLTDIF ---------------------------------------------------------

namespace {

class QoXltDif : public MessageTool {
public:
    QoXltDif() : MessageTool("QOXLTDIF", "Message File Translation Differencer", kVersionXltDif, "Nov 09 1992") {}

    void Usage() override {
        FILE *f = Out();
        std::fprintf(f, "Shows summary of differences between source and translated files.\n");
        std::fprintf(f, "\nUsage: %s source-filespec [translation-filespec] [>output-file]\n", programName);
        static const char *const kLines[] = {
            "      source-filespec : original files",
            " translation-filespec : translated files wildcard (default is *.TRN)",
            "          output-file : list file for results (default is the screen)",
            "",
            "Output:",
            "  source-file - translated-file #new #changed #changed keys #older #unused",
            "         #new : new messages that haven't been translated",
            "     #changed : messages that have been changed since translation",
            "#changed keys : messages whose noun, verb, case or sequence have changed",
            "       #older : message whose translation is newer than the original",
            "      #unused : translated messages that have been deleted from source file",
        };
        for (const char *line : kLines) std::fprintf(f, "%s\n", line);
    }

    // No error flag on a refusal: the message is the whole report.
    int DoArg(const char *word, int *, const char *) override {
        if (patterns.size() == 2) {
            Error("Maximum of two file specifications (source and translation) may be specified.\n");
            return 0;
        }
        patterns.push_back(word);
        return 1;
    }

    // Source pattern first, then the optional translation pattern, both unexpanded: the first is
    // searched for files later, the second is only a template for names.
    std::vector<std::string> patterns;
};

// One file of a pattern: its DOS path and the name reports show.
struct Found {
    std::string path;
    std::string shown;
};

std::vector<Found> FindFiles(const std::string &pattern) {
    std::vector<Found> found;
    support::FileList list(pattern.c_str());
    for (int i = 0; i < list.count(); ++i) found.push_back({list.name(i), ShownName(list.name(i))});
    return found;
}

// Tallies for one file pair. A message can raise changedKeys together with changed or older, so
// the counts may add up to more than the number of messages.
struct PairCounts {
    int added = 0, changed = 0, changedKeys = 0, older = 0, unused = 0;
    bool any() const { return added || changed || changedKeys || older || unused; }
};

// Compares one source with its translation; false when a file failed to read.
bool ComparePair(const Found &source, const std::string &transDir, const std::string &transExt, bool transHasDot) {
    std::string dir, base, ext;
    bool hasDot;
    SplitName(source.path, dir, base, ext, hasDot);
    std::string transName = transDir + base + (transHasDot ? "." + transExt : std::string());
    std::string transShown = ShownName(transName);

    MsgFile src(kVersionXltDif, VersionRule::Library);
    MsgFile trans(kVersionXltDif, VersionRule::Library);
    int srcStatus = src.read(source.path);
    if (srcStatus != kMsgOk) std::printf("Error %d reading %s\n", srcStatus, source.shown.c_str());
    // Read even when the source has failed, so one run reports both errors before giving up.
    int transStatus = trans.read(transName);
    if (transStatus != kMsgOk) std::printf("Error %d reading translation file %s\n", transStatus, transShown.c_str());
    if (srcStatus != kMsgOk || transStatus != kMsgOk) return false;

    PairCounts n;
    for (auto &m : src.records()) {
        Msg *t = trans.findNumber(m->number());
        if (!t) {
            ++n.added;
            continue;
        }
        if (t->noun() != m->noun() || t->verb() != m->verb() || t->cond() != m->cond() || t->seq() != m->seq())
            ++n.changedKeys;
        // Independent of the key check above: source time 200 against translation time 100 counts
        // as changed, the reverse as older, and equal times as neither.
        if (m->time() > t->time())
            ++n.changed;
        else if (m->time() < t->time())
            ++n.older;
        // Removal must follow the comparisons, and whatever is left after the loop has no source
        // message. Sources 1, 3, 4 against translations 1, 2, 3 leave 2, giving one new and one
        // unused.
        trans.remove(t);
    }
    n.unused = int(trans.count());
    if (n.any()) {
        std::printf("%s - %s:", source.shown.c_str(), transShown.c_str());
        if (n.added) std::printf(" %d new", n.added);
        if (n.changed) std::printf(" %d changed", n.changed);
        if (n.changedKeys) std::printf(" %d changed keys", n.changedKeys);
        if (n.older) std::printf(" %d older", n.older);
        if (n.unused) std::printf(" %d unused", n.unused);
        std::printf("\n");
    }
    return true;
}

}  // namespace

int QoXltDifMain(int argc, const char *const *argv) {
    QoXltDif tool;
    if (!tool.Parse(argc, argv, nullptr)) return tool.HelpShown() ? 0 : 1;
    if (tool.patterns.empty()) {
        tool.Error("Please specify source filespec\n");
        return 1;
    }
    std::string transPattern = tool.patterns.size() > 1 ? tool.patterns[1] : "*.TRN";
    std::string transDir, transBase, transExt;
    bool transHasDot;
    SplitName(transPattern, transDir, transBase, transExt, transHasDot);
    if (transBase != "*") {
        tool.Error("Translation filespec must use wildcard for file name\n");
        return 1;
    }
    std::vector<Found> sources = FindFiles(tool.patterns[0]);
    if (sources.empty()) {
        std::printf("No files found\n");
        return 1;
    }
    // Progress goes to stderr so that redirecting standard output to a list file captures only the
    // results.
    std::fprintf(stderr, "Reading files...\n");
    for (auto &source : sources)
        if (!ComparePair(source, transDir, transExt, transHasDot)) return 1;
    return 0;
}

// ---- QOCNV3_4 ---------------------------------------------------------

namespace {

class QoCnv34 : public MessageTool {
public:
    QoCnv34() : MessageTool("QOCNV3_4", "Message Editor Conversion v.3 to v.4", 1001, "Aug 11 1992") {}
    void Usage() override { std::fprintf(Out(), "Usage: %s filespec [filespec...]\n", programName); }
};

// The converter's file: remembers whether damage (a wrong offset or size)
// was let through, so the original is kept as a backup.
class ConverterFile : public MsgFile {
public:
    ConverterFile() : MsgFile(kVersionConverter, VersionRule::Converter) {}
    bool damaged = false;

protected:
    bool errorHook(int code, const HookInfo &info) override {
        bool goOn = MsgFile::errorHook(code, info);
        // The base hook decides whether reading goes on, and its answer is returned unchanged.
        // Damage is noted only when reading continues, since a read that fails is never followed
        // by a write and needs no backup.
        if (goOn && (code == kMsgBadOffset || code == kMsgBadSize || code == kHookLongText)) damaged = true;
        return goOn;
    }
};

std::string BackupName(const std::string &path) {
    std::string dir, base, ext;
    bool hasDot;
    SplitName(path, dir, base, ext, hasDot);
    // The backup lands in the original's folder: "D/A.MSG" becomes "D/A.BAK".
    return dir + base + ".BAK";
}

}  // namespace

int QoCnv34Main(int argc, const char *const *argv) {
    QoCnv34 tool;
    if (!tool.Parse(argc, argv, "MSG")) return tool.HelpShown() ? 0 : 1;
    if (tool.files.count() == 0) {
        tool.Usage();
        std::printf("No files found\n");
        return 1;
    }
    bool failed = false;
    for (int i = 0; i < tool.files.count(); ++i) {
        const Found file{tool.files.name(i), ShownName(tool.files.name(i))};
        const char *shown = file.shown.c_str();
        std::printf("\nReading %s...", shown);
        std::fflush(stdout);
        ConverterFile messages;
        int status = messages.read(file.path);
        if (status == kMsgLaterVersion) {
            // The carriage return reuses the progress line and the trailing blanks wipe its tail:
            // "Reading A.MSG..." takes 16 columns, "A.MSG unchanged" only 15. A later version is
            // not a failure, so the exit status is unaffected.
            std::printf("\r%s unchanged       ", shown);
            continue;
        }
        if (status != kMsgOk) {
            std::printf("\rError %d reading %s", status, shown);
            failed = true;
            continue;
        }
        // Version 3 has no message numbers: number the messages in file order.
        uint16_t number = 0;
        // Three messages get 1, 2 and 3, and the last number becomes 3; an empty file records 0.
        for (auto &m : messages.records()) m->setNumber(++number);
        messages.setLastNumber(number);
        std::printf("\rWriting %s...", shown);
        std::fflush(stdout);
        if (messages.damaged) {
            // The damaged original is kept beside the repaired file.
            std::string original;
            // Must come before the write below, which goes to the same path. The backup is
            // attempted only once the original was read in full, and a failure of either step sets
            // the status that skips the write, leaving the original in place.
            if (dos::ReadWholeFile(file.path, original, size_t(1) << 30) != dos::Err::None ||
                !dos::GuardedReplace(BackupName(file.path), original.data(), original.size()))
                status = kMsgWriteError;
        }
        if (status == kMsgOk) status = messages.write(file.path);
        if (status != kMsgOk) {
            std::printf("\rError %d writing %s", status, shown);
            failed = true;
        } else {
            std::printf("\r%s converted         ", shown);
        }
    }
    std::printf("\n");
    return failed ? 1 : 0;
}

}  // namespace qel::message
