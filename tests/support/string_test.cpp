/*
 * Exercises the String class through its visible text: building and copying, growing and
 * shrinking, trimming, and removing a range. Results are compared as C strings, so what counts is
 * the text up to the first NUL, while separate checks on length and single characters cover the
 * room behind it. The trim and remove tests start each row from a fresh string, so no row depends
 * on another.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/str.h"

namespace {

using qel::support::String;

TEST(String, ConstructionAndCopies) {
    String empty;
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(empty.length(), 0);
    // An integer argument reserves room and adds no text, so the length stays 0.
    String room(10);
    EXPECT_EQ(room.length(), 0);
    String f("%s-%03d", "view", 7);
    EXPECT_STREQ(f, "view-007");
    // Longer than any fixed buffer: measured, not cut.
    std::string big(5000, 'q');
    String large("%s!", big.c_str());
    EXPECT_EQ(large.length(), 5001);
    EXPECT_EQ(std::string(large.c_str()), big + "!");

    String copy(f);
    // Writing through the index changes the copy in place; f must not follow, so the two cannot
    // share a buffer.
    copy[0] = 'V';
    EXPECT_STREQ(f, "view-007");
    EXPECT_STREQ(copy, "View-007");
    String assigned;
    assigned = copy;
    assigned[1] = 'I';
    EXPECT_STREQ(copy, "View-007");
    String &alias = assigned;
    assigned = alias;  // self-assignment keeps the text
    EXPECT_STREQ(assigned, "VIew-007");
    // Assignment takes the text as it stands. The constructor treats its first argument as a
    // format, so text with a percent sign must come in this way or through "%s".
    assigned = "50% plain";
    EXPECT_STREQ(assigned, "50% plain");
    // A null pointer empties the string; the cast gives it a character pointer type.
    assigned = static_cast<const char *>(nullptr);
    EXPECT_STREQ(assigned, "");
}

TEST(String, AppendResizeAndUpper) {
    String s;
    s = "pic";
    s += ".p56";
    EXPECT_STREQ(s, "pic.p56");
    String t = s + "!";
    EXPECT_STREQ(t, "pic.p56!");
    EXPECT_STREQ(s, "pic.p56");
    t.upper();
    EXPECT_STREQ(t, "PIC.P56!");
    EXPECT_EQ(*t.endPtr(), '\0');
    EXPECT_EQ(t.endPtr() - t.c_str(), 8);

    s.resize(3);
    EXPECT_STREQ(s, "pic");
    // length() counts up to the first NUL, so it stays 3 although indexes 3 to 6 can be written.
    // Storing 'x' at 3 makes the text "picx", because index 4 is still NUL.
    s.resize(6);  // padded with NULs: room to fill in
    EXPECT_EQ(s.length(), 3);
    for (int i = 3; i <= 6; ++i) EXPECT_EQ(s[i], '\0');
    s[3] = 'x';
    EXPECT_STREQ(s, "picx");
    s.reserve(10);
    s.compact();
    EXPECT_STREQ(s, "picx");
}

TEST(String, Trim) {
    struct Case {
        const char *in;
        const char *left, *right, *both;
    };
    // The inner blank of "a b" stays, as only the ends are trimmed. For "   " trimRight alone
    // leaves one blank, but trim leaves nothing, since trimming the left side removes that one
    // too.
    const Case cases[] = {
        {"  a b \t", "a b \t", "  a b", "a b"},
        {"abc", "abc", "abc", "abc"},
        {"", "", "", ""},
        {"   ", "", " ", ""},  // trimRight keeps the first character
        {"\tx", "x", "\tx", "x"},
        {"x  ", "x  ", "x", "x"},
    };
    for (const Case &c : cases) {
        String l, r, b;
        l = c.in;
        r = c.in;
        b = c.in;
        l.trimLeft(" \t");
        r.trimRight(" \t");
        b.trim(" \t");
        EXPECT_STREQ(l, c.left) << '"' << c.in << '"';
        EXPECT_STREQ(r, c.right) << '"' << c.in << '"';
        EXPECT_STREQ(b, c.both) << '"' << c.in << '"';
    }
}

TEST(String, RemoveStaysInsideTheText) {
    struct Case {
        int pos, n;
        const char *out;
    };
    // With position 2 and count 0x7fffffff the sum does not fit in an int, so the count has to be
    // held against the 4 characters left rather than added to the position first. Position 6
    // equals the length and is still accepted.
    const Case cases[] = {
        {0, 2, "cdef"},        {2, 2, "abef"}, {4, 2, "abcd"}, {4, 100, "abcd"},  // cut at the end
        {2, 0x7fffffff, "ab"},  // a huge count does not run past the buffer
        {6, 3, "abcdef"},       // at the end: nothing
        {0, 0, "abcdef"},
    };
    for (const Case &c : cases) {
        String s;
        s = "abcdef";
        s.remove(c.pos, c.n);
        EXPECT_STREQ(s, c.out) << c.pos << "," << c.n;
    }
}

}  // namespace
