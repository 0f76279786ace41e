// KORRIN on the headless 80x25 screen with scripted keys: editing an
// envelope and the patch table and saving the resource, the refusals on
// the message line, and a trial through the sound server and the Tandy
// driver into a WAV file whose loudness follows the envelope.
#include <gtest/gtest.h>

#include <cmath>

#include "dos/whole.h"
#include "fixtures/dos_fixture.h"
#include "fixtures/sound_fixture.h"
#include "mixer/mixer.h"
#include "sound/korrin.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace qel::soundtools {
namespace {

namespace kb = qel::tui::kb;
using Bytes = std::vector<uint8_t>;
constexpr int kCtrlD = 0x04, kCtrlI = 0x09, kCtrlS = 0x13, kCtrlL = 0x0C, kAltN = 0x3100;

class KorrinTest : public DosFolder {
protected:
    tui::HeadlessBackend screen;
    mixer::Mixer mixer;
    // A key, with the keys a prompt it opens reads queued first.
    void Press(Korrin &k, int key, const std::string &typed = {}, bool enter = true) {
        screen.type(typed);
        if (enter && !typed.empty()) screen.key(kb::Enter);
        EXPECT_TRUE(k.Key(key));
    }
    std::string Shown(Korrin &k) {
        k.Draw();
        screen.present(k.screen());
        return screen.text();
    }
};

TEST_F(KorrinTest, EditsEnvelopesAndPatchesAndSavesTheResource) {
    Korrin k(screen, mixer);
    for (int key : std::initializer_list<int>{' ', kb::Right, ' ', kb::Right, kb::Down, kb::Down, kb::Down, kb::Down,
                                              kb::Down, ' ', kb::Right, '0', kb::Left, 's'})
        Press(k, key);
    EXPECT_EQ(k.patch().envelopes[0], (Bytes{15, 15, 10 | 0x80, 0}));
    EXPECT_EQ(k.cursorRow(), 5);
    Press(k, kAltN);
    EXPECT_EQ(k.envelope(), 1);
    Press(k, ' ');
    Press(k, 'p');
    Press(k, kb::Down);
    Press(k, kb::Down);
    screen.key(kb::Enter);
    Press(k, '1');
    EXPECT_EQ(k.patch().patch[2], 1);
    EXPECT_NE(Shown(k).find("      Patch   2  =  Envelope: 1       "), std::string::npos);
    Press(k, kb::Down);
    screen.key('5');
    screen.key(kb::Enter);
    Press(k, '4');
    EXPECT_EQ(k.message(), "Illegal envelope number");
    EXPECT_EQ(k.patch().patch[3], 0);
    EXPECT_NE(Shown(k).find("Illegal envelope number"), std::string::npos);

    Press(k, kCtrlS, "T.PAT");
    Bytes saved;
    ASSERT_EQ(dos::ReadWholeFile("T.PAT", saved), dos::Err::None);
    Bytes expect = {0x89, 0};
    for (int p = 0; p < 128; ++p) {
        int off = p == 2 ? 263 : 256;
        expect.push_back(uint8_t(off));
        expect.push_back(uint8_t(off >> 8));
    }
    for (uint8_t b : {0x0F, 0x01, 0x0A, 0xFE, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0xFF}) expect.push_back(b);
    expect.insert(expect.end(), 38, 0xFF);
    EXPECT_EQ(saved, expect);
    EXPECT_NE(Shown(k).find("Patch is 1% full"), std::string::npos);

    // Saving over it asks; "n" keeps the file.
    k.patch().patch[5] = 1;
    screen.type("T.PAT");
    screen.key(kb::Enter);
    screen.key('n');
    EXPECT_TRUE(k.Key(kCtrlS));
    Bytes again;
    ASSERT_EQ(dos::ReadWholeFile("T.PAT", again), dos::Err::None);
    EXPECT_EQ(again, expect);
    // And loading it back gives the edits.
    Korrin other(screen, mixer);
    Press(other, kCtrlL, "T.PAT");
    EXPECT_EQ(other.patch().envelopes[0], (Bytes{15, 15, 10 | 0x80, 0}));
    EXPECT_EQ(other.patch().patch[2], 1);

    // Esc then "n" goes on unchanged; Esc then "y" ends.
    screen.key('n');
    EXPECT_TRUE(k.Key(kb::Esc));
    EXPECT_EQ(k.patch().patch[5], 1);
    screen.key('y');
    EXPECT_FALSE(k.Key(kb::Esc));
}

TEST_F(KorrinTest, RefusalsKeepTheEditorAndItsEdits) {
    Make("MIDI.DRV", "QELDRV/1 sound midi\n");
    Make("JUNK.DRV", "not a driver");
    Make("BAD.PAT", std::string(300, 'x'));
    Korrin k(screen, mixer);
    auto &e = k.patch().envelopes[0];
    e.assign(200, 3);
    Press(k, kb::End);
    EXPECT_EQ(k.cursorPoint(), 200);
    Press(k, ' ');
    Press(k, kb::Ins);
    EXPECT_EQ(e.size(), 200u);  // full: nothing grows
    Press(k, kb::Home);
    Press(k, kb::Del);
    EXPECT_EQ(e.size(), 199u);

    struct Case {
        int key;
        std::string typed, message;
    };
    std::vector<Case> cases = {
        {kCtrlI, "", "No driver installed"},          {kCtrlD, "NONE.DRV", "Couldn't load driver"},
        {kCtrlD, "JUNK.DRV", "Couldn't load driver"}, {kCtrlD, "MIDI.DRV", "Incompatable patch"},
        {kCtrlL, "NONE.PAT", "Could not open file"},  {kCtrlL, "BAD.PAT", "Not a patch pesource"},
    };
    for (const auto &c : cases) {
        Press(k, c.key, c.typed);
        EXPECT_EQ(k.message(), c.message) << c.typed;
        EXPECT_FALSE(k.driverInstalled());
        EXPECT_EQ(e.size(), 199u);
    }
    // A sustain point on the last point is refused by the file; KORRIN says so.
    Press(k, kb::End);
    Press(k, kb::Left);
    Press(k, 's');
    EXPECT_EQ(k.message(), "A sustain point on the last point is not saved");
}

TEST_F(KorrinTest, TrialFollowsTheEnvelopeIntoTheWavSink) {
    Make("TANDY.DRV", "QELDRV/1 sound tandy\n");
    mixer.SetSink(mixer::WavSink("C:\\TRIAL.WAV"));
    Korrin k(screen, mixer);
    auto &e = k.patch().envelopes[0];
    e.assign(10, 15);
    e.insert(e.end(), 10, 8);
    e.insert(e.end(), 10, 2);
    Press(k, kCtrlD, "TANDY.DRV");
    ASSERT_TRUE(k.driverInstalled()) << k.message();
    EXPECT_EQ(k.server().deviceId(), 19);
    // One second on the timer chip: 600 interrupts serve the server 60
    // times and chain the clock 18 times.
    k.Interrupts(600);
    EXPECT_EQ(k.served(), 60);
    EXPECT_EQ(k.chained(), 18);
    ASSERT_TRUE(mixer.Finish());
    Bytes wav;
    ASSERT_EQ(dos::ReadWholeFile("TRIAL.WAV", wav), dos::Err::None);
    ASSERT_GE(wav.size(), 44u + 60 * 735 * 4);
    auto rms = [&](int tick) {
        double s = 0;
        for (int i = 0; i < 735; ++i) {
            size_t at = 44 + (size_t(tick) * 735 + size_t(i)) * 4;
            double v = int16_t(wav[at] | (wav[at + 1] << 8));
            s += v * v;
        }
        return std::sqrt(s / 735);
    };
    double loud = rms(5), middle = rms(15), soft = rms(25);
    EXPECT_GT(loud, 1000);
    EXPECT_GT(loud, 1.5 * middle);
    EXPECT_GT(middle, 1.5 * soft);
    EXPECT_GT(soft, 0);
    // Installing again plays the edited envelope.
    e.assign(5, 0);
    Press(k, kCtrlI);
    EXPECT_EQ(k.message(), "Patch is 0% full");
}

TEST_F(KorrinTest, StartUpResetsTheMidiPortAndReportsOneThatNeverAnswers) {
    struct Case {
        const char *what;
        long busyPolls;
        bool acknowledges;
        bool ready;
        std::vector<uint8_t> commands;
        std::string message, state;
    } cases[] = {
        {"answers", 0, true, true, {0xFF, 0x3F}, "", "MIDI port ready"},
        {"never ready", -1, true, false, {}, "MIDI port not answering", "No MIDI port"},
        {"never acknowledges", 0, false, false, std::vector<uint8_t>(mpu401::kResetTries, 0xFF),
         "MIDI port not answering", "No MIDI port"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mpu401::ScriptedPort port;
        port.busyPolls = c.busyPolls;
        port.acknowledges = c.acknowledges;
        Korrin k(screen, mixer, Korrin::NativeDrivers(), &port);
        EXPECT_EQ(k.midiReady(), c.ready);
        EXPECT_EQ(port.Commands(), c.commands);
        EXPECT_EQ(k.message(), c.message);
        EXPECT_NE(Shown(k).find(c.state), std::string::npos);
        // A port that never answered is not read again.
        port.input = {0x90, 60, 100};
        k.Interrupts(100);
        EXPECT_EQ(port.input.empty(), c.ready);
    }
    // Without a port nothing is said about one.
    Korrin k(screen, mixer);
    EXPECT_EQ(k.message(), "");
    EXPECT_EQ(Shown(k).find("MIDI"), std::string::npos);
}

TEST_F(KorrinTest, AKeyboardOnTheMidiPortPlaysTheDriver) {
    using Fn = interp::sound::DriverFn;
    Make("REC.DRV", "QELDRV/1 sound rec\n");
    test::RecordingSoundDriver *rec = nullptr;
    auto factory = [&rec](const interp::drivers::StandIn &) -> std::unique_ptr<interp::sound::SoundDriver> {
        auto d = std::make_unique<test::RecordingSoundDriver>();
        d->patch = 101;
        d->voices = 3;
        d->low = 0;
        d->high = 2;
        rec = d.get();
        return d;
    };
    mpu401::ScriptedPort port;
    Korrin k(screen, mixer, factory, &port);
    ASSERT_TRUE(k.midiReady());
    Press(k, kb::Down);  // in the envelope window: nothing
    Press(k, 'p');
    Press(k, kb::Down);
    Press(k, kb::Down);  // patch 2
    Press(k, kCtrlD, "REC.DRV");
    ASSERT_TRUE(k.driverInstalled()) << k.message();
    ASSERT_NE(rec, nullptr);
    // Every channel was set to the patch being edited.
    int programs = 0;
    for (const auto &c : rec->Of(Fn::Program))
        if (c.a == 2) ++programs;
    EXPECT_GE(programs, 16);
    rec->calls.clear();
    // A note with running status, a sysex message and a bend; the
    // messages reach the driver at the next service, on their channels.
    port.input = {0x91, 60, 100, 0xF0, 0x7D, 0x01, 0xF7, 0x81, 60, 0, 62, 0, 0xE2, 0x00, 0x50, 0xF8};
    k.Interrupts(9);
    EXPECT_TRUE(rec->Of(Fn::NoteOn).empty());
    k.Interrupts(1);
    EXPECT_TRUE(port.input.empty());
    auto noteOns = rec->Of(Fn::NoteOn);
    ASSERT_EQ(noteOns.size(), 1u);
    EXPECT_EQ(noteOns[0].ch, 1);
    EXPECT_EQ(noteOns[0].a, 60);
    EXPECT_EQ(noteOns[0].b, 100);
    auto noteOffs = rec->Of(Fn::NoteOff);
    ASSERT_EQ(noteOffs.size(), 2u);
    EXPECT_EQ(noteOffs[1].a, 62);
    auto bends = rec->Of(Fn::PitchBend);
    ASSERT_EQ(bends.size(), 1u);
    EXPECT_EQ(bends[0].ch, 2);
    EXPECT_EQ(bends[0].a, 0x50 << 7);
}

}  // namespace
}  // namespace qel::soundtools
