/*
 * Drives the graphics calls through a test rig and checks what they leave in memory, in the
 * drawing maps and in the recorded video calls. Drawing goes through the current port, which clips
 * a local rectangle and shifts it by its origin before pixels reach the visual map or the shared
 * priority and control map. The screen changes when a show call copies a map to the video device,
 * so many checks read the maps directly. Cases that count device calls clear the call list first.
 * Expected values are worked by hand, with rectangles written as top, left, bottom, right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/rig.h"

namespace qel::interp {
namespace {

using testing::Rig;
using V = std::vector<int16_t>;

// A port at origin (v 20, h 300) whose rectangle reaches past the screen.
uint16_t EdgePort(Rig &rig) {
    // The new port must become current before the origin and rectangle are set, because both calls
    // act on the current port. It stays current on return, so callers may ignore the result.
    const uint16_t p = rig.graphics.NewPort();
    rig.graphics.RSetPort(p);
    // The origin is passed h first and then v, the reverse of the v, h order used in rectangles.
    rig.graphics.RSetOrigin(300, 20);
    rig.graphics.Current().setRect({0, 0, 10, 40});
    return p;
}

// The port number doubles as a near-heap address, so b points at the live record. Every later
// setter is checked through that same pointer, which proves that state is kept in those bytes and
// not in a separate object.
TEST(Ports, LiveAsBytesInTheNearHeap) {
    Rig rig;
    const uint16_t p = rig.graphics.NewPort();
    ASSERT_GE(p, 1000);
    const uint8_t *b = rig.memory.Near(p, kPortBytes);
    // Opened: rect = screen, back colour 255, point size 8.
    EXPECT_EQ(ReadU16(b + 14), 200);
    EXPECT_EQ(ReadU16(b + 16), 320);
    EXPECT_EQ(ReadU16(b + 30), 255);
    EXPECT_EQ(ReadU16(b + 22), 8);
    rig.graphics.RSetPort(p);
    rig.graphics.RSetOrigin(11, 7);  // h is kept even
    EXPECT_EQ(ReadU16(b + 6), 7);
    EXPECT_EQ(ReadU16(b + 8), 10);
    rig.graphics.PenColor(5);
    rig.graphics.RMoveTo(3, 4);
    // The pen starts at h 3, v 4 and moves by one both ways, so the record holds v 5 at offset 18
    // and h 4 at offset 20.
    rig.graphics.RMove(1, 1);
    EXPECT_EQ(ReadU16(b + 28), 5);
    EXPECT_EQ(ReadU16(b + 18), 5);
    EXPECT_EQ(ReadU16(b + 20), 4);
    EXPECT_EQ(rig.graphics.KGetPort(), p);
    // Port number 0 stands for the screen port, and reading the port back gives that port's real
    // number rather than 0.
    rig.graphics.KSetPort(V{0});
    EXPECT_EQ(rig.graphics.KGetPort(), rig.graphics.screenPort());
    rig.graphics.KSetPort(V{static_cast<int16_t>(p)});
    EXPECT_EQ(rig.graphics.KGetPort(), p);

    // Event objects convert between the screen and the port.
    rig.objects.SetEntry(9, kOfsX, 50);
    rig.objects.SetEntry(9, kOfsY, 60);
    // The origin of port p, h 10 and v 7, is subtracted, so (50, 60) becomes (40, 53). Port p has
    // to be current here, and KLocalToGlobal adds the same origin back.
    rig.graphics.KGlobalToLocal(rig.objects, 9);
    EXPECT_EQ(rig.objects.GetEntry(9, kOfsX), 40);
    EXPECT_EQ(rig.objects.GetEntry(9, kOfsY), 53);
    rig.graphics.KLocalToGlobal(rig.objects, 9);
    EXPECT_EQ(rig.objects.GetEntry(9, kOfsX), 50);
}

TEST(Rects, Helpers) {
    Rect r;
    // RSetRect takes left, top, right, bottom, while a Rect literal is top, left, bottom, right,
    // which is why the numbers look swapped in the check below.
    RSetRect(r, 10, 20, 30, 40);
    EXPECT_EQ(r, (Rect{20, 10, 40, 30}));
    EXPECT_FALSE(REmptyRect(r));
    EXPECT_TRUE(REmptyRect(Rect{5, 5, 5, 9}));
    // Points are v, h. The top and left edges belong to the rectangle, while the bottom edge does
    // not: row 20 is inside and row 40 is outside.
    EXPECT_TRUE(RPtInRect({20, 10}, r));
    EXPECT_FALSE(RPtInRect({40, 10}, r));
    Rect out;
    // The two rectangles share just the edge at row 40. As the bottom is exclusive, they have no
    // pixel in common and do not intersect.
    EXPECT_FALSE(RSectRect(r, Rect{40, 0, 50, 100}, out));
    EXPECT_EQ(CSectRect(r, Rect{0, 0, 30, 15}, out), 1);
    EXPECT_EQ(out, (Rect{20, 10, 30, 15}));
    EXPECT_EQ(RUnionRect(r, Rect{0, 50, 1, 60}), (Rect{0, 10, 40, 60}));
    // The inset is given h first: 2 comes off the left and right, 3 off the top and bottom,
    // turning {20, 10, 40, 30} into {23, 12, 37, 28}.
    RInsetRect(r, 2, 3);
    EXPECT_EQ(r, (Rect{23, 12, 37, 28}));
    MoveRect(r, 0, 0);
    EXPECT_EQ(r, (Rect{0, 0, 14, 16}));
    // The rectangle is 14 high and 16 wide, so it lands at (200 - 14) / 2 = 93 down and (320 - 16)
    // / 2 = 152 across.
    CenterRect(r, kScreenBounds);
    EXPECT_EQ(r, (Rect{93, 152, 107, 168}));
}

// Mask bit 1 selects the visual map, bit 2 the priority in the high four bits of the shared byte,
// and bit 4 the control in the low four. With priority 9 and control 12, mode 0 turns 0x5A into
// 0x9A, 0x5C or 0x9C. Mode 2 XORs the chosen half instead, so priority alone gives 0x5A ^ 0x90 =
// 0xCA.
TEST(FillRect, MasksAndPenModesClippedToPortAndScreen) {
    struct Case {
        int mask, mode;
        uint8_t wantVisual, wantByte;  // inside the fill; before: visual 7, byte 0x5A
    } cases[] = {
        {1, 0, 3, 0x5A},        {2, 0, 7, 0x9A},        {4, 0, 7, 0x5C},
        {6, 0, 7, 0x9C},        {7, 0, 3, 0x9C},        {1, 2, 7, 0x5A},  // exchange swaps 3 and 9 only: 7 stays
        {2, 2, 7, 0x5A ^ 0x90}, {4, 2, 7, 0x5A ^ 0x0C}, {6, 2, 7, 0x5A ^ 0x9C},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask << " mode " << c.mode);
        Rig rig;
        // Both maps start with non-zero patterns, so a plane that the mask leaves out can be seen
        // to keep its old value, and a stray zero would show up too.
        std::fill_n(rig.graphics.visualMap(), video::kMapBytes, 7);
        std::fill_n(rig.graphics.controlMap(), video::kMapBytes, 0x5A);
        EdgePort(rig);
        // The pen mode belongs to the current port, so it has to be set after EdgePort has
        // switched ports.
        rig.graphics.RPenMode(c.mode);
        // Local (-5,-5)..(20,30): clipped to the port (0,0)-(10,40), moved to
        // (20,300), then to the screen's right edge: rows 20-29, columns 300-319.
        rig.graphics.RFillRect({-5, -5, 20, 30}, c.mask, 3, 9, 12);
        // The scan covers two rows above and below the fill and four columns to its left, so a
        // clip that is off by one pixel is caught as well as a wrong value.
        for (int y = 18; y < 32; ++y) {
            for (int x = 296; x < 320; ++x) {
                const bool in = y >= 20 && y < 30 && x >= 300;
                const size_t at = static_cast<size_t>(y) * 320 + x;
                // In exchange mode colour 3 <-> 9 only: 7 stays.
                ASSERT_EQ(rig.graphics.visualMap()[at], in ? c.wantVisual : 7) << y << "," << x;
                ASSERT_EQ(rig.graphics.controlMap()[at], in ? c.wantByte : 0x5A) << y << "," << x;
            }
        }
        // Nothing spills into the next row's start (the map wraps there).
        EXPECT_EQ(rig.graphics.visualMap()[21 * 320 + 0], 7);
    }
}

TEST(FillRect, ExchangeSwapsTheTwoColours) {
    Rig rig;
    uint8_t *v = rig.graphics.visualMap();
    v[0] = 3;
    v[1] = 9;
    v[2] = 4;
    rig.graphics.RPenMode(2);
    // For the visual map the exchange pair is the colour argument and the priority argument, here
    // 3 and 9, even though the mask does not select the priority plane.
    rig.graphics.RFillRect({0, 0, 1, 3}, kMaskVisual, 3, 9, 0);
    EXPECT_EQ(v[0], 9);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[2], 4);
    // RInvertRect does the same with pen and back colour, and restores the mode.
    rig.graphics.RPenMode(0);
    rig.graphics.PenColor(9);
    rig.graphics.RBackColor(4);
    // With pen 9 and back colour 4 the row 9, 3, 4 becomes 4, 3, 9. The 3 belongs to neither
    // colour and is left alone.
    rig.graphics.RInvertRect({0, 0, 1, 3});
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[2], 9);
    EXPECT_EQ(rig.graphics.Current().penMode(), 0);
}

TEST(SavedBits, Lifecycle) {
    Rig rig;
    rig.graphics.RFillRect({0, 0, 200, 320}, 7, 1, 2, 3);
    const uint64_t v0 = rig.graphics.VisualHash(), p0 = rig.graphics.PriorityHash(), c0 = rig.graphics.ControlHash();
    // The handle count is the leak check: a save of all three planes adds three handles, and the
    // restore must bring the count back to this number.
    const size_t handles0 = rig.memory.liveHandles();
    const uint16_t h = rig.graphics.KGraph(V{7, 10, 10, 50, 60, 7}, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(rig.memory.liveHandles(), handles0 + 3);
    rig.graphics.RFillRect({0, 0, 200, 320}, 7, 5, 6, 7);
    rig.graphics.RFillRect({10, 10, 50, 60}, 7, 1, 2, 3);  // put the rest back by hand...
    rig.graphics.RFillRect({0, 0, 200, 320}, 7, 1, 2, 3);
    // The scribble lies wholly inside the saved area {10, 10, 50, 60}, and everything else already
    // has its first values again. The hashes can therefore match only if the restore rewrites the
    // saved pixels in every plane.
    rig.graphics.RFillRect({12, 12, 40, 40}, 7, 8, 9, 10);  // ...and scribble inside
    EXPECT_NE(rig.graphics.VisualHash(), v0);
    rig.graphics.KGraph(V{8, static_cast<int16_t>(h)}, 0);
    EXPECT_EQ(rig.graphics.VisualHash(), v0);
    EXPECT_EQ(rig.graphics.PriorityHash(), p0);
    EXPECT_EQ(rig.graphics.ControlHash(), c0);
    EXPECT_EQ(rig.memory.liveHandles(), handles0);

    // Used once: a second restore (the handle may even be reused) does nothing.
    rig.graphics.RFillRect({12, 12, 40, 40}, 7, 8, 9, 10);
    const uint64_t scribbled = rig.graphics.VisualHash();
    rig.graphics.RestoreBits(h);
    EXPECT_EQ(rig.graphics.VisualHash(), scribbled);

    // A handle the graphics never gave out is ignored, even with a marker.
    const uint16_t forged = rig.memory.NewHandle(14);
    std::span<uint8_t> f = rig.memory.HandleData(forged);
    WriteU16(&f[4], 200);
    WriteU16(&f[6], 320);
    WriteU16(&f[12], kSavedBitsMarker);
    rig.graphics.RestoreBits(forged);
    // The extra handle is the forged one, still allocated, so RestoreBits did not free a block it
    // does not own.
    EXPECT_EQ(rig.memory.liveHandles(), handles0 + 1);

    // Outside the port: nothing saved.
    EXPECT_EQ(rig.graphics.SaveBits({-20, -20, -1, -1}, 7), 0);
    EXPECT_EQ(rig.graphics.OnControl(4, {-20, -20, -1, -1}), 0);

    // UnloadBits frees without copying.
    const uint16_t u = rig.graphics.SaveBits({0, 0, 5, 5}, 1);
    rig.graphics.RFillRect({0, 0, 5, 5}, 1, 44, 0, 0);
    rig.graphics.UnloadBits(u);
    // Colour 44 was painted after the save, so finding it here shows that the old pixels were
    // dropped and not put back.
    EXPECT_EQ(rig.graphics.visualMap()[0], 44);
    EXPECT_EQ(rig.graphics.liveSavedBits(), 0u);
}

TEST(SavedBits, NoMemoryIsFatal) {
    Rig rig;
    // The budget leaves 100 spare bytes, far too few for a 100 by 100 area in all planes. The save
    // must then throw a fault and not return 0, which is the answer for an empty area.
    rig.memory.SetHandleBudget(rig.memory.handleBytes() + 100);
    try {
        rig.graphics.SaveBits({0, 0, 100, 100}, 7);
        FAIL();
    } catch (const InterpFault &f) {
        EXPECT_EQ(f.number, kPanicSaveBits);
    }
}

TEST(OnControl, CollectsControlOrPriorityBits) {
    Rig rig;
    rig.graphics.RFillRect({0, 0, 10, 10}, 6, 0, 2, 1);
    rig.graphics.RFillRect({0, 5, 10, 10}, 4, 0, 0, 8);
    // The result has one bit for each value found in the area: control 1 in columns 0 to 4 and 8
    // in columns 5 to 9 give 2 + 256 = 258. Mask 2 asks about priority instead, and stopping at
    // column 4 leaves the 8 out.
    EXPECT_EQ(rig.graphics.OnControl(4, {0, 0, 10, 10}), (1 << 1) | (1 << 8));
    EXPECT_EQ(rig.graphics.OnControl(2, {0, 0, 10, 10}), 1 << 2);
    EXPECT_EQ(rig.graphics.OnControl(4, {0, 0, 10, 4}), 1 << 1);
}

TEST(ShowBits, ClipsMakesGlobalAndPicksTheMap) {
    Rig rig;
    EdgePort(rig);
    rig.graphics.RFillRect({0, 0, 10, 40}, 7, 6, 3, 2);
    rig.video.ClearCalls();
    // Graph 12 shows an area. Local (-5, -5)-(5, 10) is clipped to (0, 0)-(5, 10) and shifted by v
    // 20, h 300. The second call would reach column 340 and is cut at 320.
    rig.graphics.KGraph(V{12, -5, -5, 5, 10, 1}, 0);
    rig.graphics.KGraph(V{12, 0, 0, 10, 40, 4}, 0);
    ASSERT_EQ(rig.video.calls().size(), 2u);
    const auto &c0 = rig.video.calls()[0];
    EXPECT_EQ(c0.fn, video::Fn::ShowBits);
    EXPECT_EQ((std::vector<int>(c0.args, c0.args + 5)), (std::vector<int>{20, 300, 25, 310, 1}));
    const auto &c1 = rig.video.calls()[1];
    EXPECT_EQ((std::vector<int>(c1.args, c1.args + 5)), (std::vector<int>{20, 300, 30, 320, 4}));
    EXPECT_EQ(rig.video.screen()[20 * 320 + 300], 2);  // the control map was shown
}

TEST(Graph, LinesRespectPlanesThatAreOff) {
    Rig rig;
    std::fill_n(rig.graphics.controlMap(), video::kMapBytes, 0x5A);
    // Graph 4: y1, x1, y2, x2, colour, priority, control
    rig.graphics.KGraph(V{4, 5, 0, 5, 3, 9, -1, 1}, 0);  // horizontal, priority off
    for (int x = 0; x <= 3; ++x) {
        EXPECT_EQ(rig.graphics.visualMap()[5 * 320 + x], 9);
        EXPECT_EQ(rig.graphics.controlMap()[5 * 320 + x], 0x51);
    }
    EXPECT_EQ(rig.graphics.visualMap()[5 * 320 + 4], 0);
    rig.graphics.KGraph(V{4, 0, 10, 4, 12, -1, 7, -1}, 0);  // diagonal, visual and control off
    // The line goes four rows down and two columns across, so v decides the steps. The exact
    // columns 10.5 and 11.5 on rows 1 and 3 round up to 11 and 12.
    const int expect[][2] = {{10, 0}, {11, 1}, {11, 2}, {12, 3}, {12, 4}};
    for (auto [x, y] : expect) {
        EXPECT_EQ(rig.graphics.controlMap()[y * 320 + x], 0x7A) << x << "," << y;
        EXPECT_EQ(rig.graphics.visualMap()[y * 320 + x], 0);
    }
    // Off the screen nothing is written and nothing breaks.
    rig.graphics.KGraph(V{4, -50, -50, 250, 400, 1, 1, 1}, 0);
}

TEST(Graph, DrawAPortSceneAndMatchHandWorkedMaps) {
    Rig rig;
    // The expected maps, worked by hand.
    std::vector<uint8_t> vis(video::kMapBytes, 0), ctl(video::kMapBytes, 0);
    auto fill = [&](std::vector<uint8_t> &m, int t, int l, int b, int r, uint8_t v) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) m[y * 320 + x] = v;
    };
    const uint16_t port = rig.graphics.NewPort();
    rig.graphics.RSetPort(port);
    rig.graphics.RSetOrigin(100, 50);
    rig.graphics.Current().setRect({0, 0, 60, 100});
    rig.graphics.PenColor(4);
    rig.graphics.RBackColor(15);
    rig.graphics.KGraph(V{11, 0, 0, 60, 100, 7, 15, 2, 1}, 0);  // fill the port
    fill(vis, 50, 100, 110, 200, 15);
    // Priority 2 and control 1 pack into 0x21. This is the one change to ctl, so the frame, paint,
    // invert, line and erase calls below must leave both planes alone.
    fill(ctl, 50, 100, 110, 200, 0x21);
    // The frame is one pixel thick and lies inside its rectangle, so its last row is 79 and its
    // last column 149 on the screen.
    rig.graphics.RFrameRect({10, 10, 30, 50});
    fill(vis, 60, 110, 61, 150, 4);
    fill(vis, 79, 110, 80, 150, 4);
    fill(vis, 60, 110, 80, 111, 4);
    fill(vis, 60, 149, 80, 150, 4);
    rig.graphics.KGraph(V{10, 40, 90, 70, 120}, 0);  // paint, clipped at the port's corner
    fill(vis, 90, 190, 110, 200, 4);
    // The strip is columns 100 to 119 on the screen. The background there turns to 4, while the
    // left part of the frame turns to 15. Order matters, since the line and the erase that follow
    // are not inverted.
    rig.graphics.RInvertRect({0, 0, 60, 20});  // 15 <-> 4 in the left strip
    for (int y = 50; y < 110; ++y)
        for (int x = 100; x < 120; ++x) {
            uint8_t &p = vis[y * 320 + x];
            p = p == 15 ? 4 : p == 4 ? 15 : p;
        }
    rig.graphics.KGraph(V{4, 59, 0, 59, 99, 1, -1, -1}, 0);
    fill(vis, 109, 100, 110, 200, 1);
    rig.graphics.KGraph(V{9, 20, 60, 25, 300}, 0);  // erase, clipped to the port
    fill(vis, 70, 160, 75, 200, 15);
    rig.graphics.KGraph(V{12, 0, 0, 60, 100, 1}, 0);

    EXPECT_EQ(rig.graphics.VisualHash(), video::Fnv1a64(vis.data(), vis.size()));
    std::vector<uint8_t> pri(ctl.size()), con(ctl.size());
    // The two halves are hashed as separate planes, one value to a byte, so the packed map has to
    // be split before hashing.
    for (size_t i = 0; i < ctl.size(); ++i) {
        pri[i] = ctl[i] >> 4;
        con[i] = ctl[i] & 15;
    }
    EXPECT_EQ(rig.graphics.PriorityHash(), video::Fnv1a64(pri.data(), pri.size()));
    EXPECT_EQ(rig.graphics.ControlHash(), video::Fnv1a64(con.data(), con.size()));
    // What the port showed is on the screen; the rest of the screen is black.
    std::vector<uint8_t> screen(video::kMapBytes, 0);
    fill(screen, 50, 100, 110, 200, 0);
    for (int y = 50; y < 110; ++y)
        for (int x = 100; x < 200; ++x) screen[y * 320 + x] = vis[y * 320 + x];
    EXPECT_EQ(rig.video.ScreenHash(), video::Fnv1a64(screen.data(), screen.size()));

    // The picture is written only when the variable is set; a normal run leaves no file behind.
    const char *dump = std::getenv("QEL_DUMP_DIR");
    if (dump != nullptr) {
        std::string err;
        EXPECT_TRUE(rig.video.DumpPng(std::string(dump) + "/ports.png", &err)) << err;
    }
}

TEST(Cursor, RecordCutToNineHundredPixelsWithItsHotSpot) {
    Rig rig;
    rig.graphics.loadCel = [](int view, int loop, int cel) -> std::optional<CelImage> {
        if (view != 998) return std::nullopt;
        CelImage c;
        c.width = 40;
        c.height = 40;
        c.xOffset = 3;
        c.yOffset = 2;
        c.skip = 5;
        // Every pixel holds its own row number, so a single byte of the record tells which row was
        // copied there.
        for (int i = 0; i < 1600; ++i) c.pixels.push_back(static_cast<uint8_t>(i / 40));
        return c;
    };
    rig.graphics.KSetCursor(V{998, 0, 0});
    const uint8_t *r = rig.video.CursorBuffer();
    EXPECT_EQ(ReadU16(r), 40);
    // At 40 pixels a row, 900 / 40 leaves 22 whole rows, or 880 pixels. The hot spot is worked out
    // from the cut height, hence 22 - 2 - 1 = 19 and not a value based on 40.
    EXPECT_EQ(ReadU16(r + 2), 22);
    EXPECT_EQ(ReadU16(r + 4), 20 - 3);
    EXPECT_EQ(ReadU16(r + 6), 22 - 2 - 1);
    EXPECT_EQ(ReadU16(r + 8), 5);
    EXPECT_EQ(r[10 + 21 * 40], 21);  // last kept row
    EXPECT_EQ(rig.video.cursorLevel(), 0);
    // A one-value call hides or shows the cursor by moving its level, from 0 to -1 and back.
    rig.graphics.KSetCursor(V{0});
    EXPECT_EQ(rig.video.cursorLevel(), -1);
    rig.graphics.KSetCursor(V{1});
    EXPECT_EQ(rig.video.cursorLevel(), 0);
}

// The rectangle is 20 by 20, so factor 2 needs a 40 by 40 image. Each refused case breaks one rule
// alone: the factor 3 image is 60 by 60, which would fit 20 * 3, and the compressed one has the
// right size.
TEST(Cursor, MagnifierChecks) {
    struct Case {
        const char *name;
        int16_t factor;
        bool compressed;
        int imageW, imageH;
        int panic;  // 0: accepted
    } cases[] = {
        {"factor 3", 3, false, 60, 60, kPanicMagnifierFactor},
        {"compressed", 2, true, 40, 40, kPanicMagnifierCompressed},
        {"wrong size", 2, false, 40, 38, kPanicMagnifierSize},
        {"good", 2, false, 40, 40, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.graphics.loadCel = [&](int view, int, int) -> std::optional<CelImage> {
            CelImage cel;
            cel.width = view == 900 ? c.imageW : 8;
            cel.height = view == 900 ? c.imageH : 8;
            cel.compressed = view == 900 && c.compressed;
            cel.pixels.assign(static_cast<size_t>(cel.width * cel.height), 1);
            return cel;
        };
        // factor, left, top, right, bottom, cursor view, -, -, image view, colour
        const V args{c.factor, 100, 50, 120, 70, 901, 0, 0, 900, 7};
        if (c.panic != 0) {
            try {
                rig.graphics.KSetCursor(args);
                FAIL();
            } catch (const InterpFault &f) {
                EXPECT_EQ(f.number, c.panic);
            }
            continue;
        }
        rig.graphics.KSetCursor(args);
        EXPECT_TRUE(rig.graphics.magnifierOn());
        int16_t v, h;
        rig.events.CurMouse(v, h);
        // Accepting the magnifier moves the mouse to the middle of the rectangle: h (100 + 120) /
        // 2 = 110 and v (50 + 70) / 2 = 60.
        EXPECT_EQ(h, 110);
        EXPECT_EQ(v, 60);
        rig.graphics.KSetCursor(V{-1});
        EXPECT_FALSE(rig.graphics.magnifierOn());
    }
}

TEST(VideoMode, ModeZeroSequenceAndBadModes) {
    Rig rig;
    // Mode 2 comes first because a request for the mode already set makes no device calls, as the
    // repeat below shows.
    rig.graphics.KSetVideoMode(2);
    EXPECT_EQ(rig.graphics.currentVideoMode, 2);
    rig.video.ClearCalls();
    rig.graphics.KSetVideoMode(0);
    std::vector<video::Fn> fns;
    for (const auto &c : rig.video.calls()) fns.push_back(c.fn);
    EXPECT_EQ(fns, (std::vector<video::Fn>{video::Fn::HideCursor, video::Fn::SetMode, video::Fn::SetPalette,
                                           video::Fn::SetPalette, video::Fn::ShowCursor}));
    EXPECT_EQ(rig.graphics.picNotValid, 1);
    rig.video.ClearCalls();
    rig.graphics.KSetVideoMode(0);  // already current
    EXPECT_TRUE(rig.video.calls().empty());
    try {
        rig.graphics.KSetVideoMode(5);
        FAIL();
    } catch (const InterpFault &f) {
        EXPECT_EQ(std::string(f.what()), "Invalid Video Mode Request");
    }
}

TEST(ShiftScreen, PagedModeRunsThePageSequence) {
    Rig rig;
    rig.graphics.KSetVideoMode(2);
    rig.video.ClearCalls();
    rig.graphics.KShiftScreen(V{0, 0, 200, 320, 1});
    std::vector<video::Fn> fns;
    for (const auto &c : rig.video.calls()) fns.push_back(c.fn);
    using video::Fn;
    EXPECT_EQ(fns, (std::vector<Fn>{Fn::GetOutputPage, Fn::SetOutputPage, Fn::ShowBits, Fn::SetOutputPage,
                                    Fn::ShiftPages, Fn::CopyPage, Fn::ShowPage}));
    // The first page switch goes to the hidden page, so the picture is drawn there before the
    // pages shift and does not appear early.
    EXPECT_EQ(rig.video.calls()[1].args[0], video::kShiftPageOffset);
    rig.video.ClearCalls();
    rig.graphics.KShiftScreen(V{0, 0, 200, 320, 7});
    ASSERT_EQ(rig.video.calls().size(), 1u);  // only the output page was asked
    rig.graphics.KShakeScreen(V{3});
    EXPECT_EQ(rig.video.calls().back().fn, Fn::Shake);
    // The script gave just one argument, so the 1 found here is the value used when the second is
    // left out.
    EXPECT_EQ(rig.video.calls().back().args[1], 1);
}

}  // namespace
}  // namespace qel::interp

namespace qel::interp {
namespace {

TEST(Cursor, DataOutAndInForTheDebugger) {
    testing::Rig rig;
    // The record is a header with width and height 2 as low bytes first, then four pixels from
    // offset 10.
    std::vector<uint8_t> rec(video::kCursorHeaderBytes + 4, 0);
    rec[0] = 2;
    rec[2] = 2;
    rec[10] = 9;
    rig.graphics.SetCursorData(rec.data(), rec.size());
    EXPECT_EQ(rig.video.CursorBuffer()[10], 9);
    // The 0xEE filler differs from every byte of the record, so a byte that GetCursorData failed
    // to write would break the comparison.
    std::vector<uint8_t> back(rec.size(), 0xEE);
    rig.graphics.GetCursorData(back.data(), back.size());
    EXPECT_EQ(back, rec);
    EXPECT_EQ(rig.video.cursorLevel(), 0);

    Rect r{0, 0, 20, 40};
    rig.graphics.CenterRect(r);
    EXPECT_EQ(r, (Rect{90, 140, 110, 180}));
    const uint16_t w = rig.graphics.NewPort();
    rig.graphics.Port(w).setRect({10, 0, 200, 320});
    rig.graphics.wmgrPort = w;
    r = {0, 0, 20, 40};
    rig.graphics.CenterRect(r);
    // Centring now uses the window manager port, which begins at row 10: 10 + (190 - 20) / 2 = 95.
    // Before that port was set, the whole screen gave 90.
    EXPECT_EQ(r, (Rect{95, 140, 115, 180}));
}

}  // namespace
}  // namespace qel::interp
