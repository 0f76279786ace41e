/*
 * Builds small audio files in memory and checks how their headers are recognised, written or
 * refused. Fmt, Comm and Ssnd make chunk bodies, Chunk frames a body with its id and size, and
 * Riff and Form wrap the chunks into a file. A MemorySource hands that file to a reader, which
 * fills an AudioInfo and, for WAVE and AIFF, a Refusal saying why it gave up. DetectFormat is
 * tested last, over one file of each kind and a broken WAVE file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/format.h"
#include "fixtures/audio_fixture.h"
#include "formats/bytes.h"

using namespace qel::audio;

namespace {

// A negative size stands for the real length of the body. The byte order affects the size field
// alone, little-endian for RIFF and big-endian for AIFF.
Bytes Chunk(const char *id, const Bytes &body, bool bigEndian = false, int64_t size = -1) {
    Bytes b;
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
    uint32_t n = size < 0 ? uint32_t(body.size()) : uint32_t(size);
    uint8_t s[4];
    if (bigEndian)
        qel::formats::WriteU32BE(s, n);
    else
        qel::formats::WriteU32(s, n);
    b.insert(b.end(), s, s + 4);
    b = Cat(b, body);
    // Chunks start on even offsets, but the padding byte is not counted in the size: the seven
    // bytes of "INFOabc" are stored as size 7 and take up eight.
    if (body.size() & 1) b.push_back(0);
    return b;
}

// The 16 bytes of a plain format block. The byte rate and the block size follow from the rest:
// 44100 Hz, 2 channels and 16 bits give 176400 and 4.
Bytes Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits) {
    Bytes f;
    qel::formats::ByteWriter w(f);
    w.U16(tag);
    w.U16(ch);
    w.U32(rate);
    w.U32(rate * ch * bits / 8);
    w.U16(uint16_t(ch * bits / 8));
    w.U16(bits);
    return f;
}

Bytes Riff(const Bytes &chunks) {
    Bytes body = Cat(AsBytes("WAVE"), chunks);
    return Chunk("RIFF", body);
}

// The rate is stored as a ten-byte extended float, which makes the body 18 bytes long.
Bytes Comm(uint16_t ch, uint32_t frames, uint16_t bits, uint32_t rate) {
    Bytes c;
    qel::formats::ByteWriter w(c);
    w.U16BE(ch);
    w.U32BE(frames);
    w.U16BE(bits);
    uint8_t ext[10];
    EncodeExtended(rate, ext);
    w.Bytes(ext);
    return c;
}

Bytes Ssnd(const Bytes &data, uint32_t offset = 0) {
    Bytes s;
    qel::formats::ByteWriter w(s);
    w.U32BE(offset);
    w.U32BE(0);
    // Filler between the fixed fields and the samples. A reader that ignored the offset would take
    // 0xEE for the first sample byte.
    s.insert(s.end(), offset, 0xEE);
    return Cat(s, data);
}

Bytes Form(const Bytes &chunks) { return Chunk("FORM", Cat(AsBytes("AIFF"), chunks), true); }

TEST(AudioHeader, Recognition) {
    struct Case {
        const char *what;
        Bytes file;
        bool header;
        uint64_t dataOffset;
    };
    Bytes h12 = ZamFile(22050, 0x11, Bytes(10, 0x80));
    Bytes h11 = h12;
    h11[1] = 11;
    // Byte 13 is the one behind the 32-bit data length, so a header of length 11 still holds every
    // field that is read. Its data starts at 2 + 11 = 13.
    h11.erase(h11.begin() + 13);
    Bytes h10 = h11;
    // Only the length byte changes. Ten bytes cannot reach the end of the data length field, so
    // the header must be rejected.
    h10[1] = 10;
    Bytes magic = h12;
    magic[5] = 'X';
    Bytes type = h12;
    type[0] = 0x8E;
    Bytes longer = h12;
    longer[1] = 14;
    // The two added bytes belong to the header because its length byte says 14, which moves the
    // data to offset 16.
    longer.insert(longer.begin() + 14, {7, 7});
    const Case cases[] = {
        {"length 12", h12, true, 14},
        {"length 11", h11, true, 13},
        {"length 14 keeps further bytes", longer, true, 16},
        {"length 10 is no header", h10, false, 0},
        {"fourth magic byte not zero", magic, false, 0},
        {"wrong type byte", type, false, 0},
        {"five bytes", Bytes(h12.begin(), h12.begin() + 5), false, 0},
        {"header cut inside the fixed fields", Bytes(h12.begin(), h12.begin() + 10), false, 0},
    };
    for (const auto &c : cases) {
        MemorySource src(c.file);
        AudioInfo info;
        EXPECT_EQ(ReadAudioHeader(src, info), c.header) << c.what;
        if (c.header) {
            EXPECT_EQ(info.dataOffset, c.dataOffset) << c.what;
            EXPECT_EQ(info.rate, 22050) << c.what;
            EXPECT_EQ(info.flags, 0x11) << c.what;
            EXPECT_EQ(info.dataLength, 10u) << c.what;
        }
    }
}

TEST(AudioHeader, WriterAndClamp) {
    // The rate and the data length are little-endian: 11025 is 0x2B11 and is written as 11 2B, and
    // the length comes out as 4, 3, 2, 1.
    Bytes h = MakeAudioHeader(11025, 0x0C, 0x01020304);
    const Bytes want{0x8D, 12, 'Z', 'A', 'M', 0, 0x11, 0x2B, 0x0C, 4, 3, 2, 1, 0};
    EXPECT_EQ(h, want);
    // A data length beyond the file is clamped to what is there.
    Bytes f = Cat(MakeAudioHeader(11025, 0, 100), Bytes(30, 0x80));
    MemorySource src(f);
    AudioInfo info;
    ASSERT_TRUE(ReadAudioHeader(src, info));
    EXPECT_EQ(info.dataLength, 30u);
    // The length the header claims is kept beside the clamped one; the difference between 100 and
    // 30 is what marks the file as truncated.
    EXPECT_EQ(info.declaredLength, 100u);
    EXPECT_TRUE(info.Truncated());
}

TEST(WaveReader, ChunkWalk) {
    const Bytes data{1, 2, 3, 4, 5};
    Bytes list = Chunk("LIST", AsBytes("INFOabc"));  // odd size, padded
    struct Case {
        const char *what;
        Bytes file;
        bool ok;
        uint8_t flags;
        uint32_t length;
        const char *refusal;  // substring of the reason, or ""
    };
    // A data chunk that claims more than the file holds is clamped, here from 100 bytes to 2,
    // while other chunks running past the end are refused. The stereo case keeps its length of 5
    // although a frame takes 4 bytes, so lengths are not rounded to frames.
    const Case cases[] = {
        {"plain 8-bit mono", Riff(Cat(Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", data))), true, 0, 5, ""},
        {"16-bit stereo", Riff(Cat(Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("data", data))), true, 0x1C, 5, ""},
        {"odd LIST chunk before data", Riff(Cat(Cat(Chunk("fmt ", Fmt(1, 1, 8000, 8)), list), Chunk("data", data))),
         true, 0, 5, ""},
        {"fmt with an extension", Riff(Cat(Chunk("fmt ", Cat(Fmt(1, 1, 8000, 8), {0, 0})), Chunk("data", data))), true,
         0, 5, ""},
        {"data before fmt", Riff(Cat(Chunk("data", data), Chunk("fmt ", Fmt(1, 1, 8000, 8)))), false, 0, 0, "before"},
        {"zero-size chunk", Riff(Cat(Cat(Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("JUNK", {})), Chunk("data", data))),
         false, 0, 0, "size 0"},
        {"no data chunk", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 8))), false, 0, 0, "no data"},
        {"data longer than the file",
         Riff(Cat(Chunk("fmt ", Fmt(1, 1, 8000, 8)), Bytes{'d', 'a', 't', 'a', 100, 0, 0, 0, 9, 9})), true, 0, 2, ""},
        {"chunk running past the end",
         Riff(Cat(Chunk("fmt ", Fmt(1, 1, 8000, 8)), Bytes{'J', 'U', 'N', 'K', 100, 0, 0, 0, 9})), false, 0, 0,
         "past the end"},
        {"fmt running past the end",
         Riff(Bytes{'f', 'm', 't', ' ', 200, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0}), false, 0,
         0, "fmt"},
    };
    for (const auto &c : cases) {
        MemorySource src(c.file);
        AudioInfo info;
        Refusal why;
        EXPECT_EQ(ReadWaveHeader(src, info, &why), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(info.flags, c.flags) << c.what;
            EXPECT_EQ(info.dataLength, c.length) << c.what;
            uint8_t first;
            ASSERT_TRUE(src.ReadAt(info.dataOffset, &first, 1)) << c.what;
            // Reading a byte at dataOffset proves the offset itself. The clamped case is the one
            // with length 2, and its data begins with 9 instead of 1.
            EXPECT_EQ(first, c.length == 2 ? 9 : 1) << c.what;
        } else {
            EXPECT_EQ(why.kind, "WAVE") << c.what;
            EXPECT_NE(why.reason.find(c.refusal), std::string::npos) << c.what << ": " << why.reason;
        }
    }
}

TEST(AiffReader, ChunkWalkAndRates) {
    const Bytes data{1, 2, 3};
    struct Case {
        const char *what;
        Bytes file;
        bool ok;
        uint16_t rate;
        uint8_t flags;
        uint32_t length;
    };
    // The stereo case declares 0 frames and still yields 3 bytes, so the length comes from the
    // SSND chunk. 65535 is the highest rate a 16-bit field can hold, hence the refusal one step
    // above it.
    const Case cases[] = {
        {"11025 mono 8-bit", Form(Cat(Chunk("COMM", Comm(1, 3, 8, 11025), true), Chunk("SSND", Ssnd(data), true))),
         true, 11025, 0, 3},
        {"22050 stereo 16-bit", Form(Cat(Chunk("COMM", Comm(2, 0, 16, 22050), true), Chunk("SSND", Ssnd(data), true))),
         true, 22050, 0x1C, 3},
        {"8000", Form(Cat(Chunk("COMM", Comm(1, 3, 8, 8000), true), Chunk("SSND", Ssnd(data), true))), true, 8000, 0,
         3},
        {"65535", Form(Cat(Chunk("COMM", Comm(1, 3, 8, 65535), true), Chunk("SSND", Ssnd(data), true))), true, 65535, 0,
         3},
        {"SSND offset honoured",
         Form(Cat(Chunk("COMM", Comm(1, 3, 8, 11025), true), Chunk("SSND", Ssnd(data, 4), true))), true, 11025, 0, 3},
        {"65536 refused", Form(Cat(Chunk("COMM", Comm(1, 3, 8, 65536), true), Chunk("SSND", Ssnd(data), true))), false,
         0, 0, 0},
        {"SSND before COMM", Form(Cat(Chunk("SSND", Ssnd(data), true), Chunk("COMM", Comm(1, 3, 8, 11025), true))),
         false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        MemorySource src(c.file);
        AudioInfo info;
        Refusal why;
        EXPECT_EQ(ReadAiffHeader(src, info, &why), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(info.rate, c.rate) << c.what;
            EXPECT_EQ(info.flags, c.flags) << c.what;
            EXPECT_EQ(info.dataLength, c.length) << c.what;
            uint8_t first;
            ASSERT_TRUE(src.ReadAt(info.dataOffset, &first, 1));
            EXPECT_EQ(first, 1) << c.what;
        } else {
            EXPECT_EQ(why.kind, "AIFF") << c.what;
        }
    }
    // The rate rule itself: 11025 is stored with exponent 16396.
    uint8_t ext[10];
    // 11025 lies between 2^13 and 2^14, so the exponent is 16383 + 13 = 16396. The mantissa keeps
    // its leading one, and its top 16 bits are 11025 * 4 = 44100, or 0xAC44.
    EncodeExtended(11025, ext);
    EXPECT_EQ(qel::formats::ReadU16BE(ext), 16396);
    EXPECT_EQ(qel::formats::ReadU16BE(ext + 2), 0xAC44);
}

TEST(AiffReader, SignedEightBitRule) {
    // The rule is 0x80 minus the byte, modulo 256, and not a flip of the top bit, which would turn
    // 0x01 into 0x81. Applied twice it gives the byte back, so both directions are checked.
    const std::pair<uint8_t, uint8_t> table[] = {{0x00, 0x80}, {0x01, 0x7F}, {0xFF, 0x81}, {0x80, 0x00}};
    for (auto [in, out] : table) {
        EXPECT_EQ(FlipSigned8(in), out) << int(in);
        EXPECT_EQ(FlipSigned8(out), in) << int(in);
    }
}

TEST(DetectFormat, OrderAndRawDefaults) {
    Bytes wave = Riff(Cat(Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", {1, 2})));
    Bytes aiff = Form(Cat(Chunk("COMM", Comm(1, 2, 8, 8000), true), Chunk("SSND", Ssnd({1, 2}), true)));
    Bytes zam = ZamFile(8000, 0, {1, 2});
    Bytes raw{1, 2, 3, 4};
    // Has a data chunk but no format chunk, so the WAVE reader refuses it and the file falls back
    // to raw with the refusal still reported.
    Bytes badWave = Riff(Chunk("data", {1}));
    struct Case {
        // A reference, so the byte vectors above must outlive the table.
        const Bytes &file;
        Kind kind;
        bool refused;
    };
    const Case cases[] = {{zam, Kind::Zam, false},
                          {wave, Kind::Wave, false},
                          {aiff, Kind::Aiff, false},
                          {raw, Kind::Raw, false},
                          {badWave, Kind::Raw, true}};
    for (const auto &c : cases) {
        MemorySource src(c.file);
        AudioInfo info;
        Refusal why;
        EXPECT_EQ(DetectFormat(src, info, 22050, 4, &why), c.kind);
        EXPECT_EQ(why.Any(), c.refused);
        if (c.kind == Kind::Raw) {
            EXPECT_EQ(info.rate, 22050);
            EXPECT_EQ(info.flags, 4);
            // Raw data covers the whole file, and for the refused WAVE file that includes its
            // chunk headers.
            EXPECT_EQ(info.dataLength, c.file.size());
        }
    }
}

}  // namespace
