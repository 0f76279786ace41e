/*
 * Checks how command lines are split into flags, help requests and file arguments, and how file
 * lists are matched and edited. A recording subclass notes each callback and passes on to the base
 * class what it does not handle, so a test can compare the order of calls as well as the result,
 * the files found and the text on both output streams. Most tests are tables: each row gets a
 * fresh parser, and a program name is put in front of its words because parsing starts at the
 * second one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/dos_fixture.h"
#include "support/argparse.h"

namespace {

// Records the calls the parser makes. Accepts the flags 'a', 'b', 'v' (the
// rest of the word is its value), 'n' (the next word is its value) and 'q'
// (rejected without an error).
class Recorder : public qel::support::ArgParser {
public:
    Recorder() : ArgParser("TOOL", "Test tool", 2010, "Jan 5 1993", "the author", "qelkit developers") {}
    // The cursor points at the current letter of the run. Returning 1 lets parsing go on, and
    // returning 0 stops it, with an error message only if the error flag is set. Letters not
    // handled here go to the base class, which shows the usage for h, ? and unknown ones.
    int DoFlag(const char **cursor, int *errorFlag) override {
        char c = **cursor;
        calls.push_back(std::string("flag ") + c);
        if (c == 'a' || c == 'b') return 1;
        if (c == 'v') {
            value = *cursor + 1;
            *cursor += std::char_traits<char>::length(*cursor) - 1;
            return 1;
        }
        if (c == 'n') {
            const char *next = TakeNextWord();
            value = next ? next : "(none)";
            return 1;
        }
        if (c == 'q') return 0;
        return ArgParser::DoFlag(cursor, errorFlag);
    }
    // The base call is what looks up the word and fills the file list; without it the tests would
    // see calls but no files.
    int DoArg(const char *word, int *errorFlag, const char *ext) override {
        calls.push_back(std::string("arg ") + word);
        return ArgParser::DoArg(word, errorFlag, ext);
    }
    void Usage() override {
        calls.push_back("usage");
        ArgParser::Usage();
    }
    std::vector<std::string> calls;
    std::string value;
};

// An empty subclass gives these tests a suite name of their own on the shared folder fixture.
class Parse : public DosFolder {};

TEST_F(Parse, WalksFlagsAndArguments) {
    // The names include an extension in capitals, a hidden file and a directory ending in .p56.
    // The pattern *.p56 must find the first and leave out the other two, and must not descend into
    // sub.
    Make("pic.p56");
    Make("pic.bmp");
    Make("Other.P56");
    Make("sub/deep.p56");
    Make(".hidden.p56");
    MakeDir("dir.p56");
    struct Case {
        std::vector<const char *> argv;
        int result;
        std::vector<std::string> calls;
        std::vector<std::string> files;
        std::string errorText;  // the end of stderr
        bool help = false;      // banner and usage on stdout instead
    };
    const std::string usage = "Usage: TOOL\n";
    // The default extension is added to a word without one, so pic finds pic.p56 and not pic.bmp.
    // A word that matches nothing, such as none, adds no file but is not an error. For SUB\* the
    // directory stays as typed while the file name comes from the disk.
    const Case cases[] = {
        {{"-ab"}, 1, {"flag a", "flag b"}, {}, ""},
        {{"/a"}, 1, {"flag a"}, {}, ""},
        // Help is answered before any other word is looked at.
        {{"-?"}, 0, {"usage"}, {}, "", true},
        {{"-a", "/?"}, 0, {"usage"}, {}, "", true},
        {{"-h", "-a"}, 0, {"usage"}, {}, "", true},
        {{"pic", "/h"}, 0, {"usage"}, {}, "", true},
        // A help letter inside a run shows the usage when it is reached.
        {{"-ah"}, 0, {"flag a", "flag h", "usage"}, {}, "", true},
        {{"-az"}, 0, {"flag a", "flag z", "usage"}, {}, usage + "Unknown flag: 'z'\n"},
        {{"-q"}, 0, {"flag q"}, {}, ""},  // rejected, no error flag: no message
        {{"-vfast", "-a"}, 1, {"flag v", "flag a"}, {}, ""},
        {{"pic"}, 1, {"arg pic"}, {"pic.p56"}, ""},
        {{"pic.bmp"}, 1, {"arg pic.bmp"}, {"pic.bmp"}, ""},
        {{"none"}, 1, {"arg none"}, {}, ""},
        {{"*.p56"}, 1, {"arg *.p56"}, {"Other.P56", "pic.p56"}, ""},
        {{"SUB\\*"}, 1, {"arg SUB\\*"}, {"SUB\\deep.p56"}, ""},
    };
    for (const Case &c : cases) {
        Recorder r;
        std::vector<const char *> argv = {"tool"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = r.Parse(static_cast<int>(argv.size()), argv.data(), "p56");
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        std::string label = c.argv.empty() ? "" : c.argv[0];
        EXPECT_EQ(result, c.result) << label;
        EXPECT_EQ(r.calls, c.calls) << label;
        std::vector<std::string> files;
        for (void *p = r.files.first(); p; p = r.files.next()) files.push_back(static_cast<const char *>(p));
        EXPECT_EQ(files, c.files) << label;
        const std::string banner = "TOOL 2.010  Test tool, by the author.\nCopyright qelkit developers, Jan 5 1993.\n";
        EXPECT_EQ(r.HelpShown(), c.help) << label;
        // A single recorded call means a help word was found in advance, so banner and usage both
        // go to stdout. In "-ah" the help letter is met during parsing, when the banner has
        // already gone to stderr, so just the usage is on stdout.
        if (c.help && c.calls.size() == 1) {
            EXPECT_EQ(out, banner + usage) << label;
            EXPECT_EQ(err, "") << label;
        } else if (c.help) {
            EXPECT_EQ(out, usage) << label;
            EXPECT_EQ(err, banner) << label;
        } else {
            EXPECT_EQ(out, "") << label;
            EXPECT_EQ(err, banner + c.errorText) << label;
        }
    }
}

// A word starting with '/' that holds another '/' is a host path.
TEST_F(Parse, AbsolutePathIsAFileArgument) {
    std::string file = Make("art/hero.v56");
    qel::dos::DriveTable t;
    // With drive C mapped to the host's root, a full host path can be looked up, and it comes back
    // unchanged as the file's name.
    t.Map('C', "/");
    t.AdoptHostCwd("/");
    qel::dos::SetDrives(t);
    Recorder r;
    const char *argv[] = {"tool", file.c_str()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.Parse(2, argv), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"arg " + file}));
    ASSERT_EQ(r.files.count(), 1);
    EXPECT_EQ(std::string(r.files.name(0)), file);
}

// The one rule every program's command line follows: which words are
// runs of flag letters and which are arguments.
TEST(ArgParser, FlagWordRule) {
    struct Case {
        std::vector<const char *> argv;
        std::vector<std::string> calls;
        std::string value = "";  // of -n
    };
    const Case cases[] = {
        {{"-a"}, {"flag a"}},
        {{"/a"}, {"flag a"}},
        {{"/ab"}, {"flag a", "flag b"}},
        {{"-a/b"}, {"flag a", "flag /", "usage"}},  // '-' always starts flags
        {{"/a/b"}, {"arg /a/b"}},                   // a host path
        {{"/a\\b"}, {"arg /a\\b"}},                 // a path with a DOS separator
        {{"//a"}, {"arg //a"}},                     // how to name a file at the root
        {{"-"}, {"arg -"}},
        {{"/"}, {"arg /"}},
        {{"--", "-a", "/b", "-h"}, {"arg -a", "arg /b", "arg -h"}},  // "--" ends the flags
        {{"-a", "--", "--"}, {"flag a", "arg --"}},
        {{"-?x"}, {"flag ?", "usage"}},                    // not a help word: a run that reaches '?'
        {{"-n", "-b", "-a"}, {"flag n", "flag a"}, "-b"},  // -b is the value of -n
        {{"-na", "/b"}, {"flag n", "flag a"}, "/b"},
    };
    for (const Case &c : cases) {
        Recorder r;
        std::vector<const char *> argv = {"tool"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r.Parse(static_cast<int>(argv.size()), argv.data());
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.calls, c.calls) << c.argv[0];
        EXPECT_EQ(r.value, c.value) << c.argv[0];
    }
    Recorder last;
    const char *argv[] = {"tool", "-n"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(last.Parse(2, argv), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(last.value, "(none)");  // no word left: null
    struct Word {
        const char *word;
        bool help, flags;
    };
    // A help word is exactly two characters and its letter is lower case, so -H and -hh are
    // ordinary flag words. A second slash turns /?/ into a path, and a lone dash is an argument.
    const Word words[] = {{"-h", true, true},  {"-?", true, true},   {"/h", true, true},    {"/?", true, true},
                          {"-H", false, true}, {"-hh", false, true}, {"/?/", false, false}, {"h", false, false},
                          {"?", false, false}, {"-", false, false},  {"", false, false}};
    for (const Word &w : words) {
        EXPECT_EQ(qel::support::ArgParser::IsHelpWord(w.word), w.help) << w.word;
        EXPECT_EQ(qel::support::ArgParser::IsFlagWord(w.word), w.flags) << w.word;
    }
}

TEST(ArgParser, VersionTextAndAbout) {
    struct Case {
        long version;
        const char *text;
    };
    // The version is in thousandths with three digits kept: 303 gives 0.303. For -5 the whole part
    // is 0, so the sign has to be written separately. 65536 + 1500 loses its high bits and reads
    // as 1500.
    const Case cases[] = {{2010, "2.010"}, {5, "0.005"},      {303, "0.303"},         {0, "0.000"},
                          {-5, "-0.005"},  {32767, "32.767"}, {65536 + 1500, "1.500"}};  // the low 16 bits are kept
    for (const Case &c : cases) {
        qel::support::ArgParser p("P", "T", c.version, "D", "A", "O");
        EXPECT_STREQ(p.versionText, c.text) << c.version;
    }
    qel::support::ArgParser p("QODUMP", "Dump", 1002, "today", "someone", "owner");
    EXPECT_STREQ(p.AboutText(), "\nQODUMP 1.002\n\nby\n\nsomeone\n\n");
    EXPECT_EQ(p.Run(), 0);
}

TEST(ArgParser, ErrorTextIsBounded) {
    qel::support::ArgParser p("P", "T", 1, "D", "A", "O");
    std::string huge(5000, 'w');
    testing::internal::CaptureStderr();
    p.Error("Error in command : '%s'\n", huge.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    const std::string usage = "Usage: P\n";
    // The limit of 99 applies to the formatted message, not to the usage before it. The fixed
    // start takes 20 characters, which leaves room for 79 of the 5000 letters and none for the
    // closing quote or newline.
    ASSERT_EQ(err.size(), usage.size() + 99);
    EXPECT_EQ(err.substr(usage.size()), "Error in command : '" + std::string(99 - 20, 'w'));
}

using FileLists = DosFolder;

TEST_F(FileLists, RemoveComparesFullPaths) {
    Make("work/a.c56");
    Make("work/b.c56");
    qel::dos::DriveTable t = qel::dos::Drives();
    // Makes a bare a.c56 mean C:\WORK\a.c56, so remove can match it against the full names in the
    // list.
    t.SetCurrentDir('C', "\\WORK");
    qel::dos::SetDrives(t);
    qel::support::FileList list("C:\\WORK\\*.C56");
    ASSERT_EQ(list.count(), 2);
    EXPECT_STREQ(list.name(0), "C:\\WORK\\a.c56");
    EXPECT_EQ(list.remove("x.c56"), 0);
    EXPECT_EQ(list.remove("a.c56"), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_STREQ(list.name(0), "C:\\WORK\\b.c56");
    // Assigning replaces the contents: the count is 2, not 1 + 2, and the names carry no directory
    // because the pattern had none.
    list.assign("*.c56");
    EXPECT_EQ(list.count(), 2);
    EXPECT_STREQ(list.name(0), "a.c56");
    const char *argv[] = {"tool", "a.c56", "none", "b.*"};
    qel::support::FileList fromArgs(4, argv);
    EXPECT_EQ(fromArgs.count(), 2);
}

}  // namespace
