// The window back end: the headless frame buffer presented in an SDL2
// window, scaled by a whole factor, with host keys, mouse and game
// controllers or joysticks fed back.
#pragma once

#include <memory>
#include <string>

#include "display/drivers.h"
#include "video/framebuffer.h"

union SDL_Event;

namespace qel::display {

class SdlVideo final : public video::FrameBufferVideo {
public:
    // nullptr (with a reason) when no window can be opened.
    static std::unique_ptr<SdlVideo> Open(const video::VideoOptions &options, const HostInput &input,
                                          std::string *error);
    ~SdlVideo() override;

    void Shake(int times, int direction) override;
    void PollHost() override;
    // Reads back what the window shows, as RGB 8:8:8 rows.
    bool Screenshot(std::string *rgb, int *width, int *height);
    // Maps a window position to the game's 320x200 screen.
    void WindowToScreen(int wx, int wy, int *x, int *y) const;
    int scale() const { return scale_; }

protected:
    void Present(bool now) override;

private:
    SdlVideo(const video::VideoOptions &options, const HostInput &input);
    void Render(int dx, int dy);
    // Game controllers and joysticks: the stick (the d-pad or hat, else
    // the first stick's axes) and the first three buttons (A, B, X on a
    // controller) become the host joystick's state.
    void OpenPad(int device);
    void ClosePad(int id);
    bool PadEvent(const SDL_Event &ev);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    HostInput input_;
    int scale_ = 2;
    int outH_ = 400;
    uint16_t buttons_ = 0;
};

}  // namespace qel::display
