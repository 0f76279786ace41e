/*
 * Checks path finding around polygons and the merging of polygon outlines, with expected
 * coordinates worked out by hand. Most tests build their polygons with Box, run the library with
 * the same hook-less fault route and compare point lists as text. GetPath ends its result with a
 * marker point, which must be taken off or skipped before the path is compared or measured.
 * MergePoly changes the polygons passed to it, so the order of calls on one list matters. The
 * limits are tested by turning the thrown fault into a number.
 */
#include "avoid/avoid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace av = qel::interp::avoid;
using av::Point;
using av::Polygon;

namespace {

// With this route a fatal error reaches the test as a thrown InterpFault, which is what FatalOf
// relies on.
const qel::interp::FaultRoute kNoHooks;

// The corners run from top left to top right, bottom right and bottom left.
// HigherOptimisationIsNeverLonger reads the box limits from points 0, 1 and 2, so this order must
// stay.
std::vector<Point> Box(int left, int top, int right, int bottom) {
    auto p = [](int x, int y) { return Point{int16_t(x), int16_t(y)}; };
    return {p(left, top), p(right, top), p(right, bottom), p(left, bottom)};
}

std::string Show(const std::vector<Point> &pts) {
    std::string s;
    for (const Point &p : pts) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// Gives 0 when nothing is thrown and -1 for a fault of another kind, so that neither passes for
// the expected error number. Other exceptions go through to the test framework.
int FatalOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const qel::interp::InterpFault &e) {
        return e.kind == qel::interp::InterpFault::Panic ? e.number : -1;
    }
    return 0;
}

struct Scene {
    const char *name;
    Point start, end;
    std::vector<Polygon> polys;
    int opt;
    std::vector<Point> want;  // without the marker
};

TEST(AvoidPathTest, ScenesGiveTheirPaths) {
    // The boxes lie across a walk at y 50 or so, and their edges decide the way: with edges at 40
    // and 80 the path goes over the top, 10 away instead of 30, while 30 and 70 are equally far.
    // In the picture border scene the top edge is nearer, 20 against 40, but lies at y 0, so the
    // path goes round by y 60. At level 0 the points where the walk meets a box, such as (50,50)
    // and (100,50), stay in the path.
    const std::vector<Scene> scenes = {
        {"no polygons", {10, 10}, {100, 10}, {}, 1, {{10, 10}, {100, 10}}},
        {"a box in the way, the shorter side over it",
         {20, 50},
         {150, 50},
         {{Box(50, 40, 100, 80), 2}},
         1,
         {{20, 50}, {50, 40}, {100, 40}, {150, 50}}},
        {"equal ways take the backward way",
         {20, 50},
         {150, 50},
         {{Box(50, 30, 100, 70), 2}},
         1,
         {{20, 50}, {50, 70}, {100, 70}, {150, 50}}},
        {"without optimisation the path is not smoothed",
         {20, 50},
         {150, 50},
         {{Box(50, 30, 100, 70), 2}},
         0,
         {{20, 50}, {50, 50}, {50, 70}, {100, 70}, {100, 50}, {150, 50}}},
        {"a start inside a barred box leads in from the requested start",
         {55, 50},
         {200, 50},
         {{Box(50, 40, 100, 80), 2}},
         1,
         {{55, 50}, {50, 50}, {50, 40}, {100, 40}, {200, 50}}},
        {"without optimisation the path begins at the moved start",
         {55, 50},
         {200, 50},
         {{Box(50, 40, 100, 80), 2}},
         0,
         {{50, 50}, {50, 40}, {100, 40}, {100, 50}, {200, 50}}},
        {"without optimisation an optional box and a nearest-point box holding the end are ignored",
         {20, 50},
         {150, 50},
         {{Box(50, 40, 100, 80), 0}, {Box(140, 40, 160, 80), 1}},
         0,
         {{20, 50}, {150, 50}}},
        {"types above 15 are ignored", {20, 50}, {150, 50}, {{Box(50, 40, 100, 80), 18}}, 1, {{20, 50}, {150, 50}}},
        {"an end inside a nearest-point box is appended after its border point",
         {20, 50},
         {55, 60},
         {{Box(50, 40, 100, 80), 1}},
         1,
         {{20, 50}, {50, 60}, {55, 60}}},
        {"a containing area keeps the end on its border",
         {50, 50},
         {300, 50},
         {{Box(10, 10, 200, 150), 3}},
         1,
         {{50, 50}, {200, 50}}},
        {"a way along the picture border is avoided",
         {20, 20},
         {150, 20},
         {{Box(50, 0, 100, 60), 2}},
         1,
         {{20, 20}, {50, 60}, {100, 60}, {150, 20}}},
        {"the nearest of two boxes is passed first",
         {10, 50},
         {250, 50},
         {{Box(150, 45, 200, 100), 2}, {Box(50, 40, 100, 80), 2}},
         0,
         {{10, 50}, {50, 50}, {50, 40}, {100, 40}, {100, 50}, {150, 50}, {150, 45}, {200, 45}, {200, 50}, {250, 50}}},
    };
    for (const Scene &s : scenes) {
        std::vector<Point> got = av::GetPath(s.start, s.end, s.polys, s.opt, {}, kNoHooks);
        // An assertion that ends the test, because back() and pop_back() on an empty vector are
        // undefined.
        ASSERT_FALSE(got.empty()) << s.name;
        EXPECT_EQ(got.back(), av::kMarker) << s.name;
        got.pop_back();
        EXPECT_EQ(Show(got), Show(s.want)) << s.name;
    }
}

