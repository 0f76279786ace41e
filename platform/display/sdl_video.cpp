/*
 * Shows the composed 320x200 frame in an SDL window and feeds host input back to the game's
 * devices. Open builds the window and finds the pads; after that PollHost must be called
 * regularly, since it both drains the SDL events and draws frames that Present only marked as
 * dirty. Render does the drawing for all paths, going from palette indices to ARGB to a scaled
 * texture. Key, mouse and pad events are translated here and handed to the devices in HostInput,
 * each of which may be null.
 */
#include "display/sdl_video.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace qel::display {

namespace {

// BIOS scan codes of the letters, for Alt+letter.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The two strings run in parallel and follow the US layout: '1' is at index 1 in the first, and
// index 1 of the second is '!'. strchr also finds the terminator, hence the test for 0.
char Shifted(char c) {
    static const char *from = "`1234567890-=[]\\;',./";
    static const char *to = "~!@#$%^&*()_+{}|:\"<>?";
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (const char *p = std::strchr(from, c); p != nullptr && c != 0) return to[p - from];
    return c;
}

// Keeps the two Shift keys apart but merges left and right Ctrl, and left and right Alt. Lock
// states are dropped, so Caps Lock does not change letters.
uint16_t Modifiers(SDL_Keymod m) {
    uint16_t out = 0;
    if (m & KMOD_RSHIFT) out |= input::kModRightShift;
    if (m & KMOD_LSHIFT) out |= input::kModLeftShift;
    if (m & KMOD_CTRL) out |= input::kModCtrl;
    if (m & KMOD_ALT) out |= input::kModAlt;
    return out;
}

// The PC key code of a host key, 0 for keys the game never sees.
uint16_t KeyCode(SDL_Keycode sym, uint16_t mods) {
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return input::key::kEnter;
        case SDLK_ESCAPE: return input::key::kEsc;
        case SDLK_BACKSPACE: return input::key::kBackspace;
        case SDLK_TAB: return input::key::kTab;
        case SDLK_UP:
        case SDLK_KP_8: return input::key::kUp;
        case SDLK_DOWN:
        case SDLK_KP_2: return input::key::kDown;
        case SDLK_LEFT:
        case SDLK_KP_4: return input::key::kLeft;
        case SDLK_RIGHT:
        case SDLK_KP_6: return input::key::kRight;
        case SDLK_HOME:
        case SDLK_KP_7: return input::key::kHome;
        case SDLK_END:
        case SDLK_KP_1: return input::key::kEnd;
        case SDLK_PAGEUP:
        case SDLK_KP_9: return input::key::kPageUp;
        case SDLK_PAGEDOWN:
        case SDLK_KP_3: return input::key::kPageDown;
        case SDLK_KP_5: return input::key::kCentre;
        case SDLK_INSERT: return input::key::kInsert;
        case SDLK_DELETE: return input::key::kDelete;
        default: break;
    }
    // Codes without a character carry the scan code in the high byte, so each further function key
    // adds 0x100: F3 is kF1 + 0x200.
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return static_cast<uint16_t>(input::key::kF1 + ((sym - SDLK_F1) << 8));
    // SDL names a key by its unshifted symbol, so only printable ASCII passes here and Shift is
    // applied further down.
    if (sym < 32 || sym > 126) return 0;
    const char c = static_cast<char>(sym);
    if (c >= 'a' && c <= 'z') {
        // Alt is tested before Ctrl and wins when both are held. Alt+A gives 0x1E00, a scan code
        // with no character; Ctrl+C gives 3.
        if (mods & input::kModAlt) return static_cast<uint16_t>(kLetterScan[c - 'a'] << 8);
        if (mods & input::kModCtrl) return static_cast<uint16_t>(c - 'a' + 1);
    }
    if (mods & (input::kModLeftShift | input::kModRightShift)) return static_cast<uint8_t>(Shifted(c));
    return static_cast<uint8_t>(c);
}

// One game controller or joystick the window reads.
struct Pad {
    // For a controller both pointers are set, but the joystick then belongs to the controller and
    // must not be closed by itself.
    SDL_GameController *controller = nullptr;                    // when SDL knows its layout
    SDL_Joystick *joystick = nullptr;                            // otherwise
    int x = 0, y = 0;                                            // the first stick's axes
    bool up = false, right = false, down = false, left = false;  // d-pad or hat
    uint16_t buttons = 0;
    // The axes are consulted only when PadDirection returns 0 for the d-pad or hat, so a held
    // d-pad overrides the stick.
    input::StickState State() const {
        const int pad = input::PadDirection(up, right, down, left);
        return {pad != 0 ? pad : input::StickDirection(x, y), buttons};
    }
};

}  // namespace

