// LZW encode and decode throughput (in uncompressed bytes) and ratio over
// the kinds of data art files hold, against a plain copy and, when zlib is
// there, deflate level 6 / inflate in the same run. Also a sequential walk
// of a 640 x 480 line block through the far iterator and through the EMS
// iterator on the simulated expanded memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "art/blocks.h"
#include "art/lzw.h"
#include "art/palette.h"
#if QEL_BENCH_ZLIB
#include "zlib_ref.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using qel::art::InMem;
using qel::art::LzwDecode;
using qel::art::LzwEncode;
using qel::art::OutMem;

// A picture body: rows of colour runs with noise.
Bytes Picture(size_t n) {
    std::mt19937 g(3);
    Bytes b;
    uint8_t c = 0;
    while (b.size() < n) {
        if (g() % 12 == 0) c = static_cast<uint8_t>(g());
        b.push_back(g() % 40 == 0 ? static_cast<uint8_t>(g()) : c);
    }
    return b;
}

// Structured records: a palette-and-header-like pattern with counters.
Bytes Structured(size_t n) {
    Bytes b;
    for (uint32_t i = 0; b.size() < n; ++i) {
        const uint8_t rec[12] = {0x8B, 0x80, 0, 0, uint8_t(i), uint8_t(i >> 8), 1, 2, 3, uint8_t(i % 7), 0, 0};
        b.insert(b.end(), rec, rec + 12);
    }
    b.resize(n);
    return b;
}

Bytes Random(size_t n) {
    std::mt19937 g(4);
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(g());
    return b;
}

const Bytes &Data(int kind) {
    static const std::vector<Bytes> all = {Picture(64 * 1024), Structured(1 << 20), Bytes(1 << 20, 0x55),
                                           Random(1 << 20)};
    return all[static_cast<size_t>(kind)];
}

const char *Name(int kind) {
    static const char *names[] = {"picture64K", "structured1M", "onebyte1M", "random1M"};
    return names[kind];
}

Bytes Encode(const Bytes &in) {
    OutMem out(in.size() * 2 + 64);
    LzwEncode e(13, out);
    e.Compress(in.data(), in.size());
    e.Flush();
    return Bytes(out.ReturnBuffer(), out.ReturnBuffer() + out.GetLength());
}

void BM_LzwEncode(benchmark::State &st) {
    const Bytes &in = Data(static_cast<int>(st.range(0)));
    size_t packed = 0;
    for (auto _ : st) packed = Encode(in).size();
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    st.counters["ratio%"] = 100.0 * double(packed) / double(in.size());
    st.SetLabel(Name(static_cast<int>(st.range(0))));
}

void BM_LzwDecode(benchmark::State &st) {
    const Bytes &in = Data(static_cast<int>(st.range(0)));
    const Bytes packed = Encode(in);
    Bytes out(in.size());
    for (auto _ : st) {
        InMem src(packed.data(), packed.size());
        LzwDecode d(13, src);
        size_t got = 0;
        d.Expand(out.data(), out.size(), &got);
        benchmark::DoNotOptimize(got);
    }
    if (out != in) st.SkipWithError("round trip differs");
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    st.SetLabel(Name(static_cast<int>(st.range(0))));
}

void BM_Copy(benchmark::State &st) {
    const Bytes &in = Data(static_cast<int>(st.range(0)));
    Bytes out(in.size());
    for (auto _ : st) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    st.SetLabel(Name(static_cast<int>(st.range(0))));
}

#if QEL_BENCH_ZLIB
void BM_ZlibDeflate(benchmark::State &st) {
    const Bytes &in = Data(static_cast<int>(st.range(0)));
    size_t packed = 0;
    for (auto _ : st) packed = ZlibDeflate(in, 6).size();
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    st.counters["ratio%"] = 100.0 * double(packed) / double(in.size());
    st.SetLabel(Name(static_cast<int>(st.range(0))));
}

void BM_ZlibInflate(benchmark::State &st) {
    const Bytes &in = Data(static_cast<int>(st.range(0)));
    const Bytes packed = ZlibDeflate(in, 6);
    Bytes out(in.size());
    for (auto _ : st) benchmark::DoNotOptimize(ZlibInflate(packed, out));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    st.SetLabel(Name(static_cast<int>(st.range(0))));
}
BENCHMARK(BM_ZlibDeflate)->DenseRange(0, 3);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 3);
#endif

BENCHMARK(BM_LzwEncode)->DenseRange(0, 3);
BENCHMARK(BM_LzwDecode)->DenseRange(0, 3);
BENCHMARK(BM_Copy)->DenseRange(0, 3);

// A walk over every line of a 640 x 480 block, touching one byte a line.
void Walk(benchmark::State &st, const qel::art::BlkBase &b) {
    for (auto _ : st) {
        auto m = b.MakeMelA();
        unsigned sum = 0;
        for (int y = 0; y < 480; ++y, m->Incy()) sum += m->Addr()[y];
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 480);
}

void BM_FarMelWalk(benchmark::State &st) {
    qel::art::FarBlk b;
    b.Init(640, 480, 1);
    Walk(st, b);
}

void BM_EmsMelWalk(benchmark::State &st) {
    qel::art::EmsSimulator sim(64);
    qel::art::SetEmsDriver(&sim);
    {
        qel::art::EmsBlk b;
        b.Init(640, 480, 1);
        Walk(st, b);
        st.counters["maps/walk"] = double(sim.MapCalls()) / double(st.iterations());
    }
    qel::art::SetEmsDriver(nullptr);
}

BENCHMARK(BM_FarMelWalk);
BENCHMARK(BM_EmsMelWalk);

// The 255 x 255 nearest-colour remap of two full palettes.
void BM_Match3Remap(benchmark::State &st) {
    qel::art::PaletteB a, b;
    std::mt19937 g(5);
    for (int i = 0; i < 255; ++i) {
        a[i] = qel::art::Rgb24(uint8_t(g()), uint8_t(g()), uint8_t(g()));
        b[i] = qel::art::Rgb24(uint8_t(g()), uint8_t(g()), uint8_t(g()));
        a.Flag(i) = b.Flag(i) = 1;
    }
    uint8_t table[256];
    for (auto _ : st) {
        a.Match3Remap(table, b);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_Match3Remap);

}  // namespace

BENCHMARK_MAIN();
