// QOSCRIPT: prints the messages of a set of message files as a script and
// writes the audio index of the printed messages. The layout of the
// script body and of the data format (-d) is in docs/message-tools.md.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dos/file.h"
#include "dos/replace.h"
#include "message/audioidx.h"
#include "message/defines.h"
#include "message/fatal.h"
#include "message/msgfile.h"
#include "message/report.h"
#include "message/tool.h"
#include "message/tools.h"
#include "message/wordwrap.h"

namespace qel::message {

namespace {

// Applies to the -x list and the -i list separately; a talker repeated on the command line counts
// once.
constexpr size_t kMaxFilterTalkers = 25;
// Bounds the recursion of Gatherer::expand: the 33rd nested step is reported as a loop even if no
// conversation has recurred.
constexpr int kMaxReferenceDepth = 32;
constexpr int kTextIndent = 10;

// The first accepted -x or -i moves the filter away from IncludingAll; from then on only the same
// kind of flag is allowed.
enum class Filter { IncludingAll, Including, Excluding };

// The texts of the gathered messages, kept out of memory in a temporary
// file of its own (unique name, removed from its folder as soon as it is
// open, so it never outlives the run and two runs never share it).
class SwapFile {
public:
    ~SwapFile() {
        if (fd_ >= 0) dos::Close(fd_);
    }
    // Writes at the current file position and hands back where the text went. read() moves that
    // position, so every append has to be done before the first read; QoScriptRun keeps to this by
    // gathering all files before it prints. An empty text is recorded with length 0 and nothing is
    // written.
    void append(const std::string &text, long &pos, uint32_t &len) {
        // Opened at the first message, so a run that gathers none creates no file.
        if (fd_ < 0) open();
        pos = size_;
        len = uint32_t(text.size());
        if (!text.empty() && dos::WriteAll(fd_, text.data(), text.size()) != dos::Err::None)
            Fatal("Couldn't write swap file", "QOSCRIPT.CPP", __LINE__);
        size_ += long(text.size());
    }
    // False when no file was opened, the seek fails or the data ends early. out then still has len
    // bytes, with zeros where nothing was read. A length of 0 succeeds without touching the file.
    bool read(long pos, uint32_t len, std::string &out) {
        out.assign(len, '\0');
        if (len == 0) return true;
        if (fd_ < 0 || dos::Seek(fd_, pos, SEEK_SET) != pos) return false;
        size_t got = 0;
        // One read may deliver less than was asked for, so the loop goes on until all len bytes
        // are there.
        while (got < len) {
            ssize_t n = dos::Read(fd_, out.data() + got, len - got);
            if (n <= 0) return false;
            got += size_t(n);
        }
        return true;
    }

private:
    // Tries up to 100 names made from TMPDIR or /tmp, the process id and a counter. O_EXCL turns a
    // name that is already taken into an error instead of opening that file. That error and
    // AccessDenied lead to the next name; any other ends the search.
    void open() {
        const char *tmp = std::getenv("TMPDIR");
        std::string dir = tmp && *tmp ? tmp : "/tmp";
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::string name = dir + "/QOSCRIPT." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".$$$";
            dos::Err err = dos::Err::None;
            fd_ = dos::Open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600, &err);
            if (fd_ >= 0) {
                // A file whose name cannot be removed is given up, because it would outlive the
                // run.
                if (dos::Remove(name) != dos::Err::None) {
                    dos::Close(fd_);
                    fd_ = -1;
                    ::unlink(name.c_str());
                    break;
                }
            } else if (err != dos::Err::FileExists && err != dos::Err::AccessDenied) {
                break;
            }
        }
        if (fd_ < 0) Fatal("Couldn't open swap file", "QOSCRIPT.CPP", __LINE__);
    }
    int fd_ = -1;
    // The end of the stored texts, which is the position that the next append hands out.
    long size_ = 0;
};

// One printed message. An expanded reference takes its key, talker and
// text from the referenced record and its place (file, conversation,
// sequence) from the referencing one.
struct ScriptMsg {
    // Index into the table of files that QoScriptRun fills; the file's entry is added there before
    // its messages are gathered.
    int file = 0;
    uint16_t room = 0;
    uint8_t noun = 0, verb = 0, cond = 0, seq = 0, talker = 0;  // as printed
    uint8_t convNoun = 0, convVerb = 0, convCond = 0;           // the conversation it is printed in
    int order = 0;                                              // place within the conversation
    uint16_t number = 0;
    // Set for a message reached through a reference. Such a message is printed but gets no work
    // key and no line in the audio index.
    bool reference = false;
    long textPos = 0;
    uint32_t textLen = 0;
};

