/*
 * Turns message ids into lip-sync files. Main fills Settings from the command line, installs the
 * error hook, loads the rules and hands over to Batch, whose Run adds the configuration file, the
 * cel table and the audio index in that order. ProcessId then widens a file name or pattern to the
 * messages in it, and One takes each message from its text and audio to a saved sync file. A
 * message that fails is reported and the run goes on. Say writes to the screen and gathers the
 * log, which reaches the disk once at the end.
 */
#include "jxbatch/jxbatch.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/format.h"
#include "audio/source.h"
#include "console/console.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/replace.h"
#include "dos/whole.h"
#include "formats/audioname.h"
#include "lipsync/lipsync.h"
#include "message/audioidx.h"
#include "message/msgfile.h"
#include "support/argparse.h"

namespace qel::jxbatch {

namespace {

// An index with more lines is treated as unreadable.
constexpr size_t kMaxIndexLines = 10000;
constexpr uint8_t kMessageType = 0x8F;

// Filled by Args first and by ReadConfig after it; an empty string means not given.
struct Settings {
    std::string configFile = "CONFIG.JX", celsTable, audioPath, syncPath, msgPath, narrator, batchInFile, batchOutFile,
                id, driverFile, tempPath;
    unsigned syncRate = 11025;
    int xScale = 0;
    bool noJXfmt = false;
};

void Usage() {
    std::puts("JXBATCH xxxxxxx.xxx -Ffile -Wfile -Cfile -Ofile -Adir -Mdir -Sdir -Nstr -X");
    std::puts("  xxxxxxx.xxx  a message id, a base name ending in '.', or a message file name or pattern");
    std::puts("  -F file  a file of ids, one a line");
    std::puts("  -W file  the configuration file (default CONFIG.JX)");
    std::puts("  -C file  the cel table file (default jx_cels.16)");
    std::puts("  -O file  the log file");
    std::puts("  -A dir   the audio directory");
    std::puts("  -M dir   the message and text directory");
    std::puts("  -S dir   the sync directory");
    std::puts("  -N str   the talker to skip, for example 2R");
    std::puts(
        "  -X do not append JX-specific sync info (this will result in smaller sync\n"
        "       files, but they can not be fixed-up via JX, but they can be fixed-up\n"
        "       via ZR)");
}

// A directory used as a prefix: with its separator.
std::string Dir(const std::string &d) {
    if (d.empty() || d.back() == '\\' || d.back() == '/' || d.back() == ':') return d;
    return d + "\\";
}

// Holds what one run shares: settings, rules, cel table, index and log. Main loads rules_ before
// it calls Run.
class Batch {
public:
    explicit Batch(Settings s) : s_(std::move(s)) {}

    int Run() {
        // Must come first: it can supply the cel table name and the message directory that the
        // next steps use.
        ReadConfig();
        LoadCels();
        std::string error;
        const std::string index = Dir(s_.msgPath) + message::kAudioIndexName;
        bool indexOk =
            dos::IsPlainFile(index) && message::ReadAudioIndex(index, index_, error) && index_.size() <= kMaxIndexLines;
        // Without an index the run goes on; IndexOf then finds nothing and ids keep their plain #
        // and @ names.
        if (!indexOk) index_.clear();
        std::printf("QOAUDFIL.IDX: %s", indexOk ? "ok\n" : "Warning: can't read\n");
        if (!s_.batchOutFile.empty()) logging_ = true;
        if (!s_.id.empty()) ProcessId(s_.id);
        if (!s_.batchInFile.empty()) {
            std::string list;
            if (!dos::IsPlainFile(s_.batchInFile) || dos::ReadWholeFile(s_.batchInFile, list) != dos::Err::None) {
                Say("Couldn't open " + s_.batchInFile + "\n");
            } else {
                size_t at = 0;
                while (at < list.size()) {
                    size_t end = list.find('\n', at);
                    if (end == std::string::npos) end = list.size();
                    std::string line = list.substr(at, end - at);
                    at = end + 1;
                    std::erase(line, '\r');
                    // The comment marks count in the first column only, before leading blanks are
                    // cut.
                    if (!line.empty() && (line[0] == ';' || line[0] == '#' || line[0] == '*')) continue;
                    const size_t first = line.find_first_not_of(" \t");
                    if (first == std::string::npos) continue;
                    ProcessId(line.substr(first));
                }
            }
        }
        if (logging_ && !WriteLog()) {
            std::printf("Couldn't open %s\n", s_.batchOutFile.c_str());
            return 1;
        }
        return 0;
    }

private:
    // Carriage returns in the messages become blanks, so a text with a path after its carriage
    // return stays on one line. Screen and log get the same text.
    void Say(const std::string &text) {
        std::string shown = text;
        for (char &c : shown)
            if (c == '\r') c = ' ';
        std::fputs(shown.c_str(), stdout);
        if (logging_) log_ += shown;
    }

