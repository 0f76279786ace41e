// The sample chain end to end: scripts/sample-chain.sh run in a temporary
// folder over the built programs, and what it leaves behind checked; then
// the chain's refusals when a program is missing or fails.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/tool_faults.h"
#include "volume/volume.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Result {
    int status = -1;
    std::string out;  // standard output and error together
};

std::string Slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Bytes ReadBytes(const fs::path &p) {
    const std::string s = Slurp(p);
    return Bytes(s.begin(), s.end());
}

// Runs the chain, bounded in time, with QEL_BIN and QEL_OUT set.
Result RunChain(const fs::path &bin, const fs::path &out) {
    const fs::path log = out.string() + ".log";
    const std::string script = std::string(QEL_SOURCE_DIR) + "/scripts/sample-chain.sh";
    std::vector<std::string> args = {"timeout", "600", "bash", script};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string_view v(*e);
        if (v.rfind("QEL_BIN=", 0) != 0 && v.rfind("QEL_OUT=", 0) != 0 && v.rfind("QEL_MODE=", 0) != 0)
            env.emplace_back(v);
    }
    env.push_back("QEL_BIN=" + bin.string());
    env.push_back("QEL_OUT=" + out.string());
    env.push_back("QEL_MODE=headless");
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    Result r;
    pid_t pid;
    if (posix_spawnp(&pid, "timeout", &fa, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = Slurp(log);
    fs::remove(log);
    return r;
}

struct Image {
    unsigned width = 0, height = 0;
    std::set<uint32_t> colours;
};

bool ReadPng(const fs::path &p, Image &img) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, p.c_str())) return false;
    im.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) return false;
    img.width = im.width;
    img.height = im.height;
    for (size_t i = 0; i + 2 < px.size(); i += 3) img.colours.insert(px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
    return true;
}

class SampleChain : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/qel_sample_XXXXXX";
        dir_ = mkdtemp(t);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SampleChain, BuildsTheVolumeAndRunsTheGame) {
    const fs::path out = dir_ / "out";
    const Result r = RunChain(QEL_BIN_DIR, out);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("sample chain done"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sample chain stopped"), std::string::npos) << r.out;
    // The game folder holds no patch files: the interpreter took the
    // sample's palette from the volume.
    EXPECT_NE(r.out.find("palette 999 was read from the volume"), std::string::npos) << r.out;
    // The compiled game, packed, is what the interpreter runs.
    EXPECT_NE(r.out.find("the game's script 0 was loaded"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the game's play method ran"), std::string::npos) << r.out;

    // Every resource of the list is in the map, and each one read back from
    // the volume is its source's body.
    const Bytes mapBytes = ReadBytes(out / "game/RESOURCE.MAP");
    const Bytes vol = ReadBytes(out / "game/RESOURCE.000");
    std::string error;
    const auto map = qel::volume::Map::Parse(mapBytes, &error);
    ASSERT_TRUE(map) << error;
    struct Source {
        uint8_t type;
        uint16_t number;
        const char *file;
    };
    const Source sources[] = {
        {0x8B, 999, "art/999.pal"}, {0x81, 100, "art/100.p56"}, {0x80, 100, "art/100.v56"}, {0x80, 998, "art/998.v56"},
        {0x8D, 100, "aud/100.aud"}, {0x82, 0, "scr/0.scr"},     {0x91, 0, "scr/0.hep"},     {0x82, 998, "scr/998.scr"},
        {0x91, 998, "scr/998.hep"}, {0x86, 994, "scr/994.voc"}, {0x86, 997, "scr/997.voc"}, {0x87, 0, "art/0.fon"},
        {0x83, 0, "scr/0.tex"},
    };
    for (const Source &s : sources) {
        SCOPED_TRACE(s.file);
        const auto at = map->Find(s.type, s.number);
        ASSERT_TRUE(at);
        qel::volume::EntryHeader h;
        Bytes data;
        ASSERT_EQ(qel::volume::ReadEntry(vol, *at, h, data), qel::volume::EntryError::Ok);
        const Bytes file = ReadBytes(out / s.file);
        ASSERT_GE(file.size(), 4u);
        ASSERT_EQ(file[0], s.type);
        // The patch file's head: the art files' four bytes, their extra
        // header and (views and pictures) the colour tag; else two bytes and
        // the extra header.
        size_t head = 2u + file[1];
        if (s.type == 0x80 || s.type == 0x81) head = 4u + file[3] + 22u;
        if (s.type == 0x8B) head = 4u + file[3];
        ASSERT_LE(head, file.size());
        EXPECT_EQ(data, Bytes(file.begin() + long(head), file.end()));
    }
    EXPECT_TRUE(map->Find(0x8F, 100));  // the message, cut to its size word

    // The screen at the end of the game.
    Image img;
    ASSERT_TRUE(ReadPng(out / "screen.png", img));
    EXPECT_EQ(img.width, 320u);
    EXPECT_EQ(img.height, 200u);
    // Once the game draws, the screen holds the picture and the walker.
    if (r.out.find("the game did not draw") == std::string::npos) {
        EXPECT_GT(img.colours.size(), 3u) << r.out;
    }
}

// A bin folder of links to the real programs, with one left out or
// replaced by a program that fails.
TEST_F(SampleChain, StopsAtTheFirstStepThatFails) {
    struct Case {
        const char *program;
        bool failing;         // false: left out
        const char *expect;   // in the chain's output
        const char *notMade;  // output the chain must not reach
    } cases[] = {
        {"qel", false, "step 1: the program qel is missing", "art/999.pal"},
        {"NORVAK", true, "step 8: NORVAK aud/100.aud chk/100x.aud (in the output folder) ended with status 3", "scr"},
        {"PLAVEN", true,
         "step 10: PLAVEN -H -O base main (in scr) ended with status 3; its output is in logs/plaven.log",
         "game/RESOURCE.MAP"},
        {"STAVO", true, "step 11: STAVO -v -w where -f resource.txt -o game (in the output folder) ended with status 3",
         "game/resource.cfg"},
        {"qel", true, "step 13: qel ended with status 3", "screen.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.failing ? " failing" : " missing"));
        const fs::path bin = dir_ / "bin", out = dir_ / "out";
        fs::remove_all(bin);
        fs::remove_all(out);
        fs::create_directories(bin);
        for (const auto &e : fs::directory_iterator(QEL_BIN_DIR))
            if (e.path().filename() != c.program) fs::create_symlink(e.path(), bin / e.path().filename());
        if (c.failing) {
            std::ofstream(bin / c.program) << "#!/bin/sh\necho broken >&2\nexit 3\n";
            fs::permissions(bin / c.program, fs::perms::owner_all);
        }
        const Result r = RunChain(bin, out);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("sample chain stopped at step"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(out / c.notMade)) << c.notMade;
        EXPECT_EQ(r.out.find("sample chain done"), std::string::npos) << r.out;
    }
}

}  // namespace

// The sample maker under the fail-every-write loop, over a folder that
// holds an older palette and no other source yet: every file is the old
// one or the new one whole, and a failure is reported.
TEST(SampleMaker, EveryFailedWriteKeepsOldSourcesOrWritesNewOnesWhole) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mksample_faults_" + std::to_string(::getpid()));
    const qel::testing::Tree before = {{"art/999.pal", "an older palette"}};
    const long trials = qel::testing::FailEachWriteInTurn("qel-mksample", {"."}, dir, before);
    EXPECT_GE(trials, 20);  // three folders and six files, each created, written, flushed and renamed
    std::filesystem::remove_all(dir);
}
