// The whole-file helpers of the DOS layer: reading, facts, searching,
// folders, lock files and replacing several files as one unit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "fixtures/dos_fixture.h"
#include "fixtures/fault_loop.h"

namespace {

using qel::dos::Err;

class Whole : public DosFolder {};

TEST_F(Whole, ReadWholeFileTellsWhatWentWrong) {
    Make("Art/Pic.P56", "picture");
    MakeDir("Art/Sub");
    const struct Case {
        const char *path;
        size_t limit;
        Err error;
        bool tooLarge;
        const char *contents;
    } cases[] = {
        {"C:\\ART\\PIC.P56", SIZE_MAX, Err::None, false, "picture"},  // any case, either separator
        {"art/pic.p56", 7, Err::None, false, "picture"},              // exactly at the limit
        {"art/pic.p56", 6, Err::ReadFault, true, ""},                 // one byte over
        {"art/none.p56", SIZE_MAX, Err::FileNotFound, false, ""},
        {"nofolder/pic.p56", SIZE_MAX, Err::PathNotFound, false, ""},
        {"art/sub", SIZE_MAX, Err::AccessDenied, false, ""},  // a folder is not a file
        {"Q:pic.p56", SIZE_MAX, Err::DriveNotReady, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = "stale";
        bool tooLarge = !c.tooLarge;
        EXPECT_EQ(qel::dos::ReadWholeFile(c.path, text, c.limit, &tooLarge), c.error);
        EXPECT_EQ(tooLarge, c.tooLarge);
        EXPECT_EQ(text, c.contents);
        std::vector<uint8_t> bytes = {1};
        EXPECT_EQ(qel::dos::ReadWholeFile(c.path, bytes, c.limit), c.error);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.contents);
    }
}

TEST_F(Whole, FactsSearchAndFolders) {
    Make("a.txt", "12345");
    Make(".hidden", "");
    Make("B.TXT", "");
    MakeDir("dir.txt");
    ASSERT_EQ(::symlink("a.txt", Host("link.txt").c_str()), 0);
    ::chmod(Host("B.TXT").c_str(), 0444);

    auto a = qel::dos::StatFile("A.TXT");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->regular);
    EXPECT_FALSE(a->directory || a->link);
    EXPECT_EQ(a->size, 5u);
    EXPECT_EQ(a->attrib, 0);
    EXPECT_EQ(qel::dos::StatFile("b.txt")->attrib, qel::dos::AttrReadOnly);
    EXPECT_EQ(qel::dos::StatFile(".hidden")->attrib, qel::dos::AttrHidden);
    EXPECT_TRUE(qel::dos::StatFile("dir.txt")->directory);
    EXPECT_TRUE(qel::dos::StatFile("link.txt")->link);
    EXPECT_EQ(qel::dos::StatFile("link.txt")->ino, a->ino);  // the rest describes the target
    EXPECT_FALSE(qel::dos::StatFile("none"));
    EXPECT_TRUE(qel::dos::IsPlainFile("a.txt"));
    EXPECT_FALSE(qel::dos::IsPlainFile("dir.txt"));

    // A rewrite gives new facts even with the same size and second.
    ASSERT_EQ(qel::dos::ReplaceFile("a.txt", "54321"), Err::None);
    EXPECT_NE(qel::dos::StatFile("a.txt"), a);

    // Plain files only, in the search's order; dot-names only when asked.
    EXPECT_EQ(qel::dos::FindFileNames("*.*"), (std::vector<std::string>{"a.txt", "B.TXT", "link.txt"}));
    EXPECT_EQ(qel::dos::FindFileNames("*.*", qel::dos::AttrHidden | qel::dos::AttrDirectory),
              (std::vector<std::string>{".hidden", "a.txt", "B.TXT", "link.txt"}));
    EXPECT_TRUE(qel::dos::FindFileNames("nofolder\\*.*").empty());

    EXPECT_EQ(qel::dos::MakeFolders("new\\deeper\\deepest"), Err::None);
    EXPECT_TRUE(std::filesystem::is_directory(Host("new/deeper/deepest")));
    EXPECT_EQ(qel::dos::MakeFolders("NEW\\DEEPER"), Err::None);  // already there
    EXPECT_EQ(qel::dos::MakeFolder("new"), Err::FileExists);
    EXPECT_EQ(qel::dos::MakeFolders("a.txt\\sub"), Err::PathNotFound);  // a file in the way
    EXPECT_EQ(qel::dos::MakeFolder("none\\sub"), Err::PathNotFound);

    EXPECT_EQ(qel::dos::TakeLockFile("x.lck"), Err::None);
    EXPECT_EQ(qel::dos::TakeLockFile("X.LCK"), Err::FileExists);
    ::chmod(Host("x.lck").c_str(), 0444);
    EXPECT_EQ(qel::dos::DropLockFile("x.lck"), Err::None);  // also when made read-only
    EXPECT_FALSE(qel::dos::Exists("x.lck"));
}