    // The log is written whole at the end through a safe rewrite.
    bool WriteLog() { return bool(dos::GuardedReplace(s_.batchOutFile, log_.data(), log_.size())); }

    // A line is one letter with its value straight after it, as in mC:\MSG for the message
    // directory. A file that is missing or can't be read leaves the settings alone.
    void ReadConfig() {
        std::string text;
        if (!dos::IsPlainFile(s_.configFile) || dos::ReadWholeFile(s_.configFile, text) != dos::Err::None) return;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            // Only the first 80 characters count; at still moves past the whole line.
            std::string line = text.substr(at, std::min<size_t>(end - at, 80));
            at = end + 1;
            std::erase(line, '\r');
            if (line.empty()) continue;
            const std::string v = line.substr(1);
            // Sets a value only if it is still empty, so the command line wins over the file and
            // an earlier line over a later one. The p, r and x lines assign directly, and there
            // the last one wins.
            auto keep = [&](std::string &setting) {
                if (setting.empty()) setting = v;
            };
            switch (std::tolower(static_cast<unsigned char>(line[0]))) {
                case 'a': keep(s_.audioPath); break;
                case 'c': keep(s_.celsTable); break;
                case 'd': keep(s_.driverFile); break;
                case 'm': keep(s_.msgPath); break;
                // n is the message id here, unlike the command line's -N, which names the talker
                // to skip.
                case 'n': keep(s_.id); break;
                case 's': keep(s_.syncPath); break;
                case 'p': s_.tempPath = v; break;
                case 'r': s_.syncRate = unsigned(std::strtoul(v.c_str(), nullptr, 10)); break;
                case 'x': s_.xScale = std::atoi(v.c_str()); break;
                default: break;
            }
        }
    }

    void LoadCels() {
        const std::string name = s_.celsTable.empty() ? lipsync::kCelTableName : s_.celsTable;
        std::string text;
        for (const std::string &path : {name, "x:" + name})
            if (dos::IsPlainFile(path) && dos::ReadWholeFile(path, text) == dos::Err::None) {
                // Parse changes the built-in table in place, so codes that the file leaves out
                // keep their default cels.
                cels_.Parse(text, name);
                return;
            }
        std::printf("WARNING: Can't open %s. (Using default 16 cels)\n", name.c_str());
        std::printf("Press ENTER to continue...");
        std::fflush(stdout);
        std::string line;
        console::ReadLine(line);  // the end of input counts as Enter
        std::printf("\n");
    }

