// Speech installed by the decompressors plays with its lip-sync: a room's
// speech volume and map (delta-coded and ADPCM samples, sync and lip-sync
// blocks in front of them) is rebuilt by PRELDA, and the same speech in
// the older layout (sync files beside it) by FENDIX loaded with dlopen;
// then each entry is played by digital audio over the files the tools
// left. The frames in the WAV sink must be the independent decode of the
// original samples at their rates, and every cue must arrive at its time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/audiomap.h"
#include "audio/fendix.h"
#include "audio/install.h"
#include "digital/digital.h"
#include "fixtures/audio_volumes.h"
#include "formats/audio.h"
#include "formats/audioname.h"
#include "formats/bytes.h"
#include "links/test_memory.h"
#include "volume/volume.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::interp::audio;
using qel::audio::MapLayout;
using qel::interp::kOfsSyncCue;
using qel::interp::kOfsSyncTime;
using qel::testing::Pattern;
using qel::testing::PutLE;
using qel::testing::VBytes;

constexpr uint16_t kRoom = 100;
constexpr uint16_t kObj = 0x400;

struct Speech {
    uint8_t noun, verb, cond, seq;
    std::vector<std::pair<uint16_t, uint16_t>> cues;  // (time, cue)
    VBytes lipSync;                                   // the second block (current layout)
    VBytes sample;
};

VBytes SyncBlock(const std::vector<std::pair<uint16_t, uint16_t>> &cues) {
    VBytes b = {0x8E, 0x00};
    for (auto [t, c] : cues) {
        PutLE(b, t, 2);
        PutLE(b, c, 2);
    }
    PutLE(b, 0xFFFF, 2);
    return b;
}

std::string SyncName(const Speech &s) {
    return *qel::formats::MessageFileName({kRoom, s.noun, s.verb, s.cond, s.seq}, '#');
}

// The room's files: RESOURCE.AUD and RESOURCE.000/RESOURCE.MAP with map
// resource kRoom. Current layout: a base, deltas, the sync and lip-sync
// blocks in front of each sample. Older layout (lower-case names, as an
// installer copies them): absolute offsets, the sync data in sync files.
std::map<std::string, VBytes> Room(const std::vector<Speech> &items, MapLayout layout) {
    const bool older = layout == MapLayout::Older;
    std::map<std::string, VBytes> files;
    VBytes aud = Pattern(50, 1), map;
    uint32_t previous = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        const Speech &s = items[k];
        const uint32_t place = uint32_t(aud.size());
        const VBytes sync = SyncBlock(s.cues);
        if (older) {
            map.insert(map.end(), {s.noun, s.verb, s.cond, s.seq});
            PutLE(map, place, 4);
            PutLE(map, 0, 2);
            files[SyncName(s)] = sync;
        } else {
            if (k == 0) {
                PutLE(map, place, 4);
                previous = place;
            }
            map.insert(map.end(),
                       {s.noun, s.verb, s.cond, uint8_t(s.seq | qel::audio::kSeqSync | qel::audio::kSeqLipSync)});
            PutLE(map, place - previous, 3);
            PutLE(map, uint16_t(sync.size()), 2);
            PutLE(map, uint16_t(s.lipSync.size()), 2);
            previous = place;
            aud.insert(aud.end(), sync.begin(), sync.end());
            aud.insert(aud.end(), s.lipSync.begin(), s.lipSync.end());
        }
        aud.insert(aud.end(), s.sample.begin(), s.sample.end());
        aud.push_back(0x66);  // bytes no entry addresses
    }
    for (int i = 0; i < (older ? 10 : 7); ++i) map.push_back(i == (older ? 0 : 3) ? 0xFF : 0);
    VBytes res;
    qel::volume::VolumeWriter w(
        [&](std::span<const uint8_t> b) {
            res.insert(res.end(), b.begin(), b.end());
            return true;
        },
        kRoom);
    w.Add(qel::formats::RES_MAP, kRoom, qel::volume::kStored, uint16_t(map.size()), map);
    std::string error;
    files[older ? "resource.aud" : "RESOURCE.AUD"] = aud;
    files[older ? "resource.000" : "RESOURCE.000"] = res;
    files[older ? "resource.map" : "RESOURCE.MAP"] = *w.Map(&error);
    return files;
}

