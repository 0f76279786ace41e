// The patch files: 4.PAT and 3.PAT from their texts (every table's place,
// the checks and their messages), the Tandy patch resource's coding, and
// the drivers reading what the tools write.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "dos/faults.h"
#include "dos/whole.h"
#include "fixtures/dos_fixture.h"
#include "mixer/mixer.h"
#include "sound/patchtext.h"
#include "sound/tandypatch.h"
#include "sound/tools.h"
#include "synth/fm.h"
#include "synth/midi.h"
#include "synth/tandy.h"

namespace qel::soundtools {
namespace {

using Bytes = std::vector<uint8_t>;

// A MERRIK text: every program "0,0,0,p" with the given lines replaced
// (by program), rhythm keys mapping to themselves, the rhythm volume and
// velocity lines "k,k,k,k".
struct MidiText {
    // Replacements are keyed by program, rhythm key or velocity and go into the text as given, so
    // a test can put in a malformed entry. Each should stay a single line, because the expected
    // messages count lines. A velocity entry with key 0 is never used, as those lines start at 1.
    std::map<int, std::string> programs, rhythm, velocity;
    std::string rhythmVolume = "0";
    std::string Text() const {
        std::string t = "{ patch map }\n";
        for (int i = 0; i < 128; ++i)
            t += programs.count(i) ? programs.at(i) + "\n" : "0, 0, 0, " + std::to_string(i) + "\n";
        t += "\n{rhythm}\n";
        for (int i = 0; i < 128; ++i) t += rhythm.count(i) ? rhythm.at(i) + "\n" : std::to_string(i) + "\n";
        t += rhythmVolume + "\n";
        // Velocity 0 has no line of its own, so this section holds 127 lines and the whole text
        // 387. The builder fills entry 0 of each table itself.
        for (int k = 1; k < 128; ++k) {
            std::string v = std::to_string(k);
            t += velocity.count(k) ? velocity.at(k) + "\n" : v + "," + v + "," + v + "," + v + "\n";
        }
        return t;
    }
};

TEST(MidiPatchTest, EveryTableAtItsPlace) {
    MidiText m;
    // The fields are transpose, volume adjust, velocity table and program, in that order. The
    // program comes last in the text but its table comes first in the resource: this line puts 255
    // at 2 + 5, 12 at 130 + 5, -5 at 258 + 5 and 3 at 515 + 5.
    m.programs[5] = "12,-5,3,255";
    m.programs[6] = "{comment} 0,0,0,0";
    m.programs[127] = "-127, +127, 2, 40  { last }";
    m.rhythm[36] = "255";
    m.rhythmVolume = "-9";
    m.velocity[1] = "1,2,3,4";
    m.velocity[127] = "127,126,125,124";
    Bytes midi = {0xC3, 20};
    Built b = BuildMidiPatch(m.Text(), midi);
    ASSERT_EQ(b.error, "");
    // The fixed part is two header bytes, 128 programs at 2, transposes at 130, volumes at 258,
    // rhythm keys at 386, the rhythm volume at 514, table numbers at 515, four velocity tables of
    // 128 from 643, and a two-byte MIDI length at 1155. That makes 1157 bytes, and the MIDI data
    // follows.
    ASSERT_EQ(b.bytes.size(), 1157u + 2);
    const Bytes &p = b.bytes;
    EXPECT_EQ(p[0], 0x89);
    EXPECT_EQ(p[1], 0x00);
    EXPECT_EQ(p[2 + 5], 255);
    EXPECT_EQ(p[130 + 5], 12);
    // Signed values are stored as one two's complement byte, so -5 is held as 251 and needs the
    // cast before the comparison.
    EXPECT_EQ(int8_t(p[258 + 5]), -5);
    EXPECT_EQ(p[515 + 5], 3);
    EXPECT_EQ(p[2 + 6], 0);
    EXPECT_EQ(p[2 + 7], 7);
    EXPECT_EQ(int8_t(p[130 + 127]), -127);
    EXPECT_EQ(p[258 + 127], 127);
    EXPECT_EQ(p[515 + 127], 2);
    EXPECT_EQ(p[2 + 127], 40);
    EXPECT_EQ(p[386 + 36], 255);
    EXPECT_EQ(p[386 + 37], 37);
    EXPECT_EQ(int8_t(p[514]), -9);
    // A velocity line holds one value for each table, so its columns end up 128 bytes apart.
    // "1,2,3,4" for velocity 1 gives table t the value t + 1, and "127,126,125,124" gives it 127 -
    // t; swapped rows and columns would fail here.
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(p[size_t(643 + 128 * t)], 0) << t;  // entry 0
        EXPECT_EQ(p[size_t(643 + 128 * t + 1)], t + 1) << t;
        EXPECT_EQ(p[size_t(643 + 128 * t + 127)], 127 - t) << t;
    }
    // The MIDI length is stored low byte first, so two bytes of data give 2, 0.
    EXPECT_EQ(p[1155], 2);
    EXPECT_EQ(p[1156], 0);
    EXPECT_EQ(Bytes(p.end() - 2, p.end()), midi);