    // The index line of a base-36 id (room, noun-verb, case-sequence).
    const message::AudioIndexEntry *IndexOf(const std::string &id) const {
        for (const auto &e : index_) {
            // The index name has a lead @, so its parts stand one place further on than in the id:
            // the last three characters are at 9 there and at 8 in the id. The points are not
            // compared.
            const std::string &a = e.audioName;  // "@RRRNNVV.CCS"
            if (a.size() >= 12 && a.compare(1, 3, id, 0, 3) == 0 && a.compare(4, 4, id, 3, 4) == 0 &&
                a.compare(9, 3, id, 8, 3) == 0)
                return &e;
        }
        return nullptr;
    }
    // Talker + room + index of an index line, with the point.
    static std::string OldStyle(const message::AudioIndexEntry &e) {
        // A workKey of 2Rabc017 with the audio name @00A0102.001 gives 2R00A017 and a point;
        // callers add SYN or AUD.
        return e.workKey.substr(0, 2) + e.audioName.substr(1, 3) + e.workKey.substr(5, 3) + ".";
    }

    // A message id is a speech file name without its lead character.
    static std::optional<formats::MessageKey> KeyOf(const std::string &id) {
        return formats::ParseMessageFileName("@" + id);
    }
    static std::string IdOf(unsigned room, unsigned noun, unsigned verb, unsigned cond, unsigned seq) {
        const auto name = formats::MessageFileName({room, noun, verb, cond, seq});
        return name ? name->substr(1) : std::string();
    }

