// FENDIX loaded as an installer loads it: dlopen, then its C exports with
// parameter blocks. The library keeps its own DOS layer, whose drive C: is
// the host root, so the test hands it C: paths to a scratch folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/audiomap.h"
#include "audio/fendix.h"
#include "audio/format.h"
#include "fixtures/audio_volumes.h"
#include "formats/bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::audio;
using namespace qel::audio::fendix;
using qel::testing::VBytes;

using DcompFn = int (*)(ParamBlock *);
using AppendFn = int (*)(const ParamBlock *, ResultBlock *);
using WepFn = int (*)(int);
using AllocatorFn = void (*)(void *(*)(size_t));

// A parameter block of any number of records.
struct Params {
    // The block opens with a little-endian 16-bit record count, so two zero bytes are a block with
    // no records yet.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2, 0);
    // Appends one record of 258 bytes, a 16-bit id and 256 bytes of text, and returns the block so
    // that calls can be chained. Text beyond 256 bytes is cut. The zeroed record ends a shorter
    // text; with terminated false the rest of the field is filled instead, leaving no zero byte.
    Params &Add(uint16_t id, const std::string &text, bool terminated = true) {
        ParamRecord r{};
        r.id = id;
        std::memcpy(r.text, text.data(), std::min(text.size(), sizeof r.text));
        if (!terminated) std::memset(r.text + text.size(), 'A', sizeof r.text - text.size());
        const auto *p = reinterpret_cast<const uint8_t *>(&r);
        bytes.insert(bytes.end(), p, p + sizeof r);
        // The count in front is raised with each record, since the library learns from it how many
        // follow.
        qel::formats::WriteU16(bytes.data(), uint16_t(qel::formats::ReadU16(bytes.data()) + 1));
        return *this;
    }
    // Points into the vector's own storage, so take it after the last Add, which may move the
    // bytes. The library writes its message through this pointer and Text reads it back.
    ParamBlock *Block() { return reinterpret_cast<ParamBlock *>(bytes.data()); }
    std::string Text(size_t k) const {
        // Record k starts at 2 + 258 * k and its text two bytes later, so for k = 1 the text is at
        // byte 262. The strnlen bound keeps a text without a zero byte from running into the next
        // record.
        const char *t = reinterpret_cast<const char *>(bytes.data() + 2 + k * 258 + 2);
        return std::string(t, strnlen(t, 256));
    }
};

