// Movie frames: an 8-byte frame description (x, y, width, height as
// bytes scaled to the screen, the coding, the colour-stream offset) and
// the rest as the frame's data, drawn into a page. No input may write
// outside the page or read outside the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    qel::video::FrameCel cel;
    cel.x = data[0] * 2 - 16;
    cel.y = data[1] - 8;
    cel.width = data[2] * 2;
    cel.height = data[3];
    static const uint8_t kTypes[] = {0, 10, 11, 12};
    cel.type = kTypes[data[4] & 3];
    cel.colours = size_t(data[5] | data[6] << 8);
    cel.page = uint16_t(data[7] & 3) * qel::video::kPageStride;
    std::vector<uint8_t> body(data + 8, data + size);  // exactly the bytes there are
    cel.data = body.data();
    cel.size = body.size();
    std::vector<uint8_t> page(qel::video::kMapBytes, 0);
    qel::video::UnpackFrameCel(cel, page.data());
    return 0;
}
