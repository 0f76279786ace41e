// The planar video device: write modes, function select, bit mask, map
// mask, latched copies, modes and the snapshot.
#include <gtest/gtest.h>

#include "vpc/planar.h"
#include "vpc/vpc.h"

namespace qel::vpc {
namespace {

TEST(PlanarVideo, ModesSetTheirPageAndResetTheRegisters) {
    struct Case {
        int mode, width, height;
    } cases[] = {{13, 320, 200}, {14, 640, 200}, {16, 640, 350}, {18, 640, 480}, {3, 0, 0}, {0x13, 0, 0}};
    for (const auto &c : cases) {
        PlanarVideo v;
        v.SetMode(18);
        v.SetGc(kGcBitMask, 0x0F);
        v.SetSeq(kSeqMapMask, 1);
        v.PutPixel(3, 3, 9);
        v.SetMode(c.mode);
        EXPECT_EQ(v.width(), c.width) << c.mode;
        EXPECT_EQ(v.height(), c.height) << c.mode;
        EXPECT_EQ(v.active(), c.width > 0) << c.mode;
        EXPECT_EQ(v.gc(kGcBitMask), 0xFF);
        EXPECT_EQ(v.seq(kSeqMapMask), 0x0F);
        EXPECT_EQ(v.plane(0)[3 * 80], 0) << "planes cleared";
    }
}

TEST(PlanarVideo, WriteModeTwoCombinesWithTheLatchesThroughTheMask) {
    // Background colour 0b0101 in the byte; write colour 0b0011 with each
    // function through the mask 0xF0.
    struct Case {
        int function;
        int expectLeft;  // colour of the four masked pixels
    } cases[] = {{0, 3}, {1, 5 & 3}, {2, 5 | 3}, {3, 5 ^ 3}};
    for (const auto &c : cases) {
        PlanarVideo v;
        v.SetMode(13);
        for (int x = 0; x < 8; ++x) v.PutPixel(x, 0, 5);
        v.SetGc(kGcMode, 2);
        v.SetGc(kGcRotate, static_cast<uint8_t>(c.function << 3));
        v.SetGc(kGcBitMask, 0xF0);
        v.Read(0);
        v.Write(0, 3);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(v.Pixel(x, 0), c.expectLeft) << c.function;
        for (int x = 4; x < 8; ++x) EXPECT_EQ(v.Pixel(x, 0), 5) << "outside the mask";
    }
}

TEST(PlanarVideo, LatchedCopyMovesAllPlanesAndMapMaskLimitsWrites) {
    PlanarVideo v;
    v.SetMode(13);
    for (int x = 0; x < 8; ++x) v.PutPixel(x, 0, x + 8);
    // Write mode 0, bit mask 0: the latches go out as they came in.
    v.SetGc(kGcBitMask, 0);
    v.Read(0);
    v.Write(40000, 0x55);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(v.plane(p)[40000], v.plane(p)[0]);
    // Map mask: only plane 2 is written.
    v.SetGc(kGcBitMask, 0xFF);
    v.SetSeq(kSeqMapMask, 4);
    v.Read(1);
    v.Write(1, 0xFF);
    EXPECT_EQ(v.plane(2)[1], 0xFF);
    EXPECT_EQ(v.plane(0)[1], 0);
    // Read map selects the plane a read returns.
    v.SetGc(kGcReadMap, 3);
    EXPECT_EQ(v.Read(0), v.plane(3)[0]);
}

TEST(PlanarVideo, SnapshotHashAndTheMachineFrame) {
    Machine m;
    m.planar.SetMode(13);
    m.planar.PutPixel(10, 20, 12);
    m.planar.PutPixel(319, 199, 15);
    const uint64_t h = m.planar.Hash();
    EXPECT_EQ(m.planar.Ascii(9, 20, 3, 1), "0C0\n");
    std::vector<uint8_t> frame(kScreenBytes);
    m.Compose(frame.data());
    EXPECT_EQ(frame[20 * 320 + 10], 12);
    EXPECT_EQ(frame[199 * 320 + 319], 15);
    uint8_t rgb[768];
    m.Colours(rgb);
    EXPECT_EQ(rgb[3 * 12 + 0], 255);
    EXPECT_EQ(rgb[3 * 12 + 1], 85);
    m.planar.PutPixel(10, 20, 12);
    EXPECT_EQ(m.planar.Hash(), h);
    m.planar.PutPixel(10, 20, 13);
    EXPECT_NE(m.planar.Hash(), h);
    // The pump presents a changed planar page.
    const long before = m.presents();
    m.Pump();
    EXPECT_GT(m.presents(), before);
}

}  // namespace
}  // namespace qel::vpc
