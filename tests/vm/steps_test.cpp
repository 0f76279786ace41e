// The machine's decoded steps against its instruction-by-instruction path
// (the one the trace hook selects): the same results, flags, stack words
// and errors for every fused form; the trace hook called for every
// instruction and switched on and off while code runs; and the decoded
// form dropped when a script's code changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/vm_rig.h"
#include "formats/restypes.h"

using namespace qel::interp::script;

namespace {

// What one export left behind.
struct Outcome {
    bool ok = true;
    uint16_t acc = 0, prev = 0;
    uint16_t pos = 0, sp = 0;  // where an error stopped it
    std::string out;           // the error text when it ended the program
    std::string stack;         // the whole machine stack afterwards
    uint64_t instructions = 0;
};

// A case: export `index` of script `script`, named for the messages.
struct Case {
    uint16_t script, index;
    std::string name;
};

// Runs the cases in turn; traced: through the trace hook.
std::vector<Outcome> RunAll(const std::string &source, const std::vector<Case> &cases, bool traced,
                            uint64_t *hookCalls = nullptr) {
    VmRig r(source);
    r.Prepare();
    r.m->object = r.mem->NeedPtr(64);  // self: what the property forms reach
    r.mem->ClearPtr(r.m->object);
    uint64_t calls = 0;
    if (traced) r.m->traceHook = [&] { ++calls; };
    std::vector<Outcome> all;
    for (const Case &c : cases) {
        Outcome o;
        const uint64_t before = r.m->instructions;
        o.ok = r.Try([&] { o.acc = r.m->CallExport(c.script, c.index); });
        if (!o.ok) {
            o.out = r.out;
            o.pos = r.m->Position();
            o.sp = r.m->sp;
        }
        o.prev = r.m->prev;
        o.instructions = r.m->instructions - before;
        auto ds = r.mem->Rm().Ds();
        o.stack.assign(ds.begin() + r.m->pStack, ds.begin() + r.m->pStackEnd);
        all.push_back(o);
    }
    if (hookCalls) *hookCalls = calls;
    return all;
}

void ExpectSame(const std::string &source, const std::vector<Case> &cases) {
    uint64_t hooked = 0;
    const auto fast = RunAll(source, cases, false);
    const auto bytes = RunAll(source, cases, true, &hooked);
    ASSERT_EQ(fast.size(), bytes.size());
    uint64_t total = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Outcome &f = fast[i], &b = bytes[i];
        const std::string &name = cases[i].name;
        EXPECT_EQ(f.ok, b.ok) << name;
        EXPECT_EQ(f.acc, b.acc) << name;
        EXPECT_EQ(f.prev, b.prev) << name;
        EXPECT_EQ(f.out, b.out) << name;
        EXPECT_EQ(f.pos, b.pos) << name;
        EXPECT_EQ(f.sp, b.sp) << name;
        EXPECT_EQ(f.instructions, b.instructions) << name;
        EXPECT_TRUE(f.stack == b.stack) << name << ": the stack words differ";
        EXPECT_TRUE(f.ok || !f.out.empty()) << name;
        total += b.instructions;
    }
    // The hook sees each instruction once (a failing one too).
    EXPECT_GE(hooked, total);
}

