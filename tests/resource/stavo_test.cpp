// STAVO end to end: fixture game directories built inside the test, the
// program run as a child process, the outputs read back through the
// volume and map reader.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "art/bufferfile.h"
#include "art/lzw.h"
#include "art/multpal.h"
#include "art/pic.h"
#include "art/view.h"
#include "fixtures/art_bodies.h"
#include "fixtures/art_golden.h"
#include "fixtures/tool_faults.h"
#include "formats/bytes.h"
#include "volume/volume.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

extern char **environ;

namespace {

// The environment variable goes first, so the same test program can be pointed at another folder;
// without it the folder fixed at compile time by the macro of the same name is used.
std::string BinDir() {
    const char *env = std::getenv("QEL_BIN_DIR");
    return env ? env : QEL_BIN_DIR;
}

// A status of -1 means that the program could not be started.
struct RunResult {
    int status = -1;
    std::string out;
};

// A file that can't be opened gives an empty string, not an error, so a missing output shows up as
// a failed comparison or parse in the caller.
std::string Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes ReadBytes(const fs::path &p) {
    const std::string s = Slurp(p);
    return Bytes(s.begin(), s.end());
}

// Makes the folders on the way and replaces a file that is already there, which lets MakeGame
// restore a changed game.
void WriteBytes(const fs::path &p, const Bytes &b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

void WriteText(const fs::path &p, const std::string &s) { WriteBytes(p, Bytes(s.begin(), s.end())); }

// Runs STAVO in `dir` with standard input empty; stdout and stderr together.
RunResult Stavo(const fs::path &dir, std::vector<std::string> args, const std::string &faults = "") {
    // The child changes folder before the program is looked up, so the bin folder has to be an
    // absolute path.
    const std::string exe = BinDir() + "/STAVO";
    // The log lies in the game folder while the program runs and is removed before this returns,
    // so that listings taken before and after a run can be compared.
    const fs::path log = dir / ".stavo.log";
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the order they are added. Descriptor 2 is copied from 1 after 1 was
    // opened, so both share one file position and neither stream overwrites the other's text.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> envText;
    // An inherited QEL_FAULTS is dropped (the prefix with its '=' has 11 characters), so a run
    // meets faults just when the caller asks for them.
    for (char **e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 11) != "QEL_FAULTS=") envText.push_back(*e);
    if (!faults.empty()) envText.push_back("QEL_FAULTS=" + faults);
    // Pointers are taken after the last string was added: growth of envText would move the strings
    // and leave earlier pointers dangling.
    std::vector<char *> envp;
    for (auto &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    RunResult r;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        // A run ended by a signal is reported the way a shell does, as 128 plus the signal: 137
        // for SIGKILL (9).
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = Slurp(log);
    fs::remove(log);
    return r;
}

// Names in this one folder, without what lies inside subfolders; a set makes two listings equal
// whatever order the directory gives.
std::set<std::string> Listing(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

Bytes Random(size_t n, unsigned seed) {
    // The C++ standard fixes the sequence mt19937 gives for a seed, so cases that depend on the
    // data not packing behave the same on different machines.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

Bytes Text(size_t n, unsigned seed) {
    // The phrase has 48 characters and the step of 7 shares no factor with 48, so each full run of
    // 48 bytes uses every position once; i / 48 then shifts the start by one. The result repeats
    // enough to pack, and the seed keeps bodies apart.
    std::string words = "the quick brown fox jumps over the lazy dog and ";
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(words[(i * 7 + seed + i / 48) % words.size()]);
    return b;
}

// A patch file: type, extra-header length and bytes, then the body.
Bytes Patch(uint8_t type, const Bytes &body, const Bytes &extra = {}) {
    // The length is one byte, so extra may have at most 255 bytes. Patch(0x83, body, {9, 9, 9})
    // starts 83 03 09 09 09.
    Bytes f = {type, uint8_t(extra.size())};
    f.insert(f.end(), extra.begin(), extra.end());
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A view, picture or palette file: the art header (flag byte, a spare
// byte, the extra-header length) and, for views and pictures, the colour tag.
Bytes ArtPatch(uint8_t type, const Bytes &body, const Bytes &extra = {}) {
    // 0x80 goes with a body that isn't LZW-coded; a test that needs another flag overwrites byte
    // 1. ArtPatch(0x8B, body, {7}) starts 8B 80 00 01 07 with the body right behind, while other
    // types have 22 more bytes in between.
    Bytes f = {type, 0x80, 0, uint8_t(extra.size())};
    f.insert(f.end(), extra.begin(), extra.end());
    if (type != 0x8B) f.insert(f.end(), 22, 0x11);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

using qel::testing::ArtBody;

// A picture resource of exactly `size` bytes (at least 93) whose vectors
// are incompressible.
Bytes ArtPicture(size_t size, unsigned seed) { return qel::testing::ArtPicture(Random(size - 93, seed)); }

// A view resource of one loop of one split cel of text-like pixels.
Bytes ArtView(unsigned seed) { return qel::testing::ArtView(60, 60, Text(60 * 60, seed)); }

// A palette resource: one palette of 256 text-coloured entries.
Bytes ArtPalette(unsigned seed) { return qel::testing::ArtPalette(Text(768, seed)); }

// A message body whose size word says `size` and whose comment block
// follows the kept bytes.
Bytes MessageBody(uint16_t size) {
    // The size word at offset 4 counts from offset 6 on, so 500 means 506 kept bytes. The comment
    // block is added behind them and must not reach the volume.
    Bytes b = Text(size + 6, 3);
    const uint8_t version[4] = {0xA0, 0x0F, 0, 0};
    std::copy(version, version + 4, b.begin());
    qel::formats::WriteU16(&b[4], size);
    const std::string comment = "COMMENT BLOCK: notes of the writers that the game never shows";
    b.insert(b.end(), comment.begin(), comment.end());
    return b;
}

// A message file whose size word claims more than the file holds.
Bytes BadMessage() {
    Bytes b = Patch(0x8F, MessageBody(500));
    // Two bytes of patch header come before the body, so the size word is at 2 + 4. It claims 9000
    // where the body has fewer than 600 bytes.
    qel::formats::WriteU16(&b[2 + 4], 9000);
    return b;
}

class StavoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give each test its own folder when several run at
        // once; what an earlier run may have left under that name is cleared first.
        dir_ = fs::temp_directory_path() / ("stavo_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The fixture game. `bodies` gets each resource's expected body.
    void MakeGame() {
        // Folder names differ in case from the files written below (Src and src, art and Art), and
        // sound, vocab, map and palette have no entry, so their files are found in the game folder
        // itself.
        WriteText(dir_ / "where", "VIEW = Art\npic=art\nscript = Src; \nheap = src\ntext=src\nmessage = msg\n");
        WriteText(dir_ / "resource.txt",
                  "; the fixture game\n"
                  "(main\n"
                  "pic 5\n"
                  "view 5\n"
                  "rooms\n"
                  "view 5\n"
                  ")\n"
                  "(rooms\n"
                  "script 1\n"
                  "message 100 ; with a comment block\n"
                  "map 7\n"
                  "sound 3\n"
                  "vocab 0\n"
                  "palette 2\n"
                  ")\n");
        // The argument contents is the file with its headers, body is what must come back from the
        // volume. Calling MakeGame again overwrites the same keys, so bodies_ stays at ten.
        auto put = [&](uint8_t type, uint16_t n, const fs::path &file, const Bytes &contents, Bytes body) {
            WriteBytes(dir_ / file, contents);
            bodies_[{type, n}] = std::move(body);
        };
        const Bytes pic = ArtPicture(300, 1);  // incompressible: 300 stored bytes at 0
        put(0x81, 5, "Art/5.P56", ArtPatch(0x81, pic, {1, 2}), pic);
        const Bytes view = ArtView(2);
        put(0x80, 5, "Art/5.v56", ArtPatch(0x80, view), view);
        const Bytes script = Text(999, 4);
        put(0x82, 1, "src/1.scr", Patch(0x82, script), script);
        const Bytes text = Text(101, 5);
        put(0x83, 1, "src/1.tex", Patch(0x83, text, {9, 9, 9}), text);
        const Bytes heap = Text(64, 6);
        put(0x91, 1, "src/1.hep", Patch(0x91, heap), heap);
        const Bytes msg = MessageBody(500);
        put(0x8F, 100, "msg/100.msg", Patch(0x8F, msg), Bytes(msg.begin(), msg.begin() + 506));
        const Bytes map = Bytes(700, 0);  // compressible, but maps are never compressed
        put(0x90, 7, "7.map", Patch(0x90, map), map);
        const Bytes blob = Random(5000, 7);
        put(0x84, 3, "3.snd", Patch(0x84, blob), blob);
        put(0x86, 0, "0.voc", Patch(0x86, {0x2A}), {0x2A});
        const Bytes pal = ArtPalette(8);
        put(0x8B, 2, "2.pal", ArtPatch(0x8B, pal, {7}), pal);
    }

    fs::path dir_;
    std::map<std::pair<uint8_t, uint16_t>, Bytes> bodies_;
};

}  // namespace

TEST_F(StavoTest, BuildsAVolumeEveryResourceReadsBackFrom) {
    MakeGame();
    const RunResult r = Stavo(dir_, {"-v"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Sorting..."), std::string::npos);
    const std::string viewLine =
        "ResType: view   ResID: 5  Original Length: " + std::to_string(bodies_[{0x80, 5}].size()) + "  Compressed: ";
    EXPECT_NE(r.out.find(viewLine), std::string::npos);
    const Bytes vol = ReadBytes(dir_ / "RESOURCE.000");
    const Bytes mapBytes = ReadBytes(dir_ / "RESOURCE.MAP");
    // Volume and map are written under temporary names first; none of these may remain after a
    // successful run.
    for (const std::string &name : Listing(dir_)) EXPECT_EQ(name.find("tmp"), std::string::npos) << name;

    std::string error;
    const auto map = qel::volume::Map::Parse(mapBytes, &error);
    ASSERT_TRUE(map) << error;
    // view, pic, script, text, sound, vocab, palette, message, map, heap.
    EXPECT_EQ(map->TypeCount(), 10u);
    EXPECT_EQ(mapBytes[1], qel::volume::MapHeadSize(10));
    EXPECT_EQ(map->StampField(), qel::volume::kStampOffset);
    // The stamp isn't taken from the clock, which is one condition for two builds giving equal
    // bytes.
    EXPECT_EQ(map->Stamp(), 0u);
    const auto entries = map->Entries();
    ASSERT_EQ(entries.size(), bodies_.size());  // the second view 5 added nothing

    struct Row {
        uint8_t type;
        uint16_t number;
        uint16_t method;  // expected; 0xFFFF: any imploded method
    } rows[] = {
        {0x81, 5, qel::volume::kStored},  // incompressible
        {0x80, 5, qel::volume::kImplodedViewPal}, {0x82, 1, qel::volume::kImploded},
        {0x83, 1, qel::volume::kImploded},        {0x91, 1, qel::volume::kImploded},
        {0x8F, 100, qel::volume::kImploded},      {0x90, 7, qel::volume::kStored},  // maps stay uncompressed
        {0x84, 3, qel::volume::kStored},                                            // incompressible
        {0x86, 0, qel::volume::kStored},                                            // one byte
        {0x8B, 2, qel::volume::kImplodedViewPal},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.type) << " " << std::dec << row.number);
        const auto off = map->Find(row.type, row.number);
        ASSERT_TRUE(off);
        qel::volume::EntryHeader h;
        Bytes data;
        // ReadEntry unpacks, so comparing data with the body checks the packing as well as the
        // offset.
        ASSERT_EQ(qel::volume::ReadEntry(vol, *off, h, data), qel::volume::EntryError::Ok);
        EXPECT_EQ(h.type, row.type);
        EXPECT_EQ(h.number, row.number);
        EXPECT_EQ(h.method, row.method);
        if (h.method == qel::volume::kStored)
            EXPECT_EQ(h.storedSize, h.unpackedSize);
        else
            EXPECT_LT(h.storedSize, h.unpackedSize);
        EXPECT_EQ(data, (bodies_[{row.type, row.number}]));
        // The map keeps offsets halved, so an entry at an odd offset could not be addressed.
        EXPECT_EQ(*off % 2, 0u);
    }
    // pic 5 is listed first: 300 bytes at 0, its pad at 309, view 5 at 310.
    EXPECT_EQ(map->Find(0x81, 5), 0u);
    // The entry header takes 9 bytes: 9 + 300 = 309 is odd, so one pad byte goes in and the next
    // entry starts at 310.
    EXPECT_EQ(vol[309], 0x81);
    EXPECT_EQ(map->Find(0x80, 5), 310u);
    // View 5 is the first entry behind the map's head; two bytes into it comes its halved offset,
    // 310 / 2 = 155.
    EXPECT_EQ(mapBytes[qel::volume::MapHeadSize(10) + 2], 155);
    // The message keeps size + 6 = 506 bytes.
    qel::volume::EntryHeader mh = qel::volume::ReadEntryHeader(&vol[*map->Find(0x8F, 100)]);
    EXPECT_EQ(mh.unpackedSize, 506);
}

TEST_F(StavoTest, BuildingTwiceGivesTheSameBytes) {
    MakeGame();
    ASSERT_EQ(Stavo(dir_, {}).status, 0);
    const Bytes vol = ReadBytes(dir_ / "RESOURCE.000"), map = ReadBytes(dir_ / "RESOURCE.MAP");
    // Again over the old outputs.
    ASSERT_EQ(Stavo(dir_, {}).status, 0);
    EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.000"), vol);
    EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.MAP"), map);
}

TEST_F(StavoTest, ModesAndOutputDirectory) {
    MakeGame();
    WriteText(dir_ / "message.txt", "(msgs\nmessage 100\n)\n");
    WriteText(dir_ / "audio.txt", "(audio\nmap 7\n)\n");
    fs::create_directories(dir_ / "Out");
    // The flags -m and -a read message.txt and audio.txt instead of resource.txt and write
    // differently named pairs. The folder Out is found as out, with or without a closing
    // backslash. Building from rooms gives its six lines plus the text and heap of script 1, so 8.
    struct Case {
        std::vector<std::string> args;
        const char *volume, *map;
        size_t entries;
    } cases[] = {
        {{"-m"}, "RESOURCE.MSG", "MESSAGE.MAP", 1},
        {{"-a"}, "AUDIOMAP.MAP", "AUDIO.MAP", 1},
        {{"-o", "out"}, "Out/RESOURCE.000", "Out/RESOURCE.MAP", 10},
        {{"-oout\\", "-frooms.txt"}, "Out/RESOURCE.000", "Out/RESOURCE.MAP", 1},
        {{"rooms", "-c"}, "RESOURCE.000", "RESOURCE.MAP", 8},
    };
    WriteText(dir_ / "rooms.txt", "(x\nsound 3\n)\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        const RunResult r = Stavo(dir_, c.args);
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes m = ReadBytes(dir_ / c.map);
        std::string error;
        const auto map = qel::volume::Map::Parse(m, &error);
        ASSERT_TRUE(map) << error;
        EXPECT_EQ(map->Entries().size(), c.entries);
        const Bytes vol = ReadBytes(dir_ / c.volume);
        for (const auto &e : map->Entries()) {
            qel::volume::EntryHeader h;
            Bytes data;
            ASSERT_EQ(qel::volume::ReadEntry(vol, e.offset, h, data), qel::volume::EntryError::Ok);
            EXPECT_EQ(data, (bodies_[{e.type, e.number}]));
            // The flag -c turns packing off, so in this row nothing may be packed, not even the
            // script and its text.
            if (c.args[0] == "rooms") {
                EXPECT_EQ(h.method, qel::volume::kStored);
            }
        }
    }
}

TEST_F(StavoTest, FailuresLeaveTheOldVolumeAndMap) {
    MakeGame();
    const Bytes oldVol = {1, 2, 3}, oldMap = {4, 5, 6};
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // Runs after the game and the old pair are in place, so it can delete or replace a file
        // for its row; null leaves the game as it is.
        std::function<void(const fs::path &)> setup;
        int status;
        const char *message;
    } cases[] = {
        {"no where file", {"-w", "nowhere"}, nullptr, 1, "stavo: can't open 'where' file."},
        {"no list file", {"-fnone.txt"}, nullptr, 1, "stavo: Driver file, none.txt, not found."},
        {"bad option", {"-z"}, nullptr, 1, "Invalid option Usage: STAVO [firstObject] [-flags...]"},
        {"bad -e", {"-ex"}, nullptr, 1, "Invalid option Usage:"},
        {"-f without a name", {"-f"}, nullptr, 1, "Invalid option Usage:"},
        {"help", {"-h"}, nullptr, 0, "Usage: STAVO [firstObject] [-flags...]"},
        {"check only", {"-x"}, nullptr, 0, ""},
        {"first object missing", {"lobby"}, nullptr, 1, "STAVO: (0) Object (lobby) not found."},
        {"list without objects",
         {"-fempty.txt"},
         [](const fs::path &d) { WriteText(d / "empty.txt", "view 1\n"); },
         1,
         "STAVO: (0) Object () not found."},
        {"missing file, no key to press",
         {},
         [](const fs::path &d) { fs::remove(d / "3.snd"); },
         1,
         "Unable to Find File: 3.snd\n\nPress <ESC> to Exit or any other key to Continue"},
        {"too many entries", {"-e9"}, nullptr, 1, "stavo: Maximum entries (9) exceeded.  Use -e option."},
        {"resource too large",
         {},
         [](const fs::path &d) { WriteBytes(d / "3.snd", Patch(0x84, Random(65277, 9))); },
         1,
         "a resource may hold at most 65276"},
        {"picture too large for a resource",
         {},
         [](const fs::path &d) { WriteBytes(d / "Art/5.P56", ArtPatch(0x81, ArtPicture(70000, 2))); },
         1,
         "5.p56 holds 70000 bytes; a resource may hold at most 65535."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each row because an earlier setup may have removed or replaced a file.
        MakeGame();
        WriteBytes(dir_ / "RESOURCE.000", oldVol);
        WriteBytes(dir_ / "RESOURCE.MAP", oldMap);
        if (c.setup) c.setup(dir_);
        // Taken after the setup, so that files it adds or deletes don't count as a change made by
        // the run.
        const auto before = Listing(dir_);
        const RunResult r = Stavo(dir_, c.args);
        EXPECT_EQ(Listing(dir_), before);  // no temporary file is left behind
        EXPECT_EQ(r.status, c.status) << r.out;
        // An empty message is found in any output, so the -x row checks the status and the files
        // alone.
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.000"), oldVol);
        EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.MAP"), oldMap);
    }
    // A full disk while writing the volume, then while writing the map.
    MakeGame();
    fs::remove(dir_ / "RESOURCE.000");
    fs::remove(dir_ / "RESOURCE.MAP");
    ASSERT_EQ(Stavo(dir_, {}).status, 0);
    // The size of a complete volume serves as the amount of room: with 100 bytes the volume itself
    // fails, with exactly this many it fits and the map is the first thing without room. This
    // needs builds that repeat byte for byte.
    const Bytes goodVol = ReadBytes(dir_ / "RESOURCE.000");
    for (const size_t room : {size_t(100), goodVol.size()}) {
        SCOPED_TRACE(room);
        WriteBytes(dir_ / "RESOURCE.000", oldVol);
        WriteBytes(dir_ / "RESOURCE.MAP", oldMap);
        const auto before = Listing(dir_);
        const RunResult r = Stavo(dir_, {}, "full=" + std::to_string(room));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("stavo: Couldn't write"), std::string::npos) << r.out;
        EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.000"), oldVol);
        EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.MAP"), oldMap);
        EXPECT_EQ(Listing(dir_), before);
    }

    // -e10 holds the ten entries.
    MakeGame();
    // The limit is inclusive: ten resources pass with 10 and failed with 9 above.
    EXPECT_EQ(Stavo(dir_, {"-e10"}).status, 0);
    // The loop left oldMap in place, so a different content proves that this run wrote its map.
    EXPECT_NE(ReadBytes(dir_ / "RESOURCE.MAP"), oldMap);
}

// Every writing operation of a build fails in turn, over an old volume and
// map and over none (also into an output folder): each trial leaves the
// old pair or the new one, never one of each, and a failure is reported.
TEST_F(StavoTest, EveryFailedWriteKeepsTheOldVolumeAndMapOrWritesBothWhole) {
    MakeGame();
    // A tree is keyed by file path, so the folder out has to hold a file to be part of it.
    WriteBytes(dir_ / "out" / ".keep", {});
    WriteText(dir_ / "message.txt", "(msgs\nmessage 100\n)\n");
    WriteText(dir_ / "audio.txt", "(audio\nmap 7\n)\n");
    qel::testing::Tree fresh = qel::testing::ReadTree(dir_);
    qel::testing::Tree withOld = fresh;
    withOld["RESOURCE.000"] = "old volume";
    withOld["RESOURCE.MAP"] = "old map";
    qel::testing::Tree oldInFolder = fresh;
    oldInFolder["out/RESOURCE.000"] = "old volume";
    oldInFolder["out/RESOURCE.MAP"] = "old map";
    const struct Case {
        const char *name;
        std::vector<std::string> args;
        // A reference, so the trees have to outlive the table; they are declared before it.
        const qel::testing::Tree &before;
        // Files that have to change together: after a failure each group is wholly old or wholly
        // new.
        qel::testing::Groups groups;
    } cases[] = {
        {"over an old pair", {}, withOld, {{"RESOURCE.000", "RESOURCE.MAP"}}},
        {"a first build", {}, fresh, {{"RESOURCE.000", "RESOURCE.MAP"}}},
        {"into a folder", {"-oout"}, oldInFolder, {{"out/RESOURCE.000", "out/RESOURCE.MAP"}}},
        {"messages", {"-m"}, fresh, {{"RESOURCE.MSG", "MESSAGE.MAP"}}},
        {"audio maps", {"-a"}, fresh, {{"AUDIOMAP.MAP", "AUDIO.MAP"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A sibling of dir_, so trial files stay apart from the fixture; TearDown removes just
        // dir_, hence the separate removal below.
        const fs::path game = dir_.parent_path() / (dir_.filename().string() + "_loop");
        const long trials = qel::testing::FailEachWriteInTurn("STAVO", c.args, game, c.before, c.groups);
        EXPECT_GE(trials, 4);  // the two files' creation, writes, flushes and renames
        fs::remove_all(game);
    }
}

TEST_F(StavoTest, BadFilesAreReportedAndLeftOut) {
    MakeGame();
    const Bytes pic = ArtPicture(300, 1);
    Bytes celSet = ArtPatch(0x81, pic);
    // Overwrites the flag byte: 0x81 instead of 0x80 has to be refused even though the picture
    // data behind it is good.
    celSet[1] = 0x81;
    // The fields type and number name the one resource that must be missing afterwards. Text 1
    // comes with script 1, so its message carries the script's line, 9; a text file that doesn't
    // exist goes unreported, while one of the wrong type is reported unless -t is given.
    struct Case {
        const char *name;
        const char *file;
        Bytes contents;
        std::vector<std::string> args;
        const char *message;  // empty: nothing is reported
        uint8_t type;
        uint16_t number;
    } cases[] = {
        {"wrong type", "3.snd", Patch(0x86, {1, 2}), {}, "STAVO: (12) 3.snd not found.", 0x84, 3},
        {"text of another type", "src/1.tex", Patch(0x82, {1}), {}, "STAVO: (9) 1.tex not found.", 0x83, 1},
        {"-t quiets text", "src/1.tex", Patch(0x82, {1}), {"-t"}, "", 0x83, 1},
        {"header past the end", "3.snd", {0x84, 50, 1, 2}, {}, "header length runs past the end", 0x84, 3},
        {"message size past the end",
         "msg/100.msg",
         BadMessage(),
         {},
         "message size word runs past the end",
         0x8F,
         100},
        {"view without its flag", "Art/5.v56", {0x80, 0x00, 0, 0}, {}, "Not a Valid View: ", 0x80, 5},
        {"view body that is no view", "Art/5.v56", ArtPatch(0x80, Text(400, 2)), {}, "more than 16 loops", 0x80, 5},
        {"cel-set picture file", "Art/5.P56", celSet, {}, "Not a new pic file", 0x81, 5},
        {"picture cut short",
         "Art/5.P56",
         ArtPatch(0x81, Bytes(pic.begin(), pic.end() - 9)),
         {},
         "Read failure - Unexpected Eof",
         0x81,
         5},
        {"missing text", "src/1.tex", {}, {}, "", 0x83, 1},
        {"no data",
         "0.voc",
         Patch(0x86, {}),
         {},
         "STAVO: (13) 0.voc: it holds no data; the resource is left out.",
         0x86,
         0},
        {"no data behind the extra header", "0.voc", Patch(0x86, {}, {1, 2}), {}, "it holds no data", 0x86, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeGame();
        // Empty contents mean that the file is deleted. The "no data" rows don't fall under this,
        // since Patch still writes its header bytes.
        if (c.contents.empty())
            fs::remove(dir_ / c.file);
        else
            WriteBytes(dir_ / c.file, c.contents);
        const RunResult r = Stavo(dir_, c.args);
        // A bad file costs its resource and not the build: the status stays 0 and the map holds
        // the other nine.
        EXPECT_EQ(r.status, 0) << r.out;
        if (*c.message)
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find(" not found."), std::string::npos) << r.out;
        const Bytes m = ReadBytes(dir_ / "RESOURCE.MAP");
        std::string error;
        const auto map = qel::volume::Map::Parse(m, &error);
        ASSERT_TRUE(map) << error;
        EXPECT_FALSE(map->Find(c.type, c.number));
        EXPECT_EQ(map->Entries().size(), bodies_.size() - 1);
    }
}

// A view, picture and palette made with the art library, saved as the art
// tools save them (views and pictures LZW-coded, a view whose cels are not
// in a form the interpreter draws), go into the volume as the resource
// forms the interpreter's own tests draw.
TEST_F(StavoTest, ArtFilesAreReEncodedIntoTheResourceForms) {
    // LZW-codes the body and sets the flag byte to 0xC0, the form the art tools save. The inner
    // block ends the coder's life before the buffer is read.
    auto coded = [](uint8_t type, const Bytes &body) {
        qel::art::BufferFile out(size_t{1} << 20);
        {
            qel::art::LzOutputFile lz(out);
            lz.Write(body.data(), body.size());
            lz.Flush();
        }
        Bytes f = ArtPatch(type, out.Data());
        f[1] = 0xC0;
        return f;
    };
    // The golden two-loop view with its cels left uncompressed.
    qel::art::ViewB raw;
    {
        const Bytes golden = qel::testing::GoldenTwoLoopView();
        qel::art::MemoryFile g(golden.data(), golden.size());
        raw.Read(g);
        ASSERT_FALSE(g.error.Test());
        // Expand leaves the cels uncompressed, so writing the view again gives the same picture in
        // another form. The ASSERT_NE below makes sure of the difference, without which view 2
        // would show nothing that view 1 doesn't.
        raw.Expand();
    }
    const Bytes rawView = ArtBody([&](qel::art::File &f) { raw.Write(f, 0); });
    ASSERT_NE(rawView, qel::testing::GoldenTwoLoopView());

    WriteText(dir_ / "where", "view = art\npic = art\npalette = art\n");
    WriteText(dir_ / "resource.txt", "(main\nview 1\nview 2\npic 3\npalette 4\n)\n");
    WriteBytes(dir_ / "art/1.v56", coded(0x80, qel::testing::GoldenTwoLoopView()));
    WriteBytes(dir_ / "art/2.v56", ArtPatch(0x80, rawView));
    WriteBytes(dir_ / "art/3.p56", coded(0x81, qel::testing::GoldenCelPicture()));
    WriteBytes(dir_ / "art/4.pal", ArtPatch(0x8B, qel::testing::GoldenForm1().body));
    const RunResult r = Stavo(dir_, {"-c"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("left out"), std::string::npos) << r.out;
    const Bytes vol = ReadBytes(dir_ / "RESOURCE.000");
    std::string error;
    const Bytes mapBytes = ReadBytes(dir_ / "RESOURCE.MAP");
    const auto map = qel::volume::Map::Parse(mapBytes, &error);
    ASSERT_TRUE(map) << error;
    // Views 1 and 2 start from different files and have to arrive as the same bytes.
    struct Row {
        uint8_t type;
        uint16_t number;
        Bytes body;
    } rows[] = {
        {0x80, 1, qel::testing::GoldenTwoLoopView()},
        {0x80, 2, qel::testing::GoldenTwoLoopView()},
        {0x81, 3, qel::testing::GoldenCelPicture()},
        {0x8B, 4, qel::testing::GoldenForm1().body},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.number);
        const auto off = map->Find(row.type, row.number);
        ASSERT_TRUE(off);
        qel::volume::EntryHeader h;
        Bytes data;
        ASSERT_EQ(qel::volume::ReadEntry(vol, *off, h, data), qel::volume::EntryError::Ok);
        EXPECT_EQ(data, row.body);
    }
}

TEST_F(StavoTest, EntryLimitBoundary) {
    WriteText(dir_ / "where", "vocab = v\n");
    std::string list = "(main\n";
    // Files are written for 2001 resources, but resource.txt lists 2000; more.txt adds the last.
    // The bodies are one byte each, and their value wraps at 256.
    for (int i = 0; i < 2001; ++i) {
        WriteBytes(dir_ / "v" / (std::to_string(i) + ".voc"), Patch(0x86, {uint8_t(i)}));
        if (i < 2000) list += "vocab " + std::to_string(i) + "\n";
    }
    WriteText(dir_ / "resource.txt", list + ")\n");
    WriteText(dir_ / "more.txt", list + "vocab 2000\n)\n");
    RunResult r = Stavo(dir_, {"-e2000"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string error;
    const Bytes m = ReadBytes(dir_ / "RESOURCE.MAP");
    ASSERT_TRUE(qel::volume::Map::Parse(m, &error));
    EXPECT_EQ(qel::volume::Map::Parse(m, &error)->Entries().size(), 2000u);
    // No -e here: the message shows that 2000 is also the default limit.
    r = Stavo(dir_, {"-f", "more.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("stavo: Maximum entries (2000) exceeded.  Use -e option."), std::string::npos);
    EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.MAP"), m);
}

TEST_F(StavoTest, SizeLimitsAreThoseOfTheFieldsAndTheStoredBuffer) {
    // Two limits apply. The body may have at most 65535 bytes, the most a 16-bit size can hold,
    // and at most 65276 as stored. 65300 zeros pass because they pack, but not with -c; random
    // bytes don't pack, so 65276 is the last size that passes.
    struct Case {
        const char *name;
        Bytes body;
        std::vector<std::string> args;
        const char *message;  // empty: built
    } cases[] = {
        {"packs small", Bytes(65300, 0), {}, ""},
        {"the most a resource holds", Bytes(65535, 0), {}, ""},
        {"stored as it is at the buffer's size", Random(65276, 4), {}, ""},
        {"one byte more than the size fields hold",
         Bytes(65536, 0),
         {},
         "STAVO: (12) 3.snd holds 65536 bytes; a resource may hold at most 65535."},
        {"does not pack into the buffer",
         Random(65277, 9),
         {},
         "STAVO: (12) 3.snd holds 65277 bytes, 65277 as stored; a resource may hold at most 65276 as stored."},
        {"-c stores it unpacked", Bytes(65300, 0), {"-c"}, "a resource may hold at most 65276 as stored."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeGame();
        WriteBytes(dir_ / "3.snd", Patch(0x84, c.body));
        const RunResult r = Stavo(dir_, c.args);
        // The search minds case: these messages start with "STAVO:", and a second prefix in small
        // letters on the same line would be found here.
        EXPECT_EQ(r.out.find("stavo:"), std::string::npos) << r.out;  // one program name per line
        if (*c.message) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes vol = ReadBytes(dir_ / "RESOURCE.000");
        const Bytes m = ReadBytes(dir_ / "RESOURCE.MAP");
        std::string error;
        const auto map = qel::volume::Map::Parse(m, &error);
        ASSERT_TRUE(map) << error;
        const auto off = map->Find(0x84, 3);
        ASSERT_TRUE(off);
        qel::volume::EntryHeader h;
        Bytes data;
        ASSERT_EQ(qel::volume::ReadEntry(vol, *off, h, data), qel::volume::EntryError::Ok);
        EXPECT_EQ(data, c.body);
        EXPECT_LE(h.storedSize, 65276);
    }
}

TEST_F(StavoTest, CheckingAndStatistics) {
    // -x answers 1 when the list has errors; a build goes on past them.
    struct Case {
        const char *name;
        std::string list;
        int status;
    } cases[] = {
        {"clean", "(main\nsound 3\nrooms\n)\n(rooms\nvocab 0\n)\n", 0},
        {"missing nested object", "(main\nsound 3\nnowhere\n)\n", 1},
        {"bad number", "(main\nsound 3x\n)\n", 1},
        {"names itself", "(main\nsound 3\nmain\n)\n", 1},
        {"no closing paren", "(main\nsound 3\n", 1},
        {"long line", "(main\nsound 3 ;" + std::string(90, 'x') + "\n)\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeGame();
        // The build at the end of the previous row leaves a volume, and MakeGame doesn't delete
        // it.
        fs::remove(dir_ / "RESOURCE.000");
        WriteText(dir_ / "check.txt", c.list);
        const RunResult r = Stavo(dir_, {"-x", "-fcheck.txt"});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_FALSE(fs::exists(dir_ / "RESOURCE.000"));
        // The same list builds with status 0, as its errors change the status just under -x.
        const RunResult built = Stavo(dir_, {"-fcheck.txt"});
        EXPECT_EQ(built.status, 0) << built.out;
    }
    // A resource listed again counts once: stored (with its header and
    // pad), nothing is saved.
    MakeGame();
    WriteText(dir_ / "twice.txt", "(main\nsound 3\nother\nsound 3\n)\n(other\nsound 3\n)\n");
    // With -c the 5000 bytes are stored whole: 9 of header make 5009, and a pad byte brings the
    // entry to 5010.
    const RunResult r = Stavo(dir_, {"-c", "-ftwice.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Bytes read: 5000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bytes written: 5010\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Compression: 0%\n"), std::string::npos) << r.out;
}

TEST_F(StavoTest, PathsAreShownAsTheUserTypedThem) {
    // The joining separator follows the typed path: a slash for a plain name, a backslash when the
    // path has one, and nothing extra when it already ends in a separator.
    struct Case {
        const char *folder;
        const char *shown;
    } cases[] = {
        {"ro", "Can't create ro/RESOURCE.000"},
        {"ro/", "Can't create ro/RESOURCE.000"},
        {"ro\\", "Can't create ro\\RESOURCE.000"},
        {"RO\\..\\ro", "Can't create RO\\..\\ro\\RESOURCE.000"},
    };
    MakeGame();
    WriteBytes(dir_ / "ro" / "RESOURCE.000", {1});
    fs::permissions(dir_ / "ro" / "RESOURCE.000", fs::perms::owner_read);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const RunResult r = Stavo(dir_, {"-o", c.folder});
        EXPECT_EQ(r.status, 1);
        // The line end in the search makes sure that the path stops there.
        EXPECT_NE(r.out.find(std::string(c.shown) + "\n"), std::string::npos) << r.out;
    }
    fs::permissions(dir_ / "ro" / "RESOURCE.000", fs::perms::owner_all);
}

// Runs STAVO in `dir` with standard output a pipe nobody reads.
int StavoIntoClosedPipe(const fs::path &dir) {
    // Gives back the raw wait status, to be taken apart with WIFSIGNALED and WTERMSIG; -1 stands
    // for a pipe or a start that failed.
    const std::string exe = BinDir() + "/STAVO";
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // Closed before the start, so the child doesn't inherit a read end and its first write to the
    // pipe raises SIGPIPE.
    close(fds[0]);
    char *argv[] = {const_cast<char *>(exe.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    // An ignored signal stays ignored across exec. If the test runner ignored SIGPIPE, the child
    // would get a write error and not be ended, so the default action is put back.
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);  // as from a shell
    // Without this flag the signal set above has no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int st = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, &attr, argv, environ) == 0) waitpid(pid, &st, 0);
    close(fds[1]);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return st;
}

TEST_F(StavoTest, TemporariesGoWhenARunEndsBySignalOrWasKilled) {
    // A closed pipe ends the run at its first message, after the volume's
    // temporary was written: it goes, and the old pair stays.
    MakeGame();
    WriteBytes(dir_ / "RESOURCE.000", {1, 2, 3});
    WriteBytes(dir_ / "RESOURCE.MAP", {4, 5, 6});
    const auto before = Listing(dir_);
    const int st = StavoIntoClosedPipe(dir_);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGPIPE);
    EXPECT_EQ(Listing(dir_), before);
    EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.000"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadBytes(dir_ / "RESOURCE.MAP"), (Bytes{4, 5, 6}));

    // Temporaries a killed run left: a later run removes those of its own
    // outputs that no live process holds and that are old enough.
    struct Left {
        const char *name;
        bool old, locked, goes;
    } left[] = {
        {".RESOURCE.000.Ab12Cd", true, false, true},   {".RESOURCE.MAP.zzzzzz", true, false, true},
        {".RESOURCE.000.Fresh1", false, false, true},   // unlocked: no live run holds it
        {".RESOURCE.000.Held00", true, true, false},    // a live run's
        {".RESOURCE.000.Ab12C", true, false, false},    // not of the pattern
        {".RESOURCE.0000.Ab12Cd", true, false, false},  // another target
        {".MESSAGE.MAP.Ab12Cd", true, false, false},    // not an output of this run
        {"RESOURCE.000.Ab12Cd", true, false, false},    // not hidden
    };
    std::vector<int> held;
    for (const Left &l : left) {
        const fs::path p = dir_ / l.name;
        WriteBytes(p, Bytes(100, 7));
        if (l.old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        if (l.locked) {
            // The lock lasts as long as this descriptor is open, so it is kept in held and closed
            // after the run.
            const int fd = open(p.c_str(), O_RDONLY);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            held.push_back(fd);
        }
    }
    const RunResult r = Stavo(dir_, {});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const Left &l : left) EXPECT_EQ(fs::exists(dir_ / l.name), !l.goes) << l.name;
    for (int fd : held) close(fd);
}
