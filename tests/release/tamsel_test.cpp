// TAMSEL over one fixture game tree: what is crossed off, what is reported,
// the options and the exit statuses.
#include <gtest/gtest.h>

#include "fixtures/release_rig.h"
#include "tamsel/tamsel.h"

namespace {

TEST(TamselNumber, NameParts) {
    const struct {
        const char *file, *templ;
        int64_t number;
    } cases[] = {
        {"120.v56", "view\\*.v56", 120}, {"notes.v56", "*.v56", 0},       {".v56", "*.v56", -1},
        {"70000.v56", "*.v56", 70000},   {"v12.v56", "v*.v56", 12},       {"V12.V56", "v*.v56", 12},
        {"12.a.b", "*.b", 12},           {"99999999999.v56", "*.v56", 0}, {"x12.v56", "v*.v56", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(qel::tamsel::FileNumber(c.file, c.templ), c.number) << c.file;
}

class Tamsel : public qel::testing::ReleaseRig {
protected:
    // views 100, 120, notes (0), 70000; scripts/texts/heaps 5; audio 7;
    // the list names view 100, script 5, and view 120 inside an object
    // nobody builds.
    void MakeGame() {
        Put("where",
            "view = view\\*.v56\nscript = src\\*.scr\ntext = src\\*.tex\nheap = src\\*.hep\naudio = "
            "aud\\*.aud\n");
        for (const char *f : {"view/100.v56", "view/120.v56", "view/notes.v56", "view/70000.v56", "src/5.scr",
                              "src/5.tex", "src/5.hep", "aud/7.aud"})
            Put(f, "x");
        Put("RESOURCE.TXT",
            "(main\nview 100\nscript 5\n; view 4464 in a comment\n)\n(never\nview 120\n)\n(big\nview 4464\n)\n");
    }
};

TEST_F(Tamsel, ReportsWhatTheListMisses) {
    MakeGame();
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *exclude;  // written as EXCL.TXT when given
        int status;
        std::string out;
    } cases[] = {
        {"full report",
         {},
         nullptr,
         1,
         "WARNING: The following resources were not found in RESOURCE.TXT\n\tview\t70000\n\tview\t0\n\n"
         "\taudio\t7\n\n"},
        {"-a hides audio",
         {"-a"},
         nullptr,
         1,
         "WARNING: The following resources were not found in RESOURCE.TXT\n\tview\t70000\n\tview\t0\n\n"},
        // 70000 cannot be named in a list: it stays reported.
        {"exclude file",
         {"-a", "-e", "EXCL.TXT"},
         "view 0\nview 70000\n",
         1,
         "WARNING: The following resources were not found in RESOURCE.TXT\n\tview\t70000\n\n"},
        {"exclude value in the word",
         {"-eEXCL.TXT"},
         "audio 7\n",
         1,
         "WARNING: The following resources were not found in RESOURCE.TXT\n\tview\t70000\n\tview\t0\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exclude) Put("EXCL.TXT", c.exclude);
        const auto r = Run("TAMSEL", c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    std::filesystem::remove(dir_ / "view" / "70000.v56");
    Put("EXCL.TXT", "view 0\n");
    const auto r = Run("TAMSEL", {"-a", "-e", "EXCL.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "RESOURCE.TXT appears to be complete.\n");
}

TEST_F(Tamsel, TheOutputFileHoldsTheReportLines) {
    MakeGame();
    const auto r = Run("TAMSEL", {"-o", "REPORT.TXT", "-a"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(Get("REPORT.TXT"),
              "WARNING: The following resources were not found in RESOURCE.TXT\n\tview\t70000\n\tview\t0\n");
    // An output file that cannot be made: a warning, the report still shown.
    const auto bad = Run("TAMSEL", {"-o", "nodir/REPORT.TXT", "-a"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("WARNING: Can't open output file nodir/REPORT.TXT."), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("\tview\t70000\n"), std::string::npos);
}

TEST_F(Tamsel, MissingFilesAndBadOptionsExitOne) {
    MakeGame();
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-f", "NOLIST.TXT"}, "ERROR: Can't open driver file NOLIST.TXT."},
        {{"-e", "NOEXCL.TXT"}, "ERROR: Can't open exclude file NOEXCL.TXT."},
        {{"-w", "nowhere"}, "ERROR: Can't open 'where' file."},
        {{"-z"}, "Invalid option -z"},
        {{"-f"}, "Invalid option -f"},
        {{"stray"}, "Invalid option stray"},
    };
    for (const auto &c : cases) {
        const auto r = Run("TAMSEL", c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

}  // namespace
