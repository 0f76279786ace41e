// Compile speed of the script compiler on generated sources: lines per
// second for 10k, 40k and 160k lines, with and without the optimiser, and
// the fixed start-up cost against a large class database, and the two
// sources bench/lua/compile.sh compiles beside luac5.4. Time per line
// should stay flat as the source grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compiler/assembler.h"
#include "compiler/compiler.h"

namespace {

struct Generated {
    std::string selectors, header, source;
    int lines = 0;
};

// A deterministic source of about `n` lines: classes with properties and
// methods, procedures with nested control flow, sends, compound
// assignments, arrays, defines, guarded blocks and strings; with a header
// of many selectors and defines.
Generated GenScript(int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int k) { return int(rng() % unsigned(k)); };
    Generated g;
    g.selectors = "(selectors name 20\n";
    for (int i = 0; i < 3000; ++i) g.selectors += "\tsel" + std::to_string(i) + " " + std::to_string(100 + i) + "\n";
    g.selectors += ")\n";
    for (int i = 0; i < 2000; ++i) g.header += "(define D" + std::to_string(i) + " " + std::to_string(i % 97) + ")\n";
    g.header += "(extern Printf -1 10 Random -1 11)\n";
    std::string &s = g.source;
    auto line = [&](const std::string &l) {
        s += l;
        s += '\n';
        ++g.lines;
    };
    line("(script# 5)");
    line("(local [arr 40] count total)");
    int cls = 0, proc = 0;
    while (g.lines < n) {
        if (cls < 150 && pick(5) == 0) {
            std::string name = "Cls" + std::to_string(cls++);
            line("(class " + name + " of RootObj");
            line("\t(properties");
            int props = 20 + pick(40);
            for (int p = 0; p < props; ++p) line("\t\tsel" + std::to_string(p) + " " + std::to_string(pick(100)));
            line("\t)");
            line("\t(methods sel2000 sel2001 sel2002)");
            for (int m = 0; m < 3; ++m) {
                line("\t(method (sel" + std::to_string(2000 + m) + " a b &tmp t)");
                line("\t\t(= sel1 (+ sel2 a D" + std::to_string(pick(2000)) + "))");
                line("\t\t(if (> a b) (self sel2001: a, sel2002: b) else (= t {near text}))");
                line("\t\t(return t))");
            }
            line(")");
            continue;
        }
        line("(procedure (proc" + std::to_string(proc++) + " a b &tmp i j [buf 4])");
        int body = 10 + pick(20);
        for (int k = 0; k < body; ++k) {
            switch (pick(8)) {
                case 0:
                    line("\t(for ((= i 0)) (< i D" + std::to_string(pick(2000)) +
                         ") ((++ i)) (+= [arr i] a) (breakif (== i b)))");
                    break;
                case 1: line("\t(while (< j 10) (++ j) (if (& j 1) (continue)) (= total (* total 3)))"); break;
                case 2: line("\t(switch a (1 (= j 1)) (2 (= j 2)) (3 (= j (Random 0 9))) (else (= j 0)))"); break;
                case 3: line("\t(cond ((< a 0) (return -1)) ((== a 0) (return 0)) (else (-= count 1)))"); break;
                case 4: line("\t(Printf \"text number " + std::to_string(pick(500)) + "\" a b)"); break;
                case 5:
                    line("IF " + std::to_string(pick(2)) +
                         "\n\t(= count (+ count 1))\nELSE\n\t(= count (- count 1))\nENDIF");
                    g.lines += 4;
                    break;
                case 6: line("\t(= [buf (mod i 4)] (<< a (& b 7)))"); break;
                default: line("\t(= total (+ total a b (* i j) D" + std::to_string(pick(2000)) + "))"); break;
            }
        }
        line("\t(return total))");
    }
    return g;
}

