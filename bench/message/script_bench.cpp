// QOSCRIPT on 500 message files of 200 messages each: gathering, sorting,
// printing the script and writing the index.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dos/drives.h"
#include "message/msgfile.h"
#include "message/tools.h"

namespace {

void BM_ScriptPrint(benchmark::State &state) {
    namespace fs = std::filesystem;
    // The current directory belongs to the whole process. It is saved here and put back before the
    // temporary directory is removed.
    fs::path old = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("qelscript_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    // Called after the change of directory, and again once the old one is back, so the drive table
    // is loaded anew for each of the two directories.
    qel::dos::LoadDrivesFromEnvironment();
    std::ofstream("TALKERS.SH") << "(define ROSELLA 1)\n(define GRAHAM 2)\n(define OWL 3)\n(define CEDRIC 4)\n";
    for (int room = 1; room <= 500; ++room) {
        qel::message::MsgFile f(qel::message::kVersionScript);
        for (int i = 0; i < 200; ++i) {
            // The three varying key values split i without overlap, so the 200 messages of a room
            // have distinct keys: 10 by 5 by 4. For i = 47 they are 3, 2 and 4.
            auto m = std::make_unique<qel::message::Msg>(uint8_t(1 + i / 20), uint8_t(1 + i % 20 / 4), 0,
                                                         uint8_t(1 + i % 4), 0, 0, 0, 0, uint8_t(1 + i % 4), 0);
            m->setText(std::string(60 + i % 50, 't') + " and some more words to wrap over the line end");
            m->setNumber(uint16_t(i + 1));
            f.add(std::move(m));
        }
        f.write(std::to_string(room) + ".MSG");
    }
    const char *argv[] = {"QOSCRIPT", "Benchmark"};
    FILE *out = std::fopen("/dev/null", "w");
    for (auto _ : state) benchmark::DoNotOptimize(qel::message::QoScriptRun(2, argv, out));
    std::fclose(out);
    fs::current_path(old);
    qel::dos::LoadDrivesFromEnvironment();
    fs::remove_all(dir);
}
// The pass count is fixed at one, so the figure comes from a single run over the 100,000 messages.
BENCHMARK(BM_ScriptPrint)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
