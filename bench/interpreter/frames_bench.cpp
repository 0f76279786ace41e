// Movie frames: unpacking a full-screen difference frame (type 11, every
// line changed pixel by pixel in runs) and a whole raw frame, against a
// memcpy of the 64,000 bytes of a page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "video/frames.h"

namespace {

// Every line: skip 3, copy 13, repeated to the line's end.
std::vector<uint8_t> DiffFrame(size_t &colours) {
    // Control bytes and pixel bytes are built apart because the finished cel holds one whole
    // stream and then the other. With 20 groups to a line, 200 lines give 8,000 control bytes
    // followed by 52,000 pixel bytes.
    std::vector<uint8_t> control, data;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; x += 16) {
            // The low bits of the two control bytes hold the counts: 0xC3 is 0xC0 with 3, 0x8D is
            // 0x80 with 13. Together they cover 16 pixels, which is why x advances by 16 and 320
            // divides without a remainder.
            control.push_back(0xC3);
            control.push_back(0x8D);
            for (int i = 0; i < 13; ++i) data.push_back(uint8_t(x + i + y));
        }
    // Taken before the insert below, while the size is still that of the control bytes alone. It
    // is the offset at which the pixel bytes start, here 8,000.
    colours = control.size();
    control.insert(control.end(), data.begin(), data.end());
    return control;
}

void BM_UnpackDifferenceFrame(benchmark::State &state) {
    qel::video::FrameCel cel;
    std::vector<uint8_t> bytes = DiffFrame(cel.colours);
    cel.width = 320;
    cel.height = 200;
    cel.type = qel::video::kFrameNewRle;
    // The cel points into bytes, so that vector must stay alive and unresized while the loop runs.
    cel.data = bytes.data();
    cel.size = bytes.size();
    std::vector<uint8_t> page(qel::video::kMapBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::video::UnpackFrameCel(cel, page.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * qel::video::kMapBytes);
}

void BM_UnpackRawFrame(benchmark::State &state) {
    std::vector<uint8_t> bytes(qel::video::kMapBytes, 7), page(qel::video::kMapBytes);
    qel::video::FrameCel cel;
    // The type and colours fields keep their defaults here, unlike in the difference benchmark.
    cel.width = 320;
    cel.height = 200;
    cel.data = bytes.data();
    cel.size = bytes.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::video::UnpackFrameCel(cel, page.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * qel::video::kMapBytes);
}

void BM_PageMemcpy(benchmark::State &state) {
    std::vector<uint8_t> from(qel::video::kMapBytes, 7), to(qel::video::kMapBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * qel::video::kMapBytes);
}

BENCHMARK(BM_UnpackDifferenceFrame);
BENCHMARK(BM_UnpackRawFrame);
BENCHMARK(BM_PageMemcpy);

}  // namespace

BENCHMARK_MAIN();
