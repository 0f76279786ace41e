// The joystick inside a whole interpreter session: a game that sets the
// joystick and prints every event it gets, over the joystick driver the
// configuration names (the host stick read from scripted input, the
// recording module, or none).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "scriptasm/scriptasm.h"

namespace {

// Sets the joystick twice with SETTING (both answers printed) and calls
// Joystick with another first argument (the accumulator it leaves
// printed); then, once a tick, takes every event and prints it as
// type:message:modifiers@y,x and the tick, until Esc or tick 400.
const char *kGame = R"(
selector name 20
selector language 84
selector doit 39
selector x 30
selector y 31
selector type 43
selector message 44
selector modifiers 45
script 0
locals 0 0 0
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
class Event 2 Obj
  prop x 0
  prop y 0
  prop type 0
  prop message 0
  prop modifiers 0
end
object evt Event
end
string setfmt "set %d %d other %d"
string fmt "%d:%d:%d@%d,%d t%d"
string timeout "timeout"
string buf "                                        "
start:
  push2
  pushi 12
  pushi SETTING
  callk Joystick 4
  sal 0
  push2
  pushi 12
  pushi SETTING
  callk Joystick 4
  sal 1
  ldi 1234
  push2
  pushi 3
  pushi 9
  callk Joystick 4
  sal 2
  pushi 5
  lofss buf
  lofss setfmt
  lsl 0
  lsl 1
  lsl 2
  callk Format 10
  push1
  lofss buf
  callk DbugStr 2
next:
  push1
  push1
  callk Wait 2
  push2
  pushi 32767
  lofss evt
  callk GetEvent 4
  bnt idle
  pushi 8
  lofss buf
  lofss fmt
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
  pushi #modifiers
  push0
  lofsa evt
  send 4
  push
  pushi #y
  push0
  lofsa evt
  send 4
  push
  pushi #x
  push0
  lofsa evt
  send 4
  push
  push0
  callk GetTime 0
  push
  callk Format 16
  push1
  lofss buf
  callk DbugStr 2
  pushi #message
  push0
  lofsa evt
  send 4
  push
  ldi 27
  ne?
  bt next
  ret
idle:
  push0
  callk GetTime 0
  push
  ldi 400
  lt?
  bt next
  push1
  lofss timeout
  callk DbugStr 2
  ret
)";

// The mouse rests at (100, 50) from tick 2; control is held from tick 3 to 25. The
// stick: up at 10, the first button at 10 too, down-left at 20 with the
// button let go, centred with the second button at 30, nothing at 32;
// Esc at 40.
const char *kInput =
    "2 mouse 100 50 0\n3 mods 4\n10 joy 1\n10 joy 1 1\n20 joy 6 0\n25 mods 0\n30 joy 0 2\n32 joy 0\n40 key 27\n";

struct Printed {
    std::string event;  // type:message:modifiers@y,x
    int tick;
};

struct JoyRun {
    int status = -1;
    std::string setting;          // the first line
    std::vector<Printed> events;  // in order
    std::vector<qel::interp::drivers::CallRecord> joystickCalls;
    // The near heap as the game found it: the free list's head, the free bytes.
    std::pair<uint16_t, uint16_t> heap;
};

// joydrv: a line for the configuration ("" for none); file: a driver file
// to write into the game's folder as "stick.drv".
JoyRun RunGame(const std::string &joydrv, int setting, const std::string &file = "") {
    GameDir g;
    qel::scriptasm::Files files;
    std::string error, text = kGame;
    for (size_t at; (at = text.find("SETTING")) != std::string::npos;) text.replace(at, 7, std::to_string(setting));
    EXPECT_TRUE(qel::scriptasm::Assemble(EventPropOffsets() + text, files, error)) << error;
    EXPECT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    if (!file.empty()) g.Write("stick.drv", file);
    std::string cfg =
        "minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n";
    if (!joydrv.empty()) cfg += "joydrv = " + g.Dir() + joydrv + "\n";
    g.WriteConfig(cfg);

    HeadlessSession rig(g, kInput);
    JoyRun run;
    rig.OnMono([&](const std::string &s) {
        if (run.setting.empty()) {
            run.setting = s;
            run.heap = {rig.session.Mem().FreeListHead(), rig.session.Mem().FreeHeap()};
            return;
        }
        const size_t t = s.find(" t");
        if (t == std::string::npos) {
            run.events.push_back({s, -1});
            return;
        }
        run.events.push_back({s.substr(0, t), std::stoi(s.substr(t + 2))});
    });
    run.status = rig.Run();
    for (const auto &c : rig.session.state.drivers.Log())
        if (c.kind == qel::interp::drivers::Kind::Joystick) run.joystickCalls.push_back(c);
    return run;
}

std::vector<std::string> Events(const JoyRun &r) {
    std::vector<std::string> out;
    for (const Printed &p : r.events) out.push_back(p.event);
    return out;
}

