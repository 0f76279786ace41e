// sox as an independent reader and writer of WAVE and AIFF files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "audio/adpcm.h"
#include "audio/install.h"
#include "dos/spawn.h"
#include "fixtures/audio_fixture.h"
#include "formats/bytes.h"

// Cross-checks the audio tools against sox, so that a mistake shared by a reader and its writer
// here can't hide itself. The fixture's helpers all go through Capture, which runs a program,
// waits for it and reads back its redirected output. Sound then travels three ways: sox files into
// KAVSET, HOLMEC and OSKELF exports into sox, and ADPCM files into both decoders. In each case the
// raw bytes sox decodes are compared with the tool's own data. Helpers share fixed file names in
// the fixture's folder, so the calls must run one after another.
extern char **environ;

using namespace qel::audio;

namespace {

// Runs a program with an argument vector and returns its stdout.
bool Capture(const std::vector<std::string> &args, const std::string &outFile, std::string &out) {
    // argv points into the strings of copy, so copy must stay alive and unchanged until the spawn.
    // args must hold at least the program name, because argv[0] is what gets looked up.
    std::vector<char *> argv;
    std::vector<std::string> copy = args;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Output goes to a file, not a pipe, so the child can't block on a full pipe while the parent
    // sits in waitpid. O_TRUNC drops the output of an earlier call that used the same file.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawnp searches PATH and returns the error number itself; errno isn't the thing to
    // check.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Read only after waitpid, when the child has finished writing. out is filled even if the
    // program then counts as failed through a nonzero exit or a signal.
    std::ifstream in(outFile);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SoxOracle : public AudioFolder {
protected:
    void SetUp() override {
        AudioFolder::SetUp();
        // A skip in SetUp keeps the test body from running. ffmpeg isn't required here, since only
        // some ADPCM cases use it.
        if (!qel::dos::FindProgram("sox") || !qel::dos::FindProgram("soxi")) GTEST_SKIP() << "sox is not installed";
    }
    bool Sox(std::vector<std::string> args) {
        args.insert(args.begin(), "sox");
        std::string ignored;
        return Capture(args, Host("sox.out"), ignored);
    }
    long Soxi(const char *what, const std::string &rel) {
        std::string out;
        // -1 matches none of the expected values, so a failed run shows up as a mismatch.
        if (!Capture({"soxi", what, Host(rel)}, Host("soxi.out"), out)) return -1;
        return std::atol(out.c_str());
    }
    // The sample data as sox decodes it, in the given raw encoding.
    Bytes Raw(const std::string &rel, const char *encoding, int bits) {
        std::string out = Host("sox.raw");
        // -L fixes little-endian output whatever the source file's byte order, so 16-bit AIFF data
        // can be compared directly. A failed run gives an empty result.
        if (!Sox({Host(rel), "-t", "raw", "-e", encoding, "-b", std::to_string(bits), "-L", out})) return {};
        Bytes b = Get("sox.raw");
        std::filesystem::remove(out);
        return b;
    }
};

// frames counts samples per channel, so the data takes frames * channels * bits / 8 bytes: 555
// stereo 16-bit frames are 2220 bytes.
struct Shape {
    int rate, channels, bits;
    long frames;
};

// The 801-byte and 99-byte mono shapes have odd data lengths, which RIFF and IFF chunks must pad
// to an even size.
const Shape kShapes[] = {
    {8000, 1, 8, 801}, {11025, 2, 8, 777}, {22050, 1, 16, 1001}, {44100, 2, 16, 555}, {48000, 1, 8, 99},
};

// Files made by sox go through KAVSET with the right rate, flags and data.
TEST_F(SoxOracle, ImportsSoxFiles) {
    for (const char *type : {"wav", "aiff"}) {
        for (const auto &s : kShapes) {
            std::string src = std::string("IN.") + type;
            ASSERT_TRUE(Sox({"-r", std::to_string(s.rate), "-n", "-r", std::to_string(s.rate), "-c",
                             std::to_string(s.channels), "-b", std::to_string(s.bits), Host(src), "synth",
                             std::to_string(s.frames) + "s", "sine", "300-2000", "sine", "440", "vol", "0.9"}));
            bool aiff = std::string(type) == "aiff";
            // WAVE stores 8-bit samples unsigned and AIFF stores them signed; 16-bit samples are
            // signed in both.
            Bytes want = Raw(src, s.bits == 8 && !aiff ? "unsigned-integer" : "signed-integer", s.bits);
            ASSERT_EQ(want.size(), size_t(s.frames * s.channels * s.bits / 8));
            if (aiff && s.bits == 8)
                for (auto &b : want) b = FlipSigned8(b);
            // An extra chunk before the data, for the WAVE files.
            if (!aiff) {
                Bytes f = Get(src);
                // The chunk's length field says 3, and a pad byte follows, 12 bytes in all. A
                // reader that skips 3 bytes instead of 4 lands one byte early and misses the data
                // chunk.
                Bytes junk{'J', 'U', 'N', 'K', 3, 0, 0, 0, 1, 2, 3, 0};
                // Offset 36 is 12 bytes of RIFF header plus a fmt chunk of 8 + 16 bytes, so the
                // insert falls just before the data chunk.
                f.insert(f.begin() + 36, junk.begin(), junk.end());
                qel::formats::WriteU32(f.data() + 4, qel::formats::ReadU32(f.data() + 4) + uint32_t(junk.size()));
                Put(src, f);
            }
            RunResult r = RunTool(KavsetMain, {src, "OUT.AUD"});
            std::string what = std::string(type) + " " + std::to_string(s.rate) + "/" + std::to_string(s.channels) +
                               "/" + std::to_string(s.bits);
            ASSERT_EQ(r.status, 0) << what << r.out;
            Bytes out = Get("OUT.AUD");
            ASSERT_GE(out.size(), 14u) << what;
            EXPECT_EQ(qel::formats::ReadU16(out.data() + 6), s.rate) << what;
            // Stereo sets 16 and 16-bit width sets 12, so a stereo 16-bit file has 28 and a mono
            // 8-bit file 0.
            uint8_t flags = uint8_t((s.channels == 2 ? 16 : 0) | (s.bits == 16 ? 12 : 0));
            EXPECT_EQ(out[8], flags) << what;
            EXPECT_EQ(qel::formats::ReadU32(out.data() + 9), want.size()) << what;
            EXPECT_EQ(Bytes(out.begin() + 14, out.end()), want) << what;
        }
    }
}

// Every WAVE and AIFF file the exporters write is read by sox with the
// right rate, width, channels and samples.
TEST_F(SoxOracle, SoxReadsTheExports) {
    for (const auto &s : kShapes) {
        size_t n = size_t(s.frames * s.channels * s.bits / 8);
        Bytes data(n);
        // The i >> 5 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 256 is 8. Data shifted by a block therefore can't pass as equal.
        for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 37 + (i >> 5));
        uint8_t flags = uint8_t((s.channels == 2 ? 16 : 0) | (s.bits == 16 ? 12 : 0));
        // The 44100 and 48000 shapes run at 32767 here, and soxi must report that capped rate.
        int rate = std::min(s.rate, 32767);
        Put("A.AUD", ZamFile(uint16_t(rate), flags, data));
        std::string what = std::to_string(rate) + "/" + std::to_string(s.channels) + "/" + std::to_string(s.bits);
        ASSERT_EQ(RunTool(HolmecMain, {"A.AUD", "A.WAV"}).status, 0);
        ASSERT_EQ(RunTool(OskelfMain, {"A.AUD", "A.AIF"}).status, 0);
        for (const char *file : {"A.WAV", "A.AIF"}) {
            EXPECT_EQ(Soxi("-r", file), rate) << what << " " << file;
            EXPECT_EQ(Soxi("-c", file), s.channels) << what << " " << file;
            EXPECT_EQ(Soxi("-b", file), s.bits) << what << " " << file;
            EXPECT_EQ(Soxi("-s", file), s.frames) << what << " " << file;
        }
        EXPECT_EQ(Raw("A.WAV", s.bits == 8 ? "unsigned-integer" : "signed-integer", s.bits), data) << what;
        Bytes aiff = Raw("A.AIF", "signed-integer", s.bits);
        if (s.bits == 8)
            for (auto &b : aiff) b = FlipSigned8(b);
        EXPECT_EQ(aiff, data) << what;
    }
}

// Microsoft ADPCM files made by sox and by ffmpeg decode to exactly the
// samples sox decodes from them, whole blocks and a cut last block alike.
TEST_F(SoxOracle, AdpcmDecodesAsSoxDoes) {
    const bool haveFfmpeg = qel::dos::FindProgram("ffmpeg").has_value();
    struct Case {
        bool ffmpeg;
        // blockAlign is what sox is expected to choose, but for ffmpeg it is the size requested.
        int rate, channels, blockAlign;
    } cases[] = {
        // sox picks the block align from the rate and channels.
        {false, 11025, 1, 256},  {false, 22050, 1, 512},  {false, 44100, 1, 1024}, {false, 11025, 2, 512},
        {false, 22050, 2, 1024}, {false, 44100, 2, 2048}, {true, 22050, 1, 256},   {true, 22050, 1, 512},
        {true, 22050, 2, 1024},  {true, 44100, 2, 2048},  {true, 11025, 2, 256},   {true, 44100, 1, 2048},
    };
    for (const Case &c : cases) {
        if (c.ffmpeg && !haveFfmpeg) continue;
        SCOPED_TRACE(std::string(c.ffmpeg ? "ffmpeg" : "sox") + " " + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.channels) + " channels, block " + std::to_string(c.blockAlign));
        const std::string wav = Host("ADPCM.WAV");
        std::filesystem::remove(wav);
        if (c.ffmpeg) {
            std::string src = "aevalsrc=0.8*sin(440*2*PI*t)" +
                              std::string(c.channels == 2 ? "|0.7*sin(97*2*PI*t*t*20)" : "") +
                              ":s=" + std::to_string(c.rate) + ":d=0.37";
            std::string ignored;
            ASSERT_TRUE(Capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-c:a", "adpcm_ms",
                                 "-block_size", std::to_string(c.blockAlign), wav},
                                Host("ff.out"), ignored));
        } else {
            ASSERT_TRUE(Sox({"-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-e", "ms-adpcm",
                             wav, "synth", "0.41", "sine", "300-2000", "sine", "440", "vol", "0.9"}));
        }
        for (bool cut : {false, true}) {
            // Read afresh on each pass, so the cut starts from the encoder's unaltered bytes.
            Bytes file = Get("ADPCM.WAV");
            MemorySource src(file);
            AudioInfo info;
            ASSERT_TRUE(ReadWaveHeader(src, info));
            ASSERT_EQ(info.formatTag, kWaveFormatAdpcm);
            AdpcmFormat format;
            std::string why;
            ASSERT_TRUE(ReadAdpcmFormat(src, info, format, &why)) << why;
            EXPECT_EQ(format.blockAlign, c.blockAlign);
            if (cut) {
                // Cut the data chunk in the middle of its last block.
                uint32_t keep = info.dataLength - info.dataLength % format.blockAlign;
                // With 2600 data bytes and blocks of 256, the whole blocks end at 2560 and keep
                // becomes 2560 - 128 - 3 = 2429: nine blocks and 125 bytes of a tenth. Data
                // shorter than one block is halved instead.
                keep = keep >= format.blockAlign ? keep - format.blockAlign / 2 - 3 : info.dataLength / 2;
                file.resize(info.dataOffset + keep);
                // The four bytes before the data are its chunk length, and the RIFF length at
                // offset 4 leaves out the first 8 bytes. Both must match the shortened file.
                qel::formats::WriteU32(file.data() + info.dataOffset - 4, keep);
                qel::formats::WriteU32(file.data() + 4, uint32_t(file.size() - 8));
                // A fact chunk would hold the old length; sox would go by it.
                Put("CUT.WAV", file);
                src = MemorySource(file);
                // Refreshes info, whose dataLength still describes the uncut file and would send
                // the decoder past the end of the buffer.
                ASSERT_TRUE(ReadWaveHeader(src, info));
            }
            std::vector<int16_t> ours;
            ASSERT_TRUE(DecodeAdpcm(format, file.data() + info.dataOffset, info.dataLength, ours));
            Bytes want = Raw(cut ? "CUT.WAV" : "ADPCM.WAV", "signed-integer", 16);
            ASSERT_FALSE(want.empty());
            Bytes got(ours.size() * 2);
            for (size_t i = 0; i < ours.size(); ++i) qel::formats::WriteU16(got.data() + 2 * i, uint16_t(ours[i]));
            ASSERT_EQ(got.size(), want.size()) << (cut ? "cut" : "whole");
            // Comparing inside EXPECT_TRUE keeps a failure message down to the label instead of a
            // dump of both buffers.
            EXPECT_TRUE(got == want) << (cut ? "cut" : "whole");
            // LUMBRA writes the same samples behind its header.
            Bytes one;
            ASSERT_TRUE(ConvertSample(src, 0, false, one));
            EXPECT_EQ(Bytes(one.begin() + 14, one.end()), got);
        }
    }
}

}  // namespace
