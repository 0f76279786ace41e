/*
 * Checks a DOS-style file layer on a host file system: drive tables, path handling, lookup that
 * ignores case, wildcards, listings, attributes, replacing files whole and injected faults. Tests
 * of pure functions walk tables of cases and pass their own DriveTable where one is needed. Those
 * that touch files run on DosFolder through aliases such as Resolve or SafeWrite, so each starts
 * with an empty C: drive. The drive table and the fault plan are process-wide state, put back by
 * the fixture or by the test that changed them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "fixtures/dos_fixture.h"
#include "fixtures/fault_loop.h"

namespace {

// A setting is a list of letter=folder entries split by semicolons. The cases show letters raised
// to upper case, an optional colon after the letter, blanks and an empty last entry dropped, and a
// trailing slash cut unless the folder is the bare root. Empty text, a missing '=', a drive that
// is not a letter and an empty folder are refused.
TEST(DriveTable, ParsesTheSetting) {
    struct Case {
        const char *text;
        bool ok;
        const char *table;  // as ToString() spells it
        char current;
    };
    const Case cases[] = {
        {"C=/a;D=/b/", true, "C=/a;D=/b", 'C'},
        {"d:=/x; e=/y ;", true, "D=/x;E=/y", 'D'},
        {"c=/", true, "C=/", 'C'},
        {"", false, "", 0},
        {"C/a", false, "", 0},
        {"1=/a", false, "", 0},
        {"C=", false, "", 0},
    };
    for (const Case &c : cases) {
        qel::dos::DriveTable t;
        ASSERT_EQ(t.Parse(c.text), c.ok) << c.text;
        // The table and current columns mean nothing for a refused setting, so those rows end
        // here.
        if (!c.ok) continue;
        EXPECT_EQ(t.ToString(), c.table) << c.text;
        EXPECT_EQ(t.CurrentDrive(), c.current) << c.text;
        EXPECT_EQ(t.CurrentDir(c.current), "\\");
    }
}

TEST(DriveTable, AdoptsTheHostWorkingDirectory) {
    qel::dos::DriveTable t;
    ASSERT_TRUE(t.Parse("C=/srv;D=/srv/game"));
    // This folder lies below both roots. The longer one, D=/srv/game, wins, and the rest of the
    // path becomes D's current folder, while C stays at its root.
    t.AdoptHostCwd("/srv/game/art/views");
    EXPECT_EQ(t.CurrentDrive(), 'D');
    EXPECT_EQ(t.CurrentDir('D'), "\\art\\views");
    EXPECT_EQ(t.CurrentDir('C'), "\\");

    qel::dos::DriveTable root;
    // The root "/" is itself a separator, so cutting it off must not cost the result its leading
    // backslash: /home/me has to give \home\me.
    root.Map('C', "/");
    root.AdoptHostCwd("/home/me");
    EXPECT_EQ(root.CurrentDir('C'), "\\home\\me");

    // A working directory below none of the roots leaves the table as Parse set it.
    qel::dos::DriveTable outside;
    ASSERT_TRUE(outside.Parse("E=/data"));
    outside.AdoptHostCwd("/elsewhere");
    EXPECT_EQ(outside.CurrentDrive(), 'E');
    EXPECT_EQ(outside.CurrentDir('E'), "\\");
}

TEST(DriveTable, ComesFromTheEnvironment) {
    // Loading replaces the process-wide table and this test has no fixture to restore it, so the
    // old one is kept here and put back at the end.
    qel::dos::DriveTable saved = qel::dos::Drives();
    std::string cwd = std::filesystem::current_path().string();
    setenv("QEL_DRIVES", "D=/;E=rel", 1);
    EXPECT_TRUE(qel::dos::LoadDrivesFromEnvironment());
    // A relative root is anchored at the host's working directory when it is loaded. That
    // directory lies below / but above its own subfolder rel, which is why D and not E becomes
    // current.
    EXPECT_EQ(*qel::dos::Drives().Root('E'), cwd + "/rel");
    EXPECT_EQ(qel::dos::Drives().CurrentDrive(), 'D');  // the one holding the working directory
    EXPECT_FALSE(qel::dos::Drives().IsMapped('C'));
    // Text that does not parse is reported as a failure, whereas an unset variable is no error and
    // gives the default table.
    setenv("QEL_DRIVES", "nonsense", 1);
    EXPECT_FALSE(qel::dos::LoadDrivesFromEnvironment());
    unsetenv("QEL_DRIVES");
    EXPECT_TRUE(qel::dos::LoadDrivesFromEnvironment());
    EXPECT_EQ(qel::dos::Drives().ToString(), "C=/");  // the default
    std::string expect = "C:" + cwd;
    for (char &c : expect)
        if (c == '/') c = '\\';
    EXPECT_EQ(qel::dos::CurrentPath(), expect);  // the host's working directory
    qel::dos::SetDrives(saved);
}

// A path without a leading separator continues from the current folder of the drive it names, so
// d:pic.p56 starts in D's \art although C is current. Both separators are accepted, "." and ".."
// are folded away, and names keep the case they were typed in while the drive letter is raised.
// The work is done on the text: the test creates neither /c nor /d.
TEST(DosPath, MakesPathsAbsolute) {
    qel::dos::DriveTable t;
    t.Map('C', "/c");
    t.Map('D', "/d");
    t.SetCurrentDrive('C');
    t.SetCurrentDir('C', "\\WORK\\SUB");
    t.SetCurrentDir('D', "/art");
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"x.c56", "C:\\WORK\\SUB\\x.c56"},
        {"..\\X.C56", "C:\\WORK\\X.C56"},
        {"\\a\\.\\b\\..\\c", "C:\\a\\c"},
        {"/a/b", "C:\\a\\b"},
        {"d:pic.p56", "D:\\art\\pic.p56"},
        {"D:\\", "D:\\"},
        {"c:", "C:\\WORK\\SUB"},
        {"\\..\\..\\etc\\passwd", "C:\\etc\\passwd"},  // never above the drive's root
        {"c:\\a\\\\b\\", "C:\\a\\b"},
    };
    for (const Case &c : cases) {
        qel::dos::DosPath p;
        ASSERT_EQ(qel::dos::MakeAbsolute(c.in, p, t), qel::dos::Err::None) << c.in;
        EXPECT_EQ(qel::dos::ToDosString(p), c.out) << c.in;
    }
    qel::dos::DosPath p;
    EXPECT_EQ(qel::dos::MakeAbsolute("q:\\x", p, t), qel::dos::Err::DriveNotReady);
    // The length is given as 3 because a conversion from the plain literal would stop at the NUL
    // and test just "a".
    EXPECT_EQ(qel::dos::MakeAbsolute(std::string_view("a\0b", 3), p, t), qel::dos::Err::PathNotFound);
}

using Resolve = DosFolder;

// The separator added follows the text: a slash for out or a/b, a backslash if the path already
// has one or starts with a drive, so c:out gives c:out\. Empty text and text ending in a separator
// or a colon come back unchanged. Adding a backslash to C: would change its meaning from the
// drive's current folder to its root.
TEST(DosPath, FoldersKeepTheFormTheUserTypedThemIn) {
    const struct {
        const char *folder, *ready;
    } cases[] = {
        {"", ""},
        {"out", "out/"},
        {"out/", "out/"},
        {"a/b", "a/b/"},
        {"OUT\\", "OUT\\"},
        {"OUT\\SUB", "OUT\\SUB\\"},
        {"c:out", "c:out\\"},
        {"C:", "C:"},
        {"..", "../"},
        {"/tmp/x", "/tmp/x/"},
    };
    for (const auto &c : cases) EXPECT_EQ(qel::dos::WithSeparator(c.folder), c.ready) << c.folder;
}

TEST_F(Resolve, MatchesEachComponentIgnoringCase) {
    Make("Art/Views/Hero.V56");
    Make("art2/pic.p56");
    Make("dup/a.txt");
    // Two names that differ only in case need a host file system that tells them apart. They make
    // dup\a.Txt ambiguous: asked for as Existing it is not found, while with Create it is a new
    // third name, dup/a.Txt.
    Make("dup/A.TXT");
    // The link's target does not exist, so a check that follows links would call the name absent.
    ASSERT_EQ(::symlink("nowhere", Host("Art/dangling").c_str()), 0);
    struct Case {
        const char *dos;
        qel::dos::Want want;
        qel::dos::Err err;
        const char *host;  // below the root
    };
    const Case cases[] = {
        {"C:\\ART\\VIEWS\\HERO.V56", qel::dos::Want::Existing, qel::dos::Err::None, "Art/Views/Hero.V56"},
        {"c:/art/views/hero.v56", qel::dos::Want::Existing, qel::dos::Err::None, "Art/Views/Hero.V56"},
        {"\\Art\\Views\\Hero.V56", qel::dos::Want::Existing, qel::dos::Err::None, "Art/Views/Hero.V56"},
        {"ART2\\PIC.P56", qel::dos::Want::Existing, qel::dos::Err::None, "art2/pic.p56"},
        // exact wins over the other spelling; two inexact matches are none
        {"dup\\a.txt", qel::dos::Want::Existing, qel::dos::Err::None, "dup/a.txt"},
        {"dup\\A.TXT", qel::dos::Want::Existing, qel::dos::Err::None, "dup/A.TXT"},
        {"dup\\a.Txt", qel::dos::Want::Existing, qel::dos::Err::FileNotFound, ""},
        {"art\\none.v56", qel::dos::Want::Existing, qel::dos::Err::FileNotFound, ""},
        {"art\\none.v56", qel::dos::Want::Create, qel::dos::Err::None, "Art/none.v56"},
        {"ART\\VIEWS\\HERO.V56", qel::dos::Want::Create, qel::dos::Err::None, "Art/Views/Hero.V56"},
        {"nodir\\x.v56", qel::dos::Want::Create, qel::dos::Err::PathNotFound, ""},
        {"art\\views\\hero.v56\\x", qel::dos::Want::Create, qel::dos::Err::PathNotFound, ""},
        // folders in the spelling given, the last name in another or new
        {"Art\\Views\\HERO.v56", qel::dos::Want::Existing, qel::dos::Err::None, "Art/Views/Hero.V56"},
        {"Art\\Views\\Villain.v56", qel::dos::Want::Existing, qel::dos::Err::FileNotFound, ""},
        {"Art\\Views\\Villain.v56", qel::dos::Want::Create, qel::dos::Err::None, "Art/Views/Villain.v56"},
        {"dup\\a.Txt", qel::dos::Want::Create, qel::dos::Err::None, "dup/a.Txt"},
        {"Art\\Views\\Hero.V56\\x", qel::dos::Want::Existing, qel::dos::Err::PathNotFound, ""},
        {"Art\\Nodir\\x.v56", qel::dos::Want::Create, qel::dos::Err::PathNotFound, ""},
        {"Art\\dangling", qel::dos::Want::Existing, qel::dos::Err::None, "Art/dangling"},  // the name is there
        {"q:\\x", qel::dos::Want::Existing, qel::dos::Err::DriveNotReady, ""},
    };
    for (const Case &c : cases) {
        qel::dos::Resolved r = qel::dos::Resolve(c.dos, c.want);
        EXPECT_EQ(r.error, c.err) << c.dos;
        if (c.err == qel::dos::Err::None) {
            EXPECT_EQ(r.host, Host(c.host)) << c.dos;
            // The facts that come along are those of that entry.
            struct stat st;
            // lstat looks at the entry itself and not at a link's target, so the dangling link
            // counts as there and must not be reported missing.
            const bool there = ::lstat(r.host.c_str(), &st) == 0;
            EXPECT_EQ(r.missing, !there) << c.dos;
            // The facts are compared only when known is set, since a successful result can also
            // name a file yet to be created. An equal inode number shows that they belong to this
            // entry and not to a file with a similar name.
            if (r.known) {
                EXPECT_TRUE(there) << c.dos;
                EXPECT_EQ(r.facts.st_ino, st.st_ino) << c.dos;
                EXPECT_EQ(r.facts.st_mode, st.st_mode) << c.dos;
            }
        }
    }
    EXPECT_TRUE(qel::dos::Resolve("Art\\Views\\Hero.V56").known);  // the usual case: one lookup
}

// A listing read earlier stands in for the search of its folder: a name
// it lacks (in any case) is new; one it has in another case is searched
// for; other folders are searched as ever.
TEST_F(Resolve, AListingOfTheFolderStandsInForItsSearch) {
    Make("out/Old.SCR");
    MakeDir("other");
    Make("other/New.SCR");
    Make("out/.new.scr.k1Lled", "partial");
    qel::dos::TemporarySweep sweep("OUT");
    // The pointer refers to names that the sweep hands out by reference, so the sweep has to
    // outlive the lookups that use it.
    const qel::dos::FolderNames *seen = &sweep.Names();
    // A file on disk but not in the listing tells the two sources apart. With seen, out\new.scr
    // resolves to out/new.scr as a new name; without it, the folder is searched and out/New.SCR is
    // found.
    Make("out/New.SCR");  // made after the listing was read
    struct Case {
        const char *dos;
        qel::dos::Want want;
        const qel::dos::FolderNames *seen;
        qel::dos::Err err;
        const char *host;
    } cases[] = {
        {"out\\new.scr", qel::dos::Want::Create, seen, qel::dos::Err::None, "out/new.scr"},  // taken as new
        {"out\\new.scr", qel::dos::Want::Existing, seen, qel::dos::Err::FileNotFound, ""},
        {"out\\new.scr", qel::dos::Want::Create, nullptr, qel::dos::Err::None, "out/New.SCR"},  // searched
        {"out\\old.scr", qel::dos::Want::Create, seen, qel::dos::Err::None, "out/Old.SCR"},     // in the listing
        {"out\\Old.SCR", qel::dos::Want::Existing, seen, qel::dos::Err::None, "out/Old.SCR"},
        {"other\\new.scr", qel::dos::Want::Create, seen, qel::dos::Err::None, "other/New.SCR"},  // not covered
        {"OUT\\new.scr", qel::dos::Want::Create, seen, qel::dos::Err::None,
         "out/New.SCR"},  // another spelling of the folder: searched
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dos);
        qel::dos::Resolved r = qel::dos::Resolve(c.dos, c.want, c.seen);
        EXPECT_EQ(r.error, c.err);
        if (c.err == qel::dos::Err::None) {
            EXPECT_EQ(r.host, Host(c.host));
        }
    }
    // The same name gets opposite answers with and without the listing, because a name the listing
    // lacks is taken as absent without a look at the disk.
    EXPECT_FALSE(qel::dos::IsPlainFile("out\\new.scr", seen));
    EXPECT_TRUE(qel::dos::IsPlainFile("out\\new.scr"));
    EXPECT_TRUE(qel::dos::IsPlainFile("out\\OLD.scr", seen));
    EXPECT_EQ(sweep.Remove("new.scr"), 1);  // the listing does not change what the sweep removes
}

TEST_F(Resolve, ChangeDirAndDriveReady) {
    MakeDir("Work/Sub");
    Make("Work/file.txt");
    EXPECT_EQ(qel::dos::CurrentPath(), "C:\\");
    EXPECT_EQ(qel::dos::ChangeDir("c:\\work\\sub"), qel::dos::Err::None);
    // The current folder keeps the spelling typed, not the one on disk. Later relative paths are
    // searched ignoring case again: ..\FILE.TXT becomes C:\work\FILE.TXT and is found as
    // Work/file.txt.
    EXPECT_EQ(qel::dos::CurrentPath('c'), "C:\\work\\sub");
    EXPECT_EQ(qel::dos::Resolve("..\\FILE.TXT").host, Host("Work/file.txt"));
    EXPECT_EQ(qel::dos::ChangeDir(".."), qel::dos::Err::None);
    EXPECT_EQ(qel::dos::CurrentPath(), "C:\\work");
    EXPECT_EQ(qel::dos::ChangeDir("file.txt"), qel::dos::Err::PathNotFound);
    EXPECT_EQ(qel::dos::ChangeDir("none"), qel::dos::Err::PathNotFound);
    EXPECT_EQ(qel::dos::ChangeDir("q:\\"), qel::dos::Err::DriveNotReady);
    // The three failed changes, to a file, to a missing name and to an unmapped drive, have left
    // the current folder alone.
    EXPECT_EQ(qel::dos::CurrentPath(), "C:\\work");
    EXPECT_EQ(qel::dos::CurrentPath('Q'), "");
    EXPECT_TRUE(qel::dos::DriveReady('c'));
    EXPECT_FALSE(qel::dos::DriveReady('Q'));
    qel::dos::DriveTable t = qel::dos::Drives();
    // Mapping a drive to a folder that does not exist is accepted. The absence shows when the
    // drive is used, as DriveNotReady and not as a missing file.
    t.Map('D', Host("gone"));
    qel::dos::SetDrives(t);
    EXPECT_FALSE(qel::dos::DriveReady('D'));  // its folder does not exist
    EXPECT_EQ(qel::dos::Resolve("D:\\x").error, qel::dos::Err::DriveNotReady);
}

TEST_F(Resolve, MissingDriveFault) {
    Make("a.txt");
    EXPECT_TRUE(qel::dos::Exists("C:\\A.TXT"));
    // The fault makes a mapped drive act as not ready, although the file on it was found a moment
    // ago. FreeSpace then has no value, which FreeSpace32 turns into 0.
    qel::dos::Faults().missingDrives = "C";
    EXPECT_EQ(qel::dos::Resolve("C:\\A.TXT").error, qel::dos::Err::DriveNotReady);
    EXPECT_FALSE(qel::dos::FreeSpace('C'));
    EXPECT_EQ(qel::dos::FreeSpace32('C'), 0u);
    qel::dos::FaultPlan plan;
    // Several faults can be given at once, split by semicolons, and the drive letters are raised
    // to upper case.
    ASSERT_TRUE(qel::dos::ParseFaults("write=3;full=1000;missing=de", plan));
    EXPECT_EQ(plan.failWriteAt, 3);
    EXPECT_EQ(plan.diskFullAfter, 1000);
    EXPECT_EQ(plan.missingDrives, "DE");
    ASSERT_TRUE(qel::dos::ParseFaults("read=2", plan));
    EXPECT_EQ(plan.failReadAt, 2);
    ASSERT_TRUE(qel::dos::ParseFaults("op=7;log=/tmp/f.log", plan));
    EXPECT_EQ(plan.failOpAt, 7);
    EXPECT_EQ(plan.logPath, "/tmp/f.log");
    // An empty value, text where a number is due and an unknown key each make the whole setting
    // fail.
    EXPECT_FALSE(qel::dos::ParseFaults("op=", plan));
    EXPECT_FALSE(qel::dos::ParseFaults("log=", plan));
    EXPECT_FALSE(qel::dos::ParseFaults("write=x", plan));
    EXPECT_FALSE(qel::dos::ParseFaults("bogus=1", plan));
}

// The rules differ from shell patterns: *.* also takes names without a dot, and a lone * takes
// nothing but those. The extension is what follows the last dot, so x.c56.bak matches *.bak and
// not *.c56. A '?' may match nothing once the name part is used up, as in hero?.v56. In h?ro
// against hro it takes the r instead, and the pattern's own r then meets the o.
TEST(Wildcard, MatchesLikeDos) {
    struct Case {
        const char *pattern;
        const char *name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "PIC.P56", true},       {"*.*", "README", true},  // no dot at all
        {"*.*", "a.b.c", true},         {"*", "README", true},
        {"*", "PIC.P56", false},  // no dot in the pattern: no extension
        {"*.", "README", true},         {"*.", "PIC.P56", false},
        {"*.v56", "hero.V56", true},    {"*.V56", "hero.v5", false},
        {"HERO.*", "hero", true},       {"h?ro.v56", "HERO.V56", true},
        {"h?ro.v56", "hro.v56", false}, {"hero?.v56", "hero.v56", true},  // '?' may match nothing at the end
        {"hero.v5?", "hero.v5", true},  {"hero.v5?", "hero.v567", false},
        {"??.*", "abc.x", false},       {"a*z.txt", "abcz.txt", true},
        {"a*z.txt", "abcx.txt", false}, {"*.c56", "x.c56.bak", false},
        {"*.bak", "x.c56.bak", true},   {"pic.p56", "PIC.P56", true},
        {"pic.p56", "pic.p57", false},  {"*.*", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qel::dos::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// A valid name has one to eight characters, optionally followed by a dot and one to three more. A
// leading dot, a dot with nothing after it, a second dot, a blank and a wildcard character are
// refused.
TEST(Wildcard, EightThreeNames) {
    struct Case {
        const char *name;
        bool ok;
    };
    const Case cases[] = {
        {"PIC.P56", true},      {"RESOURCE.000", true}, {"README", true}, {"ABCDEFGH.IJK", true},
        {"ABCDEFGHI.J", false}, {"A.BCDE", false},      {"A.B.C", false}, {".GIT", false},
        {"A B.C", false},       {"A*.C", false},        {"", false},      {"A.", false},
    };
    for (const Case &c : cases) EXPECT_EQ(qel::dos::Is83Name(c.name), c.ok) << c.name;
}

using Find = DosFolder;

TEST_F(Find, ListsInSortedOrderWithDosFields) {
    Make("zeta.v56", "12345");
    Make("Alpha.v56", "1");
    Make("beta.V56", "12");
    Make("beta.txt");
    Make(".hidden.v56");
    MakeDir("sub.v56");
    std::vector<std::string> names;
    qel::dos::FindData fd;
    // fd carries the search from call to call, so FindNext has to get the one FindFirst filled.
    // Attribute 0 asks for ordinary files: .hidden.v56 and the folder sub.v56 fit the pattern but
    // are left out.
    for (qel::dos::Err e = qel::dos::FindFirst("*.V56", 0, fd); e == qel::dos::Err::None; e = qel::dos::FindNext(fd))
        names.push_back(fd.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha.v56", "beta.V56", "zeta.v56"}));
    // Asking again after the end repeats NoMoreFiles and does not start the search over.
    EXPECT_EQ(qel::dos::FindNext(fd), qel::dos::Err::NoMoreFiles);

    // The flags add hidden files and folders to the ordinary files, they do not select only those.
    // That gives the six entries made above, without "." and "..". The fixed indexes below rely on
    // the sorted order.
    auto all = qel::dos::FindAll("C:\\*.*", qel::dos::AttrHidden | qel::dos::AttrDirectory);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].name, ".hidden.v56");
    EXPECT_EQ(all[0].attrib, qel::dos::AttrHidden);
    const qel::dos::FindEntry &sub = all[4];
    EXPECT_EQ(sub.name, "sub.v56");
    EXPECT_EQ(sub.attrib, qel::dos::AttrDirectory);
    EXPECT_EQ(sub.size, 0u);
    const qel::dos::FindEntry &zeta = all[5];
    EXPECT_EQ(zeta.size, 5u);
    // A DOS date holds the years since 1980 in its top seven bits, the month in the next four and
    // the day in the low five, so 46 stands for 2026.
    EXPECT_GE(zeta.date >> 9, 46);  // written this year, after 2025
    EXPECT_GE((zeta.date >> 5) & 15, 1);

    // A pattern without a match in a good folder ends as NoMoreFiles, while a bad folder or drive
    // has an error of its own.
    EXPECT_EQ(qel::dos::FindFirst("*.none", 0, fd), qel::dos::Err::NoMoreFiles);
    EXPECT_EQ(qel::dos::FindFirst("nodir\\*.*", 0, fd), qel::dos::Err::PathNotFound);
    EXPECT_EQ(qel::dos::FindFirst("q:*.*", 0, fd), qel::dos::Err::DriveNotReady);
}

TEST(DosTime, PacksDateAndTime) {
    // The expected fields are those of UTC, so the zone is fixed first; tzset makes the C library
    // read the changed TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    uint16_t date, time;
    qel::dos::PackDosTime(728870400 + 13 * 3600 + 14 * 60 + 15, date, time);  // 1993-02-05 13:14:15
    // The year is counted from 1980, so 1993 is stored as 13: 13 * 512 + 2 * 32 + 5 = 6725.
    EXPECT_EQ(date, (13 << 9) | (2 << 5) | 5);
    // DOS keeps seconds in steps of two, so 15 is stored as 7 and the odd second is lost.
    EXPECT_EQ(time, (13 << 11) | (14 << 5) | 7);
    qel::dos::PackDosTime(0, date, time);  // before 1980
    // The format cannot express earlier years, so such times become midnight on 1 January 1980.
    // Month and day count from 1, hence 1 and not 0 in both fields.
    EXPECT_EQ(date, (1 << 5) | 1);
    EXPECT_EQ(time, 0);
}

using ReadOnly = DosFolder;

// The checks must hold for root too, who ignores permission bits.
TEST_F(ReadOnly, IsRefusedExplicitly) {
    Make("locked.txt", "old");
    ASSERT_EQ(qel::dos::SetAttributes("LOCKED.TXT", qel::dos::AttrReadOnly), qel::dos::Err::None);
    EXPECT_EQ(*qel::dos::GetAttributes("locked.txt"), qel::dos::AttrReadOnly);
    EXPECT_TRUE(qel::dos::IsReadOnlyHost(Host("locked.txt").c_str()));

    qel::dos::Err e;
    EXPECT_EQ(qel::dos::Open("locked.txt", O_WRONLY, 0, &e), -1);
    EXPECT_EQ(e, qel::dos::Err::AccessDenied);
    // Mode "wb" empties a file as it opens it, so the refusal has to come before the host's open.
    // The contents read back below show that none of these attempts touched the file.
    EXPECT_EQ(qel::dos::Fopen("locked.txt", "wb", &e), nullptr);
    EXPECT_EQ(e, qel::dos::Err::AccessDenied);
    // On a POSIX host, removing or replacing a file depends on the permissions of its folder, not
    // its own, so these two need the attribute checked even for an ordinary user.
    EXPECT_EQ(qel::dos::Remove("locked.txt"), qel::dos::Err::AccessDenied);
    EXPECT_EQ(qel::dos::ReplaceFile("locked.txt", "new"), qel::dos::Err::AccessDenied);
    EXPECT_EQ(Slurp("locked.txt"), "old");
    int fd = qel::dos::Open("locked.txt", O_RDONLY, 0, &e);
    EXPECT_GE(fd, 0);
    close(fd);

    // Clearing the attribute must lift the refusal for both replacing and removing.
    ASSERT_EQ(qel::dos::SetAttributes("locked.txt", 0), qel::dos::Err::None);
    EXPECT_EQ(*qel::dos::GetAttributes("locked.txt"), 0);
    EXPECT_EQ(qel::dos::ReplaceFile("locked.txt", "new"), qel::dos::Err::None);
    EXPECT_EQ(Slurp("locked.txt"), "new");
    EXPECT_EQ(qel::dos::Remove("locked.txt"), qel::dos::Err::None);
    EXPECT_FALSE(qel::dos::Exists("locked.txt"));
}

using SafeWrite = DosFolder;

TEST_F(SafeWrite, LeavesTheOldOrTheNewFile) {
    const std::string big(10000, 'n');
    struct Case {
        const char *name;
        long failWriteAt;
        int64_t diskFullAfter;
        qel::dos::Err expect;
    };
    // Each run writes four blocks of 1000 bytes. failWriteAt counts writes from 1, and 0 means no
    // failure. diskFullAfter is the number of bytes that still fit, and -1 means no limit, so 2500
    // runs out halfway through the third block.
    const Case cases[] = {
        {"no fault", 0, -1, qel::dos::Err::None},
        {"first write fails", 1, -1, qel::dos::Err::WriteFault},
        {"third write fails", 3, -1, qel::dos::Err::WriteFault},
        {"disk fills midway", 0, 2500, qel::dos::Err::DiskFull},
        {"disk already full", 0, 0, qel::dos::Err::DiskFull},
    };
    for (const Case &c : cases) {
        for (bool existed : {true, false}) {
            if (existed)
                Make("data.map", "old contents");
            else
                std::filesystem::remove(Host("data.map"));
            qel::dos::ResetFaults();
            qel::dos::Faults().failWriteAt = c.failWriteAt;
            qel::dos::Faults().diskFullAfter = c.diskFullAfter;
            qel::dos::SafeWriter w;
            // Open succeeds even with no space left, since the faults here strike the writing of
            // data.
            ASSERT_EQ(w.Open("c:\\data.map"), qel::dos::Err::None) << c.name;
            // The results of the writes are not looked at: the writer remembers a failure and
            // Commit reports it, so one check at the end is enough.
            for (int i = 0; i < 4; ++i) w.Write(big.data(), 1000);
            EXPECT_EQ(w.Commit(), c.expect) << c.name;
            qel::dos::ResetFaults();
            if (c.expect == qel::dos::Err::None) {
                EXPECT_EQ(Slurp("data.map"), big.substr(0, 4000)) << c.name;
            } else if (existed) {
                EXPECT_EQ(Slurp("data.map"), "old contents") << c.name;
            } else {
                EXPECT_FALSE(std::filesystem::exists(Host("data.map"))) << c.name;
            }
            // No temporary file is left behind.
            EXPECT_EQ(EntryCount(), (existed || c.expect == qel::dos::Err::None) ? 1u : 0u) << c.name;
        }
    }
}

// A temporary left by a killed writer is removed; the one of a writer
// that is still running is kept and its commit succeeds.
TEST_F(SafeWrite, StaleTemporariesGoLiveOnesStay) {
    Make("a.txt", "old");
    // The name has the form of a temporary: a dot, the target's name, another dot and six
    // characters.
    Make(".a.txt.k1Lled", "partial");  // nobody holds it
    qel::dos::SafeWriter live;
    ASSERT_EQ(live.Open("A.TXT"), qel::dos::Err::None);
    live.Write("new");
    EXPECT_EQ(EntryCount(), 2u);  // Open removed what a killed run left on its target
    Make(".a.txt.k2Lled", "partial");
    EXPECT_EQ(EntryCount(), 3u);
    // The target's name is matched ignoring case, so A.TXT finds .a.txt.k2Lled. The live writer's
    // temporary has the same form and is spared because its writer still holds it.
    EXPECT_EQ(qel::dos::RemoveStaleTemporaries("A.TXT"), 1);
    EXPECT_EQ(EntryCount(), 2u);  // a.txt and the live temporary
    EXPECT_EQ(qel::dos::RemoveStaleTemporaries("a.txt"), 0);
    EXPECT_EQ(live.Commit(), qel::dos::Err::None);
    EXPECT_EQ(Slurp("a.txt"), "new");
    EXPECT_EQ(EntryCount(), 1u);
}

// The temporaries of writers that die while writing (here: child
// processes that end without a commit) have the form the sweep knows,
// each its own name; the next writer of the target removes them.
TEST_F(SafeWrite, AKilledWritersTemporaryIsSweptByTheNext) {
    Make("a.txt", "old");
    for (int i = 0; i < 20; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // _exit runs no destructors, so w cannot remove its temporary, and the lock on it goes
            // when the child ends.
            qel::dos::SafeWriter w;
            // With removeStale on, each child would remove the temporary of the one before, and
            // they could not pile up to twenty. Exit code 1 tells the parent that Open failed.
            if (w.Open("a.txt", {.removeStale = false}) != qel::dos::Err::None) ::_exit(1);
            w.Write("partial");
            ::_exit(0);  // no commit, no clean-up: as a killed run
        }
        int status = 0;
        // Waiting for each child ensures that it has ended and let go of its lock before the files
        // are counted and swept.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(EntryCount(), 21u);
    qel::dos::SafeWriter w;
    ASSERT_EQ(w.Open("a.txt"), qel::dos::Err::None);
    EXPECT_EQ(EntryCount(), 2u);  // a.txt and the live temporary
    // A program started meanwhile gets no copy of the temporary (it would
    // hold the lock, and the temporary would look live after this run).
    EXPECT_TRUE(::fcntl(w.Descriptor(), F_GETFD) & FD_CLOEXEC);
    w.Write("new");
    ASSERT_EQ(w.Commit(), qel::dos::Err::None);
    EXPECT_EQ(Slurp("a.txt"), "new");
}

// One scan finds the temporaries of a whole folder: naming a target then
// removes its abandoned ones (in any case, once); a live writer's and
// names that only look alike stay, as do those of a folder not scanned.
TEST_F(SafeWrite, SweepRemovesEachNamedTargetsAbandonedTemporaries) {
    // The first three have the form of a temporary. .a.txt.toolong7 ends in eight characters
    // instead of six, and a.txt.k1Lled lacks the leading dot.
    for (const char *n : {".a.txt.k1Lled", ".a.txt.k2Lled", ".b.txt.zz9zz9", ".a.txt.toolong7", "a.txt.k1Lled"})
        Make(n, "partial");
    MakeDir("sub");
    Make("sub/.a.txt.k3Lled", "partial");
    qel::dos::SafeWriter live;
    ASSERT_EQ(live.Open("c.txt", {.removeStale = false}), qel::dos::Err::None);
    // The scan happens after live has made its temporary, so that one is among the names found and
    // only its lock keeps it from being removed.
    qel::dos::TemporarySweep sweep;  // the current folder
    EXPECT_EQ(sweep.Remove("A.TXT"), 2);
    EXPECT_EQ(sweep.Remove("a.txt"), 0);
    EXPECT_EQ(sweep.Remove("c.txt"), 0);  // held by its writer
    EXPECT_EQ(sweep.Remove("b.txt"), 1);
    for (const char *n : {".a.txt.toolong7", "a.txt.k1Lled", "sub/.a.txt.k3Lled"})
        EXPECT_TRUE(std::filesystem::exists(Host(n))) << n;
    EXPECT_FALSE(std::filesystem::exists(Host(".a.txt.k1Lled")));
    // A sweep of a named folder finds that folder ignoring case, and Remove then takes a bare file
    // name within it.
    EXPECT_EQ(qel::dos::TemporarySweep("SUB").Remove("a.txt"), 1);
    EXPECT_EQ(live.Commit(), qel::dos::Err::None);
}

// The new file takes the old one's permissions, also those the creation
// mask would take away and the set-group bit; a new target gets the
// usual ones.
TEST_F(SafeWrite, KeepsTheTargetsPermissions) {
    // The creation mask can be read only by setting another, so the old one is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // 0666 shows that the creation mask is overcome: with a mask of 022, a plain create would give
    // 0644.
    for (const mode_t mode : {0640, 0666, 0755, 0604, 02755}) {
        SCOPED_TRACE(mode);
        Make("a.txt", "old");
        ASSERT_EQ(::chmod(Host("a.txt").c_str(), mode), 0);
        ASSERT_EQ(qel::dos::ReplaceFile("A.TXT", "new"), qel::dos::Err::None);
        struct stat st;
        ASSERT_EQ(::stat(Host("a.txt").c_str(), &st), 0);
        // 07777 keeps the permission bits together with the set-user, set-group and sticky bits,
        // and drops the file type that st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(Slurp("a.txt"), "new");
    }
    ASSERT_EQ(qel::dos::ReplaceFile("new.txt", "new"), qel::dos::Err::None);
    struct stat st;
    ASSERT_EQ(::stat(Host("new.txt").c_str(), &st), 0);
    // Without an old file to copy from, the mode is 0666 less the mask, for example 0644 with 022.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST_F(SafeWrite, DiscardedWriterKeepsTheTarget) {
    Make("a.txt", "keep");
    {
        qel::dos::SafeWriter w;
        ASSERT_EQ(w.Open("A.TXT"), qel::dos::Err::None);
        EXPECT_EQ(w.TargetHostPath(), Host("a.txt"));  // the existing spelling
        // The block ends without a Commit, so the destructor drops the temporary and these bytes
        // with it.
        w.Write("lost");
    }
    EXPECT_EQ(Slurp("a.txt"), "keep");
    EXPECT_EQ(EntryCount(), 1u);
    qel::dos::SafeWriter w;
    EXPECT_EQ(w.Open("nodir\\a.txt"), qel::dos::Err::PathNotFound);
    // The failure of Open is remembered, so a caller that checks only Commit still learns the
    // reason.
    EXPECT_EQ(w.Commit(), qel::dos::Err::PathNotFound);
}

using Files = DosFolder;

TEST_F(Files, ExclusiveCreateTakesALockOnce) {
    qel::dos::Err e;
    int fd = qel::dos::CreateExclusive("C:\\CLASS.LCK", &e);
    ASSERT_GE(fd, 0);
    close(fd);
    // The host would take class.lck for a different name and create it, so the clash has to be
    // found by a lookup that ignores case.
    EXPECT_EQ(qel::dos::CreateExclusive("c:\\class.lck", &e), -1);
    EXPECT_EQ(e, qel::dos::Err::FileExists);
    // The lock is the file's existence and not the descriptor, which was closed above. Removing
    // the file is what lets the next create succeed.
    EXPECT_EQ(qel::dos::Remove("class.lck"), qel::dos::Err::None);
    fd = qel::dos::CreateExclusive("class.lck", &e);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(Files, RenameAndFreeSpace) {
    Make("old.txt", "1");
    Make("other.txt", "2");
    // An existing target is refused, unlike with the POSIX rename, which would replace other.txt
    // without a word.
    EXPECT_EQ(qel::dos::Rename("OLD.TXT", "other.txt"), qel::dos::Err::AccessDenied);
    EXPECT_EQ(qel::dos::Rename("OLD.TXT", "new.txt"), qel::dos::Err::None);
    EXPECT_EQ(Slurp("new.txt"), "1");
    EXPECT_EQ(qel::dos::Rename("missing", "x"), qel::dos::Err::FileNotFound);

    EXPECT_TRUE(qel::dos::FreeSpace('C'));
    EXPECT_TRUE(qel::dos::FreeSpace('\0'));
    EXPECT_FALSE(qel::dos::FreeSpace('Q'));
    // The disk-full limit is also what FreeSpace reports, so no disk of a given size is needed. 5
    // GB is 5368709120 bytes; FreeSpace32 stops at its maximum, where a plain cast would leave
    // 1073741824.
    qel::dos::Faults().diskFullAfter = int64_t(5) << 30;  // 5 GB: more than 32 bits hold
    EXPECT_EQ(*qel::dos::FreeSpace('C'), uint64_t(5) << 30);
    EXPECT_EQ(qel::dos::FreeSpace32('C'), 0xFFFFFFFFu);
    qel::dos::Faults().diskFullAfter = 40 << 20;
    EXPECT_EQ(qel::dos::FreeSpace32('C'), 40u << 20);
}

TEST_F(Files, WritesCountTowardsTheFault) {
    int fd = qel::dos::Open("w.bin", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    // The fault strikes the second write alone: "cd" never reaches the file, and the third write
    // goes through again.
    qel::dos::Faults().failWriteAt = 2;
    EXPECT_EQ(qel::dos::Write(fd, "ab", 2), 2);
    EXPECT_EQ(qel::dos::Write(fd, "cd", 2), -1);
    EXPECT_EQ(qel::dos::Write(fd, "ef", 2), 2);
    // The four bytes already written do not count against this limit. Of "ghij" three bytes fit,
    // which leaves nothing for the "k" that follows.
    qel::dos::Faults().diskFullAfter = 3;
    EXPECT_EQ(qel::dos::Write(fd, "ghij", 4), 3);  // a short write, then nothing
    // Write reports a shortage as a smaller count, while WriteAll turns it into an error.
    EXPECT_EQ(qel::dos::WriteAll(fd, "k", 1), qel::dos::Err::DiskFull);
    close(fd);
    EXPECT_EQ(Slurp("w.bin"), "abefghi");
}

// Failing each writing operation of a small rewrite-and-rename job in turn:
// every operation can fail, each failure is logged once, the job reports
// it, and the files are always the old ones or the new ones, never a mix
// or a stray temporary file.
TEST_F(Files, EveryWritingOperationCanFailInTurn) {
    const std::filesystem::path log = Host("faults.log");
    // The job saves with a backup: write the new file, drop the older backup, rename the current
    // file to the backup, then move the new one into place. It stops at the first error. Between
    // the two renames there is no out.dat, but out.new is already complete.
    auto job = [&]() -> qel::dos::Err {
        qel::dos::Err e = qel::dos::ReplaceFile("out.new", "new contents");
        if (e != qel::dos::Err::None) return e;
        if ((e = qel::dos::Remove("out.old")) != qel::dos::Err::None) return e;
        if ((e = qel::dos::Rename("out.dat", "out.old")) != qel::dos::Err::None) return e;
        return qel::dos::Rename("out.new", "out.dat");
    };
    long failures = qel::testing::ForEachFailedOperation(log, [&](const std::string &faults, long n) {
        // The trial before may have stopped at any step, so the three files are set up afresh
        // before the next fault is planned.
        std::filesystem::remove(Host("out.new"));
        Make("out.dat", "old contents");
        Make("out.old", "older");
        qel::dos::ResetFaults();
        ASSERT_TRUE(qel::dos::ParseFaults(faults, qel::dos::Faults()));
        qel::dos::Err e = job();
        qel::dos::ResetFaults();
        std::string logged = qel::testing::ReadFaultLog(log);
        // An empty log means that the job finished before reaching the operation due to fail, so
        // this is the complete run, with the former contents now in the backup.
        if (logged.empty()) {
            EXPECT_EQ(e, qel::dos::Err::None);
            EXPECT_EQ(Slurp("out.dat"), "new contents");
            EXPECT_EQ(Slurp("out.old"), "old contents");
            return;
        }
        // rfind from position 0 tests for a prefix, and the blank after the number keeps "op 1"
        // from matching "op 10".
        EXPECT_EQ(logged.rfind("op " + std::to_string(n) + " ", 0), 0u) << logged;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_EQ(e, qel::dos::Err::WriteFault) << "trial " << n;
        // Whatever failed, the data is whole: the old file or the new one.
        const std::string dat = std::filesystem::exists(Host("out.dat")) ? Slurp("out.dat") : "";
        const std::string neu = std::filesystem::exists(Host("out.new")) ? Slurp("out.new") : "";
        // out.dat is missing only if the last rename failed, and then out.new must hold the full
        // new contents.
        EXPECT_TRUE(dat == "old contents" || neu == "new contents") << "trial " << n;
        for (const auto &entry : std::filesystem::directory_iterator(Host(""))) {
            // Temporaries start with a dot, so such a name is a leftover. Counting entries would
            // not do here, since the fault log lies in the same folder.
            EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left by trial " << n;
        }
    });
    // create, write, flush, rename of the rewrite; remove; two renames.
    EXPECT_EQ(failures, 7);
}

}  // namespace
