/*
 * Plans a walk between two points round polygons, and joins overlapping polygons into one outline.
 * GetPath copies and filters the polygons, moves a start or end that lies in an obstacle to its
 * border, then lets Walk follow the straight line and go round what it passes through; depending
 * on `opt` it also tries other directions and shortens the result. MergePoly is separate and
 * shares only the segment arithmetic. Meetings are ordered by exact integer fractions, while their
 * points are rounded to pixels. Nothing is kept between calls, but MergePoly changes the `type` of
 * the polygons it merges.
 */
#include "avoid/avoid.h"

#include <algorithm>
#include <cstdlib>

namespace qel::interp::avoid {

namespace {

int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

int64_t Cross(Point o, Point a, Point b) { return Cross(a.x - o.x, a.y - o.y, b.x - o.x, b.y - o.y); }

int64_t Dist2(Point a, Point b) {
    const int64_t dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Integer division truncates towards zero, so a negative value is rounded through its mirror
// image: 3 / 2 gives (6 + 2) / 4 = 2, and -3 / 2 gives -2.
int16_t Round16(int64_t num, int64_t den) {
    // den > 0; rounds half away from zero.
    const int64_t q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
    return int16_t(q);
}

// Where segment p->q meets edge a->b: the point and the position along p->q
// as tn / d (d > 0). Parallel segments do not meet.
struct Hit {
    Point at;
    int64_t tn = 0, d = 1;  // position along the segment
    int edge = 0;
};

// Solves both positions with cross products over the common denominator d. For (0,0)->(10,0)
// against (4,-2)->(4,2), d = 40, tn = 16 and un = 20, so they meet at 16/40 of the way, at (4,0).
// Segment ends count as meetings; `h.edge` is left to the caller.
bool Meet(Point p, Point q, Point a, Point b, Hit &h) {
    const int64_t rx = q.x - p.x, ry = q.y - p.y, sx = b.x - a.x, sy = b.y - a.y;
    int64_t d = Cross(rx, ry, sx, sy);
    if (d == 0) return false;
    int64_t tn = Cross(a.x - p.x, a.y - p.y, sx, sy);
    int64_t un = Cross(a.x - p.x, a.y - p.y, rx, ry);
    // With d positive, the range tests below need no case for its sign, and Before can
    // cross-multiply without turning the comparison round.
    if (d < 0) d = -d, tn = -tn, un = -un;
    if (tn < 0 || tn > d || un < 0 || un > d) return false;
    h.tn = tn;
    h.d = d;
    h.at = {int16_t(p.x + Round16(tn * rx, d)), int16_t(p.y + Round16(tn * ry, d))};
    return true;
}

bool Before(const Hit &a, const Hit &b) { return a.tn * b.d < b.tn * a.d; }

bool OnSegment(Point p, Point a, Point b) {
    if (Cross(a, b, p) != 0) return false;
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

bool OnBorder(Point p, std::span<const Point> poly) {
    for (size_t i = 0; i < poly.size(); ++i)
        if (OnSegment(p, poly[i], poly[(i + 1) % poly.size()])) return true;
    return false;
}

bool Inside(Point p, std::span<const Point> poly) {
    if (OnBorder(p, poly)) return true;
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point a = poly[i], b = poly[j];
        // Half-open in y: a vertex on the ray counts for the edge above it.
        if ((a.y > p.y) != (b.y > p.y)) {
            // Both sides are the x comparison multiplied by b.y - a.y, which avoids a division but
            // reverses the test when that is negative. For p (2,5) and the edge (0,0)-(10,10), 20
            // < 50, so the edge lies to the right and flips `in`.
            const int64_t lhs = int64_t(p.x - a.x) * (b.y - a.y);
            const int64_t rhs = int64_t(b.x - a.x) * (p.y - a.y);
            // p.x < x of the edge at p.y
            if ((b.y > a.y) ? lhs < rhs : lhs > rhs) in = !in;
        }
    }
    return in;
}

// A segment lying on the picture border.
bool AlongBorder(Point a, Point b, Area area) {
    const int r = area.width - 1, btm = area.height - 1;
    return (a.x == 0 && b.x == 0) || (a.x == r && b.x == r) || (a.y == 0 && b.y == 0) || (a.y == btm && b.y == btm);
}

// A polygon as one call sees it: `inverted` for the area the actor is in,
// whose outside is the obstacle.
struct Poly {
    std::vector<Point> pts;
    int type = kTypeBarred;
    bool inverted = false;
    int16_t left = 0, top = 0, right = -1, bottom = -1;  // the bounding box

    Poly(std::vector<Point> p, int t) : pts(std::move(p)), type(t) {
        if (pts.empty()) return;
        left = right = pts[0].x;
        top = bottom = pts[0].y;
        for (const Point &v : pts) {
            left = std::min(left, v.x), right = std::max(right, v.x);
            top = std::min(top, v.y), bottom = std::max(bottom, v.y);
        }
    }
};

// The border is free for either kind of polygon, which is what lets a route run along its edges.
// Off the border, the inside is blocked, or the outside when the polygon is inverted.
bool Blocked(Point p, const Poly &g) {
    if (OnBorder(p, g.pts)) return false;
    return Inside(p, g.pts) != g.inverted;
}

Point Mid(Point a, Point b) { return {int16_t((a.x + b.x) / 2), int16_t((a.y + b.y) / 2)}; }

// The nearest point of the polygon's border, leaving out picture-border
// edges when asked.
Point NearestBorder(Point p, const Poly &g, bool skipPictureBorder, Area area) {
    // When every edge is skipped, the point itself comes back unchanged. On equal distances the
    // earlier edge wins, because only a smaller distance replaces the best.
    Point best = p;
    int64_t bestD = -1;
    const size_t n = g.pts.size();
    for (size_t i = 0; i < n; ++i) {
        const Point a = g.pts[i], b = g.pts[(i + 1) % n];
        if (skipPictureBorder && AlongBorder(a, b, area)) continue;
        const int64_t dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        Point c = a;
        if (len2 > 0) {
            int64_t tn = (p.x - a.x) * dx + (p.y - a.y) * dy;
            // tn / len2 is the position of the foot of the perpendicular, held to the edge's ends.
            // For p (4,7) and the edge (0,0)-(10,5), tn = 75 and len2 = 125, which gives (6,3).
            tn = std::clamp<int64_t>(tn, 0, len2);
            c = {int16_t(a.x + Round16(tn * dx, len2)), int16_t(a.y + Round16(tn * dy, len2))};
        }
        const int64_t d = Dist2(p, c);
        if (bestD < 0 || d < bestD) bestD = d, best = c;
    }
    return best;
}

// All meetings of p->q with the polygon's edges along p->q, one per point.
std::vector<Hit> Hits(Point p, Point q, const Poly &g) {
    std::vector<Hit> hits;
    if (std::max(p.x, q.x) < g.left || std::min(p.x, q.x) > g.right || std::max(p.y, q.y) < g.top ||
        std::min(p.y, q.y) > g.bottom)
        return hits;
    const size_t n = g.pts.size();
    for (size_t i = 0; i < n; ++i) {
        Hit h;
        h.edge = int(i);
        if (Meet(p, q, g.pts[i], g.pts[(i + 1) % n], h)) hits.push_back(h);
    }
    // A line through a vertex meets both edges that share it. After sorting, the equal points are
    // neighbours and only the first is kept; the stable sort makes that the lower-numbered edge
    // when the positions are equal, so Walk gets a predictable edge number.
    std::stable_sort(hits.begin(), hits.end(), Before);
    hits.erase(std::unique(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.at == b.at; }),
               hits.end());
    return hits;
}

// A straight walk from a to b through no polygon.
bool Clear(Point a, Point b, const std::vector<Poly> &polys) {
    for (const Poly &g : polys) {
        // The box test may skip only ordinary polygons. For an inverted one, everything outside
        // the box is blocked, so a segment there must still be examined.
        if (!g.inverted && (std::max(a.x, b.x) < g.left || std::min(a.x, b.x) > g.right || std::max(a.y, b.y) < g.top ||
                            std::min(a.y, b.y) > g.bottom))
            continue;
        // Between two neighbouring stops the segment crosses no edge, so the middle of each piece
        // speaks for the whole piece.
        std::vector<Point> stops{a};
        for (const Hit &h : Hits(a, b, g)) stops.push_back(h.at);
        stops.push_back(b);
        for (size_t i = 0; i + 1 < stops.size(); ++i)
            if (Blocked(Mid(stops[i], stops[i + 1]), g)) return false;
    }
    return true;
}

struct Crossing {
    size_t poly = 0;
    Hit entry, exit;
};

// The nearest polygon the segment cur->target passes through.
bool NearestCrossing(Point cur, Point target, const std::vector<Poly> &polys, Crossing &out) {
    bool found = false;
    for (size_t k = 0; k < polys.size(); ++k) {
        // A current point on the border is a hit: the walk may go in from it.
        const std::vector<Hit> hits = Hits(cur, target, polys[k]);
        // Two meetings alone do not mean the polygon is in the way: the line may run along its
        // edge or pass over a notch. At least one stretch between meetings must have a blocked
        // middle.
        if (hits.size() < 2) continue;
        bool through = false;
        for (size_t i = 0; i + 1 < hits.size() && !through; ++i)
            through = Blocked(Mid(hits[i].at, hits[i + 1].at), polys[k]);
        if (!through) continue;
        const Point e = hits.front().at;
        if (found) {
            // The entries lie on one line from `cur`, so comparing x distances, then y distances
            // for steep lines, ranks them without computing lengths. On a tie the earlier polygon
            // stays.
            const int ax = std::abs(e.x - cur.x), bx = std::abs(out.entry.at.x - cur.x);
            const int ay = std::abs(e.y - cur.y), by = std::abs(out.entry.at.y - cur.y);
            if (ax > bx || (ax == bx && ay >= by)) continue;
        }
        // The exit is the last meeting, not the next one, so a concave polygon that the line
        // enters several times is passed in one go.
        out = {k, hits.front(), hits.back()};
        found = true;
    }
    return found;
}

struct Way {
    std::vector<Point> pts;  // entry, vertices, exit
    int length = 0;
    bool border = false;
};

Way Measure(std::vector<Point> pts, Area area) {
    Way w;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        w.length += StepDistance(pts[i], pts[i + 1]);
        if (AlongBorder(pts[i], pts[i + 1], area)) w.border = true;
    }
    w.pts = std::move(pts);
    return w;
}

struct Route {
    std::vector<Point> pts;
    int score = 0;
    int crossed = 0;
    unsigned mask = 0;  // bit k: the k-th polygon met was passed forward
};

constexpr int kBorderScore = 32767;
constexpr int kMaxChoices = 3;

// cur -> target around the polygons. force[k]: 1 forward, 0 backward, -1
// by the rule.
Route Walk(Point from, Point to, const std::vector<Poly> &polys, std::span<const int> force, Area area,
           const FaultRoute &faults) {
    Route r;
    r.pts.push_back(from);
    Point cur = from;
    Crossing c;
    while (NearestCrossing(cur, to, polys, c)) {
        const std::vector<Point> &v = polys[c.poly].pts;
        const int n = int(v.size());
        const int ei = c.entry.edge, eo = c.exit.edge;
        std::vector<Point> fw{c.entry.at}, bw{c.entry.at};
        if (ei != eo) {
            // Forward takes the vertices after the entry edge up to the start of the exit edge,
            // backward the rest in reverse. With four vertices, entry edge 0 and exit edge 2,
            // forward is 1, 2 and backward is 0, 3. The stop test comes after the push so that the
            // last vertex is included.
            for (int i = (ei + 1) % n;; i = (i + 1) % n) {
                fw.push_back(v[size_t(i)]);
                if (i == eo) break;
            }
            for (int i = ei;; i = (i + n - 1) % n) {
                bw.push_back(v[size_t(i)]);
                if (i == (eo + 1) % n) break;
            }
        }
        fw.push_back(c.exit.at);
        bw.push_back(c.exit.at);
        const Way f = Measure(std::move(fw), area), b = Measure(std::move(bw), area);
        bool forward;
        // A forced direction comes first. Otherwise a way along the picture border loses to one
        // that avoids it, and then the shorter way wins, backward on equal lengths.
        if (r.crossed < int(force.size()) && force[size_t(r.crossed)] >= 0)
            forward = force[size_t(r.crossed)] == 1;
        else if (f.border != b.border)
            forward = !f.border;
        else
            forward = f.length < b.length;
        if (forward && r.crossed < kMaxChoices) r.mask |= 1u << r.crossed;
        ++r.crossed;
        const Way &w = forward ? f : b;
        // An entry at the current point is not repeated.
        r.pts.insert(r.pts.end(), w.pts.begin() + (w.pts.front() == cur ? 1 : 0), w.pts.end());
        // Tested on each round as well as at the end, so that a path growing too long is caught
        // before the target is reached.
        if (r.pts.size() >= kMaxPath) faults.Panic(kErrPathTooLong);
        cur = c.exit.at;
    }
    r.pts.push_back(to);
    if (r.pts.size() >= kMaxPath) faults.Panic(kErrPathTooLong);
    bool border = false;
    for (size_t i = 0; i + 1 < r.pts.size(); ++i) {
        r.score += StepDistance(r.pts[i], r.pts[i + 1]);
        if (AlongBorder(r.pts[i], r.pts[i + 1], area)) border = true;
    }
    // One leg along the picture border sets the score of the whole route, whatever its length, so
    // GetPath prefers a trial that scores lower.
    if (border) r.score = kBorderScore;
    return r;
}

void DropDuplicates(std::vector<Point> &pts) { pts.erase(std::unique(pts.begin(), pts.end()), pts.end()); }

std::vector<Point> Smooth(const std::vector<Point> &pts, const std::vector<Poly> &polys) {
    if (pts.size() <= 2) return pts;
    std::vector<Point> out{pts.front()};
    size_t i = 0;
    while (i + 1 < pts.size()) {
        // Tries the farthest point first and works back to the next one. That next point is
        // accepted without a test, so the loop moves on every time.
        size_t j = pts.size() - 1;
        while (j > i + 1 && !Clear(pts[i], pts[j], polys)) --j;
        out.push_back(pts[j]);
        i = j;
    }
    return out;
}

// Where the walk from `from` (inside) to `to` leaves the polygon.
Point LeavePoint(Point from, Point to, const Poly &g) {
    std::vector<Hit> hits = Hits(from, to, g);
    // A start on the border meets the polygon at once; that meeting must not count as the place
    // where the walk leaves.
    std::erase_if(hits, [from](const Hit &h) { return h.at == from; });
    return hits.empty() ? to : hits.front().at;
}

}  // namespace

