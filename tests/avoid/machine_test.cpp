// AvoidPath and MergePoly through the kernel table, run by the script
// machine: polygon objects whose points the script puts in the near heap,
// kept in a kernel list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/vm_rig.h"

namespace {

// Global 1 holds a 4-point block (50,40)-(100,80) or as given; `poly`
// points at it. `tail` runs after.
std::string Game(int type, int size, const std::string &tail) {
    const int pts[8] = {50, 40, 100, 40, 100, 80, 50, 80};
    // Type and point count are spliced in so a test can vary them. Memory operation 1 gets 16
    // bytes, four points of two words each; the 4 after callk is the byte length of its two
    // arguments.
    std::string s = R"(
selector psize 86
selector pts 87
class Poly 5 Obj
  prop pts 0
  prop psize 4
  prop y 2
end
object poly Poly
  prop psize )" + std::to_string(size) +
                    R"(
  prop y )" + std::to_string(type) +
                    R"(
end
start:
  pushi 2
  push1
  pushi 16
  callk Memory 4
  sag 1
)";
    // Stores one word per pass: i = 3 puts 40, the second point's y, at offset 6 of the block.
    for (int i = 0; i < 8; ++i)
        s += "  pushi 3\n  pushi 6\n  lag 1\n  push\n  ldi " + std::to_string(2 * i) + "\n  add\n  push\n  pushi " +
             std::to_string(pts[i]) + "\n  callk Memory 6\n";
    // Globals 1 to 3 are taken here by the block, the list and the node, so `tail` must keep its
    // results in others and end with ret.
    s += R"(
  pushi #pts
  push1
  lsg 1
  lofsa poly
  send 6
  pushi 0
  callk NewList 0
  sag 2
  push1
  lofss poly
  callk NewNode 2
  sag 3
  pushi 2
  lsg 2
  lsg 3
  callk AddToEnd 4
)";
    return s + tail;
}

std::vector<std::pair<int, int>> Points(VmRig &r, uint16_t at) {
    std::vector<std::pair<int, int>> pts;
    for (int i = 0; i < 20; ++i, at = uint16_t(at + 4)) {
        const int x = int16_t(r.mem->Rm().Rd16(at)), y = int16_t(r.mem->Rm().Rd16(uint16_t(at + 2)));
        pts.push_back({x, y});
        // The end marker is pushed before it is tested, so expected lists must include it; the cap
        // of 20 ends the walk if none turns up.
        if (x == 0x7777 && y == 0x7777) break;
    }
    return pts;
}

TEST(AvoidMachine, PathAroundAListedPolygonAndThePointTest) {
    VmRig r(Game(2, 4, R"(
  pushi 7
  pushi 20
  pushi 50
  pushi 150
  pushi 50
  lsg 2
  push1
  push1
  callk AvoidPath 14
  sag 4
  pushi 3
  pushi 60
  pushi 60
  lofss poly
  callk AvoidPath 6
  sag 5
  pushi 3
  pushi 101
  pushi 60
  lofss poly
  callk AvoidPath 6
  sag 6
  ret
)"));
    ASSERT_TRUE(r.Start()) << r.out;
    auto global = [&](int n) { return r.mem->Rm().Rd16(uint16_t(r.m->globalVar + 2 * n)); };
    // The straight line at y = 50 would cross the box, so the path goes over the top edge, 10
    // away, and not the bottom, 30 away.
    const std::vector<std::pair<int, int>> want = {{20, 50}, {50, 40}, {100, 40}, {150, 50}, {0x7777, 0x7777}};
    EXPECT_EQ(Points(r, global(4)), want);
    EXPECT_EQ(global(5), 1);
    // x = 101 is one past the box's right edge at 100.
    EXPECT_EQ(global(6), 0);
}

TEST(AvoidMachine, MergePolyWritesTheTypeBackAndAPairIsNoPolygon) {
    // A base outline (0,0)-(75,60) overlapping the listed box: the union.
    const int base[10] = {0, 0, 75, 0, 75, 60, 0, 60, 0x7777, 0x7777};
    std::string tail = "  pushi 2\n  push1\n  pushi 20\n  callk Memory 4\n  sag 7\n";
    for (int i = 0; i < 10; ++i)
        tail += "  pushi 3\n  pushi 6\n  lag 7\n  push\n  ldi " + std::to_string(2 * i) + "\n  add\n  push\n  pushi " +
                std::to_string(base[i]) + "\n  callk Memory 6\n";
    tail += R"(
  pushi 2
  lsg 7
  lsg 2
  callk MergePoly 4
  sag 4
  pushi #y
  push0
  lofsa poly
  send 4
  sag 5
  ret
)";
    VmRig r(Game(2, 4, tail));
    ASSERT_TRUE(r.Start()) << r.out;
    auto global = [&](int n) { return r.mem->Rm().Rd16(uint16_t(r.m->globalVar + 2 * n)); };
    // The base's right edge x = 75 meets the box's top at (75,40), and its bottom y = 60 meets the
    // box's left side at (50,60).
    const std::vector<std::pair<int, int>> want = {{0, 0},   {75, 0},  {75, 40}, {100, 40},       {100, 80},
                                                   {50, 80}, {50, 60}, {0, 60},  {0x7777, 0x7777}};
    EXPECT_EQ(Points(r, global(4)), want);
    // y was 2 before the call, so the listed object itself was changed.
    EXPECT_EQ(global(5), 18);

    // Only psize shrinks here; the block still holds four points.
    VmRig small(Game(2, 2, R"(
  pushi 3
  pushi 60
  pushi 60
  lofss poly
  callk AvoidPath 6
  ret
)"));
    EXPECT_FALSE(small.Start());
    EXPECT_NE(small.out.find("fewer than three points"), std::string::npos) << small.out;
}

}  // namespace
