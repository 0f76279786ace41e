// The sound server's cost per tick, and the synthesisers' cost per second
// of sound rendered.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "fixtures/sound_fixture.h"
#include "links/test_memory.h"
#include "server/server.h"
#include "synth/fm.h"
#include "synth/midi.h"
#include "synth/tandy.h"

namespace {

using namespace qel::interp::sound;
using qel::test::TrackSpec;

// A dense track: a note on every tick, alternating two notes, a volume
// change and a bend every few notes, looped for ever.
TrackSpec Dense(uint8_t ch, bool voicesEveryTick) {
    TrackSpec t;
    t.channel = ch;
    t.voices = 0x11;
    for (int i = 0; i < 200; ++i) {
        // Notes step by 7 within the 36 from 48 to 83, so they pass through all 36 before one
        // repeats. Channel 0 starts with 48, 55, 62.
        uint8_t note = uint8_t(48 + (i * 7 + ch) % 36);
        // An event is four bytes: a status with the channel in its low half, two data bytes and a
        // last byte. That last byte is 0 except on the note-off that closes a round, so the events
        // of one round fall on the same tick and the next round a tick later.
        t.events.insert(t.events.end(), {uint8_t(0x90 | ch), note, 100, 0});
        if (i % 4 == 0) t.events.insert(t.events.end(), {uint8_t(0xB0 | ch), 7, uint8_t(60 + i % 60), 0});
        if (i % 5 == 0) t.events.insert(t.events.end(), {uint8_t(0xE0 | ch), 0, uint8_t(64 + i % 8), 0});
        // Controller 75 marks the channel list dirty: a rebuild every tick.
        if (voicesEveryTick) t.events.insert(t.events.end(), {uint8_t(0xB0 | ch), 75, 1, 0});
        t.events.insert(t.events.end(), {uint8_t(0x80 | ch), note, 0, 1});
    }
    t.events.push_back(0xFC);
    return t;
}

// Accepts every call and does nothing with it, so the tick benchmark measures the server and no
// synthesiser. The device number 7 is the one BM_ServerTick16Sounds also passes to Start for its
// tracks.
struct NullDriver final : SoundDriver {
    uint8_t device = 7;
    PatchAnswer PatchRequest() override { return {0xFF, 32, device}; }
    InitAnswer Init(std::span<const uint8_t>) override { return {0, 0, 15}; }
    void Terminate() override {}
    void Service() override {}
    void NoteOff(uint8_t, uint8_t, uint8_t) override {}
    void NoteOn(uint8_t, uint8_t, uint8_t) override {}
    void PolyTouch(uint8_t, uint8_t, uint8_t) override {}
    void Controller(uint8_t, uint8_t, uint8_t) override {}
    void Program(uint8_t, uint8_t) override {}
    void ChannelTouch(uint8_t, uint8_t) override {}
    void PitchBend(uint8_t, uint16_t) override {}
    uint16_t Reverb(uint8_t r) override { return r; }
    uint16_t MasterVolume(uint8_t v) override { return v; }
    uint16_t SoundOn(uint8_t f) override { return f; }
};

// 16 sounds of one dense channel each, or one sound of 15 channels.
void Start(qel::interp::SimpleMemory &mem, SoundServer &server, SoundDriver &driver, uint8_t device, bool rebuild,
           int sounds) {
    // The driver is handed over first, then the server is initialised and sound processing
    // enabled, all before the first PlaySound.
    server.PatchReq(driver);
    server.Init({});
    server.ProcessSounds(true);
    for (int s = 0; s < sounds; ++s) {
        std::vector<TrackSpec> tracks;
        // With 16 sounds this makes one track each; with one sound, 16 / 1 is held to 15 by the
        // second condition. The channel stays within 0 to 14, so of 16 sounds the first and the
        // last share channel 0.
        for (int c = 0; c < 16 / sounds && c < 15; ++c) tracks.push_back(Dense(uint8_t((s + c) % 15), rebuild));
        auto data = qel::test::BuildSound({{device, tracks}});
        uint16_t h = mem.NewHandle(uint32_t(data.size()));
        // The sound is copied into the server's own memory, and the node refers to it by handle,
        // so the local data may go at the end of the round.
        std::copy(data.begin(), data.end(), mem.HandleData(h).begin());
        uint16_t n = mem.NewPtr(node::kSize);
        NodeView v(mem.Near(n, node::kSize));
        v.SetW(node::kData, h);
        // Priorities run from 0 upwards in the order the sounds are started, so no two sounds tie.
        v.SetB(node::kPriority, uint8_t(s));
        v.SetB(node::kVolume, 127);
        v.SetB(node::kLoop, 1);
        server.PlaySound(n, false);
    }
}

void BM_ServerTick16Sounds(benchmark::State &state) {
    qel::interp::SimpleMemory mem(16u << 20);
    SoundServer server(mem);
    NullDriver driver;
    Start(mem, server, driver, 7, state.range(0) != 0, 16);
    for (auto _ : state) server.Tick();
    state.SetLabel(state.range(0) ? "channel list rebuilt every tick" : "no rebuilds");
}
BENCHMARK(BM_ServerTick16Sounds)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One second (60 ticks) of a dense 16-channel sound through a synthesiser
// into the mix: the time per second of sound is the real-time factor.
template <class Synth>
void RenderSecond(benchmark::State &state, Synth &synth, uint8_t device) {
    qel::interp::SimpleMemory mem(16u << 20);
    SoundServer server(mem);
    Start(mem, server, synth, device, false, 1);
    // Room for 735 stereo frames, one tick's worth: 60 ticks of 735 make 44,100 frames, one second
    // at that rate.
    std::vector<float> mix(size_t(2 * 735));
    for (auto _ : state)
        for (int t = 0; t < 60; ++t) {
            server.Tick();
            // The buffer is reused for every tick and cleared first, so nothing rendered in one
            // tick carries over into the next. The clearing is timed as well.
            std::fill(mix.begin(), mix.end(), 0.0f);
            synth.Mix(mix.data(), 735);
            benchmark::DoNotOptimize(mix.data());
        }
    state.SetLabel("per second of sound");
}

void BM_GeneralMidiSecond(benchmark::State &state) {
    // Checked before the driver is made. SkipWithError only marks the run as skipped, so the
    // return is needed to keep the rest from running.
    if (!std::filesystem::exists(DefaultSoundFont())) {
        state.SkipWithError("no General MIDI SoundFont");
        return;
    }
    MidiDriver midi;
    RenderSecond(state, midi, 7);
}
BENCHMARK(BM_GeneralMidiSecond)->Unit(benchmark::kMillisecond);

void BM_FmSecond(benchmark::State &state) {
    FmDriver fm;
    // The last argument is the device number written with the sound's tracks, so it differs from
    // synthesiser to synthesiser.
    RenderSecond(state, fm, 0);
}
BENCHMARK(BM_FmSecond)->Unit(benchmark::kMillisecond);

void BM_TandySecond(benchmark::State &state) {
    TandyDriver tandy;
    RenderSecond(state, tandy, 19);
}
BENCHMARK(BM_TandySecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
