// LZW encode and decode throughput (in uncompressed bytes) and ratio over
// the kinds of data art files hold, against a plain copy and, when zlib is
// there, deflate level 6 / inflate in the same run. Also a sequential walk
// of a 640 x 480 line block through the far iterator and through the EMS
// iterator on the simulated expanded memory. Cel compression and expansion
// (Mpixel/s and compressed size) for every method on a 320 x 200
// background, a 60 x 80 sprite and a 640 x 480 cel; the colour-list sweep
// and a cel conversion; flood fills of worst-case patterns; the colour
// histogram's ranking of its top colours and a whole median-cut reduction
// of a true-colour image (the cube's cell walks).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "art/blocks.h"
#include "art/celb.h"
#include "art/cube.h"
#include "art/lzw.h"
#include "art/palette.h"
#include "art/rgblist.h"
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

// Cels: (0) a 320 x 200 background, noise over large flat areas; (1) a
// 60 x 80 sprite about 60% skip; (2) a 640 x 480 cel like the background.
qel::art::CelB BenchCel(int kind) {
    const int w = kind == 1 ? 60 : (kind == 2 ? 640 : 320), h = kind == 1 ? 80 : (kind == 2 ? 480 : 200);
    qel::art::CelB c(static_cast<unsigned>(w), static_cast<unsigned>(h), 256);
    std::mt19937 g(static_cast<unsigned>(11 + kind));
    for (int y = 0; y < h; ++y) {
        uint8_t *row = c[y];
        for (int x = 0; x < w; ++x) {
            if (kind == 1) {
                const int dx = x - w / 2, dy = y - h / 2;
                const bool inside = dx * dx * 4 + dy * dy * 2 < w * w * 2 / 3;
                row[x] = inside ? static_cast<uint8_t>(16 + (x / 5 + y / 7) % 8 + (g() % 9 == 0 ? g() % 4 : 0)) : 255;
            } else {
                row[x] =
                    g() % 30 == 0 ? static_cast<uint8_t>(g() % 254) : static_cast<uint8_t>((x / 40 + y / 25) * 7 % 254);
            }
        }
    }
    return c;
}

void BM_CelCompress(benchmark::State &st) {
    const int method = static_cast<int>(st.range(0)), kind = static_cast<int>(st.range(1));
    const qel::art::CelB source = BenchCel(kind);
    uint32_t size = 0;
    for (auto _ : st) {
        st.PauseTiming();
        qel::art::CelB c = source;
        st.ResumeTiming();
        size = c.Compress(method);
        benchmark::DoNotOptimize(size);
    }
    const double pixels = double(source.xDim) * source.yDim;
    st.counters["Mpixel/s"] = benchmark::Counter(pixels * double(st.iterations()) / 1e6, benchmark::Counter::kIsRate);
    st.counters["bytes"] = size;
}

