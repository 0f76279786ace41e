/*
 * Converts between 8-bit samples and 4-bit delta codes, and reads step tables from text. Decoder
 * and encoder follow the same running prediction, so both must start from the same value and use
 * the same steps. DeltaEncoder runs Step once for each pair of prediction and sample to fill a
 * table; Encode then only looks codes up. The prediction and an unpaired nibble survive between
 * Encode calls, so a sample may be fed in pieces, closed by Finish, with Reset before the next
 * one.
 */
#include "audio/delta.h"

namespace qel::audio {

void DeltaDecode(const DeltaSteps &steps, const uint8_t *in, size_t n, uint8_t *out, uint8_t &prediction) {
    // Per code byte: the amount after the high nibble and after both.
    uint8_t add[16];
    // The table is mirrored: code 0 adds step 0 and code 15 subtracts it. With step 1 equal to 1,
    // byte 0x1E takes a prediction of 128 to 129 and back to 128.
    for (int c = 0; c < 16; ++c) add[c] = c < 8 ? steps[size_t(c)] : uint8_t(-steps[size_t(15 - c)]);
    uint8_t first[256], both[256];
    for (int b = 0; b < 256; ++b) {
        first[b] = add[b >> 4];
        both[b] = uint8_t(add[b >> 4] + add[b & 15]);
    }
    uint8_t p = prediction;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        out[2 * i] = uint8_t(p + first[b]);
        p = uint8_t(p + both[b]);
        out[2 * i + 1] = p;
    }
    prediction = p;
}

uint8_t DeltaEncoder::Step(const DeltaSteps &d, bool wrapAtRails, uint8_t &prediction, uint8_t sample) {
    // T[0] = D[0], T[k] = D[k - 1] for k = 1..8.
    int t[9];
    t[0] = d[0];
    for (int k = 1; k <= 8; ++k) t[k] = d[size_t(k - 1)];
    int v = prediction, s = sample;
    // No code means "stay", so the smallest step is used, downwards unless that would pass 0.
    if (s == v) {
        if (v >= t[0]) {
            prediction = uint8_t(v - t[0]);
            return 15;
        }
        prediction = uint8_t(v + t[0]);
        return 0;
    }
    int k = 1;
    if (s > v) {
        while (k < 8 && !(v + t[k] <= 255 && s <= v + t[k])) ++k;
        if (k < 8) {
            // Takes the nearer of the two steps around the sample; a tie keeps the larger. With
            // steps 0, 1, 2, 3, 6, 10, 15, 21, going from 100 to 107 picks 6 (code 4), since 106
            // is closer than 110.
            if (s - (v + t[k - 1]) < (v + t[k]) - s) --k;
        } else if (!wrapAtRails && v + t[8] > 255) {
            // Looks for the largest step that stays within 255. With the same steps, going from
            // 250 to 255 takes 3 and lands on 253.
            int j = 7;
            while (j >= 1 && v + t[j] > 255) --j;
            if (j >= 1) k = j;
        }
        prediction = uint8_t(v + t[k]);
        return uint8_t(k == 0 ? 0 : k - 1);
    }
    while (k < 8 && !(t[k] <= v && v - t[k] <= s)) ++k;
    if (k < 8) {
        if ((v - t[k - 1]) - s < s - (v - t[k])) --k;
    } else if (!wrapAtRails && t[8] > v) {
        int j = 7;
        while (j >= 1 && t[j] > v) --j;
        if (j >= 1) k = j;
    }
    prediction = uint8_t(v - t[k]);
    return uint8_t(k == 0 ? 15 : 15 - (k - 1));
}

DeltaEncoder::DeltaEncoder(const DeltaSteps &steps, bool wrapAtRails) : table_(new uint16_t[65536]) {
    for (int v = 0; v < 256; ++v) {
        for (int s = 0; s < 256; ++s) {
            uint8_t p = uint8_t(v);
            uint8_t code = Step(steps, wrapAtRails, p, uint8_t(s));
            table_[size_t(v << 8 | s)] = uint16_t(code << 8 | p);
        }
    }
}

size_t DeltaEncoder::Encode(const uint8_t *in, size_t n, uint8_t *out) {
    const uint16_t *t = table_.get();
    uint8_t v = prediction_;
    size_t o = 0, i = 0;
    if (half_ && n > 0) {
        uint16_t e = t[size_t(v) << 8 | in[0]];
        v = uint8_t(e);
        out[o++] = uint8_t(pending_ | (e >> 8));
        half_ = false;
        i = 1;
    }
    for (; i + 1 < n; i += 2) {
        uint16_t a = t[size_t(v) << 8 | in[i]];
        v = uint8_t(a);
        // The second lookup needs the prediction left by the first, so the two cannot be swapped.
        uint16_t b = t[size_t(v) << 8 | in[i + 1]];
        v = uint8_t(b);
        out[o++] = uint8_t(((a >> 8) << 4) | (b >> 8));
    }
    if (i < n) {
        uint16_t a = t[size_t(v) << 8 | in[i]];
        v = uint8_t(a);
        pending_ = uint8_t((a >> 8) << 4);
        half_ = true;
    }
    prediction_ = v;
    return o;
}

bool DeltaEncoder::Finish(uint8_t &last) {
    if (!half_) return false;
    // The zero low nibble is itself a code, so decoding this byte gives one extra sample.
    last = pending_;
    half_ = false;
    return true;
}

bool ParseDeltaText(std::string_view text, DeltaSteps &steps) {
    DeltaSteps got{};
    size_t i = 0;
    auto digit = [&](size_t at) { return text[at] >= '0' && text[at] <= '9'; };
    for (size_t k = 0; k < 8; ++k) {
        while (i < text.size() && !digit(i)) ++i;
        if (i >= text.size()) return false;
        unsigned value = 0;
        while (i < text.size() && digit(i)) {
            // Values are kept modulo 256 digit by digit: "300" gives 3, 30, then 44.
            value = (value * 10 + unsigned(text[i] - '0')) & 0xFFu;
            ++i;
        }
        if (i >= text.size()) return false;
        got[k] = uint8_t(value);
    }
    steps = got;
    return true;
}

}  // namespace qel::audio
