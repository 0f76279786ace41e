// Small helpers for the message tests: a scratch folder that the test
// works in, file bytes in and out, and running a built program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dos/drives.h"
#include "dos/faults.h"

extern char **environ;

namespace qel::msgtest {

namespace fs = std::filesystem;

// Creates a fresh folder, makes it the current folder (also of the DOS
// layer's current drive), and removes it (restoring the old current
// folder) at the end. Clears injected faults both ways.
class ScratchDir {
public:
    ScratchDir() : old_(fs::current_path()) {
        std::string tmpl = (fs::temp_directory_path() / "qelmsg.XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path_ = ::mkdtemp(buf.data());
        fs::current_path(path_);
        dos::LoadDrivesFromEnvironment();
        dos::ResetFaults();
    }
    ~ScratchDir() {
        dos::ResetFaults();
        fs::current_path(old_);
        dos::LoadDrivesFromEnvironment();
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path old_, path_;
};

inline void WriteFile(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path &p, const std::string &text) {
    WriteFile(p, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path &p) {
    auto b = ReadFile(p);
    return std::string(b.begin(), b.end());
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs a program of the build's bin folder in the current folder, with
// stdin from /dev/null (or from a file holding `input`) and the given
// variables added to the environment; collects its output.
inline RunResult RunTool(const std::string &program, const std::vector<std::string> &args,
                         const std::vector<std::pair<std::string, std::string>> &env = {},
                         const std::string *input = nullptr) {
    const char *binDir = std::getenv("QEL_BIN_DIR");
    std::string exe = std::string(binDir ? binDir : QEL_BIN_DIR) + "/" + program;
    std::string outPath = "../" + fs::current_path().filename().string() + ".out";
    std::string errPath = "../" + fs::current_path().filename().string() + ".err";
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string inPath = "../" + fs::current_path().filename().string() + ".in";
    if (input) {
        std::ofstream(inPath, std::ios::binary) << *input;
        posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        std::string v = *e;
        bool replaced = false;
        for (auto &[k, val] : env) replaced = replaced || v.rfind(k + "=", 0) == 0;
        if (!replaced) envText.push_back(v);
    }
    for (auto &[k, val] : env) envText.push_back(k + "=" + val);
    std::vector<char *> envp;
    for (auto &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    RunResult r;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    if (input) fs::remove(inPath);
    return r;
}

}  // namespace qel::msgtest
