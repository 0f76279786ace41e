// A picture resource drawn into the picture window, plain and mirrored:
// its header, bands, background cel, palette and vector stream.
#include <cstddef>
#include <cstdint>

#include "fixtures/art_context.h"
#include "picture/picture.h"
#include "view/view.h"

using namespace qel::interp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    fuzzing::ArtContext c;
    Views views(c.faults, c.graphics, c.resources, &c.palettes);
    Pictures pictures(c.memory, c.faults, c.graphics, views, c.palettes, c.resources, c.pump);
    std::vector<uint8_t> pic(data + 1, data + size);
    const uint16_t port = c.graphics.NewPort();
    c.graphics.RSetPort(port);
    c.graphics.Current().setOrigin({10, 0});
    c.graphics.Current().setRect({0, 0, 190, 320});
    try {
        pictures.DrawPic(pic, data[0] & 1, data[0] & 2 ? 0x4000 : 0);
    } catch (const InterpFault &) {}
    return 0;
}
