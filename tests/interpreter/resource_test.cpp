/*
 * Drives the resource manager directly, without starting the interpreter. A test writes small
 * patch files into a game directory, hands Start a configuration that points at them, loads by
 * type and number, and compares the bytes behind the returned handle. Loads, locks and purges
 * share one load list and one small hunk, so the order of calls within a test decides what is
 * resident. Maps, audio lookups and alternate memory are replaced by hooks that the tests set on
 * the manager after Start. Calls that end the program throw ProgramExit, which Ends turns into
 * text to compare.
 */
#include <gtest/gtest.h>

#include "dos/faults.h"
#include "dos/path.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "resources/resource.h"
#include "runtime/files.h"

#include "fixtures/game_fixture.h"

using namespace qel::interp;

namespace {

// A patch file: the type byte, the header the type has, then the data.
std::string Patch(uint8_t type, const std::string &data, uint8_t extra = 0) {
    // The filler is the letter 'h', which the expected data never starts with, so a loader that
    // skips too few header bytes shows it at once.
    std::string h;
    h.push_back(char(type));
    if (type == 0x80 || type == 0x81) {
        // The length is given because a plain C string would stop at the first zero and add
        // nothing.
        h += std::string("\0\0", 2);
        h.push_back(char(extra));
        // With extra = 10 this adds 32 filler bytes after the 4 fixed ones, so the data starts at
        // offset 36.
        h += std::string(extra + 22u, 'h');
    } else if (type == 0x8B) {
        h += std::string("\0\0", 2);
        h.push_back(char(extra));
        h += std::string(extra, 'h');
    } else {
        // Here the length is byte 1: with extra = 5 the data starts at offset 7.
        h.push_back(char(extra));
        h += std::string(extra, 'h');
    }
    return h + data;
}

// A resource manager over a game directory, outside any session.
struct Fixture {
    SessionState state;
    // Members are built in the order they are declared, so the state exists before it is made the
    // active session, and the session ends before the state goes away.
    SessionState::Active active{state};
    GameDir g;
    Config cfg;
    std::unique_ptr<qel::interp::memory::Memory> mem;
    // Built by Start from mem and cfg. Being declared after them, it is destroyed before them.
    std::unique_ptr<ResourceManager> res;
    // The size is in paragraphs of 16 bytes: the default 0x2000 gives 128 KB.
    explicit Fixture(uint16_t hunk = 0x2000) {
        qel::interp::memory::MemoryConfig mc;
        mc.hunkParagraphs = hunk;
        mem = std::make_unique<qel::interp::memory::Memory>(mc);
        mem->InitMem(0xFFFF);
        // The error texts are read from here; tests that compare the text of a program end need
        // it.
        state.errors.searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"};
    }
    // Kept apart from the constructor because the configuration needs the directory's path. Tests
    // with a patchdir write their files before calling this, as its last step sets up the patches.
    void Start(const std::string &config) {
        ParseConfigText("minhunk = 1k\n" + config, "resource.cfg", cfg);
        res = std::make_unique<ResourceManager>(*mem, cfg);
        res->InitPatches();
    }
    // Gives the first n bytes of a block, or fewer if the block is shorter. A block can be larger
    // than its data, so callers pass the length they expect.
    std::string Data(uint16_t h, size_t n) {
        auto s = mem->HandleSpan(h);
        return std::string(s.begin(), s.begin() + std::min(n, s.size()));
    }
};

// Runs f in the active session; returns the console text when it ended
// the program.
std::string Ends(const std::function<void()> &f) {
    // State() is the active session, so a Fixture or a SessionState::Active must exist before Ends
    // is called.
    SessionState &state = State();
    Captured cap(state.console);
    try {
        f();
    } catch (const ProgramExit &e) {
        EXPECT_EQ(e.status, 1);
        // The text may have gone to the console or into the panic string, so both are joined.
        // Exceptions other than ProgramExit pass through to the test.
        return cap.Take() + state.process.PanicStr();
    }
    // Matches none of the expected texts, so a call that returns normally fails the comparison.
    return "(no end)";
}

}  // namespace