// An integer estimate of distance: the longer side, or 1.3 times it when the shorter side is at
// least about 0.6 of it. Sides 10 and 4 give 10, sides 10 and 8 give 13, and a diagonal step of 1
// and 1 gives 1.
int StepDistance(Point a, Point b) {
    const int dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
    const int big = std::max(dx, dy), small = std::min(dx, dy);
    return small * 10 / 6 < big ? big : big * 13 / 10;
}

bool PointInPolygon(Point p, std::span<const Point> poly, const FaultRoute &faults) {
    if (poly.size() < 3) faults.Panic(kErrPolygonTooSmall);
    return Inside(p, poly);
}

std::vector<Point> GetPath(Point start, Point end, std::span<const Polygon> polygons, int opt, Area area,
                           const FaultRoute &faults) {
    std::vector<Poly> polys;
    for (const Polygon &g : polygons) {
        if (g.type > 15 || g.points.size() < 3) continue;
        if (g.type == kTypeOptional && opt == 0) continue;
        polys.emplace_back(g.points, g.type);
    }
    Point s = start, e = end;
    bool startIn = false, endIn1 = false, endIn2 = false;
    for (size_t k = 0; k < polys.size();) {
        Poly &g = polys[k];
        bool contains = Inside(s, g.pts);
        // A start at most one pixel off the border, in x and in y, still counts as in a contained
        // area, so a rounded position does not turn the area into an obstacle.
        if (!contains && g.type == kTypeContained) contains = StepDistance(s, NearestBorder(s, g, false, area)) < 2;
        if (!contains) {
            // Seen from outside, a contained area is an obstacle like a barred one. Only the local
            // copy changes its type.
            if (g.type == kTypeContained) g.type = kTypeBarred;
            ++k;
            continue;
        }
        if (g.type == kTypeOptional || (g.type == kTypeNearest && opt == 0)) {
            // The next polygon slides into slot k, so k must not advance here.
            polys.erase(polys.begin() + ptrdiff_t(k));
            continue;
        }
        if (g.type == kTypeContained) {
            g.inverted = true;
            if (!Inside(e, g.pts)) {
                endIn2 = true;
                // The end must lie within the area for a route to exist. It becomes the nearest
                // border point, or with `opt` 0 the place where the straight walk leaves the area.
                e = opt != 0 ? NearestBorder(e, g, false, area) : LeavePoint(s, e, g);
            }
        } else {
            startIn = true;
            // Later polygons are tested against the moved start, so their order can matter.
            // Picture-border edges are left out when choosing the point.
            s = NearestBorder(s, g, true, area);
        }
        ++k;
    }
    // Runs after the start pass, which may have pulled the end into a contained area and changed
    // polygon types.
    for (size_t k = 0; k < polys.size();) {
        Poly &g = polys[k];
        if (g.inverted || !Inside(e, g.pts)) {
            ++k;
            continue;
        }
        if (g.type == kTypeOptional || (g.type == kTypeNearest && opt == 0)) {
            polys.erase(polys.begin() + ptrdiff_t(k));
            continue;
        }
        if (g.type == kTypeNearest) {
            endIn1 = true;
            e = NearestBorder(e, g, true, area);
        } else if (!endIn2) {
            // An end is moved out of such a polygon once at most, and not at all if a contained
            // area has already moved it. Unlike `endIn1`, this flag does not bring the original
            // end back into the path.
            endIn2 = true;
            e = NearestBorder(e, g, true, area);
        }
        ++k;
    }

    Route best = Walk(s, e, polys, {}, area, faults);
    if (opt > 1 && best.crossed >= 2) {
        const int n = std::min(best.crossed, kMaxChoices);
        const unsigned all = (1u << n) - 1;
        for (unsigned c = 1; c <= all; ++c) {
            // Bit k picks the direction at the k-th polygon met, for at most three; later ones
            // follow the rule in Walk. With n = 2, best.mask = 1 and c = 1, the mask is 2:
            // backward at the first, forward at the second.
            const unsigned mask = (best.mask + c) & all;
            std::vector<int> force(static_cast<size_t>(n), 0);
            for (int k = 0; k < n; ++k) force[size_t(k)] = (mask >> k) & 1;
            Route r = Walk(s, e, polys, force, area, faults);
            if (r.score < best.score) best = std::move(r);
        }
    }
    std::vector<Point> path = std::move(best.pts);
    if (opt != 0) {
        // With `opt` 0 the path stays as walked, from the moved start to the moved end. Otherwise
        // it is shortened before the original start and end are attached, since those lie inside
        // polygons and their legs would fail the Clear test.
        DropDuplicates(path);
        path = Smooth(path, polys);
        if (startIn && start != s) path.insert(path.begin(), start);
        if (endIn1 && end != e) path.push_back(end);
    }
    // Leaves room for the marker within kMaxPath points.
    if (path.size() >= kMaxPath) faults.Panic(kErrPathTooLong);
    path.push_back(kMarker);
    return path;
}