// One unit of the printed script: a conversation, or with -g all messages of one talker. msgs
// holds positions in the message table, so that table must not be reordered once BuildEntries has
// run.
struct IndexEntry {
    std::vector<std::string> talkers;
    std::vector<size_t> msgs;  // into the message table, in print order
    // page is filled by body() while the entry is printed and read later by contents(), which is
    // why the table of contents comes after the script.
    int printed = 0, nonReferences = 0, page = 0;
    uint16_t group = 0;  // the room of a conversation; 0 when grouped by talker
    // Serves as subtitle and contents line, and also as the test for whether two neighbouring
    // entries have the same talkers.
    std::string joined() const {
        std::string s;
        for (auto &t : talkers) s += (s.empty() ? "" : ", ") + t;
        return s;
    }
};

struct FileInfo {
    std::string shown, base;
    uint16_t room = 0;
};

// A five-letter text in a width of 12 gets (12 - 5) / 2 = 3 blanks in front and none behind. Text
// wider than the line is left as it is, since a negative padding is raised to 0.
std::string Centred(const std::string &text, int width) {
    int pad = std::max(0, (width - int(text.size())) / 2);
    return std::string(size_t(pad), ' ') + text;
}

// An LF is put back only where the block had one, so a last line without LF stays without: "A  ",
// LF, "B " becomes "A", LF, "B". Only blanks are removed, not tabs.
std::string RTrimLines(const std::string &block) {
    std::string out;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(pos, end - pos);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        if (end < block.size()) out += '\n';
        pos = end + 1;
    }
    return out;
}

// The result is cut at 511 characters. dataLine() and body() therefore append the message text to
// the result instead of passing it through here.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Used for the progress lines alone; 0 stands for a figure that the system does not give.
unsigned long BytesFree() {
    long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (unsigned long)pages * (unsigned long)size : 0;
}

class QoScript : public MessageTool {
public:
    QoScript() : MessageTool("QOSCRIPT", "Message Script Printer", 4310, "Jul 29 1993") {}

    void Usage() override {
        FILE *f = Out();
        std::fprintf(f, "Prints script from message files.\n\n");
        std::fprintf(f, "Usage: %s title [-flags] [fileSpec...] [> dest]\n", programName);
        static const char *const kLines[] = {
            "Flags:                 -xTALKER exclude TALKER (multiple permitted)",
            "                       -iTALKER include TALKER only (multiple permitted)",
            "                       -d       data file format",
            "                       -g       group by talker instead of by conversation",
            "",
            "Use quotes around title if it contains spaces.",
            "Output goes to the screen unless dest is specified (dest can be a filename",
            "  or PRN).",
            "PRINTMSG messages are always excluded.  QOAUDFIL.IDX is produced and contains",
            "the index for the messages that are printed.",
        };
        for (const char *line : kLines) std::fprintf(f, "%s\n", line);
    }

    int DoFlag(const char **cursor, int *errorFlag) override {
        char c = **cursor;
        if (c == 'd') {
            dataFormat = true;
            return 1;
        }
        if (c == 'g') {
            byTalker = true;
            return 1;
        }
        if (c == 'x' || c == 'i') {
            const char *name = *cursor + 1;
            size_t len = std::strlen(name);
            // Leaves the cursor on the last character of the name, so for -xEGO on the 'O'.
            if (len) *cursor = name + len - 1;
            Define *d = talkers.findByName(name);
            if (!d) {
                Error("Error: Talker '%s' not found\n", name);
                return 0;
            }
            // The filter is changed only at the end, after every test has passed, so a refused
            // flag leaves it as it was. This also means that included and excluded cannot both
            // hold names.
            Filter want = c == 'x' ? Filter::Excluding : Filter::Including;
            if (filter != Filter::IncludingAll && filter != want) {
                Error("Error:  you can't both exclude and include talkers\n");
                return 0;
            }
            auto &list = c == 'x' ? excluded : included;
            if (std::find(list.begin(), list.end(), d) == list.end()) {
                if (list.size() >= kMaxFilterTalkers) {
                    Error("Error: Too many talkers (at most %zu): '%s'\n", kMaxFilterTalkers, name);
                    return 0;
                }
                list.push_back(d);
            }
            filter = want;
            return 1;
        }
        return MessageTool::DoFlag(cursor, errorFlag);
    }