// Holds the SDL handles and the pixel buffers, so that the header needs no SDL include.
struct SdlVideo::Impl {
    std::map<SDL_JoystickID, Pad> pads;
    bool padsUp = false;  // the controller subsystem was started here
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::vector<uint8_t> indices = std::vector<uint8_t>(video::kMapBytes);
    std::vector<uint32_t> argb = std::vector<uint32_t>(video::kMapBytes);
    // A frame or window change not yet drawn. Render clears it.
    bool dirty = true;
    uint32_t lastRender = 0;
};

SdlVideo::SdlVideo(const video::VideoOptions &options, const HostInput &input)
    : FrameBufferVideo(options), input_(input) {}

// Each step needs the one before it: display, window, renderer, texture, then pads. A failure up
// to the texture returns nullptr, while a pad that cannot be opened is simply skipped.
std::unique_ptr<SdlVideo> SdlVideo::Open(const video::VideoOptions &options, const HostInput &input,
                                         std::string *error) {
    // The error text is taken before the half-built object is destroyed, so it describes the call
    // that failed and not the clean-up.
    auto fail = [&](const char *what) -> std::unique_ptr<SdlVideo> {
        if (error != nullptr) *error = std::string(what) + ": " + SDL_GetError();
        return nullptr;
    };
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail("cannot start the display");
    // The constructor is private, so make_unique cannot be used. From here on an early return runs
    // the destructor, which releases whatever was already created.
    std::unique_ptr<SdlVideo> v(new SdlVideo(options, input));
    v->impl_ = std::make_unique<Impl>();
    int scale = options.scale;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, 640, 480};
        SDL_GetDisplayUsableBounds(0, &usable);
        // Takes the largest whole factor that fits, less one to leave room around the window,
        // within 1 to 4. With 1920x1080 usable and aspect43 set: min(6, 4) - 1 = 3. If the bounds
        // query fails, the preset 640x480 gives 1.
        scale = std::max(1, std::min(usable.w / 320, usable.h / (options.aspect43 ? 240 : 200)) - 1);
        scale = std::min(scale, 4);
    }
    v->scale_ = scale;
    // With aspect43 the 200 lines are stretched to the height of 240, so scale 2 gives 640x480
    // instead of 640x400.
    v->outH_ = options.aspect43 ? 240 * scale : 200 * scale;
    Impl &im = *v->impl_;
    im.window = SDL_CreateWindow("qel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, v->outH_, 0);
    if (im.window == nullptr) return fail("cannot open a window");
    im.renderer = SDL_CreateRenderer(im.window, -1, SDL_RENDERER_SOFTWARE);
    if (im.renderer == nullptr) return fail("cannot draw in the window");
    im.texture = SDL_CreateTexture(im.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, video::kWidth,
                                   video::kHeight);
    if (im.texture == nullptr) return fail("cannot make the screen texture");
    SDL_ShowCursor(SDL_DISABLE);
    // Game controllers and joysticks: without them (or their subsystem) the
    // game has no stick, and nothing else changes.
    if (input.joystick != nullptr && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) == 0) {
        // Tells the destructor to stop these subsystems again.
        im.padsUp = true;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) v->OpenPad(i);
    }
    v->Render(0, 0);
    return v;
}

// The argument is an index into SDL's present device list, which shifts as devices come and go.
// The map is keyed by the instance ID instead, which stays the same while the device is connected
// and is what later events carry.
void SdlVideo::OpenPad(int device) {
    Pad pad;
    if (SDL_IsGameController(device)) {
        pad.controller = SDL_GameControllerOpen(device);
        if (pad.controller == nullptr) return;
        pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
    } else {
        pad.joystick = SDL_JoystickOpen(device);
        if (pad.joystick == nullptr) return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad.joystick);
    // SDL counts the opens of a device, so closing the second handle leaves the first one working.
    if (impl_->pads.count(id) != 0) {
        // Opened already (a device announced twice): give back this handle.
        if (pad.controller != nullptr)
            SDL_GameControllerClose(pad.controller);
        else
            SDL_JoystickClose(pad.joystick);
        return;
    }
    impl_->pads[id] = pad;
}

// Takes an instance ID, not a device index. A controller's removal is announced as a joystick
// event and as a controller event; the second finds no entry and does nothing.
void SdlVideo::ClosePad(int id) {
    auto it = impl_->pads.find(id);
    if (it == impl_->pads.end()) return;
    if (it->second.controller != nullptr)
        SDL_GameControllerClose(it->second.controller);
    else
        SDL_JoystickClose(it->second.joystick);
    impl_->pads.erase(it);
    // A stick that goes away is let go.
    if (input_.joystick != nullptr) input_.joystick->Set({});
}

