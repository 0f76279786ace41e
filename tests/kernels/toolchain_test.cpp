// The production chain on a small corpus: from an empty folder, the kit
// and a few scripts compile with PLAVEN -H, STAVO packs the outputs into a
// volume, and qel runs the game from the volume alone. The corpus is
// compiled with the optimiser on and off; both runs must agree.
#include <gtest/gtest.h>

#include "links/links.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/game_fixture.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string ReadFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a program of the build in `dir`; standard output and error go to
// files there and are read back.
Ran RunIn(const std::string &program, const std::vector<std::string> &args, const fs::path &dir) {
    const fs::path out = dir / ".out", err = dir / ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string path = std::string(QEL_BIN_DIR) + "/" + program;
    std::vector<std::string> copy = args;
    std::vector<char *> argv = {path.data()};
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    Ran r;
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ), 0) << path;
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Script 0: the game object. Its play method sends to an instance of a
// class of script 11 whose super class lives in script 10, calls a
// procedure of script 10, and reports through far texts (literal texts
// in calls), a near text and the quit text.
const char *kMain = R"((script# 0)
(public theGame 0)
(extern Twice 10 0)
(global
	quitNow 3
	lastGlobal 99
)
(instance theGame of Game
	(method (play &tmp d n [buf 40])
		(DbugStr "play ran")
		(= d (ScriptID 11 0))
		(d init:)
		(= n (d bump: 5))
		(Format @buf "%d %d %d %s %s" n (Twice (d count:)) (StrLen "four") "far text" {near text})
		(SetQuitStr @buf)
		(= quitNow 1))
)
)";

const char *kCounter = R"((script# 10)
(public Twice 0)
(procedure (Twice n)
	(return (* n 2))
)
(class Counter of Obj
	(properties
		count 0
		step 1
	)
	(methods bump)
	(method (bump n)
		(= count (+ count (* n step)))
		(return count))
)
)";

const char *kDoubler = R"((script# 11)
(public doubler 0)
(class Doubler of Counter
	(properties
		step 2
	)
	(method (init)
		(super init:)
		(= count 10))
	(method (bump n &tmp r)
		(= r (+ 100 (super bump: n)))
		(DbugStr "doubler bumped")
		(return r))
)
(instance doubler of Doubler)
)";

const char *kResourceList = R"((game
script 0
script 10
script 11
script 998
heap 0
heap 10
heap 11
heap 998
text 0
text 11
vocab 994
vocab 996
vocab 997
)
)";

// A box (50,40)-(100,80) in a list: the path from (20,50) to (150,50)
// goes over its shorter side; the point test sees (60,60) inside and
// (101,60) outside.
const char *kAvoidMain = R"((script# 0)
(public theGame 0)
(global
	quitNow 3
	lastGlobal 99
)
(class Poly of Obj
	(properties
		type 2
		size 4
		points 0
	)
)
(instance box of Poly)
(instance theGame of Game
	(method (play &tmp lst path in out [pts 8] [buf 80])
		(= [pts 0] 50)
		(= [pts 1] 40)
		(= [pts 2] 100)
		(= [pts 3] 40)
		(= [pts 4] 100)
		(= [pts 5] 80)
		(= [pts 6] 50)
		(= [pts 7] 80)
		(box points: @pts)
		(= lst (NewList))
		(AddToEnd lst (NewNode box box))
		(= path (AvoidPath 20 50 150 50 lst 1 1))
		(= in (AvoidPath 60 60 box))
		(= out (AvoidPath 101 60 box))
		(Format @buf "%d %d %d,%d %d,%d %d,%d %d,%d %x" in out
			(Memory 5 path) (Memory 5 (+ path 2)) (Memory 5 (+ path 4)) (Memory 5 (+ path 6))
			(Memory 5 (+ path 8)) (Memory 5 (+ path 10)) (Memory 5 (+ path 12)) (Memory 5 (+ path 14))
			(Memory 5 (+ path 16)))
		(SetQuitStr @buf)
		(= quitNow 1))
)
)";

struct Chain {
    Ran compile, pack, game;
    std::vector<std::string> volume;  // game folder listing
    std::vector<uint16_t> offsets;    // vocabulary 994 as compiled from the kit
    size_t codeBytes = 0;             // of the compiled scripts
};

Chain RunChain(bool optimise, const char *main = kMain) {
    Chain c;
    char t[] = "/tmp/qel_chain_XXXXXX";
    const fs::path src = mkdtemp(t);
    const fs::path kit = fs::path(QEL_SOURCE_DIR) / "kit";
    for (const char *f : {"selector", "system.sh", "game.sh", "900.voc", "offsets.txt", "base.sc"})
        fs::copy_file(kit / f, src / f);
    std::ofstream(src / "main.sc") << main;
    std::ofstream(src / "counter.sc") << kCounter;
    std::ofstream(src / "doubler.sc") << kDoubler;
    std::vector<std::string> args = {"-H", "-O", "base", "counter", "doubler", "main"};
    if (!optimise) args.push_back("-z");
    c.compile = RunIn("PLAVEN", args, src);
    for (const char *f : {"0.scr", "10.scr", "11.scr", "998.scr"})
        if (fs::exists(src / f)) c.codeBytes += fs::file_size(src / f);
    {
        std::ifstream in(src / "994.voc", std::ios::binary);
        const std::string v((std::istreambuf_iterator<char>(in)), {});
        for (size_t i = 2; i + 1 < v.size(); i += 2)
            c.offsets.push_back(uint16_t(uint8_t(v[i]) | uint8_t(v[i + 1]) << 8));
    }

    GameDir game;
    std::ofstream(src / "where") << "script = .\nheap = .\nvocab = .\ntext = .\n";
    std::ofstream(src / "resource.txt") << kResourceList;
    c.pack = RunIn("STAVO", {"-w", "where", "-f", "resource.txt", "-o", game.path.string()}, src);
    for (const auto &e : fs::directory_iterator(game.path)) c.volume.push_back(e.path().filename().string());
    c.game = RunIn("qel", {"resource.cfg"}, game.path);
    fs::remove_all(src);
    return c;
}

