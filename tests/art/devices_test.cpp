/*
 * Checks that the memory, counting and file devices report short transfers the same way: the call
 * returns the bytes really moved and the device's own error field becomes 1. The lengths count
 * what got through, not what was asked for. The file cases put a device over an open File and use
 * an injected write fault to make it fail.
 */
#include <gtest/gtest.h>

#include "art/devices.h"
#include "art_test.h"
#include "dos/faults.h"

namespace qel::art {
namespace {

TEST(Devices, MemoryAndCountingDevices) {
    {
        SCOPED_TRACE("OutMem of 4 asked for 6 keeps 4");
        OutMem m(4);
        const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(m.Write(six, 6), 4u);
        EXPECT_EQ(m.outputError, 1);
        EXPECT_EQ(m.GetLength(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(m.ReturnBuffer(), m.ReturnBuffer() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    {
        SCOPED_TRACE("OutMem over the caller's memory, words in both orders");
        uint8_t buf[4] = {};
        OutMem m(buf, sizeof buf);
        m.WriteU16(0x0102);
        m.Write68U16(0x0102);
        // WriteU16 stores the low byte first and Write68U16 the high byte first, so 0x0102 becomes
        // 2, 1 and then 1, 2.
        EXPECT_EQ(m.outputError, 0);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{2, 1, 1, 2}));
    }
    {
        SCOPED_TRACE("a counter after 3 + 5 bytes");
        OutputCounter c;
        const uint8_t b[5] = {};
        EXPECT_EQ(c.Write(b, 3), 3u);
        EXPECT_EQ(c.Write(b, 5), 5u);
        EXPECT_EQ(c.GetLength(), 8u);
        EXPECT_EQ(c.ReturnBuffer(), nullptr);
    }
    {
        SCOPED_TRACE("InMem: empty is at Eof; a read past the end stops there");
        InMem empty(nullptr, 0);
        EXPECT_EQ(empty.Eof(), 1);
        const uint8_t src[3] = {7, 8, 9};
        InMem in(src, 3);
        uint8_t out[5] = {0, 0, 0, 0xAA, 0xAA};
        EXPECT_EQ(in.Read(out, 2), 2u);
        EXPECT_EQ(in.Eof(), 0);
        // One byte of the three is left, so a request for 5 moves only that one.
        EXPECT_EQ(in.Read(out, 5), 1u);
        EXPECT_EQ(out[0], 9);
        EXPECT_EQ(out[3], 0xAA);  // nothing written past what was there
        EXPECT_EQ(in.inputError, 1);
        EXPECT_EQ(in.Eof(), 1);
    }
}

class FileDevices : public testing::ArtFolder {};

TEST_F(FileDevices, AFailingFileSetsTheDeviceError) {
    File f;
    ASSERT_EQ(f.Create("out.bin"), 0);
    FileOutputDevice d(f);
    const uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(d.Write(b, 4), 4u);
    EXPECT_EQ(d.WriteFar(b, 2), 2u);  // forwarded, not dropped
    dos::Faults().failWriteAt = 1;
    EXPECT_EQ(d.Write(b, 4), 0u);
    EXPECT_EQ(d.outputError, 1);
    // The 4 + 2 bytes that were written count; the failed write adds nothing.
    EXPECT_EQ(d.GetLength(), 6u);
    // The fault is cleared here so that the writes to in.bin below can succeed.
    dos::ResetFaults();
    f.error.Clear();
    f.Close();

    File r;
    ASSERT_EQ(r.Create("in.bin"), 0);
    r.Write(b, 4);
    r.Close();
    ASSERT_EQ(r.Open("in.bin"), 0);
    FileInputDevice in(r);
    uint8_t got[4];
    EXPECT_EQ(in.Read(got, 4), 4u);
    // Eof holds as soon as the last byte is read, before any read has failed.
    EXPECT_EQ(in.Eof(), 1);
    EXPECT_EQ(in.Read(got, 1), 0u);
    EXPECT_EQ(in.inputError, 1);
    r.error.Clear();
}

}  // namespace
}  // namespace qel::art
