// Views and cels: the run kinds, clipping, mirroring, the priority test,
// remap colours, loop links, scaling and the cel-decoding errors.
#include <gtest/gtest.h>

#include <cstring>

#include "art/view.h"
#include "fixtures/art_fixture.h"
#include "fixtures/art_golden.h"
#include "fixtures/dos_fixture.h"
#include "fixtures/rig.h"
#include "view/view.h"

namespace qel::interp {
namespace {

using testing::kSmallCelPixels;
using testing::LoopSpec;
using testing::MakeView;
using testing::Rig;
using testing::SmallCel;
using V = std::vector<int16_t>;

struct ViewRig : Rig {
    Views views{faults, graphics, resources, &palettes};
    ViewRig() {
        // Background: colour 200, priority 3, control 7.
        std::memset(graphics.visualMap(), 200, video::kMapBytes);
        std::memset(graphics.controlMap(), 0x37, video::kMapBytes);
        LoopSpec own;
        own.cels = {SmallCel()};
        LoopSpec linked;
        linked.link = 0;
        linked.mirror = 1;
        resources.data[{kViewResType, 10}] = MakeView({own, linked});
    }
    uint8_t V(int x, int y) { return graphics.visualMap()[y * 320 + x]; }
    uint8_t M(int x, int y) { return graphics.controlMap()[y * 320 + x]; }
    // The cel's pixel (c, r) as drawn at (x, y), or the background.
    uint8_t Expected(int c, int r, bool mirrored = false) {
        const uint8_t p = kSmallCelPixels[r][mirrored ? 5 - c : c];
        return p == 0 ? 200 : p;
    }
};

TEST(ViewDraw, RunsClippingAndMirroring) {
    struct Case {
        const char *name;
        Rect port;  // the screen port's rectangle
        int loop;
        int x, y;
        int firstColumn;  // the first cel column on the screen
        int firstRow;
    };
    const Case cases[] = {
        {"plain", {0, 0, 200, 320}, 0, 10, 20, 0, 0},
        {"left clip", {0, 12, 200, 320}, 0, 10, 20, 2, 0},
        {"right clip", {0, 0, 200, 13}, 0, 10, 20, 0, 0},
        {"top clip", {21, 0, 200, 320}, 0, 10, 20, 0, 1},
        {"mirrored through a link", {0, 0, 200, 320}, 1, 10, 20, 0, 0},
        {"off the screen's left", {0, -40, 200, 320}, 0, -3, 20, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig r;
        r.graphics.Current().setRect(c.port);
        r.views.DrawCel(10, c.loop, 0, {W16(c.y), W16(c.x)}, -1);
        const bool mirrored = c.loop == 1;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 6; ++col) {
                const int sx = c.x + col, sy = c.y + row;
                if (sx < 0) continue;
                const bool inside = col >= c.firstColumn && row >= c.firstRow && sx < c.port.right;
                EXPECT_EQ(r.V(sx, sy), inside ? r.Expected(col, row, mirrored) : 200) << col << "," << row;
            }
        // Nothing spills into the previous row (a negative left once did).
        EXPECT_EQ(r.V(319, c.y - 1), 200);
        EXPECT_EQ(r.V(319, c.y), 200);
    }
}

TEST(ViewDraw, PriorityTestAndWrite) {
    struct Case {
        int priority;
        uint8_t existing;  // the priority/control byte under the cel
        bool drawn;
        uint8_t after;
    };
    const Case cases[] = {
        {-1, 0x37, true, 0x37},  // no test, no write
        {5, 0x37, true, 0x57},   // test passes, priority written, control kept
        {3, 0x37, true, 0x37},   // equal priority passes
        {2, 0x37, false, 0x37},  // behind: nothing
        {16, 0xE7, true, 0xFF},  // 16 and above: no test, 0xFF
        {-5, 0xE7, true, 0xFF},  // other negatives count as 16 and above
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.priority);
        ViewRig r;
        std::memset(r.graphics.controlMap(), c.existing, video::kMapBytes);
        r.views.DrawCel(10, 0, 0, {20, 10}, c.priority);
        EXPECT_EQ(r.V(10, 20), c.drawn ? 1 : 200);
        EXPECT_EQ(r.M(10, 20), c.after);
        EXPECT_EQ(r.M(13, 21), c.existing);  // a skipped pixel is left alone
    }
}

TEST(ViewDraw, WideRowsFollowThePixelRule) {
    // Rows long enough for the wide path, over a priority/control map that
    // differs at every pixel, against the rule written out pixel by pixel.
    testing::CelSpec cel;
    cel.width = 53;
    cel.height = 4;
    cel.skip = 0;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < cel.width * cel.height; ++i) {
        const uint8_t kinds[] = {0, 0xFD, 0xFE, 0xFF, static_cast<uint8_t>(1 + i % 250)};
        pixels.push_back(kinds[(i * 7 + i / 5) % 5]);
    }
    for (int y = 0; y < cel.height; ++y) {
        cel.control.push_back(static_cast<uint8_t>(cel.width));
        cel.colour.insert(cel.colour.end(), pixels.begin() + y * cel.width, pixels.begin() + (y + 1) * cel.width);
    }
    for (int priority : {-1, 0, 3, 9, 15, 20}) {
        SCOPED_TRACE(priority);
        ViewRig r;
        r.resources.data[{kViewResType, 14}] = MakeView({LoopSpec{0xFF, 0, {cel}}});
        for (int i = 0; i < video::kMapBytes; ++i) r.graphics.controlMap()[i] = static_cast<uint8_t>(i * 37);
        std::vector<uint8_t> mapBefore(r.graphics.controlMap(), r.graphics.controlMap() + video::kMapBytes);
        r.views.DrawCel(14, 0, 0, {30, 7}, priority);
        for (int y = 0; y < cel.height; ++y)
            for (int x = 0; x < cel.width; ++x) {
                const uint8_t a = pixels[static_cast<size_t>(y * cel.width + x)];
                const uint8_t under = mapBefore[static_cast<size_t>((30 + y) * 320 + 7 + x)];
                const bool off = priority == -1, any = priority >= 16;
                const uint8_t test = off || any ? 0xFF : static_cast<uint8_t>(priority << 4 | 0x0F);
                const bool shown = a != 0 && a != 0xFF && test >= under;
                const uint8_t m = !shown || off ? under
                                  : any         ? 0xFF
                                                : static_cast<uint8_t>((under & 0x0F) | priority << 4);
                const uint8_t v = shown && a < 0xFD ? a : 200;
                ASSERT_EQ(r.V(7 + x, 30 + y), v) << x << "," << y;
                ASSERT_EQ(r.M(7 + x, 30 + y), m) << x << "," << y;
            }
    }
}

