// The window manager: part layout, hit testing, stacking, save-under,
// dragging, growing, sizing and the close box.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/toolkit_rig.h"

namespace qel::toolkit {
namespace {

using testing::Aborted;
using testing::Rig;

// Creates windows on an emulated 320 by 200 screen and checks their part rectangles, their
// stacking and the pixels they leave in video memory. A Rig comes first, supplying the machine
// and, for the mouse tests, a script of timed moves and button changes; the windows are locals
// declared after it, so they go first. Screen effects are checked by sampling pixels or by
// comparing whole snapshots taken before and after. The mouse tests spin on MouseDown until the
// scripted press arrives, because the tracking calls start from a button already held.
const Rect kNone(0, 0, -100, -100);

// The type is a set of bits: 1 title bar, 2 vertical bar, 4 horizontal bar, 8 close box, 16 grow
// box. The frame is the content plus a one-pixel border, and the title bar and scroll bars each
// push their side out by 11 more: the right edge goes from 150 to 151, then to 162. Neighbouring
// parts share a border line, so 0x1F has its title end at 39 where the content's border begins.
// Without a title or bar to sit on, the close and grow boxes lie inside the content's corners.
TEST(ToolkitWindows, PartsAreLaidOutByType) {
    struct Case {
        int type;
        Rect frame, drag, goAway, vScroll, hScroll, grow;
    } cases[] = {
        {0, Rect(49, 39, 151, 101), kNone, kNone, kNone, kNone, kNone},
        {0x1F, Rect(49, 28, 162, 112), Rect(49, 28, 151, 39), Rect(151, 28, 162, 39), Rect(151, 39, 162, 102),
         Rect(49, 101, 152, 112), Rect(151, 101, 162, 112)},
        {0x01, Rect(49, 28, 151, 101), Rect(49, 28, 151, 39), kNone, kNone, kNone, kNone},
        {0x02, Rect(49, 39, 162, 101), kNone, kNone, Rect(151, 39, 162, 91), kNone, kNone},
        {0x04, Rect(49, 39, 151, 112), kNone, kNone, kNone, Rect(49, 101, 141, 112), kNone},
        {0x08, Rect(49, 39, 151, 101), kNone, Rect(140, 39, 151, 50), kNone, kNone, kNone},
        {0x10, Rect(49, 39, 151, 101), kNone, kNone, kNone, kNone, Rect(140, 90, 151, 101)},
        {0x0A, Rect(49, 39, 162, 101), kNone, Rect(151, 39, 162, 50), Rect(151, 49, 162, 91), kNone, kNone},
    };
    for (const auto &c : cases) {
        Rig rig(true);
        Window w;
        NewWindow(&w, Rect(50, 40, 150, 100), "T", c.type, 1, nullptr);
        // A part the type leaves out holds the kNone rectangle, whose right and bottom lie left of
        // and above its origin, so no point can fall in it.
        EXPECT_EQ(w.frame, c.frame) << c.type;
        EXPECT_EQ(w.drag, c.drag) << c.type;
        EXPECT_EQ(w.goAway, c.goAway) << c.type;
        EXPECT_EQ(w.vScroll, c.vScroll) << c.type;
        EXPECT_EQ(w.hScroll, c.hScroll) << c.type;
        EXPECT_EQ(w.grow, c.grow) << c.type;
        EXPECT_EQ(w.content, Rect(50, 40, 150, 100));
        // The port's own coordinates start at the content's corner, so the local origin maps to
        // (50, 40) on the screen.
        EXPECT_EQ(w.portRect, Rect(0, 0, 100, 60));
        Point p(0, 0);
        SetPort(&w);
        LocalToGlobal(&p);
        EXPECT_EQ(p, Point(50, 40));
    }
}

TEST(ToolkitWindows, FindWindowNamesThePartAndSeesThroughBorders) {
    Rig rig(true);
    Window back, front;
    NewWindow(&back, Rect(20, 30, 120, 90), "Back", 0x1F, 1, nullptr);
    NewWindow(&front, Rect(50, 40, 150, 100), "Front", 0x1F, 2, nullptr);
    struct Case {
        Point p;
        int part;
        Window *w;
    } cases[] = {
        {{60, 5}, inMenuBar, nullptr},      {{100, 50}, inContent, &front}, {{100, 33}, inDrag, &front},
        {{155, 33}, inGoAway, &front},      {{155, 105}, inGrow, &front},   {{155, 42}, inUpArrow, &front},
        {{155, 98}, inDownArrow, &front},   {{155, 70}, inVPage, &front},   {{52, 105}, inLeftArrow, &front},
        {{148, 105}, inRightArrow, &front}, {{100, 105}, inHPage, &front},  {{30, 50}, inContent, &back},
        {{49, 60}, inContent, &back},                                        // front's left border: the window behind
        {{200, 150}, inNowhere, nullptr},   {{19, 50}, inNowhere, nullptr},  // back's own border
    };
    for (const auto &c : cases) {
        // The variable starts at a real window, so the null results prove that FindWindow clears
        // it when no window is hit.
        Window *hit = &front;
        // The front window has the 0x1F layout of the test above: its vertical bar runs from y 39
        // to 102, so y 42 is the up arrow, 70 the page area and 98 the down arrow.
        EXPECT_EQ(FindWindow(c.p, &hit), c.part) << c.p.x << "," << c.p.y;
        EXPECT_EQ(hit, c.w) << c.p.x << "," << c.p.y;
    }
}

TEST(ToolkitWindows, OverlappingWindowsDrawBackToFrontAndSelectRaises) {
    Rig rig(true);
    Window a, b;
    NewWindow(&a, Rect(20, 30, 120, 90), "A", 0x01, 1, nullptr);
    a.bkColor = 40;
    ShowWindow(&a, false);
    NewWindow(&b, Rect(60, 50, 160, 110), "B", 0x01, 2, nullptr);
    b.bkColor = 50;
    ShowWindow(&b, false);
    EXPECT_EQ(FrontWindow(), &b);
    EXPECT_EQ(a.hilited, 0);
    EXPECT_EQ(b.hilited, kHilited);
    // The contents overlap from (60, 50) to (120, 90), so (80, 70) tells which window is on top,
    // while (30, 40) belongs to A alone and (150, 100) to B alone.
    EXPECT_EQ(rig.At(80, 70), 50);  // the overlap shows the front window
    EXPECT_EQ(rig.At(30, 40), 40);
    EXPECT_EQ(rig.At(5, 150), vLtGray);  // desktop
    SelectWindow(&a);
    EXPECT_EQ(FrontWindow(), &a);
    EXPECT_EQ(a.hilited, kHilited);
    EXPECT_EQ(b.hilited, 0);
    EXPECT_EQ(rig.At(80, 70), 40);
    EXPECT_EQ(rig.At(150, 100), 50);
    // The active title bar is inverted: its ground is black, the other's white.
    EXPECT_EQ(rig.At(22, 21), static_cast<uint8_t>(vWhite ^ vWhite));
    EXPECT_EQ(rig.At(155, 41), vWhite);
    // Closing the front window must do three things: hand the highlight to the next one, repaint
    // the part of B it covered, and turn its remaining area back into desktop.
    CloseWindow(&a, true);
    EXPECT_EQ(FrontWindow(), &b);
    EXPECT_EQ(b.hilited, kHilited);
    EXPECT_EQ(rig.At(30, 40), vLtGray);
    EXPECT_EQ(rig.At(80, 70), 50);
    CloseWindow(&b, false);
    EXPECT_EQ(FrontWindow(), nullptr);
    // With no window left the current port falls back to the window manager's, so thePort does not
    // keep pointing at a closed window.
    EXPECT_EQ(thePort, GetWmgrPort());
    const std::string afterAll = rig.Snapshot();
    ReDoWindows();
    // A full redraw with no windows must match the screen the closes left, which shows that they
    // left no remains behind.
    EXPECT_EQ(rig.Snapshot(), afterAll);
}

TEST(ToolkitWindows, SaveUnderPutsTheScreenBack) {
    struct Case {
        const char *name;
        Rect bounds;
        bool blockFails;
    } cases[] = {
        {"own block", Rect(40, 40, 200, 120), false},
        {"shared buffer", Rect(40, 40, 200, 120), true},
        {"partly off the screen", Rect(250, 150, 400, 260), false},
        {"off-screen, shared", Rect(-30, 150, 60, 260), true},
    };
    for (const auto &c : cases) {
        Rig rig(true);
        Window under;
        NewWindow(&under, Rect(10, 20, 300, 180), "Under", 0x1F, 1, nullptr);
        // The pattern is written straight into video memory, so redrawing the window beneath could
        // not bring it back; only pixels saved from the screen can.
        for (int y = 20; y < 180; ++y)
            for (int x = 10; x < 300; ++x) rig.fb()[y * 320 + x] = static_cast<uint8_t>(x ^ y);
        const std::string before = rig.Snapshot();
        // Making the block fail forces the shared buffer to be used, so both ways of saving are
        // run against the same check.
        SetUnderBlockFails(c.blockFails);
        Window dlg;
        NewWindow(&dlg, c.bounds, "Dialog", 0x01, 2, SaveUnder);
        // Without this check a dialog that drew nothing would pass the comparison after the close.
        EXPECT_NE(rig.Snapshot(), before) << c.name;
        CloseWindow(&dlg, false);
        EXPECT_EQ(rig.Snapshot(), before) << c.name;
        EXPECT_EQ(FrontWindow(), &under) << c.name;
    }
}

TEST(ToolkitWindows, ASecondUserOfTheSharedBufferIsRefused) {
    Rig rig(true);
    SetUnderBlockFails(true);
    Window one, two;
    NewWindow(&one, Rect(40, 40, 100, 100), "One", 0x01, 1, SaveUnder);
    // The first window is still open and its saved pixels occupy the shared buffer, so a second
    // save would overwrite them; the call aborts instead.
    EXPECT_THROW(NewWindow(&two, Rect(60, 60, 120, 120), "Two", 0x01, 2, SaveUnder), Aborted);
    // Too large for the shared buffer.
    Rig big(true);
    SetUnderBlockFails(true);
    Window huge;
    try {
        // At one byte a pixel this window covers about 320 by 190, or 60,800 bytes. The dialog
        // that fitted the shared buffer above needed 162 by 93, or 15,066.
        NewWindow(&huge, Rect(0, 10, 320, 200), "Huge", 0, 3, SaveUnder);
        ADD_FAILURE() << "no abort";
    } catch (const Aborted &e) {
        EXPECT_STREQ(e.what(), "No memory for underbits");
    }
}

TEST(ToolkitWindows, DragWindowMovesByTheDeltaAndGreysTheOldPlace) {
    Rig rig(true, 640, "1 move 100 33\n1 down 0\n3 move 120 43\n5 move 130 53\n7 up 0\n");
    Window w;
    NewWindow(&w, Rect(50, 40, 150, 100), "Drag", 0x1F, 1, nullptr);
    w.bkColor = 60;
    ShowWindow(&w, false);
    const Rect oldFrame = w.frame;
    while (!MouseDown()) {}
    // The start point must be where the button went down, since the move is the release point less
    // this one: (130, 53) - (100, 33) gives (30, 20).
    DragWindow(&w, Point(100, 33));
    EXPECT_EQ(w.content, Rect(80, 60, 180, 120));
    EXPECT_EQ(w.frame, Rect(oldFrame).Offset(30, 20));
    EXPECT_EQ(w.goAway, Rect(181, 48, 192, 59));
    Point p(0, 0);
    SetPort(&w);
    LocalToGlobal(&p);
    EXPECT_EQ(p, Point(80, 60));
    // The moved frame begins at x 79, so columns 49 to 78 of the old frame are uncovered and must
    // be desktop again.
    EXPECT_TRUE(rig.All(Rect(49, 28, 79, 112), vLtGray));  // the uncovered old area
    EXPECT_TRUE(rig.All(Rect(80, 60, 180, 120), 60));
    EXPECT_EQ(FrontWindow(), &w);
}

TEST(ToolkitWindows, GrowThenSizeFollowsTheMouseOnTheGrid) {
    Rig rig(true, 640, "1 move 155 105\n1 down 0\n3 move 203 147\n5 move 400 190\n6 move 213 137\n8 up 0\n");
    Window w;
    NewWindow(&w, Rect(50, 40, 150, 100), "Grow", 0x1F, 1, nullptr);
    w.bkColor = 70;
    ShowWindow(&w, false);
    const std::string before = rig.Snapshot();
    while (!MouseDown()) {}
    // The size is the release point less the content's corner, not the distance dragged: (213 -
    // 50, 137 - 40) is (163, 97), rounded down to the grid. The detour to (400, 190) leaves no
    // mark on the result.
    const Point size = GrowWindow(&w, Point(155, 105), Rect(40, 30, 200, 150), 10, 10);
    EXPECT_EQ(size, Point(160, 90));    // (163, 97) on the 10-pixel grid
    EXPECT_EQ(rig.Snapshot(), before);  // the outline is gone
    // GrowWindow only tracks and reports a size; the window changes here, and its parts are laid
    // out anew around the larger content.
    SizeWindow(&w, size);
    EXPECT_EQ(w.content, Rect(50, 40, 210, 130));
    EXPECT_EQ(w.frame, Rect(49, 28, 222, 142));
    EXPECT_EQ(w.drag, Rect(49, 28, 211, 39));
    EXPECT_EQ(w.goAway, Rect(211, 28, 222, 39));
    EXPECT_EQ(w.vScroll, Rect(211, 39, 222, 132));
    EXPECT_EQ(w.hScroll, Rect(49, 131, 212, 142));
    EXPECT_EQ(w.grow, Rect(211, 131, 222, 142));
    EXPECT_EQ(w.portRect, Rect(0, 0, 160, 90));
    EXPECT_TRUE(rig.All(w.content, 70));
    // Smaller again: what it uncovered is desktop.
    SizeWindow(&w, Point(40, 30));
    // The 40 by 30 content now has a frame from (49, 28) to (102, 82), so this whole area lies
    // below it.
    EXPECT_TRUE(rig.All(Rect(100, 90, 220, 140), vLtGray));
    EXPECT_TRUE(rig.All(Rect(50, 40, 90, 70), 70));
}

TEST(ToolkitWindows, TrackGoAwayCountsOnlyAReleaseInside) {
    struct Case {
        const char *script;
        bool closed;
    } cases[] = {
        {"1 move 155 33\n1 down 0\n3 move 156 34\n5 up 0\n", true},
        {"1 move 155 33\n1 down 0\n3 move 100 70\n5 up 0\n", false},
    };
    for (const auto &c : cases) {
        Rig rig(true, 640, c.script);
        Window w;
        NewWindow(&w, Rect(50, 40, 150, 100), "Close", 0x1F, 1, nullptr);
        const std::string before = rig.Snapshot();
        while (!MouseDown()) {}
        // The close box spans (151, 28) to (162, 39): a release at (156, 34) counts, one at (100,
        // 70) does not.
        EXPECT_EQ(TrackGoAway(&w, Point(155, 33)), c.closed) << c.script;
        // Tracking leaves the window open in both cases and must undo its highlighting of the box,
        // so the screen ends as it began.
        EXPECT_EQ(rig.Snapshot(), before);
    }
}

TEST(ToolkitWindows, TitlesAreCutAndCentred) {
    Rig rig(true);
    Window w;
    NewWindow(&w, Rect(50, 40, 150, 100), "0123456789012345678901234567890123456789", 0x01, 1, nullptr);
    // The title given has 40 characters; the window keeps the first 32.
    EXPECT_EQ(std::string(w.wTitle), "01234567890123456789012345678901");
    SetWTitle(&w, "Hi");
    EXPECT_EQ(std::string(w.wTitle), "Hi");
    EXPECT_EQ(rig.At(51, 30), 0);  // inverted white ground of the active bar
}

}  // namespace
}  // namespace qel::toolkit