// A file that cannot be opened reads as empty rather than raising an error, so a missing file
// shows up in the comparison that follows.
VBytes Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return VBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Creates the missing folders first. The stream is a temporary that closes at the end of its
// statement, so the bytes are written out before the library opens the file.
void Spill(const fs::path &p, const VBytes &b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

class Fendix : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here instead of at the first call, and
        // RTLD_LOCAL keeps the library's symbols from serving later loads.
        lib_ = dlopen((std::string(QEL_BIN_DIR) + "/fendix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        dcomp_ = reinterpret_cast<DcompFn>(dlsym(lib_, "DCOMP"));
        append_ = reinterpret_cast<AppendFn>(dlsym(lib_, "APPENDFILE"));
        wep_ = reinterpret_cast<WepFn>(dlsym(lib_, "WEP"));
        setAllocator_ = reinterpret_cast<AllocatorFn>(dlsym(lib_, "FENDIX_SETALLOCATOR"));
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // its pointers.
        ASSERT_TRUE(dcomp_ && append_ && wep_ && setAllocator_);
        dir_ = fs::temp_directory_path() / ("fendix_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A test may stop while its failing allocator is still installed; null puts the usual one
        // back before the library is unloaded.
        if (setAllocator_) setAllocator_(nullptr);
        fs::remove_all(dir_);
        if (lib_) dlclose(lib_);
    }
    // The DOS name of a folder below the scratch folder, ending in '\'.
    std::string Dos(const std::string &rel) const {
        // With the scratch folder at /tmp/fendix_7, "game" becomes C:\tmp\fendix_7\game\. The
        // closing backslash matters: DCOMP refuses a destination without one.
        std::string s = "C:" + (dir_ / rel).string();
        for (char &c : s)
            if (c == '/') c = '\\';
        if (s.back() != '\\') s += '\\';
        return s;
    }
    // Snapshot of the regular files, keyed by path relative to the scratch folder. Empty folders
    // do not appear in it.
    std::map<std::string, VBytes> Tree() const {
        std::map<std::string, VBytes> t;
        for (auto &e : fs::recursive_directory_iterator(dir_))
            if (e.is_regular_file()) t[fs::relative(e.path(), dir_).string()] = Slurp(e.path());
        return t;
    }
    void *lib_ = nullptr;
    DcompFn dcomp_ = nullptr;
    AppendFn append_ = nullptr;
    WepFn wep_ = nullptr;
    AllocatorFn setAllocator_ = nullptr;
    fs::path dir_;
};

// A game in the older layout: every sample in resource.aud, absolute
// offsets, an effect map file and a speech map resource.
std::map<std::string, VBytes> OlderGame(std::vector<VBytes> &samples) {
    // One sample for each path of the conversion: delta-compressed, plain, and an ADPCM WAVE file.
    // The first two go into the effect map and the third into the speech map.
    samples = {qel::testing::VolumeSample(qel::formats::AUDIO_COMPRESSED, qel::testing::Pattern(500, 1)),
               qel::testing::VolumeSample(0, qel::testing::Pattern(77, 2)), qel::testing::AdpcmWave(1, 256, 2, 30, 3)};
    // Twenty filler bytes keep the first sample away from offset 0, so a rebuilt map that says 0
    // must have been rewritten.
    VBytes aud = qel::testing::Pattern(20, 4);
    std::vector<uint32_t> at;
    for (auto &s : samples) {
        at.push_back(uint32_t(aud.size()));
        aud.insert(aud.end(), s.begin(), s.end());
    }
    // Effect entries are six bytes, a 16-bit number and a 32-bit absolute offset, closed by an
    // entry numbered 0xFFFF.
    VBytes effects = {0x90, 0};
    qel::testing::PutLE(effects, 5, 2);
    qel::testing::PutLE(effects, at[0], 4);
    qel::testing::PutLE(effects, 6, 2);
    qel::testing::PutLE(effects, at[1], 4);
    effects.insert(effects.end(), {0xFF, 0xFF, 0, 0, 0, 0});
    // A speech entry is ten bytes: four key bytes, a 32-bit offset and a 16-bit word. The 0xBEEF
    // marker in that word shows whether a rewrite of the offset spills over.
    VBytes speech = {9, 8, 7, 1};
    qel::testing::PutLE(speech, at[2], 4);
    qel::testing::PutLE(speech, 0xBEEF, 2);
    speech.insert(speech.end(), {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    VBytes res;
    qel::volume::VolumeWriter w(
        [&](std::span<const uint8_t> b) {
            res.insert(res.end(), b.begin(), b.end());
            return true;
        },
        10);
    w.Add(qel::formats::RES_MAP, 100, qel::volume::kStored, uint16_t(speech.size()), speech);
    std::string error;
    return {{"resource.aud", aud}, {"65535.map", effects}, {"resource.000", res}, {"resource.map", *w.Map(&error)}};
}

TEST_F(Fendix, DcompRebuildsTheVolumeInTheOlderLayout) {
    EXPECT_EQ(wep_(0), 1);
    std::vector<VBytes> samples;
    for (auto &[name, bytes] : OlderGame(samples)) Spill(dir_ / "game" / name, bytes);
    // Without a message record nothing is done.
    const auto before = Tree();
    Params none;
    none.Add(kDestination, Dos("game"));
    EXPECT_EQ(dcomp_(none.Block()), 1);
    EXPECT_EQ(Tree(), before);

    Params p;
    // The stale text proves that success clears the message record rather than just leaving it
    // alone.
    p.Add(kMessage, "left over").Add(kDestination, Dos("game"));
    EXPECT_EQ(dcomp_(p.Block()), 1);
    EXPECT_EQ(p.Text(0), "");
    const VBytes aud = Slurp(dir_ / "game/resource.aud");
    const VBytes effects = Slurp(dir_ / "game/65535.map");
    AudioMap map;
    // The walk starts behind the two header bytes of the map file. Inside the volume it starts
    // behind the nine-byte resource header instead.
    ASSERT_TRUE(WalkAudioMap(std::span(effects).subspan(2), true, MapLayout::Older, map, nullptr));
    ASSERT_EQ(map.entries.size(), 2u);
    const VBytes res = Slurp(dir_ / "game/resource.000");
    auto refs = MapResourceOffsets(Slurp(dir_ / "game/resource.map"));
    ASSERT_EQ(refs.size(), 1u);
    AudioMap room;
    ASSERT_TRUE(WalkAudioMap(std::span(res).subspan(refs[0].offset + 9), false, MapLayout::Older, room, nullptr));
    ASSERT_EQ(room.entries.size(), 1u);
    EXPECT_EQ(qel::formats::ReadU16(&res[refs[0].offset + 9 + 8]), 0xBEEF) << "the further bits stay";
    std::vector<uint64_t> places = {map.entries[0].offset, map.entries[1].offset, room.entries[0].offset};
    EXPECT_EQ(places[0], 0u);
    for (size_t k = 0; k < places.size(); ++k) {
        SCOPED_TRACE(k);
        MemorySource src(std::span<const uint8_t>(aud).subspan(places[k]));
        AudioInfo info;
        ASSERT_TRUE(ReadAudioHeader(src, info));
        EXPECT_EQ(info.flags & qel::formats::AUDIO_COMPRESSED, 0);
        ASSERT_LE(info.dataOffset + info.declaredLength, src.Size());
    }
    // Byte 8 of the header holds the flags: 8 for signed plus 4 for 16-bit makes 12.
    EXPECT_EQ(aud[places[2] + 8], 12) << "ADPCM becomes 16-bit signed";

    // With an audio folder (wherever its record stands) the volume there
    // stays, and the new one is made in the destination.
    std::vector<VBytes> again;
    auto game = OlderGame(again);
    Spill(dir_ / "cd/resource.aud", game["resource.aud"]);
    Spill(dir_ / "dest/resource.000", game["resource.000"]);
    Spill(dir_ / "dest/resource.map", game["resource.map"]);
    Params q;
    // The message record stands third here, so its text is read back as record 2.
    q.Add(kAudioDir, Dos("cd")).Add(kDestination, Dos("dest")).Add(kMessage, "");
    EXPECT_EQ(dcomp_(q.Block()), 1);
    EXPECT_EQ(q.Text(2), "");
    EXPECT_EQ(Slurp(dir_ / "cd/resource.aud"), game["resource.aud"]);
    EXPECT_TRUE(fs::exists(dir_ / "dest/RESOURCE.AUD") || fs::exists(dir_ / "dest/resource.aud"));
    EXPECT_NE(Slurp(dir_ / "dest/resource.000"), game["resource.000"]);
}

TEST_F(Fendix, DcompAnswersInItsMessageRecord) {
    std::vector<VBytes> samples;
    auto game = OlderGame(samples);
    for (auto &[name, bytes] : game) Spill(dir_ / "game" / name, bytes);
    auto badMap = game;
    badMap["65535.map"][0] = 0x91;
    for (auto &[name, bytes] : badMap) Spill(dir_ / "bad" / name, bytes);
    Spill(dir_ / "noaud/resource.000", game["resource.000"]);
    std::string noSlash = Dos("game");
    noSlash.pop_back();
    const struct {
        std::vector<std::pair<uint16_t, std::string>> records;
        std::string message;
    } cases[] = {
        {{{kMessage, ""}}, "<ZENTOR>Specify destination directory\n"},
        {{{kMessage, ""}, {kDestination, noSlash}}, "<ZENTOR>Invalid path for destination directory.\n"},
        {{{kMessage, ""}, {kDestination, Dos("noaud")}}, "<ZENTOR>Cant open audio file\n"},
        {{{kDestination, Dos("bad")}, {kMessage, ""}}, "<ZENTOR>Not a map file.\n"},
    };
    // Taken once after all folders are laid out. No case may change a file, so the same snapshot
    // serves them all.
    const auto before = Tree();
    for (const auto &c : cases) {
        Params p;
        for (const auto &[id, text] : c.records) p.Add(id, text);
        // Failures return 1 just as success does, so the message text is what tells them apart.
        EXPECT_EQ(dcomp_(p.Block()), 1);
        size_t k = 0;
        while (c.records[k].first != kMessage) ++k;
        EXPECT_EQ(p.Text(k), c.message);
        EXPECT_EQ(Tree(), before) << c.message;
    }
}

TEST_F(Fendix, AppendFileReportsEveryOutcome) {
    Spill(dir_ / "a/DEST.BIN", {1, 2, 3});
    Spill(dir_ / "a/MORE.BIN", qel::testing::Pattern(70000, 5));
    const std::string dest = Dos("a") + "DEST.BIN", more = Dos("a") + "MORE.BIN";
    auto run = [&](Params &p) {
        // Room for the count and two result records of six bytes, which puts the second at byte 8.
        // Both results start at -1, so an untouched one can be recognised.
        std::vector<uint8_t> results(2 + 12, 0);
        results[0] = 2;
        auto *block = reinterpret_cast<ResultBlock *>(results.data());
        block->records[0].id = 5;
        block->records[0].result = -1;
        auto *second = reinterpret_cast<ResultRecord *>(results.data() + 2 + 6);
        second->id = kResult;
        second->result = -1;
        int rc = append_(p.Block(), block);
        const int32_t other = block->records[0].result, answer = second->result;
        EXPECT_EQ(other, -1) << "only record 999 is written";
        return std::pair<int, int32_t>(rc, answer);
    };
    Params missing;
    missing.Add(kAppendTarget, dest);
    EXPECT_EQ(run(missing), (std::pair<int, int32_t>(0, kAppendMissingRecord)));
    Params unopened;
    unopened.Add(kAppendTarget, dest).Add(kAppendSource, Dos("a") + "NONE.BIN");
    EXPECT_EQ(run(unopened), (std::pair<int, int32_t>(0, kAppendCantOpen)));
    // A name without its zero byte is cut at 256 characters, not read on.
    Params unterminated;
    // The three characters are followed by 253 filler bytes, which fill the 256-byte field
    // completely.
    unterminated.Add(kAppendTarget, dest).Add(kAppendSource, "C:\\", false);
    EXPECT_EQ(run(unterminated), (std::pair<int, int32_t>(0, kAppendCantOpen)));
    // Both files can be opened in this run, so the call gets as far as asking for its buffer. The
    // target must still be unchanged afterwards.
    setAllocator_([](size_t) -> void * { return nullptr; });
    Params both;
    // The source comes first here, unlike above: records are found by id, not by position.
    both.Add(kAppendSource, more).Add(kAppendTarget, dest);
    EXPECT_EQ(run(both), (std::pair<int, int32_t>(0, kAppendNoBuffer)));
    EXPECT_EQ(Slurp(dir_ / "a/DEST.BIN"), (VBytes{1, 2, 3}));
    setAllocator_(nullptr);
    EXPECT_EQ(run(both), (std::pair<int, int32_t>(1, kAppendDone)));
    VBytes want = {1, 2, 3};
    VBytes extra = qel::testing::Pattern(70000, 5);
    want.insert(want.end(), extra.begin(), extra.end());
    EXPECT_EQ(Slurp(dir_ / "a/DEST.BIN"), want);
}

}  // namespace
