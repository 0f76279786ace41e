// The classic toolkit's drawing paths on the planar screen: a whole-screen
// fill in mode 18, characters, a window redraw and CopyBits.
#include <benchmark/benchmark.h>

#include <vector>

#include "classic/event.h"
#include "classic/graf.h"
#include "classic/window.h"
#include "vpc/vpc.h"

namespace {

using namespace qel::classic;

// Each benchmark builds a Session, which attaches a new simulated machine and then starts
// graphics, events and windows in the given video mode. Drawing calls take no machine argument and
// reach it through this attachment, so the Session must come before any port or window. Its
// destructor detaches the machine before the member is destroyed, leaving no pointer to a dead
// object.
struct Session {
    qel::vpc::Machine m;
    explicit Session(int mode) {
        AttachMachine(&m);
        InitGraf(mode);
        InitEvent(16);
        InitWindows();
    }
    ~Session() { AttachMachine(nullptr); }
};

void BM_FillScreenMode18(benchmark::State &state) {
    Session s(18);
    GrafPort port;
    OpenPort(&port);
    PenPat(gray);
    int c = 0;
    for (auto _ : state) FillRect(screenBits().bounds, ++c & 15);
}
BENCHMARK(BM_FillScreenMode18);

void BM_DrawChar2000(benchmark::State &state) {
    Session s(13);
    GrafPort port;
    OpenPort(&port);
    for (auto _ : state)
        for (int i = 0; i < 2000; ++i) {
            // Steps through a grid of 40 by 25 cells of 8 pixels, twice over: i = 1999 gives
            // column 39 and row 49 % 25 = 24, so position (312, 192).
            MoveTo((i % 40) * 8, (i / 40 % 25) * 8);
            DrawChar('A' + i % 26);
        }
}
BENCHMARK(BM_DrawChar2000);

void BM_ReDoWindows5(benchmark::State &state) {
    Session s(13);
    std::vector<Window> w(5);
    // Each window is shifted by 15 and 30 from the last, less than its extent of 100 by 120, so
    // neighbours overlap.
    for (int i = 0; i < 5; ++i)
        NewWindow(&w[static_cast<size_t>(i)],
                  Rect{static_cast<int16_t>(20 + 15 * i), static_cast<int16_t>(10 + 30 * i),
                       static_cast<int16_t>(120 + 15 * i), static_cast<int16_t>(150 + 30 * i)},
                  "Window", kTitleBar | kVScroll | kHScroll, i, nullptr);
    for (auto _ : state) ReDoWindows();
}
BENCHMARK(BM_ReDoWindows5);

void BM_CopyBits254(benchmark::State &state) {
    Session s(13);
    // A row of 254 pixels in 127 bytes means 4 bits a pixel; rowBytes and the bounds below must
    // agree with this size.
    std::vector<uint8_t> bits(127 * 254);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37);
    BitMap mem;
    mem.baseAddr = 0x2000;
    mem.rowBytes = 127;
    mem.bounds = Rect{0, 0, 254, 254};
    mem.bits = bits.data();
    for (auto _ : state) CopyBits(mem, screenBits(), Rect{0, 0, 254, 254}, Rect{0, 0, 254, 254}, 0);
}
BENCHMARK(BM_CopyBits254);

}  // namespace
BENCHMARK_MAIN();
