// Path avoidance: walking paths from a start point to an end point around
// the polygons a room describes, the point-in-polygon test, and joining a
// polygon's outline with the polygons it overlaps. Plain integer geometry
// in picture coordinates; the picture window bounds the area and its
// border edges are treated specially.
//
// The geometry works on host vectors; the kernel calls read the polygon
// objects and write the answers into the near heap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "errors/route.h"

namespace qel::interp::avoid {

struct Point {
    int16_t x = 0, y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

// The point that ends every point list.
inline constexpr Point kMarker{0x7777, 0x7777};

// Polygon types. Types above 15 (merged polygons) are ignored.
enum : int { kTypeOptional = 0, kTypeNearest = 1, kTypeBarred = 2, kTypeContained = 3 };
inline constexpr int kMergedBias = 16;

struct Polygon {
    std::vector<Point> points;
    int type = kTypeBarred;
};

// Fatal errors and limits, in one place.
inline constexpr int kErrPathTooLong = 69;       // a path of kMaxPath points
inline constexpr int kErrMergeInput = 70;        // a merge input of more than kMaxMerge points
inline constexpr int kErrSplices = 71;           // more than kMaxSplices in one merge
inline constexpr int kErrMergedOutline = 72;     // a merged outline of more than kMaxMerge points
inline constexpr int kErrPolygonTooSmall = 118;  // the point test on fewer than 3 points
inline constexpr size_t kMaxPath = 100;
inline constexpr size_t kMaxMerge = 99;
inline constexpr size_t kMaxSplices = 8;

// The step distance: M = max(|dx|, |dy|), m = min; M when m * 10 / 6 < M,
// else M * 13 / 10.
int StepDistance(Point a, Point b);

// True when p lies inside `poly` or on its border. Fewer than 3 points stop
// with fatal error 118.
bool PointInPolygon(Point p, std::span<const Point> poly, const FaultRoute &faults);

// The picture window the paths stay in: right = width - 1, bottom =
// height - 1.
struct Area {
    int width = 320, height = 190;
};

// The walking path from `start` to `end` around `polygons` at optimisation
// level `opt` (0, 1, 2), ending with the marker. The polygons' types and
// point orders are as given when it returns.
std::vector<Point> GetPath(Point start, Point end, std::span<const Polygon> polygons, int opt, Area area,
                           const FaultRoute &faults);

// The outline of the union of `base` and `polygons`, without consecutive
// duplicates and without the marker; every polygon that was joined gets
// kMergedBias added to its type.
std::vector<Point> MergePoly(std::span<const Point> base, std::span<Polygon> polygons, const FaultRoute &faults);

}  // namespace qel::interp::avoid
