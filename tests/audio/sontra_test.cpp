// SONTRA: the function calls a prompt session makes (through a probing
// driver module that keeps every call's parameter block), the errors, and
// what a file and a CD track sound like in the WAV sink.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/format.h"
#include "audio/sontra.h"
#include "digital/functions.h"
#include "dos/faults.h"
#include "formats/bytes.h"
#include "mixer/mixer.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::audio;
using qel::interp::drivers::Kind;
using Bytes = std::vector<uint8_t>;

struct TempDir {
    fs::path path;
    TempDir() {
        char t[] = "/tmp/qel_sontra_XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
    void Write(const std::string &name, const Bytes &b) const {
        std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), long(b.size()));
    }
    void Write(const std::string &name, const std::string &s) const { Write(name, Bytes(s.begin(), s.end())); }
};

Bytes Slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scripted tester: lines for the prompt, Esc after a number of polls.
struct Script final : SontraIo {
    std::deque<std::string> lines;
    std::string out;
    int escAfter = -1, polls = 0;
    bool ReadLine(std::string &line) override {
        if (lines.empty()) return false;
        line = lines.front();
        lines.pop_front();
        return true;
    }
    bool EscPressed() override { return escAfter >= 0 && ++polls >= escAfter; }
    void Write(const std::string &text) override { out += text; }
};

// A driver module that keeps each call: its function number and the 20
// bytes of its block, and for a select the file name it points to.
// Answers: init 64, select 30, position "the end" after `endAfter` polls.
struct ProbeCall {
    uint16_t fn;
    Bytes block;
    std::string name;
};
struct Probe final : qel::interp::drivers::Driver {
    std::vector<ProbeCall> *log;
    int endAfter;
    int polls = 0;
    uint16_t selectAnswer, playAnswer;
    Probe(std::vector<ProbeCall> *l, int end, uint16_t select, uint16_t play)
        : log(l), endAfter(end), selectAnswer(select), playAnswer(play) {}
    uint16_t Call(qel::interp::drivers::Regs &r, qel::interp::memory::Memory &mem) override {
        auto &rm = mem.Rm();
        ProbeCall c{r.ax, Bytes(20), {}};
        for (uint16_t i = 0; i < 20; ++i) c.block[i] = rm.Rd8(uint16_t(r.si + i));
        if (r.ax == 9 && rm.Rd16(uint16_t(r.si + 2)) != 0xFFFF) {
            qel::interp::memory::FarPtr p{rm.Rd16(r.si), rm.Rd16(uint16_t(r.si + 2))};
            for (uint8_t ch; (ch = rm.FarRd8(p)) != 0; ++p.off) c.name += char(ch);
        }
        log->push_back(c);
        switch (r.ax) {
            case 0: r.ax = 64; break;
            case 9: r.ax = selectAnswer; break;
            case 11: r.ax = playAnswer; break;
            case 13:
                if (++polls >= endAfter) {
                    rm.Wr16(r.si, 0xFFFF);
                    rm.Wr16(uint16_t(r.si + 2), 0xFFFF);
                }
                r.ax = 0;
                break;
            default: r.ax = 0;
        }
        return r.ax;
    }
};

void RegisterProbe(Sontra &s, std::vector<ProbeCall> &log, int endAfter = 1, uint16_t select = 30, uint16_t play = 0) {
    for (Kind k : {Kind::Audio, Kind::CdAudio})
        s.drivers().Register(k, "probe", [&log, endAfter, select, play](const qel::interp::drivers::StandIn &) {
            return std::make_unique<Probe>(&log, endAfter, select, play);
        });
}

std::vector<uint16_t> Functions(const std::vector<ProbeCall> &log, size_t from = 0) {
    std::vector<uint16_t> f;
    for (size_t i = from; i < log.size(); ++i) f.push_back(log[i].fn);
    return f;
}

uint32_t U32(const Bytes &b, size_t at) { return qel::formats::ReadU32(b.data() + at); }
uint16_t U16(const Bytes &b, size_t at) { return qel::formats::ReadU16(b.data() + at); }