TEST(ViewDraw, RemapColoursWithAndWithoutDepth) {
    testing::CelSpec cel;
    cel.width = 2;
    cel.height = 1;
    cel.control = {0x82};
    cel.colour = {0xFD};
    struct Case {
        int depth;      // -1: none given
        uint8_t under;  // priority/control byte
        int priority;
        uint8_t visual;
    };
    const Case cases[] = {
        {-1, 0x37, 5, 200 + 10},  // remapped: entry v of the table
        {2, 0x37, 5, 200},        // 0x5F - 0x20 is not below 0x37: left
        {2, 0x47, 5, 200 + 10},   // 0x5F - 0x20 below 0x47: remapped
        {2, 0x47, -1, 200 + 10},  // no test: always remapped
        {-1, 0x77, 5, 200},       // behind: nothing at all
    };
    for (const Case &c : cases) {
        ViewRig r;
        r.resources.data[{kViewResType, 11}] = MakeView({LoopSpec{0xFF, 0, {cel}}});
        std::memset(r.graphics.controlMap(), c.under, video::kMapBytes);
        V args{2, 253, 1, 235, 10};
        if (c.depth >= 0) args.push_back(static_cast<int16_t>(c.depth));
        r.palettes.KRemapColors(args);
        r.views.DrawCel(11, 0, 0, {0, 0}, c.priority);
        EXPECT_EQ(r.V(0, 0), c.visual) << c.depth << " " << int(c.under);
    }
}

