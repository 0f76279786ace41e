// QOAUDFIL run as a program on an index written by QOSCRIPT and fixture
// folders of audio files, with a fake SALVIK on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/fault_loop.h"
#include "message/msgfile.h"
#include "testutil.h"

using namespace qel::message;
using qel::msgtest::ReadText;
using qel::msgtest::RunTool;
using qel::msgtest::ScratchDir;
using qel::msgtest::WriteText;
namespace fs = std::filesystem;

namespace {

// Folder names with blanks and ';': nothing may take them for commands.
const std::string kGame = "game @;x", kStudio = "studio a;b", kSfi = "sfi out;1", kBin = "bin dir;y";

// In the order of the index lines, which the tests rely on. After the '@' come three places for
// the room, in base 36 (00A is 10, 00K is 20), then two each for noun and verb; the extension
// starts with two for the condition and ends with the sequence. So @00A0102.031 is room 10, noun
// 1, verb 2, condition 3, sequence 1.
const std::vector<std::string> kAudio = {"@00A0801.001", "@00A0102.031", "@00A0102.032", "@00K0602.011",
                                         "@00K0701.011"};
// Entry i is the work name of kAudio[i], so both lists must change together. In this fixture the
// name is two digits of talker, three that tell the rooms apart (000 for 10, 001 for 20) and three
// of message number: 02001002 is GRAHAM's second message in room 20.
const std::vector<std::string> kWork = {"03000004", "01000001", "02000002", "02001002", "03001004"};

// Writes one message file from rows of noun, verb, condition, sequence, talker, text and the three
// parts of a reference. Messages are numbered from 1 in row order, and those numbers end up in the
// work names, so moving a row changes kWork. A failed ASSERT leaves just this helper, not the test
// that called it.
void Make(const std::string &path,
          const std::vector<std::tuple<int, int, int, int, int, const char *, int, int, int>> &m) {
    MsgFile f(kVersionScript);
    uint16_t number = 0;
    for (auto &[noun, verb, cond, seq, talker, text, rn, rv, rc] : m) {
        auto r = std::make_unique<Msg>(noun, verb, cond, seq, rn, rv, rc, 0, talker, 0);
        r->setNumber(++number);
        r->setText(text);
        f.add(std::move(r));
    }
    f.setLastNumber(number);
    ASSERT_EQ(f.write(path), kMsgOk);
}

// The index QOSCRIPT writes for two rooms and three talkers, and a game
// folder holding one "@" file per index line.
void Fixture() {
    WriteText("TALKERS.SH", "(define ROSELLA 1)\n(define GRAHAM 2)\n(define OWL 3)\n");
    // Three of these four messages get an index line. "Note." gets none: its talker, 97, is not
    // among the names in TALKERS.SH.
    Make("10.MSG", {{1, 2, 3, 1, 1, "Hello there.", 0, 0, 0},
                    {1, 2, 3, 2, 2, "Hello.", 0, 0, 0},
                    {4, 0, 0, 1, 97, "Note.", 0, 0, 0},
                    {8, 1, 0, 1, 3, "Hoo.", 0, 0, 0}});
    // The first and third rows have no text and point to another message by noun, verb and
    // condition, so they get no audio file. That leaves five index lines for the two rooms.
    Make("20.MSG", {{5, 2, 1, 1, 1, "", 6, 2, 1},
                    {6, 2, 1, 1, 2, "First.", 0, 0, 0},
                    {6, 2, 1, 2, 1, "", 7, 1, 1},
                    {7, 1, 1, 1, 3, "Deep.", 0, 0, 0}});
    auto r = RunTool("QOSCRIPT", {"Game"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::create_directory(kGame);
    fs::create_directory(kStudio);
    // The files grow by 3000 bytes each, from almost nothing to about 12000, and begin with their
    // own name, so a file copied under the wrong name or cut short is noticed.
    for (size_t i = 0; i < kAudio.size(); ++i)
        WriteText(kGame + "/" + kAudio[i], "speech " + kAudio[i] + std::string(3000 * i, 'x'));
}

// Maps each path below root to its contents, with "<dir>" for folders. Two equal maps mean that
// nothing was added, removed or changed, including empty folders; a file rewritten with the same
// bytes does not show.
std::map<std::string, std::string> Snapshot(const fs::path &root = ".") {
    std::map<std::string, std::string> files;
    for (auto &e : fs::recursive_directory_iterator(root))
        files[e.path().lexically_relative(root).string()] = e.is_regular_file() ? ReadText(e.path()) : "<dir>";
    return files;
}

// A fake SALVIK: records its arguments, then does what FAKE_SALVIK says.
void FakeSalvik(const std::string &name = "salvik") {
    fs::create_directory(kBin);
    // Each run adds one line to salvik.args, with a '|' after every argument, so an argument split
    // at a blank would show up as two. Without a mode that exits early, the script writes "sfi of
    // NAME" to NAME.SFI in the current folder, where the tool has to fetch it.
    WriteText(kBin + "/" + name,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s|' \"$a\"; done >> salvik.args\n"
              "echo >> salvik.args\n"
              "case \"$FAKE_SALVIK\" in\n"
              "  fail) exit 1 ;;\n"
              "  none) exit 0 ;;\n"
              "  hang) sleep 30 ;;\n"
              "esac\n"
              "base=$(basename \"$1\" .AUD)\n"
              "printf 'sfi of %s' \"$base\" > \"$base.SFI\"\n");
    fs::permissions(kBin + "/" + name, fs::perms::owner_all);
}

// The fake's folder comes first, as an absolute path. The system folders must follow, because the
// script itself calls basename and sleep.
std::string PathWith(const std::string &dir) { return (fs::current_path() / dir).string() + ":/usr/bin:/bin"; }

}  // namespace

TEST(QOAUDFIL, RefusesBadCommandLinesBeforeTouchingAFile) {
    ScratchDir dir;
    Fixture();
    struct Case {
        std::vector<std::string> args;
        const char *err;
    };
    // Each line breaks one rule of the command line. Values follow their flag without a blank, so
    // a bare "-t" has no talker and "-sa" names the folder "a". A repeated -x is refused with the
    // same words as -x together with -i.
    const Case cases[] = {
        {{"-x"}, "Please include a command:  'copy' or 'check' or 'syncs'"},
        {{"copy"}, "Please include '-x' to export or '-i' to import"},
        {{"copy", "check", "-x"}, "Only one of 'copy', 'check' and 'syncs' may be included."},
        {{"copy", "-x", "-i"}, "Please choose '-i' or '-x', not both"},
        {{"copy", "-x", "-x"}, "Please choose '-i' or '-x', not both"},
        {{"syncs", "-x"}, "It's not necessary to specify -i or -x when checking syncs."},
        {{"check", "-x", kGame, kStudio}, "It's not necessary to specify a destination directory when checking."},
        {{"copy", "-i", "-s" + kSfi}, "The '-s' flag may only be used when exporting"},
        {{"check", "-x", "-s" + kSfi}, "The '-s' flag may only be used when exporting"},
        {{"copy", "-x", kGame, kStudio, "third"}, "Unknown command: 'third'"},
        {{"copy", "-x", "-tOWL", "-TGRAHAM"}, "-t and -T can't be combined"},
        {{"copy", "-x", "-t"}, "'-t' and '-T' must be followed by the name of a talker"},
        {{"copy", "-x", "-r"}, "'-r' must be followed by a room number"},
        {{"copy", "-x", "-sa", "-sb"}, "Please include only one '-s' flag"},
        {{"copy", "-x", "-s"}, "'-s' must be followed by an .SFI output directory"},
        {{"copy", "-x", "-ma", "-mb"}, "Please include only one '-m' flag"},
        {{"copy", "-x", "-m"}, "'-m' must be followed by the directory containing the .IDX file"},
    };
    // The fixture's files are all in place by now, so this must still match after every refused
    // run.
    auto before = Snapshot();
    for (const Case &c : cases) {
        auto r = RunTool("QOAUDFIL", c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_NE(r.err.find(std::string(c.err) + "\n"), std::string::npos) << c.err << "\n" << r.err;
        EXPECT_NE(r.err.find("Usage: QOAUDFIL copy|check|syncs"), std::string::npos) << c.err;
    }
    EXPECT_EQ(Snapshot(), before);
}

TEST(QOAUDFIL, CopiesAndRenamesByTheIndex) {
    ScratchDir dir;
    Fixture();
    // Export: byte-identical work files.
    auto r = RunTool("QOAUDFIL", {"copy", "-x", kGame, kStudio});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < kAudio.size(); ++i) {
        EXPECT_EQ(ReadText(kStudio + "/" + kWork[i] + ".AUD"), ReadText(kGame + "/" + kAudio[i])) << kWork[i];
        EXPECT_NE(r.out.find(kGame + "/" + kAudio[i] + " -> " + kStudio + "/" + kWork[i] + ".AUD\n"), std::string::npos)
            << r.out;
    }
    EXPECT_NE(r.out.find("5 copied, 0 renamed, 0 missing, 0 failed\n"), std::string::npos) << r.out;
    // Import reverses it.
    fs::create_directory("back");
    r = RunTool("QOAUDFIL", {"copy", "-i", kStudio, "back"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto &a : kAudio) EXPECT_EQ(ReadText("back/" + a), ReadText(kGame + "/" + a)) << a;

    // One folder under two spellings renames; an existing work file is
    // never replaced by a rename.
    fs::create_directory_symlink(kGame, "alias");
    // Takes the name that the second index line's file is to be renamed to. That one line fails,
    // the other four are still renamed, and the run ends with status 1.
    WriteText(kGame + "/01000001.AUD", "studio take");
    // Kept because a rename removes the source; the contents can't be read under the old names
    // afterwards.
    auto game = Snapshot(kGame);
    // The two paths differ as text but lead to one folder, one of them through the symlink. The
    // tool must see this and rename rather than copy.
    r = RunTool("QOAUDFIL", {"copy", "-x", "./" + kGame, "alias"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("0 copied, 4 renamed, 0 missing, 1 failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("it exists"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(kGame + "/01000001.AUD"), "studio take");
    EXPECT_EQ(ReadText(kGame + "/@00A0102.031"), game["@00A0102.031"]);
    for (size_t i = 0; i < kAudio.size(); ++i) {
        if (kWork[i] == "01000001") continue;
        EXPECT_FALSE(fs::exists(kGame + "/" + kAudio[i])) << kAudio[i];
        EXPECT_EQ(ReadText(kGame + "/" + kWork[i] + ".AUD"), game[kAudio[i]]) << kWork[i];
    }
}

TEST(QOAUDFIL, AsksAboutAMissingSourceAndFilters) {
    ScratchDir dir;
    Fixture();
    fs::remove(kGame + "/@00A0102.031");  // ROSELLA's, the second line
    struct Case {
        const char *answer;  // null: no input at all
        int status;
        int copied;
    };
    // The first index line is copied before the question comes up, so stopping leaves 1 file and
    // going on leaves 4. Empty input and no input at all both count as a no.
    const Case cases[] = {{"n\n", 1, 1}, {"y\n", 0, 4}, {"Yes\n", 0, 4}, {nullptr, 1, 1}, {"", 1, 1}};
    for (const Case &c : cases) {
        fs::remove_all(kStudio);
        fs::create_directory(kStudio);
        std::string input = c.answer ? c.answer : "";
        auto r = RunTool("QOAUDFIL", {"copy", "-x", kGame, kStudio}, {}, c.answer ? &input : nullptr);
        std::string name = c.answer ? c.answer : "(none)";
        EXPECT_EQ(r.status, c.status) << name;
        EXPECT_NE(r.err.find("\a" + kGame + "/@00A0102.031 not found.  Continue? (Y/N) "), std::string::npos)
            << name << r.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(kStudio), fs::directory_iterator()), c.copied) << name;
    }

    struct Filter {
        std::vector<std::string> flags;
        std::vector<std::string> work;
    };
    // ROSELLA's first file is still missing, but every filter here leaves its line out, so no
    // question is asked and the status is 0. -t keeps the named talker and -T drops one. Several
    // flags narrow the choice together: -tGRAHAM with -r10 leaves one line of five. A filter that
    // matches nothing is no error.
    const Filter filters[] = {
        {{"-tOWL"}, {"03000004", "03001004"}},
        {{"-TOWL", "-TROSELLA"}, {"02000002", "02001002"}},
        {{"-r20"}, {"02001002", "03001004"}},
        {{"-tGRAHAM", "-r10"}, {"02000002"}},
        {{"-towl"}, {}},  // talker names are case-sensitive
    };
    for (const Filter &f : filters) {
        fs::remove_all(kStudio);
        fs::create_directory(kStudio);
        std::vector<std::string> args{"copy", "-x", kGame, kStudio};
        args.insert(args.end(), f.flags.begin(), f.flags.end());
        auto r = RunTool("QOAUDFIL", args);
        EXPECT_EQ(r.status, 0) << f.flags[0] << r.err;
        std::vector<std::string> got;
        for (auto &e : fs::directory_iterator(kStudio)) got.push_back(e.path().stem().string());
        // A directory is listed in no fixed order, while the expected names are sorted.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, f.work) << f.flags[0];
    }

    // check and syncs list what is missing on the source side.
    WriteText(kGame + "/#00K0602.011", "sync");
    // Missing files are only reported here: the status stays 0 and no question is asked.
    auto r = RunTool("QOAUDFIL", {"check", "-x", kGame});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  " + kGame + "/@00A0102.031\n1 of 5 files missing\n"), std::string::npos) << r.out;
    // Sync files have the audio file's name with '#' in place of '@'. Room 20 has two index lines,
    // and just one sync file was written.
    r = RunTool("QOAUDFIL", {"syncs", kGame, "-r20"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  " + kGame + "/#00K0701.011\n1 of 2 files missing\n"), std::string::npos) << r.out;
    // With -i the source side is the studio folder. The last filter copied nothing into it, so
    // both of GRAHAM's work files are missing.
    r = RunTool("QOAUDFIL", {"check", "-i", kStudio, "-tGRAHAM"});
    EXPECT_NE(r.out.find("  " + kStudio + "/02000002.AUD\n  " + kStudio + "/02001002.AUD\n2 of 2 files missing\n"),
              std::string::npos)
        << r.out;
}

TEST(QOAUDFIL, RefusesIndexLinesThatAreNotPlainNames) {
    ScratchDir dir;
    Fixture();
    fs::create_directory("idx");
    // The names with ".." or '/' would lead out of the given folders, once on the audio side and
    // once on the work side; the last line lacks its talker and room.
    const char *lines[] = {"@../0102.031 01000001 ROSELLA 10", "@00A0102.031 ../../x1 ROSELLA 10",
                           "@00A/102.031 01000001 ROSELLA 10", "@00A0102.031 01000001"};
    for (const char *line : lines) {
        // A good line comes before the bad one. Its file must not be copied either, so the whole
        // index has to be checked before the first copy. The empty line at the top is accepted.
        WriteText("idx/QOAUDFIL.IDX", std::string("\n@00A0801.001 03000004 OWL        10\n") + line + "\n");
        auto before = Snapshot();
        auto r = RunTool("QOAUDFIL", {"copy", "-x", "-midx", kGame, kStudio});
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_NE(r.err.find(std::string("\aInvalid line in idx/QOAUDFIL.IDX: ") + line + "\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(Snapshot(), before) << line;
    }
}

TEST(QOAUDFIL, RunsSalvikWithoutAShell) {
    ScratchDir dir;
    Fixture();
    FakeSalvik();
    fs::create_directory(kSfi);
    struct Case {
        const char *mode;
        int status;
        const char *err;
        int sfis;
        int timeout;
    };
    // The columns after the mode are the exit status, the message, the number of .SFI files
    // delivered and the time limit, where 0 leaves the limit unset.
    const Case cases[] = {
        {"ok", 0, nullptr, 5, 0},
        {"fail", 1, "SALVIK failed with status 1 for ", 0, 0},
        {"none", 1, "SALVIK wrote no 03000004.SFI for ", 0, 0},
        {"hang", 1, "SALVIK took too long and was stopped for ", 0, 1},
    };
    for (const Case &c : cases) {
        fs::remove_all(kStudio);
        fs::remove_all(kSfi);
        fs::create_directory(kStudio);
        fs::create_directory(kSfi);
        // The fake writes into the current folder and appends to salvik.args, so both have to be
        // cleared or one case would see what the last one left.
        for (auto &w : kWork) fs::remove(w + ".SFI");
        fs::remove("salvik.args");
        std::vector<std::pair<std::string, std::string>> env{{"PATH", PathWith(kBin)}, {"FAKE_SALVIK", c.mode}};
        if (c.timeout) env.push_back({"QEL_SALVIK_TIMEOUT", std::to_string(c.timeout)});
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args{"copy", "-x", "-44", kGame, kStudio, "-s" + kSfi};
        // Each line that hangs costs a whole time limit. Room 20 has two lines, which keeps the
        // run far below the 20 seconds allowed, while a single sleep left to finish would take 30.
        if (c.timeout) args.push_back("-r20");
        auto r = RunTool("QOAUDFIL", args, env);
        EXPECT_EQ(r.status, c.status) << c.mode << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.mode;
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.mode << r.err;
        }
        int sfis = 0;
        for (auto &e : fs::directory_iterator(kSfi)) {
            ++sfis;
            EXPECT_EQ(ReadText(e.path()), "sfi of " + e.path().stem().string());
        }
        EXPECT_EQ(sfis, c.sfis) << c.mode;
        if (std::string(c.mode) == "ok") {
            std::string args0 = ReadText("salvik.args");
            // The path reaches SALVIK as one argument although it holds a blank and a ';', and -44
            // becomes the rate 44100. The first index line gives the first recorded run.
            EXPECT_EQ(args0.substr(0, args0.find('\n')), kStudio + "/03000004.AUD|44100|");
            EXPECT_NE(r.out.find("03000004.SFI -> " + kSfi + "/03000004.SFI\n"), std::string::npos) << r.out;
        }
    }
    // An unchanged .SFI left over from an earlier run is never copied.
    fs::remove_all(kSfi);
    fs::create_directory(kSfi);
    WriteText("03000004.SFI", "sfi of 03000004");
    // The filters leave one line, 03000004, whose .SFI is already there. In the mode "none" SALVIK
    // succeeds without writing, so finding the file is not enough: the tool must notice that it
    // did not change.
    auto r = RunTool("QOAUDFIL", {"copy", "-x", "-44", kGame, kStudio, "-s" + kSfi, "-tOWL", "-r10"},
                     {{"PATH", PathWith(kBin)}, {"FAKE_SALVIK", "none"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("SALVIK left 03000004.SFI unchanged for "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(kSfi));

    // No SALVIK anywhere: nothing is touched.
    fs::remove_all(kStudio);
    fs::create_directory(kStudio);
    auto before = Snapshot();
    // SALVIK is looked for before any copying starts, so the studio folder stays empty.
    r = RunTool("QOAUDFIL", {"copy", "-x", "-44", kGame, kStudio}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\aSALVIK.EXE not found\n"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(), before);
    // The setting names it, also under another name; PATH is not needed.
    FakeSalvik("my salvik;tool");
    // Without -s the .SFI file goes next to its work file in the studio folder.
    r = RunTool("QOAUDFIL", {"copy", "-x", "-44", kGame, kStudio, "-r20"},
                {{"PATH", "/usr/bin:/bin"}, {"QEL_SALVIK", (fs::current_path() / kBin / "my salvik;tool").string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(kStudio + "/02001002.SFI"), "sfi of 02001002");
}

TEST(QOAUDFIL, AFailedCopyLeavesOldWorkFilesOrWholeNewOnes) {
    ScratchDir dir;
    Fixture();
    // Runs the body again and again, each time with another operation of the tool set to fail; n
    // tells which trial a message belongs to. The faults reach the tool through its environment,
    // so the file calls of the test itself are not affected.
    long trials = qel::testing::ForEachFailedOperation(
        (dir.path().string() + "-qoaudfil-faults.log"), [&](const std::string &faults, long n) {
            fs::remove_all(kStudio);
            fs::create_directory(kStudio);
            // Every trial starts with old work files in place, so the copy has something to
            // replace and a half-written file can be told from an untouched one.
            for (auto &w : kWork) WriteText(kStudio + "/" + w + ".AUD", "old");
            auto r = RunTool("QOAUDFIL", {"copy", "-x", kGame, kStudio}, {{"QEL_FAULTS", faults}});
            int fresh = 0;
            for (size_t i = 0; i < kWork.size(); ++i) {
                std::string now = ReadText(kStudio + "/" + kWork[i] + ".AUD");
                if (now != "old") {
                    EXPECT_EQ(now, ReadText(kGame + "/" + kAudio[i])) << n;
                    ++fresh;
                }
            }
            // Exactly the five work files may remain; a temporary file left behind by a failed
            // copy would make it six.
            EXPECT_EQ(std::distance(fs::directory_iterator(kStudio), fs::directory_iterator()), 5) << n;
            if (r.status == 0) {
                EXPECT_EQ(fresh, 5) << n;
            } else {
                // A failed run may still have replaced some files, those copied whole before the
                // failure, so fresh is not checked here.
                EXPECT_EQ(r.status, 1) << n;
                EXPECT_NE(r.err.find("Can't copy"), std::string::npos) << n << r.err;
            }
        });
    // If no trial ran, the checks in the body would never have been made and the test would pass
    // for nothing.
    EXPECT_GT(trials, 0);
    // The log lies beside the scratch folder, not in it, so it has to be removed separately.
    fs::remove((dir.path().string() + "-qoaudfil-faults.log"));
}
