// The cel-set picture: its body byte for byte and the offsets of the split
// layout, building it from a visual and a priority plane, the file plain
// and LZW-coded, copies, and the files it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "art/bufferfile.h"
#include "art/picc.h"
#include "art_test.h"
#include "cel_util.h"
#include "fixtures/art_golden.h"

namespace qel::art {
namespace {

using testing::FatalStop;
using testing::MakeCel;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes &b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t U16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

Bytes Written(Pic &p) {
    BufferFile f(size_t{1} << 20);
    p.Write(f);
    EXPECT_FALSE(f.error.Test());
    return f.Data();
}

PicCel MakePicCel(int w, int h, const Bytes &pixels, int x, int y, int priority) {
    PicCel c(static_cast<unsigned>(w), static_cast<unsigned>(h), 256);
    for (int r = 0; r < h; ++r) std::memcpy(c[r], pixels.data() + static_cast<size_t>(r * w), static_cast<size_t>(w));
    c.SetHotXY(0, 0);
    c.x = x;
    c.y = y;
    c.priority = priority;
    return c;
}

// Two cels of the golden view's pixels with GoldenForm1's palette.
PicC TwoCelPicture() {
    PicC pic;
    const auto g = qel::testing::GoldenTwoLoopCels();
    pic.AddCel(MakePicCel(g[0].width, g[0].height, g[0].pixels, 10, 20, 42));
    pic.AddCel(MakePicCel(g[1].width, g[1].height, g[1].pixels, 100, 150, 180));
    PaletteB &p = (*pic.MPaletteShr())[0];
    for (const auto &e : qel::testing::GoldenForm1().entries) {
        p[e.index] = Rgb24(e.r, e.g, e.b);
        p.Flag(e.index) = e.flag;
    }
    p.SetTitle("sys");
    p.nCycles = 1;
    *p.QPalCycle(0) = PalCycle{1, 3, 0, 5};
    return pic;
}

class CelSetPictures : public testing::ArtFolder {};

TEST_F(CelSetPictures, GoldenBodies) {
    PicC empty;
    EXPECT_EQ(empty.Capacity(), kPicCCapacity);
    EXPECT_EQ(Written(empty), (Bytes{14,   0,    0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // header: no cels, no palette
                                     0x00, 0x04, 0, 0, 0,  0}));                       // an empty cel data block

    // One raw cel of two pixels at (7, 9), priority 0x123.
    PicC one;
    one.AddCel(MakePicCel(2, 1, {1, 2}, 7, 9, 0x123));
    const Bytes expected = {
        14,   0,    1, 0, 42, 0, 0, 0, 0,   0, 0, 0, 0, 0,        // one cel, not split, no palette
        2,    0,    1, 0, 0,  0, 0, 0, 255, 0, 0, 0,              // 2 x 1, hot spot (0, 0), skip 255, raw, no remap
        2,    0,    0, 0, 0,  0, 0, 0,                            // data size 2, no control stream
        0,    0,    0, 0, 62, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0,  // offsets: 0, data, no colour stream, no tables
        0x23, 1,    7, 0, 9,  0,                                  // priority, x, y
        0x00, 0x04, 2, 0, 0,  0, 1, 2,                            // the cel data block
    };
    EXPECT_EQ(Written(one), expected);
}

TEST_F(CelSetPictures, SplitLayoutOffsetsNameTheirBytes) {
    PicC pic = TwoCelPicture();
    for (int i = 0; i < 2; ++i) pic.GetCel(i)->Compress(7);
    const Bytes b = Written(pic);
    ASSERT_GE(b.size(), 14u + 84u);
    EXPECT_EQ(U16(b, 0), 14);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[3], 1);  // both cels split
    EXPECT_EQ(U16(b, 4), 42);
    // The palette block right behind the cel headers.
    const uint32_t pal = U32(b, 6);
    EXPECT_EQ(pal, 14u + 84u + 6u);
    EXPECT_EQ(U16(b, pal - 6), 0x300);
    const Bytes palette = qel::testing::GoldenForm1().body;
    EXPECT_EQ(Bytes(b.begin() + pal, b.begin() + pal + palette.size()), palette);
    uint32_t control = 0, total = 0;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PicCel &c = *pic.GetCel(i);
        const size_t h = 14 + 42 * static_cast<size_t>(i);
        EXPECT_EQ(b[h + 9], kSplit256Table);
        const uint32_t data = U32(b, h + 24), colour = U32(b, h + 28), tables = U32(b, h + 32);
        EXPECT_EQ(Bytes(b.begin() + data, b.begin() + data + c.controlSize),
                  Bytes(c.compressData.begin(), c.compressData.begin() + c.controlSize));
        EXPECT_EQ(Bytes(b.begin() + colour, b.begin() + colour + (c.compressSize - c.controlSize)),
                  Bytes(c.compressData.begin() + c.controlSize, c.compressData.end()));
        BufferFile t(1024);
        c.WriteTables(t);
        EXPECT_EQ(Bytes(b.begin() + tables, b.begin() + tables + 8 * c.yDim), t.Data());
        EXPECT_EQ(U16(b, h + 36), c.priority);
        EXPECT_EQ(U16(b, h + 38), c.x);
        EXPECT_EQ(U16(b, h + 40), c.y);
        control += c.controlSize;
        total += c.compressSize;
    }
    // Every control stream, then every colour stream, in one block.
    const uint32_t first = U32(b, 14 + 24);
    EXPECT_EQ(U16(b, first - 6), 0x400);
    EXPECT_EQ(U32(b, first - 4), total);
    EXPECT_EQ(U32(b, 14 + 42 + 24), first + pic.GetCel(0)->controlSize);
    EXPECT_EQ(U32(b, 14 + 28), first + control);
    // The tables block has length 0 and ends the body.
    EXPECT_EQ(U16(b, first + total), 0x500);
    EXPECT_EQ(U32(b, first + total + 2), 0u);
    EXPECT_EQ(b.size(), first + total + 6 + 8u * (2 + 2));
}

