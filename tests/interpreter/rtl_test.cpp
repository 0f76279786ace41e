/*
 * Checks the runtime routines for formatting, numbers, strings, character classes, file handles
 * and console output against expected values. Several tests loop over a table of cases and stream
 * the input, so a failure names its row. The file tests work on real files in /tmp: they take a
 * path, go through the handle routines under test, and unlink the path at the end. One of them
 * also sets a fault plan, state that outlives a single call and has to be reset before the file is
 * read back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "dos/faults.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/format.h"
#include "runtime/strings.h"

using namespace qel::interp::rtl;

TEST(Formatter, Conversions) {
    struct Case {
        const char *fmt;
        std::vector<FmtArg> args;
        const char *want;
    };
    // Arguments are 16-bit words. %X and %U take two of them, low word first, so {0x5678, 0x1234}
    // prints 12345678 and {0, 1} prints 65536. Centring puts the odd space on the right: "ab" in 5
    // columns gets 1 space before and 2 after. The zero flag counts only for right justification,
    // and %c uses the low byte, so 0x141 prints A.
    const Case cases[] = {
        {"%5d", {-42}, "  -42"},
        {"%-5d|", {-42}, "-42  |"},
        {"%=6s|", {"ab"}, "  ab  |"},
        {"%=5s|", {"ab"}, " ab  |"},
        {"%05u", {42}, "00042"},
        {"%-05u|", {42}, "42   |"},
        {"%=05u|", {42}, " 42  |"},
        {"%05d", {-42}, "00-42"},  // padding first, then the text at the right end
        {"%X", {0x5678, 0x1234}, "12345678"},
        {"%U", {0, 1}, "65536"},
        {"%x %x", {0xBEEF, 0}, "beef 0"},
        {"%d %u", {0x8000, 0x8000}, "-32768 32768"},
        {"100%%", {}, "100%"},
        {"%q", {}, "q"},
        {"%-5q|", {}, "q|"},  // an unknown letter drops width and justification
        {"%c%c", {0x141, 'b'}, "Ab"},
        {"%3s|", {"abcdef"}, "abcdef|"},
        {"%8s|", {"abc"}, "     abc|"},
        {"%s and %d", {"x", 7}, "x and 7"},
        {"tail %", {}, "tail "},
        {"%d", {}, "0"},  // missing arguments read as 0
    };
    for (const auto &c : cases) EXPECT_EQ(Sprintf(c.fmt, c.args), c.want) << c.fmt;
}

TEST(Formatter, BoundedFormIsIdenticalOrTruncated) {
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(Snprintf(buf, sizeof buf, "%d-%s", {12, "ab"}), 5u);
    EXPECT_STREQ(buf, "12-ab");
    // The full result would be 17 spaces and then abc. Seven characters and the terminator fit, so
    // only spaces remain, and the return value counts what was stored, not what was wanted.
    EXPECT_EQ(Snprintf(buf, sizeof buf, "%20s", {"abc"}), 7u);
    EXPECT_STREQ(buf, "       ");
    // A size of 1 leaves room for the terminator alone.
    EXPECT_EQ(Snprintf(buf, 1, "xyz", {}), 0u);
    EXPECT_EQ(buf[0], 0);
}

TEST(Numbers, AtoiItoaUltoa) {
    struct A {
        const char *text;
        int16_t want;
    } atoi[] = {
        {"  $1F", 31}, {"$ff", 255},    {"-12x", -12}, {"x", 0},
        {"", 0},       {"\t\r\n 7", 7}, {"65536", 0},  {"40000", int16_t(40000 - 65536)},
        {"-$10", -16}, {"$", 0},
    };
    // Atoi skips leading white space, takes a sign before the $ of a hex number and stops at the
    // first character that does not fit. Values wrap to 16 bits: 65536 gives 0 and 40000 gives
    // -25536.
    for (const auto &c : atoi) EXPECT_EQ(Atoi(c.text), c.want) << c.text;
    struct I {
        int16_t v;
        int base;
        const char *want;
    } itoa[] = {{-32768, 10, "-32768"}, {32767, 10, "32767"}, {0, 10, "0"},
                {-1, 16, "-1"},         {255, 16, "ff"},      {5, 2, "101"}};
    // Base 16 keeps the sign too, so -1 is "-1" and not "ffff". -32768 has no positive 16-bit
    // counterpart, which makes it the edge case for any change to the negation.
    for (const auto &c : itoa) EXPECT_EQ(Itoa(c.v, c.base), c.want) << c.v;
    EXPECT_EQ(Ultoa(0xFFFFFFFFu, 10), "4294967295");
    EXPECT_EQ(Ultoa(35, 36), "z");
}

TEST(Strings, HostRoutines) {
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    // The limit counts characters without the terminator, unlike the C library's strncpy, which
    // would leave this copy unterminated.
    Strncpy(buf, "abcdef", 3);
    EXPECT_EQ(std::string(buf, 5), std::string("abc\0Z", 5)) << "4 bytes written, the 5th untouched";
    memset(buf, 'Z', sizeof buf);
    Strncpy(buf, "ab", 5);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0Z", 4)) << "no padding";

    char cat[6] = "ab";
    // Here the limit is the size of the whole buffer: 6 bytes hold 5 characters and the
    // terminator, so cde is added and fgh dropped. Appending to a full buffer changes nothing.
    Strbcat(cat, "cdefgh", sizeof cat);
    EXPECT_STREQ(cat, "abcde");
    Strbcat(cat, "x", sizeof cat);
    EXPECT_STREQ(cat, "abcde");

    char s[] = "AbC\x8E\x80z";
    Strlwr(s);
    EXPECT_STREQ(s, "abc\x84\x87z");
    char r[] = "abc";
    Reverse(r);
    EXPECT_STREQ(r, "cba");
    EXPECT_TRUE(IsPrintStr("Hello ~"));
    EXPECT_FALSE(IsPrintStr("tab\there"));
    EXPECT_FALSE(IsPrintStr("\x80"));
    EXPECT_FALSE(IsPrintStr(nullptr));
    EXPECT_TRUE(IsPrintStr(""));
}

TEST(Strings, NearRoutinesStayInTheSegment) {
    qel::interp::memory::RealModeMemory m(0x2000, 0x10);
    m.WriteString(0x3000, "abcdef");
    // The copy fills 0x4000 to 0x4002 and puts its terminator at 0x4003, so this marker is the
    // first byte that must survive.
    m.Wr8(0x4004, 'Z');
    NearStrncpy(m, 0x4000, 0x3000, 3);
    EXPECT_EQ(m.ReadString(0x4000), "abc");
    EXPECT_EQ(m.Rd8(0x4004), 'Z');
    // A copy that runs over the end of the segment wraps to its start.
    NearStrcpy(m, 0xFFFE, 0x3000);
    // The a went to 0xFFFE, so b is the segment's last byte and c lands at offset 0.
    EXPECT_EQ(m.Rd8(0xFFFF), 'b');
    EXPECT_EQ(m.Rd8(0x0000), 'c');
    m.WriteString(0x5000, "ab");
    NearStrbcat(m, 0x5000, 0x3000, 5);
    EXPECT_EQ(m.ReadString(0x5000), "abab");
    // "abab" and "abcdef" first differ at the third character, where a sorts before c.
    EXPECT_EQ(NearStrcmp(m, 0x5000, 0x3000), -1);
    m.WriteString(0x6000, "\x99X");
    NearStrlwr(m, 0x6000);
    EXPECT_EQ(m.ReadString(0x6000), "\x94x");
}

// Every byte against the character-set rules: ASCII letters, the eight
// accented capitals of 0x80-0xA5 with their lower-case forms, the lower
// ranges 0xA6-0xEE, and nothing else.
TEST(CharClasses, GoldenTableOfAllBytes) {
    // The mapping runs one way. ToLower follows it, but ToUpper changes ASCII letters only, so
    // 0x84 stays 0x84 and does not go back to 0x8E.
    const std::map<int, int> capitals = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                         {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};
    for (int c = 0; c < 256; ++c) {
        bool up = (c >= 'A' && c <= 'Z') || capitals.count(c);
        bool low = (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xA5 && !capitals.count(c)) || (c >= 0xA6 && c <= 0xEE);
        int lower = c >= 'A' && c <= 'Z' ? c + 32 : capitals.count(c) ? capitals.at(c) : c;
        int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
        EXPECT_EQ(IsUpper(uint8_t(c)), up) << std::hex << c;
        EXPECT_EQ(IsLower(uint8_t(c)), low) << std::hex << c;
        EXPECT_EQ(ToLower(uint8_t(c)), lower) << std::hex << c;
        EXPECT_EQ(ToUpper(uint8_t(c)), upper) << std::hex << c;
    }
    EXPECT_EQ(ToLower(0x8E), 0x84);
    EXPECT_TRUE(IsLower(0xB0));
    EXPECT_EQ(ToUpper(0x84), 0x84);
    EXPECT_FALSE(IsLower(0xEF));
}

namespace {
// Writes `content` to a new file and returns its path with the descriptor already closed; the
// caller unlinks it. The checks are EXPECT because gtest's ASSERT macros need a function that
// returns void.
std::string TempFile(const std::string &content) {
    char name[] = "/tmp/qel_rtl_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    return name;
}
}  // namespace

TEST(Files, FgetsLines) {
    // `size` includes the terminator, so 4 allows three characters a call and "abcdefg" comes back
    // as abc, def, g. In "a\r\r\rb" the first call uses up its three on a and two carriage
    // returns, and returns just "a".
    struct Case {
        std::string content;
        int size;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\ncd", 80, {"ab", "cd"}}, {"abcdefg\n", 4, {"abc", "def", "g"}},
        {"a\r\r\rb\n", 4, {"a", "b"}},  // carriage returns count towards the limit
        {"\n\nx", 80, {"", "", "x"}},   {"", 80, {}},
    };
    for (const auto &c : cases) {
        std::string path = TempFile(c.content);
        int h = Open(path, kRead);
        ASSERT_GE(h, 0);
        char buf[80];
        std::vector<std::string> got;
        while (QelFgets(buf, c.size, h)) got.push_back(buf);
        EXPECT_EQ(got, c.lines) << c.content;
        EXPECT_EQ(Close(h), 0);
        unlink(path.c_str());
    }
}

TEST(Files, HandleRoutinesReportFailures) {
    EXPECT_EQ(Open("/nonexistent/qel/file", kRead), -1);
    std::string path = TempFile("");
    int h = Creat(path, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Write(h, "hello", 5), 5u);
    EXPECT_EQ(Lseek(h, 1, 0), 1);
    char b[4] = {};
    EXPECT_EQ(Read(h, b, 3), 3u);
    EXPECT_STREQ(b, "ell");
    EXPECT_EQ(Lseek(h, 0, 2), 5);
    // 7 is no valid seek origin; 0 counts from the start and 2 from the end.
    EXPECT_EQ(Lseek(h, 0, 7), -1);
    EXPECT_EQ(Close(h), 0);
    EXPECT_NE(Close(h), 0);
    // A read on a closed handle reports 0 bytes, the same as at the end of a file.
    EXPECT_EQ(Read(h, b, 1), 0u);
    unlink(path.c_str());
}

// The handle routines go through the DOS layer, so its fault plan reaches
// them: a failed write reports what reached the file, and appending never
// truncates what was there.
TEST(Files, FaultPlanReachesTheHandleRoutines) {
    struct Case {
        const char *plan;
        bool opens;         // OpenAppend succeeds
        uint32_t written;   // what Write("hello") reports
        std::string after;  // the file afterwards
    } cases[] = {
        {"", true, 5, "old:hello"},    {"write=1", true, 0, "old:"},
        {"full=2", true, 2, "old:he"}, {"op=1", false, 0, "old:"},  // the open for writing fails
        {"op=2", true, 0, "old:"},                                  // the write fails
    };
    for (const auto &c : cases) {
        std::string path = TempFile("old:");
        qel::dos::FaultPlan plan;
        ASSERT_TRUE(qel::dos::ParseFaults(c.plan, plan)) << c.plan;
        qel::dos::Faults() = plan;
        int h = OpenAppend(path);
        // When the open fails there is no handle to write to, so that row's `written` is not
        // checked.
        EXPECT_EQ(h >= 0, c.opens) << c.plan;
        if (h >= 0) {
            EXPECT_EQ(Write(h, "hello", 5), c.written) << c.plan;
            EXPECT_EQ(Close(h), 0);
        }
        // The plan must be gone before the file is opened again, or it could fail the check
        // itself.
        qel::dos::ResetFaults();
        h = Open(path, kRead);
        ASSERT_GE(h, 0);
        char b[32] = {};
        Read(h, b, sizeof b - 1);
        Close(h);
        EXPECT_EQ(std::string(b), c.after) << c.plan;
        unlink(path.c_str());
    }
}

TEST(Files, TruncateCutsAnOpenFileBack) {
    std::string path = TempFile("keep-this-and-drop");
    int h = Open(path, kReadWrite);
    ASSERT_GE(h, 0);
    // "keep-this" is 9 characters long, so seeking to the end must now give 9.
    EXPECT_EQ(Truncate(h, 9), 0);
    EXPECT_EQ(Lseek(h, 0, 2), 9);
    EXPECT_EQ(Truncate(-1, 0), -1);
    Close(h);
    unlink(path.c_str());
}

TEST(ConsoleSink, PutsAndCrLf) {
    Console console;
    console.Capture(true);
    Puts(console, "one");
    console.WriteCrLf("a\nb\n");
    // Puts adds the line end itself, while WriteCrLf only turns each \n into \r\n.
    EXPECT_EQ(console.TakeCaptured(), "one\r\na\r\nb\r\n");
}
