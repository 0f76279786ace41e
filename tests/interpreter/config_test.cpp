/*
 * Feeds configuration texts to ParseConfigText and checks the Config fields it fills, the fatal
 * messages it ends with, and the token splitter beneath it. The two table tests go through Read,
 * which runs the parser in a session state of its own and turns a ProgramExit into the panic text,
 * so an accepted text gives an empty string. The caller owns the Config, which therefore stays
 * readable after a fatal error. The splitter test calls GetConfigToken directly and needs no
 * session.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "errors/errors.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"

using namespace qel::interp;

namespace {
// The list for a resource type is found at the type minus 0x80, so 0x94 reads entry 20. A type
// below 0x80 would index before the start.
const std::vector<std::string> &Dirs(const Config &c, uint8_t type) { return c.typeDirs[type - 0x80]; }

// Reads a configuration text; returns the fatal error text, empty when none.
std::string Read(const std::string &text, Config &cfg) {
    // Each call makes its own state and keeps it active while parsing, so one case's panic text
    // cannot show up in the next.
    SessionState state;
    SessionState::Active active(state);
    state.errors.searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"};
    try {
        // The name given here is the one the fatal messages repeat, so the expected texts in
        // FatalErrors depend on it.
        ParseConfigText(text, "game.cfg", cfg);
    } catch (const ProgramExit &) {
        return state.process.PanicStr();
    }
    return {};
}
}  // namespace

TEST(ConfigFile, KeysAndValues) {
    struct Case {
        const char *name;
        std::string text;
        std::function<void(const Config &)> check;
    };
    // A text with no minhunk entry is fatal, so the cases for other keys start with this line.
    const std::string mh = "minhunk = 100k\n";
    // Minhunk is stored in 16-byte paragraphs: 300K is 300 * 1024 / 16 = 19200, and 1024k is
    // 65536, one more than 16 bits can hold. With the k in front no digits are read, and the
    // result is 0 without an error.
    const Case cases[] = {
        {"minhunk is lowercased and counted in paragraphs", "minHunk = 300K\n",
         [](const Config &c) { EXPECT_EQ(c.minHunkSize, 19200u); }},
        {"large minhunk does not wrap", "minhunk = 1024k\n", [](const Config &c) { EXPECT_EQ(c.minHunkSize, 65536u); }},
        {"minhunk with the k first", "minhunk = k300\n", [](const Config &c) { EXPECT_EQ(c.minHunkSize, 0u); }},
        {"view directory", mh + "view = d:\\art\\views\n",
         [](const Config &c) { EXPECT_EQ(Dirs(c, 0x80), std::vector<std::string>{"d:\\art\\views\\*.v56"}); }},
        {"view template kept", mh + "view = d:\\art\\*.v56\n",
         [](const Config &c) { EXPECT_EQ(Dirs(c, 0x80), std::vector<std::string>{"d:\\art\\*.v56"}); }},
        {"drive alone", mh + "view = c:\n", [](const Config &c) { EXPECT_EQ(Dirs(c, 0x80)[0], "c:*.v56"); }},
        {"host slash", mh + "pic = art/\n", [](const Config &c) { EXPECT_EQ(Dirs(c, 0x81)[0], "art/*.p56"); }},
        {"no line gives the wildcard", mh,
         [](const Config &c) {
             EXPECT_EQ(Dirs(c, 0x80), std::vector<std::string>{"*.v56"});
             EXPECT_EQ(Dirs(c, 0x94), std::vector<std::string>{"*.trn"});
             EXPECT_TRUE(Dirs(c, 0x85).empty()) << "memory is never read from a file";
         }},
        {"two patch directories", mh + "patchdir = . ; c:\\patches\n",
         [](const Config &c) {
             EXPECT_EQ(c.patchDir, (std::vector<std::string>{".", "c:\\patches"}));
         }},
        {"lists append up to ten slots", mh + "patchdir = a b c d e f\npatchdir = g,h,i,j,k,l\n",
         [](const Config &c) {
             // The two lines name twelve directories. The first takes six slots, g to j take the
             // other four, and k and l are dropped without an error.
             EXPECT_EQ(c.patchDir.size(), 10u);
             EXPECT_EQ(c.patchDir.back(), "j");
         }},
        {"driver keys keep their first value", mh + "videodrv = vga.drv other.drv\nvideodrv = second.drv\n",
         [](const Config &c) { EXPECT_EQ(c.videoDriver, "vga.drv"); }},
        {"mouse and memory switches", mh + "mousedrv = none\nmemorydrv = no\nmouse = yes\n",
         [](const Config &c) {
             // The later "mouse = yes" does not bring the mouse back once mousedrv is none.
             EXPECT_FALSE(c.useMouse);
             EXPECT_FALSE(c.useAltResMem);
         }},
        {"memorydrv cannot switch it on", mh + "memorydrv = yes\n",
         [](const Config &c) { EXPECT_TRUE(c.useAltResMem); }},
        {"numbers", mh + "audiosize = 64\naudioirq = 7\naudiodma=1\nlanguage = 33x\n",
         [](const Config &c) {
             // 64 is the largest audio size accepted; FatalErrors tries 65. The language value 33x
             // is read up to its first character that is not a digit.
             EXPECT_EQ(c.audBuffKSize, 64);
             EXPECT_EQ(c.audioIRQ, 7);
             EXPECT_EQ(c.audioDMA, 1);
             EXPECT_EQ(c.language, 33);
         }},
        {"defaults", mh,
         [](const Config &c) {
             EXPECT_TRUE(c.useMouse);
             EXPECT_EQ(c.audBuffKSize, 4);
             EXPECT_EQ(c.language, 1);
             EXPECT_TRUE(c.videoDriver.empty());
         }},
        {"a long line is read in pieces", mh + std::string(100, 'x') + "language 7\n",
         [](const Config &c) { EXPECT_EQ(c.language, 7); }},
        {"a long token is cut", mh + "kbddrv = " + std::string(70, 'k') + "\n",
         [](const Config &c) { EXPECT_EQ(c.kbdDriver, std::string(64, 'k')); }},
        {"carriage returns and accented capitals", mh + "VIEW = \x8E\x80\r\n",
         [](const Config &c) { EXPECT_EQ(Dirs(c, 0x80)[0], "\x84\x87\\*.v56"); }},
        {"xlate turns on the translation display", mh + "xlate = trans\n",
         [](const Config &c) { EXPECT_TRUE(c.xlateDisplay); }},
    };
    for (const auto &c : cases) {
        // A fresh Config for each case keeps the defaults intact, so a value set by one case
        // cannot satisfy another.
        Config cfg;
        EXPECT_EQ(Read(c.text, cfg), "") << c.name;
        c.check(cfg);
    }
}

TEST(ConfigFile, FatalErrors) {
    std::string many;
    // Ten lines for each of five keys stay within ten entries per key, so what overflows is the
    // text shared by them all: the directory names alone come to 50 * 20 = 1000 characters.
    for (const char *t : {"view", "pic", "script", "text", "sound"})
        for (int i = 0; i < 10; ++i) many += std::string(t) + " = " + std::string(20, 'd') + "\n";
    struct Case {
        const char *name;
        std::string text;
        std::string start;  // the fatal text begins with this
    } cases[] = {
        {"audiosize above 64", "minhunk = 1k\naudiosize = 65\n",
         "The audio buffer size in game.cfg is too large (65 KB"},
        {"minhunk without k", "minhunk = 300\n", "The minhunk entry in game.cfg must end in k."},
        {"no minhunk", "language = 34\n", "The configuration file game.cfg has no minhunk entry."},
        {"pool full", "minhunk = 1k\n" + many, "The configuration file holds too much text."},
    };
    for (const auto &c : cases) {
        Config cfg;
        std::string text = Read(c.text, cfg);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The rest of the message, such as what follows "(65 KB", is left open.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.name << ": " << text;
    }
    // Without minhunk the whole file is still read before the error.
    Config cfg;
    Read("language = 34\n", cfg);
    EXPECT_EQ(cfg.language, 34);
}

TEST(ConfigFile, TokenSplitting) {
    struct Case {
        const char *line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a=b", {"a", "b"}},
        {"  key ; ,= v1,v2\tv3  ", {"key", "v1", "v2", "v3"}},
        {"", {}},
        {"=;,", {}},
    };
    // The position carries over from call to call, so it is reset once per line. A run of mixed
    // separators counts as one and yields no empty token: "key ; ,= v1" gives just key and v1.
    for (const auto &c : cases) {
        std::vector<std::string> got;
        size_t pos = 0;
        std::string t;
        while (GetConfigToken(c.line, pos, t)) got.push_back(t);
        EXPECT_EQ(got, c.tokens) << c.line;
    }
}
