// The script machine on assembled games: arithmetic, the instruction
// set's valid bytes, calls, sends, variables, kernel calls and run-time
// errors.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "fixtures/vm_rig.h"
#include "formats/opcodes.h"
#include "kernel/kernel.h"
#include "kernel/parts.h"
#include "timer/pump.h"
#include "timer/time_source.h"
#include "timer/timer_chip.h"

extern char **environ;
using qel::interp::Variant;

namespace {

struct Arith {
    const char *op;
    int left, right, want;
};

TEST(Machine, ArithmeticAndCompares) {
    const std::vector<Arith> cases = {
        {"add", 30000, 30000, 60000 - 65536},
        {"sub", 5, 7, -2},
        {"mul", 300, 300, 90000 - 65536},
        {"div", -7, 2, -3},
        {"div", 7, -2, -3},
        {"div", -32768, -1, -32768},
        {"mod", -7, 3, 2},
        {"mod", 7, -3, 1},
        {"mod", -32768, -1, 0},
        {"mod", 6, 3, 0},
        {"shr", -1, 4, 0x0FFF},
        {"shl", 1, 15, -32768},
        {"shl", 1, 16, 0},
        {"shr", 0x4000, 20, 0},
        {"xor", 0x0F0F, 0x00FF, 0x0FF0},
        {"and", 0x0F0F, 0x00FF, 0x000F},
        {"or", 0x0F00, 0x00F0, 0x0FF0},
        {"eq?", 3, 3, 1},
        {"ne?", 3, 3, 0},
        {"gt?", -1, 1, 0},
        {"ugt?", -1, 1, 1},
        {"ge?", 2, 2, 1},
        {"lt?", -1, 1, 1},
        {"ult?", -1, 1, 0},
        {"le?", 1, 1, 1},
        {"uge?", 0, -1, 0},
        {"ule?", 0, -1, 1},
    };
    std::string src = "script 1\nexport";
    for (size_t i = 0; i < cases.size(); ++i) src += " p" + std::to_string(i);
    src += "\n";
    for (size_t i = 0; i < cases.size(); ++i)
        src += "p" + std::to_string(i) + ":\n pushi " + std::to_string(cases[i].left) + "\n ldi " +
               std::to_string(cases[i].right) + "\n " + cases[i].op + "\n ret\n";
    src += "script 0\nstart:\n ret\n";
    VmRig r(src);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(r.Call(1, uint16_t(i)), uint16_t(cases[i].want))
            << cases[i].op << " " << cases[i].left << " " << cases[i].right;
    // Single-operand operations and pprev (the right side of the last compare).
    VmRig u(
        "script 1\nexport a b c d\na:\n ldi 5\n neg\n ret\nb:\n ldi 0\n not\n ret\n"
        "c:\n ldi 0\n bnot\n ret\nd:\n pushi 1\n ldi 9\n lt?\n pprev\n toss\n pprev\n add\n ret\n"
        "script 0\nstart:\n ret\n");
    EXPECT_EQ(u.Call(1, 0), uint16_t(-5));
    EXPECT_EQ(u.Call(1, 1), 1);
    EXPECT_EQ(u.Call(1, 2), 0xFFFF);
    EXPECT_EQ(u.Call(1, 3), 10);  // pprev 9 + acc 1
}

TEST(Machine, ValidBytesAndBadOpcode) {
    // The bytes that are instructions: word forms of 0-62 except the
    // invalid ones, byte forms of the operand-taking ones, every variable op.
    std::set<int> noByte = {36, 37, 46, 48, 57, 58, 59, 60, 61, 62};
    for (int i = 0; i <= 22; ++i) noByte.insert(i);
    for (int i : {27, 29, 30}) noByte.insert(i);
    std::set<int> invalid = {38, 39, 41, 47, 63};
    for (int b = 0; b < 256; ++b) {
        int opn = b >> 1;
        bool want = b >= 0x80 || (!invalid.count(opn) && !((b & 1) && noByte.count(opn)) && b != 0x58);
        EXPECT_EQ(qel::formats::op::FormOf(uint8_t(b)).valid, want) << std::hex << b;
    }
    // Each invalid byte stops the machine with error 1 showing the byte.
    for (int b = 0; b < 0x80; ++b) {
        if (qel::formats::op::FormOf(uint8_t(b)).valid) continue;
        VmRig r("script 0\nstart:\n push0\n toss\n db " + std::to_string(b) + " 0 0 0\n ret\n");
        ASSERT_FALSE(r.Start()) << b;
        EXPECT_EQ(r.status, 1);
        char want[32];
        std::snprintf(want, sizeof want, "Bad opcode: $%x", b);
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    }
}

TEST(Machine, BadOpcodePositionIsTheBadByte) {
    VmRig r("script 0\nstart:\n push0\n toss\n db 1\n ret\n");
    ASSERT_FALSE(r.Start());
    // Code starts after the header and the one-entry dispatch table: 10.
    EXPECT_EQ(r.m->Position(), 12);
}

// The game exercised end to end: sends, inheritance, properties, clones,
// locals and globals, calls between scripts, recursion and kernel calls.
const char *kGame = R"(
script 2
class Counter 2 Obj
  prop value 0
  method calc counterCalc
  method double counterDouble
end
counterCalc:
  pTos 18        ; value
  lap 1
  add
  aTop 18
  ret
counterDouble:
  pToa 18
  push
  add
  ret

script 1
locals 0
export fact Tally
class Fancy 3 Counter
  prop name "fancy"
  method double fancyDouble
end
object Tally Fancy
  prop name "tally"
  prop value 5
end
; recursive factorial through calle
fact:
  lsp 1
  ldi 1
  le?
  bnt recurse
  ldi 1
  ret
recurse:
  lsp 1
  push1
  lsp 1
  ldi 1
  sub
  push
  calle 1 0 2
  mul
  ret
fancyDouble:
  pushi #double
  push0
  super Counter 4
  push
  ldi 1
  add
  ret

script 0
export triple
string fmt "fact=%d tally=%d clone=%d rest=%d inherit=%d g=%d locals=%d callb=%d"
string buf "................................................................................................"
start:
  link 8
  push1
  pushi 6
  calle 1 0 2
  sat 0
  ; Tally: value 5, calc 3 makes 8, double through super: 8*2+1 = 17
  pushi #calc
  pushi 1
  pushi 3
  pushi #double
  push0
  pushi 2
  pushi 1
  pushi 1
  callk ScriptID 4
  send 10
  sat 1
  ; a clone of Counter with value 40, calc 2 -> 42, then disposed
  pushi 3
  class Counter
  push
  pushi #value
  pushi 40
  callk Clone 6
  sat 7
  pushi #calc
  pushi 1
  pushi 2
  lat 7
  send 6
  sat 2
  push1
  lst 7
  callk DisposeClone 2
  ; &rest: forward 2 of 2 parameters
  push2
  pushi 7
  pushi 8
  call restHost 4
  sat 3
  pushi 2
  lofss Game
  pushi #language
  callk RespondsTo 4
  sat 4
  ldi 11
  sag 3
  +ag 3
  sat 5
  ldi 9
  sal 4
  lag 4
  sat 6
  push1
  pushi 5
  callb 1 2
  sat 7
  pushi 10
  lofss buf
  lofss fmt
  lst 0
  lst 1
  lst 2
  lst 3
  lst 4
  lst 5
  lst 6
  lst 7
  callk Format 20
  push1
  lofss buf
  callk SetQuitStr 2
  ret
restHost:
  push1
  pushi 0
  &rest 1
  call restSum 2
  ret
restSum:
  ; the count is 3: one pushed, two from &rest
  lsp 0
  ldi 100
  mul
  push
  lsp 2
  lap 3
  add
  add
  ret
triple:
  lsp 1
  lsp 1
  lap 1
  add
  add
  ret
)";

