// A view resource drawn plain, mirrored, scaled and clipped, and its cels
// expanded and queried. Bad data must end in a fatal error, never outside
// the maps.
#include <cstddef>
#include <cstdint>

#include "fixtures/art_context.h"
#include "view/view.h"

using namespace qel::interp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    fuzzing::ArtContext c;
    Views views(c.faults, c.graphics, c.resources, &c.palettes);
    c.resources.data[{kViewResType, 1}] = std::vector<uint8_t>(data + 4, data + size);
    const int loop = data[0] & 7, cel = data[1] & 7, priority = static_cast<int8_t>(data[2]);
    const int flags = data[3];
    // Ports reaching past the screen's columns, and the picture window.
    PortRef p = c.graphics.Current();
    p.setRect(flags & 1 ? Rect{0, -50, 200, 400} : Rect{10, 0, 200, 320});
    p.setOrigin({0, static_cast<int16_t>(flags & 2 ? -30 : 0)});
    try {
        views.DrawCel(1, loop, cel,
                      {static_cast<int16_t>((flags >> 2) * 3 - 40), static_cast<int16_t>(data[1] * 2 - 60)}, priority);
        views.ScaleDrawCel(1, loop, cel, {5, 5}, priority, 1 + data[2], 1 + (data[0] ^ data[3]));
        views.RIsItSkip(1, loop, cel, data[2] & 15, data[3] & 15);
        views.GetCelRect(1, loop, cel, 160, 100, 0);
        views.ExpandCel(1, loop, cel);
        views.AssertViewPalette(1, true);
    } catch (const InterpFault &) {}
    return 0;
}
