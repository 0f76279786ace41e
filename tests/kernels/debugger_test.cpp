// The debugger in a whole session of the debug configuration, driven by
// scripted keys: breaking at a method, stepping, stepping over a send,
// kernel breakpoints, the inspector, and recording input then playing it
// back. The tests read the texts of the debugger's windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "devices/devices.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "kernel/debugcalls.h"
#include "kernel/kernel.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"

namespace {

const char *kPrelude = R"(
selector name 20
selector language 84
selector doit 39
selector calc 40
selector count 42
selector x 30
selector y 31
selector type 43
selector message 44
selector modifiers 45
script 0
locals 0 0 0 0 0 0 0 0 0 0 0 7
export Game
class Obj 0 none
  prop name "Obj"
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
  method doit start
end
class Counter 2 Obj
  prop count 0
  method calc bump
end
object ctr Counter
  prop name "ctr"
  prop count 5
end
class Event 3 Obj
  prop x 0
  prop y 0
  prop type 0
  prop message 0
  prop modifiers 0
end
object evt Event
end
string inside "inside"
string after "after"
bump:
  push1
  lofss inside
  callk DbugStr 2
  ipToa 18
  ret
)";

struct Window {
    std::string title, text;
    size_t monoLines;  // debug-stream lines written when it opened
};

struct DebugRun {
    int status = -1;
    std::vector<std::string> mono;
    std::vector<Window> windows;
    std::string console;
};

// Scripted key lines: one key a tick from `tick` on; "\r" Enter, "\t" Tab.
std::string Keys(const std::string &keys, int tick = 1) {
    std::string s;
    char buf[32];
    for (unsigned char c : keys) {
        std::snprintf(buf, sizeof buf, "%d key 0x%02x\n", tick++, c);
        s += buf;
    }
    return s;
}

DebugRun RunGame(const std::string &code, const std::string &input, GameDir *dir = nullptr) {
    GameDir own;
    GameDir &g = dir != nullptr ? *dir : own;
    qel::scriptasm::Files files;
    std::string error;
    EXPECT_TRUE(qel::scriptasm::Assemble(EventPropOffsets() + kPrelude + code, files, error)) << error;
    EXPECT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    const std::filesystem::path kit = std::filesystem::path(QEL_SOURCE_DIR) / "kit";
    for (const char *f : {"fonts/0.fon", "fonts/999.fon", "debugger/DBGHELP.000", "debugger/DBGHELP.001"})
        std::filesystem::copy_file(kit / f, g.path / std::filesystem::path(f).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n");
    HeadlessSession rig(g, input);
    auto &session = rig.session;
    DebugRun run;
    rig.OnMono([&](const std::string &s) { run.mono.push_back(s); });
    qel::interp::kernel::SetDebugCapture(session.state, [&](const std::string &t, const std::string &x) {
        run.windows.push_back({t, x, run.mono.size()});
    });
    Captured console(session.state.console);
    run.status = rig.Run();
    run.console = console.Take();
    return run;
}

// The status windows' second lines (the instruction), in order.
std::vector<std::string> Stops(const DebugRun &r) {
    std::vector<std::string> s;
    for (const Window &w : r.windows)
        if (w.title == "Debug" && w.text.find("acc:") != std::string::npos) {
            const size_t a = w.text.find('\n') + 1;
            s.push_back(w.text.substr(a, w.text.find('\n', a) - a));
        }
    return s;
}

const char *kSendOnce = R"(
start:
  push0
  callk SetDebug 0
  pushi #calc
  push0
  lofsa ctr
  send 4
  push1
  lofss after
  callk DbugStr 2
  pushi #calc
  push0
  lofsa ctr
  send 4
  ret
)";