TEST(ViewDraw, BadCelsEndInTheCelDecodingError) {
    struct Case {
        const char *name;
        testing::CelSpec cel;
        Rect port;
        int expectPanic, expectMessage;  // 0: drawn
    };
    testing::CelSpec overrun = SmallCel();
    overrun.control[0] = 0x07;  // seven pixels into a six-pixel line
    testing::CelSpec lateOverrun = SmallCel();
    lateOverrun.control[1] = 0x84;  // line 1: 4 + 3 > 6
    testing::CelSpec truncated = SmallCel();
    truncated.colour.resize(3);  // the colour stream ends inside line 0
    testing::CelSpec noControl = SmallCel();
    noControl.control.resize(2);
    const Case cases[] = {
        {"normal line", overrun, {0, 0, 200, 320}, kPanicCel, kMsgCelLine},
        {"skipped line", lateOverrun, {22, 0, 200, 320}, kPanicCel, kMsgCelSkippedLine},
        {"colour stream short", truncated, {0, 0, 200, 320}, kPanicCel, kMsgCelLine},
        {"control stream short", noControl, {0, 0, 200, 320}, kPanicCel, kMsgCelLine},
        {"width 321", testing::SolidCel(321, 1, 4), {0, 0, 200, 320}, kPanicCel, kMsgCelTooWide},
        {"width 320", testing::SolidCel(320, 1, 4), {0, 0, 200, 320}, 0, 0},
        {"port below row 200", SmallCel(), {0, 0, 201, 320}, kPanicPortRows, 0},
        {"port above row 0", SmallCel(), {-1, 0, 200, 320}, kPanicPortRows, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig r;
        r.resources.data[{kViewResType, 12}] = MakeView({LoopSpec{0xFF, 0, {c.cel}}});
        r.graphics.Current().setRect(c.port);
        if (c.expectPanic == 0) {
            r.views.DrawCel(12, 0, 0, {0, 0}, -1);
            EXPECT_EQ(r.V(319, 0), 4);
            continue;
        }
        try {
            r.views.DrawCel(12, 0, 0, {20, 0}, -1);
            ADD_FAILURE() << "no fatal error";
        } catch (const InterpFault &f) {
            EXPECT_EQ(f.number, c.expectPanic);
            if (c.expectMessage != 0) {
                EXPECT_EQ(f.arg, static_cast<uint32_t>(c.expectMessage));
            }
        }
    }
    // A mirrored line names its own message, with the cel's numbers.
    ViewRig r;
    testing::CelSpec bad = SmallCel();
    bad.control[0] = 0x07;
    r.resources.data[{kViewResType, 13}] = MakeView({LoopSpec{0xFF, 0, {bad}}, LoopSpec{0, 1, {}}});
    int seen[4] = {};
    r.views.celFault = [&](int m, int v, int l, int c) {
        seen[0] = m, seen[1] = v, seen[2] = l, seen[3] = c;
        throw std::runtime_error("stop");
    };
    EXPECT_THROW(r.views.DrawCel(13, 1, 4, {0, 0}, -1), std::runtime_error);
    EXPECT_EQ(seen[0], kMsgCelMirroredLine);
    EXPECT_EQ(seen[1], 13);
    EXPECT_EQ(seen[2], 1);
    EXPECT_EQ(seen[3], 0);  // the cel number clamped
}

// The view resources of the art library: the shared golden bytes, and a
// view the library writes (split cels with and without line tables), drawn
// pixel for pixel, straight and through the mirrored loop.
class ViewArt : public DosFolder {
protected:
    std::vector<uint8_t> Written(art::ViewB &v) {
        art::File f;
        EXPECT_EQ(f.Create("v.v56"), 0);
        EXPECT_EQ(v.SaveOpenedFile(f), nullptr);
        const std::string s = Slurp("v.v56");
        return std::vector<uint8_t>(s.begin() + 26, s.end());  // past the patch header and colour tag
    }
};

TEST_F(ViewArt, DrawsTheGoldenViewsAndViewsTheArtLibraryWrites) {
    const auto golden = qel::testing::GoldenTwoLoopCels();
    // The library's own view: the golden cels in the table form, a wider one
    // in the plain split form.
    art::ViewB written;
    std::vector<qel::testing::GoldenCel> cels = golden;
    cels.push_back({7, 3, 0, 0, 0, {0, 1, 2, 3, 3, 3, 0, 4, 4, 4, 4, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3}});
    art::LoopB own;
    for (size_t i = 0; i < cels.size(); ++i) {
        const auto &g = cels[i];
        art::CelB c(static_cast<unsigned>(g.width), static_cast<unsigned>(g.height), 256);
        c.SetSkip(g.skip);
        for (int y = 0; y < g.height; ++y)
            std::memcpy(c[y], g.pixels.data() + static_cast<size_t>(y * g.width), static_cast<size_t>(g.width));
        c.Compress(i < golden.size() ? 7 : 1);
        own.AddCel(c);
    }
    written.AddLoop(own);
    art::LoopB mirror;
    mirror.altLoopNum = 0;
    mirror.altFlags = art::MirrorFlag;
    written.AddLoop(mirror);

    struct Case {
        const char *what;
        std::vector<uint8_t> body;
        std::vector<qel::testing::GoldenCel> cels;
    };
    const std::vector<Case> cases = {
        {"golden", qel::testing::GoldenTwoLoopView(), golden},
        {"written by the art library", Written(written), cels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int loop = 0; loop < 2; ++loop)
            for (size_t n = 0; n < c.cels.size(); ++n) {
                SCOPED_TRACE(loop * 100 + static_cast<int>(n));
                ViewRig r;
                r.resources.data[{kViewResType, 20}] = c.body;
                ASSERT_EQ(r.views.GetNumLoops(20), 2);
                ASSERT_EQ(r.views.GetNumCels(20, loop), static_cast<int>(c.cels.size()));
                const auto &g = c.cels[n];
                EXPECT_EQ(r.views.GetCelWide(20, loop, static_cast<int>(n)), g.width);
                r.views.DrawCel(20, loop, static_cast<int>(n), {W16(30), W16(40)}, -1);
                for (int y = 0; y < g.height; ++y)
                    for (int x = 0; x < g.width; ++x) {
                        const int sx = loop == 1 ? g.width - 1 - x : x;
                        const uint8_t p = g.pixels[static_cast<size_t>(y * g.width + sx)];
                        EXPECT_EQ(r.V(40 + x, 30 + y), p == g.skip ? 200 : p) << x << "," << y;
                    }
            }
    }
    ViewRig r;
    r.resources.data[{kViewResType, 21}] = qel::testing::GoldenEmptyView();
    EXPECT_EQ(r.views.GetNumLoops(21), 0);
}

TEST(ViewLoops, LinksMirroringClampingAndCycles) {
    ViewRig r;
    // Loop 1 shows loop 0 mirrored: IsItSkip looks at column w - 1 - c.
    EXPECT_EQ(r.views.RIsItSkip(10, 0, 0, 1, 5), 1);
    EXPECT_EQ(r.views.RIsItSkip(10, 1, 0, 1, 5), 0);
    EXPECT_EQ(r.views.RIsItSkip(10, 1, 0, 1, 0), 1);
    EXPECT_EQ(r.views.GetNumLoops(10), 2);
    EXPECT_EQ(r.views.GetNumCels(10, 1), 1);
    EXPECT_EQ(r.views.GetCelWide(10, 7, 9), 6);  // loop and cel clamped
    EXPECT_EQ(r.views.GetCelHigh(10, -3, -1), 3);

    // Loops naming each other, and a link past the last loop, stop.
    LoopSpec a{1, 0, {}}, b{0, 1, {}}, c{9, 0, {SmallCel()}};
    r.resources.data[{kViewResType, 20}] = MakeView({a, b});
    r.resources.data[{kViewResType, 21}] = MakeView({c});
    EXPECT_EQ(r.views.GetNumCels(20, 0), 0);
    EXPECT_EQ(r.views.GetCelWide(20, 0, 0), 0);
    EXPECT_EQ(r.views.GetCelWide(21, 0, 0), 6);
    // A view that is not loaded draws nothing.
    const uint64_t before = r.graphics.VisualHash();
    r.views.DrawCel(99, 0, 0, {0, 0}, -1);
    EXPECT_EQ(r.graphics.VisualHash(), before);
}

TEST(ViewLoops, CelRectFollowsOffsetsAndMirroring) {
    ViewRig r;
    testing::CelSpec cel = SmallCel();
    cel.xOffset = 2;
    cel.yOffset = -1;
    r.resources.data[{kViewResType, 30}] = MakeView({LoopSpec{0xFF, 0, {cel}}, LoopSpec{0, 1, {}}});
    // left = x - w / 2 + x offset; bottom = y - z + 1 + y offset (+255 when negative)
    EXPECT_EQ(r.views.GetCelRect(30, 0, 0, 100, 50, 4),
              (Rect{W16(50 - 4 + 1 + 254 - 3), 99, W16(50 - 4 + 1 + 254), 105}));
    EXPECT_EQ(r.views.GetCelRect(30, 1, 0, 100, 50, 0).left, 95);
}

TEST(ViewLoops, ObjectKernels) {
    ViewRig r;
    testing::CelSpec cel = SmallCel();
    cel.xOffset = 1;
    r.resources.data[{kViewResType, 31}] = MakeView({LoopSpec{0xFF, 0, {cel, cel}}, LoopSpec{0, 1, {}}});
    const CastEntries &e = r.views.entries;
    const uint16_t obj = 7;
    r.objects.SetEntry(obj, e.view, 31);
    r.objects.SetEntry(obj, e.loop, 1);
    r.objects.SetEntry(obj, e.cel, 1);
    r.objects.SetEntry(obj, e.x, 100);
    r.objects.SetEntry(obj, e.y, 50);
    r.objects.SetEntry(obj, e.z, 0);
    EXPECT_EQ(r.views.KNumLoops(r.objects, obj), 2);
    EXPECT_EQ(r.views.KNumCels(r.objects, obj), 2);
    r.views.KSetNowSeen(r.objects, obj);
    // Loop 1 is mirrored: left = 100 - 3 - 1.
    EXPECT_EQ(r.objects.GetEntry(obj, e.nsTop, 1), 96);
    EXPECT_EQ(r.objects.GetEntry(obj, e.nsBottom, 1), 102);
    EXPECT_EQ(r.objects.GetEntry(obj, e.nsBottom), 51);
    EXPECT_EQ(r.objects.GetEntry(obj, e.nsTop), 48);
    EXPECT_EQ(r.views.KCelWide(V{31, 0, 0}), 6);
    EXPECT_EQ(r.views.KCelHigh(V{31, 0, 0}), 3);
    EXPECT_EQ(r.views.KIsItSkip(V{31, 0, 0, 2, 0}), 1);
}

TEST(ViewScale, FullSizeEqualsUnscaledAndSizesRound) {
    // 128/128 draws exactly what the plain draw does, mirrored too.
    for (int loop : {0, 1}) {
        ViewRig a, b;
        a.views.DrawCel(10, loop, 0, {20, 10}, 5);
        b.views.ScaleDrawCel(10, loop, 0, {20, 10}, 5, 128, 128);
        EXPECT_EQ(a.graphics.VisualHash(), b.graphics.VisualHash());
        EXPECT_EQ(a.graphics.PriorityHash(), b.graphics.PriorityHash());
    }
    struct Size {
        int w, h, xo, yo, sx, sy;
        Views::Scaled want;
    };
    const Size sizes[] = {
        {6, 3, 0, 0, 64, 64, {3, 1, 0, 0}},
        {100, 100, 7, -7, 64, 64, {50, 50, 3, -3}},  // offsets toward zero
        {100, 100, 0, 0, 200, 200, {156, 156, 0, 0}},
        {300, 190, 0, 0, 256, 256, {320, 200, 0, 0}},  // limited to the screen
        {5, 5, 0, 0, 1, 1, {0, 0, 0, 0}},
    };
    for (const Size &s : sizes) {
        const auto got = Views::VmSize(s.w, s.h, s.xo, s.yo, s.sx, s.sy);
        EXPECT_EQ(got.width, s.want.width);
        EXPECT_EQ(got.height, s.want.height);
        EXPECT_EQ(got.xOffset, s.want.xOffset);
        EXPECT_EQ(got.yOffset, s.want.yOffset);
    }
    // The step tables start and end on the first and last source index and
    // never step back.
    for (int n : {2, 3, 50, 156, 320}) {
        int16_t t[320];
        Views::StepTable(0, 99, n, t);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[n - 1], 99) << n;
        for (int i = 1; i < n; ++i) EXPECT_GE(t[i], t[i - 1]);
    }
}

