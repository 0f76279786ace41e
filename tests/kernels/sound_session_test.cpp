// A script plays a sound in a whole session: the configured Tandy driver
// file, DoSound Play and UpdateCues on the timer's ticks, and the mix in a
// WAV file (QEL_AUDIO_WAV) on the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "fixtures/sound_fixture.h"
#include "formats/sound.h"
#include "kernel/kernel.h"
#include "mixer/mixer.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"

namespace {

// What both sound games have: the selectors, and the classes of a game
// with one sound object ahead of its locals line and after it.
const std::string kSoundSelectors = R"(
selector name 20
selector language 84
selector doit 39
selector replay 62
selector loop 3
selector signal 14
selector number 40
selector nodePtr 41
selector priority 60
selector dataInc 89
selector handle 90
selector min 91
selector sec 92
selector frame 93
selector vol 94
selector flags 99
script 0
)";
const std::string kSoundClasses = R"(
export Game
class Obj 0 none
  prop name "Obj"
end
class Sound 1 Obj
  prop loop 1
  prop signal 0
  prop number 1
  prop nodePtr 0
  prop priority 0
  prop dataInc 0
  prop handle 0
  prop min 0
  prop sec 0
  prop frame 0
  prop vol 127
  prop flags 0
end
class GameClass 2 Obj
  prop language 0
end
)";

const std::string kSoundGame = kSoundSelectors + "locals 0\n" + kSoundClasses + R"(
object Game GameClass
  prop name "game"
  method doit start
end
object music Sound
end
string fmt "%d"
string buf "          "
start:
  pushi 3
  pushi 8
  lofss music
  push0
  callk DoSound 6
wait:
  push1
  push1
  callk Wait 2
  push2
  pushi 17
  lofss music
  callk DoSound 4
  pushi 3
  lofss buf
  lofss fmt
  pushi #signal
  push0
  lofsa music
  send 4
  push
  callk Format 6
  push1
  lofss buf
  callk DbugStr 2
  pushi #signal
  push0
  lofsa music
  send 4
  push
  ldi -1
  ne?
  bt wait
  ret
)";

// The sound game saved at its 20th tick, restored once its sound ended:
// after the restore the sound plays on from where it was saved, its cue and
// its end reaching the script again ("r..." lines; at most 300 ticks).
const std::string kSavedSoundGame = kSoundSelectors + "locals 0 0\n" + kSoundClasses + R"(
object Game GameClass
  prop name "game"
  method doit start
  method replay again
end
object music Sound
end
string game "snd"
string desc "mid song"
string ver "1.000"
string fmt "%d"
string rfmt "r%d"
string buf "          "
start:
  pushi 3
  pushi 8
  lofss music
  push0
  callk DoSound 6
wait:
  push1
  push1
  callk Wait 2
  push2
  pushi 17
  lofss music
  callk DoSound 4
  pushi 3
  lofss buf
  lofss fmt
  pushi #signal
  push0
  lofsa music
  send 4
  push
  callk Format 6
  push1
  lofss buf
  callk DbugStr 2
  lal 0
  push
  ldi 1
  add
  sal 0
  push
  ldi 20
  eq?
  bnt played
  pushi 4
  lofss game
  pushi 1
  lofss desc
  lofss ver
  callk SaveGame 8
played:
  pushi #signal
  push0
  lofsa music
  send 4
  push
  ldi -1
  ne?
  bt wait
  pushi 3
  lofss game
  pushi 1
  lofss ver
  callk RestoreGame 6
  ret
again:
  push1
  push1
  callk Wait 2
  push2
  pushi 17
  lofss music
  callk DoSound 4
  pushi 3
  lofss buf
  lofss rfmt
  pushi #signal
  push0
  lofsa music
  send 4
  push
  callk Format 6
  push1
  lofss buf
  callk DbugStr 2
  lal 1
  push
  ldi 1
  add
  sal 1
  push
  ldi 300
  lt?
  bnt over
  pushi #signal
  push0
  lofsa music
  send 4
  push
  ldi -1
  ne?
  bt again
over:
  ret
)";

struct SoundRun {
    int status = -1;
    std::vector<std::string> changes;  // the signals the script saw, each change once
    std::string console;
};

