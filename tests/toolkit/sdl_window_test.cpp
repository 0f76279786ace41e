// The toolkit in a window: what the window shows is the composed frame in
// the colour registers' colours. Skipped without a display; ctest runs it
// under Xvfb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/device.h"
#include "toolkit/event.h"
#include "toolkit/text.h"
#include "toolkit/window.h"
#include "vga/dac.h"
#include "vpc/vpc.h"

namespace qel::toolkit {
namespace {

TEST(ToolkitWindow, WindowsShowOnScreen) {
    std::string err;
    auto backend = vpc::OpenWindowBackend(2, &err);
    if (!backend) GTEST_SKIP() << err;
    vpc::Machine m(std::move(backend));
    AttachMachine(&m);
    initVid();
    ScreenPalette pal;
    for (int i = 0; i < 256; ++i) pal.colors[static_cast<size_t>(i)] = {1, static_cast<uint8_t>(i), 0, 0};
    pal.colors[3] = {1, 160, 160, 160};
    pal.colors[255] = {1, 252, 252, 252};
    pal.colors[40] = {1, 0, 0, 200};
    SetColors(pal, 0, 256);
    InitEvent(16);
    InitWindows();
    Window w;
    NewWindow(&w, Rect(40, 40, 200, 140), "Hello", 0x1F, 1, nullptr);
    w.bkColor = 40;
    ShowWindow(&w, false);
    SetPort(&w);
    MoveTo(8, 8);
    PenColor(255);
    DrawString("text");
    // Let the pump present the frame.
    for (int i = 0; i < 20; ++i) WaitTicks(1);
    std::string rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(m.backend().Screenshot(&rgb, &width, &height));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    std::vector<uint8_t> frame(vpc::kScreenBytes);
    m.Compose(frame.data());
    uint8_t colours[768];
    m.Colours(colours);
    int bad = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t *c = colours + 3 * frame[static_cast<size_t>((y / 2) * 320 + x / 2)];
            const size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
            bad += static_cast<uint8_t>(rgb[at]) != c[0] || static_cast<uint8_t>(rgb[at + 1]) != c[1] ||
                   static_cast<uint8_t>(rgb[at + 2]) != c[2];
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(frame[100 * 320 + 150], 40);
    AttachMachine(nullptr);
}

}  // namespace
}  // namespace qel::toolkit
