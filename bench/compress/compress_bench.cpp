// Throughput and ratio of implode/explode against zlib (deflate level 6,
// inflate) over a fixed corpus of the kinds of data a game's volumes hold.
// Throughput is counted in uncompressed bytes for every direction.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "compress/implode.h"
#include "zlib_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kKindSize = 256 * 1024;

// Script-like binary: phrases of opcodes with small operands, picked with a
// skewed distribution and with operands that vary.
Bytes Script() {
    std::mt19937 g(1);
    std::vector<Bytes> phrases(300);
    for (auto &p : phrases) {
        size_t n = 3 + g() % 10;
        for (size_t i = 0; i < n; ++i) p.push_back(i % 3 == 0 ? static_cast<uint8_t>(0x30 + g() % 0x70) : g() % 24);
    }
    Bytes b;
    while (b.size() < kKindSize) {
        unsigned r = g() % 1000;
        const Bytes &p = phrases[(r * r / 1000) * phrases.size() / 1000];
        for (uint8_t c : p) b.push_back(g() % 8 == 0 && c < 24 ? static_cast<uint8_t>(g() % 256) : c);
    }
    b.resize(kKindSize);
    return b;
}

// Message text: sentences from a vocabulary, with the line ends of the tools.
Bytes Text() {
    static const char *words[] = {
        "the", "door", "is", "locked", "you", "see", "a", "small", "brass", "key", "on", "floor", "take",
        "it", "guard", "says", "hello", "stranger", "castle", "north", "south", "window", "open", "closed",
        "nothing", "happens", "can't", "do", "that", "here", "king", "wants", "his", "crown", "back",
        "there", "old", "man", "looks", "at", "you", "with", "suspicion", "What", "are", "doing"};
    std::mt19937 g(2);
    std::string s;
    while (s.size() < kKindSize) {
        unsigned n = 4 + g() % 10;
        for (unsigned i = 0; i < n; ++i) {
            s += words[g() % std::size(words)];
            s += i + 1 < n ? " " : (g() % 3 ? ".\r\n" : "?\r\n");
        }
    }
    s.resize(kKindSize);
    return Bytes(s.begin(), s.end());
}

// 8-bit art: 320-pixel rows of colour runs, each row a few changes away from
// the one above.
Bytes Art() {
    std::mt19937 g(3);
    Bytes row(320), b;
    for (size_t x = 0; x < row.size();) {
        uint8_t c = static_cast<uint8_t>(g() % 32 + 16);
        for (unsigned n = g() % 30 + 1; n && x < row.size(); --n) row[x++] = c;
    }
    while (b.size() < kKindSize) {
        for (unsigned k = g() % 6; k; --k) {
            size_t x = g() % row.size(), n = g() % 12;
            uint8_t c = static_cast<uint8_t>(g() % 64 + 16);
            for (; n && x < row.size(); --n) row[x++] = c;
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    b.resize(kKindSize);
    return b;
}

Bytes Random() {
    std::mt19937 g(4);
    Bytes b(kKindSize);
    for (auto &c : b) c = static_cast<uint8_t>(g());
    return b;
}

const Bytes &Corpus(int kind) {
    static const std::vector<Bytes> kinds = [] {
        std::vector<Bytes> k{Script(), Text(), Art(), Random()};
        Bytes all;
        for (auto &x : k) all.insert(all.end(), x.begin(), x.end());
        k.push_back(all);
        return k;
    }();
    return kinds[kind];
}
const char *kKindNames[] = {"script", "text", "art", "random", "all"};

void SetRatio(benchmark::State &state, size_t in, size_t out) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
    state.SetLabel(kKindNames[state.range(0)]);
}

void BM_Implode(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    auto mode = static_cast<compress::LiteralMode>(state.range(1));
    Bytes out;
    for (auto _ : state) {
        compress::Implode(in, mode, 4096, out);
        benchmark::DoNotOptimize(out.data());
    }
    SetRatio(state, in.size(), out.size());
}

void BM_Explode(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    Bytes packed, out(in.size());
    compress::Implode(in, static_cast<compress::LiteralMode>(state.range(1)), 4096, packed);
    size_t n = 0;
    for (auto _ : state) {
        compress::Explode(packed, out, &n);
        benchmark::DoNotOptimize(out.data());
    }
    SetRatio(state, in.size(), packed.size());
}

void BM_Deflate6(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    Bytes out;
    for (auto _ : state) {
        out = ZlibDeflate(in, 6);
        benchmark::DoNotOptimize(out.data());
    }
    SetRatio(state, in.size(), out.size());
}

void BM_Inflate(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    Bytes packed = ZlibDeflate(in, 6), out(in.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZlibInflate(packed, out));
    }
    SetRatio(state, in.size(), packed.size());
}

void Kinds(benchmark::internal::Benchmark *b) {
    for (int k = 0; k < 5; ++k) b->Args({k, 0});
}
void KindsAndModes(benchmark::internal::Benchmark *b) {
    for (int k = 0; k < 5; ++k)
        for (int m = 0; m < 2; ++m) b->Args({k, m});
}

BENCHMARK(BM_Implode)->Apply(KindsAndModes)->ArgNames({"kind", "ascii"});
BENCHMARK(BM_Explode)->Apply(KindsAndModes)->ArgNames({"kind", "ascii"});
BENCHMARK(BM_Deflate6)->Apply(Kinds)->ArgNames({"kind", "_"});
BENCHMARK(BM_Inflate)->Apply(Kinds)->ArgNames({"kind", "_"});

}  // namespace

BENCHMARK_MAIN();
