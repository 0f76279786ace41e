/*
 * Checks the helpers beneath the message tools one at a time: argument parsing and file lists,
 * wildcards, the fixed-block heap, word wrap, directory scans, beeps and audio index lines. Many
 * tests walk a table of inputs and expected results. Two test classes support them: one turns a
 * fatal report into a C++ exception while it lives, the other is a small tool that records what
 * the parser hands it. Tests that write files create a scratch directory first, because they use
 * relative names. The fatal hook and the beep sink are shared state, so both are cleared again
 * after use.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "message/audioidx.h"
#include "message/fatal.h"
#include "message/fixheap.h"
#include "message/scandisk.h"
#include "message/tool.h"
#include "message/wordwrap.h"
#include "support/fatal.h"
#include "testutil.h"

using namespace qel::message;
using qel::msgtest::ScratchDir;
using qel::msgtest::WriteText;

namespace {

struct FatalError {
    std::string text;
};

// Throwing from the hook unwinds out of the failing call and back into the test, which can then
// check the text and carry on. The destructor installs an empty hook; it does not bring back an
// earlier one.
class ThrowingFatal {
public:
    ThrowingFatal() {
        qel::support::SetFatalHook([](const qel::support::FatalReport &r) { throw FatalError{r.text}; });
    }
    ~ThrowingFatal() { qel::support::SetFatalHook({}); }
};

// A tool with one plain flag and one that takes the rest of its word.
class TestTool : public MessageTool {
public:
    // The version is given in thousandths: 4310 appears as 4.310 in the banner that ParseTable
    // expects.
    TestTool() : MessageTool("QOTEST", "Test Tool", 4310, "Jan 01 2000") {}
    // *p points at the current flag letter, and the caller steps over one character after an
    // accepted flag, which is how -gg counts twice. Letters not known here go to the base class.
    int DoFlag(const char **p, int *errorFlag) override {
        if (**p == 'g') {
            ++g;
            return 1;
        }
        if (**p == 'o') {
            // Takes the rest of the word as the value and leaves *p on its last character for the
            // caller to step over. For -gox y, *p is "ox y", the value is "x y", and *p moves 3
            // places to the y.
            value = *p + 1;
            *p += std::strlen(*p) - 1;
            return 1;
        }
        return MessageTool::DoFlag(p, errorFlag);
    }
    // Records the word as it arrived, then lets the base class add the matching files. The word
    // refuse stands for an argument the tool rejects: the error flag is set and 0 returned.
    int DoArg(const char *text, int *errorFlag, const char *ext) override {
        if (std::string(text) == "refuse") {
            *errorFlag = 1;
            return 0;
        }
        words.push_back(text);
        return MessageTool::DoArg(text, errorFlag, ext);
    }
    int g = 0;
    std::string value;
    std::vector<std::string> words;
};

struct ParseRun {
    bool ok;
    std::string out, err;
};

// Puts the program name in front, as in a real argv, and collects both streams. Both captures are
// ended before returning, since Google Test allows only one at a time per stream.
ParseRun Parse(TestTool &t, std::vector<const char *> args) {
    args.insert(args.begin(), "QOTEST");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = t.Parse(int(args.size()), args.data(), "MSG");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    return {ok, out, err};
}

}  // namespace

TEST(ArgParser, ParseTable) {
    ScratchDir dir;
    const std::string banner = "QOTEST 4.310  Test Tool, by qelkit developers.\n";
    struct Case {
        std::vector<const char *> args;
        bool ok;
        int g;
        const char *value;
        const char *errHas;
        bool help;
    };
    // Both - and / start flags, and they can be joined: -gg and /g make 3. Help ends the parse, so
    // the -g after -h isn't counted. After -- the word -g is no longer a flag, and g stays 0.
    const Case cases[] = {
        {{}, true, 0, "", "", false},
        {{"-?"}, false, 0, "", "", true},
        {{"-h", "-g"}, false, 0, "", "", true},
        {{"/g"}, true, 1, "", "", false},
        {{"-gg", "/g"}, true, 3, "", "", false},
        {{"-x"}, false, 0, "", "Usage: QOTEST\nUnknown flag: 'x'\n", false},
        {{"-gox y", "-g"}, true, 2, "x y", "", false},
        {{"refuse"}, false, 0, "", "Error in command : 'refuse'\n", false},
        {{"--", "-g"}, true, 0, "", "", false},
        {{"-Zg"}, true, 1, "", "", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        TestTool t;
        auto r = Parse(t, c.args);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(t.g, c.g);
        EXPECT_EQ(t.value, c.value);
        EXPECT_EQ(t.HelpShown(), c.help);
        // The expected value is read off the first argument: only -Zg contains a Z, and the g
        // behind it must still count.
        EXPECT_EQ(t.ZSwitch(), std::string(c.args.empty() ? "" : c.args[0]).find('Z') != std::string::npos);
        // Help goes to standard output, everything else to standard error.
        const std::string &shown = c.help ? r.out : r.err;
        // rfind with position 0 can match only at the start, so this tests for a prefix. The
        // banner is expected on each run, including those that succeed.
        EXPECT_EQ(shown.rfind(banner, 0), 0u) << shown;
        if (c.help) {
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find("Usage: QOTEST\n"), std::string::npos) << r.out;
        }
        if (*c.errHas) {
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        }
    }
    // An absolute path is a file, not a run of flags.
    TestTool t;
    // The path starts with the same slash that opens a flag in /g. It must arrive in words whole,
    // not be read letter by letter.
    std::string abs = (dir.path() / "x").string();
    WriteText(abs, "");
    auto r = Parse(t, {abs.c_str()});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(t.words, std::vector<std::string>{abs});
}

// The message tools' file arguments: the shared parser's default
// extension and wildcards, shown upper-cased.
TEST(FileList, WildcardsDefaultExtensionAndCase) {
    ScratchDir dir;
    // The names mix upper and lower case, and include one without an extension and one starting
    // with a dot, which no pattern below may list.
    for (const char *name : {"12.msg", "3.MSG", "Room.Msg", "4.TRN", "5", "notes.txt", ".hidden.msg"})
        WriteText(name, name);
    qel::msgtest::fs::create_directories("Sub");
    WriteText("Sub/7.msg", "7");
    qel::msgtest::fs::create_directories("dir.msg");  // a folder never counts

    struct Case {
        const char *pattern;
        const char *ext;
        std::vector<std::string> shown;
    };
    // A pattern without an extension gets the default one, so * with MSG leaves out 4.TRN, while
    // *.* also finds the bare 5. The lists are in text order, which puts 12 before 3. Backslashes
    // and either case work in folder names.
    const Case cases[] = {
        {"*", "MSG", {"12.MSG", "3.MSG", "ROOM.MSG"}},
        {"*.*", "MSG", {"12.MSG", "3.MSG", "4.TRN", "5", "NOTES.TXT", "ROOM.MSG"}},
        {"?.msg", "", {"3.MSG"}},
        {"1?.*", "", {"12.MSG"}},
        {"room", "MSG", {"ROOM.MSG"}},
        {"5", "", {"5"}},
        {"*.trn", "MSG", {"4.TRN"}},
        {"sub\\*", "MSG", {"SUB/7.MSG"}},
        {"missing/*", "MSG", {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        TestTool tool;
        auto r = Parse(tool, {});
        int errorFlag = 0;
        ASSERT_EQ(tool.DoArg(c.pattern, &errorFlag, c.ext), 1);
        std::vector<std::string> shown;
        for (int i = 0; i < tool.files.count(); ++i) {
            // ShownName gives the upper-case form for display only. The list keeps a name that can
            // still be opened, as the next check shows.
            shown.push_back(ShownName(tool.files.name(i)));
            EXPECT_TRUE(qel::dos::Resolve(tool.files.name(i))) << tool.files.name(i);  // the real name opens
        }
        EXPECT_EQ(shown, c.shown);
    }
    TestTool tool;
    int errorFlag = 0;
    tool.DoArg("*", &errorFlag, "MSG");
    // The file on disk is Room.Msg, so the name is found in spite of the ./ and the different
    // case. A second remove finds nothing and returns 0, leaving two of the three files.
    EXPECT_EQ(tool.files.remove("./ROOM.MSG"), 1);
    EXPECT_EQ(tool.files.remove("ROOM.MSG"), 0);
    EXPECT_EQ(tool.files.count(), 2);
}

TEST(Host, WildcardMatchTable) {
    struct Case {
        const char *pattern, *name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "ANY", true},         {"*.*", "a.b", true},       {"*", "NOEXT", true},    {"*", "a.b", false},
        {"*.MSG", "1.msg", true},     {"*.MSG", "1.MSGX", false}, {"?.M*", "1.msg", true}, {"??.M", "1.M", true},
        {"?.M", "12.M", false},       {"A*", "abc.x", false},     {"A*.*", "abc.x", true}, {"12.MSG", "12.MSG", true},
        {"12.MSG", "112.MSG", false},
    };
    for (auto &c : cases) EXPECT_EQ(qel::dos::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FixHeap, LimitsReuseAndBadFrees) {
    ThrowingFatal fatal;
    // The limit applies to the whole pool: 39 * 1680 = 65520 bytes are accepted, 39 * 1681 = 65559
    // are not.
    EXPECT_NO_THROW(FixHeap(39, 1680));
    try {
        FixHeap(39, 1681);
        FAIL() << "accepted 65559 bytes";
    } catch (const FatalError &e) {
        EXPECT_NE(e.text.find("Block size too large : FIXHEAP.CPP("), std::string::npos) << e.text;
    }
    EXPECT_THROW(FixHeap(2, 10), FatalError);  // a block must hold the free link

    // Two blocks to a pool, so a and b fill the first and c opens a second. Freeing a doesn't make
    // it next in line: d comes from the newer pool, and a is reused only when that pool is full.
    FixHeap heap(16, 2);
    void *a = heap.alloc(), *b = heap.alloc();
    EXPECT_EQ(static_cast<char *>(b) - static_cast<char *>(a), 16);  // address order
    EXPECT_EQ(heap.poolCount(), 1u);
    void *c = heap.alloc();
    EXPECT_EQ(heap.poolCount(), 2u);
    heap.free(a);
    void *d = heap.alloc();  // the newest pool is searched first
    EXPECT_EQ(static_cast<char *>(d) - static_cast<char *>(c), 16);
    EXPECT_EQ(heap.alloc(), a);
    // One block is free in each pool now. c comes back before b because its pool is newer, and the
    // pool count stays at 2.
    heap.free(b);
    heap.free(c);
    EXPECT_EQ(heap.alloc(), c);
    EXPECT_EQ(heap.alloc(), b);
    EXPECT_EQ(heap.poolCount(), 2u);
    std::vector<void *> blocks{a, b, c, d};

    int local = 0;
    // All four blocks are in use here, so these two calls fail for the address alone: one lies
    // outside the heap, the other 4 bytes into a block.
    EXPECT_THROW(heap.free(&local), FatalError);
    EXPECT_THROW(heap.free(static_cast<char *>(blocks[0]) + 4), FatalError);  // inside a block
    // The first free is valid and the second, of the same address, must be reported. A pointer at
    // the start of a block is thus not enough; the heap also notices that the block is already
    // free.
    heap.free(blocks[3]);
    try {
        heap.free(blocks[3]);
        FAIL() << "double free accepted";
    } catch (const FatalError &e) {
        EXPECT_NE(e.text.find("Attempt to free unallocated block: "), std::string::npos);
    }
    // The throwing hook is still installed, so this also shows that the call answers with null and
    // raises no fatal error.
    EXPECT_EQ(EMSBlock::create(16384), nullptr);
}

TEST(WordWrap, WrapPaddedTable) {
    struct Case {
        const char *text;
        int width, indent, minLines;
        const char *out;
    };
    // Lines are filled with blanks to the full width, and minLines adds blank ones. An indent of 2
    // either way leaves 4 of 6 columns for text, so "ab cd" splits: a negative indent puts the
    // blanks on the left, a positive one on the right. CR LF and LF CR each count as one line end,
    // and a word longer than the line is cut.
    const Case cases[] = {
        {"", 4, 0, 2, "    \n    \n"},
        {"", 4, 0, 0, ""},
        {"ab cd", 5, 0, 1, "ab cd\n"},
        {"ab cd ef", 5, 0, 1, "ab cd\nef   \n"},
        {"one\r\ntwo\n\rthree", 6, 0, 1, "one   \ntwo   \nthree \n"},
        {"abcdefgh", 3, 0, 1, "abc\ndef\ngh \n"},
        {"ab cd", 6, -2, 1, "  ab  \n  cd  \n"},
        {"ab cd", 6, 2, 3, "ab    \ncd    \n      \n"},
        {"ab   cd", 3, 0, 1, "ab \ncd \n"},
    };
    for (auto &c : cases)
        EXPECT_EQ(wrapPadded(c.text, c.width, c.indent, c.minLines), c.out)
            << c.text << " " << c.width << " " << c.indent;
}

// nextPiece returns the length to show and moves pos to where the next piece starts. For "hello
// world" at width 8 that is 5 and 8: the three blanks are skipped but not counted. With the last
// argument true they are counted, giving 8 and 8.
TEST(WordWrap, NextPieceAndCrToBlank) {
    std::string text = "hello   world";
    size_t pos = 0;
    EXPECT_EQ(nextPiece(text, pos, 8, false), 5u);
    EXPECT_EQ(pos, 8u);
    pos = 0;
    EXPECT_EQ(nextPiece(text, pos, 8, true), 8u);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(nextPiece(text, pos, 8, false), 5u);
    EXPECT_EQ(pos, text.size());
    std::string lines = "a\r\rb";
    pos = 0;
    EXPECT_EQ(nextPiece(lines, pos, 10, false), 1u);
    EXPECT_EQ(pos, 2u);  // CR CR is two line ends
    // Only a CR without a following LF becomes a blank, including one at the very end; the CR LF
    // pair is kept.
    EXPECT_EQ(crToBlank("a\rb\r\nc\r"), "a b\r\nc ");
}

TEST(ScanDisk, WalkSkipsDotFoldersAndLinkLoops) {
    ScratchDir dir;
    for (const char *d : {"root/a/deep", "root/b", "root/.hidden"}) qel::msgtest::fs::create_directories(d);
    WriteText("root/.hidden/target.sh", "");
    WriteText("root/a/deep/Target.SH", "");
    WriteText("root/b/target.sh", "");
    WriteText("root/b/other.msg", "");
    WriteText("root/a/x.msg", "");
    // loop points back to root and toB to root/b. A walk that followed them without a check would
    // go round forever or list the files of b twice.
    qel::msgtest::fs::create_directory_symlink("..", "root/a/loop");
    qel::msgtest::fs::create_directory_symlink("../b", "root/a/toB");

    // The folder is asked for in upper case though it is root on disk. The result keeps the
    // caller's spelling for that part and the real spelling below it.
    FindFile find("TARGET.SH", "ROOT");
    EXPECT_TRUE(find.scan());
    const std::string root = "ROOT/";
    EXPECT_EQ(find.result(), root + "a/deep/Target.SH");
    EXPECT_TRUE(qel::dos::Resolve(find.result()));  // results are DOS paths that open

    CollectFiles all("*.*", "ROOT");
    // This scan returns false although it finds four files, so callers must look at files() and
    // not at the result. Files of a folder come before those of its subfolders, which puts a/x.msg
    // ahead of a/deep.
    EXPECT_FALSE(all.scan());
    EXPECT_EQ(all.files(), (std::vector<std::string>{root + "a/x.msg", root + "a/deep/Target.SH", root + "b/other.msg",
                                                     root + "b/target.sh"}));
    FindFile none("NONE.SH", "root");
    EXPECT_FALSE(none.scan());
    EXPECT_EQ(none.result(), "");
}

TEST(Beeps, GoToTheSink) {
    struct Counter : BeepSink {
        std::vector<std::pair<unsigned, unsigned>> tones;
        void tone(unsigned hz, unsigned ms) override { tones.push_back({hz, ms}); }
    } sink;
    SetBeepSink(&sink);
    beepLow();
    beepAlert();
    beepHigh();
    // The sink is a local object, so it has to be taken out before the test returns and its
    // pointer goes stale.
    SetBeepSink(nullptr);
    EXPECT_EQ(sink.tones, (std::vector<std::pair<unsigned, unsigned>>{
                              {250, 150}, {2500, 150}, {1000, 100}, {2500, 150}, {1300, 220}}));
}

TEST(AudioIndex, LinesRoundTrip) {
    struct Case {
        const char *talker;
        unsigned room;
        const char *line;
    };
    // The talker column holds ten characters: a longer name is cut, a shorter one padded, and one
    // blank follows. TWELVECHARSX thus comes back as TWELVECHAR.
    const Case cases[] = {
        {"TWELVECHARSX", 1, "@0010203.045 01002003 TWELVECHAR 1\n"},
        {"EGO", 123, "@0010203.045 01002003 EGO        123\n"},
    };
    for (auto &c : cases) {
        std::string line = AudioIndexLine("@0010203.045", *WorkKey(1, 2, 3), c.talker, c.room);
        EXPECT_EQ(line, c.line);
        std::vector<AudioIndexEntry> got;
        std::string err;
        // The added line ends put a blank line before and after the entry, and both must be
        // skipped without an error.
        ASSERT_TRUE(ParseAudioIndex("\n" + line + "\r\n", "QOAUDFIL.IDX", got, err)) << err;
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].audioName, "@0010203.045");
        EXPECT_EQ(got[0].workKey, "01002003");
        EXPECT_EQ(got[0].talker, std::string(c.talker).substr(0, 10));
        EXPECT_EQ(got[0].room, std::to_string(c.room));
    }
    std::string lf = "@0010203.045 01002003 EGO        1\n@0020203.045 01002004 EGO        2\n";
    std::string crlf = "@0010203.045 01002003 EGO        1\r\n@0020203.045 01002004 EGO        2\r\n";
    std::vector<AudioIndexEntry> a, b;
    std::string err;
    ASSERT_TRUE(ParseAudioIndex(lf, "X", a, err));
    ASSERT_TRUE(ParseAudioIndex(crlf, "X", b, err));
    ASSERT_EQ(a.size(), 2u);
    // The same two entries must result from either kind of line end; a CR left on the room number
    // would show up here.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].workKey + a[i].room, b[i].workKey + b[i].room);
    EXPECT_EQ(SyncName("@0010203.045"), "#0010203.045");
}

TEST(AudioIndex, BadLinesStopTheRead) {
    const char *bad[] = {
        "@0010203.045 01002003 EGO\n",          // a field short
        "../../etc/x 01002003 EGO 1\n",         // not an audio name
        "@0010203.045 0100/003 EGO 1\n",        // key unfit for a file name
        "@0010203.045 01002003 EGO 1 extra\n",  // a field too many
        "@0010203.045 01002003 EGO 1x\n",       // room not a number
    };
    for (const char *line : bad) {
        std::vector<AudioIndexEntry> got;
        std::string err;
        EXPECT_FALSE(ParseAudioIndex(line, "QOAUDFIL.IDX", got, err)) << line;
        std::string l(line);
        // The error text repeats the line without its line end, so the final \n is removed before
        // comparing.
        l.pop_back();
        EXPECT_EQ(err, "\aInvalid line in QOAUDFIL.IDX: " + l + "\n");
    }
}

TEST(AudioIndex, WorkKeysStayUniqueAndRefuseOverflow) {
    WorkKeys keys;
    std::set<std::string> seen;
    // The second argument repeats every 300 calls, so it can't keep the keys apart by itself. The
    // counter has three base-36 digits, 36 * 36 * 36 = 46656 values, and this loop uses them all.
    for (unsigned i = 0; i < 46656; ++i) {
        auto k = keys.next(99, i % 300);
        ASSERT_TRUE(k);
        ASSERT_TRUE(seen.insert(*k).second);
    }
    EXPECT_FALSE(keys.next(99, 1));  // the run counter has no digits left
    // A key is two base-36 digits and then twice three, so its parts end at 1295 and 46655. One
    // more in a part gives no key instead of a longer or wrapped one.
    EXPECT_FALSE(WorkKey(1296, 0, 0));
    EXPECT_FALSE(WorkKey(0, 0, 46656));
    EXPECT_EQ(*WorkKey(1295, 46655, 46655), "ZZZZZZZZ");

    ScratchDir dir;
    AudioIndexWriter w;
    w.add("@0010203.045", "01002003", "EGO", 1);
    ASSERT_TRUE(w.commit(kAudioIndexName));
    std::vector<AudioIndexEntry> got;
    std::string err;
    // The lower-case name must find the file just written, as on DOS; a name that doesn't exist
    // makes the read return false.
    ASSERT_TRUE(ReadAudioIndex("qoaudfil.idx", got, err)) << err;
    EXPECT_EQ(got.size(), 1u);
    EXPECT_FALSE(ReadAudioIndex("none.idx", got, err));
}
