// Throughput of the 4-bit delta code against a plain memcpy of the same
// bytes: decode writes twice its input, so it is compared with a memcpy of
// the output size; encode with a memcpy of its input.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/delta.h"

namespace {

// Builds large buffers up front, then times whole passes of the decoder, the encoder and two
// memory copies over them. Each codec pass restarts from the same initial state, so all iterations
// do identical work. Both copies move 128 MB, the size of the decoder's output and of the
// encoder's input, so the byte rates compare directly.
constexpr size_t kCodes = 64u << 20;  // 64 MB of codes, 128 MB of samples

std::vector<uint8_t> Speech(size_t n) {
    std::vector<uint8_t> s(n);
    // A fast sine under a slow envelope stays within 60 of the midpoint 128, so values lie between
    // 68 and 188 and the cast to a byte cannot wrap.
    for (size_t i = 0; i < n; ++i) s[i] = uint8_t(128 + 60 * std::sin(double(i) * 0.05) * std::sin(double(i) * 0.0007));
    return s;
}

void BM_DeltaDecode(benchmark::State &state) {
    std::vector<uint8_t> codes(kCodes);
    // 131 is odd, so each aligned run of 256 codes holds every byte value once; the i >> 9 term
    // shifts the sequence by one every 512 bytes.
    for (size_t i = 0; i < kCodes; ++i) codes[i] = uint8_t(i * 131 + (i >> 9));
    std::vector<uint8_t> out(2 * kCodes);
    for (auto _ : state) {
        uint8_t p = qel::formats::kDeltaStartPrediction;
        qel::audio::DeltaDecode(qel::formats::kDefaultDeltaSteps, codes.data(), codes.size(), out.data(), p);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_DeltaDecode)->Unit(benchmark::kMillisecond);

void BM_MemcpyDecodeOutput(benchmark::State &state) {
    std::vector<uint8_t> in(2 * kCodes, 1), out(2 * kCodes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_MemcpyDecodeOutput)->Unit(benchmark::kMillisecond);

void BM_DeltaEncode(benchmark::State &state) {
    std::vector<uint8_t> samples = Speech(2 * kCodes);
    // Two samples pack into one byte, so 128 MB of samples takes 64 MB of codes, with two bytes of
    // room beyond that.
    std::vector<uint8_t> out(kCodes + 2);
    qel::audio::DeltaEncoder enc;
    for (auto _ : state) {
        enc.Reset();
        benchmark::DoNotOptimize(enc.Encode(samples.data(), samples.size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
}
BENCHMARK(BM_DeltaEncode)->Unit(benchmark::kMillisecond);

void BM_MemcpyEncodeInput(benchmark::State &state) {
    std::vector<uint8_t> in(2 * kCodes, 1), out(2 * kCodes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_MemcpyEncodeInput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
