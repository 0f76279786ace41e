/*
 * Parses any bytes as an input script; one that parses is applied to a keyboard, mouse and stick,
 * and the stick is then polled through its driver.
 */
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
        qel::input::HostJoystick stick;
        mouse.Reset();
        s.Apply(UINT32_MAX, kbd, mouse, &stick);
        qel::input::StickJoystick driver(stick);
        driver.Init();
        driver.Setting(2);
        qel::input::DriverEvent e;
        // Four polls for each place in the stick queue, so polling goes on past a full one.
        for (uint32_t t = 0; t < 4 * qel::input::kStickQueue; ++t) driver.Poll(t, e);
    }
    return 0;
}
