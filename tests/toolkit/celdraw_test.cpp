// Cels drawn into ports (clipped, zoomed) checked against a reference
// renderer in the test, and the two straight-to-screen routines checked
// against each other.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "art/celb.h"
#include "art/compress.h"
#include "fixtures/toolkit_rig.h"
#include "toolkit/celdraw.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

// The pixels come row after row and must hold at least w * h values. Those equal to `skip` are
// transparent when the cel is drawn.
art::CelB MakeCel(int w, int h, const std::vector<uint8_t> &pixels, uint8_t skip = 255) {
    art::CelB c(unsigned(w), unsigned(h), 256);
    c.SetSkip(skip);
    for (int y = 0; y < h; ++y) std::copy(pixels.begin() + y * w, pixels.begin() + (y + 1) * w, c[y]);
    return c;
}

// The values run from 1 to 200, so none equals MakeCel's default skip of 255; Expected knows
// nothing of skipping and relies on that. In a 10 x 10 cel all values differ, so a shifted pixel
// shows.
std::vector<uint8_t> Numbered(int w, int h) {
    std::vector<uint8_t> p(size_t(w * h));
    for (int i = 0; i < w * h; ++i) p[size_t(i)] = uint8_t(1 + i % 200);
    return p;
}

// What the screen must show: every pixel of the port's visible part that
// the zoomed cel covers takes the source pixel under it.
std::string Expected(const std::string &before, const std::vector<uint8_t> &px, int w, int h, int x, int y, int zoom,
                     const Rect &port, Point origin) {
    std::string s = before;
    for (int gy = 0; gy < 200; ++gy)
        for (int gx = 0; gx < 320; ++gx) {
            // The port's rectangle and the cel's position are in local coordinates, and the origin
            // is where local (0, 0) lies on the screen.
            const int lx = gx - origin.x, ly = gy - origin.y;
            if (!port.Contains(Point(lx, ly))) continue;
            const int sx = lx - x, sy = ly - y;
            // The bounds are tested before the division below, because integer division rounds
            // toward zero: at zoom 3 an offset of -2 would become source column 0 and draw outside
            // the cel.
            if (sx < 0 || sy < 0 || sx >= w * zoom || sy >= h * zoom) continue;
            // At zoom 4 and x = -6, screen column 0 has offset 6 and shows source column 1; so
            // does column 1, and column 2 starts source column 2. Rounding the clipped part to
            // whole squares would fail here.
            s[size_t(gy * 320 + gx)] = char(px[size_t((sy / zoom) * w + sx / zoom)]);
        }
    return s;
}

TEST(ToolkitCels, DrawCelClipsAndZoomsLikeTheReference) {
    const struct {
        const char *name;
        int x, y, zoom;
        Rect port;
        Point origin;
    } cases[] = {
        {"left edge clipped", -5, 0, 1, Rect(0, 0, 320, 200), Point(0, 0)},
        {"zoom 4", 0, 0, 4, Rect(0, 0, 320, 200), Point(0, 0)},
        {"zoom 4 clipped by 6: the cut square keeps its place", -6, 0, 4, Rect(0, 0, 320, 200), Point(0, 0)},
        {"zoom 3 in a window's port, clipped on every side", -4, -2, 3, Rect(0, 0, 20, 20), Point(100, 50)},
        {"off the screen's right and bottom", 310, 195, 2, Rect(0, 0, 320, 200), Point(0, 0)},
        {"a port that does not meet the cel", 50, 50, 1, Rect(0, 0, 20, 20), Point(0, 0)},
    };
    const std::vector<uint8_t> px = Numbered(10, 10);
    for (const auto &c : cases) {
        Rig rig;
        GrafPort port;
        // DrawCel is given no port, so it draws through the current one, which this call has to
        // set up before SetOrigin.
        OpenPort(&port);
        port.portRect = c.port;
        SetOrigin(c.origin);
        // The picture is taken before drawing, so pixels the cel does not cover are also checked
        // for staying unchanged.
        const std::string before = rig.Snapshot();
        art::CelB cel = MakeCel(10, 10, px);
        QdDraw::DrawCel(cel, c.x, c.y, c.zoom);
        EXPECT_TRUE(rig.Snapshot() == Expected(before, px, 10, 10, c.x, c.y, c.zoom, c.port, c.origin)) << c.name;
    }
    // The Part's own figure: columns 5-9 at x 0-4.
    Rig rig;
    art::CelB cel = MakeCel(10, 10, px);
    QdDraw::DrawCel(cel, -5, 0, 1);
    // These pixels are indexed directly, without the reference renderer: (0, 3) must hold px[35],
    // which is 36.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(rig.At(x, 3), px[size_t(3 * 10 + 5 + x)]);
}

