// The toolkit's device layer: mouse halving and hook, cursor changes, the
// random generator, keys into events one a tick, colour registers, the
// screen save buffer and the font copy.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <fcntl.h>

#include "dos/file.h"
#include "fixtures/toolkit_rig.h"
#include "vga/dac.h"

namespace qel::toolkit {
namespace {

using testing::Aborted;
using testing::Rig;

// A driver with a range of 640 counts two steps for each screen pixel, so x is doubled on the way
// in and halved on the way out: 100 becomes 200 and reads back as 100. With a range of 320 it
// passes unchanged.
TEST(ToolkitDevice, MouseHalvesOnlyAWideDriver) {
    struct Case {
        int range;
        bool halving;
        int driverXFor100;
    } cases[] = {{640, true, 200}, {320, false, 100}};
    for (const auto &c : cases) {
        Rig rig(false, c.range, "1 move 319 50\n");
        EXPECT_EQ(MouseHalving(), c.halving) << c.range;
        Point p;
        // Polls until the scripted move arrives; y is the signal because it is not scaled.
        while (!(CurMouse(&p), p.y == 50)) {}
        EXPECT_EQ(p.x, 319) << c.range;
        SetMouse(Point(100, 20));
        EXPECT_EQ(rig.machine.mouse.x(), c.driverXFor100) << c.range;
        CurMouse(&p);
        EXPECT_EQ(p, Point(100, 20));
    }
}

TEST(ToolkitDevice, MouseHookIsCalledAtStartEveryTickAndAtTheEnd) {
    vpc::Machine m;
    // The machine is set up by hand instead of through Rig, because the hook has to be handed to
    // InitEvent. The machine must be attached before the calls that start the video and events.
    AttachMachine(&m);
    initVid();
    std::vector<int> codes;
    InitEvent(16, MouseHook([&](int code, MouseRegs &regs) {
                  codes.push_back(code);
                  // The list already holds the start call and one tick, so size 3 means the second
                  // tick. Returning true makes the event layer take the registers filled in here,
                  // which is why the press is reported at (77, 33).
                  if (code == 1 && codes.size() == 3) {
                      regs.mask = vpc::kLeftPressed;
                      regs.buttons = 1;
                      regs.x = 77;
                      regs.y = 33;
                      return true;
                  }
                  return false;
              }));
    m.Advance(2);
    EventRecord e;
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, mouseDown);
    EXPECT_EQ(e.where, Point(77, 33));
    // Ending the events makes the last call, with code 2, so it must come before the list is
    // checked, and while `codes` still exists for the hook to write to.
    EndEvent();
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 1, 2}));
    // The machine is a local object and must be detached before it is destroyed.
    AttachMachine(nullptr);
}

TEST(ToolkitDevice, SetCursorCallsTheDriverOnlyOnChange) {
    Rig rig;
    // Counted after the rig has started, so any driver calls made during start-up do not matter.
    const long before = rig.machine.mouse.calls(vpc::kMouseSetCursor);
    SetCursor(&Arrow);
    SetCursor(&Arrow);
    EXPECT_EQ(rig.machine.mouse.calls(vpc::kMouseSetCursor), before + 1);
    SetCursor(&WaitCursor);
    EXPECT_EQ(rig.machine.mouse.calls(vpc::kMouseSetCursor), before + 2);
    EXPECT_EQ(rig.machine.mouse.cursor().hotX, WaitCursor.hotX);
}

TEST(ToolkitDevice, RandomRunsThroughEveryNonzeroState) {
    Rig rig;
    // A nonzero argument sets the state and 0 steps on from it. 0x5A00 is 0xB400 shifted right by
    // one bit.
    EXPECT_EQ(Random(1), 0xB400);
    EXPECT_EQ(Random(0), 0x5A00);
    // Marking each value stops the test if the sequence falls into a cycle without 0xB400, where
    // the loop would otherwise never end. 65535 steps are all the 16-bit values except zero.
    std::vector<bool> seen(65536, false);
    uint16_t v = Random(1);
    int period = 0;
    do {
        ASSERT_FALSE(seen[v]) << period;
        seen[v] = true;
        v = Random(0);
        ++period;
    } while (v != 0xB400);
    EXPECT_EQ(period, 65535);
}

TEST(ToolkitDevice, RandomFromStateZeroEndsOnAVirtualClockAtTickZero) {
    Rig rig;  // fresh state 0, clock at 0: the clock moves on reads
    // Zero is the state missing from the full cycle, and the clock offers zero as well, so a
    // nonzero result has to wait for time to pass. The check on Now() shows that it did.
    EXPECT_NE(Random(0), 0);
    EXPECT_GT(rig.machine.Now(), 0u);
}

TEST(ToolkitDevice, KeysBecomeEventsOneATick) {
    Rig rig(false, 640, "0 key 0x1E 0x61\n0 key 0x48 0\n0 key 0x30 0x62 4\n");
    rig.machine.Pump();  // the three keys reach the BIOS buffer
    EXPECT_EQ(rig.machine.keyboard.pending(), 3);
    // One tick moves one key although three are waiting; the next two ticks bring the others.
    rig.machine.Advance(1);
    EXPECT_EQ(QueuedEntries(), 1);
    rig.machine.Advance(2);
    std::vector<uint16_t> messages;
    EventRecord e;
    while (GetNextEvent(keyDown, &e)) messages.push_back(e.message);
    // A key with a character reports the character alone. One without, such as scan code 0x48,
    // reports the scan code in the high byte, giving 0x4800.
    EXPECT_EQ(messages, (std::vector<uint16_t>{0x61, 0x4800, 0x62}));
    EXPECT_EQ(e.modifiers, 4);  // the null event carries the shift state
    EXPECT_EQ(GetModifiers(), 4);
}

