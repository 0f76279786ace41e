// IFF colour maps (chunk bytes, reading out of an LBM file, long maps,
// files without a map or cut short) and the 16-colour bitmap file.
#include <gtest/gtest.h>

#include <string>

#include "art/bit16.h"
#include "art/cmap.h"
#include "art_test.h"

namespace qel::art {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
void AppendBE32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
Bytes Chunk(const std::string &id, const Bytes &data) {
    Bytes b;
    Append(b, id);
    AppendBE32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}
Bytes Lbm(const std::vector<Bytes> &chunks) {
    Bytes body;
    Append(body, "ILBM");
    for (const Bytes &c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    Append(b, "FORM");
    AppendBE32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

class IffMaps : public testing::ArtFolder {};

TEST_F(IffMaps, ChunkBytes) {
    struct Case {
        int entrys;
        uint32_t length;
        bool pad;
    } cases[] = {{16, 48, false}, {5, 15, true}, {0, 0, false}};
    for (const Case &c : cases) {
        Cmap m(c.entrys);
        for (int i = 0; i < c.entrys; ++i) {
            m[i] = Rgb24(static_cast<uint8_t>(i), 1, 2);
            m.Flag(i) = i == 1 ? PalNotUsed : PalUser;  // entry 1 unused
        }
        ASSERT_EQ(m.Save("C:\\M.CMP"), nullptr);
        Bytes want;
        Append(want, "CMAP");
        AppendBE32(want, c.length);
        for (int i = 0; i < c.entrys; ++i) {
            const uint8_t e[3] = {static_cast<uint8_t>(i), 1, 2};
            want.insert(want.end(), e, e + 3);
            if (i == 1) want.resize(want.size() - 3, 0), want.insert(want.end(), 3, 0);
        }
        if (c.pad) want.push_back(0);
        EXPECT_EQ(FileBytes("M.CMP"), want) << c.entrys;
        EXPECT_EQ(m.SizeOfWrite(), want.size()) << c.entrys;
        // The saved file is a bare chunk, not an LBM file.
        Cmap back;
        EXPECT_STREQ(back.Load("C:\\M.CMP"), "Not a known LBM file");
    }
}

TEST_F(IffMaps, LoadFindsTheMapBehindOtherChunks) {
    // An odd-length chunk (with its pad byte) before the map; entries 2
    // and 3 are neighbouring blacks, which CorrectFlags frees.
    const Bytes colours = {10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0, 70, 80, 90};
    Put("PIC.LBM", Lbm({Chunk("BMHD", Bytes(5, 7)), Chunk("CMAP", colours), Chunk("BODY", Bytes(4, 1))}));
    Cmap m;
    ASSERT_EQ(m.Load("C:\\PIC.LBM"), nullptr);
    EXPECT_EQ(m.NColorsRead(), 5);
    EXPECT_EQ(m[1], Rgb24(40, 50, 60));
    EXPECT_EQ(m[4], Rgb24(70, 80, 90));
    const uint8_t flags[] = {1, 1, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.Flag(i), flags[i]) << i;

    // A map longer than 256 colours: 256 are taken, the rest skipped, and
    // the chunk after it is still where it should be.
    Bytes big(3 * 300, 9);
    Put("BIG.LBM", Lbm({Chunk("CMAP", big)}));
    Cmap b;
    ASSERT_EQ(b.Load("C:\\BIG.LBM"), nullptr);
    EXPECT_EQ(b.NColorsRead(), 256);
    EXPECT_EQ(b[255], Rgb24(9, 9, 9));
}

TEST_F(IffMaps, FilesWithoutAMap) {
    struct Case {
        const char *what;
        Bytes bytes;
        const char *text;  // null: success with nothing read
    } cases[] = {
        {"no CMAP chunk", Lbm({Chunk("BMHD", Bytes(20, 0))}), nullptr},
        {"ends inside a chunk id",
         [] {
             Bytes b = Lbm({Chunk("BMHD", Bytes(3, 0))});
             b.push_back('C');
             return b;
         }(),
         nullptr},
        {"not IFF", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "Not a known LBM file"},
        {"too short for FORM", {'F', 'O'}, "Not a known LBM file"},
    };
    for (const Case &c : cases) {
        Put("X.LBM", c.bytes);
        Cmap m;
        const char *e = m.Load("C:\\X.LBM");
        if (c.text)
            EXPECT_STREQ(e, c.text) << c.what;
        else {
            EXPECT_EQ(e, nullptr) << c.what;
            EXPECT_EQ(m.NColorsRead(), 0) << c.what;  // callers can tell
        }
    }
    Cmap m;
    EXPECT_STREQ(m.Load("C:\\NONE.LBM"), "File not found");
    // A map cut short is a read error, reported.
    Bytes cut = Lbm({Chunk("CMAP", Bytes(48, 1))});
    cut.resize(cut.size() - 10);
    Put("CUT.LBM", cut);
    EXPECT_NE(m.Load("C:\\CUT.LBM"), nullptr);
}

TEST_F(IffMaps, BitmapFile) {
    Bit16 b;
    b.Clear(0);
    b.Line(0)[0] = 3;
    b.Line(0)[1] = 12;
    b.Line(189)[319] = 0x1F;  // above 15: only the low nibble is kept
    b.Line(189)[318] = 5;
    ASSERT_EQ(b.Save("C:\\S.BIT"), nullptr);
    const Bytes bytes = FileBytes("S.BIT");
    ASSERT_EQ(bytes.size(), 2u + 30400u);
    EXPECT_EQ(bytes[0], 0x8A);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x3C);
    EXPECT_EQ(bytes.back(), 0x5F);

    // Loaded back behind a 2-byte extra header.
    Bytes withExtra = {0x8A, 2, 0xEE, 0xEE};
    withExtra.insert(withExtra.end(), bytes.begin() + 2, bytes.end());
    Put("E.BIT", withExtra);
    Bit16 l;
    ASSERT_EQ(l.Load("C:\\E.BIT"), nullptr);
    EXPECT_EQ(l.Line(0)[0], 3);
    EXPECT_EQ(l.Line(0)[1], 12);
    EXPECT_EQ(l.Line(189)[318], 5);
    EXPECT_EQ(l.Line(189)[319], 0x0F);

    Put("V.BIT", {0x80, 0x00, 0x11});
    EXPECT_STREQ(l.Load("C:\\V.BIT"), "Not a bitmap file!");
    Put("SHORT.BIT", {0x8A, 0x00, 0x11, 0x22});
    EXPECT_STREQ(l.Load("C:\\SHORT.BIT"), kReadEof);
    EXPECT_STREQ(l.Load("C:\\NONE.BIT"), "File not found!");
}

}  // namespace
}  // namespace qel::art
