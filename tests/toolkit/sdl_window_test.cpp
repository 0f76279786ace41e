// The toolkit in a window: what the window shows is the composed frame in
// the colour registers' colours. Skipped without a display; ctest runs it
// under Xvfb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art/celb.h"
#include "toolkit/celdraw.h"
#include "toolkit/device.h"
#include "toolkit/dialog.h"
#include "toolkit/event.h"
#include "toolkit/listbox.h"
#include "toolkit/menu.h"
#include "toolkit/text.h"
#include "toolkit/window.h"
#include "vga/dac.h"
#include "vpc/vpc.h"

namespace qel::toolkit {
namespace {

// Every window pixel equals the composed frame's pixel in its colour.
int Mismatches(vpc::Machine &m) {
    std::string rgb;
    int width = 0, height = 0;
    // A failed or wrongly sized screenshot gives -1, which no count of bad pixels can equal, and
    // it returns before rgb is indexed as 640 by 400.
    if (!m.backend().Screenshot(&rgb, &width, &height) || width != 640 || height != 400) return -1;
    std::vector<uint8_t> frame(vpc::kScreenBytes);
    m.Compose(frame.data());
    uint8_t colours[768];
    m.Colours(colours);
    int bad = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            // The window doubles the frame both ways, so window pixel (501, 301) must show frame
            // pixel (250, 150); the factor 3 steps over red, green and blue.
            const uint8_t *c = colours + 3 * frame[static_cast<size_t>((y / 2) * 320 + x / 2)];
            const size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
            bad += static_cast<uint8_t>(rgb[at]) != c[0] || static_cast<uint8_t>(rgb[at + 1]) != c[1] ||
                   static_cast<uint8_t>(rgb[at + 2]) != c[2];
        }
    return bad;
}

// A menu page pulled down by its command key's menu, a dialog with an edit
// field and a list, and a cel zoomed 3 times: the window shows them.
TEST(ToolkitWindow, MenusDialogsListsAndZoomedCelsShowOnScreen) {
    std::string err;
    auto backend = vpc::OpenWindowBackend(2, &err);
    if (!backend) GTEST_SKIP() << err;
    vpc::Machine m(std::move(backend));
    AttachMachine(&m);
    initVid();
    ScreenPalette pal;
    // Red rises and green falls with the index, so a wrong index tends to show as a wrong colour.
    // The registers hold six bits a channel, though: indexes 100 to 103 come out alike, which is
    // why video memory is also checked below.
    for (int i = 0; i < 256; ++i)
        pal.colors[static_cast<size_t>(i)] = {1, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 80};
    SetColors(pal, 0, 256);
    InitEvent(16);
    InitWindows();
    InitMenus();
    MenuPage *file = NewMenu(1, "File;Open/O;Save/S");
    InsertMenu(file, 0);
    DrawMenuBar();
    // The result packs the menu's number times 256 plus the item's place: Open is item 1 of menu
    // 1, so 257. The lower-case letter matches the key given as O.
    EXPECT_EQ(MenuKeys('o'), 1 * 256 + 1);
    PullDown(file);

    art::CelB cel(4, 3, 256);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) cel[y][x] = static_cast<uint8_t>(100 + 10 * y + x);
    GrafPort *screen = GetMenuPort();
    SetPort(screen);
    QdDraw::DrawCel(cel, 250, 150, 3);

    char name[9] = "doc";
    // Five fixed slots of 13 bytes, zero-filled so that the single letter in each is terminated:
    // "a" at 0, "b" at 13.
    std::vector<char> items(5 * 13, '\0');
    for (int i = 0; i < 5; ++i) items[static_cast<size_t>(i * 13)] = static_cast<char>('a' + i);
    Dialog d(140, 70, "Save as");
    EditField field(4, 4, name, 8);
    ListBox list(4, 18, items.data(), 5, 13, 5);
    d.AddItem(&field);
    d.AddItem(&list);
    d.size = Rect(0, 0, 140, 70);
    CenterRect(&d.size);
    d.OpenDialog();
    // Waiting runs the pump, which presents the frame; without it the window could lag behind what
    // Compose returns.
    for (int i = 0; i < 20; ++i) WaitTicks(1);
    EXPECT_EQ(Mismatches(m), 0);
    // Dividing by the zoom finds the source pixel: offset (5, 4) comes from cel[1][1], which is
    // 111.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(m.video.fb()[(150 + y) * 320 + 250 + x], 100 + 10 * (y / 3) + x / 3);
    d.CloseDialog();
    PullDown(nullptr);
    EndMenus();
    // The machine is a local, so it is detached before it goes out of scope.
    AttachMachine(nullptr);
}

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
    // The ground colour must be set before ShowWindow, which paints the content with it.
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
    // These are assertions that stop the test, because the loops below index rgb by this size.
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
    // The point lies inside the content but clear of the text, which starts at (48, 48) and is 32
    // by 8 pixels.
    EXPECT_EQ(frame[100 * 320 + 150], 40);
    AttachMachine(nullptr);
}

}  // namespace
}  // namespace qel::toolkit