    // The driver reads the same tables.
    auto read = qel::interp::sound::ReadMidiPatch(p);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.program[5], 255);
    EXPECT_EQ(read.transpose[5], 12);
    EXPECT_EQ(read.volume[5], -5);
    EXPECT_EQ(read.table[5], 3);
    EXPECT_EQ(read.rhythm[36], 255);
    EXPECT_EQ(read.rhythmVolume, -9);
    // The table number is the first index and the velocity the second: the fourth value of the
    // line for velocity 1 is 4.
    EXPECT_EQ(read.velocity[3][1], 4);
    EXPECT_EQ(read.midi, midi);

    // Without MIDI data the length field is still written, as zero, and the size stays at the
    // fixed 1157 bytes.
    Built plain = BuildMidiPatch(MidiText().Text());
    ASSERT_EQ(plain.bytes.size(), 1157u);
    EXPECT_EQ(plain.bytes[1155], 0);
    EXPECT_EQ(plain.bytes[1156], 0);
}

TEST(MidiPatchTest, RefusedInputsAndTheirMessages) {
    struct Case {
        std::function<void(MidiText &)> change;
        std::string text;  // used when not empty instead of the changed text
        std::string error;
    };
    // Line numbers: line 1 the comment, programs on 2-129, a blank line 130,
    // "{rhythm}" 131, rhythm keys 132-259, the rhythm volume 260, velocity
    // lines 261-387.
    std::vector<Case> cases = {
        {[](MidiText &m) { m.programs[0] = "0,0,4,1"; }, "", "Can't have velocity table number of 4 in line 2."},
        {[](MidiText &m) { m.programs[3] = "0,0,0,128"; }, "", "Can't have patch map value of 128 in line 5."},
        {[](MidiText &m) { m.programs[3] = "-128,0,0,1"; }, "", "Can't have transpose map value of -128 in line 5."},
        {[](MidiText &m) { m.programs[3] = "0,128,0,1"; }, "", "Can't have volume adjust value of 128 in line 5."},
        // The patch is checked first.
        {[](MidiText &m) { m.programs[3] = "999,0,9,300"; }, "", "Can't have patch map value of 300 in line 5."},
        {[](MidiText &m) { m.programs[4] = "0,0,0"; }, "", "Error in line #6 while reading patch map."},
        {[](MidiText &m) { m.programs[4] = "0,0,0,1 {open"; }, "", "Error in line #6 while reading patch map."},
        {[](MidiText &m) { m.programs[4] = "0,0,,1"; }, "", "Error in line #6 while reading patch map."},
        {[](MidiText &m) { m.programs[4] = "0,0,0,x"; }, "", "Error in line #6 while reading patch map."},
        {[](MidiText &m) { m.rhythm[0] = "200"; }, "", "Can't have rhythm map value of 200 in line 132."},
        {[](MidiText &m) { m.rhythm[0] = "1,2"; }, "", "Error in line #132 while reading rhythm map."},
        {[](MidiText &m) { m.rhythmVolume = "-128"; }, "",
         "Can't have rhythm volume adjust value of -128 in line 260."},
        {[](MidiText &m) { m.rhythmVolume = "+"; }, "", "Error in line #260 while reading rhythm volume."},
        {[](MidiText &m) { m.velocity[2] = "1,0,1,1"; }, "", "Can't have velocity value of 0 in line 262."},
        {[](MidiText &m) { m.velocity[2] = "1,128,1,1"; }, "", "Can't have velocity value of 128 in line 262."},
        {[](MidiText &m) { m.velocity[2] = "1,1,1"; }, "", "Error in line #262 while reading velocity tables."},
        {nullptr, "0,0,0,0\n", "Error: Unexpected end of file while reading patch map."},
    };
    // The end of the file inside each later section.
    std::string full = MidiText().Text();
    // Returns the first lines of the full text, each with its newline. The count must not pass
    // 387: a failed find returns npos, adding 1 wraps it to 0, and the search would start again
    // from the top.
    auto cut = [&](int lines) {
        size_t at = 0;
        for (int i = 0; i < lines; ++i) at = full.find('\n', at) + 1;
        return full.substr(0, at);
    };
    // Each cut stops inside or just before a section: 131 lines end with "{rhythm}", before any
    // key; 259 end with the last rhythm key, before the volume; 300 leave 40 of the 127 velocity
    // lines.
    cases.push_back({nullptr, cut(131), "Error: Unexpected end of file while reading rhythm map."});
    cases.push_back({nullptr, cut(259), "Error: Unexpected end of file while reading rhythm volume."});
    cases.push_back({nullptr, cut(300), "Error: Unexpected end of file while reading velocity tables."});
    for (const auto &c : cases) {
        std::string text = c.text;
        // A case built from nullptr has an empty std::function, which tests false, so its text is
        // used as it stands.
        if (c.change) {
            MidiText m;
            c.change(m);
            text = m.Text();
        }
        Built b = BuildMidiPatch(text);
        EXPECT_EQ(b.error, c.error);
        // A refusal must also leave the bytes empty, so that a caller can't pick up a half-built
        // patch.
        EXPECT_TRUE(b.bytes.empty()) << c.error;
    }
    // The full 387 lines pass, which shows that the cuts above fail for their missing lines and
    // not for how cut splits the text.
    EXPECT_EQ(BuildMidiPatch(cut(387)).error, "");
}

