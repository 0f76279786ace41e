#include "display/drivers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "video/framebuffer.h"
#ifdef QEL_HAVE_SDL
#include "display/sdl_video.h"
#endif

namespace qel::display {

namespace {

std::string Canonical(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (const size_t slash = name.find_last_of("/\\:"); slash != std::string::npos)
    name.erase(0, slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  if (name == "null") return "headless";
  if (name == "sdl") return "window";
  return name;
}

bool DisplayPresent() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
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

std::string DefaultVideoDriverName() { return WindowSupported() ? "window" : "headless"; }

std::unique_ptr<video::VideoDriver> MakeVideoDriver(const std::string& name,
                                                    const video::VideoOptions& options,
                                                    const HostInput& input) {
  const std::string n = Canonical(name);
  if (n == "headless") return std::make_unique<video::FrameBufferVideo>(options);
#ifdef QEL_HAVE_SDL
  if (n == "window") return SdlVideo::Open(options, input, nullptr);
#endif
  return nullptr;
}

}  // namespace qel::display
