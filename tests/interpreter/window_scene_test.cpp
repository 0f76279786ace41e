// The interpreter's drawing and input parts over the window back end: the
// window shows what the frame buffer holds, and host keys and clicks reach
// GetEvent. Skipped without a display; ctest runs it under Xvfb.
#include <gtest/gtest.h>
#include <png.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "dialog/dialog.h"
#include "display/sdl_video.h"
#include "event/events.h"
#include "fixtures/art_fixture.h"
#include "graphics/graphics.h"
#include "links/test_memory.h"
#include "palette/palette.h"
#include "text/text.h"
#include "timer/pump.h"
#include "view/view.h"
#include "window/window.h"

namespace qel::interp {
namespace {

using V = std::vector<int16_t>;

TEST(WindowScene, ShowsTheFrameAndReactsToKeysAndMouse) {
    if (!display::WindowSupported()) GTEST_SKIP() << "no display";
    timer::TimerChip chip;
    chip.SetTimerInt();
    timer::VirtualTimeSource clock;
    timer::Pump pump(chip, clock);
    input::HostKeyboard host;
    input::QueueKeyboard keyboard(host);
    input::MouseDevice mouse(true, 2);
    FaultRoute faults;
    SimpleMemory memory;
    MapResources resources;
    MapObjects objects;
    video::VideoOptions opt;
    opt.scale = 2;
    std::string err;
    auto win = display::SdlVideo::Open(opt, {&host, &mouse, nullptr}, &err);
    if (!win) GTEST_SKIP() << err;
    Events events(pump, &keyboard, nullptr, &mouse, faults);
    Graphics graphics(memory, faults, &events);
    Palettes palettes(memory, faults, graphics, events, pump, resources);
    pump.SetHostPoll([&] { win->PollHost(); });
    events.moveCursor = [&](int x, int y) { win->MoveCursor(x, y); };
    events.InitEvent(16);
    events.InstallMouse();
    ASSERT_TRUE(graphics.CInitGraph(win.get(), chip.tickCounter()));
    std::vector<uint8_t> pal(37, 0);
    pal[10] = 1;
    pal[25] = 1;
    pal[29] = 4;
    pal[31] = 1;
    pal[32] = 1;
    for (uint8_t c : {200, 30, 30, 30, 200, 30, 30, 30, 200, 250, 250, 0}) pal.push_back(c);
    resources.data[{kPaletteResType, 999}] = pal;
    palettes.InitPalette();

    // The scene: a port with a filled rectangle, a frame, a line, an
    // inverted strip, clipped at the port's and the screen's edges.
    const uint16_t port = graphics.NewPort();
    graphics.RSetPort(port);
    graphics.RSetOrigin(250, 20);
    graphics.Current().setRect({0, 0, 150, 120});
    graphics.KGraph(V{11, 0, 0, 150, 120, 1, 1, 0, 0}, 0);
    graphics.PenColor(2);
    graphics.RBackColor(1);
    graphics.RFrameRect({5, 5, 60, 60});
    graphics.KGraph(V{4, 0, 0, 149, 119, 3, -1, -1}, 0);
    graphics.RInvertRect({100, 0, 110, 200});
    graphics.KGraph(V{12, 0, 0, 150, 120, 1}, 0);

    std::string rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(win->Screenshot(&rgb, &w, &h));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    std::vector<uint8_t> shown(video::kMapBytes);
    win->Compose(shown.data());
    int mismatches = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const auto &c = win->colours()[shown[y * 320 + x]];
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t at = (static_cast<size_t>(2 * y + dy) * w + 2 * x + dx) * 3;
                    mismatches += static_cast<uint8_t>(rgb[at]) != c.r || static_cast<uint8_t>(rgb[at + 1]) != c.g ||
                                  static_cast<uint8_t>(rgb[at + 2]) != c.b;
                }
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(shown[25 * 320 + 255], 2);  // the frame's top edge at (255, 25)
    EXPECT_EQ(shown[20 * 320 + 250], 3);  // the line starts at the port's origin...
    int lineAtEdge = 0;                   // ...and is cut at the screen's right edge
    for (int y = 0; y < 200; ++y) lineAtEdge += shown[y * 320 + 319] == 3;
    EXPECT_EQ(lineAtEdge, 2);

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGB;
    const std::string shot = std::string(QEL_BIN_DIR) + "/../tests/window_scene.png";
    EXPECT_TRUE(png_image_write_to_file(&img, shot.c_str(), 0, rgb.data(), 0, nullptr)) << shot;

