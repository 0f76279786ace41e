// Save files and the save directory on disk: the layout, the refusals,
// the directory's order and limits, the names, and replacing a save and
// its directory as one, also when writes fail or the writer is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compress/implode.h"
#include "diskcalls/savefile.h"
#include "dos/drives.h"
#include "dos/faults.h"
#include "dos/whole.h"

namespace {

namespace fs = std::filesystem;
namespace sf = qel::interp::savefile;

constexpr uint16_t kHeap = 0x1000;

sf::SaveImage Image(uint8_t seed, bool vary = false) {
    sf::SaveImage img;
    img.state.acc = 0x1234;
    img.state.pStack = 0x2100;
    img.state.restrict = {1, 2, 3, 4};
    img.state.currentVideoMode = 0x13;
    img.heap.resize(kHeap);
    for (size_t i = 0; i < img.heap.size(); ++i) img.heap[i] = uint8_t(i * seed >> 3);
    for (size_t i = 0; i < img.paletteTail.size(); ++i) img.paletteTail[i] = uint8_t(i + seed);
    if (vary) {
        img.state.palVaryOn = 1;
        img.state.palettePercent = 20;
        img.varyTarget.assign(sf::kPaletteBlockSize, 7);
        img.varyStart.assign(sf::kPaletteBlockSize, 9);
    }
    img.records = {{"MSG ", {1, 2, 3}}, {"ZZZZ", {}}};
    return img;
}

std::vector<uint8_t> Encode(const sf::SaveImage &img, const std::string &version = "1.000") {
    std::vector<uint8_t> f;
    EXPECT_TRUE(sf::EncodeSave(img, version, f));
    return f;
}

// The block lengths after the header, in order.
std::vector<uint16_t> Blocks(const std::vector<uint8_t> &f) {
    size_t at = 4;
    while (f[at] != '\n') ++at;
    ++at;
    std::vector<uint16_t> out;
    while (at + 2 <= f.size()) {
        const uint16_t n = uint16_t(f[at] | f[at + 1] << 8);
        out.push_back(n);
        at += 2 + n;
    }
    EXPECT_EQ(at, f.size());
    return out;
}

TEST(SaveFile, LayoutAndRoundTrip) {
    const sf::SaveImage img = Image(3);
    const std::vector<uint8_t> f = Encode(img);
    // 97, the heap size, the version line.
    EXPECT_EQ(f[0] | f[1] << 8, 97);
    EXPECT_EQ(f[2] | f[3] << 8, kHeap);
    EXPECT_EQ(std::string(f.begin() + 4, f.begin() + 10), "1.000\n");
    // No vary: the state block, the heap, the palette tail and the records.
    EXPECT_EQ(Blocks(f).size(), 4u);
    EXPECT_EQ(Blocks(Encode(Image(3, true))).size(), 6u);
    for (bool vary : {false, true}) {
        const sf::SaveImage in = Image(5, vary);
        sf::SaveImage out;
        ASSERT_EQ(sf::DecodeSave(Encode(in), kHeap, "1.000", out), sf::Refusal::None);
        EXPECT_EQ(out.state, in.state);
        EXPECT_EQ(out.heap, in.heap);
        EXPECT_EQ(out.paletteTail, in.paletteTail);
        EXPECT_EQ(out.varyTarget, in.varyTarget);
        EXPECT_EQ(out.varyStart, in.varyStart);
        EXPECT_EQ(out.records, in.records);
    }
    // The state block: 97 bytes, fields in order and little-endian; the
    // unnamed word is written as 0.
    sf::StateBlock s;
    s.evHead = 0x0201;
    s.scriptListFirst = 0x0403;
    s.unnamed = 0xBEEF;
    s.palVaryOn = 0xAA;
    s.restrict = {0x1111, 0x2222, 0x3333, 0x4444};
    const auto p = s.Pack();
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[8], 3);
    EXPECT_EQ(p[56], 0);
    EXPECT_EQ(p[57], 0);
    EXPECT_EQ(p[66], 0xAA);
    EXPECT_EQ(p[89], 0x11);
    EXPECT_EQ(p[96], 0x44);
    s.unnamed = 0;
    EXPECT_EQ(sf::StateBlock::Unpack(p), s);
}

