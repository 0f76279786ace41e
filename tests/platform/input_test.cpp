#include <gtest/gtest.h>

#include <tuple>
#include <vector>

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
    host.SetModifiers(kModLeftShift | kModCtrl);
    DriverEvent e;
    EXPECT_EQ(kbd.Poll(e), kEventKeyDown);
    EXPECT_EQ(e.message, 'a');
    kbd.MapDirection(e);
    EXPECT_EQ(e.type, kEventKeyDown);  // not a direction key
    EXPECT_EQ(kbd.Poll(e), kEventKeyDown);
    kbd.MapDirection(e);
    EXPECT_EQ(e.type, kEventKeyDown | kEventDirection);
    EXPECT_EQ(e.message, 1);
    EXPECT_EQ(kbd.Poll(e), kEventNull);
    EXPECT_EQ(kbd.Modifiers(), kModLeftShift | kModCtrl);

    const std::pair<uint16_t, int> dirs[] = {
        {key::kUp, 1},  {key::kPageUp, 2}, {key::kRight, 3}, {key::kPageDown, 4}, {key::kDown, 5},
        {key::kEnd, 6}, {key::kLeft, 7},   {key::kHome, 8},  {key::kCentre, 0},   {key::kEnter, -1}};
    for (auto [k, d] : dirs) EXPECT_EQ(KeyDirection(k), d) << k;
}

TEST(MouseDevice, HostUpdatesBecomeHandlerConditions) {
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
    EXPECT_EQ(seen[2], std::make_tuple(kMouseMoved | kLeftUp | kRightDown, kButtonRight, 638, 199));
    MouseDevice none(false);
    EXPECT_EQ(none.Reset(), 0);
}

TEST(ScriptedInput, ParsesAndAppliesAtTheirTicks) {
    ScriptedInput s;
    std::string err;
    ASSERT_TRUE(s.Parse("# start\n 5 key 0x1B\n5 mods 3\n\n9 mouse 100 50 1 # click\n12 key 97 4\n", &err)) << err;
    HostKeyboard kbd;
    MouseDevice mouse(true, 1);
    mouse.Reset();
    int clicks = 0;
    mouse.SetHandler(0x7F, [&](uint16_t c, uint16_t, int, int) { clicks += (c & kLeftDown) != 0; });
    s.Apply(4, kbd, mouse);
    EXPECT_EQ(kbd.pending(), 0u);
    s.Apply(9, kbd, mouse);
    EXPECT_EQ(kbd.pending(), 1u);
    EXPECT_EQ(kbd.modifiers(), 3);
    EXPECT_EQ(clicks, 1);
    int x, y;
    mouse.GetPosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_FALSE(s.done());
    s.Apply(100, kbd, mouse);
    EXPECT_TRUE(s.done());
    DriverEvent e;
    kbd.Take(e);
    EXPECT_EQ(e.message, 27);
    kbd.Take(e);
    EXPECT_EQ(e.message, 97);
    EXPECT_EQ(e.modifiers, 4);
}

TEST(ScriptedInput, RejectsBadLinesWithTheirNumber) {
    const std::pair<const char *, const char *> bad[] = {
        {"x key 1", "line 1: bad tick"},
        {"1 key 1\n0 key 2", "line 2: ticks out of order"},
        {"1 jump", "line 1: unknown action"},
        {"1", "line 1: missing action"},
        {"1 key 0x10000", "line 1: bad key code"},
        {"1 mouse 320 0 0", "line 1: mouse takes x (0-319), y (0-199) and buttons (0-7)"},
        {"1 mods", "line 1: mods takes one number"},
    };
    for (auto [text, want] : bad) {
        ScriptedInput s;
        std::string err;
        EXPECT_FALSE(s.Parse(text, &err)) << text;
        EXPECT_EQ(err, want);
        EXPECT_TRUE(s.entries().empty());
    }
}

}  // namespace
}  // namespace qel::input
