// Motion: the per-step arithmetic behind the script movers (straight
// Bresenham moves, jumps, facing loops, base rectangles) and the integer
// helpers they and other kernel calls share: a 32-bit square root, the
// random generator, scaled sine and cosine and the arctangent in whole
// degrees.
//
// The calls reach objects through ObjectAccess, mostly by entries of the
// property-offset table, and views through MotionViews, so the arithmetic
// runs without a script machine.
#pragma once

#include "basecalls/arith.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/rect.h"
#include "links/links.h"

namespace qel::interp::motion {

// Entries of the property-offset table used here.
enum Entry : int {
    kX = kOfsActorX,
    kY = kOfsActorY,
    kSignal = kOfsSignal,
    kView = kOfsView,
    kLoop = kOfsLoop,
    kCel = kOfsCel,
    kLastRect = kOfsLastSeen,  // four words: top, left, bottom, right
    kBaseRect = kOfsBase,      // four words: top, left, bottom, right
    kXStep = kOfsXStep,
    kYStep = kOfsYStep,
    kClient = kOfsClient,
    kTargetX = kOfsTargetX,
    kTargetY = kOfsTargetY,
    kXMove = kOfsXMove,
    kYMove = kOfsYMove,
    kIncLow = kOfsIncLow,
    kIncHigh = kOfsIncHigh,
    kTerm = kOfsTerm,
    kExtra = kOfsExtra,
    kXAxis = kOfsXAxis,
    kLastX = kOfsLastX,
    kLastY = kOfsLastY,
    kJumpXStep = kOfsJumpXStep,
    kJumpYStep = kOfsJumpYStep,
    kZ = kOfsZ,
};

inline constexpr uint16_t kSignalFixedLoop = 0x0800;
inline constexpr uint16_t kSignalBlocked = 0x0400;
inline constexpr uint16_t kSelCantBeHere = 54;  // sent to the actor after a step
inline constexpr uint16_t kSelMoveDone = 97;    // sent to the mover at the target
inline constexpr uint16_t kSelScaleSignal = 103;
inline constexpr uint8_t kViewScalable = 0x40;  // header byte 3 of a view
inline constexpr int kAlertBresen = 93;

// What motion asks besides objects: facts of views, and the end of a move
// that cannot be planned.
class MotionViews {
public:
    virtual ~MotionViews() = default;
    virtual int NumLoops(int view) = 0;
    virtual uint8_t ViewFlags(int view) = 0;  // header byte 3, 0 when missing
    virtual Rect CelRect(int view, int loop, int cel, int x, int y, int z) = 0;
    // Alert `number`, then end the program with status 1. Must not return.
    [[noreturn]] virtual void Fail(int number) = 0;
};

// ----- arithmetic -----
// One square root, one sine table and one arctangent serve the general
// calls and motion alike.
inline uint16_t Sqrt(uint32_t v) { return ::qel::interp::basecalls::ISqrt(v); }
using ::qel::interp::basecalls::ATan;
using ::qel::interp::basecalls::ScaledCos;
using ::qel::interp::basecalls::ScaledSin;
// The loop an actor faces moving at `angle` with a view of `numLoops`
// loops: 0 right (45-135), 1 left (225-315), and with four loops or more
// 2 down (136-224) and 3 up (above 315, below 45). Views with fewer loops
// keep their loop in the up and down bands: kLoopUnchanged.
inline constexpr int kLoopUnchanged = -1;
int LoopForAngle(int angle, int numLoops);

// ----- the kernel calls -----
void BaseSetter(ObjectAccess &o, MotionViews &v, uint16_t actor);
void DirLoop(ObjectAccess &o, MotionViews &v, uint16_t actor, int angle);
void InitBresen(ObjectAccess &o, MotionViews &v, uint16_t mover, int skip = 1);
// Returns the actor's answer to selector 54 (the accumulator).
uint16_t DoBresen(ObjectAccess &o, uint16_t mover);
void SetJump(ObjectAccess &o, uint16_t jump, int dx, int dy, int gravity);

}  // namespace qel::interp::motion