// With optimisation 2 the combination of ways is the shortest; every path
// avoids the polygons whatever the level.
TEST(AvoidPathTest, HigherOptimisationIsNeverLonger) {
    const std::vector<Polygon> polys = {
        {Box(40, 30, 70, 90), 2}, {Box(90, 20, 120, 60), 2}, {Box(140, 40, 170, 110), 2}};
    auto length = [](const std::vector<Point> &p) {
        int n = 0;
        // Stopping at i + 2 leaves out the step from the end point to the marker, which is not
        // part of the walk.
        for (size_t i = 0; i + 2 < p.size(); ++i) n += av::StepDistance(p[i], p[i + 1]);
        return n;
    };
    const auto one = av::GetPath({10, 55}, {250, 55}, polys, 1, {}, kNoHooks);
    const auto two = av::GetPath({10, 55}, {250, 55}, polys, 2, {}, kNoHooks);
    EXPECT_LE(length(two), length(one));
    for (const auto *path : {&one, &two})
        for (size_t i = 0; i + 2 < path->size(); ++i)
            for (const Polygon &g : polys) {
                const Point a = (*path)[i], b = (*path)[i + 1];
                // Each step is tested at its midpoint only. The comparison is strict, since a path
                // may run along the edge of a box.
                const Point mid{int16_t((a.x + b.x) / 2), int16_t((a.y + b.y) / 2)};
                const bool strictlyIn =
                    mid.x > g.points[0].x && mid.x < g.points[1].x && mid.y > g.points[0].y && mid.y < g.points[2].y;
                EXPECT_FALSE(strictlyIn) << Show(*path);
            }
}

TEST(AvoidPathTest, StepDistanceAndPointTest) {
    EXPECT_EQ(av::StepDistance({0, 0}, {10, 5}), 10);  // 5 * 10 / 6 = 8 < 10
    EXPECT_EQ(av::StepDistance({0, 0}, {10, 6}), 13);  // 6 * 10 / 6 = 10: not below
    EXPECT_EQ(av::StepDistance({0, 0}, {-7, 0}), 7);
    const auto box = Box(10, 10, 20, 20);
    struct Row {
        Point p;
        bool in;
    };
    // Points on the border count as inside, corners included. (5,10) and (25,20) are level with
    // the top and bottom edges but beside the box, so a horizontal edge in line with the point
    // must not count as a hit.
    for (const Row &r : {Row{{15, 15}, true}, Row{{10, 15}, true}, Row{{20, 20}, true}, Row{{21, 15}, false},
                         Row{{15, 9}, false}, Row{{5, 10}, false}, Row{{25, 20}, false}})
        EXPECT_EQ(av::PointInPolygon(r.p, box, kNoHooks), r.in) << r.p.x << "," << r.p.y;
    const std::vector<Point> tri = {{0, 0}, {40, 0}, {20, 40}};
    EXPECT_TRUE(av::PointInPolygon({20, 20}, tri, kNoHooks));
    // This point is within the triangle's bounding box, but at y 30 the left side is at x 15, so x
    // 5 is outside.
    EXPECT_FALSE(av::PointInPolygon({5, 30}, tri, kNoHooks));
}

