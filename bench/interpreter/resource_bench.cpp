// Loading a resource that is already resident: a search of the load list
// from its most recently used end and a move to the front.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "resources/resource.h"

using namespace qel::interp;

static void BM_LoadResident(benchmark::State &state) {
    char t[] = "/tmp/qel_bench_XXXXXX";
    std::filesystem::path dir = mkdtemp(t);
    const int count = int(state.range(0));
    for (int n = 0; n < count; ++n) {
        std::ofstream f(dir / (std::to_string(n) + ".scr"), std::ios::binary);
        f << char(0x82) << char(0) << "script body";
    }
    qel::interp::memory::Memory m;
    m.InitMem(0xFFFF);
    Config cfg;
    cfg.typeDirs[qel::formats::RES_SCRIPT - 0x80] = {dir.string() + "/*.scr"};
    CompleteResTypeDirs(cfg);
    ResourceManager res(m, cfg);
    for (int n = 0; n < count; ++n) res.ResLoad(qel::formats::RES_SCRIPT, uint16_t(n));
    uint16_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(res.ResLoad(qel::formats::RES_SCRIPT, n));
        n = uint16_t((n + 7) % count);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadResident)->Arg(20)->Arg(200);

BENCHMARK_MAIN();
