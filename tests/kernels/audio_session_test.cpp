// A script plays speech in a whole session: the native audio driver file,
// the module's speech map (a map patch file) into RESOURCE.AUD, DoAudio's
// answer and positions on the virtual clock, and the sample in the WAV
// file the mixer writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/format.h"
#include "devices/devices.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "kernel/kernel.h"
#include "mixer/mixer.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"

namespace {

// DoAudio 2 (module 10, noun 1, verb 2, condition 3, sequence 1), its answer
// shown, then DoAudio 6 every tick until the sample has ended.
const char *kSpeechGame = R"(
selector name 20
selector language 84
selector doit 39
script 0
locals 0
export Game
class Obj 0 none
  prop name "Obj"
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
  method doit start
end
string fmt "%d"
string buf "          "
start:
  pushi 6
  pushi 2
  pushi 10
  pushi 1
  pushi 2
  pushi 3
  pushi 1
  callk DoAudio 12
  push
  pushi 3
  lofss buf
  lofss fmt
  push
  callk Format 6
  push1
  lofss buf
  callk DbugStr 2
wait:
  push1
  push1
  callk Wait 2
  pushi 1
  pushi 6
  callk DoAudio 2
  push
  pushi 3
  lofss buf
  lofss fmt
  push
  callk Format 6
  push1
  lofss buf
  callk DbugStr 2
  ldi -1
  ne?
  bt wait
  ret
)";

// ResCheck of speech keys that live only in the speech map: the sample
// and the sync block of (10, 1, 2, 3, 1), the sample of sequence 2 (not
// there), then a noun past a byte (0x101 is not noun 1).
const char *kCheckGame = R"(
selector name 20
selector language 84
selector doit 39
script 0
locals 0
export Game
class Obj 0 none
  prop name "Obj"
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
  method doit start
end
string fmt "%d"
string buf "          "
check:
  pushi 6
  lsp 1
  pushi 10
  lsp 2
  pushi 2
  pushi 3
  lsp 3
  callk ResCheck 12
  push
  pushi 3
  lofss buf
  lofss fmt
  push
  callk Format 6
  push1
  lofss buf
  callk DbugStr 2
  ret
start:
  pushi 3
  pushi 146
  pushi 1
  pushi 1
  call check 6
  pushi 3
  pushi 147
  pushi 1
  pushi 1
  call check 6
  pushi 3
  pushi 146
  pushi 1
  pushi 2
  call check 6
  pushi 3
  pushi 146
  pushi 257
  pushi 1
  call check 6
  ret
)";

// A game folder with the speech game `game`, RESOURCE.AUD holding `data`
// (8-bit, 44,100 Hz) behind a sync block at offset 300, map 10 with its one
// entry (10, 1, 2, 3, 1) and the digital audio driver. `older`: the map in
// the older layout (the absolute offset of the sample), and the driver file
// says so when `driverSays`.
void WriteSpeechGame(const GameDir &g, const char *game, const std::vector<uint8_t> &data, bool older = false,
                     bool driverSays = false) {
    qel::scriptasm::Files files;
    std::string error;
    ASSERT_TRUE(qel::scriptasm::Assemble(game, files, error)) << error;
    ASSERT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    std::string volume(300, '\x11');
    const std::string sync("\x8E\x00\x05\x00\x01\x00", 6);
    const size_t entry = volume.size();
    volume += sync;
    auto head = qel::audio::MakeAudioHeader(44100, 0, uint32_t(data.size()));
    volume += std::string(head.begin(), head.end()) + std::string(data.begin(), data.end());
    g.Write("RESOURCE.AUD", volume);
    std::string map("\x90\x00", 2);
    if (older) {
        const size_t sample = entry + sync.size();
        map += std::string("\x01\x02\x03\x01", 4);                               // key, sequence 1
        map += std::string{char(sample & 0xFF), char(sample >> 8), 0, 0, 0, 0};  // offset, 16 more bits
        map += std::string("\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10);
    } else {
        map += std::string("\x00\x00\x00\x00", 4);  // base 0
        map += std::string("\x01\x02\x03\x81", 4);  // key, sequence 1 with a sync block
        map += std::string{char(entry & 0xFF), char(entry >> 8), 0, char(sync.size()), 0};  // delta, sync size
        map += std::string("\x00\x00\x00\xFF\x00\x00\x00", 7);
    }
    g.Write("10.map", map);
    g.Write("adig.drv", std::string("QELDRV/1 audio digital\n") + (driverSays ? "maps=older\n" : ""));
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "knull.drv\nvideodrv = headless\nsounddrv = " + g.Dir() +
                  "snull.drv\naudiodrv = " + g.Dir() + "adig.drv\npatchdir = " + g.Dir() + "\naudio = " + g.Dir() +
                  "\n");
}