TEST_F(CelSetPictures, BuiltFromVisualAndPriorityPlanes) {
    // The visual plane: pixel value = 10 y + x; the priority plane holds 7
    // in a 2 x 2 block, 2 on the rest of row 0 and a value above 15.
    const int w = 6, h = 4;
    Bytes vis(w * h), pri(w * h, 0);
    for (int i = 0; i < w * h; ++i) vis[static_cast<size_t>(i)] = static_cast<uint8_t>(10 * (i / w) + i % w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t &p = pri[static_cast<size_t>(y * w + x)];
            p = 15;
            if (y == 0) p = 2;
            if (y >= 1 && y <= 2 && x >= 3 && x <= 4) p = 7;
        }
    pri[static_cast<size_t>(3 * w + 5)] = 20;
    PicB picture;
    CelB visual = MakeCel(w, h, vis);
    visual.Compress(1);
    (*visual.mpaletteShr)[0][4] = Rgb24(1, 2, 3);
    picture.SetCel(visual);
    picture.CalcPriLineArray(200, 42, 0);
    CelB priority = MakeCel(w, h, pri);

    PicC pic;
    EXPECT_EQ(pic.Build(picture, priority), nullptr);
    ASSERT_EQ(pic.CelCount(), 3);
    EXPECT_EQ(pic.Capacity(), 16);
    struct Want {
        int p, x, y, w, h;
    };
    const Want want[] = {{2, 0, 0, 6, 1}, {7, 3, 1, 2, 2}, {15, 0, 1, 6, 3}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].p);
        PicCel &c = *pic.GetCel(i);
        EXPECT_EQ(c.x, want[i].x);
        EXPECT_EQ(c.y, want[i].y);
        EXPECT_EQ(c.priority, picture.GetPriLine(want[i].p));
        EXPECT_EQ(c.GetHotX(), 0);
        EXPECT_EQ(c.GetHotY(), 0);
        EXPECT_EQ(c.mpaletteShr.get(), pic.MPaletteShr().get());
        unsigned cw = 0, ch = 0;
        c.GetDim(cw, ch);
        ASSERT_EQ(cw, static_cast<unsigned>(want[i].w));
        ASSERT_EQ(ch, static_cast<unsigned>(want[i].h));
        const Bytes px = Pixels(c);
        for (int y = 0; y < want[i].h; ++y)
            for (int x = 0; x < want[i].w; ++x) {
                const size_t at = static_cast<size_t>((want[i].y + y) * w + want[i].x + x);
                EXPECT_EQ(px[static_cast<size_t>(y * want[i].w + x)], pri[at] == want[i].p ? vis[at] : 255)
                    << x << "," << y;
            }
    }
    EXPECT_EQ(pic.GetCel(1)->priority, 110);
    // The palette is a copy; the source keeps its cel compressed.
    EXPECT_EQ((*pic.MPaletteShr())[0][4], Rgb24(1, 2, 3));
    EXPECT_NE(pic.MPaletteShr().get(), picture.MPaletteShr().get());
    EXPECT_EQ(picture.BkgCel()->compressType, kSplit256);

    PicB bare;
    EXPECT_STREQ(pic.Build(bare, priority), kPicCNoVisual);
    CelB small = MakeCel(2, 2, {0, 0, 0, 0});
    EXPECT_STREQ(pic.Build(picture, small), kPicCPlanesDiffer);
}

