// The file-name helpers: extensions found, replaced and appended, and the
// name cut at the first dot of its file-name part.
#include <gtest/gtest.h>

#include <string>

#include "convert/names.h"

namespace qel::convert {
namespace {

TEST(FileNames, ExtensionsFoundAndReplaced) {
    struct Case {
        const char *name;
        size_t ext;  // FindExt
        const char *replaced;
    };
    const Case cases[] = {
        {"frog.p56", 5, "frog.pcx"},
        {"frog", std::string::npos, "frog.pcx"},
        {"frog.", 5, "frog.pcx"},
        {"..\\art.d\\frog", std::string::npos, "..\\art.d\\frog.pcx"},
        {"art.d/frog", std::string::npos, "art.d/frog.pcx"},
        {"a.b.lbm", 4, "a.b.pcx"},
        {"frog.v-1", std::string::npos, "frog.v-1.pcx"},
        {"", std::string::npos, ".pcx"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FindExt(c.name), c.ext) << c.name;
        std::string s = c.name;
        ReplaceExt(s, "pcx");
        EXPECT_EQ(s, c.replaced) << c.name;
    }
    // A name ending in a dot keeps its empty extension: nothing is added
    // by the frame's "no extension" rule, and ReplaceExt fills it.
    EXPECT_EQ(FindExt("frog."), std::string("frog.").size());
}

TEST(FileNames, LongNamesAreNeverCut) {
    std::string name(600, 'a');
    name += ".v56";
    ReplaceExt(name, "pcx");
    EXPECT_EQ(name.size(), 604u);
    EXPECT_EQ(name.substr(600), ".pcx");
}

TEST(FileNames, CutAtTheFirstDotOfTheFileName) {
    const std::pair<const char *, const char *> cases[] = {
        {"a.b.lbm", "a."},
        {"..\\art\\frog.lbm", "..\\art\\frog."},
        {"art.d/frog.x.lbm", "art.d/frog."},
        {"C:frog.lbm", "C:frog."},
        {"frog", "frog."},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(CutAtFirstDot(in), out) << in;
}

}  // namespace
}  // namespace qel::convert