TEST(Resources, EveryTypeLoadsByNumberFromItsDirectory) {
    Fixture f;
    std::string config;
    for (const auto &t : qel::formats::kResTypes) {
        if (t.wildcard.empty()) continue;
        std::string dir = std::string(t.name) + "s";
        config += std::string(t.name) + " = " + f.g.Dir() + dir + "\n";
        // substr(1) drops the '*' of the wildcard: "*.scr" gives the file name 7.scr.
        f.g.Write(dir + "/7" + std::string(t.wildcard.substr(1)), Patch(t.type, "data of " + std::string(t.name)));
    }
    f.Start(config);
    for (const auto &t : qel::formats::kResTypes) {
        if (t.wildcard.empty()) continue;
        uint16_t h = f.res->ResLoad(t.type, 7);
        // Files for these two types were written as well, so the 0 does not come from a missing
        // file.
        if (t.type == qel::formats::RES_WAVE || t.type == qel::formats::RES_AUDIO) {
            EXPECT_EQ(h, 0) << t.name << " is never loaded here";
            continue;
        }
        ASSERT_NE(h, 0) << t.name;
        std::string want = "data of " + std::string(t.name);
        EXPECT_EQ(f.Data(h, want.size()), want) << t.name;
        EXPECT_TRUE(f.res->ResCheck(t.type, 7)) << t.name;
        // Number 8 was never written, so a check that looks only at the type or directory would
        // fail here.
        EXPECT_FALSE(f.res->ResCheck(t.type, 8)) << t.name;
    }
}

TEST(Resources, WhereAResourceComesFrom) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;  // path in the game dir, bytes
        // Each '$' stands for the game directory, whose path is known only once the row's fixture
        // exists.
        std::string config;
        uint8_t type;
        uint16_t number;
        bool inMessageMap;
        std::string want;  // data, or "map" when the maps served it
    };
    // The map hook always has an answer, so a patch that is wrongly passed over shows up as the
    // data "map" and not as an ended program. The x.txt in one row only makes directory a exist
    // without a patch in it.
    const Case cases[] = {
        {"first patch directory wins",
         {{"a/5.scr", Patch(0x82, "from a")}, {"b/5.scr", Patch(0x82, "from b")}},
         "patchdir = $a $b\n",
         0x82,
         5,
         false,
         "from a"},
        {"a patch wins over the volume",
         {{"a/5.scr", Patch(0x82, "patch")}},
         "patchdir = $a\n",
         0x82,
         5,
         false,
         "patch"},
        {"nothing on disk: the maps", {}, "patchdir = $a\n", 0x82, 5, false, "map"},
        {"message map before a later patch directory",
         {{"b/3.msg", Patch(0x8F, "patch msg")}, {"a/x.txt", "x"}},
         "patchdir = $a $b\n",
         0x8F,
         3,
         true,
         "map"},
        {"the message map's own patch directory wins",
         {{"a/3.msg", Patch(0x8F, "patch msg")}},
         "patchdir = $a $b\n",
         0x8F,
         3,
         true,
         "patch msg"},
        {"view header length", {{"v/12.v56", Patch(0x80, "VIEWDATA", 10)}}, "view = $v\n", 0x80, 12, false, "VIEWDATA"},
        {"picture header length", {{"v/12.p56", Patch(0x81, "PICDATA", 3)}}, "pic = $v\n", 0x81, 12, false, "PICDATA"},
        {"palette header length", {{"v/1.pal", Patch(0x8B, "PAL", 4)}}, "palette = $v\n", 0x8B, 1, false, "PAL"},
        {"other types: byte 1", {{"v/1.fon", Patch(0x87, "FONT", 5)}}, "font = $v\n", 0x87, 1, false, "FONT"},
        {"xlate accepts a message file",
         {{"t/4.trn", Patch(0x8F, "translated")}},
         "xlate = $t\n",
         0x94,
         4,
         false,
         "translated"},
        {"upper-case files for lower-case names",
         {{"ART/100.V56", Patch(0x80, "UPPER")}},
         "view = $art\n",
         0x80,
         100,
         false,
         "UPPER"},
    };
    for (const auto &c : cases) {
        // A new fixture for each row keeps resources already loaded by one row from answering the
        // next.
        Fixture f;
        for (const auto &[p, b] : c.files) f.g.Write(p, b);
        std::string config = c.config;
        for (size_t at; (at = config.find('$')) != std::string::npos;) config.replace(at, 1, f.g.Dir());
        f.Start(config);
        // This fixes the map's place in the search: a/3.msg in directory 0 beats the map, while
        // b/3.msg in directory 1 comes after it and loses.
        f.res->hooks.msgMapDirIndex = 0;  // the message map lies in the first patch directory
        f.res->hooks.inMessageMap = [&](uint8_t, uint16_t) { return c.inMessageMap; };
        // Stands in for the volume: a fresh 16-byte block of which only the first three bytes are
        // set, which is as far as the comparison reads.
        f.res->hooks.loadFromMaps = [&](uint8_t, uint16_t) {
            uint16_t h = f.mem->NeedHandle(16);
            auto s = f.mem->HandleSpan(h);
            std::copy_n("map", 3, s.begin());
            return h;
        };
        uint16_t h = f.res->ResLoad(c.type, c.number);
        ASSERT_NE(h, 0) << c.name;
        EXPECT_EQ(f.Data(h, c.want.size()), c.want) << c.name;
    }
}

