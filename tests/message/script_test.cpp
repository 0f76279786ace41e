// The report printer through a test subclass, and QOSCRIPT on small
// fixture sets of message files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "fixtures/fault_loop.h"
#include "message/audioidx.h"
#include "message/msgfile.h"
#include "message/report.h"
#include "message/tools.h"
#include "testutil.h"

using namespace qel::message;
using qel::msgtest::ReadText;
using qel::msgtest::RunTool;
using qel::msgtest::ScratchDir;
using qel::msgtest::WriteText;

namespace {

// Hands out fixed blocks and collects what is printed.
class TestReport : public Report {
public:
    // Each element of blocks is what one nextLine() call returns, and may hold several lines
    // divided by \n. The subtitle defaults to one short line, so tests that don't care about it
    // get the four-line heading.
    explicit TestReport(std::vector<std::string> blocks, const std::string &subtitle = "Sub")
        : Report("Title", subtitle, ""), blocks_(std::move(blocks)) {
        // open_memstream stores the buffer's address and size in buf_ and size_, and refreshes
        // both only on a flush or close, so text() has to flush before it reads them.
        output = open_memstream(&buf_, &size_);
    }
    // The stream is closed before its buffer is freed, because fclose still writes pending output
    // there. A test that has closed output itself sets it to nullptr to skip the close; the buffer
    // is freed either way.
    ~TestReport() override {
        if (output) std::fclose(output);
        std::free(buf_);
    }
    // The null after the last block ends the run, and that call is counted too. The pointer stays
    // valid between calls because blocks_ is not changed after construction.
    const char *nextLine(int index) override {
        ++calls;
        return size_t(index) < blocks_.size() ? blocks_[size_t(index)].c_str() : nullptr;
    }
    std::string text() {
        std::fflush(output);
        return std::string(buf_, size_);
    }
    // The base call comes first because it fills date and time from the clock; the fixed values
    // then replace them, so the expected text doesn't depend on the day of the run.
    void begin() override {
        Report::begin();
        date = "5-3-2024";
        time = " 9:05";
    }
    int calls = 0;
    int escAfterStrings = -1;  // inject Esc once this many strings are out

protected:
    // While escAfterStrings is negative the && stops early and strings_ stays 0. With 10, the
    // first ten polls see 0 to 9 and answer false; the eleventh sees 10 and reports a key, which
    // readKey() gives as Esc (27).
    bool keyWaiting() override { return escAfterStrings >= 0 && strings_++ >= escAfterStrings; }
    int readKey() override { return 27; }

private:
    std::vector<std::string> blocks_;
    char *buf_ = nullptr;
    size_t size_ = 0;
    int strings_ = 0;
};

// Gives n blocks of one line each, without a line end: the report adds that, so n blocks add n
// line feeds to the counts below.
std::vector<std::string> Singles(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("line " + std::to_string(i));
    return v;
}

int Count(const std::string &s, char c) { return int(std::count(s.begin(), s.end(), c)); }

}  // namespace

