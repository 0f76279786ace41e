// The event queue, the mouse and tick routines, the clock and Random.
#include <gtest/gtest.h>

#include <vector>

#include "rig.h"

namespace qel::classic {
namespace {

using testing::Rig;

EventRecord Ev(uint16_t what, uint16_t message = 0) {
    EventRecord e;
    e.what = what;
    e.message = message;
    return e;
}

// Packs what into the high byte and message into the low one, so keyDown with 'a' reads 0x1061.
// This holds while messages stay below 0x100; a larger one would run into the what bits. The queue
// is empty afterwards.
std::vector<uint16_t> Drain() {
    std::vector<uint16_t> got;
    EventRecord e;
    while (GetNextEvent(everyEvent, e)) got.push_back(static_cast<uint16_t>(e.what << 8 | e.message));
    return got;
}

TEST(ClassicEvents, QueueKeepsWhatAMaskedTakeOrFlushPassesOver) {
    struct Case {
        const char *name;
        std::vector<EventRecord> posted;
        uint16_t takeMask;   // 0: no take
        uint16_t taken;      // what of the taken event
        uint16_t flushMask;  // 0: no flush
        std::vector<uint16_t> left;
    } cases[] = {
        {"ring of 4 holds 3, the oldest dropped",
         {Ev(keyDown, 1), Ev(keyDown, 2), Ev(keyDown, 3), Ev(keyDown, 4)},
         0,
         0,
         0,
         {0x1002, 0x1003, 0x1004}},
        {"a later match leaves the events before it",
         {Ev(keyDown, 'a'), Ev(rMouseDown)},
         rMouseDown,
         rMouseDown,
         0,
         {0x1061}},
        {"flush takes the matching ones only",
         {Ev(keyDown, 'a'), Ev(mouseDown), Ev(keyDown, 'b')},
         0,
         0,
         mouseDown,
         {0x1061, 0x1062}},
        {"flush of the middle then a take",
         {Ev(mouseDown), Ev(keyDown, 'x'), Ev(mouseUp)},
         mouseUp,
         mouseUp,
         mouseDown,
         {0x1078}},
    };
    for (const auto &c : cases) {
        Rig rig;
        InitEvent(4);
        for (const auto &e : c.posted) PostEvent(e);
        // The flush comes before the take. In the last case it drops the mouseDown, the take then
        // lifts the mouseUp from behind the key, and 'x' (0x1078) is left.
        if (c.flushMask != 0) FlushEvents(c.flushMask);
        if (c.takeMask != 0) {
            EventRecord e;
            // EventAvail has to leave the event in the queue: there is a single match in each case
            // with a take, and the GetNextEvent after it must still find it.
            EXPECT_TRUE(EventAvail(c.takeMask, e)) << c.name;
            EXPECT_TRUE(GetNextEvent(c.takeMask, e)) << c.name;
            EXPECT_EQ(e.what, c.taken) << c.name;
            // With the match gone the same mask finds nothing, though other events are still
            // queued. The failed call also overwrites e, setting what to nullEvent.
            EXPECT_FALSE(GetNextEvent(c.takeMask, e)) << c.name;
            EXPECT_EQ(e.what, nullEvent);
        }
        EXPECT_EQ(Drain(), c.left) << c.name;
    }
}

TEST(ClassicEvents, MouseReportsBecomeEventsInScreenCoordinates) {
    // The default driver counts 640 across mode 13: positions are halved.
    Rig rig(13,
            "1 move 100 50\n"
            "2 down 0\n"
            "3 move 120 60\n"
            "4 up 0\n"
            "5 down 1\n");
    EXPECT_TRUE(MouseDoubled());
    std::vector<EventRecord> got;
    EventRecord e;
    // The five scripted reports hold two moves and three button changes, so three events are
    // expected. The loop has no other way out and would spin if one were lost.
    while (got.size() < 3) {
        if (GetNextEvent(everyEvent, e)) got.push_back(e);
    }
    ASSERT_EQ(got.size(), 3u) << "movement alone posts nothing";
    EXPECT_EQ(got[0].what, mouseDown);
    // Point lists v before h, so the script's 100 across and 50 down compares as {50, 100}.
    EXPECT_EQ(got[0].where, (Point{50, 100}));
    EXPECT_EQ(got[1].what, mouseUp);
    EXPECT_EQ(got[1].where, (Point{60, 120}));
    EXPECT_EQ(got[2].what, rMouseDown);
    Point p;
    GetMouse(p);
    // The position is that of the last move, 120 across and 60 down.
    EXPECT_EQ(p, (Point{60, 120}));
    SetMouse(Point{10, 300});
    EXPECT_EQ(rig.m.mouse.x(), 600) << "doubled on the way to the driver";
    // A 320-count driver is not doubled.
    vpc::Machine m2(nullptr, 320);
    AttachMachine(&m2);
    InitGraf(13);
    InitEvent(8);
    InitMouse();
    EXPECT_FALSE(MouseDoubled());
    EndGraf();
    // m2 is declared after rig and so is destroyed first. The rig's machine is attached again
    // before that happens.
    AttachMachine(&rig.m);
}

TEST(ClassicEvents, TallModesGiveTheMouseTheirHeight) {
    Rig rig(18, "1 move 100 400\n2 down 0\n");
    EventRecord e;
    while (!GetNextEvent(mouseDown, e)) {}
    EXPECT_EQ(e.where.v, 400);
    EndGraf();
    EXPECT_EQ(rig.m.mouse.yRange(), 200) << "back to the text mode's driver";
    // Puts back the mode the rig was built with before the rig goes out of scope.
    InitGraf(18);
}

TEST(ClassicEvents, PressAndReleaseInOneReportIsOneEvent) {
    Rig rig;
    rig.m.mouse.HostUpdate(200, 40, 1);
    rig.m.mouse.HostUpdate(200, 40, 0);
    InitEvent(8);
    // The driver calls the routine once per update; a poll procedure can
    // hand over a combined report.
    int calls = 0;
    InitMouse([&](int code, uint16_t &conditions, uint16_t &buttons, int &h, int &v) {
        // The counter moves only when code is 1, because || stops at the first true operand. The
        // first such request is answered and later ones get false, so exactly one report is handed
        // over.
        if (code != 1 || calls++ > 0) return false;
        // Both condition bits arrive together with no button held at the end. They must come back
        // as one event whose what is mouseDown | mouseUp, not as two events.
        conditions = 0x02 | 0x04;
        buttons = 0;
        h = 33;
        v = 44;
        return true;
    });
    EventRecord e;
    while (!GetNextEvent(everyEvent, e)) {}
    EXPECT_EQ(e.what, mouseDown | mouseUp);
    EXPECT_EQ(e.where, (Point{44, 33})) << "the poll reports screen positions";
}

// All three keys are due at tick 10, yet they must come out on three successive ticks. A key with
// a character gives that character as its message; with character 0 the scan code moves to the
// high byte, 0x3B becoming 0x3B00.
TEST(ClassicEvents, TheTickRoutineTakesOneKeyATick) {
    Rig rig(13, "10 key 0x1E 0x61\n10 key 0x3B 0\n10 key 0x2C 0x1A 4\n");
    std::vector<std::pair<uint16_t, uint32_t>> got;
    EventRecord e;
    while (got.size() < 3)
        if (GetNextEvent(keyDown, e)) got.emplace_back(e.message, rig.m.Now());
    EXPECT_EQ(got[0].first, 'a');
    EXPECT_EQ(got[1].first, 0x3B00) << "a function key's scan code";
    EXPECT_EQ(got[2].first, 0x1A);
    EXPECT_EQ(got[1].second, got[0].second + 1);
    EXPECT_EQ(got[2].second, got[1].second + 1);
    // e still holds the third key, the one scripted with a modifier value.
    EXPECT_EQ(e.modifiers, vpc::kCtrl);
}

TEST(ClassicEvents, RandomFollowsTheShiftRegisterAndSeedsFromTheClock) {
    Rig rig;
    // From 0xACE1 by the formula: out bit 1 -> (x >> 1) ^ 0xB400.
    uint16_t x = 0xACE1;
    std::vector<uint16_t> want;
    for (int i = 0; i < 5; ++i) {
        // 0xACE1 is odd: shifted right it is 0x5670, and the exclusive or with 0xB400 gives
        // 0xE270. That is even, so the next step is a plain shift to 0x7138.
        x = (x & 1) ? static_cast<uint16_t>((x >> 1) ^ 0xB400) : static_cast<uint16_t>(x >> 1);
        want.push_back(x);
    }
    // A non-zero argument sets the register and returns the value after one step, not the seed
    // itself. Zero goes on from there.
    std::vector<uint16_t> got{Random(0xACE1)};
    for (int i = 0; i < 4; ++i) got.push_back(Random(0));
    EXPECT_EQ(got, want);
    EXPECT_EQ(want.front(), 0xE270);
    uint16_t last = got.back();
    for (int i = 0; i < 500; ++i) {
        const uint16_t r = Random(0);
        ASSERT_NE(r, last);
        // Zero would shift to zero for good, so the register must not reach it.
        ASSERT_NE(r, 0);
        last = r;
    }
}

TEST(ClassicEvents, WaitsSurviveTheMidnightWrap) {
    Rig rig;
    rig.m.Advance(100);
    const uint32_t now = rig.m.Now();
    // At least, not exactly, 5: the clock may move on between the two readings.
    EXPECT_GE(TicksSince(now - 5), 5u);
    // A start just before the wrap: the count is smaller now, the wait is
    // still a few ticks, not four billion.
    const uint32_t waited = TicksSince(0x1800B0 - 3);
    // Three ticks up to the wrap plus now ticks after it. The upper bound leaves slack for the
    // clock moving during the test, while a plain unsigned subtraction would give a huge number.
    EXPECT_GE(waited, now + 3);
    EXPECT_LE(waited, now + 20);
}

}  // namespace
}  // namespace qel::classic