TEST(Toolchain, KitAndScriptsCompilePackAndRunWithAndWithoutTheOptimiser) {
    const Chain opt = RunChain(true), plain = RunChain(false);
    for (const Chain *c : {&opt, &plain}) {
        ASSERT_EQ(c->compile.status, 0) << c->compile.out << c->compile.err;
        ASSERT_EQ(c->pack.status, 0) << c->pack.out << c->pack.err;
        // The game folder holds the volume but no loose resources.
        for (const std::string &f : c->volume) EXPECT_EQ(f.find(".scr"), std::string::npos) << f;
        EXPECT_NE(std::find(c->volume.begin(), c->volume.end(), "RESOURCE.000"), c->volume.end());
        // doubler: count 10 from its init, bump 5 adds 5 x its step 2 in
        // Counter's bump, then 100 in its own; Twice the count (20); four
        // letters; texts from the text resource and the near text.
        EXPECT_EQ(c->game.status, 0) << c->game.err;
        EXPECT_EQ(c->game.out, "120 40 4 far text near text") << c->game.err;
        EXPECT_EQ(c->game.err, "play randoubler bumped");
    }
    EXPECT_LT(opt.codeBytes, plain.codeBytes);  // the optimiser did something
}

// Polygons as the class library's scripts make them (points, size and
// type by selector, kept in a kernel list) reach the path calls.
TEST(Toolchain, ACompiledGameWalksAroundAPolygon) {
    const Chain c = RunChain(true, kAvoidMain);
    ASSERT_EQ(c.compile.status, 0) << c.compile.out << c.compile.err;
    ASSERT_EQ(c.pack.status, 0) << c.pack.out << c.pack.err;
    EXPECT_EQ(c.game.status, 0) << c.game.err;
    EXPECT_EQ(c.game.out, "1 0 20,50 50,40 100,40 150,50 7777") << c.game.err;
}

// The kit's class library and offsets.txt give the kernel the layout of
// the property-offset table it reads (links.h): the cast's now-seen
// rectangle as two entries of two words, z at 49 on the actor's own word,
// the event's words in order up to its claimed flag at 41.
TEST(Toolchain, TheKitsPropertyOffsetsAreTheKernels) {
    const Chain c = RunChain(true);
    ASSERT_EQ(c.compile.status, 0) << c.compile.out << c.compile.err;
    ASSERT_EQ(c.offsets.size(), size_t(qel::interp::kPropOffsetEntries));
    const auto &o = c.offsets;
    using namespace qel::interp;
    // Actor: x y signal view loop cel on consecutive words, then priority,
    // z, nsTop..nsRight, lsTop..lsRight, brTop..brRight, underBits, xStep,
    // yStep, illegalBits.
    for (int e = kOfsActorY; e <= kOfsCel; ++e) EXPECT_EQ(o[size_t(e)], o[0] + e) << e;
    EXPECT_EQ(o[kOfsZ], o[kOfsCel] + 2);
    EXPECT_EQ(o[kOfsNowSeenTop], o[kOfsZ] + 1);
    EXPECT_EQ(o[kOfsNowSeenBottom], o[kOfsNowSeenTop] + 2);
    EXPECT_EQ(o[kOfsLastSeen], o[kOfsNowSeenTop] + 4);
    EXPECT_EQ(o[kOfsBase], o[kOfsLastSeen] + 4);
    EXPECT_EQ(o[kOfsBaseBottom], o[kOfsBase] + 2);
    EXPECT_EQ(o[kOfsUnderBits], o[kOfsBase] + 4);
    EXPECT_EQ(o[kOfsXStep], o[kOfsUnderBits] + 1);
    EXPECT_EQ(o[kOfsYStep], o[kOfsXStep] + 1);
    EXPECT_EQ(o[kOfsIllegalBits], o[kOfsYStep] + 1);
    // Event: y x type message modifiers claimed.
    EXPECT_EQ(o[kOfsX], o[kOfsY] + 1);
    for (int e = kOfsType; e <= kOfsClaimed; ++e) EXPECT_EQ(o[size_t(e)], o[kOfsY] + (e - kOfsX)) << e;
    // Mover: client x y dx dy b-i1 b-i2 b-di b-xAxis b-incr xLast yLast.
    for (int e = kOfsTargetX; e <= kOfsTerm; ++e) EXPECT_EQ(o[size_t(e)], o[kOfsClient] + (e - kOfsClient)) << e;
    EXPECT_EQ(o[kOfsXAxis], o[kOfsTerm] + 1);
    EXPECT_EQ(o[kOfsExtra], o[kOfsTerm] + 2);
    EXPECT_EQ(o[kOfsLastX], o[kOfsExtra] + 1);
    EXPECT_EQ(o[kOfsLastY], o[kOfsLastX] + 1);
}

}  // namespace
