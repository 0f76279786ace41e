/*
 * Runs byte strings through the LZW encoder and decoder, first in memory and then as streams
 * inside files. Encode and Decode are the two halves of the round trips; Codes unpacks a stream so
 * that single codes can be compared. A stream starts with 9-bit codes, where 256 clears the table,
 * 257 ends the data and new strings are numbered from 258. Both sides must build the same table as
 * they go, so the tests look at the points where they could drift apart: width changes, clears and
 * the terminator.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "art/lzw.h"
#include "art/multpal.h"
#include "art_test.h"

namespace qel::art {
namespace {

using testing::FatalStop;
using Bytes = std::vector<uint8_t>;

Bytes Encode(const std::vector<Bytes> &parts, int maxBits = 13, bool clearBetween = false) {
    OutMem out(1 << 22);
    LzwEncode e(maxBits, out);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && clearBetween) e.RequestClear();
        e.Compress(parts[i].data(), parts[i].size());
    }
    e.Flush();
    EXPECT_EQ(out.outputError, 0);
    return Bytes(out.ReturnBuffer(), out.ReturnBuffer() + out.GetLength());
}

Bytes Decode(const Bytes &stream, size_t expect, int maxBits = 13, int *ret = nullptr) {
    InMem in(stream.data(), stream.size());
    LzwDecode d(maxBits, in);
    // Sixteen bytes beyond the expected size let a decoder that runs on show its surplus in the
    // comparison instead of being cut off at the right length.
    Bytes out(expect + 16);
    size_t got = 0;
    const int r = d.Expand(out.data(), out.size(), &got);
    if (ret) *ret = r;
    out.resize(got);
    return out;
}

// The codes of a stream, given the width of each in turn.
std::vector<int> Codes(const Bytes &s, const std::vector<int> &widths) {
    std::vector<int> codes;
    size_t bit = 0;
    for (int w : widths) {
        int c = 0;
        // Bits are taken from the high end of each byte: 0x30 0x98 with width 9 gives 001100001,
        // which is 97 or 'a'. The widths must not add up to more bits than s holds.
        for (int k = 0; k < w; ++k, ++bit) c = (c << 1) | ((s[bit / 8] >> (7 - bit % 8)) & 1);
        codes.push_back(c);
    }
    return codes;
}

TEST(Lzw, AbcGivesTheHandWorkedBytes) {
    const Bytes abc = {'a', 'b', 'c'};
    const Bytes s = Encode({abc});
    // In 9-bit groups this is 97, 98, 99 and 257, which make 36 bits; zero bits fill the fifth
    // byte and two zero bytes follow.
    EXPECT_EQ(s, (Bytes{0x30, 0x98, 0x8C, 0x70, 0x10, 0x00, 0x00}));
    int ret = 0;
    EXPECT_EQ(Decode(s, 3, 13, &ret), abc);
    EXPECT_EQ(ret, 1);
    // Nothing compressed: the terminator and the padding only.
    EXPECT_EQ(Encode({}), (Bytes{0x80, 0x80, 0x00, 0x00}));
    EXPECT_EQ(Decode(Encode({}), 0, 13, &ret), Bytes{});
    EXPECT_EQ(ret, 1);
}

TEST(Lzw, RoundTrips) {
    std::mt19937 rng(25);
    Bytes random(65536);
    for (auto &b : random) b = static_cast<uint8_t>(rng());
    Bytes same(10000, 'x');
    Bytes distinct;  // many different pairs: the table passes 511 and 1023 entries
    for (int i = 0; i < 3000; ++i) {
        distinct.push_back(static_cast<uint8_t>(i * 7));
        distinct.push_back(static_cast<uint8_t>(i / 3));
    }
    Bytes text;
    for (int i = 0; i < 2000; ++i) {
        const std::string w = "word" + std::to_string(i % 37) + " ";
        text.insert(text.end(), w.begin(), w.end());
    }
    struct Case {
        const char *what;
        std::vector<Bytes> parts;
        int bits;
        bool clear;
        bool shrinks = false;  // repetitive input: well below a quarter
    };
    // The random rows need far more strings than 12, 13 or 14 bits can number (4096, 8192, 16384),
    // so they reach a full table.
    const std::vector<Case> cases = {
        {"empty", {}, 13, false},
        {"one byte", {{42}}, 13, false},
        {"10000 copies of one byte", {same}, 13, false, true},
        {"random 64 KB", {random}, 13, false},
        {"random 64 KB at 12 bits", {random}, 12, false},
        {"random 64 KB at 14 bits", {random}, 14, false},
        {"distinct pairs", {distinct}, 13, false},
        {"text in three writes", {text, text, text}, 13, false, true},
        {"a clear between writes", {text, Bytes(text.begin(), text.begin() + 999)}, 13, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes all;
        for (const Bytes &p : c.parts) all.insert(all.end(), p.begin(), p.end());
        const Bytes s = Encode(c.parts, c.bits, c.clear);
        int ret = 0;
        EXPECT_EQ(Decode(s, all.size(), c.bits, &ret), all);
        EXPECT_EQ(ret, 1);
        if (c.shrinks) {
            EXPECT_LT(s.size(), all.size() / 4);
        }
    }
}

TEST(Lzw, WidthGrowsAfterCode511OnBothSides) {
    Bytes distinct;
    // The loop below has no end test of its own: these 1200 bytes must yield the 254 new strings
    // numbered 258 to 511 before they run out.
    for (int i = 0; i < 600; ++i) {
        distinct.push_back(static_cast<uint8_t>(i * 7));
        distinct.push_back(static_cast<uint8_t>(i / 3));
    }
    OutMem out(1 << 16);
    LzwEncode e(13, out);
    size_t i = 0;
    e.Compress(distinct.data(), 1);
    while (e.nextCode <= 511) e.Compress(&distinct[++i], 1);
    EXPECT_EQ(e.nextCode, 512);
    EXPECT_EQ(e.numBits, 10);  // right after 511 was assigned
    e.Compress(distinct.data() + i + 1, distinct.size() - i - 1);
    e.Flush();
    const Bytes s(out.ReturnBuffer(), out.ReturnBuffer() + out.GetLength());
    // If the decoder widened one code earlier or later than the encoder, what comes after that
    // point would be misread.
    EXPECT_EQ(Decode(s, distinct.size()), distinct);
}

TEST(Lzw, AClearRequestPutsCode256BeforeTheNextStringCode) {
    const Bytes ab = {'a', 'b'};
    // Without the clear the second pair would go out as the single code 258, the string "ab"
    // learnt from the first.
    const Bytes s = Encode({ab, ab}, 13, true);
    // 'a', then the pending 'b' (written when the second 'a' arrives), the
    // clear, then 9-bit codes again: 'a', 'b', the terminator.
    EXPECT_EQ(Codes(s, {9, 9, 9, 9, 9, 9}), (std::vector<int>{'a', 'b', 256, 'a', 'b', 257}));
    EXPECT_EQ(Decode(s, 4), (Bytes{'a', 'b', 'a', 'b'}));
}

TEST(Lzw, CorruptAndTruncatedStreamsStopSafely) {
    // The throwing hook turns a fatal stop into an exception the loop can catch. The hook outlives
    // this test, so the former one is put back at the end.
    const FatalHook old = SetFatalHook(testing::ThrowingFatal);
    struct Case {
        const char *what;
        Bytes stream;
        bool fatal;
    };
    // 9-bit codes: 'a' then 300 (beyond the next code 258).
    const std::vector<Case> cases = {
        {"a code beyond the next code", {0x30, 0xCB, 0x00, 0x00}, true},
        {"a first code above 255", {0x96, 0x00, 0x00, 0x00}, true},
        {"cut before the terminator", {0x30, 0x98}, false},
        {"no bytes at all", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InMem in(c.stream.data(), c.stream.size());
        LzwDecode d(13, in);
        Bytes out(64);
        if (c.fatal) {
            try {
                d.Expand(out.data(), out.size());
                ADD_FAILURE() << "no stop";
            } catch (const FatalStop &s) {
                EXPECT_EQ(s.text, kLzDecodeCorrupt);
            }
        } else {
            // A start value of 99 shows whether Expand sets the count even when there is no input.
            size_t got = 99;
            EXPECT_EQ(d.Expand(out.data(), out.size(), &got), 1);
            // 0x30 0x98 holds 'a' and seven bits of a second code, hence at most two bytes. Expand
            // returns 1 here as for a complete stream, so Truncated is what tells them apart.
            EXPECT_LE(got, 2u);
            EXPECT_TRUE(d.Truncated());
        }
    }
    SetFatalHook(old);
}

class LzFiles : public testing::ArtFolder {};

TEST_F(LzFiles, FilesThroughTheCoderAndEofAtTheTerminator) {
    {
        File f;
        ASSERT_EQ(f.Create("lz.bin"), 0);
        f.WriteCh(0x42);  // a plain byte before the stream
        LzOutputFile lz(f);
        lz.WriteU16(0x1234);
        lz.Write68U32(0xA1B2C3D4);
        lz.Write("hello");
        // Tell counts unpacked bytes, 2 + 4 + 5, without the plain byte written through f.
        EXPECT_EQ(lz.Tell(), 11);
        lz.Flush();
        EXPECT_EQ(lz.error.Test(), 0);
    }
    File f;
    ASSERT_EQ(f.Open("lz.bin"), 0);
    EXPECT_EQ(f.ReadCh(), 0x42);
    LzInputFile lz(f);
    EXPECT_EQ(lz.Eof(), 0);
    EXPECT_EQ(lz.ReadU16(), 0x1234);
    EXPECT_EQ(lz.Read68U32(), 0xA1B2C3D4u);
    std::string got;
    while (!lz.Eof()) got += static_cast<char>(lz.ReadCh());
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(lz.Tell(), 11);
    EXPECT_EQ(lz.error.Test(), 0);
    EXPECT_EQ(f.error.Test(), 0);  // the decoder stopped inside the file
    lz.ReadCh();                   // past the end: recorded, not read past
    EXPECT_STREQ(lz.error.str, kReadEof);
    lz.error.Clear();
}

TEST_F(LzFiles, ABodyFollowedByMoreDataIsReadExactly) {
    // Streams of every length up to 40 bytes, each followed by a marker:
    // reading to Eof consumes the stream's bytes and no more.
    for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        Bytes data;
        // The values run 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7 and then repeat, so the longer streams
        // contain string codes too.
        for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(i * 37 % 11));
        {
            File f;
            ASSERT_EQ(f.Create("body.bin"), 0);
            LzOutputFile lz(f);
            lz.Write(data.data(), data.size());
            lz.Flush();
            f.WriteCh(0xEE);
        }
        File f;
        ASSERT_EQ(f.Open("body.bin"), 0);
        LzInputFile lz(f);
        Bytes got;
        while (!lz.Eof()) got.push_back(lz.ReadCh());
        EXPECT_EQ(got, data);
        EXPECT_EQ(f.ReadCh(), 0xEE);
        EXPECT_EQ(f.Eof(), 1);
        EXPECT_EQ(f.error.Test(), 0);
        EXPECT_EQ(lz.error.Test(), 0);
    }
}

TEST_F(LzFiles, MemoryStreamsCountAndRefuseSeeking) {
    LzOutputFile counter(size_t{0});
    const Bytes abc = {'a', 'b', 'c'};
    counter.Write(abc.data(), abc.size());
    counter.Flush();
    // These are the same 7 bytes as in the hand-worked stream for abc, counted without a buffer
    // being handed in.
    EXPECT_EQ(counter.GetEOFPos(), 7);
    counter.Seek(0);
    EXPECT_NE(counter.error.Test(), 0);
    counter.error.Clear();

    uint8_t buf[8];
    // The size given is 4 although buf has 8, so the 7-byte stream cannot fit; the failure shows
    // on the device and as the file's error.
    LzOutputFile small(buf, 4);
    small.Write(abc.data(), abc.size());
    small.Flush();
    EXPECT_EQ(small.Device().outputError, 1);
    EXPECT_STREQ(small.error.str, kWriteDiskFull);
    small.error.Clear();
}

}  // namespace
}  // namespace qel::art