// Every two-operand operation and comparison in every form the steps fuse
// (popped, variable and constant, acc and variable, acc and constant,
// each after other work; alone, stored, with bt and bnt, and followed by a
// second operation), over values that reach the edges:
// negative operands, a zero divisor, -32768 / -1, large shift counts.
TEST(Steps, FusedFormsMatchTheInstructions) {
    const std::vector<std::string> ops = {"add", "sub", "mul", "div", "mod", "shr", "shl",  "xor",  "and",  "or",
                                          "eq?", "ne?", "gt?", "ge?", "lt?", "le?", "ugt?", "uge?", "ult?", "ule?"};
    const std::vector<std::pair<int, int>> values = {{-7, 3},      {7, -3}, {5, 0},         {-32768, -1},
                                                     {0x7FFF, 17}, {3, 3},  {-32768, 1009}, {-1, -32768}};
    // The operand forms, left in temp 0 and right in temp 1 (K: the right
    // value as a constant).
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"popped", " lst 0\n lat 1\n"},
        {"variable and constant", " lst 0\n ldi K\n"},
        {"acc and variable", " lat 0\n push\n lat 1\n"},
        {"acc and constant", " lat 0\n push\n ldi K\n"},
        {"constant byte form", " lat 0\n push\n ldi.b K\n"},
        {"property and variable", " lat 0\n aTop 40\n pTos 40\n lat 1\n"},
        {"property and constant", " lat 0\n aTop 40\n pTos 40\n ldi K\n"},
        {"a constant pushed, then variable and constant", " push1\n lst 0\n ldi K\n"},
        {"acc and a constant pushed, then variable and constant", " lat 0\n push\n push1\n lst 0\n ldi K\n"},
        {"a product of a variable and a constant, then acc and variable", " lst 0\n ldi 7\n mul\n push\n lat 1\n"},
    };
    const std::vector<std::pair<std::string, std::string>> tails = {
        {"alone", " ret\n"},
        {"stored", " sal 2\n lal 2\n ret\n"},
        {"stored in a property", " aTop 42\n pToa 42\n ret\n"},
        {"bt", " bt yesN\n ret\nyesN:\n ldi 77\n ret\n"},
        {"bnt", " bnt yesN\n ret\nyesN:\n ldi 77\n ret\n"},
        {"then a variable added", " push\n lat 1\n add\n ret\n"},
    };
    // One script for each operation.
    std::string source;
    std::vector<Case> cases;
    for (size_t k = 0; k < ops.size(); ++k) {
        const std::string &o = ops[k];
        const uint16_t script = uint16_t(k + 1);
        std::string exports = "export", code;
        uint16_t index = 0;
        for (const auto &[l, r] : values)
            for (const auto &[formName, form] : forms) {
                if (formName == "constant byte form" && (r < -128 || r > 127)) continue;
                for (const auto &[tailName, tail] : tails) {
                    const std::string label = "c" + std::to_string(index);
                    cases.push_back(
                        {script, index++,
                         o + " " + std::to_string(l) + "," + std::to_string(r) + " " + formName + " " + tailName});
                    exports += " " + label;
                    std::string f = form, t = tail;
                    for (size_t p; (p = f.find('K')) != std::string::npos;) f.replace(p, 1, std::to_string(r));
                    for (size_t p; (p = t.find('N')) != std::string::npos;) t.replace(p, 1, label);
                    code += label + ":\n link 2\n ldi " + std::to_string(l) + "\n sat 0\n ldi " + std::to_string(r) +
                            "\n sat 1\n" + f + " " + o + "\n" + t;
                }
            }
        source += "script " + std::to_string(script) + "\nlocals 0 0 0 0\n" + exports + "\n" + code;
    }
    ExpectSame(source + "script 0\nstart:\n ret\n", cases);
}