    // Keys and a click on the host reach the script's event calls.
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_q;
    SDL_PushEvent(&ev);
    ev = SDL_Event{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = 200;
    ev.button.y = 100;
    SDL_PushEvent(&ev);
    std::vector<uint16_t> types, messages;
    for (int i = 0; i < 10; ++i) {
        pump.Idle();
        while (events.KGetEvent(0x7FFF, objects, 5) == 1) {
            types.push_back(objects.GetEntry(5, kOfsType));
            messages.push_back(objects.GetEntry(5, kOfsMessage));
            if (types.back() == kMouseDown) {
                EXPECT_EQ(objects.GetEntry(5, kOfsX), 100);
                EXPECT_EQ(objects.GetEntry(5, kOfsY), 50);
            }
        }
    }
    // The display's own pointer may move too. The click is posted by the
    // mouse handler at once, the key by the next keyboard poll.
    std::vector<uint16_t> keysAndDowns;
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == kKeyDown || types[i] == kMouseDown)
            keysAndDowns.push_back(types[i] == kKeyDown ? messages[i] : 0);
    EXPECT_EQ(keysAndDowns, (std::vector<uint16_t>{0, 'q'}));
}

// The alert box in the window: drawn centred in white with a black frame
// while it waits, the window showing exactly the composed screen; the
// host's Enter key answers it and the screen comes back.
TEST(WindowScene, AlertBoxShowsAndTheHostsEnterAnswersIt) {
    if (!display::WindowSupported()) GTEST_SKIP() << "no display";
    timer::TimerChip chip;
    chip.SetTimerInt();
    timer::VirtualTimeSource clock;
    timer::Pump pump(chip, clock);
    input::HostKeyboard host;
    input::QueueKeyboard keyboard(host);
    input::MouseDevice mouse(true, 2);
    FaultRoute faults;
    SimpleMemory memory;
    MapResources resources;
    video::VideoOptions opt;
    opt.scale = 2;
    std::string err;
    auto win = display::SdlVideo::Open(opt, {&host, &mouse, nullptr}, &err);
    if (!win) GTEST_SKIP() << err;
    Events events(pump, &keyboard, nullptr, &mouse, faults);
    Graphics graphics(memory, faults, &events);
    Palettes palettes(memory, faults, graphics, events, pump, resources);
    pump.SetHostPoll([&] { win->PollHost(); });
    events.InitEvent(16);
    ASSERT_TRUE(graphics.CInitGraph(win.get(), chip.tickCounter()));
    std::vector<testing::GlyphSpec> glyphs;
    for (int ch = 32; ch < 128; ++ch) glyphs.push_back({char(ch), {"####", "#  #", "####"}});
    resources.data[{kFontResType, 0}] = testing::MakeFont(8, glyphs);
    Text text(memory, faults, graphics, resources);
    Views views(faults, graphics, resources, &palettes);
    Windows windows(memory, faults, graphics, text);
    Dialogs dialogs(memory, faults, graphics, text, views);
    windows.InitWindow();
    windows.MakePicWindow();
    // A palette of 256 colours: 0 black, 3 blue, 255 white, the rest grey.
    std::vector<uint8_t> pal(37, 0);
    pal[10] = 1;
    pal[25] = 0;
    pal[29] = 0;
    pal[30] = 1;  // 256 colours
    pal[31] = 1;
    pal[32] = 1;
    for (int c = 0; c < 256; ++c) {
        const uint8_t rgb[3] = {uint8_t(c == 0     ? 0
                                        : c == 3   ? 20
                                        : c == 255 ? 250
                                                   : 100),
                                uint8_t(c == 0     ? 0
                                        : c == 3   ? 20
                                        : c == 255 ? 250
                                                   : 100),
                                uint8_t(c == 0     ? 0
                                        : c == 3   ? 200
                                        : c == 255 ? 250
                                                   : 100)};
        pal.insert(pal.end(), rgb, rgb + 3);
    }
    resources.data[{kPaletteResType, 999}] = pal;
    palettes.InitPalette();
    graphics.KGraph(V{11, 0, 0, 190, 320, 1, 3, 0, 0}, 0);  // the picture window in colour 3
    graphics.KGraph(V{12, 0, 0, 190, 320, 1}, 0);
    const uint64_t before = graphics.VisualHash();

    bool pressed = false;
    int mismatches = -1;
    std::vector<uint8_t> shown(video::kMapBytes);
    dialogs.events = &events;
    dialogs.idle = [&] {
        if (!pressed) {
            std::string rgb;
            int w = 0, h = 0;
            ASSERT_TRUE(win->Screenshot(&rgb, &w, &h));
            win->Compose(shown.data());
            mismatches = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) {
                    const auto &c = win->colours()[shown[size_t(y) * 320 + size_t(x)]];
                    const size_t at = (static_cast<size_t>(2 * y) * size_t(w) + 2 * size_t(x)) * 3;
                    mismatches += uint8_t(rgb[at]) != c.r || uint8_t(rgb[at + 1]) != c.g || uint8_t(rgb[at + 2]) != c.b;
                }
            png_image img{};
            img.version = PNG_IMAGE_VERSION;
            img.width = static_cast<png_uint_32>(w);
            img.height = static_cast<png_uint_32>(h);
            img.format = PNG_FORMAT_RGB;
            const std::string shot = std::string(QEL_BIN_DIR) + "/../tests/window_alert.png";
            EXPECT_TRUE(png_image_write_to_file(&img, shot.c_str(), 0, rgb.data(), 0, nullptr)) << shot;
            SDL_Event ev{};
            ev.type = SDL_KEYDOWN;
            ev.key.keysym.sym = SDLK_RETURN;
            SDL_PushEvent(&ev);
            pressed = true;
        }
        pump.WaitTicks(1);
    };
    dialogs.inputMayArrive = [] { return true; };
    // "Alert" is 5 letters of 4 pixels: 20 by 8, so the box
    // is rows 92-107, columns 146-173.
    EXPECT_EQ(dialogs.DoAlert("Alert"), 1);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(mismatches, 0);
    auto at = [&](int x, int y) { return shown[size_t(y) * 320 + size_t(x)]; };
    EXPECT_EQ(at(146, 92), 0);
    EXPECT_EQ(at(147, 93), 255);
    EXPECT_EQ(at(145, 92), 3);
    EXPECT_EQ(win->colours()[255].r, 255);  // white on the window, not black
    EXPECT_EQ(graphics.VisualHash(), before);
}

}  // namespace
}  // namespace qel::interp
