/*
 * Runs real child processes through the spawn layer and checks what comes back: exit codes, start
 * failures, redirections, program lookup, shell quoting and timeouts. Most checks let a small sh
 * script do the observing, either through its exit code or through a temporary file that Slurp
 * reads once Spawn has returned. The tests need a Unix system with sh and /proc, and some of them
 * run tables of cases through one loop.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/spawn.h"

namespace {

// Only builds a name and creates nothing. The process id keeps test processes running side by side
// apart, and the tag does so for tests within one process.
std::string TempFile(const char *tag) {
    return (std::filesystem::temp_directory_path() / (std::string("qelspawn.") + tag + "." + std::to_string(getpid())))
        .string();
}

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Spawn, PassesEachArgumentUnchanged) {
    const std::vector<std::string> args = {
        "two words", "semi;colon; rm -rf /", "$(echo no)", "'quoted'", "back\\slash", "", "-n",
    };
    std::string out = TempFile("args");
    // The shell here only prints its positional parameters, one per line;
    // the arguments reach it as separate words, never as command text.
    std::vector<std::string> argv = {"sh", "-c", "for a in \"$@\"; do printf '%s|\\n' \"$a\"; done > \"$0\"", out};
    // The word after the script becomes $0, so the output path must come first; "$@" then covers
    // exactly the words of args.
    argv.insert(argv.end(), args.begin(), args.end());
    qel::dos::SpawnResult r = qel::dos::Spawn(argv);
    ASSERT_TRUE(r.Succeeded()) << r.ExitCode();
    std::string expect;
    // The bar closes each argument, so the empty one still shows, as a line holding just "|".
    for (const std::string &a : args) expect += a + "|\n";
    EXPECT_EQ(Slurp(out), expect);
    std::filesystem::remove(out);
}

TEST(Spawn, TellsNotStartedFromFailed) {
    struct Case {
        std::vector<std::string> argv;
        qel::dos::SpawnResult::Outcome outcome;
        int exitCode;
    };
    // A child ended by a signal reports 128 plus the signal number, so SIGTERM gives 143. Whatever
    // could not be started reports 127, an empty argument list included.
    const Case cases[] = {
        {{"true"}, qel::dos::SpawnResult::Outcome::Exited, 0},
        {{"false"}, qel::dos::SpawnResult::Outcome::Exited, 1},
        {{"sh", "-c", "exit 3"}, qel::dos::SpawnResult::Outcome::Exited, 3},
        {{"sh", "-c", "kill -TERM $$"}, qel::dos::SpawnResult::Outcome::Signalled, 128 + 15},
        {{"no-such-program-qel"}, qel::dos::SpawnResult::Outcome::NotStarted, 127},
        {{"/nonexistent/prog"}, qel::dos::SpawnResult::Outcome::NotStarted, 127},
        {{"/etc/passwd"}, qel::dos::SpawnResult::Outcome::NotStarted, 127},  // not executable
        {{}, qel::dos::SpawnResult::Outcome::NotStarted, 127},
    };
    for (const Case &c : cases) {
        qel::dos::SpawnResult r = qel::dos::Spawn(c.argv);
        // back() needs an element, hence the separate name for the empty list.
        std::string name = c.argv.empty() ? "(empty)" : c.argv.back();
        EXPECT_EQ(r.outcome, c.outcome) << name;
        EXPECT_EQ(r.ExitCode(), c.exitCode) << name;
        EXPECT_EQ(r.Started(), c.outcome != qel::dos::SpawnResult::Outcome::NotStarted) << name;
        if (!r.Started()) {
            EXPECT_NE(r.error, 0) << name;
        }
    }
}

TEST(Spawn, RedirectsStdoutAndStdin) {
    // $0 is the descriptor number passed after the script. $$ stays the outer shell's process id
    // inside $(...), where readlink's own stdout is a pipe.
    const char *check = "[ \"$(readlink /proc/$$/fd/$0)\" = /dev/null ]";
    qel::dos::SpawnOptions none;
    qel::dos::SpawnOptions quiet;
    quiet.stdoutToNull = true;
    qel::dos::SpawnOptions batch;
    batch.batch = true;
    EXPECT_TRUE(qel::dos::Spawn({"sh", "-c", check, "1"}, quiet).Succeeded());
    EXPECT_TRUE(qel::dos::Spawn({"sh", "-c", check, "0"}, batch).Succeeded());
    // These two refusals count on the test's own stderr and stdout not being /dev/null already.
    EXPECT_FALSE(qel::dos::Spawn({"sh", "-c", check, "2"}, quiet).Succeeded());  // stderr stays
    EXPECT_FALSE(qel::dos::Spawn({"sh", "-c", check, "1"}, batch).Succeeded());
    (void)none;
}

TEST(Spawn, FindsProgramsOnThePath) {
    auto sh = qel::dos::FindProgram("sh");
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->front(), '/');
    EXPECT_FALSE(qel::dos::FindProgram("no-such-program-qel"));
    EXPECT_FALSE(qel::dos::FindProgram("/etc/passwd"));
    // A name given with its path comes back as it is.
    EXPECT_EQ(qel::dos::FindProgram("/bin/sh"), std::optional<std::string>("/bin/sh"));
}

TEST(Spawn, ShellQuotingSurvivesTheShell) {
    const char *texts[] = {"plain", "two words", "it's", "a;b && c", "$(x) `y` \"z\"", "", "\\n"};
    std::string out = TempFile("quote");
    for (const char *t : texts) {
        // printf %s copies its argument literally, so a backslash followed by n must come back as
        // those two characters.
        std::string cmd = "printf %s " + qel::dos::ShellQuote(t) + " > " + qel::dos::ShellQuote(out);
        ASSERT_TRUE(qel::dos::Spawn(qel::dos::ShellCommand(cmd)).Succeeded()) << t;
        EXPECT_EQ(Slurp(out), t);
    }
    std::filesystem::remove(out);
    EXPECT_EQ(qel::dos::ShellCommand("ls -l"), (std::vector<std::string>{"/bin/sh", "-c", "ls -l"}));
    // A blank command asks for a shell alone: the one SHELL names, or /bin/sh when it is unset.
    setenv("SHELL", "/bin/bash", 1);
    EXPECT_EQ(qel::dos::ShellCommand("  "), (std::vector<std::string>{"/bin/bash"}));
    unsetenv("SHELL");
    EXPECT_EQ(qel::dos::ShellCommand(""), (std::vector<std::string>{"/bin/sh"}));
}

TEST(Spawn, TimeoutKillsOnlyAChildThatOverstays) {
    struct Case {
        const char *script;
        bool timedOut;
        int exitCode;
    };
    const Case cases[] = {
        {"exit 4", false, 4},
        {"sleep 30", true, 128 + 9},
        {"trap '' TERM; sleep 30", true, 128 + 9},  // SIGKILL cannot be ignored
    };
    for (const Case &c : cases) {
        qel::dos::SpawnOptions o;
        o.timeoutMs = 300;
        auto start = std::chrono::steady_clock::now();
        qel::dos::SpawnResult r = qel::dos::Spawn({"sh", "-c", c.script}, o);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(r.timedOut, c.timedOut) << c.script;
        EXPECT_EQ(r.ExitCode(), c.exitCode) << c.script;
        // Far above the 300 ms timeout yet well below the 30 s sleep, so waiting the sleep out
        // fails here.
        EXPECT_LT(ms.count(), 10000) << c.script;
    }
    // What the child started goes with it: no grandchild holds a pipe open.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string script = "sleep 30 & wait";  // the sleep inherits the pipe's write end
    qel::dos::SpawnOptions o;
    o.timeoutMs = 200;
    EXPECT_TRUE(qel::dos::Spawn({"sh", "-c", script}, o).timedOut);
    // The test's own write end has to go first, or the read below would never see end of file.
    close(fds[1]);
    auto start = std::chrono::steady_clock::now();
    char byte;
    // With the sleep still alive this would block for about 30 s and break the limit below.
    EXPECT_EQ(read(fds[0], &byte, 1), 0);  // end of file once the grandchild is gone
    close(fds[0]);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
