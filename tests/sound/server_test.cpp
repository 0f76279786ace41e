// The MIDI sound server with the recording driver: timing of deltas,
// loops and hold points, cues, the header rewrite, channel allocation,
// fades and volumes, bounded reads of damaged resources, and the silent
// replay of a restore.
#include "server/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "fixtures/sound_fixture.h"
#include "links/test_memory.h"

namespace qel::interp::sound {
namespace {

using qel::test::BuildSound;
using qel::test::DeviceSpec;
using qel::test::RecordingSoundDriver;
using qel::test::TrackSpec;
using Fn = DriverFn;

constexpr uint8_t kDev = 7;

struct Rig {
    SimpleMemory mem;
    RecordingSoundDriver driver;
    SoundServer server{mem};

    explicit Rig(uint8_t voices = 16, uint8_t low = 0, uint8_t high = 15, uint8_t rhythm = kFree) {
        driver.voices = voices;
        driver.device = kDev;
        driver.low = low;
        driver.high = high;
        driver.rhythm = rhythm;
        server.PatchReq(driver);
        server.Init({});
        server.ProcessSounds(true);
    }
    // A node over a copy of `data`, with priority, volume 127 and loop.
    uint16_t Node(const std::vector<uint8_t> &data, uint8_t priority = 0, bool loop = false) {
        uint16_t h = mem.NewHandle(uint32_t(data.size()));
        auto span = mem.HandleData(h);
        std::copy(data.begin(), data.end(), span.begin());
        uint16_t n = mem.NewPtr(node::kSize);
        NodeView v(mem.Near(n, node::kSize));
        v.SetW(node::kData, h);
        v.SetB(node::kPriority, priority);
        v.SetB(node::kVolume, 127);
        v.SetB(node::kLoop, loop ? 1 : 0);
        return n;
    }
    NodeView View(uint16_t n) { return NodeView(mem.Near(n, node::kSize)); }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) server.Tick();
    }
    std::vector<uint32_t> NoteOnTicks() {
        std::vector<uint32_t> r;
        for (const auto &c : driver.Of(Fn::NoteOn)) r.push_back(c.tick);
        return r;
    }
};

std::vector<uint8_t> OneTrack(std::vector<uint8_t> events, uint8_t channel = 0, uint8_t firstDelta = 0) {
    TrackSpec t;
    t.channel = channel;
    t.firstDelta = firstDelta;
    t.events = std::move(events);
    return BuildSound({{kDev, {t}}});
}

