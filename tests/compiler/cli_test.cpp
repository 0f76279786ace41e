// PLAVEN's command line, run as a program in a scratch folder holding a
// small game set-up: "selector", "system.sh" and "900.voc".
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness.h"

extern char **environ;

namespace plaven::test {
namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plavencliXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        Write("selector", "(selectors name 20 init 21)\n");
        Write("system.sh", "(define KERNEL -1)\n(extern Printf KERNEL 10)\n");
        auto v = StandardVocab();
        Write("900.voc", std::string(v.begin(), v.end()));
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    void Write(const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    bool Exists(const std::string &name) {
        struct stat st;
        return ::stat((dir + "/" + name).c_str(), &st) == 0;
    }

    Result Run(std::vector<std::string> args, const char *sinclude = nullptr) {
        std::string bin = std::string(QEL_BIN_DIR) + "/PLAVEN";
        args.insert(args.begin(), bin);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envs;
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("SINCLUDE=", 0) != 0) envs.push_back(*e);
        if (sinclude) envs.push_back(std::string("SINCLUDE=") + sinclude);
        std::vector<char *> envp;
        for (auto &e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string outPath = dir + "/.out", errPath = dir + "/.err";
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Run inside the scratch folder.
        std::string cwd = get_current_dir_name();
        EXPECT_EQ(chdir(dir.c_str()), 0);
        pid_t pid;
        Result r;
        if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        posix_spawn_file_actions_destroy(&fa);
        r.out = ReadAll(outPath);
        r.err = ReadAll(errPath);
        return r;
    }

    std::string dir;
};

TEST_F(Cli, CommandLineTable) {
    Write("ok.sc", "(script# 1)\n(procedure (f) (return 1))\n");
    Write("bad.sc", "(script# 2)\n(bogus)\n");
    // Each -D form compiles cleanly only when the define has the value the test expects.
    Write("d1.sc", "(script# 3)\nIF NAME\n(procedure (f) 1)\nELSE\n(bogus)\nENDIF\n");
    Write("d5.sc", "(script# 3)\n(procedure (f) (return (/ 1 (- NAME 5))))\n");
    Write("dlong.sc", "(script# 3)\nIF ABCDEFGHI\n(procedure (f) 1)\nELSE\n(bogus)\nENDIF\n");
    Write("my file.sc", "(script# 4)\n");
    Write("cmds", "\"my file.sc\" ok\n");
    Write("loop", "ok @loop\n");
    struct Row {
        std::vector<std::string> args;
        int status;
        const char *text;  // in stdout or stderr
    } rows[] = {
        {{}, 1, "usage: plaven file_spec [-switches]"},
        {{"-q", "ok"}, 1, "\t-z       turn off optimization"},
        {{"-h"}, 0, "\t-g<num>  maximum number of globals               <default is 750>"},
        {{"missing"}, 1, "plaven: can't find missing.sc."},
        {{"ok"}, 0, "ok.sc\n\tNo errors."},
        {{"bad", "ok"}, 1, "bad.sc\nError: bad.sc, line 2\n\tKeyword required: bogus\n\t1 error.\nok.sc\n\tNo errors."},
        {{"-DNAME", "d1"}, 0, "\tNo errors."},
        {{"d1"}, 1, "NAME defined as FALSE"},
        {{"-DNAME=5", "d5"}, 1, "division by zero."},
        {{"-DNAME=4", "d5"}, 0, "\tNo errors."},
        {{"-DABCDEFGHIJKL", "dlong"}, 0, "\tNo errors."},
        {{"-DA", "-DB", "-DC", "-DD", "-DE", "-DF", "-DG", "-DH", "-DI", "ok"}, 1, "Command line defines limited to 8."},
        {{"-DDEBUGLEVEL=2", "ok"}, 1, "Command line define length limited to 10."},
        {{"-DA=1=2", "ok"}, 1, "Illegal syntax on command line define."},
        {{"@cmds"}, 0, "my file.sc\n\tNo errors.\nok.sc\n\tNo errors."},
        {{"@nothere"}, 1, "Can't open command file nothere"},
        {{"@loop"}, 1, "Can't open command file loop"},
        {{"*.xyz"}, 1, "usage:"},
        {{"o*.sc"}, 0, "ok.sc\n\tNo errors."},
        // "-o" takes an empty directory; "ok" is a source
        {{"-o", "ok"}, 0, "ok.sc\n\tNo errors."},
    };
    for (auto &r : rows) {
        Result res = Run(r.args);
        std::string all = res.out + res.err;
        std::string shown;
        for (auto &a : r.args) shown += a + " ";
        EXPECT_EQ(res.status, r.status) << shown << "\n" << all;
        EXPECT_NE(all.find(r.text), std::string::npos) << shown << "\n--- got:\n" << all;
    }
}

TEST_F(Cli, RequiredFilesAndStartUpErrors) {
    Write("ok.sc", "(script# 1)\n");
    // game.sh is optional.
    EXPECT_EQ(Run({"ok"}).status, 0);
    // An error in a header reaches the exit status.
    Write("game.sh", "(define X 1)\n(bogus)\n");
    Result r = Run({"ok"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: game.sh, line 2\n\tKeyword required: bogus"), std::string::npos) << r.out;
    // system.sh is required.
    std::remove((dir + "/system.sh").c_str());
    r = Run({"ok"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Fatal: "), std::string::npos);
    EXPECT_NE(r.out.find("Can't open system.sh"), std::string::npos) << r.out;
    // Headers are found along SINCLUDE, as is the vocabulary.
    mkdir((dir + "/inc").c_str(), 0755);
    std::rename((dir + "/900.voc").c_str(), (dir + "/inc/900.voc").c_str());
    std::ofstream(dir + "/inc/system.sh") << "(define Y 2)\n";
    std::remove((dir + "/game.sh").c_str());
    r = Run({"ok"}, "other;inc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Cli, MixedCaseSourcesOpen) {
    Write("Room1.SC", "(script# 7)\n");
    Result r = Run({"ROOM1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("room1.sc\n\tNo errors."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace plaven::test
