// The virtual PC: keyboard buffer, mouse driver conditions, script parsing,
// the pump's clock and the tick budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/vpc.h"

namespace qel::vpc {
namespace {

TEST(VirtualPc, KeyboardBufferHoldsFifteenAndBeepsOnOverflow) {
    KeyboardBios kb;
    for (int i = 0; i < 16; ++i) kb.Push(static_cast<uint16_t>(0x1E00 + i));
    EXPECT_EQ(kb.pending(), 15);
    EXPECT_EQ(kb.beeps(), 1);
    uint16_t k = 0;
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(kb.Pop(k));
        EXPECT_EQ(k, 0x1E00 + i);
    }
    EXPECT_FALSE(kb.Pop(k));
}

TEST(VirtualPc, MouseDriverReportsConditionsInItsOwnSpace) {
    MouseDriver m(640);
    EXPECT_EQ(m.Reset(), 2);
    int x = 0, y = 0;
    m.GetPosition(x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 100);
    std::vector<uint16_t> seen;
    m.SetHandler(0x1F, [&](uint16_t c, uint16_t, int, int) { seen.push_back(c); });
    m.HostUpdate(700, 300, 0);  // clamped to 639, 199
    EXPECT_EQ(m.x(), 639);
    EXPECT_EQ(m.y(), 199);
    m.HostUpdate(639, 199, 1);
    m.HostUpdate(639, 199, 3);
    m.HostUpdate(639, 199, 0);
    EXPECT_EQ(seen, (std::vector<uint16_t>{kMoved, kLeftPressed, kRightPressed, kLeftReleased | kRightReleased}));
    // Shown only at level 0 and outside the exclusion area.
    EXPECT_FALSE(m.visible());
    m.Show();
    EXPECT_TRUE(m.visible());
    m.Exclude(600, 150, 640, 200);
    EXPECT_FALSE(m.visible());
    m.Show();
    EXPECT_TRUE(m.visible());
    EXPECT_EQ(m.calls(kMouseShow), 2);
}

TEST(VirtualPc, ScriptErrorsNameTheLine) {
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"1 move 1\n", "line 1: wrong number of arguments"},
        {"5 wait\n2 wait\n", "line 2: ticks out of order"},
        {"# c\n1 jump\n", "line 2: unknown action"},
        {"1 down 2\n", "line 1: button must be 0 or 1"},
        {"x wait\n", "line 1: bad tick"},
    };
    for (const auto &c : cases) {
        HeadlessBackend b;
        std::string err;
        EXPECT_FALSE(b.Parse(c.text, &err)) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
    }
    HeadlessBackend ok;
    std::string err;
    EXPECT_TRUE(ok.Parse("0 move 1 2 # there\n\n3 key 0x1E 0x61 2\n4 wait\n", &err)) << err;
}

TEST(VirtualPc, ClockJumpsToScriptedStepsAndFailsPastTheBudget) {
    Machine m;
    ASSERT_TRUE(m.headless()->Parse("50 key 0x1E 0x61\n", nullptr));
    std::vector<uint32_t> at;
    m.AddTickRoutine([&] { at.push_back(m.Now()); });
    // Nothing happens before tick 50: idle polls move the clock there.
    while (m.keyboard.pending() == 0) m.Pump();
    EXPECT_EQ(m.Now(), 50u);
    ASSERT_EQ(at.size(), 50u);  // the tick routine ran for every tick
    EXPECT_EQ(at.front(), 1u);
    m.SetTickBudget(60);
    EXPECT_THROW(
        {
            for (;;) m.Pump();
        },
        ScriptExhausted);
    EXPECT_EQ(m.Now(), 60u);
}

TEST(VirtualPc, PointerIsComposedNeverDrawnIntoVideoMemory) {
    Machine m;
    m.video.SetMode(VideoMode::Vga256);
    CursorShape c;
    c.screenMask.fill(0xFFFF);
    c.cursorMask[0] = 0x8000;  // one pixel, inverted
    m.mouse.SetCursor(c);
    m.mouse.Reset();
    m.mouse.Show();
    m.mouse.SetPosition(20, 5);  // screen (10, 5)
    m.video.fb()[5 * 320 + 10] = 0x0F;
    std::vector<uint8_t> out(kScreenBytes);
    m.Compose(out.data());
    EXPECT_EQ(out[5 * 320 + 10], 0xF0);
    EXPECT_EQ(m.video.fb()[5 * 320 + 10], 0x0F);
    // Presented once a frame changed, not again until it changes.
    m.Pump();
    const long shown = m.presents();
    m.Pump();
    EXPECT_EQ(m.presents(), shown);
    m.video.Touch();
    m.Pump();
    EXPECT_EQ(m.presents(), shown + 1);
    // A pointer that moves (or hides) changes the frame shown.
    m.mouse.HostUpdate(40, 5, 0);
    m.Pump();
    EXPECT_EQ(m.presents(), shown + 2);
    m.mouse.Hide();
    m.Pump();
    EXPECT_EQ(m.presents(), shown + 3);
    m.mouse.HostUpdate(60, 5, 0);  // hidden: nothing to show
    m.Pump();
    EXPECT_EQ(m.presents(), shown + 3);
}

}  // namespace
}  // namespace qel::vpc