TEST(SoundServerTest, DeltasPlaceEachEventOnItsTick) {
    struct Case {
        const char *what;
        std::vector<uint8_t> events;
        uint8_t firstDelta;
        std::vector<uint32_t> noteOns;  // ticks (service calls before them)
    } cases[] = {
        {"first event on the first tick", {0x90, 60, 100, 0, 0xFC}, 0, {0}},
        {"a first delta of 5", {0x90, 60, 100, 0, 0xFC}, 5, {5}},
        {"delta 10 between notes", {0x90, 60, 100, 10, 0x90, 62, 100, 0, 0xFC}, 0, {0, 10}},
        {"0xF8 then 10 is 250 ticks", {0x90, 60, 100, 0xF8, 10, 0x90, 62, 100, 0, 0xFC}, 0, {0, 250}},
        {"0xF8 0xF8 0 is 480 ticks", {0x90, 60, 100, 0xF8, 0xF8, 0, 0x90, 62, 100, 0, 0xFC}, 0, {0, 480}},
        {"running status", {0x90, 60, 100, 3, 62, 100, 3, 64, 100, 0, 0xFC}, 0, {0, 3, 6}},
        {"delta 0 keeps the tick", {0x90, 60, 100, 0, 0x90, 64, 100, 0, 0xFC}, 0, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        uint16_t n = r.Node(OneTrack(c.events, 0, c.firstDelta));
        r.server.PlaySound(n, false);
        r.Run(600);
        EXPECT_EQ(r.NoteOnTicks(), c.noteOns);
        EXPECT_EQ(r.View(n).B(node::kSignal), node::kSignalEnded);
        EXPECT_FALSE(r.server.InPlayList(n));
    }
}

TEST(SoundServerTest, CuesLoopsAndHoldPoints) {
    // Control track: cue 5 at once, the loop point after 2 ticks, a hold
    // marker (value 1) 10 ticks later, then 10 more ticks to the end. The
    // music track plays a note on every 4 ticks.
    TrackSpec control;
    control.channel = 15;
    control.events = {0xCF, 5, 2, 0xCF, 127, 10, 0xBF, 82, 1, 10, 0xFC};
    TrackSpec music;
    music.events = {0x90, 60, 100, 4, 62, 100, 4, 64, 100, 4, 65, 100, 4, 67, 100, 4, 69, 100, 0, 0xFC};
    auto data = BuildSound({{kDev, {control, music}}});

    {
        Rig r;
        uint16_t n = r.Node(data);
        r.server.PlaySound(n, false);
        r.Run(1);
        EXPECT_EQ(r.server.GetSignalRset(n), 5);
        EXPECT_EQ(r.server.GetSignal(n), 0);
        r.Run(40);
        // Without a hold point the sound runs to its end once.
        EXPECT_EQ(r.NoteOnTicks(), (std::vector<uint32_t>{0, 4, 8, 12, 16, 20}));
        EXPECT_EQ(r.server.GetSignal(n), node::kSignalEnded);
    }
    {
        Rig r;
        uint16_t n = r.Node(data);
        r.server.PlaySound(n, false);
        r.server.HoldSound(n, 1);
        r.Run(40);
        // The hold marker at tick 12 stops every track before the music's
        // note of that tick and sends the sound back to the loop point of
        // tick 2; the music track, read after the control track, was
        // copied there as it stood before that tick, so its next note comes
        // 3 ticks after the jump, at 15, and then every 4 ticks again, until the
        // marker at 22 jumps back once more.
        EXPECT_TRUE(r.server.InPlayList(n));
        std::vector<uint32_t> ticks = r.NoteOnTicks();
        ASSERT_GE(ticks.size(), 6u);
        EXPECT_EQ(std::vector<uint32_t>(ticks.begin(), ticks.begin() + 6),
                  (std::vector<uint32_t>{0, 4, 8, 15, 19, 25}));
        EXPECT_LT(r.View(n).W(node::kTicks), 14);
        // Clearing the hold lets it run to its end.
        r.server.HoldSound(n, 0);
        r.Run(40);
        EXPECT_FALSE(r.server.InPlayList(n));
        EXPECT_EQ(r.server.GetSignal(n), node::kSignalEnded);
    }
    {
        // Loop set: the end goes back to the loop point, for ever.
        Rig r;
        uint16_t n = r.Node(data, 0, true);
        r.server.PlaySound(n, false);
        r.Run(200);
        EXPECT_TRUE(r.server.InPlayList(n));
        EXPECT_GT(r.NoteOnTicks().size(), 20u);
    }
}

TEST(SoundServerTest, CueCountsAndSmpte) {
    TrackSpec control;
    control.channel = 15;
    // A cue count, 16 long deltas (3,840 ticks), another cue count, the end.
    control.events = {0xBF, 96, 0};
    control.events.insert(control.events.end(), 16, 0xF8);
    control.events.insert(control.events.end(), {0, 0xBF, 96, 0, 0, 0xFC});
    Rig r;
    uint16_t n = r.Node(BuildSound({{kDev, {control}}}));
    r.server.PlaySound(n, false);
    r.Run(1);
    EXPECT_EQ(r.server.GetDataInc(n), 1);
    r.Run(3600 + 2 * 60 + 7);
    ASSERT_TRUE(r.server.InPlayList(n));
    EXPECT_EQ(r.View(n).W(node::kTicks), 3728);
    Smpte s = r.server.GetSMPTE(n);
    EXPECT_EQ(s.minutes, 1);
    EXPECT_EQ(s.seconds, 2);
    EXPECT_EQ(s.frames, 4);  // tick 7 of the second, at 30 frames a second
}

TEST(SoundServerTest, HeaderRewriteTakesTheDriversDevice) {
    TrackSpec ours, theirs;
    ours.events = {0x90, 60, 100, 0, 0xFC};
    theirs.events = {0x90, 72, 100, 0, 0xFC};
    auto data = BuildSound({{3, {theirs}}, {kDev, {ours}}}, 40);
    Rig r;
    uint16_t n = r.Node(data);
    r.server.PlaySound(n, false);
    auto body = r.mem.HandleData(r.View(n).W(node::kData));
    EXPECT_EQ(body[32], 40);  // the resource's priority
    EXPECT_EQ(body[33], 0xFC);
    EXPECT_EQ(body[35], 0xFE);
    EXPECT_EQ(r.View(n).B(node::kPriority), 40);
    r.Run(3);
    ASSERT_EQ(r.driver.Of(Fn::NoteOn).size(), 1u);
    EXPECT_EQ(r.driver.Of(Fn::NoteOn)[0].a, 60);
    // A second play finds the marker and keeps the rewritten header.
    std::vector<uint8_t> once(body.begin(), body.end());
    r.server.PlaySound(n, false);
    EXPECT_TRUE(std::equal(once.begin(), once.end(), body.begin()));
    r.Run(3);
    EXPECT_EQ(r.driver.Of(Fn::NoteOn).size(), 2u);

    // A device without an entry plays nothing and ends on its first tick.
    Rig other;
    other.driver.device = 19;
    other.server.PatchReq(other.driver);
    uint16_t m = other.Node(data);
    other.server.PlaySound(m, false);
    other.Run(1);
    EXPECT_FALSE(other.server.InPlayList(m));
    EXPECT_TRUE(other.driver.Of(Fn::NoteOn).empty());
}

TEST(SoundServerTest, DamagedResourcesEndInsteadOfReadingPastTheBlock) {
    auto good = OneTrack({0x90, 60, 100, 0, 0x80, 60, 0, 0, 0xFC});
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"shorter than the header", {kDev, 0, 0, 40, 0}},
        {"device table runs past the block", std::vector<uint8_t>(40, kDev)},
        {"track offset past the block",
         [] {
             auto d = OneTrack({0x90, 60, 100, 0, 0xFC});
             d[3] = 0xF0;
             return d;
         }()},
        {"track offset inside the header",
         [] {
             auto d = OneTrack({0x90, 60, 100, 0, 0xFC});
             d[3] = 4;
             d[4] = 0;
             return d;
         }()},
        {"events cut off", std::vector<uint8_t>(good.begin(), good.end() - 6)},
        {"track cut off in its header", std::vector<uint8_t>(good.begin(), good.begin() + 46)},
        {"sysex without its end", OneTrack({0xF0, 1, 2, 3})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        uint16_t n = r.Node(c.data);
        r.server.PlaySound(n, false);
        r.Run(5);
        EXPECT_FALSE(r.server.InPlayList(n));
        EXPECT_EQ(r.View(n).B(node::kSignal), node::kSignalEnded);
    }
    // A sound whose block goes away while it plays ends.
    Rig r;
    uint16_t n = r.Node(OneTrack({0x90, 60, 100, 50, 0xFC}));
    r.server.PlaySound(n, false);
    r.Run(2);
    r.mem.DisposeHandle(r.View(n).W(node::kData));
    r.Run(1);
    EXPECT_FALSE(r.server.InPlayList(n));
}