// An INS file whose 28 operator bytes are base, base + 1, ... (each
// followed by a byte the tool skips).
std::string Ins(int base) {
    // Two leading bytes and 28 pairs make 58 bytes. Bases 10 and 100 give the ranges 10 to 37 and
    // 100 to 127, which don't overlap, so a byte in the built patch tells which file it came from.
    // The filler 0x77 is 119, so a tool that failed to skip it would break the expected sequence.
    std::string s = "\x01\x02";
    for (int k = 0; k < 28; ++k) {
        s += char(base + k);
        s += char(0x77);
    }
    return s;
}

class PatchFiles : public DosFolder {};

TEST_F(PatchFiles, TollikBuildsThreePatFromInsFiles) {
    Make("A.INS", Ins(10));
    Make("SUB/B.INS", Ins(100));
    // One byte short of the full 58: only the last filler byte is missing, and the file must still
    // be refused.
    Make("SHORT.INS", Ins(10).substr(0, 57));
    std::string text = "{patches}\n";
    // The entries vary case, surrounding blanks and a subfolder on purpose; the names must still
    // find A.INS and SUB/B.INS. Putting the second file only in the last entry of each section
    // shows that the final slot is filled from its own line.
    for (int i = 0; i < 128; ++i) text += i == 127 ? "sub\\b.ins\n" : " a.ins \n";
    for (int i = 0; i < 62; ++i) text += i == 61 ? "SUB\\B.INS , 107\n" : "a.ins,12\n";
    Make("FM.TXT", text);
    // The count passed to the tool leaves out the closing nullptr, as main's argc does. The
    // const_cast only fits the array to main's parameter type.
    const char *argv[] = {"TOLLIK", "FM.TXT", nullptr};
    ASSERT_EQ(TollikMain(2, const_cast<char **>(argv)), 0);
    Bytes p;
    ASSERT_EQ(dos::ReadWholeFile("3.PAT", p), dos::Err::None);
    // 2 header bytes, 128 programs of 28 bytes up to 3586, 62 rhythm instruments of 28 bytes up to
    // 5322, then 62 rhythm notes: 5384 in all.
    ASSERT_EQ(p.size(), 5384u);
    EXPECT_EQ(p[0], 0x89);
    EXPECT_EQ(p[2], 10);
    // Byte 27 of the first program is 10 + 27 = 37, which holds only if the filler after each
    // operator byte was dropped.
    EXPECT_EQ(p[2 + 27], 37);
    EXPECT_EQ(p[2 + 28 * 127], 100);
    EXPECT_EQ(p[3586], 10);
    EXPECT_EQ(p[3586 + 28 * 61 + 27], 127);
    EXPECT_EQ(p[5322], 12);
    EXPECT_EQ(p[5322 + 61], 107);
    auto fm = qel::interp::sound::ReadFmPatch(p);
    ASSERT_TRUE(fm.loaded);
    EXPECT_EQ(fm.programs[127].bytes[1], 101);
    EXPECT_EQ(fm.rhythmNotes[61], 107);

    // The builder gets its INS files through this callback and learns only whether the read
    // worked; the test folder supplies the files.
    auto reader = [](const std::string &name, Bytes &out) { return dos::ReadWholeFile(name, out) == dos::Err::None; };
    struct Case {
        std::string text, error;
    };
    std::string patches;
    for (int i = 0; i < 128; ++i) patches += "a.ins\n";
    std::vector<Case> cases = {
        {"a.ins\nnone.ins\n", "Error opening INS file: none.ins in line 2."},
        {"a.ins\nshort.ins\n", "Error: Unexpected end of file while reading short.ins"},
        {"a.ins\n{open\n", "Error in line #2 while reading patch map."},
        {"a.ins\n", "Error: Unexpected end of file while reading patch map."},
        {patches + "a.ins,11\n", "Can't have rhythm map value of 11 in line 129."},
        {patches + "a.ins,108\n", "Can't have rhythm map value of 108 in line 129."},
        {patches + "a.ins\n", "Error in line #129 while reading rhythm map."},
        {patches + "a.ins,12\n", "Error: Unexpected end of file while reading rhythm map."},
    };
    for (const auto &c : cases) {
        Built b = BuildFmPatch(c.text, reader);
        EXPECT_EQ(b.error, c.error);
        EXPECT_TRUE(b.bytes.empty());
    }
}

