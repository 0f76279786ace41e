// Windows: frame geometry by style and placement, saved bits given back
// exactly, show-only disposal, the update bracket and the picture window.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/art_fixture.h"
#include "fixtures/rig.h"
#include "window/window.h"

namespace qel::interp {
namespace {

using testing::Rig;
using V = std::vector<int16_t>;

struct WinRig : Rig {
    Text text{memory, faults, graphics, resources};
    Windows windows{memory, faults, graphics, text};
    int reanimated = 0;
    explicit WinRig(Rect pic = {10, 0, 200, 320}) {
        resources.data[{kFontResType, 0}] = testing::MakeFont(8, {{'T', {"###", ".#.", ".#."}}});
        graphics.picRect = pic;
        windows.InitWindow();
        windows.MakePicWindow();
        graphics.reAnimate = [this](const Rect &r) {
            ++reanimated;
            graphics.ShowBits(r, kMaskVisual);
        };
        // A background in all planes, different at every pixel.
        for (int i = 0; i < video::kMapBytes; ++i) {
            graphics.visualMap()[i] = static_cast<uint8_t>(i * 7 % 251);
            graphics.controlMap()[i] = static_cast<uint8_t>(i * 13 % 256);
        }
    }
    uint8_t Vis(int x, int y) { return graphics.visualMap()[y * 320 + x]; }
};

TEST(WindowGeometry, FramesByStyleAndPlacement) {
    struct Case {
        const char *name;
        Rect rect;
        int style;
        Rect frame;
        Point origin;  // global (v, h)
    };
    const Case cases[] = {
        {"framed", {50, 50, 100, 150}, 0, {49, 49, 102, 152}, {60, 50}},
        {"transparent", {50, 50, 100, 150}, 1, {49, 49, 102, 152}, {60, 50}},
        {"no frame", {50, 50, 100, 150}, 2, {50, 50, 100, 150}, {60, 50}},
        {"title", {50, 50, 100, 150}, 4, {40, 49, 102, 152}, {60, 50}},
        {"custom", {50, 50, 100, 150}, 0x80, {50, 50, 100, 150}, {60, 50}},
        {"past 190 moved up to end there", {150, 50, 200, 150}, 0, {137, 49, 190, 152}, {148, 50}},
        {"past the right", {50, 250, 100, 330}, 0, {49, 237, 102, 320}, {60, 238}},
        {"negative left, origin made even", {50, -5, 100, 50}, 0, {49, 0, 102, 58}, {60, 0}},
        {"above the top", {-20, 10, 30, 50}, 4, {0, 9, 62, 52}, {20, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WinRig r;
        const uint16_t w = r.windows.RNewWindow(c.rect, nullptr, "T", c.style, 0, false);
        ASSERT_NE(w, 0);
        WindowRef ref = r.windows.Ref(w);
        EXPECT_EQ(ref.frame(), c.frame);
        EXPECT_EQ(ref.save(), c.frame);
        EXPECT_EQ(ref.port().origin(), c.origin);
        EXPECT_EQ(ref.port().rect(), (Rect{0, 0, W16(c.rect.bottom - c.rect.top), W16(c.rect.right - c.rect.left)}));
        EXPECT_EQ(r.graphics.RGetPort(), w);
        EXPECT_TRUE(r.windows.RFrontWindow(w));
        EXPECT_EQ(ref.title() != 0, (c.style & kStyleTitle) != 0);
    }
}

TEST(WindowGeometry, PictureWindowAtStartUp) {
    for (const Rect pic : {Rect{10, 0, 200, 320}, Rect{0, 0, 200, 320}}) {
        WinRig r(pic);
        PortRef p = r.graphics.Port(r.graphics.picWind);
        EXPECT_EQ(r.graphics.RGetPort(), r.graphics.picWind);
        if (pic.top == 10) {
            EXPECT_EQ(p.origin(), (Point{10, 0}));
            EXPECT_EQ(p.rect(), (Rect{0, 0, 190, 320}));
        } else {  // the whole screen, through the move into the manager's port
            EXPECT_EQ(p.origin(), (Point{0, 0}));
            EXPECT_EQ(p.rect(), (Rect{0, 0, 200, 320}));
        }
        EXPECT_EQ(r.graphics.Port(r.windows.RGetWmgrPort()).origin(), (Point{10, 0}));
    }
}

TEST(WindowBits, DisposeGivesTheScreenBackExactly) {
    for (int style : {0, 4, 0x8000}) {
        SCOPED_TRACE(style);
        WinRig r;
        const uint64_t vis = r.graphics.VisualHash(), pri = r.graphics.PriorityHash(), ctl = r.graphics.ControlHash();
        const uint16_t w = r.windows.RNewWindow({50, 50, 100, 150}, nullptr, "T", style, 0, true);
        // Under the window the priority is 15 unless the style keeps it.
        EXPECT_EQ(r.graphics.controlMap()[60 * 320 + 60] >> 4,
                  style == 0x8000 ? (((60 * 320 + 60) * 13 % 256) >> 4) : 15);
        r.graphics.PenColor(77);
        r.graphics.RPaintRect({0, 0, 20, 20});
        EXPECT_EQ(r.Vis(50, 60), 77);  // window coordinates start at the content
        EXPECT_NE(r.graphics.VisualHash(), vis);
        if (style == 4) {
            EXPECT_EQ(r.Vis(52, 53), 0);    // the title bar's inside
            EXPECT_EQ(r.Vis(99, 51), 255);  // the title, centred in the text colour
            EXPECT_EQ(r.Vis(49, 50), 0);    // the outline
        }
        r.windows.RDisposeWindow(w, false);
        EXPECT_EQ(r.graphics.VisualHash(), vis);
        EXPECT_EQ(r.graphics.PriorityHash(), pri);
        EXPECT_EQ(r.graphics.ControlHash(), ctl);
        EXPECT_EQ(r.reanimated, 1);
        EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
        EXPECT_EQ(r.memory.livePtrs(), 3u);  // the screen, manager and picture window ports
        EXPECT_EQ(r.graphics.RGetPort(), r.graphics.picWind);
        // The screen shows the restored picture.
        EXPECT_EQ(r.video.screen()[60 * 320 + 50], vis == 0 ? 0 : r.Vis(50, 60));
    }
}

TEST(WindowBits, TransparentShowOnlyAndBadHandles) {
    WinRig r;
    const uint64_t vis = r.graphics.VisualHash(), pri = r.graphics.PriorityHash();
    const uint16_t t =
        r.windows.RNewWindow({50, 50, 100, 150}, nullptr, "", kStyleTransparent | kStyleNoFrame, 0, true);
    EXPECT_EQ(r.graphics.VisualHash(), vis);
    r.windows.RDisposeWindow(t, false);
    EXPECT_EQ(r.graphics.VisualHash(), vis);
    EXPECT_EQ(r.graphics.PriorityHash(), pri);

    const uint16_t w = r.windows.RNewWindow({50, 50, 100, 150}, nullptr, "", 0, 0, true);
    r.reanimated = 0;
    r.video.ClearCalls();
    r.windows.RDisposeWindow(w, true);
    EXPECT_EQ(r.reanimated, 0);
    int shows = 0;
    for (const auto &c : r.video.calls()) shows += c.fn == video::Fn::ShowBits;
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(r.graphics.VisualHash(), vis);

    // Script values that are no window are left alone: a freed window, the
    // manager's port, the picture window's neighbour bytes, zero.
    const size_t ptrs = r.memory.livePtrs();
    for (int16_t bad : {static_cast<int16_t>(w), static_cast<int16_t>(r.windows.RGetWmgrPort()),
                        static_cast<int16_t>(r.graphics.picWind + 2), int16_t{0}, int16_t{-1}})
        r.windows.KDisposeWindow(V{bad});
    EXPECT_EQ(r.memory.livePtrs(), ptrs);
    EXPECT_EQ(r.windows.list().size(), 2u);
    // SetPort likewise: a freed window stays out, the manager's port (0)
    // and the picture window go in.
    r.graphics.KSetPort(V{static_cast<int16_t>(r.graphics.picWind)});
    r.graphics.KSetPort(V{static_cast<int16_t>(w)});
    EXPECT_EQ(r.graphics.RGetPort(), r.graphics.picWind);
    r.graphics.KSetPort(V{0});
    EXPECT_EQ(r.graphics.RGetPort(), r.windows.RGetWmgrPort());
}

TEST(WindowBits, NoMemoryIsAlert107AndLeavesNoEntry) {
    WinRig r;
    int alerts = 0;
    FaultRoute faults;
    faults.alert = [&](int n) { alerts += n == kAlertNoWindowMemory; };
    Windows windows(r.memory, faults, r.graphics, r.text);
    windows.InitWindow();
    // Room for the window record but not for its title.
    const uint16_t hole = r.memory.NewPtr(kWindowBytes);
    while (r.memory.NewPtr(1000) != 0) {}
    while (r.memory.NewPtr(2) != 0) {}
    r.memory.DisposePtr(hole);
    EXPECT_EQ(windows.RNewWindow({50, 50, 100, 150}, nullptr, "a long title", 4, 0, true), 0);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(windows.list().size(), 1u);
    EXPECT_EQ(r.memory.NewPtr(kWindowBytes), hole);  // the record was given back
    EXPECT_EQ(windows.RNewWindow({50, 50, 100, 150}, nullptr, "", 0, 0, true), 0);
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(windows.list().size(), 1u);
}

TEST(WindowUpdate, DrawingUnderStackedWindows) {
    WinRig r;
    const uint16_t a = r.windows.RNewWindow({30, 30, 90, 130}, nullptr, "", 0, 0, false);
    r.graphics.Port(a).setBackColor(20);
    r.windows.RDrawWindow(a);
    const uint16_t b = r.windows.RNewWindow({60, 100, 120, 200}, nullptr, "", 0, 0, false);
    r.graphics.Port(b).setBackColor(21);
    r.windows.RDrawWindow(b);
    const uint64_t withWindows = r.graphics.VisualHash();
    // The picture is redrawn beneath both windows.
    r.windows.RBeginUpdate(r.graphics.picWind);
    r.graphics.RSetPort(r.graphics.picWind);
    r.graphics.RFillRect({0, 0, 190, 320}, kMaskVisual, 50, 0, 0);
    r.windows.REndUpdate(r.graphics.picWind);
    EXPECT_EQ(r.Vis(60, 60), 20);    // window a, not under b
    EXPECT_EQ(r.Vis(150, 100), 21);  // window b on top of a
    EXPECT_EQ(r.Vis(110, 75), 21);   // where they overlap, b is in front
    EXPECT_EQ(r.Vis(5, 15), 50);     // the new picture around them
    EXPECT_NE(r.graphics.VisualHash(), withWindows);
    // Bringing a to the front keeps both windows whole.
    r.windows.RSelectWindow(a);
    EXPECT_TRUE(r.windows.RFrontWindow(a));
    EXPECT_EQ(r.graphics.RGetPort(), a);
    EXPECT_EQ(r.Vis(110, 75), 20);
    EXPECT_EQ(r.Vis(150, 100), 21);
    // Closing both leaves only the new picture.
    r.windows.RDisposeWindow(a, true);
    r.windows.RDisposeWindow(b, true);
    int other = 0;
    for (int i = 320 * 10; i < video::kMapBytes; ++i) other += r.graphics.visualMap()[i] != 50;
    EXPECT_EQ(other, 0);
}

TEST(WindowKernels, NewWindowWithSaveRectAndColours) {
    WinRig r;
    const uint16_t title = r.memory.NewPtr(2);
    std::memcpy(r.memory.Near(title, 2), "T", 2);
    const uint16_t w =
        r.windows.KNewWindow(V{40, 40, 80, 120, 30, 30, 100, 140, static_cast<int16_t>(title), 4, 0, 9, 33}, 0);
    ASSERT_NE(w, 0);
    WindowRef ref = r.windows.Ref(w);
    EXPECT_EQ(ref.save(), (Rect{30, 30, 100, 140}));
    EXPECT_EQ(ref.port().penColor(), 9);
    EXPECT_EQ(r.Vis(60, 60), 33);
    EXPECT_TRUE(ref.drawn());
    const uint64_t with = r.graphics.VisualHash();
    r.windows.KDisposeWindow(V{static_cast<int16_t>(w), 1});
    EXPECT_NE(r.graphics.VisualHash(), with);
    EXPECT_EQ(r.reanimated, 0);
}

}  // namespace
}  // namespace qel::interp
