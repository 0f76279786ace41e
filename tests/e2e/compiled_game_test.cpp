// Compiled games end to end, the way a game maker builds one: the kit and
// a few scripts compiled by PLAVEN, packed into a volume by STAVO, and run
// by qel from a folder that holds only the volume, its map, the
// configuration and the drivers. Results come back through the quit text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/restypes.h"
#include "formats/volume/volume.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;  // exit status; -1 killed or crashed
    std::string out;  // standard output
    std::string err;  // standard error
};

std::string BinDir() {
    const char *bin = std::getenv("QEL_BIN_DIR");
    return bin ? bin : QEL_BIN_DIR;
}

std::string ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path &p, const std::string &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Runs a program of the build in `dir` with standard input empty, its
// output and error output collected in files; a child still running after `seconds` is
// killed and the run fails.
RunResult RunTool(const std::string &program, const std::vector<std::string> &args, const fs::path &dir,
                  int seconds = 60) {
    RunResult r;
    const fs::path log = dir / ".run.log", errLog = dir / ".run.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::string path = BinDir() + "/" + program;
    std::vector<std::string> copy = args;
    std::vector<char *> argv = {path.data()};
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(spawned, 0) << path;
    if (spawned != 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int st = 0;
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            ADD_FAILURE() << program << " did not finish within " << seconds << " s";
            st = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadFile(log);
    r.err = ReadFile(errLog);
    fs::remove(log);
    fs::remove(errLog);
    return r;
}

struct TempDir {
    fs::path path;
    TempDir() {
        char t[] = "/tmp/qel_e2e_XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
};

using Sources = std::vector<std::pair<std::string, std::string>>;  // file name, text

// A game built from sources: `src` holds the kit, the sources and what
// PLAVEN wrote; `game` what the player gets.
struct Build {
    RunResult compile, pack;
    fs::path src, game;
    std::set<std::string> outputs;  // resource files PLAVEN left in src
};

// Copies the kit into `root/name`, writes the sources, compiles them (the
// class library first), packs every script, heap, text and vocabulary
// the compiler wrote into a volume in `root/name-game`, and adds what qel
// needs to start there.
Build MakeGame(const fs::path &root, const std::string &name, const Sources &sources,
               const std::vector<std::string> &switches) {
    Build b;
    b.src = root / name;
    b.game = root / (name + "-game");
    fs::create_directories(b.src);
    fs::create_directories(b.game);
    const fs::path kit = fs::path(QEL_SOURCE_DIR) / "kit";
    for (const auto &e : fs::directory_iterator(kit))
        if (e.is_regular_file()) fs::copy_file(e.path(), b.src / e.path().filename());
    std::vector<std::string> args = switches;
    args.push_back("base");
    for (const auto &[file, text] : sources) {
        WriteFile(b.src / file, text);
        if (file.size() > 3 && file.substr(file.size() - 3) == ".sc") args.push_back(file.substr(0, file.size() - 3));
    }
    b.compile = RunTool("PLAVEN", args, b.src);
    if (b.compile.status != 0) return b;

    // A script line brings its heap and text along; vocabularies are named.
    std::string list = "(game\n";
    const std::map<std::string, std::string> kinds = {{"scr", "script"}, {"hep", ""}, {"tex", ""}, {"voc", "vocab"}};
    for (const auto &e : fs::directory_iterator(b.src)) {
        const std::string f = e.path().filename().string();
        const auto dot = f.find('.');
        if (dot == std::string::npos || !kinds.count(f.substr(dot + 1))) continue;
        if (f == "900.voc") continue;  // the compiler's own input
        b.outputs.insert(f);
        const std::string &kind = kinds.at(f.substr(dot + 1));
        if (!kind.empty()) list += kind + " " + f.substr(0, dot) + "\n";
    }
    list += ")\n";
    WriteFile(b.src / "resource.txt", list);
    WriteFile(b.src / "where", "script = .\nheap = .\ntext = .\nvocab = .\n");
    b.pack = RunTool("STAVO", {"-o", b.game.string()}, b.src);
    if (b.pack.status != 0) return b;

    const fs::path interp = fs::path(QEL_SOURCE_DIR) / "interpreter" / "core";
    std::string cfg = "minhunk = 1k\n";
    for (const auto &e : fs::directory_iterator(interp / "drivers" / "files")) {
        fs::copy_file(e.path(), b.game / e.path().filename());
        const std::string f = e.path().filename().string();
        if (f.size() > 8 && f.substr(1) == "null.drv") {
            static const std::map<char, std::string> key = {
                {'v', "videodrv"}, {'k', "kbddrv"}, {'j', "joydrv"}, {'s', "sounddrv"}, {'a', "audiodrv"}};
            if (key.count(f[0])) cfg += key.at(f[0]) + " = " + (b.game / f).string() + "\n";
        }
    }
    fs::copy_file(interp / "errors" / "INTERP.ERR", b.game / "INTERP.ERR");
    WriteFile(b.game / "resource.cfg", cfg);
    return b;
}

// Patch files in the game folder would hide the volume from the test.
void ExpectNoPatchFiles(const fs::path &game) {
    for (const auto &e : fs::directory_iterator(game)) {
        const std::string ext = e.path().extension().string();
        EXPECT_TRUE(ext == ".drv" || ext == ".cfg" || ext == ".ERR" || ext == ".000" || ext == ".MAP")
            << e.path().filename();
    }
    EXPECT_TRUE(fs::exists(game / "RESOURCE.000"));
    EXPECT_TRUE(fs::exists(game / "RESOURCE.MAP"));
}

// The resources the volume's map lists, as the compiler's file names.
std::set<std::string> MapContents(const fs::path &game) {
    const std::string bytes = ReadFile(game / "RESOURCE.MAP");
    std::string error;
    auto map =
        qel::volume::Map::Parse(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), &error);
    EXPECT_TRUE(map) << error;
    std::set<std::string> names;
    if (!map) return names;
    const std::map<uint8_t, std::string> ext = {{qel::formats::RES_SCRIPT, "scr"},
                                                {qel::formats::RES_HEAP, "hep"},
                                                {qel::formats::RES_TEXT, "tex"},
                                                {qel::formats::RES_VOCAB, "voc"}};
    for (const auto &e : map->Entries()) {
        const std::string kind = ext.count(e.type) ? ext.at(e.type) : "type" + std::to_string(e.type);
        names.insert(std::to_string(e.number) + "." + kind);
    }
    return names;
}

// The corpus: classes and subclasses across scripts with overrides and
// super, properties read and set, clones, locals and globals, procedures
// called across scripts, recursion, and texts from text resources.
const Sources kCorpus = {
    {"game.sh", ";;; the test game's globals\n(global\n\ttotal 10\n\tcalls 12\n)\n"},
    {"main.sc", R"((script# 0)
(public theGame 0)
(extern
	Zoo 1 0
	Fib 2 0
	Counter 2 1
	Greeting 3 0
)
(global
	quitNow 3
	lastGlobal 99
)
(instance theGame of Game
	(method (play &tmp p nFib nZoo nPolly c1 c2 [gr 20] [buf 64])
		(= p (ScriptID 2 2))
		(= nFib (Fib 10))
		(= nZoo (Zoo))
		(= nPolly (p describe:))
		(= c1 (Counter))
		(= c2 (Counter))
		(Greeting @gr (p name?))
		(Format @buf "fib=%d calls=%d zoo=%d polly=%d count=%d,%d total=%d %s" nFib calls nZoo nPolly c1 c2 total @gr)
		(SetQuitStr @buf)
	)
))"},
    {"zoo.sc", R"((script# 1)
(public Zoo 0)
(class Animal of Obj
	(properties
		legs 4
		weight 10
	)
	(methods new speak describe grow)
	(method (new) (return (Clone self)))
	(method (speak) (return 1))
	(method (describe) (return (+ (* legs 100) (self speak:))))
	(method (grow n) (+= weight n) (++ calls) (return weight))
)
(class Bird of Animal
	(properties
		legs 2
		wings 2
	)
	(method (speak) (return (+ 10 (super speak:))))
)
(procedure (Zoo &tmp b c r)
	(= b (Bird new:))
	(b legs: 5)
	(= r (b describe:))
	(+= r (* 1000 (Bird legs?)))
	(= c (Animal new:))
	(c legs: 1 grow: 7)
	(+= r (* 10 (c weight?)))
	(+= r (* 10000 (IsObject b)))
	(b dispose:)
	(c dispose:)
	(return r)
))"},
    {"birds.sc", R"((script# 2)
(public
	Fib 0
	Counter 1
	polly 2
)
(local
	count
	[squares 5]
)
(class Parrot of Bird
	(properties
		words 3
	)
	(method (speak) (return (+ (* words 100) (super speak:))))
)
(instance polly of Parrot
	(properties
		words 4
	)
)
(procedure (Fib n)
	(++ calls)
	(return (if (< n 2) n else (+ (Fib (- n 1)) (Fib (- n 2)))))
)
(procedure (Counter &tmp i s)
	(for ((= i 0)) (< i 5) ((++ i))
		(= [squares i] (* i i))
	)
	(= s 0)
	(for ((= i 0)) (< i 5) ((++ i))
		(+= s [squares i])
	)
	(++ count)
	(+= total s)
	(return (+ (* count 1000) s))
))"},
    {"texts.sc", R"((script# 3)
(public Greeting 0)
(procedure (Greeting buf who)
	(Format buf "hello %s, %s" who "welcome")
	(return buf)
))"},
};

// fib 55 after 177 calls of Fib, plus one grow; Zoo: a clone of Bird with
// 5 legs describes itself as 5*100 + (10 + 1), the class keeps 2 legs, an
// Animal clone grown by 7 weighs 17, and the clone was an object; polly:
// 2 legs (Bird's), speak 4*100 + 10 + 1; squares 0..4 sum to 30, twice.
const char *const kCorpusResult = "fib=55 calls=178 zoo=12681 polly=611 count=1030,2030 total=60 hello polly, welcome";

TEST(CompiledGame, RunsFromItsVolumeWithAndWithoutTheOptimiser) {
    TempDir root;
    const struct {
        const char *name;
        std::vector<std::string> switches;
    } builds[] = {{"optimised", {"-H", "-O"}}, {"plain", {"-H", "-O", "-z"}}};
    std::vector<std::string> scripts;
    for (const auto &b : builds) {
        SCOPED_TRACE(b.name);
        Build g = MakeGame(root.path, b.name, kCorpus, b.switches);
        ASSERT_EQ(g.compile.status, 0) << g.compile.out << g.compile.err;
        ASSERT_EQ(g.pack.status, 0) << g.pack.out << g.pack.err;
        // Every script with its heap; texts only where far texts are used.
        for (const char *f : {"0.scr", "0.hep", "0.tex", "1.scr", "1.hep", "2.scr", "2.hep", "3.scr", "3.hep", "3.tex",
                              "998.scr", "998.hep", "994.voc", "996.voc", "997.voc"})
            EXPECT_TRUE(g.outputs.count(f)) << f;
        EXPECT_FALSE(g.outputs.count("2.tex"));
        ExpectNoPatchFiles(g.game);
        EXPECT_EQ(MapContents(g.game), g.outputs);
        RunResult q = RunTool("qel", {"resource.cfg"}, g.game);
        EXPECT_EQ(q.status, 0) << q.out << q.err;
        EXPECT_EQ(q.out, kCorpusResult);
        scripts.push_back(ReadFile(g.src / "1.scr"));
    }
    // The optimiser did change the code it ran.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0], scripts[1]);
}

// String literals handed straight to the string kernel calls: the
// compiler passes a double-quoted literal as its text resource and index,
// a braced one as a near address; both must come out as the text.
TEST(CompiledGame, StringLiteralsInKernelCalls) {
    const struct {
        const char *name, *body, *quit, *monitor;
    } cases[] = {
        {"quit text from a literal", "(SetQuitStr \"straight from a literal\")", "straight from a literal", ""},
        {"quit text from a near literal", "(SetQuitStr {a near literal})", "a near literal", ""},
        {"length of a literal",
         "(Format @buf \"%d %d %s\" (StrLen \"four\") (StrLen {sixsix}) \"far\")\n"
         "(SetQuitStr @buf)",
         "4 6 far", ""},
        {"monitor text from a literal", "(DbugStr \"to the monitor\")\n(DbugStr {, near})\n(SetQuitStr \"done\")",
         "done", "to the monitor, near"},
    };
    TempDir root;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Sources game = {
            {"main.sc", std::string("(script# 0)\n(public theGame 0)\n(global\n\tquitNow 3\n\tlastGlobal 99\n)\n"
                                    "(instance theGame of Game\n\t(method (play &tmp [buf 40])\n") +
                            c.body + "\n\t)\n)\n"},
        };
        Build g = MakeGame(root.path, "literal" + std::to_string(n++), game, {"-H", "-O"});
        ASSERT_EQ(g.compile.status, 0) << g.compile.out << g.compile.err;
        ASSERT_EQ(g.pack.status, 0) << g.pack.out << g.pack.err;
        ExpectNoPatchFiles(g.game);
        RunResult q = RunTool("qel", {"resource.cfg"}, g.game);
        EXPECT_EQ(q.status, 0) << q.out << q.err;
        EXPECT_EQ(q.out, c.quit);
        EXPECT_EQ(q.err, c.monitor);
    }
}

}  // namespace
