// PLAVEN's command line, run as a program in a scratch folder holding a
// small game set-up: "selector", "system.sh" and "900.voc".
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "formats/kernels.h"
#include "harness.h"
#include "hunks.h"
#include "volume/volume.h"

extern char **environ;

namespace qel::plaven::test {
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

    // Starts the compiler in the scratch folder; Finish collects it.
    pid_t Start(std::vector<std::string> args, const char *sinclude = nullptr, const char *program = "PLAVEN") {
        std::string bin = std::string(QEL_BIN_DIR) + "/" + program;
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
        char *cwdName = get_current_dir_name();
        std::string cwd = cwdName ? cwdName : ".";
        std::free(cwdName);
        EXPECT_EQ(chdir(dir.c_str()), 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    Result Finish(pid_t pid) {
        Result r;
        if (pid > 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        r.out = ReadAll(dir + "/.out");
        r.err = ReadAll(dir + "/.err");
        return r;
    }
    Result Run(std::vector<std::string> args, const char *sinclude = nullptr) { return Finish(Start(args, sinclude)); }
    std::vector<uint8_t> Bytes(const std::string &name) {
        std::string s = ReadAll(dir + "/" + name);
        return std::vector<uint8_t>(s.begin(), s.end());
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
    for (int i = 0; i < 9; ++i) Write("deep" + std::to_string(i), "@deep" + std::to_string(i + 1) + "\n");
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
        // Command-line define messages are warnings: the run goes on, writes
        // its files and ends with status 0 (a long name is cut silently).
        {{"-DABCDEFGHIJKL", "dlong"}, 0, "\tNo errors."},
        {{"-DA", "-DB", "-DC", "-DD", "-DE", "-DF", "-DG", "-DH", "-DI", "ok"},
         0,
         "Warning: Command line defines limited to 8."},
        {{"-DDEBUGLEVEL=2", "ok"}, 0, "Warning: Command line define length limited to 10."},
        {{"-DABCDEFGHI=3", "dlong"}, 0, "Warning: Command line define length limited to 10."},
        {{"-DA=1=2", "ok"}, 0, "Warning: Illegal syntax on command line define."},
        {{"-D1=2", "ok"}, 1, "Error: command line define\n\tIdentifier required: 1"},
        {{"@cmds"}, 0, "my file.sc\n\tNo errors.\nok.sc\n\tNo errors."},
        {{"@nothere"}, 1, "Can't open command file nothere"},
        {{"@loop"}, 1, "Command file loop includes itself"},
        {{"@deep0"}, 1, "Command files nested deeper than 8: deep8"},
        // A missing later source is fatal and names the file.
        {{"ok", "nothere"}, 3, "nothere.sc\nFatal:\n\tCan't open nothere.sc\n"},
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
    // A run with only define warnings writes its run files.
    std::remove((dir + "/996.voc").c_str());
    EXPECT_EQ(Run({"-DABCDEFGHI=3", "dlong"}).status, 0);
    EXPECT_TRUE(Exists("996.voc"));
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
    // Read from no file: the message names none.
    EXPECT_NE(r.out.find("Fatal:\n\tCan't open system.sh\n"), std::string::npos) << r.out;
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

uint16_t W(const std::vector<uint8_t> &b, size_t at) {
    return at + 1 < b.size() ? uint16_t(b[at] | (b[at + 1] << 8)) : 0xFFFF;
}

const char *kLib = R"((script# 10)
(class Base of RootObj
  (properties name 0 x 1 y 2)
  (methods init doit)
  (method (init) (= x 5))
  (method (doit) (return (+ x y))))
(class Sub of Base
  (properties z 3 y 2)
  (method (doit) (return (super doit:))))
)";

const char *kUse = R"((script# 11)
(public thing 0)
(instance thing of Sub (properties x 9) (method (init) (super init:)))
)";

TEST_F(Cli, OutputsAreWrittenOrRemoved) {
    Write("a.sc", "(script# 1)\n(procedure (f) (Printf \"far\") (Printf \"far\") (Printf \"two\"))\n");
    ASSERT_EQ(Run({"a"}).status, 0);
    EXPECT_TRUE(Exists("1.scr"));
    std::vector<uint8_t> tex = Bytes("1.tex");
    EXPECT_EQ(std::string(tex.begin(), tex.end()), std::string("\x83"
                                                               "\x00"
                                                               "far\0two\0",
                                                               10));
    // Only near texts now: the old text resource goes.
    Write("a.sc", "(script# 1)\n(local v)\n(procedure (f) (= v \"near\"))\n");
    ASSERT_EQ(Run({"a"}).status, 0);
    EXPECT_TRUE(Exists("1.scr"));
    EXPECT_FALSE(Exists("1.tex"));
    // A source with errors leaves no outputs of its number, even when the
    // error is only found while writing.
    Write("a.sc", "(script# 1)\n(procedure g)\n(procedure (f) (g) (Printf \"x\"))\n");
    Result r = Run({"a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Undefined procedure: g"), std::string::npos) << r.out;
    EXPECT_FALSE(Exists("1.scr"));
    EXPECT_FALSE(Exists("1.tex"));
    EXPECT_FALSE(Exists("$$$sc.lck"));
    // An output folder that is not there.
    Write("a.sc", "(script# 1)\n");
    r = Run({"-onodir", "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("plaven: can't open output file nodir/1.scr"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("$$$sc.lck"));
    // -N names.
    Write("a.sc", "(script# 1)\n(procedure (f) (Printf \"x\"))\n");
    auto voc = Bytes("900.voc");
    Write("vocab.900", std::string(voc.begin(), voc.end()));
    ASSERT_EQ(Run({"-N", "a"}).status, 0);
    EXPECT_TRUE(Exists("script.001"));
    EXPECT_TRUE(Exists("text.001"));
    EXPECT_TRUE(Exists("vocab.996"));
}

TEST_F(Cli, ClassDatabaseRoundTrip) {
    Write("lib.sc", kLib);
    Write("use.sc", kUse);
    // Both in one run.
    ASSERT_EQ(Run({"lib", "use"}).status, 0);
    std::vector<uint8_t> together = Bytes("11.scr");
    std::vector<uint8_t> cd = Bytes("classdef"), sel = Bytes("selector"), v997 = Bytes("997.voc");
    std::string classdef(cd.begin(), cd.end());
    // y holds its super's value and is left out; z and the methods are listed.
    EXPECT_NE(classdef.find("(classdef Sub\n\tscript# 10\n\tclass# 1\n\tsuper# 0\n\tfile# "
                            "\"lib.sc\"\n\n\t(properties\n\t\tz 3\n\t)\n\n\t(methods\n\t\tdoit\n\t)\n)"),
              std::string::npos)
        << classdef;
    // The library again: the same database.
    ASSERT_EQ(Run({"lib"}).status, 0);
    EXPECT_EQ(Bytes("classdef"), cd);
    EXPECT_EQ(Bytes("selector"), sel);
    EXPECT_EQ(Bytes("997.voc"), v997);
    // The user of the classes alone, reading them from the database, writes
    // the same script, and touches neither "selector" nor "classdef".
    struct stat before, after;
    ASSERT_EQ(::stat((dir + "/classdef").c_str(), &before), 0);
    std::remove((dir + "/11.scr").c_str());
    ASSERT_EQ(Run({"use"}).status, 0);
    EXPECT_EQ(Bytes("11.scr"), together);
    ASSERT_EQ(::stat((dir + "/classdef").c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(Bytes("selector"), sel);
    // Vocabulary 996: class 0 and 1 in script 10.
    EXPECT_EQ(Bytes("996.voc"), (std::vector<uint8_t>{0x86, 0, 0, 0, 10, 0, 0, 0, 10, 0}));
    // Vocabulary 997: every number names its selector, unknown ones BAD SELECTOR.
    std::vector<uint8_t> v = Bytes("997.voc");
    auto name = [&](int n) {
        size_t at = 2 + W(v, 4 + 2 * size_t(n));
        uint16_t len = W(v, at);
        return std::string(v.begin() + long(at) + 2, v.begin() + long(at) + 2 + len);
    };
    EXPECT_EQ(W(v, 2), 21);  // init
    EXPECT_EQ(name(0), "species");
    EXPECT_EQ(name(2), "-info-");
    EXPECT_EQ(name(5), "doit");  // the lowest free numbers, in order of first use
    EXPECT_EQ(name(19), "BAD SELECTOR");
    EXPECT_EQ(name(20), "name");
    EXPECT_EQ(name(21), "init");
    std::vector<uint8_t> sv = Bytes("selector");
    std::string st(sv.begin(), sv.end());
    EXPECT_NE(st.find("(selectors\n\tspecies 0\n\tsuperClass 1\n\t-info- 2\n"), std::string::npos) << st;
    EXPECT_NE(st.find("\tz "), std::string::npos);
}

TEST_F(Cli, StartUpErrorsLeaveTheDatabaseAlone) {
    Write("lib.sc", kLib);
    ASSERT_EQ(Run({"lib"}).status, 0);
    std::vector<uint8_t> cd = Bytes("classdef");
    Write("game.sh", "(bogus)\n");
    Write("lib.sc", std::string(kLib) + "(class Extra of Base)\n");
    EXPECT_EQ(Run({"lib"}).status, 1);
    EXPECT_EQ(Bytes("classdef"), cd);
}

TEST_F(Cli, PropertyOffsetsVocabulary) {
    Write("lib.sc", kLib);
    Write("offsets.txt", "Base x\nSub z\nRootObj species\n");
    ASSERT_EQ(Run({"-O", "lib"}).status, 0);
    EXPECT_EQ(Bytes("994.voc"), (std::vector<uint8_t>{0x86, 0, 4, 0, 6, 0, 0, 0}));
    ASSERT_EQ(Run({"-O", "-H", "lib"}).status, 0);
    EXPECT_EQ(Bytes("994.voc"), (std::vector<uint8_t>{0x86, 0, 9, 0, 11, 0, 5, 0}));
    Write("offsets.txt", "Base x\nSub nothing\nNoClass x\n");
    Result r = Run({"-O", "lib"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Not a selector for class Sub: nothing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not a class: NoClass"), std::string::npos);
    EXPECT_FALSE(Exists("994.voc"));
}

TEST_F(Cli, TheLock) {
    Write("ok.sc", "(script# 1)\n");
    Write("$$$sc.lck", "");
    Result r = Run({"-a", "ok"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Access to database denied.  Aborting."), std::string::npos);
    EXPECT_TRUE(Exists("$$$sc.lck"));  // not ours to remove
    // Without -a the compiler waits, one try a second, until the lock goes.
    pid_t pid = Start({"ok"});
    ::usleep(1500 * 1000);
    std::remove((dir + "/$$$sc.lck").c_str());
    r = Finish(pid);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Waiting for access to class database."), std::string::npos) << r.err;
    // It says what it waits for and how to stop waiting.
    EXPECT_NE(r.err.find("locked by another run: " + dir + "/$$$sc.lck\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Ctrl-C stops this run"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Class database locked.\n"), std::string::npos);
    EXPECT_NE(r.out.find("Class database unlocked.\n"), std::string::npos);
    EXPECT_FALSE(Exists("$$$sc.lck"));
    // A fatal error unlocks.
    std::remove((dir + "/system.sh").c_str());
    EXPECT_EQ(Run({"ok"}).status, 3);
    EXPECT_FALSE(Exists("$$$sc.lck"));
}

TEST_F(Cli, ListingShowsCodeAndOffsets) {
    Write("lib.sc", kLib);
    ASSERT_EQ(Run({"-l", "lib"}).status, 0);
    std::vector<uint8_t> l = Bytes("lib.sl");
    std::string text(l.begin(), l.end());
    for (const char *want : {"Listing of lib.sc:\t[script 10]", "Hunk: code", "Method: init", "aTop", "Object: Base",
                             "(property dictionary)", "PUBLICS:", "OPTIMIZATIONS:", "load/push -> load to stack"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// Temporaries left by a killed run beside an output are removed by the
// next run that writes that output; a temporary a live writer holds, and
// files that only look alike, stay.
TEST_F(Cli, StaleTemporariesAreRemoved) {
    Write("ok.sc", "(script# 1)\n(class Thing of RootObj)\n(procedure (f) (return 1))\n");
    const char *stale[] = {".1.scr.a1B2c3",   ".selector.Zz9Yy8", ".classdef.q0w9e8", ".classes.AAAAAA",
                           ".996.voc.x7x7x7", ".1.scr.old"};  // the last: an old script a killed run set aside
    const char *kept[] = {".1.scr.toolong7", ".1.scr.abc", ".2.scr.a1B2c3", "1.scr.a1B2c3", ".1.scr.held00"};
    for (const char *n : stale) Write(n, "partial");
    for (const char *n : kept) Write(n, "other");
    int held = ::open((dir + "/.1.scr.held00").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as a writer that is still running
    Result r = Run({"ok"});
    ::close(held);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char *n : stale) EXPECT_FALSE(Exists(n)) << n;
    for (const char *n : kept) EXPECT_TRUE(Exists(n)) << n;
    EXPECT_TRUE(Exists("1.scr"));
}

// The whole listing of a small script is pinned, and every word it shows
// is the word the script resource holds at that offset (fixups, relocated
// property texts and object addresses included).
TEST_F(Cli, GoldenListing) {
    Write("selector", "(selectors name 20 init 21 label 22 size 23)\n");
    Write("system.sh", "(define KERNEL -1)\n");
    std::string src = std::string(QEL_SOURCE_DIR) + "/tests/compiler/";
    Write("golden.sc", ReadAll(src + "golden.sc"));
    ASSERT_EQ(Run({"-l", "golden"}).status, 0);
    std::string got = ReadAll(dir + "/golden.sl");
    std::string want = ReadAll(src + "golden.sl");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
    std::vector<uint8_t> scr = Bytes("5.scr");
    std::istringstream lines(got);
    int words = 0;
    for (std::string l; std::getline(lines, l);) {
        unsigned off = 0, val = 0;
        char kind[8] = {};
        if (std::sscanf(l.c_str(), " %x lofsa$%x", &off, &val) == 2)
            std::strcpy(kind, "lofsa");
        else if (std::sscanf(l.c_str(), " %x %7s $%x", &off, kind, &val) != 3)
            continue;
        std::string k = kind;
        if (k != "word" && k != "text" && k != "dispatch" && k != "lofsa") continue;
        size_t at = off + 2 + (k == "lofsa" ? 1 : 0);  // offsets count from the byte after the header
        ASSERT_LT(at + 1, scr.size()) << l;
        EXPECT_EQ(unsigned(scr[at] | scr[at + 1] << 8), val) << l;
        ++words;
    }
    EXPECT_GE(words, 35);
}

// The two-resource form, checked the way the interpreter's loader reads it.
TEST_F(Cli, ScriptAndHeapResources) {
    Write("lib.sc", kLib);
    Write("use.sc", std::string(kUse) + "(local v = {txt})\n(procedure (p) (thing doit:) (return v))\n");
    ASSERT_EQ(Run({"-H", "lib", "use"}).status, 0);
    std::vector<uint8_t> scr = Bytes("11.scr"), hep = Bytes("11.hep");
    ASSERT_GE(scr.size(), 10u);
    ASSERT_GE(hep.size(), 6u);
    EXPECT_EQ(scr[0], 0x82);
    EXPECT_EQ(hep[0], 0x91);
    std::vector<uint8_t> s(scr.begin() + 2, scr.end()), h(hep.begin() + 2, hep.end());
    size_t L = W(h, 0), nvars = W(h, 2);
    ASSERT_LE(L + 2, h.size());
    EXPECT_EQ(nvars, 1u);
    // Objects from 4 + 2N, ended by a word that is not 0x1234.
    size_t at = 4 + 2 * nvars;
    int objects = 0;
    while (W(h, at) == 0x1234) {
        ++objects;
        size_t words = W(h, at + 2);
        EXPECT_EQ(W(h, at + 10), 0xFFFF);  // an instance
        EXPECT_EQ(W(h, at + 12), 1);       // of Sub
        EXPECT_EQ(W(h, at + 14), 0);       // -info- of an instance
        EXPECT_EQ(words, 12u);             // 5 header words + species superClass -info- name x y z
        EXPECT_LT(W(h, at + 16), L);       // name: the automatic name is a heap text
        EXPECT_EQ(W(h, at + 18), 9);       // x
        at += 2 * words;
    }
    EXPECT_EQ(objects, 1);
    // Heap fixups: inside the copied part, each word an offset inside it.
    size_t nfix = W(h, L);
    EXPECT_EQ(nfix, 2u);  // the variable and the name
    for (size_t i = 0; i < nfix; ++i) {
        size_t off = W(h, L + 2 + 2 * i);
        EXPECT_LT(off, L);
        EXPECT_EQ(off % 2, 0u);
        EXPECT_LT(W(h, off), L);
    }
    // Script: dispatch count 1, entry 0 is the instance (relocated).
    EXPECT_EQ(W(s, 6), 1);
    EXPECT_EQ(W(s, 8), 4 + 2 * nvars);
    size_t sf = W(s, 0), ns = W(s, sf);
    bool dispatchListed = false;
    for (size_t i = 0; i < ns; ++i) {
        size_t off = W(s, sf + 2 + 2 * i);
        EXPECT_LT(off + 1, sf);
        EXPECT_LT(W(s, off), L);
        dispatchListed |= off == 8;
    }
    EXPECT_TRUE(dispatchListed);
    // The method dictionary of the instance: init with its code.
    size_t dict = W(h, 4 + 2 * nvars + 6);
    EXPECT_EQ(W(s, dict), 1);
    EXPECT_EQ(W(s, dict + 2), 21);
    EXPECT_LT(W(s, dict + 4), sf);
    // The class script: classes carry their selector tables, five header
    // words that match no selector first.
    std::vector<uint8_t> lh = Bytes("10.hep"), ls = Bytes("10.scr");
    std::vector<uint8_t> h10(lh.begin() + 2, lh.end()), s10(ls.begin() + 2, ls.end());
    size_t base = 4 + 2 * W(h10, 2);
    ASSERT_EQ(W(h10, base), 0x1234);
    EXPECT_EQ(W(h10, base + 10), 0);  // class 0
    size_t selTable = W(h10, base + 4);
    EXPECT_EQ(W(s10, selTable), 0xFFFF);
    EXPECT_EQ(W(s10, selTable + 10), 0);   // species
    EXPECT_EQ(W(s10, selTable + 16), 20);  // name
    // Base's init: `(= x 5)` stores to byte offset 2*4 + 10.
    size_t d0 = W(h10, base + 6);
    size_t initCode = W(s10, d0 + 4);
    EXPECT_EQ(s10[initCode], 0x35);
    EXPECT_EQ(s10[initCode + 2], 0x65);
    EXPECT_EQ(s10[initCode + 3], 18);
    // -w has no meaning for the interpreter's resources.
    EXPECT_EQ(Run({"-H", "-w", "lib"}).status, 1);
}

// The bootstrap kit compiles from an empty folder into what the
// interpreter loads.
TEST_F(Cli, BootstrapKitCompiles) {
    std::string kit = std::string(QEL_SOURCE_DIR) + "/kit";
    for (const char *f : {"selector", "system.sh", "game.sh", "900.voc", "offsets.txt", "base.sc", "main.sc"})
        Write(f, ReadAll(kit + "/" + f));
    Result r = Run({"-H", "-O", "base", "main"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    for (const char *f : {"0.scr", "0.hep", "998.scr", "998.hep", "994.voc", "996.voc", "997.voc", "classdef"})
        EXPECT_TRUE(Exists(f)) << f;
    EXPECT_EQ(Bytes("994.voc").size(), 2u + 2 * 55);
    std::vector<uint8_t> h0 = Bytes("0.hep");
    std::vector<uint8_t> s0 = Bytes("0.scr");
    EXPECT_EQ(W(h0, 4), 100);  // globals 0..99
    EXPECT_EQ(W(s0, 8), 1);    // one export: the game object
    // The kernel externs are the interpreter's table.
    std::string sys = ReadAll(kit + "/system.sh");
    for (int k = 0; k < formats::kKernelCount; ++k) {
        std::string name(formats::kKernelNames[k]);
        if (name == "Dummy") continue;
        EXPECT_NE(sys.find("\t" + name + " KERNEL " + std::to_string(k) + "\n"), std::string::npos) << name;
    }
}

// The kit's compiled resources pack into a volume with the volume builder,
// and each packed resource comes back as the compiler wrote it.
TEST_F(Cli, KitOutputsPackIntoAVolume) {
    std::string kit = std::string(QEL_SOURCE_DIR) + "/kit";
    for (const char *f : {"selector", "system.sh", "game.sh", "900.voc", "offsets.txt", "base.sc", "main.sc"})
        Write(f, ReadAll(kit + "/" + f));
    ASSERT_EQ(Run({"-H", "-O", "base", "main"}).status, 0);
    Write("where", "script = .\nheap = .\nvocab = .\ntext = .\n");
    Write("resource.txt",
          "(main\nscript 0\nheap 0\nscript 998\nheap 998\nvocab 900\nvocab 994\nvocab 996\nvocab 997\n)\n");
    std::string stavo = std::string(QEL_BIN_DIR) + "/STAVO";
    if (::access(stavo.c_str(), X_OK) != 0) GTEST_SKIP() << "STAVO not built";
    Result packedRun = Finish(Start({}, nullptr, "STAVO"));
    ASSERT_EQ(packedRun.status, 0) << packedRun.out << packedRun.err;
    std::vector<uint8_t> mapBytes = Bytes("RESOURCE.MAP"), vol = Bytes("RESOURCE.000");
    std::string error;
    auto map = volume::Map::Parse(mapBytes, &error);
    ASSERT_TRUE(map) << error;
    struct {
        uint8_t type;
        uint16_t number;
        const char *file;
    } packed[] = {{0x82, 0, "0.scr"},     {0x91, 0, "0.hep"},     {0x82, 998, "998.scr"}, {0x91, 998, "998.hep"},
                  {0x86, 994, "994.voc"}, {0x86, 996, "996.voc"}, {0x86, 997, "997.voc"}};
    for (auto &p : packed) {
        auto at = map->Find(p.type, p.number);
        ASSERT_TRUE(at) << p.file;
        volume::EntryHeader header;
        std::vector<uint8_t> data;
        ASSERT_EQ(volume::ReadEntry(vol, *at, header, data), volume::EntryError::Ok) << p.file;
        std::vector<uint8_t> file = Bytes(p.file);
        EXPECT_EQ(data, std::vector<uint8_t>(file.begin() + 2, file.end())) << p.file;
    }
}

// The two forms of the same source carry the same objects, property values,
// dictionaries, variables and texts.
TEST_F(Cli, HeapFormMatchesTheHunkForm) {
    Write("lib.sc", kLib);
    Write("use.sc", std::string(kUse) +
                        "(local v = {txt} w = 7 [arr 3] = [1 2 3])\n(procedure (p) (thing doit:) (return {other}))\n");
    mkdir((dir + "/hunk").c_str(), 0755);
    mkdir((dir + "/heap").c_str(), 0755);
    ASSERT_EQ(Run({"-ohunk", "lib", "use"}).status, 0);
    ASSERT_EQ(Run({"-oheap", "-H", "lib", "use"}).status, 0);
    for (const char *n : {"10", "11"}) {
        std::vector<uint8_t> hf = Bytes(std::string("hunk/") + n + ".scr");
        Script hs = ReadScript(hf);
        ASSERT_EQ(hs.error, "") << n;
        std::vector<uint8_t> sb = Bytes(std::string("heap/") + n + ".scr"),
                             hb = Bytes(std::string("heap/") + n + ".hep");
        std::vector<uint8_t> s(sb.begin() + 2, sb.end()), h(hb.begin() + 2, hb.end());
        auto hw = [](const std::vector<uint8_t> &b, size_t at) { return W(b, at); };
        auto cstr = [](const std::vector<uint8_t> &b, size_t at) {
            std::string r;
            while (at < b.size() && b[at]) r += char(b[at++]);
            return r;
        };
        // Texts: the hunk's text body equals the heap's text area.
        const Hunk *text = hs.First(5);
        // Variables.
        const Hunk *vars = hs.First(10);
        size_t nvars = W(h, 2);
        EXPECT_EQ(nvars, vars ? vars->body.size() / 2 : 0u) << n;
        // Objects, in the same order here (classes come first in the sources).
        size_t at = 4 + 2 * nvars;
        for (auto &hk : hs.hunks) {
            if (hk.type != 1 && hk.type != 6) continue;
            const std::vector<uint8_t> &b = hk.body;
            size_t P = hw(b, 6);
            ASSERT_EQ(W(h, at), 0x1234) << n;
            ASSERT_EQ(W(h, at + 2), P + 5) << n;
            EXPECT_EQ(W(h, at + 12), hw(b, 8 + 2)) << n << " superClass";
            EXPECT_EQ(W(h, at + 14), hw(b, 8 + 4)) << n << " -info-";
            for (size_t i = 3; i < P; ++i) {
                uint16_t hv = hw(b, 8 + 2 * i), pv = W(h, at + 16 + 2 * (i - 3));
                // A text value is an offset into each form's own text area.
                bool isText = text && hv >= text->offset + 4 && hv < text->offset + text->size;
                if (isText)
                    EXPECT_EQ(cstr(hf, size_t(hv) + 2), cstr(h, pv)) << n << " property " << i;
                else
                    EXPECT_EQ(hv, pv) << n << " property " << i;
            }
            size_t m = 8 + 2 * P * (hk.type == 6 ? 2 : 1);
            size_t M = hw(b, m);
            size_t dict = W(h, at + 6);
            ASSERT_EQ(W(s, dict), M) << n;
            for (size_t i = 0; i < M; ++i)
                EXPECT_EQ(W(s, dict + 2 + 4 * i), hw(b, m + 2 + 2 * i)) << n << " method " << i;
            if (hk.type == 6) {
                size_t table = W(h, at + 4);
                for (size_t i = 0; i < P; ++i) EXPECT_EQ(W(s, table + 10 + 2 * i), hw(b, 8 + 2 * P + 2 * i)) << n;
            }
            at += 2 * (P + 5);
        }
        EXPECT_EQ(W(h, at), 0) << n << " the word that ends the objects";
        if (vars) {
            for (size_t i = 0; i < nvars; ++i) {
                uint16_t hv = hw(vars->body, 2 * i), pv = W(h, 4 + 2 * i);
                bool isText = text && hv >= text->offset + 4 && hv < text->offset + text->size;
                if (isText)
                    EXPECT_EQ(cstr(hf, size_t(hv) + 2), cstr(h, pv)) << n;
                else
                    EXPECT_EQ(hv, pv) << n << " variable " << i;
            }
        }
    }
}

// Nesting deeper than the parser's bound is one error, not a crash: the
// run ends with status 1 and leaves no lock; a deep but sane nesting
// still compiles.
TEST_F(Cli, DeepNestingIsAnError) {
    struct Case {
        const char *open, *close;
        int levels;
        bool ok;
    };
    const Case cases[] = {
        {"(+ 1 ", ")", 450, true},     {"(if x ", ")", 450, true},     {"(+ 1 ", ")", 1000, false},
        {"(+ 1 ", ")", 100000, false}, {"(if x ", ")", 100000, false}, {"[a ", "]", 100000, false},
        {"(= x ", ")", 30000, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.open) + " x " + std::to_string(k.levels));
        std::string body;
        for (int i = 0; i < k.levels; ++i) body += k.open;
        body += "1";
        for (int i = 0; i < k.levels; ++i) body += k.close;
        Write("deep.sc", "(script# 1)\n(local x [a 3])\n(procedure (p) " + body + ")\n(procedure (q) (return 2))\n");
        Result r = Run({"deep"});
        EXPECT_EQ(r.status, k.ok ? 0 : 1) << r.out.substr(0, 2000);
        EXPECT_FALSE(Exists("$$$sc.lck"));
        size_t at = r.out.find("Expression too deeply nested");
        if (k.ok) {
            EXPECT_EQ(at, std::string::npos);
            EXPECT_TRUE(Exists("1.scr"));
        } else {
            ASSERT_NE(at, std::string::npos) << r.out.substr(0, 2000);
            EXPECT_EQ(r.out.find("Expression too deeply nested", at + 1), std::string::npos);
            EXPECT_NE(r.out.find("\t1 error.\n"), std::string::npos) << r.out.substr(0, 2000);
            EXPECT_FALSE(Exists("1.scr"));
        }
        std::remove((dir + "/1.scr").c_str());
    }
}

// A source that keeps the compiler busy for a while.
std::string BusySource() {
    std::string big = "(script# 1)\n(local q)\n";
    for (int i = 0; i < 60000; ++i)
        big += "(procedure (p" + std::to_string(i) +
               " a &tmp t) (for ((= t 0)) (< t a) ((++ t)) (+= q (* t 3))) (return q))\n";
    return big;
}

// Every signal that ends the compiler while it holds the database lock
// removes the lock. Asked to stop: status 1; the program's own faults:
// status 3; any other signal ends the program by itself again.
TEST_F(Cli, EverySignalUnlocks) {
    Write("big.sc", BusySource());
    struct Case {
        int sig;
        int status;
    };
    const Case cases[] = {
        {SIGINT, 1},
        {SIGTERM, 1},
        {SIGHUP, 1},
        {SIGABRT, 3},
        {SIGSEGV, 3},
        {SIGBUS, 3},
        {SIGFPE, 3},
        {SIGILL, 3},
        {SIGPIPE, 128 + SIGPIPE},
        {SIGQUIT, 128 + SIGQUIT},
        {SIGALRM, 128 + SIGALRM},
        {SIGUSR1, 128 + SIGUSR1},
        {SIGUSR2, 128 + SIGUSR2},
        {SIGXCPU, 128 + SIGXCPU},
        {SIGXFSZ, 128 + SIGXFSZ},
        {SIGVTALRM, 128 + SIGVTALRM},
        {SIGPROF, 128 + SIGPROF},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(strsignal(k.sig));
        pid_t pid = Start({"big"});
        bool locked = false;
        for (int i = 0; i < 2000 && !locked; ++i) {
            ::usleep(2000);
            locked = ReadAll(dir + "/.out").find("Class database locked.") != std::string::npos;
        }
        ASSERT_TRUE(locked);
        ASSERT_TRUE(Exists("$$$sc.lck"));
        ::kill(pid, k.sig);
        Result r = Finish(pid);
        EXPECT_FALSE(Exists("$$$sc.lck"));
        EXPECT_EQ(r.status, k.status) << r.out;
        // Stopped by the signal, not at the end of the source.
        EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
        if (k.sig != SIGPIPE) {
            EXPECT_NE(r.out.find("Class database unlocked."), std::string::npos) << r.out;
        }
        std::remove((dir + "/$$$sc.lck").c_str());
    }
}

// The reader of standard output goes away while the compiler holds the
// lock (a run piped into `head -1`): the write fails with SIGPIPE, the
// lock goes, and the next run does not wait.
TEST_F(Cli, ClosedPipeUnlocks) {
    Write("big.sc", BusySource());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string bin = std::string(QEL_BIN_DIR) + "/PLAVEN";
    std::vector<std::string> args = {bin, "big"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // Read up to "Class database locked.", then go away.
    std::string seen;
    char ch;
    while (seen.find("Class database locked.\n") == std::string::npos && ::read(fds[0], &ch, 1) == 1) seen += ch;
    ASSERT_NE(seen.find("Class database locked."), std::string::npos) << seen;
    ::close(fds[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE) << st;
    EXPECT_FALSE(Exists("$$$sc.lck"));
    Write("ok.sc", "(script# 1)\n");
    Result r = Run({"ok"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("Waiting"), std::string::npos) << r.err;
}

// With standard output redirected and standard error a terminal, the
// progress and messages appear on both.
TEST_F(Cli, RedirectedOutputAlsoGoesToTheTerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    std::string slave = ptsname(master);
    Write("ok.sc", "(script# 1)\nELSE\n");
    std::string bin = std::string(QEL_BIN_DIR) + "/PLAVEN";
    std::vector<std::string> args = {bin, "ok"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string outPath = dir + "/.out";
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    waitpid(pid, &st, 0);
    std::string tty;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) tty.append(buf, size_t(n));
    ::close(master);
    std::string out = ReadAll(outPath);
    for (const char *want : {"ok.sc", "ELSE without corresponding IF", "No errors."}) {
        EXPECT_NE(out.find(want), std::string::npos) << want;
        EXPECT_NE(tty.find(want), std::string::npos) << want << "\n" << tty;
    }
    // One bell, at the first warning, on the terminal only.
    EXPECT_EQ(std::count(tty.begin(), tty.end(), '\a'), 1);
    EXPECT_EQ(out.find('\a'), std::string::npos);
}

}  // namespace
}  // namespace qel::plaven::test
