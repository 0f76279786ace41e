// The scripts' sound objects through DoSound, over the real server and
// the recording driver: the life of a sound, a resource shared by two
// objects, the queries and clamps, samples against MIDI sounds, and the
// end and restore of every sound.
#include "objects/objects.h"

#include <gtest/gtest.h>

#include "fixtures/sound_fixture.h"
#include "fixtures/sound_rig.h"

namespace qel::interp::sound {
namespace {

using qel::test::BuildSound;
using qel::test::RecordingSoundDriver;
using qel::test::SoundObjectRig;
using qel::test::TrackSpec;
using Fn = DriverFn;
using Op = SoundOp;

// The driver reports this device and BuildSound files the tracks under it. The two must match,
// because a device with no entry in the resource plays nothing and ends on its first tick.
constexpr uint8_t kDev = 7;
constexpr int16_t I(Op op) { return int16_t(op); }

// Each event is followed by the delta to the next one. The control track on channel 15 raises cue
// 9 at tick 0 and ends at tick 30. The music track holds note 69 until tick 60, so the sound as a
// whole lasts 60 ticks.
std::vector<uint8_t> CueThenEnd() {
    TrackSpec control, music;
    control.channel = 15;
    control.events = {0xCF, 9, 30, 0xFC};
    music.events = {0x90, 69, 100, 60, 0x80, 69, 0, 0, 0xFC};
    return BuildSound({{kDev, {control, music}}});
}

// The base is constructed before the driver member, so the driver can be handed to Start only in
// the constructor's body, once its device is set.
struct Rig : SoundObjectRig {
    RecordingSoundDriver driver;
    Rig() {
        driver.device = kDev;
        Start(driver);
    }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) server.Tick();
    }
};

TEST(SoundObjectsTest, LifeOfASound) {
    Rig r;
    r.host.resources[{formats::RES_SOUND, 5}] = CueThenEnd();
    uint16_t obj = r.Object(0x800, 5);
    r.Do({I(Op::Init), int16_t(obj)});
    uint16_t node = r.Get(obj, kSelNode);
    ASSERT_NE(node, 0);
    r.Do({I(Op::Play), int16_t(obj), 0});
    EXPECT_NE(r.Get(obj, kSelHandle), 0);
    // The cue lies at tick 0, but no tick has run yet, so the signal is still 0.
    EXPECT_EQ(r.Get(obj, kSelSignal), 0);
    // Locked gives 1 while the resource is locked, 0 once it is unlocked again and -1 if it was
    // never locked.
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 5), 1);
    r.Run(1);
    // The tick raises the cue in the server's node; UpdateCues carries it over to the object,
    // where the script reads it.
    r.Do({I(Op::UpdateCues), int16_t(obj)});
    EXPECT_EQ(r.Get(obj, kSelSignal), 9);  // the cue
    // This makes 31 ticks: the control track is over, but the music runs to 60, so the sound has
    // not ended. At 60 ticks a second the seconds property is still 0.
    r.Run(30);
    r.Do({I(Op::UpdateCues), int16_t(obj)});
    EXPECT_EQ(r.Get(obj, kSelSignal), 9);  // not read again: the script keeps what it saw
    EXPECT_EQ(r.Get(obj, kSelSec), 0);
    // 71 ticks in all, past the music's end at 60.
    r.Run(40);
    r.Do({I(Op::UpdateCues), int16_t(obj)});
    EXPECT_EQ(r.Get(obj, kSelSignal), 0xFFFF);  // the end
    EXPECT_EQ(r.Get(obj, kSelHandle), 0);
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 5), 0);
    r.Do({I(Op::Kill), int16_t(obj)});
    EXPECT_EQ(r.Get(obj, kSelNode), 0);
    EXPECT_EQ(r.mem.livePtrs(), 1u);  // only the sound list's head is left
}