// ----- merging -----
namespace {

// Twice the signed area, whose sign tells the direction of the outline: (0,0), (10,0), (10,10)
// gives 100, and the same points reversed give -100.
int64_t Area2(std::span<const Point> p) {
    int64_t a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point u = p[i], v = p[(i + 1) % p.size()];
        a += int64_t(u.x) * v.y - int64_t(v.x) * u.y;
    }
    return a;
}

struct Meeting {
    int pEdge = 0, qEdge = 0;
    int64_t qn = 0, qd = 1;  // position along Q's edge
    int64_t pn = 0, pd = 1;  // position along P's edge
    Point at;
    bool leaving = false;  // Q runs out of P here
};

struct Splice {
    int pIn = 0, qIn = 0, pOut = 0, qOut = 0;
    int64_t pn = 0, pd = 1;
    Point in, out;
    bool skip = false;
    friend bool operator==(const Splice &a, const Splice &b) {
        return a.pIn == b.pIn && a.qIn == b.qIn && a.pOut == b.pOut && a.qOut == b.qOut && a.in == b.in &&
               a.out == b.out;
    }
};

// The P vertices a splice replaces: pIn + 1 .. pOut, forward.
bool Covers(const Splice &s, int i, int n) {
    if (s.pIn == s.pOut) return false;
    const int span = (s.pOut - s.pIn + n) % n;
    const int off = (i - s.pIn + n) % n;
    return off >= 1 && off <= span;
}

}  // namespace

