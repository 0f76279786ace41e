// Pictures: the pair codings and their range checks, the band lines, the
// picture resource byte for byte, the picture file plain and LZW-coded,
// copies, and the files a picture refuses.
#include <gtest/gtest.h>

#include <string>

#include "art/pic.h"
#include "art_test.h"
#include "cel_util.h"
#include "fixtures/art_golden.h"

namespace qel::art {
namespace {

using testing::MakeCel;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

// CollectAlert is handed over as a bare function and has no object to write to, so the texts
// gather here. The list is shared by the whole fixture; a test that counts alerts per case has to
// clear it itself.
std::vector<std::string> alerts;
void CollectAlert(const char *text) { alerts.emplace_back(text); }

class Pictures : public testing::ArtFolder {
protected:
    void SetUp() override {
        ArtFolder::SetUp();
        alerts.clear();
        // The hook outlives a single test, so the previous one is kept and TearDown puts it back.
        oldAlert_ = SetAlertHook(CollectAlert);
    }
    void TearDown() override {
        SetAlertHook(oldAlert_);
        ArtFolder::TearDown();
    }
    // Runs fn on a newly created w.bin and returns what it wrote. The file is closed before it is
    // read back, so that buffered bytes are included.
    template <typename Fn>
    Bytes Written(Fn fn) {
        File f;
        EXPECT_EQ(f.Create("w.bin"), 0);
        fn(f);
        f.Close();
        return FileBytes("w.bin");
    }
    // Puts a fixed 26-byte file header before a body. Body() and the patch offsets in Refusals
    // count on exactly that length.
    static Bytes PicFile(const Bytes &body, uint8_t form = kPlainBody) {
        Bytes f = {0x81, form, 0, 0, 0x40, 1, 200, 0, 5, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        f.insert(f.end(), body.begin(), body.end());
        return f;
    }
    static Bytes Body(const Bytes &file) { return Bytes(file.begin() + 26, file.end()); }
    AlertHook oldAlert_ = nullptr;
};

// The picture of GoldenCelPicture, built with the library.
PicB GoldenPicture() {
    PicB pic;
    const auto g = qel::testing::GoldenTwoLoopCels()[0];
    CelB cel = MakeCel(g.width, g.height, g.pixels, g.skip);
    cel.SetOrg(10, 20);
    cel.Compress(1);
    PaletteB &p = (*cel.mpaletteShr)[0];
    for (const auto &e : qel::testing::GoldenForm1().entries) {
        p[e.index] = Rgb24(e.r, e.g, e.b);
        p.Flag(e.index) = e.flag;
    }
    p.SetTitle("sys");
    p.nCycles = 1;
    *p.QPalCycle(0) = PalCycle{1, 3, 0, 5};
    pic.SetCel(cel);
    pic.celPriority[0] = 5;
    const Bytes vec = qel::testing::GoldenPictureVectors();
    // std::copy assigns to elements that already exist, so the vector needs its size first.
    pic.AllocVector(static_cast<long>(vec.size()));
    std::copy(vec.begin(), vec.end(), pic.vectorData.begin());
    return pic;
}

TEST_F(Pictures, PairCodings) {
    struct Case {
        const char *what;
        int x0, y0, x1, y1;
        int size;  // 1 short, 2 medium, 3 long
        Bytes bytes;
        bool good;  // GoodShort / GoodMedium (long: always)
    };
    // A short pair holds a sign bit and three bits of size per nibble, x high: -6, 7 gives E and
    // 7. A medium pair is dy as sign and size, then dx in two's complement: -111 is 0x80 + 0x6F =
    // 0xEF, -10 is 0xF6. A long pair is absolute, its first byte holding the high bits of x and y:
    // 300 = 0x12C gives 0x10, 0x2C.
    const std::vector<Case> cases = {
        {"long (300, 199)", 0, 0, 300, 199, 3, {0x10, 0x2C, 0xC7}, true},
        {"long (0, 0)", 5, 5, 0, 0, 3, {0x00, 0x00, 0x00}, true},
        {"short -6, 7", 10, 10, 4, 17, 1, {0xE7}, true},
        {"short 6, -7", 10, 10, 16, 3, 1, {0x6F}, true},
        {"short -7, 0 (a function code)", 10, 10, 3, 10, 1, {0xF0}, false},
        {"short 0, 8", 10, 10, 10, 18, 1, {0x00}, false},
        {"medium dy -111", 50, 150, 40, 39, 2, {0xEF, 0xF6}, true},
        {"medium dy -112 (a function code)", 50, 150, 50, 38, 2, {0xF0, 0x00}, false},
        {"medium dy 127, dx -127", 150, 10, 23, 137, 2, {0x7F, 0x81}, true},
        {"medium dx 128", 0, 10, 128, 10, 2, {0x00, 0x80}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        uint8_t out[3] = {};
        uint8_t *end = c.size == 3   ? Pic::PutLongPair(out, c.x0, c.y0, c.x1, c.y1)
                       : c.size == 2 ? Pic::PutMediumPair(out, c.x0, c.y0, c.x1, c.y1)
                                     : Pic::PutShortPair(out, c.x0, c.y0, c.x1, c.y1);
        ASSERT_EQ(end - out, c.size);
        EXPECT_EQ(Bytes(out, end), c.bytes);
        if (c.size == 1) {
            EXPECT_EQ(Pic::GoodShort(c.x0, c.y0, c.x1, c.y1), c.good);
        }
        if (c.size == 2) {
            EXPECT_EQ(Pic::GoodMedium(c.x0, c.y0, c.x1, c.y1), c.good);
        }
        // A writer that produced a function code says so and writes it.
        const bool bad = out[0] >= FUNCODES;
        // Two of the bad pairs raise no alert: short dy 8 loses its only set bit and medium dx 128
        // becomes 0x80, both behind a first byte of 0x00. Only GoodShort and GoodMedium catch
        // these, so a caller has to ask before writing.
        EXPECT_EQ(alerts.size(), bad ? 1u : 0u);
        // A bad pair can't make the trip: the 0x00 written for short 0, 8 would read as no
        // movement at all.
        if (!c.good) continue;
        // What a good pair codes reads back as the same point.
        PicB pic;
        // The readers update x and y in place. Short and medium pairs are relative, so both must
        // start at the previous point.
        int x = c.x0, y = c.y0;
        const uint8_t *r = c.size == 3   ? pic.GetLongPair(out, x, y)
                           : c.size == 2 ? pic.GetMediumPair(out, x, y)
                                         : pic.GetShortPair(out, x, y);
        EXPECT_EQ(r, end);
        EXPECT_EQ(x, c.x1);
        EXPECT_EQ(y, c.y1);
    }
    // The limits are uneven because only the high nibble can turn the byte into a function code:
    // dy -7 puts F in the low nibble, which is harmless, while dx -7 gives 0xF0.
    EXPECT_TRUE(Pic::GoodShort(0, 0, 6, -7));
    EXPECT_FALSE(Pic::GoodShort(0, 0, -7, 0));
    EXPECT_TRUE(Pic::GoodMedium(0, 0, 0, -111));
    EXPECT_FALSE(Pic::GoodMedium(0, 0, 0, -112));
}

TEST_F(Pictures, PairReadersClampToTheScreen) {
    struct Case {
        const char *what;
        int size;
        Bytes bytes;
        int x0, y0, x, y;
        std::vector<std::string> texts;
    };
    // A point beyond either side lands on the far edge, never on 0. Medium 0xF6 is -10, so x = 5 -
    // 10 = -5 becomes 319; short 0xB0 is x - 3, so 1 becomes -2 and then 319. Long 0x22 puts 512
    // in both x and y.
    const std::vector<Case> cases = {
        {"medium x 5 by -10", 2, {0x00, 0xF6}, 5, 5, 319, 5, {"Medium X exceeds maximum."}},
        {"medium y past the bottom", 2, {0x10, 0x00}, 5, 195, 5, 199, {"Medium Y exceeds maximum."}},
        {"long both out, y first",
         3,
         {0x22, 0x00, 0x00},
         0,
         0,
         319,
         199,
         {"Long Y exceeds maximum.", "Long X exceeds maximum."}},
        {"short x below 0", 1, {0xB0}, 1, 1, 319, 1, {"Short X exceeds maximum."}},
        {"short y below 0", 1, {0x0A}, 1, 1, 1, 199, {"Short Y exceeds maximum."}},
    };
    PicB pic;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        int x = c.x0, y = c.y0;
        if (c.size == 3) pic.GetLongPair(c.bytes.data(), x, y);
        if (c.size == 2) pic.GetMediumPair(c.bytes.data(), x, y);
        if (c.size == 1) pic.GetShortPair(c.bytes.data(), x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // Comparing the whole list also fixes the order of the alerts and shows that the axis
        // within range raises none.
        EXPECT_EQ(alerts, c.texts);
    }
}

TEST_F(Pictures, BandLines) {
    PicB pic;
    const std::vector<int> defaults = {42, 53, 64, 74, 85, 95, 106, 116, 127, 138, 148, 159, 169, 180};
    EXPECT_EQ(pic.priLine, defaults);
    struct Case {
        int bottom, base, back;
        std::vector<int> lines;
    };
    // Line i, from 0, is base + i * (bottom - base) / 14 rounded up. For 190 and 42, i = 1 gives
    // 42 + 10.57, so 53, and i = 7 gives exactly 116. The first case must equal what a new picture
    // starts with.
    const std::vector<Case> cases = {
        {190, 42, 0, defaults},
        {200, 42, 0, {42, 54, 65, 76, 88, 99, 110, 121, 133, 144, 155, 167, 178, 189}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bottom);
        pic.priLine.assign(3, 0);  // a stored count other than 14
        pic.CalcPriLineArray(c.bottom, c.base, c.back);
        EXPECT_EQ(pic.priLine, c.lines);
    }
    // These checks use the lines left by the last case, bottom 200. Bands count from 1, so band 14
    // is priLine[13] = 189, and numbers outside 1 to 14 answer with values far off the screen.
    EXPECT_EQ(pic.GetPriLine(0), -1000);
    EXPECT_EQ(pic.GetPriLine(1), 42);
    EXPECT_EQ(pic.GetPriLine(14), 189);
    EXPECT_EQ(pic.GetPriLine(15), 1000);
    pic.priLine.resize(2);  // fewer stored lines: the rest answer the top
    EXPECT_EQ(pic.GetPriLine(3), 1000);
}

TEST_F(Pictures, GoldenBodies) {
    PicB empty;
    EXPECT_EQ(Written([&](File &f) { empty.Write(f); }), qel::testing::GoldenEmptyPicture());
    PicB pic = GoldenPicture();
    EXPECT_EQ(Written([&](File &f) { pic.Write(f); }), qel::testing::GoldenCelPicture());
    ASSERT_EQ(pic.Save("g.p56", 0), nullptr);
    const Bytes file = FileBytes("g.p56");
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x81, 0x80, 0, 0}));
    EXPECT_EQ(Body(file), qel::testing::GoldenCelPicture());

