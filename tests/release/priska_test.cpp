// PRISKA: which header texts are printed, and the running file count.
#include <gtest/gtest.h>

#include "fixtures/release_rig.h"
#include "priska/priska.h"

namespace {

// The head is given as integers because values such as 0x80 would be narrowing conversions in a
// list of char where char is signed.
std::string Bytes(std::initializer_list<int> head, const std::string &rest = "") {
    std::string s;
    for (int b : head) s += char(b);
    return s + rest;
}

TEST(PriskaText, WhichExtensionsCount) {
    // The first byte is the type, the second the text length n, and the text follows. With n = 8
    // the bytes 1 and 2 behind EGOWALKS lie outside it and do no harm. In ROOM the zero ends the
    // text before the unprintable 7.
    const struct {
        const char *name;
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        {"8 printable", Bytes({0x80, 8}, "EGOWALKS\x01\x02"), "EGOWALKS"},
        {"n = 0", Bytes({0x80, 0}, "EGOWALKS"), std::nullopt},
        {"not printable", Bytes({0x81, 3}, "A\x07Z"), std::nullopt},
        {"stops at 0", Bytes({0x8A, 6}, std::string("ROOM\0\x07", 6)), "ROOM"},
        {"shorter than n", Bytes({0x82, 20}, "SHORT"), "SHORT"},
        {"type above bitmap", Bytes({0x8B, 4}, "PALS"), std::nullopt},
        {"no type bit", Bytes({0x10, 4}, "TEXT"), std::nullopt},
        {"one byte", Bytes({0x80}), std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(qel::priska::HeaderText(c.bytes), c.text) << c.name;
}

using Priska = qel::testing::ReleaseRig;

TEST_F(Priska, PrintsTextsAndCountsAcrossPatterns) {
    Put("1.v56", Bytes({0x80, 8}, "EGOWALKS"));
    Put("2.v56", Bytes({0x80, 0}, "EGOWALKS"));
    Put("art/3.p56", Bytes({0x81, 4}, "SKY!"));
    Put("art/4.p56", Bytes({0x8B, 4}, "PALS"));
    // The count runs on across patterns and includes files without a text: 2, then still 2 after
    // the pattern without a match, then 4. The backslash must work as a folder separator.
    const auto r = Run("PRISKA", {"*.v56", "*.xyz", "art\\*.p56"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "        1.v56: EGOWALKS\n2 files matched.\nNo files match *.xyz\n        3.p56: SKY!\n4 files "
              "matched.\n");
    EXPECT_EQ(Run("PRISKA", {}).status, 1);
}

}  // namespace
