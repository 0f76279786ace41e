// The lip-sync engine: rules and their contexts, digit removal, timing,
// the cel table, sync points and the sync resource's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/audio.h"
#include "lipsync/lipsync.h"

namespace qel::lipsync {
namespace {

// Rules of one list per letter given ("A:rules", ...).
Rules Make(const std::vector<std::pair<char, std::string>> &lists) {
    // Each letter's list sits at its distance from 'A', so the key must be a capital from 'A' to
    // 'Z'. Letters not given keep an empty list, and a letter given twice keeps the later one.
    std::vector<std::string> all(26);
    for (const auto &[c, r] : lists) all[size_t(c - 'A')] = r;
    Rules rules;
    // A failed load is only recorded here, since gtest's fatal ASSERT needs a function returning
    // void and this one returns the rules.
    EXPECT_TRUE(rules.Load(MakeRulesFile(all)));
    return rules;
}

// Collects the engine's messages while it is in scope. The hook captures the address of this
// object, so a copy would not receive messages.
struct Messages {
    std::vector<std::string> said;
    Messages() {
        SetErrorHook([this](const std::string &m) { said.push_back(m); });
    }
    // The hook must go before the object does, or a later message would be pushed into a dead
    // vector. It is cleared, not set back to an earlier hook, so two of these should not overlap.
    ~Messages() { SetErrorHook(nullptr); }
    bool Has(const std::string &m) const {
        for (const auto &s : said)
            if (s == m) return true;
        return false;
    }
};

TEST(LipsyncRules, ContextsOnBothSides) {
    const struct {
        const char *name;
        std::vector<std::pair<char, std::string>> lists;
        const char *text, *phonemes;
        // One place per character of the text, counted in the phoneme string. For "ake" the A
        // writes EY at 0 and K writes at 2; the last E has a rule that yields nothing and gets 3,
        // the length reached by then.
        std::vector<uint16_t> positions;
    } cases[] = {
        {"literal match and default", {{'B', "[B]=B;"}, {'A', "[A]=AE;"}}, "ab", "AEB", {0, 2}},
        {"two-letter match: the second letter shares the first's place", {{'T', "[TH]=TH;"}}, "th", "TH", {0, 0}},
        {"right consonant; a character no rule covers repeats the last place",
         {{'A', "[A]^=EY;[A]=AE;"}},
         "ab",
         "EY",
         {0, 0}},
        {"left boundary at the text's start", {{'A', "$[A]=AX;[A]=AE;"}}, "aa", "AXAE", {0, 2}},
        {"left front vowel", {{'C', "+[C]=S;[C]=K;"}, {'E', "[E]=EH;"}}, "ec", "EHS", {0, 2}},
        {"left voiced consonant", {{'S', ".[S]=Z;[S]=S;"}, {'B', "[B]=B;"}}, "bs", "BZ", {0, 1}},
        {"zero or more consonants",
         {{'E', "#:[E]$=;[E]=EH;"}, {'A', "[A]=EY;"}, {'K', "[K]=K;"}},
         "ake",
         "EYK",
         {0, 2, 3}},
        {"sibilant on the right (the first entry wins: S before SH)",
         {{'A', "[A]&=AA;[A]=AE;"}, {'S', "[S]=S;"}, {'H', "[H]=/H;"}},
         "ash",
         "AAS/H",
         {0, 2, 3}},
        {"alveolar on the left", {{'E', "@[E]=IY;[E]=EH;"}, {'T', "[T]=T;"}}, "te", "TIY", {0, 1}},
        {"a suffix on the right", {{'B', "[B]%=BB;[B]=B;"}, {'E', "[E]=EH;"}}, "be", "BBEH", {0, 2}},
        {"a suffix at the very end of the text fails", {{'B', "[B]%=BB;[B]=B;"}}, "b", "B", {0}},
        {"vowels then the character after them, then the literal",
         {{'K', "[K]#T=Q;[K]=K;"}},
         "kaxt",
         "Q",
         {0, 0, 0, 0}},
        {"without the passed-over character the literal misses", {{'K', "[K]#T=Q;[K]=K;"}}, "kat", "K", {0, 0, 0}},
        {"no rule covers the text", {{'Q', "[Q]=K;"}}, "zz", "", {0, 0}},
        {"stress digits removed, later places lowered", {{'A', "[A]=AX1;"}, {'B', "[B]=B;"}}, "ab", "AXB", {0, 2}},
        {"a digit first is dropped without moving places", {{'A', "[A]=1AX;"}, {'B', "[B]=B;"}}, "ab", "AXB", {0, 3}},
        {"carriage return read as a blank (the framing blank is read too)",
         {{'A', "[ ]= ;[A]=AE;"}},
         "a\ra",
         "AE AE ",
         {0, 2, 3}},
    };
    for (const auto &c : cases) {
        const Rules rules = Make(c.lists);
        const auto r = Convert(rules, c.text);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->phonemes, c.phonemes) << c.name;
        EXPECT_EQ(r->positions, c.positions) << c.name;
    }
    // Differs from a text that no rule covers: "zz" above still gives a result, with no phonemes
    // but a place for each character.
    EXPECT_FALSE(Convert(Make({{'A', "[A]=AE;"}}), ""));  // an empty text: none
}

TEST(LipsyncRules, BadFilesAndRulesAndOverlongResults) {
    Messages m;
    std::vector<uint8_t> file = MakeRulesFile(std::vector<std::string>(26, "[A]=AE;"));
    Rules rules;
    // Each damaged copy is taken from the same good file, so the faults are tested one at a time.
    std::vector<uint8_t> outside = file;
    outside[8 + 3] = 0xF0;  // list A past the end
    EXPECT_FALSE(rules.Load(outside));
    std::vector<uint8_t> unterminated = file;
    unterminated.pop_back();  // the last list has no zero byte
    EXPECT_FALSE(rules.Load(unterminated));
    EXPECT_FALSE(rules.Load({1, 2, 3}));
    // Checked once after three refusals, so it shows that at least one of them gave the message,
    // not which.
    EXPECT_TRUE(m.Has("bad rules file"));
    EXPECT_FALSE(rules.Loaded());

    // A malformed rule does not spoil the file: Make expects the load to succeed, and the next
    // rule of the list is used.
    const Rules bad = Make({{'A', "[A]*=X;[A]=AE;"}});
    EXPECT_EQ(Convert(bad, "a")->phonemes, "AE");  // the rule with '*' never applies
    EXPECT_TRUE(m.Has("bad rule"));

    // Each 'a' gives 30 characters, so 100 of them ask for 3000 phoneme characters and overflow
    // the result. The text of 3000 letters further down gets the other message, although its
    // phonemes would be too long as well.
    const Rules wide = Make({{'A', "[A]=" + std::string(30, 'B') + ";"}});
    EXPECT_FALSE(Convert(wide, std::string(100, 'a')));
    EXPECT_TRUE(m.Has("Phonetic string is too long."));
    EXPECT_FALSE(Convert(wide, std::string(3000, 'a')));
    EXPECT_TRUE(m.Has("Text string is too long."));
    EXPECT_FALSE(rules.LoadFile("NO_SUCH.AME"));
    EXPECT_TRUE(m.Has("Can't open NO_SUCH.AME"));
}

TEST(LipsyncTiming, SpreadOverTheSample) {
    Messages m;
    const struct {
        std::vector<int> weights;
        int ticks;
        // The durations add up to the ticks asked for, except in the last case, where they stay at
        // 6 for a sample of 3.
        std::vector<int> durations;
    } cases[] = {
        {{8, 6, 8}, 44, {10, 12, 22}},  // 16, 12, 16, then 6 ticks moved from the first to the last
        {{8, 6, 8}, 21, {4, 6, 11}},    // 8, 6, 7, then half of the first moved
        {{5, 0, 1}, 11, {4, 0, 7}},     // spare ticks round and round the nonzero ones: 8, 0, 3
        {{2, 2, 2}, 3, {2, 2, 2}},      // nothing longer than 2 to shorten: kept
    };
    for (const auto &c : cases) EXPECT_EQ(Spread(c.weights, c.ticks), c.durations) << c.ticks;
    // With no weight above zero there is nothing to share the ticks by, so the result is empty.
    EXPECT_TRUE(Spread({0, 0}, 30).empty());
    EXPECT_TRUE(m.Has("Error in phonetics."));

    EXPECT_EQ(PhonemeCodes().size(), 75u);
    // Seven characters split into four codes, /H EH L OW, with L taken as a one-letter code
    // between longer ones.
    EXPECT_EQ(SyncConvert("/HEHLOW"), (std::vector<int>{50, 7, 42, 17}));
    EXPECT_TRUE(SyncConvert("AQ").empty());  // only two-letter codes start with A, none with Q second
    // Sharing 60 by a weight sum of 31 goes once and leaves 29 ticks. Dealt singly over the five
    // nonzero weights, they add 6 6 6 6 5.
    const auto timed = TimePhonemes("/HEH LOW.", 60);
    ASSERT_TRUE(timed);
    // Weights 7 7 0 7 8 2 (31) over 60: 13 13 0 13 14 7, then 6 ticks from
    // the first to the last; the blank takes no time and is left out.
    EXPECT_EQ(TimedString(*timed), " /H 7 EH 13 L 13 OW 14 A0 13");
    EXPECT_EQ(timed->back().code, "A0");
    // Leaving out the blank loses no time: 7 + 13 + 13 + 14 + 13 is the whole sample.
    int total = 0;
    for (const auto &t : *timed) total += t.duration;
    EXPECT_EQ(total, 60);
}

TEST(LipsyncCels, DefaultsAndTheTableFile) {
    Messages m;
    CelTable t;
    EXPECT_EQ(t.cels.size(), 54u);
    EXPECT_EQ(t.Cel("R"), 3);
    EXPECT_EQ(t.Cel("CH"), 12);
    EXPECT_EQ(t.Cel("A0"), 0);
    EXPECT_EQ(t.Diphthong("EY"), "AE");
    // Parsing changes the table in place, so the later calls build on these values and not on the
    // defaults.
    t.Parse("# a comment\n 4 R\n20 EY , IH\n9 QQ\n5 M\r\nnot a line\n", "jx_cels.16");
    EXPECT_EQ(t.Cel("R"), 4);  // the line's end as the padding blank
    EXPECT_EQ(t.Cel("EY"), 20);
    EXPECT_EQ(t.Cel("M"), 5);
    EXPECT_EQ(t.diphthongs.size(), 7u);
    EXPECT_EQ(t.diphthongs.back(), (std::pair<std::string, std::string>{"EY", "IH"}));
    EXPECT_TRUE(m.Has("WARNING: Unrecognized phoneme code: QQ in jx_cels.16"));
    // The last number does not fit in 64 bits either, so the range check has to hold for digits
    // that overflow an integer; the warning repeats them as written.
    t.Parse("65535 M\n65536 R\n99999999999999999999 R\n", "big");
    EXPECT_EQ(t.Cel("M"), 65535);
    EXPECT_EQ(t.Cel("R"), 4) << "a cel past a cue word is refused";
    EXPECT_TRUE(m.Has("WARNING: Cel number too large: 65536 in big"));
    EXPECT_TRUE(m.Has("WARNING: Cel number too large: 99999999999999999999 in big"));
    // Seven diphthongs stand already, so three of these equal lines fill the table to 10 and the
    // fourth is refused. Repeats are not merged.
    t.Parse("1 AA,AE\n1 AA,AE\n1 AA,AE\n1 AA,AE\n", "x");
    EXPECT_EQ(t.diphthongs.size(), 10u);
    EXPECT_TRUE(m.Has("WARNING: Too many dipthongs specified in x"));
}

TEST(LipsyncSync, PointsAndTheResourceBytes) {
    const Rules rules = Make({{'A', "[A]=AE;"}, {'E', "[EY]=EY;"}});
    const CelTable cels;
    // One phoneme: a point at the end of the sample.
    const auto one = MakeSyncPoints(rules, cels, "a", 30);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].time, 30);
    EXPECT_EQ(one[0].cel, 5);
    const std::vector<uint8_t> with = SyncResource(one, true), without = SyncResource(one, false);
    // After the two head bytes come time 30 and cel 5 as words, low byte first, then FF FF to end
    // the points. The phoneme code follows between the double braces.
    EXPECT_EQ(with, (std::vector<uint8_t>{0x8E, 0, 30, 0, 5, 0, 0xFF, 0xFF, '{', '{', 'A', 'E', 0, 0, '}', '}'}));
    // Eight bytes: two of head, four for the single point and two for the end mark.
    EXPECT_EQ(without, std::vector<uint8_t>(with.begin(), with.begin() + 8));  // the extension cut behind the end mark
    // No points give no bytes at all, not a resource holding just the end mark.
    EXPECT_TRUE(SyncResource({}, true).empty());

    // A diphthong: a second point a tick later, with the same text index.
    const auto two = MakeSyncPoints(rules, cels, "aey", 40);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[1].code, "EY");
    EXPECT_EQ(two[2].code, "AE");
    EXPECT_EQ(two[2].textIndex, two[1].textIndex);
    // The rule [EY] takes both letters, and the index is that of the first, the 'e' at 1 in "aey".
    EXPECT_EQ(two[1].textIndex, 1);
    EXPECT_LE(two[2].time, 40);  // the last second half stays inside the sample
    // A one-letter code is padded with a blank in the high byte, giving 0x2052 for R.
    EXPECT_EQ(CodeWord("R"), uint16_t('R' | ' ' << 8));
}

TEST(LipsyncSync, TicksCountSampleFrames) {
    const struct {
        uint32_t bytes;
        uint8_t flags;
        uint32_t ticks;
    } cases[] = {
        {11025, 0, 60},
        {22050, formats::AUDIO_16BIT, 60},
        {44100, formats::AUDIO_16BIT | formats::AUDIO_STEREO, 60},
        {5513, formats::AUDIO_COMPRESSED, 60},
    };
    // At 11025 frames a second, 44100 bytes of 16-bit stereo are four bytes a frame, so one second
    // or 60 ticks. The compressed case holds two samples a byte: 5513 bytes make 11026, just over
    // the second.
    for (const auto &c : cases) EXPECT_EQ(SampleTicks(c.bytes, 11025, c.flags), c.ticks) << int(c.flags);
    // A rate of zero gives no ticks instead of a division by zero.
    EXPECT_EQ(SampleTicks(100, 0, 0), 0u);
}

}  // namespace
}  // namespace qel::lipsync
