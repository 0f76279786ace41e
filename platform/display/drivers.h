// The video driver modules the configuration's `videodrv` can name.
#pragma once

#include <memory>
#include <string>

#include "input/joystick.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "video/video_driver.h"

namespace qel::display {

struct HostInput {
    input::HostKeyboard *keyboard = nullptr;
    input::MouseDevice *mouse = nullptr;
    bool *quitRequested = nullptr;            // set when the window is closed
    input::HostJoystick *joystick = nullptr;  // game controllers and joysticks
};

// "headless" (also "null"), "window" (also "sdl"); nullptr for an unknown
// name or when a window cannot be opened. Names are case-insensitive and
// may carry a file extension (".drv").
std::unique_ptr<video::VideoDriver> MakeVideoDriver(const std::string &name, const video::VideoOptions &options,
                                                    const HostInput &input);
// "window" when a display is present and a window can be opened, else
// "headless".
std::string DefaultVideoDriverName();
bool WindowSupported();
// Whether a name (path and extension ignored) names one of the modules.
bool IsModuleName(const std::string &name);

}  // namespace qel::display
