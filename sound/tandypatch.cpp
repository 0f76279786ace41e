/*
 * Converts a set of amplitude envelopes and its patch table to the stored resource and back. Both
 * directions rest on one offset rule: an envelope's offset is its file position less 2, which the
 * writer works out ahead from StoredLength and the reader notes while decoding. The reader checks
 * bounds before it takes bytes and gives up as a whole on the first error.
 */
#include "sound/tandypatch.h"

namespace qel::soundtools {

// A run starts wherever a point differs from the one before, so 5 5 5 9 is two runs and 5 bytes.
// WriteTandyPatch must split runs the same way, or its offsets go wrong.
int StoredLength(const std::vector<uint8_t> &points) {
    int runs = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (i == 0 || points[i] != points[i - 1]) ++runs;
    return 2 * runs + 1;
}

std::vector<uint8_t> WriteTandyPatch(const TandyPatch &patch) {
    std::array<int, kEnvelopes> start{};
    int at = 2 * kPatches;
    for (int e = 0; e < kEnvelopes; ++e) {
        start[size_t(e)] = at;
        at += StoredLength(patch.envelopes[size_t(e)]);
    }
    std::vector<uint8_t> out = {kPatchType, 0};
    for (uint8_t e : patch.patch) {
        // An envelope number past the last is written as envelope 0.
        int off = start[size_t(e < kEnvelopes ? e : 0)];
        out.push_back(uint8_t(off));
        out.push_back(uint8_t(off >> 8));
    }
    for (const auto &points : patch.envelopes) {
        size_t i = 0;
        while (i < points.size()) {
            size_t j = i + 1;
            while (j < points.size() && points[j] == points[i]) ++j;
            out.push_back(points[i] & 0x7F);
            bool last = j == points.size();
            // The second byte is the run's length less one: 5 5 5 gives 5, 2.
            out.push_back((points[i] & kSustainBit) && !last ? kSustainRun : uint8_t(j - i - 1));
            i = j;
        }
        out.push_back(kEnvelopeEnd);
    }
    return out;
}

// 298 gives 0 and 661 gives 363 * 100 / 726 = 50.
int FillPercent(size_t size) { return (int(size) - kTandyFixedSize) * 100 / (kTandyMaxSize - kTandyFixedSize); }

std::optional<TandyPatch> ReadTandyPatchResource(std::span<const uint8_t> b) {
    if (b.size() < 2 + 2 * kPatches || b[0] != kPatchType) return std::nullopt;
    TandyPatch out;
    std::array<int, kPatches> offsets{};
    for (int p = 0; p < kPatches; ++p) offsets[size_t(p)] = (b[size_t(2 + 2 * p)] | (b[size_t(3 + 2 * p)] << 8));
    std::array<int, kEnvelopes> start{};
    size_t i = 2 + 2 * kPatches;
    for (int e = 0; e < kEnvelopes; ++e) {
        start[size_t(e)] = int(i) - 2;  // offsets count from byte 2
        auto &points = out.envelopes[size_t(e)];
        bool sustain = false;
        for (;;) {
            if (i >= b.size()) return std::nullopt;
            uint8_t amp = b[i];
            if (amp == kEnvelopeEnd) {
                ++i;
                break;
            }
            if (i + 1 >= b.size()) return std::nullopt;
            uint8_t run = b[i + 1];
            i += 2;
            if (run == kSustainRun) {
                if (sustain || points.size() >= size_t(kEnvelopePoints)) return std::nullopt;
                sustain = true;
                points.push_back(uint8_t((amp & 0x7F) | kSustainBit));
            } else {
                if (points.size() + run + 1 > size_t(kEnvelopePoints)) return std::nullopt;
                points.insert(points.end(), size_t(run) + 1, uint8_t(amp & 0x7F));
            }
        }
    }
    for (int p = 0; p < kPatches; ++p) {
        // An offset inside an envelope picks the next start; starts rise strictly, as each
        // envelope has at least its end mark.
        int e = 0;
        while (e < kEnvelopes && start[size_t(e)] < offsets[size_t(p)]) ++e;
        if (e == kEnvelopes) return std::nullopt;  // past every envelope
        out.patch[size_t(p)] = uint8_t(e);
    }
    return out;
}

}  // namespace qel::soundtools
