// The block-copy tools against a plain file copy of the same bytes: an
// in-place TELMOR (header added, file rewritten and flushed) and DUVENT -s
// (mono to stereo, twice the output), both I/O bound.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/format.h"
#include "audio/tools.h"
#include "dos/drives.h"

namespace {

// Runs the tools' own main functions in-process on files in a temporary directory and times them
// against a flushed file copy. A Scratch object sets up the directory and must exist before a tool
// runs, because the tools are given bare DOS file names. Quiet then builds the argument vector and
// silences standard output for the length of the call. Rates count the 64 MB of audio data in the
// input, not the bytes written.
constexpr size_t kSize = 64u << 20;

struct Scratch {
    std::string dir;
    Scratch() {
        std::string t = (std::filesystem::temp_directory_path() / "qelaudio.XXXXXX").string();
        dir = mkdtemp(t.data());
        qel::dos::DriveTable table;
        table.Map('C', dir);
        table.SetCurrentDrive('C');
        qel::dos::SetDrives(table);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    void Write(const std::string &name, const std::vector<uint8_t> &b) const {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()), long(b.size()));
    }
};

// Runs a tool with stdout sent to /dev/null.
int Quiet(int (*fn)(int, char **), std::vector<std::string> args) {
    args.insert(args.begin(), "TOOL");
    std::vector<char *> argv;
    // The pointers refer into the strings of args, so they are collected only after the program
    // name is inserted, which may move those strings.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Text already buffered must go out before descriptor 1 is redirected, or it would be lost to
    // /dev/null; the second flush likewise keeps the tool's text from reaching the restored
    // output.
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int status = fn(int(args.size()), argv.data());
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    return status;
}

void BM_TelmorInPlace(benchmark::State &state) {
    Scratch s;
    std::vector<uint8_t> raw(kSize, 0x80);
    for (auto _ : state) {
        state.PauseTiming();
        // The tool changes its input in place, so each iteration needs the headerless file again,
        // written with the clock stopped.
        s.Write("A.RAW", raw);
        state.ResumeTiming();
        if (Quiet(qel::audio::TelmorMain, {"A.RAW"}) != 0) state.SkipWithError("TELMOR failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_TelmorInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuventToStereo(benchmark::State &state) {
    Scratch s;
    std::vector<uint8_t> file = qel::audio::MakeAudioHeader(11025, 0, uint32_t(kSize));
    file.resize(file.size() + kSize, 0x80);
    s.Write("A.AUD", file);
    for (auto _ : state)
        if (Quiet(qel::audio::DuventMain, {"A.AUD", "B.AUD", "-s"}) != 0) state.SkipWithError("DUVENT failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_DuventToStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The physical limit: copy the same bytes and flush them.
void BM_CopyFile(benchmark::State &state) {
    Scratch s;
    std::vector<uint8_t> raw(kSize, 0x80);
    s.Write("A.RAW", raw);
    for (auto _ : state) {
        std::filesystem::copy_file(s.dir + "/A.RAW", s.dir + "/B.RAW",
                                   std::filesystem::copy_options::overwrite_existing);
        int fd = open((s.dir + "/B.RAW").c_str(), O_RDONLY);
        // Without this the copy could finish with its data still in the page cache, and the figure
        // would reflect memory speed.
        fsync(fd);
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