    int DoArg(const char *word, int *errorFlag, const char *defaultExt) override {
        // The first plain word is the title, even if it looks like a file name; only the words
        // after it reach MessageTool as files.
        if (!haveTitle) {
            scriptTitle = word;
            haveTitle = true;
            return 1;
        }
        return MessageTool::DoArg(word, errorFlag, defaultExt);
    }

    // A talker number without a definition gives a null d. It is in neither list, so it is kept
    // without a filter or with -x and dropped with -i. PRINTMSG is dropped before the filter is
    // looked at, so even -iPRINTMSG does not bring it back.
    bool keeps(uint8_t talker) const {
        Define *d = talkers.findByNumber(talker);
        if (d && d->name() == "PRINTMSG") return false;
        switch (filter) {
            case Filter::IncludingAll: return true;
            case Filter::Including: return std::find(included.begin(), included.end(), d) != included.end();
            case Filter::Excluding: return std::find(excluded.begin(), excluded.end(), d) == excluded.end();
        }
        return true;
    }

    Tlks talkers{kVersionScript};
    Filter filter = Filter::IncludingAll;
    // Pointers obtained from talkers. keeps() compares them by address with what findByNumber
    // returns, so talkers must not be read again after parsing.
    std::vector<Define *> included, excluded;
    bool dataFormat = false, byTalker = false, haveTitle = false;
    std::string scriptTitle;
};

// Feeds Report one block of text for each nextLine() call. phase_ runs through title page, body,
// contents, talker key, file key and end, while -d uses dataLine() alone. entry_ and item_ mark
// the place reached in the entries, and section_ tells heading() what kind of page is being
// printed. The tables and the swap file are held by reference and must outlive the report.
class ScriptReport : public Report {
public:
    ScriptReport(QoScript &tool, std::vector<ScriptMsg> &msgs, std::vector<IndexEntry> &entries,
                 std::vector<FileInfo> &files, SwapFile &swap, dos::SafeWriter *index, FILE *out)
        : Report(tool.scriptTitle, entries.empty() ? std::string() : entries[0].joined(), std::string()),
          tool_(tool),
          msgs_(msgs),
          entries_(entries),
          files_(files),
          swap_(swap),
          index_(index) {
        output = out;
        if (tool.dataFormat) {
            // The data format is a plain run of lines, so page breaks and headings, which would
            // land between the records, are switched off.
            headings = false;
            pageLength = 0;
            formFeed = false;
            section_ = 0;
        } else {
            section_ = 4;  // the title page comes first and has no heading
        }
    }

    void heading() override {
        // Section 0 is the script body, which uses the ordinary heading of Report. Section 4, the
        // title page, prints none. Sections 1 to 3 are positions in kNames, whose empty first name
        // only fills the place of section 0.
        if (section_ == 0 || stopped()) return Report::heading();
        linesOnPage = 0;
        if (section_ == 4) return;
        static const char *const kNames[] = {"", "Table of Contents", "Talker Key", "File Key"};
        newLines(topMargin);
        printLine(Centred(kNames[section_], textWidth));
        newLines(3);
    }

    // The text is kept in text_ because the returned pointer leads into it; it holds until the
    // next call. done_ is tested after the text is built, since only the building functions
    // discover that nothing is left.
    const char *nextLine(int) override {
        text_ = tool_.dataFormat ? dataLine() : scriptLine();
        return done_ ? nullptr : text_.c_str();
    }

    bool indexFailed = false;
    std::string failText;

private:
    // Only the first failure is recorded and passed to error(); a later one leaves the earlier
    // message in place.
    std::string textOf(const ScriptMsg &m) {
        std::string t;
        // Reported by the caller once the report has stopped, so the
        // index's temporary file is discarded on the way out.
        if (!swap_.read(m.textPos, m.textLen, t) && failText.empty()) {
            failText =
                Format("Can't reread text from fileNum %d noun %d verb %d case %d", m.file, m.noun, m.verb, m.cond);
            error(kWriteError);
        }
        return t;
    }

    std::string talkerName(uint8_t n) const { return tool_.talkers.nameOrNumber(n); }