const char *kGameResult = "fact=720 tally=17 clone=42 rest=315 inherit=1 g=12 locals=9 callb=15";

TEST(Machine, GameEndToEndInProcess) {
    VmRig r(kGame);
    ASSERT_TRUE(r.Start()) << r.out;
    EXPECT_EQ(r.Quit(), kGameResult);
    EXPECT_EQ(r.m->sp, r.m->pStack);  // balanced
}

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a program of the build with an argument vector in a directory.
RunResult RunIn(const std::string &program, const std::vector<std::string> &args, const std::string &dir) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::string path = std::string(QEL_BIN_DIR) + "/" + program;
    std::vector<std::string> copy = args;
    std::vector<char *> argv = {path.data()};
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    RunResult r;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ), 0);
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

// The same game run by the interpreter program as a player starts it.
TEST(Machine, GameEndToEndThroughQel) {
    VmRig r(kGame);
    for (const char *program : {"qel", "qel-release"}) {
        RunResult q = RunIn(program, {"resource.cfg"}, r.g.path.string());
        EXPECT_EQ(q.status, 0) << program;
        EXPECT_EQ(q.out, kGameResult) << program;
    }
    RunResult q;
    // A run-time error ends the program with status 1 and its text.
    VmRig bad("script 0\nstart:\n push0\n ldi 5\n send 2\n ret\n");
    q = RunIn("qel", {"resource.cfg"}, bad.g.path.string());
    EXPECT_EQ(q.status, 1);
    EXPECT_NE(q.out.find("Not an object: $5"), std::string::npos) << q.out;
}

}  // namespace