TEST_F(PatchFiles, MerrikWritesFourPatOrNothing) {
    Make("GM.TXT", MidiText().Text());
    // The last byte is a status byte without its data, and it must arrive unchanged: the MIDI file
    // is copied as raw bytes after the tables, at 1157 to 1159.
    Make("LOAD.MID", std::string("\xC3\x14\x90", 3));
    const char *argv[] = {"MERRIK", "GM.TXT", "LOAD.MID", nullptr};
    ASSERT_EQ(MerrikMain(3, const_cast<char **>(argv)), 0);
    Bytes p;
    ASSERT_EQ(dos::ReadWholeFile("4.PAT", p), dos::Err::None);
    ASSERT_EQ(p.size(), 1160u);
    EXPECT_EQ(p[1155], 3);
    EXPECT_EQ(p[1159], 0x90);

    // A failed write: exit 1, the old 4.PAT kept whole.
    Make("4.PAT", "old");
    dos::Faults().failWriteAt = 1;
    // The same arguments succeeded above, so the exit code can come only from the failed write.
    EXPECT_EQ(MerrikMain(3, const_cast<char **>(argv)), 1);
    dos::ResetFaults();
    std::string old;
    ASSERT_EQ(dos::ReadWholeFile("4.PAT", old), dos::Err::None);
    EXPECT_EQ(old, "old");

    // Usage and missing inputs: exit 1, nothing written.
    std::filesystem::remove(std::filesystem::path(root_) / "4.PAT");
    // One or two file names are accepted; no name and three names are both usage errors.
    const char *none[] = {"MERRIK", nullptr};
    const char *three[] = {"MERRIK", "a", "b", "c", nullptr};
    const char *missing[] = {"MERRIK", "NONE.TXT", nullptr};
    const char *missing2[] = {"MERRIK", "GM.TXT", "NONE.MID", nullptr};
    EXPECT_EQ(MerrikMain(1, const_cast<char **>(none)), 1);
    EXPECT_EQ(MerrikMain(4, const_cast<char **>(three)), 1);
    EXPECT_EQ(MerrikMain(2, const_cast<char **>(missing)), 1);
    EXPECT_EQ(MerrikMain(3, const_cast<char **>(missing2)), 1);
    // With the earlier 4.PAT removed, its absence shows that none of the four runs created one,
    // including the last, whose text was good and only the MIDI file missing.
    EXPECT_FALSE(dos::IsPlainFile("4.PAT"));
}

