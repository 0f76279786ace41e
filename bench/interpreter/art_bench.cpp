// Drawing hot paths: pictures per second (vectors and fills, or a
// full-screen background cel), cels per second (plain, mirrored, scaled)
// and a full-screen fill, each beside the memcpy or memset of the same
// bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fixtures/art_context.h"
#include "fixtures/art_fixture.h"
#include "picture/picture.h"
#include "view/view.h"

namespace {

using namespace qel;
using namespace qel::interp;
using testing::Abs;

// The member order matters: pictures is constructed with views, so views must be declared first,
// and both use parts of the ArtContext base, which is built before them.
struct Bench : fuzzing::ArtContext {
    Views views{faults, graphics, resources, &palettes};
    Pictures pictures{memory, faults, graphics, views, palettes, resources, pump};
    Bench() {
        const uint16_t port = graphics.NewPort();
        graphics.RSetPort(port);
        graphics.Current().setOrigin({10, 0});
        // The port is 190 rows of 320 pixels and starts 10 rows down, so it ends at row 200 of the
        // screen.
        graphics.Current().setRect({0, 0, 190, 320});
    }
};

// About 2,000 vectors and 50 fills: a grid of boxes, each filled, and
// polylines of short, medium and long steps between them.
std::vector<uint8_t> TypicalPicture() {
    std::vector<uint8_t> v;
    int fills = 0;
    for (int by = 0; by < 5; ++by)
        for (int bx = 0; bx < 10; ++bx) {
            // Boxes sit in cells of 32 x 38 and are 29 wide and 35 high, which leaves a gap
            // between neighbours. The last one ends at x = 318, y = 188, inside the 320 x 190
            // port.
            const int l = bx * 32 + 1, t = by * 38 + 1, r = l + 29, b = t + 35;
            v.insert(v.end(),
                     {kSetColor, static_cast<uint8_t>(16 + fills), kSetPri, static_cast<uint8_t>(by * 3), kLongLine});
            Abs(v, l, t);
            Abs(v, r, t);
            Abs(v, r, b);
            Abs(v, l, b);
            Abs(v, l, t);
            // The fill comes after the outline has returned to its first corner, and its seed lies
            // 5 pixels inside. An open outline would let the fill spread beyond the box.
            v.push_back(kFillPt);
            Abs(v, l + 5, t + 5);
            ++fills;
            // The polylines follow the fill, so they cannot stand in its way.
            v.insert(v.end(), {kSetColor, 7, kClrPri, kShortLine});
            Abs(v, l + 3, t + 3);
            // Each short step is one byte. With 4 edges, these 20 steps and the 12 medium ones
            // below, a box has 36 vectors, and the 50 boxes have 1800.
            for (int i = 0; i < 20; ++i) v.push_back(static_cast<uint8_t>(i % 2 ? 0x21 : 0x12));
            v.push_back(kMediumLine);
            Abs(v, l + 10, t + 20);
            // Each medium step takes two bytes, and the steps alternate between two
            // opposite-looking pairs.
            for (int i = 0; i < 12; ++i) {
                v.push_back(static_cast<uint8_t>(i % 2 ? 0x01 : 0x81));
                v.push_back(static_cast<uint8_t>(i % 2 ? 0x02 : 0xFE));
            }
        }
    v.push_back(kEndCode);
    return v;
}

void BM_DrawPicVectors(benchmark::State &state) {
    Bench b;
    std::vector<uint8_t> pic = testing::MakePicture(TypicalPicture());
    for (auto _ : state) {
        b.pictures.DrawPic(pic, 1, 0);
        // Offset 3200 is 10 * 320, the first pixel of the port. Reading it keeps the drawing from
        // being optimised away.
        benchmark::DoNotOptimize(b.graphics.visualMap()[3200]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawPicVectors);

void BM_DrawPicBackgroundCel(benchmark::State &state) {
    Bench b;
    testing::CelSpec cel;
    cel.width = 320;
    cel.height = 190;
    cel.skip = 255;
    // Each row is five runs of 64 pixels, each a control byte with the length followed by that
    // many colours. The mask keeps colours at 127 or below, so none equals the skip value 255 and
    // all 60,800 pixels are drawn.
    for (int y = 0; y < 190; ++y)
        for (int x = 0; x < 320; x += 64) {
            const int n = std::min(64, 320 - x);
            cel.control.push_back(static_cast<uint8_t>(n));
            for (int i = 0; i < n; ++i) cel.colour.push_back(static_cast<uint8_t>((x + i + y) & 0x7F));
        }
    // The command list holds only the end code, so the cel is all there is to draw.
    std::vector<uint8_t> pic = testing::MakePicture({kEndCode}, &cel);
    for (auto _ : state) {
        b.pictures.DrawPic(pic, 1, 0);
        benchmark::DoNotOptimize(b.graphics.visualMap()[3200]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawPicBackgroundCel);

void BM_MemcpyScreen(benchmark::State &state) {
    std::vector<uint8_t> a(video::kMapBytes, 1), b(video::kMapBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), b.size());
        benchmark::DoNotOptimize(b.data());
        // Makes the compiler treat memory as observed, so it cannot drop the repeated copies.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyScreen);

void BM_FullScreenFill(benchmark::State &state) {
    Bench b;
    for (auto _ : state) {
        // Both maps are reset in each iteration so that the fill meets a blank screen again and
        // not its own result. The two resets are part of the measured time.
        std::memset(b.graphics.visualMap(), 255, video::kMapBytes);
        std::memset(b.graphics.controlMap(), 0, video::kMapBytes);
        b.pictures.SetPlanes(9, 5, 3);
        b.pictures.Fill(10, 10);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullScreenFill);

void BM_MemsetThreePlanes(benchmark::State &state) {
    std::vector<uint8_t> a(video::kMapBytes), b(video::kMapBytes);
    for (auto _ : state) {
        std::memset(a.data(), 9, 320 * 190);
        // Two buffers stand for three planes: the values 5 and 3 given to SetPlanes above share
        // one byte, as the high and low half of 0x53.
        std::memset(b.data(), 0x53, 320 * 190);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemsetThreePlanes);

// A 100 x 100 cel with skip runs, drawn with the priority test.
testing::CelSpec ActorCel() {
    testing::CelSpec c;
    c.width = 100;
    c.height = 100;
    c.skip = 0;
    for (int y = 0; y < 100; ++y) {
        // The runs of a row add up to its width: skip 10, 40 single colours, 30 pixels of colour
        // 7, skip 20. The single colours start at 1 and so never equal the skip value 0.
        c.control.push_back(0xC0 | 10);
        c.control.push_back(40);
        for (int i = 0; i < 40; ++i) c.colour.push_back(static_cast<uint8_t>(1 + (i + y) % 200));
        c.control.push_back(0x80 | 30);
        c.colour.push_back(7);
        c.control.push_back(0xC0 | 20);
    }
    return c;
}

void CelBench(benchmark::State &state, int loop, int scale) {
    Bench b;
    // Loop 1 has no cels of its own and refers to loop 0, which is how the mirrored benchmark
    // draws the same cel. The view must be stored under number 1 before the first draw asks for
    // it.
    b.resources.data[{kViewResType, 1}] =
        testing::MakeView({testing::LoopSpec{0xFF, 0, {ActorCel()}}, testing::LoopSpec{0, 1, {}}});
    // The high half of each byte is the priority, here 4. The cel is drawn at 8, so the test is
    // made for its pixels but hides none of them.
    std::memset(b.graphics.controlMap(), 0x40, video::kMapBytes);
    for (auto _ : state) {
        // 128 is full size and takes the unscaled path. 64 draws the 100 x 100 cel at 50 x 50, and
        // 200 at about 156 x 156.
        if (scale == 128)
            b.views.DrawCel(1, loop, 0, {40, 100}, 8);
        else
            b.views.ScaleDrawCel(1, loop, 0, {20, 20}, 8, scale, scale);
        benchmark::DoNotOptimize(b.graphics.visualMap()[16000]);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_DrawCel(benchmark::State &s) { CelBench(s, 0, 128); }
void BM_DrawCelMirrored(benchmark::State &s) { CelBench(s, 1, 128); }
void BM_DrawCelScaled64(benchmark::State &s) { CelBench(s, 0, 64); }
void BM_DrawCelScaled200(benchmark::State &s) { CelBench(s, 0, 200); }
BENCHMARK(BM_DrawCel);
BENCHMARK(BM_DrawCelMirrored);
BENCHMARK(BM_DrawCelScaled64);
BENCHMARK(BM_DrawCelScaled200);

void BM_MemcpyCel(benchmark::State &state) {
    // 10,000 bytes is the full 100 x 100 cel, including the pixels that ActorCel skips.
    std::vector<uint8_t> a(10000, 1), b(10000);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), b.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyCel);

}  // namespace
BENCHMARK_MAIN();
