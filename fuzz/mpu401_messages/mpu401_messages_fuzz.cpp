// The input is what a MIDI port sends; a 0x00 0x00 0x00 run stands for a
// pause (the port empty, a read timing out). Every list read from it holds
// at most 136 bytes of whole channel messages, 0xFF after them, and the
// reads always come to the end of the input.
#include <cstdint>
#include <cstdlib>

#include "mpu401/mpu401.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel::mpu401;
    ScriptedPort port;
    MessageReader reader(port);
    size_t at = 0, lists = 0;
    auto check = [](const MessageList &l) {
        if (l.length > kListSize) std::abort();
        for (size_t i = l.length; i < kListSize; ++i)
            if (l.bytes[i] != 0xFF) std::abort();
        for (size_t i = 0; i < l.length;) {
            const uint8_t s = l.bytes[i];
            if (s < 0x80 || s >= 0xF0) std::abort();
            const size_t n = size_t(DataBytesOf(s));
            if (i + 1 + n > l.length) std::abort();
            for (size_t d = 1; d <= n; ++d)
                if (l.bytes[i + d] & 0x80) std::abort();
            i += 1 + n;
        }
    };
    while (at < size) {
        size_t end = at;
        while (end < size && !(end + 2 < size && data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 0)) ++end;
        port.input.insert(port.input.end(), data + at, data + end);
        at = end < size ? end + 3 : end;
        do {
            check(reader.Read());
            if (++lists > 4 * size + 4) std::abort();  // every read makes progress
        } while (!port.input.empty());
    }
    return 0;
}