VBytes Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return VBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void Spill(const fs::path &p, const VBytes &b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}
std::optional<VBytes> SlurpAnyCase(const fs::path &dir, std::string name) {
    for (int pass = 0; pass < 2; ++pass) {
        if (fs::exists(dir / name)) return Slurp(dir / name);
        for (char &c : name) c = char(pass == 0 ? std::tolower(c) : std::toupper(c));
    }
    return std::nullopt;
}

// Digital audio's view of an installed folder: the map resource through
// RESOURCE.MAP and RESOURCE.000, the speech volume, the sync files.
struct InstalledHost final : AudioHost {
    fs::path dir;
    explicit InstalledHost(fs::path d) : dir(std::move(d)) {}
    bool SampleFile(const Request &, std::vector<uint8_t> &) override { return false; }
    bool SyncFile(const Request &r, std::vector<uint8_t> &out) override {
        const auto name = qel::formats::MessageFileName({r.number, r.noun, r.verb, r.cond, r.seq}, '#');
        const auto bytes = SlurpAnyCase(dir, *name);
        if (bytes) out = *bytes;
        return bytes.has_value();
    }
    bool SyncResource(uint16_t, std::vector<uint8_t> &) override { return false; }
    bool MapBody(uint16_t n, std::vector<uint8_t> &out) override {
        const auto mapBytes = SlurpAnyCase(dir, "RESOURCE.MAP");
        const auto res = SlurpAnyCase(dir, "RESOURCE.000");
        if (!mapBytes || !res) return false;
        const auto map = qel::volume::Map::Parse(*mapBytes, nullptr);
        const auto at = map ? map->Find(qel::formats::RES_MAP, n) : std::nullopt;
        qel::volume::EntryHeader h;
        return at && qel::volume::ReadEntry(*res, *at, h, out) == qel::volume::EntryError::Ok;
    }
    bool ReadVolume(bool speech, uint64_t offset, size_t n, std::vector<uint8_t> &out) override {
        const auto v = SlurpAnyCase(dir, speech ? "RESOURCE.AUD" : "RESOURCE.SFX");
        if (!v || offset >= v->size()) return false;
        out.assign(v->begin() + long(offset), v->begin() + long(offset + std::min<uint64_t>(n, v->size() - offset)));
        return true;
    }
};

// The independent decodes: the 4-bit delta code (high nibble first, steps
// 0 1 2 3 6 10 15 21 up, the mirror down, from 0x80), and sox for ADPCM. Frames at full scale +-1.0 with their rate.
struct Frames {
    std::vector<float> f;
    uint32_t rate = 0;
};
Frames DeltaFrames(const VBytes &sample) {
    static const int steps[8] = {0, 1, 2, 3, 6, 10, 15, 21};
    Frames out{{}, qel::formats::ReadU16(&sample[6])};
    uint8_t p = 0x80;
    for (size_t i = 13; i < sample.size(); ++i)
        for (int nib : {sample[i] >> 4, sample[i] & 15}) {
            p = uint8_t(p + (nib < 8 ? steps[nib] : -steps[15 - nib]));
            out.f.push_back((float(p) - 128.0f) / 128.0f);
        }
    return out;
}
// sox decodes ADPCM as our decoder does (tests/audio/oracle_test.cpp);
// empty frames when sox is not installed.
Frames SoxFrames(const VBytes &wave, const fs::path &scratch) {
    Frames out;
    if (std::system("command -v sox > /dev/null 2>&1") != 0) return out;
    const fs::path raw = scratch.string() + ".raw";
    Spill(scratch, wave);
    const std::string cmd = "sox '" + scratch.string() + "' -e signed -b 16 -t raw '" + raw.string() + "'";
    if (std::system(cmd.c_str()) != 0) return out;
    const VBytes b = Slurp(raw);
    fs::remove(raw);
    fs::remove(scratch);
    out.rate = qel::formats::ReadU32(&wave[24]);
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        out.f.push_back(float(int16_t(qel::formats::ReadU16(&b[i]))) / 32768.0f);
    return out;
}

struct Heard {
    std::vector<int16_t> left, right;
    std::vector<std::pair<int, uint16_t>> cues;  // (position when it arrived, cue)
    uint16_t answer = 0;
};

