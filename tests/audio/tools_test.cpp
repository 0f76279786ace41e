// The audio tools run in-process over a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "audio/delta.h"
#include "audio/frame.h"
#include "dos/faults.h"
#include "fixtures/audio_fixture.h"
#include "formats/audio.h"
#include "formats/bytes.h"

using namespace qel::audio;

namespace {

// PlaybackFlagMain serves two tools, and its last argument picks the direction: true sets bit 128
// of the flag byte (memory-resident), false clears it (disk-resident). The wrappers give each
// direction the plain (argc, argv) signature that RunTool and the case tables take.
int Losmer(int c, char **v) { return PlaybackFlagMain(c, v, true); }
int Davren(int c, char **v) { return PlaybackFlagMain(c, v, false); }
// The same scheme for ScrambleMain: true scrambles, false unscrambles. Swapping the two would turn
// the round trip in ScrambleAndPlaybackFlags around.
int Drista(int c, char **v) { return ScrambleMain(c, v, true); }
int Wemblo(int c, char **v) { return ScrambleMain(c, v, false); }

// The tests count folder entries exactly, for example 1 after a single Put, so each test must
// start from an empty folder.
class AudioTools : public AudioFolder {};

bool Has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// The steps build on each other: A.RAW gets its header in the first run, and the later steps use
// that state instead of writing the file again.
TEST_F(AudioTools, FrameOutputs) {
    Bytes raw = Ramp(100);
    // The header expected when no -r or -f is given: rate 11025 and flags 0. The 100 data bytes
    // become 114.
    Bytes withHeader = ZamFile(11025, 0, raw);
    // In place: only the files without a header change, each by 14 bytes.
    Put("A.RAW", raw);
    Put("B.RAW", withHeader);
    // The exact output below also fixes the order of the wildcard matches, A.RAW before B.RAW.
    RunResult r = RunTool(TelmorMain, {"*.RAW"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A.RAW: swell\nB.RAW: already has header\n");
    EXPECT_EQ(Get("A.RAW"), withHeader);
    EXPECT_EQ(Get("B.RAW"), withHeader);

    // One output file: the input stays as it was.
    Put("123.WAV", Cat(MakeWaveHeader(22050, 1, 8, 4), {1, 2, 3, 4}));
    Bytes wav = Get("123.WAV");
    // A second plain name is the output file. Without it, the same call would rewrite 123.WAV
    // itself, as P.WAV is rewritten in HeaderRoundTrips.
    r = RunTool(KavsetMain, {"123.WAV", "123.AUD"});
    EXPECT_EQ(r.out, "123.WAV: WAVE format converted\n");
    EXPECT_EQ(Get("123.WAV"), wav);
    EXPECT_EQ(Get("123.AUD"), ZamFile(22050, 0, {1, 2, 3, 4}));

    // An output folder: every file under its own name, the inputs untouched.
    MakeDir("OUT");
    // The option says "out" while the folder was made as "OUT", so the lookup must ignore case.
    r = RunTool(FaskelMain, {"*.RAW", "-oout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("OUT/A.RAW"), raw);
    EXPECT_EQ(Get("A.RAW"), withHeader);

    // The tool's own temporary name is never taken as input.
    Put("_TELMOR.TMP", raw);
    // X.TMP is the control: it shows that the pattern does match .TMP files, so the silence about
    // _TELMOR.TMP comes from its name.
    Put("X.TMP", raw);
    r = RunTool(TelmorMain, {"*.TMP"});
    EXPECT_EQ(r.out, "X.TMP: swell\n");
    EXPECT_EQ(Get("_TELMOR.TMP"), raw);

    // Nothing to do leaves no output file behind.
    RunTool(TelmorMain, {"B.RAW", "B.NEW"});
    // B.RAW already has a header at this point, so TELMOR has nothing to write to the named
    // output.
    EXPECT_FALSE(Exists("B.NEW"));
    // The in-place counterpart: B.RAW has flags 0 and so is not scrambled. An equal entry count
    // before and after shows that no temporary file remains.
    size_t entries = EntryCount();
    RunTool(Wemblo, {"B.RAW"});
    EXPECT_EQ(EntryCount(), entries);
}

// Asking for usage, or giving a command line that cannot be understood, ends with status 0.
// Failing to find files or to accept an option's value ends with status 1.
TEST_F(AudioTools, CommandLineErrors) {
    struct Case {
        ToolMain tool;
        std::vector<std::string> args;
        int status;
        const char *text;
    };
    // No file is created in this test. The "-q" row therefore also shows that options are checked
    // before files are looked for: a search for *.RAW would end with status 1, not 0. Three plain
    // names are one too many, and two plain names already include an output, so -o cannot be added
    // to them.
    const Case cases[] = {
        {TelmorMain, {}, 0, "example usage:"},
        {TelmorMain, {"-q", "*.RAW"}, 0, "example usage:"},
        {TelmorMain, {"-h"}, 0, "example usage:"},
        {TelmorMain, {"a", "b", "c"}, 0, "example usage:"},
        {TelmorMain, {"a", "b", "-oX"}, 0, "example usage:"},
        {TelmorMain, {"a", "-o"}, 0, "example usage:"},
        {DuventMain, {}, 0, "Example usage:"},
        {Losmer, {"a", "b"}, 0, "LOSMER *.AUD"},
        {TelmorMain, {"NONE.*"}, 1, "No files found: NONE.*."},
        {PirlanMain, {"*.AUD"}, 1, "No files found: *.AUD."},
        {TelmorMain, {"-rfast", "*.RAW"}, 1, ""},
    };
    for (const auto &c : cases) {
        RunResult r = RunTool(c.tool, c.args);
        // Some rows have no arguments, and args[0] on an empty vector would be undefined
        // behaviour, hence the check in the failure text.
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    }
}

// A failing write or a read-only target keeps the original and is reported.
TEST_F(AudioTools, FailuresKeepTheOriginal) {
    Bytes raw = Ramp(70000);  // more than one copy block
    struct Case {
        const char *what;
        std::function<void()> arrange;
        bool otherDone;       // the disk stays full for the next file
        const char *message;  // in place, the output is the temporary file
    };
    // With 70000 bytes the first two faults strike while A.RAW is being copied: at the second
    // write, or once 40000 bytes are on the disk. The write error happens once, so B.RAW then
    // succeeds. The read-only row concerns A.RAW alone. In each row the message names the
    // temporary file through A.RAW, the name the user knows.
    const Case cases[] = {
        {"write error", [] { qel::dos::Faults().failWriteAt = 2; }, true,
         "A.RAW: write error on the temporary file for A.RAW: "},
        {"disk full", [] { qel::dos::Faults().diskFullAfter = 40000; }, false,
         "A.RAW: write error on the temporary file for A.RAW: "},
        {"read-only file", [this] { chmod(Host("A.RAW").c_str(), 0444); }, true,
         "A.RAW: Can't open the temporary file for A.RAW ("},
    };
    for (const auto &c : cases) {
        Put("A.RAW", raw);
        chmod(Host("A.RAW").c_str(), 0644);
        Put("B.RAW", raw);
        // The fault is set after both files are in place and reset before any check, so that it
        // covers the tool run alone.
        c.arrange();
        RunResult r = RunTool(TelmorMain, {"*.RAW"});
        qel::dos::ResetFaults();
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(Get("A.RAW"), raw) << c.what;
        EXPECT_FALSE(Has(r.out, "A.RAW: swell")) << c.what << r.out;
        EXPECT_TRUE(Has(r.out, c.message)) << c.what << r.out;
        // The other file is still handled.
        EXPECT_EQ(Get("B.RAW").size(), raw.size() + (c.otherDone ? 14 : 0)) << c.what;
        EXPECT_EQ(EntryCount(), 2u) << c.what << ": a temporary file was left behind";
        // Write permission comes back at the end of the round, since the next one writes A.RAW
        // again.
        chmod(Host("A.RAW").c_str(), 0644);
    }
}

TEST_F(AudioTools, MessagesNameWhatTheUserCanFind) {
    // An output folder is shown as it was typed.
    MakeDir("OUT");
    Put("A.RAW", Ramp(100));
    // The folder exists but already holds a read-only A.RAW, so it is the opening of the output
    // file that fails, not the search for the folder.
    Put("OUT/A.RAW", Ramp(10));
    chmod(Host("OUT/A.RAW").c_str(), 0444);
    struct Case {
        const char *option, *shown;
    } cases[] = {
        {"-oout", "A.RAW: Can't open output file out/A.RAW ("},
        {"-oout/", "A.RAW: Can't open output file out/A.RAW ("},
        {"-oOUT\\", "A.RAW: Can't open output file OUT\\A.RAW ("},
        {"-oC:OUT", "A.RAW: Can't open output file C:OUT\\A.RAW ("},
    };
    for (const Case &c : cases) {
        const RunResult r = RunTool(TelmorMain, {"A.RAW", c.option});
        EXPECT_EQ(r.status, 1) << c.option;
        EXPECT_TRUE(Has(r.out, c.shown)) << c.option << ": " << r.out;
    }
    chmod(Host("OUT/A.RAW").c_str(), 0644);

    // A file that cannot be opened is named when the line does not begin
    // with its name, fails the run and is not counted as handled.
    Put("B.AUD", ZamFile(11025, 0, {0x80}));
    // Edit mode changes a file where it stands, so a file without write permission cannot be
    // opened for it.
    chmod(Host("B.AUD").c_str(), 0444);
    for (const bool printName : {true, false}) {
        Options opts;
        opts.patterns = {"B.AUD"};
        testing::internal::CaptureStdout();
        ToolSpec tool;
        tool.name = "T";
        // RunFrame is called directly because the counters in FrameResult cannot be seen through
        // RunTool. The callback would report "done"; the exact output below shows that it is not
        // reached for a file that fails to open.
        const FrameResult fr = RunFrame(
            tool, opts, FrameMode::Edit, [](Job &) { return Outcome::Ok("done"); }, printName);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, printName ? "B.AUD: Can't open\n" : "Can't open B.AUD\n");
        // The single file shows up in all three counters, so handled includes files that could not
        // be opened. One failure is enough for exit status 1.
        EXPECT_EQ(fr.handled, 1);
        EXPECT_EQ(fr.failed, 1);
        EXPECT_EQ(fr.unopened, 1);
        EXPECT_EQ(fr.ExitStatus(), 1);
    }
    chmod(Host("B.AUD").c_str(), 0644);
}

TEST_F(AudioTools, HeaderRoundTrips) {
    // The length is odd on purpose: RIFF chunks are padded to an even size, so each WAVE file
    // built from this data needs a zero byte after it, which must not be taken for audio.
    Bytes raw = Ramp(1001, 3, 7);
    // Raw: TELMOR then FASKEL gives the bytes back.
    Put("A.RAW", raw);
    // -f gives the flag byte in decimal: 16 is 0x10, the stereo bit.
    RunTool(TelmorMain, {"A.RAW", "-r22050", "-f16"});
    EXPECT_EQ(Get("A.RAW"), ZamFile(22050, 16, raw));
    RunTool(FaskelMain, {"A.RAW"});
    EXPECT_EQ(Get("A.RAW"), raw);
    // WAVE with chunks after the data: only the data chunk is audio.
    Bytes wav = Cat(Cat(MakeWaveHeader(8000, 2, 16, uint32_t(raw.size())), raw), {0});
    wav = Cat(wav, Bytes{'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
    // The RIFF size at offset 4 counts everything after the first 8 bytes, so it has to be written
    // again once the LIST chunk is added: 44 + 1001 + 1 + 12 = 1058 bytes give 1050.
    qel::formats::WriteU32(wav.data() + 4, uint32_t(wav.size() - 8));
    Put("W.WAV", wav);
    RunResult r = RunTool(KavsetMain, {"W.WAV", "W.AUD"});
    // 0x1C is 0x0C for 16-bit signed samples plus 0x10 for stereo. The pad byte and the LIST chunk
    // must not show up in the data.
    EXPECT_EQ(Get("W.AUD"), ZamFile(8000, 0x1C, raw)) << r.out;
    RunTool(FaskelMain, {"W.WAV", "W.RAW"});
    EXPECT_EQ(Get("W.RAW"), raw);
    // A plain WAVE file gets the header and loses it again byte for byte.
    Bytes plain = Cat(Cat(MakeWaveHeader(22050, 1, 8, uint32_t(raw.size())), raw), {0});
    Put("P.WAV", plain);
    RunTool(KavsetMain, {"P.WAV"});
    // The 44-byte WAVE header and the pad byte are replaced by 14 bytes, so the file goes from
    // 1046 to 1015 bytes. HOLMEC must rebuild both from the rate, flags and length alone.
    EXPECT_EQ(Get("P.WAV"), ZamFile(22050, 0, raw));
    RunTool(HolmecMain, {"P.WAV"});
    EXPECT_EQ(Get("P.WAV"), plain);
    // Already a header: nothing done.
    r = RunTool(KavsetMain, {"W.AUD"});
    EXPECT_EQ(r.out, "W.AUD: already ZAM format\n");
    // Formats KAVSET cannot wrap are refused, not misread.
    Bytes adpcm = MakeWaveHeader(8000, 1, 4, 4);
    // Offset 20 holds the format tag of the fmt chunk. Tag 2 is Microsoft ADPCM, where
    // MakeWaveHeader describes PCM data.
    qel::formats::WriteU16(adpcm.data() + 20, 2);
    Put("ADPCM.WAV", Cat(adpcm, {1, 2, 3, 4}));
    Bytes wide = Cat(MakeWaveHeader(8000, 1, 24, 3), {1, 2, 3});
    Put("WIDE.WAV", Cat(wide, {0}));
    r = RunTool(KavsetMain, {"ADPCM.WAV"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "unsupported WAVE format (format tag 2, ADPCM: decode it with LUMBRA)")) << r.out;
    r = RunTool(KavsetMain, {"WIDE.WAV"});
    EXPECT_TRUE(Has(r.out, "unsupported WAVE format (24-bit, 1 channels)")) << r.out;
}

TEST_F(AudioTools, ScrambleAndPlaybackFlags) {
    Bytes raw = Ramp(300, 0, 1);
    // 0x90 combines the memory-resident bit 0x80 with the stereo bit 0x10, so that a tool which
    // rewrites the whole flag byte instead of its own bit is caught.
    Bytes file = ZamFile(11025, 0x90, raw);
    file[1] = 13;  // a further header byte that must survive
    // The header's total size is byte 1 plus 2. Raising that byte from 12 to 13 makes it 15 bytes,
    // so the extra byte sits at offset 14 and the audio starts at 15.
    file.insert(file.begin() + 14, 0x5A);
    Put("A.AUD", file);
    Put("B.RAW", raw);
    RunTool(Drista, {"*.*"});
    Bytes s = Get("A.AUD");
    // Scrambling sets bit 2 of the flags: 0x90 becomes 0x92. The extra header byte stays as it
    // was, and the first audio byte is the first one changed.
    EXPECT_EQ(s[8], 0x92);
    EXPECT_EQ(s[14], 0x5A);
    EXPECT_EQ(s[15], qel::formats::ScrambleByte(raw[0]));
    // A file without a header is transformed from its first byte. It has no flag to record this,
    // so unlike A.AUD it cannot be reported as already scrambled.
    EXPECT_NE(Get("B.RAW"), raw);
    RunResult r = RunTool(Drista, {"A.AUD"});
    EXPECT_EQ(r.out, "A.AUD: already scrambled\n");
    RunTool(Wemblo, {"*.*"});
    EXPECT_EQ(Get("A.AUD"), file);
    EXPECT_EQ(Get("B.RAW"), raw);
    r = RunTool(Wemblo, {"A.AUD"});
    EXPECT_EQ(r.out, "A.AUD: already unscrambled\n");
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) ASSERT_EQ(qel::formats::UnscrambleByte(qel::formats::ScrambleByte(uint8_t(b))), b);

    // The playback flags change only bit 128.
    r = RunTool(Davren, {"*.*"});
    EXPECT_EQ(r.out, "A.AUD: converted to disk-resident playback\nB.RAW: not ZAM format\n");
    Bytes d = Get("A.AUD");
    // Clearing 0x80 in 0x90 leaves 0x10. Putting the old flag byte back into the copy then lets
    // one comparison show that no other byte changed.
    EXPECT_EQ(d[8], 0x10);
    d[8] = file[8];
    EXPECT_EQ(d, file);
    r = RunTool(Losmer, {"A.AUD"});
    EXPECT_EQ(r.out, "A.AUD: converted to memory-resident playback\n");
    r = RunTool(Losmer, {"A.AUD"});
    EXPECT_EQ(r.out, "A.AUD: already memory-resident playback\n");
    EXPECT_EQ(Get("A.AUD"), file);
}

TEST_F(AudioTools, SyncFiles) {
    // After two leading bytes come pairs of words, here 10 and 1, and then the end mark 0xFFFF.
    // PONTEL keeps everything up to and including the mark, 8 bytes here, and drops the rest.
    const Bytes withExtension{0x8E, 0, 10, 0, 1, 0, 0xFF, 0xFF, '{', '{', 'A', ' ', 0, 0, '}', '}'};
    const Bytes plain{0x8E, 0, 10, 0, 1, 0, 0xFF, 0xFF};
    struct Case {
        const char *what;
        Bytes in, out;
        const char *result;
    };
    // The end mark counts only as the first word of a pair. In the "cel FFFF" row the pair is 1,
    // 0xFFFF; the next word, again 0xFFFF, ends the file, and the two bytes 9, 9 are cut off. A
    // file without a mark is kept whole, and so is one that does not start with 0x8E.
    const Case cases[] = {
        {"extension removed", withExtension, plain, "swell"},
        {"end mark last", plain, plain, "swell"},
        {"no end mark", {0x8E, 0, 10, 0, 1, 0}, {0x8E, 0, 10, 0, 1, 0}, "swell"},
        // A cel word of 0xFFFF is not an end mark.
        {"cel FFFF", {0x8E, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9}, {0x8E, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "swell"},
        {"not a sync file", {0x8D, 0, 1, 2}, {0x8D, 0, 1, 2}, "not a SYNC file"},
    };
    for (const auto &c : cases) {
        Put("1.SYN", c.in);
        RunResult r = RunTool(PontelMain, {"1.SYN"});
        EXPECT_EQ(r.out, std::string("1.SYN: ") + c.result + "\n") << c.what;
        EXPECT_EQ(Get("1.SYN"), c.out) << c.what;
    }
}

TEST_F(AudioTools, CodecTools) {
    // Three samples: two code bytes, then four samples back.
    Put("A.AUD", ZamFile(11025, 0, {0x81, 0x82, 0x83}));
    RunResult r = RunTool(GadrinMain, {"A.AUD"});
    EXPECT_EQ(r.out, "A.AUD: swell\n");
    // Each sample is coded as a 4-bit step from the one before, beginning at 0x80, with the high
    // half of the byte first. 0x81, 0x82 and 0x83 are three steps of +1, which give 0x11 and 0x1;
    // a zero code fills the last half. Flag 1 marks the data as compressed.
    EXPECT_EQ(Get("A.AUD"), ZamFile(11025, 1, {0x11, 0x10}));
    r = RunTool(GadrinMain, {"A.AUD"});
    EXPECT_EQ(r.out, "A.AUD: already compressed\n");
    RunTool(NorvakMain, {"A.AUD"});
    // The filler code means no change, so it decodes to a repeat of 0x83. The odd sample count is
    // not stored, hence four samples instead of three.
    EXPECT_EQ(Get("A.AUD"), ZamFile(11025, 0, {0x81, 0x82, 0x83, 0x83}));
    r = RunTool(NorvakMain, {"A.AUD"});
    EXPECT_EQ(r.out, "A.AUD: already uncompressed\n");
    // Without a header: bare codes and bare samples.
    Put("S.RAW", Bytes(6, 0x80));
    RunTool(GadrinMain, {"S.RAW"});
    // Unchanged samples are coded as 0xF, a step of zero like code 0, so six equal samples become
    // three bytes of 0xFF.
    EXPECT_EQ(Get("S.RAW"), Bytes(3, 0xFF));
    RunTool(NorvakMain, {"S.RAW"});
    EXPECT_EQ(Get("S.RAW"), Bytes(6, 0x80));
    // A header length below 11 is no header: the whole file is coded.
    Bytes shortHeader{0x8D, 3, 'Z', 'A', 'M', 0};
    Put("H.AUD", shortHeader);
    RunTool(GadrinMain, {"H.AUD"});
    // All 6 bytes, the would-be header included, are taken as samples, and two samples go into
    // each byte.
    EXPECT_EQ(Get("H.AUD").size(), 3u);
    // 16-bit samples cannot be delta coded.
    Put("W.AUD", ZamFile(11025, 12, {1, 2, 3, 4}));
    r = RunTool(GadrinMain, {"W.AUD"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Get("W.AUD"), ZamFile(11025, 12, {1, 2, 3, 4}));

    // Delta tables from a file.
    Put("T.AUD", ZamFile(11025, 0, {0x81, 0x83}));
    Make("OK.TXT", "0,2,4,6,8,10,12,14\n");
    // This table differs from OK.TXT only in the missing line end, and that alone makes it
    // invalid.
    Make("BAD.TXT", "0,2,4,6,8,10,12,14");
    r = RunTool(GadrinMain, {"T.AUD", "-tOK.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("T.AUD"), ZamFile(11025, 1, {0x11}));  // step 2 is code 1 in this table
    r = RunTool(NorvakMain, {"T.AUD", "-tok.txt"});
    // The custom table has no step of 1, so coding loses detail: 0x80 + 2 = 0x82 and 0x82 + 2 =
    // 0x84, where the input was 0x81 and 0x83.
    EXPECT_EQ(Get("T.AUD"), ZamFile(11025, 0, {0x82, 0x84}));
    r = RunTool(GadrinMain, {"T.AUD", "-tBAD.TXT"});
    EXPECT_EQ(r.status, 1);
    // A bad table stops the run: this is the whole output, with no line for T.AUD, and the last
    // check of the test shows the audio unchanged.
    EXPECT_EQ(r.out, "Invalid compression deltas: BAD.TXT\n");
    r = RunTool(NorvakMain, {"T.AUD", "-tMISSING.TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open delta file: MISSING.TXT\n");
    EXPECT_EQ(Get("T.AUD"), ZamFile(11025, 0, {0x82, 0x84}));
}

TEST_F(AudioTools, Exporters) {
    // 1001 data bytes: data chunk 1001, a pad byte, RIFF size 1038.
    Bytes data = Ramp(1001);
    Put("A.AUD", ZamFile(22050, 0, data));
    RunResult r = RunTool(HolmecMain, {"A.AUD", "A.WAV"});
    EXPECT_EQ(r.out, "A.AUD: swell\n");
    Bytes w = Get("A.WAV");
    ASSERT_EQ(w.size(), 44u + 1002u);
    EXPECT_EQ(qel::formats::ReadU32(w.data() + 4), 1038u);
    // The data chunk's own size leaves out the pad byte, while the RIFF size at offset 4 counts
    // it: 1046 - 8 = 1038.
    EXPECT_EQ(qel::formats::ReadU32(w.data() + 40), 1001u);
    EXPECT_EQ(qel::formats::ReadU32(w.data() + 24), 22050u);
    EXPECT_EQ(w.back(), 0);
    EXPECT_EQ(Bytes(w.begin() + 44, w.end() - 1), data);
    r = RunTool(HolmecMain, {"A.WAV"});
    EXPECT_EQ(r.out, "A.WAV: already in WAVE format\n");

    // Compressed or scrambled data is refused by every converter.
    Put("C.AUD", ZamFile(11025, 1, {1, 2}));
    Put("S.AUD", ZamFile(11025, 2, {1, 2}));
    struct Refusal {
        ToolMain tool;
        std::vector<std::string> args;
        const char *text;
    };
    // Flag 1 marks compressed and flag 2 scrambled data. The second argument is the output in each
    // row, which lets the loop check that a refusal leaves no output file.
    const Refusal refusals[] = {
        {HolmecMain, {"C.AUD", "X.WAV"}, "Can not convert compressed or scrambled file"},
        {OskelfMain, {"C.AUD", "X.AIF"}, "Can't convert ZAM compressed files"},
        {OskelfMain, {"S.AUD", "X.AIF"}, "Can't convert ZAM scrambled files"},
        {DuventMain, {"S.AUD", "X.AUD", "-s"}, "Can not convert compressed or scrambled file"},
        {VensarMain, {"C.AUD", "X.AUD", "*2"}, "Can not convert compressed or scrambled file"},
        {SepronMain, {"S.AUD", "X.AUD", "*2"}, "Can not convert compressed or scrambled file"},
    };
    for (const auto &c : refusals) {
        r = RunTool(c.tool, c.args);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_TRUE(Has(r.out, c.text)) << r.out;
        EXPECT_FALSE(Exists(c.args[1])) << c.text;
    }

    // AIFF: the rate limit, and 8-bit data as 0x80 - b.
    Put("F.AUD", ZamFile(32768, 0, {1}));
    // 32768 is the first rate above the limit, one more than 32767.
    r = RunTool(OskelfMain, {"F.AUD", "F.AIF"});
    EXPECT_TRUE(Has(r.out, "Rate exceeds 32767hz"));
    Put("G.AUD", ZamFile(8000, 0, {0x00, 0x01, 0xFF}));
    RunTool(OskelfMain, {"G.AUD", "G.AIF"});
    Bytes a = Get("G.AIF");
    ASSERT_EQ(a.size(), 54u + 4u);
    // The subtraction wraps at 256: 0x00 gives 0x80, 0x01 gives 0x7F and 0xFF gives 0x81. The last
    // 0 pads three samples to an even size.
    EXPECT_EQ(Bytes(a.begin() + 54, a.end()), (Bytes{0x80, 0x7F, 0x81, 0}));
    // The FORM size is big-endian and counts the type (4), the COMM chunk (8 + 18), the SSND chunk
    // (8 + 8), the samples (3) and the pad (1): 50, which is 58 - 8.
    EXPECT_EQ(qel::formats::ReadU32BE(a.data() + 4), 4u + 8 + 18 + 8 + 8 + 3 + 1);
    // And back through KAVSET: exact.
    RunTool(KavsetMain, {"G.AIF", "G2.AUD"});
    // The mapping undoes itself, 0x80 - (0x80 - b) = b, so the second conversion restores the
    // bytes.
    EXPECT_EQ(Get("G2.AUD"), Get("G.AUD"));
}

TEST_F(AudioTools, ChannelRateAndWidth) {
    // Stereo 16-bit frames: L0 R0 L1 R1.
    const Bytes st16{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    Put("ST.AUD", ZamFile(11025, 0x1C, st16));
    RunResult r = RunTool(DuventMain, {"ST.AUD", "-s"});
    EXPECT_EQ(r.out, "ST.AUD: stereo already stereo\n");
    // When the file already has the wanted layout, no temporary or output file may remain.
    EXPECT_EQ(EntryCount(), 1u);
    r = RunTool(DuventMain, {"ST.AUD"});
    EXPECT_EQ(r.out, "ST.AUD: stereo \n");
    RunTool(DuventMain, {"ST.AUD", "M.AUD", "-m"});
    // For 16-bit data the first sample of each pair is kept, L0 and L1, and dropping the stereo
    // bit turns 0x1C into 0x0C.
    EXPECT_EQ(Get("M.AUD"), ZamFile(11025, 0x0C, {0x01, 0x02, 0x05, 0x06}));
    // 8-bit stereo keeps the second byte of each pair; mono to stereo doubles.
    Put("S8.AUD", ZamFile(11025, 0x10, {1, 2, 3, 4}));
    RunTool(DuventMain, {"S8.AUD", "-m"});
    EXPECT_EQ(Get("S8.AUD"), ZamFile(11025, 0, {2, 4}));
    r = RunTool(DuventMain, {"S8.AUD", "-s"});
    EXPECT_EQ(r.out, "S8.AUD: mono converted to stero\n");
    EXPECT_EQ(Get("S8.AUD"), ZamFile(11025, 0x10, {2, 2, 4, 4}));

    // Rate: whole frames are doubled or dropped.
    r = RunTool(VensarMain, {"ST.AUD", "D.AUD", "*2"});
    EXPECT_EQ(r.out, "ST.AUD: Rate is 11025 (Rate is now 22050) swell\n");
    // A 16-bit stereo frame has 4 bytes, and those 4 are repeated as a unit. Doubling single bytes
    // or samples would mix the channels.
    EXPECT_EQ(Get("D.AUD"), ZamFile(22050, 0x1C, {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}));
    r = RunTool(VensarMain, {"D.AUD", "*2"});
    EXPECT_EQ(r.status, 1);
    // Another doubling would give 44100, so the run fails.
    EXPECT_EQ(r.out, "D.AUD: Rate is 22050 Rate exceeds 32K\n");
    RunTool(VensarMain, {"D.AUD", "H.AUD", "/2"});
    EXPECT_EQ(Get("H.AUD"), ZamFile(11025, 0x1C, st16));
    Put("W.WAV", Cat(MakeWaveHeader(8000, 1, 8, 3), {7, 8, 9, 0}));
    RunTool(VensarMain, {"W.WAV", "*2"});
    // Both the rate and the data size in the header must follow: 3 samples and a pad byte become 6
    // samples, which need no padding.
    EXPECT_EQ(Get("W.WAV"), Cat(MakeWaveHeader(16000, 1, 8, 6), {7, 7, 8, 8, 9, 9}));

    // Width: *2 then /2 is the identity on 8-bit data.
    Bytes all = Ramp(256);
    Put("E.AUD", ZamFile(11025, 0, all));
    r = RunTool(SepronMain, {"E.AUD", "*2"});
    EXPECT_EQ(r.out, "E.AUD: 8 bits (converted to 16-bit,signed) swell\n");
    Bytes wide = Get("E.AUD");
    EXPECT_EQ(wide[8], 0x0C);
    EXPECT_EQ(qel::formats::ReadU32(wide.data() + 9), 512u);
    EXPECT_EQ(qel::formats::ReadU16(wide.data() + 14 + 2 * 0x80), 0x0000);  // 0x80 is silence
    // In these three samples the high byte is 0x80 - b, as in the AIFF data: 0x81 gives 0xFF and
    // 0x00 gives 0x80, each with a low byte of 0xFF.
    EXPECT_EQ(qel::formats::ReadU16(wide.data() + 14 + 2 * 0x81), 0xFFFF);
    EXPECT_EQ(qel::formats::ReadU16(wide.data() + 14 + 2 * 0x00), 0x80FF);
    r = RunTool(SepronMain, {"E.AUD", "*2"});
    EXPECT_EQ(r.out, "E.AUD: 16 bits already 16-bit samples\n");
    RunTool(SepronMain, {"E.AUD", "/2"});
    EXPECT_EQ(Get("E.AUD"), ZamFile(11025, 0, all));
}

TEST_F(AudioTools, Checker) {
    // Flags 0x1F turn on all that the listing can show: 16-bit, stereo (S), compressed (C) and
    // scrambled (s). Header length 11 with one byte removed gives the 13-byte form.
    Bytes h11 = ZamFile(22050, 0x1F, Bytes(4, 1));
    h11[1] = 11;
    h11.erase(h11.begin() + 13);
    Put("A.AUD", ZamFile(11025, 0, {0x80, 0x80, 5, 0x80}));
    Put("B.AUD", h11);
    Put("C.AUD", Bytes(10, 0x80));
    Put("D.WAV", Cat(MakeWaveHeader(8000, 2, 16, 4), {0, 0, 0, 0}));
    RunResult r = RunTool(PirlanMain, {"*.AUD", "*.WAV", "-L"});
    EXPECT_EQ(r.status, 0);
    // The last two columns count silent bytes at the start and the end: 0x80, 0x80, 5, 0x80 gives
    // 2 and 1. A file that is silent throughout counts as lead-in only, 10 and 0 for C.AUD. 16-bit
    // silence is zero, hence 4 for D.WAV, and B.AUD adds nothing. The totals are 2 + 0 + 10 + 4 =
    // 16 and 1.
    EXPECT_EQ(r.out,
              "[ZAM  14]         4 11025  8B         2,     1  A.AUD\n"
              "[ZAM  13]         4 22050 16B SCs     0,     0  B.AUD\n"
              "[   ?   ]        10                  10,     0  C.AUD\n"
              "[WAVE 44]         4  8000 16B S       4,     0  D.WAV\n"
              "[hdr len]    LENGTH RATE BITS Stereo/Compressed/scrambled\n"
              "                           total leadin,leadout (16,1)\n"
              "4 files scanned\n");
}

TEST(Kirvo, NamesAndKeys) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The fields are base 36 with fixed widths: three digits for the room, two each for noun, verb
    // and case, one for the sequence, and a dot before the case. 46655 is 36 * 36 * 36 - 1, or
    // ZZZ, the largest room, so 46656 is refused. Lower-case digits are read as well and echoed as
    // typed.
    const Case cases[] = {
        {{"1", "2", "3", "4", "5"}, 0, "@0010203.045\n"},
        {{"46655", "0", "0", "0", "35", "-s"}, 0, "@ZZZ0000.00Z\n#ZZZ0000.00Z\n"},
        {{"@0010203.045"}, 0, "@0010203.045: room 1, noun 2, verb 3, case 4, sequence 5\n"},
        {{"#zzz0000.00z"}, 0, "#zzz0000.00z: room 46655, noun 0, verb 0, case 0, sequence 35\n"},
        {{"@00102.045"}, 1, "@00102.045: not an audio or sync file name\n"},
        {{"46656", "0", "0", "0", "0"}, 1, ""},
    };
    for (const auto &c : cases) {
        RunResult r = RunTool(KirvoMain, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
}

}  // namespace