    // -d: one line per message, fields separated by tabs.
    std::string dataLine() {
        // Moves on when the messages of an entry are used up. item_ starts at 0 again for the next
        // entry.
        while (entry_ < entries_.size() && item_ >= entries_[entry_].msgs.size()) {
            ++entry_;
            item_ = 0;
        }
        if (entry_ >= entries_.size()) {
            done_ = true;
            return {};
        }
        const ScriptMsg &m = msgs_[entries_[entry_].msgs[item_++]];
        std::string text = textOf(m);
        // Keeps each message on one line with nine fields, the text being the last. A tab left in
        // the text would look like a further field, and a line end like a new record.
        for (char &c : text)
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        return Format("%s\t%u\t%u\t%u\t%u\t%u\t%s\t%s\t", files_[m.file].base.c_str(), m.room, m.noun, m.verb, m.cond,
                      m.seq, talkerName(m.talker).c_str(), m.reference ? "R" : "") +
               text;
    }

    std::string scriptLine() {
        switch (phase_) {
            case 0: return titlePage();
            case 1: return body();
            case 2: return contents();
            case 3: return talkerKey();
            case 4: return fileKey();
            default: done_ = true; return {};
        }
    }

    // section_ is set before newPage(), so that a heading printed for the new page finds the right
    // value.
    void startSection(int section) {
        section_ = section;
        newPage();
    }

    std::string titlePage() {
        phase_ = 1;
        section_ = 4;
        std::string t(10, '\n');
        t += Centred(tool_.scriptTitle, textWidth) + "\n\n\n";
        if (tool_.filter == Filter::IncludingAll) {
            t += Centred("Master Script", textWidth) + "\n";
        } else {
            t += Centred("Script", textWidth) + "\n\n";
            // At most one of the two lists has names, so the page shows either the included
            // talkers or those under "Excluding".
            for (Define *d : tool_.included) t += Centred(d->name(), textWidth) + "\n";
            if (!tool_.excluded.empty()) {
                t += Centred("Excluding", textWidth) + "\n";
                for (Define *d : tool_.excluded) t += Centred(d->name(), textWidth) + "\n";
            }
        }
        t += "\n" + Centred(tool_.byTalker ? "Grouped by Talker" : "Grouped by Conversation", textWidth) + "\n\n\n";
        t += Centred(date, textWidth);
        return t;
    }

    // Returns one message per call, together with the lines that have to stand before it. When the
    // entries run out it passes straight on to contents(), because this call still owes the report
    // a block; entry_ goes back to 0 since the contents walk through the same table.
    std::string body() {
        while (entry_ < entries_.size() && item_ >= entries_[entry_].msgs.size()) {
            ++entry_;
            item_ = 0;
        }
        if (entry_ >= entries_.size()) {
            phase_ = 2;
            entry_ = 0;
            return contents();
        }
        IndexEntry &e = entries_[entry_];
        std::string block;
        if (item_ == 0) {
            std::string names = e.joined();
            // A new page starts only when the talkers differ from those of the entry before, so
            // neighbouring conversations of the same talkers run on. The page number is reset at
            // the first entry, which leaves the title page out of the count.
            if (entry_ == 0 || names != lastNames_) {
                setSubtitle(names);
                section_ = 0;
                if (entry_ == 0) pageNumber = 0;
                newPage();
                lastNames_ = names;
            }
            // Taken after a possible newPage(), so the contents show the number of the new page
            // and not of the one before.
            e.page = pageNumber;
        }
        const ScriptMsg &m = msgs_[e.msgs[item_++]];
        auto conv = std::make_tuple(m.file, m.convNoun, m.convVerb, m.convCond);
        // item_ has already moved on, so 1 means the first message of the entry. With -g one entry
        // can mix several conversations, and the line is then repeated at each change.
        if (item_ == 1 || conv != lastConv_) {
            block += Format("%s  noun %u, verb %u, case %u\n", files_[m.file].shown.c_str(), m.convNoun, m.convVerb,
                            m.convCond);
            lastConv_ = conv;
        }
        // Built from the numbers of the record that holds the text, so a reference shows the audio
        // name of the message it leads to.
        std::string audio = Msg(m.noun, m.verb, m.cond, m.seq, 0, 0, 0, 0, m.talker, m.room).audioName();
        // A reference keeps this mark and writes no index line. The record it leads to is gathered
        // from the same file in its own right and passes the same talker test, so it gets its key
        // there.
        std::string key = "(ref)   ";
        // The first message of talker 5 with number 12 uses count 0, the next one with the same
        // pair count 1. The counts follow the print order, so a different sorting, or -g, can give
        // such messages other keys.
        if (!m.reference) {
            // The middle digits count the messages of one talker and
            // number, which keeps every key of the index unique.
            auto k = WorkKey(m.talker, keyUses_[{m.talker, m.number}]++, m.number);
            if (!k) {
                // 46,656 messages of one talker and number, or a number beyond 3 digits.
                if (failText.empty())
                    failText = Format("Error: no work key for talker %u message %u", m.talker, m.number);
                error(kWriteError);
                return block;
            }
            key = *k;
            std::string line = AudioIndexLine(audio, key, talkerName(m.talker), m.room);
            // Only noted here, and printing goes on; QoScriptRun sees the flag afterwards and does
            // not commit the index.
            if (index_ && index_->Write(line) != dos::Err::None) indexFailed = true;
        }
        block += Format("%-10.10s %s %s\n", talkerName(m.talker).c_str(), key.c_str(), audio.c_str());
        std::string text = crToBlank(textOf(m));
        // An empty text is replaced by one blank so that there is something to lay out, and the
        // width is held at 11 or more, so at least one column remains beside the indent of 10.
        block +=
            RTrimLines(wrapPadded(text.empty() ? " " : text, std::max(kTextIndent + 1, textWidth), -kTextIndent, 1));
        return block;
    }