// Checks page breaks by counting form feeds and line feeds. A block is kept whole: on a 66-line
// page 4 + 54 + 5 = 63 lines stay together, while 4 + 55 + 5 = 64 send the five-line block to page
// 2, under a second heading of 4 lines.
TEST(Report, PaginatesByTheTable) {
    // The heading takes 4 lines: title and date, two subtitle lines, a blank.
    std::vector<std::string> fits = Singles(54), breaks = Singles(55);
    fits.push_back("a\nb\nc\nd\ne");
    breaks.push_back("a\nb\nc\nd\ne");
    struct Case {
        const char *name;
        std::vector<std::string> blocks;
        int pageLength;
        bool formFeed, headings;
        int formFeeds;  // including the one at the end
        int lineFeeds;
    };
    // formFeed alone doesn't make pages: with headings off, the count stays 0 although the flag is
    // set. With formFeed off, blank lines take its place, so 100 lines on two pages give 2 * 66 =
    // 132 line feeds.
    const Case cases[] = {
        {"block ending above the foot stays", fits, 66, true, true, 1, 4 + 54 + 5},
        {"block reaching the foot moves on", breaks, 66, true, true, 2, 4 + 55 + 4 + 5},
        {"blank lines fill every page", Singles(100), 66, false, true, 0, 2 * 66},
        {"page length 0 never breaks", Singles(200), 0, false, true, 0, 4 + 200},
        {"no headings, no pages", Singles(100), 66, true, false, 0, 100},
        // 10 lines on a page of 5: the page end asks for no negative count.
        {"overfull page", {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10"}, 5, false, true, 0, 4 + 1 + 4 + 10},
    };
    for (const Case &c : cases) {
        TestReport r(c.blocks);
        r.pageLength = c.pageLength;
        r.formFeed = c.formFeed;
        r.headings = c.headings;
        // Without a bottom margin the five-line page has one line left under its heading. The sum
        // 4 + 1 + 4 + 10 is then the heading, one blank line to close page 1, the second heading,
        // and the ten-line block, which is printed although no page can hold it.
        if (c.pageLength == 5) r.bottomMargin = 0;
        EXPECT_EQ(r.print(false), 0) << c.name;
        EXPECT_EQ(r.textWidth, 77) << c.name;
        std::string out = r.text();
        EXPECT_EQ(Count(out, '\f'), c.formFeeds) << c.name;
        EXPECT_EQ(Count(out, '\n'), c.lineFeeds) << c.name;
        // Only the case whose block moves on expects two form feeds, one between the pages and one
        // at the end. The text after the first must start with the heading at offset 0, with no
        // stray line before it.
        if (c.formFeeds == 2) {
            // The five-line block opens the second page, under its heading.
            std::string second = out.substr(out.find('\f') + 1);
            EXPECT_EQ(second.find("Title"), 0u) << c.name;
            EXPECT_NE(second.find("Page 2"), std::string::npos) << c.name;
            EXPECT_NE(second.find("\na\nb\n"), std::string::npos) << c.name;
        }
    }
}

// The date, time and page number share the right edge of the first three lines, and the subtitle
// wraps in the room to their left. This subtitle needs three lines instead of two, so the heading
// grows to five. The four lines with text are padded to 48 columns; the body line is not padded.
TEST(Report, HeadingLayoutIsGolden) {
    TestReport r({"body"}, "Talkers: ROSELLA, GRAHAM, OWL, NARRATOR, SYSMSG, and a few more names to wrap");
    r.pageWidth = 50;
    EXPECT_EQ(r.print(false), 0);
    EXPECT_EQ(r.text(),
              "Title                                   5-3-2024\n"
              "Talkers: ROSELLA, GRAHAM, OWL,              9:05\n"
              "NARRATOR, SYSMSG, and a few more names    Page 1\n"
              "to wrap                                         \n"
              "\n"
              "body\n"
              "\f");
}

TEST(Report, DateHasFourDigitYear) {
    // Month and day are single digits and the minute is below ten, so the check shows that the
    // date is not zero-padded while the minute is.
    qel::qclock::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 3;
    t.hour = 14;
    t.minute = 7;
    qel::qclock::SetFixed(t);
    struct Plain : Report {
        Plain() : Report("T", "", "") {}
        const char *nextLine(int) override { return nullptr; }
    } r;
    r.begin();
    // The fixed clock is shared by the whole process, so it is released as soon as begin() has
    // read it.
    qel::qclock::Reset();
    EXPECT_EQ(r.date, "5-3-2024");
    EXPECT_EQ(r.time, "14:07");
}

TEST(Report, WriteErrorAndEscStopTheRun) {
    {
        // stdio buffers its output, so /dev/full reports no error until a buffer is flushed.
        // Thousands of lines make that happen long before the blocks run out, which lets the calls
        // check tell an early stop from a full run.
        TestReport r(Singles(5000));
        std::fclose(r.output);
        r.output = std::fopen("/dev/full", "w");
        ASSERT_NE(r.output, nullptr);
        EXPECT_EQ(r.print(false), Report::kWriteError);
        EXPECT_LT(r.calls, 5000);  // output stopped once the error was seen
        EXPECT_STREQ(Report::StatusText(r.status), "Error writing to report output file");
        std::fclose(r.output);
        // The stream is already closed, and the null keeps the destructor from closing it a second
        // time.
        r.output = nullptr;
    }
    {
        TestReport r(Singles(50));
        // The eleventh key poll sees Esc, well inside the 50 blocks, so both the remaining blocks
        // and the closing form feed must be missing.
        r.escAfterStrings = 10;
        EXPECT_EQ(r.print(false), Report::kAborted);
        std::string out = r.text();
        EXPECT_EQ(Count(out, '\f'), 0);  // no form feed after an abort
        EXPECT_LT(r.calls, 50);
        EXPECT_STREQ(Report::StatusText(Report::kAborted), "Report aborted");
    }
    // Standard output is never closed.
    struct ToStdout : Report {
        ToStdout() : Report("T", "", "") { output = stdout; }
        const char *nextLine(int) override { return nullptr; }
    } s;
    // With no headings and no blocks there is nothing to lay out, so only the handling of the
    // stream is under test.
    s.headings = false;
    EXPECT_EQ(s.print(false), 0);
    EXPECT_EQ(std::fflush(stdout), 0);
    // fcntl returns -1 for a closed descriptor, so any other value shows that print() left
    // standard output open.
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
}

// ---- QOSCRIPT ---------------------------------------------------------

namespace {

// One message in the order its numbers are written: noun, verb, case, sequence, talker, then the
// text.
struct M {
    uint8_t noun, verb, cond, seq, talker;
    const char *text;
    // Rows with text leave the reference at zero. Rows that refer elsewhere have empty text and
    // name the noun, verb and case of their target.
    unsigned refNoun = 0, refVerb = 0, refCond = 0;
};

// Writes the messages in list order, numbered from 1, to one message file. ASSERT_EQ needs a void
// function and returns only from this one, so after a failed write the calling test still runs on.
void Make(const std::string &path, const std::vector<M> &msgs) {
    MsgFile f(kVersionScript);
    uint16_t number = 0;
    for (auto &m : msgs) {
        auto r = std::make_unique<Msg>(m.noun, m.verb, m.cond, m.seq, m.refNoun, m.refVerb, m.refCond, 0, m.talker, 0);
        r->setNumber(++number);
        r->setText(m.text);
        r->setTime(1);
        f.add(std::move(r));
    }
    f.setLastNumber(number);
    ASSERT_EQ(f.write(path), kMsgOk);
}

const char *kTalkers = "(define ROSELLA 1)\n(define GRAHAM 2)\n(define OWL 3)\n";

// Two rooms, three talkers, a PRINTMSG message and one reference chain
// (20: 5 2 1 refers to 6 2 1, whose second record refers to 7 1 1).
void SmallSet() {
    // Talker 97 in 10.MSG has no line in this file, yet the script test below can still select its
    // message by the name PRINTMSG.
    WriteText("TALKERS.SH", kTalkers);
    Make("10.MSG", {{1, 2, 3, 1, 1, "Hello there, stranger."},
                    {1, 2, 3, 2, 2, "Hello yourself."},
                    {4, 0, 0, 1, 97, "Printed note."},
                    {8, 1, 0, 1, 3, "Hoo."}});
    Make("20.MSG", {{5, 2, 1, 1, 1, "", 6, 2, 1},
                    {6, 2, 1, 1, 2, "First said."},
                    {6, 2, 1, 2, 1, "", 7, 1, 1},
                    {7, 1, 1, 1, 3, "Deep inside."}});
}

// Runs QOSCRIPT in this process with the date fixed; returns its report.
std::string Script(const std::vector<std::string> &args, int *status) {
    qel::qclock::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 3;
    t.hour = 9;
    t.minute = 5;
    qel::qclock::SetFixed(t);
    std::vector<const char *> argv{"QOSCRIPT"};
    for (auto &a : args) argv.push_back(a.c_str());
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    *status = QoScriptRun(int(argv.size()), argv.data(), out);
    // buf and size are final only after the close, so the copy is made after it and the buffer
    // freed last.
    std::fclose(out);
    std::string text(buf, size);
    std::free(buf);
    qel::qclock::Reset();
    return text;
}

}  // namespace

TEST(QOSCRIPT, PrintsTheScriptAndItsIndex) {
    // The scratch directory has to come before SmallSet(), because the fixtures and the index are
    // named by relative paths.
    ScratchDir dir;
    SmallSet();
    // Starting at -1 means that a status left unset can't pass for success.
    int status = -1;
    std::string out = Script({"Test Game", "-iPRINTMSG", "-iROSELLA", "-iGRAHAM", "-iOWL"}, &status);
    EXPECT_EQ(status, 0);
    // The reviewed layout; QEL_UPDATE_GOLDEN=1 rewrites it after a change.
    const auto goldenPath = std::filesystem::path(QEL_SOURCE_DIR) / "tests/message/golden/script.txt";
    // Any value of the variable, even an empty one, rewrites the file, and the comparison below
    // then passes by itself. The path is built from the source directory because the test runs
    // inside the scratch directory.
    if (std::getenv("QEL_UPDATE_GOLDEN")) WriteText(goldenPath, out);
    EXPECT_EQ(out, ReadText(goldenPath));
    // Names are built in base 36: file 10 is 00A and file 20 is 00K, then noun, verb, case and
    // sequence, so 1 2 3 1 in 10.MSG becomes @00A0102.031. The printed note has no line. Message 5
    // 2 1 has none under its own number either, since its references lead to 6 2 1 and 7 1 1.
    EXPECT_EQ(ReadText("QOAUDFIL.IDX"),
              "@00A0801.001 03000004 OWL        10\n"
              "@00A0102.031 01000001 ROSELLA    10\n"
              "@00A0102.032 02000002 GRAHAM     10\n"
              "@00K0602.011 02001002 GRAHAM     20\n"
              "@00K0701.011 03001004 OWL        20\n");
}

TEST(QOSCRIPT, RefusesBadCommandLines) {
    ScratchDir dir;
    SmallSet();
    std::string many;
    // The numbers 11 to 36 stay clear of the 1 to 3 in kTalkers. T26 is thus a known talker, and
    // only the limit of 25 can refuse it.
    for (int i = 1; i <= 26; ++i) many += "(define T" + std::to_string(i) + " " + std::to_string(i + 10) + ")\n";
    struct Case {
        std::vector<std::string> args;
        const char *err;
    };
    std::vector<std::string> tooMany{"T"};
    for (int i = 1; i <= 26; ++i) tooMany.push_back("-iT" + std::to_string(i));
    const Case cases[] = {
        {{"T", "-xROSELLA", "-iGRAHAM"}, "Error:  you can't both exclude and include talkers\n"},
        {{"T", "-xNOBODY"}, "Error: Talker 'NOBODY' not found\n"},
        {{}, "Error:  Title must be specified\n"},
        {{"T", "*.none"}, nullptr},  // no match: "*.MSG" is tried, and found
        {tooMany, "Error: Too many talkers (at most 25): 'T26'\n"},
    };
    WriteText("TALKERS.SH", std::string(kTalkers) + many);
    for (const Case &c : cases) {
        // The accepted case leaves an index behind, which would make the absence check of the next
        // refusal fail.
        std::filesystem::remove("QOAUDFIL.IDX");
        auto r = RunTool("QOSCRIPT", c.args);
        std::string name = c.args.empty() ? "(none)" : c.args.back();
        if (!c.err) {
            EXPECT_EQ(r.status, 0) << name << r.err;
            EXPECT_TRUE(std::filesystem::exists("QOAUDFIL.IDX")) << name;
            continue;
        }
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << name << r.err;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_FALSE(std::filesystem::exists("QOAUDFIL.IDX")) << name;
    }
    // TALKERS.SH is still there for this run, so the missing message files are the only thing to
    // complain about. Once it is removed as well, the error about the talker file is the one that
    // must show.
    std::filesystem::remove("10.MSG");
    std::filesystem::remove("20.MSG");
    auto r = RunTool("QOSCRIPT", {"T"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: No files found\n"), std::string::npos);
    std::filesystem::remove("TALKERS.SH");
    r = RunTool("QOSCRIPT", {"T"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nError 7 reading TALKERS.SH\n"), std::string::npos) << r.err;
}

TEST(QOSCRIPT, StopsBeforePrintingOnAReferenceLoopOrABlockedIndex) {
    ScratchDir dir;
    WriteText("TALKERS.SH", kTalkers);
    // 1 1 1 and 2 2 2 refer to each other, and 3 3 3 refers to itself. The message must name the
    // start of the first loop, and neither report nor index may exist by then.
    Make("30.MSG", {{1, 1, 1, 1, 1, "", 2, 2, 2}, {2, 2, 2, 1, 2, "", 1, 1, 1}, {3, 3, 3, 1, 3, "", 3, 3, 3}});
    auto r = RunTool("QOSCRIPT", {"Loop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("endless loop of references in 30.MSG at noun 1, verb 1, case 1"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists("QOAUDFIL.IDX"));

    // The looping file is replaced first, so that the only obstacle left is the index name, which
    // a directory now occupies and which can't be opened as a file.
    Make("30.MSG", {{1, 1, 1, 1, 1, "Fine."}});
    std::filesystem::create_directory("QOAUDFIL.IDX");
    r = RunTool("QOSCRIPT", {"Blocked"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error opening QOAUDFIL.IDX\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_directory("QOAUDFIL.IDX"));
}

TEST(QOSCRIPT, DataFormatGroupingAndTheTalkerKey) {
    ScratchDir dir;
    std::string talkers;
    std::vector<M> msgs;
    for (int i = 1; i <= 7; ++i) {
        talkers += "(define TALK" + std::to_string(i) + " " + std::to_string(i) + ")\n";
        // Nouns run against the talkers: TALK1 has noun 7 and TALK7 has noun 1. Talker order and
        // noun order therefore differ, and the grouping check can't pass by chance.
        msgs.push_back({uint8_t(8 - i), 1, 1, 1, uint8_t(i), "Text."});
    }
    WriteText("TALKERS.SH", talkers);
    Make("5.MSG", msgs);
    int status = -1;
    std::string out = Script({"Seven", "-g"}, &status);
    ASSERT_EQ(status, 0);
    // Seven talkers: three rows, filled column by column.
    size_t key = out.find("Talker Key");
    ASSERT_NE(key, std::string::npos);
    // The search is limited to the text from the key on, because talker names also occur in the
    // script itself.
    std::string rows = out.substr(key);
    EXPECT_NE(rows.find("   NRef  Tot Talker        NRef  Tot Talker        NRef  Tot Talker\n"
                        "01    1    1 TALK1      04    1    1 TALK4      07    1    1 TALK7\n"
                        "02    1    1 TALK2      05    1    1 TALK5\n"
                        "03    1    1 TALK3      06    1    1 TALK6\n"
                        "\n"),
              std::string::npos)
        << rows;
    EXPECT_NE(out.find("Grouped by Talker"), std::string::npos);
    // Grouped by talker the talkers come in name order, each on its page.
    EXPECT_LT(out.find("TALK1      01000001"), out.find("TALK2      02000002"));

    // An index left from the grouped run would spoil the check that the data format writes none.
    std::filesystem::remove("QOAUDFIL.IDX");
    out = Script({"Seven", "-d", "-xTALK3"}, &status);
    ASSERT_EQ(status, 0);
    // After the two leading 5s come noun 7, verb 1, case 1, sequence 1, the talker, an empty field
    // and the text. No heading precedes this line, and seven messages less the one of TALK3 leave
    // six lines.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "5\t5\t7\t1\t1\t1\tTALK1\t\tText.\n");
    EXPECT_EQ(Count(out, '\n'), 6);
    EXPECT_EQ(out.find("TALK3"), std::string::npos);
    EXPECT_EQ(out.find('\f'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("QOAUDFIL.IDX"));  // the data format writes no index
    // The progress lines count what the talker filter dropped and the
    // conversations left (each message here is its own conversation).
    auto r = RunTool("QOSCRIPT", {"Seven", "-d", "-xTALK3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("7 messages read, 6 added"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n7 of 7 messages checked for excluded talkers: 1 deleted, 6 left  "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n6 of 6 messages processed: 0 deleted, 6 left, 6 conversations  "), std::string::npos)
        << r.err;
}

// Runs the tool again and again with one operation made to fail, and accepts just two outcomes:
// success with the complete new index, or an error message with the old index untouched. A partly
// written index fails both branches.
TEST(QOSCRIPT, AFailedWriteKeepsTheOldIndex) {
    ScratchDir dir;
    SmallSet();
    WriteText("QOAUDFIL.IDX", "old index\n");
    auto whole = RunTool("QOSCRIPT", {"T"});
    ASSERT_EQ(whole.status, 0);
    // The index holds no date or time, so the result of this undisturbed run can be compared byte
    // for byte with later ones.
    std::string fresh = ReadText("QOAUDFIL.IDX");
    // The log's name is the scratch path with a suffix, which puts it beside the directory and not
    // in it; otherwise it would show up in the listing at the end.
    long trials = qel::testing::ForEachFailedOperation(
        (dir.path().string() + "-qoscript-faults.log"), [&](const std::string &faults, long n) {
            // The old index is put back for each trial, since a trial that succeeds replaces it.
            WriteText("QOAUDFIL.IDX", "old index\n");
            auto r = RunTool("QOSCRIPT", {"T"}, {{"QEL_FAULTS", faults}});
            std::string now = ReadText("QOAUDFIL.IDX");
            if (r.status == 0) {
                EXPECT_EQ(now, fresh) << n;
            } else {
                EXPECT_EQ(now, "old index\n") << n;
                EXPECT_FALSE(r.err.empty()) << n;
            }
        });
    // Without this check the test would also pass if no operation had been made to fail.
    EXPECT_GT(trials, 0);
    std::filesystem::remove((dir.path().string() + "-qoscript-faults.log"));
    std::vector<std::string> left;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing. The exact list
    // shows that no temporary file outlives the failed runs.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"10.MSG", "20.MSG", "QOAUDFIL.IDX", "TALKERS.SH"}));
}