// Runs the game on the sound driver file `driver` (in the game folder).
SoundRun RunSoundGame(GameDir &g, uint8_t device, const std::string &driver, bool virtualTime,
                      const std::string &source = kSoundGame) {
    qel::scriptasm::Files files;
    std::string error;
    EXPECT_TRUE(qel::scriptasm::Assemble(source, files, error)) << error;
    EXPECT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    // Note A4 for 60 ticks, a cue (7) as it ends, the end a tick later.
    qel::test::TrackSpec control, music;
    control.channel = 15;
    control.firstDelta = 60;
    control.events = {0xCF, 7, 1, 0xFC};
    music.events = {0x90, 69, 127, 60, 0x80, 69, 0, 0, 0xFC};
    auto body = qel::test::BuildSound({{device, {control, music}}});
    g.Write("1.snd", std::string("\x84\x00", 2) + std::string(body.begin(), body.end()));
    // The Tandy driver's patch (101): every instrument the steady envelope.
    std::string patch("\x89\x00", 2);
    for (int i = 0; i < 128; ++i) patch += std::string("\x00\x01", 2);
    patch += std::string("\x0F\xFE\xFF", 3);
    g.Write("101.pat", patch);
    // The General MIDI driver's patch (4): every map the identity.
    std::string gm("\x89\x00", 2);
    for (int part = 0; part < 2; ++part)
        for (int i = 0; i < 128; ++i) gm.push_back(char(i));  // programs; transposes filled below
    for (int i = 0; i < 128; ++i) gm[size_t(130 + i)] = 0;    // no transpose
    gm += std::string(128, '\0');                             // no volume adjust
    for (int i = 0; i < 128; ++i) gm.push_back(char(i));      // rhythm keys
    gm.push_back(0);                                          // rhythm volume
    gm += std::string(128, '\0');                             // velocity table 0 for all
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 128; ++i) gm.push_back(char(i));
    gm += std::string(2, '\0');  // no MIDI data
    g.Write("4.pat", gm);
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "knull.drv\nvideodrv = headless\nsounddrv = " + g.Dir() +
                  driver + "\npatchdir = " + g.Dir() + "\n");
    std::vector<std::string> lines;
    SoundRun run;
    {
        HeadlessSession rig(g, "", virtualTime);
        auto &session = rig.session;
        rig.OnMono([&](const std::string &s) { lines.push_back(s); });
        Captured console(session.state.console);
        run.status = rig.Run();
        run.console = console.Take();
    }
    for (const auto &l : lines)
        if (run.changes.empty() || run.changes.back() != l) run.changes.push_back(l);
    return run;
}

TEST(SoundSession, AScriptPlaysASoundThroughTheTandyDriverIntoAWavFile) {
    GameDir g;
    const std::string wav = g.Dir() + "out.wav";
    setenv("QEL_AUDIO_WAV", wav.c_str(), 1);
    SoundRun run = RunSoundGame(g, qel::formats::sound::kDeviceTandy, "standy.drv", true);
    unsetenv("QEL_AUDIO_WAV");
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.status, 0);
    // The signals the script saw: 0 while the note plays, the cue, the end.
    EXPECT_EQ(run.changes, (std::vector<std::string>{"0", "7", "-1"}));

    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    const size_t frames = (bytes.size() - 44) / 4;
    EXPECT_EQ((bytes.size() - 44) % (4 * qel::mixer::kFramesPerTick), 0u);  // whole ticks
    std::vector<int16_t> left(frames);
    for (size_t i = 0; i < frames; ++i) left[i] = int16_t(bytes[44 + 4 * i] | (bytes[45 + 4 * i] << 8));
    // The note: 60 ticks of sound at the chip's A4, then silence.
    size_t first = 0;
    while (first < frames && left[first] == 0) ++first;
    ASSERT_LT(first, frames);
    size_t last = frames;
    while (last > first && left[last - 1] == 0) --last;
    EXPECT_NEAR(double(last - first) / qel::mixer::kFramesPerTick, 60.0, 1.0);
    int changesOfSign = 0;
    for (size_t i = first + 1; i < first + 22050 && i < last; ++i)
        if ((left[i] >= 0) != (left[i - 1] >= 0)) ++changesOfSign;
    EXPECT_NEAR(changesOfSign / 2.0 / 0.5, 440.0, 3.0);
}

// In play: the General MIDI driver on the real clock into SDL2's audio
// device (SDL's disk driver stands in for a sound card).
TEST(SoundSession, GeneralMidiPlaysThroughTheSdlAudioDevice) {
    if (!std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no General MIDI SoundFont";
    GameDir g;
    const std::string raw = g.Dir() + "device.raw";
    setenv("QEL_AUDIO", "sdl", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    SoundRun run = RunSoundGame(g, qel::formats::sound::kDeviceGeneralMidi, "smidi.drv", false);
    unsetenv("QEL_AUDIO");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_EQ(run.status, 0);
    // On the real clock a busy host may run the cue's tick and the end's
    // between two of the script's looks: only the end is sure to be seen.
    ASSERT_FALSE(run.changes.empty());
    EXPECT_EQ(run.changes.back(), "-1");
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The device played the note: samples well above silence.
    int loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (std::abs(int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8))) > 500) ++loud;
    EXPECT_GT(loud, 1000) << bytes.size() << " bytes from the device";
}

// A driver whose start fails (its SoundFont is not there): alert 40, and
// the game runs on without music, every sound it plays ending at once.
TEST(SoundSession, ADriverThatCannotStartLeavesTheGameWithoutMusic) {
    GameDir g;
    g.Write("nofont.drv", "QELDRV/1 sound midi\nsoundfont=/nonexistent/font.sf2\n");
    SoundRun run = RunSoundGame(g, qel::formats::sound::kDeviceGeneralMidi, "nofont.drv", true);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.console.find("The sound driver could not be started."), std::string::npos) << run.console;
    EXPECT_EQ(run.changes, (std::vector<std::string>{"-1"}));
}

TEST(SoundSession, ASavedGamesSoundPlaysOnAfterItIsRestored) {
    GameDir g;
    SoundRun run = RunSoundGame(g, qel::formats::sound::kDeviceTandy, "standy.drv", true, kSavedSoundGame);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.status, 0);
    // Played through, then from the save made 20 ticks in: the cue and the
    // end come again, the cue some 40 ticks after the restore.
    EXPECT_EQ(run.changes, (std::vector<std::string>{"0", "7", "-1", "r0", "r7", "r-1"}));
}

}  // namespace
