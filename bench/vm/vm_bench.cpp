// Speed of the script machine in nanoseconds per instruction: a tight
// arithmetic loop, a loop of sends to a method five classes up, recursion
// (fib 20 through call), kernel calls (Abs) and property sends; the first
// and the kernel calls also with the timer pump of a real clock at the
// machine's safe points, as `qel` runs them. And the three programs
// bench/lua/run.sh runs beside Lua, as the compiler writes them: fib(25),
// 10,000 rounds of s = (s*7 + i) mod 1009, 10,000 sends of a one-argument
// method (per call, round and send in the counters).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dos/path.h"
#include "errors/errors.h"
#include "kernel/kernel.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "runtime/files.h"
#include "scriptasm/scriptasm.h"
#include "timer/pump.h"
#include "timer/time_source.h"
#include "timer/timer_chip.h"

namespace {

const char *kSource = R"(
selector name 20
selector language 84
selector calc 40
selector v 41
selector add 42
script 1
export arith sends fibTop Leaf kcalls props fib25 modLoop oneArg
class C0 0 none
  prop name "C0"
  prop language 0
  method calc c0calc
end
class C1 1 C0
end
class C2 2 C1
end
class C3 3 C2
end
class C4 4 C3
end
object Leaf C4
end
class Counter 5 C0
  prop v 0
  method add counterAdd
end
object counter Counter
end
c0calc:
  lap 1
  ret
; 10,000 rounds of arithmetic and a branch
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
; 2,000 sends of calc to Leaf, found in C0
sends:
  link 1
  ldi 0
  sat 0
sloop:
  pushi #calc
  push1
  lst 0
  lofsa Leaf
  send 6
  +at 0
  push
  ldi 2000
  lt?
  bt sloop
  ret
fibTop:
  push1
  pushi 20
  call fib 2
  ret
fib:
  lsp 1
  ldi 2
  lt?
  bnt frec
  lap 1
  ret
frec:
  push1
  lsp 1
  ldi 1
  sub
  push
  call fib 2
  push
  push1
  lsp 1
  ldi 2
  sub
  push
  call fib 2
  add
  ret
; 2,000 kernel calls of Abs
kcalls:
  link 1
  ldi 0
  sat 0
kloop:
  push1
  pushi -4
  callk Abs 2
  +at 0
  push
  ldi 2000
  lt?
  bt kloop
  ret
; 2,000 property sends: set, then get
props:
  link 1
  ldi 0
  sat 0
ploop:
  pushi #name
  push1
  lst 0
  pushi #name
  push0
  lofsa Leaf
  send 10
  +at 0
  push
  ldi 2000
  lt?
  bt ploop
  ret
;; The programs of bench/lua, in the compiler's code.
counterAdd:
  pTos 20
  lap 1
  add
  aTop 20
  ret
fib25:
  push1
  pushi 25
  call fib 2
  ret
modLoop:
  link 2
  ldi 0
  sat 0
  ldi 0
  sat 1
mloop:
  lst 1
  ldi 10000
  lt?
  bnt mdone
  lst 0
  ldi 7
  mul
  push
  lat 1
  add
  push
  ldi 1009
  mod
  sat 0
  +at 1
  jmp mloop
mdone:
  lat 0
  ret
oneArg:
  link 1
  ldi 1
  sat 0
oloop:
  lst 0
  ldi 10000
  le?
  bnt odone
  pushi #add
  push1
  push1
  lofsa counter
  send 6
  +at 0
  jmp oloop
odone:
  ret
script 0
start:
  ret
)";