// Both objects play from one loaded block, so they hold the same handle. The first Stop must leave
// it locked and critical, or the other sound would lose the data it is still reading.
TEST(SoundObjectsTest, SharedResourceStaysLockedUntilTheLastStops) {
    Rig r;
    r.host.resources[{formats::RES_SOUND, 7}] = CueThenEnd();
    uint16_t a = r.Object(0x800, 7), b = r.Object(0x900, 7);
    r.Do({I(Op::Play), int16_t(a), 0});
    r.Do({I(Op::Play), int16_t(b), 0});
    // Read while the sound plays: the handle property goes back to 0 when a sound is over, and the
    // host's critical set is looked up by handle.
    const uint16_t h = r.Get(a, kSelHandle);
    EXPECT_EQ(h, r.Get(b, kSelHandle));
    r.Do({I(Op::Stop), int16_t(a)});
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 7), 1);
    EXPECT_TRUE(r.host.critical.count(h));
    r.Do({I(Op::Stop), int16_t(b)});
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 7), 0);
    EXPECT_FALSE(r.host.critical.count(h));
    EXPECT_EQ(r.Get(b, kSelSignal), 0xFFFF);
}

// An operation given without an argument is a query. Each case first sets a value, then asks for
// it and checks that the driver saw exactly one more call and kept its state.
TEST(SoundObjectsTest, QueriesAnswerWithoutChanging) {
    Rig r;
    struct Case {
        Op op;
        uint16_t set, want;
    } cases[] = {{Op::MasterVol, 9, 9}, {Op::SoundOn, 0, 0}, {Op::SetReverb, 3, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.op));
        r.Do({I(c.op), int16_t(c.set)});
        size_t calls = r.driver.calls.size();
        uint16_t before = c.op == Op::SetReverb ? r.server.reverbDefault() : 0;
        // A reverb query answers with the driver's current reverb, not the server's default. The
        // two are kept apart, so the driver's value is what counts here.
        EXPECT_EQ(r.Do({I(c.op)}), c.op == Op::SetReverb ? r.driver.reverb : c.want);
        if (c.op == Op::SetReverb) {
            EXPECT_EQ(r.server.reverbDefault(), before);
        }
        if (c.op == Op::MasterVol) {
            EXPECT_EQ(r.driver.volume, c.want);
        }
        if (c.op == Op::SoundOn) {
            EXPECT_EQ(r.driver.on, c.want);
        }
        EXPECT_EQ(r.driver.calls.size(), calls + 1);  // one query, nothing set
    }
    EXPECT_EQ(r.Do({I(Op::NumVoices)}), 16);
    EXPECT_EQ(r.Do({I(Op::NumDacs)}), 0);
    // 0x5555 is what the accumulator holds when an operation writes no answer, so any other value
    // would show that one was written.
    EXPECT_EQ(r.Do({2}), 0x5555);  // nothing, the accumulator stays
    EXPECT_EQ(r.Do({21}), 0x5555);
}

