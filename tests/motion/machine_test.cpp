// The motion calls through the kernel table, run by the script machine on
// assembled objects: the actor's cantBeHere method decides each step.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/vm_rig.h"

namespace {

// Actor: name, x, y, signal, xStep, yStep, cel at words 8-14. Mover:
// name, client, target x and y, the seven Bresenham words, the last
// position and the jump steps at words 8-22.
std::string PropOffsets() {
    // Makes the "propofs" line of the script source: 55 numbers, where the position is the entry
    // and the value is the word that holds it. Entries that neither table names stay 0. Actor and
    // mover share word numbers, for example word 9 for both x and client, because each is looked
    // up in its own object.
    int ofs[55] = {};
    const int actor[][2] = {{0, 9}, {1, 10}, {2, 11}, {5, 14}, {12, 12}, {13, 13}};
    const int mover[][2] = {{19, 9},  {20, 10}, {21, 11}, {22, 12}, {23, 13}, {24, 14}, {25, 15},
                            {26, 16}, {27, 17}, {28, 18}, {30, 19}, {31, 20}, {34, 21}, {35, 22}};
    for (auto &e : actor) ofs[e[0]] = e[1];
    for (auto &e : mover) ofs[e[0]] = e[1];
    std::string s = "propofs";
    for (int v : ofs) s += " " + std::to_string(v);
    return s + "\n";
}

// Builds the script with the actor at x, y and the target at tx, ty. The start code calls
// InitBresen once and then DoBresen until the call returns non-zero or moveDone has set global 1.
// Global 3 counts the calls, global 2 holds the last result, and globals 4 to 7 receive the
// actor's x, y, signal and cel. In the wall method the operands are byte offsets: 18 is word 9,
// the x, and 28 is word 14, the cel.
std::string Game(int x, int y, int tx, int ty) {
    return PropOffsets() + R"(
selector signal 200
selector xStep 201
selector yStep 202
selector cel 203
selector client 204
selector tx 205
selector ty 206
selector w0 207
selector w1 208
selector w2 209
selector w3 210
selector w4 211
selector w5 212
selector w6 213
selector lx 214
selector ly 215
selector jx 216
selector jy 217
selector cantBeHere 54
selector moveDone 97
script 0
class Act 5 Obj
  prop x 0
  prop y 0
  prop signal 1
  prop xStep 3
  prop yStep 2
  prop cel 0
  method cantBeHere wall
end
class Mov 6 Obj
  prop client 0
  prop tx 0
  prop ty 0
  prop w0 0
  prop w1 0
  prop w2 0
  prop w3 0
  prop w4 0
  prop w5 0
  prop w6 0
  prop lx 0
  prop ly 0
  prop jx 0
  prop jy 0
  method moveDone arrived
end
object hero Act
  prop x )" +
           std::to_string(x) + R"(
  prop y )" +
           std::to_string(y) + R"(
end
object mover Mov
  prop client hero
  prop tx )" +
           std::to_string(tx) + R"(
  prop ty )" +
           std::to_string(ty) + R"(
end
wall:
  ; Past column 30 the actor may not stand; it notes the attempt on its cel.
  pTos 18
  ldi 30
  gt?
  bnt free
  ldi 9
  aTop 28
  ldi 1
free:
  ret
arrived:
  ldi 1
  sag 1
  ret
start:
  push1
  lofss mover
  callk InitBresen 2
step:
  +ag 3
  push1
  lofss mover
  callk DoBresen 2
  sag 2
  bt out
  lag 1
  bnt step
out:
  pushi #x
  push0
  lofsa hero
  send 4
  sag 4
  pushi #y
  push0
  lofsa hero
  send 4
  sag 5
  pushi #signal
  push0
  lofsa hero
  send 4
  sag 6
  pushi #cel
  push0
  lofsa hero
  send 4
  sag 7
  ret
)";
}

// The expected step counts follow from an x step of 3 and a y step of 2: 18 columns take 6 steps,
// 10 rows take 5. In the third case six steps lead to column 28, and the refused seventh still
// counts because the script counts before it calls.
TEST(MotionMachine, ScriptsMoveAnActorUntilItArrivesOrIsBlocked) {
    struct {
        int x, y, tx, ty;
        bool arrives;
        int endX, endY, steps;
    } cases[] = {
        {10, 10, 28, 16, true, 28, 16, 6},
        {10, 10, 10, 0, true, 10, 0, 5},
        {10, 10, 60, 20, false, 28, 14, 7},  // the seventh step would pass column 30
    };
    for (const auto &c : cases) {
        VmRig r(Game(c.x, c.y, c.tx, c.ty));
        ASSERT_TRUE(r.Start()) << r.out;
        // Globals are 16-bit words, so number n lies 2 * n bytes past the start of the block.
        auto global = [&](int n) { return int16_t(r.mem->Rm().Rd16(uint16_t(r.m->globalVar + 2 * n))); };
        EXPECT_EQ(global(1), c.arrives ? 1 : 0) << c.tx << "," << c.ty;
        EXPECT_EQ(global(2), c.arrives ? 0 : 1);
        EXPECT_EQ(global(3), c.steps);
        EXPECT_EQ(global(4), c.endX);
        EXPECT_EQ(global(5), c.endY);
        // The blocked bit joins the signal; the properties the refusing
        // method changed are put back.
        EXPECT_EQ(uint16_t(global(6)), c.arrives ? 0x0001 : 0x0401);
        // The wall method writes 9 to the cel before it refuses, so 0 in the blocked case shows
        // that the change was undone.
        EXPECT_EQ(global(7), 0);
    }
}

// The value 1234 is no object of this script, so following the mover's client must end the run
// with status 1.
TEST(MotionMachine, AMoverWithoutAnActorIsAnError) {
    VmRig r(PropOffsets() + R"(
selector client 204
script 0
class Mov 6 Obj
  prop client 0
end
object mover Mov
  prop client 1234
end
start:
  push1
  lofss mover
  callk DoBresen 2
  ret
)");
    EXPECT_FALSE(r.Start());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Not an object"), std::string::npos) << r.out;
}

// Each call pushes its argument count first, and the number after callk is the size of the
// arguments in bytes, two per word. A target to the left gives 180, and one straight above gives
// 270 because y grows downwards. The square root works on the magnitude, so -144 gives 12.
TEST(MotionMachine, AngleAndSquareRootCalls) {
    VmRig r(R"(
start:
  pushi 4
  push0
  push0
  pushi -10
  push0
  callk ATan 8
  sag 1
  pushi 4
  pushi 5
  pushi 5
  pushi 5
  pushi -5
  callk ATan 8
  sag 2
  push1
  pushi -144
  callk Sqrt 2
  sag 3
  ret
)");
    ASSERT_TRUE(r.Start()) << r.out;
    auto global = [&](int n) { return r.mem->Rm().Rd16(uint16_t(r.m->globalVar + 2 * n)); };
    EXPECT_EQ(global(1), 180);
    EXPECT_EQ(global(2), 270);
    EXPECT_EQ(global(3), 12);
}

}  // namespace
