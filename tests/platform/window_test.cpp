// The window back end on a real (or virtual) display. Skipped when there
// is no display or SDL cannot open a window; ctest also runs it under
// Xvfb when that is installed.
#include <gtest/gtest.h>
#include <png.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "display/sdl_video.h"

namespace qel::display {
namespace {

std::vector<uint8_t> Block() {
    std::vector<uint8_t> b(video::kPaletteBlockBytes, 0);
    for (int i = 0; i < 256; ++i) {
        b[video::kPaletteColoursOffset + 4 * i] = 1;
        b[video::kPaletteIntensityOffset + 2 * i] = 100;
    }
    auto set = [&](int i, uint8_t r, uint8_t g, uint8_t bl) {
        b[video::kPaletteColoursOffset + 4 * i + 1] = r;
        b[video::kPaletteColoursOffset + 4 * i + 2] = g;
        b[video::kPaletteColoursOffset + 4 * i + 3] = bl;
    };
    set(1, 255, 0, 0);
    set(2, 0, 0, 255);
    set(3, 255, 255, 255);
    return b;
}

void Key(SDL_Keycode sym, uint16_t mod) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}

TEST(SdlWindow, ShowsTheFrameAndFeedsKeysAndMouseBack) {
    if (!WindowSupported()) GTEST_SKIP() << "no display";
    input::HostKeyboard keys;
    input::MouseDevice mouse(true, 2);
    mouse.Reset();
    bool quit = false;
    std::string err;
    video::VideoOptions opt;
    opt.scale = 2;
    auto win = SdlVideo::Open(opt, {&keys, &mouse, &quit}, &err);
    if (!win) GTEST_SKIP() << err;

    // A frame: red left half, blue right half, a white square; the cursor.
    std::vector<uint8_t> map(video::kMapBytes);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) map[y * 320 + x] = x < 160 ? 1 : 2;
    for (int y = 90; y < 110; ++y)
        for (int x = 150; x < 170; ++x) map[y * 320 + x] = 3;
    auto pal = Block();
    win->SetPalette(pal.data());
    win->ShowBits(0, 0, 200, 320, map.data(), 1);
    uint8_t *cur = win->CursorBuffer();
    const uint8_t header[10] = {2, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    std::copy(header, header + 10, cur);
    std::fill(cur + 10, cur + 14, 3);
    win->MoveCursor(10, 10);
    win->ShowCursor();

    std::string rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(win->Screenshot(&rgb, &w, &h));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    auto px = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * w + x) * 3;
        return std::vector<int>{static_cast<uint8_t>(rgb[at]), static_cast<uint8_t>(rgb[at + 1]),
                                static_cast<uint8_t>(rgb[at + 2])};
    };
    EXPECT_EQ(px(100, 300), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(px(500, 300), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(px(320, 200), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(px(21, 21), (std::vector<int>{255, 255, 255}));  // the cursor at (10,10), scaled

    // A palette change is shown without new pixels.
    pal[video::kPaletteColoursOffset + 4 * 1 + 2] = 255;
    win->SetPaletteNow(pal.data());
    ASSERT_TRUE(win->Screenshot(&rgb, &w, &h));
    EXPECT_EQ(px(100, 300), (std::vector<int>{255, 255, 0}));

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGB;
    const std::string shot = std::string(QEL_BIN_DIR) + "/../tests/window_screenshot.png";
    EXPECT_TRUE(png_image_write_to_file(&img, shot.c_str(), 0, rgb.data(), 0, nullptr)) << shot;

    // Keys become PC key codes, the pointer goes back to game coordinates.
    Key(SDLK_a, KMOD_NONE);
    Key(SDLK_a, KMOD_LSHIFT);
    Key(SDLK_UP, KMOD_NONE);
    Key(SDLK_c, KMOD_LCTRL);
    Key(SDLK_x, KMOD_LALT);
    Key(SDLK_F1, KMOD_NONE);
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = 101;
    ev.motion.y = 61;
    SDL_PushEvent(&ev);
    ev = SDL_Event{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    ev.button.x = 101;
    ev.button.y = 61;
    SDL_PushEvent(&ev);
    std::vector<std::tuple<int, int, int, int>> handled;
    mouse.SetHandler(0x7F, [&](uint16_t c, uint16_t b, int x, int y) { handled.emplace_back(c, b, x, y); });
    win->PollHost();
    std::vector<uint16_t> codes;
    input::DriverEvent e;
    while (keys.Take(e)) codes.push_back(e.message);
    EXPECT_EQ(codes, (std::vector<uint16_t>{'a', 'A', input::key::kUp, 3, 0x2D00, input::key::kF1}));
    // The display's own pointer may add motion of its own: look for ours.
    bool pressed = false;
    for (auto [c, b, x, y] : handled)
        if (c & input::kRightDown) {
            pressed = true;
            EXPECT_EQ(b, input::kButtonRight);
            EXPECT_EQ(x, 100);  // (101 / 2) in the driver's 640-wide units
            EXPECT_EQ(y, 30);
        }
    EXPECT_TRUE(pressed);
    int sx, sy;
    win->WindowToScreen(639, 399, &sx, &sy);
    EXPECT_EQ(sx, 319);
    EXPECT_EQ(sy, 199);

    ev = SDL_Event{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
    win->PollHost();
    EXPECT_TRUE(quit);
}

TEST(SdlWindow, FourThreeAspectStretchesTheLines) {
    if (!WindowSupported()) GTEST_SKIP() << "no display";
    video::VideoOptions opt;
    opt.scale = 1;
    opt.aspect43 = true;
    std::string err;
    auto win = SdlVideo::Open(opt, {}, &err);
    if (!win) GTEST_SKIP() << err;
    std::string rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(win->Screenshot(&rgb, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    int sx, sy;
    win->WindowToScreen(319, 239, &sx, &sy);
    EXPECT_EQ(sx, 319);
    EXPECT_EQ(sy, 199);
    win->WindowToScreen(0, 120, &sx, &sy);
    EXPECT_EQ(sy, 100);
}

// A joystick that SDL finds moves the host stick: its hat before its
// axes, its first three buttons; unplugged, the stick is let go. The
// device is SDL's virtual joystick, plugged in while the window is open.
TEST(SdlWindow, AJoystickMovesTheHostStick) {
    if (!WindowSupported()) GTEST_SKIP() << "no display";
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");  // the window may not have the focus
    input::HostJoystick stick;
    std::string err;
    auto win = SdlVideo::Open({}, {nullptr, nullptr, nullptr, &stick}, &err);
    if (!win) GTEST_SKIP() << err;
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    if (device < 0) GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
    SDL_Joystick *js = SDL_JoystickOpen(device);
    ASSERT_NE(js, nullptr);
    win->PollHost();  // the window opens the new device

    struct Step {
        const char *what;
        std::function<void()> act;
        input::StickState want;
    } steps[] = {
        {"pushed right", [&] { SDL_JoystickSetVirtualAxis(js, 0, 32767); }, {3, 0}},
        {"and down", [&] { SDL_JoystickSetVirtualAxis(js, 1, 32767); }, {4, 0}},
        {"the hat up wins", [&] { SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_UP); }, {1, 0}},
        {"the second button", [&] { SDL_JoystickSetVirtualButton(js, 1, SDL_PRESSED); }, {1, 2}},
        {"the fourth button is none of the three",
         [&] { SDL_JoystickSetVirtualButton(js, 3, SDL_PRESSED); },
         {1, 2 | 8}},
        {"the hat let go: the axes again", [&] { SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_CENTERED); }, {4, 2 | 8}},
        {"unplugged", [&] { SDL_JoystickDetachVirtual(device); }, {}},
    };
    for (const Step &s : steps) {
        s.act();
        win->PollHost();
        EXPECT_EQ(stick.current(), s.want)
            << s.what << ": " << stick.current().direction << " " << stick.current().buttons;
    }
    SDL_JoystickClose(js);
}

}  // namespace
}  // namespace qel::display
