// The window manager: part layout, hit testing, stacking and hilite,
// save-under windows, growing and dragging by a scripted mouse.
#include <gtest/gtest.h>

#include <string>

#include "rig.h"

namespace qel::classic {
namespace {

using testing::Rig;

// Drives the window manager on a headless screen and checks rectangles, hit tests, stacking,
// pixels and hashes. Rectangles are written top, left, bottom, right and points v before h, while
// the mouse scripts and the pixel reads give x before y, so "move 60 45" goes with Point{45, 60}.
// Tests that track the mouse wait for the scripted press first, then hand over the pressed point.
// Windows are local variables that the caller owns, linked into one stack whose front member is
// the active one.
Rect R(int top, int left, int bottom, int right) {
    return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
}

TEST(ClassicWindows, PartsFollowTheFrameSteps) {
    // Content (top 50, left 40, bottom 150, right 100): frame 49/39/151/101
    // grown by the bars (9) and the title bar (10).
    const Rect N = kNoPart;
    // The type adds 1 for the title bar, 2 for the vertical bar and 4 for the horizontal one. Type
    // 7 thus moves the frame's top from 49 to 39, its right from 101 to 110 and its bottom from
    // 151 to 160. goAway and grow get rectangles even for type 0, which has no bars.
    struct Case {
        int type;
        Rect frame, drag, vScroll, hScroll, goAway, grow;
    } cases[] = {
        {0, R(49, 39, 151, 101), N, N, N, R(49, 92, 59, 101), R(142, 92, 151, 101)},
        {1, R(39, 39, 151, 101), R(39, 39, 49, 92), N, N, R(39, 92, 49, 101), R(142, 92, 151, 101)},
        {2, R(49, 39, 151, 110), N, R(59, 101, 142, 110), N, R(49, 101, 59, 110), R(142, 101, 151, 110)},
        {3, R(39, 39, 151, 110), R(39, 39, 49, 101), R(49, 101, 142, 110), N, R(39, 101, 49, 110),
         R(142, 101, 151, 110)},
        {4, R(49, 39, 160, 101), N, N, R(151, 39, 160, 92), R(49, 92, 59, 101), R(151, 92, 160, 101)},
        {5, R(39, 39, 160, 101), R(39, 39, 49, 92), N, R(151, 39, 160, 92), R(39, 92, 49, 101), R(151, 92, 160, 101)},
        {6, R(49, 39, 160, 110), N, R(59, 101, 151, 110), R(151, 39, 160, 101), R(49, 101, 59, 110),
         R(151, 101, 160, 110)},
        {7, R(39, 39, 160, 110), R(39, 39, 49, 101), R(49, 101, 151, 110), R(151, 39, 160, 101), R(39, 101, 49, 110),
         R(151, 101, 160, 110)},
    };
    for (const auto &c : cases) {
        Rig rig;
        Window w;
        NewWindow(&w, R(50, 40, 150, 100), "T", c.type, 1, nullptr);
        EXPECT_EQ(w.frame, c.frame) << c.type;
        EXPECT_EQ(w.drag, c.drag) << c.type;
        EXPECT_EQ(w.vScroll, c.vScroll) << c.type;
        EXPECT_EQ(w.hScroll, c.hScroll) << c.type;
        EXPECT_EQ(w.goAway, c.goAway) << c.type;
        EXPECT_EQ(w.grow, c.grow) << c.type;
        EXPECT_EQ(w.port.portRect, R(0, 0, 100, 60));
        // No SetPort comes before this: NewWindow leaves the new window's port current, so local
        // (0, 0) is the content's corner.
        Point p{0, 0};
        LocalToGlobal(p);
        EXPECT_EQ(p, (Point{50, 40}));
    }
}

TEST(ClassicWindows, FindWindowGivesPartsAndSeesThroughBorders) {
    Rig rig;
    Window none;
    EXPECT_EQ(FrontWindow(), nullptr);
    // Starts non-null, so the null seen below must have been written by FindWindow.
    Window *hit = &none;
    EXPECT_EQ(FindWindow(Point{100, 100}, &hit), inDesk);
    EXPECT_EQ(hit, nullptr);
    barRect() = R(0, 0, 9, 320);
    EXPECT_EQ(FindWindow(Point{3, 100}, &hit), inMenuBar);
    Window back, front;
    NewWindow(&back, R(30, 20, 120, 90), "Back", 7, 1, nullptr);
    NewWindow(&front, R(50, 40, 150, 100), "Front", 7, 2, nullptr);
    struct Case {
        Point p;
        int part;
        Window *w;
    } cases[] = {
        {{45, 60}, inDrag, &front},      {{44, 105}, inGoAway, &front},    {{155, 105}, inGrow, &front},
        {{100, 70}, inContent, &front},  {{55, 105}, inUpArrow, &front},   {{145, 105}, inDownArrow, &front},
        {{100, 105}, inVScroll, &front}, {{155, 45}, inLeftArrow, &front}, {{155, 95}, inRightArrow, &front},
        {{155, 70}, inHScroll, &front},  {{60, 39}, inContent, &back},  // front's border line: through
        {{35, 30}, inContent, &back},    {{190, 300}, inDesk, nullptr},
    };
    // Front has the layout of type 7 in the table above. At (60, 39) the column is its border, as
    // its content starts at 40, and back's content spans columns 20 to 90, so back is hit.
    for (const auto &c : cases) {
        Window *w = nullptr;
        EXPECT_EQ(FindWindow(c.p, &w), c.part) << c.p.v << "," << c.p.h;
        EXPECT_EQ(w, c.w) << c.p.v << "," << c.p.h;
    }
}

TEST(ClassicWindows, OnlyTheFrontWindowIsActive) {
    Rig rig;
    Window a, b, c;
    NewWindow(&a, R(30, 20, 80, 120), "First", 1, 1, nullptr);
    // Read while "First" is alone and active, from rows 21 to 28 of its title bar. The later
    // windows don't cover these rows, so a difference comes from the title being redrawn.
    const std::string activeTitle = rig.m.planar.Ascii(21, 21, 98, 8);
    NewWindow(&b, R(100, 150, 150, 250), "Second", 1, 2, nullptr);
    EXPECT_EQ(a.hilited, 0);
    EXPECT_EQ(b.hilited, 255);
    EXPECT_NE(rig.m.planar.Ascii(21, 21, 98, 8), activeTitle) << "the first title drawn inactive";
    NewWindow(&c, R(60, 60, 90, 90), "Third", 1, 3, nullptr);
    // The order becomes a, c, b, which is why closing a brings c to the front and not b.
    SelectWindow(&a);
    EXPECT_EQ(FrontWindow(), &a);
    EXPECT_EQ(rig.m.planar.Ascii(21, 21, 98, 8), activeTitle);
    CloseWindow(&a, true);
    EXPECT_EQ(FrontWindow(), &c);
    for (Window *w : {&b, &c}) EXPECT_EQ(w->hilited, w == &c ? 255 : 0);
    CloseWindow(&c, true);
    CloseWindow(&b, true);
    EXPECT_EQ(FrontWindow(), nullptr);
    // With the last window closed, the current port must not stay inside a closed Window.
    EXPECT_EQ(thePort, &GetWMgrPort()->port);
}

TEST(ClassicWindows, SaveUnderWindowsPutTheScreenBackExactly) {
    Rig rig;
    Window base;
    NewWindow(&base, R(20, 10, 180, 300), "Base", 7, 1, nullptr);
    SetPort(&base.port);
    // Overlapping fills give the base a varied pattern, so a shifted or partial restore changes
    // the hash.
    for (int i = 0; i < 30; ++i) FillRect(R(i * 5, i * 9, 160, 290), i % 16);
    const uint64_t before = rig.m.planar.Hash();
    Window dlg, inner;
    // Left 37 and right 205 are not multiples of 8, so the edges cut through bytes of the planar
    // screen.
    NewWindow(&dlg, R(43, 37, 121, 205), "", 0, 2, SaveUnder);
    SetPort(&dlg.port);
    FillRect(R(0, 0, 50, 50), 4);
    const uint64_t withDialog = rig.m.planar.Hash();
    NewWindow(&inner, R(60, 70, 100, 150), "Alert", 1, 3, SaveUnder);
    // Nested save-unders close in reverse order, since the inner one saved a screen that already
    // showed the dialog.
    CloseWindow(&inner, false);
    EXPECT_EQ(rig.m.planar.Hash(), withDialog) << "the nested save-under";
    CloseWindow(&dlg, false);
    EXPECT_EQ(rig.m.planar.Hash(), before);
    EXPECT_EQ(FrontWindow(), &base);
    EXPECT_EQ(base.hilited, 255);
}

TEST(ClassicWindows, GrowWindowStepsAndClamps) {
    // The result has the height in the high word and the width in the low word. With the content's
    // corner at top 50, left 100, a move to x 175, y 125 gives 125 + 1 - 50 = 76 high and 175 + 1
    // - 100 = 76 wide, already a multiple of 4.
    struct Case {
        const char *script;
        uint32_t want;
    } cases[] = {
        {"30 up 0\n", 0},                                    // a click without a move
        {"5 move 175 125\n30 up 0\n", (76u << 16) | 76u},    // (pos + 1) down to steps of 4
        {"5 move 319 199\n30 up 0\n", (120u << 16) | 160u},  // held at the most
        {"5 move 60 60\n30 up 0\n", (40u << 16) | 40u},      // held at the least
    };
    for (const auto &c : cases) {
        // Pressed in the grow box.
        Rig rig(13, std::string("1 move 158 108\n1 down 0\n") + c.script);
        Window w;
        NewWindow(&w, R(50, 100, 100, 150), "G", 7, 1, nullptr);
        while (!Button()) {}
        Point pt{108, 158};
        const uint32_t got = GrowWindow(&w, pt, R(40, 40, 120, 160), 4, 4);
        EXPECT_EQ(got, c.want) << c.script;
    }
}

TEST(ClassicWindows, DragWindowMovesByTheMouseAndTrackGoAway) {
    Rig rig(13, "1 move 60 45\n1 down 0\n2 move 90 60\n3 move 120 80\n10 up 0\n");
    Window back, w;
    NewWindow(&back, R(120, 200, 180, 300), "B", 1, 1, nullptr);
    NewWindow(&w, R(50, 50, 100, 150), "D", 1, 2, nullptr);
    while (!Button()) {}
    Point pt{45, 60};
    DragWindow(&w, pt);
    // From (60, 45) to (120, 80) the mouse goes 60 right and 35 down, so top 50 becomes 85 and
    // left 50 becomes 110.
    EXPECT_EQ(w.content, R(85, 110, 135, 210));
    EXPECT_EQ(FrontWindow(), &w);
    Point o{0, 0};
    SetPort(&w.port);
    LocalToGlobal(o);
    EXPECT_EQ(o, (Point{85, 110}));
    EXPECT_EQ(rig.Pixel(60, 60), vDkGray) << "the old place is desktop again";
}

TEST(ClassicWindows, TitlesAreBounded) {
    Rig rig;
    Window w;
    const std::string longTitle(40, 'Q');
    NewWindow(&w, R(30, 10, 60, 300), longTitle, 1, 1, nullptr);
    // Read as a C string, so this also needs a NUL right after the 32nd character.
    EXPECT_EQ(std::string(w.wTitle.data()), std::string(32, 'Q'));
    SetWTitle(&w, std::string(32, 'Z') + "tail");
    EXPECT_EQ(std::string(w.wTitle.data()), std::string(32, 'Z'));
}

}  // namespace
}  // namespace qel::classic