// Plays one speech entry as a game does: DoAudio play, DoSync start, then
// every tick the position, taking each cue once its time is reached.
Heard Play(const fs::path &dir, MapLayout layout, const Speech &s) {
    Heard h;
    const std::string wav = (dir / "heard.wav").string();
    {
        InstalledHost host(dir);
        qel::mixer::Mixer mixer(qel::mixer::WavSink(wav));
        DigitalAudio audio(host, mixer, true, 4096, layout);
        qel::interp::MapObjects o;
        o.Give(kObj, 1);
        const std::vector<int16_t> key = {int16_t(kRoom), s.noun, s.verb, s.cond, s.seq};
        std::vector<int16_t> play = {2};
        play.insert(play.end(), key.begin(), key.end());
        h.answer = audio.KDoAudio(play, 0);
        std::vector<int16_t> start = {0, int16_t(kObj)};
        start.insert(start.end(), key.begin(), key.end());
        audio.KDoSync(o, start);
        audio.KDoSync(o, std::vector<int16_t>{1, int16_t(kObj)});
        for (int tick = 0; tick < 600; ++tick) {
            mixer.RenderTick();
            const int16_t pos = int16_t(audio.KDoAudio(std::vector<int16_t>{6}, 0));
            while (o.GetEntry(kObj, kOfsSyncTime) != 0xFFFF && pos >= int16_t(o.GetEntry(kObj, kOfsSyncTime))) {
                h.cues.push_back({pos, o.GetEntry(kObj, kOfsSyncCue)});
                audio.KDoSync(o, std::vector<int16_t>{1, int16_t(kObj)});
            }
            if (pos < 0) break;
        }
    }
    const VBytes b = Slurp(wav);
    for (size_t i = 44; i + 3 < b.size(); i += 4) {
        h.left.push_back(int16_t(qel::formats::ReadU16(&b[i])));
        h.right.push_back(int16_t(qel::formats::ReadU16(&b[i + 2])));
    }
    return h;
}

// What the mixer makes of frames at their rate (linear steps between
// neighbours; the rates here divide 44,100 Hz), then silence.
void ExpectHeard(const Heard &h, const Frames &want) {
    ASSERT_GT(want.rate, 0u);
    ASSERT_EQ(qel::mixer::kRate % want.rate, 0u);
    const size_t per = qel::mixer::kRate / want.rate;
    const size_t n = want.f.size() * per;
    ASSERT_GE(h.left.size(), n);
    for (size_t i = 0; i < n; ++i) {
        const size_t k = i / per;
        const float a = want.f[k], b = k + 1 < want.f.size() ? want.f[k + 1] : a;
        const float v = a + (b - a) * float(double(i % per) / double(per));
        const int16_t expect = int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        ASSERT_EQ(h.left[i], expect) << i;
        ASSERT_EQ(h.right[i], expect) << i;
    }
    for (size_t i = n; i < h.left.size(); ++i) ASSERT_EQ(h.left[i], 0) << i;
}

// The data length in the header of an installed speech sample.
uint32_t InstalledDataLength(const fs::path &at, MapLayout layout, const Speech &s) {
    InstalledHost host(at);
    std::vector<uint8_t> body, head;
    qel::audio::AudioMap m;
    if (!host.MapBody(kRoom, body) || !qel::audio::WalkAudioMap(body, false, layout, m, nullptr)) return 0;
    for (const auto &e : m.entries)
        if (e.noun == s.noun && e.verb == s.verb && e.condition == s.cond && e.sequence == s.seq &&
            host.ReadVolume(true, e.offset + e.syncLength + e.lipSyncLength, 13, head) && head.size() == 13)
            return qel::formats::ReadU32(&head[9]);
    return 0;
}

// An ADPCM WAVE of whole mono blocks whose codes are all +-1 or 0: the
// step only shrinks, so no decoder's arithmetic runs out of range (random
// codes grow it without bound, where decoders part ways).
VBytes QuietAdpcm(size_t blocks, uint32_t seed) {
    VBytes w = qel::testing::AdpcmWave(1, 256, blocks, 0, seed);
    const size_t data =
        size_t(std::search(w.begin(), w.end(), std::begin("data"), std::end("data") - 1) - w.begin()) + 8;
    const uint8_t codes[] = {0x01, 0x0F, 0x10, 0xF0, 0x11, 0xFF, 0x1F, 0xF1, 0x00};
    for (size_t b = 0; b < blocks; ++b)
        for (size_t i = 7; i < 256; ++i) {
            seed = seed * 1103515245u + 12345u;
            w[data + b * 256 + i] = codes[(seed >> 16) % 9];
        }
    return w;
}

