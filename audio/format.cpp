/*
 * Recognises and builds the headers of three sample file formats. Each reader works on a
 * ByteSource, fills the AudioInfo only after its checks have passed and returns false otherwise,
 * so DetectFormat can try them in turn and fall back to raw. They share one Refusal, which keeps
 * the first reason given. The Make functions return head bytes only: the caller appends the
 * samples and, for WAVE or AIFF data of odd length, the pad byte that the outer size already
 * counts.
 */
#include "audio/format.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes.h"
#include "formats/restypes.h"

namespace qel::audio {

using formats::ReadU16;
using formats::ReadU16BE;
using formats::ReadU32;
using formats::ReadU32BE;

const char *KindName(Kind k) {
    switch (k) {
        case Kind::Zam: return "ZAM";
        case Kind::Wave: return "WAVE";
        case Kind::Aiff: return "AIFF";
        default: return "RAW";
    }
}

namespace {

// A reason already stored is kept, so a later reader in DetectFormat can't replace it.
void Refuse(Refusal *why, const char *kind, std::string reason) {
    if (why && why->kind.empty()) {
        why->kind = kind;
        why->reason = std::move(reason);
    }
}

uint32_t Clamp(uint64_t size, uint64_t offset, uint32_t declared) {
    // This test must come first, because size - offset would wrap for an offset past the end. With
    // size 100, offset 44 and 80 bytes declared, the result is 56.
    if (offset >= size) return 0;
    return uint32_t(std::min<uint64_t>(declared, size - offset));
}

}  // namespace

bool IsHeaderStart(const uint8_t *b, size_t n) {
    return n >= 6 && b[0] == formats::RES_AUDIO && b[2] == 'Z' && b[3] == 'A' && b[4] == 'M' && b[5] == 0;
}

bool ReadAudioHeader(const ByteSource &src, AudioInfo &info, Refusal *why) {
    uint8_t h[13];
    if (!src.ReadAt(0, h, 6) || !IsHeaderStart(h, 6)) return false;
    // Header lengths below 11 cannot hold the fixed fields: no header.
    if (h[1] < formats::kVolumeHeaderLength) return false;
    uint64_t dataOffset = 2u + h[1];
    // The 13 bytes reach to the end of the length field at offsets 9 to 12. A data offset equal to
    // the file size is accepted and gives a header with dataLength 0.
    if (!src.ReadAt(0, h, 13) || dataOffset > src.Size()) {
        Refuse(why, "ZAM", "the audio header is cut short");
        return false;
    }
    info = AudioInfo{};
    info.kind = Kind::Zam;
    info.headerLength = h[1];
    info.rate = ReadU16(h + 6);
    info.fullRate = info.rate;
    info.flags = h[8];
    info.declaredLength = ReadU32(h + 9);
    info.dataOffset = dataOffset;
    info.dataLength = Clamp(src.Size(), dataOffset, info.declaredLength);
    info.channels = (info.flags & formats::AUDIO_STEREO) ? 2 : 1;
    info.bits = (info.flags & formats::AUDIO_16BIT) ? 16 : 8;
    return true;
}

bool ReadWaveHeader(const ByteSource &src, AudioInfo &info, Refusal *why) {
    const uint64_t size = src.Size();
    uint8_t head[8];
    if (!src.ReadAt(0, head, 8) || std::memcmp(head, "RIFF", 4) != 0) return false;
    // From here on the file claims to be RIFF; say why a walk fails.
    uint8_t form[4];
    // A RIFF file of another form type still fails, but without a reason, so it isn't reported as
    // a broken WAVE file.
    bool isWave = src.ReadAt(8, form, 4) && std::memcmp(form, "WAVE", 4) == 0;
    auto fail = [&](const char *reason) {
        if (isWave) Refuse(why, "WAVE", reason);
        return false;
    };
    bool seenRiff = false, seenWave = false, seenFmt = false;
    uint8_t fmt[16] = {};
    uint64_t pos = 0, fmtOffset = 0;
    uint32_t fmtSize = 0;
    for (;;) {
        // The outer head is walked like a chunk. "RIFF" at 0 moves pos to 8; there "WAVE" is read
        // with the first 4 bytes of the next chunk, so pos goes to 16 and back by 4 to 12, where
        // the first real chunk starts.
        if (!src.ReadAt(pos, head, 8)) return fail("no data chunk");
        uint32_t csize = ReadU32(head + 4);
        uint64_t pad = csize & 1u;
        pos += 8;
        if (std::memcmp(head, "RIFF", 4) == 0) {
            seenRiff = true;
        } else if (std::memcmp(head, "WAVE", 4) == 0) {
            seenWave = true;
            pos -= 4;
        } else if (std::memcmp(head, "fmt ", 4) == 0) {
            seenFmt = true;
            if (!src.ReadAt(pos, fmt, 16)) return fail("the fmt chunk is cut short");
            fmtOffset = pos;
            fmtSize = csize;
            // The step uses the chunk's own size, not the 16 bytes read: a body of 18 bytes at 20
            // leads to 38. Odd sizes are followed by a pad byte that the size doesn't count.
            pos += csize + pad;
            if (pos > size) return fail("the fmt chunk runs past the end of the file");
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!seenRiff || !seenWave || !seenFmt) return fail("the data chunk comes before the fmt chunk");
            info = AudioInfo{};
            info.kind = Kind::Wave;
            info.formatTag = ReadU16(fmt);
            info.channels = ReadU16(fmt + 2);
            info.fullRate = ReadU32(fmt + 4);
            info.bits = ReadU16(fmt + 14);
            // Only the low 16 bits survive here, so 96000 becomes 30464; code that needs the true
            // rate must use fullRate.
            info.rate = uint16_t(info.fullRate);
            info.flags = 0;
            if (info.channels == 2) info.flags |= formats::AUDIO_STEREO;
            if (info.bits == 16) info.flags |= formats::AUDIO_16BIT | formats::AUDIO_SIGNED;
            info.fmtOffset = fmtOffset;
            info.fmtSize = uint32_t(std::min<uint64_t>(fmtSize, size - fmtOffset));
            info.dataOffset = pos;
            info.declaredLength = csize;
            // Unlike the other chunks, a data chunk may claim more than the file holds. The length
            // is cut to what is present and Truncated() then tells the caller.
            info.dataLength = Clamp(size, pos, csize);
            return true;
        } else {
            if (csize == 0) return fail("a chunk of size 0");
            // Testing pos first keeps size - pos from wrapping.
            if (pos > size || csize > size - pos) return fail("a chunk runs past the end of the file");
            pos += csize + pad;
        }
    }
}

