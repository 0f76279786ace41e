// DoAudio and DoSync over maps, volumes, sample and sync files from the
// input. Byte 0 picks the map layout and whether the driver is present;
// then come eight parts, each a 16-bit length and its bytes: the effect
// map (65535), the speech map of module 10, RESOURCE.AUD, RESOURCE.SFX,
// the sample file of number 1, the sample file of every key, the sync file
// of every key and sync resource 1. The rest is a list of calls of seven
// 16-bit words (the first picks DoAudio or DoSync and the argument count)
// with a few ticks of the mixer after each. Bad data ends in an answer of
// 0 or no cue, never outside a block.
#include <cstdint>
#include <vector>

#include "digital/digital.h"
#include "links/test_memory.h"

using namespace qel::interp::audio;

namespace {

constexpr uint16_t kObj = 0x1234;

struct Host final : AudioHost {
    std::vector<uint8_t> parts[8];
    static bool Give(const std::vector<uint8_t> &p, std::vector<uint8_t> &out) {
        if (p.empty()) return false;
        out = p;
        return true;
    }
    bool SampleFile(const Request &r, std::vector<uint8_t> &out) override {
        if (r.key36) return Give(parts[5], out);
        return r.number == 1 && Give(parts[4], out);
    }
    bool SyncFile(const Request &, std::vector<uint8_t> &out) override { return Give(parts[6], out); }
    bool SyncResource(uint16_t n, std::vector<uint8_t> &out) override { return n == 1 && Give(parts[7], out); }
    bool MapBody(uint16_t n, std::vector<uint8_t> &out) override {
        if (n == 65535) return Give(parts[0], out);
        return n == 10 && Give(parts[1], out);
    }
    bool ReadVolume(bool speech, uint64_t offset, size_t n, std::vector<uint8_t> &out) override {
        const std::vector<uint8_t> &v = speech ? parts[2] : parts[3];
        if (v.empty() || offset >= v.size()) return false;
        const size_t take = size_t(std::min<uint64_t>(n, v.size() - offset));
        out.assign(v.begin() + long(offset), v.begin() + long(offset + take));
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    size_t at = 1;
    Host host;
    for (auto &part : host.parts) {
        if (at + 2 > size) break;
        size_t n = data[at] | (data[at + 1] << 8);
        at += 2;
        n = std::min(n, size - at);
        part.assign(data + at, data + at + n);
        at += n;
    }
    qel::mixer::Mixer mixer;
    qel::interp::MapObjects objects;
    objects.Give(kObj, 1);
    {
        DigitalAudio audio(host, mixer, !(flags & 2), (flags & 4) ? 1024 : 8192,
                           (flags & 1) ? qel::audio::MapLayout::Older : qel::audio::MapLayout::Current);
        for (int calls = 0; at + 14 <= size && calls < 64; ++calls, at += 14) {
            int16_t w[7];
            for (int i = 0; i < 7; ++i) w[i] = int16_t(data[at + 2 * i] | (data[at + 2 * i + 1] << 8));
            const uint16_t pick = uint16_t(w[0]);
            const size_t count = 1 + (pick >> 1) % 6;
            std::vector<int16_t> args(w + 1, w + 1 + count);
            if (pick & 1) {
                if (args.size() >= 2) args[1] = int16_t(kObj);  // the object DoSync sets the cues of
                audio.KDoSync(objects, args);
            } else {
                audio.KDoAudio(args, 0);
            }
            for (int t = 0; t < 3; ++t) mixer.RenderTick();
        }
        audio.StopAll();
    }
    return 0;
}