// A 4.PAT built by MERRIK changes the instruments the General MIDI driver
// plays: program 0 mapped to no instrument renders silence, program 1
// mapped to another program and transposed sends that program and note.
TEST_F(PatchFiles, GeneralMidiDriverPlaysTheBuiltPatch) {
    namespace snd = qel::interp::sound;
    const std::filesystem::path font = snd::DefaultSoundFont();
    // The SoundFont belongs to the machine and not to the test data, so the test is skipped where
    // it isn't installed.
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "no General MIDI SoundFont";
    // The driver is given a DOS path, so the font's host folder is mapped as drive S. Starting
    // from a copy of the current table keeps the drives already mapped, among them C, where the
    // WAV files go.
    dos::DriveTable t = dos::Drives();
    t.Map('S', font.parent_path().string());
    dos::SetDrives(t);
    const std::string fontPath = "S:\\" + font.filename().string();

    MidiText m;
    m.programs[0] = "0,0,0,255";
    m.programs[1] = "12,0,0,40";
    Built built = BuildMidiPatch(m.Text());
    ASSERT_EQ(built.error, "");
    // Maps each program to itself with no transpose or volume change, as the reference for the
    // mapped render.
    Built identity = BuildMidiPatch(MidiText().Text());

    // Plays note 60 for 30 ticks through a new mixer and driver, so no state carries over between
    // renders. The patch must be in place before Program and NoteOn, which it translates. The
    // driver is taken out of the mixer before the file is finished, and what it sent on channel 0
    // is copied out before it is destroyed.
    auto render = [&](const Bytes &patch, uint8_t program, const char *wav) {
        qel::mixer::Mixer mixer(qel::mixer::WavSink(wav));
        snd::MidiDriver midi(fontPath);
        EXPECT_EQ(midi.Init(patch).result, 0);
        mixer.Add(&midi);
        midi.Program(0, program);
        midi.NoteOn(0, 60, 120);
        std::vector<int16_t> tick;
        for (int i = 0; i < 30; ++i) {
            mixer.Render(qel::mixer::kFramesPerTick, tick);
            mixer.sink().Write(tick);
        }
        mixer.Remove(&midi);
        EXPECT_TRUE(mixer.Finish());
        auto sent = midi.sent(0);
        return sent;
    };
    // Sums the squares of the 16-bit samples after the 44-byte WAV header. The cast restores the
    // sign: bytes FF FF give 65535, which becomes -1. Squares can't cancel out, so a sum of 0
    // means that every sample is zero.
    auto energy = [&](const char *wav) {
        Bytes w;
        EXPECT_EQ(dos::ReadWholeFile(wav, w), dos::Err::None);
        double e = 0;
        for (size_t i = 44; i + 1 < w.size(); i += 2) {
            double s = int16_t(w[i] | (w[i + 1] << 8));
            e += s * s;
        }
        return e;
    };
    render(identity.bytes, 0, "C:\\PLAIN.WAV");
    render(built.bytes, 0, "C:\\MAPPED.WAV");
    EXPECT_GT(energy("C:\\PLAIN.WAV"), 1e6);
    EXPECT_EQ(energy("C:\\MAPPED.WAV"), 0);  // program 0 has no instrument now
    // Program 1 is mapped to 40 with a transpose of 12, so note 60 goes out as 72.
    auto sent = render(built.bytes, 1, "C:\\OTHER.WAV");
    EXPECT_EQ(sent.program, 40);
    EXPECT_EQ(sent.note, 72);
    EXPECT_GT(energy("C:\\OTHER.WAV"), 1e6);
}

