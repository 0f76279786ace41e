// Reading and writing message files of a typical room (500 messages).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "message/msgfile.h"

namespace {

// Adds count messages numbered from 1. The first two key values are cut to bytes, yet the pairs
// stay distinct for the 500 used here: message index 44 gives 44 and 14, index 300 gives 44 and
// 100. Texts are 60 to 109 characters long, and every fourth message has a comment.
void Fill(qel::message::MsgFile &f, int count) {
    for (int i = 0; i < count; ++i) {
        auto m = std::make_unique<qel::message::Msg>(uint8_t(i), uint8_t(i / 3), 0, 1, 0, 0, 0, 0, 99, 0);
        m->setText(std::string(60 + i % 50, 't'));
        m->setComment(i % 4 ? "" : "a writer's note");
        m->setNumber(uint16_t(i + 1));
        // The file takes ownership here and m is empty afterwards, so the setters have to come
        // first.
        f.add(std::move(m));
    }
}

void BM_EncodeDecode(benchmark::State &state) {
    qel::message::MsgFile f(qel::message::kVersionScript);
    Fill(f, int(state.range(0)));
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        f.encode(bytes);
        // A new object for each pass, so decode always starts from an empty file. Its construction
        // and destruction are timed too.
        qel::message::MsgFile back(qel::message::kVersionScript);
        benchmark::DoNotOptimize(back.decode(bytes));
    }
    // The size is doubled because a pass goes over the bytes twice, once to encode and once to
    // decode.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()) * 2);
}
BENCHMARK(BM_EncodeDecode)->Arg(500);

void BM_ReadFile(benchmark::State &state) {
    auto dir = std::filesystem::temp_directory_path() / "qelmsg_bench";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "100.MSG").string();
    qel::message::MsgFile f(qel::message::kVersionScript);
    Fill(f, 500);
    f.write(path);
    for (auto _ : state) {
        qel::message::MsgFile in(qel::message::kVersionScript);
        benchmark::DoNotOptimize(in.read(path));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadFile);

void BM_FindNumber(benchmark::State &state) {
    qel::message::MsgFile f(qel::message::kVersionScript);
    Fill(f, 500);
    // One pass looks up the numbers 1 to 500, exactly those Fill gave out, so the reported time is
    // for 500 successful searches.
    for (auto _ : state)
        for (uint16_t n = 1; n <= 500; ++n) benchmark::DoNotOptimize(f.findNumber(n));
}
BENCHMARK(BM_FindNumber);

}  // namespace
BENCHMARK_MAIN();