TEST(SoundServerTest, SampleTrackInTheDeviceListIsFatal) {
    Rig r;
    TrackSpec t;
    t.channel = 0xFE;
    uint16_t n = r.Node(BuildSound({{kDev, {t}}}));
    try {
        r.server.PlaySound(n, false);
        FAIL() << "no panic";
    } catch (const InterpFault &f) {
        EXPECT_EQ(f.number, kPanicSampleTrack);
    }
}

TEST(SoundServerTest, ScaleVolume) {
    struct Case {
        uint8_t cv, sv, want;
    } cases[] = {{127, 127, 127}, {0, 0, 0},       {127, 0, 0},    {63, 127, 63},
                 {100, 64, 49},   {255, 255, 127}, {200, 127, 127}};
    for (const auto &c : cases) EXPECT_EQ(ScaleVolume(c.cv, c.sv), c.want) << int(c.cv) << " " << int(c.sv);
}

TEST(SoundServerTest, FadesEndExactlyAndSpreadTheirVolumeSends) {
    struct Case {
        uint8_t from, target, ticks, step;
        bool stop;
    } cases[] = {{127, 0, 2, 10, false}, {0, 127, 1, 25, false}, {127, 40, 0, 127, true}, {100, 0, 3, 7, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.from) << "->" << int(c.target));
        Rig r;
        // Three channels, so a fade step wants three volume sends.
        std::vector<TrackSpec> tracks(3);
        for (int i = 0; i < 3; ++i) {
            tracks[size_t(i)].channel = uint8_t(i);
            tracks[size_t(i)].events = {0x90, 60, 100, 0xF8, 0xF8, 0xF8, 0, 0xFC};
        }
        uint16_t n = r.Node(BuildSound({{kDev, tracks}}));
        r.View(n).SetB(node::kVolume, c.from);
        r.server.PlaySound(n, false);
        r.server.FadeSound(n, uint8_t(c.target | (c.stop ? 0x80 : 0)), c.ticks, c.step);
        size_t before = r.driver.Controllers(7).size();
        int steps = (std::abs(c.target - c.from) + c.step - 1) / c.step;
        r.Run(steps * (c.ticks + 1) + 4);
        EXPECT_EQ(r.View(n).B(node::kVolume), c.target);
        EXPECT_EQ(r.View(n).B(node::kSignal), c.stop ? node::kSignalEnded : node::kSignalFaded);
        EXPECT_EQ(r.server.InPlayList(n), !c.stop);
        std::map<uint32_t, int> perTick;
        auto sends = r.driver.Controllers(7);
        for (size_t i = before; i < sends.size(); ++i) ++perTick[sends[i].tick];
        for (auto [tick, count] : perTick) EXPECT_LE(count, 2) << "tick " << tick;
        if (!c.stop) {
            EXPECT_EQ(sends.back().b, ScaleVolume(127, c.target));
        }
    }
}

