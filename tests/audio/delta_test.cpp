/*
 * Checks a 4-bit delta codec that stores each sample as a step up or down from a running
 * prediction, two codes to a byte with the first in the high half. Whole buffers go through the
 * Encode and Decode helpers, while the rail tests also call DeltaEncoder::Step directly to see a
 * code and the prediction it leaves. Both directions must share the starting prediction and the
 * step table, or the decoded signal drifts. The last test reads step tables from text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "audio/delta.h"
#include "fixtures/audio_fixture.h"

using namespace qel::audio;

namespace {

// An odd number of samples leaves one code waiting in the encoder; Finish hands it over as a last
// byte and returns true. Three samples give 2 bytes, and out has room for 3 / 2 + 2 = 3.
Bytes Encode(const Bytes &in, bool wrap = false, const DeltaSteps &steps = qel::formats::kDefaultDeltaSteps) {
    DeltaEncoder enc(steps, wrap);
    Bytes out(in.size() / 2 + 2);
    size_t n = enc.Encode(in.data(), in.size(), out.data());
    uint8_t last;
    if (enc.Finish(last)) out[n++] = last;
    out.resize(n);
    return out;
}

// Each byte yields two samples, so an odd-length input comes back one sample longer. p starts
// afresh on every call.
Bytes Decode(const Bytes &codes, const DeltaSteps &steps = qel::formats::kDefaultDeltaSteps) {
    Bytes out(codes.size() * 2);
    uint8_t p = qel::formats::kDeltaStartPrediction;
    DeltaDecode(steps, codes.data(), codes.size(), out.data(), p);
    return out;
}

int MaxError(const Bytes &a, const Bytes &b) {
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

TEST(DeltaCodec, GoldenVectors) {
    // Silence: code 15 (subtract step 0) throughout.
    EXPECT_EQ(Encode(Bytes(6, 0x80)), Bytes(3, 0xFF));
    EXPECT_EQ(Decode(Bytes(3, 0xFF)), Bytes(6, 0x80));
    // A rising ramp from 0x81 moves by step 1: code 1.
    EXPECT_EQ(Encode(Ramp(4, 0x81)), (Bytes{0x11, 0x11}));
    // Three samples: two bytes, the last low nibble 0; four samples back.
    Bytes three = Encode({0x81, 0x82, 0x83});
    EXPECT_EQ(three, (Bytes{0x11, 0x10}));
    EXPECT_EQ(Decode(three), (Bytes{0x81, 0x82, 0x83, 0x83}));
    // Code c >= 8 subtracts step 15 - c: 8 subtracts 21, 0x7 adds 21.
    EXPECT_EQ(Decode({0x87}), (Bytes{0x80 - 21, 0x80}));
}

TEST(DeltaCodec, HalfBytesCarryAcrossCalls) {
    // Both lengths are odd: a block of 7 ends in the middle of a byte, so the spare code must
    // survive until the next call, and 101 samples leave one for Finish.
    Bytes in = Ramp(101, 0x20, 3);
    Bytes whole = Encode(in);
    DeltaEncoder enc;
    Bytes out(100);
    size_t n = 0;
    for (size_t at = 0; at < in.size(); at += 7) {
        size_t k = std::min<size_t>(7, in.size() - at);
        n += enc.Encode(in.data() + at, k, out.data() + n);
    }
    uint8_t last;
    if (enc.Finish(last)) out[n++] = last;
    out.resize(n);
    EXPECT_EQ(out, whole);
}

TEST(DeltaCodec, RoundTripWithinTheCodecsError) {
    std::mt19937 rng(7);
    struct Signal {
        const char *what;
        std::function<uint8_t(size_t)> f;
        int bound;  // largest allowed |decoded - input|
    };
    std::normal_distribution<double> noise(0, 1.5);
    const Signal signals[] = {
        {"speech-like",
         [&](size_t i) {
             double v = 128 + 40 * std::sin(i * 0.05) * std::sin(i * 0.0031) + 10 * std::sin(i * 0.31) + noise(rng);
             return uint8_t(std::clamp(v, 0.0, 255.0));
         },
         12},
        {"full-scale sine", [](size_t i) { return uint8_t(std::lround(127.5 + 127.5 * std::sin(i * 0.02))); }, 12},
    };
    for (const auto &s : signals) {
        Bytes in(20000);
        for (size_t i = 0; i < in.size(); ++i) in[i] = s.f(i);
        Bytes out = Decode(Encode(in));
        out.resize(in.size());
        EXPECT_LE(MaxError(in, out), s.bound) << s.what;
    }
}

TEST(DeltaCodec, NoWrapAroundAtTheRails) {
    // Full-scale square wave and ramps hard into both rails: a wrapped
    // prediction would show as a jump of more than the largest step.
    Bytes square;
    // Crossing from 0 to 255 takes at least 13 steps of up to 21, so runs of 30 leave time to
    // settle.
    for (int k = 0; k < 40; ++k) square.insert(square.end(), 30, (k & 1) ? 0 : 255);
    // Ramp wraps at 256: up reaches 255 after 56 samples, restarts at 0 and ends at 43 before the
    // 50 samples of 255 pull it to the rail.
    Bytes up = Ramp(100, 200, 1);
    up.insert(up.end(), 50, 255);
    Bytes down = Ramp(100, 60, -1);
    down.insert(down.end(), 50, 0);
    for (const Bytes *in : {&square, &up, &down}) {
        Bytes out = Decode(Encode(*in));
        int prev = qel::formats::kDeltaStartPrediction;
        for (size_t i = 0; i < in->size(); ++i) {
            EXPECT_LE(std::abs(int(out[i]) - prev), 21) << "sample " << i;
            prev = out[i];
        }
        // Once the signal has settled on a rail the output reaches it.
        EXPECT_LE(std::abs(int(out[in->size() - 1]) - int(in->back())), 1);
    }
    // Near the rails the largest step that stays in range is taken; the
    // older choice wrapped: 250 towards 255 went to 15, 5 towards 0 to 240.
    struct Case {
        uint8_t v, s;
        bool wrap;
        uint8_t code, next;
    };
    // From 250, adding 21 makes 271, which a byte holds as 15; without wrapping, code 3 adds 3 and
    // gives 253. From 5, code 12 subtracts step 15 - 12 = 3 and leaves 2.
    const Case cases[] = {
        {250, 255, false, 3, 253}, {250, 255, true, 7, 15},   {5, 0, false, 12, 2},
        {5, 0, true, 8, 240},      {200, 255, false, 7, 221}, {30, 0, false, 8, 9},
    };
    for (const auto &c : cases) {
        uint8_t v = c.v;
        EXPECT_EQ(DeltaEncoder::Step(qel::formats::kDefaultDeltaSteps, c.wrap, v, c.s), c.code)
            << int(c.v) << " " << c.wrap;
        EXPECT_EQ(v, c.next) << int(c.v) << " " << c.wrap;
    }
}

TEST(DeltaCodec, EveryStepStaysInRange) {
    for (int v = 0; v < 256; ++v) {
        for (int s = 0; s < 256; ++s) {
            uint8_t p = uint8_t(v);
            uint8_t code = DeltaEncoder::Step(qel::formats::kDefaultDeltaSteps, false, p, uint8_t(s));
            // The step is rebuilt as an int from the code alone, so the sum is tested before it is
            // narrowed. A sum of 271 would match p = 15 above but fail the limit of 255.
            int delta =
                code < 8 ? qel::formats::kDefaultDeltaSteps[code] : -qel::formats::kDefaultDeltaSteps[15 - code];
            ASSERT_EQ(uint8_t(v + delta), p) << v << " " << s;
            ASSERT_GE(v + delta, 0) << v << " " << s;
            ASSERT_LE(v + delta, 255) << v << " " << s;
            // The chosen step is never farther from the sample than staying put.
            ASSERT_LE(std::abs(s - (v + delta)), std::abs(s - v)) << v << " " << s;
        }
    }
}

TEST(DeltaText, Parsing) {
    struct Case {
        const char *text;
        bool ok;
        DeltaSteps steps;
    };
    // A number counts only once a character follows it, so the second text lacks its eighth step.
    // A minus sign merely separates, making -1 read as 1, and 300 is kept as 300 - 256 = 44.
    const Case cases[] = {
        {"0,1,2,3,6,10,15,21\n", true, {0, 1, 2, 3, 6, 10, 15, 21}},
        {"0,1,2,3,6,10,15,21", false, {}},
        {"0 -1 +2 x3;6\r\n10 15 21\r\n", true, {0, 1, 2, 3, 6, 10, 15, 21}},
        {"1 2 3 4 5 6 7 300 ", true, {1, 2, 3, 4, 5, 6, 7, 44}},
        {"1 2 3", false, {}},
        {"", false, {}},
    };
    for (const auto &c : cases) {
        DeltaSteps got = qel::formats::kDefaultDeltaSteps;
        EXPECT_EQ(ParseDeltaText(c.text, got), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.steps) << c.text;
        }
    }
}

}  // namespace
