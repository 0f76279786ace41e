// Starting another program.
//
// A program is started with an argument vector handed straight to it
// (posix_spawnp): no shell takes part, so spaces, ';', quotes or "$(...)"
// in file names are just characters of an argument. Pass file names that
// cannot be taken for options (absolute, or starting with "./").
//
// The result tells "could not start" (no such program, not executable)
// apart from "ran and failed".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::dos {

struct SpawnOptions {
    bool stdoutToNull = false;  // the DOS ">nul": stdout only, stderr stays
    bool batch = false;         // stdin from /dev/null, so the child never waits for a key
    // > 0: the child runs in a process group of its own; when it is still
    // running after this long, that group is killed (SIGKILL) and the
    // child reaped.
    int timeoutMs = 0;
};

struct SpawnResult {
    enum class Outcome { NotStarted, Exited, Signalled };
    Outcome outcome = Outcome::NotStarted;
    int status = 0;         // Exited: the exit status; Signalled: the signal number
    int error = 0;          // NotStarted: the errno of the failed start
    bool timedOut = false;  // killed after SpawnOptions::timeoutMs (then Signalled, SIGKILL)

    bool Started() const { return outcome != Outcome::NotStarted; }
    bool Succeeded() const { return outcome == Outcome::Exited && status == 0; }
    // The status a shell would report: the exit status, 128 + signal, or
    // 127 when the program could not be started.
    int ExitCode() const;
};

// Starts argv[0] (looked up on PATH unless it holds a '/') with the given
// arguments and waits for it. An interrupted wait is resumed, so a parent
// whose SIGINT handler only sets a flag sees the child's real end.
SpawnResult Spawn(const std::vector<std::string> &argv, const SpawnOptions &options = {});

// The full path of a program found the way Spawn() finds it, or nullopt.
std::optional<std::string> FindProgram(std::string_view name);

// Quotes one argument for a POSIX shell ('...' with embedded quotes
// escaped). Only for the one place where a shell command line is wanted by
// design: a command the user typed, run with ShellCommand().
std::string ShellQuote(std::string_view argument);

// The argument vector that runs a command line through /bin/sh -c, or with
// an empty command the user's interactive shell ($SHELL, else /bin/sh).
std::vector<std::string> ShellCommand(std::string_view commandLine);

}  // namespace qel::dos
