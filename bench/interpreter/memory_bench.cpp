// Near-heap allocation and free throughput, and hunk allocation that has
// to compact a fragmented hunk first.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "memory/memory.h"

using namespace qel::interp::memory;

// A mix of 4-200 byte blocks, freed in random order, as clones, list
// nodes and strings come and go.
static void BM_NearAllocFree(benchmark::State &state) {
    Memory m;
    m.InitMem(0xFFFF);
    std::mt19937 rng(7);
    std::vector<uint16_t> sizes(4096);
    for (auto &s : sizes) s = uint16_t(4 + rng() % 197);
    std::vector<uint16_t> live;
    live.reserve(256);
    size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 128; ++k) {
            uint16_t p = m.RNewPtr(sizes[i++ & 4095]);
            if (p) live.push_back(p);
        }
        while (!live.empty()) {
            size_t j = rng() % live.size();
            m.DisposePtr(live[j]);
            live[j] = live.back();
            live.pop_back();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 128 * 2);
}
BENCHMARK(BM_NearAllocFree);

// A 512 KB hunk with about 300 blocks, 5 of them locked, every other one
// freed; then a request that fits only after compaction.
static void BM_HunkAllocWithCompaction(benchmark::State &state) {
    MemoryConfig c;
    c.hunkParagraphs = 0x8000;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m(c);
        m.InitMem(0xFFFF);
        std::mt19937 rng(11);
        std::vector<uint16_t> hs;
        for (int k = 0; k < 300; ++k) {
            uint16_t h = m.RNewHandle(uint32_t(256 + rng() % 1400));
            if (h) hs.push_back(h);
        }
        for (size_t k = 0; k < 5; ++k) m.LockHandle(hs[k * hs.size() / 5 + 1]);
        for (size_t k = 0; k < hs.size(); k += 2) m.DisposeHandle(hs[k]);
        uint32_t want = m.LargestHandle() + 16 * 64;
        state.ResumeTiming();
        benchmark::DoNotOptimize(m.RNewHandle(want));
    }
}
BENCHMARK(BM_HunkAllocWithCompaction);

BENCHMARK_MAIN();