TEST(SoundObjectsTest, MidiSendChannelsAndClamps) {
    Rig r;
    TrackSpec t;
    t.channel = 0;
    // After one controller event the track waits 0xF8 0xF8 0, which is 480 ticks, so the sound is
    // still playing for every case below.
    t.events = {0xB0, 1, 0, 0xF8, 0xF8, 0, 0xFC};
    TrackSpec t5 = t;
    // Channels are placed from output 15 downwards: the track on channel 0 gets 15 and this one
    // gets 14. The expected calls below name those outputs.
    t5.channel = 14;
    r.host.resources[{formats::RES_SOUND, 3}] = BuildSound({{kDev, {t, t5}}});
    uint16_t obj = r.Object(0x800, 3);
    r.Do({I(Op::Play), int16_t(obj), 0});
    // Scripts count channels from 1, so 1 to 15 become 0 to 14 and the rest are dropped. A bend is
    // clamped to -8192..8191 and then moved up by 8192: 10000 gives 16383 and -9000 gives 0.
    struct Case {
        const char *what;
        int16_t channel, command, a, b;
        std::vector<RecordingSoundDriver::Call> want;  // ticks 0, output channel as placed
    } cases[] = {
        {"bend 10000 is 8191 + 8192", 1, 0xE0, 10000, 0, {{0, Fn::PitchBend, 15, 16383, -1}}},
        {"bend -9000 is -8192 + 8192", 1, 0xE0, -9000, 0, {{0, Fn::PitchBend, 15, 0, -1}}},
        {"channel 1 is MIDI channel 0", 1, 0x90, 60, 90, {{0, Fn::NoteOn, 15, 60, 90}}},
        {"channel 15 is MIDI channel 14", 15, 0x90, 61, 90, {{0, Fn::NoteOn, 14, 61, 90}}},
        {"data above 127 clamped", 1, 0x90, 300, 200, {{0, Fn::NoteOn, 15, 127, 127}}},
        {"below 0 clamped", 1, 0xB0, 10, -5, {{0, Fn::Controller, 15, 10, 0}}},
        {"channel 0 ignored", 0, 0x90, 60, 90, {}},
        {"channel 16 ignored", 16, 0x90, 60, 90, {}},
        {"channel 300 ignored", 300, 0x90, 60, 90, {}},
        {"other commands ignored", 1, 0xA0, 60, 90, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the calls of Play and of earlier cases would be compared too. With it, an
        // empty list proves that a message was ignored.
        r.driver.calls.clear();
        r.Do({I(Op::MidiSend), int16_t(obj), c.channel, c.command, c.a, c.b});
        EXPECT_EQ(r.driver.calls, c.want);
    }
    // Volumes: SetSndVol clamps to 127; a fade target above 127 too.
    r.Do({I(Op::SetVol), int16_t(obj), 400});
    EXPECT_EQ(r.Get(obj, kSelVol), 127);
    r.Do({I(Op::SetVol), int16_t(obj), 40});
    EXPECT_EQ(r.Get(obj, kSelVol), 40);
    // The server's target byte uses 0x80 as the stop flag, so the target has to be clamped to 127
    // first. Merely cut to a byte, 300 would become 44. A step of 127 gets from 40 to 127 at once.
    r.Do({I(Op::Fade), int16_t(obj), 300, 0, 127, 0});
    r.Run(2);
    NodeView n(r.mem.Near(r.Get(obj, kSelNode), node::kSize));
    EXPECT_EQ(n.B(node::kVolume), 127);
    EXPECT_TRUE(r.server.InPlayList(r.Get(obj, kSelNode)));  // not taken as the stop bit
}

// Play takes the resource's priority unless the fixed flag is set. SetPri with a value sets that
// flag; with -1 it clears the flag and leaves the priority property alone until the next Play.
TEST(SoundObjectsTest, PriorityAndLoopSettings) {
    Rig r;
    // A resource with a priority block (priority 33).
    r.host.resources[{formats::RES_SOUND, 4}] =
        BuildSound({{kDev,
                     {TrackSpec{15, 1, 0, 127, 64, 0, {0xCF, 9, 30, 0xFC}},
                      TrackSpec{0, 1, 0, 127, 64, 0, {0x90, 69, 100, 60, 0xFC}}}}},
                   33);
    uint16_t obj = r.Object(0x800, 4, 10);
    r.Do({I(Op::Play), int16_t(obj), 0});
    EXPECT_EQ(r.Get(obj, kSelPriority), 33);  // the resource's priority
    // The script sets its priority property and fixes it.
    r.objects.Set(obj, kSelPriority, 50);
    r.Do({I(Op::SetPri), int16_t(obj), 50});
    EXPECT_EQ(r.Get(obj, kSelFlags) & kFixedPriorityFlag, kFixedPriorityFlag);
    r.Do({I(Op::Play), int16_t(obj), 0});
    EXPECT_EQ(r.Get(obj, kSelPriority), 50);  // fixed by the script
    r.Do({I(Op::SetPri), int16_t(obj), -1});
    EXPECT_EQ(r.Get(obj, kSelFlags) & kFixedPriorityFlag, 0);
    EXPECT_EQ(r.Get(obj, kSelPriority), 50);  // kept until the next play
    r.Do({I(Op::Play), int16_t(obj), 0});
    EXPECT_EQ(r.Get(obj, kSelPriority), 33);

    // Only -1 loops, and it reads back as 0xFFFF because properties are unsigned words. Every
    // other count tried, even 0 and 5, is stored as 1 and plays once.
    struct Case {
        int16_t loop;
        uint16_t selector;
        bool loops;
    } loops[] = {{-1, 0xFFFF, true}, {1, 1, false}, {0, 1, false}, {5, 1, false}};
    for (const auto &c : loops) {
        r.Do({I(Op::SetLoop), int16_t(obj), c.loop});
        EXPECT_EQ(r.Get(obj, kSelLoop), c.selector) << c.loop;
        NodeView n(r.mem.Near(r.Get(obj, kSelNode), node::kSize));
        EXPECT_EQ(n.B(node::kLoop), c.loops ? 1 : 0) << c.loop;
    }
    // The last case left looping off. The music lasts 60 ticks, so 300 ticks would be far past the
    // end if the sound did not loop.
    r.Do({I(Op::SetLoop), int16_t(obj), -1});
    r.Run(300);
    r.Do({I(Op::UpdateCues), int16_t(obj)});
    EXPECT_NE(r.Get(obj, kSelSignal), 0xFFFF);  // looping for ever
}

TEST(SoundObjectsTest, SamplesGoToDigitalAudio) {
    {
        // An audio resource of the number and digital audio: a sample.
        Rig r;
        r.host.audio = true;
        // A MIDI sound of the same number exists as well, which shows that the sample is preferred
        // when digital audio is present.
        r.host.resources[{formats::RES_SOUND, 8}] = CueThenEnd();
        r.host.resources[{formats::RES_AUDIO, 8}] = {1, 2, 3};
        uint16_t obj = r.Object(0x800, 8);
        r.Do({I(Op::Play), int16_t(obj), 0});
        EXPECT_EQ(r.host.audioCalls, (std::vector<std::pair<char, uint16_t>>{{'p', 8}}));
        // A sample has no loaded block, so this marker stands in the handle property instead.
        EXPECT_EQ(r.Get(obj, kSelHandle), node::kSampleNotLoaded);
        EXPECT_FALSE(r.server.InPlayList(r.Get(obj, kSelNode)));
        // The server never ticks a sample, as it is not in the play list. Its end is noticed when
        // UpdateCues finds the audio location at -1.
        r.host.audioLoc = -1;
        r.Do({I(Op::UpdateCues), int16_t(obj)});
        EXPECT_EQ(r.Get(obj, kSelSignal), 0xFFFF);
        EXPECT_EQ(r.host.audioCalls.back(), (std::pair<char, uint16_t>{'s', 8}));
    }
    {
        // The audio resource only, no digital audio: the sound ends at once.
        Rig r;
        r.host.resources[{formats::RES_AUDIO, 8}] = {1, 2, 3};
        uint16_t obj = r.Object(0x800, 8);
        r.Do({I(Op::Play), int16_t(obj), 0});
        // The signal is set by Play itself, with no tick or UpdateCues in between.
        EXPECT_EQ(r.Get(obj, kSelSignal), 0xFFFF);
        EXPECT_TRUE(r.host.audioCalls.empty());
        EXPECT_TRUE(r.driver.Of(Fn::NoteOn).empty());
    }
}

TEST(SoundObjectsTest, KillAllThenRestoreReplaysSilently) {
    Rig r;
    TrackSpec t;
    t.events = {0x90, 60, 100, 10, 0xC0, 20, 10, 0x90, 62, 100, 0xF8, 0xF8, 0, 0xFC};
    r.host.resources[{formats::RES_SOUND, 2}] = BuildSound({{kDev, {t}}});
    uint16_t obj = r.Object(0x800, 2);
    r.Do({I(Op::Play), int16_t(obj), 0});
    // By tick 25 the program change at 10 and the second note at 20 have passed, so program 20 is
    // set and note 62 is sounding.
    r.Run(25);
    // Node and list are heap offsets, so they are valid again once the saved bytes are copied
    // back.
    const uint16_t node = r.Get(obj, kSelNode);
    const uint16_t list = r.sounds.soundList();
    // The heap as a save would keep it.
    std::vector<uint8_t> heap(r.mem.Near(0, 0xFFFF), r.mem.Near(0, 0xFFFF) + 0xFFFF);
    r.sounds.KillAllSounds(r.objects);
    EXPECT_FALSE(r.server.InPlayList(node));
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 2), 0);
    // The heap comes back; the resource is loaded anew.
    std::copy(heap.begin(), heap.end(), r.mem.Near(0, 0xFFFF));
    // Forgetting the loaded blocks forces the restore to load the resource again and give the node
    // a new handle, since the one in the saved heap is stale.
    r.host.loaded.clear();
    r.driver.calls.clear();
    // The restore finds its sounds through the list head, so the head must be set first.
    r.sounds.SetSoundList(list);
    r.sounds.RestoreAllSounds(r.objects);
    EXPECT_TRUE(r.server.InPlayList(node));
    auto ons = r.driver.Of(Fn::NoteOn);
    EXPECT_TRUE(ons.empty());
    auto programs = r.driver.Of(Fn::Program);
    ASSERT_FALSE(programs.empty());
    EXPECT_EQ(programs.back().a, 20);  // the program at tick 25
    // Controller 78 tells the driver which note is sounding. It must be 62, the note at tick 20,
    // although no NoteOn was sent.
    auto sounding = r.driver.Controllers(78);
    ASSERT_FALSE(sounding.empty());
    EXPECT_EQ(sounding.back().b, 62);
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 2), 1);
    EXPECT_NE(r.Get(obj, kSelHandle), 0);
}

