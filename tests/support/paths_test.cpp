/*
 * Checks the helpers that turn DOS path text into full, cleaned or shortened names, the raw
 * transfers beneath them, and the reading and writing of NUL-ended strings in a stream. The
 * fixture tests run against a host folder seen as DOS drives; the text-only ones need no drive at
 * all. Most tests walk a table of inputs and expected results, and print the input when a row
 * fails. The drive table and the write faults are state outside the test bodies, so a test sets
 * them before the calls that depend on them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dos/faults.h"
#include "dos/file.h"
#include "fixtures/dos_fixture.h"
#include "support/paths.h"

namespace {

using Paths = DosFolder;

TEST_F(Paths, FullAndCleanPaths) {
    // This is a copy, so the mapping of D and the two current directories take effect only when
    // SetDrives puts the table back.
    qel::dos::DriveTable t = qel::dos::Drives();
    t.Map('D', root_);
    t.SetCurrentDir('C', "\\WORK\\SUB");
    t.SetCurrentDir('D', "\\ART");
    qel::dos::SetDrives(t);
    struct Case {
        const char *in;
        const char *full;
    };
    // Relative names start from the current directory of their own drive: "..\X.C56" drops SUB
    // from C:\WORK\SUB, while "d:pic.p56" starts from \ART on D. Forward slashes and lower case
    // come out as backslashes and capitals.
    const Case cases[] = {
        {"..\\X.C56", "C:\\WORK\\X.C56"},
        {"a.c56", "C:\\WORK\\SUB\\A.C56"},
        {"\\A\\.\\B\\..\\C", "C:\\A\\C"},
        {"c:/work/./x.c56", "C:\\WORK\\X.C56"},
        {"d:pic.p56", "D:\\ART\\PIC.P56"},
        {"D:\\..\\..\\x", "D:\\X"},  // ".." at the root stays at the root
        {"c:\\", "C:\\"},
        {"..\\..\\..\\..", "C:\\"},
    };
    for (const Case &c : cases) {
        std::string out = "unchanged";
        ASSERT_TRUE(qel::support::FullPath(out, c.in)) << c.in;
        EXPECT_EQ(out, c.full) << c.in;
    }
    // The one-argument form reads the name from the string it then overwrites with the result.
    std::string same = "x.c56";
    ASSERT_TRUE(qel::support::FullPath(same));
    EXPECT_EQ(same, "C:\\WORK\\SUB\\X.C56");
    // A refused name must leave the output as it was, so a caller may still use the old value
    // after a false return.
    std::string keep = "unchanged";
    EXPECT_FALSE(qel::support::FullPath(keep, "q:\\x"));
    EXPECT_EQ(keep, "unchanged");

    struct Clean {
        const char *in;
        const char *out;
    };
    // CleanPath works on the text alone, with no current directory to lean on. In "A\..\..\B" the
    // first ".." cancels A and the second has nothing left to cancel, so it stays; after "C:\" it
    // is dropped, since nothing lies above a root. A trailing backslash is kept.
    const Clean cleans[] = {
        {"\\A\\.\\B\\..\\C", "\\A\\C"}, {"C:\\.\\..\\A", "C:\\A"}, {"..\\A", "..\\A"},  // nothing before it: it stays
        {"A\\..\\..\\B", "..\\B"},      {"A\\B\\..\\..", ""},      {"C:\\A\\B\\", "C:\\A\\B\\"}, {"\\", "\\"},
    };
    for (const Clean &c : cleans) {
        std::string out;
        qel::support::CleanPath(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(PathText, ShortenAndBackslash) {
    struct Case {
        const char *in;
        int width;
        const char *out;
    };
    // The full path is 25 characters, so width 25 leaves it whole. At 21, "C:\...\THREE\FILE.C56"
    // fits exactly; at 18 THREE must go too, leaving 15. The width is not a hard limit when there
    // are directories to drop: the VERYLONGNAME row gives 23 characters for a width of 10.
    const Case cases[] = {
        {"C:\\ONE\\TWO\\THREE\\FILE.C56", 18, "C:\\...\\FILE.C56"},
        {"C:\\ONE\\TWO\\THREE\\FILE.C56", 21, "C:\\...\\THREE\\FILE.C56"},
        {"C:\\ONE\\TWO\\THREE\\FILE.C56", 25, "C:\\ONE\\TWO\\THREE\\FILE.C56"},
        {"C:\\ONE\\TWO\\VERYLONGNAME.C56", 10, "C:\\...\\VERYLONGNAME.C56"},  // the last name alone
        {"NOBACKSLASHATALL.TXT", 8, "NOBACKSL"},                              // cut to the width
        {"", 5, ""},
    };
    for (const Case &c : cases) {
        std::string out;
        qel::support::ShortenPath(out, c.in, c.width);
        EXPECT_EQ(out, c.out) << c.in << " @" << c.width;
    }
    struct Slash {
        const char *in;
        const char *out;
    };
    // "C:" and "" stay as they are because a backslash would change their meaning, from a current
    // directory to the root.
    const Slash slashes[] = {{"C:", "C:"}, {"C:\\", "C:\\"}, {"C:\\WORK", "C:\\WORK\\"}, {"", ""}};
    for (const Slash &s : slashes) {
        std::string p = s.in;
        qel::support::AddBackslash(p);
        EXPECT_EQ(p, s.out) << s.in;
    }
}

// The names the path helpers make are ones the DOS layer finds, and its
// raw transfers are the ones the helpers' callers use.
TEST_F(Paths, NamesExistThroughTheDosLayerAndRawTransfersReportFailure) {
    // The host name has mixed case and the lookups use other cases, so finding it shows that case
    // is ignored. The relative names count on the root being the current directory here.
    Make("Game/Resource.Map", "12345");
    EXPECT_TRUE(qel::dos::Exists("C:\\GAME\\RESOURCE.MAP"));
    EXPECT_TRUE(qel::dos::Exists("game"));
    EXPECT_FALSE(qel::dos::Exists("game\\none"));
    std::string full;
    ASSERT_TRUE(qel::support::FullPath(full, "game\\.\\resource.map"));
    EXPECT_TRUE(qel::dos::Exists(full)) << full;

    int fd = ::open(Host("out.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qel::dos::Write(fd, "abcdef", 6), 6);
    // The fault is set by ordinal: one more than the writes seen so far means the very next write
    // fails.
    qel::dos::Faults().failWriteAt = qel::dos::Faults().writesSeen + 1;
    EXPECT_EQ(qel::dos::Write(fd, "gh", 2), -1);
    qel::dos::ResetFaults();
    // The writes left the file position at the end. Reading from the start then gives 6 of the 16
    // bytes asked for, which also shows that the failed write of "gh" added nothing.
    lseek(fd, 0, SEEK_SET);
    char buf[16] = {};
    EXPECT_EQ(qel::dos::Read(fd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(qel::dos::Read(fd, buf, sizeof buf), 0);
    close(fd);
    EXPECT_EQ(qel::dos::Read(-1, buf, 4), -1);
}

TEST(StreamStrings, RoundTrip) {
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qel::support::WriteString("first", f), 1);
    EXPECT_EQ(qel::support::WriteString("", f), 1);
    // A null pointer is stored like an empty string, so a reader cannot tell the two apart.
    EXPECT_EQ(qel::support::WriteString(nullptr, f), 1);
    EXPECT_EQ(qel::support::WriteString("0123456789", f), 1);
    std::fputs("tail", f);  // no NUL before the end
    std::rewind(f);
    // Eight bytes hold seven characters and the NUL. "0123456789" therefore takes two reads,
    // "0123456" and "789", both returning 1, so a result of 1 does not prove that a whole string
    // was read.
    char buf[8];
    EXPECT_EQ(qel::support::ReadString(buf, sizeof buf, f), 1);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(qel::support::ReadString(buf, sizeof buf, f), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(qel::support::ReadString(buf, sizeof buf, f), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(qel::support::ReadString(buf, sizeof buf, f), 1);  // the buffer filled
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(qel::support::ReadString(buf, sizeof buf, f), 1);
    EXPECT_STREQ(buf, "789");
    // The result is 0 because no NUL came before the end, yet the characters read so far are still
    // in the buffer and terminated.
    EXPECT_EQ(qel::support::ReadString(buf, sizeof buf, f), 0);  // end of file
    EXPECT_STREQ(buf, "tail");
    std::fclose(f);
}

}  // namespace
