// The DOS layer's hot paths: wildcard matching over a directory's names,
// resolving a path component by component, listing a folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace {

void BM_MatchWildcard(benchmark::State &state) {
    std::vector<std::string> names;
    // Multiples of 3 get .p56, leaving 666 of the 1000 names as .v56. They are lower case against
    // an upper-case pattern, so a match has to ignore case.
    for (int i = 0; i < 1000; ++i) names.push_back(std::to_string(i) + (i % 3 ? ".v56" : ".p56"));
    for (auto _ : state) {
        int hits = 0;
        for (const std::string &n : names) hits += qel::dos::MatchWildcard("*.V56", n);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_MatchWildcard);

// Puts 500 small files in a temporary tree and maps drive C to it. The path is fixed, so only one
// Folder may exist at a time: destroying one deletes the tree.
struct Folder {
    Folder() {
        root = std::filesystem::temp_directory_path() / "qeldosbench";
        std::filesystem::create_directories(root / "Art" / "Views");
        // count is declared below but already holds 500, since member initialisers run before the
        // constructor's body.
        for (int i = 0; i < static_cast<int>(count); ++i)
            std::ofstream(root / "Art" / "Views" / (std::to_string(i) + ".v56")) << "x";
        qel::dos::DriveTable t;
        t.Map('C', root.string());
        qel::dos::SetDrives(t);
    }
    ~Folder() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
    size_t count = 500;
};

void BM_ResolveIgnoringCase(benchmark::State &state) {
    Folder f;
    // All three components differ in case from the names on disk.
    for (auto _ : state) benchmark::DoNotOptimize(qel::dos::Resolve("C:\\ART\\VIEWS\\250.V56"));
}
BENCHMARK(BM_ResolveIgnoringCase);

void BM_FindAll(benchmark::State &state) {
    Folder f;
    for (auto _ : state) benchmark::DoNotOptimize(qel::dos::FindAll("C:\\ART\\VIEWS\\*.V56", 0));
    // Items are files listed, 500 for each call.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.count));
}
BENCHMARK(BM_FindAll);

}  // namespace

BENCHMARK_MAIN();