    // Gives one line for each run of neighbouring entries with the same talkers, which are the
    // runs for which body() started a page. It relies on the page numbers that body() has stored.
    std::string contents() {
        if (phase_ != 2) return body();
        if (entry_ == 0 && !tocStarted_) {
            tocStarted_ = true;
            startSection(1);
            // lastNames_ still holds the last talkers of the body; without this, a first entry
            // with the same names would be skipped.
            lastNames_.clear();
        }
        while (entry_ < entries_.size() && entries_[entry_].joined() == lastNames_) ++entry_;
        if (entry_ >= entries_.size()) {
            phase_ = 3;
            return talkerKey();
        }
        // The first entry of a run supplies the page; the loop above passes over the rest at the
        // next call.
        const IndexEntry &e = entries_[entry_++];
        lastNames_ = e.joined();
        std::string block = wrapPadded(lastNames_, textWidth, 6, 1);
        block.pop_back();  // the last LF
        // Turns the padding of the last line into dots and writes the page number over its end.
        // With "EGO, BOB" padded to 20 columns and page 12, the eight characters are followed by
        // ten dots and then 12. If the names wrap, the lines before the last stay as they are.
        size_t lineStart = block.rfind('\n');
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        size_t end = block.size();
        while (end > lineStart && block[end - 1] == ' ') block[--end] = '.';
        std::string page = std::to_string(e.page);
        if (page.size() <= block.size() - lineStart) block.replace(block.size() - page.size(), page.size(), page);
        return block;
    }

    std::string talkerKey() {
        phase_ = 4;
        startSection(2);
        struct Row {
            uint8_t number;
            int nonRef = 0, printed = 0;
        };
        // Keyed by number, so the rows come out in the order of the talker numbers. A talker with
        // one message of his own and three printed through references shows 1 under NRef and 4
        // under Tot.
        std::map<uint8_t, Row> counts;
        int totalNonRef = 0, totalPrinted = 0;
        for (auto &e : entries_)
            for (size_t i : e.msgs) {
                Row &r = counts[msgs_[i].talker];
                r.number = msgs_[i].talker;
                ++r.printed;
                ++totalPrinted;
                if (!msgs_[i].reference) {
                    ++r.nonRef;
                    ++totalNonRef;
                }
            }
        std::vector<Row> rows;
        for (auto &[n, r] : counts) rows.push_back(r);
        std::string t;
        for (int c = 0; c < 3; ++c) t += (c ? "  " : "") + Format("   %s %s %-*.*s", "NRef", " Tot", 9, 9, "Talker");
        t = RTrimLines(t) + "\n";
        // Rows run down the columns, with the division rounded up. Seven talkers need (7 + 2) / 3
        // = 3 lines: the first shows rows 0, 3 and 6, the second 1 and 4, the third 2 and 5.
        size_t lines = (rows.size() + 2) / 3;
        for (size_t row = 0; row < lines; ++row) {
            std::string line;
            for (size_t c = 0; c < 3; ++c) {
                size_t i = c * lines + row;
                if (i >= rows.size()) break;
                line += (c ? "  " : "") + Format("%s %4d %4d %-*.*s", Base36(rows[i].number, 2).c_str(), rows[i].nonRef,
                                                 rows[i].printed, 9, 9, talkerName(rows[i].number).c_str());
            }
            t += RTrimLines(line) + "\n";
        }
        t += "\n" + Centred(Format("%d nonreferences, %d printed", totalNonRef, totalPrinted), textWidth);
        return t;
    }

