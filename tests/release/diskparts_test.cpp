// BRUNDA and HARKET: cutting a volume into parts by a plan of sizes and
// joining the parts back byte for byte, with the prompts answered on
// stdin, and their failures.
#include <gtest/gtest.h>

#include "brunda/brunda.h"
#include "fixtures/release_rig.h"
#include "harket/harket.h"

namespace {

using qel::brunda::Plan;
using qel::brunda::Step;

TEST(BrundaPlan, SizesSkipsAndTheRest) {
    const struct {
        const char *name;
        // A negative size skips that many bytes: -14000 moves on by 14000 without making a part.
        std::vector<int64_t> sizes;
        uint64_t length;
        std::vector<std::pair<int64_t, bool>> steps;  // size, skip
        // Set when a listed size could not be met in full. With 20000 twice over 30000 bytes the
        // second part shrinks to 10000; with 30000 and 5 nothing is left, so the 5 gets no step at
        // all.
        bool shortened;
    } cases[] = {
        {"two sizes and the rest", {14000, 14000}, 30000, {{14000, false}, {14000, false}, {2000, false}}, false},
        {"skip then a part", {-14000, 14000}, 30000, {{14000, true}, {14000, false}, {2000, false}}, false},
        {"exact sum: no empty part", {10000, 20000}, 30000, {{10000, false}, {20000, false}}, false},
        {"size past the end", {20000, 20000}, 30000, {{20000, false}, {10000, false}}, true},
        {"size beyond an empty rest", {30000, 5}, 30000, {{30000, false}}, true},
        {"empty input", {100}, 0, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool shortened = false;
        const std::vector<Step> got = Plan(c.sizes, c.length, &shortened);
        // The counts must agree before the loop indexes both lists.
        ASSERT_EQ(got.size(), c.steps.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size, c.steps[i].first);
            EXPECT_EQ(got[i].skip, c.steps[i].second);
        }
        EXPECT_EQ(shortened, c.shortened);
    }
}

TEST(HarketName, TwoDigitCarry) {
    const struct {
        const char *from, *to;
        bool ok;
    } cases[] = {
        {"a:resource.p01", "a:resource.p02", true}, {"RESOURCE.P09", "RESOURCE.P10", true},
        {"RESOURCE.P89", "RESOURCE.P90", true},     {"RESOURCE.P99", "RESOURCE.P99", false},
        {"RESOURCE.PX1", "RESOURCE.PX1", false},
    };
    for (const auto &c : cases) {
        std::string name = c.from;
        EXPECT_EQ(qel::harket::NextPartName(name), c.ok) << c.from;
        // On failure the name must come back unchanged. On success 9 carries into the tens, P09 to
        // P10, but P99 has no two-digit successor and is refused.
        EXPECT_EQ(name, c.to);
    }
}

class DiskParts : public qel::testing::ReleaseRig {
protected:
    // Bytes from a fixed pseudo-random sequence: the same on every run, and varied enough that a
    // lost or swapped block shows in a comparison. The unsigned product wraps by definition, and
    // the bytes are taken from bit 16 up because the low bits of such a generator repeat quickly.
    static std::string Input(size_t n) {
        std::string s(n, '\0');
        uint32_t x = 12345;
        for (char &c : s) c = char((x = x * 1103515245u + 12345u) >> 16);
        return s;
    }
};

TEST_F(DiskParts, CutAndJoinBackByteIdentical) {
    const std::string input = Input(130000);  // more than two of BRUNDA's and HARKET's blocks
    Put("RESOURCE.000", input);
    std::filesystem::create_directories(dir_ / "parts");
    const struct {
        const char *name;
        std::vector<std::string> args;
        // One line per prompt: whether to prompt between disks, the input file, and the folder for
        // the parts. With y, two more returns follow, one for each of the two parts.
        const char *answers;
        std::vector<std::pair<std::string, size_t>> parts;  // present parts and their sizes
        std::vector<std::string> absent;
    } cases[] = {
        {"two sizes",
         {"14000", "60000"},
         "n\nRESOURCE.000\nparts\n",
         {{"RESOURCE.P01", 14000}, {"RESOURCE.P02", 60000}, {"RESOURCE.P03", 56000}},
         {"RESOURCE.P04"}},
        {"letter and a skip",
         {"x", "-14000", "14000"},
         "N\nRESOURCE.000\nparts\\\n",
         {{"RESOURCE.X02", 14000}, {"RESOURCE.X03", 102000}},
         {"RESOURCE.X01"}},
        {"prompting between disks",
         {"70000"},
         "y\nRESOURCE.000\nparts\n\n\n",
         {{"RESOURCE.P01", 70000}, {"RESOURCE.P02", 60000}},
         {"RESOURCE.P03"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Parts from the case before would otherwise break the checks for absent files.
        std::filesystem::remove_all(dir_ / "parts");
        std::filesystem::create_directories(dir_ / "parts");
        const auto r = Run("BRUNDA", c.args, c.answers);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Done."), std::string::npos);
        std::string joined;
        for (const auto &[name, size] : c.parts) {
            const std::string bytes = Get("parts/" + name);
            EXPECT_EQ(bytes.size(), size) << name;
            joined += bytes;
        }
        for (const auto &name : c.absent) EXPECT_FALSE(Has("parts/" + name)) << name;
        // The parts must be the end of the input. In the skip case 14000 + 102000 = 116000 bytes
        // remain of 130000. The skipped piece still uses up a number, so the first file there is
        // X02.
        EXPECT_EQ(input.substr(input.size() - joined.size()), joined);
        if (c.parts.front().first.back() != '1') continue;  // a skipped part cannot be joined
        const std::string first = "parts\\" + c.parts.front().first;
        // The last two arguments are a first and a last number, and their span gives the count of
        // parts: three parts run from 3 to 5, two from 3 to 4. They need not match the digits in
        // the file name.
        const auto j = Run("HARKET", {"JOINED", first, "3", std::to_string(2 + c.parts.size())});
        ASSERT_EQ(j.status, 0) << j.out;
        // Compared inside EXPECT_TRUE so that a mismatch does not print 130000 bytes.
        EXPECT_TRUE(Get("JOINED") == input) << "the join differs from the input";
    }
    // Sizes beyond the input: a warning, no negative or empty part.
    std::filesystem::remove_all(dir_ / "parts");
    std::filesystem::create_directories(dir_ / "parts");
    // The second size asks for 100000 bytes but only 30000 are left, so P02 gets those and no P03
    // is made.
    const auto r = Run("BRUNDA", {"100000", "100000"}, "n\nRESOURCE.000\nparts\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Warning: the input ended"), std::string::npos) << r.out;
    EXPECT_EQ(Get("parts/RESOURCE.P02").size(), 30000u);
    EXPECT_FALSE(Has("parts/RESOURCE.P03"));
}

TEST_F(DiskParts, BadLinesAndMissingInputsExitOne) {
    Put("RESOURCE.000", Input(1000));
    // Ten bytes are enough for HARKET to find a first part, so the cases below can fail later: on
    // a missing P02, or on an output that cannot be opened.
    Put("RESOURCE.P01", Input(10));
    const struct {
        const char *program;
        std::vector<std::string> args;
        // Answers that run out count as an abort by the operator. An empty line for the input name
        // is a different error, "Input file not specified."
        const char *answers;
        const char *message;
        // Null where the case has no file to check. For HARKET it is the output, which must not
        // remain even if the first part was found.
        const char *absent;  // a file that must not be written
    } cases[] = {
        {"BRUNDA", {}, "", "useage:  BRUNDA [letter] size1 size2 size3 etc...", nullptr},
        {"BRUNDA", {"0"}, "", "Part size can not be zero.", nullptr},
        {"BRUNDA", {"12k"}, "", "Invalid part size 12k", nullptr},
        {"BRUNDA", {"100"}, "n\n\n", "Input file not specified.", nullptr},
        {"BRUNDA", {"100"}, "n\nNOFILE\n", "Can't open NOFILE", nullptr},
        {"BRUNDA", {"100"}, "", "Program aborted by operator.", "RESOURCE.P02"},
        {"BRUNDA", {"100"}, "y\nRESOURCE.000\nnodir\n", "Program aborted by operator.", "nodir"},
        {"BRUNDA", {"100"}, "n\nRESOURCE.000\nnodir\n", "Can't open nodir\\RESOURCE.P01.", nullptr},
        {"HARKET", {"OUT", "RESOURCE.P01", "3"}, "", "example useage:", "OUT"},
        {"HARKET", {"OUT", "RESOURCE.P01", "3", "4"}, "", "Program aborted: RESOURCE.P02 not found.", "OUT"},
        {"HARKET", {"OUT", "RESOURCE.P98", "1", "3"}, "", "Too many parts", "OUT"},
        {"HARKET", {"nodir/OUT", "RESOURCE.P01", "1", "1"}, "", "Can't open nodir/OUT", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = Run(c.program, c.args, c.answers);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.absent) {
            EXPECT_FALSE(Has(c.absent));
        }
    }
}

TEST_F(DiskParts, AFailedWriteLeavesNoBrokenPartOrJoin) {
    const std::string input = Input(60000);
    const qel::testing::Tree before{{"RESOURCE.000", input}};
    // The cut makes two parts, 20000 bytes and the remaining 40000, and the result has to be at
    // least 2.
    EXPECT_GE(FailEachWrite("BRUNDA", {"20000"}, "n\nRESOURCE.000\n\n", dir_ / "cut", before), 2);
    // The same two parts that a full cut gives, built directly from the input, so the join is
    // tested without relying on BRUNDA.
    const qel::testing::Tree parts{{"RESOURCE.P01", input.substr(0, 20000)}, {"RESOURCE.P02", input.substr(20000)}};
    EXPECT_GE(FailEachWrite("HARKET", {"JOINED", "RESOURCE.P01", "1", "2"}, "", dir_ / "join", parts), 2);
}

}  // namespace
