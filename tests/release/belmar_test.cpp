// BELMAR: where a folder lies in the development tree, the lines it
// writes, and a fake interpreter that records what it was given.
#include <gtest/gtest.h>

#include "belmar/belmar.h"
#include "fixtures/release_rig.h"

namespace {

namespace fs = std::filesystem;
using qel::belmar::Branch;

// Locate matches path components without regard to case and accepts both kinds of slash.
TEST(BelmarPlace, WholeComponentsOnly) {
    const struct {
        const char *folder;
        bool found;
        Branch branch;
        // Counts the folders below the branch folder: art itself is 0 and art/views/old is 2.
        // TypeLines needs it to climb back up.
        int depth;
    } cases[] = {
        {"/games/castle/art", true, Branch::Art, 0},
        {"/games/castle/art/views", true, Branch::Art, 1},
        {"/games/castle/art/views/old", true, Branch::Art, 2},
        {"/games/castle/prog", true, Branch::Prog, 0},
        {"C:\\GAMES\\CASTLE\\PROG\\SRC", true, Branch::Prog, 1},
        {"/home/programs/castle/art/pic", true, Branch::Art, 1},  // "programs" is not "prog"
        {"/games/start/prog/x/y", true, Branch::Prog, 2},         // "start" is not "art"
        {"/games/castle/art/prog", true, Branch::Prog, 0},        // prog wins
        {"/tools", false, Branch::Art, 0},
        {"/work/artist/progress", false, Branch::Art, 0},
    };
    for (const auto &c : cases) {
        const auto p = qel::belmar::Locate(c.folder);
        ASSERT_EQ(p.has_value(), c.found) << c.folder;
        // A folder outside the tree has no place to compare, and reading p here would be invalid.
        if (!p) continue;
        EXPECT_EQ(p->branch, c.branch) << c.folder;
        EXPECT_EQ(p->depth, c.depth) << c.folder;
    }
}

TEST(BelmarLines, ArtAndProg) {
    // At depth 1 one "..\" reaches the other art folders, and two reach prog beside art.
    EXPECT_EQ(qel::belmar::TypeLines({Branch::Art, 1}),
              "pic=.;..\\pic\\*.p56;t:\nview=.;..\\view\\*.v56;t:\npalette=.;..\\view;..\\pic;s:\n"
              "font=.;..\\..\\prog\\font;t:\nsound=.;..\\..\\prog\\sound\n");
    // At depth 0 the branch's own folders need no prefix, and the art folders are one step up.
    EXPECT_EQ(qel::belmar::TypeLines({Branch::Prog, 0}),
              "pic=.;pic\\*.p56;..\\art\\pic\\*.p56;t:\nview=.;view\\*.v56;..\\art\\view\\*.v56;t:\n"
              "palette=.;view;pic;..\\art\\view;..\\art\\pic;s:\nfont=.;font;..\\art\\font;t:\nsound=.;sound\n");
    // At depth 2 the own folders take two steps up and the art folders three. The 42 characters
    // end inside the second pic entry, just far enough to show both.
    EXPECT_EQ(qel::belmar::TypeLines({Branch::Prog, 2}).substr(0, 42),
              "pic=.;..\\..\\pic\\*.p56;..\\..\\..\\art\\pic\\*.p");
}

class Belmar : public qel::testing::ReleaseRig {
protected:
    void SetUp() override {
        ReleaseRig::SetUp();
        Put("bin/qel",
            "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\ncp \"$1\" \"$(dirname \"$0\")/got\"\nexit "
            "3\n");
        // Without execute permission the script could not be started, and the runs that expect
        // status 3 would fail.
        fs::permissions(dir_ / "bin/qel", fs::perms::owner_all);
        fs::create_directories(dir_ / "games/castle/art/views");
        fs::create_directories(dir_ / "tmp");
    }
    std::vector<std::string> Env() {
        return {"QEL_BELMAR_QEL=" + (dir_ / "bin/qel").string(), "QEL_BELMAR_DRIVERS=s:\\drv\\",
                "TEMP=" + (dir_ / "tmp").string(), "TMP="};
    }
};

TEST_F(Belmar, WritesTheFileAndPassesTheStatusThrough) {
    const auto r = Run("BELMAR", {}, "", Env(), dir_ / "games/castle/art/views");
    // The failures tested below exit with 1, so 3 shows that the script ran and its status came
    // through.
    EXPECT_EQ(r.status, 3) << r.out;
    const std::string where = (dir_ / "tmp" / "where.xxx").string();
    // One name and one '|' mean that exactly one argument was passed.
    EXPECT_EQ(Get("bin/args"), where + "|");
    // The default block comes first, then the lines for the folder the program was run in,
    // art/views at depth 1.
    EXPECT_EQ(Get("bin/got"), qel::belmar::DefaultBlock("s:\\drv\\") + qel::belmar::TypeLines({Branch::Art, 1}));
    EXPECT_NE(Get("bin/got").find("view=.;..\\view\\*.v56;t:\n"), std::string::npos);
    EXPECT_NE(Get("bin/got").find("videoDrv=s:\\drv\\kvidx.drv\nsoundDrv=s:\\drv\\ksnd.drv\n"), std::string::npos);
    EXPECT_NE(Get("bin/got").find("mouse = YES\nminHunk=1k\n"), std::string::npos);
    // Argument files in turn, empty lines dropped.
    Put("a.cfg", "vocab=.\n\nscript=.\r\n");
    Put("b.cfg", "\nmessage=msg\n");
    const auto f =
        Run("BELMAR", {"../../../../a.cfg", "../../../../b.cfg"}, "", Env(), dir_ / "games/castle/art/views");
    EXPECT_EQ(f.status, 3) << f.out;
    // Argument files take the place of the default block and are joined in the order given. The
    // carriage return is gone, and the folder's own lines still follow.
    EXPECT_EQ(Get("bin/got"), "vocab=.\nscript=.\nmessage=msg\n" + qel::belmar::TypeLines({Branch::Art, 1}));
}

TEST_F(Belmar, Failures) {
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *folder;
        const char *message;
    } cases[] = {
        {"outside the tree", {}, {}, "tmp", "You must be in a directory under \\games\\yourGame\\art or"},
        {"missing argument file", {"nofile.cfg"}, {}, "games/castle/art", "Unable to open file: nofile.cfg"},
        {"no temporary folder", {}, {"TEMP=" + (dir_ / "none").string()}, "games/castle/art", "Unable to open"},
        {"no interpreter",
         {},
         {"QEL_BELMAR_QEL=" + (dir_ / "bin/none").string()},
         "games/castle/art",
         "Unable to start"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto env = Env();
        for (const auto &e : c.env) {
            // The key keeps its '=', so the prefix test matches that one variable and not a longer
            // name beginning the same way.
            const std::string key = e.substr(0, e.find('=') + 1);
            // The old entry is removed first, so the variable appears once and the case's value is
            // the one the program sees.
            std::erase_if(env, [&](const std::string &x) { return x.rfind(key, 0) == 0; });
            env.push_back(e);
        }
        const auto r = Run("BELMAR", c.args, "", env, dir_ / c.folder);
        // The script would have returned 3, so status 1 also shows that the run did not get as far
        // as its exit.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

}  // namespace
