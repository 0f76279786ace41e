#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::input::ScriptedInput s;
    std::string err;
    if (s.Parse(std::string_view(reinterpret_cast<const char *>(data), size), &err)) {
        qel::input::HostKeyboard kbd;
        qel::input::MouseDevice mouse;
        mouse.Reset();
        s.Apply(UINT32_MAX, kbd, mouse);
    }
    return 0;
}