TEST(Resources, MissingAndForeignFilesEndTheProgram) {
    Fixture f;
    // The name says script (0x82, the 130 in the message) but the first byte says 0x83, so the
    // file is found and then refused.
    f.g.Write("s/9.scr", Patch(0x83, "a text, not a script"));
    f.Start("script = " + f.g.Dir() + "s\n");
    int ended = 0;
    // Counts the ends: each of the failing loads in this test must pass through this hook once.
    f.res->hooks.exitThroughDebug = [&] { ++ended; };
    EXPECT_EQ(Ends([&] { f.res->ResLoad(0x82, 7); }), "The resource 7.scr could not be found.\r\n");
    EXPECT_EQ(Ends([&] { f.res->ResLoad(0x82, 9); }),
              "The file for resource type 130 number 9 holds another kind of resource.\r\n");
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(f.res->LoadList().empty()) << "no node is left behind";
    // A patch file whose data cannot be read whole is not handed on with a
    // zero-filled tail: the header read succeeds, the data read fails.
    f.g.Write("s/8.scr", Patch(0x82, std::string(300, 'x')));
    // The fault plan is shared by the whole test program. It is reset before use so that nothing
    // is left from earlier, and again afterwards so that later reads do not fail.
    qel::dos::ResetFaults();
    qel::dos::Faults().failReadAt = 2;
    const std::string shortRead = Ends([&] { f.res->ResLoad(0x82, 8); });
    qel::dos::ResetFaults();
    // A short read ends with the same text as a missing file.
    EXPECT_NE(shortRead.find("8.scr could not be found"), std::string::npos) << shortRead;
    EXPECT_EQ(ended, 3);
    EXPECT_TRUE(f.res->LoadList().empty()) << "no node is left behind";
}