void BM_CelExpand(benchmark::State &st) {
    const int method = static_cast<int>(st.range(0)), kind = static_cast<int>(st.range(1));
    qel::art::CelB compressed = BenchCel(kind);
    compressed.Compress(method);
    for (auto _ : st) {
        st.PauseTiming();
        qel::art::CelB c = compressed;
        st.ResumeTiming();
        c.Expand();
        benchmark::DoNotOptimize(c.Buffer());
    }
    const double pixels = double(compressed.xDim) * compressed.yDim;
    st.counters["Mpixel/s"] = benchmark::Counter(pixels * double(st.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void CelArgs(benchmark::internal::Benchmark *b) {
    for (int m = 1; m <= 7; ++m)
        for (int k = 0; k < 3; ++k) b->Args({m, k});
}
BENCHMARK(BM_CelCompress)->Apply(CelArgs);
BENCHMARK(BM_CelExpand)->Apply(CelArgs);

// All 32,768 codes against a full list, cold cache, for each measure.
void BM_ColourListSweep(benchmark::State &st) {
    const int measure = static_cast<int>(st.range(0));
    qel::art::RgbListMatch m;
    std::mt19937 g(9);
    for (int i = 0; i < 255; ++i) m.Add(qel::art::Rgb24(uint8_t(g()), uint8_t(g()), uint8_t(g())));
    for (auto _ : st) {
        qel::art::RgbList plain = m;
        m = plain;  // drops the cache
        unsigned sum = 0;
        for (int code = 0; code < 32768; ++code)
            sum += measure == 2   ? m.FindMatch2(code)
                   : measure == 3 ? m.FindMatch3(code)
                   : measure == 4 ? m.FindMatch4(code)
                                  : m.FindMatch5(code);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ColourListSweep)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);

void BM_CelConvert(benchmark::State &st) {
    qel::art::CelB source = BenchCel(2);
    qel::art::PaletteB &p = (*source.mpaletteShr)[0];
    std::mt19937 g(4);
    for (int i = 0; i < 256; ++i) p[i] = qel::art::Rgb24(uint8_t(g()), uint8_t(g()), uint8_t(g()));
    qel::art::RgbListMatch m;
    for (int i = 0; i < 200; ++i) m.Add(qel::art::Rgb24(uint8_t(g()), uint8_t(g()), uint8_t(g())));
    for (auto _ : st) {
        st.PauseTiming();
        qel::art::CelB c = source;
        st.ResumeTiming();
        c.Convert(m);
    }
}
BENCHMARK(BM_CelConvert)->Unit(benchmark::kMillisecond);

// Flood fills: (0) a comb of one-pixel teeth, (1) an open checkerboard, at
// 320 x 200 and 640 x 480; the peak seed count is reported.
void BM_FloodFill(benchmark::State &st) {
    const int pattern = static_cast<int>(st.range(0)), big = static_cast<int>(st.range(1));
    const int w = big ? 640 : 320, h = big ? 480 : 200;
    qel::art::CelB source(static_cast<unsigned>(w), static_cast<unsigned>(h), 256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source[y][x] = pattern == 0 ? (y == 0 || x % 2 == 0 ? 0 : 1) : (y % 2 == 0 ? 0 : uint8_t(x & 1));
    size_t peak = 0;
    for (auto _ : st) {
        st.PauseTiming();
        qel::art::CelB c = source;
        st.ResumeTiming();
        qel::art::ZeroFloodFill f;
        f.Fill(c, 0, 0, 7);
        peak = f.PeakSeeds();
    }
    st.counters["peak seeds"] = static_cast<double>(peak);
}
BENCHMARK(BM_FloodFill)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// A 640 x 480 true-colour image as T16 codes: smooth gradients with noise.
const qel::art::Histogram &TrueColourHistogram() {
    static const qel::art::Histogram h = [] {
        qel::art::Histogram out;
        std::mt19937 g(5);
        std::vector<uint16_t> row(640);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const qel::art::Rgb24 c(uint8_t(x * 255 / 639), uint8_t(y * 255 / 479),
                                        uint8_t((x + y + static_cast<int>(g() % 24)) % 256));
                row[static_cast<size_t>(x)] = static_cast<uint16_t>(c.ToT16());
            }
            out.Sample(row.data(), row.size());
        }
        return out;
    }();
    return h;
}

// The n most frequent of the 32,768 cells.
void BM_HistogramSort(benchmark::State &st) {
    const int n = static_cast<int>(st.range(0));
    const qel::art::Histogram &h = TrueColourHistogram();
    std::vector<int> out(static_cast<size_t>(n));
    for (auto _ : st) benchmark::DoNotOptimize(h.Sort(n, out.data()));
}
BENCHMARK(BM_HistogramSort)->Arg(16)->Arg(255)->Unit(benchmark::kMicrosecond);

// The image's histogram reduced to n colours.
void BM_MedianCut(benchmark::State &st) {
    const int n = static_cast<int>(st.range(0));
    const qel::art::Histogram &h = TrueColourHistogram();
    for (auto _ : st) benchmark::DoNotOptimize(qel::art::MedianCut(h, n));
}
BENCHMARK(BM_MedianCut)->Arg(16)->Arg(255)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