    std::string fileKey() {
        phase_ = 5;
        startSection(3);
        // Filled down the columns like the talker key, but with five of them: 11 files need (11 +
        // 4) / 5 = 3 lines, and the first shows files 0, 3, 6 and 9.
        size_t lines = (files_.size() + 4) / 5;
        std::string t;
        for (size_t row = 0; row < lines; ++row) {
            std::string line;
            for (size_t c = 0; c < 5; ++c) {
                size_t i = c * lines + row;
                if (i >= files_.size()) break;
                line +=
                    (c ? "  " : "") + Format("%s %-8.8s", Base36(files_[i].room, 3).c_str(), files_[i].base.c_str());
            }
            t += RTrimLines(line) + (row + 1 < lines ? "\n" : "");
        }
        if (t.empty()) t = " ";
        return t;
    }

    QoScript &tool_;
    std::vector<ScriptMsg> &msgs_;
    std::vector<IndexEntry> &entries_;
    std::vector<FileInfo> &files_;
    SwapFile &swap_;
    dos::SafeWriter *index_;
    std::map<std::pair<unsigned, unsigned>, unsigned> keyUses_;
    std::string text_, lastNames_;
    // File -1 belongs to no message, so the first comparison finds a change.
    std::tuple<int, uint8_t, uint8_t, uint8_t> lastConv_{-1, 0, 0, 0};
    size_t entry_ = 0, item_ = 0;
    int phase_ = 0, section_ = 0;
    bool done_ = false, tocStarted_ = false;
};

// Expands the references of one file's records into script messages.
class Gatherer {
public:
    Gatherer(QoScript &tool, SwapFile &swap, std::vector<ScriptMsg> &out) : tool_(tool), swap_(swap), out_(out) {}

    // read counts records, the other two count messages after expansion, so together they can
    // exceed read. A reference that finds no message raises read alone.
    int read = 0, added = 0, dropped = 0;
    std::string loopError;

    // Everything needed later is copied out: a ScriptMsg holds numbers and a swap file position
    // and no pointer into file, which QoScriptRun drops after each turn. On false, loopError holds
    // the message.
    bool addFile(const MsgFile &file, int fileIndex, uint16_t room, const std::string &shown) {
        for (auto &rec : file.records()) {
            ++read;
            order_ = 0;
            const Msg &m = *rec;
            if (!m.hasReference()) {
                add(m, m, fileIndex, room, false);
                continue;
            }
            // Starts with the record's own conversation, so a reference back to it is noticed at
            // the first step.
            std::vector<std::tuple<int, int, int>> chain{{m.noun(), m.verb(), m.cond()}};
            if (!expand(file, m, m, fileIndex, room, chain, shown)) return false;
        }
        return true;
    }

private:
    // place stays the record at which everything is printed, while ref is the reference being
    // followed. A nested reference is expanded where it stands, so its messages come before the
    // later ones of the conversation that contains it.
    bool expand(const MsgFile &file, const Msg &place, const Msg &ref, int fileIndex, uint16_t room,
                std::vector<std::tuple<int, int, int>> &chain, const std::string &shown) {
        std::tuple<int, int, int> target{ref.refNoun(), ref.refVerb(), ref.refCond()};
        // If conversation A refers to B and B back to A, the chain holds A and B when the second
        // step looks for A, and the loop is found.
        if (std::find(chain.begin(), chain.end(), target) != chain.end() || int(chain.size()) > kMaxReferenceDepth) {
            loopError = Format("Error: endless loop of references in %s at noun %u, verb %u, case %u\n", shown.c_str(),
                               place.noun(), place.verb(), place.cond());
            return false;
        }
        chain.push_back(target);
        // Takes the sequence numbers from 1 up to the first gap. The counter is wider than
        // uint8_t, which would wrap from 255 to 0 and keep the loop from ending.
        for (unsigned seq = 1; seq < 256; ++seq) {
            Msg *r = file.find(uint8_t(ref.refNoun()), uint8_t(ref.refVerb()), uint8_t(ref.refCond()), uint8_t(seq));
            if (!r) break;
            if (r->hasReference()) {
                if (!expand(file, place, *r, fileIndex, room, chain, shown)) return false;
            } else {
                add(place, *r, fileIndex, room, true);
            }
        }
        // Only the conversations on the current path are barred. Taking the target off again lets
        // two references of one conversation lead to the same place without being reported as a
        // loop.
        chain.pop_back();
        return true;
    }