TEST(Resources, LoadListOrderAndPurging) {
    Fixture f(0x200);  // 8 KB of hunk
    for (int n : {1, 2, 3, 4})
        f.g.Write("v/" + std::to_string(n) + ".scr", Patch(0x82, std::string(1500, char('0' + n))));
    f.Start("script = " + f.g.Dir() + "v\n");
    auto &r = *f.res;
    // After these loads the order is 3, 2, 1. Loading 1 again moves it to the front, which leaves
    // 2 as the oldest.
    uint16_t a = r.ResLoad(0x82, 1), b = r.ResLoad(0x82, 2), c = r.ResLoad(0x82, 3);
    EXPECT_EQ(r.ResLoad(0x82, 1), a) << "loaded once";
    EXPECT_EQ(r.LoadList().front(), r.FindResEntry(0x82, 1)) << "most recently used first";
    r.ResLock(0x82, 3, true);
    r.ResLock(0x82, 99, true);  // not loaded: nothing happens
    // Room for a big block only after one purge: the least recently used
    // unlocked resource (2) goes; the locked one stays.
    uint32_t need = f.mem->LargestHandle() + 1000;
    uint16_t big = r.GetResHandle(need);
    EXPECT_NE(big, 0);
    EXPECT_EQ(r.FindResEntry(0x82, 2), 0);
    EXPECT_NE(r.FindResEntry(0x82, 1), 0);
    EXPECT_NE(r.FindResEntry(0x82, 3), 0);
    EXPECT_EQ(f.Data(r.ResLoad(0x82, 3), 3), "333") << "a locked resource may move but keeps its data";
    (void)b;
    (void)c;
    // Nothing left to purge: the program ends.
    EXPECT_EQ(r.PurgeLast(), 0);  // 1 goes
    EXPECT_EQ(r.PurgeLast(), 1);  // only the locked one is left
    // 0x20000 bytes are 128 KB, far more than the 8 KB hunk, so no purge could help.
    std::string end = Ends([&] { r.GetResHandle(0x20000); });
    EXPECT_NE(end.find("Not enough memory to load a resource"), std::string::npos) << end;
}

TEST(Resources, MemoryBlocksUnloadAndLocks) {
    Fixture f;
    f.g.Write("v/1.scr", Patch(0x82, "one"));
    f.Start("script = " + f.g.Dir() + "v\n");
    auto &r = *f.res;
    // For type 0x85 the number is a size in bytes, and each call makes a new block. The handle
    // then serves as the block's number in ResUnLoad and FindResEntry.
    uint16_t m1 = r.ResLoad(0x85, 200), m2 = r.ResLoad(0x85, 200);
    EXPECT_NE(m1, m2);
    EXPECT_GE(f.mem->HandleSize(m1), 200u);
    EXPECT_EQ(r.PurgeLast(), 1) << "memory blocks are locked";
    r.ResUnLoad(0x85, m1);
    EXPECT_EQ(r.FindResEntry(0x85, m1), 0);
    EXPECT_NE(r.FindResEntry(0x85, m2), 0);
    r.ResLoad(0x82, 1);
    r.ResLock(0x82, 1, true);
    r.ResUnLoad(0x82, kAllResources);  // releasing ignores the lock
    EXPECT_EQ(r.FindResEntry(0x82, 1), 0);
    r.ResUnLoad(0x82, 1);  // not loaded: no error
}

TEST(Resources, PatchTableAndPatch10) {
    Fixture f;
    f.g.Write("p/10.pat", Patch(0x89, "patch ten"));
    f.g.Write("p/3.aud", Patch(0x8D, "audio"));
    f.g.Write("p/readme.txt", "x");
    f.g.Write("p/x1.scr", Patch(0x82, "not a number"));
    f.Start("patchdir = " + f.g.Dir() + "p\n");
    auto &r = *f.res;
    // The result 0 means found, here in the only patch directory; it is no position in the table,
    // as different resources give the same value. -1 means there is no entry.
    EXPECT_EQ(r.FindPatchEntry(0x89, 10), 0);
    EXPECT_EQ(r.FindPatchEntry(0x8D, 3), 0);
    EXPECT_EQ(r.FindPatchEntry(0x92, 3), 0) << "audio36 shares the extension";
    EXPECT_EQ(r.FindPatchEntry(0x82, 1), -1);
    EXPECT_EQ(f.mem->HandleSize(r.PatchTable()) >= 3 * 4 + 4, true);
    size_t before = r.LoadList().size();
    uint16_t p10 = r.ResLoad(0x89, 10);
    EXPECT_EQ(f.Data(p10, 9), "patch ten");
    EXPECT_EQ(r.LoadList().size(), before) << "patch 10 stays off the load list";
    EXPECT_TRUE(f.mem->HandleLocked(p10));
    // Unloading all patches must leave patch 10 alone: its data is still there and the next load
    // gives the same handle.
    r.ResUnLoad(0x89, kAllResources);
    EXPECT_EQ(f.Data(p10, 9), "patch ten");
    EXPECT_EQ(r.ResLoad(0x89, 10), p10);
}