namespace {

struct ErrCase {
    const char *name;
    const char *code;  // script 0 code after start:
    const char *want;
};

TEST(Machine, RunTimeErrorsStopWithTheirTexts) {
    const std::vector<ErrCase> cases = {
        {"not an object", " push0\n ldi 5\n send 2\n ret\n", "Not an object: $5"},
        {"selector not found", " pushi 41\n push0\n lofsa Game\n send 4\n ret\n",
         "'double' is not a selector for game."},
        {"selector not found, nameless receiver", " pushi 41\n push0\n class Bare\n send 4\n ret\n",
         "'double' is not a selector for object."},
        {"invalid property", " pushi 3\n lofss Game\n pushi 99\n push0\n callk Clone 6\n ret\n", "Invalid property 99"},
        {"dispatch number equal to the count", " push0\n callb 2 0\n ret\n", "Dispatch number too large: 2"},
        {"dispatch number above the count", " push0\n calle 0 7 0\n ret\n", "Dispatch number too large: 7"},
        {"kernel number too large", " push0\n callk 137 0\n ret\n", "Kernal entry # too large: 137"},
        {"division by zero", " pushi 4\n ldi 0\n div\n ret\n", "Attempt to divide by zero."},
        {"zero modulo", " pushi 4\n ldi 0\n mod\n ret\n", "Zero modulo."},
        {"class not in the table", " class 40\n ret\n", "Can't load class 40"},
        {"stack overflow by recursion", "again:\n push0\n call again 0\n ret\n", "Stack overflow."},
        {"recursion that pushes nothing", "again:\n call again 0\n ret\n", "Stack overflow."},
        {"stack overflow by link", " link 2600\n ret\n", "Stack overflow."},
        {"stack overflow by pushes", "more:\n push0\n jmp more\n", "Stack overflow."},
        {"stack underflow", " toss\n toss\n toss\n ret\n", "Stack overflow."},
        {"clone left when its script goes",
         " pushi 1\n class Counter\n push\n callk Clone 2\n push1\n pushi 2\n callk DisposeScript 2\n ret\n",
         "Clone without script--> 2"},
        {"kernel call not available", " push0\n callk DrawPic 0\n ret\n",
         "Kernel call 8 (DrawPic) is not available in this interpreter."},
    };
    for (const auto &c : cases) {
        VmRig r(std::string("script 2\nclass Counter 2 Obj\n prop value 0\nend\nclass Bare 4 none\nend\n"
                            "script 0\nexport proc\nproc:\n ret\nstart:\n") +
                c.code);
        ASSERT_FALSE(r.Start()) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.out.find(c.want), std::string::npos) << c.name << ": " << r.out;
    }
}