TEST(MergePolyTest, TwoOverlappingBoxesGiveTheirUnion) {
    std::vector<Polygon> polys = {{Box(50, 50, 150, 150), 2}, {Box(300, 10, 310, 20), 1}};
    const auto out = av::MergePoly(Box(0, 0, 100, 100), polys, kNoHooks);
    // The outline leaves the first box at (100,50), follows the second one round and comes back at
    // (50,100). The corners inside the other box, (100,100) and (50,50), drop out.
    EXPECT_EQ(Show(out), "(0,0)(100,0)(100,50)(150,50)(150,150)(50,150)(50,100)(0,100)");
    // Merging adds 16 to the type, 2 becoming 18, which puts it above the 15 that paths still look
    // at.
    EXPECT_EQ(polys[0].type, 18);
    EXPECT_EQ(polys[1].type, 1);  // apart: not merged
    // A merged polygon is ignored by later merges and by paths.
    const auto again = av::MergePoly(Box(0, 0, 100, 100), polys, kNoHooks);
    EXPECT_EQ(Show(again), Show(Box(0, 0, 100, 100)));
    // A box inside the outline that only touches its border is no splice:
    // the outline stays and the box keeps its type.
    std::vector<Polygon> inner = {{Box(50, 40, 100, 80), 2}};
    EXPECT_EQ(Show(av::MergePoly(Box(0, 0, 100, 100), inner, kNoHooks)), Show(Box(0, 0, 100, 100)));
    EXPECT_EQ(inner[0].type, 2);
}

TEST(AvoidLimitsTest, FatalErrors) {
    // 40 small boxes in a row: more than 100 points.
    std::vector<Polygon> row;
    // The boxes are 4 wide and 7 apart, from x 10 to 287, all across the walk from 2 to 300. At
    // level 0 each adds 4 points, far more than 100 in all.
    for (int i = 0; i < 40; ++i) row.push_back({Box(10 + 7 * i, 40, 14 + 7 * i, 60), 2});
    // A comb poking 10 teeth into a flat box: 10 splices.
    std::vector<Point> comb = {{5, -10}, {195, -10}};
    for (int i = 9; i >= 0; --i) {
        // Taken from right to left, so that the outline closes without crossing itself. Each tooth
        // passes the box's top edge at y 0 down to y 10. The comb has 2 + 40 = 42 points, so the
        // splice limit is met before any point limit.
        const int16_t x0 = int16_t(10 + i * 20);
        comb.insert(comb.end(), {{int16_t(x0 + 10), -5}, {int16_t(x0 + 10), 10}, {x0, 10}, {x0, -5}});
    }
    // A jagged box over one corner: an outline of more than 99 points.
    std::vector<Point> jagged = {{50, 40}};
    // The polygon has 1 + 96 + 1 = 98 points, few enough by itself. The merge adds box corners and
    // crossing points, which takes the outline over 99.
    for (int i = 0; i < 96; ++i) jagged.push_back({int16_t(150 + (i % 2) * 5), int16_t(40 + i)});
    jagged.push_back({50, 135});
    std::vector<Point> hundred;
    // Exactly 100 points, the smallest input that is refused. Its list of polygons is empty, so
    // only the input size can cause the error.
    for (int i = 0; i < 100; ++i) hundred.push_back({int16_t(i), int16_t(i % 2 ? 0 : 50)});

    struct Row {
        const char *name;
        std::function<void()> run;
        int fatal;
    };
    // The calls are wrapped in lambdas so that each fault is raised inside FatalOf. Several
    // capture the shapes above by reference and must run while those still exist.
    const std::vector<Row> rows = {
        {"point test on two points",
         [] {
             av::PointInPolygon({0, 0}, std::vector<Point>{{0, 0}, {5, 5}}, kNoHooks);
         },
         av::kErrPolygonTooSmall},
        {"a path of 100 points",
         [&] {
             av::GetPath({2, 50}, {300, 50}, row, 0, {}, kNoHooks);
         },
         av::kErrPathTooLong},
        {"a merge input of 100 points",
         [&] {
             std::vector<Polygon> none;
             av::MergePoly(hundred, none, kNoHooks);
         },
         av::kErrMergeInput},
        {"more than 8 splices",
         [&] {
             std::vector<Polygon> q = {{comb, 2}};
             av::MergePoly(Box(0, 0, 200, 20), q, kNoHooks);
         },
         av::kErrSplices},
        {"a merged outline of more than 99 points",
         [&] {
             std::vector<Polygon> q = {{jagged, 2}};
             av::MergePoly(Box(0, 0, 100, 100), q, kNoHooks);
         },
         av::kErrMergedOutline},
    };
    for (const Row &r : rows) EXPECT_EQ(FatalOf(r.run), r.fatal) << r.name;
}

}  // namespace
