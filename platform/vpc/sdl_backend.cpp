// The window back end: the composed frame shown in the SDL2 window of
// platform/display, scaled, the colour registers converted when a frame is
// presented; host keys go into the BIOS keyboard buffer and the pointer,
// mapped to the mouse driver's coordinates, into the mouse driver.
#include <SDL.h>

#include "display/drivers.h"
#include "display/sdl_video.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "video/video_driver.h"
#include "vpc/vpc.h"

namespace qel::vpc {

namespace {

// Scan codes of the keys that have a character, so that the buffer holds
// whole (scan << 8) | ascii words as a BIOS would.
uint8_t ScanOf(uint8_t ascii) {
    // Each row lists keys whose scan codes run on from the matching entry of firsts: 'd' is index
    // 2 of the third row, so 0x1E + 2 = 0x20.
    static const char *rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    static const uint8_t firsts[] = {0x02, 0x10, 0x1E, 0x2C};
    switch (ascii) {
        case 8: return 0x0E;
        case 9: return 0x0F;
        case 13: return 0x1C;
        case 27: return 0x01;
        case ' ': return 0x39;
        default: break;
    }
    // The switch has already taken 8, 9, 13 and 27, so Ctrl+H gets the scan code of Backspace.
    // Ctrl+C (3) becomes 'c' and gives 0x2C + 2 = 0x2E.
    if (ascii >= 1 && ascii <= 26) ascii = static_cast<uint8_t>('a' + ascii - 1);  // Ctrl+letter
    const char lower = static_cast<char>(ascii >= 'A' && ascii <= 'Z' ? ascii - 'A' + 'a' : ascii);
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i] != 0; ++i)
            if (rows[r][i] == lower) return static_cast<uint8_t>(firsts[r] + i);
    return 0;
}

class WindowBackend final : public Backend {
public:
    bool Open(int scale, std::string *error) {
        video::VideoOptions opt;
        opt.scale = scale;
        // The handler just stores the latest state for Poll to pass on, so several moves between
        // two polls become one update. It captures this, so the object must stay at its address.
        mouse_.SetHandler(0x7F, [this](uint16_t, uint16_t buttons, int x, int y) {
            x_ = x;
            y_ = y;
            buttons_ = buttons;
            moved_ = true;
        });
        win_ = display::SdlVideo::Open(opt, {&keys_, &mouse_, &quit_}, error);
        return win_ != nullptr;
    }

    bool Poll(Machine &m) override {
        if (win_ == nullptr) return false;
        // Reads the window's events, so it has to run before the key queue and moved_ are looked
        // at.
        win_->PollHost();
        bool any = false;
        m.keyboard.SetShift(static_cast<uint8_t>(keys_.modifiers() & 0x0F));
        input::DriverEvent e;
        while (keys_.Take(e)) {
            const uint16_t code = e.message;
            // 'a' (0x61) becomes 0x1E61. A code of 0x100 or more, such as 0x3B00, keeps its high
            // byte and gets a character byte of 0.
            const uint16_t word = code < 0x100 ? static_cast<uint16_t>((ScanOf(static_cast<uint8_t>(code)) << 8) | code)
                                               : static_cast<uint16_t>(code & 0xFF00);
            m.keyboard.Push(word);
            any = true;
        }
        if (moved_) {
            moved_ = false;
            // Multiplied before dividing, since xRange / kScreenWidth in integers would lose any
            // fraction; y goes through unscaled.
            m.mouse.HostUpdate(x_ * m.mouse.xRange() / kScreenWidth, y_, buttons_ & 3);
            any = true;
        }
        return any;
    }

    void Present(Machine &m, const uint8_t *frame) override {
        if (win_ == nullptr) return;
        uint8_t rgb[768];
        m.Colours(rgb);
        // The 4-byte colour entries start at 260 and end at 1283, right before the 2-byte
        // intensities at 1284. The zero fill supplies the second byte of each intensity.
        std::vector<uint8_t> block(video::kPaletteBlockBytes, 0);
        for (int i = 0; i < 256; ++i) {
            uint8_t *e = block.data() + video::kPaletteColoursOffset + 4 * i;
            e[0] = 1;
            e[1] = rgb[3 * i];
            e[2] = rgb[3 * i + 1];
            e[3] = rgb[3 * i + 2];
            block[static_cast<size_t>(video::kPaletteIntensityOffset + 2 * i)] = 100;
        }
        // The palette is shown at the next present, so it is set before ShowBits to have the frame
        // appear in its own colours.
        win_->SetPalette(block.data());
        win_->ShowBits(0, 0, kScreenHeight, kScreenWidth, frame, 1);
    }

    // Afterwards Poll and Screenshot return false and Present does nothing.
    void Restore() override { win_.reset(); }
    bool Virtual() const override { return false; }
    void Sleep(int ms) override {
        // With a null event SDL leaves the event in its queue, so input ends the wait early and
        // the next Poll can still read it.
        if (ms > 0) SDL_WaitEventTimeout(nullptr, ms);
    }
    bool Screenshot(std::string *rgb, int *width, int *height) override {
        return win_ != nullptr && win_->Screenshot(rgb, width, height);
    }

private:
    std::unique_ptr<display::SdlVideo> win_;
    input::HostKeyboard keys_;
    input::MouseDevice mouse_{true, 1};
    bool quit_ = false;
    bool moved_ = false;
    int x_ = 0, y_ = 0;
    uint16_t buttons_ = 0;
};

}  // namespace

std::unique_ptr<Backend> OpenWindowBackend(int scale, std::string *error) {
    if (!display::WindowSupported()) {
        if (error != nullptr) *error = "no display";
        return nullptr;
    }
    auto b = std::make_unique<WindowBackend>();
    if (!b->Open(scale, error)) return nullptr;
    return b;
}

bool WindowBackendBuilt() { return true; }

}  // namespace qel::vpc
