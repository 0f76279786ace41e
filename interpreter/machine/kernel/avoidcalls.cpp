// The path-avoidance calls: polygon objects and point lists in the near
// segment, the geometry of screen/avoid in between.
#include <vector>

#include "avoid/avoid.h"
#include "devices/devices.h"
#include "kernel/kernel.h"
#include "kernel/objects.h"
#include "kernel/parts.h"
#include "memory/memory.h"

namespace qel::interp::kernel {

using vm::ArgBlock;
using vm::Machine;
namespace av = qel::interp::avoid;

namespace {

constexpr uint16_t kSelPolyPoints = 87, kSelPolySize = 86, kSelPolyType = 31;
constexpr uint16_t kNodeValue = 6;    // a list node: next, previous, key, value
constexpr int kMaxListWalk = 0x8000;  // a damaged list cannot loop forever

av::Point NearPoint(Machine &m, uint16_t at) {
    return {int16_t(m.mem.Rm().Rd16(at)), int16_t(m.mem.Rm().Rd16(uint16_t(at + 2)))};
}

av::Polygon ReadPolygon(Machine &m, uint16_t object) {
    MachineObjects o(m);
    av::Polygon g;
    const uint16_t at = o.Get(object, kSelPolyPoints);
    const uint16_t count = o.Get(object, kSelPolySize);
    g.points.reserve(count);
    for (uint16_t i = 0; i < count; ++i) g.points.push_back(NearPoint(m, uint16_t(at + 4 * i)));
    g.type = o.Get(object, kSelPolyType);
    return g;
}

// The objects of a kernel list. The records follow the list itself, not
// the count a script passes beside it, so a short count cannot overrun.
std::vector<uint16_t> ListObjects(Machine &m, uint16_t list) {
    std::vector<uint16_t> objs;
    if (list == 0) return objs;
    uint16_t n = m.mem.Rm().Rd16(list);
    for (int i = 0; n != 0 && i < kMaxListWalk; ++i) {
        objs.push_back(m.mem.Rm().Rd16(uint16_t(n + kNodeValue)));
        n = m.mem.Rm().Rd16(n);
    }
    return objs;
}

uint16_t NewPointBlock(Machine &m, const std::vector<av::Point> &pts) {
    const uint16_t block = m.mem.NeedPtr(uint16_t(pts.size() * 4));
    for (size_t i = 0; i < pts.size(); ++i) {
        m.mem.Rm().Wr16(uint16_t(block + 4 * i), uint16_t(pts[i].x));
        m.mem.Rm().Wr16(uint16_t(block + 4 * i + 2), uint16_t(pts[i].y));
    }
    return block;
}

av::Area PictureArea(Machine &m) {
    qel::interp::IoParts *io = AttachedIo(m.state);
    if (io == nullptr || !io->graphics) return {};
    const qel::interp::Rect &r = io->graphics->picRect;
    return {r.right - r.left, r.bottom - r.top};
}

// (x, y, polygon): 1 when the point is inside or on the border.
// (start x, start y, end x, end y [, list, count [, optimisation]]): a new
// path block.
void KAvoidPath(Machine &m, const ArgBlock &a) {
    const FaultRoute faults = m.state.errors.Route();
    if (a.Count() == 3) {
        const av::Polygon g = ReadPolygon(m, a.Object(3));
        m.acc = av::PointInPolygon({int16_t(a[1]), int16_t(a[2])}, g.points, faults) ? 1 : 0;
        return;
    }
    std::vector<av::Polygon> polys;
    if (a.Count() >= 5)
        for (uint16_t obj : ListObjects(m, a[5])) polys.push_back(ReadPolygon(m, obj));
    const int opt = a.Count() >= 7 ? int16_t(a[7]) : 1;
    const std::vector<av::Point> path =
        av::GetPath({int16_t(a[1]), int16_t(a[2])}, {int16_t(a[3]), int16_t(a[4])}, polys, opt, PictureArea(m), faults);
    m.acc = NewPointBlock(m, path);
}

// (points, list): a new outline of the union; merged polygons' types are
// written back.
void KMergePoly(Machine &m, const ArgBlock &a) {
    const FaultRoute faults = m.state.errors.Route();
    std::vector<av::Point> base;
    for (uint16_t at = a[1]; base.size() <= av::kMaxMerge; at = uint16_t(at + 4)) {
        const av::Point p = NearPoint(m, at);
        if (p == av::kMarker) break;
        base.push_back(p);
    }
    const std::vector<uint16_t> objs = ListObjects(m, a[2]);
    std::vector<av::Polygon> polys;
    for (uint16_t obj : objs) polys.push_back(ReadPolygon(m, obj));
    std::vector<av::Point> out = av::MergePoly(base, polys, faults);
    MachineObjects o(m);
    for (size_t i = 0; i < objs.size(); ++i) o.Set(objs[i], kSelPolyType, uint16_t(polys[i].type));
    out.push_back(av::kMarker);
    m.acc = NewPointBlock(m, out);
}

constexpr vm::KernelEntry kEntries[] = {
    {"AvoidPath", KAvoidPath},
    {"MergePoly", KMergePoly},
};

}  // namespace

vm::KernelEntries AvoidKernels() { return kEntries; }

}  // namespace qel::interp::kernel
