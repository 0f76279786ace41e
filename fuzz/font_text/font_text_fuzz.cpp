// A font resource and a text with control codes: measured, wrapped and
// drawn into a box, in the release and the debug configuration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fixtures/art_context.h"
#include "text/text.h"

using namespace qel::interp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    // Byte 1 is the text length, cut to what follows the two leading bytes: 200 in a 50-byte input
    // gives 48, and the font is then empty.
    const size_t n = std::min<size_t>(data[1], size - 2);
    const std::string text(reinterpret_cast<const char *>(data + 2), n);
    fuzzing::ArtContext c;
    c.resources.data[{kFontResType, 0}] = std::vector<uint8_t>(data + 2 + n, data + size);
    c.resources.data[{kFontResType, 1}] = std::vector<uint8_t>(data + 2 + n, data + size);
    for (bool debug : {false, true}) {
        Text t(c.memory, c.faults, c.graphics, c.resources, debug);
        t.textColors = {1, 2};
        t.textFonts = {0, 1};
        c.graphics.RTextFace(data[0] & 1);
        c.graphics.RPenMode(data[0] & 2 ? 1 : 0);
        // The try is inside the loop, so a fault in the release pass still lets the debug pass
        // run.
        try {
            t.RSetFont(0);
            t.RTextSize(text, 0, static_cast<int8_t>(data[0]));
            // Byte 0 also sets the last box coordinate, 1 to 256, and the fourth argument, -1 to
            // 1: 11 gives 12 and 1.
            const uint16_t list =
                t.RTextBox(text, true, {0, 0, 200, static_cast<int16_t>(data[0] + 1)}, (data[0] >> 2) % 3 - 1, 0);
            if (list != 0) c.memory.DisposePtr(list);
            c.graphics.RMoveTo(300, 195);
            t.DrawString(text);
        } catch (const InterpFault &) {}
    }
    return 0;
}
