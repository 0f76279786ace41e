// PCX and ILBM images of sheet size (2000 x 2000): writing and reading
// through memory files (bytes/s of pixels), the planar-to-chunky rows on
// their own, and the whole view-to-sheet-and-back walk of a large view.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "art/bufferfile.h"
#include "art/view.h"
#include "convert/lbm.h"
#include "convert/movie.h"
#include "convert/pcx.h"
#include "convert/sheet.h"

namespace {

using namespace qel;

// Art-like pixels: runs of a colour with noise.
template <typename Image>
void Fill(Image &img) {
    // Every call starts from the same seed, so the write and read benchmarks of a given size work
    // on the same picture.
    std::mt19937 g(7);
    uint8_t c = 0;
    for (int y = 0; y < img.height; ++y) {
        uint8_t *row = img[y];
        for (int x = 0; x < img.width; ++x) {
            // The colour changes about once in 16 pixels and carries over from one row to the
            // next.
            if (g() % 16 == 0) c = static_cast<uint8_t>(g());
            // A noise pixel does not touch c, so the run goes on after it.
            row[x] = g() % 50 == 0 ? static_cast<uint8_t>(g()) : c;
        }
    }
}

// The capacity must be large enough for the whole encoded file. A new BufferFile is made on each
// call, so its set-up counts in the write timings.
template <typename Image>
std::vector<uint8_t> Written(Image &img, size_t capacity) {
    art::BufferFile out(capacity);
    img.Write(out);
    return out.Data();
}

void BM_PcxWrite(benchmark::State &state) {
    convert::Pcx img(2000, 2000);
    Fill(img);
    for (auto _ : state) benchmark::DoNotOptimize(Written(img, 10'000'000).size());
    // Counts pixels at one byte each, 4,000,000 an iteration, whatever the size of the encoded
    // file.
    state.SetBytesProcessed(state.iterations() * 2000 * 2000);
}
BENCHMARK(BM_PcxWrite);

void BM_PcxRead(benchmark::State &state) {
    convert::Pcx img(2000, 2000);
    Fill(img);
    const std::vector<uint8_t> file = Written(img, 10'000'000);
    for (auto _ : state) {
        // A new image and a new reader each time make every iteration load the file from its first
        // byte.
        convert::Pcx back;
        art::MemoryFile in(file.data(), file.size());
        benchmark::DoNotOptimize(back.LoadOpenedFile(in));
    }
    state.SetBytesProcessed(state.iterations() * 2000 * 2000);
}
BENCHMARK(BM_PcxRead);

// An IFF file opens with the group id FORM, a length and the form type. These are written here, in
// that order, before img.Write adds the image's part.
std::vector<uint8_t> LbmFile(convert::Lbm &img) {
    art::BufferFile out(20'000'000);
    out.Write("FORM");
    out.Write68U32(img.FormSize());
    out.Write("ILBM");
    img.Write(out);
    return out.Data();
}

void BM_LbmWrite(benchmark::State &state) {
    convert::Lbm img(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)), 8);
    Fill(img);
    for (auto _ : state) benchmark::DoNotOptimize(LbmFile(img).size());
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_LbmWrite)->Args({320, 200})->Args({2000, 2000});

void BM_LbmRead(benchmark::State &state) {
    convert::Lbm img(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)), 8);
    Fill(img);
    const std::vector<uint8_t> file = LbmFile(img);
    for (auto _ : state) {
        convert::Lbm back;
        art::MemoryFile in(file.data(), file.size());
        benchmark::DoNotOptimize(back.LoadOpenedFile(in));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_LbmRead)->Args({320, 200})->Args({2000, 2000});

// A view of 16 loops of 16 cels of 120 x 120: a sheet of 1920 x 1920.
void BM_SheetRoundTrip(benchmark::State &state) {
    art::ViewB view;
    std::mt19937 g(5);
    for (int i = 0; i < 16; ++i) {
        art::LoopB loop;
        for (int j = 0; j < 16; ++j) {
            art::CelB cel(120, 120, 256);
            // Ten-pixel blocks whose block column, block row and cel number add up to a multiple
            // of 7 get 255, which makes diagonal bands that shift from cel to cel. The other
            // pixels are random values from 0 to 7.
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 120; ++x) cel[y][x] = (x / 10 + y / 10 + j) % 7 == 0 ? 255 : uint8_t(g() % 8);
            cel.Compress(1);
            loop.AddCel(cel);
        }
        view.AddLoop(loop);
    }
    unsigned w = 0, h = 0;
    // Sets w and h, which the sheet and the byte count below depend on, so it must follow the
    // building of the view.
    convert::ViewSheetSize(view, w, h);
    for (auto _ : state) {
        convert::Pcx sheet(w, h);
        // The sheet is filled with the skip colour before the cels are written over it.
        convert::FillBlk(sheet.block, convert::kSheetSkip);
        convert::WriteSheet(view, sheet.block);
        // Reads back into the view that was just written, so the next iteration starts from this
        // one's result.
        convert::ReadSheet(view, sheet.block, convert::TakeSheetShape);
    }
    state.SetBytesProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_SheetRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

// Only defines main. The benchmark registered further down still runs, because registration
// happens during static initialisation, before main starts.
BENCHMARK_MAIN();

namespace {

// FARNEL's per-frame work on 320 x 190 frames in which a 40 x 30 sprite
// moves: the changed rectangle and the difference frame (500 frames).
void BM_FarnelFrames(benchmark::State &state) {
    std::vector<qel::art::CelB> frames;
    for (int f = 0; f < 500; ++f) {
        qel::art::CelB c(320, 190, 256);
        // The background is the same in every frame, so only the sprite makes a difference.
        for (int y = 0; y < 190; ++y)
            for (int x = 0; x < 320; ++x) c[y][x] = static_cast<uint8_t>((x / 16 + y / 16) % 7);
        // The sprite moves 3 pixels a frame and wraps at 280, which keeps its 40 columns inside
        // 320. A normal step changes an area at most 43 wide, but from frame 93 (x = 279) to frame
        // 94 (x = 2) it spans nearly the full width.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) c[50 + y][(f * 3) % 280 + x] = static_cast<uint8_t>(100 + (x ^ y) % 20);
        frames.push_back(std::move(c));
    }
    for (auto _ : state)
        for (size_t f = 1; f < frames.size(); ++f) {
            qel::art::CelRect r = frames[f].AreaChanged(frames[f - 1]);
            if (r.Empty()) r = qel::art::CelRect{0, 0, 0, 0};
            qel::art::CelB stored = qel::convert::DifferenceFrame(frames[f], frames[f - 1], r);
            benchmark::DoNotOptimize(stored.compressSize);
        }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 499), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FarnelFrames)->Unit(benchmark::kMillisecond);

}  // namespace
