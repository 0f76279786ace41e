#include "motion/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "links/test_memory.h"

namespace {

using namespace qel::interp::motion;
using qel::interp::Rect;

// Carries the alert number out of the routine. The view interface's Fail must not return, so
// throwing is the way back into the test.
struct Failed : std::runtime_error {
    explicit Failed(int n) : std::runtime_error("alert"), number(n) {}
    int number;
};

// Views of a fixed loop count and header flags, cels 10 wide and 20 high
// standing on (x, y - z); the failure throws.
class FakeViews final : public MotionViews {
public:
    // Four is the smallest number of loops with which DirLoop picks loops 2 and 3; the tests lower
    // it to see those bands ignored.
    int loops = 4;
    uint8_t viewFlags = 0;
    int NumLoops(int) override { return loops; }
    uint8_t ViewFlags(int) override { return viewFlags; }
    // The order is top, left, bottom, right, with the bottom one past the last row. At x 50, y
    // 100, z 10 this gives 71, 45, 91, 55.
    Rect CelRect(int, int, int, int x, int y, int z) override {
        return {int16_t(y - z - 19), int16_t(x - 5), int16_t(y - z + 1), int16_t(x + 5)};
    }
    [[noreturn]] void Fail(int number) override { throw Failed(number); }
};

// Objects through the shared stand-in, read and written by entry.
struct Host {
    qel::interp::MapObjects o;
    FakeViews v;
    // Entries are stored as unsigned words. The cast brings back the sign, which targets such as
    // -30 need. `word` picks a part of an entry that spans several words, such as a rectangle.
    int16_t At(uint16_t obj, int entry, int word = 0) { return int16_t(o.GetEntry(obj, entry, word)); }
    void SetAt(uint16_t obj, int entry, int value, int word = 0) { o.SetEntry(obj, entry, uint16_t(value), word); }
};

constexpr uint16_t kActor = 1, kMover = 2;

// Angles run from 0 along positive x to 90 along positive y, in whole degrees below 360; two equal
// points give 0.
TEST(MotionArithmetic, TrigonometryAndSquareRoot) {
    struct {
        int x1, y1, x2, y2, angle;
    } atan[] = {
        {0, 0, 10, 0, 0},     {0, 0, 0, 10, 90},     {0, 0, -10, 0, 180},  {0, 0, 0, -10, 270},   {0, 0, 10, 10, 45},
        {0, 0, -10, 10, 135}, {0, 0, -10, -10, 225}, {0, 0, 10, -10, 315}, {5, 5, 5, 5, 0},       {0, 0, 100, 27, 15},
        {0, 0, 27, 100, 75},  {0, 0, 100, 5, 3},     {0, 0, 100, -1, 359}, {0, 0, 1000, 577, 30},
    };
    for (const auto &c : atan)
        EXPECT_EQ(ATan(c.x1, c.y1, c.x2, c.y2), c.angle) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;

    struct {
        int deg;
        int32_t sin, cos;
    } trig[] = {
        {0, 0, 10000},    {7, 1218, 9916},     {30, 5000, 8660},    {90, 10000, 0},      {150, 5000, -8660},
        {180, 0, -10000}, {210, -5000, -8660}, {270, -10000, 0},    {330, -5000, 8660},  {360, 0, 10000},
        {-90, -10000, 0}, {450, 10000, 0},     {-400, -6428, 7660}, {1000, -9848, 1736},
    };
    // Results are scaled by 10000, and angles outside one turn wrap: 450 acts as 90, -400 as -40
    // and 1000 as 280.
    for (const auto &c : trig) {
        EXPECT_EQ(ScaledSin(c.deg), c.sin) << c.deg;
        EXPECT_EQ(ScaledCos(c.deg), c.cos) << c.deg;
    }

    struct {
        uint32_t v;
        uint16_t root;
    } roots[] = {// two refinements of the first guess, so near roots may land one above
                 {0, 0},   {1, 1},    {2, 1},    {3, 2},          {4, 2},
                 {99, 10}, {100, 10}, {120, 10}, {1000000, 1000}, {40000u * 40000u, 40000}};
    // The last root, 40000, is too large for a signed 16-bit number, so it checks that the result
    // stays unsigned.
    for (const auto &c : roots) EXPECT_EQ(Sqrt(c.v), c.root) << c.v;
}

TEST(MotionArithmetic, RandomStepsTheGivenGenerator) {
    uint32_t seed = 1;
    EXPECT_EQ(::qel::interp::basecalls::LcgRandom(seed), 0x015A7C4Eu);
    EXPECT_EQ(seed, 0x015A7C4Eu);
    // The product passes 32 bits and wraps, as the unsigned arithmetic in the expected value does
    // too.
    EXPECT_EQ(::qel::interp::basecalls::LcgRandom(seed), 0x015A7C4Eu * 0x015A7C4Du + 1);
}

TEST(MotionDirLoop, LoopFollowsTheAngle) {
    struct {
        int angle, loops, loop;
    } cases[] = {
        {45, 4, 0},
        {90, 4, 0},
        {135, 4, 0},
        {136, 4, 2},
        {180, 4, 2},
        {224, 4, 2},
        {225, 4, 1},
        {315, 4, 1},
        {316, 4, 3},
        {0, 4, 3},
        {44, 4, 3},
        {316, 8, 3},
        // Fewer than four loops: the up and down bands leave the loop alone.
        {316, 2, 7},
        {0, 2, 7},
        {44, 3, 7},
        {136, 3, 7},
        {180, 2, 7},
        {224, 1, 7},
        {45, 2, 0},
        {135, 3, 0},
        {225, 2, 1},
        {315, 1, 1},
    };
    for (const auto &c : cases) {
        Host h;
        h.v.loops = c.loops;
        // No band picks loop 7, so finding it afterwards means that the loop was left alone.
        h.SetAt(kActor, kLoop, 7);
        DirLoop(h.o, h.v, kActor, c.angle);
        EXPECT_EQ(h.At(kActor, kLoop), c.loop) << c.angle << " with " << c.loops << " loops";
    }

    Host h;
    h.SetAt(kActor, kSignal, kSignalFixedLoop);
    h.SetAt(kActor, kLoop, 2);
    // Without the fixed-loop signal, angle 90 would have set loop 0.
    DirLoop(h.o, h.v, kActor, 90);
    EXPECT_EQ(h.At(kActor, kLoop), 2);
}

// Walks the actor to the target one DoBresen at a time, checking each
// step stays within the steps and near the straight line.
TEST(MotionBresen, StraightMovesReachTheTargetExactly) {
    struct {
        int x, y, tx, ty, xStep, yStep;
    } cases[] = {
        {10, 10, 40, 20, 3, 2},   {10, 10, 15, 60, 3, 2}, {100, 80, 20, 70, 4, 2}, {100, 80, 90, 10, 3, 3},
        {50, 50, 50, 10, 3, 2},   {50, 50, 90, 50, 3, 2}, {0, 0, 7, 7, 2, 2},      {60, 60, 0, 59, 5, 1},
        {30, 30, -30, 100, 3, 2}, {0, 0, 301, 13, 8, 1},
    };
    for (const auto &c : cases) {
        Host h;
        h.SetAt(kMover, kClient, kActor);
        h.SetAt(kActor, kX, c.x);
        h.SetAt(kActor, kY, c.y);
        h.SetAt(kActor, kXStep, c.xStep);
        h.SetAt(kActor, kYStep, c.yStep);
        h.SetAt(kMover, kTargetX, c.tx);
        h.SetAt(kMover, kTargetY, c.ty);
        InitBresen(h.o, h.v, kMover);
        // An upper bound that keeps a stuck actor from looping forever. A move of at least one
        // pixel along the longer axis needs no more than that distance; 10,10 to 40,20 allows 30 +
        // 2 tries.
        const int steps = std::max(std::abs(c.tx - c.x), std::abs(c.ty - c.y)) + 2;
        int n = 0;
        for (; n < steps && !(h.At(kActor, kX) == c.tx && h.At(kActor, kY) == c.ty); ++n) {
            const int px = h.At(kActor, kX), py = h.At(kActor, kY);
            EXPECT_EQ(DoBresen(h.o, kMover), 0);
            const int x = h.At(kActor, kX), y = h.At(kActor, kY);
            EXPECT_EQ(h.At(kMover, kLastX), px);
            EXPECT_EQ(h.At(kMover, kLastY), py);
            // The extra pixel leaves room for the correction that keeps the path on the line.
            EXPECT_LE(std::abs(x - px), c.xStep + 1);
            EXPECT_LE(std::abs(y - py), c.yStep + 1);
            // Distance from the line through start and target, times its length.
            const long cross = long(c.tx - c.x) * (y - c.y) - long(c.ty - c.y) * (x - c.x);
            const double len = std::hypot(c.tx - c.x, c.ty - c.y);
            // Dividing by the length leaves the distance in pixels. From 10,10 to 40,20, the point
            // 13,12 gives 30 * 2 - 10 * 3 = 30, and 30 / 31.6 is about 0.95.
            EXPECT_LE(std::abs(double(cross)) / len, 1.5) << "at " << x << "," << y;
        }
        EXPECT_EQ(h.At(kActor, kX), c.tx) << c.x << "," << c.y << " -> " << c.tx << "," << c.ty;
        EXPECT_EQ(h.At(kActor, kY), c.ty);
        // back() needs at least one entry. The arrival message must be the last one sent, and the
        // count below makes sure it was sent once.
        ASSERT_FALSE(h.o.sent.empty());
        EXPECT_EQ(h.o.sent.back(), std::make_pair(kMover, kSelMoveDone));
        int done = 0;
        for (auto &s : h.o.sent) done += s.second == kSelMoveDone;
        EXPECT_EQ(done, 1);
    }
}

TEST(MotionBresen, ABlockedStepPutsTheActorBack) {
    Host h;
    h.SetAt(kMover, kClient, kActor);
    h.SetAt(kActor, kX, 10);
    h.SetAt(kActor, kY, 10);
    h.SetAt(kActor, kXStep, 3);
    h.SetAt(kActor, kYStep, 2);
    h.SetAt(kActor, kSignal, 0x0001);
    h.SetAt(kMover, kTargetX, 100);
    h.SetAt(kMover, kTargetY, 50);
    InitBresen(h.o, h.v, kMover);
    ASSERT_EQ(DoBresen(h.o, kMover), 0);
    // Saved after one free step, so that the comparison below starts from a move already under
    // way.
    const int term = h.At(kMover, kTerm);
    const int x = h.At(kActor, kX), y = h.At(kActor, kY);

    // The actor refuses the next place and scribbles on itself meanwhile.
    h.o.onSend = [&](uint16_t o, uint16_t sel) -> uint16_t {
        if (o != kActor || sel != kSelCantBeHere) return 0;
        h.SetAt(kActor, kCel, 9);
        return 1;
    };
    EXPECT_EQ(DoBresen(h.o, kMover), 1);
    EXPECT_EQ(h.At(kActor, kX), x);
    EXPECT_EQ(h.At(kActor, kY), y);
    EXPECT_EQ(h.At(kActor, kCel), 0);
    // The error term must go back together with the position; otherwise the next try would
    // continue from a step that never took place and leave the line.
    EXPECT_EQ(h.At(kMover, kTerm), term);
    EXPECT_EQ(uint16_t(h.At(kActor, kSignal)), kSignalBlocked | 0x0001);

    // The next free step clears the bit again.
    h.o.onSend = nullptr;
    EXPECT_EQ(DoBresen(h.o, kMover), 0);
    EXPECT_EQ(uint16_t(h.At(kActor, kSignal)), 0x0001);
    EXPECT_NE(h.At(kActor, kX), x);
}

TEST(MotionBresen, TheXStepShrinksToFitTheMinorAxis) {
    struct {
        int xStep, yStep, skip, dx, dy, xMove, yMove;
    } cases[] = {
        {5, 1, 1, 10, 9, 1, 0},   // y would move 4 per step with a y step of 1
        {3, 2, 1, 30, 10, 3, 1},  // fits as it is
        {3, 2, 2, 30, 10, 6, 2},  // the skip factor multiplies both steps
        {2, 2, 1, -8, 0, -2, 0},
    };
    for (const auto &c : cases) {
        Host h;
        h.SetAt(kMover, kClient, kActor);
        h.SetAt(kActor, kXStep, c.xStep);
        h.SetAt(kActor, kYStep, c.yStep);
        // The actor's place is left unset and reads as 0, so the target is also the distance to
        // go. In the first case an x step of 2 would still use up the whole y step (2 * 9 / 10 =
        // 1), so the result is 1 and 0.
        h.SetAt(kMover, kTargetX, c.dx);
        h.SetAt(kMover, kTargetY, c.dy);
        InitBresen(h.o, h.v, kMover, c.skip);
        EXPECT_EQ(h.At(kMover, kXMove), c.xMove) << c.dx << "," << c.dy;
        EXPECT_EQ(h.At(kMover, kYMove), c.yMove) << c.dx << "," << c.dy;
        EXPECT_EQ(h.At(kMover, kXAxis), 1);
    }

    // Steps that can never fit end in the alert instead of spinning.
    Host h;
    h.SetAt(kMover, kClient, kActor);
    h.SetAt(kActor, kXStep, -1);
    h.SetAt(kActor, kYStep, -3);
    h.SetAt(kMover, kTargetX, 10);
    h.SetAt(kMover, kTargetY, 5);
    try {
        // Returning normally is the failure here, so the line after the call reports it.
        InitBresen(h.o, h.v, kMover);
        ADD_FAILURE() << "no alert";
    } catch (const Failed &f) {
        EXPECT_EQ(f.number, kAlertBresen);
    }
}

// For a level jump both steps have the size of the square root of gravity * |dx| / 2: with 20 and
// gravity 1 that is the root of 10, cut to 3. For a jump straight up by 30 with gravity 2, a speed
// of 11 rises 121 / 4 = 30.25, while 10 would reach just 25. Negative y steps go up.
TEST(MotionJump, InitialSteps) {
    struct {
        int dx, dy, gravity, xStep, yStep;
    } cases[] = {
        {20, 0, 1, 3, -3},
        {-20, 0, 1, -3, -3},
        {0, -30, 2, 0, -11},
        {0, 0, 3, 0, 0},
        {10, -40, 1, 1, -8},
        {40, 10, 2, 5, -5},
        // gravity x dx x dx passes 32 bits
        {300, 0, 30000, 2121, -2121},
        {-32000, 0, 32000, -22627, -22627},
    };
    for (const auto &c : cases) {
        Host h;
        SetJump(h.o, kMover, c.dx, c.dy, c.gravity);
        EXPECT_EQ(h.At(kMover, kJumpXStep), c.xStep) << c.dx << "," << c.dy;
        EXPECT_EQ(h.At(kMover, kJumpYStep), c.yStep) << c.dx << "," << c.dy;
    }
}

TEST(MotionBase, BaseRectangleSitsOnTheFeet) {
    struct {
        bool scaledSignal;
        uint8_t viewFlags;
        int left, right;  // expected
    } cases[] = {
        {false, 0, 45, 55},
        {false, kViewScalable, 45, 55},
        {true, 0, 45, 55},
        {true, kViewScalable, 30, 70},  // the rectangle last drawn
    };
    // The bottom is y + 1 = 101 and the top lies one y step of 3 above it, at 98. The actor's z of
    // 10 must not count; with it the bottom would be 91. The sides come from the cel, or from
    // words 1 and 3 of the last rectangle when both the signal and the view flag ask for scaling.
    for (const auto &c : cases) {
        Host h;
        h.v.viewFlags = c.viewFlags;
        if (c.scaledSignal) h.o.Give(kActor, kSelScaleSignal, 1);
        h.SetAt(kActor, kX, 50);
        h.SetAt(kActor, kY, 100);
        h.SetAt(kActor, kZ, 10);
        h.SetAt(kActor, kYStep, 3);
        h.SetAt(kActor, kLastRect, 60, 0);
        h.SetAt(kActor, kLastRect, 30, 1);
        h.SetAt(kActor, kLastRect, 90, 2);
        h.SetAt(kActor, kLastRect, 70, 3);
        BaseSetter(h.o, h.v, kActor);
        EXPECT_EQ(h.At(kActor, kBaseRect, 0), 98);
        EXPECT_EQ(h.At(kActor, kBaseRect, 1), c.left);
        EXPECT_EQ(h.At(kActor, kBaseRect, 2), 101);
        EXPECT_EQ(h.At(kActor, kBaseRect, 3), c.right);
    }
}

}  // namespace