struct Machine {
    // The machine's own session state, active while it lives.
    qel::interp::SessionState state;
    qel::interp::SessionState::Active active{state};
    std::string dir;
    qel::interp::Config cfg;
    std::unique_ptr<qel::interp::memory::Memory> mem;
    std::unique_ptr<qel::interp::ResourceManager> res;
    std::unique_ptr<qel::interp::script::Scripts> scripts;
    std::unique_ptr<qel::interp::vm::Machine> m;
    Machine() {
        char t[] = "/tmp/qel_vmbench_XXXXXX";
        dir = mkdtemp(t);
        qel::scriptasm::Files files;
        std::string error;
        if (!qel::scriptasm::Assemble(kSource, files, error) || !qel::scriptasm::WriteFiles(files, dir, error))
            std::abort();
        qel::interp::memory::MemoryConfig mc;
        mem = std::make_unique<qel::interp::memory::Memory>(mc);
        mem->InitMem(0xFFFF);
        qel::interp::ParseConfigText("minhunk = 1k\npatchdir = " + dir + "\n", "resource.cfg", cfg);
        res = std::make_unique<qel::interp::ResourceManager>(*mem, cfg);
        res->InitPatches();
        scripts = std::make_unique<qel::interp::script::Scripts>(*mem, *res);
        m = std::make_unique<qel::interp::vm::Machine>(*scripts);
        m->kernels = &qel::interp::kernel::Table(qel::interp::Variant::Debug);
        scripts->InitScripts();
        scripts->LoadClassTbl();
        m->InitStack();
        m->sp = m->pmsp = m->pStack;
        m->globalVar = scripts->Node(scripts->ScriptPtr(0), qel::interp::script::kNodeLocals);
    }
    ~Machine() { std::filesystem::remove_all(dir); }
};

// The timer as the interpreter sets it up: the 60 Hz tick interrupt on the
// host clock, serviced at every safe point.
struct Timer {
    qel::timer::TimerChip chip;
    qel::timer::RealTimeSource clock;
    qel::timer::Pump pump{chip, clock};
    Timer() { chip.SetTimerInt(); }
    ~Timer() { chip.ResetTimerInt(); }
};

// `units` calls, rounds or sends per run: their time in the counter `per`.
void Run(benchmark::State &state, uint16_t index, uint16_t want, bool pumped = false, double units = 0,
         const char *per = nullptr) {
    Machine vm;
    std::unique_ptr<Timer> timer;
    if (pumped) {
        timer = std::make_unique<Timer>();
        vm.m->safePoint = [t = timer.get()] { t->pump.Service(); };
        vm.m->safePointGate = timer->clock.Heartbeat();
    }
    uint64_t start = vm.m->instructions;
    for (auto _ : state) {
        uint16_t r = vm.m->CallExport(1, index);
        if (want && r != want) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(r);
    }
    double n = double(vm.m->instructions - start);
    state.counters["ns/insn"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["insns"] = benchmark::Counter(n / double(state.iterations()));
    state.counters["insn/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    if (per)
        state.counters[per] = benchmark::Counter(units * double(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ArithmeticLoop(benchmark::State &state) { Run(state, 0, 0); }
void BM_SendLoop(benchmark::State &state) { Run(state, 1, 0); }
void BM_Fib20(benchmark::State &state) { Run(state, 2, 6765); }
void BM_KernelCalls(benchmark::State &state) { Run(state, 4, 0); }
void BM_PropertySends(benchmark::State &state) { Run(state, 5, 0); }
void BM_ArithmeticLoopPumped(benchmark::State &state) { Run(state, 0, 0, true); }
void BM_KernelCallsPumped(benchmark::State &state) { Run(state, 4, 0, true); }
// fib(25) = 75025, 242,785 calls.
void BM_Fib25(benchmark::State &state) { Run(state, 6, uint16_t(75025), false, 242785, "s/call"); }
void BM_ModLoop(benchmark::State &state) { Run(state, 7, 0, false, 10000, "s/round"); }
void BM_OneArgumentSends(benchmark::State &state) { Run(state, 8, 0, false, 10000, "s/send"); }

BENCHMARK(BM_ArithmeticLoop);
BENCHMARK(BM_SendLoop);
BENCHMARK(BM_Fib20);
BENCHMARK(BM_KernelCalls);
BENCHMARK(BM_PropertySends);
BENCHMARK(BM_ArithmeticLoopPumped);
BENCHMARK(BM_KernelCallsPumped);
BENCHMARK(BM_Fib25);
BENCHMARK(BM_ModLoop);
BENCHMARK(BM_OneArgumentSends);

}  // namespace

BENCHMARK_MAIN();