TEST_F(CelSetPictures, FileRoundTripsPlainAndCoded) {
    for (int coded : {0, 1}) {
        SCOPED_TRACE(coded);
        PicC pic = TwoCelPicture();
        pic.GetCel(1)->compRemapLut = {9, 8, 7};
        pic.GetCel(1)->compRemapCount = 3;
        ASSERT_EQ(pic.Save("c.p56", coded), nullptr);
        const Bytes file = FileBytes("c.p56");
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x81, uint8_t(coded ? 0xC1 : 0x81), 0, 0}));
        // Saving compressed every cel into the split form with tables.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(pic.GetCel(i)->compressType, kSplit256Table);
        const Bytes body = Written(pic);
        if (!coded) {
            EXPECT_EQ(Bytes(file.begin() + 4, file.end()), body);
        }
        PicC back;
        ASSERT_EQ(back.Load("c.p56"), nullptr);
        ASSERT_EQ(back.CelCount(), 2);
        EXPECT_EQ(Written(back), body);
        const auto g = qel::testing::GoldenTwoLoopCels();
        for (int i = 0; i < 2; ++i) {
            PicCel &c = *back.GetCel(i);
            EXPECT_EQ(Pixels(c), g[static_cast<size_t>(i)].pixels);
            EXPECT_EQ(c.x, pic.GetCel(i)->x);
            EXPECT_EQ(c.priority, pic.GetCel(i)->priority);
            EXPECT_EQ(c.mpaletteShr.get(), back.MPaletteShr().get());
        }
        EXPECT_EQ(back.GetCel(1)->compRemapLut, (Bytes{9, 8, 7}));
        EXPECT_EQ((*back.MPaletteShr())[0][2], Rgb24(40, 50, 60));
    }
    // An extra header is skipped.
    PicC pic = TwoCelPicture();
    ASSERT_EQ(pic.Save("c.p56", 0), nullptr);
    Bytes file = FileBytes("c.p56");
    file[3] = 2;
    file.insert(file.begin() + 4, {0xAA, 0xBB});
    Put("x.p56", file);
    PicC back;
    ASSERT_EQ(back.Load("x.p56"), nullptr);
    EXPECT_EQ(Written(back), Written(pic));
}

TEST_F(CelSetPictures, CopiesAndTheCelArray) {
    PicC a = TwoCelPicture();
    PicC b(a);
    ASSERT_EQ(b.CelCount(), 2);
    EXPECT_NE(b.GetCel(0), a.GetCel(0));
    EXPECT_NE(b.MPaletteShr().get(), a.MPaletteShr().get());
    EXPECT_EQ(b.GetCel(0)->mpaletteShr.get(), b.MPaletteShr().get());
    EXPECT_EQ(Written(b), Written(a));
    *b.GetCel(0)->operator[](0) = 77;
    EXPECT_EQ(Pixels(*a.GetCel(0))[0], 1);
    PicC c;
    c = a;
    c = c;
    EXPECT_EQ(Written(c), Written(a));
    EXPECT_EQ(c.GetCel(2), nullptr);
    c.Free();
    EXPECT_EQ(c.CelCount(), 0);
    EXPECT_EQ(c.Capacity(), 0);
    EXPECT_EQ(c.AddCel(*a.GetCel(0)), nullptr);  // no array
    EXPECT_EQ(a.CelCount(), 2);
    c.AllocArray(1);
    EXPECT_NE(c.AddCel(*a.GetCel(0)), nullptr);
    EXPECT_EQ(c.AddCel(*a.GetCel(1)), nullptr);  // full
    try {
        c.AllocArray(3);
        ADD_FAILURE() << "no stop";
    } catch (const FatalStop &s) {
        EXPECT_EQ(s.text, kPicCArrayHeld);
    }
}