TEST(ViewScale, KernelDrawsScaledAndKeepsTheRecord) {
    ViewRig r;
    r.resources.data[{kViewResType, 40}] = MakeView({LoopSpec{0xFF, 0, {testing::SolidCel(40, 20, 9)}}});
    const auto key = std::make_pair(kViewResType, uint16_t{40});
    const std::vector<uint8_t> before = r.resources.data[key];
    r.views.KDrawCel(V{40, 0, 0, 100, 50, -1, 64, 64});
    EXPECT_EQ(r.resources.data[key], before);
    int count = 0, minX = 320, maxX = -1, minY = 200, maxY = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (r.V(x, y) == 9) {
                ++count;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_EQ(count, 20 * 10);
    EXPECT_EQ(minX, 100);
    EXPECT_EQ(maxX, 119);
    EXPECT_EQ(minY, 50);
    EXPECT_EQ(maxY, 59);
    // Shown on the screen at once.
    EXPECT_EQ(r.video.screen()[55 * 320 + 110], 9);
}

TEST(ViewCursor, ExpandedCelFeedsTheCursor) {
    ViewRig r;
    const auto img = r.views.ExpandCel(10, 1, 0);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->pixels.size(), 18u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(img->pixels[static_cast<size_t>(y * 6 + x)], kSmallCelPixels[y][5 - x]);
}

TEST(ViewCursor, MagnifierShowsTheImageAroundTheMouse) {
    ViewRig r;
    // A 20 x 10 area at (100, 50), factor 2: the image is 40 x 20, pixel
    // value = its column.
    CelImage image;
    image.width = 40;
    image.height = 20;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) image.pixels.push_back(static_cast<uint8_t>(x));
    // A 5 x 3 cursor: a frame of colour 3, magnifier colour 9 inside, skip 0
    // in the corners; hot spot in the middle (2, 1).
    CelImage cursor;
    cursor.width = 5;
    cursor.height = 3;
    cursor.yOffset = 1;
    cursor.skip = 0;
    cursor.pixels = {0, 3, 3, 3, 0, 3, 9, 9, 9, 3, 0, 3, 3, 3, 0};
    r.views.DrawMagCursor(image, cursor, 110, 55, 2, {50, 100, 60, 120}, 9);
    EXPECT_EQ(r.V(108, 54), 200);  // skip
    EXPECT_EQ(r.V(109, 54), 3);    // copied
    // The middle: the image around (2 * 10, 2 * 5) = (20, 10).
    EXPECT_EQ(r.V(109, 55), 19);
    EXPECT_EQ(r.V(110, 55), 20);
    EXPECT_EQ(r.V(111, 55), 21);
    // At the area's right edge the cursor is cut.
    r.views.DrawMagCursor(image, cursor, 119, 55, 2, {50, 100, 60, 120}, 9);
    EXPECT_EQ(r.V(119, 55), 38);
    EXPECT_EQ(r.V(120, 55), 200);
}

}  // namespace
}  // namespace qel::interp
