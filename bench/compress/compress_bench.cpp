// Throughput and ratio of implode/explode against zlib (deflate level 6,
// inflate) over a fixed corpus of the kinds of data a game's volumes hold.
// Throughput is counted in uncompressed bytes for every direction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/implode.h"
#include "zlib_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;
// BM_ExplodeCorpus and its siblings size one output buffer from Corpus(0) and unpack every kind
// into it, so all four generators must return exactly this many bytes.
constexpr size_t kKindSize = 256 * 1024;

// Script-like binary: phrases of opcodes with small operands, picked with a
// skewed distribution and with operands that vary.
Bytes Script() {
    // The seed is fixed and the raw draws are reduced with %, not with a library distribution, so
    // every run and every standard library gets the same bytes and ratios stay comparable.
    std::mt19937 g(1);
    std::vector<Bytes> phrases(300);
    for (auto &p : phrases) {
        size_t n = 3 + g() % 10;
        // A phrase has 3 to 12 bytes. Bytes 0, 3, 6 and so on are opcodes from 0x30 to 0x9F, the
        // rest operands from 0 to 23. The two ranges must stay apart, because the copy loop below
        // tells operands by c < 24.
        for (size_t i = 0; i < n; ++i) p.push_back(i % 3 == 0 ? static_cast<uint8_t>(0x30 + g() % 0x70) : g() % 24);
    }
    Bytes b;
    while (b.size() < kKindSize) {
        unsigned r = g() % 1000;
        // Squaring r favours low indices: r = 500 gives 250, then 250 * 300 / 1000 = 75, so half
        // of the draws land in the first 75 phrases. The largest r, 999, gives 998 and index 299,
        // which is still in range.
        const Bytes &p = phrases[(r * r / 1000) * phrases.size() / 1000];
        // About one operand in eight is replaced by a random byte, so repeats of a phrase are
        // often broken by small differences. Opcodes pass through unchanged.
        for (uint8_t c : p) b.push_back(g() % 8 == 0 && c < 24 ? static_cast<uint8_t>(g() % 256) : c);
    }
    // The last phrase can run up to 11 bytes past the end, so the surplus is cut off.
    b.resize(kKindSize);
    return b;
}

