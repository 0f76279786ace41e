/*
 * Drives File through real files in a scratch folder and checks bytes, end-of-file state and
 * recorded errors. Numbers are written, compared with the exact file contents and read back. The
 * first error sticks to a File until it is cleared, so a test that provokes one compares its text
 * and normally clears it before the object goes. The death tests at the end show what happens
 * otherwise: the program stops with that text and exit code 1.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "art/file.h"
#include "art/palette.h"
#include "art_test.h"
#include "dos/faults.h"

namespace qel::art {
namespace {

using testing::ArtFolder;
using Bytes = std::vector<uint8_t>;

class FileTest : public ArtFolder {};

TEST_F(FileTest, NumberFormsWriteExactBytesAndReadBack) {
    struct Case {
        const char *what;
        std::function<void(File &)> write;
        Bytes bytes;
        std::function<uint32_t(File &)> read;
        // The forms with 68 put the high byte first, the plain ones the low byte: 0x01020304 is
        // stored as 1 2 3 4 or as 4 3 2 1. Signed results are widened to 32 bits, so -2 must come
        // back as 0xFFFFFFFE; a reader that lost the sign would give 0xFFFE.
        uint32_t value;
    };
    const std::vector<Case> cases = {
        {"Write68 long",
         [](File &f) { f.Write68U32(0x01020304); },
         {1, 2, 3, 4},
         [](File &f) { return f.Read68U32(); },
         0x01020304},
        {"Write long",
         [](File &f) { f.WriteU32(0x01020304); },
         {4, 3, 2, 1},
         [](File &f) { return f.ReadU32(); },
         0x01020304},
        {"Write68 int",
         [](File &f) { f.Write68S16(-2); },
         {0xFF, 0xFE},
         [](File &f) { return static_cast<uint32_t>(f.Read68S16()); },
         static_cast<uint32_t>(-2)},
        {"Write68 unsigned",
         [](File &f) { f.Write68U16(0xABCD); },
         {0xAB, 0xCD},
         [](File &f) { return uint32_t{f.Read68U16()}; },
         0xABCD},
        {"Write int",
         [](File &f) { f.WriteS16(-2); },
         {0xFE, 0xFF},
         [](File &f) { return static_cast<uint32_t>(f.ReadS16()); },
         static_cast<uint32_t>(-2)},
        {"Write unsigned",
         [](File &f) { f.WriteU16(0xABCD); },
         {0xCD, 0xAB},
         [](File &f) { return uint32_t{f.ReadU16()}; },
         0xABCD},
        {"WriteCh", [](File &f) { f.WriteCh(0x7F); }, {0x7F}, [](File &f) { return uint32_t{f.ReadCh()}; }, 0x7F},
        {"Write string",
         [](File &f) { f.Write("ab"); },
         {'a', 'b'},
         [](File &f) { return uint32_t{f.Read68U16()}; },
         0x6162},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The writer lives in its own scope, so it is gone and its file finished before the
            // bytes are read from disk.
            File f;
            ASSERT_EQ(f.Create("num.bin"), 0);
            c.write(f);
            EXPECT_EQ(f.Tell(), static_cast<long>(c.bytes.size()));
        }
        EXPECT_EQ(FileBytes("num.bin"), c.bytes);
        File f;
        ASSERT_EQ(f.Open("num.bin"), 0);
        EXPECT_EQ(c.read(f), c.value);
        // Eof is already 1 once the last byte is taken; no failing read is needed to find the end.
        EXPECT_EQ(f.Eof(), 1);
        EXPECT_EQ(f.error.Test(), 0);
    }
}

TEST_F(FileTest, FirstErrorWinsAndAFailedSaveKeepsTheOldFile) {
    Make("keep.pal", "old contents");
    File f;
    ASSERT_EQ(f.Create("keep.pal"), 0);
    dos::Faults().diskFullAfter = 2;
    f.WriteU32(0x11223344);
    EXPECT_STREQ(f.error.str, kWriteDiskFull);
    f.Seek(0);
    f.Read(nullptr, 0);
    uint8_t b[8];
    f.Read(b, 8);  // a short read now: the first error stays
    EXPECT_STREQ(f.error.str, kWriteDiskFull);
    // The fault is lifted before Close, so what keeps the old contents is the recorded write error
    // and not a second failure while closing.
    dos::ResetFaults();
    f.Close();
    f.error.Clear();
    EXPECT_EQ(Slurp("keep.pal"), "old contents");
    EXPECT_EQ(EntryCount(), 1u);  // no temporary file left behind
}

TEST_F(FileTest, OpenFailuresAndReadOnlyFiles) {
    {
        File f;
        EXPECT_EQ(f.Open("missing.v56"), 1);
        EXPECT_STREQ(f.error.str, "No such file or directory");
        f.error.Clear();
    }
    MakeDir("folder.pal");
    {
        File f;
        EXPECT_EQ(f.Open("folder.pal"), 1);
        EXPECT_STREQ(f.error.str, "Permission denied");
        f.error.Clear();
    }
    Make("shared.pal", "ab");
    ASSERT_EQ(chmod(Host("shared.pal").c_str(), 0444), 0);
    {
        SCOPED_TRACE("a read-only file is opened for reading");
        File f;
        ASSERT_EQ(f.Open("shared.pal"), 0);
        EXPECT_EQ(f.ReadCh(), 'a');
        EXPECT_EQ(f.error.Test(), 0);
    }
    {
        SCOPED_TRACE("and refused as a target");
        File f;
        EXPECT_EQ(f.Create("shared.pal"), 1);
        EXPECT_STREQ(f.error.str, "Permission denied");
        f.error.Clear();
    }
}

TEST_F(FileTest, ShortReadAtTheEndIsReportedByTheLoader) {
    Make("short.bin", std::string("\x01\x02", 2));
    {
        File f;
        ASSERT_EQ(f.Open("short.bin"), 0);
        EXPECT_EQ(f.ReadU32(), 0x0201u);  // the missing bytes read as 0
        EXPECT_STREQ(f.error.str, kReadEof);
        f.error.Clear();
    }
    // A single-palette file cut inside its record.
    Put("cut.pal", {0x8B, 0x80, 0, 0, 0, 1, 30, 0, 's', 'y'});
    PaletteB p;
    // Two bytes are left after the eight-byte head, too few for the record, and Load hands back
    // the text of the read error.
    EXPECT_STREQ(p.Load("cut.pal"), kReadEof);
}

TEST_F(FileTest, AThrowingFatalHookEndsTheOperationOnce) {
    // A file whose error is still recorded goes while a hook's throw is
    // already ending the failed operation: the throw reaches the caller
    // (the file does not report a second time and end the program; the
    // death test below shows the report when no throw is in flight).
    Make("short.bin", std::string("\x01", 1));
    try {
        File f;
        ASSERT_EQ(f.Open("short.bin"), 0);
        f.ReadU32();
        ASSERT_TRUE(f.error.Test());
        // The throw destroys f on the way to the catch block while its read error is still set.
        Fatal("LzwDecode::DecodeStr - Error during code expansion");
    } catch (const testing::FatalStop &s) {
        EXPECT_EQ(s.text, "LzwDecode::DecodeStr - Error during code expansion");
    }
}

TEST(FileDeathTest, AnUnclearedErrorEndsTheProgramWithItsText) {
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            File f;
            f.error.Set("Write failure - Disk Full");
        },
        ::testing::ExitedWithCode(1), "Write failure - Disk Full");
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            Fatal("LzEncode Constr", 1);
        },
        ::testing::ExitedWithCode(1), "LzEncode Constr  -  Out of memory!");
}

}  // namespace
}  // namespace qel::art