TEST(SoundObjectsTest, ARestartForgetsEverySound) {
    Rig r;
    r.host.resources[{formats::RES_SOUND, 2}] = CueThenEnd();
    r.host.resources[{formats::RES_SOUND, 3}] = CueThenEnd();
    uint16_t a = r.Object(0x800, 2), b = r.Object(0x900, 3);
    r.Do({I(Op::Play), int16_t(a), 0});
    // This sound is in the list but holds no lock, so ForgetAll has to tell it from the playing
    // one and must not unlock its resource.
    r.Do({I(Op::Init), int16_t(b)});  // initialised, not playing
    const uint16_t h = r.Get(a, kSelHandle);
    r.driver.calls.clear();
    r.sounds.ForgetAll();
    EXPECT_EQ(r.server.Playing(0), 0);
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 2), 0);
    EXPECT_FALSE(r.host.critical.count(h));
    EXPECT_EQ(r.host.Locked(formats::RES_SOUND, 3), -1);  // never locked, left alone
    // The freed channel was silenced.
    EXPECT_FALSE(r.driver.Controllers(123).empty());
    // The head is two words, and both are 0 when the list is empty.
    NodeView head(r.mem.Near(r.sounds.soundList(), 4));
    EXPECT_EQ(head.W(0), 0);
    EXPECT_EQ(head.W(2), 0);
    // A new sound after it plays as ever.
    uint16_t c = r.Object(0xA00, 2);
    // Resource 2 was unlocked by ForgetAll, so playing it again also checks that it can be taken
    // up afresh.
    r.Do({I(Op::Play), int16_t(c), 0});
    EXPECT_TRUE(r.server.InPlayList(r.Get(c, kSelNode)));
}

}  // namespace
}  // namespace qel::interp::sound
