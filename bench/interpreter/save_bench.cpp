// Writing and reading a save of a full near heap (46,352 bytes, as the
// default handle table leaves it) holding objects, variables and free
// blocks: the implode of the heap dominates a save, its explode a restore.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "diskcalls/savefile.h"

namespace {

namespace sf = qel::interp::savefile;

sf::SaveImage Image() {
    sf::SaveImage img;
    img.heap.assign(0xB510, 0);
    std::mt19937 g(7);
    // Objects: a marker, small words and pointers into the heap; free
    // blocks zero-filled between them.
    for (size_t at = 0; at + 200 < img.heap.size();) {
        const size_t words = 10 + g() % 40;
        for (size_t w = 0; w < words; ++w) {
            const uint16_t v = w == 0 ? 0x1234 : w % 3 == 0 ? uint16_t(0x2000 + g() % 0xB000) : uint16_t(g() % 64);
            img.heap[at + 2 * w] = uint8_t(v);
            img.heap[at + 2 * w + 1] = uint8_t(v >> 8);
        }
        at += 2 * words + (g() % 4 == 0 ? g() % 400 : 0);
    }
    for (size_t i = 0; i < img.paletteTail.size(); i += 2) img.paletteTail[i] = 100;
    return img;
}

void BM_EncodeSave(benchmark::State &state) {
    const sf::SaveImage img = Image();
    std::vector<uint8_t> file;
    for (auto _ : state) {
        sf::EncodeSave(img, "1.000", file);
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = double(file.size());
}
BENCHMARK(BM_EncodeSave)->Unit(benchmark::kMillisecond);

void BM_DecodeSave(benchmark::State &state) {
    std::vector<uint8_t> file;
    sf::EncodeSave(Image(), "1.000", file);
    for (auto _ : state) {
        sf::SaveImage img;
        benchmark::DoNotOptimize(sf::DecodeSave(file, 0xB510, "1.000", img));
    }
}
BENCHMARK(BM_DecodeSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