Bytes Zam8(const Bytes &data, uint16_t rate) {
    Bytes out = MakeAudioHeader(rate, 0, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The interleaved 16-bit frames of a WAV file the sink wrote.
std::vector<int16_t> WavFrames(const std::string &path) {
    const Bytes b = Slurp(path);
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(int16_t(qel::formats::ReadU16(&b[i])));
    return s;
}

TEST(Sontra, PromptSessionCallsTheDriverInOrder) {
    TempDir d;
    d.Write("probe.drv", "QELDRV/1 audio probe\n");
    d.Write("other.drv", "QELDRV/1 audio probe\n# another file\n");
    d.Write("cd.drv", "QELDRV/1 cdaudio probe\n");
    d.Write("s.aud", Zam8(Bytes(300, 0x90), 11025));
    std::vector<ProbeCall> log;
    Script io;
    qel::mixer::Mixer mixer;
    SontraSettings set;
    set.drive = 'E';
    const struct {
        std::string line;
        std::vector<uint16_t> calls;
        std::string said;  // a line of the output, or ""
    } steps[] = {
        // K64 is the largest block, B16 the 16-bit width flag 12.
        {"A" + (d / "probe.drv") + " F" + (d / "s.aud") + " K64 B16 R22050 P", {0, 6, 9, 11, 1, 13}, "Press the ESC"},
        // Same driver and rate: neither loaded nor set again; K0 means 4.
        {"K0 B8 P", {9, 11, 1, 13}, "Press the ESC"},
        {"K65 P", {}, "Audio error #110: KBYTES"},
        // The width is checked after the rate has been set.
        {"K1 B12 R8000 P", {6}, "Audio error #109: BITS"},
        // Another IRQ: the driver is terminated and loaded again.
        {"B8 I5 P", {2, 0, 6, 9, 11, 1, 13}, ""},
        {"A" + (d / "other.drv") + " P", {2, 0, 6, 9, 11, 1, 13}, ""},
        {"F", {}, "File to play = " + (d / "s.aud")},
        // The CD: init with the drive, the range in frames, play, the
        // position until the end; S stops it.
        {"C" + (d / "cd.drv") + " T2 O1 L1 P", {0, 9, 11, 13}, "Press the ESC"},
        {"S", {12}, ""},
        {"T0", {}, ""},
    };
    {
        Sontra s(set, io, mixer);
        RegisterProbe(s, log);
        for (const auto &step : steps) {
            SCOPED_TRACE(step.line);
            const size_t from = log.size(), said = io.out.size();
            EXPECT_TRUE(s.Line(step.line));
            EXPECT_EQ(Functions(log, from), step.calls);
            if (!step.said.empty()) {
                EXPECT_NE(io.out.find(step.said, said), std::string::npos) << io.out.substr(said);
            }
        }
        EXPECT_FALSE(s.Line("Q"));
    }
    EXPECT_EQ(log.back().fn, 2) << "both drivers are terminated at the end";
    EXPECT_EQ(log[log.size() - 2].fn, 2);

    // The blocks of the first play: init {0, IRQ, DMA}, the rate, the select.
    EXPECT_EQ(U16(log[0].block, 0), 0);
    EXPECT_EQ(log[0].block[2], 7);
    EXPECT_EQ(log[0].block[3], 1);
    EXPECT_EQ(U16(log[1].block, 0), 22050);
    const ProbeCall &sel = log[2];
    EXPECT_EQ(sel.name, d / "s.aud");
    EXPECT_EQ(U32(sel.block, 4), 0u) << "from the file's start";
    EXPECT_EQ(U32(sel.block, 8), 314u) << "the file's length";
    EXPECT_NE(U32(sel.block, 12), 0u) << "the buffer";
    EXPECT_EQ(U16(sel.block, 16), 65520);
    EXPECT_EQ(sel.block[19], 12);
    // The second play: 4 KB, width 0.
    EXPECT_EQ(U16(log[6].block, 16), 4096);
    EXPECT_EQ(log[6].block[19], 0);
    // The reload with IRQ 5 (and the rate 8000 given before).
    EXPECT_EQ(log[12].block[2], 5);
    EXPECT_EQ(U16(log[13].block, 0), 8000);
    EXPECT_EQ(U16(log[14].block, 16), 1024);
    // The CD: the drive letter; track 2, start 75 and length 75 frames.
    const size_t cd = 25;
    ASSERT_EQ(log[cd].fn, 0);
    EXPECT_EQ(log[cd].block[0], 'E');
    EXPECT_EQ(U32(log[cd + 1].block, 0), 2u);
    EXPECT_EQ(U32(log[cd + 1].block, 4), 75u);
    EXPECT_EQ(U32(log[cd + 1].block, 8), 75u);
}

TEST(Sontra, EscStopsThePlay) {
    TempDir d;
    d.Write("probe.drv", "QELDRV/1 audio probe\n");
    d.Write("s.aud", Zam8(Bytes(300, 0x90), 11025));
    std::vector<ProbeCall> log;
    Script io;
    io.escAfter = 3;
    qel::mixer::Mixer mixer;
    SontraSettings set;
    set.audioDriver = d / "probe.drv";
    set.file = d / "s.aud";
    Sontra s(set, io, mixer);
    RegisterProbe(s, log, /*endAfter=*/1000);
    EXPECT_TRUE(s.Play());
    EXPECT_EQ(Functions(log), (std::vector<uint16_t>{0, 6, 9, 11, 1, 13, 1, 13, 1, 13, 12}));
}

TEST(Sontra, ErrorsAreShownAndThePromptGoesOn) {
    TempDir d;
    d.Write("dig.drv", "QELDRV/1 audio digital\n");
    d.Write("null.drv", "QELDRV/1 audio null\n");
    d.Write("probe.drv", "QELDRV/1 audio probe\n");
    d.Write("junk.drv", Bytes{0xE9, 0x12, 0x34, 0xCB});
    d.Write("big.drv", "QELDRV/1 audio digital\n" + std::string(70000, '#'));
    d.Write("cd.drv", "QELDRV/1 cdaudio tracks\n");
    d.Write("s.aud", Zam8(Bytes(300, 0x90), 11025));
    d.Write("empty.aud", Bytes{});
    const struct {
        std::string line;
        std::string said;
        long failRead = 0;
        uint16_t select = 30, play = 0;
    } cases[] = {
        {"A" + (d / "dig.drv") + " P", "Audio error #101: NOAUD"},
        {"A" + (d / "dig.drv") + " F" + (d / "none.aud") + " P", "Audio error #102: OPENAUD"},
        {"A" + (d / "dig.drv") + " F" + (d / "empty.aud") + " P", "Audio error #104: SELECTAUD"},
        {"A" + (d / "probe.drv") + " F" + (d / "s.aud") + " P", "Audio error #104: SELECTAUD", 0, 0},
        {"A" + (d / "probe.drv") + " F" + (d / "s.aud") + " P", "Audio Driver error #3", 0, 30, 3},
        {"A" + (d / "none.drv") + " F" + (d / "s.aud") + " P", "Audio error #105: OPENDRV"},
        {"A" + (d / "big.drv") + " F" + (d / "s.aud") + " P", "Audio error #106: ALOCDRV"},
        {"A" + (d / "dig.drv") + " F" + (d / "s.aud") + " P", "Audio error #107: READDRV", 1},
        {"A" + (d / "junk.drv") + " F" + (d / "s.aud") + " P", "Audio error #108: INITDRV"},
        // No hardware: the driver's own answer.
        {"A" + (d / "null.drv") + " F" + (d / "s.aud") + " P", "Audio Driver error #65535"},
        {"S", "CD-Audio error #100: INACTIVE"},
        {"C" + (d / "none.drv") + " T1 P", "CD-Audio error #105: OPENDRV"},
        {"C" + (d / "junk.drv") + " T1 P", "CD-Audio error #108: INITDRV"},
        {"C" + (d / "cd.drv") + " T1 P", "CD-Audio error #104: SELECTAUD"},
        {"Rfast D7 Zz", "Bad value: Rfast\nBad value: D7\nUnknown command: Zz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<ProbeCall> log;
        Script io;
        qel::mixer::Mixer mixer;
        Sontra s({}, io, mixer);
        RegisterProbe(s, log, 1, c.select, c.play);
        qel::dos::ResetFaults();
        qel::dos::Faults().failReadAt = c.failRead;
        EXPECT_TRUE(s.Line(c.line));
        qel::dos::ResetFaults();
        EXPECT_EQ(io.out, c.said + "\n");
    }
}

// A file into the WAV sink, to the end (position 0xFFFF): the frames are
// the sample's at the rate set (11,025 Hz: each sample four times, linearly
// between neighbours), then silence. 8-bit and 16-bit data alike.
TEST(Sontra, FilePlaysIntoTheWavSinkToItsEnd) {
    TempDir d;
    d.Write("KLANSB.DRV", "QELDRV/1 audio digital\n");
    Bytes eight(2205), sixteen;
    std::vector<float> want8, want16;
    for (size_t i = 0; i < eight.size(); ++i) {
        eight[i] = uint8_t(40 + (i * 13) % 170);
        want8.push_back((float(eight[i]) - 128.0f) / 128.0f);
    }
    for (int i = 0; i < 1500; ++i) {
        const int16_t v = int16_t((i * 977) % 50000 - 25000);
        sixteen.push_back(uint8_t(v));
        sixteen.push_back(uint8_t(uint16_t(v) >> 8));
        want16.push_back(float(v) / 32768.0f);
    }
    d.Write("eight.aud", Zam8(eight, 22050));
    d.Write("sixteen.raw", sixteen);  // no header: the width flag decides
    const struct {
        std::string file;
        uint32_t bits;
        const std::vector<float> &frames;
    } cases[] = {{"eight.aud", 8, want8}, {"sixteen.raw", 16, want16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string wav = d / (c.file + ".wav");
        Script io;
        io.lines = {"F" + (d / c.file) + " B" + std::to_string(c.bits) + " P", "F", "Q"};
        {
            qel::mixer::Mixer mixer(qel::mixer::WavSink(wav));
            SontraSettings set;
            set.audioDriver = d / "KLANSB.DRV";
            Sontra s(set, io, mixer);
            s.Prompt();
        }
        EXPECT_NE(io.out.find("Press the ESC key to stop audio playback...\n"), std::string::npos);
        EXPECT_NE(io.out.find("File to play = " + (d / c.file)), std::string::npos) << "back at the prompt";
        const std::vector<int16_t> out = WavFrames(wav);
        const std::vector<float> &f = c.frames;
        const size_t n = f.size() * 4;
        ASSERT_GE(out.size() / 2, n);
        EXPECT_LE(out.size() / 2, n + 2 * qel::mixer::kFramesPerTick) << "the end is seen within a tick";
        for (size_t i = 0; i < n; ++i) {
            const size_t k = i / 4;
            const float a = f[k], b = k + 1 < f.size() ? f[k + 1] : a;
            const float v = a + (b - a) * float(double(i % 4) * 0.25);
            const int16_t want = int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
            ASSERT_EQ(out[2 * i], want) << i;
            ASSERT_EQ(out[2 * i + 1], want) << i;
        }
        for (size_t i = 2 * n; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    }
}

// "T2 O1 L1 P": one second of track 2 from its first second on.
TEST(Sontra, CdTrackPlaysItsRangeIntoTheWavSink) {
    TempDir d;
    d.Write("KLANCD.DRV", "QELDRV/1 cdaudio tracks\n");
    std::vector<int16_t> track;
    for (int i = 0; i < 3 * 44100; ++i) {
        track.push_back(int16_t((i * 37) % 30000 - 15000));
        track.push_back(int16_t(-((i * 11) % 20000)));
    }
    d.Write("TRACK02.WAV", qel::mixer::WaveBytes(track, 44100, 2));
    const std::string wav = d / "out.wav";
    Script io;
    {
        qel::mixer::Mixer mixer(qel::mixer::WavSink(wav));
        SontraSettings set;
        set.cdDriver = d / "KLANCD.DRV";
        Sontra s(set, io, mixer);
        EXPECT_TRUE(s.Line("T2 O1 L1 P"));
    }
    EXPECT_EQ(io.out, "Press the ESC key to stop audio playback...\n");
    const std::vector<int16_t> out = WavFrames(wav);
    ASSERT_GE(out.size() / 2, 44100u);
    EXPECT_LE(out.size() / 2, 44100u + 2 * qel::mixer::kFramesPerTick);
    for (size_t i = 0; i < 2 * 44100; ++i) ASSERT_NEAR(out[i], track[2 * 44100 + i], 1) << i;
    for (size_t i = 2 * 44100; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// The program: a file on the command line plays and ends; at the prompt
// from a script, a line starting with Esc stops a play and the other lines
// wait for the prompt.
TEST(Sontra, ProgramPlaysAndReadsEscFromItsInput) {
    TempDir d;
    d.Write("dig.drv", "QELDRV/1 audio digital\n");
    d.Write("rec.drv", "QELDRV/1 audio record\nfn0=64\nfn9=30\n");
    d.Write("s.aud", Zam8(Bytes(3000, 0x70), 11025));
    d.Write("esc.txt", "Fs.aud P\n\x1b\nR\nQ\n");
    d.Write("none.txt", "");
    const std::string exe = std::string(QEL_BIN_DIR) + "/SONTRA";
    const struct {
        std::string args, input;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {"s.aud -Adig.drv", "none.txt", 0, {"Press the ESC"}},
        {"none.aud -Adig.drv", "none.txt", 1, {"Audio error #102: OPENAUD"}},
        {"-Arec.drv -Fs.aud", "none.txt", 1, {"Invalid command-line syntax."}},
        // The record driver never reaches the end: Esc stops it, R is
        // answered at the next prompt.
        {"-Arec.drv -R8000", "esc.txt", 0, {"Press the ESC", "Rate(samples-per-second) = 8000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string line = "cd " + d.path.string() + " && QEL_AUDIO=none " + exe + " " + c.args + " < " +
                                 c.input + " > out.txt 2> err.txt";
        const int rc = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), c.status);
        const Bytes out = Slurp(d / "out.txt");
        const std::string text(out.begin(), out.end());
        for (const std::string &s : c.said) EXPECT_NE(text.find(s), std::string::npos) << text;
    }
}

}  // namespace