TEST(ToolkitCels, RunLengthRowsEqualTheExpandedCel) {
    // The fixed seed gives the same twenty cels and positions on every run, so a failure can be
    // repeated.
    std::mt19937 r(3);
    for (int k = 0; k < 20; ++k) {
        const int w = 1 + int(r() % 70), h = 1 + int(r() % 12);
        std::vector<uint8_t> px(size_t(w * h));
        // About a third of the pixels are the skip value, a third are 7, which makes runs, and the
        // rest vary below 250, so they are never skipped by chance.
        for (auto &p : px) p = r() % 3 == 0 ? 255 : r() % 2 ? uint8_t(7) : uint8_t(r() % 250);
        art::CelB packed = MakeCel(w, h, px), raw = MakeCel(w, h, px);
        packed.Compress(1);
        ASSERT_EQ(packed.compressType, art::kSplit256);
        const int column = int(r() % unsigned(w)), first = int(r() % unsigned(h));
        // The width may reach past the cel's last column, and x from -20 to 279 lets the strip
        // cross either side of the screen.
        const int width = 1 + int(r() % 80), x = int(r() % 300) - 20;
        for (const int mode : {0, kModeUnderZero}) {
            // One rig at a time: the toolkit draws on the screen of the
            // machine it was started on.
            auto draw = [&](bool rle) {
                Rig rig;
                for (int i = 0; i < 64000; i += 3) rig.fb()[i] = uint8_t(i % 5);  // zeros and others
                // Both calls name the same part of the cel, but the column follows the rows in one
                // and precedes them in the other. All are plain integers, so the compiler would
                // not notice a swap.
                if (rle)
                    DrawCelRLE(packed, mode, x, first, h, column, width);
                else
                    DrawCelRaw(raw, mode, x, 0, column, first, width, h);
                return rig.Snapshot();
            };
            const std::string a = draw(true), b = draw(false);
            // Counts the equal pixels from the start. Snapshots are 320 wide, so a reported
            // difference at 645 is x 5, y 2.
            size_t at = 0;
            while (at < a.size() && a[at] == b[at]) ++at;
            EXPECT_EQ(at, a.size()) << w << "x" << h << " mode " << mode << ": first difference at pixel " << at;
        }
    }
}

TEST(ToolkitCels, ModeFourWritesOnlyOverZeroAndCutStreamsStop) {
    Rig rig;
    rig.fb()[0] = 9;
    rig.fb()[1] = 0;
    art::CelB raw = MakeCel(2, 1, {4, 5});
    DrawCelRaw(raw, kModeUnderZero, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(rig.At(0, 0), 9);
    EXPECT_EQ(rig.At(1, 0), 5);

    std::vector<uint8_t> px(40 * 8);
    // Neighbouring values differ, so the packed data has no runs of equal pixels to shrink it.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 % 256);
    art::CelB cut = MakeCel(40, 8, px);
    cut.Compress(1);
    cut.compressData.resize(cut.compressData.size() / 2);  // a damaged cel: no read past its data
    // The recorded size must follow the shortened data, or it would claim bytes that are no longer
    // there.
    cut.compressSize = uint32_t(cut.compressData.size());
    DrawCelRLE(cut, 0, 0, 0, 8, 0, 40);
    // px[0] is 0 and the screen held 9 there, so this shows that the rows before the cut are still
    // drawn.
    EXPECT_EQ(rig.At(0, 0), px[0]);
}

}  // namespace
}  // namespace qel::toolkit