TEST_F(CelSetPictures, Refusals) {
    PicC pic = TwoCelPicture();
    ASSERT_EQ(pic.Save("g.p56", 0), nullptr);
    const Bytes golden = FileBytes("g.p56");
    const size_t dataBlock = 4 + U32(golden, 4 + 14 + 24) - 6;
    auto with = [&](auto change) {
        Bytes b = golden;
        change(b);
        return b;
    };
    struct Case {
        const char *what;
        Bytes file;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"not a picture", with([](Bytes &b) { b[0] = 0x80; }), "Not a pic file"},
        {"a background-cel picture file", with([](Bytes &b) { b[1] = 0x80; }), "Not a new pic file"},
        {"a coded background-cel picture file", with([](Bytes &b) { b[1] = 0xC0; }), "Not a new pic file"},
        {"old form", with([](Bytes &b) { b[1] = 0x01; }), "Not a new pic file"},
        {"unknown block", with([&](Bytes &b) { b[dataBlock + 1] = 0x06; }), kUnknownBlock},
        {"no cel data", with([&](Bytes &b) { b.resize(dataBlock); }), kPicPartMissing},
        {"cut short", with([](Bytes &b) { b.resize(b.size() - 20); }), kReadEof},
        {"cut in the headers", with([](Bytes &b) { b.resize(40); }), kReadEof},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put("x.p56", c.file);
        PicC p;
        EXPECT_STREQ(p.Load("x.p56"), c.text);
        EXPECT_EQ(p.CelCount(), 0);
    }
    // The background-cel picture refuses this file.
    PicB b;
    EXPECT_STREQ(b.Load("g.p56"), "Not a new pic file");
    PicC p;
    EXPECT_STREQ(p.Load("none.p56"), "Could not open file");
    EXPECT_STREQ(p.Save("nodir/x.p56", 0), "Could not create file");
}

TEST_F(CelSetPictures, ACelWithNoColumnsLoadsAndSavesAgain) {
    // A cel of width 0 whose header declares split streams that never come:
    // it reads as an empty raw cel, and what the picture saves loads again.
    Bytes file = {0x81, 0x81, 0, 0, 14, 0, 1, 1, 42,  0,
                  0,    0,    0, 0, 0,  0, 0, 0,  // one split cel
                  0,    0,    3, 0, 0,  0, 0, 0, 255, kSplit256Table,
                  0,    0,    5, 0, 0,  0, 3, 0, 0,   0};  // 0 x 3, 5 bytes, 3 control
    file.insert(file.end(), 16 + 6, 0);                    // the offsets, priority, x, y
    Put("e.p56", file);
    PicC pic;
    ASSERT_EQ(pic.Load("e.p56"), nullptr);
    ASSERT_EQ(pic.CelCount(), 1);
    EXPECT_EQ(pic.GetCel(0)->compressType, kRaw);
    EXPECT_EQ(pic.GetCel(0)->controlSize, 0u);
    ASSERT_EQ(pic.Save("f.p56", 0), nullptr);
    PicC back;
    ASSERT_EQ(back.Load("f.p56"), nullptr);
    EXPECT_EQ(Written(back), Written(pic));

    // The same cel whose streams do come: it stays a type-138 cel without
    // line tables (it has no columns), and the saved file still holds a
    // pair of tables for it, as the reader takes them.
    file.insert(file.end(), {0, 4, 5, 0, 0, 0, 0x80, 0x80, 0xC0, 7, 7});  // the data block
    Put("s.p56", file);
    PicC streams;
    ASSERT_EQ(streams.Load("s.p56"), nullptr);
    ASSERT_EQ(streams.CelCount(), 1);
    EXPECT_EQ(streams.GetCel(0)->compressType, kSplit256Table);
    EXPECT_FALSE(streams.GetCel(0)->hasTables);
    for (int coded : {0, 1}) {
        SCOPED_TRACE(coded);
        ASSERT_EQ(streams.Save("t.p56", coded), nullptr);
        PicC again;
        ASSERT_EQ(again.Load("t.p56"), nullptr);
        ASSERT_EQ(again.CelCount(), 1);
        EXPECT_EQ(Written(again), Written(streams));
    }
}

}  // namespace
}  // namespace qel::art
