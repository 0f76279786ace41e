// One Animate cycle: 20 moving actors over a full-screen background, each
// cycle saving the bits under every actor, drawing them in priority order,
// showing the changed rectangles and restoring the background. The
// counter "frame_percent" is the cycle's part of a 60 Hz frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "cast/cast.h"
#include "fixtures/art_context.h"
#include "fixtures/art_fixture.h"
#include "links/test_memory.h"
#include "picture/picture.h"
#include "view/view.h"

namespace {

using namespace qel;
using namespace qel::interp;

struct Bench : fuzzing::ArtContext {
    Views views{faults, graphics, resources, &palettes};
    Pictures pictures{memory, faults, graphics, views, palettes, resources, pump};
    Cast cast{memory, faults, graphics, views, pictures};
    MapObjects actors;
    std::vector<uint16_t> members;
    uint16_t list = 0;

    Bench() {
        graphics.picWind = graphics.screenPort();
        // A background of stripes in colour and priority.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                graphics.visualMap()[y * 320 + x] = uint8_t(16 + (x / 8 + y / 8) % 64);
                graphics.controlMap()[y * 320 + x] = uint8_t((y / 14) << 4);
            }
        resources.data[{kViewResType, 1}] =
            testing::MakeView({testing::LoopSpec{0xFF, 0, {testing::SolidCel(20, 30, 9, 0)}}});
        for (int i = 0; i < 20; ++i) {
            const uint16_t o = uint16_t(0x100 + 2 * i);
            const ActorFields f{actors, views.entries};
            actors.Give(o, 60);  // priority: from y
            f.Set(o, CastField::X, uint16_t(20 + (i % 5) * 60));
            f.Set(o, CastField::Y, uint16_t(50 + (i / 5) * 40));
            f.Set(o, CastField::View, 1);
            f.Set(o, CastField::Priority, uint16_t(-1));
            members.push_back(o);
        }
        list = memory.NewPtr(4);
        uint16_t prev = 0;
        for (uint16_t o : members) {
            const uint16_t n = memory.NewPtr(8);
            Put(n, 0);
            Put(n + 2, prev);
            Put(n + 4, o);
            Put(n + 6, o);
            if (prev != 0)
                Put(prev, n);
            else
                Put(list, n);
            prev = n;
        }
        Put(list + 2, prev);
    }
    void Put(int addr, uint16_t v) {
        uint8_t *p = memory.Near(uint16_t(addr), 2);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    // Every actor one step to the right, wrapping at the screen's edge.
    void Step() {
        const ActorFields f{actors, views.entries};
        for (uint16_t o : members) f.Set(o, CastField::X, uint16_t((f.Get(o, CastField::X) + 3) % 300));
    }
};

void BM_AnimateTwentyActors(benchmark::State &state) {
    Bench b;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        b.Step();
        b.cast.Animate(b.actors, b.list, false);
        benchmark::DoNotOptimize(b.graphics.visualMap()[3200]);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
    // Percent of a 60 Hz frame (16,667 us) one cycle takes.
    state.counters["frame_percent"] = state.iterations() ? 100.0 * us / double(state.iterations()) / 16667.0 : 0.0;
}
BENCHMARK(BM_AnimateTwentyActors)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
