// The audio tools that write files, under the fail-every-write loop: each
// is run over two files, into a folder holding an old output or in place,
// and every writing operation fails in turn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/format.h"
#include "fixtures/audio_volumes.h"
#include "fixtures/tool_faults.h"
#include "formats/audio.h"

namespace {

namespace fs = std::filesystem;
using qel::testing::Tree;

std::string Zam(uint16_t rate, size_t n, uint8_t start, uint8_t flags = 0) {
    std::vector<uint8_t> b = qel::audio::MakeAudioHeader(rate, flags, uint32_t(n));
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(start + (i * 7 % 251)));
    return std::string(b.begin(), b.end());
}

// Runs a tool without faults over a tree and answers the tree it leaves.
Tree After(const fs::path &dir, const Tree &tree, const std::string &program, const std::vector<std::string> &args) {
    qel::testing::WriteTree(dir, tree);
    const auto r = qel::testing::RunProgram(program, args, dir);
    EXPECT_EQ(r.status, 0) << program << "\n" << r.out;
    return qel::testing::ReadTree(dir);
}

TEST(AudioToolFaults, EveryFailedWriteKeepsTheOriginalOrWritesTheNewFileWhole) {
    const fs::path dir = fs::temp_directory_path() / ("audio_faults_" + std::to_string(::getpid()));
    auto with = [](Tree t, const std::string &name, const std::string &bytes) {
        t[name] = bytes;
        return t;
    };
    // Plain audio files, the same as WAVE files and compressed.
    const Tree plain = {{"aud/100.aud", Zam(11025, 3000, 1)}, {"aud/101.aud", Zam(22050, 1700, 9)}};
    Tree waves;
    for (const auto &[name, bytes] : After(dir, with(plain, "wav/.keep", ""), "HOLMEC", {"aud/*.aud", "-owav"}))
        if (name.substr(0, 4) == "wav/" && name != "wav/.keep") waves["rec/" + name.substr(4, 3) + ".wav"] = bytes;
    Tree packed = After(dir, plain, "GADRIN", {"aud/*.aud"});
    ASSERT_NE(packed, plain);
    ASSERT_EQ(waves.size(), 2u);
    Tree scrambled = After(dir, plain, "DRISTA", {"aud/*.aud"});
    ASSERT_NE(scrambled, plain);
    // Rates that can still be doubled, and files flagged for playback from
    // memory.
    const Tree slow = {{"aud/100.aud", Zam(11025, 3000, 1)}, {"aud/101.aud", Zam(8000, 1700, 9)}};
    const Tree resident = {{"aud/100.aud", Zam(11025, 3000, 1, qel::formats::AUDIO_MEMORY)},
                           {"aud/101.aud", Zam(22050, 1700, 9, qel::formats::AUDIO_MEMORY)}};
    const Tree stereo = {{"aud/100.aud", Zam(11025, 3000, 1, qel::formats::AUDIO_STEREO)},
                         {"aud/101.aud", Zam(22050, 1700, 9, qel::formats::AUDIO_STEREO)}};
    // Raw samples without a header, and sync files with editor data behind
    // their end mark.
    const Tree raw = {{"raw/100.raw", std::string(2000, '\x80')}, {"raw/101.raw", std::string(1500, '\x7f')}};
    const std::string sync = std::string("\x8e\x00\x10\x00\x01\x00\x20\x00\x02\x00\xff\xff", 12);
    const Tree syncs = {{"syn/100.syn", sync + "{{editor data}}"}, {"syn/101.syn", sync + "{{more}}"}};

    // ADPCM WAVE files; a set of audio volumes with their maps, which are
    // put in place all together or not at all.
    const auto adpcm = [](uint16_t ch, uint32_t seed) {
        auto b = qel::testing::AdpcmWave(ch, 512, 3, 77, seed);
        return std::string(b.begin(), b.end());
    };
    const Tree adpcmWaves = {{"rec/100.wav", adpcm(1, 1)}, {"rec/101.wav", adpcm(2, 2)}};
    Tree volumes;
    for (const auto &[name, bytes] : qel::testing::MakeAudioVolumes().files)
        volumes["game/" + name] = std::string(bytes.begin(), bytes.end());
    const qel::testing::Groups together = {
        {"game/RESOURCE.AUD", "game/RESOURCE.SFX", "game/65535.MAP", "game/RESOURCE.000"}};

    const struct Case {
        const char *program;
        std::vector<std::string> args;
        Tree before;
        qel::testing::Groups groups = {};
    } cases[] = {
        // New files beside their sources, one over an old output.
        {"KAVSET", {"rec/*.wav", "-oaud"}, with(waves, "aud/100.wav", "old output")},
        {"HOLMEC", {"aud/*.aud", "-ochk"}, with(plain, "chk/101.aud", "old output")},
        {"NORVAK", {"aud/*.aud", "-ochk"}, with(packed, "chk/100.aud", "old output")},
        {"OSKELF", {"aud/*.aud", "-ochk"}, with(plain, "chk/100.aud", "old output")},
        // Rewritten in place.
        {"GADRIN", {"aud/*.aud"}, plain},
        {"FASKEL", {"aud/*.aud"}, plain},
        {"DRISTA", {"aud/*.aud"}, plain},
        {"WEMBLO", {"aud/*.aud"}, scrambled},
        {"DUVENT", {"aud/*.aud", "-m"}, stereo},
        {"VENSAR", {"aud/*.aud", "*2"}, slow},
        {"SEPRON", {"aud/*.aud", "*2"}, plain},
        {"TELMOR", {"raw/*.raw"}, raw},
        {"PONTEL", {"syn/*.syn"}, syncs},
        // Edited in place (the playback flag in the header).
        {"LOSMER", {"aud/*.aud"}, plain},
        {"DAVREN", {"aud/*.aud"}, resident},
        // ADPCM decoding, and the rebuilt audio volumes.
        {"LUMBRA", {"rec/*.wav", "-oaud"}, with(adpcmWaves, "aud/101.wav", "old output")},
        {"PRELDA", {"game"}, volumes, together},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const long trials = qel::testing::FailEachWriteInTurn(c.program, c.args, dir, c.before, c.groups);
        EXPECT_GE(trials, 2) << "both files' writes fail in turn";
    }
    fs::remove_all(dir);
}

}  // namespace
