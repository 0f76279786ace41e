// Every program answers -h, -? and /? with its usage on standard output,
// exit status 0, nothing on standard error and no file written.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a program with one argument in `dir`; its output is caught in files
// beside the folder, so the folder itself stays as the program leaves it.
Result RunProgram(const std::string &program, const std::vector<std::string> &args, const fs::path &dir) {
    const fs::path outPath = dir.string() + ".out", errPath = dir.string() + ".err";
    const std::string exe = std::string(QEL_BIN_DIR) + "/" + program;
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    Result r;
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

std::vector<std::string> Programs() {
    std::vector<std::string> names;
    std::stringstream list(QEL_ALL_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    return names;
}

TEST(EveryProgram, AnswersTheHelpSwitches) {
    char tmpl[] = "/tmp/qelhelpXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const fs::path dir = tmpl;
    const bool rootHelpExisted = fs::exists("/?");
    const std::vector<std::string> programs = Programs();
    ASSERT_GT(programs.size(), 20u);
    for (const std::string &program : programs) {
        for (const char *help : {"-h", "-?", "/?"}) {
            SCOPED_TRACE(program + " " + help);
            Result r = RunProgram(program, {help}, dir);
            EXPECT_EQ(r.status, 0);
            EXPECT_FALSE(r.out.empty());
            EXPECT_EQ(r.err, "");
            std::vector<std::string> left;
            for (const auto &e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{}) << "files written";
            fs::remove_all(dir);
            fs::create_directory(dir);
        }
    }
    EXPECT_EQ(fs::exists("/?"), rootHelpExisted) << "a file written at /?";
    fs::remove_all(dir);
}

// The small kit programs refuse a wrong line with their usage on standard
// error and a failure status, writing nothing.
TEST(KitPrograms, RefuseAWrongLine) {
    char tmpl[] = "/tmp/qelusageXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const fs::path dir = tmpl;
    struct Case {
        const char *program;
        std::vector<std::string> args;
        int status;
        const char *usage;
    };
    const Case cases[] = {
        {"qel-mksample", {}, 2, "usage: qel-mksample DIR\n"},
        {"qel-mksample", {"a", "b"}, 2, "usage: qel-mksample DIR\n"},
        {"qel-mksample", {"-x"}, 2, "usage: qel-mksample DIR\n"},  // a switch, not a folder
        {"qel-sasm", {"game.s"}, 1, "usage: qel-sasm SOURCE DIRECTORY\n"},
        {"qel-sasm", {"-x", "game.s", "out"}, 1, "usage: qel-sasm SOURCE DIRECTORY\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.args.empty() ? "" : " " + c.args[0]));
        Result r = RunProgram(c.program, c.args, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.usage, 0), 0u) << r.err;
        EXPECT_TRUE(fs::is_empty(dir)) << "files written";
    }
    fs::remove_all(dir);
}

// The terminal programs, run without a terminal (standard input empty,
// output to files), say so and end at once instead of waiting for keys.
TEST(TerminalPrograms, EndWithoutATerminal) {
    char tmpl[] = "/tmp/qelnottyXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const fs::path dir = tmpl;
    const std::vector<std::string> programs = Programs();
    int run = 0;
    for (const char *program : {"KORRIN", "tui-demo"}) {
        if (std::find(programs.begin(), programs.end(), program) == programs.end()) continue;  // built without curses
        SCOPED_TRACE(program);
        ++run;
        Result r = RunProgram(program, {}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string said = std::string(program) + " needs a terminal: standard input and output must be one.\n";
        EXPECT_TRUE(r.err.size() >= said.size() && r.err.compare(r.err.size() - said.size(), said.size(), said) == 0)
            << r.err;  // after the banner, where the program has one
        EXPECT_TRUE(fs::is_empty(dir)) << "files written";
    }
    fs::remove_all(dir);
    if (run == 0) GTEST_SKIP() << "no terminal program was built";
}

}  // namespace