    void add(const Msg &place, const Msg &m, int fileIndex, uint16_t room, bool reference) {
        // Judged by the talker of the record that holds the text, not by that of the reference
        // leading to it.
        if (!tool_.keeps(m.talker())) {
            ++dropped;
            return;
        }
        ScriptMsg s;
        s.file = fileIndex;
        s.room = room;
        s.noun = m.noun();
        s.verb = m.verb();
        s.cond = m.cond();
        s.seq = m.seq();
        s.talker = m.talker();
        s.convNoun = place.noun();
        s.convVerb = place.verb();
        s.convCond = place.cond();
        // Places expanded messages between their neighbours: a reference with sequence 2 that
        // yields three messages gives 2000, 2001 and 2002, all ahead of the 3000 of sequence 3.
        // order_ starts again at 0 for each record.
        s.order = place.seq() * 1000 + order_++;
        s.number = m.number();
        s.reference = reference;
        swap_.append(m.text(), s.textPos, s.textLen);
        out_.push_back(s);
        ++added;
    }

    QoScript &tool_;
    SwapFile &swap_;
    std::vector<ScriptMsg> &out_;
    int order_ = 0;
};

// Sorts a list of positions and leaves msgs where it is, then groups the positions by talker or by
// conversation. Since each group is filled in sorted order, its messages need no further sorting.
std::vector<IndexEntry> BuildEntries(QoScript &tool, std::vector<ScriptMsg> &msgs) {
    std::vector<IndexEntry> entries;
    auto nameOf = [&](uint8_t t) { return tool.talkers.nameOrNumber(t); };
    // The room leads, so the messages come in room order whatever the order of the files on the
    // command line.
    auto byPlace = [&](size_t a, size_t b) {
        const ScriptMsg &x = msgs[a], &y = msgs[b];
        return std::tie(x.room, x.file, x.convNoun, x.convVerb, x.convCond, x.order) <
               std::tie(y.room, y.file, y.convNoun, y.convVerb, y.convCond, y.order);
    };
    std::vector<size_t> order(msgs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), byPlace);
    if (tool.byTalker) {
        // The map puts the groups in the order of their names. Talker numbers that share a name
        // fall into one group.
        std::map<std::string, IndexEntry> groups;
        for (size_t i : order) {
            IndexEntry &e = groups[nameOf(msgs[i].talker)];
            if (e.talkers.empty()) e.talkers.push_back(nameOf(msgs[i].talker));
            e.msgs.push_back(i);
        }
        for (auto &[name, e] : groups) entries.push_back(std::move(e));
    } else {
        // Remembers positions in entries, not pointers, because emplace_back can move the
        // elements.
        std::map<std::tuple<int, uint8_t, uint8_t, uint8_t>, size_t> where;
        for (size_t i : order) {
            const ScriptMsg &m = msgs[i];
            auto key = std::make_tuple(m.file, m.convNoun, m.convVerb, m.convCond);
            auto it = where.find(key);
            if (it == where.end()) {
                it = where.emplace(key, entries.size()).first;
                entries.emplace_back();
                entries.back().group = m.room;
            }
            IndexEntry &e = entries[it->second];
            std::string name = nameOf(m.talker);
            // Names are listed by first appearance, so a conversation opened by BOB has "BOB, EGO"
            // and one opened by EGO has "EGO, BOB"; these count as different lists for sorting and
            // for page breaks.
            if (std::find(e.talkers.begin(), e.talkers.end(), name) == e.talkers.end()) e.talkers.push_back(name);
            e.msgs.push_back(i);
        }
        // By room, then by the talker lists name by name (a prefix first);
        // the stable sort keeps the conversations' file order otherwise.
        std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry &a, const IndexEntry &b) {
            if (a.group != b.group) return a.group < b.group;
            return std::lexicographical_compare(a.talkers.begin(), a.talkers.end(), b.talkers.begin(), b.talkers.end());
        });
    }
    for (auto &e : entries)
        for (size_t i : e.msgs) {
            ++e.printed;
            if (!msgs[i].reference) ++e.nonReferences;
        }
    return entries;
}

}  // namespace