    // Drops bracketed directions in capitals with the blanks and line ends after them, and keeps
    // brackets that hold a lower-case letter or a digit: (SIGHS) Well (he left) becomes Well (he
    // left).
    static std::string StripStageDirections(const std::string &t) {
        std::string out;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '(') {
                out += t[i];
                continue;
            }
            size_t j = i + 1;
            bool lower = false;
            while (j < t.size() && t[j] != ')') {
                if (std::islower(static_cast<unsigned char>(t[j])) || std::isdigit(static_cast<unsigned char>(t[j])))
                    lower = true;
                if (lower) break;
                ++j;
            }
            if (lower) {
                out += '(';  // words in lower case: text
                continue;
            }
            if (j >= t.size()) continue;  // never closed: the '(' alone is dropped
            i = j;
            while (i + 1 < t.size() && (t[i + 1] == ' ' || t[i + 1] == '\n' || t[i + 1] == '\r')) ++i;
        }
        return out;
    }

    // The pattern is tried on disk first. If the first match starts with the message type byte,
    // the matches are taken apart into their messages; otherwise id is passed to One as it stands.
    void ProcessId(const std::string &id) {
        const std::string pattern = Dir(s_.msgPath) + id;
        const std::vector<dos::FindEntry> files = dos::FindAll(pattern, 0);
        if (files.empty() || !IsMessageFile(Dir(s_.msgPath) + files[0].name)) {
            One(id);  // no message file by that name: the id names one message
            return;
        }
        Say(id + ":\n");
        for (const dos::FindEntry &f : files) {
            const std::string path = Dir(s_.msgPath) + f.name;
            if (!IsMessageFile(path)) {
                One(id);
                return;
            }
            message::MsgFile m(message::kVersionScript, message::VersionRule::Library);
            if (m.read(path) != message::kMsgOk) {
                Say("Error in message file:\r" + path + "\n");
                continue;
            }
            const unsigned room = message::MsgFile::RoomOfName(f.name);
            for (const auto &msg : m.records()) One(IdOf(room, msg->noun(), msg->verb(), msg->cond(), msg->seq()));
        }
    }

    // An empty file gives EOF, which equals no byte value, and so is refused.
    static bool IsMessageFile(const std::string &path) {
        FILE *f = dos::IsPlainFile(path) ? dos::OpenPlainForRead(path) : nullptr;
        if (f == nullptr) return false;
        const int type = std::fgetc(f);
        std::fclose(f);
        return type == kMessageType;
    }

    // Opens the room's file anew for each message and looks the record up by its four numbers. On
    // nullopt the reason has been said without a line end, which One adds.
    std::optional<std::string> MessageText(const std::string &id) {
        // KeyOf must succeed here; One tests it before the call.
        const formats::MessageKey k = *KeyOf(id);
        const std::string path = Dir(s_.msgPath) + std::to_string(k.room) + ".MSG";
        if (!dos::IsPlainFile(path)) {
            Say("Can't open message file:\r" + path);
            return std::nullopt;
        }
        message::MsgFile m(message::kVersionScript, message::VersionRule::Library);
        if (m.read(path) != message::kMsgOk) {
            Say("Error in message file:\r" + path);
            return std::nullopt;
        }
        const message::Msg *msg = m.find(uint8_t(k.noun), uint8_t(k.verb), uint8_t(k.cond), uint8_t(k.seq));
        if (!msg) {
            char text[80];
            std::snprintf(text, sizeof text, "Message not found:\rm%u n%u v%u c%u s%u", k.room, k.noun, k.verb, k.cond,
                          k.seq);
            Say(text);
            return std::nullopt;
        }
        std::string t = msg->text();
        if (!t.empty() && t.front() == '"') t.erase(0, 1);
        if (!t.empty() && t.back() == '"') t.pop_back();
        return StripStageDirections(t);
    }

    // Makes one sync file. An id ending in a point is an old-style base name with its text in a
    // TXT file; any other is a message id with its text in a message file. A return before the
    // write leaves an existing sync file untouched.
    void One(const std::string &id) {
        Say(id + ": ");
        const bool oldStyle = !id.empty() && id.back() == '.';
        const message::AudioIndexEntry *entry = oldStyle ? nullptr : IndexOf(id);
        // The talker is part of the old-style name, so the index entry is needed to know who
        // speaks; with no entry the test runs on the id itself.
        const std::string name = entry ? OldStyle(*entry) : id;
        // No talker to skip means nothing is skipped.
        if (!s_.narrator.empty() && name.size() >= s_.narrator.size() &&
            dos::Upper(name.substr(0, s_.narrator.size())) == dos::Upper(s_.narrator)) {
            Say("(skipped)\n");
            return;
        }
        std::string syncName, audioName, text;
        if (oldStyle) {
            syncName = id + "SYN";
            audioName = id + "AUD";
            const std::string textPath = Dir(s_.msgPath) + id + "TXT";
            if (!dos::IsPlainFile(textPath) ||
                dos::ReadWholeFile(textPath, text, lipsync::kMaxText) != dos::Err::None) {
                Say("Can't open text or message file:\r" + textPath + "\n");
                return;
            }
        } else {
            if (!KeyOf(id)) {
                Say("Invalid message number\r\n");
                return;
            }
            const auto t = MessageText(id);
            if (!t) {
                Say("\n");
                return;
            }
            text = *t;
            syncName = "#" + id;
            audioName = "@" + id;
            // Falls back to the old-style pair only if the @ file is missing and the index knows
            // the message. Both names change together, so the sync file is named like the audio it
            // was timed from.
            if (!dos::IsPlainFile(Dir(s_.audioPath) + audioName) && entry) {
                syncName = OldStyle(*entry) + "SYN";
                audioName = OldStyle(*entry) + "AUD";
            }
        }
        const std::string audioPath = Dir(s_.audioPath) + audioName;
        std::vector<uint8_t> audio;
        if (!dos::IsPlainFile(audioPath) || dos::ReadWholeFile(audioPath, audio) != dos::Err::None) {
            Say("Can't open audio file:\r" + audioPath + "\n");
            return;
        }
        // Defaults for audio without a readable header: the whole file is samples, at the
        // configured rate, with flags 0, so one byte counts as one sample.
        uint32_t bytes = uint32_t(audio.size());
        uint16_t rate = uint16_t(s_.syncRate);
        uint8_t flags = 0;
        audio::MemorySource src(audio);
        audio::AudioInfo info;
        if (audio::ReadAudioHeader(src, info)) {
            bytes = info.dataLength;
            rate = info.rate;
            flags = info.flags;
        }
        const auto points = lipsync::MakeSyncPoints(rules_, cels_, text, lipsync::SampleTicks(bytes, rate, flags));
        if (points.empty()) {
            Say(" Could not convert\n");
            return;
        }
        const std::vector<uint8_t> sync = lipsync::SyncResource(points, !s_.noJXfmt);
        const std::string syncPath = Dir(s_.syncPath) + syncName;
        if (!dos::GuardedReplace(syncPath, sync.data(), sync.size())) {
            if (logging_) log_ += "Can't open sync file:\r\n" + syncPath;
            Say(" Could not write sync file\n");
            // Remembered for the exit status while the batch goes on; Main turns it into 1.
            failed_ = true;
            return;
        }
        Say(" Saved to " + syncPath + "\n");
    }

