// STAVO's build throughput (MB/s of resource input) and the load of
// resources from a volume through the map.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "compress/implode.h"
#include "dos/path.h"
#include "errors/errors.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "reslist/messages.h"
#include "resources/resource.h"
#include "runtime/files.h"
#include "stavo/stavo.h"
#include "volume/volume.h"
#include "volumes/volumes.h"

namespace fs = std::filesystem;

namespace {

// Resource-like data: runs of a few values with some noise, as cel data is.
std::vector<uint8_t> Body(size_t n, unsigned seed) {
    // The generator is seeded by the caller and its sequence is set by the C++ standard, so a
    // given size and seed yield the same bytes on every run and timings stay comparable.
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    uint8_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        // A new value is drawn for about one byte in eight, so runs are roughly eight bytes long,
        // with values from 0 to 15. The bytes before the first draw are 0.
        if (rng() % 8 == 0) v = uint8_t(rng() % 16);
        b[i] = v;
    }
    return b;
}

// A source directory that lasts as long as the object: the constructor writes the inputs and the
// destructor deletes them. The process number in the name keeps simultaneous runs apart. Users
// change into the directory and must change back before the object goes.
struct Game {
    fs::path dir;
    size_t inputBytes = 0;
    Game() {
        dir = fs::temp_directory_path() / ("stavo_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "where") << "sound = .\n";
        std::ofstream list(dir / "resource.txt");
        list << "(main\n";
        for (int i = 0; i < 200; ++i) {
            // Sizes climb from 4,000 to 13,750 bytes in steps of 250 and start again every 40
            // resources, so number 45 has 5,250.
            const auto body = Body(4000 + 250 * size_t(i % 40), unsigned(i));
            std::ofstream f(dir / (std::to_string(i) + ".snd"), std::ios::binary);
            // The two bytes in front of the body start with 0x84, the type the interpreter
            // benchmark later asks ResLoad for. They are not counted in inputBytes.
            const char head[2] = {char(0x84), 0};
            f.write(head, 2);
            f.write(reinterpret_cast<const char *>(body.data()), std::streamsize(body.size()));
            inputBytes += body.size();
            list << "sound " << i << "\n";
        }
        // The list is flushed and closed when the constructor ends, so it is complete on disk
        // before a build can read it.
        list << ")\n";
    }
    ~Game() { fs::remove_all(dir); }
};

void BM_StavoBuild(benchmark::State &state) {
    Game game;
    const fs::path old = fs::current_path();
    fs::current_path(game.dir);
    // Drops the builder's messages so that printing does not count in the timing. The sink is
    // global and is reset after the loop.
    qel::reslist::SetMessageSink([](const std::string &) {});
    qel::stavo::Options o;
    for (auto _ : state) benchmark::DoNotOptimize(qel::stavo::Run(o));
    qel::reslist::SetMessageSink(nullptr);
    fs::current_path(old);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(game.inputBytes));
}
BENCHMARK(BM_StavoBuild)->Unit(benchmark::kMillisecond);

// 200 resources, imploded, loaded cold through the map.
void BM_LoadFromVolume(benchmark::State &state) {
    std::vector<uint8_t> vol;
    // The writer passes its output to this callback, which collects the volume in memory, so the
    // loop below reads no disk. The callback returns true for each block.
    qel::volume::VolumeWriter w(
        [&](std::span<const uint8_t> b) {
            vol.insert(vol.end(), b.begin(), b.end());
            return true;
        },
        2000);
    size_t total = 0;
    for (uint16_t i = 0; i < 200; ++i) {
        // The largest body is 2,000 + 300 * 99 = 31,700 bytes, which fits the 16-bit size given to
        // Add.
        const auto body = Body(2000 + 300 * size_t(i % 100), i);
        std::vector<uint8_t> packed;
        qel::compress::Implode(body, qel::compress::LiteralMode::Binary, 4096, packed);
        w.Add(0x80, i, qel::volume::kImplodedViewPal, uint16_t(body.size()), packed);
        total += body.size();
    }
    std::string error;
    // The map is requested only after the last Add, then parsed back from its bytes, so the loop
    // finds entries as a reader of a stored map does.
    const auto mapBytes = *w.Map(&error);
    const auto map = *qel::volume::Map::Parse(mapBytes, &error);
    std::vector<uint8_t> out;
    qel::volume::EntryHeader h;
    for (auto _ : state) {
        for (uint16_t i = 0; i < 200; ++i) {
            qel::volume::ReadEntry(vol, *map.Find(0x80, i), h, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // The rate is in unpacked bytes, the sum of the body sizes, and not in the smaller imploded
    // ones.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_LoadFromVolume)->Unit(benchmark::kMillisecond);

// The interpreter's ResLoad of 200 resources, none of them loaded before,
// from a volume written by the builder (each pass unloads them again).
void BM_InterpreterResLoad(benchmark::State &state) {
    // The volume is built once, before timing starts. The interpreter objects below then open what
    // the builder left in the game directory.
    Game game;
    const fs::path old = fs::current_path();
    fs::current_path(game.dir);
    qel::reslist::SetMessageSink([](const std::string &) {});
    qel::stavo::Run(qel::stavo::Options{});
    qel::reslist::SetMessageSink(nullptr);
    fs::current_path(old);

    const std::string root = game.dir.string();
    // The drive table is global, so it is saved here and restored after the loop. For the
    // benchmark, drive C is the root of the host's file system with the game directory as its
    // current one.
    const qel::dos::DriveTable savedDrives = qel::dos::Drives();
    qel::dos::DriveTable drives;
    drives.Map('C', "/");
    drives.SetCurrentDir('C', root);
    qel::dos::SetDrives(drives);
    qel::interp::SessionState session;
    qel::interp::SessionState::Active active(session);
    qel::interp::memory::MemoryConfig mc;
    // 0x8000 paragraphs of 16 bytes make a hunk of 512 KB. The 200 bodies add up to 1,775,000
    // bytes, more than it can hold at once.
    mc.hunkParagraphs = 0x8000;
    qel::interp::memory::Memory mem(mc);
    mem.InitMem(0xFFFF);
    qel::interp::Config cfg;
    qel::interp::ParseConfigText("minhunk = 1k\nsound = none\n", "resource.cfg", cfg);
    qel::interp::ResourceManager res(mem, cfg);
    res.InitPatches();
    qel::interp::ResourceVolumes vols(mem, res, cfg);
    vols.InitResource();
    vols.Attach();
    for (auto _ : state) {
        for (uint16_t i = 0; i < 200; ++i) benchmark::DoNotOptimize(res.ResLoad(0x84, i));
        // The unloading is inside the timed loop, so a pass measures 200 loads and 200 unloads,
        // while the byte count covers the loads alone.
        for (uint16_t i = 0; i < 200; ++i) res.ResUnLoad(0x84, i);
    }
    qel::dos::SetDrives(savedDrives);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(game.inputBytes));
}
BENCHMARK(BM_InterpreterResLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