// Control flow the decoding follows: loops whose test is reached by a jmp
// (the test is copied to the loop's end), jumps to jumps, a branch into
// the middle of an instruction, calls and returns inside loops, code run
// off the end, stack errors at a fused step, sends to a constant receiver.
TEST(Steps, ControlFlowMatchesTheInstructions) {
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"for loop",
         " link 2\n ldi 0\n sat 0\n sat 1\ntop:\n lst 1\n ldi 100\n lt?\n bnt done\n lst 0\n ldi 7\n mul\n push\n"
         " lat 1\n add\n push\n ldi 1009\n mod\n sat 0\n +at 1\n jmp top\ndone:\n lat 0\n ret\n"},
        {"nested loops",
         " link 3\n ldi 0\n sat 0\n sat 1\nouter:\n lst 1\n ldi 5\n lt?\n bnt out\n ldi 0\n sat 2\ninner:\n lst 2\n"
         " ldi 6\n le?\n bnt next\n +at 0\n +at 2\n jmp inner\nnext:\n +at 1\n jmp outer\nout:\n lat 0\n ret\n"},
        {"while with bt at the end",
         " link 1\n ldi 10\n sat 0\nagain:\n -at 0\n push\n ldi 0\n gt?\n bt again\n lat 0\n ret\n"},
        {"jump to a jump", " ldi 1\n jmp a\nb:\n ldi 3\n ret\na:\n jmp b\n"},
        {"branch into an instruction", " ldi 0\n bnt inside\n db 0x34 0x35 0x00\ninside:\n ret\n"},
        {"calls in a loop",
         " link 1\n ldi 0\n sat 0\nl:\n push1\n lst 0\n call twice 2\n lst 0\n ldi 20\n lt?\n bt l2\n lat 0\n ret\n"
         "l2:\n +at 0\n jmp l\ntwice:\n lap 1\n push\n add\n ret\n"},
        {"run off the end", " ldi 1\n jmp end\nend:\n"},
        {"branch past the end", " ldi 0\n bnt 0x7000\n ret\n"},
        {"pushes until the stack ends", "more:\n lst 0\n ldi 3\n add\n push\n jmp more\n"},
        {"pops below the stack", " lst 0\n ldi 1\n add\n toss\n toss\n toss\n ret\n"},
        {"division by a variable zero", " link 2\n ldi 0\n sat 1\n ldi 9\n push\n lat 1\n div\n ret\n"},
        {"pushes of constants", " push1\n pushi 300\n push2\n add\n add\n push0\n push1\n sub\n ret\n"},
        {"three pushes until the stack ends", "more:\n push1\n push2\n pushi 9\n jmp more\n"},
        {"two pushes until the stack ends", " push0\nmore:\n push1\n lofss thing\n jmp more\n"},
        {"acc and constants pushed", " ldi 5\n push\n push2\n push\n pushi 7\n push0\n add\n add\n add\n add\n ret\n"},
        {"acc and constants until the stack ends", " ldi 3\nmore:\n push\n push1\n pushi 500\n jmp more\n"},
        {"acc and a constant until the stack ends", " ldi 3\nmore:\n push\n push1\n jmp more\n"},
        {"a constant and a sum until the stack ends", "more:\n push2\n lsp 0\n ldi 1\n add\n jmp more\n"},
        {"a sum after a constant until the stack ends", "more:\n push2\n lsp 0\n ldi 1\n add\n push\n jmp more\n"},
        {"sends to a constant receiver",
         " pushi #x\n push1\n pushi 4\n lofsa thing\n send 6\n pushi #x\n push0\n lofsa thing\n send 4\n push\n"
         " pushi #calc\n push1\n pushi 6\n lofsa thing\n send 6\n add\n ret\n"},
        {"a send to a constant that is no object", " pushi #x\n push0\n lofsa hello\n send 4\n ret\n"},
        {"a selector the receiver lacks", " pushi #count\n push0\n lofsa thing\n send 4\n ret\n"},
        {"a loop's increment of another variable than its test's",
         " link 2\n ldi 0\n sat 0\n sat 1\ntop:\n lst 0\n ldi 10\n lt?\n bnt done\n +at 0\n +at 1\n jmp top\n"
         "done:\n lat 1\n ret\n"},
    };
    std::string exports = "export", code;
    std::vector<Case> cases;
    for (const auto &[name, body] : programs) {
        const std::string label = "p" + std::to_string(cases.size());
        cases.push_back({1, uint16_t(cases.size()), name});
        exports += " " + label;
        code += label + ":\n" + body;
    }
    ExpectSame("script 1\n" + exports +
                   "\nclass Thing 2 Obj\n prop x 5\n method calc thingCalc\nend\nobject thing Thing\nend\n"
                   "string hello \"hello\"\n" +
                   code + "thingCalc:\n lap 1\n push\n pToa 20\n mul\n ret\nscript 0\nstart:\n ret\n",
               cases);
}

