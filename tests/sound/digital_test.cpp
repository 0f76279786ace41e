// Digital audio, CD tracks and lip-sync over fixture maps, volumes and
// files: the samples that reach the mixer, DoAudio's answers and queue,
// and the cues DoSync gives the script's object.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "audio/format.h"
#include "digital/digital.h"
#include "formats/audio.h"
#include "links/test_memory.h"
#include "lipsync/lipsync.h"

namespace {

using namespace qel::interp::audio;
using qel::interp::kOfsSyncCue;
using qel::interp::kOfsSyncTime;
using qel::interp::MapObjects;

// A sample as the audio header gives it: 8-bit unsigned mono.
std::vector<uint8_t> Zam(const std::vector<uint8_t> &data, uint16_t rate = 44100, uint8_t flags = 0) {
    // The header's length field takes the stored byte count, not the frame count: two bytes of
    // delta data are announced as 2 although they decode to 4 frames.
    std::vector<uint8_t> out = qel::audio::MakeAudioHeader(rate, flags, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
// Neighbouring bytes differ, so playback that starts one byte early or late fails the comparison.
// Values wrap past 255: Ramp(800, 10) holds 0 at index 246.
std::vector<uint8_t> Ramp(size_t n, uint8_t from) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(from + i);
    return v;
}
// Low byte first; bits above 24 are dropped, so 0xFFFFFF is the largest offset or delta a map
// entry can hold.
void Put24(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 3; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Each pair is a time and a cue, both 16-bit with the low byte first. One pair with header and end
// mark takes 2 + 4 + 2 = 8 bytes. Leaving out the header gives the form the tests use for numbered
// sync resources; leaving out the end mark makes the block's own end the limit.
std::vector<uint8_t> SyncBlock(const std::vector<std::pair<uint16_t, uint16_t>> &pairs, bool header, bool end = true) {
    std::vector<uint8_t> b;
    if (header) b = {0x8E, 0x00};
    for (auto [t, c] : pairs) {
        Put16(b, t);
        Put16(b, c);
    }
    if (end) Put16(b, 0xFFFF);
    return b;
}

// An in-memory host: a test fills the public containers, and a lookup copies its match into out
// and answers true, or answers false and leaves out as it was. Tests may change the containers
// between calls, as when a map is erased after a preload.
struct FixtureHost final : AudioHost {
    std::map<uint16_t, std::vector<uint8_t>> maps, syncs;
    std::map<std::string, std::vector<uint8_t>> files;  // "n<number>", "@<key>", "#<key>"
    std::map<int, std::vector<uint8_t>> tracks;
    std::vector<uint8_t> aud, sfx;
    bool cd = false;

    // Tests and lookups build their keys through this one function, so the format matters only
    // inside the fixture. A sync file for module 10, key 1, 2, 3, sequence 2 is stored as
    // "#10.1.2.3.2".
    static std::string Key(char c, const Request &r) {
        return c + std::to_string(r.number) + "." + std::to_string(r.noun) + "." + std::to_string(r.verb) + "." +
               std::to_string(r.cond) + "." + std::to_string(r.seq);
    }
    static bool Get(const std::map<std::string, std::vector<uint8_t>> &m, const std::string &k,
                    std::vector<uint8_t> &out) {
        auto it = m.find(k);
        if (it == m.end()) return false;
        out = it->second;
        return true;
    }
    bool SampleFile(const Request &r, std::vector<uint8_t> &out) override {
        // A request with key36 set is looked up by its full key; a plain one by its number alone,
        // such as "n8".
        return Get(files, r.key36 ? Key('@', r) : "n" + std::to_string(r.number), out);
    }
    bool SyncFile(const Request &r, std::vector<uint8_t> &out) override { return Get(files, Key('#', r), out); }
    bool SyncResource(uint16_t n, std::vector<uint8_t> &out) override {
        auto it = syncs.find(n);
        if (it == syncs.end()) return false;
        out = it->second;
        return true;
    }
    bool MapBody(uint16_t n, std::vector<uint8_t> &out) override {
        auto it = maps.find(n);
        if (it == maps.end()) return false;
        out = it->second;
        return true;
    }
    // A read that crosses the end is shortened: 100 bytes asked at offset 3990 of a 4000-byte
    // volume give 10. An offset at or past the end fails, and this test must come first, because
    // the subtraction below would wrap for a larger offset.
    bool ReadVolume(bool speech, uint64_t offset, size_t n, std::vector<uint8_t> &out) override {
        const std::vector<uint8_t> &v = speech ? aud : sfx;
        if (v.empty() || offset >= v.size()) return false;
        out.assign(v.begin() + long(offset), v.begin() + long(offset + std::min<uint64_t>(n, v.size() - offset)));
        return true;
    }
    bool LoadCd() override { return cd; }
    bool TrackFile(int t, std::vector<uint8_t> &out) override {
        auto it = tracks.find(t);
        if (it == tracks.end()) return false;
        out = it->second;
        return true;
    }
};

// Keeps every frame the mixer hands on.
struct Capture final : qel::mixer::Sink {
    // Not owned: the vector must outlive the mixer that holds this sink.
    std::vector<int16_t> *frames;
    explicit Capture(std::vector<int16_t> *f) : frames(f) {}
    void Write(std::span<const int16_t> f) override { frames->insert(frames->end(), f.begin(), f.end()); }
};

// The member order matters. Destruction runs backwards, so audio goes before the host and mixer it
// was built on, and the mixer goes before the out vector its sink points into.
struct Rig {
    FixtureHost host;
    std::vector<int16_t> out;
    qel::mixer::Mixer mixer{std::make_unique<Capture>(&out)};
    std::unique_ptr<DigitalAudio> audio;
    explicit Rig(uint32_t buffer = 4096, bool present = true) {
        audio = std::make_unique<DigitalAudio>(host, mixer, present, buffer);
    }
    uint16_t Do(std::vector<int16_t> a) { return audio->KDoAudio(a, 0xAAAA); }
    // A tick is 1/60 second, so each one appends 735 stereo frames (1470 values) to out at 44,100
    // Hz.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) mixer.RenderTick();
    }
};

// The 16-bit value expected for an unsigned byte, for which 128 is silence: 200 gives 72 / 128 *
// 32767 = 18431.4, rounded to 18431.
int16_t Level(uint8_t b) { return int16_t(std::lrint((float(b) - 128.0f) / 128.0f * 32767.0f)); }

// A speech volume of three samples behind entries of 7, 9 and 11 bytes
// (module 10), and another module (20) with the same key but other data.
struct SpeechFixture {
    // Each sample has its own length and first value, so playing the wrong entry shows at the
    // first frame.
    std::vector<uint8_t> a = Ramp(800, 10), b = Ramp(900, 50), c = Ramp(700, 90), other = Ramp(600, 150);
    std::vector<uint8_t> syncB = SyncBlock({{5, 2}}, true), syncC = SyncBlock({{3, 1}, {9, 4}}, true);
    std::vector<uint8_t> lipC = {1, 2, 3, 4};
    void Into(FixtureHost &h) {
        // Volume: [pad 100][a][syncB][b][syncC][lipC][c][other]
        std::vector<uint8_t> &v = h.aud;
        // Assigning, not appending, restarts the volume, so a second call on the same host
        // rebuilds the same offsets. The padding keeps the first sample away from offset 0.
        v.assign(100, 0xEE);
        const uint32_t atA = uint32_t(v.size());
        auto za = Zam(a);
        v.insert(v.end(), za.begin(), za.end());
        // Taken before the sync block is added: an entry's offset points at the blocks in front of
        // the sample, and the reader must skip them by their lengths.
        const uint32_t atB = uint32_t(v.size());
        v.insert(v.end(), syncB.begin(), syncB.end());
        auto zb = Zam(b);
        v.insert(v.end(), zb.begin(), zb.end());
        const uint32_t atC = uint32_t(v.size());
        v.insert(v.end(), syncC.begin(), syncC.end());
        v.insert(v.end(), lipC.begin(), lipC.end());
        auto zc = Zam(c);
        v.insert(v.end(), zc.begin(), zc.end());
        const uint32_t atO = uint32_t(v.size());
        auto zo = Zam(other);
        v.insert(v.end(), zo.begin(), zo.end());

        std::vector<uint8_t> m10;
        const uint32_t base = 60;  // the deltas sum on top of the base
        // The base is a 32-bit value written as two halves, low half first.
        Put16(m10, uint16_t(base));
        Put16(m10, 0);
        m10.insert(m10.end(), {1, 2, 3, 1});  // 7 bytes
        // The first delta is 100 - 60 = 40, so a reader that leaves out the base lands in the
        // padding.
        Put24(m10, atA - base);
        // The sequence byte is 0x82: sequence 2, with the top bit announcing a sync length. Four
        // key bytes, three delta bytes and two length bytes make 9.
        m10.insert(m10.end(), {1, 2, 3, uint8_t(2 | 0x80)});  // 9 bytes
        Put24(m10, atB - atA);
        Put16(m10, uint16_t(syncB.size()));
        // The byte 0xC3 is sequence 3 with both block bits set, so a second length, for the
        // lip-sync block, follows the first: 4 + 3 + 2 + 2 = 11 bytes.
        m10.insert(m10.end(), {4, 5, 6, uint8_t(3 | 0xC0)});  // 11 bytes
        Put24(m10, atC - atB);
        Put16(m10, uint16_t(syncC.size()));
        Put16(m10, uint16_t(lipC.size()));
        // The end entry has the shape of a 7-byte entry with 0xFF as its sequence byte.
        m10.insert(m10.end(), {0, 0, 0, 0xFF, 0, 0, 0});
        h.maps[10] = m10;

        std::vector<uint8_t> m20;
        // With a base of 0, the single delta is the sample's offset itself.
        Put16(m20, 0);
        Put16(m20, 0);
        m20.insert(m20.end(), {1, 2, 3, 1});
        Put24(m20, atO);
        m20.insert(m20.end(), {0, 0, 0, 0xFF, 0, 0, 0});
        h.maps[20] = m20;
    }
};

TEST(DigitalAudio, SpeechKeysPlayTheirSampleIntoTheMixer) {
    // Entries of 7, 9 and 11 bytes: the sample starts after the blocks the
    // sequence byte announces; the sequence is its low 6 bits. The answer
    // is the length in ticks.
    struct Row {
        std::vector<int16_t> key;
        // A pointer to member lets the table name a sample before the fixture exists; each round
        // applies it to its own f.
        const std::vector<uint8_t> SpeechFixture::*data;
    };
    const Row rows[] = {
        {{10, 1, 2, 3, 1}, &SpeechFixture::a},
        {{10, 1, 2, 3, 2}, &SpeechFixture::b},
        {{10, 4, 5, 6, 3}, &SpeechFixture::c},
        {{20, 1, 2, 3, 1}, &SpeechFixture::other},
    };
    for (const Row &row : rows) {
        Rig rig;
        SpeechFixture f;
        f.Into(rig.host);
        std::vector<int16_t> args = {int16_t(AudioOp::Play)};
        args.insert(args.end(), row.key.begin(), row.key.end());
        const std::vector<uint8_t> &want = f.*row.data;
        // The division rounds down, and a found sample still answers at least 1, since 0 means not
        // found. Here 800 * 60 / 44100 is 1, while 700 bytes would give 0 and are raised to 1.
        EXPECT_EQ(rig.Do(args), std::max<size_t>(1, want.size() * 60 / 44100)) << row.key[0] << "/" << row.key[4];
        rig.Ticks(2);
        ASSERT_EQ(rig.out.size(), size_t(2 * 2 * 735));
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(rig.out[2 * i], Level(want[i])) << i;
            ASSERT_EQ(rig.out[2 * i + 1], Level(want[i])) << i;
        }
        // Two ticks are 1470 frames and the longest sample has 900, so every row has a silent tail
        // to check.
        for (size_t i = want.size(); i < 1470; ++i) ASSERT_EQ(rig.out[2 * i], 0) << "past the end " << i;
        EXPECT_EQ(int16_t(rig.Do({int16_t(AudioOp::Position)})), -1) << "played to its end";
    }
}

TEST(DigitalAudio, MissingKeysAndBadMapsFindNothing) {
    Rig rig;
    SpeechFixture f;
    f.Into(rig.host);
    EXPECT_EQ(rig.Do({2, 10, 9, 9, 9, 1}), 0) << "no such key";
    EXPECT_EQ(rig.Do({2, 30, 1, 2, 3, 1}), 0) << "no such map";
    // The map cut before its end entry, then an entry whose offset lies
    // past the volume's end: refused, nothing plays, nothing is read past.
    rig.host.maps[10].resize(rig.host.maps[10].size() - 7);
    // The requested key is in the first entry, which the cut leaves whole. The 0 therefore shows
    // that a map without its end entry is refused entirely, not just searched as far as it goes.
    EXPECT_EQ(rig.Do({2, 10, 1, 2, 3, 1}), 0);
    std::vector<uint8_t> far = {0, 0, 0, 0, 1, 2, 3, 1};
    Put24(far, 0xFFFFFF);
    far.insert(far.end(), {0, 0, 0, 0xFF, 0, 0, 0});
    rig.host.maps[10] = far;
    EXPECT_EQ(rig.Do({2, 10, 1, 2, 3, 1}), 0);
    rig.Ticks(1);
    for (int16_t s : rig.out) ASSERT_EQ(s, 0);
}

TEST(DigitalAudio, SoundEffectsByNumberAndFilesOfTheirOwn) {
    // Effect map: deltas 0, 1000 and 2500 give offsets 0, 1000 and 3500;
    // a file of its own comes before the map.
    Rig rig;
    rig.host.sfx.assign(4000, 0);
    const uint32_t at[] = {0, 1000, 3500};
    for (int k = 0; k < 3; ++k) {
        // The three effects sound at levels 100, 120 and 140, so the level heard tells which
        // offset was read.
        auto z = Zam(std::vector<uint8_t>(200, uint8_t(100 + 20 * k)));
        std::copy(z.begin(), z.end(), rig.host.sfx.begin() + at[k]);
    }
    std::vector<uint8_t> map;
    // An effect entry is five bytes, a 16-bit number and a 24-bit delta.
    for (auto [n, d] : {std::pair{7, 0}, {8, 1000}, {9, 2500}}) {
        Put16(map, uint16_t(n));
        Put24(map, uint32_t(d));
    }
    Put16(map, 0xFFFF);
    // The effect map is the map numbered 65535.
    rig.host.maps[65535] = map;
    // Level 200 differs from the 120 stored for effect 8 in the volume, which proves that the file
    // was chosen.
    rig.host.files["n8"] = Zam(std::vector<uint8_t>(300, 200));
    const struct {
        int16_t number;
        uint8_t level;
    } rows[] = {{7, 100}, {8, 200}, {9, 140}};
    for (auto row : rows) {
        rig.out.clear();
        EXPECT_NE(rig.Do({2, row.number}), 0) << row.number;
        // One tick of 735 frames outlasts each of these samples, so nothing is left sounding when
        // the next row starts.
        rig.Ticks(1);
        EXPECT_EQ(rig.out[0], Level(row.level)) << row.number;
        EXPECT_TRUE(rig.audio->Exists(uint16_t(row.number)));
    }
    EXPECT_EQ(rig.Do({2, 10}), 0);
    EXPECT_FALSE(rig.audio->Exists(10));
}

TEST(DigitalAudio, DecodingDeltaScrambledWideAndStereoData) {
    // One sample each way; the left channel shows the decoded values.
    using qel::formats::AUDIO_COMPRESSED;
    using qel::formats::AUDIO_SCRAMBLED;
    Sample s;
    // Delta: 0x80 start; nibbles 7 (+21), 0 (0), 8 (-21), 15 (-0).
    ASSERT_TRUE(DecodeSample(Zam({0x70, 0x8F}, 11025, AUDIO_COMPRESSED), s));
    // Two bytes hold four nibbles, high one first: 128 goes to 149, stays at 149, returns to 128
    // and stays there.
    ASSERT_EQ(s.frames.size(), 4u);
    EXPECT_FLOAT_EQ(s.frames[0], (0x80 + 21 - 128) / 128.0f);
    EXPECT_FLOAT_EQ(s.frames[1], (0x80 + 21 - 128) / 128.0f);
    EXPECT_FLOAT_EQ(s.frames[2], 0.0f);
    EXPECT_EQ(s.rate, 11025u);
    // Unscrambling gives back 0xC0, and (192 - 128) / 128 = 0.5.
    ASSERT_TRUE(DecodeSample(Zam({qel::formats::ScrambleByte(0xC0)}, 11025, AUDIO_SCRAMBLED), s));
    EXPECT_FLOAT_EQ(s.frames[0], 0.5f);
    auto wave = qel::audio::MakeWaveHeader(22050, 2, 16, 8);
    // Two stereo frames, (16384, 0) and (-16384, -16384). The decoded frame is the mean of its
    // channels: (0.5 + 0) / 2 = 0.25, then -0.5.
    for (int16_t v : {16384, 0, -16384, -16384}) Put16(wave, uint16_t(v));
    ASSERT_TRUE(DecodeSample(wave, s));
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_FLOAT_EQ(s.frames[0], 0.25f);
    EXPECT_FLOAT_EQ(s.frames[1], -0.5f);
    EXPECT_FALSE(DecodeSample({}, s));
}

TEST(DigitalAudio, PreloadMatchesTheWholeRequest) {
    // A preload in module 10 and a play of the same key in module 20 plays
    // module 20's sample; the same request plays the preload and answers
    // its value.
    Rig rig;
    SpeechFixture f;
    f.Into(rig.host);
    const uint16_t len = rig.Do({1, 10, 1, 2, 3, 1});
    EXPECT_EQ(len, f.a.size() * 60 / 44100);
    rig.host.maps.erase(10);  // the preload's sample is already selected
    // With map 10 gone, a fresh lookup would answer 0; the same length can come only from the
    // preload.
    EXPECT_EQ(rig.Do({2, 10, 1, 2, 3, 1}), len);
    rig.Ticks(1);
    EXPECT_EQ(rig.out[0], Level(f.a[0]));

    rig.out.clear();
    // Puts back the map erased above.
    f.Into(rig.host);
    rig.Do({1, 10, 1, 2, 3, 1});
    rig.Do({2, 20, 1, 2, 3, 1});
    rig.Ticks(1);
    EXPECT_EQ(rig.out[0], Level(f.other[0])) << "another module's speech";

    // A plain number after a speech preload is not the preload.
    rig.out.clear();
    rig.host.files["n1"] = Zam({222, 222});
    rig.Do({1, 10, 1, 2, 3, 1});
    rig.Do({2, 1});
    rig.Ticks(1);
    EXPECT_EQ(rig.out[0], Level(222));
}

TEST(DigitalAudio, StopPauseQueueAndBuffer) {
    Rig rig;
    // Each file lasts 44100 / 44100 seconds, which is 60 ticks; the positions below are counted
    // against that.
    for (int n = 1; n <= 12; ++n) rig.host.files["n" + std::to_string(n)] = Zam(std::vector<uint8_t>(44100, 200));
    EXPECT_EQ(rig.Do({2, 1}), 60);
    rig.Ticks(30);
    EXPECT_EQ(rig.Do({6}), 30);
    rig.Do({3, 2});  // another number: the sample plays on
    rig.Do({4});
    rig.Ticks(5);
    EXPECT_EQ(rig.Do({6}), 30) << "paused";
    rig.Do({5});
    rig.Ticks(5);
    // The five paused ticks do not count: 30 + 5 = 35.
    EXPECT_EQ(rig.Do({6}), 35);
    for (int n = 2; n <= 11; ++n) EXPECT_EQ(rig.Do({11, int16_t(n)}), 60) << n;
    EXPECT_EQ(rig.Do({11, 12}), 0) << "the eleventh is refused";
    EXPECT_EQ(rig.audio->queueAnswers()[10], 60);
    rig.Ticks(30);
    // Thirty ticks from position 35 reach 65, which is 60 for the first sample and 5 into the
    // next, with no gap between them.
    EXPECT_EQ(rig.Do({6}), 5) << "the first queued sample follows";
    // The stop names number 1, the one given to play, although queued sample 2 is sounding by now;
    // playback ends all the same.
    rig.Do({3, 1});
    EXPECT_EQ(int16_t(rig.Do({6})), -1);
    EXPECT_EQ(rig.Do({9}), 1);
    EXPECT_EQ(rig.Do({8, 200}), 127);
    // The answer is the volume from before the call, so the 64 set here does not show in it.
    EXPECT_EQ(rig.Do({8, 64}), 127) << "clamped to 127";

    // audiosize 0: no samples; no hardware: every operation answers 0.
    Rig none(0);
    // The file exists, so the 0 comes from the buffer size and not from a failed lookup.
    none.host.files["n1"] = Zam({1, 2, 3});
    EXPECT_EQ(none.Do({2, 1}), 0);
    Rig absent(4096, false);
    absent.host.files["n1"] = Zam({1, 2, 3});
    for (int16_t op : {1, 2, 6, 9, 11}) EXPECT_EQ(absent.Do({op, 1}), 0) << op;
}

TEST(DigitalAudio, CdTrackPlaysFromAnOffset) {
    Rig rig;
    EXPECT_EQ(rig.Do({10, 10}), 0) << "no track folder";
    rig.host.cd = true;
    // The earlier refusal is not remembered: the same object succeeds once the host reports a CD.
    EXPECT_EQ(rig.Do({10, 10}), 1);
    // Three seconds of 8 kHz stereo: second s holds the value 1000 * (s + 1).
    auto wave = qel::audio::MakeWaveHeader(8000, 2, 16, 3 * 8000 * 4);
    for (int sec = 0; sec < 3; ++sec)
        for (int i = 0; i < 8000; ++i) {
            // Opposite signs left and right expose swapped or mixed channels.
            Put16(wave, uint16_t(1000 * (sec + 1)));
            Put16(wave, uint16_t(-1000 * (sec + 1)));
        }
    rig.host.tracks[2] = wave;
    EXPECT_EQ(rig.Do({10, 2, 3, 1, 1}), 0) << "no track 3";
    // Track 2 from second 1 for one second, so the value heard must be 2000.
    EXPECT_EQ(rig.Do({10, 2, 2, 1, 1}), 1);
    rig.Ticks(30);
    EXPECT_EQ(rig.Do({10, 6}), 1);
    // The tolerance of 1 allows for rounding in the resampling and the conversion from float.
    EXPECT_NEAR(rig.out[0], 2000, 1);
    EXPECT_NEAR(rig.out[1], -2000, 1);
    rig.Ticks(31);
    EXPECT_EQ(int16_t(rig.Do({10, 6})), -1) << "one second, then the end";
    // The part ends at frame 60 * 735 = 44100. One 8 kHz frame spans about 5.5 output frames, so
    // looking ten frames to either side avoids the interpolated edge.
    EXPECT_NEAR(rig.out[2 * (60 * 735 - 10)], 2000, 1);
    EXPECT_EQ(rig.out[2 * (60 * 735 + 10)], 0);
    EXPECT_EQ(rig.Do({10, 2, 2, 5, 1}), 0) << "past the track's end";
    EXPECT_EQ(rig.Do({10, 3}), 1);
    EXPECT_EQ(rig.Do({10, 2, 2, 0, 1}), 0) << "the driver has gone";
    EXPECT_EQ(rig.Do({10, 99}), 0);
}

// ----- lip-sync -----

constexpr uint16_t kObj = 0x400;
using CuePair = std::pair<int16_t, int16_t>;
// A function call keeps its commas inside parentheses; a braced pair written within EXPECT_EQ
// would be split into extra macro arguments.
CuePair Cue(int16_t t, int16_t c) { return {t, c}; }

struct SyncRig : Rig {
    MapObjects o;
    SyncRig() {
        o.Give(kObj, 1);  // the object exists
    }
    void Sync(std::vector<int16_t> a) { audio->KDoSync(o, a); }
    // Asks for the next cue, then reads what DoSync left in the object. The signed casts turn the
    // stored 0xFFFF, which marks the end, into -1.
    std::pair<int16_t, int16_t> Next() {
        Sync({1, int16_t(kObj)});
        return {int16_t(o.GetEntry(kObj, kOfsSyncTime)), int16_t(o.GetEntry(kObj, kOfsSyncCue))};
    }
};

TEST(SyncBlocks, PairsAreReadToTheEndMarkOrTheBlockEnd) {
    const struct {
        std::vector<uint8_t> block;
        bool header;
        size_t cues;
    } rows[] = {
        {SyncBlock({{1, 2}, {3, 4}}, true), true, 2},
        {SyncBlock({{1, 2}}, false), false, 0},
        {SyncBlock({{1, 2}, {3, 4}}, true, false), true, 2},  // no end mark
        {[] {
             auto b = SyncBlock({{1, 2}}, true);
             // These eight bytes would read as two more pairs if the reader ran past the end mark.
             b.insert(b.end(), {'{', '{', 9, 9, 9, 9, '}', '}'});
             return b;
         }(),
         true, 1},
        {{0x8E, 0x00, 5, 0, 6}, true, 0},  // a half pair
    };
    for (const auto &row : rows) {
        // The span does not own its bytes; it stays valid because the table holds the block.
        std::span<const uint8_t> pairs;
        ASSERT_EQ(StripSyncHeader(row.block, pairs), row.header);
        if (row.header) {
            EXPECT_EQ(ReadSyncPairs(pairs).size(), row.cues);
        }
    }
}

TEST(DoSync, CuesFollowTheQueuedSamples) {
    SyncRig r;
    r.host.syncs[1] = SyncBlock({}, false);
    r.Sync({0, int16_t(kObj), 1});
    // A start that finds its sync sets the cue to 0; one that fails sets it to -1, as the last
    // check of this test shows.
    EXPECT_EQ(r.o.GetEntry(kObj, kOfsSyncCue), 0);
    EXPECT_EQ(r.Next(), Cue(-1, -1)) << "only the end mark";

    // Three samples of 30, 45 and 20 ticks, a sync for each.
    r.host.files["n1"] = Zam(std::vector<uint8_t>(22050, 128));
    r.host.files["n2"] = Zam(std::vector<uint8_t>(33075, 128));
    r.host.files["n3"] = Zam(std::vector<uint8_t>(14700, 128));
    r.host.syncs[1] = SyncBlock({{0, 1}, {10, 2}}, false);
    r.host.syncs[2] = SyncBlock({{5, 3}}, false);
    r.host.syncs[3] = SyncBlock({{2, 4}}, false);
    EXPECT_EQ(r.Do({2, 1}), 30);
    EXPECT_EQ(r.Do({11, 2}), 45);
    EXPECT_EQ(r.Do({11, 3}), 20);
    r.Sync({0, int16_t(kObj), 1});
    r.Sync({3, int16_t(kObj), 2});
    r.Sync({3, int16_t(kObj), 3});
    // Queued times are shifted by the lengths of the samples before them: 30 + 5 = 35 for the
    // second sync and 30 + 45 + 2 = 77 for the third.
    const CuePair want[] = {{0, 1}, {10, 2}, {35, 3}, {77, 4}, {-1, -1}};
    for (auto w : want) EXPECT_EQ(r.Next(), w);
    r.Sync({1, int16_t(kObj)});
    EXPECT_EQ(int16_t(r.o.GetEntry(kObj, kOfsSyncCue)), -1) << "finished stays finished";

    // The same resource queued many times: each entry has its data; the
    // eleventh queue call has no effect.
    r.Sync({0, int16_t(kObj), 2});
    for (int i = 0; i < 11; ++i) r.Sync({3, int16_t(kObj), 2});
    EXPECT_EQ(int16_t(r.o.GetEntry(kObj, kOfsSyncCue)), -1) << "the eleventh";
    int cues = 0;
    while (r.Next().second != -1) ++cues;
    // One cue from the sync that was started and one from each of the ten accepted queue calls.
    EXPECT_EQ(cues, 11);
    r.Sync({0, int16_t(kObj), 9});
    EXPECT_EQ(int16_t(r.o.GetEntry(kObj, kOfsSyncCue)), -1) << "no such sync";
}

TEST(DoSync, Sync36FromItsFileOrFromTheSpeechMap) {
    SyncRig r;
    SpeechFixture f;
    f.Into(r.host);
    // From the map: the 9-byte and the 11-byte entry carry a sync block.
    r.Sync({0, int16_t(kObj), 10, 4, 5, 6, 3});
    EXPECT_EQ(r.o.GetEntry(kObj, kOfsSyncCue), 0);
    EXPECT_EQ(r.Next(), Cue(3, 1));
    EXPECT_EQ(r.Next(), Cue(9, 4));
    // No sync block in the entry.
    r.Sync({0, int16_t(kObj), 10, 1, 2, 3, 1});
    EXPECT_EQ(int16_t(r.o.GetEntry(kObj, kOfsSyncCue)), -1);
    // A file of its own comes first, and needs its header.
    Request key{true, 10, 1, 2, 3, 2};
    // The map also has a sync for this key, with the pair (5, 2), so getting (7, 7) shows that the
    // file was used.
    r.host.files[FixtureHost::Key('#', key)] = SyncBlock({{7, 7}}, true);
    r.Sync({0, int16_t(kObj), 10, 1, 2, 3, 2});
    EXPECT_EQ(r.Next(), Cue(7, 7));
    r.host.files[FixtureHost::Key('#', key)] = SyncBlock({{7, 7}}, false);
    // A file without the header fails the request outright, with no fallback to the map's block
    // for the same key.
    r.Sync({0, int16_t(kObj), 10, 1, 2, 3, 2});
    EXPECT_EQ(int16_t(r.o.GetEntry(kObj, kOfsSyncCue)), -1) << "without 8E 00";
    // Queued by key without an object (six arguments).
    r.host.files.clear();
    // With the file removed, the same request now reaches the map's block.
    r.Sync({0, int16_t(kObj), 10, 1, 2, 3, 2});
    r.Sync({3, 10, 4, 5, 6, 3});
    EXPECT_EQ(r.Next(), Cue(5, 2));
    // Only the cue is compared, as this test plays no samples to shift the queued time by.
    EXPECT_EQ(r.Next().second, 1);
}

TEST(DoSync, GeneratedSyncCuesReachTheScriptAtTheirTicks) {
    // A sync made by the lip-sync generator's writer (with its editor data
    // after the end mark) beside its sample: each cue is due when the
    // sample's position reaches its time.
    SyncRig r;
    std::vector<qel::lipsync::SyncPoint> points = {{0, "HH", 0, 3}, {12, "EH", 1, 5}, {31, "L ", 2, 7}};
    const std::vector<uint8_t> sync = qel::lipsync::SyncResource(points, true);
    ASSERT_EQ(sync[0], 0x8E);
    Request key{true, 5, 1, 1, 1, 1};
    r.host.files[FixtureHost::Key('#', key)] = sync;
    // One second of data at 22,050 Hz, or 60 ticks, so the last cue at 31 falls inside the sample.
    const std::vector<uint8_t> data(22050, 140);
    r.host.files[FixtureHost::Key('@', key)] = Zam(data, 22050);
    EXPECT_EQ(r.Do({2, 5, 1, 1, 1, 1}), qel::lipsync::SampleTicks(uint32_t(data.size()), 22050, 0));
    r.Sync({0, int16_t(kObj), 5, 1, 1, 1, 1});
    std::vector<std::pair<int, int>> seen;  // (position when given, cue)
    auto due = r.Next();
    // Ten ticks more than the sample lasts, so the loop ends even if a cue fails to come.
    for (int tick = 0; tick < 70 && due.second != -1; ++tick) {
        // The comparison is unsigned. Once the sample has ended, the position is 0xFFFF and
        // releases any cue still waiting, which is then recorded at position -1 and fails the
        // final comparison.
        while (due.second != -1 && r.Do({6}) >= uint16_t(due.first)) {
            seen.push_back({int16_t(r.Do({6})), due.second});
            due = r.Next();
        }
        // Rendering comes after the check, so the cue for time 0 is taken at position 0.
        r.Ticks(1);
    }
    const std::vector<std::pair<int, int>> want = {{0, 3}, {12, 5}, {31, 7}};
    EXPECT_EQ(seen, want);
}

}  // namespace
