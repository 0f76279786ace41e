// The qel programs themselves, started as a player would start them.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scriptasm/scriptasm.h"
#include "startup/options.h"

#include "fixtures/game_fixture.h"

extern char **environ;
namespace fs = std::filesystem;

namespace {

// The status is the exit code of a program that ended by itself. It is -1 when a signal killed it,
// which no real exit code can be.
struct Result {
    int status = -1;
    std::string out;
};

// Runs a program in a directory with an argument vector; collects stdout.
Result RunProgram(const std::string &program, const std::vector<std::string> &args, const fs::path &dir) {
    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 1 alone goes into the pipe; the child's stderr stays wherever the test's own
    // stderr goes.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::string path = std::string(QEL_BIN_DIR) + "/" + program;
    std::vector<char *> argv = {path.data()};
    // posix_spawn wants writable char pointers, so the constant arguments are copied. Both path
    // and copy must outlive the spawn, because argv only points into them.
    std::vector<std::string> copy = args;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    Result r;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ), 0);
    // The parent's write end must be closed before the loop: while it is open, read would keep
    // waiting after the child has ended and never return 0.
    close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(pipefd[0]);
    // Waiting comes after reading to the end. A child with more output than the pipe holds would
    // block in its write, and waitpid would never return.
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

// Turns "a\n" into "a\r\n". The input must have bare newlines, since an existing "\r\n" would
// become "\r\r\n".
std::string CrLf(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The smallest game (its start method returns at once) into a directory.
void WriteMinimalGame(const fs::path &dir) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tests/interpreter/minimal_game.s");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    qel::scriptasm::Files files;
    std::string error;
    // A failed ASSERT returns from this helper only; the calling test goes on without a complete
    // game.
    ASSERT_TRUE(qel::scriptasm::Assemble(text, files, error)) << error;
    ASSERT_TRUE(qel::scriptasm::WriteFiles(files, dir.string(), error)) << error;
}

}  // namespace

TEST(QelProgram, StartsAndEnds) {
    GameDir g;
    WriteMinimalGame(g.path);
    std::string usage = CrLf(
        std::string(qel::interp::kUsageText).replace(std::string(qel::interp::kUsageText).find("%s"), 2, "1.001.097"));
    std::string options = qel::interp::kUsageText;
    // The release program's help is expected to stop where the usage text has "version %s", with
    // the version and stamp line in that place.
    std::string releaseUsage = CrLf(options.substr(0, options.find("version %s")) + "version 1.001.097/0\n");
    struct Case {
        const char *program;
        std::vector<std::string> args;
        // Whether INTERP.ERR lies in the game folder. The release program ends with status 1
        // without it, but -z and -h are answered even so.
        bool errFileHere;
        int status;
        std::string out;
    } cases[] = {
        {"qel", {"resource.cfg"}, false, 0, ""},
        {"qel", {}, false, 0, ""},
        {"qel", {"-?"}, false, 0, usage},
        {"qel", {"-h"}, false, 0, usage},
        {"qel", {"resource.cfg", "/?"}, false, 0, usage},
        {"qel", {"-c", "-z"}, false, 1, usage},
        {"qel-release", {"-z"}, false, 1, "version 1.001.097/0\r\n"},
        {"qel-release", {"-h"}, false, 0, releaseUsage},
        {"qel-release", {}, false, 1, "Can't find INTERP.ERR"},
        {"qel-release", {"resource.cfg"}, true, 0, ""},
    };
    // One game folder serves the whole table, so each row first puts the file there or takes it
    // away; fs::remove on an absent file is no error.
    for (const auto &c : cases) {
        if (c.errFileHere)
            fs::copy_file(std::string(QEL_BIN_DIR) + "/INTERP.ERR", g.path / "INTERP.ERR",
                          fs::copy_options::overwrite_existing);
        else
            fs::remove(g.path / "INTERP.ERR");
        Result r = RunProgram(c.program, c.args, g.path);
        std::string name = std::string(c.program) + (c.args.empty() ? "" : " " + c.args[0]);
        EXPECT_EQ(r.status, c.status) << name;
        EXPECT_EQ(r.out, c.out) << name;
    }
}

// The version stamper writes stamp - offset into the 4 bytes before the
// marker; the release interpreter then reports that stamp.
TEST(QelProgram, ReleaseVersionStampInTheProgramFile) {
    GameDir g;
    std::ifstream in(std::string(QEL_BIN_DIR) + "/qel-release", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    size_t at = bytes.find("LEVRAT");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find("LEVRAT", at + 1), std::string::npos) << "the marker occurs once";
    ASSERT_GE(at, 4u);
    // 1234 - 0x5A3C is -21866, which wraps to 0xFFFFAA96, so the loop stores the bytes 96 AA FF
    // FF, lowest first.
    uint32_t stored = uint32_t(1234 - 0x5A3C);
    for (int i = 0; i < 4; ++i) bytes[at - 4 + size_t(i)] = char(stored >> (8 * i));
    fs::path copy = g.path / "stamped";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // copy; a file still open for writing could not be executed.
    std::ofstream(copy, std::ios::binary) << bytes;
    fs::permissions(copy, fs::perms::owner_all);
    // Run the copy by its path through the same helper.
    std::string rel = fs::relative(copy, QEL_BIN_DIR).string();
    Result r = RunProgram(rel, {"-z"}, g.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "version 1.001.097/1234\r\n");
}