void Compile(benchmark::State &state, bool optimize) {
    Generated g = GenScript(int(state.range(0)), 42);
    int passes = 0, resolves = 0;
    for (auto _ : state) {
        qel::plaven::Compiler c;
        std::string out;
        c.diag.capture = &out;
        c.generateCode = true;
        c.opt.noOptimize = !optimize;
        c.onSourceEnd = [&](qel::plaven::Compiler &cc) {
            if (cc.as) {
                passes = cc.as->optPasses;
                resolves = cc.as->resolvePasses;
            }
        };
        c.vocab.bytes.assign(512, 0);
        c.InitTables();
        c.CompileHeaderText("selector", g.selectors);
        c.CompileHeaderText("system.sh", g.header);
        // A source this long cannot fit one 64 KB script: every phase runs,
        // and the writer then reports "Script too large.".
        c.CompileFile("bench.sc", &g.source);
        benchmark::DoNotOptimize(c.diag.totalErrors);
    }
    state.counters["optimizer passes"] = passes;
    state.counters["resolver passes"] = resolves;
    state.counters["lines/s"] =
        benchmark::Counter(double(g.lines) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ns/line"] = benchmark::Counter(double(g.lines) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Compile(benchmark::State &state) { Compile(state, true); }
void BM_CompileNoOptimizer(benchmark::State &state) { Compile(state, false); }
// At least two seconds a size, so the largest source also runs several
// times: a single run would mostly time the first touch of a fresh heap,
// which the smaller sizes pay only once over many iterations.
BENCHMARK(BM_Compile)->Arg(10000)->Arg(40000)->Arg(160000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileNoOptimizer)->Arg(10000)->Arg(40000)->Arg(160000)->MinTime(2)->Unit(benchmark::kMillisecond);

// The sources of bench/lua/compile.sh (which runs PLAVEN beside luac5.4):
// procedures of twelve lines each (a loop, branches, arithmetic, an array,
// a string and a call), numbered from `first`.
std::string Procedures(int first, int count, int script) {
    std::string s = "(script# " + std::to_string(script) + ")\n(local total [tab 20])\n";
    for (int k = first; k < first + count; ++k) {
        const std::string m = std::to_string(3 + k % 7), c = std::to_string(100 + k % 89), n = std::to_string(k);
        const std::string prev = std::to_string(k > first ? k - 1 : first);
        s += "(procedure (p" + n + " a b &tmp i t)\n\t(= t " + m + ")\n\t(for ((= i 0)) (< i a) ((++ i))\n";
        s += "\t\t(if (> (* i " + m + ") b)\n\t\t\t(+= t (- i b))\n\t\telse\n\t\t\t(= t (+ t (* i 2) " + c + "))))\n";
        s += "\t(while (> t " + c + ") (= t (/ t 2)))\n\t(= [tab (mod t 20)] (+ [tab (mod a 20)] 1))\n";
        s += "\t(if (== a 0) (return \"text " + n + "\"))\n\t(= total (+ total (p" + prev + " (- a 1) t)))\n";
        s += "\t(return (& t $7FFF)))\n";
    }
    return s;
}

int Lines(const std::string &s) { return int(std::count(s.begin(), s.end(), '\n')); }

std::unique_ptr<qel::plaven::Compiler> NewCompiler(std::string &out) {
    auto c = std::make_unique<qel::plaven::Compiler>();
    c->diag.capture = &out;
    c->generateCode = true;
    c->opt.heapForm = true;
    c->vocab.bytes.assign(512, 0);
    c->InitTables();
    c->CompileHeaderText("selector", "(selectors name 20)\n");
    c->CompileHeaderText("system.sh", "(define KERNEL -1)\n");
    return c;
}

// 100k lines as 101 scripts of about 1,000 lines, in one run (no files).
void BM_HundredScripts(benchmark::State &state) {
    std::vector<std::string> sources;
    int lines = 0;
    for (int s = 1; s <= 101; ++s) {
        sources.push_back(Procedures(s * 1000, 83, s));
        lines += Lines(sources.back());
    }
    for (auto _ : state) {
        std::string out;
        auto c = NewCompiler(out);
        for (auto &src : sources) c->CompileFile("s.sc", &src);
        benchmark::DoNotOptimize(c->diag.totalErrors);
    }
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HundredScripts)->MinTime(2)->Unit(benchmark::kMillisecond);

// 400k lines of procedures in one source, -H, optimiser on. The script
// does not fit 64 KB; every phase runs before the writer says so.
void BM_FourHundredThousandLines(benchmark::State &state) {
    const std::string src = Procedures(1, 33333, 1);
    const int lines = Lines(src);
    for (auto _ : state) {
        std::string out;
        auto c = NewCompiler(out);
        c->CompileFile("big.sc", &src);
        benchmark::DoNotOptimize(c->diag.totalErrors);
    }
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FourHundredThousandLines)->MinTime(3)->Unit(benchmark::kMillisecond);

// The fixed cost of a run: the selector file and a header of many defines.
void BM_StartUp(benchmark::State &state) {
    Generated g = GenScript(10, 1);
    for (auto _ : state) {
        qel::plaven::Compiler c;
        std::string out;
        c.diag.capture = &out;
        c.vocab.bytes.assign(512, 0);
        c.InitTables();
        c.CompileHeaderText("selector", g.selectors);
        c.CompileHeaderText("system.sh", g.header);
        benchmark::DoNotOptimize(c.classes.maxSelector);
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
