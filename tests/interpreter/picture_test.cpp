// Pictures: opcodes and coordinates, lines, seed fills, bands, the
// background cel, mirroring and the transitions on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "art/bufferfile.h"
#include "art/pic.h"
#include "convert/pica256.h"
#include "convert/vectors.h"
#include "fixtures/art_fixture.h"
#include "fixtures/art_golden.h"
#include "fixtures/rig.h"
#include "picture/picture.h"
#include "window/window.h"

namespace qel::interp {
namespace {

using testing::Abs;
using testing::MakePicture;
using testing::Rig;
using V = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

struct PicRig : Rig {
    Views views{faults, graphics, resources, &palettes};
    Text text{memory, faults, graphics, resources};
    Windows windows{memory, faults, graphics, text};
    Pictures pictures{memory, faults, graphics, views, palettes, resources, pump};
    PicRig() {
        windows.InitWindow();
        windows.MakePicWindow();
        pictures.picWindowInFront = [this] { return windows.RFrontWindow(graphics.picWind); };
        pictures.beginUpdate = [this] { windows.RBeginUpdate(graphics.picWind); };
        pictures.endUpdate = [this] { windows.REndUpdate(graphics.picWind); };
    }
    // Draws vectors into the picture window (origin 0, 10), cleared.
    void Draw(const Bytes &vectors, int style = 0, const testing::CelSpec *cel = nullptr, int clear = 1) {
        Bytes pic = MakePicture(vectors, cel);
        graphics.RSetPort(graphics.picWind);
        pictures.DrawPic(pic, clear, style);
    }
    // Map values at picture coordinates (screen row + 10).
    uint8_t Vis(int x, int y) { return graphics.visualMap()[(y + 10) * 320 + x]; }
    int Pri(int x, int y) { return graphics.controlMap()[(y + 10) * 320 + x] >> 4; }
    int Ctl(int x, int y) { return graphics.controlMap()[(y + 10) * 320 + x] & 0x0F; }
    int Count(uint8_t colour) {
        int n = 0;
        for (int i = 0; i < video::kMapBytes; ++i) n += graphics.visualMap()[i] == colour;
        return n;
    }
};

Bytes Box(int colour, int left, int top, int right, int bottom) {
    Bytes v{kSetColor, static_cast<uint8_t>(colour), kLongLine};
    Abs(v, left, top);
    Abs(v, right, top);
    Abs(v, right, bottom);
    Abs(v, left, bottom);
    Abs(v, left, top);
    return v;
}

TEST(PictureVectors, LinesOfEachCoordinateForm) {
    PicRig r;
    Bytes v{kSetColor, 5, kLongLine};
    Abs(v, 10, 20);
    Abs(v, 300, 20);   // horizontal
    Abs(v, 300, 150);  // vertical
    v.insert(v.end(), {kSetColor, 6, kShortLine});
    Abs(v, 50, 50);
    v.push_back(0x3B);  // dx +3, dy -3 (sign bit 3)
    v.push_back(0xA2);  // dx -2, dy +2
    v.insert(v.end(), {kSetColor, 7, kMediumLine});
    Abs(v, 100, 100);
    v.push_back(0x85);  // dy -5
    v.push_back(0xF6);  // dx -10
    v.push_back(kEndCode);
    r.Draw(v);
    for (int x = 10; x <= 300; ++x) EXPECT_EQ(r.Vis(x, 20), 5);
    for (int y = 20; y <= 150; ++y) EXPECT_EQ(r.Vis(300, y), 5);
    EXPECT_EQ(r.Vis(9, 20), 255);
    EXPECT_EQ(r.Vis(301, 20), 255);
    // Short: (50,50) -> (53,47) -> (51,49), diagonal steps.
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(r.Vis(50 + i, 50 - i), 6);
    EXPECT_EQ(r.Vis(52, 48), 6);
    EXPECT_EQ(r.Vis(51, 49), 6);
    // Medium: (100,100) -> (90,95), Bresenham along x, 11 pixels.
    int n = 0;
    for (int y = 90; y <= 105; ++y)
        for (int x = 85; x <= 105; ++x) n += r.Vis(x, y) == 7;
    EXPECT_EQ(n, 11);
    EXPECT_EQ(r.Vis(100, 100), 7);
    EXPECT_EQ(r.Vis(90, 95), 7);
}

TEST(PictureVectors, PlanesInterruptionsAndSpecials) {
    struct Case {
        const char *name;
        Bytes vectors;
        int vis, pri, ctl;  // at (10, 10)
    };
    auto line = [](Bytes head) {
        Abs(head, 10, 10);
        Abs(head, 20, 10);
        head.push_back(kEndCode);
        return head;
    };
    Bytes interrupted{kSetColor, 5, kLongLine};
    Abs(interrupted, 10, 10);
    interrupted.insert(interrupted.end(), {kSetColor, 6, kEndCode});
    Bytes colourInterrupted{kSetColor, kEndCode};
    Bytes noEnd{kSetColor, 9, kLongLine};
    Abs(noEnd, 10, 10);
    Abs(noEnd, 12, 10);  // and no end code: the resource's end ends it
    const Case cases[] = {
        {"priority only, nibble written", line({kSetPri, 3, kLongLine}), 255, 3, 0},
        {"control only", line({kSetCont, 4, kLongLine}), 255, 0, 4},
        {"all planes", line({kSetColor, 8, kSetPri, 3, kSetCont, 4, kLongLine}), 8, 3, 4},
        {"planes off again", line({kSetColor, 8, kClrColor, kSetPri, 2, kClrPri, kLongLine}), 255, 0, 0},
        {"priority value above 15 keeps its nibble", line({kSetPri, 0x13, kLongLine}), 255, 3, 0},
        {"a line followed directly by an opcode", interrupted, 255, 0, 0},
        {"an opcode where a colour should be", colourInterrupted, 255, 0, 0},
        {"no end code", noEnd, 9, 0, 0},
        {"point and brush opcodes read nothing",
         line({kShortPoint, kBrushSize, kLongPoint, kMediumPoint, kSetColor, 2, kLongLine}), 2, 0, 0},
        {"special 3 ends the drawing", line({kSpecial, 3, kSetColor, 2, kLongLine}), 255, 0, 0},
        {"special 0 and unknown ones go on", line({kSpecial, 0, kSpecial, 9, kSetColor, 2, kLongLine}), 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PicRig r;
        r.Draw(c.vectors);
        EXPECT_EQ(r.Vis(10, 10), c.vis);
        EXPECT_EQ(r.Pri(10, 10), c.pri);
        EXPECT_EQ(r.Ctl(10, 10), c.ctl);
    }
}

TEST(PictureVectors, SpecialPaletteSetsTheSystemPalette) {
    PicRig r;
    Bytes v{kSpecial, 2};
    Bytes pal(kPalIntensityAt, 0);
    pal[kPalColoursAt + 4 * 7] = 1;
    pal[kPalColoursAt + 4 * 7 + 1] = 10;
    pal[kPalColoursAt + 4 * 7 + 2] = 20;
    pal[kPalColoursAt + 4 * 7 + 3] = 30;
    v.insert(v.end(), pal.begin(), pal.end());
    v.insert(v.end(), {kSetColor, 3, kLongLine});
    Abs(v, 0, 0);
    Abs(v, 5, 0);
    v.push_back(kEndCode);
    r.Draw(v);
    const uint8_t *e = r.palettes.sysPalette() + kPalColoursAt + 4 * 7;
    EXPECT_EQ(e[1], 10);
    EXPECT_EQ(e[2], 20);
    EXPECT_EQ(e[3], 30);
    EXPECT_EQ(r.Vis(5, 0), 3);  // the stream goes on after the palette
    // A palette cut short by the resource's end ends the drawing.
    PicRig s;
    Bytes cut{kSpecial, 2, 1, 2, 3};
    s.Draw(cut);
    EXPECT_EQ(s.Count(255), 320 * 190);
}

TEST(PictureVectors, OffScreenCoordinatesAreLeftOut) {
    PicRig r;
    Bytes v{kSetColor, 4, kLongLine};
    Abs(v, 3000, 50);  // 12-bit, below the opcode range
    Abs(v, 10, 50);
    Abs(v, 10, 4000);
    v.push_back(kEndCode);
    r.Draw(v);
    EXPECT_EQ(r.Vis(319, 50), 4);
    EXPECT_EQ(r.Vis(10, 189), 4);
    // Graph's line through the same routine, straight from a script value.
    r.pictures.SetPlanes(6, 255, 255);
    r.pictures.PicLine(-30000, 5, 30000, 5);
    EXPECT_EQ(r.Vis(0, 5), 6);
    EXPECT_EQ(r.Vis(319, 5), 6);
}

TEST(PictureFill, SeedsAndPlanes) {
    struct Case {
        const char *name;
        Bytes before;  // plane settings before the fill
        int seedX, seedY;
        int filledInside;  // pixels of colour/priority/control set inside the box
    };
    const int area = 99 * 49;  // inside the 100 x 50 box's outline
    const Case cases[] = {
        {"closed seed inside the box", {kSetColor, 9}, 50, 40, area},
        {"seed on the outline", {kSetColor, 9}, 10, 40, 0},
        {"white fill", {kSetColor, 255}, 50, 40, 0},
        {"seed left of the port", {kSetColor, 9}, -1, 40, 0},
        {"seed at the port's right edge", {kSetColor, 9}, 320, 40, 0},
        {"seed below the port", {kSetColor, 9}, 50, 190, 0},
        {"priority only", {kClrColor, kSetPri, 6}, 50, 40, area},
        {"priority nibble 0", {kClrColor, kSetPri, 0x10}, 50, 40, 0},
        {"control only", {kClrColor, kSetCont, 2}, 50, 40, area},
        {"no plane on", {kClrColor}, 50, 40, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PicRig r;
        // The box is drawn in all planes so that each test plane is closed.
        Bytes v = Box(1, 10, 20, 110, 70);
        v.insert(v.begin(), {kSetPri, 1, kSetCont, 1});
        v.insert(v.end(), {kClrPri, kClrCont});
        v.insert(v.end(), c.before.begin(), c.before.end());
        v.push_back(kFillPt);
        Abs(v, c.seedX & 0xFFF, c.seedY & 0xFFF);
        v.push_back(kEndCode);
        // Coordinates are 12-bit: -1 would read as 4095, off to the right.
        r.Draw(v);
        int n = 0;
        for (int y = 21; y < 70; ++y)
            for (int x = 11; x < 110; ++x) n += r.Vis(x, y) == 9 || r.Pri(x, y) == 6 || r.Ctl(x, y) == 2;
        EXPECT_EQ(n, c.filledInside);
        EXPECT_EQ(r.Vis(5, 5), 255);  // outside stays open
    }
}

TEST(PictureFill, MazeFillsItsAreaAndCombOverflowsTheStack) {
    // A maze: vertical walls with gaps alternately at the bottom and the
    // top, so runs above and below must be followed and resumed.
    PicRig r;
    Bytes v{kSetColor, 1, kLongLine};
    Abs(v, 0, 0);
    Abs(v, 200, 0);
    Abs(v, 200, 100);
    Abs(v, 0, 100);
    Abs(v, 0, 0);
    int wallPixels = 0;
    for (int x = 20; x < 200; x += 20) {
        const bool fromTop = (x / 20) % 2 == 1;
        v.push_back(kLongLine);
        Abs(v, x, fromTop ? 1 : 10);
        Abs(v, x, fromTop ? 90 : 99);
        wallPixels += 90;
    }
    v.insert(v.end(), {kSetColor, 9, kFillPt});
    Abs(v, 5, 50);
    v.push_back(kEndCode);
    r.Draw(v);
    EXPECT_EQ(r.Count(9), 199 * 99 - wallPixels);
    EXPECT_LT(r.pictures.fillDepth(), 40);

    // Bands of combs with one-pixel corridors, joined end to end: one path
    // turning back on itself thousands of times holds more pending runs
    // than the span stack has room for.
    PicRig c;
    uint8_t *vis = c.graphics.visualMap();
    std::memset(vis, 255, video::kMapBytes);
    for (int band = 0; band * 4 + 3 <= 190; ++band) {
        const int top = 10 + band * 4;
        for (int x = 1; x < 320; x += 2) {
            const bool gapAtBottom = (x / 2) % 2 == 0;
            vis[(top + (gapAtBottom ? 0 : 1)) * 320 + x] = 1;
            vis[(top + (gapAtBottom ? 1 : 2)) * 320 + x] = 1;
        }
        if (top + 3 < 200)
            for (int x = 0; x < 320; ++x)
                if (x != (band % 2 == 0 ? 318 : 0)) vis[(top + 3) * 320 + x] = 1;
    }
    c.graphics.RSetPort(c.graphics.picWind);
    c.pictures.SetPlanes(9, 255, 255);
    try {
        c.pictures.Fill(0, 0);
        int n = 0;
        for (int i = 0; i < video::kMapBytes; ++i) n += vis[i] == 9;
        ADD_FAILURE() << "no overflow " << c.pictures.fillDepth() << " filled " << n;
    } catch (const InterpFault &f) {
        EXPECT_EQ(f.number, kPanicFillStack);
    }
}

TEST(PictureFill, NoFillBlockIsFatal) {
    PicRig r;
    r.memory.SetHandleBudget(r.memory.handleBytes());
    try {
        r.Draw({kEndCode});
        ADD_FAILURE();
    } catch (const InterpFault &f) {
        EXPECT_EQ(f.number, kPanicFillBlock);
    }
}

// Lines, fills, point and brush opcodes in all three planes.
Bytes RichVectors() {
    Bytes v{kSetColor, 3, kSetPri, 4, kSetCont, 5, kBrushSize, kLongLine};
    Abs(v, 7, 3);
    Abs(v, 250, 77);
    Abs(v, 13, 160);
    Abs(v, 7, 3);
    v.insert(v.end(), {kSetColor, 8, kClrPri, kShortLine});
    Abs(v, 300, 20);
    for (uint8_t b : {0x33, 0x21, 0xB5, 0x9A, 0x47}) v.push_back(b);
    v.insert(v.end(), {kSetColor, 11, kSetPri, 9, kFillPt});
    Abs(v, 60, 60);
    Abs(v, 2, 150);
    v.insert(v.end(), {kClrColor, kClrPri, kSetCont, 6, kShortPoint, kLongLine});
    Abs(v, 0, 185);
    Abs(v, 100, 185);
    v.push_back(kEndCode);
    return v;
}

testing::CelSpec RichCel() {
    testing::CelSpec cel = testing::SolidCel(30, 12, 44, 0);
    cel.xOffset = 20;
    cel.yOffset = 140;
    return cel;
}

TEST(PictureMirror, MirroredEqualsFlippedInAllPlanes) {
    const Bytes v = RichVectors();
    const testing::CelSpec cel = RichCel();
    PicRig a, b;
    a.Draw(v, 0, &cel);
    b.Draw(v, 0x4000, &cel);
    int diffs = 0;
    for (int y = 0; y < 190; ++y)
        for (int x = 0; x < 320; ++x)
            diffs += a.Vis(x, y) != b.Vis(319 - x, y) || a.Pri(x, y) != b.Pri(319 - x, y) ||
                     a.Ctl(x, y) != b.Ctl(319 - x, y);
    EXPECT_EQ(diffs, 0);
    EXPECT_EQ(a.Vis(20, 140), 44);
    EXPECT_FALSE(b.pictures.mirror);  // for one drawing only
}

TEST(PictureCel, BackgroundCelAsThePictureWriterStoresIt) {
    // Its colour stream follows the control stream; the word at 28 is the
    // remap table's offset and must not be read as the colours.
    testing::CelSpec cel;
    cel.width = 4;
    cel.height = 2;
    cel.skip = 0;
    cel.control = {0x04, 0x82, 0xC2};
    cel.colour = {21, 22, 23, 24, 25};
    cel.xOffset = 100;
    cel.yOffset = 30;
    struct Case {
        int clear;
        int stored;
        int pri;
    };
    for (const Case &c : {Case{1, 0x27, 0}, Case{0, 0x27, 7}}) {
        PicRig r;
        Bytes pic = MakePicture({kEndCode}, &cel, c.stored);
        std::memset(r.graphics.visualMap(), 255, video::kMapBytes);
        r.graphics.RSetPort(r.graphics.picWind);
        r.pictures.DrawPic(pic, c.clear, 0);
        EXPECT_EQ(r.Vis(100, 30), 21);
        EXPECT_EQ(r.Vis(103, 30), 24);
        EXPECT_EQ(r.Vis(100, 31), 25);
        EXPECT_EQ(r.Vis(102, 31), 255);  // colour 255 is never drawn
        EXPECT_EQ(r.Pri(101, 30), c.pri);
        EXPECT_EQ(r.graphics.picNotValid, 1);
    }
    // A cel record outside the resource ends in the cel-decoding error.
    PicRig r;
    Bytes pic = MakePicture({kEndCode}, &cel);
    testing::Put16(pic, 32, 0xFFF0);
    r.graphics.RSetPort(r.graphics.picWind);
    EXPECT_THROW(r.pictures.DrawPic(pic, 1, 0), InterpFault);
}

TEST(PictureCel, GoldenPictureOfTheArtLibrary) {
    // The art library's picture resource, byte for byte: its background
    // cel at (10, 20) with priority 5, then the vectors' line at row 30.
    const auto golden = qel::testing::GoldenTwoLoopCels()[0];
    for (int clear : {1, 0}) {
        SCOPED_TRACE(clear);
        PicRig r;
        Bytes pic = qel::testing::GoldenCelPicture();
        std::memset(r.graphics.visualMap(), 200, video::kMapBytes);
        r.graphics.RSetPort(r.graphics.picWind);
        r.pictures.DrawPic(pic, clear, 0);
        for (int y = 0; y < golden.height; ++y)
            for (int x = 0; x < golden.width; ++x) {
                const uint8_t p = golden.pixels[static_cast<size_t>(y * golden.width + x)];
                const int expect = p == golden.skip ? (clear ? 255 : 200) : p;
                EXPECT_EQ(r.Vis(10 + x, 20 + y), expect) << x << "," << y;
                if (p != golden.skip) {
                    EXPECT_EQ(r.Pri(10 + x, 20 + y), clear ? 0 : 5);
                }
            }
        for (int x = 10; x <= 20; ++x) EXPECT_EQ(r.Vis(x, 30), 5) << x;
        EXPECT_EQ(r.Vis(21, 30), clear ? 255 : 200);
    }
    // The empty picture draws nothing and leaves the bands as they are.
    PicRig r;
    Bytes empty = qel::testing::GoldenEmptyPicture();
    std::memset(r.graphics.visualMap(), 200, video::kMapBytes);
    r.graphics.RSetPort(r.graphics.picWind);
    r.pictures.DrawPic(empty, 0, 0);
    EXPECT_EQ(r.Count(200), video::kMapBytes);
    EXPECT_EQ(r.pictures.CoordPri(42), 1);
}

TEST(PictureCel, HeaderCutShortOfTheCelIsTheDamagedCelError) {
    // Every header field the background cel needs must lie inside the
    // resource; one cut off is the damaged-cel error, never a zero.
    testing::CelSpec cel;
    cel.width = 4;
    cel.height = 2;
    cel.control = {0x04, 0x82, 0xC2};
    cel.colour = {21, 22, 23, 24, 25};
    cel.xOffset = 100;
    cel.yOffset = 30;
    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
    };
    const Case cases[] = {
        {"cel record outside", [](Bytes &p) { testing::Put16(p, 32, 0xFFF0); }},
        {"priority word behind the end", [](Bytes &p) { p[3] = 120; }},  // 40 + 2 * 120 lies past the end
        {"header ends inside the cel fields", [](Bytes &p) { p.resize(33); }},
        {"no cel record", [](Bytes &p) { testing::Put16(p, 32, 0); }},
    };
    for (const Case &c : cases) {
        PicRig r;
        Bytes pic = MakePicture({kEndCode}, &cel);
        ASSERT_LT(pic.size(), 40u + 2u * 120u);
        c.damage(pic);
        r.graphics.RSetPort(r.graphics.picWind);
        try {
            r.pictures.DrawPic(pic, 1, 0);
            ADD_FAILURE() << c.name << ": drawn";
        } catch (const InterpFault &f) {
            EXPECT_EQ(f.kind, InterpFault::Panic) << c.name;
            EXPECT_EQ(f.number, kPanicCel) << c.name;
            EXPECT_EQ(f.arg, uint32_t(kMsgCelLine)) << c.name;
        }
    }
    // Without a cel, a header cut short (or no resource at all) draws no
    // vectors and keeps the bands it holds whole.
    for (size_t size : {size_t{0}, size_t{10}, size_t{45}}) {
        PicRig r;
        Bytes vectors{kSetCont, 3, kLongLine};
        Abs(vectors, 0, 5);
        Abs(vectors, 319, 5);
        vectors.push_back(kEndCode);
        Bytes pic = MakePicture(vectors, nullptr, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140});
        pic.resize(size);
        r.graphics.RSetPort(r.graphics.picWind);
        r.pictures.DrawPic(pic, 1, 0);
        EXPECT_EQ(r.Ctl(100, 5), 0) << size;
        EXPECT_EQ(r.pictures.CoordPri(9), 0) << size;
        EXPECT_EQ(r.pictures.CoordPri(10), size == 45 ? 1 : 0) << size;  // 45 bytes hold the first two bands
    }
}

TEST(PictureBands, BandsCoordPriAndPriCoord) {
    PicRig r;
    // Default bands: row 42 starts priority 1, row 180 priority 14.
    struct Row {
        int y, pri;
    };
    for (const Row &row : {Row{0, 0}, Row{41, 0}, Row{42, 1}, Row{179, 13}, Row{180, 14}, Row{189, 14}, Row{190, 14},
                           Row{5000, 14}, Row{-7, 0}})
        EXPECT_EQ(r.pictures.CoordPri(row.y), row.pri) << row.y;
    struct Pri {
        int pri, y;
    };
    for (const Pri &p : {Pri{0, 0}, Pri{1, 42}, Pri{14, 180}, Pri{15, 190}, Pri{40, 190}})
        EXPECT_EQ(r.pictures.PriCoord(p.pri), p.y) << p.pri;
    EXPECT_EQ(r.pictures.KCoordPri(V{1, 1}), 42);
    EXPECT_EQ(r.pictures.KCoordPri(V{100}), r.pictures.CoordPri(100));
    // A picture's own table.
    Bytes pic = MakePicture({kEndCode}, nullptr, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140});
    r.graphics.RSetPort(r.graphics.picWind);
    r.pictures.DrawPic(pic, 1, 0);
    EXPECT_EQ(r.pictures.CoordPri(9), 0);
    EXPECT_EQ(r.pictures.CoordPri(10), 1);
    EXPECT_EQ(r.pictures.CoordPri(145), 14);
}

TEST(PictureKernels, DrawPicShowOnControl) {
    PicRig r;
    Bytes v{kSetCont, 3, kLongLine};
    Abs(v, 0, 5);
    Abs(v, 319, 5);
    v.push_back(kEndCode);
    r.resources.data[{kPictureResType, 4}] = MakePicture(v);
    const uint16_t stamp = r.palettes.palStamp;
    r.pictures.KDrawPic(V{4, 8});
    EXPECT_EQ(r.pictures.showStyle, 8);
    EXPECT_EQ(r.graphics.picNotValid, 1);
    EXPECT_EQ(r.palettes.palStamp, stamp + 1);
    EXPECT_EQ(r.pictures.KOnControl(V{kMaskControl, 10, 5}), 1u << 3);
    EXPECT_EQ(r.pictures.KOnControl(V{kMaskControl, 10, 0, 12, 4}), 1u << 0);
    EXPECT_EQ(r.pictures.KOnControl(V{kMaskControl, 10, 0, 12, 9}), (1u << 0) | (1u << 3));
    r.pictures.KShow(V{kMaskPriority});
    EXPECT_EQ(r.graphics.picNotValid, 2);
    EXPECT_EQ(r.graphics.showMap, kMaskPriority);
    EXPECT_EQ(r.pictures.KPicNotValid(V{1}), 0);
    EXPECT_EQ(r.pictures.KPicNotValid(V{}), 1);

    // While the palette varies, a picture whose palette is missing alerts.
    Bytes pal(37, 0);
    pal[10] = 1, pal[25] = 1, pal[29] = 1, pal[31] = 1, pal[32] = 1;
    pal.insert(pal.end(), {200, 10, 10});
    r.resources.data[{kPaletteResType, 50}] = pal;
    r.resources.data[{kPaletteResType, 4}] = pal;
    r.palettes.KPalVary(V{0, 50, 2}, 0);
    ASSERT_TRUE(r.palettes.palVaryOn());
    r.pictures.KDrawPic(V{4});
    EXPECT_EQ(r.pictures.varyResource, 4);
    r.resources.data[{kPictureResType, 5}] = MakePicture({kEndCode});
    try {
        r.pictures.KDrawPic(V{5});
        ADD_FAILURE() << "no alert";
    } catch (const InterpFault &f) {
        EXPECT_EQ(f.kind, InterpFault::Alert);
        EXPECT_EQ(f.number, kAlertVaryPalette);
    }
}

// ----- transitions -----

struct Shown {
    int ticks = 0, shows = 0;
    std::vector<uint8_t> covered = std::vector<uint8_t>(video::kMapBytes, 0);
};

Shown RunShow(int style, PicRig &r) {
    r.video.ClearCalls();
    const uint32_t t0 = r.chip.sysTicks();
    r.graphics.RSetPort(r.graphics.picWind);
    r.pictures.ShowPic(kMaskVisual, style);
    Shown s;
    s.ticks = static_cast<int>(r.chip.sysTicks() - t0);
    for (const auto &c : r.video.calls()) {
        if (c.fn != video::Fn::ShowBits) continue;
        ++s.shows;
        for (int y = c.args[0]; y < c.args[2]; ++y)
            for (int x = c.args[1]; x < c.args[3]; ++x) s.covered[static_cast<size_t>(y * 320 + x)] = 1;
    }
    return s;
}

TEST(PictureShow, EveryStyleCoversThePortOnTheVirtualClock) {
    struct Case {
        int style, ticks, shows;
    };
    const Case cases[] = {
        // Steps that fall wholly outside the 190-row port show nothing: the
        // last row steps of styles 1, 4 and 5, the top and bottom edges of
        // the last box of 6 and 7, and the 63 dissolve blocks below row 190
        // (1,024 blocks and the final block 0, less those).
        {0, 20, 40}, {1, 20, 38},  {2, 40, 40}, {3, 40, 40}, {4, 40, 38},    {5, 40, 38},      {6, 20, 76},
        {7, 20, 76}, {8, 64, 961}, {9, 0, 1},   {15, 0, 1},  {0x8009, 0, 2}, {0x8002, 80, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        PicRig r;
        const testing::CelSpec cel = RichCel();
        r.Draw(RichVectors(), 0, &cel);
        EXPECT_EQ(r.Vis(20, 140), 44);
        EXPECT_EQ(r.Pri(60, 60), 9);
        EXPECT_EQ(r.Ctl(50, 185), 6);
        const Shown s = RunShow(c.style, r);
        EXPECT_EQ(s.ticks, c.ticks);
        EXPECT_EQ(s.shows, c.shows);
        int missing = 0;
        for (int y = 10; y < 200; ++y)
            for (int x = 0; x < 320; ++x) missing += s.covered[static_cast<size_t>(y * 320 + x)] == 0;
        EXPECT_EQ(missing, 0);
        // Nothing above the picture window is shown.
        for (int x = 0; x < 320; ++x) EXPECT_EQ(s.covered[static_cast<size_t>(5 * 320 + x)], 0);
        // The screen ends up showing the maps.
        EXPECT_EQ(std::memcmp(r.video.screen() + 3200, r.graphics.visualMap() + 3200, 320 * 190), 0);
    }
}

TEST(PictureShow, BlackOutLeavesTheMapsAndFadeSteps) {
    PicRig r;
    Bytes v{kSetColor, 40, kFillPt};
    Abs(v, 5, 5);
    v.push_back(kEndCode);
    r.Draw(v);
    const uint64_t maps = r.graphics.VisualHash();
    RunShow(0x8006, r);
    EXPECT_EQ(r.graphics.VisualHash(), maps);
    EXPECT_EQ(r.graphics.liveSavedBits(), 0u);

    // Style 10: 100 -> 0 and back up in steps of 10, one tick each.
    r.video.ClearCalls();
    const uint32_t t0 = r.chip.sysTicks();
    r.pictures.ShowPic(kMaskVisual, 0x800A);
    EXPECT_EQ(r.chip.sysTicks() - t0, 21u);
    int palettes = 0;
    for (const auto &c : r.video.calls()) palettes += c.fn == video::Fn::SetPaletteNow;
    EXPECT_EQ(palettes, 11 + 1 + 10);
    EXPECT_EQ(r.video.colours()[40].r, r.palettes.sysPalette()[kPalColoursAt + 4 * 40 + 1]);
}

TEST(PictureShow, ShiftStylesGoThroughTheDriver) {
    for (int style = 11; style <= 14; ++style) {
        PicRig r;
        r.Draw({kEndCode});
        r.video.ClearCalls();
        r.pictures.ShowPic(kMaskVisual, style);
        int shifts = 0;
        for (const auto &c : r.video.calls())
            if (c.fn == video::Fn::Shift) {
                ++shifts;
                EXPECT_EQ(c.args[0], 10);
                EXPECT_EQ(c.args[2], 200);
                EXPECT_EQ(c.args[4], style - 11);
            }
        EXPECT_EQ(shifts, 1);
    }
}

}  // namespace
}  // namespace qel::interp

