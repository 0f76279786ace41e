// AvoidPath for a room of polygons: a walk across the picture through
// rows of ten-point polygons, at optimisation levels 1 and 2. A click
// costs one call; the counter "frame_percent" is its part of a 60 Hz frame
// (16.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "avoid/avoid.h"

namespace {

namespace av = qel::interp::avoid;

// `n` ten-point polygons (rough circles of radius 12) in two staggered
// rows across the walk from the left edge to the right edge.
std::vector<av::Polygon> Room(int n) {
    std::vector<av::Polygon> room;
    for (int i = 0; i < n; ++i) {
        const int cx = 20 + i * 280 / n, cy = 95 + ((i % 2) ? 10 : -10);
        av::Polygon g;
        for (int k = 0; k < 10; ++k) {
            const double a = k * 2 * 3.14159265358979 / 10;
            g.points.push_back(
                {int16_t(cx + std::lround(12 * std::cos(a))), int16_t(cy + std::lround(12 * std::sin(a)))});
        }
        room.push_back(std::move(g));
    }
    return room;
}

void BM_AvoidPath(benchmark::State &state) {
    const std::vector<av::Polygon> room = Room(int(state.range(0)));
    const int opt = int(state.range(1));
    const qel::interp::FaultRoute faults;
    size_t points = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto path = av::GetPath({2, 95}, {317, 100}, room, opt, {}, faults);
        points = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["points"] = double(points);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // Percent of a 60 Hz frame (16,667 us) one call takes.
    state.counters["frame_percent"] = state.iterations() ? 100.0 * us / double(state.iterations()) / 16667.0 : 0.0;
}

}  // namespace

BENCHMARK(BM_AvoidPath)->Args({10, 1})->Args({10, 2})->Args({20, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
