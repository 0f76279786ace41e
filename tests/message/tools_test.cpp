// The message tools run as programs on small fixtures in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos/faults.h"
#include "fixtures/tool_faults.h"
#include "message/msgfile.h"
#include "message/tools.h"
#include "testutil.h"

using namespace qel::message;
using qel::msgtest::ReadFile;
using qel::msgtest::RunTool;
using qel::msgtest::ScratchDir;
using qel::msgtest::WriteFile;

namespace {

// One message as a test row gives it. The members are filled by position, so {1, 2, 3, 1, 99, 100,
// 1, "Hello"} means key 1, 2, 3, 1, talker 99, time 100 and number 1. Members left out at the end
// keep their defaults: an empty text and zero references.
struct M {
    uint8_t noun, verb, cond, seq, talker;
    uint32_t time;
    uint16_t number;
    const char *text = "";
    unsigned refNoun = 0, refVerb = 0, refCond = 0, refSeq = 0;
};

// Writes the messages in the given order with the library's own writer. `last` goes into the file
// as given and is not worked out from the message numbers. A failed write ends just this helper,
// because ASSERT_EQ returns from the function it stands in; the calling test goes on.
void Make(const std::string &path, const std::vector<M> &msgs, uint32_t version = kVersionEditor, uint16_t last = 0) {
    MsgFile f(version);
    for (auto &m : msgs) {
        // The constructor takes the four reference parts before the talker, while M holds the
        // talker ahead of them. They are all plain integers, so a swapped pair would still
        // compile.
        auto r = std::make_unique<Msg>(m.noun, m.verb, m.cond, m.seq, m.refNoun, m.refVerb, m.refCond, m.refSeq,
                                       m.talker, 0);
        r->setTime(m.time);
        r->setNumber(m.number);
        r->setText(m.text);
        f.add(std::move(r));
    }
    f.setLastNumber(last);
    ASSERT_EQ(f.write(path), kMsgOk);
}

// Lays out a version-3 file by hand: a 10-byte header, one 10-byte index entry per message, then
// the zero-terminated texts, then the zero-terminated comments. Building it without MsgFile keeps
// the input of the conversion tests independent of the code that reads it.
std::vector<uint8_t> V3(const std::vector<std::pair<std::string, std::string>> &msgs, uint32_t version = 3200) {
    std::vector<uint8_t> idx, texts, trailers;
    // Text offsets count from the third byte of the file. With one message the text starts at byte
    // 10 + 10 = 20, and its entry holds 18.
    size_t off = 8 + 10 * msgs.size();
    uint8_t noun = 10;
    for (auto &[text, comment] : msgs) {
        // The offset is stored low byte first. The three nines at the end are filler that must not
        // survive a conversion: the converted index expected further down has zeros there.
        idx.insert(idx.end(), {noun, 2, 3, 1, 4, uint8_t(off), uint8_t(off >> 8), 9, 9, 9});
        // Gives each message its own key, 10 for the first and 20 for the second; the other key
        // parts stay the same.
        noun += 10;
        texts.insert(texts.end(), text.begin(), text.end());
        texts.push_back(0);
        trailers.insert(trailers.end(), comment.begin(), comment.end());
        trailers.push_back(0);
        off += text.size() + 1;
    }
    // The size field covers the count, the index and the texts, but not the comments. For one
    // message with the text "Old text", off ends at 18 + 9 = 27 and the size is 21, which is 2 +
    // 10 + 9.
    size_t size = off - 6, n = msgs.size();
    std::vector<uint8_t> out = {
        0x8F,           0, uint8_t(version), uint8_t(version >> 8), 0, 0, uint8_t(size), uint8_t(size >> 8), uint8_t(n),
        uint8_t(n >> 8)};
    for (auto *part : {&idx, &texts, &trailers}) out.insert(out.end(), part->begin(), part->end());
    return out;
}

struct timespec MTime(const char *path) {
    struct stat st;
    ::stat(path, &st);
    return st.st_mtim;
}

// Compares the nanoseconds too, since a rewrite within the same second would leave the seconds
// equal.
bool SameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// The tool is given the bare name "12" and has to supply the extension itself; the dump shows the
// name in capitals although the file on disk is 12.msg.
TEST(QODUMP, DumpsHeaderAndIndex) {
    ScratchDir dir;
    Make("12.msg", {{1, 2, 3, 1, 99, 100, 1, "Hello"}, {4, 0, 0, 1, 1, 200, 2, "", 1, 2, 3, 1}}, kVersionDump, 2);
    auto r = RunTool("QODUMP", {"12"});
    EXPECT_EQ(r.status, 0);
    // The size is 33: 2 for the last number, 2 for the count, two index entries of 11 bytes and 7
    // bytes of text. The first text starts at byte 34 and is listed as 32, the second follows
    // "Hello" and its zero at 38.
    EXPECT_EQ(r.out,
              "File:  12.MSG\n"
              "Header:  8F  Header length:  0  Version:  4321\n"
              "Size:  33  Last msg num:  2\n"
              "Count:  2\n"
              "N:  1 V:  2 C: 3 S:  1 T:99 RN:  0 RV:  0 RC:  0 RS:  0 Ofs:    32 (   32)\n"
              "N:  4 V:  0 C: 0 S:  1 T: 1 RN:  1 RV:  2 RC:  3 RS:  1 Ofs:    38 (   38)\n");
    // The banner goes to the error stream, which is why the standard output above can be compared
    // whole.
    EXPECT_NE(r.err.find("QODUMP 4.000  Message File Dumper, by "), std::string::npos);
}

// Runs two tools through a mapped drive letter. The arguments mix both kinds of slash, and their
// case differs from the folder "Msg" and the file "7.msg" on disk, so the lookup has to ignore
// case.
TEST(MessageTools, WorkOnMappedDrives) {
    ScratchDir dir;
    qel::msgtest::fs::create_directories("game/Msg");
    WriteFile("game/Msg/7.msg", V3({{"Old text", "note"}}));
    ::setenv("QEL_DRIVES", ("G=" + (dir.path() / "game").string()).c_str(), 1);
    // RunTool copies this process's environment for the child, so the mapping must be set before
    // both runs. It is dropped again before `dir` goes away, because the destructor loads the
    // drives from the environment once more.
    auto conv = RunTool("QOCNV3_4", {"G:\\MSG\\*"});
    auto dump = RunTool("QODUMP", {"g:/msg/7"});
    ::unsetenv("QEL_DRIVES");
    EXPECT_EQ(conv.status, 0) << conv.out;
    EXPECT_EQ(conv.out, "\nReading G:/MSG/7.MSG...\rWriting G:/MSG/7.MSG...\rG:/MSG/7.MSG converted         \n");
    EXPECT_EQ(dump.status, 0) << dump.out;
    // The fixture was version 3200, so 4000 here shows that the dumper read the very file the
    // converter had rewritten.
    EXPECT_NE(dump.out.find("Version:  4000\n"), std::string::npos) << dump.out;
}

TEST(QODUMP, ReportsBadFilesAndWrongCounts) {
    ScratchDir dir;
    WriteFile("BAD.MSG", {0x41, 0, 0, 0});
    // With this second file present "*" matches two names, which the dumper must refuse just as it
    // refuses a name that matches none.
    Make("2.MSG", {});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        const char *errHas;
    };
    // The exit status tells the kinds of failure apart: 2 for a file that can't be read, 1 for a
    // wrong command, 0 for the help. An empty errHas is found in any output and so checks nothing.
    // With -h the banner moves to the standard output.
    const Case cases[] = {
        {{"bad"}, 2, "File:  BAD.MSG\nHeader:  41  Error 1 reading BAD.MSG\n", ""},
        {{"*"}, 1, "One file must be specified\n", "Usage: QODUMP fileName\n"},
        {{"none"}, 1, "One file must be specified\n", "Dumps contents of a .MSG file.\n"},
        {{"-h"},
         0,
         "QODUMP 4.000  Message File Dumper, by qelkit developers.\nApr 28 1993  Copyright qelkit developers.\n"
         "Dumps contents of a .MSG file.\nUsage: QODUMP fileName\n",
         ""},
        {{"-q", "2"}, 1, "", "Unknown flag: 'q'\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto r = RunTool("QODUMP", c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
}

TEST(QOXLTDIF, CountsDifferencesPerPair) {
    ScratchDir dir;
    // 1: key changed and source edited later; same; older translation; new; unused.
    Make("1.MSG", {{1, 1, 0, 1, 0, 100, 1}, {1, 2, 0, 1, 0, 200, 2}, {1, 3, 0, 1, 0, 300, 3}, {1, 4, 0, 1, 0, 1, 4}});
    // Messages are paired by number, not by key. Number 1 has another key and an earlier time (50
    // against 100), so it counts both as changed and as a changed key. Number 3 has a source time
    // of 300 before the translation's 400 and counts as older. Number 4 is new and number 9 is
    // unused.
    Make("1.TRN", {{2, 1, 0, 1, 0, 50, 1}, {1, 2, 0, 1, 0, 200, 2}, {1, 3, 0, 1, 0, 400, 3}, {9, 9, 0, 1, 0, 9, 9}});
    // 2: no differences, so no line.
    Make("2.msg", {{1, 1, 0, 1, 0, 100, 1}});
    Make("2.trn", {{1, 1, 0, 1, 0, 100, 1}});
    // 3: a message deleted from the source.
    Make("3.MSG", {{1, 1, 0, 1, 0, 100, 1}});
    Make("3.TRN", {{1, 1, 0, 1, 0, 100, 1}, {1, 2, 0, 1, 0, 100, 2}});
    auto r = RunTool("QOXLTDIF", {"*.MSG"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1.MSG - 1.TRN: 1 new 1 changed 1 changed keys 1 older 1 unused\n3.MSG - 3.TRN: 1 unused\n");
    EXPECT_NE(r.err.find("Reading files...\n"), std::string::npos);

    // Translations in another folder, paired by base name.
    qel::msgtest::fs::create_directories("fr");
    // The same messages as in 1.MSG, so the run prints nothing. Had the tool taken the 1.TRN
    // beside the source instead, the differences counted above would show up again.
    Make("fr/1.xlt",
         {{1, 1, 0, 1, 0, 100, 1}, {1, 2, 0, 1, 0, 200, 2}, {1, 3, 0, 1, 0, 300, 3}, {1, 4, 0, 1, 0, 1, 4}});
    r = RunTool("QOXLTDIF", {"1.msg", "FR\\*.XLT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(QOXLTDIF, RefusesBadCommandsAndStopsAtAMissingTranslation) {
    ScratchDir dir;
    Make("1.MSG", {{1, 1, 0, 1, 0, 100, 1}});
    Make("1.TRN", {});
    Make("2.MSG", {{1, 1, 0, 1, 0, 100, 1}});
    // This pair would print "1 new" as well. Its absence from the expected output shows that the
    // run ends at the missing 2.TRN and does not skip over it.
    Make("3.MSG", {{1, 1, 0, 1, 0, 100, 1}});
    Make("3.TRN", {});
    struct Case {
        std::vector<std::string> args;
        std::string out;
        const char *errHas;
    };
    const Case cases[] = {
        {{"*.MSG"}, "1.MSG - 1.TRN: 1 new\nError 7 reading translation file 2.TRN\n", "Reading files"},
        {{"*.MSG", "x.trn"}, "", "Translation filespec must use wildcard for file name\n"},
        {{"*.MSG", "*.TRN", "more"},
         "",
         "Maximum of two file specifications (source and translation) may be specified.\n"},
        {{}, "", "Please specify source filespec\n"},
        {{"*.none"}, "No files found\n", ""},
    };
    for (auto &c : cases) {
        // One case has no arguments at all, and calling back() on an empty vector is undefined,
        // hence the test first.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        auto r = RunTool("QOXLTDIF", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
}

TEST(QOCNV3_4, ConvertsVersionThreeToFour) {
    ScratchDir dir;
    WriteFile("7.msg", V3({{"Old text", "note"}, {"", ""}}));
    auto r = RunTool("QOCNV3_4", {"7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nReading 7.MSG...\rWriting 7.MSG...\r7.MSG converted         \n");
    // In the new layout the header has 12 bytes and an index entry 11, so the first text starts at
    // byte 34. Offsets again count from the third byte, giving 0x20, and the second text comes
    // nine bytes later at 0x29.
    auto b = ReadFile("7.msg");
    // Header, index and texts are fixed; the trailers carry the conversion time.
    const std::vector<uint8_t> head = {
        0x8F, 0, 0xA0, 0x0F, 0, 0,    0x24, 0, 2, 0, 2, 0,  // version 4000, size 36, last 2, count 2
        10,   2, 3,    1,    4, 0x20, 0,    0, 0, 0, 0,     // no references
        20,   2, 3,    1,    4, 0x29, 0,    0, 0, 0, 0, 'O', 'l', 'd', ' ', 't', 'e', 'x', 't', 0, 0,
    };
    // The fixed part is 12 + 22 + 10 = 44 bytes. The trailers add "note" with its zero and six
    // more bytes, then a lone zero and six more bytes, so the file has 62 bytes.
    ASSERT_EQ(b.size(), head.size() + 5 + 6 + 1 + 6);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + long(head.size())), head);
    MsgFile v4(kVersionEditor, VersionRule::Editor);
    ASSERT_EQ(v4.read("7.MSG"), kMsgOk);
    EXPECT_EQ(v4.fileVersion(), 4000u);
    EXPECT_EQ(v4.records().front()->comment(), "note");
    EXPECT_EQ(v4.records().front()->number(), 1);  // numbered in file order
    EXPECT_EQ(v4.records().back()->number(), 2);
    EXPECT_EQ(v4.lastNumber(), 2);
}

// One run over three files that must not be converted: one is already version 4000, one has a
// wrong first byte and one is version 2500. An error on one file doesn't stop the run, but it does
// make the exit status 1.
TEST(QOCNV3_4, LeavesOtherFilesAloneAndFailsLoudly) {
    ScratchDir dir;
    Make("1.MSG", {{1, 1, 0, 1, 0, 100, 1, "v4"}}, 4000);
    WriteFile("2.MSG", {0x41, 0, 0, 0});
    WriteFile("3.MSG", V3({{"two", ""}}, 2500));
    auto before1 = ReadFile("1.MSG"), before2 = ReadFile("2.MSG"), before3 = ReadFile("3.MSG");
    // Equal bytes alone would not reveal a file that was written again with the same content; the
    // modification times do.
    auto t1 = MTime("1.MSG"), t3 = MTime("3.MSG");
    auto r = RunTool("QOCNV3_4", {"*"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "\nReading 1.MSG...\r1.MSG unchanged       "
              "\nReading 2.MSG...\rError 1 reading 2.MSG"
              "\nReading 3.MSG...\rError 2 reading 3.MSG\n");
    EXPECT_EQ(ReadFile("1.MSG"), before1);
    EXPECT_EQ(ReadFile("2.MSG"), before2);
    EXPECT_EQ(ReadFile("3.MSG"), before3);
    EXPECT_TRUE(SameTime(MTime("1.MSG"), t1));
    EXPECT_TRUE(SameTime(MTime("3.MSG"), t3));

    r = RunTool("QOCNV3_4", {"*.none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No files found\n");
    EXPECT_NE(r.err.find("Usage: QOCNV3_4 filespec [filespec...]\n"), std::string::npos);
}

TEST(QOCNV3_4, DamagedFileIsConvertedWithABackup) {
    ScratchDir dir;
    auto damaged = V3({{"text", "c"}});
    // Byte 6 is the low byte of the size, which is 17 here (2 + 10 + 5). The new value 64 claims
    // more than the 27 bytes the whole file has.
    damaged[6] = 0x40;  // wrong size field
    WriteFile("4.MSG", damaged);
    auto r = RunTool("QOCNV3_4", {"4.MSG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile("4.BAK"), damaged);
    MsgFile v4(kVersionEditor, VersionRule::Editor);
    ASSERT_EQ(v4.read("4.MSG"), kMsgOk);
    EXPECT_EQ(v4.records().front()->text(), "text");
}

// Two version-3 files holding the same messages: the new file's trailers
// carry the time of the conversion, so two conversions differ only there.
bool SameMessages(const std::string &a, const std::string &b) {
    if (a == b) return true;
    auto parse = [](const std::string &bytes, MsgFile &f) {
        // The process id in the name keeps test processes running side by side from overwriting
        // each other's file. Both calls of parse share the name, which works because each removes
        // the file before the next one writes it.
        const auto p = qel::msgtest::fs::temp_directory_path() / ("qocnv_same_" + std::to_string(::getpid()) + ".msg");
        WriteFile(p, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        const int status = f.read(p.string());
        qel::msgtest::fs::remove(p);
        return status == kMsgOk;
    };
    MsgFile x(kVersionEditor, VersionRule::Editor), y(kVersionEditor, VersionRule::Editor);
    // The order matters: both parses must succeed before the records mean anything. The equal
    // record counts let the loop below test just one iterator against its end.
    if (!parse(a, x) || !parse(b, y) || a.size() != b.size() || x.records().size() != y.records().size()) return false;
    if (x.lastNumber() != y.lastNumber()) return false;
    for (auto i = x.records().begin(), j = y.records().begin(); i != x.records().end(); ++i, ++j) {
        const Msg &m = **i, &n = **j;
        if (m.text() != n.text() || m.comment() != n.comment() || m.number() != n.number() || m.noun() != n.noun() ||
            m.verb() != n.verb())
            return false;
    }
    return true;
}

// Every writing operation of a conversion fails in turn, over a good
// version-3 file, a damaged one (which gets a backup) and one already
// converted: each file stays as it was or is converted whole, and a
// failure is reported with a non-zero exit.
TEST(QOCNV3_4, EveryFailedWriteKeepsTheOriginalOrConvertsItWhole) {
    ScratchDir dir;
    auto damaged = V3({{"text", "c"}});
    damaged[6] = 0x40;  // wrong size field
    // Made here to obtain the bytes of a version-4 file; the trials themselves work in the folder
    // "loop".
    Make("1.MSG", {{1, 1, 0, 1, 0, 100, 1, "v4"}}, 4000);
    const auto v4 = ReadFile("1.MSG");
    const auto good = V3({{"Old text", "note"}, {"Second", ""}});
    qel::testing::Tree before = {{"1.MSG", std::string(v4.begin(), v4.end())},
                                 {"4.MSG", std::string(damaged.begin(), damaged.end())},
                                 {"7.MSG", std::string(good.begin(), good.end())}};
    // Message files are compared by content, because each trial converts at its own time. Other
    // names, such as the backup 4.BAK, must match byte for byte. The length test comes first
    // because substr throws when its start lies past the end.
    auto same = [](const std::string &name, const std::string &a, const std::string &b) {
        return name.size() > 4 && name.substr(name.size() - 4) == ".MSG" ? SameMessages(a, b) : a == b;
    };
    const long trials = qel::testing::FailEachWriteInTurn("QOCNV3_4", {"*"}, dir.path() / "loop", before, {}, same);
    EXPECT_GE(trials, 12);  // the backup and two conversions: create, write, flush, rename each
}

TEST(QOCNV3_4, WriteFailureKeepsTheVersionThreeOriginal) {
    ScratchDir dir;
    auto v3 = V3({{"keep me", "c"}});
    WriteFile("5.MSG", v3);
    // The tool's main function is called inside the test process, since a fault set in this
    // process's memory would not reach a program started by RunTool.
    const char *argv[] = {"QOCNV3_4", "5.MSG"};
    qel::dos::Faults().diskFullAfter = 10;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = QoCnv34Main(2, argv);
    std::string out = testing::internal::GetCapturedStdout();
    // Called to end the capture of the error stream; the text itself is not checked.
    testing::internal::GetCapturedStderr();
    qel::dos::ResetFaults();
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("\rError 8 writing 5.MSG"), std::string::npos) << out;
    EXPECT_EQ(ReadFile("5.MSG"), v3);
}