TEST(Machine, KernelSlotsAndReleaseStubs) {
    // Empty slots leave acc alone; DbugStr reaches the mono sink; &rest
    // extends a kernel call's count.
    std::string mono;
    VmRig r(
        "script 0\nstring s \"to the mono\"\nstart:\n ldi 77\n pushi 3\n push1\n push2\n pushi 3\n"
        " callk 36 6\n push0\n callk 86 0\n sag 0\n push1\n lofss s\n callk DbugStr 2\n"
        " push2\n pushi -5\n pushi 9\n call fwd 4\n sag 1\n ret\n"
        "fwd:\n push0\n &rest 1\n callk Abs 0\n ret\n");
    qel::interp::kernel::SetMonoSink(r.state, [&](const std::string &s) { mono += s; });
    ASSERT_TRUE(r.Start()) << r.out;
    EXPECT_EQ(r.mem->Rm().Rd16(r.m->globalVar), 77);
    EXPECT_EQ(mono, "to the mono");
    EXPECT_EQ(r.mem->Rm().Rd16(uint16_t(r.m->globalVar + 2)), 5);  // Abs(-5): the forwarded first argument

    struct Stub {
        const char *name;
        int stub;
    };
    for (Stub s : {Stub{"InspectObj", 3}, Stub{"Profiler", 4}, Stub{"SetDebug", 5}, Stub{"ShowFree", 6},
                   Stub{"ShowSends", 7}, Stub{"StackUsage", 12}}) {
        VmRig rel(std::string("script 0\nstart:\n push0\n callk ") + s.name + " 0\n ret\n", Variant::Release);
        ASSERT_FALSE(rel.Start()) << s.name;
        std::string want = qel::interp::rtl::Sprintf(rel.state.errors.ReadErrMsg(qel::interp::kMsgDebugStub), {s.stub});
        EXPECT_NE(rel.state.process.PanicStr().find(want), std::string::npos) << s.name << ": " << want;
    }
    for (const char *k : {"Record", "PlayBack"}) {
        VmRig rel(std::string("script 0\nstart:\n push0\n callk ") + k + " 0\n ret\n", Variant::Release);
        EXPECT_TRUE(rel.Start()) << k;
    }
    int missing = 0;
    for (uint16_t n = 0; n <= qel::formats::kernel::kMax; ++n)
        missing += !qel::interp::kernel::Available(r.state, Variant::Debug, n);
    EXPECT_GT(missing, 0);
}

TEST(Machine, KernelTableSlotsByConfiguration) {
    // Which numbers have a working call, per configuration, with no input
    // and screen parts attached: the empty slots do nothing in both, the
    // debugger and recording calls exist only as the release stubs, the
    // parts' calls wait for their parts, and the rest (none now) stop with
    // fatal 124.
    // The debugger and recording calls differ: the debugger's own calls in
    // qel, the stubs in qel-release.
    namespace names = qel::formats::kernel;
    const std::set<std::string_view> absent = {};
    const std::set<std::string_view> differing = {"SetDebug",   "InspectObj", "ShowSends", "ShowFree",
                                                  "StackUsage", "Profiler",   "Record",    "PlayBack"};
    qel::interp::SessionState state;  // no parts attached
    for (uint16_t n : {36, 37, 38, 86}) EXPECT_TRUE(names::IsEmptySlot(n)) << n;
    int empty = 0, parts = 0;
    for (uint16_t n = 0; n <= names::kMax; ++n) {
        const std::string_view name = names::kNames[n];
        empty += names::IsEmptySlot(n);
        const bool part = qel::interp::kernel::IsPartKernel(n);
        parts += part;
        for (Variant v : {Variant::Debug, Variant::Release}) {
            bool want = !absent.count(name) && !part;
            EXPECT_EQ(qel::interp::kernel::Available(state, v, n), want)
                << n << " " << name << (v == Variant::Release ? " release" : " debug");
        }
        const bool differs =
            qel::interp::kernel::Table(Variant::Debug)[n] != qel::interp::kernel::Table(Variant::Release)[n];
        EXPECT_EQ(differs, differing.count(name) == 1) << name;
    }
    EXPECT_EQ(empty, 4);
    EXPECT_EQ(parts, 61);
    for (const char *k :
         {"GetEvent", "DrawPic", "Animate", "MenuSelect", "DoBresen", "DeviceInfo", "DoAudio", "DoSync"})
        EXPECT_TRUE(qel::interp::kernel::IsPartKernel(uint16_t(names::Number(k)))) << k;
    EXPECT_FALSE(qel::interp::kernel::Available(state, Variant::Debug, names::kMax + 1));
}

}  // namespace

