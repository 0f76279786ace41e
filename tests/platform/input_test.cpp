/*
 * Drives the input devices from the host side and checks what a program sees on the other side.
 * Keys and stick states go into host queues and come out one at a time through polls, while mouse
 * updates reach a handler as soon as they are made. Scripted input stands in for the host: a text
 * is parsed into entries stamped with ticks, and Apply feeds the due ones to the same host
 * objects. Time is a tick number passed in by the test, so nothing here waits on a real clock.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "input/joystick.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/scripted.h"

namespace qel::input {
namespace {

TEST(QueueKeyboard, PollsInOrderAndMapsDirections) {
    HostKeyboard host;
    QueueKeyboard kbd(host);
    host.Press('a', 0);
    host.Press(key::kUp, 0);
    // These modifiers are the host's current state, apart from the 0 handed over with each key,
    // and Modifiers() must answer them even after the queue is empty.
    host.SetModifiers(kModLeftShift | kModCtrl);
    DriverEvent e;
    EXPECT_EQ(kbd.Poll(e), kEventKeyDown);
    EXPECT_EQ(e.message, 'a');
    kbd.MapDirection(e);
    EXPECT_EQ(e.type, kEventKeyDown);  // not a direction key
    EXPECT_EQ(kbd.Poll(e), kEventKeyDown);
    kbd.MapDirection(e);
    // The key-down bit stays and the direction bit is added, but the key code in message is
    // replaced by the direction, so a caller that needs the code must read it before mapping.
    EXPECT_EQ(e.type, kEventKeyDown | kEventDirection);
    EXPECT_EQ(e.message, 1);
    EXPECT_EQ(kbd.Poll(e), kEventNull);
    EXPECT_EQ(kbd.Modifiers(), kModLeftShift | kModCtrl);

    // Directions run clockwise from 1 (up) to 8 (up and left). The centre key is a real direction,
    // 0, so a key without one has to answer -1, and testing for zero would confuse the two.
    const std::pair<uint16_t, int> dirs[] = {
        {key::kUp, 1},  {key::kPageUp, 2}, {key::kRight, 3}, {key::kPageDown, 4}, {key::kDown, 5},
        {key::kEnd, 6}, {key::kLeft, 7},   {key::kHome, 8},  {key::kCentre, 0},   {key::kEnter, -1}};
    for (auto [k, d] : dirs) EXPECT_EQ(KeyDirection(k), d) << k;
}

TEST(MouseDevice, HostUpdatesBecomeHandlerConditions) {
    // The second argument scales x alone: with 2, host column 10 is reported as 20 and 319 as 638,
    // while y stays 20 and 199.
    MouseDevice mouse(true, 2);
    EXPECT_EQ(mouse.Reset(), 3);
    std::vector<std::tuple<int, int, int, int>> seen;
    mouse.SetHandler(0x7F, [&](uint16_t c, uint16_t b, int x, int y) { seen.emplace_back(c, b, x, y); });
    mouse.HostUpdate(10, 20, 0);
    mouse.HostUpdate(10, 20, kButtonLeft);
    mouse.HostUpdate(10, 20, kButtonLeft);  // nothing changed
    mouse.HostUpdate(319, 199, kButtonRight);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_tuple(kMouseMoved, 0, 20, 20));
    EXPECT_EQ(seen[1], std::make_tuple(kLeftDown, kButtonLeft, 20, 20));
    // Changes that arrive in one host update make one call with their condition bits joined, here
    // a move, a release and a press, not three calls.
    EXPECT_EQ(seen[2], std::make_tuple(kMouseMoved | kLeftUp | kRightDown, kButtonRight, 638, 199));
    MouseDevice none(false);
    EXPECT_EQ(none.Reset(), 0);
}

TEST(ScriptedInput, ParsesAndAppliesAtTheirTicks) {
    ScriptedInput s;
    std::string err;
    // The text mixes what the parser has to accept: comments on their own line and after an entry,
    // leading spaces, a blank line, hexadecimal and decimal numbers, two entries on one tick, and
    // an optional modifier number after a key.
    ASSERT_TRUE(s.Parse("# start\n 5 key 0x1B\n5 mods 3\n\n9 mouse 100 50 1 # click\n12 key 97 4\n", &err)) << err;
    HostKeyboard kbd;
    MouseDevice mouse(true, 1);
    mouse.Reset();
    int clicks = 0;
    mouse.SetHandler(0x7F, [&](uint16_t c, uint16_t, int, int) { clicks += (c & kLeftDown) != 0; });
    s.Apply(4, kbd, mouse);
    EXPECT_EQ(kbd.pending(), 0u);
    // Apply takes whatever is due up to and including the given tick, so going from 4 straight to
    // 9 runs both entries of tick 5 and the mouse entry of tick 9.
    s.Apply(9, kbd, mouse);
    EXPECT_EQ(kbd.pending(), 1u);
    EXPECT_EQ(kbd.modifiers(), 3);
    EXPECT_EQ(clicks, 1);
    int x, y;
    mouse.GetPosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_FALSE(s.done());
    // Tick 12 itself is never passed in; the late call must still deliver its key.
    s.Apply(100, kbd, mouse);
    EXPECT_TRUE(s.done());
    // Keys leave in script order: 0x1B comes out as 27, then 97 with the modifiers 4 given on its
    // own line.
    DriverEvent e;
    kbd.Take(e);
    EXPECT_EQ(e.message, 27);
    kbd.Take(e);
    EXPECT_EQ(e.message, 97);
    EXPECT_EQ(e.modifiers, 4);
}

TEST(ScriptedInput, RejectsBadLinesWithTheirNumber) {
    // Several numbers sit just one past their limit: 0x10000 for a 16-bit key code, 320 for x and
    // 256 for joystick buttons. Line numbers in the messages count from 1.
    const std::pair<const char *, const char *> bad[] = {
        {"x key 1", "line 1: bad tick"},
        {"1 key 1\n0 key 2", "line 2: ticks out of order"},
        {"1 jump", "line 1: unknown action"},
        {"1", "line 1: missing action"},
        {"1 key 0x10000", "line 1: bad key code"},
        {"1 mouse 320 0 0", "line 1: mouse takes x (0-319), y (0-199) and buttons (0-7)"},
        {"1 mods", "line 1: mods takes one number"},
        {"1 joy 9", "line 1: joy takes a direction (0-8) and optional buttons (0-255)"},
        {"1 joy", "line 1: joy takes a direction (0-8) and optional buttons (0-255)"},
        {"1 joy 1 256", "line 1: joy takes a direction (0-8) and optional buttons (0-255)"},
        {"1 joy 1 1 1", "line 1: joy takes a direction (0-8) and optional buttons (0-255)"},
    };
    for (auto [text, want] : bad) {
        ScriptedInput s;
        std::string err;
        EXPECT_FALSE(s.Parse(text, &err)) << text;
        EXPECT_EQ(err, want);
        // A failed parse leaves no entries at all, so in the out-of-order case the good first line
        // is dropped with the bad second one.
        EXPECT_TRUE(s.entries().empty());
    }
}

TEST(ScriptedInput, JoyLinesSetTheStickAtTheirTicks) {
    ScriptedInput s;
    std::string err;
    // Buttons left out count as 0, which makes the first two lines different states on the same
    // tick.
    ASSERT_TRUE(s.Parse("2 joy 3\n2 joy 3 1\n7 joy 0x0 0\n", &err)) << err;
    HostKeyboard kbd;
    MouseDevice mouse(true, 1);
    HostJoystick stick;
    s.Apply(1, kbd, mouse, &stick);
    EXPECT_EQ(stick.pending(), 0u);
    s.Apply(6, kbd, mouse, &stick);
    EXPECT_EQ(stick.pending(), 2u);
    // current() is the state set last, while the queue still holds both changes for the reader.
    EXPECT_EQ(stick.current(), (StickState{3, 1}));
    s.Apply(7, kbd, mouse, &stick);
    EXPECT_EQ(stick.current(), StickState{});
    StickState got;
    std::vector<StickState> order;
    while (stick.Take(got)) order.push_back(got);
    EXPECT_EQ(order, (std::vector<StickState>{{3, 0}, {3, 1}, {0, 0}}));
    // Without a joystick the lines are passed over.
    ScriptedInput t;
    ASSERT_TRUE(t.Parse("1 joy 5\n2 key 13\n", &err));
    // Leaving out the joystick must still use up the joy entry; otherwise done() would stay false
    // and the key after it would never be reached.
    t.Apply(5, kbd, mouse);
    EXPECT_TRUE(t.done());
    EXPECT_EQ(kbd.pending(), 1u);
}

TEST(StickJoystick, DirectionsOfSticksAndPads) {
    struct Axes {
        int x, y, want;
    };
    // Positive y points down. The dead zone weighs both axes together: 7000 on one axis gives 0,
    // yet 6000 on both gives 4. Sectors are centred on their directions, with an edge between the
    // two near cases: -12000 against 32767 is about 20 degrees and still right (3), -15000 is
    // about 25 degrees and already up and right (2).
    const Axes axes[] = {
        {0, 0, 0},          {7000, 0, 0},       {0, -32768, 1},     {23000, -23000, 2}, {32767, 0, 3},
        {23000, 23000, 4},  {0, 32767, 5},      {-23000, 23000, 6}, {-32768, 0, 7},     {-23000, -23000, 8},
        {32767, -12000, 3}, {32767, -15000, 2}, {-30000, 9000, 7},  {5000, 5000, 0},    {6000, 6000, 4},
    };
    for (const Axes &a : axes) EXPECT_EQ(StickDirection(a.x, a.y), a.want) << a.x << "," << a.y;
    struct Pad {
        bool up, right, down, left;
        int want;
    };
    // Opposite buttons cancel out: up with down is the centre, and up, right and down together
    // leave right, 3.
    const Pad pads[] = {
        {false, false, false, false, 0}, {true, false, false, false, 1}, {true, true, false, false, 2},
        {false, true, false, false, 3},  {false, true, true, false, 4},  {false, false, true, false, 5},
        {false, false, true, true, 6},   {false, false, false, true, 7}, {true, false, false, true, 8},
        {true, false, true, false, 0},   {true, true, true, false, 3},
    };
    for (const Pad &p : pads) EXPECT_EQ(PadDirection(p.up, p.right, p.down, p.left), p.want);
}

// The events the stick's changes give, one a poll, in order: direction
// events for a new direction, mouse-like button events for the first three
// buttons, repeats when the setting asks for them.
TEST(StickJoystick, ChangesBecomeEventsInOrder) {
    using E = std::tuple<uint16_t, uint16_t, uint16_t>;  // type, message, modifiers
    // Many steps poll once more than the events they expect, so a surplus event would show up.
    // Going from buttons 7 to 2 releases the first and third, giving two up events with modifiers
    // 0 and 4.
    struct Step {
        uint32_t tick;
        std::vector<StickState> moves;  // set before the polls of this tick
        int polls;
        std::vector<E> want;
    };
    struct Case {
        const char *name;
        // Interval in ticks between repeats of a held direction, 0 for none. With 3, a direction
        // first given at tick 10 repeats at 13 but not at 12; both polls of tick 13 together give
        // one event, and the centre is not repeated.
        int repeat;
        std::vector<Step> steps;
    } cases[] = {
        {"a direction, back to the centre",
         0,
         {{1, {{1, 0}}, 2, {{kEventDirection, 1, 0}}}, {2, {{0, 0}}, 1, {{kEventDirection, 0, 0}}}}},
        {"changes between polls all come, in order",
         0,
         {{1,
           {{3, 0}, {4, 0}, {4, 1}, {4, 0}},
           5,
           {{kEventDirection, 3, 0}, {kEventDirection, 4, 0}, {kEventMouseDown, 0, 0}, {kEventMouseUp, 0, 0}}}}},
        {"a direction and buttons in one change",
         0,
         {{1,
           {{5, 7}},
           4,
           {{kEventDirection, 5, 0}, {kEventMouseDown, 0, 0}, {kEventMouseDown, 0, 3}, {kEventMouseDown, 0, 4}}},
          {2, {{5, 2}}, 2, {{kEventMouseUp, 0, 0}, {kEventMouseUp, 0, 4}}}}},
        {"buttons past the third give nothing", 0, {{1, {{0, 0xF8}}, 1, {}}}},
        {"a held stick is given once without a repeat",
         0,
         {{1, {{2, 0}}, 1, {{kEventDirection, 2, 0}}}, {50, {}, 1, {}}}},
        {"a repeat every 3 ticks while held",
         3,
         {{10, {{7, 0}}, 1, {{kEventDirection, 7, 0}}},
          {12, {}, 1, {}},
          {13, {}, 2, {{kEventDirection, 7, 0}}},
          {15, {}, 1, {}},
          {16, {{0, 0}}, 1, {{kEventDirection, 0, 0}}},
          {30, {}, 1, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostJoystick host;
        StickJoystick stick(host);
        EXPECT_EQ(stick.Init(), 0);
        EXPECT_EQ(stick.Setting(c.repeat), 0);
        EXPECT_EQ(stick.Setting(c.repeat), c.repeat);  // answers the interval before
        for (const Step &s : c.steps) {
            for (const StickState &m : s.moves) host.Set(m);
            std::vector<E> got;
            for (int i = 0; i < s.polls; ++i) {
                DriverEvent e;
                stick.Poll(s.tick, e);
                // Empty polls are dropped, so the comparison covers the events and their order,
                // not which poll gave them.
                if (e.type != kEventNull) got.emplace_back(e.type, e.message, e.modifiers);
            }
            EXPECT_EQ(got, s.want) << "tick " << s.tick;
        }
    }
}

TEST(StickJoystick, HostKeepsOnlyChangesAndAtMostAQueue) {
    HostJoystick host;
    host.Set({1, 0});
    host.Set({1, 0});   // no change
    host.Set({12, 0});  // out of range: the nearest end, 8
    EXPECT_EQ(host.pending(), 2u);
    EXPECT_EQ(host.current().direction, 8);
    // Alternating between 1 and 2 makes each call a change; equal states would not be queued and
    // could not fill the queue.
    for (size_t i = 0; i < 2 * kStickQueue; ++i) host.Set({int(i % 2) + 1, 0});
    EXPECT_EQ(host.pending(), kStickQueue);
    StickState s;
    ASSERT_TRUE(host.Take(s));
    EXPECT_EQ(s.direction, 1);  // the oldest kept
}

}  // namespace
}  // namespace qel::input
