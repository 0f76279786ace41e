/*
 * Feeds argument vectors to the command line parser and checks the Options that come back. An
 * accepted row runs its own check on the result; a refused one must set status 1 and send the
 * usage line to the message sink, which is redirected into a vector for the length of the table.
 */
#include <gtest/gtest.h>

#include "reslist/messages.h"
#include "stavo/stavo.h"

using qel::stavo::Mode;
using qel::stavo::Options;

TEST(StavoOptions, CommandLineTable) {
    struct Case {
        std::vector<const char *> args;
        bool ok;
        // Null in the refused rows, so it may be called just when ok is true.
        std::function<void(const Options &)> check;
    } cases[] = {
        {{"-sv"}, true, [](const Options &o) { EXPECT_TRUE(o.perObject && o.verbose && !o.checkOnly); }},
        {{"-16x", "/T"}, true, [](const Options &o) { EXPECT_TRUE(o.sixteen && o.checkOnly && o.quietText); }},
        {{"-e3000"}, true, [](const Options &o) { EXPECT_EQ(o.maxEntries, 3000u); }},
        {{"-se12"},
         true,
         [](const Options &o) {
             EXPECT_TRUE(o.perObject);
             // In a group of flags, e takes the rest of the word as its number, so "-se12" is s
             // followed by e with 12.
             EXPECT_EQ(o.maxEntries, 12u);
         }},
        {{"-fgame.txt", "-w", "cfg\\where"},
         true,
         [](const Options &o) {
             EXPECT_EQ(o.listFile, "game.txt");
             EXPECT_EQ(o.whereFile, "cfg\\where");
         }},
        {{"-o", "/tmp/out", "-q2c"},
         true,
         [](const Options &o) {
             EXPECT_EQ(o.outDir, "/tmp/out");
             EXPECT_TRUE(o.noCompress);
         }},
        {{"-m", "rooms", "lobby"},
         true,
         [](const Options &o) {
             EXPECT_EQ(o.mode, Mode::Messages);
             // Of two plain words the later one wins.
             EXPECT_EQ(o.firstObject, "lobby");
         }},
        {{"-f", "-v"},  // the next word is the value, whatever it holds
         true,
         [](const Options &o) {
             EXPECT_EQ(o.listFile, "-v");
             EXPECT_FALSE(o.verbose);
         }},
        {{"-A"}, true, [](const Options &o) { EXPECT_EQ(o.mode, Mode::AudioMaps); }},
        {{"/home/me/rooms"}, true, [](const Options &o) { EXPECT_EQ(o.firstObject, "/home/me/rooms"); }},
        {{"-1"}, false, nullptr},
        {{"-e"}, false, nullptr},
        {{"-e12x"}, false, nullptr},
        {{"-w"}, false, nullptr},
        {{"-k"}, false, nullptr},
        {{"-"}, false, nullptr},
    };
    std::vector<std::string> lines;
    qel::reslist::SetMessageSink([&](const std::string &l) { lines.push_back(l); });
    for (const Case &c : cases) {
        std::vector<char *> argv{const_cast<char *>("STAVO")};
        for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
        // Fresh options and a status of -1 for each row, so a value from the row before can't pass
        // for a result of this one.
        Options o;
        int status = -1;
        lines.clear();
        EXPECT_EQ(qel::stavo::ParseCommandLine(int(argv.size()), argv.data(), o, &status), c.ok) << c.args[0];
        if (c.ok) {
            c.check(o);
        } else {
            EXPECT_EQ(status, 1) << c.args[0];
            ASSERT_FALSE(lines.empty()) << c.args[0];
            EXPECT_EQ(lines[0], "Invalid option Usage: STAVO [firstObject] [-flags...]");
        }
    }
    qel::reslist::SetMessageSink(nullptr);
}