// Returns true for every pad event, including those it ignores, and false only for other event
// types. Changes are collected in the Pad first and then passed on as one complete state.
bool SdlVideo::PadEvent(const SDL_Event &ev) {
    // A controller reports each action twice, as a controller event and as a raw joystick event.
    // The flag must match how the pad was opened, so pressing A once is taken from the controller
    // event only.
    auto pad = [&](SDL_JoystickID id, bool controller) -> Pad * {
        auto it = impl_->pads.find(id);
        if (it == impl_->pads.end() || (it->second.controller != nullptr) != controller) return nullptr;
        return &it->second;
    };
    // Button 2 gives 4. Numbers from 16 up do not fit the mask and give 0, which changes nothing
    // when set or cleared.
    auto bit = [](int button) { return static_cast<uint16_t>(button < 16 ? 1u << button : 0u); };
    Pad *p = nullptr;
    switch (ev.type) {
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_JOYDEVICEADDED:
            // For added devices "which" is a device index, for removed ones an instance ID,
            // matching what OpenPad and ClosePad expect.
            OpenPad(ev.type == SDL_JOYDEVICEADDED ? ev.jdevice.which : ev.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_JOYDEVICEREMOVED:
            ClosePad(ev.type == SDL_JOYDEVICEREMOVED ? ev.jdevice.which : ev.cdevice.which);
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if ((p = pad(ev.caxis.which, true)) == nullptr) return true;
            if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) p->x = ev.caxis.value;
            if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) p->y = ev.caxis.value;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            if ((p = pad(ev.cbutton.which, true)) == nullptr) return true;
            const bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
            switch (ev.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_DPAD_UP: p->up = down; break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: p->right = down; break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN: p->down = down; break;
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: p->left = down; break;
                default: {
                    // A, B, X: the first, second and third buttons.
                    const int n = ev.cbutton.button == SDL_CONTROLLER_BUTTON_A   ? 0
                                  : ev.cbutton.button == SDL_CONTROLLER_BUTTON_B ? 1
                                  : ev.cbutton.button == SDL_CONTROLLER_BUTTON_X ? 2
                                                                                 : 16;
                    // Buttons other than A, B and X arrive here as 16, so bit() yields 0 and the
                    // mask stays as it is.
                    p->buttons = down ? uint16_t(p->buttons | bit(n)) : uint16_t(p->buttons & ~bit(n));
                    break;
                }
            }
            break;
        }
        case SDL_JOYAXISMOTION:
            if ((p = pad(ev.jaxis.which, false)) == nullptr) return true;
            if (ev.jaxis.axis == 0) p->x = ev.jaxis.value;
            if (ev.jaxis.axis == 1) p->y = ev.jaxis.value;
            break;
        case SDL_JOYHATMOTION:
            // Only the first hat is used. Its value holds all directions at once, so a diagonal
            // sets two flags and centring clears all four.
            if ((p = pad(ev.jhat.which, false)) == nullptr || ev.jhat.hat != 0) return true;
            p->up = (ev.jhat.value & SDL_HAT_UP) != 0;
            p->right = (ev.jhat.value & SDL_HAT_RIGHT) != 0;
            p->down = (ev.jhat.value & SDL_HAT_DOWN) != 0;
            p->left = (ev.jhat.value & SDL_HAT_LEFT) != 0;
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if ((p = pad(ev.jbutton.which, false)) == nullptr) return true;
            // Raw joystick buttons keep their own numbers, 0 to 15.
            p->buttons = ev.type == SDL_JOYBUTTONDOWN ? uint16_t(p->buttons | bit(ev.jbutton.button))
                                                      : uint16_t(p->buttons & ~bit(ev.jbutton.button));
            break;
        default: return false;
    }
    // All pads feed the same host joystick, so the pad that reported last decides its state.
    if (input_.joystick != nullptr) input_.joystick->Set(p->State());
    return true;
}