namespace {

// Every variable operation: 4 kinds x indexed x to-stack x 4 areas, on
// variable 1 with acc 1 (so the indexed ones reach variable 2) and 555
// pushed beforehand. Each procedure reports acc, the stack top and the two
// variables into globals 4-7.
TEST(Machine, VariableOperations) {
    const char *area = "gltp";
    const char *kind = "ls+-";
    std::string src = "script 1\nlocals 300 301 302 303\nexport";
    for (int i = 0; i < 64; ++i) src += " v" + std::to_string(i);
    src += "\n";
    for (int i = 0; i < 64; ++i) {
        int k = i >> 4, idx = (i >> 3) & 1, st = (i >> 2) & 1, a = i & 3;
        std::string op = std::string(1, kind[k]) + (st ? "s" : "a") + area[a] + (idx ? "i" : "");
        std::string ld = std::string("la") + area[a];
        src += "v" + std::to_string(i) +
               ":\n link 4\n ldi 100\n sat 0\n ldi 101\n sat 1\n ldi 102\n sat 2\n"
               " ldi 103\n sat 3\n pushi 555\n ldi 1\n " +
               op + " 1\n sag 7\n ssg 6\n " + ld + " 1\n sag 4\n " + ld + " 2\n sag 5\n ret\n";
    }
    src += "script 0\nstart:\n ret\n";
    VmRig r(src);
    r.Prepare();
    auto &rm = r.mem->Rm();
    for (int i = 0; i < 64; ++i) {
        int k = i >> 4, idx = (i >> 3) & 1, st = (i >> 2) & 1, a = i & 3;
        int base[4] = {200, 300, 100, 10};  // the areas' variable 0 (parameters: 10 is the count's place)
        int var[3] = {base[a], base[a] + 1, base[a] + 2};
        if (a == 3) var[1] = 11, var[2] = 12;
        for (uint16_t g = 0; g < 3; ++g) rm.Wr16(uint16_t(r.m->globalVar + 2 * g), uint16_t(200 + g));
        uint16_t n1 = 0;
        ASSERT_TRUE(r.Try([&] { n1 = r.scripts->ScriptPtr(1); }));
        for (uint16_t l = 0; l < 4; ++l)
            rm.Wr16(uint16_t(r.scripts->Node(n1, qel::interp::script::kNodeLocals) + 2 * l), uint16_t(300 + l));
        // Model.
        int acc = 1, target = idx ? 2 : 1;
        std::vector<int> stack = {103, 555};
        auto pop = [&] {
            int v = stack.back();
            stack.pop_back();
            return v;
        };
        switch (k) {
            case 0:
                if (st)
                    stack.push_back(var[target]);
                else
                    acc = var[target];
                break;
            case 1:
                if (idx) {
                    int v = pop();
                    if (!st) acc = v;
                    var[target] = v;
                } else {
                    var[target] = st ? pop() : acc;
                }
                break;
            default:
                var[target] += k == 2 ? 1 : -1;
                if (st)
                    stack.push_back(var[target]);
                else
                    acc = var[target];
        }
        uint16_t got = r.Call(1, uint16_t(i), {11, 12, 13});
        (void)got;
        std::string name = std::string(1, kind[k]) + (st ? "s" : "a") + area[a] + (idx ? "i" : "");
        EXPECT_EQ(rm.Rd16(uint16_t(r.m->globalVar + 14)), uint16_t(acc)) << name << " acc";
        EXPECT_EQ(rm.Rd16(uint16_t(r.m->globalVar + 12)), uint16_t(stack.back())) << name << " top";
        EXPECT_EQ(rm.Rd16(uint16_t(r.m->globalVar + 8)), uint16_t(var[1])) << name << " var 1";
        EXPECT_EQ(rm.Rd16(uint16_t(r.m->globalVar + 10)), uint16_t(var[2])) << name << " var 2";
    }
}

TEST(Machine, PropertySendsAndLea) {
    // A property sent two arguments takes the first; lea gives addresses.
    VmRig r(
        "script 0\nexport p q\np:\n pushi #language\n push2\n pushi 7\n pushi 8\n lofsa Game\n send 8\n"
        " pushi #language\n push0\n lofsa Game\n send 4\n ret\n"
        "q:\n link 2\n ldi 1\n lea 20 1\n ret\nstart:\n ret\n");
    EXPECT_EQ(r.Call(0, 1), 7);
    r.m->pmsp = r.m->pStack;
    uint16_t t = r.Call(0, 2);
    EXPECT_EQ(t, uint16_t(r.m->pStack + 2 + 2 + 2 * 2));  // temps above the count word; variable 1 + acc 1
}

// A script that disposes itself while it runs: the alert, and the code
// goes on intact; afterwards the script loads and relocates afresh.
TEST(Machine, ScriptDisposedWhileRunning) {
    VmRig r(
        "script 1\nexport p Obj1\nclass One 5 Obj\n prop value 3\nend\nobject Obj1 One\nend\n"
        "p:\n push1\n pushi 1\n callk DisposeScript 2\n lofsa Obj1\n ret\n"
        "script 0\nstart:\n ret\n");
    r.Prepare();
    uint16_t first = r.Call(1, 0);
    std::string said = r.state.console.TakeCaptured();
    EXPECT_NE(said.find("Script 1 was removed while it was running."), std::string::npos) << said;
    EXPECT_EQ(r.scripts->FindScript(1), 0);
    EXPECT_FALSE(r.scripts->IsObject(first));
    uint16_t second = r.Call(1, 0);
    uint16_t node = 0;
    ASSERT_TRUE(r.Try([&] { node = r.scripts->ScriptPtr(1); }));
    uint16_t obj = r.scripts->GetDispatchAddr(1, 1);
    EXPECT_TRUE(r.scripts->IsObject(obj));
    EXPECT_EQ(r.scripts->GetProperty(obj, 32), 3);
    (void)second;
}

}  // namespace

