/*
 * Tests drivers at three levels: reading a file into a memory handle, loading it as a driver of a
 * given kind and calling it, and running whole sessions whose configuration names the drivers. The
 * files lie in a GameDir that each test, or each case, makes for itself. The session tests replace
 * the machine step with a hook that runs between start-up and exit, so they can tell the calls of
 * the two apart, or see whether start-up got that far.
 */
#include <gtest/gtest.h>

#include <random>

#include "drivers/drivers.h"
#include "runtime/files.h"
#include "startup/session.h"

#include "fixtures/game_fixture.h"

using namespace qel::interp;
using qel::interp::drivers::Kind;

TEST(DriverFiles, LoadHandleOutcomes) {
    GameDir g;
    // The sizes lie on both sides of the limit: 65,535 is the largest length that fits in 16 bits,
    // and 70,000 is beyond it.
    std::string big(70000, 'x'), max(65535, 'y');
    g.Write("big.drv", big);
    g.Write("max.drv", max);
    g.Write("empty.drv", "");
    g.Write("small.drv", "abc\x01\x02");
    qel::interp::memory::MemoryConfig mc;
    // 0x2000 paragraphs are 131,072 bytes, enough for either large file, so the 0 for big.drv
    // comes from its length and not from a full hunk.
    mc.hunkParagraphs = 0x2000;
    qel::interp::memory::Memory m(mc);
    m.InitMem(0xFFFF);
    EXPECT_EQ(qel::interp::drivers::LoadHandle(m, g.Dir() + "missing.drv"), 0);
    EXPECT_EQ(qel::interp::drivers::LoadHandle(m, g.Dir() + "big.drv"), 0) << "longer than 65,535 bytes";
    uint16_t h = qel::interp::drivers::LoadHandle(m, g.Dir() + "small.drv");
    ASSERT_NE(h, 0);
    // LoadHandle leaves the block unlocked, while a driver from Load comes with its handle locked,
    // as the next test checks.
    EXPECT_FALSE(m.HandleLocked(h));
    auto s = m.HandleSpan(h);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 5), "abc\x01\x02");
    uint16_t hm = qel::interp::drivers::LoadHandle(m, g.Dir() + "max.drv");
    ASSERT_NE(hm, 0);
    EXPECT_EQ(m.HandleSpan(hm)[65534], 'y');
    // An empty file is not answered with 0 like a missing one: the request for a block of size
    // zero raises a memory fault. ADD_FAILURE catches the case where nothing is thrown.
    try {
        qel::interp::drivers::LoadHandle(m, g.Dir() + "empty.drv");
        ADD_FAILURE();
    } catch (const qel::interp::memory::MemoryFault &e) {
        EXPECT_EQ(e.number, qel::interp::memory::kErrHunkSizeZero);
    }
    qel::interp::memory::MemoryConfig tiny;
    // 0x100 paragraphs are 4,096 bytes, so the 65,535-byte file cannot fit. Lack of room is a
    // fault too, not a 0 result.
    tiny.hunkParagraphs = 0x100;
    qel::interp::memory::Memory t(tiny);
    t.InitMem(0xFFFF);
    try {
        qel::interp::drivers::LoadHandle(t, g.Dir() + "max.drv");
        ADD_FAILURE();
    } catch (const qel::interp::memory::MemoryFault &e) {
        EXPECT_EQ(e.number, qel::interp::memory::kErrNeedHandle);
    }
}

