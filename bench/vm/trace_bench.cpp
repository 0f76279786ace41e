// The machine with the debugger's trace hook set and nothing to stop at
// (a kernel breakpoint on a call the loop never makes), against the same
// loop without the hook: the price of tracing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "debugger/debugger.h"
#include "kernel/kernel.h"
#include "lifecycle/state.h"
#include "scriptasm/scriptasm.h"

namespace {

// Export 0 of script 1 adds 3 * i % 7 for i from 0 to 9,999, in 14 instructions a round and
// without kernel calls or sends, so the cost of a hook is not hidden behind other work. The
// largest product is 29,997 and the final sum 29,999, both within a signed 16-bit word. Script 0
// does nothing but is needed, as the rig takes the global variables from it.
const char *kSource = R"(
selector name 20
selector language 84
script 1
export arith
class C0 0 none
  prop name "C0"
  prop language 0
end
arith:
  link 2
  ldi 0
  sat 0
  sat 1
aloop:
  lst 1
  lat 0
  pushi 3
  mul
  push
  ldi 7
  mod
  add
  sat 1
  +at 0
  push
  ldi 10000
  lt?
  bt aloop
  lat 1
  ret
script 0
start:
  ret
)";

// Windows nowhere, no keys.
class NoScreen final : public qel::interp::debugger::DebugScreen {
public:
    int Open(const std::string &, const std::string &, qel::interp::debugger::Place) override { return 0; }
    void Close(int) override {}
    int ReadKey() override { return qel::interp::debugger::kNoInput; }
};

// Builds a whole machine around the assembled source. Each object refers to those made before it,
// and members are destroyed in reverse order, so the machine goes first and the session state
// last. The destructor's body runs before that and deletes the script directory.
struct Rig {
    qel::interp::SessionState state;
    qel::interp::SessionState::Active active{state};
    std::string dir;
    qel::interp::Config cfg;
    std::unique_ptr<qel::interp::memory::Memory> mem;
    std::unique_ptr<qel::interp::ResourceManager> res;
    std::unique_ptr<qel::interp::script::Scripts> scripts;
    std::unique_ptr<qel::interp::vm::Machine> m;
    Rig() {
        char t[] = "/tmp/qel_tracebench_XXXXXX";
        dir = mkdtemp(t);
        qel::scriptasm::Files files;
        std::string error;
        // WriteFiles runs only if the source assembled. Either failure aborts, as without the
        // scripts there is nothing to time.
        if (!qel::scriptasm::Assemble(kSource, files, error) || !qel::scriptasm::WriteFiles(files, dir, error))
            std::abort();
        qel::interp::memory::MemoryConfig mc;
        mem = std::make_unique<qel::interp::memory::Memory>(mc);
        mem->InitMem(0xFFFF);
        // The patch directory is where the assembled scripts were just written, which is how the
        // resource manager finds them without a volume. The configuration has to be complete
        // before the manager is made from it.
        qel::interp::ParseConfigText("minhunk = 1k\npatchdir = " + dir + "\n", "resource.cfg", cfg);
        res = std::make_unique<qel::interp::ResourceManager>(*mem, cfg);
        res->InitPatches();
        scripts = std::make_unique<qel::interp::script::Scripts>(*mem, *res);
        m = std::make_unique<qel::interp::vm::Machine>(*scripts);
        m->kernels = &qel::interp::kernel::Table(qel::interp::Variant::Debug);
        scripts->InitScripts();
        scripts->LoadClassTbl();
        m->InitStack();
        // All three stack pointers start at the bottom of the stack that InitStack has just made,
        // so this must follow it.
        m->sp = m->pmsp = m->pStack;
        m->globalVar = scripts->Node(scripts->ScriptPtr(0), qel::interp::script::kNodeLocals);
    }
    ~Rig() { std::filesystem::remove_all(dir); }
};

// A tracer that asks what the debugger asks when nothing matches: the
// instruction byte and a compare.
class Idle final : public qel::interp::vm::Tracer {
public:
    void BeforeInstruction(qel::interp::vm::Machine &m) override {
        const auto code = m.scripts.Code(m.scriptHandle);
        // The count gives the comparison a visible result, so the compiler cannot drop it.
        seen += code[m.Position()] == 0x42 ? 1 : 0;
    }
    uint64_t seen = 0;
};

void Run(benchmark::State &state, bool hooked, bool debugger) {
    Rig rig;
    NoScreen screen;
    qel::interp::debugger::Debugger d(*rig.m, screen);
    Idle idle;
    // The cast gives both arms of the choice the common type Tracer. Debugger and idle tracer are
    // constructed in all three benchmarks, so these differ only in what the machine's tracer
    // pointer holds.
    if (hooked) rig.m->tracer = debugger ? static_cast<qel::interp::vm::Tracer *>(&d) : &idle;
    const uint64_t start = rig.m->instructions;
    for (auto _ : state) benchmark::DoNotOptimize(rig.m->CallExport(1, 0));
    const double n = double(rig.m->instructions - start);
    // A rate counter divides n by the time taken, and the inversion turns that into seconds per
    // instruction. For example, 140,000 instructions in 1.4 ms show as 10n, ten nanoseconds each.
    state.counters["ns/insn"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ArithmeticLoopUntraced(benchmark::State &state) { Run(state, false, false); }
void BM_ArithmeticLoopMinimalTracer(benchmark::State &state) { Run(state, true, false); }
void BM_ArithmeticLoopDebuggerHooked(benchmark::State &state) { Run(state, true, true); }

BENCHMARK(BM_ArithmeticLoopUntraced);
BENCHMARK(BM_ArithmeticLoopMinimalTracer);
BENCHMARK(BM_ArithmeticLoopDebuggerHooked);

}  // namespace

BENCHMARK_MAIN();