// A loop's increment fused with its test, for every comparison, from
// starting values that leave at once, run a few rounds, or run until the
// word wraps; and a loop whose body pushes until the test's push finds no
// room (on a stack of its own: the error at the test, the increment done).
TEST(Steps, IncrementedLoopTestsMatchTheInstructions) {
    const std::vector<std::string> ops = {"eq?", "ne?", "gt?", "ge?", "lt?", "le?", "ugt?", "uge?", "ult?", "ule?"};
    const std::vector<std::pair<int, int>> bounds = {{-3, 4}, {4, 4}, {32765, -32766}, {-2, 1}};
    std::string exports = "export", code;
    std::vector<Case> cases;
    for (const std::string &o : ops)
        for (const auto &[from, to] : bounds) {
            const std::string label = "p" + std::to_string(cases.size());
            cases.push_back(
                {1, uint16_t(cases.size()), o + " from " + std::to_string(from) + " to " + std::to_string(to)});
            exports += " " + label;
            code += label + ":\n link 2\n ldi " + std::to_string(from) + "\n sat 0\n ldi 0\n sat 1\n" + label +
                    "t:\n lst 0\n ldi " + std::to_string(to) + "\n " + o + "\n bnt " + label +
                    "d\n +at 1\n +at 0\n jmp " + label + "t\n" + label + "d:\n lat 1\n ret\n";
        }
    ExpectSame("script 1\n" + exports + "\n" + code + "script 0\nstart:\n ret\n", cases);
    ExpectSame(
        "script 1\nexport p0\np0:\n link 1\n ldi 0\n sat 0\ntop:\n lst 0\n ldi 30000\n lt?\n bnt done\n push\n"
        " +at 0\n jmp top\ndone:\n ret\nscript 0\nstart:\n ret\n",
        {{1, 0, "pushes until the test's push finds no room"}});
}

// Fused steps of several pushes, each on a stack of its own that runs out
// at each of their pushes in turn (none, one or two words pushed first).
TEST(Steps, StackEndsInsideFusedPushes) {
    const std::vector<std::pair<std::string, std::string>> loops = {
        {"acc, a constant, then a variable and a constant", "more:\n push\n push1\n lsp 0\n ldi 1\n add\n jmp more\n"},
        {"a constant, then a variable and a constant", "more:\n push2\n lsp 0\n ldi 1\n add\n push\n jmp more\n"},
        {"three constants", "more:\n push1\n push2\n pushi 9\n jmp more\n"},
    };
    const std::vector<std::string> firsts = {"", " push0\n", " push0\n push0\n"};
    for (const auto &[name, loop] : loops)
        for (size_t k = 0; k < firsts.size(); ++k)
            ExpectSame("script 1\nexport p0\np0:\n ldi 3\n" + firsts[k] + loop + "script 0\nstart:\n ret\n",
                       {{1, 0, name + " after " + std::to_string(k) + " words"}});
}