TEST(SaveFile, RefusalsLeaveTheImageAlone) {
    const std::vector<uint8_t> good = Encode(Image(3));
    auto with = [&](auto change) {
        std::vector<uint8_t> f = good;
        change(f);
        return f;
    };
    const std::string longVersion(40, 'v');
    struct {
        const char *what;
        std::vector<uint8_t> file;
        std::string version;
        sf::Refusal want;
    } cases[] = {
        {"other version", good, "1.001", sf::Refusal::Version},
        {"version prefix", good, "1.00", sf::Refusal::Version},
        {"other heap size", with([](auto &f) { f[2] ^= 2; }), "1.000", sf::Refusal::HeapSize},
        {"first word not 97", with([](auto &f) { f[0] = 96; }), "1.000", sf::Refusal::NotASave},
        {"empty", {}, "1.000", sf::Refusal::NotASave},
        {"cut in the header", with([](auto &f) { f.resize(7); }), "1.000", sf::Refusal::Damaged},
        {"cut in the heap", with([](auto &f) { f.resize(f.size() / 2); }), "1.000", sf::Refusal::Damaged},
        {"last byte missing", with([](auto &f) { f.pop_back(); }), "1.000", sf::Refusal::Damaged},
        {"a byte after the end", with([](auto &f) { f.push_back(0); }), "1.000", sf::Refusal::Damaged},
        {"corrupt block", with([](auto &f) { f[20] ^= 0x5A, f[21] ^= 0xA5; }), "1.000", sf::Refusal::Damaged},
        {"block longer than its data", with([](auto &f) { f[10] = 0xFF, f[11] = 0x7F; }), "1.000",
         sf::Refusal::Damaged},
    };
    for (auto &c : cases) {
        sf::SaveImage out;
        out.state.acc = 77;
        EXPECT_EQ(sf::DecodeSave(c.file, kHeap, c.version, out), c.want) << c.what;
        EXPECT_EQ(out.state.acc, 77) << c.what;
        EXPECT_TRUE(out.heap.empty()) << c.what;
    }
    // A version text of 20 characters or more restores: the whole line is
    // read back and compared.
    sf::SaveImage out;
    EXPECT_EQ(sf::DecodeSave(Encode(Image(3), longVersion), kHeap, longVersion, out), sf::Refusal::None);
    EXPECT_EQ(sf::DecodeSave(Encode(Image(3), longVersion), kHeap, longVersion.substr(0, 19), out),
              sf::Refusal::Version);
}

TEST(SaveFile, DirectoryOrderLimitAndLongDescriptions) {
    std::vector<sf::DirEntry> d;
    for (uint16_t slot = 0; slot < 21; ++slot) d = sf::UpdateDirectory(d, slot, "game " + std::to_string(slot));
    ASSERT_EQ(d.size(), 20u);  // the oldest dropped out
    EXPECT_EQ(d.front().slot, 20);
    EXPECT_EQ(d.back().slot, 1);
    // Saving slot 3 again moves it to the front with its new text.
    d = sf::UpdateDirectory(d, 3, "again");
    EXPECT_EQ(d[0], (sf::DirEntry{3, "again"}));
    EXPECT_EQ(d[1].slot, 20);
    EXPECT_EQ(d.size(), 20u);
    EXPECT_EQ(std::count_if(d.begin(), d.end(), [](auto &e) { return e.slot == 3; }), 1);

    // A long description and one with a newline: cut to 35 on reading,
    // and the entries after them still read whole.
    const std::string longText(50, 'x');
    const std::vector<uint8_t> bytes = sf::BuildDirectory({{7, longText}, {8, "two\nlines"}, {9, "last"}});
    const std::vector<sf::DirEntry> back = sf::ParseDirectory(bytes);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], (sf::DirEntry{7, std::string(35, 'x')}));
    EXPECT_EQ(back[1], (sf::DirEntry{8, "two lines"}));
    EXPECT_EQ(back[2], (sf::DirEntry{9, "last"}));
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
    // Cut short: the whole entries before the cut.
    EXPECT_EQ(sf::ParseDirectory(std::span(bytes).first(bytes.size() - 9)).size(), 2u);
    EXPECT_TRUE(sf::ParseDirectory({}).empty());
}

TEST(SaveFile, Names) {
    struct {
        const char *dir, *game;
        uint16_t slot;
        const char *file, *directory;
    } cases[] = {
        {"c:\\saves\\", "adv", 3, "c:\\saves\\advsg.003", "c:\\saves\\advsg.dir"},
        {"c:\\saves", "adv", 12, "c:\\saves\\advsg.012", "c:\\saves\\advsg.dir"},
        {"c:/saves/", "kq", 100, "c:/saves\\kqsg.100", "c:/saves\\kqsg.dir"},
        {"", "adv", 3, "advsg.003", "advsg.dir"},  // empty: the current directory, not the root
    };
    for (auto &c : cases) {
        EXPECT_EQ(sf::MakeFileName(c.dir, c.game, c.slot), c.file);
        EXPECT_EQ(sf::MakeDirName(c.dir, c.game), c.directory);
    }
}