TEST(SoundServerTest, QueriesAndClamps) {
    Rig r;
    EXPECT_EQ(r.server.SetReverb(4), 0);
    EXPECT_EQ(r.server.SetReverb(11), 4);  // above 10: the default, unchanged
    EXPECT_EQ(r.server.reverbDefault(), 4);
    EXPECT_EQ(r.server.SetReverb(kQuery), r.driver.reverb);
    EXPECT_EQ(r.server.MasterVol(40), 15);  // above 15 becomes 15
    EXPECT_EQ(r.server.MasterVol(kQuery), 15);
    EXPECT_EQ(r.server.MasterVol(3), 3);
    // Script messages: channels past 14 are ignored, data bytes clamped.
    uint16_t n = r.Node(OneTrack({0x90, 60, 100, 0xF8, 0xF8, 0, 0xFC}));
    r.server.PlaySound(n, false);
    r.driver.calls.clear();
    r.server.SendNoteOn(n, 15, 60, 100);
    r.server.SendNoteOn(n, 255, 60, 100);
    EXPECT_TRUE(r.driver.calls.empty());
    r.server.SendContrlr(n, 0, 7, 200);
    ASSERT_EQ(r.driver.Controllers(7).size(), 1u);
    EXPECT_EQ(r.driver.Controllers(7)[0].b, 127);
    r.server.ChangeVol(n, 250);
    EXPECT_EQ(r.View(n).B(node::kVolume), 127);
}

// ----- channel allocation -----

struct Sound {
    uint8_t priority;
    std::vector<std::pair<uint8_t, uint8_t>> channels;  // (channel byte with flags, voices byte)
};

struct AllocCase {
    const char *what;
    uint8_t voices;
    uint8_t low, high;
    std::vector<Sound> sounds;  // played in this order
    // Output channel -> (index of the sound, its channel); absent = free.
    std::map<int, std::pair<int, int>> owners;
    uint8_t rhythm = kFree;  // the driver's rhythm channel
};

