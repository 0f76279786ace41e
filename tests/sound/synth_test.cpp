// Sound a player would hear, rendered headless: a sound resource plays
// through the sound objects, the server and a synthesiser into the mixer
// and its WAV file, one tick at a time. The Tandy chip gives exact
// periods, so its pitch and note lengths are checked tightly; the General
// MIDI synthesiser's timbre is the SoundFont's, so its checks are loose.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dos/whole.h"
#include "fixtures/dos_fixture.h"
#include "fixtures/sound_fixture.h"
#include "fixtures/sound_rig.h"
#include "formats/sound.h"
#include "mixer/mixer.h"
#include "synth/fm.h"
#include "synth/midi.h"
#include "synth/modules.h"
#include "synth/tandy.h"

namespace qel::interp::sound {
namespace {

namespace fs = qel::formats::sound;
using qel::test::BuildSound;
using qel::test::SoundObjectRig;
using qel::test::TrackSpec;
constexpr int kFrames = qel::mixer::kFramesPerTick;

// Note A4 for 60 ticks on channel 0, a cue (7) on the control channel when
// it ends, and the end a tick later (a cue and the end in one tick leave
// the script the end only).
std::vector<uint8_t> NoteFixture(uint8_t device) {
    TrackSpec control, music;
    control.channel = 15;
    control.events = {0xCF, 7, 1, 0xFC};
    control.firstDelta = 60;
    music.events = {0x90, 69, 127, 60, 0x80, 69, 0, 0, 0xFC};
    return BuildSound({{device, {control, music}}});
}

// Plays the fixture for `ticks` ticks; keeps the left channel and the
// script-visible signal after each tick (UpdateCues every tick, as a
// script's doit would).
struct Played {
    std::vector<int16_t> left;
    std::vector<uint16_t> signals;
};

Played Play(SoundDriver &driver, qel::mixer::Voice &voice, uint8_t device, int ticks, qel::mixer::Mixer &mixer,
            std::vector<uint8_t> sound = {}, std::span<const uint8_t> patch = {}) {
    SoundObjectRig r;
    r.host.resources[{formats::RES_SOUND, 1}] = sound.empty() ? NoteFixture(device) : sound;
    r.Start(driver, patch);
    mixer.Add(&voice);
    uint16_t obj = r.Object(0x800, 1);
    r.Do({int16_t(SoundOp::Play), int16_t(obj), 0});
    Played p;
    std::vector<int16_t> tick;
    for (int t = 0; t < ticks; ++t) {
        r.server.Tick();
        mixer.Render(kFrames, tick);
        mixer.sink().Write(tick);
        for (int i = 0; i < kFrames; ++i) p.left.push_back(tick[size_t(2 * i)]);
        r.Do({int16_t(SoundOp::UpdateCues), int16_t(obj)});
        p.signals.push_back(r.Get(obj, kSelSignal));
    }
    mixer.Remove(&voice);
    return p;
}

// Ticks (of kFrames frames) in which any sample is not 0.
std::vector<int> SoundingTicks(const std::vector<int16_t> &s, int threshold = 0) {
    std::vector<int> r;
    for (size_t t = 0; t * kFrames < s.size(); ++t)
        for (int i = 0; i < kFrames; ++i)
            if (std::abs(s[t * kFrames + size_t(i)]) > threshold) {
                r.push_back(int(t));
                break;
            }
    return r;
}

double Energy(const std::vector<int16_t> &s, int fromTick, int toTick) {
    double e = 0;
    for (size_t i = size_t(fromTick) * kFrames; i < size_t(toTick) * kFrames && i < s.size(); ++i)
        e += double(s[i]) * s[i];
    return e / (double(toTick - fromTick) * kFrames);
}

// Goertzel magnitude of frequency f over the samples [from, from + n).
double Magnitude(const std::vector<int16_t> &s, size_t from, size_t n, double f) {
    double w = 2 * M_PI * f / qel::mixer::kRate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n; ++i) {
        double s0 = s[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
}

// The signals the script saw, each change once.
std::vector<uint16_t> Changes(const std::vector<uint16_t> &v) {
    std::vector<uint16_t> r;
    for (uint16_t s : v)
        if (r.empty() || r.back() != s) r.push_back(s);
    return r;
}

// A scratch drive C: and the SoundFont's folder as drive S: (the SoundFont
// is read through the DOS layer like every file).
class SynthTest : public DosFolder {
protected:
    void SetUp() override {
        DosFolder::SetUp();
        const std::filesystem::path font = DefaultSoundFont();
        hasFont_ = std::filesystem::exists(font);
        if (!hasFont_) return;
        qel::dos::DriveTable t = qel::dos::Drives();
        t.Map('S', font.parent_path().string());
        qel::dos::SetDrives(t);
        font_ = "S:\\" + font.filename().string();
    }
    bool hasFont_ = false;
    std::string font_;
};

TEST_F(SynthTest, TandyPlaysTheNoteItsPitchAndLengthIntoAWavFile) {
    qel::mixer::Mixer mixer(qel::mixer::WavSink("C:\\TANDY.WAV"));
    TandyDriver tandy;
    Played p = Play(tandy, tandy, fs::kDeviceTandy, 120, mixer);
    ASSERT_TRUE(mixer.Finish());

    // The note sounds in ticks 0-59 and not after.
    std::vector<int> sounding = SoundingTicks(p.left);
    ASSERT_FALSE(sounding.empty());
    EXPECT_EQ(sounding.front(), 0);
    EXPECT_NEAR(sounding.back(), 59, 1);
    EXPECT_EQ(int(sounding.size()), sounding.back() + 1);  // no gap
    // Its pitch: sign changes over ticks 2-58.
    int changes = 0;
    for (size_t i = 2 * kFrames + 1; i < 58 * kFrames; ++i)
        if ((p.left[i] >= 0) != (p.left[i - 1] >= 0)) ++changes;
    const double seconds = 56.0 / 60.0;
    EXPECT_NEAR(changes / 2.0 / seconds, Psg::FrequencyOf(Psg::PeriodFor(440.0)), 1.5);
    EXPECT_NEAR(Psg::FrequencyOf(Psg::PeriodFor(440.0)), 440.0, 1.0);
    // The script saw the cue, then the end.
    EXPECT_EQ(Changes(p.signals), (std::vector<uint16_t>{0, 7, 0xFFFF}));

    // The WAV file holds what was mixed: 120 ticks of stereo frames.
    std::vector<uint8_t> wav;
    ASSERT_EQ(dos::ReadWholeFile("C:\\TANDY.WAV", wav), dos::Err::None);
    ASSERT_EQ(wav.size(), 44u + 120u * kFrames * 4);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    for (size_t i = 0; i < 2000; ++i) {
        int16_t left = int16_t(wav[44 + 4 * i] | (wav[45 + 4 * i] << 8));
        ASSERT_EQ(left, p.left[i]) << i;
    }
}

TEST_F(SynthTest, TandyEnvelopesFromItsPatch) {
    // Patch 0's envelope: amplitude 15 for 3 points, 8 held (sustain),
    // then 4 for 2 points after the note ends.
    std::vector<uint8_t> patch(256, 0);
    for (int p = 0; p < 128; ++p) patch[size_t(2 * p + 1)] = 1;  // every patch: offset 256
    patch.insert(patch.end(), {15, 2, 8, 0xFE, 4, 1, 0xFF});
    auto env = ReadTandyPatch(patch);
    EXPECT_EQ(env[0].points, (std::vector<uint8_t>{15, 15, 15, 8, 4, 4}));
    EXPECT_EQ(env[0].sustain, 3);
    EXPECT_EQ(env[127].points, env[0].points);
    // With the file's two-byte header too.
    std::vector<uint8_t> file(2 + patch.size(), 0);
    file[0] = 0x89;
    std::copy(patch.begin(), patch.end(), file.begin() + 2);
    EXPECT_EQ(ReadTandyPatch(file)[5].points, env[0].points);
    // A damaged patch: the steady envelope.
    EXPECT_EQ(ReadTandyPatch(std::vector<uint8_t>(10, 1))[0].points, (std::vector<uint8_t>{15}));

    TandyDriver t;
    t.Init(patch);
    t.NoteOn(0, 69, 127);
    std::vector<uint8_t> att;
    for (int i = 0; i < 8; ++i) {
        att.push_back(t.chip().attenuation(0));
        if (i == 5) t.NoteOff(0, 69, 0);
        t.Service();
    }
    // 15, 15, 15, then 8 held until the note ends, then 4, 4 and silence.
    EXPECT_EQ(att[0], 0);
    EXPECT_EQ(att[2], 0);
    EXPECT_GT(att[3], att[2]);
    EXPECT_EQ(att[5], att[3]);  // held at the sustain point
    EXPECT_GT(att[6], att[5]);
    EXPECT_EQ(t.chip().attenuation(0), 15);
}

TEST_F(SynthTest, GeneralMidiGivesEnergyAtThePitchThenSilence) {
    if (!hasFont_) GTEST_SKIP() << "no General MIDI SoundFont";
    qel::mixer::Mixer mixer;
    MidiDriver midi(font_);
    Played p = Play(midi, midi, fs::kDeviceGeneralMidi, 240, mixer);
    ASSERT_TRUE(midi.started());
    double during = Energy(p.left, 5, 55), after = Energy(p.left, 200, 240);
    EXPECT_GT(during, 1e4);  // an rms above 100 of 32767
    EXPECT_LT(after, during / 1000);
    // The strongest frequency between 200 and 1,000 Hz is the note's.
    double best = 0, bestF = 0;
    for (double f = 200; f <= 1000; f += 5) {
        double m = Magnitude(p.left, 5 * kFrames, 22050, f);
        if (m > best) best = m, bestF = f;
    }
    EXPECT_NEAR(bestF, 440, 15);
    EXPECT_EQ(Changes(p.signals), (std::vector<uint16_t>{0, 7, 0xFFFF}));
}

TEST_F(SynthTest, GeneralMidiKeepsTheServersControllersToItself) {
    if (!hasFont_) GTEST_SKIP() << "no General MIDI SoundFont";
    MidiDriver midi(font_);
    ASSERT_EQ(midi.Init({}).result, 0);
    // Controller 78 with a note value would be a damper-like controller to
    // the synthesiser; 75 the voices. Neither may sound or silence a note.
    midi.NoteOn(0, 69, 100);
    std::vector<float> buf(2 * 4410, 0.0f);
    midi.Mix(buf.data(), 4410);
    midi.Controller(0, fs::kCtlSounding, 69);
    midi.Controller(0, fs::kCtlVoices, 0);
    std::fill(buf.begin(), buf.end(), 0.0f);
    midi.Mix(buf.data(), 4410);
    double e = 0;
    for (float v : buf) e += v * v;
    EXPECT_GT(e, 1.0);
    EXPECT_EQ(midi.Reverb(40), 10);
    EXPECT_EQ(midi.MasterVolume(99), 15);
    // A SoundFont that is not there: the driver's start fails.
    MidiDriver none("/nonexistent/font.sf2");
    EXPECT_EQ(none.Init({}).result, 0xFFFF);
}

// Patch 4's tables, with its file header: program 5 plays General MIDI
// program 40 an octave up through velocity table 2 (velocities halved)
// and 10 louder; program 6 has no instrument; rhythm key 36 plays 38,
// key 37 nothing; the MIDI data sets channel 3's program to 20.
std::vector<uint8_t> MidiPatchFile() {
    std::vector<uint8_t> p = {0x89, 0x00};
    for (int i = 0; i < 128; ++i) p.push_back(i == 5 ? 40 : i == 6 ? 255 : uint8_t(i));
    for (int i = 0; i < 128; ++i) p.push_back(i == 5 ? 12 : 0);
    for (int i = 0; i < 128; ++i) p.push_back(i == 5 ? 10 : 0);
    for (int i = 0; i < 128; ++i) p.push_back(i == 36 ? 38 : i == 37 ? 255 : uint8_t(i));
    p.push_back(uint8_t(-5));
    for (int i = 0; i < 128; ++i) p.push_back(i == 5 ? 2 : 0);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 128; ++i) p.push_back(uint8_t(t == 2 ? (i + 1) / 2 : i));
    p.insert(p.end(), {2, 0, 0xC3, 20});
    return p;
}

TEST_F(SynthTest, GeneralMidiAppliesItsPatch) {
    if (!hasFont_) GTEST_SKIP() << "no General MIDI SoundFont";
    auto file = MidiPatchFile();
    MidiPatch p = ReadMidiPatch(file);
    ASSERT_TRUE(p.loaded);
    EXPECT_EQ(p.program[5], 40);
    EXPECT_EQ(p.transpose[5], 12);
    EXPECT_EQ(p.rhythmVolume, -5);
    EXPECT_EQ(p.velocity[2][0], 0);
    EXPECT_EQ(p.midi, (std::vector<uint8_t>{0xC3, 20}));
    // Without its header, as the resource manager may hand it over.
    EXPECT_EQ(ReadMidiPatch(std::span<const uint8_t>(file).subspan(2)).program[5], 40);
    // Too short: every map the identity.
    MidiPatch none = ReadMidiPatch(std::span<const uint8_t>(file).first(600));
    EXPECT_FALSE(none.loaded);
    EXPECT_EQ(none.program[5], 5);

    MidiDriver midi(font_);
    ASSERT_EQ(midi.Init(file).result, 0);
    EXPECT_EQ(midi.sent(3).program, 20);  // the patch's MIDI data
    midi.Program(0, 5);
    midi.Controller(0, 7, 100);
    midi.NoteOn(0, 60, 100);
    EXPECT_EQ(midi.sent(0).program, 40);
    EXPECT_EQ(midi.sent(0).note, 72);
    EXPECT_EQ(midi.sent(0).velocity, 50);
    EXPECT_EQ(midi.sent(0).volume, 110);
    midi.Program(1, 6);
    midi.NoteOn(1, 60, 100);
    EXPECT_EQ(midi.sent(1).note, -1);  // no instrument: silent
    midi.NoteOn(9, 36, 100);
    EXPECT_EQ(midi.sent(9).note, 38);
    EXPECT_EQ(midi.sent(9).velocity, 95);
    midi.NoteOn(9, 37, 100);
    EXPECT_EQ(midi.sent(9).note, 38);  // key 37 plays nothing
}

TEST_F(SynthTest, GeneralMidiReadsItsSoundFontThroughTheDosLayer) {
    if (!hasFont_) GTEST_SKIP() << "no General MIDI SoundFont";
    struct Case {
        const char *what;
        long failReadAt;
        std::string missingDrives;
    } cases[] = {{"a read fails", 3, ""}, {"its drive is not ready", 0, "S"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dos::ResetFaults();
        dos::Faults().failReadAt = c.failReadAt;
        dos::Faults().missingDrives = c.missingDrives;
        MidiDriver midi(font_);
        EXPECT_EQ(midi.Init({}).result, 0xFFFF);
        dos::ResetFaults();
    }
    MidiDriver midi(font_);
    EXPECT_EQ(midi.Init({}).result, 0);
}

TEST_F(SynthTest, FmSoundsWhileTheNoteIsHeld) {
    qel::mixer::Mixer mixer;
    FmDriver fm;
    Played p = Play(fm, fm, fs::kDeviceFm, 200, mixer);
    EXPECT_GT(Energy(p.left, 5, 55), 1e4);
    EXPECT_LT(Energy(p.left, 150, 200), Energy(p.left, 5, 55) / 1000);
    EXPECT_EQ(Changes(p.signals), (std::vector<uint16_t>{0, 7, 0xFFFF}));
}

TEST_F(SynthTest, FmPlaysTheInstrumentsOfItsPatch) {
    // Patch 3 with its header: program 0 the built-in instrument, program 1
    // one whose carrier is fully attenuated (total level 63) and sustains.
    std::vector<uint8_t> patch = {0x89, 0x00};
    for (int i = 0; i < 190; ++i) {
        FmInstrument ins = BuiltInFmInstrument();
        if (i == 1) ins.bytes[13 + 8] = 63;
        patch.insert(patch.end(), ins.bytes.begin(), ins.bytes.end());
    }
    for (int i = 0; i < 62; ++i) patch.push_back(uint8_t(35 + i));
    ASSERT_EQ(patch.size(), 5384u);
    FmPatch p = ReadFmPatch(patch);
    EXPECT_TRUE(p.loaded);
    EXPECT_EQ(p.programs[1].bytes[21], 63);
    EXPECT_EQ(p.rhythmNotes[61], 96);
    EXPECT_FALSE(ReadFmPatch(std::span<const uint8_t>(patch).first(1000)).loaded);

    auto energy = [&](uint8_t program) {
        FmDriver fm;
        fm.Init(patch);
        fm.Program(0, program);
        fm.NoteOn(0, 69, 127);
        std::vector<float> buf(2 * 4410, 0.0f);
        fm.Mix(buf.data(), 4410);
        double e = 0;
        for (float v : buf) e += v * v;
        return e;
    };
    EXPECT_GT(energy(0), 1.0);
    EXPECT_LT(energy(1), energy(0) / 100);
}

// The strongest frequency between 100 and 2,000 Hz over ticks [from, to).
double StrongestFrequency(const std::vector<int16_t> &s, int fromTick, int toTick) {
    double best = 0, bestF = 0;
    for (double f = 100; f <= 2000; f += 5) {
        double m = Magnitude(s, size_t(fromTick) * kFrames, size_t(toTick - fromTick) * kFrames, f);
        if (m > best) best = m, bestF = f;
    }
    return bestF;
}

// Patch 3 with its header: every program the built-in instrument; rhythm
// instruments a held sine (modulator silent, carrier sustaining, a quick
// release), instrument i at note 40 + i.
std::vector<uint8_t> FmRhythmPatch() {
    std::vector<uint8_t> patch = {0x89, 0x00};
    for (int i = 0; i < 128; ++i) {
        FmInstrument ins = BuiltInFmInstrument();
        patch.insert(patch.end(), ins.bytes.begin(), ins.bytes.end());
    }
    for (int i = 0; i < 62; ++i) {
        const uint8_t mod[13] = {0, 1, 0, 15, 0, 1, 0, 15, 63, 0, 0, 0, 1};
        const uint8_t car[13] = {0, 1, 0, 15, 0, 1, 0, 12, 0, 0, 0, 0, 0};
        patch.insert(patch.end(), mod, mod + 13);
        patch.insert(patch.end(), car, car + 13);
        patch.insert(patch.end(), {0, 0});
    }
    for (int i = 0; i < 62; ++i) patch.push_back(uint8_t(40 + i));
    return patch;
}

TEST_F(SynthTest, FmRhythmNotesPlayTheirInstrumentsAtTheirNotesIntoAWavFile) {
    // A sound whose rhythm part is on channel 9 (not locked): key 45 (instrument 10, note 50) for ticks 0-29, key 69
    // (instrument 34, note 74) for ticks 40-69, then 50 quiet ticks.
    TrackSpec control, rhythm;
    control.channel = 15;
    control.events = {0xF8, 0, 0xFC};
    rhythm.channel = 9;
    rhythm.events = {0x90, 45, 127, 30, 0x80, 45, 0, 10, 0x90, 69, 127, 30, 0x80, 69, 0, 50, 0xFC};
    auto sound = BuildSound({{fs::kDeviceFm, {control, rhythm}}});
    auto patch = FmRhythmPatch();
    ASSERT_EQ(patch.size(), 5384u);

    qel::mixer::Mixer mixer(qel::mixer::WavSink("C:\\RHYTHM.WAV"));
    FmDriver fm;
    Played p = Play(fm, fm, fs::kDeviceFm, 130, mixer, sound, patch);
    ASSERT_TRUE(mixer.Finish());
    const double first = 440.0 * std::pow(2.0, (50 - 69) / 12.0), second = 440.0 * std::pow(2.0, (74 - 69) / 12.0);
    EXPECT_GT(Energy(p.left, 3, 28), 1e4);
    EXPECT_NEAR(StrongestFrequency(p.left, 3, 28), first, 6);
    EXPECT_GT(Energy(p.left, 43, 68), 1e4);
    EXPECT_NEAR(StrongestFrequency(p.left, 43, 68), second, 10);
    // Each note-off releases its note: silence before the second and after.
    EXPECT_LT(Energy(p.left, 34, 40), Energy(p.left, 3, 28) / 1000);
    EXPECT_LT(Energy(p.left, 80, 130), Energy(p.left, 43, 68) / 1000);

    // What the WAV file holds is what was mixed.
    std::vector<uint8_t> wav;
    ASSERT_EQ(dos::ReadWholeFile("C:\\RHYTHM.WAV", wav), dos::Err::None);
    ASSERT_EQ(wav.size(), 44u + 130u * kFrames * 4);
    for (size_t i = 5 * kFrames; i < 5 * kFrames + 2000; ++i)
        ASSERT_EQ(int16_t(wav[44 + 4 * i] | (wav[45 + 4 * i] << 8)), p.left[i]) << i;
}

TEST_F(SynthTest, FmRhythmKeysInstrumentsAndVoices) {
    struct Case {
        uint8_t key;
        int instrument;
    } keys[] = {{0, -1}, {34, -1}, {35, 0}, {36, 1}, {60, 25}, {96, 61}, {97, -1}, {127, -1}};
    for (const auto &c : keys) EXPECT_EQ(RhythmInstrumentOf(c.key), c.instrument) << int(c.key);

    auto energy = [](FmDriver &fm) {
        std::vector<float> buf(2 * 4410, 0.0f);
        fm.Mix(buf.data(), 4410);
        double e = 0;
        for (float v : buf) e += v * v;
        return e;
    };
    // Keys without an instrument sound nothing.
    {
        FmDriver fm;
        fm.Init(FmRhythmPatch());
        fm.NoteOn(9, 34, 127);
        fm.NoteOn(9, 97, 127);
        EXPECT_LT(energy(fm), 1e-6);
        EXPECT_EQ(fm.RhythmVoiceOf(34), -1);
    }
    // Without a patch the built-in rhythm instrument knocks and dies away
    // while the key is still held.
    {
        FmDriver fm;
        fm.Init({});
        fm.NoteOn(9, 38, 127);
        const double knock = energy(fm);
        EXPECT_GT(knock, 1.0);
        for (int i = 0; i < 10; ++i) energy(fm);
        EXPECT_LT(energy(fm), knock / 1000);
    }
    // Nine rhythm notes sound together beside a melodic note; a tenth
    // takes the voice of the oldest; a key struck again keeps its voice;
    // a note-off frees only its key; the volume of channel 9 and all notes
    // off reach the rhythm notes.
    FmDriver fm;
    fm.Init(FmRhythmPatch());
    fm.NoteOn(0, 69, 127);
    for (uint8_t k = 40; k < 49; ++k) fm.NoteOn(9, k, 100);
    std::vector<int> voices;
    for (uint8_t k = 40; k < 49; ++k) voices.push_back(fm.RhythmVoiceOf(k));
    std::vector<int> sorted = voices;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    fm.NoteOn(9, 41, 100);  // again: the same voice
    EXPECT_EQ(fm.RhythmVoiceOf(41), voices[1]);
    fm.NoteOn(9, 60, 100);  // the oldest (key 40) gives its voice
    EXPECT_EQ(fm.RhythmVoiceOf(40), -1);
    EXPECT_EQ(fm.RhythmVoiceOf(60), voices[0]);
    fm.NoteOff(9, 42, 0);
    EXPECT_EQ(fm.RhythmVoiceOf(42), -1);
    EXPECT_EQ(fm.RhythmVoiceOf(43), voices[3]);
    fm.NoteOn(9, 61, 100);  // the voice key 42 left
    EXPECT_EQ(fm.RhythmVoiceOf(61), voices[2]);
    const double loud = energy(fm);
    fm.Controller(9, fs::kCtlVolume, 20);
    const double soft = energy(fm);
    EXPECT_LT(soft, loud / 4);
    fm.Controller(9, fs::kCtlAllNotesOff, 0);
    for (uint8_t k : {41, 43, 60, 61}) EXPECT_EQ(fm.RhythmVoiceOf(k), -1);
    // The melodic note is still held on its own voice.
    for (int i = 0; i < 3; ++i) energy(fm);
    EXPECT_GT(energy(fm), 1.0);
}

TEST_F(SynthTest, DriverModulesAnswerByRegisters) {
    // The modules behind the stand-in files: the patch request and init in
    // registers, as the session's driver file calls them.
    qel::mixer::Mixer mixer;
    drivers::DriverTable table;
    RegisterSoundModules(table, mixer);
    memory::Memory mem;
    mem.InitMem(0x1000);
    struct Case {
        const char *module;
        fs::Device device;
    } cases[] = {{"tandy", fs::kDeviceTandy}, {"fm", fs::kDeviceFm}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.module);
        std::string text = std::string("QELDRV/1 sound ") + c.module + "\n";
        Make(std::string(c.module) + ".drv", text);
        drivers::Loaded d = drivers::Load(table, mem, drivers::Kind::Sound, std::string("C:\\") + c.module + ".drv");
        ASSERT_TRUE(d);
        DriverFileSound file(mem, d);
        PatchAnswer a = file.PatchRequest();
        auto facts = *fs::FactsOf(c.device);
        EXPECT_EQ(a.device, c.device);
        EXPECT_EQ(a.voices, facts.voices);
        EXPECT_EQ(a.patch, facts.patch);
        InitAnswer i = file.Init({});
        EXPECT_EQ(i.result, 0);
        EXPECT_EQ(i.low, facts.lowChannel);
        EXPECT_EQ(i.high, facts.highChannel);
        EXPECT_EQ(i.rhythm, facts.rhythmChannel);
        EXPECT_EQ(file.MasterVolume(7), 7);
        EXPECT_EQ(file.MasterVolume(kQuery), 7);
        drivers::Unload(mem, d);
    }
}

TEST_F(SynthTest, AFailedWavWriteIsReportedAndKeepsTheOldFile) {
    Make("OUT.WAV", "old");
    for (long op = 1; op <= 3; ++op) {
        SCOPED_TRACE(op);
        auto sink = qel::mixer::WavSink("C:\\OUT.WAV");
        std::vector<int16_t> frames(2 * 735, 100);
        sink->Write(frames);
        dos::ResetFaults();
        dos::Faults().failOpAt = op;
        const bool ok = sink->Finish();
        dos::ResetFaults();
        const std::string now = Slurp("OUT.WAV");
        if (ok) {
            EXPECT_EQ(now.size(), 44u + 735u * 4);  // written whole
            Make("OUT.WAV", "old");
        } else {
            EXPECT_EQ(now, "old");  // the old file is left as it was
        }
        EXPECT_EQ(sink->Finish(), ok);  // once only
    }
    dos::Faults().diskFullAfter = 100;
    auto sink = qel::mixer::WavSink("C:\\OUT.WAV");
    sink->Write(std::vector<int16_t>(2 * 735, 1));
    EXPECT_FALSE(sink->Finish());
    dos::ResetFaults();
    EXPECT_EQ(Slurp("OUT.WAV"), "old");
}

TEST(MixerTest, MixesVoicesClampsAndWritesWave) {
    struct Dc : qel::mixer::Voice {
        float v;
        explicit Dc(float x) : v(x) {}
        void Mix(float *out, int frames) override {
            for (int i = 0; i < 2 * frames; ++i) out[i] += v;
        }
    };
    qel::mixer::Mixer m;
    Dc a(0.25f), b(0.5f), c(0.5f);
    std::vector<int16_t> out;
    m.Add(&a);
    m.Add(&a);  // once only
    m.Render(4, out);
    EXPECT_EQ(out, std::vector<int16_t>(8, int16_t(std::lrint(0.25 * 32767))));
    m.Add(&b);
    m.Add(&c);
    m.Render(2, out);
    EXPECT_EQ(out, std::vector<int16_t>(4, 32767));  // clamped
    m.Remove(&b);
    m.Remove(&c);
    m.Remove(&a);
    m.Render(1, out);
    EXPECT_EQ(out, std::vector<int16_t>(2, 0));
    EXPECT_EQ(m.framesRendered(), 7u);
    auto w = qel::mixer::WaveBytes(std::vector<int16_t>{1, -1}, 44100, 2);
    EXPECT_EQ(w.size(), 48u);
    EXPECT_EQ(w[22], 2);                                     // channels
    EXPECT_EQ(w[24] | (w[25] << 8) | (w[26] << 16), 44100);  // rate
    EXPECT_EQ(w[40], 4);                                     // data bytes
}

}  // namespace
}  // namespace qel::interp::sound
