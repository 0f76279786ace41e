/*
 * Runs a child program and waits for it, turning the start error or wait status into one result,
 * and helps build what is run. Spawn prepares descriptors and process group, starts the child,
 * then blocks until it ends, or polls when there is a time limit. FindProgram searches PATH
 * without starting anything; ShellQuote and ShellCommand prepare text for a shell.
 */
#include "dos/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

extern char **environ;

namespace qel::dos {

// A child killed by signal 9 gives 128 + 9 = 137, the same number as one that exits with 137;
// check outcome to tell them apart.
int SpawnResult::ExitCode() const {
    switch (outcome) {
        case Outcome::Exited: return status;
        case Outcome::Signalled: return 128 + status;
        case Outcome::NotStarted: break;
    }
    return 127;
}

SpawnResult Spawn(const std::vector<std::string> &argv, const SpawnOptions &options) {
    SpawnResult r;
    if (argv.empty() || argv[0].empty()) {
        r.error = ENOENT;
        return r;
    }
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the strings of argv, which outlive the call; the null added below ends
    // the vector.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdoutToNull) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.batch) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // A bounded child gets a process group of its own, so that a timeout
    // ends whatever it started too (no orphan keeps running or holds our
    // output open).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.timeoutMs > 0) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's pid, which kill(-pid) below relies on.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself; outcome stays NotStarted.
    if (rc != 0) {
        r.error = rc;
        return r;
    }
    int ws = 0;
    pid_t w;
    if (options.timeoutMs > 0) {
        // Polls for the end; past the deadline only this child is killed.
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            w = waitpid(pid, &ws, WNOHANG);
            // 0 means still running; an interrupted call falls through to the deadline check and
            // is tried again.
            if (w != 0 && !(w < 0 && errno == EINTR)) break;
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond part may be negative: from 10.9 s to 12.1 s gives 2000 - 800 = 1200
            // ms.
            long elapsed = long(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed >= options.timeoutMs) {
                kill(-pid, SIGKILL);  // the child's own group: nothing else of ours
                r.timedOut = true;
                do {
                    w = waitpid(pid, &ws, 0);
                } while (w < 0 && errno == EINTR);
                break;
            }
            struct timespec pause = {0, 5 * 1000000};
            nanosleep(&pause, nullptr);
        }
    } else {
        do {
            w = waitpid(pid, &ws, 0);
        } while (w < 0 && errno == EINTR);
    }
    // The child started but its end is unknown, so it counts as a failure with status 1.
    if (w < 0) {
        r.outcome = SpawnResult::Outcome::Exited;
        r.status = 1;
        return r;
    }
    if (WIFSIGNALED(ws)) {
        r.outcome = SpawnResult::Outcome::Signalled;
        r.status = WTERMSIG(ws);
    } else {
        r.outcome = SpawnResult::Outcome::Exited;
        r.status = WEXITSTATUS(ws);
    }
    return r;
}

// The regular file test is needed because folders usually pass X_OK too.
static bool IsExecutableFile(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::optional<std::string> FindProgram(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string n(name);
    if (n.find('/') != std::string::npos) {
        if (IsExecutableFile(n)) return n;
        return std::nullopt;
    }
    const char *path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    size_t pos = 0;
    // "<=" lets an empty last entry count: "/bin:" gives "/bin", then "" at pos 5, taken as the
    // current folder.
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string_view::npos) end = dirs.size();
        std::string dir(dirs.substr(pos, end - pos));
        if (dir.empty()) dir = ".";
        std::string full = dir + "/" + n;
        if (IsExecutableFile(full)) return full;
        pos = end + 1;
    }
    return std::nullopt;
}

std::string ShellQuote(std::string_view argument) {
    std::string q = "'";
    for (char c : argument) {
        // A quote cannot stand inside '...', so it closes, adds \' and reopens: it's becomes
        // 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += '\'';
    return q;
}

std::vector<std::string> ShellCommand(std::string_view commandLine) {
    // Spaces and tabs alone count as an empty command.
    if (commandLine.find_first_not_of(" \t") == std::string_view::npos) {
        const char *shell = std::getenv("SHELL");
        return {shell && *shell ? shell : "/bin/sh"};
    }
    return {"/bin/sh", "-c", std::string(commandLine)};
}

}  // namespace qel::dos
