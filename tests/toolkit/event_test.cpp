// The event queue: double clicks, the ring's size, masks, flushing and
// null events.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/toolkit_rig.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

// Calls that pass no point share (10, 10), so two presses built this way count as being in the
// same place unless a case moves one.
EventRecord Ev(uint16_t what, uint16_t when, Point where = Point(10, 10), uint16_t message = 0) {
    EventRecord e;
    e.what = what;
    e.when = when;
    e.where = where;
    e.message = message;
    return e;
}

// Takes events until GetNextEvent reports a null event, so the queue is empty afterwards and a
// later call sees only what was posted since.
std::vector<uint16_t> Drain() {
    std::vector<uint16_t> out;
    EventRecord e;
    while (GetNextEvent(everyEvent, &e)) out.push_back(e.what);
    return out;
}

using W = std::vector<uint16_t>;

// The gap runs from the last left release to the new press, not from press to press. In "wraps"
// the release is at 0xFFFF and the press at 0x0001, which is 2 in 16-bit arithmetic and passes,
// while 101 to 104 is 3 and fails. A double click arrives as 1024 in place of the 1. A key in
// between does not break the pair, a right release does not start one, and the release after a
// double click can start another.
TEST(ToolkitEvents, DoubleClicksNeedTheSamePointWithinTwoTicks) {
    struct Case {
        const char *name;
        std::vector<EventRecord> posts;
        W want;
    } cases[] = {
        {"quick", {Ev(1, 100), Ev(2, 101), Ev(1, 102)}, {1, 2, 1024}},
        {"three ticks", {Ev(1, 100), Ev(2, 101), Ev(1, 104)}, {1, 2, 1}},
        {"moved", {Ev(1, 100), Ev(2, 101), Ev(1, 102, Point(11, 10))}, {1, 2, 1}},
        {"after right up", {Ev(4, 100), Ev(8, 101), Ev(1, 102)}, {4, 8, 1}},
        {"wraps", {Ev(1, 0xFFFE), Ev(2, 0xFFFF), Ev(1, 0x0001)}, {1, 2, 1024}},
        {"key between", {Ev(1, 100), Ev(2, 101), Ev(16, 101, Point(0, 0), 'a'), Ev(1, 102)}, {1, 2, 16, 1024}},
        {"triple", {Ev(1, 100), Ev(2, 100), Ev(1, 101), Ev(2, 101), Ev(1, 102)}, {1, 2, 1024, 2, 1024}},
    };
    for (const auto &c : cases) {
        Rig rig;
        for (const auto &e : c.posts) PostEvent(e);
        EXPECT_EQ(Drain(), c.want) << c.name;
    }
}

TEST(ToolkitEvents, AFullRingKeepsTheNewest) {
    Rig rig;
    // The sixteenth post pushes out the oldest entry, message 0, which leaves 1 to 15.
    for (int i = 0; i < 16; ++i) PostEvent(Ev(16, 0, Point(0, 0), static_cast<uint16_t>(i)));
    EXPECT_EQ(QueuedEntries(), 15);
    std::vector<uint16_t> messages;
    EventRecord e;
    while (GetNextEvent(keyDown, &e)) messages.push_back(e.message);
    ASSERT_EQ(messages.size(), 15u);
    EXPECT_EQ(messages.front(), 1);
    EXPECT_EQ(messages.back(), 15);
}

TEST(ToolkitEvents, MaskedTakeDropsWhatCameBeforeTheMatch) {
    Rig rig;
    PostEvent(Ev(1, 5));
    PostEvent(Ev(16, 6, Point(0, 0), 'k'));
    PostEvent(Ev(2, 7));
    EventRecord e;
    ASSERT_TRUE(EventAvail(keyDown, &e));  // looks, does not take
    EXPECT_EQ(QueuedEntries(), 3);
    ASSERT_TRUE(GetNextEvent(keyDown, &e));
    EXPECT_EQ(e.message, 'k');
    EXPECT_EQ(Drain(), (W{2}));  // the button-down before the key is gone
    PostEvent(Ev(1, 20));
    // The queued press is not in this mask, so the call fails and overwrites e, which still held
    // the key, with a null event.
    EXPECT_FALSE(GetNextEvent(keyDown | mouseUp, &e));
    EXPECT_EQ(e.what, nullEvent);
    EXPECT_EQ(Drain(), (W{1}));  // a miss consumes nothing
}

TEST(ToolkitEvents, FlushEventsAndStillDown) {
    Rig rig;
    PostEvent(Ev(1, 1));
    PostEvent(Ev(16, 1, Point(0, 0), 'x'));
    PostEvent(Ev(2, 2));
    PostEvent(Ev(4, 3));
    // The rig has no mouse script, so the answer comes from the queue: false while the left
    // button's events wait there, true once they are flushed, even with a right press still
    // queued.
    EXPECT_FALSE(StillDown());
    FlushEvents(mouseUp);
    EXPECT_TRUE(StillDown());
    EXPECT_EQ(Drain(), (W{4}));  // the entries before the flushed one went too
    rig.machine.keyboard.Push(0x1E61);
    PostEvent(Ev(16, 4, Point(0, 0), 'y'));
    FlushEvents(keyDown);
    EXPECT_EQ(rig.machine.keyboard.pending(), 0);  // typed-ahead keys as well
    // Gives a key left in the machine's keyboard time to reach the queue, so the empty drain shows
    // that the flush removed it.
    rig.machine.Advance(3);
    EXPECT_EQ(Drain(), W{});
    PostCommand(42);
    EventRecord e;
    ASSERT_TRUE(GetNextEvent(cmdEvent, &e));
    EXPECT_EQ(e.message, 42);
}

TEST(ToolkitEvents, NullEventCarriesMouseTimeAndShift) {
    Rig rig(false, 640, "3 move 123 45\n3 shift 6\n");
    // Nothing else in this loop moves the simulated clock, so reading tickCount has to advance it
    // to the scripted tick 3.
    while (tickCount() < 3) {}
    EventRecord e;
    e.message = 77;
    e.extra = 99;
    EXPECT_FALSE(GetNextEvent(everyEvent & ~mouseUp & ~mouseDown, &e));
    EXPECT_EQ(e.what, nullEvent);
    EXPECT_EQ(e.where, Point(123, 45));
    EXPECT_EQ(e.modifiers, 6);
    EXPECT_EQ(e.when, static_cast<uint16_t>(rig.machine.Now()));
    EXPECT_EQ(e.message, 77);  // left as it was
    EXPECT_EQ(e.extra, 99u);
}

TEST(ToolkitEvents, ScriptedClicksBecomeADoubleClick) {
    Rig rig(false, 640, "1 move 100 60\n2 down 0\n3 up 0\n4 down 0\n5 up 0\n12 down 1\n13 up 1\n");
    std::vector<EventRecord> got;
    EventRecord e;
    // A false return here only means that the script has not reached its next event yet. The
    // release at 3 and the press at 4 are one tick apart, hence the 1024.
    while (got.size() < 6)
        if (GetNextEvent(everyEvent, &e)) got.push_back(e);
    W whats;
    for (const auto &g : got) whats.push_back(g.what);
    EXPECT_EQ(whats, (W{1, 2, 1024, 2, 4, 8}));
    EXPECT_EQ(got[2].where, Point(100, 60));
    EXPECT_EQ(got[2].when, 4);
}

}  // namespace
}  // namespace qel::toolkit
