/*
 * Turns a configured module name into a video driver. Canonical reduces every name first, so
 * IsModuleName and MakeVideoDriver accept the same spellings. A window also needs SDL in the build
 * and a display named in the environment.
 */
#include "display/drivers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "video/framebuffer.h"
#ifdef QEL_HAVE_SDL
#include "display/sdl_video.h"
#endif

namespace qel::display {

namespace {

// The module a name stands for: "headless", "window" or what was given.
std::string_view Canonical(const std::string &name, std::string &out) {
    // "C:\DRV\SDL.DRV" starts after the last separator and stops at the last dot, giving "sdl" and
    // so "window".
    size_t start = name.find_last_of("/\\:");
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = name.rfind('.');
    // A dot before the last separator belongs to a folder, as in "a.b/sdl", and is no extension.
    if (end == std::string::npos || end < start) end = name.size();
    out.clear();
    for (size_t i = start; i < end; ++i)
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))));
    if (out == "null") return "headless";
    if (out == "sdl") return "window";
    // This view points into out, so the caller's buffer must outlive it.
    return out;
}

bool DisplayPresent() {
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != 0) || (w != nullptr && *w != 0);
}

}  // namespace

bool WindowSupported() {
#ifdef QEL_HAVE_SDL
    return DisplayPresent();
#else
    return false;
#endif
}

// "window" is a module name even in a build without SDL, where MakeVideoDriver returns nullptr for
// it.
bool IsModuleName(const std::string &name) {
    std::string buffer;
    const std::string_view n = Canonical(name, buffer);
    return n == "headless" || n == "window";
}

std::string DefaultVideoDriverName() { return WindowSupported() ? "window" : "headless"; }

std::unique_ptr<video::VideoDriver> MakeVideoDriver(const std::string &name, const video::VideoOptions &options,
                                                    const HostInput &input) {
    std::string buffer;
    const std::string_view n = Canonical(name, buffer);
    if (n == "headless") return std::make_unique<video::FrameBufferVideo>(options);
#ifdef QEL_HAVE_SDL
    // A window needs a display; SDL's off-screen stand-ins do not count.
    if (n == "window") return DisplayPresent() ? SdlVideo::Open(options, input, nullptr) : nullptr;
#endif
    return nullptr;
}

}  // namespace qel::display
