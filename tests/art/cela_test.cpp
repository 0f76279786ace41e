// Old-format cels: the old cel file's bytes, the forms a cel keeps across
// Save, RLE16 sizes, colours that RLE16 cannot hold and origins that do not
// fit a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "art/cela.h"
#include "art_test.h"
#include "cel_util.h"

namespace qel::art {
namespace {

using testing::FatalStop;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

// Checks old-format cels, which pack each row into bytes with a run length in the high nibble and
// a colour in the low one. Cels are filled row by row through the helper, then compressed, saved,
// loaded or expanded, and both the file bytes and the forms left in memory are compared. Load and
// Save report failure by returning a text, while Compress and Expand stop with FatalStop, so the
// tests look for errors in two ways.
CelA16 MakeCelA16(int w, int h, const Bytes &pixels) {
    CelA16 c(static_cast<unsigned>(w), static_cast<unsigned>(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(c[y], pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w), static_cast<size_t>(w));
    return c;
}

class CelsA : public testing::ArtFolder {};

TEST_F(CelsA, OldCelFileBytesAndExtraHeader) {
    // 3 x 2: row 0 = 1 1 2, row 1 = 15 15 15.
    CelA16 c = MakeCelA16(3, 2, {1, 1, 2, 15, 15, 15});
    c.SetOrg(-2, 5);
    c.SetSkip(4);
    ASSERT_EQ(c.Save("C:\\OLD.CEL"), nullptr);
    // After the two leading bytes come width 3 and height 2, low byte first, the origin as signed
    // bytes (0xFE is -2, then 5) and the skip colour 4. The pixels end the record: 0x21 is two of
    // colour 1, 0x12 one of colour 2, 0x3F three of colour 15.
    const Bytes want = {0x8A, 0x00, 3, 0, 2, 0, 0xFE, 5, 4, 0, 0x21, 0x12, 0x3F};
    EXPECT_EQ(FileBytes("OLD.CEL"), want);

    // The same record behind a 3-byte extra header (record at offset 5).
    Bytes withExtra = {0x8A, 3, 0xAA, 0xBB, 0xCC};
    // The first two bytes are replaced because the second gives the extra header's length, now 3
    // instead of 0. The loader must step over that many bytes to find the width.
    withExtra.insert(withExtra.end(), want.begin() + 2, want.end());
    Put("EXTRA.CEL", withExtra);
    CelA16 back;
    ASSERT_EQ(back.Load("C:\\EXTRA.CEL"), nullptr);
    EXPECT_EQ(back.xDim, 3);
    EXPECT_EQ(back.yDim, 2);
    int x = 0, y = 0;
    back.GetOrg(x, y);
    // The stored byte 0xFE has to be read as signed; unsigned it would give 254.
    EXPECT_EQ(x, -2);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(back.GetSkip(), 4);
    EXPECT_TRUE(back.HasCompressed());
    EXPECT_EQ(back.GetSmallSize(), 3u);
    EXPECT_EQ(Pixels(back), (Bytes{1, 1, 2, 15, 15, 15}));

    struct Bad {
        const char *name;
        Bytes bytes;
        const char *text;
    } bad[] = {
        {"NEW.CEL", {0x80, 0x00, 1, 0, 1, 0, 0, 0, 0, 0, 0x11}, "Not a Cel file"},
        {"SHORT.CEL", {0x8A, 0x00, 3, 0}, nullptr},  // the read error
    };
    for (const Bad &b : bad) {
        Put(b.name, b.bytes);
        CelA16 l;
        const char *e = l.Load((std::string("C:\\") + b.name).c_str());
        // A null text stands for any error, since the wording of a failed read is not fixed by
        // this test.
        if (b.text)
            EXPECT_STREQ(e, b.text) << b.name;
        else
            EXPECT_NE(e, nullptr) << b.name;
    }
    CelA16 none;
    EXPECT_STREQ(none.Load("C:\\MISSING.CEL"), "File not found");
}

TEST_F(CelsA, SaveKeepsTheFormTheCelHad) {
    CelA16 expanded = MakeCelA16(4, 1, {7, 7, 7, 7});
    ASSERT_EQ(expanded.Save("C:\\E.CEL"), nullptr);
    EXPECT_NE(expanded.Buffer(), nullptr);
    EXPECT_FALSE(expanded.HasCompressed());

    CelA16 packed = MakeCelA16(4, 1, {7, 7, 7, 7});
    // Four equal pixels fit in one run byte, 0x47.
    EXPECT_EQ(packed.Compress(5), 1u);  // the method is not looked at
    EXPECT_EQ(packed.Buffer(), nullptr);
    ASSERT_EQ(packed.Save("C:\\P.CEL"), nullptr);
    EXPECT_TRUE(packed.HasCompressed());
    EXPECT_EQ(packed.Buffer(), nullptr);
    EXPECT_EQ(FileBytes("E.CEL"), FileBytes("P.CEL"));

    // A copy carries the compressed form; Expand drops it, ExpandToRead not.
    CelA16 copy(packed);
    copy.ExpandToRead();
    EXPECT_TRUE(copy.HasCompressed());
    EXPECT_NE(copy.Buffer(), nullptr);
    // With the expanded pixels gone, Expand has to decode the compressed data before dropping it.
    copy.FreeExpand();
    copy.Expand();
    EXPECT_FALSE(copy.HasCompressed());
    EXPECT_EQ(Pixels(copy), (Bytes{7, 7, 7, 7}));
}

TEST_F(CelsA, SmallSizes) {
    Bytes alternating;
    // Neighbours always differ, so no run is longer than one and twelve pixels need twelve bytes.
    for (int i = 0; i < 12; ++i) alternating.push_back(static_cast<uint8_t>(i % 2 ? 3 : 9));
    struct Case {
        int w, h;
        Bytes pixels;
        uint32_t size;
    } cases[] = {
        {10, 1, Bytes(10, 6), 1},
        {16, 1, Bytes(16, 6), 2},  // 15 + 1
        {12, 1, alternating, 12},
        {2, 3, Bytes(6, 0), 3},  // each line is coded alone
    };
    for (const Case &c : cases) {
        CelA16 cel = MakeCelA16(c.w, c.h, c.pixels);
        EXPECT_EQ(cel.GetSmallSize(), c.size) << c.w << "x" << c.h;
        EXPECT_NE(cel.Buffer(), nullptr);  // sizing does not compress
        EXPECT_EQ(cel.Compress(1), c.size);
        EXPECT_EQ(Pixels(cel), c.pixels);
    }
    CelA16 empty;
    EXPECT_EQ(empty.GetSmallSize(), 0u);
}

TEST_F(CelsA, RefusedInputsAndCorruptData) {
    // A 256-colour pixel would corrupt the run nibble: refused.
    CelA16 wide = MakeCelA16(3, 1, {1, 200, 1});
    // 200 is 0xC8, whose high nibble would spill into the run length. Save returns the text,
    // whereas Compress below stops with it.
    EXPECT_STREQ(wide.Save("C:\\W.CEL"), kCelA16BadColour);
    // A refused save must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(Host("W.CEL")));
    try {
        wide.Compress(1);
        ADD_FAILURE() << "compressed a colour above 15";
    } catch (const FatalStop &s) {
        EXPECT_EQ(s.text, kCelA16BadColour);
    }
    EXPECT_NE(wide.Buffer(), nullptr);  // the pixels are still there

    struct Corrupt {
        const char *what;
        Bytes data;
    } corrupt[] = {
        {"run past the line end", {0x31, 0x21}},  // 3 pixels into a 2-wide line
        {"data end before the cel end", {0x21}},
        {"zero-length run", {0x01, 0x21, 0x21}},
    };
    for (const Corrupt &c : corrupt) {
        CelA16 cel;
        // The size is set by hand because the fed bytes carry none, and Expand needs it to tell
        // where lines and the cel end. In the second case 0x21 fills row 0 and nothing is left for
        // row 1.
        cel.xDim = 2;
        cel.yDim = 2;
        cel.FeedCompress(c.data.data(), c.data.size());
        try {
            cel.Expand();
            ADD_FAILURE() << c.what;
        } catch (const FatalStop &s) {
            EXPECT_EQ(s.text, kRle16Corrupt) << c.what;
        }
    }
    CelA16 nothing;
    // A non-zero size means there are pixels to produce, so the lack of data must be reported.
    nothing.xDim = nothing.yDim = 1;
    try {
        nothing.Expand();
        ADD_FAILURE();
    } catch (const FatalStop &s) {
        EXPECT_EQ(s.text, "CelA16::Expand wanted with no compressed data!");
    }
}

TEST_F(CelsA, ConvertingFromANewCelTruncatesTheOriginWithAWarning) {
    CelB b = testing::MakeCel(2, 1, {5, 6});
    b.SetSkip(6);
    b.SetOrg(300, -3);
    ::testing::internal::CaptureStderr();
    // The conversion itself gives the warning, so capturing has to begin before this line.
    CelA16 a(b);
    const std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("x origin 300"), std::string::npos) << warned;
    int x = 0, y = 0;
    a.GetOrg(x, y);
    EXPECT_EQ(x, 44);  // the low byte of 300
    // -3 fits a signed byte and survives, while x is cut: 300 is 0x12C, which leaves 0x2C.
    EXPECT_EQ(y, -3);
    EXPECT_EQ(a.GetSkip(), 6);
    EXPECT_EQ(Pixels(a), (Bytes{5, 6}));
    EXPECT_EQ(a.GetColorTag().numColors, 16);
    // A value that fits says nothing.
    ::testing::internal::CaptureStderr();
    // These are the two ends of the signed byte range, so neither may cause a warning.
    a.SetOrg(-128, 127);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace qel::art
