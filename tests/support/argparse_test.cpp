#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/dos_fixture.h"
#include "support/argparse.h"

namespace {

// Records the calls the parser makes. Accepts the flags 'a', 'b', 'v' (the
// rest of the word is its value) and 'q' (rejected without an error).
class Recorder : public qel::support::ArgParser {
public:
    Recorder() : ArgParser("TOOL", "Test tool", 2010, "Jan 5 1993", "the author", "qelkit developers") {}
    int DoFlag(const char **cursor, int *errorFlag) override {
        char c = **cursor;
        calls.push_back(std::string("flag ") + c);
        if (c == 'a' || c == 'b') return 1;
        if (c == 'v') {
            value = *cursor + 1;
            *cursor += std::char_traits<char>::length(*cursor) - 1;
            return 1;
        }
        if (c == 'q') return 0;
        return ArgParser::DoFlag(cursor, errorFlag);
    }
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

class Parse : public DosFolder {};

TEST_F(Parse, WalksFlagsAndArguments) {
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
    };
    const std::string usage = "Usage: TOOL\n";
    const Case cases[] = {
        {{"-ab"}, 1, {"flag a", "flag b"}, {}, ""},
        {{"-"}, 1, {}, {}, ""},
        {{"/a"}, 1, {"flag a"}, {}, ""},
        {{"-?"}, 0, {"flag ?", "usage"}, {}, usage},
        {{"-h", "-a"}, 0, {"flag h", "usage"}, {}, usage},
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
        testing::internal::CaptureStderr();
        int result = r.Parse(static_cast<int>(argv.size()), argv.data(), "p56");
        std::string err = testing::internal::GetCapturedStderr();
        std::string label = c.argv.empty() ? "" : c.argv[0];
        EXPECT_EQ(result, c.result) << label;
        EXPECT_EQ(r.calls, c.calls) << label;
        std::vector<std::string> files;
        for (void *p = r.files.first(); p; p = r.files.next()) files.push_back(static_cast<const char *>(p));
        EXPECT_EQ(files, c.files) << label;
        const std::string banner = "TOOL 2.010  Test tool, by the author.\nCopyright qelkit developers, Jan 5 1993.\n";
        EXPECT_EQ(err, banner + c.errorText) << label;
    }
}

// A word starting with '/' that holds another '/' is a host path.
TEST_F(Parse, AbsolutePathIsAFileArgument) {
    std::string file = Make("art/hero.v56");
    qel::dos::DriveTable t;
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

TEST(ArgParser, VersionTextAndAbout) {
    struct Case {
        long version;
        const char *text;
    };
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
    ASSERT_EQ(err.size(), usage.size() + 99);
    EXPECT_EQ(err.substr(usage.size()), "Error in command : '" + std::string(99 - 20, 'w'));
}

using FileLists = DosFolder;

TEST_F(FileLists, RemoveComparesFullPaths) {
    Make("work/a.c56");
    Make("work/b.c56");
    qel::dos::DriveTable t = qel::dos::Drives();
    t.SetCurrentDir('C', "\\WORK");
    qel::dos::SetDrives(t);
    qel::support::FileList list("C:\\WORK\\*.C56");
    ASSERT_EQ(list.count(), 2);
    EXPECT_STREQ(list.name(0), "C:\\WORK\\a.c56");
    EXPECT_EQ(list.remove("x.c56"), 0);
    EXPECT_EQ(list.remove("a.c56"), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_STREQ(list.name(0), "C:\\WORK\\b.c56");
    list.assign("*.c56");
    EXPECT_EQ(list.count(), 2);
    EXPECT_STREQ(list.name(0), "a.c56");
    const char *argv[] = {"tool", "a.c56", "none", "b.*"};
    qel::support::FileList fromArgs(4, argv);
    EXPECT_EQ(fromArgs.count(), 2);
}

}  // namespace