bool DecodeExtendedRate(const uint8_t in[10], uint16_t &rate) {
    uint16_t se = ReadU16BE(in);
    if (se & 0x8000) return false;
    int exponent = se;
    if (exponent > 16398) return false;  // 65536 Hz and above
    // The exponent is biased by 16383, so at 16398 (2 to the power 15) the top 16 mantissa bits
    // are the whole number. 22050 is stored with exponent 16397 and top bits 44100; a shift of 1
    // gives 22050. Any fraction is dropped.
    int shift = 16398 - exponent;
    if (shift > 15) return false;  // below 1 Hz
    uint16_t top = ReadU16BE(in + 2);
    rate = uint16_t(top >> shift);
    // A mantissa without its leading bit can shift down to 0, which is refused; rate has been
    // overwritten by then.
    return rate != 0;
}

void EncodeExtended(uint32_t value, uint8_t out[10]) {
    std::memset(out, 0, 10);
    // Zero has no set bit, so the search below would run past bit 0; ten zero bytes are its
    // encoding.
    if (value == 0) return;
    int msb = 31;
    while (!(value & (1u << msb))) --msb;
    formats::WriteU16BE(out, uint16_t(16383 + msb));
    // Moves the highest set bit to bit 63, as the format stores the leading 1 explicitly. For 8000
    // msb is 12, the exponent 16395 and the top 16 bits 64000; DecodeExtendedRate shifts those
    // right by 3 and gets 8000 back.
    uint64_t mantissa = uint64_t(value) << (63 - msb);
    formats::WriteU32BE(out + 2, uint32_t(mantissa >> 32));
    formats::WriteU32BE(out + 6, uint32_t(mantissa));
}