namespace {

// The production chain's own output: the kit and a small game compiled
// into script and heap resources, run by qel.
TEST(Machine, CompiledGameRunsOnQel) {
    GameDir g;
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(QEL_SOURCE_DIR) / "kit"))
        if (e.is_regular_file()) std::filesystem::copy_file(e.path(), g.path / e.path().filename());
    g.Write("main.sc",
            "(script# 0)\n(public theGame 0)\n(extern Report 1 0)\n(global\n\tquitNow 3\n\tlastGlobal 99\n)\n"
            "(instance theGame of Game\n\t(method (play)\n\t\t(Report 7)\n\t)\n)\n");
    g.Write("rm1.sc",
            "(script# 1)\n(public Report 0)\n(local [buf 40])\n"
            "(procedure (Fact n)\n\t(return (if (<= n 1) 1 else (* n (Fact (- n 1)))))\n)\n"
            "(procedure (Report n)\n\t(Format @buf {fact %d = %d} n (Fact n))\n\t(SetQuitStr @buf)\n)\n");
    RunResult c = RunIn("PLAVEN", {"-H", "-O", "base", "main", "rm1"}, g.path.string());
    ASSERT_EQ(c.status, 0) << c.out;
    RunResult q = RunIn("qel", {"resource.cfg"}, g.path.string());
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out, "fact 7 = 5040");
}

}  // namespace