// Message text: sentences from a vocabulary, with the line ends of the tools.
Bytes Text() {
    static const char *words[] = {"the",     "door",     "is",        "locked", "you",   "see",    "a",     "small",
                                  "brass",   "key",      "on",        "floor",  "take",  "it",     "guard", "says",
                                  "hello",   "stranger", "castle",    "north",  "south", "window", "open",  "closed",
                                  "nothing", "happens",  "can't",     "do",     "that",  "here",   "king",  "wants",
                                  "his",     "crown",    "back",      "there",  "old",   "man",    "looks", "at",
                                  "you",     "with",     "suspicion", "What",   "are",   "doing"};
    std::mt19937 g(2);
    std::string s;
    while (s.size() < kKindSize) {
        unsigned n = 4 + g() % 10;
        for (unsigned i = 0; i < n; ++i) {
            s += words[g() % std::size(words)];
            // Words are joined by a space, and the last one of a sentence ends it with a full
            // stop, or one time in three with a question mark, plus CR LF.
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
    // The inner loop moves x. Each run is 1 to 30 pixels of one colour from 16 to 47, and the
    // second test clips the last run at the row's end.
    for (size_t x = 0; x < row.size();) {
        uint8_t c = static_cast<uint8_t>(g() % 32 + 16);
        for (unsigned n = g() % 30 + 1; n && x < row.size(); --n) row[x++] = c;
    }
    while (b.size() < kKindSize) {
        // Up to five edits of 0 to 11 pixels are made in place, and row is never reset, so changes
        // pile up while each row differs from the one above in at most 55 pixels.
        for (unsigned k = g() % 6; k; --k) {
            size_t x = g() % row.size(), n = g() % 12;
            uint8_t c = static_cast<uint8_t>(g() % 64 + 16);
            for (; n && x < row.size(); --n) row[x++] = c;
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    // 256 KiB is not a multiple of 320: 819 whole rows fit, and the 820th is cut to its first 64
    // pixels.
    b.resize(kKindSize);
    return b;
}

// Uniform bytes give a compressor nothing to find, which makes this the bad case for the ratio.
Bytes Random() {
    std::mt19937 g(4);
    Bytes b(kKindSize);
    for (auto &c : b) c = static_cast<uint8_t>(g());
    return b;
}

// The static vector is built once, on the first call, and lives until the program ends, so callers
// may hold the reference. The index is not checked and must be from 0 to kKinds - 1.
const Bytes &Corpus(int kind) {
    static const std::vector<Bytes> kinds{Script(), Text(), Art(), Random()};
    return kinds[kind];
}
// The order must match the list in Corpus, since the same benchmark argument indexes both, and
// BuilderMode relies on text being number 1.
const char *kKindNames[] = {"script", "text", "art", "random"};
constexpr int kKinds = 4;

// The literal mode the volume builder gives each kind: ASCII for messages.
qel::compress::LiteralMode BuilderMode(int kind) {
    return kind == 1 ? qel::compress::LiteralMode::Ascii : qel::compress::LiteralMode::Binary;
}

// `in` is the plain size of one iteration and is multiplied by the iteration count here. The ratio
// is packed size over plain size, so 0.25 means a quarter of the size and lower is better.
// Unpacking benchmarks also pass the packed size as `out`, which keeps the figure the same in both
// directions.
void SetRatio(benchmark::State &state, size_t in, size_t out) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
}

// Needs the kind as the first benchmark argument. The whole-corpus benchmarks are registered
// without arguments and call SetRatio directly.
void SetKind(benchmark::State &state, size_t in, size_t out) {
    SetRatio(state, in, out);
    state.SetLabel(kKindNames[state.range(0)]);
}

void BM_Implode(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    // The cast ties the enum's values to the 0 and 1 that KindsAndModes passes and to the "ascii"
    // label at registration.
    auto mode = static_cast<qel::compress::LiteralMode>(state.range(1));
    Bytes out;
    for (auto _ : state) {
        qel::compress::Implode(in, mode, 4096, out);
        benchmark::DoNotOptimize(out.data());
    }
    SetKind(state, in.size(), out.size());
}

void BM_Explode(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    Bytes packed, out(in.size());
    // Packing is done before the loop, so only Explode is timed.
    qel::compress::Implode(in, static_cast<qel::compress::LiteralMode>(state.range(1)), 4096, packed);
    size_t n = 0;
    for (auto _ : state) {
        qel::compress::Explode(packed, out, &n);
        benchmark::DoNotOptimize(out.data());
    }
    SetKind(state, in.size(), packed.size());
}

void BM_Deflate6(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    Bytes out;
    for (auto _ : state) {
        // ZlibDeflate returns a new vector each time, so its allocation is part of the measured
        // time.
        out = ZlibDeflate(in, 6);
        benchmark::DoNotOptimize(out.data());
    }
    SetKind(state, in.size(), out.size());
}

void BM_Inflate(benchmark::State &state) {
    const Bytes &in = Corpus(static_cast<int>(state.range(0)));
    Bytes packed = ZlibDeflate(in, 6), out(in.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZlibInflate(packed, out));
    }
    SetKind(state, in.size(), packed.size());
}

// The whole corpus as a volume holds it: each kind compressed on its own,
// messages in ASCII mode and everything else in binary mode.
void BM_ImplodeCorpus(benchmark::State &state) {
    size_t in = 0, out = 0;
    Bytes packed;
    // The totals start again in every iteration and so describe one pass over the corpus. SetRatio
    // multiplies by the iteration count, so a running sum would count the bytes many times over.
    for (auto _ : state) {
        in = out = 0;
        for (int k = 0; k < kKinds; ++k) {
            qel::compress::Implode(Corpus(k), BuilderMode(k), 4096, packed);
            in += Corpus(k).size();
            out += packed.size();
        }
    }
    SetRatio(state, in, out);
}

void BM_ExplodeCorpus(benchmark::State &state) {
    std::vector<Bytes> packed(kKinds);
    size_t in = 0, out = 0;
    for (int k = 0; k < kKinds; ++k) {
        qel::compress::Implode(Corpus(k), BuilderMode(k), 4096, packed[k]);
        in += Corpus(k).size();
        out += packed[k].size();
    }
    // One buffer serves every kind, each overwriting the last, because all kinds have the same
    // plain size.
    Bytes plain(Corpus(0).size());
    size_t n = 0;
    for (auto _ : state)
        for (int k = 0; k < kKinds; ++k) {
            qel::compress::Explode(packed[k], plain, &n);
            benchmark::DoNotOptimize(plain.data());
        }
    SetRatio(state, in, out);
}

// The interpreter's path: pieces from a read callback, a window flushed to
// a write callback.
struct Pipe {
    const Bytes *in;
    // Offset of the first packed byte not yet handed out.
    size_t at;
    // Write cursor. It has no end marker, so the buffer behind it must hold the whole unpacked
    // output.
    uint8_t *out;
};

// Gives at most *size bytes and returns the count, which falls to 0 once the input is used up.
// With 5000 packed bytes and requests of 2048, the calls return 2048, 2048, 904 and then 0.
unsigned PipeRead(char *buf, unsigned *size, void *param) {
    auto *p = static_cast<Pipe *>(param);
    size_t n = std::min<size_t>(*size, p->in->size() - p->at);
    std::memcpy(buf, p->in->data() + p->at, n);
    p->at += n;
    return static_cast<unsigned>(n);
}

void PipeWrite(char *buf, unsigned *size, void *param) {
    auto *p = static_cast<Pipe *>(param);
    std::memcpy(p->out, buf, *size);
    p->out += *size;
}

void BM_ExplodeStreamCorpus(benchmark::State &state) {
    std::vector<Bytes> packed(kKinds);
    size_t in = 0, out = 0;
    for (int k = 0; k < kKinds; ++k) {
        qel::compress::Implode(Corpus(k), BuilderMode(k), 4096, packed[k]);
        in += Corpus(k).size();
        out += packed[k].size();
    }
    Bytes plain(Corpus(0).size()), work(qel::compress::kExplodeWorkSize);
    for (auto _ : state)
        for (int k = 0; k < kKinds; ++k) {
            // A new Pipe for each call puts both cursors back to the start, while the work buffer
            // is shared by all calls.
            Pipe p{&packed[k], 0, plain.data()};
            qel::compress::ExplodeStream(PipeRead, PipeWrite, work.data(), &p);
            benchmark::DoNotOptimize(plain.data());
        }
    SetRatio(state, in, out);
}

void BM_Deflate6Corpus(benchmark::State &state) {
    size_t in = 0, out = 0;
    for (auto _ : state) {
        in = out = 0;
        for (int k = 0; k < kKinds; ++k) {
            out += ZlibDeflate(Corpus(k), 6).size();
            in += Corpus(k).size();
        }
    }
    SetRatio(state, in, out);
}

void BM_InflateCorpus(benchmark::State &state) {
    std::vector<Bytes> packed(kKinds);
    size_t in = 0, out = 0;
    for (int k = 0; k < kKinds; ++k) {
        packed[k] = ZlibDeflate(Corpus(k), 6);
        in += Corpus(k).size();
        out += packed[k].size();
    }
    Bytes plain(Corpus(0).size());
    for (auto _ : state)
        for (int k = 0; k < kKinds; ++k) benchmark::DoNotOptimize(ZlibInflate(packed[k], plain));
    SetRatio(state, in, out);
}

// The deflate benchmarks read only the kind. The constant 0 fills the second argument slot, named
// "_" at registration.
void Kinds(benchmark::internal::Benchmark *b) {
    for (int k = 0; k < kKinds; ++k) b->Args({k, 0});
}
void KindsAndModes(benchmark::internal::Benchmark *b) {
    for (int k = 0; k < kKinds; ++k)
        for (int m = 0; m < 2; ++m) b->Args({k, m});
}

BENCHMARK(BM_ImplodeCorpus);
BENCHMARK(BM_Deflate6Corpus);
BENCHMARK(BM_ExplodeCorpus);
BENCHMARK(BM_ExplodeStreamCorpus);
BENCHMARK(BM_InflateCorpus);
BENCHMARK(BM_Implode)->Apply(KindsAndModes)->ArgNames({"kind", "ascii"});
BENCHMARK(BM_Explode)->Apply(KindsAndModes)->ArgNames({"kind", "ascii"});
BENCHMARK(BM_Deflate6)->Apply(Kinds)->ArgNames({"kind", "_"});
BENCHMARK(BM_Inflate)->Apply(Kinds)->ArgNames({"kind", "_"});

}  // namespace

BENCHMARK_MAIN();