bool ReadAiffHeader(const ByteSource &src, AudioInfo &info, Refusal *why) {
    const uint64_t size = src.Size();
    uint8_t head[8];
    if (!src.ReadAt(0, head, 8) || std::memcmp(head, "FORM", 4) != 0) return false;
    uint8_t form[4];
    bool isAiff = false;
    if (src.ReadAt(8, form, 4)) {
        if (std::memcmp(form, "AIFC", 4) == 0) {
            // Refused before the walk, so the user reads the real cause and not a complaint about
            // some chunk.
            Refuse(why, "AIFF", "compressed AIFF (AIFF-C) is not supported");
            return false;
        }
        isAiff = std::memcmp(form, "AIFF", 4) == 0;
    }
    auto fail = [&](const char *reason) {
        if (isAiff) Refuse(why, "AIFF", reason);
        return false;
    };
    bool seenForm = false, seenAiff = false, seenComm = false;
    uint8_t comm[18] = {};
    uint64_t pos = 0;
    for (;;) {
        if (!src.ReadAt(pos, head, 8)) return fail("no SSND chunk");
        uint32_t csize = ReadU32BE(head + 4);
        uint64_t pad = csize & 1u;
        pos += 8;
        if (std::memcmp(head, "FORM", 4) == 0) {
            seenForm = true;
        } else if (std::memcmp(head, "AIFF", 4) == 0) {
            seenAiff = true;
            // Same step as in the WAVE walk: the form type has no size field, so pos goes back to
            // 12.
            pos -= 4;
        } else if (std::memcmp(head, "COMM", 4) == 0) {
            seenComm = true;
            if (!src.ReadAt(pos, comm, 18)) return fail("the COMM chunk is cut short");
            pos += csize + pad;
            if (pos > size) return fail("the COMM chunk runs past the end of the file");
        } else if (std::memcmp(head, "SSND", 4) == 0) {
            if (!seenForm || !seenAiff || !seenComm) return fail("the SSND chunk comes before the COMM chunk");
            uint8_t ob[8];
            // The size test also protects the csize - 8 below from wrapping. A chunk of 1008 bytes
            // with offset 0 holds 1000 sample bytes, starting 8 bytes into its body.
            if (csize < 8 || !src.ReadAt(pos, ob, 8)) return fail("the SSND chunk is cut short");
            uint32_t offset = ReadU32BE(ob);
            if (offset > csize - 8) return fail("the SSND offset lies outside the chunk");
            if (pos + 8 + offset > size) return fail("the SSND data starts past the end of the file");
            uint16_t rate;
            // Decoded into a local before info is reset, so a refused rate leaves the caller's
            // info as it was.
            if (!DecodeExtendedRate(comm + 8, rate)) return fail("the sample rate is outside 1-65535 Hz");
            info = AudioInfo{};
            info.kind = Kind::Aiff;
            info.channels = ReadU16BE(comm);
            info.bits = ReadU16BE(comm + 6);
            info.rate = rate;
            info.fullRate = rate;
            info.flags = 0;
            if ((info.channels & 0xFF) == 2) info.flags |= formats::AUDIO_STEREO;
            if ((info.bits & 0xFF) == 16) info.flags |= formats::AUDIO_16BIT | formats::AUDIO_SIGNED;
            info.dataOffset = pos + 8 + offset;
            info.declaredLength = csize - 8 - offset;
            info.dataLength = Clamp(size, info.dataOffset, info.declaredLength);
            return true;
        } else {
            if (csize == 0) return fail("a chunk of size 0");
            if (pos > size || csize > size - pos) return fail("a chunk runs past the end of the file");
            pos += csize + pad;
        }
    }
}