TEST(DriverFiles, ForeignImagesAnswerTheirKindsFailure) {
    GameDir g;
    // The fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::string junk(3000, '\0');
    for (auto &c : junk) c = char(rng());
    g.Write("junk.drv", junk);
    g.Write("vid.drv", "QELDRV/1 video null\n");
    g.Write("bad.drv", "QELDRV/1 video nosuchmodule\n");
    qel::interp::memory::Memory m;
    m.InitMem(0xFFFF);
    qel::interp::drivers::DriverTable table;
    struct Case {
        Kind kind;
        const char *file;
        uint16_t fn, want;
    } cases[] = {
        {Kind::Video, "junk.drv", 2, 0xFFFF}, {Kind::Keyboard, "junk.drv", 2, 0xFFFF},
        {Kind::Sound, "junk.drv", 1, 0xFFFF}, {Kind::Audio, "junk.drv", 0, 0},
        {Kind::CdAudio, "junk.drv", 0, 0},    {Kind::Keyboard, "vid.drv", 2, 0xFFFF},  // wrong kind
        {Kind::Video, "bad.drv", 2, 0xFFFF},                                           // unknown module
        {Kind::Video, "vid.drv", 2, 0},       {Kind::Audio, "anull.drv", 0, 0xFFFF},
        {Kind::Sound, "snull.drv", 1, 0},
    };
    for (const auto &c : cases) {
        auto d = qel::interp::drivers::Load(table, m, c.kind, g.Dir() + c.file);
        // Loading succeeds even for junk or the wrong kind; the failure shows only in the answer
        // to the call.
        ASSERT_TRUE(d) << c.file;
        EXPECT_TRUE(m.HandleLocked(d.handle));
        EXPECT_EQ(qel::interp::drivers::CallFn(m, d, c.fn), c.want)
            << c.file << " as " << qel::interp::drivers::KindName(c.kind);
        qel::interp::drivers::Unload(m, d);
    }
}