namespace {

// The timer's safe point: around each kernel call and every 512
// instructions of a loop without kernel calls.
TEST(Machine, SafePoints) {
    VmRig r(
        "script 0\nexport spin\nspin:\n link 1\n ldi 0\n sat 0\nloop:\n +at 0\n push\n ldi 1000\n lt?\n bt loop\n"
        " push1\n pushi -3\n callk Abs 2\n ret\nstart:\n ret\n");
    int calls = 0;
    r.m->safePoint = [&] { ++calls; };
    EXPECT_EQ(r.Call(0, 1), 3);
    uint64_t n = r.m->instructions;
    EXPECT_EQ(uint64_t(calls), n / 512 + 2) << n;
}

// On the real clock, a script doing nothing but kernel calls still gets
// its ticks as they fall due: whenever it stops, the clock owes it at most
// the one interrupt of the last millisecond, however slow its calls are
// (64 skipped safe points around 2 ms calls would hold back several).
TEST(Machine, KernelCallLoopGetsItsTicksOnTheRealClock) {
    const std::string src =
        "script 0\nexport spin\nspin:\n link 1\n ldi 0\n sat 0\nloop:\n push1\n pushi -3\n callk Abs 2\n"
        " +at 0\n push\n ldi 10\n lt?\n bt loop\n lat 0\n ret\nstart:\n ret\n";
    static qel::interp::vm::KernelTable slow = qel::interp::kernel::Table(qel::interp::Variant::Debug);
    slow[61] = [](qel::interp::vm::Machine &m, const qel::interp::vm::ArgBlock &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m.acc = 3;
    };
    for (bool slowCalls : {false, true}) {
        VmRig r(src);
        if (slowCalls) r.m->kernels = &slow;
        qel::timer::TimerChip chip;
        chip.SetTimerInt();
        qel::timer::RealTimeSource clock;
        qel::timer::Pump pump(chip, clock);
        r.m->safePoint = [&] { pump.Service(); };
        r.m->safePointGate = clock.Heartbeat();
        const auto start = std::chrono::steady_clock::now();
        // A round that still owes more than one interrupt when it returns
        // was served late (a slow round lasts three ticks, so without the
        // heartbeat every slow round is late). A busy machine can hold the
        // process back for a tick now and then, so a few late rounds are
        // allowed.
        uint32_t rounds = 0, late = 0;
        while (chip.sysTicks() < 24 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            EXPECT_EQ(r.Call(0, 1), 10);
            const uint32_t owed = clock.Due(qel::timer::kDivisorNormal);
            ++rounds;
            if (owed > 1) ++late;
            for (uint32_t n = owed; n != 0; --n) chip.Interrupt();
        }
        EXPECT_GE(chip.sysTicks(), 24u) << slowCalls;
        EXPECT_LE(late * 4, rounds) << slowCalls << ": " << late << " of " << rounds << " rounds late";
        chip.ResetTimerInt();
    }
}

// With a gate the safe points around kernel calls call only when the gate
// moved since the last call; the instruction countdown always calls.
TEST(Machine, GatedSafePoints) {
    const std::string src =
        "script 0\nexport spin\nspin:\n link 1\n ldi 0\n sat 0\nloop:\n push1\n pushi -3\n callk Abs 2\n"
        " +at 0\n push\n ldi 1000\n lt?\n bt loop\n lat 0\n ret\nstart:\n ret\n";
    for (bool moving : {false, true}) {
        VmRig r(src);
        std::atomic<uint32_t> gate{7};
        uint64_t calls = 0;
        r.m->safePoint = [&] {
            ++calls;
            if (moving) gate.fetch_add(1);
        };
        r.m->safePointGate = &gate;
        EXPECT_EQ(r.Call(0, 1), 1000) << moving;
        // Standing still, only the first kernel call's point calls.
        const uint64_t countdown = r.m->instructions / 512;
        EXPECT_EQ(calls, countdown + (moving ? 2000 : 1)) << moving;
    }
}

}  // namespace