// Three files replaced as one unit, over old ones and over none, with
// every writing operation failing in turn: all old or all new, never a
// mixture, no hidden file left, and the failing entry named.
// Writers that flush and writers that do not (a last one's old file is
// then set aside too) behave alike.
TEST_F(Whole, CommitTogetherReplacesAllOrNone) {
    const std::filesystem::path log = Host("faults.log");
    using qel::dos::KeepOld;
    for (const KeepOld keep : {KeepOld::Aside, KeepOld::Swapped})
        for (const bool haveOld : {true, false})
            for (const bool sync : {true, false}) {
                SCOPED_TRACE(keep == KeepOld::Aside ? "old files renamed aside" : "old files swapped");
                SCOPED_TRACE(haveOld ? "over old files" : "over none");
                SCOPED_TRACE(sync ? "flushed" : "not flushed");
                long failures = qel::testing::ForEachFailedOperation(log, [&](const std::string &faults, long n) {
                    SCOPED_TRACE(n);
                    for (const char *f : {"one", "two", "three"}) std::filesystem::remove(Host(f));
                    if (haveOld) {
                        Make("one", "old 1");
                        Make("two", "old 2");
                        Make("three", "old 3");
                    }
                    ASSERT_TRUE(qel::dos::ParseFaults(faults, qel::dos::Faults()));
                    Err e;
                    {
                        qel::dos::SafeWriter one, two;  // a writer not committed drops its file
                        e = one.Open("one", {.sync = sync});
                        if (e == Err::None) e = two.Open("two", {.sync = sync});
                        if (e == Err::None) {
                            one.Write("new 1");
                            two.Write("new 2");
                            // The third one goes.
                            // Unflushed, a writer comes last: its old file is set aside as well.
                            e = sync ? qel::dos::CommitTogether({{&one, "one"}, {&two, "two"}, {nullptr, "three"}},
                                                                nullptr, keep)
                                     : qel::dos::CommitTogether({{&one, "one"}, {nullptr, "three"}, {&two, "two"}},
                                                                nullptr, keep);
                        }
                    }
                    const bool hit = !qel::testing::ReadFaultLog(log).empty();
                    qel::dos::ResetFaults();
                    auto read = [&](const char *f) {
                        return std::filesystem::exists(Host(f)) ? Slurp(f) : std::string("(none)");
                    };
                    const std::vector<std::string> now = {read("one"), read("two"), read("three")};
                    const std::vector<std::string> olds = haveOld
                                                              ? std::vector<std::string>{"old 1", "old 2", "old 3"}
                                                              : std::vector<std::string>{"(none)", "(none)", "(none)"};
                    const std::vector<std::string> news = {"new 1", "new 2", "(none)"};
                    EXPECT_EQ(e == Err::None, !hit);
                    EXPECT_EQ(now, hit ? olds : news);
                    for (const auto &entry : std::filesystem::directory_iterator(Host("")))
                        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
                });
                EXPECT_GE(failures, haveOld ? 10 : 8);
            }
    // Set-aside copies a killed run left are replaced or removed, whether
    // the target is there or not.
    for (const KeepOld keep : {KeepOld::Aside, KeepOld::Swapped})
        for (const bool haveOld : {true, false}) {
            SCOPED_TRACE(keep == KeepOld::Aside ? "old files renamed aside" : "old files swapped");
            SCOPED_TRACE(haveOld ? "over old files" : "over none");
            for (const char *f : {"one", "two"}) {
                std::filesystem::remove(Host(f));
                if (haveOld) Make(f, "old");
                Make(std::string(".") + f + ".old", "left by a killed run");
            }
            qel::dos::SafeWriter one, two;
            ASSERT_EQ(one.Open("one", {.sync = false}), Err::None);
            ASSERT_EQ(two.Open("two", {.sync = false}), Err::None);
            one.Write("new 1");
            two.Write("new 2");
            ASSERT_EQ(qel::dos::CommitTogether({{&one, "one"}, {&two, "two"}}, nullptr, keep), Err::None);
            EXPECT_EQ(Slurp("one"), "new 1");
            EXPECT_EQ(Slurp("two"), "new 2");
            for (const auto &entry : std::filesystem::directory_iterator(Host("")))
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        }
    // A target that goes (or comes) while the new files are written.
    for (const KeepOld keep : {KeepOld::Aside, KeepOld::Swapped})
        for (const bool goes : {true, false}) {
            SCOPED_TRACE(keep == KeepOld::Aside ? "old files renamed aside" : "old files swapped");
            SCOPED_TRACE(goes ? "an old file removed meanwhile" : "an old file made meanwhile");
            for (const char *f : {"one", "two"}) std::filesystem::remove(Host(f));
            if (goes) Make("one", "old");
            Make("two", "old");
            qel::dos::SafeWriter one, two;
            ASSERT_EQ(one.Open("one", {.sync = false}), Err::None);
            ASSERT_EQ(two.Open("two", {.sync = false}), Err::None);
            if (goes)
                std::filesystem::remove(Host("one"));
            else
                Make("one", "made meanwhile");
            one.Write("new 1");
            two.Write("new 2");
            ASSERT_EQ(qel::dos::CommitTogether({{&one, "one"}, {&two, "two"}}, nullptr, keep), Err::None);
            EXPECT_EQ(Slurp("one"), "new 1");
            EXPECT_EQ(Slurp("two"), "new 2");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("")), {}), 2);
        }
    size_t failed = 99;
    qel::dos::SafeWriter w;
    ASSERT_EQ(w.Open("one"), Err::None);
    EXPECT_EQ(qel::dos::CommitTogether({{&w, "one"}}, &failed), Err::None);
    EXPECT_EQ(failed, 1u);  // the count of entries when all went in
    EXPECT_EQ(qel::dos::CommitTogether({{nullptr, "one"}}, &failed), Err::None);
    EXPECT_FALSE(qel::dos::Exists("one"));
}

}  // namespace