namespace qel::interp {
namespace {

TEST(ConvertedPicture, TheGameDrawsWhatTheConverterDraws) {
    // An old picture: bands, a 3 x 2 bitmap, then vectors with point codes
    // carrying coordinates (dropped by the split), a brush size, lines of
    // every kind and fills on each plane.
    Bytes old{0xFE, 0x04};
    for (int i = 0; i < 14; ++i) old.push_back(static_cast<uint8_t>(42 + 10 * i));
    old.insert(old.end(), {0xFE, 0x01, 0, 0, 0, 16, 0, 3, 0, 2, 0, 0, 0, 255, 0, 0x03, 30, 31, 32, 0x03, 33, 34, 35});
    const Bytes vectors{
        0xF4, 0x00, 0xF0, 0xF2, 0x11, 0x22,  // short points with coordinates
        0xF0, 7,    0xF6, 0x00, 40,   40,   0x00, 120,  40,   0x00, 120,  100,  0x00, 40, 100, 0x00, 40, 40,  // a box
        0xF8, 0x00, 60,   60,                                                    // filled in colour 7
        0xFD, 0x00, 5,    5,    0x82, 0x03,                                      // medium points
        0xF9, 3,    0xF2, 9,    0xF7, 0x00, 200,  20,   0x11, 0x92, 0x17, 0xF1,  // a priority line
        0xF8, 0x00, 250,  150,                                                   // a priority fill
        0xFB, 4,    0xF3, 0xF5, 0x00, 10,   150,  0x82, 0x13, 0x05, 0xF0,        // a control line
        0xFE, 0x00, 0xF0, 12,   0xF6, 0x10, 0x20, 180,  0x00, 0,    0,    0xFF,  // a line far off the screen
    };
    old.insert(old.end(), vectors.begin(), vectors.end());
    convert::PicA256 split;
    ASSERT_EQ(split.PicToComponents(old.data(), old.size()), nullptr);
    art::PicB pic(split);
    pic.BkgCel()->Compress(1);  // as ZARPE stores it
    art::BufferFile f(1 << 16);
    pic.Write(f);
    ASSERT_FALSE(f.error.Test());
    Bytes resource(f.Data().begin(), f.Data().end());
    convert::PicVectors mine;
    {
        int x = 0, y = 0;
        pic.CelRef()->GetOrg(x, y);
        mine.DrawCel(*pic.CelRef(), x, y);
    }
    ASSERT_EQ(mine.Run(pic), nullptr);
    PicRig r;
    r.graphics.RSetPort(r.graphics.picWind);
    r.pictures.DrawPic(resource, 1, 0);
    int differ = 0;
    for (int y = 0; y < convert::kPicHeight; ++y)
        for (int x = 0; x < convert::kPicWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * convert::kPicWidth + static_cast<size_t>(x);
            if (r.Vis(x, y) != mine.visual[at] || r.Pri(x, y) != mine.priority[at] || r.Ctl(x, y) != mine.control[at])
                if (++differ < 5) ADD_FAILURE() << "differs at " << x << "," << y;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(r.Vis(2, 0), 32);  // the background, under the vectors
    EXPECT_EQ(r.Vis(60, 60), 7);
    EXPECT_EQ(r.Pri(250, 150), 9);
    EXPECT_EQ(r.Ctl(10, 150), 4);
    EXPECT_TRUE(mine.drewControl);
}

}  // namespace
}  // namespace qel::interp