// A save folder as drive S:.
struct SaveDisk {
    fs::path root;
    qel::dos::DriveTable saved = qel::dos::Drives();
    SaveDisk() {
        root = fs::temp_directory_path() / ("qel-saves-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        qel::dos::DriveTable t;
        t.Map('S', root.string());
        t.SetCurrentDrive('S');
        qel::dos::SetDrives(t);
        qel::dos::ResetFaults();
    }
    ~SaveDisk() {
        qel::dos::ResetFaults();
        qel::dos::SetDrives(saved);
        fs::remove_all(root);
    }
    std::vector<uint8_t> Read(const std::string &name) const {
        std::vector<uint8_t> b;
        EXPECT_EQ(qel::dos::ReadWholeFile("s:\\" + name, b), qel::dos::Err::None) << name;
        return b;
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (auto &e : fs::directory_iterator(root)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A save of generation `g`: the file decodes to heap bytes that all hold
// g, the directory's one description is "g".
std::vector<uint8_t> SaveOf(uint8_t g) {
    sf::SaveImage img;
    img.heap.assign(kHeap, g);
    std::vector<uint8_t> f;
    sf::EncodeSave(img, "1.000", f);
    return f;
}
std::vector<uint8_t> DirOf(uint8_t g) { return sf::BuildDirectory({{3, std::to_string(g)}}); }

// Which generation the pair on disk holds: -1 when the two disagree or
// either is broken.
int PairGeneration(const SaveDisk &d) {
    sf::Recover("s:\\", "adv");
    std::vector<uint8_t> save, dir;
    if (qel::dos::ReadWholeFile("s:\\advsg.003", save) != qel::dos::Err::None) return -1;
    if (qel::dos::ReadWholeFile("s:\\advsg.dir", dir) != qel::dos::Err::None) return -1;
    sf::SaveImage img;
    if (sf::DecodeSave(save, kHeap, "1.000", img) != sf::Refusal::None) return -1;
    const auto entries = sf::ParseDirectory(dir);
    if (entries.size() != 1 || entries[0].description != std::to_string(img.heap[0])) return -1;
    return img.heap[0];
}

TEST(SavePair, EveryFailingWriteKeepsTheOldPairWhole) {
    SaveDisk d;
    ASSERT_EQ(sf::WriteSavePair("s:\\", "adv", 3, SaveOf(1), DirOf(1)), qel::dos::Err::None);
    ASSERT_EQ(PairGeneration(d), 1);
    EXPECT_EQ(d.Files(), (std::vector<std::string>{"advsg.003", "advsg.dir"}));
    // Fail each writing operation in turn: the call reports it and the old
    // pair stands, or it succeeded and the new one does; nothing is left.
    int failures = 0;
    for (long op = 1;; ++op) {
        qel::dos::ResetFaults();
        qel::dos::Faults().failOpAt = op;
        const qel::dos::Err e = sf::WriteSavePair("s:\\", "adv", 3, SaveOf(2), DirOf(2));
        const long seen = qel::dos::Faults().opsSeen;
        qel::dos::ResetFaults();
        const int g = PairGeneration(d);
        if (e != qel::dos::Err::None) {
            ++failures;
            EXPECT_EQ(g, 1) << "op " << op;
        } else {
            EXPECT_EQ(g, 2) << "op " << op;
        }
        EXPECT_EQ(d.Files(), (std::vector<std::string>{"advsg.003", "advsg.dir"})) << "op " << op;
        if (g == 2) {
            ASSERT_EQ(sf::WriteSavePair("s:\\", "adv", 3, SaveOf(1), DirOf(1)), qel::dos::Err::None);
        }
        if (seen < op) break;
    }
    EXPECT_GT(failures, 3);
    // A full disk: reported, the old pair kept.
    qel::dos::Faults().diskFullAfter = 20;
    EXPECT_EQ(sf::WriteSavePair("s:\\", "adv", 3, SaveOf(2), DirOf(2)), qel::dos::Err::DiskFull);
    qel::dos::ResetFaults();
    EXPECT_EQ(PairGeneration(d), 1);
}

TEST(SavePair, AWriterKilledAnywhereLeavesTheOldPairOrTheNew) {
    SaveDisk d;
    // How long one save takes here, so that the kills land anywhere in the
    // first save of a run or in the ones after it.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(sf::WriteSavePair("s:\\", "adv", 3, SaveOf(0), DirOf(0)), qel::dos::Err::None);
    const auto perSave =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 4 + 1;
    std::mt19937 random(20261231);
    std::map<int, int> seen;
    for (int run = 0; run < 200; ++run) {
        const int before = PairGeneration(d);
        ASSERT_GE(before, 0) << "run " << run;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the other generation again and again until killed.
            for (uint8_t g = uint8_t(1 - before);; g = uint8_t(1 - g))
                if (sf::WriteSavePair("s:\\", "adv", 3, SaveOf(g), DirOf(g)) != qel::dos::Err::None) _exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (3 * perSave)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << ": the writer failed";
        const int after = PairGeneration(d);
        ASSERT_TRUE(after == 0 || after == 1) << "run " << run << ": a broken or mixed pair";
        ++seen[after];
        // What recovery leaves: the pair and nothing else.
        EXPECT_EQ(d.Files(), (std::vector<std::string>{"advsg.003", "advsg.dir"})) << "run " << run;
    }
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