    // Read back: the same bytes again, the vectors followed by ENDCODE.
    for (const Bytes &body : {qel::testing::GoldenCelPicture(), qel::testing::GoldenEmptyPicture()}) {
        Put("r.p56", PicFile(body));
        PicB back;
        ASSERT_EQ(back.Load("r.p56"), nullptr);
        EXPECT_EQ(Written([&](File &f) { back.Write(f); }), body);
    }
    PicB back;
    ASSERT_EQ(back.Load("g.p56"), nullptr);
    ASSERT_EQ(back.CelCount(), 1);
    EXPECT_EQ(Pixels(*back.CelRef()), qel::testing::GoldenTwoLoopCels()[0].pixels);
    EXPECT_EQ(back.celPriority[0], 5);
    // The cel and its picture share one palette object, so a change through either shows in both.
    EXPECT_EQ(back.BkgCel()->mpaletteShr.get(), back.MPaletteShr().get());
    // vectorSize counts the stored bytes only. The ENDCODE added on loading lies beyond it and
    // isn't written out, otherwise the body would grow with each load and save.
    EXPECT_EQ(back.vectorSize, 10u);
    ASSERT_EQ(back.vectorData.size(), 11u);
    EXPECT_EQ(back.vectorData[10], ENDCODE);
}

TEST_F(Pictures, BlocksWrittenByWhatThePictureHolds) {
    // A cel with no data still gets its 0x401 block; 0x200 only with a
    // remap table.
    PicB pic;
    CelB none(0, 0, 256);
    pic.SetCel(none);
    Bytes b = Written([&](File &f) { pic.Write(f); });
    // The body starts with a 72-byte picture header and a 36-byte cel header, so the first block
    // is at 108. A block opens with six bytes: a two-byte id, low byte first, and a four-byte
    // length.
    ASSERT_GE(b.size(), 72u + 36 + 6);
    EXPECT_EQ(Bytes(b.begin() + 108, b.begin() + 114), (Bytes{0x01, 0x04, 0, 0, 0, 0}));
    CelB remapped = MakeCel(2, 1, {1, 2});
    remapped.compRemapCount = 3;
    remapped.compRemapLut = {7, 8, 9};
    pic.SetCel(remapped);
    b = Written([&](File &f) { pic.Write(f); });
    ASSERT_GE(b.size(), 108u + 9 + 6 + 2);
    EXPECT_EQ(Bytes(b.begin() + 108, b.begin() + 117), (Bytes{0x00, 0x02, 3, 0, 0, 0, 7, 8, 9}));
    EXPECT_EQ(Bytes(b.begin() + 117, b.begin() + 123), (Bytes{0x01, 0x04, 2, 0, 0, 0}));
    // The remap offset (header byte 28) points at the table; a raw cel has
    // no colour stream offset.
    EXPECT_EQ(b[72 + 28], 114);
    EXPECT_EQ(b[72 + 32], 0);
}

TEST_F(Pictures, CompressedFileRoundTrip) {
    PicB pic = GoldenPicture();
    ASSERT_EQ(pic.Save("z.p56", 1), nullptr);
    const Bytes file = FileBytes("z.p56");
    EXPECT_EQ(file[1], kLzwBody);
    EXPECT_NE(Body(file), qel::testing::GoldenCelPicture());
    PicB back;
    ASSERT_EQ(back.Load("z.p56"), nullptr);
    EXPECT_EQ(Written([&](File &f) { back.Write(f); }), qel::testing::GoldenCelPicture());
}

TEST_F(Pictures, CopiesAreStandalone) {
    PicB a = GoldenPicture();
    PicB b(a);
    ASSERT_NE(b.BkgCel(), nullptr);
    EXPECT_NE(b.BkgCel(), a.BkgCel());
    EXPECT_NE(b.MPaletteShr().get(), a.MPaletteShr().get());
    // The copied cel must point at the copy's own palette; a pointer left on the source's would
    // tie the two pictures together again.
    EXPECT_EQ(b.BkgCel()->mpaletteShr.get(), b.MPaletteShr().get());
    b.vectorData[1] = 9;
    EXPECT_EQ(a.vectorData[1], 5);
    PicB c;
    // Assigning through a Pic reference checks that the cel and vectors come across when the
    // static type is the base class.
    Pic &base = a;
    c = base;
    EXPECT_EQ(Written([&](File &f) { c.Write(f); }), qel::testing::GoldenCelPicture());
    // Self-assignment must not release the cel before copying it.
    c = c;
    EXPECT_EQ(c.CelCount(), 1);
    c.Free();
    EXPECT_EQ(c.CelCount(), 0);
    EXPECT_EQ(c.vectorSize, 0u);
    EXPECT_EQ(c.MPalette()->Count(), 0);
    // Freeing one copy leaves the source's palette in place.
    EXPECT_EQ(a.MPalette()->Count(), 1);
}

TEST_F(Pictures, Refusals) {
    const Bytes golden = PicFile(qel::testing::GoldenCelPicture());
    Bytes notPic = golden;
    notPic[0] = 0x80;
    Bytes old = golden;
    old[1] = 0x00;
    Bytes celSet = golden;
    celSet[1] = 0x81;
    Bytes celSetLzw = golden;
    celSetLzw[1] = 0xC1;
    Bytes unknown = golden;
    // The block starts at body offset 108, and its id is stored low byte first, so changing the
    // second byte turns 0x401 into 0x601.
    unknown[26 + 114 - 6 + 1] = 0x06;  // the cel data block's id
    Bytes noVectors = golden;
    // The vector block comes last: 6 header bytes and 10 bytes of vectors. Removing all 16 leaves
    // a well-formed body with a part missing.
    noVectors.resize(golden.size() - 16);
    Bytes noCelData = golden;  // the cel is declared, its data block left out
    noCelData.erase(noCelData.begin() + 26 + 108, noCelData.begin() + 26 + 120);
    Bytes cut = golden;
    // Here the vector block's header stays and still promises 10 bytes, so the reader runs into
    // the end of the file instead of noticing a missing part.
    cut.resize(golden.size() - 3);
    struct Case {
        const char *what;
        Bytes file;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"not a picture", notPic, "Not a pic file"},       {"old form", old, "Not a new pic file"},
        {"cel-set picture", celSet, "Not a new pic file"}, {"cel-set picture, coded", celSetLzw, "Not a new pic file"},
        {"block 0x601", unknown, kNoSuchHeader},           {"vector block missing", noVectors, kPicPartMissing},
        {"cel data missing", noCelData, kPicPartMissing},  {"cut short", cut, kReadEof},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put("x.p56", c.file);
        PicB p;
        EXPECT_STREQ(p.Load("x.p56"), c.text);
        // A refused load must leave the picture empty, even when the fault comes after the cel was
        // read, as in the cases without vectors or cut short.
        EXPECT_EQ(p.CelCount(), 0);
        EXPECT_EQ(p.vectorSize, 0u);
    }
    PicB p;
    EXPECT_STREQ(p.Load("none.p56"), "Could not open file");
    EXPECT_STREQ(p.Save("nodir/x.p56", 0), "Could not create file");
}

TEST_F(Pictures, ADeclaredRemapTableThatNeverCameIsNone) {
    // The cel header declares a remap table the body does not hold: the
    // picture loads as a cel without one, and what it writes loads again.
    Bytes body = qel::testing::GoldenCelPicture();
    body[72 + 10] = 4;  // the cel header's remap count
    Put("r.p56", PicFile(body));
    PicB pic;
    ASSERT_EQ(pic.Load("r.p56"), nullptr);
    EXPECT_EQ(pic.BkgCel()->compRemapCount, 0);
    // The result equals the unpatched body, so the count was reset to 0 rather than written out
    // again with no table behind it.
    EXPECT_EQ(Written([&](File &f) { pic.Write(f); }), qel::testing::GoldenCelPicture());
}

}  // namespace
}  // namespace qel::art
