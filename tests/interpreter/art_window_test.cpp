// The drawing parts' scene in the SDL window: what the window shows is the
// frame buffer, pixel for pixel. Skipped without a display; ctest runs it
// under Xvfb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/sdl_video.h"
#include "event/events.h"
#include "fixtures/art_scene.h"
#include "links/test_memory.h"
#include "palette/palette.h"
#include "timer/pump.h"
#include "video/framebuffer.h"

namespace qel::interp {
namespace {

// Counts the window pixels whose colour differs from the composed frame buffer looked up in the
// window's colours. A failed screenshot, or one that is not 640 x 400, gives -1, so a caller that
// expects 0 fails in that case too.
int Mismatches(display::SdlVideo &win) {
    std::string rgb;
    int w = 0, h = 0;
    if (!win.Screenshot(&rgb, &w, &h) || w != 640 || h != 400) return -1;
    std::vector<uint8_t> shown(video::kMapBytes);
    win.Compose(shown.data());
    int bad = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            // At scale 2 each frame buffer pixel covers a 2 x 2 block. Window pixel x = 211, y =
            // 321 halves to column 105, row 160, which is entry 160 * 320 + 105 = 51305.
            const auto &c = win.colours()[shown[(y / 2) * 320 + x / 2]];
            const size_t at = (static_cast<size_t>(y) * w + x) * 3;
            // Plain char may be signed: without the casts a component of 250 would read as -6 and
            // count as a mismatch.
            bad += static_cast<uint8_t>(rgb[at]) != c.r || static_cast<uint8_t>(rgb[at + 1]) != c.g ||
                   static_cast<uint8_t>(rgb[at + 2]) != c.b;
        }
    return bad;
}

TEST(ArtWindow, SceneShowsInTheWindow) {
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
    // Colours 3-9 of the scene.
    std::vector<uint8_t> pal(37, 0);
    pal[10] = 1;
    pal[25] = 3;
    pal[29] = 7;
    pal[31] = 1;
    pal[32] = 1;
    for (uint8_t c : {90, 150, 250, 40, 160, 40, 200, 60, 60, 220, 200, 0, 230, 80, 20, 60, 60, 90, 250, 250, 250})
        pal.push_back(c);
    // The palette has to be in the resource map before InitPalette runs. The 21 bytes just
    // appended are seven triples, one for each of colours 3 to 9.
    resources.data[{kPaletteResType, 999}] = pal;
    palettes.InitPalette();

    testing::ArtScene s(memory, faults, graphics, palettes, resources, pump);
    s.DrawPicture(8);
    s.DrawViews();
    EXPECT_EQ(Mismatches(*win), 0);
    std::vector<uint8_t> picture(video::kMapBytes);
    win->Compose(picture.data());
    // The picture starts 10 rows down the screen, so its row 150 is frame buffer row 160.
    EXPECT_EQ(picture[(10 + 150) * 320 + 105], 9);  // the view in front of the box

    const uint16_t w = s.OpenWindow();
    EXPECT_EQ(Mismatches(*win), 0);
    std::vector<uint8_t> withWindow(video::kMapBytes);
    win->Compose(withWindow.data());
    EXPECT_EQ(withWindow[(10 + 75) * 320 + 50], 8);
    std::string rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(win->Screenshot(&rgb, &width, &height));
    std::string error;
    // The file is written from the 320 x 200 indexed frame, not from the screenshot, which is only
    // checked for having succeeded.
    const std::string shot = std::string(QEL_BIN_DIR) + "/../tests/art_scene.png";
    EXPECT_TRUE(video::WriteIndexedPng(shot, 320, 200, withWindow.data(), win->colours().data(), &error)) << error;

    s.windows.RDisposeWindow(w, false);
    std::vector<uint8_t> after(video::kMapBytes);
    win->Compose(after.data());
    // Disposing of the window must restore the frame buffer exactly; the check after it shows that
    // the SDL window followed.
    EXPECT_EQ(after, picture);
    EXPECT_EQ(Mismatches(*win), 0);
}

}  // namespace
}  // namespace qel::interp