// Only the report goes to out. Progress and errors go to stderr, so a redirected script does not
// contain them.
int QoScriptRun(int argc, const char *const *argv, FILE *out) {
    QoScript tool;
    // The help answers without the talkers file.
    for (int i = 1; i < argc && argv[i] && std::strcmp(argv[i], "--") != 0; ++i)
        if (support::ArgParser::IsHelpWord(argv[i])) return tool.Parse(argc, argv, "MSG") || tool.HelpShown() ? 0 : 1;
    // Must come before Parse(), because -x and -i look up their talkers as soon as they are
    // parsed.
    int talkerStatus = tool.talkers.read();
    if (talkerStatus != kDefOk) {
        std::fprintf(stderr, "\nError %d reading TALKERS.SH\n", talkerStatus);
        return 1;
    }
    if (!tool.Parse(argc, argv, "MSG")) return tool.HelpShown() ? 0 : 1;
    if (!tool.haveTitle) {
        tool.Error("Error:  Title must be specified\n");
        return 1;
    }
    // With no files named, every match of *.MSG is taken; the second test catches the case where
    // that finds nothing either.
    if (tool.files.count() == 0) tool.files.addMatches("*.MSG");
    if (tool.files.count() == 0) {
        tool.Error("Error: No files found\n");
        return 1;
    }

    SwapFile swap;
    std::vector<ScriptMsg> msgs;
    std::vector<FileInfo> files;
    Gatherer gather(tool, swap, msgs);
    // An unreadable file or a loop of references ends the run in here, before the index is opened,
    // so an existing index stays as it was.
    for (int i = 0; i < tool.files.count(); ++i) {
        std::string path = tool.files.name(i);
        FileInfo info;
        info.shown = ShownName(path);
        std::string dir, ext;
        bool hasDot;
        SplitName(info.shown, dir, info.base, ext, hasDot);
        info.room = MsgFile::RoomOfName(path);
        MsgFile file(kVersionScript, VersionRule::Library);
        int status = file.read(path);
        if (status != kMsgOk) {
            std::fprintf(stderr, "\nError %d reading %s\n", status, info.shown.c_str());
            return 1;
        }
        files.push_back(info);
        // The file's entry has just been added, so its index is the size less one.
        if (!gather.addFile(file, int(files.size()) - 1, info.room, info.shown)) {
            std::fprintf(stderr, "\n%s", gather.loopError.c_str());
            return 1;
        }
        std::fprintf(stderr, "\r%d messages read, %d added: %lu bytes free   ", gather.read, gather.added, BytesFree());
    }
    const int checked = gather.added + gather.dropped;
    std::fprintf(stderr, "\n%d of %d messages checked for excluded talkers: %d deleted, %d left  ", checked, checked,
                 gather.dropped, gather.added);
    // Counted separately because with -g the entries are talkers and not conversations.
    std::set<std::tuple<int, uint8_t, uint8_t, uint8_t>> conversations;
    for (const ScriptMsg &m : msgs) conversations.insert({m.file, m.convNoun, m.convVerb, m.convCond});
    std::fprintf(stderr, "\n%d of %d messages processed: %d deleted, %d left, %d conversations  ", int(msgs.size()),
                 int(msgs.size()), 0, int(msgs.size()), int(conversations.size()));
    std::vector<IndexEntry> entries = BuildEntries(tool, msgs);
    std::fprintf(stderr, "\n%d index entries: %lu bytes free   ", int(entries.size()), BytesFree());

    // The index is written whole or not at all: a temporary file beside
    // it, renamed over the old one when every line is out.
    std::unique_ptr<dos::SafeWriter> index;
    // With -d index stays null, so no index is opened, written or committed.
    if (!tool.dataFormat) {
        index = std::make_unique<dos::SafeWriter>();
        if (dos::IsDirectory(kAudioIndexName) || index->Open(kAudioIndexName) != dos::Err::None) {
            std::fprintf(stderr, "\nError opening %s\n", kAudioIndexName);
            return 1;
        }
    }
    ScriptReport report(tool, msgs, entries, files, swap, index.get(), out);
    int status = report.print(false);
    // kRunning after print() means that nothing stopped the report. A failure noted by
    // ScriptReport itself has the more exact text and goes before the general status text.
    // Returning here without Commit() leaves the old index in place.
    if (status != Report::kRunning) {
        std::fprintf(stderr, "\n%s\n", report.failText.empty() ? Report::StatusText(status) : report.failText.c_str());
        return 1;
    }
    // The commit is the last step, and the || skips it when any line failed to be written.
    if (index && (report.indexFailed || index->Commit() != dos::Err::None)) {
        std::fprintf(stderr, "\nError writing %s\n", kAudioIndexName);
        return 1;
    }
    std::fprintf(stderr, "\n");
    return 0;
}

int QoScriptMain(int argc, const char *const *argv) { return QoScriptRun(argc, argv, stdout); }

}  // namespace qel::message