// The raw fallback accepts any content, so a result of Raw with a filled `why` means that the file
// looked like a known format but was refused.
Kind DetectFormat(const ByteSource &src, AudioInfo &info, uint16_t rawRate, uint8_t rawFlags, Refusal *why) {
    if (ReadAudioHeader(src, info, why)) return Kind::Zam;
    if (ReadWaveHeader(src, info, why)) return Kind::Wave;
    if (ReadAiffHeader(src, info, why)) return Kind::Aiff;
    info = AudioInfo{};
    info.kind = Kind::Raw;
    info.rate = rawRate;
    info.fullRate = rawRate;
    info.flags = rawFlags;
    info.dataOffset = 0;
    // Lengths are 32-bit, so a larger raw file is capped. Both lengths get the capped value, and
    // Truncated() stays false.
    uint64_t n = std::min<uint64_t>(src.Size(), 0xFFFFFFFFu);
    info.dataLength = info.declaredLength = uint32_t(n);
    info.channels = (rawFlags & formats::AUDIO_STEREO) ? 2 : 1;
    info.bits = (rawFlags & formats::AUDIO_16BIT) ? 16 : 8;
    return Kind::Raw;
}

// The fields land where ReadAudioHeader looks for them: rate at 6, flags at 8, length at 9. The
// last zero, at 13, is one the reader doesn't examine.
std::vector<uint8_t> MakeAudioHeader(uint16_t rate, uint8_t flags, uint32_t dataLength) {
    std::vector<uint8_t> h;
    formats::ByteWriter w(h);
    w.U8(formats::RES_AUDIO);
    w.U8(formats::kAudioHeaderLength);
    w.Str(std::string("ZAM", 3));
    w.U8(0);
    w.U16(rate);
    w.U8(flags);
    w.U32(dataLength);
    w.U8(0);
    return h;
}

std::vector<uint8_t> MakeWaveHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataLength) {
    std::vector<uint8_t> h;
    formats::ByteWriter w(h);
    uint32_t even = dataLength + (dataLength & 1u);
    w.Str("RIFF");
    // 36 is the form type (4), the whole fmt chunk (24) and the data chunk head (8). For 1001 data
    // bytes the RIFF size is 1038, while the data chunk still states 1001.
    w.U32(36 + even);
    w.Str("WAVE");
    w.Str("fmt ");
    w.U32(16);
    w.U16(1);
    w.U16(channels);
    w.U32(rate);
    // Multiplying before dividing keeps the result exact: 44100 Hz, 2 channels and 16 bits give
    // 176400 bytes per second.
    w.U32(rate * channels * bits / 8);
    w.U16(uint16_t(bits / 8 * channels));
    w.U16(bits);
    w.Str("data");
    w.U32(dataLength);
    return h;
}

std::vector<uint8_t> MakeAiffHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataLength) {
    std::vector<uint8_t> h;
    formats::ByteWriter w(h);
    // Sample widths round up to whole bytes, so 12 bits take 2. The division below is guarded
    // because zero channels or bits give a frame of 0 bytes.
    uint32_t frameBytes = uint32_t(channels) * ((bits + 7u) / 8u);
    uint32_t frames = frameBytes ? dataLength / frameBytes : 0;
    uint32_t pad = dataLength & 1u;
    w.Str("FORM");
    // Counts everything after the first 8 bytes: form type 4, COMM 26, SSND head 16, then data and
    // pad. With 1000 data bytes that is 1046.
    w.U32BE(4 + 8 + 18 + 8 + 8 + dataLength + pad);
    w.Str("AIFF");
    w.Str("COMM");
    w.U32BE(18);
    w.U16BE(channels);
    w.U32BE(frames);
    w.U16BE(bits);
    uint8_t ext[10];
    EncodeExtended(rate, ext);
    w.Bytes(ext);
    w.Str("SSND");
    w.U32BE(8 + dataLength);
    w.U32BE(0);
    w.U32BE(0);
    return h;
}

}  // namespace qel::audio
