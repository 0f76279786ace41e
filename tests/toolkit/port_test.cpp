// Geometry, pens, lines, patterns, memory bitmaps and rubber bands.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/toolkit_rig.h"
#include "toolkit/text.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

TEST(ToolkitGeometry, RectanglesPointsAndCorners) {
    EXPECT_TRUE(Rect(0, 0, 0, 5).IsEmpty());
    EXPECT_TRUE(Rect(3, 3, 2, 9).IsEmpty());
    EXPECT_FALSE(Rect(0, 0, 1, 1).IsEmpty());
    struct Contain {
        Point p;
        // The left and top edges belong to the rectangle, the right and bottom ones do not: x = 9
        // is inside a width of 10, x = 10 is not.
        bool in;
    } contains[] = {{{0, 0}, true}, {{9, 4}, true}, {{10, 4}, false}, {{9, 5}, false}, {{-1, 0}, false}};
    for (const auto &c : contains) EXPECT_EQ(Rect(0, 0, 10, 5).Contains(c.p), c.in) << c.p.x << "," << c.p.y;
    const Rect screen(0, 0, 320, 200);
    // Pinning gives the nearest point that Contains would accept, so 400 becomes 319 and not 320.
    EXPECT_EQ(screen.Pin(Point(400, -3)), Point(319, 0));
    EXPECT_EQ(screen.Pin(Point(-5, 250)), Point(0, 199));
    EXPECT_EQ(Rect::Ordered(Point(50, 10), Point(20, 40)), Rect(20, 10, 50, 40));
    EXPECT_EQ(Point(-7, 7) / 2, Point(-3, 3));  // toward zero
    EXPECT_EQ(Rect(1, 2, 3, 4).Offset(Point(10, 20)), Rect(11, 22, 13, 24));
    Rect r(0, 0, 100, 50);
    // (320 - 100) / 2 = 110 and (200 - 50) / 2 = 75. The test makes no Rig, so that the screen is
    // what it centres on.
    CenterRect(&r);  // no window manager yet: centred on the screen
    EXPECT_EQ(r, Rect(110, 75, 210, 125));
}