TEST(DriverFiles, StandInFormat) {
    auto bytes = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // The carriage return must not end up in the module name, the line starting with # is skipped,
    // and a parameter is split at its first equals sign, so name=x=y keeps x=y as its value.
    // Values stay text: 0xFFFF is not converted here.
    auto a = qel::interp::drivers::ParseStandIn(bytes("QELDRV/1 sound record\r\nfn1=0xFFFF\n# note\nname=x=y\n"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, Kind::Sound);
    EXPECT_EQ(a->module, "record");
    EXPECT_EQ(a->params.at("fn1"), "0xFFFF");
    EXPECT_EQ(a->params.at("name"), "x=y");
    for (const char *bad :
         {"", "QELDRV/2 video null", "QELDRV/1 screen null", "QELDRV/1 video", "xQELDRV/1 video null"})
        EXPECT_FALSE(qel::interp::drivers::ParseStandIn(bytes(bad))) << bad;
}

namespace {
std::string Describe(const qel::interp::drivers::CallRecord &r) {
    return std::string(qel::interp::drivers::KindName(r.kind)) + ":" + std::to_string(r.function);
}
}  // namespace

// A game started and ended with recording stand-ins for every kind: the
// calls come in start-up order and close in reverse, with the registers
// each kind's table names.
TEST(DriverFiles, RecordingProtocolOfStartAndExit) {
    GameDir g;
    g.WriteConfig("minhunk = 1k\n" + g.Drivers("rec"));
    SessionConfig cfg;
    cfg.hunkParagraphs = 0x2000;
    cfg.programDir = g.path.string();
    Session s(cfg);
    Captured cap(s.state.console);
    std::vector<std::string> atMachine;
    // The log is copied when the machine step would run, so atMachine holds the start-up calls
    // alone; what the full log adds later belongs to the exit.
    s.steps.pMachine = [&](Session &) {
        for (const auto &r : s.state.drivers.Log()) atMachine.push_back(Describe(r));
    };
    EXPECT_EQ(s.Run({g.Cfg()}), 0);
    EXPECT_EQ(cap.Take(), "");
    EXPECT_EQ(atMachine,
              (std::vector<std::string>{"video:2", "keyboard:2", "joystick:2", "audio:0", "sound:0", "sound:1"}));
    const auto &log = s.state.drivers.Log();
    std::vector<std::string> all;
    for (const auto &r : log) all.push_back(Describe(r));
    EXPECT_EQ(all, (std::vector<std::string>{"video:2", "keyboard:2", "joystick:2", "audio:0", "sound:0", "sound:1",
                                             "sound:2", "audio:2", "joystick:4", "keyboard:4", "video:4"}));
    // The checks below index up to log[10], so a shorter log has to stop the test here.
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(log[0].in.dx, qel::interp::memory::kDsSegment) << "video init gets DX:AX = the tick counter";
    EXPECT_EQ(log[0].in.ax, qel::interp::memory::kTickCountAddr);
    // Video takes its function number in BP, whereas audio takes it in AX, as the check on log[3]
    // shows.
    EXPECT_EQ(log[0].in.bp, 2);
    EXPECT_EQ(log[3].in.ax, 0) << "audio: AX = function";
    EXPECT_EQ(log[3].in.ds, qel::interp::memory::kDsSegment) << "audio: DS:SI = the parameter block";
    // Only the lower bound is checked, since the block's exact place in the heap is not fixed.
    EXPECT_GE(log[3].in.si, qel::interp::memory::kHeapBase);
    EXPECT_EQ(log[5].in.es, 0) << "no patch: ES:AX null";
    EXPECT_EQ(log[10].in.ax, 0) << "video terminate gets init's answer";
}

// Each kind's failure rule when its file is missing or fails.
TEST(DriverFiles, FailureRulesPerKind) {
    // Video and keyboard are required: without them the run ends with status 1 before the machine
    // step. A missing joystick driver passes silently, while sound and audio print a message and
    // the game goes on with status 0.
    struct Case {
        const char *name;
        std::string replace;  // a config line replacing the kind's line
        std::string key;
        int status;
        std::string out;
        bool machineRuns;
    } cases[] = {
        {"no video driver", "videodrv = none.drv", "videodrv", 1,
         "The video driver could not be loaded or started.\r\nScript 0, position $0", false},
        {"foreign video driver", "videodrv = $INTERP.ERR", "videodrv", 1,
         "The video driver could not be loaded or started.\r\nScript 0, position $0", false},
        {"no keyboard driver", "kbddrv = none.drv", "kbddrv", 1, "No keyboard driver could be loaded.\r\n", false},
        {"no keyboard line", "", "kbddrv", 1, "No keyboard driver could be loaded.\r\n", false},
        {"no joystick driver", "joydrv = none.drv", "joydrv", 0, "", true},
        {"no sound driver", "sounddrv = none.drv", "sounddrv", 0,
         "The sound driver none.drv could not be loaded. The game runs without music.\r\n", true},
        {"sound init fails", "sounddrv = $sfail.drv", "sounddrv", 0, "The sound driver could not be started.\r\n",
         true},
        {"no audio driver", "audiodrv = none.drv", "audiodrv", 0, "The audio driver none.drv could not be loaded.\r\n",
         true},
        {"audio init fails", "audiodrv = $INTERP.ERR", "audiodrv", 0,
         "The audio driver could not be started. The game runs without digital sound.\r\n", true},
    };
    for (const auto &c : cases) {
        GameDir g;
        g.Write("sfail.drv", "QELDRV/1 sound null\nfn1=0xFFFF\n");
        std::string text = "minhunk = 1k\n";
        std::string drivers = g.Drivers("null");
        // The key must occur in the driver lines, or the replace below would throw on a position
        // of npos. The newline is left in place, so an empty replacement leaves a blank line and
        // the kind has no entry at all.
        size_t at = drivers.find(c.key);
        size_t end = drivers.find('\n', at);
        std::string line = c.replace;
        // The dollar sign stands for this case's own directory, which is known only now.
        // "$INTERP.ERR" thus names a file in the game directory that is not a driver. The "$0" in
        // the expected output is not touched.
        if (size_t d = line.find('$'); d != std::string::npos) line.replace(d, 1, g.Dir());
        drivers.replace(at, end - at, line);
        g.WriteConfig(text + drivers);
        SessionConfig cfg;
        cfg.hunkParagraphs = 0x2000;
        cfg.programDir = g.path.string();
        Session s(cfg);
        Captured cap(s.state.console);
        bool ran = false;
        s.steps.pMachine = [&](Session &) { ran = true; };
        int status = s.Run({g.Cfg()});
        EXPECT_EQ(status, c.status) << c.name;
        // The whole console output is compared, so an empty expectation also proves that nothing
        // was printed.
        EXPECT_EQ(cap.Take(), c.out) << c.name;
        EXPECT_EQ(ran, c.machineRuns) << c.name;
    }
}