std::vector<Point> MergePoly(std::span<const Point> base, std::span<Polygon> polygons, const FaultRoute &faults) {
    if (base.size() > kMaxMerge) faults.Panic(kErrMergeInput);
    std::vector<Point> p(base.begin(), base.end());
    for (Polygon &poly : polygons) {
        if (p.size() < 3 || poly.points.size() < 3 || poly.type > 15) continue;
        const int64_t pa = Area2(p);
        std::vector<Point> q = poly.points;
        // Both outlines must run the same way, so that a stretch of Q outside P can be put in
        // forward in place of P's. The reversal works on a copy.
        if ((Area2(q) > 0) != (pa > 0)) std::reverse(q.begin(), q.end());
        const int a = int(p.size()), s = int(q.size());
        std::vector<Meeting> ms;
        for (int k = 0; k < s; ++k) {
            const Point q0 = q[size_t(k)], q1 = q[size_t((k + 1) % s)];
            for (int j = 0; j < a; ++j) {
                const Point p0 = p[size_t(j)], p1 = p[size_t((j + 1) % a)];
                // Q's edge must pass from one side of P's edge to the
                // other; a meeting at a P vertex counts for the edge it
                // starts. Touching P's outline is no crossing.
                const int64_t c0 = Cross(p0, p1, q0), c1 = Cross(p0, p1, q1);
                const int64_t e0 = Cross(q0, q1, p0), e1 = Cross(q0, q1, p1);
                if (!((c0 < 0 && c1 > 0) || (c0 > 0 && c1 < 0))) continue;
                if (!(e0 == 0 || (e0 < 0 && e1 > 0) || (e0 > 0 && e1 < 0))) continue;
                Hit h, hp;
                // Met twice with the roles swapped, because the position is needed along Q's edge
                // for pairing and along P's edge for ordering the splices.
                if (!Meet(q0, q1, p0, p1, h) || !Meet(p0, p1, q0, q1, hp)) continue;
                const int64_t turn = Cross(p1.x - p0.x, p1.y - p0.y, q1.x - q0.x, q1.y - q0.y);
                ms.push_back({j, k, h.tn, h.d, hp.tn, hp.d, h.at, (turn > 0) != (pa > 0)});
            }
        }
        // In order along Q, the meeting after a leaving one is where Q comes back into P. The
        // pairing below wraps round, since Q's first vertex may lie outside P.
        std::stable_sort(ms.begin(), ms.end(), [](const Meeting &x, const Meeting &y) {
            if (x.qEdge != y.qEdge) return x.qEdge < y.qEdge;
            return x.qn * y.qd < y.qn * x.qd;
        });
        std::vector<Splice> splices;
        for (size_t i = 0; i < ms.size(); ++i) {
            if (!ms[i].leaving) continue;
            const Meeting &back = ms[(i + 1) % ms.size()];
            if (back.leaving || ms.size() < 2) continue;
            Splice sp{ms[i].pEdge, ms[i].qEdge, back.pEdge, back.qEdge, ms[i].pn, ms[i].pd, ms[i].at, back.at};
            if (std::find(splices.begin(), splices.end(), sp) != splices.end()) continue;
            splices.push_back(sp);
            if (splices.size() > kMaxSplices) faults.Panic(kErrSplices);
        }
        // Without a splice the outline and the polygon's `type` stay as they are, also when one
        // lies wholly inside the other.
        if (splices.empty()) continue;
        // A splice whose start lies in the stretch another replaces is
        // contained in it.
        for (Splice &x : splices)
            for (const Splice &y : splices)
                if (&x != &y && !y.skip && Covers(y, x.pIn, a) && Covers(y, (x.pOut + 1) % a, a) == false &&
                    Covers(y, x.pOut, a))
                    x.skip = true;
        // Splices that start on the same P edge must be emitted in their order along it, or the
        // outline would fold back on itself.
        std::stable_sort(splices.begin(), splices.end(), [](const Splice &x, const Splice &y) {
            if (x.pIn != y.pIn) return x.pIn < y.pIn;
            return x.pn * y.pd < y.pn * x.pd;
        });
        std::vector<Point> out;
        for (int i = 0; i < a; ++i) {
            bool replaced = false;
            for (const Splice &sp : splices)
                if (!sp.skip && Covers(sp, i, a)) replaced = true;
            // For P (0,0), (10,0), (10,10), (0,10) and Q (5,2), (15,2), (15,8), (5,8), vertex
            // (10,0) is followed by (10,2), (15,2), (15,8) and (10,8), and then P goes on with
            // (10,10).
            if (!replaced) out.push_back(p[size_t(i)]);
            for (const Splice &sp : splices) {
                if (sp.skip || sp.pIn != i) continue;
                if (sp.in != p[size_t(i)]) out.push_back(sp.in);
                if (sp.qIn != sp.qOut)
                    for (int k = (sp.qIn + 1) % s;; k = (k + 1) % s) {
                        out.push_back(q[size_t(k)]);
                        if (k == sp.qOut) break;
                    }
                if (sp.out != p[size_t((sp.pOut + 1) % a)]) out.push_back(sp.out);
            }
            if (out.size() > kMaxMerge) faults.Panic(kErrMergedOutline);
        }
        if (out.size() > 1 && out.back() == out.front()) out.pop_back();
        // The bias is written to the caller's polygon and marks it as merged. The next polygon is
        // then tried against the enlarged outline.
        poly.type += kMergedBias;
        p = std::move(out);
    }
    // Meetings rounded to pixels can fall on neighbouring points, so repeats are removed, also
    // between the last point and the first.
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() > 1 && p.back() == p.front()) p.pop_back();
    return p;
}

}  // namespace qel::interp::avoid