TEST(Debugger, BreaksAtAMethodStepsInspectsAndContinues) {
    // SetDebug stops before the next instruction; 'b' sets a one-shot
    // breakpoint on ctr's calc and goes on; Enter steps once; 'c' inspects
    // the current object; Enter closes the inspector; 'D' leaves.
    const DebugRun r = RunGame(kSendOnce, Keys("bctr\rcalc\r\rc\rD"));
    ASSERT_EQ(r.status, 0) << r.console;
    const std::vector<std::string> stops = Stops(r);
    ASSERT_GE(stops.size(), 3u);
    EXPECT_EQ(stops[0], "pushi 40");  // after SetDebug
    // The method breakpoint: the first instruction of calc, in ctr.
    bool atMethod = false;
    for (const Window &w : r.windows)
        if (w.title == "Debug" && w.text.rfind("ctr\npush1\n", 0) == 0) atMethod = true;
    EXPECT_TRUE(atMethod);
    EXPECT_EQ(stops.back(), stops[stops.size() - 1]);
    EXPECT_EQ(stops[stops.size() - 1].rfind("lofss", 0), 0u) << stops.back();
    // The inspector lists the properties with their values.
    const Window *inspect = nullptr;
    for (const Window &w : r.windows)
        if (w.title.rfind("Inspect :: ctr ($", 0) == 0) inspect = &w;
    ASSERT_NE(inspect, nullptr);
    EXPECT_NE(inspect->text.find("super: "), std::string::npos) << inspect->text;
    EXPECT_NE(inspect->text.find("name: "), std::string::npos) << inspect->text;
    EXPECT_NE(inspect->text.find("count: 5"), std::string::npos) << inspect->text;
    // The program went on: both sends ran, the one-shot breakpoint did not
    // stop the second.
    EXPECT_EQ(r.mono, (std::vector<std::string>{"inside", "after", "inside"}));
}

TEST(Debugger, StepsAndBreakpointsStopWhereTheyShould) {
    struct Case {
        const char *what;
        std::string keys;
        std::vector<std::string> stops;  // the instructions stopped at
        size_t monoAtLast;               // debug lines written at the last stop
    } cases[] = {
        // Tab on a send runs every sent method and stops after the send.
        {"Tab over a send", "\r\r\r\tD", {"pushi 40", "push0", "lofsa $", "send 4", "push1"}, 1},
        // Enter on the send steps into the method.
        {"Enter into a send", "\r\r\r\rD", {"pushi 40", "push0", "lofsa $", "send 4", "push1"}, 0},
        // A one-shot kernel breakpoint stops at the next DbugStr, then never.
        {"one-shot kernel breakpoint", "k136\r", {"pushi 40", "callk DbugStr 2"}, 0},
        // A sticky one stops at every DbugStr until Ctrl-K clears it.
        {"sticky kernel breakpoint",
         "K136\rD\x0b"
         "D",
         {"pushi 40", "pushi 40", "callk DbugStr 2", "callk DbugStr 2"},
         0},
        // R runs to the next ret.
        {"find return", "\r\r\r\rR", {"pushi 40", "push0", "lofsa $", "send 4", "push1", "ret"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DebugRun r = RunGame(kSendOnce, Keys(c.keys));
        EXPECT_EQ(r.status, 0) << r.console;
        // Every status window: at each stop, and again after a command
        // that stays in the debugger.
        const std::vector<std::string> stops = Stops(r);
        std::vector<size_t> mono;
        for (const Window &w : r.windows)
            if (w.title == "Debug" && w.text.find("acc:") != std::string::npos) mono.push_back(w.monoLines);
        ASSERT_EQ(stops.size(), c.stops.size());
        for (size_t k = 0; k < c.stops.size(); ++k)
            EXPECT_EQ(stops[k].rfind(c.stops[k], 0), 0u) << k << ": " << stops[k];
        EXPECT_EQ(mono[c.stops.size() - 1], c.monoAtLast);
        EXPECT_EQ(r.mono, (std::vector<std::string>{"inside", "after", "inside"}));
    }
}

TEST(Debugger, ARunTimeErrorStopsInTheDebuggerAtTheFailingInstruction) {
    const char *code = R"(
start:
  pushi 7
  ldi 0
  div
  ret
)";
    struct Case {
        const char *what;
        std::string keys;
        int status;
    } cases[] = {
        // Enter closes the error window; q in the debugger quits (status 0).
        {"quit from the debugger", Keys("\rq"), 0},
        // With no more input the debugger leaves and the error ends the game.
        {"no input", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DebugRun r = RunGame(code, c.keys);
        EXPECT_EQ(r.status, c.status) << r.console;
        const std::vector<std::string> stops = Stops(r);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0], "div");
        EXPECT_NE(r.console.find("PMachine"), std::string::npos) << r.console;
    }
}

