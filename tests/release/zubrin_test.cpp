// zubrin: the next version text, the program's files and its failures.
#include <gtest/gtest.h>

#include "fixtures/release_rig.h"
#include "zubrin/zubrin.h"

namespace {

using qel::testing::ReleaseRig;

TEST(ZubrinNext, RaisesTheLastPartOrTheWholeNumber) {
    const struct {
        const char *line, *next;
    } cases[] = {
        {"1.000.009", "1.000.010"}, {"41", "42"},  {"2.5", "2.006"}, {"1.999", "1.1000"},
        {"3.010 beta", "3.011"},    {"7 rc", "8"}, {"x", "1"},       {"x.", "x.001"},
        {"4294967295", "0"},
    };
    for (const auto &c : cases) EXPECT_EQ(qel::zubrin::NextVersion(c.line), c.next) << c.line;
}

using Zubrin = ReleaseRig;

TEST_F(Zubrin, RewritesTheFileInPlaceAndLeavesNothingElse) {
    Put("VERSION", "1.000.009\nsecond line\n");
    const auto r = Run("zubrin", {"VERSION"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Get("VERSION"), "1.000.010");
    EXPECT_EQ(qel::testing::ReadTree(dir_).size(), 1u);  // no temporary file left
}

TEST_F(Zubrin, WrongLinesAndMissingFilesExitOne) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "Usage: zubrin version_file"},
        {{"a", "b"}, "Usage: zubrin version_file"},
        {{"-x"}, "Usage: zubrin version_file"},
        {{"MISSING"}, "Couldn't open version number file 'MISSING'."},
    };
    for (const auto &c : cases) {
        const auto r = Run("zubrin", c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST_F(Zubrin, AFailedWriteKeepsTheOldVersionFile) {
    const qel::testing::Tree before{{"VERSION", "2.5\n"}};
    EXPECT_GE(qel::testing::FailEachWriteInTurn("zubrin", {"VERSION"}, dir_ / "loop", before), 2);
}

}  // namespace
