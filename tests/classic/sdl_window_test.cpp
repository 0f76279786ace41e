// The classic toolkit in a window: the planar screen shown in the EGA
// colours. Skipped without a display; ctest runs it under Xvfb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/event.h"
#include "classic/graf.h"
#include "classic/menu.h"
#include "classic/window.h"
#include "vpc/planar.h"
#include "vpc/vpc.h"

namespace qel::classic {
namespace {

// Draws a menu bar, a window, a filled box and some text, then compares a screenshot with the
// planar page, pixel by pixel, through the EGA colour table. Without a window backend the test
// skips before any machine is attached. EndGraf and the return to text mode come while the machine
// is still attached.
TEST(ClassicWindow, MenusAndWindowsShowOnScreen) {
    std::string err;
    auto backend = vpc::OpenWindowBackend(2, &err);
    if (!backend) GTEST_SKIP() << err;
    vpc::Machine m(std::move(backend));
    AttachMachine(&m);
    InitGraf(13);
    InitEvent(16);
    InitCursor();
    InitWindows();
    InitMenus();
    MenuPage *file = NewMenu(1, "File");
    AppendMenu(file, "New;Quit/Q");
    InsertMenu(file);
    DrawMenuBar();
    Window w;
    NewWindow(&w, Rect{40, 40, 150, 240}, "Hello", kTitleBar | kVScroll, 1, nullptr);
    SetPort(&w.port);
    FillRect(Rect{10, 10, 60, 90}, 4);
    MoveTo(16, 70);
    PenColor(vBlack);
    DrawString("classic");
    HideCursor();
    // The finished drawing has to reach the window before the shot, and these tick polls give it
    // time.
    for (int i = 0; i < 20; ++i) tickCount();
    std::string rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(m.backend().Screenshot(&rgb, &width, &height));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    int bad = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            // At scale 2 a planar pixel fills a 2 by 2 block, so 320 by 200 becomes 640 by 400.
            const uint8_t *c = vpc::kEgaColours[m.planar.Pixel(x / 2, y / 2)];
            const size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
            bad += static_cast<uint8_t>(rgb[at]) != c[0] || static_cast<uint8_t>(rgb[at + 1]) != c[1] ||
                   static_cast<uint8_t>(rgb[at + 2]) != c[2];
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(m.planar.Pixel(70, 70), 4);
    EXPECT_EQ(m.planar.Pixel(300, 190), vDkGray);
    EndGraf();
    m.RestoreTextMode();
    AttachMachine(nullptr);
}

}  // namespace
}  // namespace qel::classic