TEST(AudioSession, ResCheckFindsSpeechKeysInTheSpeechMap) {
    GameDir g;
    WriteSpeechGame(g, kCheckGame, std::vector<uint8_t>(100, 0x80));
    std::vector<std::string> lines;
    HeadlessSession rig(g);
    rig.OnMono([&](const std::string &s) { lines.push_back(s); });
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "1", "0", "0"}));
}

// A volume rebuilt in the older layout plays when the audio driver file
// says maps=older; read in the current layout its map finds nothing.
TEST(AudioSession, OlderMapsPlayWhenTheDriverFileSaysSo) {
    for (bool says : {true, false}) {
        SCOPED_TRACE(says);
        GameDir g;
        WriteSpeechGame(g, kSpeechGame, std::vector<uint8_t>(22050, 0x90), true, says);
        std::vector<std::string> lines;
        HeadlessSession rig(g);
        rig.OnMono([&](const std::string &s) { lines.push_back(s); });
        EXPECT_EQ(rig.Run(), 0);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], says ? "30" : "0") << "the answer: the length in ticks";
        EXPECT_EQ(lines.size(), says ? 32u : 2u);
    }
}

TEST(AudioSession, SpeechFromTheMapAndVolumeReachesTheWavFile) {
    GameDir g;
    // Half a second at 44,100 Hz behind a sync block of 6 bytes; another
    // sample before it in the volume.
    std::vector<uint8_t> data(22050);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(64 + (i * 7) % 128);
    WriteSpeechGame(g, kSpeechGame, data);
    const std::string wav = g.Dir() + "out.wav";
    setenv("QEL_AUDIO_WAV", wav.c_str(), 1);
    std::vector<std::string> lines;
    int status = -1;
    {
        HeadlessSession rig(g);
        rig.OnMono([&](const std::string &s) { lines.push_back(s); });
        status = rig.Run();
    }
    unsetenv("QEL_AUDIO_WAV");
    EXPECT_EQ(status, 0);
    ASSERT_GE(lines.size(), 3u) << (lines.empty() ? "" : lines[0]) << " " << (lines.size() > 1 ? lines[1] : "");
    EXPECT_EQ(lines[0], "30") << "the answer: the length in ticks";
    EXPECT_EQ(lines.back(), "-1");
    // Positions rise by one a tick up to the end.
    for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(std::stoi(lines[i]), int(i)) << i;
    EXPECT_NEAR(double(lines.size()), 32.0, 1.0);

    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    const size_t frames = (bytes.size() - 44) / 4;
    std::vector<int16_t> left(frames);
    for (size_t i = 0; i < frames; ++i) left[i] = int16_t(bytes[44 + 4 * i] | (bytes[45 + 4 * i] << 8));
    size_t first = 0;
    while (first < frames && left[first] == 0) ++first;
    ASSERT_LT(first + data.size(), frames);
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(left[first + i], int16_t(std::lrint((float(data[i]) - 128.0f) / 128.0f * 32767.0f))) << i;
    for (size_t i = first + data.size(); i < frames; ++i) ASSERT_EQ(left[i], 0) << i;
}

}  // namespace
