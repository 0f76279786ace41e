/*
 * Turns Microsoft ADPCM into 16-bit samples: the fmt chunk is checked into an AdpcmFormat, then
 * blocks are decoded with it. ReadAdpcmFormat fetches the bytes for ParseAdpcmFormat, and
 * DecodeAdpcm cuts the data into blocks for DecodeAdpcmBlock. Decoding relies on the parsed
 * limits, such as one or two channels and a non-zero block align, so parsing comes first. Each
 * block sets up its Channel state from its own header, so nothing carries over between blocks.
 */
#include "audio/adpcm.h"

#include <algorithm>
#include <climits>

#include "audio/format.h"
#include "formats/bytes.h"

namespace qel::audio {

namespace {

// Indexed by the raw code, in 1/256 units: codes near zero shrink the step (230/256), while code
// 8, meaning -8, triples it (768/256).
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// 768 is the largest factor in kAdaptation, so the product with a step up to this bound still fits
// an int.
constexpr int kMaxStep = INT_MAX / 768;

inline int16_t S16(const uint8_t *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

struct Channel {
    int c1, c2;
    int step;
    int s1, s2;  // the last two samples, s1 the newer

    int16_t Next(unsigned code) {
        // Coefficients are in 1/256 units: s1 = 100 and s2 = 50 with 512 and -256 predict (51200 -
        // 12800) >> 8 = 150. Two products of 2^30 would overflow an int, hence 64 bits.
        int predicted = int((int64_t(s1) * c1 + int64_t(s2) * c2) >> 8);
        // Four-bit two's complement: 7 stays 7, 8 becomes -8, 15 becomes -1.
        int signedCode = int(code) - ((code & 8) << 1);
        int sample = int(std::clamp<int64_t>(int64_t(predicted) + int64_t(signedCode) * step, -32768, 32767));
        // The step never drops below 16; random codes could grow it past
        // what the arithmetic holds, so it stops at INT_MAX / 768 (real
        // files never come near).
        step = std::clamp((kAdaptation[code] * step) >> 8, 16, kMaxStep);
        s2 = s1;
        s1 = sample;
        return int16_t(sample);
    }
};

}  // namespace

size_t AdpcmFormat::FramesIn(size_t n) const {
    if (n < HeaderBytes() || channels == 0) return 0;
    // Two codes per byte shared among the channels, plus the two history frames of the header: 256
    // mono bytes give 2 * 249 + 2 = 500.
    size_t frames = (2 * (n - HeaderBytes())) / channels + 2;
    return std::min<size_t>(frames, samplesPerBlock);
}

bool ParseAdpcmFormat(const uint8_t *fmt, size_t size, AdpcmFormat &format, std::string *why) {
    auto fail = [&](const char *reason) {
        if (why) *why = reason;
        return false;
    };
    if (size < 20) return fail("the fmt chunk has no ADPCM extension");
    if (formats::ReadU16(fmt) != kWaveFormatAdpcm) return fail("not ADPCM");
    AdpcmFormat f;
    f.channels = formats::ReadU16(fmt + 2);
    f.blockAlign = formats::ReadU16(fmt + 12);
    if (f.channels != 1 && f.channels != 2) return fail("ADPCM with other than one or two channels");
    if (f.blockAlign < f.HeaderBytes()) return fail("ADPCM block align too small");
    uint16_t extension = formats::ReadU16(fmt + 16);
    if (extension < 4 || size < 22) return fail("the ADPCM extension is cut short");
    f.samplesPerBlock = formats::ReadU16(fmt + 18);
    size_t count = formats::ReadU16(fmt + 20);
    if (count == 0 || count > kAdpcmMaxCoefficients) return fail("bad number of ADPCM coefficients");
    // The extension size counts the bytes after itself: 7 pairs need 4 + 28 = 32 there and 22 + 28
    // = 50 in the chunk.
    if (22 + 4 * count > size || 4 + 4 * count > extension) return fail("the ADPCM coefficients are cut short");
    const size_t most = (2 * (f.blockAlign - f.HeaderBytes())) / f.channels + 2;
    if (f.samplesPerBlock < 2 || f.samplesPerBlock > most) return fail("ADPCM samples per block do not fit the block");
    for (size_t i = 0; i < count; ++i) f.coefficients.emplace_back(S16(fmt + 22 + 4 * i), S16(fmt + 24 + 4 * i));
    format = std::move(f);
    return true;
}

bool ReadAdpcmFormat(const ByteSource &src, const AudioInfo &info, AdpcmFormat &format, std::string *why) {
    size_t n = std::min<size_t>(info.fmtSize, 22 + 4 * kAdpcmMaxCoefficients);
    std::vector<uint8_t> fmt(n);
    if (info.kind != Kind::Wave || !src.ReadAt(info.fmtOffset, fmt.data(), n)) {
        if (why) *why = "no fmt chunk";
        return false;
    }
    return ParseAdpcmFormat(fmt.data(), n, format, why);
}

long DecodeAdpcmBlock(const AdpcmFormat &f, const uint8_t *in, size_t n, int16_t *out) {
    n = std::min<size_t>(n, f.blockAlign);
    const size_t frames = f.FramesIn(n);
    if (frames == 0) return 0;
    const unsigned ch = f.channels;
    Channel state[2];
    for (unsigned c = 0; c < ch; ++c) {
        // Header fields are grouped by kind, not by channel. In stereo the predictors are at 0 and
        // 1, steps at 2 and 4, s1 at 6 and 8, s2 at 10 and 12, and codes start at 14.
        unsigned predictor = in[c];
        if (predictor >= f.coefficients.size()) return -1;
        state[c].c1 = f.coefficients[predictor].first;
        state[c].c2 = f.coefficients[predictor].second;
        state[c].step = S16(in + ch + 2 * c);
        state[c].s1 = S16(in + 3 * ch + 2 * c);
        state[c].s2 = S16(in + 5 * ch + 2 * c);
        out[c] = int16_t(state[c].s2);
        out[ch + c] = int16_t(state[c].s1);
    }
    const uint8_t *p = in + f.HeaderBytes();
    const size_t total = frames * ch;
    size_t o = 2 * ch;
    unsigned c = 0;
    while (o < total) {
        uint8_t b = *p++;
        out[o++] = state[c].Next(b >> 4);
        c = (c + 1 == ch) ? 0 : c + 1;
        // A mono block with an odd frame count ends on a high nibble; the low one is left unread.
        if (o == total) break;
        out[o++] = state[c].Next(b & 0x0F);
        c = (c + 1 == ch) ? 0 : c + 1;
    }
    return long(total);
}

bool DecodeAdpcm(const AdpcmFormat &format, const uint8_t *in, size_t n, std::vector<int16_t> &out) {
    std::vector<int16_t> block(size_t(format.samplesPerBlock) * format.channels);
    for (size_t pos = 0; pos < n; pos += format.blockAlign) {
        size_t len = std::min<size_t>(format.blockAlign, n - pos);
        long got = DecodeAdpcmBlock(format, in + pos, len, block.data());
        if (got < 0) return false;
        out.insert(out.end(), block.begin(), block.begin() + got);
    }
    return true;
}

}  // namespace qel::audio