// A send that ran once keeps what it found at its place in the code; the
// next run of the same send sees every change to the words the lookup
// reads: the receiver's super, its method dictionary, its size, its
// class's method dictionary, and another receiver in acc.
TEST(Steps, SendsSeeRewrittenObjects) {
    // Each program sends calc (or x) to its own instance three times in a
    // loop (sum = sum * 16 + result), rewriting a word after the first
    // send and perhaps putting it back at the end; '@' stands for the
    // program's label.
    struct Program {
        std::string name, send, rewrite, after;
    };
    const std::vector<Program> programs = {
        {"the super changed", " pushi #calc\n push1\n pushi 6\n lofsa a0\n send 6\n",
         " pushi #setSuper\n push1\n class Other\n push\n lofsa a0\n send 6\n", ""},
        {"the method dictionary changed", " pushi #calc\n push1\n pushi 6\n lofsa a1\n send 6\n",
         " pushi #dictOf\n push0\n class Other\n send 4\n sat 2\n pushi #setMethods\n push1\n lst 2\n lofsa a1\n"
         " send 6\n",
         ""},
        {"the size changed under a property", " pushi #x\n push0\n lofsa a2\n send 4\n",
         " pushi #setSize\n push1\n push2\n lofsa a2\n send 6\n", ""},
        {"the class's method dictionary changed", " pushi #calc\n push1\n pushi 6\n lofsa a3\n send 6\n",
         " pushi #dictOf\n push0\n class Thing\n send 4\n sag 5\n pushi #dictOf\n push0\n class Other\n send 4\n"
         " sat 2\n pushi #setMethods\n push1\n lst 2\n class Thing\n send 6\n",
         " pushi #setMethods\n push1\n lsg 5\n class Thing\n send 6\n"},
        {"receivers in turn",
         " pushi #calc\n push1\n pushi 6\n lat 0\n push\n ldi 1\n and\n bnt @b\n lofsa a4\n jmp @go\n@b:\n"
         " lofsa b0\n@go:\n send 6\n",
         "", ""},
    };
    std::string exports = "export", code;
    std::vector<Case> cases;
    for (const Program &p : programs) {
        const std::string label = "p" + std::to_string(cases.size());
        cases.push_back({1, uint16_t(cases.size()), p.name});
        exports += " " + label;
        std::string body = label + ":\n link 3\n ldi 0\n sat 0\n sat 1\n@top:\n lst 0\n ldi 3\n lt?\n bnt @done\n" +
                           p.send + " push\n lst 1\n ldi 16\n mul\n add\n sat 1\n lst 0\n ldi 0\n eq?\n bnt @next\n" +
                           p.rewrite + "@next:\n +at 0\n jmp @top\n@done:\n" + p.after + " lat 1\n ret\n";
        for (size_t at; (at = body.find('@')) != std::string::npos;) body.replace(at, 1, label);
        code += body;
    }
    const std::string classes =
        "selector setSuper 50\nselector setMethods 51\nselector setSize 52\nselector dictOf 53\n"
        "class Thing 2 Obj\n prop x 5\n method calc thingCalc\n method setSuper setSuper\n"
        " method setMethods setMethods\n method setSize setSize\n method dictOf dictOf\nend\n"
        "class Other 3 Obj\n prop y 7\n prop x 9\n method calc otherCalc\n method dictOf dictOf\n"
        " method setMethods setMethods\nend\n"
        "object a0 Thing\nend\nobject a1 Thing\nend\nobject a2 Thing\nend\nobject a3 Thing\nend\n"
        "object a4 Thing\nend\nobject b0 Other\nend\n";
    const std::string methods =
        "thingCalc:\n lap 1\n push\n pToa 20\n mul\n ret\notherCalc:\n lap 1\n push\n ldi 100\n add\n ret\n"
        "setSuper:\n lap 1\n aTop 12\n ret\nsetMethods:\n lap 1\n aTop 6\n ret\nsetSize:\n lap 1\n aTop 2\n ret\n"
        "dictOf:\n pToa 6\n ret\n";
    ExpectSame("script 1\n" + exports + "\n" + classes + code + methods + "script 0\nstart:\n ret\n", cases);
}

const char *kFib =
    "script 1\nexport fibTop\nfibTop:\n push1\n pushi 15\n call fib 2\n ret\n"
    "fib:\n lsp 1\n ldi 2\n lt?\n bnt frec\n lap 1\n ret\nfrec:\n push1\n lsp 1\n ldi 1\n sub\n push\n"
    " call fib 2\n push\n push1\n lsp 1\n ldi 2\n sub\n push\n call fib 2\n add\n ret\n"
    "script 0\nstart:\n ret\n";

