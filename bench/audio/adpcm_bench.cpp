// Samples per second of the Microsoft ADPCM block decoder over an
// in-memory stream of 2048-byte mono blocks (100 MB of blocks).
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/adpcm.h"

namespace {

// Times one decoder call per block over a prepared stream, reusing one output buffer so allocation
// stays out of the measurement.
constexpr size_t kBlockAlign = 2048;
constexpr size_t kBlocks = (100u << 20) / kBlockAlign;

void BM_AdpcmDecode(benchmark::State &state) {
    qel::audio::AdpcmFormat f;
    f.channels = 1;
    f.blockAlign = kBlockAlign;
    // A mono block has a 7-byte header that itself carries two samples; the other 2041 bytes hold
    // two 4-bit codes each, giving 2 * 2041 + 2 = 4084.
    f.samplesPerBlock = uint16_t(2 * (kBlockAlign - 7) + 2);
    f.coefficients = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::vector<uint8_t> in(kBlocks * kBlockAlign);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t((i * 2654435761u) >> 13);
    for (size_t b = 0; b < kBlocks; ++b) {
        // Puts a valid header over the pseudo-random bytes: a predictor index of 0 to 6 for the
        // seven coefficient pairs, then a little-endian step of 16.
        in[b * kBlockAlign] %= 7;
        in[b * kBlockAlign + 1] = 16;
        in[b * kBlockAlign + 2] = 0;
    }
    std::vector<int16_t> out(f.samplesPerBlock);
    for (auto _ : state) {
        for (size_t b = 0; b < kBlocks; ++b) {
            benchmark::DoNotOptimize(
                qel::audio::DecodeAdpcmBlock(f, in.data() + b * kBlockAlign, kBlockAlign, out.data()));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlocks) * f.samplesPerBlock);
}
BENCHMARK(BM_AdpcmDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