TEST(ToolkitDevice, ColourRegistersKeepSixBitsAndReadsMarkEntriesUsed) {
    Rig rig;
    vga::SimulatedDac dac;
    vga::SetDac(&dac);
    ScreenPalette pal;
    // The first number is the flags, followed by red, green and blue. Registers keep the upper six
    // of eight bits: 255, 128 and 7 become 63, 32 and 1, and read back as 252, 128 and 4.
    pal.colors[10] = {0, 255, 128, 7};
    pal.colors[11] = {0, 4, 8, 12};
    SetColors(pal, 10, 2);
    EXPECT_EQ(dac.Register(10), (std::array<uint8_t, 3>{63, 32, 1}));
    EXPECT_EQ(dac.Register(11), (std::array<uint8_t, 3>{1, 2, 3}));
    ScreenPalette back;
    GetColors(back, 10, 2);
    EXPECT_EQ(back.colors[10].r, 252);
    EXPECT_EQ(back.colors[10].g, 128);
    EXPECT_EQ(back.colors[10].b, 4);
    EXPECT_EQ(back.colors[10].flags & kPalUsed, kPalUsed);
    EXPECT_EQ(back.colors[12].flags, 0);  // not read
    // The simulated registers are local to this test, so the pointer must not outlive them.
    vga::SetDac(nullptr);
}

TEST(ToolkitDevice, SaveScreenRoundTripsAndRefusesAnAreaTooLarge) {
    Rig rig;
    for (int i = 0; i < vpc::kScreenBytes; ++i) rig.fb()[i] = static_cast<uint8_t>(i * 7);
    const std::string before = rig.Snapshot();
    const Rect area(10, 20, 110, 80);
    // Saves share one buffer, so each area is restored before the next is saved, and with the same
    // rectangle.
    SaveScreen(area);
    FillRect(area, 9);
    RestoreScreen(area);
    EXPECT_EQ(rig.Snapshot(), before);
    // Partly off the screen: only the part on it is copied.
    SaveScreen(Rect(300, 190, 400, 260));
    FillRect(Rect(300, 190, 320, 200), 9);
    RestoreScreen(Rect(300, 190, 400, 260));
    EXPECT_EQ(rig.Snapshot(), before);
    // 320 x 116 = 37,120 bytes: more than the buffer holds.
    std::vector<uint8_t> saved(SaveBuffer(), SaveBuffer() + kSaveBufferBytes);
    EXPECT_THROW(SaveScreen(Rect(0, 0, 320, 116)), Aborted);
    // The refusal has to come before any copying, so whatever was saved earlier is still whole.
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), SaveBuffer()));
    uint8_t small[16];
    // A 5 x 5 area needs 25 bytes and the buffer has 16; the caller's size is what stops the copy.
    EXPECT_THROW(SaveBits(Rect(0, 0, 5, 5), small, sizeof small), Aborted);
}

TEST(ToolkitDevice, FontCopyHasItsTwoChangesAndBlankHighCodes) {
    Rig rig;
    const uint8_t *f = FontCopy();
    // Each code takes 8 bytes, one a row, so offset 8 is code 1, and the next check looks at row 3
    // of the hyphen.
    const uint8_t one[8] = {0x3C, 0x7E, 0xE7, 0xE3, 0xC9, 0x85, 0x04, 0x00};
    EXPECT_EQ(std::memcmp(f + 8, one, 8), 0);
    EXPECT_EQ(f['-' * 8 + 3], 0xFF);
    for (int i = 128 * 8; i < 256 * 8; ++i) ASSERT_EQ(f[i], 0) << i / 8;
    // The glyphs the toolkit's parts draw are there.
    for (int code : {4, 8, 16, 24, 25, 26, 27, int{'A'}, int{'z'}, int{'0'}}) {
        int ink = 0;
        for (int r = 0; r < 8; ++r) ink += f[code * 8 + r] != 0;
        EXPECT_GT(ink, 0) << code;
    }
}

TEST(ToolkitDevice, ReadFromAnUnmappedDriveGivesZero) {
    Rig rig;
    // The result of the open is passed on unchecked on purpose of the case: both transfers return
    // an unsigned count, so failure has to come back as 0 and not as -1, which would read as a
    // huge count.
    const int fd = dos::Open("Q:\\NOWHERE.DAT", O_RDONLY);
    char buf[8];
    EXPECT_EQ(DosRead(fd, buf, sizeof buf), 0u);
    EXPECT_EQ(DosWrite(fd, buf, sizeof buf), 0u);
}

TEST(ToolkitDevice, WaitTicksLetsTimePassAndAWaitPastTheScriptFails) {
    Rig rig;
    const uint32_t t0 = tickCount();
    WaitTicks(18);
    // The comparison allows more than 18, because reading the clock can itself move it on.
    EXPECT_GE(tickCount() - t0, 18u);
    // A button that never comes down: the budget ends the wait.
    EXPECT_THROW(
        {
            while (!Button()) {}
        },
        vpc::ScriptExhausted);
}

}  // namespace
}  // namespace qel::toolkit
