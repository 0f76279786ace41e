/*
 * Plans and carries out the movement of script objects, with all lasting state kept in the
 * objects' own properties. InitBresen turns a mover's target and its client's step sizes into a
 * step and an error term; DoBresen then has to come after it, since it reads that plan back and
 * moves the actor one step per call. SetJump, DirLoop and BaseSetter stand apart from that pair.
 * Properties are read as signed 16-bit words and cut to 16 bits when written.
 */
#include "motion/motion.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qel::interp::motion {

namespace {

// Wraps to a signed 16-bit word, as a property would hold it: 32768 becomes -32768.
int16_t W(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// The square root of a magnitude that may pass 32 bits, at most 65,535.
// Values the table-driven root takes (below 40132 x 65536) go through it.
int32_t WideSqrt(uint64_t v) {
    if (v < 40132ull * 65536ull) return Sqrt(uint32_t(v));
    uint64_t r = 0;
    // Builds the root from bit 31 down. r + bit stays below 2^32, so its square still fits in 64
    // bits.
    for (uint64_t bit = uint64_t(1) << 31; bit; bit >>= 1)
        if ((r + bit) * (r + bit) <= v) r += bit;
    return int32_t(std::min<uint64_t>(r, 65535));
}

int S(ObjectAccess &h, uint16_t o, int entry, int word = 0) { return int16_t(h.GetEntry(o, entry, word)); }
void Put(ObjectAccess &h, uint16_t o, int entry, int32_t v, int word = 0) {
    h.SetEntry(o, entry, uint16_t(uint32_t(v)), word);
}

}  // namespace

int LoopForAngle(int angle, int numLoops) {
    // The strict comparisons leave 45, 135, 225 and 315 to the last line, so a diagonal faces
    // sideways: 135 gives loop 0, 225 gives loop 1.
    if (angle > 315 || angle < 45) return numLoops >= 4 ? 3 : kLoopUnchanged;
    if (angle > 135 && angle < 225) return numLoops >= 4 ? 2 : kLoopUnchanged;
    return angle < 180 ? 0 : 1;
}

void BaseSetter(ObjectAccess &h, MotionViews &v, uint16_t actor) {
    const int view = S(h, actor, kView);
    const int x = S(h, actor, kX), y = S(h, actor, kY);
    Rect r;
    if ((h.Get(actor, kSelScaleSignal) & 1) != 0 && (v.ViewFlags(view) & kViewScalable) != 0) {
        r.top = W(S(h, actor, kLastRect, 0));
        r.left = W(S(h, actor, kLastRect, 1));
        r.bottom = W(S(h, actor, kLastRect, 2));
        r.right = W(S(h, actor, kLastRect, 3));
    } else {
        r = v.CelRect(view, S(h, actor, kLoop), S(h, actor, kCel), x, y, S(h, actor, kZ));
    }
    // Only the left and right of the rectangle chosen above survive. The base is kYStep rows high
    // and ends just below the actor's y: y 100 with a step of 2 gives top 99, bottom 101.
    r.bottom = W(y + 1);
    r.top = W(r.bottom - S(h, actor, kYStep));
    Put(h, actor, kBaseRect, r.top, 0);
    Put(h, actor, kBaseRect, r.left, 1);
    Put(h, actor, kBaseRect, r.bottom, 2);
    Put(h, actor, kBaseRect, r.right, 3);
}

void DirLoop(ObjectAccess &h, MotionViews &v, uint16_t actor, int angle) {
    if ((h.GetEntry(actor, kSignal) & kSignalFixedLoop) != 0) return;
    const int loops = v.NumLoops(S(h, actor, kView));
    const int current = S(h, actor, kLoop);
    const int loop = LoopForAngle(angle, loops);
    if (loop != kLoopUnchanged && loop != current) Put(h, actor, kLoop, loop);
}

// The longer axis takes the full step and the other a truncated share; term collects what
// truncation loses. With dx 20, dy 6 and both steps 4, the move is 4 by 1, incLow 8, incHigh -32
// and term -12, so the third step adds the extra pixel and reaches (12, 4).
void InitBresen(ObjectAccess &h, MotionViews &v, uint16_t mover, int skip) {
    const uint16_t actor = h.GetEntry(mover, kClient);
    int32_t xs = S(h, actor, kXStep) * skip, ys = S(h, actor, kYStep) * skip;
    int32_t guard = 2 * std::max(xs, ys);
    const int32_t dx = S(h, mover, kTargetX) - S(h, actor, kX);
    const int32_t dy = S(h, mover, kTargetY) - S(h, actor, kY);
    int32_t xMove, yMove, incLow, incHigh, term, extra;
    bool xAxis;
    for (;;) {
        int32_t M, m, majorMove, minorMove;
        if (std::abs(dx) < std::abs(dy)) {
            xAxis = false;
            yMove = dy < 0 ? -ys : ys;
            xMove = dy == 0 ? 0 : dx * yMove / dy;
            M = dy, m = dx, majorMove = yMove, minorMove = xMove;
        } else {
            xAxis = true;
            xMove = dx < 0 ? -xs : xs;
            yMove = dx == 0 ? 0 : dy * xMove / dx;
            M = dx, m = dy, majorMove = xMove, minorMove = yMove;
        }
        incLow = 2 * (m * majorMove - M * minorMove);
        extra = 1;
        // The sign changes here and below give a move to the left or upwards the same error terms
        // as its mirror image, so DoBresen needs one test for all directions.
        if (m < 0) {
            extra = -1;
            incLow = -incLow;
        }
        if (M >= 0) {
            term = incLow - M;
            incHigh = incLow - 2 * M;
        } else {
            incLow = -incLow;
            term = M + incLow;
            incHigh = 2 * M + incLow;
        }
        // The y step plus its extra pixel may not exceed the actor's y step, so x is shortened and
        // the plan redone. For dx 30, dy 10 and steps 6 and 2, x step 6 could move y by 3; 5 moves
        // it by at most 2.
        if (xAxis && ys < xs && xs != 0 && std::abs(yMove + extra) > ys) {
            --xs;
            // Negative steps never bring the guard down to 0 exactly.
            if (--guard <= 0) v.Fail(kAlertBresen);
            continue;
        }
        break;
    }
    Put(h, mover, kXMove, xMove);
    Put(h, mover, kYMove, yMove);
    Put(h, mover, kIncLow, incLow);
    Put(h, mover, kIncHigh, incHigh);
    Put(h, mover, kTerm, term);
    Put(h, mover, kExtra, extra);
    Put(h, mover, kXAxis, xAxis ? 1 : 0);
}

uint16_t DoBresen(ObjectAccess &h, uint16_t mover) {
    const uint16_t actor = h.GetEntry(mover, kClient);
    h.SetEntry(actor, kSignal, uint16_t(h.GetEntry(actor, kSignal) & ~kSignalBlocked));
    int32_t x = S(h, actor, kX), y = S(h, actor, kY);
    Put(h, mover, kLastX, x);
    Put(h, mover, kLastY, y);
    const std::vector<uint16_t> saved = h.Save(actor);
    const int32_t incLow = S(h, mover, kIncLow), incHigh = S(h, mover, kIncHigh);
    const int32_t savedTerm = S(h, mover, kTerm);
    int32_t term = savedTerm;
    const int32_t tx = S(h, mover, kTargetX), ty = S(h, mover, kTargetY);
    const int32_t xMove = S(h, mover, kXMove), yMove = S(h, mover, kYMove);
    const bool xAxis = h.GetEntry(mover, kXAxis) != 0;
    const int32_t extra = S(h, mover, kExtra);

    // When the rest of the longer axis is no more than one step, the actor lands exactly on the
    // target instead of passing it.
    const bool arrives = xAxis ? std::abs(xMove) >= std::abs(tx - x) : std::abs(yMove) >= std::abs(ty - y);
    if (arrives) {
        x = tx;
        y = ty;
    } else {
        x = W(x + xMove);
        y = W(y + yMove);
        if (term < 0) {
            term += incLow;
        } else {
            term += incHigh;
            if (xAxis)
                y = W(y + extra);
            else
                x = W(x + extra);
        }
    }
    Put(h, actor, kX, x);
    Put(h, actor, kY, y);
    // The new position is already stored, so the actor is asked about the place it would move to.
    const uint16_t answer = h.Send(actor, kSelCantBeHere);
    if (answer != 0) {
        h.Restore(actor, saved);
        // The error term goes back with the position, so the next call tries the same step again.
        // The blocked flag is set after Restore so that restoring cannot undo it.
        term = savedTerm;
        h.SetEntry(actor, kSignal, uint16_t(h.GetEntry(actor, kSignal) | kSignalBlocked));
    }
    Put(h, mover, kIncLow, incLow);
    Put(h, mover, kIncHigh, incHigh);
    Put(h, mover, kTerm, term);
    if (x == tx && y == ty) h.Send(mover, kSelMoveDone);
    return answer;
}

// Looks for a whole ratio n between rise and sideways speed, then the speed whose arc under
// `gravity` passes through (dx, dy). For dx 40, dy 0 and gravity 5, n is 1, t is 40 and v is 100,
// giving steps of 10 and -10.
void SetJump(ObjectAccess &h, uint16_t jump, int dx, int dy, int gravity) {
    const int32_t ax = std::abs(int32_t(dx));
    int32_t n = 1;
    if (dx != 0 && ax + dy < 0) n = 2 * std::abs(int32_t(dy)) / ax;
    int32_t t;
    for (;;) {
        t = n * ax + dy;
        // With no horizontal distance the test would hold for ever.
        if (ax == 0 || std::abs(2 * t) > ax) break;
        ++n;
    }
    int32_t xSpeed = 0;
    if (t != 0) {
        // gravity x dx x dx needs more than 32 bits for long, heavy jumps.
        const int64_t v = int64_t(gravity) * dx * dx / (2 * int64_t(t));
        xSpeed = WideSqrt(uint64_t(v < 0 ? -v : v));
    }
    int32_t ySpeed = -std::abs(n * xSpeed);
    // A jump straight up has no sideways speed to derive the rise from, so it comes from the
    // height: dy -50 with gravity 4 gives -20 - 1 = -21.
    if (dy < 0 && ySpeed == 0) ySpeed = -int32_t(Sqrt(uint32_t(-2 * int32_t(dy) * gravity))) - 1;
    Put(h, jump, kJumpXStep, dx < 0 ? -xSpeed : xSpeed);
    Put(h, jump, kJumpYStep, ySpeed);
}

}  // namespace qel::interp::motion