// The hook set and cleared at safe points while frames of both kinds run:
// the result and the instruction count stay those of an untouched run.
TEST(Steps, TraceHookSwitchedWhileRunning) {
    uint64_t plain = 0;
    {
        VmRig r(kFib);
        EXPECT_EQ(r.Call(1, 0), 610);
        plain = r.m->instructions;
    }
    VmRig r(kFib);
    int services = 0;
    uint64_t traced = 0;
    r.m->safePoint = [&] {
        if (++services % 2)
            r.m->traceHook = [&] { ++traced; };
        else
            r.m->traceHook = nullptr;
    };
    EXPECT_EQ(r.Call(1, 0), 610);
    EXPECT_EQ(r.m->instructions, plain);
    EXPECT_GT(services, 4);
    EXPECT_GT(traced, 0u);
    EXPECT_LT(traced, plain);
}

// Hunk blocks disposed at safe points while procedure frames of the
// decoded loop are open: each return then looks the code up again (a
// handle may hold other bytes) and, finding it as it was, goes on where a
// return to unchanged code goes. The result, the instruction count and
// the depth stay those of an untouched run.
TEST(Steps, HunkDisposedAtSafePointsWhileFramesRun) {
    uint64_t plain = 0;
    int depth = 0;
    {
        VmRig r(kFib);
        EXPECT_EQ(r.Call(1, 0), 610);
        plain = r.m->instructions;
        depth = r.m->DeepestDepth();
    }
    VmRig r(kFib);
    int services = 0;
    const uint64_t before = r.mem->Disposals();
    r.m->safePoint = [&] {
        ++services;
        r.mem->DisposeHandle(r.mem->NeedHandle(16));
    };
    EXPECT_EQ(r.Call(1, 0), 610);
    EXPECT_EQ(r.m->instructions, plain);
    EXPECT_EQ(r.m->DeepestDepth(), depth);
    EXPECT_EQ(r.m->Depth(), 0);
    EXPECT_GT(services, 4);
    EXPECT_GE(r.mem->Disposals(), before + uint64_t(services));
}

// A script disposed and loaded again while its decoded form exists runs
// its new code: after its resource was dropped and the file replaced, and
// after its bytes were changed in place and reported through CodeChanged.
TEST(Steps, ReloadedScriptRunsItsNewCode) {
    auto game = [](int k, int n) {
        return "script 1\nexport value\nvalue:\n link 1\n ldi 0\n sat 0\nl:\n lst 0\n ldi " + std::to_string(n) +
               "\n lt?\n bnt d\n +at 0\n jmp l\nd:\n lat 0\n push\n ldi " + std::to_string(k) +
               "\n add\n ret\nscript 0\nstart:\n ret\n";
    };
    VmRig r(game(1000, 10));
    EXPECT_EQ(r.Call(1, 0), 1010);
    EXPECT_EQ(r.Call(1, 0), 1010);

    // Disposed, its resource dropped, and a new file with longer code.
    {
        qel::scriptasm::Files files;
        std::string error;
        ASSERT_TRUE(qel::scriptasm::Assemble(kPrelude + game(2000, 300), files, error)) << error;
        ASSERT_TRUE(r.Try([&] {
            r.scripts->DisposeScript(1);
            r.res->ResUnLoad(qel::formats::RES_SCRIPT, 1);
            r.res->ResUnLoad(qel::formats::RES_HEAP, 1);
        })) << r.out;
        ASSERT_TRUE(qel::scriptasm::WriteFiles(files, r.g.Dir(), error)) << error;
    }
    EXPECT_EQ(r.Call(1, 0), 2300);

    // The constant of the add changed in the loaded bytes: ldi 2000 is the
    // word form, its operand the two bytes after the byte 0x34.
    uint16_t handle = r.scripts->Node(r.scripts->FindScript(1), kNodeHandle);
    auto code = r.scripts->Code(handle);
    size_t at = 0;
    for (size_t i = 0; i + 2 < code.size(); ++i)
        if (code[i] == 0x34 && code[i + 1] == 0xD0 && code[i + 2] == 0x07) at = i;
    ASSERT_NE(at, 0u);
    code[at + 1] = 0xB8;  // 3000
    code[at + 2] = 0x0B;
    r.scripts->CodeChanged(handle);
    EXPECT_EQ(r.Call(1, 0), 3300);
}

}  // namespace