// Value initialization leaves every envelope without points and every patch on envelope 0.
TandyPatch Empty() { return {}; }

TEST(TandyPatchTest, Coding) {
    // All empty: 298 bytes, every offset 256, 0 % full.
    Bytes empty = WriteTandyPatch(Empty());
    // Two header bytes, 128 two-byte offsets and one end mark for each of 40 empty envelopes: 2 +
    // 256 + 40 = 298. Offsets count from after the header, so envelope 0 at byte 258 has offset
    // 256.
    ASSERT_EQ(empty.size(), 298u);
    for (int p = 0; p < 128; ++p) EXPECT_EQ(empty[size_t(2 + 2 * p)] | (empty[size_t(3 + 2 * p)] << 8), 256);
    EXPECT_EQ(FillPercent(empty.size()), 0);
    EXPECT_EQ(FillPercent(1024), 100);

    struct Case {
        const char *what;
        std::vector<uint8_t> points;
        Bytes stored;
    };
    // A run is stored as its value and the number of further points, so 20 points of 7 become 7,
    // 19. A count of 0xFE marks a sustain point, which always gets its own pair: the 12 that
    // follows it starts a new run although the value is the same. 0xFF ends the envelope.
    std::vector<Case> cases = {
        {"20 points of 7", Bytes(20, 7), {0x07, 0x13, 0xFF}},
        {"a sustain in the middle", {15, 15, 12 | 0x80, 12, 3}, {15, 1, 12, 0xFE, 12, 0, 3, 0, 0xFF}},
        {"a sustain on the last point is not stored", {9, 4 | 0x80}, {9, 0, 4, 0, 0xFF}},
    };
    for (const auto &c : cases) {
        TandyPatch p;
        // Envelope 0 stays empty and takes only its end mark at 258, so envelope 1 starts at 259.
        p.envelopes[1] = c.points;
        Bytes b = WriteTandyPatch(p);
        EXPECT_EQ(Bytes(b.begin() + 259, b.begin() + 259 + std::ptrdiff_t(c.stored.size())), c.stored) << c.what;
        // StoredLength counts the end mark too: 3 for the 20 points of 7.
        EXPECT_EQ(int(c.stored.size()), StoredLength(c.points)) << c.what;
    }

    // Two patches sharing an envelope share its offset and read back to it.
    TandyPatch p;
    p.envelopes[0] = {1, 2};
    p.envelopes[3] = {5, 5, 5 | 0x80, 0};
    p.patch[10] = 3;
    p.patch[11] = 3;
    p.patch[12] = 39;
    Bytes b = WriteTandyPatch(p);
    // The offset of patch p is at 2 + 2 * p, so patch 10 has bytes 22 and 23. Envelope 0 takes 5
    // bytes (1, 0, 2, 0, FF) and the empty envelopes 1 and 2 one each, which puts envelope 3 at
    // 256 + 7 = 263.
    int off = b[22] | (b[23] << 8);
    EXPECT_EQ(off, 256 + 5 + 1 + 1);
    EXPECT_EQ(b[24] | (b[25] << 8), off);
    auto back = ReadTandyPatchResource(b);
    ASSERT_TRUE(back);
    // An offset leads back to exactly one envelope number, because even an empty envelope takes a
    // byte and no two start at the same place.
    EXPECT_EQ(back->patch, p.patch);
    EXPECT_EQ(back->envelopes, p.envelopes);
    // The driver plays the same envelope for those patches.
    auto env = qel::interp::sound::ReadTandyPatch(b);
    // The driver's form is looked up by patch, not by envelope, and keeps the sustain point as an
    // index beside the plain levels, with the marker bit removed.
    EXPECT_EQ(env[10].points, (Bytes{5, 5, 5, 0}));
    EXPECT_EQ(env[10].sustain, 2);
}

