/*
 * Pins down the byte reader and writer and the resource type lookup. The writer's output is
 * compared with literal bytes before it is read back, so an error that both sides share can't
 * cancel out. The reader tests then cover its failure state, which sticks once set.
 */
#include "formats/bytes.h"
#include "formats/restypes.h"

#include <gtest/gtest.h>

using namespace qel::formats;

TEST(Bytes, WriterAndReaderAgreeInBothByteOrders) {
    std::vector<uint8_t> buf;
    ByteWriter w(buf);
    w.U8(0x12);
    w.U16(0x3456);
    w.U32(0x789ABCDE);
    w.U16BE(0x3456);
    w.U32BE(0x789ABCDE);
    EXPECT_EQ(buf,
              (std::vector<uint8_t>{0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}));
    ByteReader r(buf);
    EXPECT_EQ(r.U8(), 0x12);
    EXPECT_EQ(r.U16(), 0x3456);
    EXPECT_EQ(r.U32(), 0x789ABCDEu);
    EXPECT_EQ(r.U16BE(), 0x3456);
    EXPECT_EQ(r.U32BE(), 0x789ABCDEu);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Left(), 0u);
}

TEST(Bytes, ReadingPastTheEndFailsAndYieldsZero) {
    std::vector<uint8_t> buf{1, 2, 3};
    ByteReader r(buf);
    EXPECT_EQ(r.U16(), 0x0201);
    EXPECT_EQ(r.U16(), 0);  // one byte left: not enough
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.Bytes(1).empty());  // stays failed
}

TEST(Bytes, ReadsAtAnOffsetAreCheckedAndLeaveThePositionAlone) {
    std::vector<uint8_t> buf{1, 2, 3};
    struct Case {
        size_t at;
        int u16, u8;  // -1: past the end
    };
    // The last two offsets sit at the top of size_t, where adding the read width wraps: size_t(-2)
    // + 2 is 0, which a plain end comparison would accept.
    for (Case c : {Case{0, 0x0201, 1}, Case{1, 0x0302, 2}, Case{2, -1, 3}, Case{3, -1, -1}, Case{size_t(-1), -1, -1},
                   Case{size_t(-2), -1, -1}}) {
        // Each width gets its own reader because a failure sticks: at offset 2 the failed U16At
        // would otherwise make U8At yield 0 instead of 3.
        ByteReader w(buf), b(buf);
        EXPECT_EQ(w.U16At(c.at), c.u16 < 0 ? 0 : c.u16) << c.at;
        EXPECT_EQ(w.Ok(), c.u16 >= 0) << c.at;
        EXPECT_EQ(b.U8At(c.at), c.u8 < 0 ? 0 : c.u8) << c.at;
        EXPECT_EQ(b.Ok(), c.u8 >= 0) << c.at;
        EXPECT_EQ(w.Pos(), 0u);
    }
    ByteReader r(buf);
    r.Skip(1);
    EXPECT_EQ(r.U16At(0), 0x0201);
    EXPECT_EQ(r.U8(), 2);  // still where it was
    EXPECT_EQ(r.U16At(2), 0);
    EXPECT_EQ(r.U16At(0), 0);  // failed once, the reader stays failed
    EXPECT_FALSE(r.Ok());
}

TEST(ResTypes, TablesDifferOnlyWhereTheToolsDo) {
    EXPECT_EQ(FindResType(0x80)->name, "view");
    EXPECT_EQ(FindResType(0x8C)->name, "wave");
    EXPECT_EQ(FindResType(0x8C, ResTable::Tools)->name, "cdaudio");
    EXPECT_EQ(FindResType(0x94)->wildcard, "*.trn");
    EXPECT_FALSE(FindResType(0x92, ResTable::Tools));
    EXPECT_FALSE(FindResType(0x7F));
    EXPECT_FALSE(FindResType(0x95));
    // Rows must stay contiguous and in type order, with row i holding kFirstResType + i.
    for (int i = 0; i < kNumResTypes; ++i) EXPECT_EQ(kResTypes[i].type, kFirstResType + i);
}