// Order matters: pads are closed while their subsystem still runs, and the texture goes before its
// renderer, the renderer before its window, and the video subsystem last.
SdlVideo::~SdlVideo() {
    if (!impl_) return;
    for (auto &[id, pad] : impl_->pads) {
        if (pad.controller != nullptr)
            SDL_GameControllerClose(pad.controller);
        else
            SDL_JoystickClose(pad.joystick);
    }
    impl_->pads.clear();
    if (impl_->padsUp) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Draws the current frame at once. The offsets are in game pixels and are multiplied by the scale;
// (0, 0) is the normal position.
void SdlVideo::Render(int dx, int dy) {
    Impl &im = *impl_;
    Compose(im.indices.data());
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
        const auto &c = colours_[i];
        // Packs an opaque ARGB value: r=1, g=2, b=3 becomes 0xFF010203.
        lut[i] = 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    }
    for (int i = 0; i < video::kMapBytes; ++i) im.argb[i] = lut[im.indices[i]];
    SDL_UpdateTexture(im.texture, nullptr, im.argb.data(), video::kWidth * 4);
    // A shifted picture leaves a strip uncovered, which this clears to black.
    SDL_SetRenderDrawColor(im.renderer, 0, 0, 0, 255);
    SDL_RenderClear(im.renderer);
    SDL_Rect dst{dx * scale_, dy * scale_, 320 * scale_, outH_};
    SDL_RenderCopy(im.renderer, im.texture, nullptr, &dst);
    SDL_RenderPresent(im.renderer);
    im.dirty = false;
    im.lastRender = SDL_GetTicks();
}

// Without now the frame is only marked, so several calls between two polls cost one drawing in
// PollHost.
void SdlVideo::Present(bool now) {
    ++presents_;
    impl_->dirty = true;
    if (now) Render(0, 0);
}

// Blocks the caller and polls no events meanwhile. Each swing waits 17 ms displaced and 17 ms back
// in place, so times = 5 takes at least 170 ms.
void SdlVideo::Shake(int times, int direction) {
    FrameBufferVideo::Shake(times, direction);
    // Bit 1 of direction moves the picture sideways and bit 0 downwards; 3 does both.
    const int dx = (direction & 2) ? 4 : 0, dy = (direction & 1) ? 4 : 0;
    for (int i = 0; i < times; ++i) {
        Render(dx, dy);
        SDL_Delay(17);
        Render(0, 0);
        SDL_Delay(17);
    }
}

void SdlVideo::WindowToScreen(int wx, int wy, int *x, int *y) const {
    *x = std::clamp(wx / scale_, 0, 319);
    *y = std::clamp(static_cast<int>(static_cast<int64_t>(wy) * 200 / outH_), 0, 199);
}

void SdlVideo::PollHost() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT:
                if (input_.quitRequested != nullptr) *input_.quitRequested = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const uint16_t mods = Modifiers(static_cast<SDL_Keymod>(ev.key.keysym.mod));
                if (input_.keyboard == nullptr) break;
                // Done for releases too, so that letting go of Shift is noticed. Only key-down
                // events, including the host's auto-repeat, produce a key press.
                input_.keyboard->SetModifiers(mods);
                if (ev.type == SDL_KEYDOWN) {
                    const uint16_t code = KeyCode(ev.key.keysym.sym, mods);
                    if (code != 0) input_.keyboard->Press(code, 0);
                }
                break;
            }
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int wx = 0, wy = 0;
                if (ev.type == SDL_MOUSEMOTION) {
                    wx = ev.motion.x;
                    wy = ev.motion.y;
                } else {
                    wx = ev.button.x;
                    wy = ev.button.y;
                    // Other mouse buttons give 0 and leave buttons_ unchanged.
                    uint16_t bit = ev.button.button == SDL_BUTTON_LEFT     ? input::kButtonLeft
                                   : ev.button.button == SDL_BUTTON_RIGHT  ? input::kButtonRight
                                   : ev.button.button == SDL_BUTTON_MIDDLE ? input::kButtonMiddle
                                                                           : 0;
                    if (ev.type == SDL_MOUSEBUTTONDOWN)
                        buttons_ |= bit;
                    else
                        buttons_ &= static_cast<uint16_t>(~bit);
                }
                int x = 0, y = 0;
                WindowToScreen(wx, wy, &x, &y);
                // buttons_ persists between events, so a motion event still reports the buttons
                // held during a drag.
                if (input_.mouse != nullptr) input_.mouse->HostUpdate(x, y, buttons_);
                break;
            }
            // The window may have been uncovered or restored, so it is drawn again.
            case SDL_WINDOWEVENT: impl_->dirty = true; break;
            default: PadEvent(ev); break;
        }
    }
    // Limits drawing to one frame per 16 ms; a frame that comes too early stays dirty for a later
    // poll. The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF8 to 8
    // is 16.
    if (impl_->dirty && SDL_GetTicks() - impl_->lastRender >= 16) Render(0, 0);
}

// Draws first, so a frame still marked dirty is included. The size is the scaled output, with
// three bytes a pixel and no row padding: 640x480 gives 921600 bytes. On failure the three results
// are left untouched.
bool SdlVideo::Screenshot(std::string *rgb, int *width, int *height) {
    Render(0, 0);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGB24, px.data(), w * 3) != 0) return false;
    rgb->assign(px.begin(), px.end());
    *width = w;
    *height = h;
    return true;
}

}  // namespace qel::display