TEST(ToolkitPen, LinesDrawTheirPoints) {
    struct Case {
        Point from, to;
        std::vector<Point> points;
    } cases[] = {
        {{5, 10}, {5, 2}, {{5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}, {5, 10}}},
        {{5, 2}, {5, 10}, {{5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}, {5, 10}}},
        {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {{8, 1}, {5, 1}, {{6, 1}, {7, 1}, {8, 1}}},
        {{3, 3}, {3, 3}, {{3, 3}}},
        {{0, 5}, {2, 0}, {{0, 5}, {0, 4}, {1, 3}, {1, 2}, {2, 1}, {2, 0}}},
    };
    // Straight lines drawn up or to the left leave out their end point: from row 10 to row 2 only
    // rows 3 to 10 are painted, eight points, while the same line drawn downward has nine. Sloped
    // lines include both ends and round halves up, so (0, 0) to (4, 2) is at y = 1 for x = 1.
    for (const auto &c : cases) {
        Rig rig;
        PenColor(7);
        MoveTo(c.from);
        LineTo(c.to);
        // The count together with the check of each point below shows that these pixels and no
        // others in the area were drawn.
        EXPECT_EQ(rig.Count(Rect(0, 0, 20, 20), 7), static_cast<int>(c.points.size()))
            << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
        for (Point p : c.points) EXPECT_EQ(rig.At(p.x, p.y), 7) << p.x << "," << p.y;
        Point pen;
        GetPen(&pen);
        // The pen ends at the requested point even when that pixel was not painted.
        EXPECT_EQ(pen, c.to);
    }
}

TEST(ToolkitPen, PatternsGoByScreenRowAndXorInverts) {
    Rig rig;
    PenPat(Pattern{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
    PenColor(0x0F);
    PaintRect(Rect(0, 0, 4, 4));
    // The pattern's byte for the row is ANDed with the colour: 0xAA & 0x0F = 0x0A on row 0, 0x55 &
    // 0x0F = 0x05 on row 1.
    EXPECT_EQ(rig.At(2, 0), 0x0A);
    EXPECT_EQ(rig.At(2, 1), 0x05);
    // In a port whose origin is at an odd row the rows stay the screen's.
    GrafPort other;
    OpenPort(&other);
    SetOrigin(Point(100, 101));
    PenPat(Pattern{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
    PenColor(0x0F);
    PaintRect(Rect(0, 0, 4, 4));
    // This is the port's row 0 but screen row 101, and 101 mod 8 = 5 selects a 0x55 byte.
    EXPECT_EQ(rig.At(100, 101), 0x05);
    EXPECT_EQ(rig.At(100, 102), 0x0A);
    const std::string before = rig.Snapshot();
    // Reaches past the port's top left corner on purpose; inverting the same area twice must bring
    // every pixel back.
    InvertRect(Rect(-10, -10, 50, 50));
    EXPECT_NE(rig.Snapshot(), before);
    InvertRect(Rect(-10, -10, 50, 50));
    EXPECT_EQ(rig.Snapshot(), before);
    // Any mode but 3 copies.
    PenNormal();
    PenMode(7);
    PaintRect(Rect(0, 0, 2, 2));
    // The pixel held 5 before. Copying colour 0 clears it, whereas an exclusive or with 0 would
    // have left the 5.
    EXPECT_EQ(rig.At(100, 101), 0);
}

TEST(ToolkitPen, DrawingOutsideThePortLeavesTheScreen) {
    Rig rig;
    GrafPort port;
    OpenPort(&port);
    port.portRect = Rect(0, 0, 50, 50);
    SetOrigin(Point(300, 190));
    const std::string before = rig.Snapshot();
    FillRect(Rect(60, 0, 90, 40), 9);  // outside portRect
    EXPECT_EQ(rig.Snapshot(), before);
    FillRect(Rect(0, 0, 50, 50), 9);  // clipped to the screen's edge
    // With the origin at (300, 190), only 320 - 300 = 20 columns and 200 - 190 = 10 rows of the 50
    // x 50 port are on the screen.
    EXPECT_EQ(rig.Count(Rect(0, 0, 320, 200), 9), 20 * 10);
    PenNormal();
    PenSize(Point(2, 3));
    FrameRect(Rect(0, 0, 10, 10));
    // Local (1, 2) is the last column and row that a pen 2 wide and 3 high covers at the corner.
    // It was 9 from the fill, so 0 shows that the frame reached it.
    EXPECT_EQ(rig.At(301, 192), 0);  // inside the thick top edge
}

TEST(ToolkitPen, MemoryBitmapIsClampedToItsOwnBounds) {
    Rig rig;
    // An 8 x 4 bitmap with guard bytes on both sides.
    std::vector<uint8_t> store(8 * 4 + 64, 0xEE);
    GrafPort port;
    OpenPort(&port);
    // The bitmap starts 32 bytes into the store, which leaves 32 guard bytes before it and 32
    // after it.
    port.portBits.baseAddr = store.data() + 32;
    port.portBits.rowBytes = 8;
    port.portBits.bounds = Rect(0, 0, 8, 4);
    SetOrigin(Point(40, 30));  // the bitmap's bounds move with the origin
    const std::string screen = rig.Snapshot();
    PenPat(kStdPatterns[3]);
    PenMode(kModeXor);
    // Overshoots the bitmap on all four sides, so a missing clamp would change the guard bytes. An
    // exclusive or with 0xEE would give 0xCF, so finding 0x21 shows a plain copy.
    FillRect(Rect(-20, -20, 100, 100), 0x21);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(store[static_cast<size_t>(i)], 0xEE) << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(store[static_cast<size_t>(32 + i)], 0x21) << i;  // no pattern, no mode
    for (size_t i = 64; i < store.size(); ++i) EXPECT_EQ(store[i], 0xEE) << i;
    FillRect(Rect(2, 1, 3, 2), 5);
    // Row 1 of 8 bytes plus column 2, counted from the bitmap's start at 32.
    EXPECT_EQ(store[32 + 1 * 8 + 2], 5);
    EXPECT_EQ(rig.Snapshot(), screen);
}

TEST(ToolkitPen, RubberBandsLeaveTheScreenAndReturnTheFigure) {
    struct Case {
        int kind;  // 0 size, 1 drag rect, 2 drag line, 3 cross
        Rect start, want;
    } cases[] = {
        {0, Rect(50, 40, 50, 40), Rect(20, 15, 50, 40)},
        {1, Rect(0, 0, 30, 20), Rect(20, 15, 50, 35)},
        {2, Rect(50, 40, 0, 0), Rect(50, 40, 20, 15)},
        {3, Rect(), Rect(20, 15, 0, 0)},
    };
    // The mouse is pressed at (60, 50) and released at (20, 15). Sizing moves one corner and
    // returns the rectangle ordered; dragging keeps the 30 x 20 size, so it ends at (50, 35); the
    // line keeps its start and direction, with its end in right and bottom.
    for (const auto &c : cases) {
        Rig rig(false, 640, "1 move 60 50\n1 down 0\n3 move 40 30\n5 move 20 15\n7 up 0\n");
        // 251 does not divide the 320-pixel row, so neighbouring rows differ and pixels put back
        // in the wrong place would show in the snapshot.
        for (int i = 0; i < vpc::kScreenBytes; ++i) rig.fb()[i] = static_cast<uint8_t>(i % 251);
        const std::string before = rig.Snapshot();
        // The tracking calls need the button already held, so this waits for the scripted press;
        // each then returns at the release.
        while (!MouseDown()) {}
        Rect r = c.start;
        Point p;
        switch (c.kind) {
            case 0: SizeRect(&r, true); break;
            case 1: DragRect(&r, true); break;
            case 2: DragLine(&r, true); break;
            case 3:
                DragCross(&p, true);
                r = Rect(p.x, p.y, 0, 0);
                break;
        }
        EXPECT_EQ(r, c.want) << c.kind;
        EXPECT_EQ(rig.Snapshot(), before) << c.kind;
        EXPECT_FALSE(MouseDown());
    }
}

TEST(ToolkitPen, ReplacedProceduresReceiveTheDrawing) {
    Rig rig;
    // Static so that the lambda can reach it without a capture; it is cleared because it would
    // survive a repeated run of the test.
    static std::vector<Rect> pens;
    pens.clear();
    SetQDProcs([](const Rect &r) { pens.push_back(r); }, nullptr, nullptr);
    MoveTo(1, 1);
    LineTo(3, 1);
    EXPECT_EQ(pens, (std::vector<Rect>{Rect(1, 1, 2, 2), Rect(2, 1, 3, 2), Rect(3, 1, 4, 2)}));
    // The null arguments select the standard procedures rather than leaving the port without any.
    EXPECT_EQ(thePort->charProc, StdChar);
    const std::string blank = rig.Snapshot();
    // Rectangles go through the replaced procedure too, so nothing reaches the screen.
    PaintRect(Rect(0, 0, 9, 9));
    EXPECT_EQ(rig.Snapshot(), blank);
}

}  // namespace
}  // namespace qel::toolkit