TEST(Resources, IndexedReaders) {
    Fixture f;
    // Vocabulary: highest index 1; items "ab" and "xyz".
    std::string vocab = std::string("\x01\x00", 2) + std::string("\x06\x00\x0A\x00", 4) + std::string("\x02\x00", 2) +
                        "ab" + std::string("\x03\x00", 2) + "xyz";
    // Words are stored low byte first. Index 1 reads its offset at byte 4, which is 10; there the
    // length 3 is followed by "xyz". The items are separate literals because "\x00ab" would be
    // read as one long hex escape.
    f.g.Write("v/5.voc", Patch(0x86, vocab));
    // The length 12 keeps the inner zeros but leaves off the closing one, so "two" ends with the
    // data and not with a zero.
    f.g.Write("v/6.tex", Patch(0x83, std::string("zero\0one\0two", 12)));
    f.Start("vocab = " + f.g.Dir() + "v\ntext = " + f.g.Dir() + "v\n");
    auto &r = *f.res;
    uint8_t buf[8] = {};
    EXPECT_EQ(r.GetFarData(5, 1, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "xyz");
    EXPECT_EQ(r.GetFarData(5, 2, buf, sizeof buf), 0) << "above the highest index";
    EXPECT_EQ(r.GetFarData(5, 1, buf, 2), 2) << "cut to the buffer";
    EXPECT_EQ(r.GetFarStr(5, 0), "ab");
    // An index above the highest gives no string at all, unlike GetFarText below, which gives an
    // empty one.
    EXPECT_FALSE(r.GetFarStr(5, 9));
    struct T {
        uint16_t index;
        const char *want;
    } texts[] = {{0, "zero"}, {1, "one"}, {2, "two"}, {3, ""}, {500, ""}};
    for (const auto &t : texts) EXPECT_EQ(r.GetFarText(6, t.index), t.want) << t.index;
    EXPECT_EQ(r.GetFarText(99, 0), "") << "a missing text resource";
    // The kernel form writes into the data segment.
    uint16_t dst = f.mem->NeedPtr(20);
    // The arguments are the resource, the index and the address to write to; that address is also
    // the result.
    uint16_t args[] = {6, 1, dst};
    EXPECT_EQ(r.KGetFarText(args), dst);
    EXPECT_EQ(f.mem->Rm().ReadString(dst), "one");
}

TEST(Resources, UseLog) {
    Fixture f;
    f.g.Write("v/2.scr", Patch(0x82, "two"));
    f.Start("script = " + f.g.Dir() + "v\n");
    f.res->trackResUse = true;
    f.res->resUseName = f.g.Dir() + "resource.use";
    uint16_t room[] = {12};
    // Sets the room number that the log lines carry: 12 becomes "rm012".
    f.res->KFlushResources(room);
    f.res->ResLoad(0x82, 2);
    f.res->ResLoad(0x82, 2);  // already loaded: not from disk
    // The manager still exists here, so the line must have reached the file by the time ResLoad
    // returned.
    std::ifstream in(f.g.path / "resource.use", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(log, "rm012  script\t002\r\n");
    f.res->KFlushResources(room);
    EXPECT_TRUE(f.res->LoadList().size() <= 1) << "flushing with the log on purges what it can";
}

TEST(Resources, HunkUseLog) {
    Fixture f;
    f.g.Write("v/1.scr", Patch(0x82, std::string(20000, 'a')));
    f.g.Write("v/2.scr", Patch(0x82, std::string(30000, 'b')));
    f.g.Write("v/3.scr", Patch(0x82, std::string(100, 'c')));
    f.g.Write("v/4.scr", Patch(0x82, std::string(100, 'd')));
    f.Start("script = " + f.g.Dir() + "v\n");
    f.res->trackHunkUse = true;
    f.res->hunkUseName = f.g.Dir() + "hunk.use";
    f.res->runningScript = [] { return uint16_t(7); };
    uint16_t room12[] = {12}, room13[] = {13};
    f.res->KFlushResources(room12);
    f.res->ResLoad(0x82, 1);
    // The lock keeps script 1 in the hunk, so the request for script 2 is counted on top of its
    // 20000 bytes.
    f.res->ResLock(0x82, 1, true);  // kept: counts as used from now on
    f.res->ResLoad(0x82, 2);
    f.res->ResLock(0x82, 2, true);
    f.res->ResLoad(0x82, 3);  // small, but on top of both kept ones
    f.res->ResLoad(0x82, 3);  // loaded already: no request
    f.res->KFlushResources(room13);
    f.res->ResLock(0x82, 2, false);  // purgeable again: room 13 uses less
    f.res->ResLoad(0x82, 4);
    std::ifstream in(f.g.path / "hunk.use", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    // Collects only lines closed by "\r\n"; an unfinished last one would be left out and the count
    // of six would fail.
    for (size_t a = 0, b; (b = log.find("\r\n", a)) != std::string::npos; a = b + 2)
        lines.push_back(log.substr(a, b - a));
    ASSERT_EQ(lines.size(), 6u) << log;
    // The first three characters of a line are the number of kilobytes.
    auto kb = [](const std::string &l) { return std::stoi(l.substr(0, 3)); };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[size_t(i)].substr(3), "k used in room 012, executing script 007 NEW MAX!");
    // 30000 bytes are a little over 29 KB; the limit of 28 leaves room for rounding.
    EXPECT_GE(kb(lines[1]) - kb(lines[0]), 28) << "the second request came on top of the first, kept";
    EXPECT_GE(kb(lines[2]), kb(lines[1]));
    // The room changed: its most, then the separator.
    EXPECT_EQ(lines[3], lines[2].substr(0, 3) + "k used in room 012, executing script 007");
    EXPECT_EQ(lines[4], "------------------------------------");
    // Room 13's first line is below the most of all: no mark.
    EXPECT_EQ(lines[5].substr(3), "k used in room 013, executing script 007");
    // Scripts 1 and 4 hold 20,100 bytes, against 50,000 for scripts 1 and 2 together.
    EXPECT_LT(kb(lines[5]), kb(lines[1]));
}

TEST(ResourceNames, Table) {
    EXPECT_EQ(ResNameMake(0x80, 100), "100.v56");
    EXPECT_EQ(ResNameMake(0x82, 0), "0.scr");
    EXPECT_EQ(ResNameMakeWildCard(0x8F), "*.msg");
    EXPECT_EQ(ResName(0x91), "heap");
    // Names match only in lower case, and 0 means no such type.
    EXPECT_EQ(ResNameMatch("sync36"), 0x93);
    EXPECT_EQ(ResNameMatch("Sync36"), 0);
    // The five numbers become 3, 2, 2, 2 and 1 digits in base 36, with a dot before the last two.
    // In the fourth row 46655 is ZZZ, 35 is 0Z, 36 is 10, 71 is 1Z (36 + 35) and the last 35 is Z.
    struct N {
        uint8_t type;
        uint16_t m, n, v, c, s;
        const char *want;
    } names[] = {
        {0x8E, 1, 2, 3, 4, 5, "#0010203.045"},
        {0x8D, 1, 2, 3, 4, 5, "@0010203.045"},
        {0x93, 1, 2, 3, 4, 5, "@0010203.045"},  // only 'sync' itself gets '#'
        {0x8D, 46655, 35, 36, 71, 35, "@ZZZ0Z10.1ZZ"},
        {0x8D, 0, 1296, 0, 0, 36, "@000[000.00["},  // over-range digits: value + 55
    };
    for (const auto &c : names) EXPECT_EQ(MakeName36(c.type, c.m, c.n, c.v, c.c, c.s), c.want) << c.want;
    // A backslash is added unless the text ends in a slash of either kind or a colon. An empty
    // path stays empty, as a lone backslash would mean the root directory.
    struct S {
        const char *in, *out;
    } slashes[] = {{"", ""}, {"a", "a\\"}, {"a\\", "a\\"}, {"a/", "a/"}, {"c:", "c:"}};
    for (const auto &c : slashes) EXPECT_EQ(AddSlash(c.in), c.out);
    // Without a name the number replaces the '*', and 0 is a number like any other. A name with a
    // drive is used as it stands; one without is put behind the template's directory.
    struct P {
        const char *tmpl, *name;
        uint16_t number;
        const char *want;
    } paths[] = {
        {"d:\\art\\*.v56", "", 100, "d:\\art\\100.v56"},
        {"*.scr", "", 0, "0.scr"},
        {"d:\\art\\*.v56", ".\\100.v56", 0, "d:\\art\\.\\100.v56"},
        {"d:\\art\\*.v56", "e:\\x\\1.v56", 0, "e:\\x\\1.v56"},
    };
    for (const auto &c : paths) EXPECT_EQ(BuildResPath(c.tmpl, c.number, c.name), c.want) << c.want;
    SessionState state;
    SessionState::Active active(state);
    state.errors.searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"};
    // rfind with position 0 tests whether the text starts this way, so whatever the program adds
    // after it does not matter.
    EXPECT_EQ(Ends([] { BuildResPath("d:\\art", 1, ""); }).rfind("The directory entry needs a '*': d:\\art", 0), 0u);
    EXPECT_EQ(Ends([] { BuildResPath("d:\\art\\*v56", 1, ""); }).rfind("The directory entry needs a '.'", 0), 0u);
}

TEST(Resources, KernelCalls) {
    Fixture f;
    for (int n : {1, 2}) f.g.Write("s/" + std::to_string(n) + ".snd", Patch(0x84, "sound"));
    f.g.Write("s/3.scr", Patch(0x82, "script"));
    f.g.Write("s/@0010203.045", Patch(0x8D, "speech"));
    f.Start("sound = " + f.g.Dir() + "s\nscript = " + f.g.Dir() + "s\naudio = " + f.g.Dir() + "s\n");
    auto &r = *f.res;
    std::vector<uint16_t> unloadedBits;
    // Sound number 7 names a digital sample (in the audio map), not a sound.
    r.hooks.getSoundResType = [](uint16_t n) { return uint8_t(n == 7 ? 0x8D : 0x84); };
    r.hooks.inAudioMap = [](uint8_t, uint16_t n) { return n == 7; };
    r.hooks.unloadBits = [&](uint16_t b) { unloadedBits.push_back(b); };
    using V = std::vector<uint16_t>;
    // Passes the vector as the span a kernel call takes. The first word is the resource type; what
    // the others mean depends on the call.
    auto call = [](auto fn, V a) { return fn(std::span<const uint16_t>(a)); };
    EXPECT_NE(call([&](auto a) { return r.KLoad(a); }, V{0x84, 1, 2}), 0);
    EXPECT_NE(r.FindResEntry(0x84, 1), 0);
    EXPECT_NE(r.FindResEntry(0x84, 2), 0);
    // A sample number is checked and loaded as audio: it exists, memory
    // never holds it (0), and no sound 7 is looked for (that would be the
    // not-found end).
    EXPECT_EQ(call([&](auto a) { return r.KLoad(a); }, V{0x84, 7}), 0);
    EXPECT_NE(call([&](auto a) { return r.KLoad(a); }, V{0x84, 7, 1}), 0) << "the last number's handle";
    // The same three words as in the load above mean something else here: 7 is the number and the
    // last 1 asks for the lock.
    call(
        [&](auto a) {
            r.KLock(a);
            return 0;
        },
        V{0x84, 7, 1});
    EXPECT_EQ(r.FindResEntry(0x84, 7), 0);
    // Unlike ResLoad for a missing script, which ends the program, KLoad just returns 0 here.
    EXPECT_EQ(call([&](auto a) { return r.KLoad(a); }, V{0x84, 5}), 0) << "a missing sound is not loaded";
    EXPECT_EQ(call([&](auto a) { return r.KLoad(a); }, V{0x92, 1}), 0) << "audio36 is ignored";
    EXPECT_EQ(call([&](auto a) { return r.KResCheck(a); }, V{0x82, 3}), 1);
    EXPECT_EQ(call([&](auto a) { return r.KResCheck(a); }, V{0x84, 1, 2, 9}), 0) << "the first missing one ends it";
    // For audio36 the five words are the parts of one name, @0010203.045, and not five numbers to
    // check in turn. With 6 as the last word the name ends in 046, which does not exist.
    EXPECT_EQ(call([&](auto a) { return r.KResCheck(a); }, V{0x92, 1, 2, 3, 4, 5}), 1);
    EXPECT_EQ(call([&](auto a) { return r.KResCheck(a); }, V{0x92, 1, 2, 3, 4, 6}), 0);
    call(
        [&](auto a) {
            r.KLock(a);
            return 0;
        },
        V{0x82, 3, 1});
    // Script 3 had only been checked before this, so the node must come from KLock itself.
    EXPECT_NE(r.FindResEntry(0x82, 3), 0) << "locking loads";
    EXPECT_EQ(f.mem->Rd8({r.FindResEntry(0x82, 3), kNodeLocked}), 1);
    call(
        [&](auto a) {
            r.KUnLoad(a);
            return 0;
        },
        V{0x84, 1});
    EXPECT_EQ(r.FindResEntry(0x84, 1), 0);
    call(
        [&](auto a) {
            r.KUnLoad(a);
            return 0;
        },
        V{0x85, 0x1234});
    EXPECT_EQ(unloadedBits, V{0x1234}) << "a memory number is a saved screen area";
}

TEST(Resources, PurgeMovesToAlternateMemoryWhenThere) {
    Fixture f;
    for (int n : {1, 2}) f.g.Write("v/" + std::to_string(n) + ".scr", Patch(0x82, "script " + std::to_string(n)));
    f.Start("script = " + f.g.Dir() + "v\n");
    auto &r = *f.res;
    r.useAltResMem = true;
    std::map<uint16_t, std::string> away;  // node -> data moved out
    r.hooks.altWrite = [&](uint16_t node) {
        uint16_t data = f.mem->Rd16({node, kNodeData});
        // The data is copied out before the handle is disposed of, since the block cannot be read
        // afterwards.
        away[node] = f.Data(data, 8);
        f.mem->DisposeHandle(data);
        // The mark tells the manager that the data is away; without it the node would still seem
        // to own the freed handle.
        f.mem->Wr8({node, kNodeAltKind}, 1);
        return true;
    };
    r.hooks.altRead = [&](uint16_t node) {
        uint16_t h = f.mem->NeedHandle(16);
        std::copy(away[node].begin(), away[node].end(), f.mem->HandleSpan(h).begin());
        f.mem->Wr8({node, kNodeAltKind}, 0);
        // The data comes back in a new block, so the node must get the new handle as well as lose
        // its mark.
        f.mem->Wr16({node, kNodeData}, h);
        return h;
    };
    r.ResLoad(0x82, 1);
    r.ResLoad(0x82, 2);
    // Script 1 was loaded first and not used since, so it is the first to go. Without alternate
    // memory its node would be removed too.
    EXPECT_EQ(r.PurgeLast(), 0);
    uint16_t node1 = r.FindResEntry(0x82, 1);
    ASSERT_NE(node1, 0) << "the node stays";
    EXPECT_EQ(f.mem->Rd8({node1, kNodeAltKind}), 1);
    EXPECT_EQ(r.PurgeLast(), 0) << "then the next one";
    // Both nodes are still on the load list, but their data is already away, so there is nothing
    // more to free.
    EXPECT_EQ(r.PurgeLast(), 1) << "nothing resident is left";
    EXPECT_EQ(f.Data(r.ResLoad(0x82, 1), 8), "script 1") << "brought back";
}