public:
    lipsync::Rules rules_;
    bool failed_ = false;

private:
    Settings s_;
    lipsync::CelTable cels_;
    std::vector<message::AudioIndexEntry> index_;
    bool logging_ = false;
    std::string log_;
};

// Parses straight into Main's Settings through the reference s_, so those must outlive it. DoArg
// and DoFlag return 1 to go on and 0 after help or usage has been shown.
class Args : public support::ArgParser {
public:
    explicit Args(Settings &s)
        : ArgParser("JXBATCH", "Batch lip-sync generator", 1000, __DATE__, kAuthor, kAuthor), s_(s) {}
    void Banner() override {}
    void Usage() override { jxbatch::Usage(); }
    int DoArg(const char *word, int *, const char *) override {
        // word[0] is tested before word[1], so an empty word is not read past its end. A second id
        // is refused as well.
        if (word[0] == '?' || (word[0] && word[1] == '?') || !s_.id.empty()) return Bad();
        s_.id = word;
        return 1;
    }
    int DoFlag(const char **cursor, int *) override {
        const char *p = *cursor;
        const char c = char(std::toupper(static_cast<unsigned char>(*p)));
        if (c == 'H' || c == '?') {
            ShowHelp();
            return 0;
        }
        if (c == 'X') {
            s_.noJXfmt = true;
            return 1;
        }
        std::string *target = c == 'F'   ? &s_.batchInFile
                              : c == 'W' ? &s_.configFile
                              : c == 'C' ? &s_.celsTable
                              : c == 'O' ? &s_.batchOutFile
                              : c == 'A' ? &s_.audioPath
                              : c == 'M' ? &s_.msgPath
                              : c == 'S' ? &s_.syncPath
                              : c == 'N' ? &s_.narrator
                                         : nullptr;
        // A value must follow its letter in the same word: -Fids.txt gives ids.txt, a lone -F
        // shows the usage. The cursor then moves to the word's end to mark the value as used up.
        if (!target || !p[1]) return Bad();
        *target = p + 1;
        *cursor = p + std::strlen(p);
        return 1;
    }
    bool bad = false;

private:
    int Bad() {
        bad = true;
        jxbatch::Usage();
        return 0;
    }
    static constexpr const char *kAuthor = "qelkit developers";
    Settings &s_;
};

}  // namespace

int Main(int argc, char **argv) {
    Settings s;
    Args args(s);
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    // The configuration file is not read yet, so an id given there does not count here.
    if (s.id.empty() && s.batchInFile.empty()) {
        Usage();
        return 1;
    }
    // Installed before the rules and the cel table load, so their errors reach the screen.
    lipsync::SetErrorHook([](const std::string &m) {
        std::string shown = m;
        for (char &c : shown)
            if (c == '\r') c = ' ';
        std::printf("%s\n", shown.c_str());
    });
    Batch batch(s);
    // The rules file is read once for the run; a missing one makes every
    // message "Could not convert" (its message said once).
    batch.rules_.LoadFile(lipsync::kRulesFileName);
    const int status = batch.Run();
    return status != 0 ? status : batch.failed_ ? 1 : 0;
}

}  // namespace qel::jxbatch