TEST(Debugger, HelpPagesComeFromTheInterpretersFolder) {
    // '?' shows page 0; a key other than Esc shows page 1; '?' then Esc
    // only page 0. Page 2 (the inspector's) is not in the folder.
    const DebugRun r = RunGame(kSendOnce, Keys("?x\r"
                                               "?\x1b"
                                               "c?\r\r"
                                               "D"));
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<std::string> help;
    for (const Window &w : r.windows)
        if (w.title == "Help") help.push_back(w.text.substr(0, w.text.find('\r')));
    EXPECT_EQ(help, (std::vector<std::string>{"Debugger keys", "More debugger keys", "Debugger keys",
                                              "Could not find help file DBGHELP.002"}));
}

// Loops over GetEvent up to 40 calls (one tick apart), writing each event
// taken as "call type message", until a 'q' arrives; `start` turns on
// recording or playback.
std::string EventLoop(const std::string &start, const std::string &file) {
    return R"(
string file ")" +
           file + R"("
string fmt "%d %d %d"
string buf "                                        "
start:
  link 1
  pushi 2
  push1
  lofss file
  callk )" +
           start +
           R"( 4
  ldi 0
  sat 0
loop:
  +at 0
  push1
  push1
  callk Wait 2
  pushi 2
  pushi 32767
  lofss evt
  callk GetEvent 4
  bnt next
  pushi 5
  lofss buf
  lofss fmt
  lst 0
  pushi #type
  push0
  lofsa evt
  send 4
  push
  pushi #message
  push0
  lofsa evt
  send 4
  push
  callk Format 10
  push1
  lofss buf
  callk DbugStr 2
  pushi #message
  push0
  lofsa evt
  send 4
  push
  ldi 113
  eq?
  bt done
next:
  lat 0
  push
  ldi 40
  lt?
  bt loop
done:
  push2
  push0
  push0
  callk Record 4
  ret
)";
}

TEST(Debugger, RecordedInputPlaysBackAtTheSameCalls) {
    GameDir g;
    const DebugRun rec =
        RunGame(EventLoop("Record", g.Dir() + "ev.mac"), "3 key 0x61\n6 key 0x62\n7 key 0x63\n12 key 0x71\n", &g);
    ASSERT_EQ(rec.status, 0) << rec.console;
    ASSERT_EQ(rec.mono.size(), 4u);
    EXPECT_EQ(rec.mono.back().substr(rec.mono.back().find(' ')), " 4 113");
    // The file: the room first, then seven lines an event; the last
    // event's lines (the 'q' that stopped it) are comments.
    std::ifstream in(g.path / "ev.mac", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file.rfind(";Current room = 7\r\n", 0), 0u) << file;
    // Each first byte overwritten: "113" reads ";13", the blank line ";\n".
    EXPECT_NE(file.find("\r\n;3\r\n;\r\n;13\r\n;\r\n;00\r\n;60\r\n;\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("\r\n0\r\n0\r\n0\r\n"), std::string::npos) << "no null event recorded: " << file;

    // Played back without any input: the same events at the same calls,
    // all but the one that stopped the recording.
    const DebugRun play = RunGame(EventLoop("PlayBack", g.Dir() + "ev.mac"), "", &g);
    ASSERT_EQ(play.status, 0) << play.console;
    EXPECT_EQ(play.mono, std::vector<std::string>(rec.mono.begin(), rec.mono.end() - 1));
}

}  // namespace
