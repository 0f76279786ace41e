/*
 * Drives a session from its command line to its exit: splitting the tail, parsing options, running
 * the start-up steps, closing them again and coming back after a restart or restore. The steps are
 * replaceable functions held by the session, so a test swaps in recorders or a small machine
 * before calling Run and then compares the log. Run returns the exit status, and console output is
 * captured to check the texts. The order tests share two lists, one for the steps going up and one
 * for the closes coming down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console.h"
#include "startup/cmdline.h"
#include "startup/session.h"

#include "fixtures/game_fixture.h"

using namespace qel::interp;

namespace {

std::string ErrDir() { return std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"; }

// Tests rely on these values further down: `currentDir` comes back as the default save directory,
// and the 0x1000 hunk paragraphs, 64 KB at 16 bytes each, enter the expected shortage in the
// minimum hunk case.
SessionConfig TestConfig(Variant v = Variant::Debug) {
    SessionConfig c;
    c.variant = v;
    c.programDir = ErrDir();
    c.currentDir = "c:\\games\\here";
    c.hunkParagraphs = 0x1000;
    return c;
}

}  // namespace

TEST(CommandLine, TailSplitting) {
    // An empty tail gives no arguments at all, not even the program name, while a single space
    // gives the name alone. The list stops at ten entries, so of eleven numbers the last two are
    // dropped.
    struct Case {
        std::string tail;  // characters behind the length byte
        std::vector<std::string> argv;
    } cases[] = {
        {"", {}},
        {" ", {"qel"}},
        {" a b", {"qel", "a", "b"}},
        {"\ta\r\nb  c\t", {"qel", "a", "b", "c"}},
        {" \"x y\"", {"qel", "\"x", "y\""}},  // quotes mean nothing
        {" 1 2 3 4 5 6 7 8 9 10 11", {"qel", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const auto &c : cases) {
        // The splitter expects the length byte in front of the text.
        std::string tail = std::string(1, char(c.tail.size())) + c.tail;
        EXPECT_EQ(MakeCommandLineArgs(tail).argv, c.argv) << c.tail;
    }
    // Host arguments are joined into a tail of at most 127 characters.
    std::string tail = BuildCommandTail({"-c", "game.cfg"});
    // Each argument gets a space in front, so the text is 12 characters long and the length byte
    // is 0x0C.
    EXPECT_EQ(tail, std::string("\x0C -c game.cfg"));
    std::string longTail = BuildCommandTail({std::string(200, 'x')});
    // The cast keeps the length from reading as negative where char is signed.
    EXPECT_EQ(uint8_t(longTail[0]), 127);
    auto cl = MakeCommandLineArgs(longTail);
    ASSERT_EQ(cl.argv.size(), 2u);
    // The leading space uses one of the 127 characters, which leaves 126 of the 200.
    EXPECT_EQ(cl.argv[1].size(), 126u);
}

TEST(Options, Table) {
    // One row per command line, with every expected option spelled out, so a letter that disturbs
    // an unrelated option fails too. An empty `resLog` means that resource logging must be off.
    struct Case {
        std::vector<std::string> args;
        std::string where;
        char disk;
        std::string saveDir;
        bool altMem, mouseDebug, checking;
        uint16_t cursor, handles;
        PicRect pic;
        std::string resLog;
    };
    const PicRect def{};
    // Letters combine: -acm clears the alternate memory, sets the cursor to its default 5 and
    // turns on the mouse debugger. -X also halves the handles from 700 to 350. The save directory
    // is the path's directory part, or the current directory if there is none, and of two paths
    // the last one counts. Window values are clipped to 200 by 320, so -5 -5 999 999 becomes the
    // full window, while 5 5 with two values missing reads as 5 5 0 0, which is empty and gives
    // the default.
    const Case cases[] = {
        {{}, "", 0, "c:\\games\\here", true, false, false, 0, 700, def, ""},
        {{"c:\\games\\x\\resource.cfg"},
         "c:\\games\\x\\resource.cfg",
         'c',
         "c:\\games\\x\\",
         true,
         false,
         false,
         0,
         700,
         def,
         ""},
        {{"a:game.cfg"}, "a:game.cfg", 'a', "a:", true, false, false, 0, 700, def, ""},
        {{"game.cfg"}, "game.cfg", 0, "c:\\games\\here", true, false, false, 0, 700, def, ""},
        {{"games/x/r.cfg"}, "games/x/r.cfg", 0, "games/x/", true, false, false, 0, 700, def, ""},
        {{"a.cfg", "d:b.cfg"}, "d:b.cfg", 'd', "d:", true, false, false, 0, 700, def, ""},
        {{"-acm"}, "", 0, "c:\\games\\here", false, true, false, 5, 700, def, ""},
        {{"-c12"}, "", 0, "c:\\games\\here", true, false, false, 12, 700, def, ""},
        {{"-c"}, "", 0, "c:\\games\\here", true, false, false, 5, 700, def, ""},
        {{"-X"}, "", 0, "c:\\games\\here", true, false, true, 0, 350, def, ""},
        {{"-w", "0", "0", "200", "320"}, "", 0, "c:\\games\\here", true, false, false, 0, 700, {0, 0, 200, 320}, ""},
        {{"-w", "20", "10", "150", "300", "x.cfg"},
         "x.cfg",
         0,
         "c:\\games\\here",
         true,
         false,
         false,
         0,
         700,
         {20, 10, 150, 300},
         ""},
        // -w takes its four values, then the letters behind it go on.
        {{"-wa", "0", "0", "100", "100"}, "", 0, "c:\\games\\here", false, false, false, 0, 700, {0, 0, 100, 100}, ""},
        // Missing or bad values are 0; an empty or inverted window falls back.
        {{"-w", "5", "5"}, "", 0, "c:\\games\\here", true, false, false, 0, 700, def, ""},
        {{"-w", "x", "0", "200", "320"}, "", 0, "c:\\games\\here", true, false, false, 0, 700, {0, 0, 200, 320}, ""},
        {{"-w", "-5", "-5", "999", "999"}, "", 0, "c:\\games\\here", true, false, false, 0, 700, {0, 0, 200, 320}, ""},
        {{"-w", "100", "0", "50", "320"}, "", 0, "c:\\games\\here", true, false, false, 0, 700, def, ""},
        {{"-u\"x.log\""}, "", 0, "c:\\games\\here", true, false, false, 0, 700, def, "x.log"},
        {{"-u\"x.log\"m"}, "", 0, "c:\\games\\here", true, true, false, 0, 700, def, "x.log"},
        {{"-u\"open"}, "", 0, "c:\\games\\here", true, false, false, 0, 700, def, "open"},
        {{"-u"}, "", 0, "c:\\games\\here", true, false, false, 0, 700, def, "resource.use"},
        {{std::string(80, 'p')}, std::string(65, 'p'), 0, "c:\\games\\here", true, false, false, 0, 700, def, ""},
    };
    for (const auto &c : cases) {
        // Parsing starts behind the program name, so a placeholder has to come first.
        std::vector<std::string> argv = {"qel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Options o = ParseCommandLine(argv, Variant::Debug, "c:\\games\\here");
        std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(o.where, c.where) << name;
        EXPECT_EQ(o.whereDisk, c.disk) << name;
        EXPECT_EQ(o.saveDir, c.saveDir) << name;
        EXPECT_EQ(o.useAltResMem, c.altMem) << name;
        EXPECT_EQ(o.mouseIsDebug, c.mouseDebug) << name;
        EXPECT_EQ(o.checkingLoadLinks, c.checking) << name;
        EXPECT_EQ(o.resourceCursorType, c.cursor) << name;
        EXPECT_EQ(o.numHandles, c.handles) << name;
        EXPECT_EQ(o.picRect, c.pic) << name;
        EXPECT_EQ(o.trackResUse, !c.resLog.empty()) << name;
        // With logging off the name is left unchecked.
        if (!c.resLog.empty()) {
            EXPECT_EQ(o.resUseName, c.resLog) << name;
        }
    }
    // The save directory fits its 64-byte buffer whatever the path.
    Options o = ParseCommandLine({"qel", "c:\\" + std::string(60, 'd') + "\\x.cfg"}, Variant::Debug, ".");
    // The directory part is 3 + 60 + 1 = 64 characters, one more than fits beside the terminator,
    // so the last one is cut.
    EXPECT_EQ(o.saveDir.size(), 63u);
    o = ParseCommandLine({"qel"}, Variant::Debug, std::string(300, 'h'));
    EXPECT_EQ(o.saveDir.size(), 63u);
    // The release configuration skips the log names and logs nothing.
    o = ParseCommandLine({"qel", "-u\"a.log\"U"}, Variant::Release, ".");
    // The argument asks for both logs, the U standing directly behind the closing quote, and
    // neither may be switched on.
    EXPECT_FALSE(o.trackResUse);
    EXPECT_FALSE(o.trackHunkUse);
}

TEST(Options, UnknownLetterPrintsTheOptionTextAndExits) {
    struct Case {
        Variant v;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {Variant::Debug,
         {"-z"},
         "-a Don't use ARM\r\n-c Debug cursor (one optional parameter)\r\n-m middle mouse button brings up debug\r\n"
         "-u resource use info (one optional parameter)\r\n-U hunk use info (one optional parameter)\r\n"
         "-w set window size (four required parameters)\r\n-X hunk checksumming\r\n\r\nversion 1.001.097\r\n"},
        {Variant::Debug, {"-a?"}, ""},  // same text; checked below by prefix
        {Variant::Release, {"-z"}, "version 1.001.097/305419896\r\n"},
    };
    for (const auto &c : cases) {
        SessionConfig cfg = TestConfig(c.v);
        // Printed in decimal behind the release version: 0x12345678 is 305419896. It is set before
        // the session is built from the configuration.
        cfg.versionStamp = 0x12345678;
        Session s(cfg);
        Captured cap(s.state.console);
        bool ranMachine = false;
        // Bad options must end the run before the machine starts; this flag would show that it
        // did.
        s.steps.pMachine = [&](Session &) { ranMachine = true; };
        EXPECT_EQ(s.Run(c.args), 1) << c.args[0];
        std::string out = cap.Take();
        if (!c.out.empty())
            EXPECT_EQ(out, c.out) << c.args[0];
        else
            EXPECT_EQ(out.rfind("-a Don't use ARM\r\n", 0), 0u);
        EXPECT_FALSE(ranMachine);
    }
}

namespace {
// Replaces every step with a recorder.
std::vector<std::string> *Recorder(Session &s, std::vector<std::string> &log) {
    // Each recorder holds the log by reference and the name by pointer. The names are string
    // literals and stay valid, but the log has to outlive every run of the session.
    auto rec = [&log](const char *name) { return [&log, name](Session &) { log.push_back(name); }; };
    Steps &t = s.steps;
    t.setInterrupts = rec("SetInterrupts");
    t.resetInterrupts = rec("ResetInterrupts");
    t.initResource = rec("InitResource");
    t.debugInit = rec("DebugInit");
    // Records the step and still calls the real InitErrMsgs, as the fatal cases compare complete
    // message texts.
    t.initErrMsgs = [&log](Session &) {
        log.push_back("InitErrMsgs");
        Err().InitErrMsgs();
    };
    // Has to report success, because false here is the fatal "no video driver" case.
    t.cInitGraph = [&log](Session &) {
        log.push_back("CInitGraph");
        return true;
    };
    t.cEndGraph = rec("CEndGraph");
    t.initEvent = rec("InitEvent");
    t.endEvent = rec("EndEvent");
    t.initPalette = rec("InitPalette");
    t.installMouse = rec("InstallMouse");
    t.initWindow = rec("InitWindow");
    t.endWindow = rec("EndWindow");
    t.initDialog = rec("InitDialog");
    t.initAudioDriver = rec("InitAudioDriver");
    t.endAudio = rec("EndAudio");
    t.initSoundDriver = rec("InitSoundDriver");
    t.termSndDrv = rec("TermSndDrv");
    t.altResMemInit = rec("AltResMemInit");
    t.altResMemTerm = rec("AltResMemTerm");
    t.loadPropOffsets = rec("LoadPropOffsets");
    t.openMenuPort = rec("OpenMenuPort");
    t.initMenu = rec("InitMenu");
    t.setFont = rec("RSetFont");
    t.newPicWindow = rec("RNewWindow");
    t.initPicture = rec("InitPicture");
    t.pMachine = rec("PMachine");
    return &log;
}

// A step that is added or moved at start-up must be changed here as well, since the whole log is
// compared.
const std::vector<std::string> kInitOrder = {"SetInterrupts", "InitResource",    "DebugInit",       "InitErrMsgs",
                                             "CInitGraph",    "InitEvent",       "InitPalette",     "InstallMouse",
                                             "InitWindow",    "InitDialog",      "InitAudioDriver", "InitSoundDriver",
                                             "AltResMemInit", "LoadPropOffsets", "OpenMenuPort",    "InitMenu",
                                             "RSetFont",      "RNewWindow",      "InitPicture",     "PMachine"};
// These are the closes of the steps that have one, in reverse order of their start. InitPalette,
// InstallMouse and InitDialog, for example, have no close, so this list is shorter.
const std::vector<std::string> kCloseOrder = {"AltResMemTerm", "TermSndDrv", "EndAudio",       "EndWindow",
                                              "EndEvent",      "CEndGraph",  "ResetInterrupts"};
}  // namespace

TEST(Startup, StepsRunInOrderAndCloseInReverse) {
    std::vector<std::string> log;
    Session s(TestConfig());
    Captured cap(s.state.console);
    Recorder(s, log);
    EXPECT_EQ(s.Run({}), 0);
    std::vector<std::string> want = kInitOrder;
    want.insert(want.end(), kCloseOrder.begin(), kCloseOrder.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(cap.Take(), "");
    EXPECT_NE(s.dcompBuffer, 0);
    // No recorder makes this buffer: Run allocates it itself, and its handle can still be read
    // after the session has closed.
    EXPECT_EQ(s.Mem().HandleSize(s.dcompBuffer), 12576u);
    // The save directory is also copied into the machine's memory, here the default taken from
    // `currentDir`.
    EXPECT_EQ(s.Mem().Rm().ReadString(qel::interp::memory::kSaveDirAddr), "c:\\games\\here");

    // -a leaves out the alternate memory step and its close.
    log.clear();
    Session t(TestConfig());
    Recorder(t, log);
    EXPECT_EQ(t.Run({"-a"}), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "AltResMemInit"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "AltResMemTerm"), 0);
}

TEST(Startup, FatalStepsEndThroughTheExitStack) {
    // The first case replaces the graphics step with one that fails without logging, so
    // InitErrMsgs is the last name seen and CEndGraph must not run, its step never having
    // succeeded. The second stops after AltResMemInit: 0x313 paragraphs of the hunk are already
    // used, so 0x2000 - 0xCED = 4883 paragraphs are lacking, or 78128 bytes. The third panics
    // during the closes of an otherwise good run, which turns the exit status into 1.
    struct Case {
        const char *name;
        std::function<void(Session &)> arrange;
        std::string lastInit;  // the last step that ran
        std::vector<std::string> closes;
        std::string text;  // the exit text
    } cases[] = {
        {"no video driver",
         [](Session &s) { s.steps.cInitGraph = [](Session &) { return false; }; },
         "InitErrMsgs",
         {"ResetInterrupts"},
         "The video driver could not be loaded or started.\r\nScript 0, position $0"},
        {"hunk below minhunk", [](Session &s) { s.minHunkSize = 0x2000; }, "AltResMemInit", kCloseOrder,
         "Not enough free memory to run the game.\r\n" + std::to_string((0x2000 - (0x1000 - 0x313)) * 16) +
             " more bytes are needed.\r\nScript 0, position $0"},
        {"a close that panics runs the rest once",
         [](Session &s) { s.steps.endWindow = [](Session &) { Err().Panic(47); }; }, "PMachine", kCloseOrder,
         "No free timer slot.\r\nScript 0, position $0"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> log;
        Session s(TestConfig());
        Captured cap(s.state.console);
        Recorder(s, log);
        // Must follow Recorder, which would otherwise overwrite the step that the case has
        // replaced.
        c.arrange(s);
        EXPECT_EQ(s.Run({}), 1) << c.name;
        std::vector<std::string> closes;
        // Everything logged behind this step counts as a close, so a start-up step that ran too
        // far would show up in the comparison.
        auto it = std::find(log.begin(), log.end(), c.lastInit);
        ASSERT_NE(it, log.end()) << c.name;
        closes.assign(it + 1, log.end());
        std::vector<std::string> want = c.closes;
        // The replaced close panics without logging its name. The other closes must still appear,
        // each once, which shows that the panic neither skips nor repeats them.
        if (std::string(c.name) == "a close that panics runs the rest once")
            want.erase(std::find(want.begin(), want.end(), "EndWindow"));
        EXPECT_EQ(closes, want) << c.name;
        EXPECT_EQ(cap.Take(), c.text) << c.name;
    }
}

TEST(Startup, ExitStackKeepsTwentyEntries) {
    rtl::Console console;
    Captured cap(console);
    Process p(console);
    std::vector<std::string> warnings;
    p.warn = [&](const std::string &w) { warnings.push_back(w); };
    std::vector<int> ran;
    for (int i = 0; i < 21; ++i) {
        // `i` is captured by value, since the entry runs long after the loop has moved on. The
        // 21st entry is refused with one warning and must not run at exit.
        bool kept = p.OnExit("f" + std::to_string(i), [&ran, i] { ran.push_back(i); });
        EXPECT_EQ(kept, i < 20);
    }
    EXPECT_EQ(warnings.size(), 1u);
    p.SetQuitStr("Thanks\nfor playing");
    try {
        // Exit leaves by throwing, so reaching the next line is a failure. Only the low byte of
        // the status is kept: 0x102 becomes 2.
        p.Exit(0x102);
        ADD_FAILURE();
    } catch (const ProgramExit &e) {
        EXPECT_EQ(e.status, 2);
    }
    std::vector<int> want;
    // The last entry registered runs first, from 19 down to 0.
    for (int i = 19; i >= 0; --i) want.push_back(i);
    EXPECT_EQ(ran, want);
    EXPECT_EQ(cap.Take(), "Thanks\r\nfor playing");
}

// A stand-in game: its start method counts its entries in memory that
// survives restarts, allocates near blocks like a running game, restarts
// or restores on cue, and leaves with a quit text.
TEST(Startup, RestartAndRestoreComeBackToTheMachine) {
    struct Case {
        // With 'r', 's', 'q' the machine is entered three times: first with the start selector 39,
        // again with 39 after the restart, then with 62 after the restore.
        std::vector<char> plan;  // per entry: 'r' restart, 's' restore, 'q' quit
        std::vector<uint16_t> selectors;
    } cases[] = {
        {{'r', 'q'}, {39, 39}},
        {{'s', 'q'}, {39, 62}},
        {{'s', 'r', 'q'}, {39, 62, 39}},
        {{'r', 's', 'q'}, {39, 39, 62}},
    };
    for (const auto &c : cases) {
        GameDir g;
        Session s(TestConfig());
        Captured cap(s.state.console);
        std::vector<uint16_t> sent;
        uint16_t savedHead = 0;
        std::vector<qel::interp::memory::FreeSpan> freeAtEntry;
        s.steps.pMachine = [&](Session &ss) {
            auto &m = ss.Mem();
            // Taken at the first entry only, 0 meaning not yet set, so that later entries are
            // compared with the original heap start.
            if (!savedHead) savedHead = m.SavedFreeList();
            sent.push_back(ss.StartSelector());
            // This count picks the next step of the plan. If a restart cleared it, the plan would
            // begin again at its first step.
            uint16_t n = m.Rm().Rd16(0x0200);  // initialised data: survives
            m.Rm().Wr16(0x0200, uint16_t(n + 1));
            // A restored entry is left out, so the list kept is the one from the latest start or
            // restart.
            if (sent.back() == kStartSelector) freeAtEntry = m.FreeList();
            // Ten blocks of 20 to 83 bytes that are never freed. Without a heap reset they would
            // still be missing from the free list at the next start.
            for (int i = 0; i < 10; ++i) m.NeedPtr(uint16_t(20 + i * 7));
            char step = c.plan[n];
            if (step == 'r') {
                // The game's restart kernel call ends the current game.
                ss.RestartGame();
            } else if (step == 's') {
                ss.RestoreJump();
            }
            // The 'q' entry comes straight here, and returning normally from the machine ends the
            // session with status 0.
            ss.state.process.SetQuitStr("Bye\n");
        };
        EXPECT_EQ(s.Run({g.Cfg()}), 0);
        EXPECT_EQ(sent, c.selectors);
        EXPECT_EQ(cap.Take(), "Bye\r\n");
        // One span from the saved start up to the handle base means that the near heap is whole
        // again, with the blocks of earlier entries gone.
        ASSERT_EQ(freeAtEntry.size(), 1u);
        EXPECT_EQ(freeAtEntry[0].addr, savedHead);
        EXPECT_EQ(freeAtEntry[0].addr + freeAtEntry[0].size, s.Mem().HandleBase());
    }
}

TEST(Startup, SessionsRunRepeatedlyInOneProcess) {
    GameDir g;
    // Only the machine is replaced here, so the other steps run for real each time. A step that
    // left state behind in the process would disturb the second or third round.
    for (int i = 0; i < 3; ++i) {
        Session s(TestConfig());
        Captured cap(s.state.console);
        s.steps.pMachine = [](Session &ss) { ss.state.process.SetQuitStr("done"); };
        EXPECT_EQ(s.Run({"-c3", g.Cfg()}), 0);
        EXPECT_EQ(s.opts.resourceCursorType, 3);
        EXPECT_EQ(cap.Take(), "done");
    }
}
