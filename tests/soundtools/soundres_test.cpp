// The sound resource codec: round trips, the table's size and the first
// track's place, refusal of damaged files, and a written resource playing
// in the interpreter's sound server just as the one it was read from.
#include <gtest/gtest.h>

#include "dos/whole.h"
#include "fixtures/dos_fixture.h"
#include "fixtures/sound_fixture.h"
#include "fixtures/sound_rig.h"
#include "formats/sound.h"
#include "mixer/mixer.h"
#include "sound/soundres.h"
#include "sound/tools.h"
#include "synth/tandy.h"

namespace qel::soundtools {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes File(const Bytes &body) {
    Bytes f = {0x84, 0};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A body with the given table and tracks laid at the offsets the table
// names (the caller builds the table).
Bytes Body(Bytes table, size_t size) {
    table.resize(size, 0);
    return table;
}

void Put(Bytes &b, size_t at, const Bytes &bytes) {
    if (b.size() < at + bytes.size()) b.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
}

// An event track with running status: header, note on, two more notes on
// the same status, a long delta, the end.
const Bytes kRunning = {0x00, 0x01, 0, 0x90, 60, 100, 10, 62, 100, 10, 64, 100, 0xF8, 5, 0xFC};
const Bytes kDigital = {0xFE, 1, 2, 3, 0xFC, 0xFF, 0x80};

TEST(SoundResourceTest, RoundTripsByteForByte) {
    // Device 0 and device 7 share the running-status track; device 7 also
    // has the digital track; a priority block leads.
    Bytes body = {0xF0, 9, 1, 2, 3, 4, 5, 6};
    size_t h = 8 + (2 + 6) + (2 + 12) + 1;  // 31: the tracks start at 36
    uint16_t a = 36, b = uint16_t(36 + kRunning.size());
    Bytes table = {
        0, 0, 0, uint8_t(a), 0, uint8_t(kRunning.size()), 0, 0xFF, 7,   0, 0, uint8_t(a), 0, uint8_t(kRunning.size()),
        0, 0, 0, uint8_t(b), 0, uint8_t(kDigital.size()), 0, 0xFF, 0xFF};
    body.insert(body.end(), table.begin(), table.end());
    ASSERT_EQ(body.size(), h);
    Put(body, a, kRunning);
    Put(body, b, kDigital);

    auto res = ReadSoundFile(File(body));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->tracks.size(), 2u);  // the shared track stored once
    EXPECT_EQ(res->devices[0], (std::vector<int>{0}));
    EXPECT_EQ(res->devices[7], (std::vector<int>{0, 1}));
    ASSERT_TRUE(res->priority);
    EXPECT_EQ((*res->priority)[1], 9);
    // Running status is expanded in memory: every event has its status.
    EXPECT_EQ(res->tracks[0].bytes,
              (Bytes{0x00, 0x01, 0, 0x90, 60, 100, 10, 0x90, 62, 100, 10, 0x90, 64, 100, 0xF8, 5, 0xFC}));
    EXPECT_EQ(res->tracks[1].bytes, kDigital);
    EXPECT_EQ(WriteSoundFile(*res), File(body));
}

TEST(SoundResourceTest, TableLengthAndFirstTrack) {
    SoundResource one;
    one.tracks.push_back({false, {0, 1, 0, 0xFC}});
    one.devices[3] = {0};
    EXPECT_EQ(TableLength(one), 9);
    EXPECT_EQ(TrackBase(one), 36);
    Bytes f = WriteSoundFile(one);
    ASSERT_EQ(f.size(), 2u + 36 + 4);
    EXPECT_EQ(Bytes(f.begin() + 2, f.begin() + 11), (Bytes{3, 0, 0, 36, 0, 4, 0, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(f.begin() + 11, f.begin() + 38), Bytes(27, 0));

    // H = 39 with the priority block: the tracks start at 40, after one zero.
    SoundResource big = one;
    big.priority = std::array<uint8_t, 8>{0xF0, 1, 0, 0, 0, 0, 0, 0};
    big.devices[3] = {0};
    big.tracks.push_back({false, {0, 1, 0, 0xFC}});
    big.tracks.push_back({false, {0, 1, 0, 0xFC}});
    big.devices[4] = {1, 2};  // 1 + 8 + 8 + 14 = 31 ... one more device of two tracks
    big.tracks.push_back({false, {0, 1, 0, 0xFC}});
    big.devices[5] = {3};  // + 8 = 39
    EXPECT_EQ(TableLength(big), 39);
    EXPECT_EQ(TrackBase(big), 40);
    Bytes g = WriteSoundFile(big);
    EXPECT_EQ(g[2 + 38], 0xFF);
    EXPECT_EQ(g[2 + 39], 0);
    EXPECT_EQ(g[2 + 40], 0);  // the first track's header
    auto back = ReadSoundFile(g);
    ASSERT_TRUE(back);
    EXPECT_EQ(WriteSoundFile(*back), g);

    SoundResource none;
    none.tracks.push_back({false, {0, 1, 0, 0xFC}});
    EXPECT_FALSE(HasWriteableTracks(none));
    EXPECT_TRUE(WriteSoundFile(none).empty());
}

TEST(SoundResourceTest, StatusForcedAfterTheEventAtPositionEleven) {
    // The opening events as the interpreter reads them: program at 4,
    // volume at 8, pan at 11; the next event must carry its status (at
    // 13) although it repeats the controller status.
    SoundTrack t{false, {0, 1, 0, 0xC0, 5, 0, 0xB0, 7, 100, 0, 0xB0, 10, 64, 0, 0xB0, 1, 0, 0, 0xB0, 2, 0, 0, 0xFC}};
    EXPECT_EQ(WriteTrack(t), (Bytes{0, 1, 0, 0xC0, 5, 0, 0xB0, 7, 100, 0, 10, 64, 0, 0xB0, 1, 0, 0, 2, 0, 0, 0xFC}));
}

TEST(SoundResourceTest, RefusesDamagedFiles) {
    auto with = [](Bytes table, size_t at, const Bytes &track) {
        Bytes b = Body(std::move(table), at);
        Put(b, at, track);
        return b;
    };
    const Bytes entry36 = {0, 0, 36, 0, uint8_t(kRunning.size()), 0};
    auto oneTrack = [&](uint8_t device, Bytes track, uint16_t offset = 36, int length = -1) {
        uint16_t len = uint16_t(length < 0 ? track.size() : size_t(length));
        return with({device, 0, 0, uint8_t(offset), uint8_t(offset >> 8), uint8_t(len), uint8_t(len >> 8), 0xFF, 0xFF},
                    offset, track);
    };
    struct Case {
        const char *what;
        Bytes file;
    };
    std::vector<Case> cases = {
        {"wrong type", Bytes{0x81, 0, 0xFF}},
        {"empty", Bytes{0x84}},
        {"table without its end", File({0, 0, 0, 36, 0})},
        {"device 26", File(oneTrack(26, kRunning))},
        {"track past the file", File(oneTrack(0, kRunning, 36, int(kRunning.size()) + 1))},
        {"track inside the table", File(oneTrack(0, kRunning, 4))},
        {"no end mark within the length", File(oneTrack(0, kRunning, 36, int(kRunning.size()) - 1))},
        {"a data byte first", File(oneTrack(0, {0, 1, 0, 60, 100, 0, 0xFC}))},
        {"system exclusive", File(oneTrack(0, {0, 1, 0, 0xF0, 1, 0xF7, 0, 0xFC}))},
        {"data byte with its top bit", File(oneTrack(0, {0, 1, 0, 0x90, 0x90, 1, 0, 0xFC}))},
        {"one offset, two lengths",
         File(with({0, 0, 0, 36, 0, 15, 0, 0xFF, 1, 0, 0, 36, 0, 14, 0, 0xFF, 0xFF}, 36, kRunning))},
        {"overlapping tracks", File(with({0, 0, 0, 36, 0, 15, 0, 0, 0, 40, 0, 11, 0, 0xFF, 0xFF}, 36, kRunning))},
        {"a device twice", File(with({0, 0, 0, 36, 0, 15, 0, 0xFF, 0, 0xFF, 0xFF}, 36, kRunning))},
    };
    // 33 tracks for one device.
    Bytes many = {0};
    for (int i = 0; i < 33; ++i) many.insert(many.end(), entry36.begin(), entry36.end());
    many.insert(many.end(), {0xFF, 0xFF});
    cases.push_back({"33 tracks for a device", File(many)});
    for (const auto &c : cases) EXPECT_FALSE(ReadSoundFile(c.file)) << c.what;
    // The well-formed one of the same shape reads.
    EXPECT_TRUE(ReadSoundFile(File(oneTrack(0, kRunning))));
}

TEST(SoundResourceTest, EditsKeepReferencesRight) {
    SoundResource r;
    for (int i = 0; i < 3; ++i) r.tracks.push_back({false, {0, uint8_t(i), 0, 0xFC}});
    r.devices[0] = {0, 2};
    r.devices[7] = {2};
    EXPECT_TRUE(ToggleTrack(r, 7, 1));
    EXPECT_EQ(r.devices[7], (std::vector<int>{1, 2}));
    EXPECT_TRUE(ToggleTrack(r, 7, 2));
    EXPECT_EQ(r.devices[7], (std::vector<int>{1}));
    EXPECT_FALSE(ToggleTrack(r, 26, 0));
    EXPECT_FALSE(ToggleTrack(r, 0, 3));
    EXPECT_TRUE(DeleteTrack(r, 1));
    EXPECT_EQ(r.devices[0], (std::vector<int>{0, 1}));
    EXPECT_TRUE(r.devices[7].empty());
    auto back = ReadSoundFile(WriteSoundFile(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tracks[1].bytes, (Bytes{0, 2, 0, 0xFC}));
}

// A resource read and written again plays in the interpreter exactly as
// the one it came from.
TEST(SoundResourceTest, WrittenResourcePlaysInTheInterpreter) {
    using namespace qel::interp::sound;
    namespace fs = qel::formats::sound;
    qel::test::TrackSpec control, music;
    control.channel = 15;
    control.events = {0xCF, 7, 1, 0xFC};
    control.firstDelta = 30;
    music.events = {0x90, 69, 127, 10, 72, 127, 20, 0x80, 69, 0, 0, 72, 0, 0, 0xFC};
    Bytes body = qel::test::BuildSound({{fs::kDeviceTandy, {control, music}}});
    auto res = ReadSoundBody(body);
    ASSERT_TRUE(res);
    Bytes written = WriteSoundFile(*res);
    ASSERT_FALSE(written.empty());
    EXPECT_LT(written.size(), body.size() + 2);  // running status compressed again
    Bytes writtenBody(written.begin() + 2, written.end());

    auto play = [](const Bytes &sound) {
        qel::test::SoundObjectRig r;
        r.host.resources[{qel::formats::RES_SOUND, 1}] = sound;
        TandyDriver tandy;
        qel::mixer::Mixer mixer(qel::mixer::NullSink());
        r.Start(tandy);
        mixer.Add(&tandy);
        uint16_t obj = r.Object(0x800, 1);
        r.Do({int16_t(SoundOp::Play), int16_t(obj), 0});
        std::vector<int16_t> all, tick;
        std::vector<uint16_t> signals;
        for (int t = 0; t < 60; ++t) {
            r.server.Tick();
            mixer.Render(qel::mixer::kFramesPerTick, tick);
            all.insert(all.end(), tick.begin(), tick.end());
            r.Do({int16_t(SoundOp::UpdateCues), int16_t(obj)});
            signals.push_back(r.Get(obj, kSelSignal));
        }
        mixer.Remove(&tandy);
        return std::make_pair(all, signals);
    };
    auto original = play(body);
    auto again = play(writtenBody);
    int loud = 0;
    for (int16_t s : original.first) loud += s != 0;
    EXPECT_GT(loud, 1000);  // it sounds
    EXPECT_EQ(again.first, original.first);
    EXPECT_EQ(again.second, original.second);
}

class TunmerRun : public DosFolder {
protected:
    int Run(std::vector<const char *> args) {
        args.insert(args.begin(), "TUNMER");
        args.push_back(nullptr);
        return TunmerMain(int(args.size()) - 1, const_cast<char **>(args.data()));
    }
};

TEST_F(TunmerRun, EditsTheDeviceTableAndSaves) {
    SoundResource r;
    for (int i = 0; i < 2; ++i) r.tracks.push_back({false, {0, uint8_t(i), 0, 0xFC}});
    r.devices[0] = {0};
    r.devices[3] = {1};
    auto bytes = WriteSoundFile(r);
    Make("A.SND", std::string(bytes.begin(), bytes.end()));
    Make("JUNK.SND", "junk");
    EXPECT_EQ(Run({"A.SND"}), 0);
    EXPECT_EQ(Run({"A.SND", "toggle", "7", "1", "delete", "0", "save", "B.SND"}), 0);
    Bytes b;
    ASSERT_EQ(dos::ReadWholeFile("B.SND", b), dos::Err::None);
    auto back = ReadSoundFile(b);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tracks.size(), 1u);
    EXPECT_EQ(back->devices[7], (std::vector<int>{0}));
    EXPECT_EQ(back->devices[3], (std::vector<int>{0}));
    EXPECT_TRUE(back->devices[0].empty());

    // Failures exit 1 and write nothing.
    struct Case {
        std::vector<const char *> args;
    };
    for (const auto &c : std::vector<Case>{{{}},
                                           {{"NONE.SND"}},
                                           {{"JUNK.SND", "save", "C.SND"}},
                                           {{"A.SND", "delete", "0", "delete", "0", "save", "C.SND"}},  // no track left
                                           {{"A.SND", "toggle", "26", "0", "save", "C.SND"}},
                                           {{"A.SND", "frob"}}})
        EXPECT_EQ(Run(c.args), 1);
    EXPECT_FALSE(dos::IsPlainFile("C.SND"));
}

}  // namespace
}  // namespace qel::soundtools
