// Audio maps, FIMBRO, the ADPCM format checks and PRELDA over a fixture
// set of volumes.
#include <gtest/gtest.h>

#include <set>

#include "audio/adpcm.h"
#include "audio/audiomap.h"
#include "audio/install.h"
#include "fixtures/audio_fixture.h"
#include "fixtures/audio_volumes.h"
#include "fixtures/tool_faults.h"
#include "formats/bytes.h"

using namespace qel::audio;
using qel::testing::VBytes;

namespace {

class AudioMaps : public AudioFolder {};

// Builds a map file: the type byte 0x90, the number of extension bytes, that many zeros, then the
// map body. An extension of 1 gives 90 01 00 in front of the body.
Bytes MapFile(const Bytes &body, uint8_t extension = 0) {
    Bytes b = {0x90, extension};
    if (extension) b.insert(b.end(), extension, 0);
    return Cat(b, body);
}

// Five bytes: the number in 16 bits and the distance from the previous entry in 24 bits, both
// little-endian. A distance of 2500 is stored as C4 09 00; bits above the 24th are dropped.
Bytes EffectEntry(uint16_t number, uint32_t delta) {
    return {uint8_t(number), uint8_t(number >> 8), uint8_t(delta), uint8_t(delta >> 8), uint8_t(delta >> 16)};
}

TEST_F(AudioMaps, FimbroDumpsBothLayouts) {
    // Distances add up, so the entries lie at 0, 1000 and 1000 + 2500 = 3500. The number 0xFFFF
    // ends the map.
    const Bytes effects =
        Cat(Cat(Cat(EffectEntry(1, 0), EffectEntry(7, 1000)), EffectEntry(9, 2500)), EffectEntry(0xFFFF, 0));
    // Base 500; 0xC3: sequence 3 with both lengths (11 bytes); 0x02 (7
    // bytes); 0x81: sync only (9 bytes).
    const Bytes speech = {0xF4, 0x01, 0, 0,                                 //
                          1,    2,    3, 0xC3, 0,    0,    0, 10, 0, 6, 0,  //
                          4,    5,    6, 0x02, 0x10, 0x27, 0,               //
                          7,    8,    9, 0x81, 1,    0,    0, 44, 1,        //
                          0,    0,    0, 0xFF, 0,    0,    0};
    Put("65535.MAP", MapFile(effects));
    // The same map under a name with a leading zero. The tool opens and prints the name as typed,
    // yet the number still selects the effect layout.
    Put("065535.MAP", MapFile(effects));
    Put("120.MAP", MapFile(speech));
    const std::string effectHead = "ENTRY# RESID REL-OFFSET OFFSET\n------ ----- ---------- ------\n";
    const std::string effectFoot = "------ ----- ---------- ------\nENTRY# RESID REL-OFFSET OFFSET\n";
    const std::string effectLines =
        "     1     1          0 0\n"
        "     2     7       1000 1000\n"
        "     3     9       2500 3500\n";
    for (const char *arg : {"65535", "065535"}) {
        RunResult r = RunTool(FimbroMain, {arg});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Contents of " + std::string(arg) + ".map:\n\n" + effectHead + effectLines + effectFoot);
    }
    RunResult r = RunTool(FimbroMain, {"120"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Contents of 120.map:\n\n"
              "ENTRY# NOUN VERB COND SEQU SYNCL VUSKL  REL-OFFSET OFFSET\n"
              "------ ---- ---- ---- ---- ----- ------ ---------- ------\n"
              "     1    1    2    3    3    10     6          0 500\n"
              "     2    4    5    6    2                  10000 10500\n"
              "     3    7    8    9    1   300                1 10501\n"
              "------ ---- ---- ---- ---- ----- ------ ---------- ------\n"
              "ENTRY# NOUN VERB COND SEQU SYNCL VUSKL  REL-OFFSET OFFSET\n");
}

TEST_F(AudioMaps, FimbroRefusesWhatItCannotRead) {
    // The body is sound, so the extension byte alone causes the refusal.
    Put("5.MAP", MapFile(Cat(EffectEntry(1, 0), EffectEntry(0xFFFF, 0)), 1));  // header extension
    // The second entry breaks off after three bytes, before the byte that would tell its size.
    Put("6.MAP", MapFile({0, 0, 0, 0, 1, 2, 3, 0x02, 0, 0, 0, 4, 5, 6}));      // no end entry
    Put("7.MAP", Cat({0x91, 0}, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0}));        // not a map
    // Refused for its size, with a message of its own instead of the one for an invalid map.
    Put("8.MAP", Bytes(30001, 0x90));
    // A map that cannot be dumped gives status 1. A wrong call, be it a name that is no number,
    // two names or none, prints the usage and gives status 0.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"5"}, 1, "Invalid MAP file: 5.map.\n"},
        {{"6"}, 1, "Invalid MAP file: 6.map.\n"},
        {{"7"}, 1, "Invalid MAP file: 7.map.\n"},
        {{"8"}, 1, "8.map too large.\n"},
        {{"9"}, 1, "Can't open 9.map.\n"},
        {{"x9"}, 0, "\nFIMBRO nnn   (nnn.MAP will be scanned)\n"},
        {{"5", "6"}, 0, "\nFIMBRO nnn   (nnn.MAP will be scanned)\n"},
        {{}, 0, "\nFIMBRO nnn   (nnn.MAP will be scanned)\n"},
    };
    for (const auto &c : cases) {
        RunResult r = RunTool(FimbroMain, c.args);
        EXPECT_EQ(r.status, c.status) << c.out;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(AudioMapWalk, SizesEntriesAndRefusesCutMaps) {
    // Bit 6 without bit 7: sized 9 by the rule, the one length is the
    // lip-sync length.
    const VBytes lone = {0, 0, 0, 0, 1, 1, 1, 0x41, 5, 0, 0, 9, 0, 0, 0, 0, 0xFF, 0, 0, 0};
    AudioMap map;
    ASSERT_TRUE(WalkAudioMap(lone, false, MapLayout::Current, map, nullptr));
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_EQ(map.entries[0].size, 9u);
    EXPECT_TRUE(map.entries[0].lipSyncAlone);
    EXPECT_EQ(map.entries[0].lipSyncLength, 9);
    // The walk reports how many bytes it took, end entry included, which here is the whole buffer.
    EXPECT_EQ(map.used, lone.size());
    // Every cut of a map before its end entry is refused, never read past.
    for (size_t n = 0; n + 7 < lone.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(WalkAudioMap(std::span(lone).first(n), false, MapLayout::Current, map, nullptr));
    }
    // The older layout: absolute offsets.
    const VBytes older = {3, 0, 0x10, 0, 0, 0, 4, 0, 0x20, 0, 1, 0, 0xFF, 0, 0, 0, 0, 0};
    ASSERT_TRUE(WalkAudioMap(older, true, MapLayout::Older, map, nullptr));
    ASSERT_EQ(map.entries.size(), 2u);
    EXPECT_EQ(map.entries[1].number, 4);
    EXPECT_EQ(map.entries[1].offset, 0x10020u);
    // Rewriting: deltas that no longer fit in 24 bits are refused.
    const VBytes two = {1, 0, 0, 0, 0, 2, 0, 5, 0, 0, 0xFF, 0xFF, 0, 0, 0};
    ASSERT_TRUE(WalkAudioMap(two, true, MapLayout::Current, map, nullptr));
    VBytes out;
    // The rewrite takes the new absolute offsets and stores their distances. From 100, which is
    // 0x64, to 0x1000063 is 0xFFFFFF, the largest that fits in 24 bits; one more needs a 25th bit.
    ASSERT_TRUE(RewriteAudioMap(two, map, {100, 0x1000063}, out, nullptr));
    // Bytes 7 to 9 are the distance of the second entry, behind the five bytes of the first and
    // its own two-byte number.
    EXPECT_EQ(VBytes(out.begin() + 7, out.begin() + 10), (VBytes{0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(RewriteAudioMap(two, map, {100, 0x1000064}, out, nullptr));
}

TEST(AudioMapWalk, FindsTheMapResourcesOfAResourceMap) {
    auto v = qel::testing::MakeAudioVolumes();
    auto refs = MapResourceOffsets(v.files["RESOURCE.MAP"]);
    ASSERT_EQ(refs.size(), 2u);
    const VBytes &res = v.files["RESOURCE.000"];
    for (const auto &ref : refs) {
        // A resource header in the volume is nine bytes, with the type first and the 16-bit number
        // behind it. The check keeps the reads below inside the volume.
        ASSERT_LT(ref.offset + 9, res.size());
        EXPECT_EQ(res[ref.offset], 0x90);
        EXPECT_EQ(qel::formats::ReadU16(&res[ref.offset + 1]), ref.number);
    }
    EXPECT_EQ(refs[0].number, 100);
    EXPECT_EQ(refs[1].number, 65535);
    // No map type, or a directory cut short: nothing.
    EXPECT_TRUE(MapResourceOffsets(VBytes{0x82, 6, 0, 0xFF, 11, 0}).empty());
    // The map type is named here, but its directory offset breaks off after one byte.
    EXPECT_TRUE(MapResourceOffsets(VBytes{0x90, 0xFF}).empty());
}

TEST(Adpcm, RefusesFormatBlocksThatWouldReadOutOfBounds) {
    // A sound mono file, from which each case below copies the format block and spoils a single
    // 16-bit field, so a refusal can have just one cause.
    const VBytes good = qel::testing::AdpcmWave(1, 256, 1, 0, 1);
    const size_t fmt = 20;  // the fmt body in the fixture
    // The field starts at byte at of the format block. The block is 50 bytes: 22 up to and
    // including the coefficient count, then 7 pairs of 4 bytes. Claiming 8 pairs would need 54.
    struct Case {
        const char *what;
        size_t at;
        uint16_t value;
    } cases[] = {
        {"three channels", 2, 3},
        {"block align below the block header", 12, 6},
        {"no coefficients", 20, 0},
        {"more than 256 coefficients", 20, 257},
        {"one sample per block", 18, 1},
        {"more samples than the block holds", 18, 501},
        {"coefficients past the chunk", 20, 8},
    };
    AdpcmFormat f;
    ASSERT_TRUE(ParseAdpcmFormat(good.data() + fmt, 50, f, nullptr));
    // A mono block has a 7-byte header that holds two samples, and two more in each further byte:
    // (256 - 7) * 2 + 2 = 500. That is why 501 is refused above.
    EXPECT_EQ(f.samplesPerBlock, 500);
    for (const Case &c : cases) {
        VBytes b(good.begin() + fmt, good.begin() + fmt + 50);
        qel::formats::WriteU16(b.data() + c.at, c.value);
        std::string why;
        EXPECT_FALSE(ParseAdpcmFormat(b.data(), b.size(), f, &why)) << c.what;
    }
    // A predictor index at or beyond the coefficient count.
    ASSERT_TRUE(ParseAdpcmFormat(good.data() + fmt, 50, f, nullptr));
    VBytes block(256, 0x11);
    // The first byte of a block is its predictor index. With seven coefficient pairs the valid
    // values are 0 to 6.
    block[0] = 7;
    // Sized for a full block, the most that one decode can write.
    std::vector<int16_t> out(f.samplesPerBlock);
    // A bad predictor gives -1, which keeps it apart from the 0 of a block too short to hold a
    // sample.
    EXPECT_EQ(DecodeAdpcmBlock(f, block.data(), block.size(), out.data()), -1);
    // A cut last block gives the samples its bytes hold; one too short for
    // the block header gives none.
    block[0] = 0;
    // Ten bytes behind the header hold 20 samples, and the header holds two more.
    EXPECT_EQ(DecodeAdpcmBlock(f, block.data(), 7 + 10, out.data()), 22);
    EXPECT_EQ(DecodeAdpcmBlock(f, block.data(), 6, out.data()), 0);
}

// The independent reading of a delta-coded sample.
VBytes DeltaExpand(const VBytes &codes) {
    // Codes 0 to 7 go up by the step at that index, and 8 to 15 go down by the step at 15 minus
    // the code. From 0x80 the byte 0x3C first adds 3, then takes 3 away, giving 0x83 and 0x80.
    const int steps[8] = {0, 1, 2, 3, 6, 10, 15, 21};
    VBytes out;
    // Prediction starts at the middle of the unsigned 8-bit range, which is silence.
    uint8_t p = 0x80;
    for (uint8_t b : codes)
        for (int c : {b >> 4, b & 15}) {
            // The cast wraps the sum modulo 256 instead of clamping it at the ends of the range.
            p = uint8_t(c < 8 ? p + steps[c] : p - steps[15 - c]);
            out.push_back(p);
        }
    return out;
}

// What a sample must become: the header's data and flags.
VBytes Expected(const VBytes &sample, bool eightBit, uint8_t &flags) {
    MemorySource src(sample);
    AudioInfo info;
    // A sample with its own header keeps its flags except the compression bit. Other samples must
    // be ADPCM WAVE files, whose flags are worked out below.
    if (ReadAudioHeader(src, info)) {
        flags = uint8_t(info.flags & ~qel::formats::AUDIO_COMPRESSED);
        // The fixture samples have 13-byte headers, so the data starts there.
        VBytes data(sample.begin() + 13, sample.end());
        return (info.flags & qel::formats::AUDIO_COMPRESSED) ? DeltaExpand(data) : data;
    }
    EXPECT_TRUE(ReadWaveHeader(src, info));
    AdpcmFormat f;
    EXPECT_TRUE(ReadAdpcmFormat(src, info, f, nullptr));
    std::vector<int16_t> s;
    EXPECT_TRUE(DecodeAdpcm(f, sample.data() + info.dataOffset, info.dataLength, s));
    // 12 is signed plus 16-bit and 16 is stereo. Eight-bit output is unsigned and mono output adds
    // nothing, so mono with eightBit gives 0.
    flags = uint8_t((eightBit ? 0 : 12) | (info.channels == 2 ? 16 : 0));
    VBytes out;
    for (int16_t x : s) {
        if (eightBit) {
            // Keeps the high byte and flips its top bit to move from signed to unsigned: 0 becomes
            // 0x80 and -1 becomes 0x7F.
            out.push_back(uint8_t((uint16_t(x) >> 8) ^ 0x80));
        } else {
            out.push_back(uint8_t(x));
            out.push_back(uint8_t(uint16_t(x) >> 8));
        }
    }
    return out;
}

class Prelda : public AudioFolder {
protected:
    void Lay(const std::string &dir, const qel::testing::AudioVolumes &v) {
        for (const auto &[name, bytes] : v.files) Put(dir + name, bytes);
    }
    // Checks one converted sample at `at` of a new volume: the blocks in
    // front, then a header whose data is the independent decode.
    void CheckSample(const Bytes &vol, uint64_t at, const VBytes &blocks, const VBytes &sample, bool eightBit) {
        // 13 is the smallest header that is recognised. The check comes first because the
        // iterators below must stay inside the volume.
        ASSERT_LE(at + blocks.size() + 13, vol.size());
        EXPECT_EQ(Bytes(vol.begin() + at, vol.begin() + at + blocks.size()), blocks) << "the blocks in front";
        // A map offset points at the sync and lip-sync blocks, so the sample header is found only
        // after stepping over them.
        at += blocks.size();
        MemorySource src(std::span<const uint8_t>(vol).subspan(at));
        AudioInfo info;
        ASSERT_TRUE(ReadAudioHeader(src, info)) << "no header at " << at;
        uint8_t flags = 0;
        VBytes want = Expected(sample, eightBit, flags);
        EXPECT_EQ(info.flags, flags);
        // Padding counts as part of the declared length, which can therefore exceed the decoded
        // data but never fall short of it.
        ASSERT_GE(info.declaredLength, want.size());
        ASSERT_LE(info.dataOffset + info.declaredLength, src.Size());
        EXPECT_EQ(Bytes(vol.begin() + at + info.dataOffset, vol.begin() + at + info.dataOffset + want.size()), want);
        // Delta and plain samples are padded with silence: the volume's
        // length after the sample, AND 511.
        uint64_t pad = info.declaredLength - want.size();
        // A 13-byte header marks the samples that were copied or expanded; with any other header
        // size no padding is expected.
        if (info.dataOffset == 13) {
            // The padding is the remainder itself, not the distance to the next multiple of 512: a
            // sample ending at 1000 gets 488 bytes of silence, not 24.
            EXPECT_EQ(pad, (at + info.dataOffset + want.size()) & 511);
            for (uint64_t i = 0; i < pad; ++i) EXPECT_EQ(vol[at + info.dataOffset + want.size() + i], 0x80);
        } else {
            EXPECT_EQ(pad, 0u);
        }
    }
    // Follows the new maps into the new volumes: the map file 65535.MAP leads to the effects in
    // RESOURCE.SFX, and the room's map resource leads to the speech in RESOURCE.AUD. Samples are
    // matched by position, so the maps must keep their order.
    void CheckAll(const std::string &dir, const qel::testing::AudioVolumes &v, bool eightBit) {
        Bytes sfx = Get(dir + "RESOURCE.SFX"), aud = Get(dir + "RESOURCE.AUD");
        Bytes stray = Get(dir + "65535.MAP");
        AudioMap map;
        ASSERT_TRUE(WalkAudioMap(std::span(stray).subspan(2), true, MapLayout::Current, map, nullptr));
        ASSERT_EQ(map.entries.size(), v.effects.size());
        for (size_t k = 0; k < map.entries.size(); ++k)
            CheckSample(sfx, map.entries[k].offset, {}, v.effects[k], eightBit);
        // The room's map, patched inside RESOURCE.000.
        Bytes res = Get(dir + "RESOURCE.000");
        auto refs = MapResourceOffsets(Get(dir + "RESOURCE.MAP"));
        ASSERT_EQ(refs.size(), 2u);
        // The resource header holds the size of the body at byte 5. Limiting the walk to it means
        // that the end entry must be found inside this resource, not in the one behind it.
        size_t size = qel::formats::ReadU16(&res[refs[0].offset + 5]);
        ASSERT_TRUE(
            WalkAudioMap(std::span(res).subspan(refs[0].offset + 9, size), false, MapLayout::Current, map, nullptr));
        ASSERT_EQ(map.entries.size(), v.speech.size());
        // The first speech sample is at the start of the new volume, so the rewritten base is 0.
        EXPECT_EQ(map.base, 0u);
        for (size_t k = 0; k < map.entries.size(); ++k) {
            const auto &s = v.speech[k];
            // The block lengths in the map must survive the rewrite, since the sample header is
            // located through them.
            EXPECT_EQ(map.entries[k].syncLength, s.sync.size());
            CheckSample(aud, map.entries[k].offset, Cat(s.sync, s.lipSync), s.sample, eightBit);
        }
    }
};

TEST_F(Prelda, RebuildsTheVolumesAndEveryMap) {
    const auto v = qel::testing::MakeAudioVolumes();
    for (bool eightBit : {false, true}) {
        SCOPED_TRACE(eightBit ? "-8" : "16-bit");
        // The run replaces the volumes it reads, so the second mode needs a fresh set.
        std::filesystem::remove_all(Host("G"));
        Lay("G/", v);
        std::vector<std::string> args = {"G"};
        if (eightBit) args.push_back("-8");
        RunResult r = RunTool(PreldaMain, args);
        ASSERT_EQ(r.status, 0) << r.out;
        CheckAll("G/", v, eightBit);
        // Map resource 65535 stays: the map file of that number was done.
        Bytes res = Get("G/RESOURCE.000");
        const VBytes &old = v.files.at("RESOURCE.000");
        // The old directory still serves for the new volume, because rewriting a map changes
        // values and not sizes. The second reference is resource 65535, compared from its header
        // to the end of the volume.
        auto refs = MapResourceOffsets(v.files.at("RESOURCE.MAP"));
        EXPECT_EQ(Bytes(res.begin() + refs[1].offset, res.end()), Bytes(old.begin() + refs[1].offset, old.end()));
        EXPECT_EQ(res.size(), old.size());
        // Nothing else is left in the folder.
        std::set<std::string> names;
        // The exact set of names also catches temporary files and backups that a run might leave.
        for (auto &e : std::filesystem::directory_iterator(Host("G"))) names.insert(e.path().filename().string());
        EXPECT_EQ(names,
                  (std::set<std::string>{"65535.MAP", "RESOURCE.000", "RESOURCE.AUD", "RESOURCE.MAP", "RESOURCE.SFX"}));
    }
}

TEST_F(Prelda, WithAnAudioFolderTheOriginalsStay) {
    auto v = qel::testing::MakeAudioVolumes();
    Lay("G/", v);
    Put("CD/RESOURCE.AUD", v.files["RESOURCE.AUD"]);
    Put("CD/RESOURCE.SFX", v.files["RESOURCE.SFX"]);
    // Without volumes of its own in G, whatever CheckAll finds there must have been built from the
    // copies in CD.
    std::filesystem::remove(Host("G/RESOURCE.AUD"));
    std::filesystem::remove(Host("G/RESOURCE.SFX"));
    // The folder is given once with a closing backslash and once without, and both forms must
    // work. The listing is checked for the third effect entry.
    RunResult r = RunTool(PreldaMain, {"G\\", "CD", "-d"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("65535.MAP entry 3:"), std::string::npos) << r.out;
    EXPECT_EQ(Get("CD/RESOURCE.AUD"), Bytes(v.files["RESOURCE.AUD"]));
    EXPECT_EQ(Get("CD/RESOURCE.SFX"), Bytes(v.files["RESOURCE.SFX"]));
    CheckAll("G/", v, false);
}

TEST_F(Prelda, FailuresLeaveEveryFileAsItWas) {
    auto v = qel::testing::MakeAudioVolumes();
    // Copies the whole set and replaces one file, or adds it if the name is new, as with 7.MAP.
    // The shared set stays intact for the other cases.
    auto bad = [&](std::string name, VBytes bytes) {
        auto w = v;
        w.files[name] = std::move(bytes);
        return w;
    };
    VBytes cutSample = v.files["RESOURCE.SFX"];
    cutSample.resize(200);  // the second and third samples are gone
    auto noSfx = v;
    noSfx.files.erase("RESOURCE.SFX");
    VBytes badEntry = v.files["RESOURCE.000"];
    // Spoils the type byte in the volume while the directory still points there, so the mismatch
    // comes to light when the resource header is read.
    badEntry[MapResourceOffsets(v.files["RESOURCE.MAP"])[0].offset] = 0x91;
    // Each kind of failure on the files has its own exit status, while the two syntax errors share
    // status 1. The oversized map is one byte above the limit of 10240.
    const struct {
        const char *what;
        qel::testing::AudioVolumes set;
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {"syntax", v, {"G", "A", "B"}, 1, "Invalid command-line syntax."},
        {"option", v, {"G", "-x"}, 1, "Invalid command-line syntax."},
        {"map file", bad("65535.MAP", {0x91, 0, 0xFF, 0xFF, 0, 0, 0}), {"G"}, 6, "Invalid map file: '65535.MAP'."},
        {"map size", bad("7.MAP", VBytes(10241, 0x90)), {"G"}, 8, "Map file '7.MAP' execeeds 10240 bytes."},
        {"map resource", bad("RESOURCE.000", badEntry), {"G"}, 5, "Invalid map file within RESOURCE.000."},
        {"sample", bad("RESOURCE.SFX", cutSample), {"G"}, 7, "Invalid audio in RESOURCE.AUD."},
        {"volume", noSfx, {"G"}, 10, "Can not open RESOURCE.SFX."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a fresh folder so that files added by one case, such as 7.MAP, do not reach
        // the next.
        std::filesystem::remove_all(Host("G"));
        Lay("G/", c.set);
        RunResult r = RunTool(PreldaMain, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // Comparing names together with contents catches a changed file, a missing one and a
        // leftover one alike.
        std::map<std::string, Bytes> now;
        for (auto &e : std::filesystem::directory_iterator(Host("G")))
            now[e.path().filename().string()] = Get("G/" + e.path().filename().string());
        std::map<std::string, Bytes> was(c.set.files.begin(), c.set.files.end());
        EXPECT_TRUE(now == was) << "the folder changed";
    }
}

// The map resources of a RESOURCE.000 that STAVO packed are found through
// its RESOURCE.MAP and rewritten in place by the PRELDA program.
TEST(PreldaWithStavo, RewritesTheMapResourcesStavoPacked) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("prelda_stavo_" + std::to_string(::getpid()));
    // A failed ASSERT leaves the test before the removal at its end, so a folder from an earlier
    // process with the same number may still be there.
    fs::remove_all(dir);
    auto v = qel::testing::MakeAudioVolumes();
    // The room's map body, taken out of the fixture volume, as a map patch
    // file in the folder STAVO packs from.
    const VBytes &res = v.files["RESOURCE.000"];
    const auto ref = MapResourceOffsets(v.files["RESOURCE.MAP"])[0];
    const size_t size = qel::formats::ReadU16(&res[ref.offset + 5]);
    // A patch file needs the two header bytes in front. The body is copied from behind the
    // nine-byte resource header, which has no place in a patch file.
    VBytes mapFile = {0x90, 0};
    mapFile.insert(mapFile.end(), res.begin() + ref.offset + 9, res.begin() + ref.offset + 9 + size);
    // The tree holds neither RESOURCE.000 nor RESOURCE.MAP; STAVO has to make both before PRELDA
    // can run.
    qel::testing::Tree tree = {{"where", "map = src\n"},
                               {"resource.txt", "(game\nmap 100\n)\n"},
                               {"src/100.map", std::string(mapFile.begin(), mapFile.end())}};
    for (const char *name : {"RESOURCE.AUD", "RESOURCE.SFX", "65535.MAP"})
        tree[name] = std::string(v.files[name].begin(), v.files[name].end());
    qel::testing::WriteTree(dir, tree);
    auto packed = qel::testing::RunProgram("STAVO", {"game", "-c"}, dir);
    ASSERT_EQ(packed.status, 0) << packed.out;
    // Taken between the two programs, so the differences found below come from PRELDA alone.
    auto before = qel::testing::ReadTree(dir);
    // Run without arguments, the program works on the folder it is started in.
    auto r = qel::testing::RunProgram("PRELDA", {}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    auto after = qel::testing::ReadTree(dir);
    const std::string &vol = after["RESOURCE.000"];
    // An unchanged size and changed bytes together show a rewrite in place, which keeps the
    // offsets in RESOURCE.MAP valid.
    ASSERT_EQ(vol.size(), before["RESOURCE.000"].size());
    EXPECT_NE(vol, before["RESOURCE.000"]);
    // Looking up further names in a std::map does not move its elements, so this reference and the
    // one to the volume stay good.
    const std::string &mapText = after["RESOURCE.MAP"];
    auto refs = MapResourceOffsets(VBytes(mapText.begin(), mapText.end()));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].number, 100);
    const VBytes volBytes(vol.begin(), vol.end()), aud(after["RESOURCE.AUD"].begin(), after["RESOURCE.AUD"].end());
    AudioMap map;
    ASSERT_TRUE(
        WalkAudioMap(std::span(volBytes).subspan(refs[0].offset + 9, size), false, MapLayout::Current, map, nullptr));
    ASSERT_EQ(map.entries.size(), v.speech.size());
    for (size_t k = 0; k < map.entries.size(); ++k) {
        const auto &s = v.speech[k];
        const uint64_t at = map.entries[k].offset;
        // Makes sure that the blocks and a smallest header fit in the volume before the reads
        // below.
        ASSERT_LE(at + s.sync.size() + s.lipSync.size() + 13, aud.size());
        EXPECT_EQ(VBytes(aud.begin() + at, aud.begin() + at + s.sync.size()), s.sync);
        EXPECT_EQ(aud[at + s.sync.size() + s.lipSync.size()], 0x8D) << "a sample header behind the blocks";
    }
    fs::remove_all(dir);
}

}  // namespace