TEST(SoundServerTest, ChannelAllocation) {
    AllocCase cases[] = {
        {"placed from the top of the range", 16, 0, 15, {{10, {{0, 0x11}, {1, 0x11}}}}, {{15, {0, 0}}, {14, {0, 1}}}},
        {"two tracks on one channel share one output", 16, 0, 15, {{10, {{0, 0x11}, {0, 0x11}}}}, {{15, {0, 0}}}},
        {"a locked channel takes its own number", 16, 0, 15, {{10, {{0x23, 0x11}}}}, {{3, {0, 3}}}},
        {"a direct channel takes no output channel", 16, 0, 15, {{10, {{0x19, 0x11}, {1, 0x11}}}}, {{15, {0, 1}}}},
        {"a muted channel takes none", 16, 0, 15, {{10, {{0x40, 0x11}, {1, 0x11}}}}, {{15, {0, 1}}}},
        {"inside the driver's range",
         16,
         2,
         4,
         {{10, {{0, 0x11}, {1, 0x11}, {2, 0x11}, {3, 0x11}}}},
         {{4, {0, 0}}, {3, {0, 1}}, {2, {0, 2}}}},
        {"an essential channel evicts the highest rank",
         16,
         0,
         1,
         {{20, {{0, 0x11}, {1, 0x21}}}, {10, {{0, 0x01}}}},
         {{0, {0, 1}}, {1, {1, 0}}}},
        {"a non-essential one does not",
         16,
         0,
         1,
         {{20, {{0, 0x11}, {1, 0x21}}}, {10, {{0, 0x11}}}},
         {{1, {0, 0}}, {0, {0, 1}}}},
        {"voices: a non-essential channel is skipped",
         3,
         0,
         15,
         {{10, {{0, 0x12}, {1, 0x12}, {2, 0x11}}}},
         {{15, {0, 0}}, {14, {0, 2}}}},
        {"voices: an essential channel evicts for them",
         3,
         0,
         15,
         {{20, {{0, 0x12}}}, {10, {{0, 0x03}}}},
         {{15, {1, 0}}}},
        {"no room for an essential channel: its sound gives up",
         16,
         0,
         0,
         {{20, {{0, 0x01}}}, {10, {{0, 0x01}}}},
         {{0, {0, 0}}}},
        // A device with a rhythm channel: a sound's channel 9 plays there,
        // locked or not, and no other channel is given it, also when the
        // rhythm channel lies inside the range or the range is full.
        {"the rhythm part takes the rhythm channel",
         16,
         0,
         8,
         {{10, {{0, 0x11}, {9, 0x11}}}},
         {{8, {0, 0}}, {9, {0, 9}}},
         9},
        {"no other channel takes the rhythm channel",
         16,
         8,
         10,
         {{10, {{0, 0x11}, {1, 0x11}, {2, 0x11}}}},
         {{10, {0, 0}}, {8, {0, 1}}},
         9},
        {"the first sound's rhythm part keeps it",
         16,
         0,
         15,
         {{20, {{9, 0x11}}}, {10, {{9, 0x11}, {0, 0x11}}}},
         {{9, {0, 9}}, {15, {1, 0}}},
         9},
        {"an essential channel evicts another than the rhythm part",
         16,
         8,
         10,
         {{20, {{0, 0x11}, {9, 0x11}}}, {10, {{0, 0x01}, {1, 0x01}}}},
         {{8, {1, 0}}, {9, {0, 9}}, {10, {1, 1}}},
         9},
        {"without a rhythm channel channel 9 is placed like any", 16, 0, 8, {{10, {{9, 0x11}}}}, {{8, {0, 9}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r(c.voices, c.low, c.high, c.rhythm);
        std::vector<uint16_t> nodes;
        for (const auto &s : c.sounds) {
            std::vector<TrackSpec> tracks;
            for (auto [cb, v] : s.channels) {
                TrackSpec t;
                t.channel = cb;
                t.voices = v;
                t.events = {0xF8, 0xF8, 0, 0xFC};
                tracks.push_back(t);
            }
            nodes.push_back(r.Node(BuildSound({{kDev, tracks}}), s.priority));
            r.server.PlaySound(nodes.back(), false);
        }
        std::map<int, std::pair<int, int>> got;
        for (int o = 0; o < kOutputChannels; ++o) {
            uint8_t w = r.server.Owner(o);
            if (w == kFree) continue;
            uint16_t node = r.server.Playing(w >> 4);
            int idx = int(std::find(nodes.begin(), nodes.end(), node) - nodes.begin());
            got[o] = {idx, w & 0x0F};
        }
        EXPECT_EQ(got, c.owners);
    }
}

TEST(SoundServerTest, LockedChannelSwapsWithAnUnlockedOccupant) {
    Rig r;
    TrackSpec a, b;
    a.channel = 0;  // placed on 15
    a.voices = 0x11;
    a.events = {0xF8, 0xF8, 0, 0xFC};
    b = a;
    b.channel = 0x20 | 14;  // locked to 14
    uint16_t first = r.Node(BuildSound({{kDev, {a, a}}}), 20);
    TrackSpec a2 = a;
    a2.channel = 1;
    r.server.PlaySound(first, false);
    uint16_t filler = r.Node(BuildSound({{kDev, {a2}}}), 15);
    r.server.PlaySound(filler, false);  // takes 14
    ASSERT_EQ(r.server.Owner(14), 0x10 | 1);
    uint16_t locked = r.Node(BuildSound({{kDev, {b}}}), 10);
    r.server.PlaySound(locked, false);
    EXPECT_EQ(r.server.Owner(14), 0x20 | 14);  // its own number
    EXPECT_EQ(r.server.Owner(15), 0x00);       // the first sound stays
    EXPECT_EQ(r.server.Owner(13), 0x10 | 1);   // the occupant moved
}

TEST(SoundServerTest, PlayListOrderAndLimits) {
    Rig r;
    auto data = OneTrack({0xF8, 0xF8, 0, 0xFC});
    std::vector<uint16_t> nodes;
    for (int i = 0; i < 16; ++i) {
        nodes.push_back(r.Node(data, uint8_t(100 + i)));
        r.server.PlaySound(nodes.back(), false);
    }
    EXPECT_EQ(r.server.Playing(0), nodes[15]);  // higher priority first
    // A 17th with a priority below all does not start.
    uint16_t low = r.Node(data, 50);
    r.server.PlaySound(low, false);
    EXPECT_FALSE(r.server.InPlayList(low));
    EXPECT_EQ(r.View(low).B(node::kSignal), node::kSignalEnded);
    // One above the lowest goes in; the last falls off.
    uint16_t mid = r.Node(data, 105);
    r.server.PlaySound(mid, false);
    EXPECT_TRUE(r.server.InPlayList(mid));
    EXPECT_FALSE(r.server.InPlayList(nodes[0]));
    EXPECT_EQ(r.View(nodes[0]).B(node::kSignal), node::kSignalEnded);
    // Among equals the newest comes first.
    EXPECT_EQ(r.server.Playing(10), mid);
    // ChangePri moves a sound.
    r.server.ChangePri(mid, 200);
    EXPECT_EQ(r.server.Playing(0), mid);
}

TEST(SoundServerTest, FreedChannelsAreSilencedAndStatesSent) {
    Rig r;
    TrackSpec t;
    t.program = 33;
    t.volume = 100;
    t.pan = 20;
    t.events = {0x90, 60, 100, 0xF8, 0xF8, 0, 0xFC};
    uint16_t n = r.Node(BuildSound({{kDev, {t}}}));
    r.View(n).SetB(node::kVolume, 64);
    r.server.PlaySound(n, false);
    // The full state on its channel: 123, 75, program, 7 scaled, 10, 1, 64, bend.
    std::vector<std::pair<int, int>> state;
    for (const auto &c : r.driver.calls)
        if (c.ch == 15 && (c.fn == Fn::Controller || c.fn == Fn::Program || c.fn == Fn::PitchBend))
            state.push_back({c.fn == Fn::Controller ? c.a
                             : c.fn == Fn::Program  ? -1
                                                    : -2,
                             c.fn == Fn::Controller ? c.b : c.a});
    EXPECT_EQ(state,
              (std::vector<std::pair<int, int>>{
                  {123, 0}, {75, 1}, {-1, 33}, {7, ScaleVolume(100, 64)}, {10, 20}, {1, 0}, {64, 0}, {-2, 0x2000}}));
    r.driver.calls.clear();
    r.server.EndSound(n);
    std::vector<std::pair<int, int>> freed;
    for (const auto &c : r.driver.Of(Fn::Controller))
        if (c.ch == 15) freed.push_back({c.a, c.b});
    EXPECT_EQ(freed, (std::vector<std::pair<int, int>>{{64, 0}, {123, 0}, {75, 0}}));
}

TEST(SoundServerTest, VolumeChangesReachOwnedAndFreeDirectChannels) {
    // A sound with an allocated channel 0 and a direct track on channel 9.
    // With the range 0-9, a first sound's channel takes output 9 (the top)
    // and the second sound's channel 0 goes to 8.
    struct Case {
        const char *what;
        bool nineTaken;
        std::vector<int> outputs;  // output channels that get controller 7
    } cases[] = {{"output 9 free: the direct track's channel gets it", false, {9, 15}},
                 {"output 9 owned: only the owner's channels", true, {8}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r(16, 0, c.nineTaken ? 9 : 15);
        TrackSpec a, direct, filler;
        a.events = {0x90, 60, 100, 0xF8, 0xF8, 0, 0xFC};
        direct.channel = 0x10 | 9;
        direct.volume = 100;
        direct.events = {0xF8, 0xF8, 0, 0xFC};
        filler.channel = 3;
        filler.events = {0x93, 50, 100, 0xF8, 0xF8, 0, 0xFC};
        uint16_t other = 0;
        if (c.nineTaken) {
            other = r.Node(BuildSound({{kDev, {filler}}}), 50);
            r.server.PlaySound(other, false);  // takes 9, the top of the range
            ASSERT_EQ(r.server.Owner(9), 0x03);
        }
        uint16_t n = r.Node(BuildSound({{kDev, {a, direct}}}), 10);
        r.server.PlaySound(n, false);
        r.Run(1);
        r.driver.calls.clear();
        r.server.ChangeVol(n, 64);
        std::vector<int> got;
        for (const auto &call : r.driver.Controllers(7)) got.push_back(call.ch);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.outputs);
        for (const auto &call : r.driver.Controllers(7))
            if (call.ch == 9) {
                EXPECT_EQ(call.b, ScaleVolume(100, 64));
            }
    }
}

TEST(SoundServerTest, MutingFreesAndGivesBackChannels) {
    Rig r;
    TrackSpec t;
    t.events = {0x90, 60, 100, 0xF8, 0xF8, 0, 0xFC};
    uint16_t n = r.Node(BuildSound({{kDev, {t}}}));
    r.server.PlaySound(n, false);
    ASSERT_EQ(r.server.Owner(15), 0x00);
    r.server.MuteSound(n, true);
    r.server.MuteSound(n, true);
    EXPECT_EQ(r.server.Owner(15), kFree);
    r.server.MuteSound(n, false);
    EXPECT_EQ(r.server.Owner(15), kFree);  // muted twice: still once
    r.server.MuteSound(n, false);
    EXPECT_EQ(r.server.Owner(15), 0x00);
    EXPECT_EQ(r.server.suspensions(), 0);
}

TEST(SoundServerTest, ReverbFromTheSoundAndTheDefault) {
    struct Case {
        const char *what;
        uint8_t trackReverb;          // byte 8 of the control track
        std::vector<uint8_t> events;  // of the control track
        uint8_t defaultReverb;
        int want;  // the driver's reverb after a tick
    } cases[] = {
        {"127 takes the default", 127, {0, 0xFC}, 6, 6},
        {"the sound's own", 3, {0, 0xFC}, 6, 3},
        {"controller 80 sets it", 127, {0, 0xBF, 80, 8, 0xF8, 0xF8, 0, 0xFC}, 6, 8},
        {"controller 80 above 10 is 10", 127, {0, 0xBF, 80, 90, 0xF8, 0xF8, 0, 0xFC}, 6, 10},
        {"controller 80 with 127 the default", 4, {0, 0xBF, 80, 127, 0xF8, 0xF8, 0, 0xFC}, 6, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.server.SetReverb(c.defaultReverb);
        TrackSpec control, music;
        control.channel = 15;
        control.volume = c.trackReverb;
        // The first byte given is the first delta; the rest the events.
        control.firstDelta = c.events[0];
        control.events.assign(c.events.begin() + 1, c.events.end());
        music.events = {0x90, 60, 100, 0xF8, 0xF8, 0, 0xFC};
        uint16_t n = r.Node(BuildSound({{kDev, {control, music}}}));
        r.server.PlaySound(n, false);
        r.Run(2);
        EXPECT_EQ(r.driver.reverb, c.want);
    }
    // A new default is sent at once when the first sound takes the default.
    Rig r;
    TrackSpec music;
    music.events = {0x90, 60, 100, 0xF8, 0xF8, 0, 0xFC};
    uint16_t n = r.Node(BuildSound({{kDev, {music}}}));
    r.server.PlaySound(n, false);
    EXPECT_EQ(r.server.SetReverb(9), 0);
    EXPECT_EQ(r.driver.reverb, 9);
}

TEST(SoundServerTest, RestoreReplaysSilentlyToTheSavedPosition) {
    TrackSpec t;
    t.events = {0x90, 60, 100, 5, 0xB0, 10, 30, 5, 0x90, 62, 90, 5, 0xC0, 12, 5, 0x90, 64, 80, 0xF8, 0xF8, 0, 0xFC};
    auto data = BuildSound({{kDev, {t}}});
    Rig live;
    uint16_t n = live.Node(data);
    live.server.PlaySound(n, false);
    live.Run(17);
    std::vector<uint8_t> saved(live.View(n).bytes(), live.View(n).bytes() + node::kSize);

    Rig fresh;
    uint16_t m = fresh.Node(data);
    NodeView v = fresh.View(m);
    uint16_t handle = v.W(node::kData);
    std::copy(saved.begin(), saved.end(), v.bytes());
    v.SetW(node::kData, handle);
    // The live run rewrote its copy of the header; the saved node goes with
    // a fresh copy of the resource, as after a restore.
    fresh.driver.calls.clear();
    fresh.server.RestoreSound(m);
    EXPECT_TRUE(fresh.driver.Of(Fn::NoteOn).empty());
    EXPECT_EQ(v.W(node::kTicks), 17);
    for (uint16_t f : {node::kProgram, node::kPan, node::kNote, node::kChVolume})
        EXPECT_EQ(v.B(f, 0), live.View(n).B(f, 0)) << f;
    EXPECT_EQ(v.W(node::kTrackPos, 0), live.View(n).W(node::kTrackPos, 0));
    // The rebuild sent the channel state of that position: program 12 and
    // the sounding note 62.
    auto programs = fresh.driver.Of(Fn::Program);
    ASSERT_FALSE(programs.empty());
    EXPECT_EQ(programs.back().a, 12);
    auto sounding = fresh.driver.Controllers(78);
    ASSERT_FALSE(sounding.empty());
    EXPECT_EQ(sounding.back().b, 62);
    // Both go on alike.
    live.driver.calls.clear();
    fresh.driver.calls.clear();
    live.Run(10);
    fresh.Run(10);
    EXPECT_EQ(live.driver.Of(Fn::NoteOn).size(), fresh.driver.Of(Fn::NoteOn).size());
}

TEST(SoundServerTest, UnsetChannelValuesAreNotSentAsData) {
    // A track whose program and pan bytes are 0xFF (never set): the channel
    // state leaves them out instead of sending 0xFF as data.
    Rig r;
    TrackSpec t;
    t.program = 0xFF;
    t.pan = 0xFF;
    t.events = {0x90, 60, 100, 0xF8, 0xF8, 0, 0xFC};
    uint16_t n = r.Node(BuildSound({{kDev, {t}}}));
    r.server.PlaySound(n, false);
    EXPECT_TRUE(r.driver.Of(Fn::Program).empty());
    EXPECT_TRUE(r.driver.Controllers(10).empty());
    for (const auto &c : r.driver.calls) {
        EXPECT_LE(c.a, c.fn == Fn::PitchBend ? 0x3FFF : 127);
        EXPECT_LE(c.b, 127);
    }
}

TEST(SoundServerTest, RestoreOfAnUnreachablePositionEnds) {
    // A saved tick count the sound never reaches (it loops back at 21): the
    // replay ends (each loop back lowers the target by the ticks jumped, and
    // the replay is capped) and the sound plays on, silently restored.
    Rig r;
    TrackSpec t;
    t.events = {0x90, 60, 100, 20, 0xFC};
    uint16_t n = r.Node(OneTrack(t.events));
    r.server.PlaySound(n, false);
    r.View(n).SetW(node::kTicks, 60000);
    r.server.RestoreSound(n);
    EXPECT_TRUE(r.server.InPlayList(n));
    EXPECT_LT(r.View(n).W(node::kTicks), 30);
    EXPECT_EQ(r.View(n).B(node::kLoop), 0);  // its own loop setting back
    EXPECT_TRUE(r.driver.Of(Fn::NoteOn).empty());
}

TEST(SoundServerTest, SuspensionsStopTheTick) {
    Rig r;
    uint16_t n = r.Node(OneTrack({0x90, 60, 100, 0, 0xFC}));
    r.server.PlaySound(n, false);
    r.server.ProcessSounds(false);
    r.Run(3);
    EXPECT_TRUE(r.driver.Of(Fn::NoteOn).empty());
    EXPECT_EQ(r.driver.tick, 0u);  // not even the driver's service
    r.server.ProcessSounds(true);
    r.server.ProcessSounds(true);  // not below 0
    EXPECT_EQ(r.server.suspensions(), 0);
    r.Run(1);
    EXPECT_EQ(r.driver.Of(Fn::NoteOn).size(), 1u);
    // A paused sound is skipped and gives its channels up.
    uint16_t m = r.Node(OneTrack({0x90, 60, 100, 2, 0x90, 61, 100, 0, 0xFC}));
    r.server.PlaySound(m, false);
    r.server.PauseSound(0, true);
    EXPECT_EQ(r.server.Owner(15), kFree);
    r.Run(5);
    EXPECT_TRUE(r.server.InPlayList(m));
    r.server.PauseSound(m, false);
    r.Run(5);
    EXPECT_FALSE(r.server.InPlayList(m));
}

}  // namespace
}  // namespace qel::interp::sound
