/*
 * Tests the event queue, its keyboard, mouse and joystick sources, the packed system time and the
 * handling of critical errors. Most tests build a fresh Rig, feed input in at the host side, as
 * posted records or as script entries, and read it back through RGetNextEvent, KGetEvent or the
 * stored mouse position. Driver input becomes queued events as ticks pass, and the tests move time
 * themselves with Ticks, Idle or RStillDown. Critical errors need no Rig, only hooks for message
 * and alert.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event/critical.h"
#include "fixtures/rig.h"
#include "input/joystick.h"

namespace qel::interp {
namespace {

using testing::Rig;

// The fields of a record run type, message, modifiers, time, y, x; note that y comes before x.
EventRecord Key(uint16_t code) { return EventRecord{kKeyDown, code, 0, 0, 0, 0}; }

// A ring of 16 records holds 15 events. The sixteenth post pushes out message 1, so 2 to 16 come
// back in order and the count stays at 15.
TEST(EventQueue, HoldsOneLessThanItsRecordsAndDropsTheOldest) {
    Rig rig;
    EXPECT_EQ(rig.events.capacity(), 16u);
    for (uint16_t i = 1; i <= 15; ++i) rig.events.RPostEvent(Key(i));
    EXPECT_EQ(rig.events.pending(), 15u);
    rig.events.RPostEvent(Key(16));
    EXPECT_EQ(rig.events.pending(), 15u);
    std::vector<uint16_t> got;
    // The mask 0x7FFF has every bit but the top one set, so it accepts whatever type is waiting.
    // KGetEvent gives the top bit a meaning of its own: a negative mask only peeks.
    EventRecord e;
    while (rig.events.RGetNextEvent(0x7FFF, e)) got.push_back(e.message);
    std::vector<uint16_t> want;
    for (uint16_t i = 2; i <= 16; ++i) want.push_back(i);
    EXPECT_EQ(got, want);
}

// The mouse event is taken from between two keys. Asking for it again must fail, which shows it
// was removed, and both keys must still come out in their old order.
TEST(EventQueue, ATakenLaterEventDoesNotLoseAnOlderOne) {
    Rig rig;
    rig.events.RPostEvent(Key('a'));
    rig.events.RPostEvent(EventRecord{kMouseUp, 0, 0, 0, 5, 6});
    rig.events.RPostEvent(Key('b'));
    EventRecord e;
    ASSERT_TRUE(rig.events.RGetNextEvent(kMouseUp, e));
    EXPECT_EQ(e.type, kMouseUp);
    EXPECT_EQ(e.x, 6);
    EXPECT_FALSE(rig.events.RGetNextEvent(kMouseUp, e));
    ASSERT_TRUE(rig.events.RGetNextEvent(kKeyDown, e));
    EXPECT_EQ(e.message, 'a');
    ASSERT_TRUE(rig.events.RGetNextEvent(kKeyDown, e));
    EXPECT_EQ(e.message, 'b');
    EXPECT_EQ(rig.events.pending(), 0u);

    // With nothing waiting: a null event at the mouse with the modifiers held.
    rig.host.SetModifiers(input::kModCtrl);
    rig.mouse.HostUpdate(40, 50, 0);
    EXPECT_FALSE(rig.events.RGetNextEvent(0x7FFF, e));
    EXPECT_EQ(e, (EventRecord{kNullEvent, 0, input::kModCtrl, rig.chip.sysTicks(), 50, 40}));
    // A null record pointer is accepted when just the yes or no answer is wanted.
    EXPECT_FALSE(rig.events.REventAvail(0x7FFF, nullptr));
}

TEST(EventQueue, FlushingKeysAlsoDrainsTheKeyboardDriver) {
    Rig rig;
    rig.events.RPostEvent(Key('x'));
    rig.events.RPostEvent(EventRecord{kMouseDown, 0, 0, 0, 0, 0});
    rig.host.Press('y', 0);  // still inside the driver
    // Both places have to be emptied: 'x' is already queued, while 'y' still waits in the driver
    // and would otherwise turn up as a key event on a later tick. The mouse event must survive.
    rig.events.RFlushEvents(kKeyDown);
    EXPECT_EQ(rig.host.pending(), 0u);
    EventRecord e;
    EXPECT_TRUE(rig.events.REventAvail(kMouseDown, &e));
    EXPECT_FALSE(rig.events.REventAvail(kKeyDown, nullptr));
    rig.host.Press('z', 0);
    rig.events.RFlushEvents(kMouseDown);
    EXPECT_EQ(rig.host.pending(), 1u);  // a mouse flush leaves the driver alone
}

TEST(MouseHandler, PostsButtonEventsAndStoresThePosition) {
    struct Case {
        const char *name;
        // conditions says what has just happened, buttons which buttons are held afterwards; a
        // release therefore comes with buttons 0.
        uint16_t conditions, buttons;
        int x, y;
        uint16_t keyMods;
        int wantX, wantY;
        // The button is told by the modifiers: left adds nothing, right adds 3 and middle adds 4,
        // on top of the modifier keys held at the time.
        uint16_t wantType, wantMods;  // type 0: nothing posted
    } cases[] = {
        {"right edge in 640 units", input::kMouseMoved, 0, 639, 100, 0, 319, 100, 0, 0},
        {"left down", input::kLeftDown, input::kButtonLeft, 200, 20, 0, 100, 20, kMouseDown, 0},
        {"left up", input::kLeftUp, 0, 200, 20, 0, 100, 20, kMouseUp, 0},
        {"right down with ctrl held", input::kRightDown, input::kButtonRight, 10, 10, input::kModCtrl, 5, 10,
         kMouseDown, 3 | input::kModCtrl},
        {"middle up", input::kMiddleUp, 0, 10, 10, 0, 5, 10, kMouseUp, 4},
        {"moved with a press", input::kMouseMoved | input::kLeftDown, 1, 700, 250, 0, 319, 199, kMouseDown, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // In wide mode the driver counts x in 640 units, so it is halved and then clamped to the
        // screen: 639 gives 319, and 700 gives 350, which becomes 319. y is only clamped, 250 to
        // 199.
        ASSERT_TRUE(rig.events.wide());
        rig.host.SetModifiers(c.keyMods);
        rig.mouse.Inject(c.conditions, c.buttons, c.x, c.y);
        // CurMouse and RGetMouse fill in the vertical value first, so the variables are declared
        // and passed in that order.
        int16_t v, h;
        rig.events.CurMouse(v, h);
        EXPECT_EQ(h, c.wantX);
        EXPECT_EQ(v, c.wantY);
        EventRecord e;
        const bool posted = rig.events.RGetNextEvent(0x7FFF, e);
        EXPECT_EQ(posted, c.wantType != 0);
        if (posted) {
            EXPECT_EQ(e.type, c.wantType);
            EXPECT_EQ(e.modifiers, c.wantMods);
            EXPECT_EQ(e.x, c.wantX);
            EXPECT_EQ(e.y, c.wantY);
        }
        // The drawn cursor is compared only in the cases that report a move; for plain button
        // changes it is left unchecked.
        if (c.conditions & input::kMouseMoved) {
            EXPECT_EQ(rig.video.cursorX(), c.wantX);
            EXPECT_EQ(rig.video.cursorY(), c.wantY);
        }
    }
}

TEST(MouseHandler, RestrictionClampsAndMovesTheDriver) {
    Rig rig;
    rig.graphics.KSetCursor(std::vector<int16_t>{20, 30, 100, 200});  // top, left, bottom, right
    // HostUpdate takes x in screen units, unlike Inject. The point (5, 150) lies left of and below
    // the rectangle, so it is pulled to its edges: x 30, y 100.
    rig.mouse.HostUpdate(5, 150, 0);
    int16_t v, h;
    rig.events.CurMouse(v, h);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(v, 100);
    int dx, dy;
    // The clamped point must also be written back to the driver, or the two positions would drift
    // apart: screen x 30 is 60 there, y stays 100.
    rig.mouse.GetPosition(dx, dy);
    EXPECT_EQ(dx, 60);  // the driver works 640 wide
    EXPECT_EQ(dy, 100);
    // The single argument -2 lifts the restriction, so the same update now arrives unchanged.
    rig.graphics.KSetCursor(std::vector<int16_t>{-2});
    rig.mouse.HostUpdate(5, 150, 0);
    rig.events.CurMouse(v, h);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(v, 150);

    // SetCursor with two arguments moves the pointer, in port coordinates.
    rig.graphics.RSetOrigin(10, 20);
    // The origin is added before clamping: 400 + 10 = 410 is cut to 319, and 5 + 20 = 25.
    // RGetMouse takes it off again: 319 - 10 = 309 and 25 - 20 = 5.
    rig.graphics.KSetCursor(std::vector<int16_t>{400, 5});
    rig.events.CurMouse(v, h);
    EXPECT_EQ(h, 319);
    EXPECT_EQ(v, 25);
    int16_t lv, lh;
    rig.events.RGetMouse(lv, lh);
    EXPECT_EQ(lh, 309);
    EXPECT_EQ(lv, 5);
}

TEST(Events, FilterAddsPositionAndModifiersAndCatchesHotKeys) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        Rig rig(EventConfig{debug, false, true});
        int toggles = 0, exits = 0;
        rig.events.toggleDebug = [&] { ++toggles; };
        rig.events.versionAndExit = [&] { ++exits; };
        rig.mouse.HostUpdate(12, 34, 0);
        rig.host.SetModifiers(3);
        rig.host.Press(45, 0);  // both shifts + 45
        rig.host.Press('k', 0);
        rig.host.Press(96, 0);
        // Lets the keyboard poll run, which moves the keys out of the driver and through the
        // filter into the queue.
        rig.Ticks(3);
        // In debug both 45 with the shifts and 96 toggle, hence 2. In release 45 calls
        // versionAndExit instead and 96 is not caught.
        EXPECT_EQ(toggles, debug ? 2 : 0);
        EXPECT_EQ(exits, debug ? 0 : 1);
        EventRecord e;
        // 'k' comes first although 45 was pressed before it, because a hot key is swallowed by the
        // filter and never queued.
        ASSERT_TRUE(rig.events.RGetNextEvent(kKeyDown, e));
        EXPECT_EQ(e.message, 'k');
        EXPECT_EQ(e.modifiers, 3);
        EXPECT_EQ(e.x, 12);
        EXPECT_EQ(e.y, 34);
        EXPECT_EQ(rig.events.RGetNextEvent(kKeyDown, e), !debug);  // 96 is an ordinary key in release
    }
}

// The joystick is polled by RGetNextEvent only (not by REventAvail), before
// the queue is searched, so an older matching event still comes first; its
// events pass the filter. Joystick 12 reaches its setting; without a
// joystick it answers 0.
TEST(Events, TheJoystickIsPolledByGetNextEventThroughTheFilter) {
    Rig rig;
    input::HostJoystick host;
    input::StickJoystick stick(host);
    // The Rig's own Events has no joystick, so a second one is built on the same pump, keyboard
    // and mouse.
    Events events(rig.pump, &rig.keyboard, &stick, &rig.mouse, rig.faults);
    events.InitEvent(16);
    events.InstallMouse();
    rig.mouse.HostUpdate(70, 80, 0);
    rig.host.SetModifiers(input::kModCtrl);
    events.RPostEvent(EventRecord{input::kEventDirection, 7, 0, 0, 0, 0});
    host.Set({3, 0});
    EventRecord e;
    EXPECT_FALSE(events.REventAvail(kMouseDown, &e)) << "REventAvail polls nothing";
    // The poll queues direction 3 behind the posted 7, and then the search returns the 7.
    ASSERT_TRUE(events.RGetNextEvent(input::kEventDirection, e));
    EXPECT_EQ(e.message, 7) << "the older event first";
    host.Set({5, 1});
    // This call polls the new state first, adding direction 5 and a button press to the queue, and
    // returns the 3 left from the call before.
    ASSERT_TRUE(events.RGetNextEvent(input::kEventDirection, e));
    // The position and modifiers come from the filter: the mouse stands at x 70, y 80, and the
    // record lists y first.
    EXPECT_EQ(e, (EventRecord{input::kEventDirection, 3, input::kModCtrl, rig.chip.sysTicks(), 80, 70}));
    ASSERT_TRUE(events.RGetNextEvent(0x7FFF, e));
    EXPECT_EQ(e.type, input::kEventDirection);
    EXPECT_EQ(e.message, 5);
    ASSERT_TRUE(events.RGetNextEvent(0x7FFF, e));
    EXPECT_EQ(e.type, kMouseDown);
    EXPECT_EQ(e.modifiers, input::kModCtrl);
    // The stick has not changed since the last poll, so polling again adds nothing.
    EXPECT_FALSE(events.RGetNextEvent(0x7FFF, e));

    // KJoystick answers with the setting that was in force before the call: first 0, then the 6
    // just stored. Setting does the same, and its 2 proves that the call with first argument 3 did
    // not store its 8.
    EXPECT_EQ(events.KJoystick(12, 6, 99), 0);
    EXPECT_EQ(events.KJoystick(12, 2, 99), 6);
    EXPECT_EQ(events.KJoystick(3, 8, 99), 99) << "another first argument leaves the accumulator";
    EXPECT_EQ(stick.Setting(0), 2);
    events.EndEvent();
    EXPECT_EQ(events.KJoystick(12, 6, 99), 0) << "ended";
    EXPECT_EQ(rig.events.KJoystick(12, 6, 99), 0) << "no joystick";
}

TEST(Events, ScriptedKeysReachGetEventInOrderWithTheirTicks) {
    Rig rig;
    std::string err;
    // Each script line starts with its tick. 0x48 is the character H, while 0x4800 is the
    // cursor-up key, with the scan code in the high byte and no character in the low one.
    ASSERT_TRUE(
        rig.script.Parse("10 key 0x48\n10 key 0x49\n25 mouse 100 80 1\n26 mouse 100 80 0\n"
                         "40 key 0x4800\n41 key 13\n",
                         &err))
        << err;
    const uint16_t obj = 0x2000;
    std::vector<std::pair<uint16_t, uint16_t>> seen;  // (type, message)
    std::vector<uint16_t> times;
    // The guard ends the loop if an event gets lost, so the test fails at the comparison instead
    // of hanging; the last entry is due at tick 41.
    for (int guard = 0; guard < 200 && seen.size() < 6; ++guard) {
        rig.pump.Idle();  // one tick of the game loop
        // Only look now and then, so that events pile up in the queue.
        if (rig.chip.sysTicks() % 7 != 0) continue;
        // KGetEvent copies the event into the fields of the object and returns 1 while one was
        // found, so this drains what has piled up.
        while (rig.events.KGetEvent(0x7FFF, rig.objects, obj) == 1) {
            const uint16_t type = rig.objects.GetEntry(obj, kOfsType);
            const uint16_t msg = rig.objects.GetEntry(obj, kOfsMessage);
            if (type == kKeyDown && msg == 0x4800) {
                // Kernel MapKeyToDir turns a cursor key into a direction.
                EXPECT_EQ(rig.events.KMapKeyToDir(rig.objects, obj), obj);
                // The mapping adds the direction bit and keeps the key bit. seen records type and
                // msg as read before it, so the expected list still has 0x4800.
                EXPECT_EQ(rig.objects.GetEntry(obj, kOfsType), kKeyDown | input::kEventDirection);
                EXPECT_EQ(rig.objects.GetEntry(obj, kOfsMessage), 1);
            }
            seen.emplace_back(type, msg);
        }
    }
    const std::vector<std::pair<uint16_t, uint16_t>> want = {{kKeyDown, 0x48}, {kKeyDown, 0x49},   {kMouseDown, 0},
                                                             {kMouseUp, 0},    {kKeyDown, 0x4800}, {kKeyDown, 13}};
    EXPECT_EQ(seen, want);
    // The last event read was a key, so this x is the pointer position that the filter put into
    // it, left by the mouse entries.
    EXPECT_EQ(rig.objects.GetEntry(obj, kOfsX), 100);

    // Peeking with a negative mask leaves the event in the queue.
    rig.events.RPostEvent(Key('p'));
    EXPECT_EQ(rig.events.KGetEvent(-1, rig.objects, obj), 1);
    EXPECT_EQ(rig.events.KGetEvent(-1, rig.objects, obj), 1);
    // Only a non-negative mask removes the event. The next call finds nothing, returns 0 and
    // leaves a null event in the object.
    EXPECT_EQ(rig.events.KGetEvent(kKeyDown, rig.objects, obj), 1);
    EXPECT_EQ(rig.events.KGetEvent(kKeyDown, rig.objects, obj), 0);
    EXPECT_EQ(rig.objects.GetEntry(obj, kOfsType), kNullEvent);
}

TEST(Events, StillDownUntilAMouseUpWaits) {
    Rig rig;
    rig.script.Add({input::ScriptedEntry::Mouse, 5, 10, 10, 1});
    rig.script.Add({input::ScriptedEntry::Mouse, 30, 10, 10, 0});
    int loops = 0;
    // Passes tick 5, so the button is already down when the loop starts; the release comes at 30,
    // about 24 calls later.
    rig.Ticks(6);
    while (rig.events.RStillDown() && loops < 1000) ++loops;
    EXPECT_GT(loops, 20);
    EXPECT_LT(loops, 30);  // each call waits one tick of virtual time
}

TEST(Events, ServersBeyondFourAreFatalAndAMissingKeyboardEndsStartUp) {
    Rig rig;  // the keyboard poll already holds one slot
    // Only the addresses matter: a server is named by its function and argument together, so one
    // function with different arguments fills several slots.
    int a, b, c, d;
    auto fn = [](void *) {};
    rig.events.InstallServer(fn, &a, 1);
    rig.events.InstallServer(fn, &b, 1);
    rig.events.InstallServer(fn, &c, 1);
    try {
        rig.events.InstallServer(fn, &d, 1);
        FAIL() << "a fifth server was accepted";
    } catch (const InterpFault &f) {
        EXPECT_EQ(f.kind, InterpFault::Panic);
        EXPECT_EQ(f.number, kFatalNoServerSlot);
    }
    // Disposing needs the same function and argument as installing. The freed slot then takes the
    // server that was refused before.
    rig.events.DisposeServer(fn, &a);
    rig.events.InstallServer(fn, &d, 1);

    timer::TimerChip chip;
    timer::VirtualTimeSource clock;
    timer::Pump pump(chip, clock);
    std::vector<std::string> said;
    FaultRoute faults;
    faults.alert = [&](int n) { said.push_back("alert " + std::to_string(n)); };
    faults.exit = [&](int s) {
        said.push_back("exit " + std::to_string(s));
        // Throwing leaves InitEvent at this point, so it does not go on without a keyboard. The
        // recorded order shows that the alert comes before the exit.
        throw InterpFault(InterpFault::Exit, s, 0, "exit");
    };
    Events none(pump, nullptr, nullptr, nullptr, faults);
    EXPECT_THROW(none.InitEvent(16), InterpFault);
    EXPECT_EQ(said, (std::vector<std::string>{"alert 34", "exit 1"}));
}

// Kind 3 packs the date as years since 1980, month and day, so 1993 gives 13. Kind 1 packs a
// 12-hour clock: hour 0 becomes 12 and 13 becomes 1. Kind 2 uses 24 hours and halves the seconds,
// 59 giving 29. Kind 0 matches kind 1 for the time tried here.
TEST(Events, SysTimeKinds) {
    struct Case {
        int date[6];
        int kind;
        uint16_t want;
    } cases[] = {
        {{1993, 12, 24, 10, 0, 0}, 3, 13 * 512 + 12 * 32 + 24},    {{1993, 12, 24, 0, 5, 7}, 1, 12 * 4096 + 5 * 64 + 7},
        {{1993, 12, 24, 0, 5, 7}, 0, 12 * 4096 + 5 * 64 + 7},      {{1993, 12, 24, 13, 5, 7}, 1, 1 * 4096 + 5 * 64 + 7},
        {{1993, 12, 24, 23, 59, 59}, 2, 23 * 2048 + 59 * 32 + 29},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.clock.SetEpoch(c.date[0], c.date[1], c.date[2], c.date[3], c.date[4], c.date[5]);
        EXPECT_EQ(rig.events.SysTime(c.kind), c.want) << c.kind;
    }
}

}  // namespace
}  // namespace qel::interp

namespace qel::interp {
namespace {

// The mode picks the first message line and what Esc leads to. Silent mode asks nothing, fails and
// sets the flag. Enter retries in the modes tried. Esc exits in mode 1, but in mode 7 it fails and
// sets the flag, leaving the caller to deal with it.
TEST(CriticalError, ModesAndAnswers) {
    struct Case {
        uint16_t mode;
        int answer;  // what the player presses: 1 Enter, 0 Esc
        CriticalAction want;
        bool flagged, exits;
        std::string shown;
    } cases[] = {
        {kCriticalSilent, 1, CriticalAction::Fail, true, false, ""},
        {1, 1, CriticalAction::Retry, false, false, "msg3\nmsg6"},
        {1, 0, CriticalAction::Fail, false, true, "msg3\nmsg6"},
        {0, 1, CriticalAction::Retry, false, false, "msg2\nmsg6"},
        {7, 0, CriticalAction::Fail, true, false, "msg2\nmsg6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        CriticalError ce;
        ce.mode = c.mode;
        std::string shown;
        ce.message = [](int n) { return "msg" + std::to_string(n); };
        ce.alert = [&](const std::string &t) {
            shown = t;
            return c.answer;
        };
        // Has no hooks set, so Exit throws InterpFault, which the catch below uses to recognise an
        // exit with status 1.
        FaultRoute f;
        bool exited = false;
        CriticalAction got = CriticalAction::Retry;
        try {
            got = ce.Handle(2, f);  // DOS error 2: message 4 + 2
        } catch (const InterpFault &x) {
            exited = x.kind == InterpFault::Exit && x.number == 1;
        }
        EXPECT_EQ(exited, c.exits);
        // When Handle leaves by an exception, got still has its starting value, so comparing it
        // would say nothing.
        if (!c.exits) {
            EXPECT_EQ(got, c.want);
        }
        EXPECT_EQ(ce.criticalError, c.flagged);
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
}  // namespace qel::interp