class InstalledSpeech : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("installed_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        items_ = {
            {1,
             2,
             3,
             1,
             {{3, 1}, {10, 2}, {18, 3}},
             Pattern(6, 5),
             qel::testing::VolumeSample(qel::formats::AUDIO_COMPRESSED, Pattern(2000, 6))},
            {4, 5, 0, 2, {{2, 7}, {7, 8}}, Pattern(9, 7), QuietAdpcm(8, 8)},
        };
        want_ = {DeltaFrames(items_[0].sample), SoxFrames(items_[1].sample, dir_ / "scratch.wav")};
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Lay(const fs::path &at, MapLayout layout) {
        fs::create_directories(at);
        for (auto &[name, bytes] : Room(items_, layout)) Spill(at / name, bytes);
    }
    // Every entry sounds as decoded, and its cues arrive at their times.
    void ExpectEveryEntryPlays(const fs::path &at, MapLayout layout) {
        for (size_t k = 0; k < items_.size(); ++k) {
            SCOPED_TRACE(k);
            const Heard h = Play(at, layout, items_[k]);
            EXPECT_NE(h.answer, 0) << "found";
            std::vector<std::pair<int, uint16_t>> cues;
            for (auto [t, c] : items_[k].cues) cues.push_back({t, c});
            EXPECT_EQ(h.cues, cues);
            // The delta sample gained silence at its end (0x80 bytes): it is
            // heard as 0 after the decoded frames.
            Frames want = want_[k];
            if (k == 0) {
                const uint32_t length = InstalledDataLength(at, layout, items_[k]);
                ASSERT_GE(length, want.f.size());
                ASSERT_LT(length, want.f.size() + 512);
                want.f.resize(length, 0.0f);
            }
            if (want.f.empty()) {
                std::printf("sox is not installed: the ADPCM frames are not compared\n");
                continue;
            }
            ExpectHeard(h, want);
        }
    }
    fs::path dir_;
    std::vector<Speech> items_;
    std::vector<Frames> want_;
};

TEST_F(InstalledSpeech, PreldaKeepsTheLipSyncOfItsSpeech) {
    const fs::path game = dir_ / "prelda";
    Lay(game, MapLayout::Current);
    qel::audio::InstallOptions o;
    o.resDir = game.string() + "/";
    const qel::audio::InstallResult r = qel::audio::InstallAudio(o);
    ASSERT_EQ(r.error, qel::audio::InstallError::None) << r.message;
    EXPECT_EQ(r.samples, 2);
    ExpectEveryEntryPlays(game, MapLayout::Current);
}

TEST_F(InstalledSpeech, FendixRebuildsTheOlderLayoutThatPlays) {
    const fs::path game = dir_ / "fendix";
    Lay(game, MapLayout::Older);
    void *lib = dlopen((std::string(QEL_BIN_DIR) + "/fendix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto dcomp = reinterpret_cast<int (*)(qel::audio::fendix::ParamBlock *)>(dlsym(lib, "DCOMP"));
    ASSERT_NE(dcomp, nullptr);
    std::string dest = "C:" + game.string() + "/";
    for (char &c : dest)
        if (c == '/') c = '\\';
    // Two records: the message (answered in place) and the destination.
    std::vector<uint8_t> block(2 + 2 * sizeof(qel::audio::fendix::ParamRecord), 0);
    block[0] = 2;
    auto *records = reinterpret_cast<qel::audio::fendix::ParamRecord *>(block.data() + 2);
    records[0].id = qel::audio::fendix::kMessage;
    records[1].id = qel::audio::fendix::kDestination;
    std::memcpy(records[1].text, dest.data(), dest.size());
    EXPECT_EQ(dcomp(reinterpret_cast<qel::audio::fendix::ParamBlock *>(block.data())), 1);
    EXPECT_STREQ(records[0].text, "");
    dlclose(lib);
    ExpectEveryEntryPlays(game, MapLayout::Older);
}

}  // namespace