namespace {

TEST(ScriptAssembler, ToolAndErrors) {
    GameDir g;
    EXPECT_EQ(RunIn("qel-sasm", {"-h"}, g.path.string()).status, 0);
    EXPECT_EQ(RunIn("qel-sasm", {}, g.path.string()).status, 1);
    EXPECT_EQ(RunIn("qel-sasm", {"missing.s", "."}, g.path.string()).status, 1);
    g.Write("game.s", std::string(kPrelude) + "script 0\nstart:\n ret\n");
    EXPECT_EQ(RunIn("qel-sasm", {"game.s", "."}, g.path.string()).status, 0);
    for (const char *f : {"0.scr", "0.hep", "994.voc", "996.voc", "997.voc"})
        EXPECT_TRUE(std::filesystem::exists(g.path / f)) << f;
    struct Case {
        const char *src, *want;
    } cases[] = {
        {"script 0\nstart:\n frob 1\n", "line 3: unknown instruction frob"},
        {"script 0\n jmp nowhere\n", "line 2: unknown label nowhere"},
        {"script 0\nobject X NoSuchClass\nend\n", "line 2: unknown class NoSuchClass"},
        {"ldi 1\n", "line 1: 'ldi' outside a script"},
        {"script 0\n ldi.b 300\n", "line 2: operand out of byte range: 300"},
        {"script 0\n callk NoSuchCall 0\n", "line 2: unknown kernel call NoSuchCall"},
    };
    for (const auto &c : cases) {
        qel::scriptasm::Files files;
        std::string error;
        EXPECT_FALSE(qel::scriptasm::Assemble(c.src, files, error)) << c.src;
        EXPECT_EQ(error, c.want);
    }
}

}  // namespace

namespace {

// Format with its format and a %s argument taken from a text resource.
TEST(Machine, FormatFromTextResources) {
    VmRig r(
        "script 0\nexport f\nstring buf \"................................\"\n"
        "f:\n pushi 6\n lofss buf\n pushi 100\n pushi 0\n pushi 42\n pushi 100\n pushi 1\n callk Format 12\n"
        " push1\n lofss buf\n callk SetQuitStr 2\n ret\nstart:\n ret\n");
    r.g.Write("100.tex", std::string("\x83\x00", 2) + std::string("n=%d s=%s\0second\0", 17));
    r.res->InitPatches();  // the new file
    r.Call(0, 1);
    EXPECT_EQ(r.Quit(), "n=42 s=second");
}

// The other string calls take a text below 1000 the same way: a literal
// text in a call is compiled as its script's text resource and index.
TEST(Machine, StringCallsTakeTextResourceStrings) {
    VmRig r(
        "script 0\nexport f\nstring near \"near text\"\n"
        "f:\n push2\n pushi 100\n pushi 1\n callk DbugStr 4\n"
        " push2\n pushi 100\n push0\n callk SetQuitStr 4\n"
        " push1\n lofss near\n callk DbugStr 2\n"
        " push2\n pushi 100\n push1\n callk StrLen 4\n ret\nstart:\n ret\n");
    r.g.Write("100.tex", std::string("\x83\x00", 2) + std::string("far quit\0second\0", 16));
    r.res->InitPatches();
    std::string mono;
    qel::interp::kernel::SetMonoSink(r.state, [&](const std::string &s) { mono += s + "|"; });
    EXPECT_EQ(r.Call(0, 1), 6);  // StrLen of "second"
    EXPECT_EQ(mono, "second|near text|");
    EXPECT_EQ(r.Quit(), "far quit");
}

}  // namespace