TEST(TandyPatchTest, RoundTripsRandomEnvelopes) {
    // The fixed seed makes every run test the same envelopes, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        TandyPatch p;
        for (auto &e : p.envelopes) {
            // Lengths run from 0 to 200, taking in both the empty envelope and the longest one
            // allowed.
            size_t n = rng() % 201;
            for (size_t i = 0; i < n; ++i)
                e.push_back(uint8_t(rng() % 3 == 0 ? rng() % 16 : (e.empty() ? 0 : e.back())));
            // The bit is set only after all points exist. Set earlier, it could be copied by
            // e.back() into the points after it, giving several sustain points, which the reader
            // refuses.
            if (n > 1 && rng() % 2) e[rng() % (n - 1)] |= kSustainBit;  // never the last point
        }
        for (auto &x : p.patch) x = uint8_t(rng() % kEnvelopes);
        auto back = ReadTandyPatchResource(WriteTandyPatch(p));
        ASSERT_TRUE(back) << round;
        EXPECT_EQ(back->envelopes, p.envelopes) << round;
        EXPECT_EQ(back->patch, p.patch) << round;
    }
}

TEST(TandyPatchTest, RefusesDamagedResources) {
    Bytes good = WriteTandyPatch(Empty());
    // Replaces the one byte at the given place and lengthens the file. All patches in the empty
    // resource use offset 256, the start of envelope 0, so a longer envelope 0 leaves the offsets
    // valid and the result depends on the new bytes alone.
    auto with = [&](size_t at, Bytes bytes) {
        Bytes b = good;
        b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 1));  // envelope 0's end
        b.insert(b.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
        return b;
    };
    struct Case {
        const char *what;
        Bytes file;
    };
    Bytes past = good;
    // The offset becomes 0x03FF, or 1023, far beyond the 298 bytes of the file.
    past[2] = 0xFF;  // patch 0 points past every envelope
    past[3] = 0x03;
    // Run counts exclude the first point, so 5, 199 is already 200 points and the pair 6, 0 makes
    // 201. A count of 253 would be 254 points; it is just below the 0xFE mark and is read as an
    // ordinary count.
    std::vector<Case> cases = {
        {"wrong type", Bytes(298, 0)},
        {"too short for the offsets", Bytes(good.begin(), good.begin() + 200)},
        {"no end marks", Bytes(good.begin(), good.begin() + 280)},
        {"a run past 200 points", with(258, {5, 199, 6, 0, 0xFF})},
        {"a run count of 253", with(258, {5, 253, 0xFF})},
        {"two sustain points", with(258, {5, 0xFE, 6, 0xFE, 0xFF})},
        {"a pair cut by the end", Bytes{good.begin(), good.begin() + 259}},
        {"an offset past every envelope", past},
    };
    for (const auto &c : cases) EXPECT_FALSE(ReadTandyPatchResource(c.file)) << c.what;
    // The accepted cases pin the limit from below: counts of 198 and 199 make 199 and 200 points,
    // and one point more is refused above.
    EXPECT_TRUE(ReadTandyPatchResource(with(258, {5, 198, 0xFF})));  // 199 points fit
    EXPECT_TRUE(ReadTandyPatchResource(with(258, {5, 199, 0xFF})));  // 200 points fit
}

}  // namespace
}  // namespace qel::soundtools
