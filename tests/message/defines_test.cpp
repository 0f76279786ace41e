/*
 * Checks how sets of named numbers are read from .SH files, rendered, numbered, cached, locked and
 * rewritten. Tests that touch the disk open a ScratchDir first and then use relative file names,
 * and an EnvGuard pins SINCLUDE so that the caller's search path cannot change which file is
 * found. The usual path is WriteText, read, an edit through addName and write, with the result
 * compared through Contents or the raw text. The later tests add a lock, forked children and
 * injected disk faults. Such faults stay in force until ResetFaults, so that call has to come
 * before the checks that follow.
 */
#include "message/defines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <set>
#include "dos/faults.h"
#include "fixtures/fault_loop.h"

#include "testutil.h"

using namespace qel::message;
using qel::msgtest::ReadText;
using qel::msgtest::ScratchDir;
using qel::msgtest::WriteText;

namespace {

// A plain copy of one define's three values. The defaulted comparison lets EXPECT_EQ compare whole
// vectors, so a wrong order fails as well as a wrong value.
struct Seen {
    std::string name;
    unsigned number;
    std::string comment;
    bool operator==(const Seen &) const = default;
};

// Copies the set in its own order. The built-in ALL is left out by default, so the expected tables
// need not repeat it; pass false to see it too.
std::vector<Seen> Contents(const Defs &d, bool skipBuiltIn = true) {
    std::vector<Seen> out;
    for (auto &def : d.defines()) {
        if (skipBuiltIn && def->name() == "ALL") continue;
        out.push_back({def->name(), def->number(), def->comment()});
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup and uses it to print the differing entries,
// which is why it sits in the same namespace as Seen.
std::ostream &operator<<(std::ostream &o, const Seen &s) { return o << s.name << "=" << s.number << " ;" << s.comment; }

// Sets SINCLUDE for one scope and puts the former state back at the end. A null value removes the
// variable, which differs from setting it to an empty text.
class EnvGuard {
public:
    explicit EnvGuard(const char *value) {
        // The old value is copied into a string because a later setenv or unsetenv may invalidate
        // the pointer from getenv.
        if (const char *old = std::getenv("SINCLUDE")) old_ = old, had_ = true;
        if (value)
            ::setenv("SINCLUDE", value, 1);
        else
            ::unsetenv("SINCLUDE");
    }
    ~EnvGuard() {
        if (had_)
            ::setenv("SINCLUDE", old_.c_str(), 1);
        else
            ::unsetenv("SINCLUDE");
    }

private:
    std::string old_;
    // Tells a variable that was unset from one that was set but empty, so that the destructor can
    // restore either state.
    bool had_ = false;
};

}  // namespace

TEST(DefineFile, ParserTable) {
    struct Case {
        const char *name;
        const char *text;
        std::vector<Seen> defines;
        int status;
        const char *report;  // a text the error hook must receive, or ""
    };
    const Case cases[] = {
        {"comment behind a define goes to the next",
         "(define FOO 12) ; note\n(define BAR 13)\n",
         {{"FOO", 12, ""}, {"BAR", 13, "note"}},
         kDefOk,
         ""},
        {"blank line drops a pending comment", "; lost\n\n(define A 1)\n", {{"A", 1, ""}}, kDefOk, ""},
        {"header lines attach to nothing",
         "; NOUNS.SH -- Produced by QEL Message Editor 4.100\n; This file should only be edited with QO\n\n"
         "(define A 1)\n",
         {{"A", 1, ""}},
         kDefOk,
         ""},
        {"comment lines are joined",
         "; first\n;   second\n(define A 1)\n(define B 2)\n",
         {{"A", 1, "firstsecond"}, {"B", 2, ""}},
         kDefOk,
         ""},
        {"other forms are skipped", "(undefine X 3)\n(include \"a.sh\")\n(define Y 4)\n", {{"Y", 4, ""}}, kDefOk, ""},
        {"CRLF lines", "; c\r\n(define A 1)\r\n(define  B\t2 )\r\n", {{"A", 1, "c"}, {"B", 2, ""}}, kDefOk, ""},
        {"number where the name belongs",
         "(define A 1)\n(define 3 X)\n(define B 2)\n",
         {{"A", 1, ""}},
         kDefSyntaxError,
         "Error in NOUNS.SH, line 2: string expected\n"},
        {"missing number", "(define A)\n", {}, kDefSyntaxError, "line 1: number expected"},
        {"unclosed form", "\n\n(define A 1", {}, kDefSyntaxError, "line 3: right parenthesis expected"},
        {"unclosed other form", "(undefine A 1\n", {}, kDefSyntaxError, "right parenthesis expected"},
        {"number above 255 is reported", "(define BIG 300)\n", {{"BIG", 44, ""}}, kDefOk, "BIG above 255"},
        {"over-long name is reported",
         "(define ABCDEFGHIJKLMNOP 1)\n",
         {{"ABCDEFGHIJKLMNOP", 1, ""}},
         kDefOk,
         "too long"},
        {"built-in written out is not doubled", "(define ALL   0)\n(define A 1)\n", {{"A", 1, ""}}, kDefOk, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        EnvGuard env(nullptr);
        // The file is written in lower case while the set is named NOUNS, so every case also
        // depends on a lookup that ignores case. Reports still use the name NOUNS.SH.
        WriteText("nouns.sh", c.text);
        Defs set("NOUNS");
        std::string reports;
        set.file().setReporter([&](const std::string &t) { reports += t; });
        EXPECT_EQ(set.read(), c.status);
        EXPECT_EQ(Contents(set), c.defines);
        // ALL has to be first whatever the text held, even after a syntax error or when the file
        // spells it out itself. The count below is therefore one more than the table's defines.
        EXPECT_EQ(set.defines().front()->name(), "ALL");
        EXPECT_EQ(set.count(), c.defines.size() + 1);
        // An empty expectation is a check too: the reporter must then have received nothing.
        // Otherwise a part of the message is enough.
        if (*c.report) {
            EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
        } else {
            EXPECT_EQ(reports, "");
        }
    }
}

TEST(Define, NameRule) {
    struct Case {
        const char *name;
        bool valid;
    };
    // A question mark or colon passes as the last character, as in "WHAT?" and "LABEL:", but not
    // inside a name, as in "WH?AT" and "A:B". A digit passes anywhere but in front: "a1" against
    // "1ST".
    const Case cases[] = {
        {"FOO", true},  {"foo-bar", true}, {"a1", true},     {"WHAT?", true}, {"LABEL:", true}, {"", false},
        {"1ST", false}, {"$X", false},     {"%X", false},    {"A B", false},  {"A(B", false},   {"A,B", false},
        {"A;B", false}, {"A[0]", false},   {"WH?AT", false}, {"A:B", false},  {"TAB\t", false},
    };
    for (auto &c : cases) EXPECT_EQ(Define::isValidName(c.name), c.valid) << c.name;
}

TEST(DefineFile, WriterGoldenText) {
    ScratchDir dir;
    EnvGuard env(nullptr);
    // The version is printed with three decimals: 4100 becomes 4.100 and 1234 below becomes 1.234.
    Defs nouns("NOUNS", 4100);
    nouns.newDefine("DOOR", 1, "the front door");
    // These two names sit on either side of the column width. The name is padded to 15 characters
    // and the number right-aligned in 4, so 15 characters still line up with DOOR, while 16 push
    // the number one column to the right without being cut.
    nouns.newDefine("FIFTEENCHARSXYZ", 2, "");
    nouns.newDefine("SIXTEENCHARSWXYZ", 3, "");
    EXPECT_EQ(nouns.file().render(),
              "; NOUNS.SH -- Produced by QEL Message Editor 4.100\n"
              "; This file should only be edited with QO\n"
              "\n"
              "(define ALL               0)\n"
              "; the front door\n"
              "(define DOOR              1)\n"
              "(define FIFTEENCHARSXYZ   2)\n"
              "(define SIXTEENCHARSWXYZ   3)\n");

    // A talker set starts with three fixed names at 97 to 99, yet the first added name gets 1. Its
    // name column is narrower: 10 characters, then the number in 4.
    Tlks talkers(1234);
    talkers.addName("EGO");
    EXPECT_EQ(talkers.file().render(),
              "; TALKERS.SH -- Produced by QEL Message Editor 1.234\n"
              "; This file should only be edited with QO\n"
              "\n"
              "(define PRINTMSG    97)\n"
              "(define SYSMSG      98)\n"
              "(define NARRATOR    99)\n"
              "(define EGO          1)\n");

    // What is written reads back the same.
    ASSERT_EQ(nouns.write(), kDefOk);
    Defs again("nouns");
    ASSERT_EQ(again.read(), kDefOk);
    EXPECT_EQ(Contents(again), Contents(nouns));
    ASSERT_EQ(talkers.write(), kDefOk);
    Tlks t2;
    ASSERT_EQ(t2.read(), kDefOk);
    EXPECT_EQ(Contents(t2), Contents(talkers));
}

// read may skip parsing when the file looks unchanged, and parseCount shows whether it did. The
// test walks through the cases that must and must not cause a new parse.
TEST(DefineFile, UnchangedFileParsesOnceAndSameStampRewriteIsSeen) {
    ScratchDir dir;
    EnvGuard env(nullptr);
    WriteText("VERBS.SH", "(define LOOK 1)\n");
    Defs verbs("VERBS");
    ASSERT_EQ(verbs.read(), kDefOk);
    ASSERT_EQ(verbs.read(), kDefOk);
    EXPECT_EQ(verbs.file().parseCount(), 1);

    // Same size, same modification time (to the nanosecond), new content.
    struct stat before;
    ASSERT_EQ(::stat("VERBS.SH", &before), 0);
    // Both texts are 16 bytes long and the old times are put back after the rename, so size and
    // modification time cannot reveal the change. The stamp has to notice that another file now
    // stands under the name.
    WriteText("VERBS.tmp", "(define TALK 1)\n");
    ASSERT_EQ(::rename("VERBS.tmp", "VERBS.SH"), 0);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, "VERBS.SH", times, 0), 0);
    ASSERT_EQ(verbs.read(), kDefOk);
    EXPECT_EQ(verbs.file().parseCount(), 2);
    EXPECT_EQ(verbs.numberOf("TALK"), 1);
    EXPECT_EQ(verbs.numberOf("LOOK"), kNoDefineNumber);

    // Our own write records the new stamp: no parse needed afterwards.
    verbs.addName("WALK");
    ASSERT_EQ(verbs.write(), kDefOk);
    ASSERT_EQ(verbs.read(), kDefOk);
    EXPECT_EQ(verbs.file().parseCount(), 2);
    // A read under the lock always parses.
    ASSERT_EQ(verbs.read(true), kDefOk);
    EXPECT_EQ(verbs.file().parseCount(), 3);
}

// Every candidate file gives number 1 a different name, so nameOf(1) tells which folder the set
// was read from.
TEST(DefineFile, LookupFollowsSincludeInOrder) {
    ScratchDir dir;
    qel::msgtest::fs::create_directories("one");
    qel::msgtest::fs::create_directories("Two");
    WriteText("one/verbs.sh", "(define FROMONE 1)\n");
    WriteText("Two/VERBS.SH", "(define FROMTWO 1)\n");
    {
        // The folder on disk is "Two" while the path says "two": folder names are matched without
        // regard to case, like file names.
        EnvGuard env("one;two");
        Defs v("VERBS");
        EXPECT_EQ(v.read(), kDefOk);
        EXPECT_EQ(v.nameOf(1), "FROMONE");
    }
    {
        // The same path in a rougher form: a leading blank, a trailing backslash on the first
        // folder, and a blank and tab as separators in place of the semicolon.
        EnvGuard env(" TWO\\ \tone");
        Defs v("VERBS");
        EXPECT_EQ(v.read(), kDefOk);
        EXPECT_EQ(v.nameOf(1), "FROMTWO");
        WriteText("verbs.sh", "(define HERE 1)\n");  // the current folder comes first
        Defs h("VERBS");
        EXPECT_EQ(h.read(), kDefOk);
        EXPECT_EQ(h.nameOf(1), "HERE");
    }
    {
        EnvGuard env("nowhere");
        Defs v("CASES");
        v.addName("X");
        EXPECT_EQ(v.read(), kDefNotFound);
        EXPECT_EQ(v.count(), 1u);  // reset: only ALL
        EXPECT_EQ(v.numberOf("ALL"), 0);
        // Writing a set that was not found creates it in the current folder.
        v.addName("NEW");
        EXPECT_EQ(v.write(), kDefOk);
        EXPECT_NE(ReadText("CASES.SH").find("(define NEW               1)"), std::string::npos);
    }
}

TEST(Defs, NumbersAndNames) {
    Defs d("CASES");
    EXPECT_EQ(d.firstFreeNumber(), 1);
    d.newDefine("A", 1, "");
    d.newDefine("C", 3, "");
    // The lowest gap is used, not the highest number plus one: with 0, 1 and 3 taken, 2 is next.
    EXPECT_EQ(d.firstFreeNumber(), 2);
    EXPECT_TRUE(d.addName("B"));
    EXPECT_EQ(d.numberOf("B"), 2);
    EXPECT_TRUE(d.addName("A"));  // already there: nothing added
    EXPECT_EQ(d.count(), 4u);
    // An empty name counts as number 0, while an unknown name gives kNoDefineNumber.
    EXPECT_EQ(d.numberOf(""), 0);
    EXPECT_EQ(d.numberOf("Z"), kNoDefineNumber);
    EXPECT_EQ(d.nameOf(9), "");
    EXPECT_EQ(d.nameOrNumber(9), "9");
    EXPECT_EQ(d.nameOrNumber(3), "C");
    // ALL, A, B and C hold 0 to 3, and N4 to N254 take the rest. That leaves 255, which is the
    // mark for "no number" and so is never handed out.
    for (int i = 4; i < 255; ++i) ASSERT_TRUE(d.addName("N" + std::to_string(i)));
    EXPECT_EQ(d.firstFreeNumber(), kNoDefineNumber);  // 255 means "none"
    EXPECT_FALSE(d.addName("FULL"));
}

// A set that hit a syntax error holds just the defines in front of it. Saving it would drop B from
// the file, so write refuses until the second argument forces it.
TEST(DefineFile, SyntaxErrorSetIsNotSavedUnlessForced) {
    ScratchDir dir;
    EnvGuard env(nullptr);
    const std::string text = "(define A 1)\n(define 3 X)\n(define B 2)\n";
    WriteText("NOUNS.SH", text);
    Defs d("NOUNS");
    d.file().setReporter([](const std::string &) {});
    EXPECT_EQ(d.read(), kDefSyntaxError);
    EXPECT_EQ(d.write(), kDefSyntaxError);
    EXPECT_EQ(ReadText("NOUNS.SH"), text);
    EXPECT_EQ(d.write(false, true), kDefOk);
    EXPECT_EQ(Defs("NOUNS").read(), kDefOk);
}

TEST(DefineFile, LockFileIsHeldUntilTheRewriteIsDone) {
    ScratchDir dir;
    EnvGuard env(nullptr);
    WriteText("VERBS.SH", "(define LOOK 1)\n");
    // The sets get plain pointers to these locks. Declared first, the locks are destroyed last and
    // outlive the sets that use them.
    LckFileLock lockA, lockB;
    Defs a("VERBS"), b("VERBS");
    a.file().setLock(&lockA);
    b.file().setLock(&lockB);
    ASSERT_EQ(a.read(true), kDefOk);
    EXPECT_TRUE(qel::msgtest::fs::exists("VERBS.LCK"));
    // The second reader gets a status back instead of waiting. Waiting would hang here, since both
    // sets live in one process.
    EXPECT_EQ(b.read(true), kDefNoLock);
    a.addName("TALK");
    // A failed rewrite keeps the old file and the lock.
    qel::dos::Faults().diskFullAfter = 3;
    EXPECT_EQ(a.write(false), kDefWriteError);
    // Has to come before the next write, which would otherwise run into the same full disk.
    qel::dos::ResetFaults();
    EXPECT_EQ(ReadText("VERBS.SH"), "(define LOOK 1)\n");
    EXPECT_TRUE(lockA.held());
    // The argument true gives the lock up once the rewrite has succeeded, so the lock file is gone
    // afterwards.
    ASSERT_EQ(a.write(true), kDefOk);
    EXPECT_FALSE(qel::msgtest::fs::exists("VERBS.LCK"));
    ASSERT_EQ(b.read(true), kDefOk);
    EXPECT_EQ(b.numberOf("TALK"), 2);
    // This read took the lock and no write follows to release it, so it is released by hand.
    b.file().unlock();
    EXPECT_EQ(LckFileLock::LockPathFor("dir/TALKERS.SH"), "dir/TALKERS.LCK");
}

TEST(DefineFile, TwoWritersUnderTheLockLoseNothing) {
    ScratchDir dir;
    EnvGuard env(nullptr);
    Defs start("NOUNS");
    // Creates a file with just ALL in it. Without it the first read of a child would return
    // kDefNotFound and the child would exit with 2.
    ASSERT_EQ(start.write(), kDefOk);
    const int kEach = 100;
    std::vector<pid_t> kids;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it runs neither the ScratchDir destructor, which
        // belongs to the parent, nor the rest of the test program. The exit codes 2, 3 and 4 tell
        // whether read, addName or write failed.
        if (pid == 0) {
            LckFileLock lock;
            Defs d("NOUNS");
            d.file().setLock(&lock);
            for (int i = 0; i < kEach; ++i) {
                int s;
                while ((s = d.read(true)) == kDefNoLock) ::usleep(100);
                if (s != kDefOk) ::_exit(2);
                // The number is chosen from the set just read under the lock. Adding to a set from
                // an earlier round would overwrite what the other child has written since.
                if (!d.addName("W" + std::to_string(w) + "N" + std::to_string(i))) ::_exit(3);
                if (d.write(true) != kDefOk) ::_exit(4);
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    Defs end("NOUNS");
    ASSERT_EQ(end.read(), kDefOk);
    // Two children with 100 names each, plus ALL, make 201, which still fits below the limit of
    // 255.
    EXPECT_EQ(end.count(), size_t(2 * kEach + 1));
    // Sets drop duplicates, so a number given out twice or a name stored twice makes them smaller
    // than the count.
    std::set<unsigned> numbers;
    std::set<std::string> names;
    for (auto &d : end.defines()) {
        numbers.insert(d->number());
        names.insert(d->name());
    }
    EXPECT_EQ(numbers.size(), end.count());
    EXPECT_EQ(names.size(), end.count());
    EXPECT_FALSE(qel::msgtest::fs::exists("NOUNS.LCK"));
}

TEST(DefineFile, ProcessKilledMidRewriteLeavesOldOrNewFile) {
    ScratchDir dir;
    EnvGuard env(nullptr);
    Defs oldSet("NOUNS"), newSet("NOUNS");
    oldSet.addName("OLD");
    for (int i = 0; i < 200; ++i) newSet.addName("NAME" + std::to_string(i));
    ASSERT_EQ(oldSet.write(), kDefOk);
    const std::string oldText = ReadText("NOUNS.SH"), newText = newSet.file().render();
    // The delay before the kill changes from round to round: 0, 89, 178 microseconds and so on,
    // wrapping at 1500, so round 17 waits 1513 - 1500 = 13. This spreads the kills over different
    // points of a rewrite.
    for (int round = 0; round < 40; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIGKILL ends this loop and gives the child no chance to clean up. The parent reads
            // the file after waitpid, when no write can still be running.
            for (;;) {
                newSet.write();
                oldSet.write();
            }
        }
        ::usleep(useconds_t(round * 89 % 1500));
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        std::string now = ReadText("NOUNS.SH");
        EXPECT_TRUE(now == oldText || now == newText) << round;
    }
}

// Every writing operation of a locked read, edit and rewrite fails in turn:
// the define file stays old or becomes new, a failed rewrite says so, and
// the lock never outlives the run unless its own removal failed, which is
// reported.
TEST(DefineFile, EveryFailedWriteUnderTheLockKeepsTheOldFileOrWritesTheNewOne) {
    ScratchDir dir;
    EnvGuard env(nullptr);
    const std::string oldText = "(define LOOK 1)\n";
    std::string newText;
    {
        WriteText("VERBS.SH", oldText);
        Defs d("VERBS");
        ASSERT_EQ(d.read(), kDefOk);
        d.addName("TALK");
        // Rendered in memory from an edit without faults; the file itself still holds the old
        // text.
        newText = d.file().render();
    }
    const long trials =
        qel::testing::ForEachFailedOperation(dir.path() / "faults.log", [&](const std::string &faults, long n) {
            SCOPED_TRACE(n);
            WriteText("VERBS.SH", oldText);
            std::vector<std::string> reports;
            LckFileLock lock;
            Defs d("VERBS");
            d.file().setReporter([&](const std::string &text) { reports.push_back(text); });
            d.file().setLock(&lock);
            // The faults are armed after the old file has been laid down, so that the preparation
            // itself cannot fail.
            ASSERT_TRUE(qel::dos::ParseFaults(faults, qel::dos::Faults()));
            const int read = d.read(true);
            // Stays a failure status when the read fails and write is never called.
            int written = kDefNoLock;
            if (read == kDefOk) {
                d.addName("TALK");
                written = d.write(true);
            }
            const std::string hit = qel::testing::ReadFaultLog(dir.path() / "faults.log");
            // The checks and the clean-up below must run on a disk without faults. An empty log
            // means that nothing failed in this run.
            qel::dos::ResetFaults();
            const std::string now = ReadText("VERBS.SH");
            EXPECT_TRUE(now == oldText || now == newText) << now;
            if (hit.empty()) {
                EXPECT_EQ(written, kDefOk);
                EXPECT_EQ(now, newText);
            } else if (hit.find("VERBS.LCK") != std::string::npos && hit.find("remove") != std::string::npos) {
                EXPECT_EQ(now, newText);  // written; only the lock stays, and that is said
                EXPECT_EQ(reports.size(), 1u);
                EXPECT_TRUE(qel::msgtest::fs::exists("VERBS.LCK"));
                ::unlink("VERBS.LCK");
            } else {
                // The failure may show up in either step: a failed lock is returned by read, a
                // failed rewrite by write.
                EXPECT_NE(read == kDefOk ? written : read, kDefOk) << hit;
                EXPECT_EQ(now, oldText);
            }
            // A failed rewrite keeps the lock, so it is given back here before the check that no
            // lock file remains.
            if (lock.held()) lock.release();
            EXPECT_FALSE(qel::msgtest::fs::exists("VERBS.LCK")) << hit;
        });
    EXPECT_GE(trials, 6);  // the lock, the rewrite's four steps and the lock's removal
}
