// qel's own writes under the DOS layer's fault plan: the resource log and
// a script's FileIO file, with each writing operation of a run failed in
// turn. A failure either ends the game with the log's error text and a
// non-zero status, or reaches the script as the call's error result; the
// old log keeps its lines and gains only whole ones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/fault_loop.h"
#include "fixtures/game_fixture.h"
#include "scriptasm/scriptasm.h"

extern char **environ;
namespace fs = std::filesystem;

namespace {

// The game: its start method creates notes.new, writes one text to it and
// closes it, telling the debug stream (stderr) about each call that fails.
const char *kNotesGame = R"(
selector name 20
selector language 84
selector play 39
script 0
locals 0
export Game
class GameClass 0 none
  prop language 0
end
object Game GameClass
  method play start
end
string notes "notes.new"
string text "the whole new text"
string openFailed "open failed"
string writeFailed "write failed"
string closeFailed "close failed"
start:
  pushi 3
  push0
  lofss notes
  push2
  callk FileIO 6
  sal 0
  push
  ldi -1
  eq?
  bnt opened
  push1
  lofss openFailed
  callk DbugStr 2
  ret
opened:
  pushi 3
  pushi 6
  lal 0
  push
  lofss text
  callk FileIO 6
  push
  ldi 18
  ne?
  bnt wrote
  push1
  lofss writeFailed
  callk DbugStr 2
wrote:
  push2
  push1
  lal 0
  push
  callk FileIO 4
  push
  ldi 1
  ne?
  bnt closed
  push1
  lofss closeFailed
  callk DbugStr 2
closed:
  ret
)";

const std::string kOldLog = "rm001  view\t001\r\n";
const std::string kNotes = "the whole new text";
const std::string kLogFailed = "The resource log resource.use could not be created.";

struct QelRun {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs `qel -u resource.cfg` headless in the game folder with a fault plan.
QelRun RunQel(const fs::path &dir, const std::string &faults) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("QEL_FAULTS=", 0) != 0 && v.rfind("QEL_VIRTUAL_TIME=", 0) != 0) env.push_back(v);
    }
    env.push_back("QEL_VIRTUAL_TIME=1");
    if (!faults.empty()) env.push_back("QEL_FAULTS=" + faults);
    std::vector<char *> envp;
    for (auto &v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    const fs::path out = dir / "qel.out", err = dir / "qel.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string path = std::string(QEL_BIN_DIR) + "/qel";
    std::vector<std::string> args = {path, "-u", "resource.cfg"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    QelRun r;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

struct NotesGame {
    GameDir g;
    NotesGame() {
        qel::scriptasm::Files files;
        std::string error;
        EXPECT_TRUE(qel::scriptasm::Assemble(kNotesGame, files, error)) << error;
        EXPECT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    }
    // A fresh start: the old log, no notes.
    void Reset() const {
        g.Write("resource.use", kOldLog);
        fs::remove(g.path / "notes.new");
    }
    std::string Log() const { return Slurp(g.path / "resource.use"); }
};

// The log is the old one followed by whole lines only.
void ExpectOldLogAndWholeLines(const std::string &log, const std::string &what) {
    ASSERT_EQ(log.substr(0, kOldLog.size()), kOldLog) << what;
    static const std::regex line("(rm[0-9]{3}  [a-z]+\t[0-9]{3}\r\n)*");
    EXPECT_TRUE(std::regex_match(log.substr(kOldLog.size()), line)) << what << ": " << log;
}

}  // namespace

// The plain fault settings a player could meet: the first write failing,
// or the disk filling up in the middle of a log line.
TEST(QelFaults, FailedLogWriteEndsTheGameAndKeepsTheOldLog) {
    NotesGame game;
    struct Case {
        const char *faults;
        int status;
        bool logFails;
    } cases[] = {
        {"", 0, false},
        {"write=1", 1, true},
        {"full=5", 1, true},  // the first line only partly fits: cut off again
        {"full=0", 1, true},
    };
    for (const auto &c : cases) {
        game.Reset();
        QelRun r = RunQel(game.g.path, c.faults);
        EXPECT_EQ(r.status, c.status) << c.faults << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find(kLogFailed) != std::string::npos, c.logFails) << c.faults << "\n" << r.out;
        if (c.logFails) {
            EXPECT_EQ(game.Log(), kOldLog) << c.faults;
            EXPECT_FALSE(fs::exists(game.g.path / "notes.new")) << c.faults;
        } else {
            ExpectOldLogAndWholeLines(game.Log(), c.faults);
            EXPECT_GT(game.Log().size(), kOldLog.size());
            EXPECT_EQ(Slurp(game.g.path / "notes.new"), kNotes);
        }
    }
}

// Every writing operation of a run fails in turn until a run meets none.
TEST(QelFaults, EveryWritingOperationCanFailInTurn) {
    NotesGame game;
    const fs::path log = game.g.path / "faults.log";
    int ended = 0, reported = 0;
    long trials = qel::testing::ForEachFailedOperation(log, [&](const std::string &faults, long n) {
        game.Reset();
        QelRun r = RunQel(game.g.path, faults);
        const bool hit = !qel::testing::ReadFaultLog(log).empty();
        const std::string what = faults + "\n" + r.out + r.err;
        ExpectOldLogAndWholeLines(game.Log(), what);
        const fs::path notes = game.g.path / "notes.new";
        const std::string text = fs::exists(notes) ? Slurp(notes) : "(none)";
        if (r.status != 0) {
            // The log failed: the game ends with its text, before the
            // script has run.
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_NE(r.out.find(kLogFailed), std::string::npos) << what;
            EXPECT_EQ(text, "(none)") << what;
            ++ended;
        } else if (hit) {
            // The script's file failed: the call's error result reached it.
            const bool openFailed = r.err.find("open failed") != std::string::npos;
            const bool writeFailed = r.err.find("write failed") != std::string::npos;
            EXPECT_TRUE(openFailed || writeFailed) << what;
            if (openFailed) {
                EXPECT_EQ(text, "(none)") << what;
            }
            if (writeFailed) {
                EXPECT_EQ(kNotes.substr(0, text.size()), text) << what;
            }
            ++reported;
        } else {
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(text, kNotes) << what;
            EXPECT_GT(game.Log().size(), kOldLog.size()) << what;
        }
    });
    EXPECT_GT(trials, 0);
    EXPECT_GT(ended, 0);
    EXPECT_GT(reported, 0);
}