// The host stick: each change of the scripted stick is one event, in
// order, no earlier than its tick, with the mouse position and the held
// modifiers added by the event filter; the setting is the repeat interval
// (answered back by the next setting).
TEST(JoystickSession, ScriptedStickGivesEventsInOrderAtTheirTicks) {
    const JoyRun r = RunGame("jhost.drv", 0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.setting, "set 0 0 other 1234");
    const std::vector<std::string> want = {
        "64:1:4@50,100",  // up, control held
        "1:0:4@50,100",   // the first button down
        "64:6:4@50,100",  // down-left
        "2:0:4@50,100",   // the first button up
        "64:0:0@50,100",  // centred, control let go
        "1:0:3@50,100",   // the second button down
        "2:0:3@50,100",   // and up
        "4:27:0@50,100",  // Esc from the keyboard
    };
    EXPECT_EQ(Events(r), want);
    const int notBefore[] = {10, 10, 20, 20, 30, 30, 32, 40};
    ASSERT_EQ(r.events.size(), std::size(notBefore));
    for (size_t i = 0; i < r.events.size(); ++i) {
        EXPECT_GE(r.events[i].tick, notBefore[i]) << r.events[i].event;
        EXPECT_LE(r.events[i].tick, notBefore[i] + 3) << r.events[i].event;
        if (i > 0) {
            EXPECT_GE(r.events[i].tick, r.events[i - 1].tick);
        }
    }
}

TEST(JoystickSession, ARepeatIntervalGivesAHeldDirectionAgain) {
    const JoyRun r = RunGame("jhost.drv", 4);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.setting, "set 0 4 other 1234");
    // While up (10-20) and down-left (20-30) are held, their direction
    // comes again 4 ticks after it was last given; the centre only once.
    const std::vector<std::string> want = {
        "64:1:4@50,100", "1:0:4@50,100",  "64:1:4@50,100", "64:1:4@50,100", "64:6:4@50,100", "2:0:4@50,100",
        "64:6:4@50,100", "64:6:0@50,100", "64:0:0@50,100", "1:0:3@50,100",  "2:0:3@50,100",  "4:27:0@50,100",
    };
    ASSERT_EQ(Events(r), want);
    const std::pair<size_t, size_t> repeats[] = {{0, 2}, {2, 3}, {4, 6}, {6, 7}};  // given, given again
    for (auto [given, again] : repeats) EXPECT_EQ(r.events[again].tick - r.events[given].tick, 4) << again;
}

// Over the recording module the setting and every poll reach the driver's
// functions 12 and 6 with their registers, and EndEvent calls function 4
// last; without a joystick (none configured, or its file missing) nothing
// is polled, the stick's lines give nothing and Joystick answers 0. The
// driver's event record lies outside the near heap: a joystick or none,
// the game finds the same heap (so a save restores whatever the
// configuration).
TEST(JoystickSession, TheDriverIsPolledSetAndEndedOnlyWhenLoaded) {
    struct Case {
        const char *name;
        std::string joydrv, file;
        std::string setting;
        bool polled;
    } cases[] = {
        {"recording module", "stick.drv", "QELDRV/1 joystick record\nfn12=77\n", "set 77 77 other 1234", true},
        {"host module", "jhost.drv", "", "set 0 9 other 1234", false},
        {"no joystick configured", "", "", "set 0 0 other 1234", false},
        {"a joystick file that is not there", "gone.drv", "", "set 0 0 other 1234", false},
    };
    const JoyRun none = RunGame("", 9);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JoyRun r = RunGame(c.joydrv, 9, c.file);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.setting, c.setting);
        EXPECT_EQ(r.heap, none.heap);
        if (c.joydrv == "jhost.drv") continue;  // its events: the tests above
        EXPECT_EQ(Events(r), std::vector<std::string>{"4:27:0@50,100"});
        if (!c.polled) {
            EXPECT_TRUE(r.joystickCalls.empty());
            continue;
        }
        const auto &calls = r.joystickCalls;
        ASSERT_GE(calls.size(), 5u);
        EXPECT_EQ(calls.front().function, 2);
        EXPECT_EQ(calls.back().function, 4);
        int settings = 0, polls = 0;
        uint32_t lastTicks = 0;
        for (size_t i = 1; i + 1 < calls.size(); ++i) {
            const auto &in = calls[i].in;
            if (calls[i].function == 12) {
                ++settings;
                EXPECT_EQ(in.ax, 9);
                EXPECT_EQ(polls, 0) << "the settings come before the first GetEvent";
                continue;
            }
            ASSERT_EQ(calls[i].function, 6);
            ++polls;
            EXPECT_EQ(in.ds, qel::interp::memory::kDsSegment);
            EXPECT_EQ(in.si, qel::interp::memory::kJoystickEventAddr) << "DS:SI: the record";
            const uint32_t ticks = uint32_t{in.dx} << 16 | in.ax;
            EXPECT_GE(ticks, lastTicks) << "DX:AX: the tick count";
            lastTicks = ticks;
        }
        EXPECT_EQ(settings, 2);
        EXPECT_GE(polls, 40) << "one poll a GetEvent, once a tick up to tick 40";
        EXPECT_GE(lastTicks, 40u);
    }
}

}  // namespace
