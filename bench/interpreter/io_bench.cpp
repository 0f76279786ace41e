// Hot paths of the timer pump, the map primitives and the palette.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "event/events.h"
#include "graphics/graphics.h"
#include "input/keyboard.h"
#include "links/test_memory.h"
#include "palette/palette.h"
#include "timer/pump.h"
#include "video/framebuffer.h"

namespace {

using namespace qel;

// A small stack machine in the shape of the script machine's: byte
// opcodes with 16-bit operands, a stack in a 64 KB segment, and a call out
// of line now and then (a kernel). With the pump, each instruction also
// pays the safe-point countdown.
__attribute__((noinline)) uint16_t Kernel(uint16_t a) { return static_cast<uint16_t>(a * 3 + 1); }

// kPump 0: no pump; 1: Pump::Countdown per instruction; 2: the loop keeps
// its own countdown in a local and calls Pump::Service (what a machine
// loop that writes bytes should do: the member countdown must be reloaded
// after every byte store).
template <int kPump>
void MachineLoop(benchmark::State &state) {
    // The chip, clock and pump are built in all three variants, so the variants differ only inside
    // the instruction loop.
    timer::TimerChip chip;
    chip.SetTimerInt();
    timer::RealTimeSource clock;
    timer::Pump pump(chip, clock);
    std::vector<uint8_t> code;
    for (int i = 0; i < 1024; ++i) {
        // As 7 leaves 1 when divided by 6, this is i % 6: the opcodes run 0 to 5 in order, over
        // and over. A push (1) is therefore followed directly by its pop (2), and since 1024 is
        // 170 rounds and four more instructions, the last partial round holds both too.
        const uint8_t op = static_cast<uint8_t>((i * 7) % 6);
        code.push_back(op);
        code.push_back(static_cast<uint8_t>(i));
        code.push_back(static_cast<uint8_t>(i >> 8));
    }
    // The end marker lies after 3,072 bytes of code. It has no operand, so the loop must test for
    // it before reading the two bytes after the opcode.
    code.push_back(0xFF);
    std::vector<uint8_t> seg(65536, 0);
    for (auto _ : state) {
        // The machine's registers start afresh on each pass. The stack pointer moves between
        // 0x8000 and 0x8002 only, so the stack stays clear of the low addresses that opcode 4
        // reads and sp + 1 stays inside the segment.
        uint16_t acc = 1, sp = 0x8000;
        size_t pc = 0;
        int32_t countdown = timer::Pump::kInstructionsPerService;
        for (;;) {
            if constexpr (kPump == 1) pump.Countdown();
            // The local counter can stay in a register. Service runs when it reaches zero, and the
            // counter is refilled first, so the next interval has its full length.
            if constexpr (kPump == 2) {
                if (--countdown == 0) {
                    countdown = timer::Pump::kInstructionsPerService;
                    pump.Service();
                }
            }
            // The pump step comes before this fetch, so the end marker pays for it as well: 1,025
            // countdowns a pass, against the 1,024 items reported.
            const uint8_t op = code[pc];
            if (op == 0xFF) break;
            // Operands are stored low byte first. Instruction 258 has the bytes 02 and 01, which
            // give 0x0102 again.
            const uint16_t arg = static_cast<uint16_t>(code[pc + 1] | code[pc + 2] << 8);
            pc += 3;
            switch (op) {
                case 0: acc = static_cast<uint16_t>(acc + arg); break;
                case 1:  // push
                    seg[sp] = static_cast<uint8_t>(acc);
                    seg[sp + 1] = static_cast<uint8_t>(acc >> 8);
                    sp = static_cast<uint16_t>(sp + 2);
                    break;
                case 2:  // pop
                    sp = static_cast<uint16_t>(sp - 2);
                    acc = static_cast<uint16_t>(acc ^ (seg[sp] | seg[sp + 1] << 8));
                    break;
                case 3: acc = static_cast<uint16_t>(acc ^ arg); break;
                // The mask wraps the address of the high byte within the 64 KB segment: for an
                // operand of 0xFFFF it would come from address 0 and not from beyond the vector.
                case 4: acc = seg[arg] | static_cast<uint16_t>(seg[(arg + 1u) & 0xFFFF] << 8); break;
                default: acc = (arg & 63) == 0 ? Kernel(acc) : static_cast<uint16_t>(acc - 1); break;
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(MachineLoop<0>)->Name("MachineLoop/no_pump");
BENCHMARK(MachineLoop<1>)->Name("MachineLoop/pump_member_countdown");
BENCHMARK(MachineLoop<2>)->Name("MachineLoop/pump_local_countdown");

// Members are constructed in the order they are declared, and the later ones take references or
// pointers to the earlier: the pump to chip and clock, events to pump and keyboard, graphics to
// events, palettes to nearly all of them. Moving a member up could hand an unconstructed object to
// another. The constructor body then initialises events, graphics and palettes in that same order.
struct GraphicsRig {
    timer::TimerChip chip;
    timer::VirtualTimeSource clock;
    timer::Pump pump{chip, clock};
    input::HostKeyboard host;
    input::QueueKeyboard keyboard{host};
    interp::FaultRoute faults;
    interp::SimpleMemory memory;
    interp::MapResources resources;
    video::FrameBufferVideo video;
    interp::Events events{pump, &keyboard, nullptr, nullptr, faults};
    interp::Graphics graphics{memory, faults, &events};
    interp::Palettes palettes{memory, faults, graphics, events, pump, resources};
    GraphicsRig() {
        events.InitEvent(16);
        graphics.CInitGraph(&video, chip.tickCounter());
        palettes.InitPalette();
    }
};

void FillScreenAllPlanes(benchmark::State &state) {
    GraphicsRig rig;
    int c = 0;
    for (auto _ : state) {
        // The rectangle is given as top, left, bottom, right. The three values change from pass to
        // pass: when c is 0x35 they are 0x35, 5 and 3. The mask 7 takes in all planes, and the
        // pass is counted as two maps of bytes.
        rig.graphics.RFillRect({0, 0, 200, 320}, 7, c & 0xFF, c & 15, (c >> 4) & 15);
        ++c;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * video::kMapBytes);
}
BENCHMARK(FillScreenAllPlanes);

void FillScreenPriorityOnly(benchmark::State &state) {
    GraphicsRig rig;
    for (auto _ : state) {
        // Mask 2 limits the fill to one plane, so a pass counts as one map, half of what
        // FillScreenAllPlanes reports.
        rig.graphics.RFillRect({0, 0, 200, 320}, 2, 0, 5, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * video::kMapBytes);
}
BENCHMARK(FillScreenPriorityOnly);

// The floor for FillScreenAllPlanes: the same number of bytes, with no clipping, masks or calls
// between. memset keeps only the low byte of its value, so c = 0x135 fills the maps with 0x35 and
// 0x13.
void MemsetTwoMaps(benchmark::State &state) {
    std::vector<uint8_t> a(video::kMapBytes), b(video::kMapBytes);
    int c = 0;
    for (auto _ : state) {
        std::memset(a.data(), c, a.size());
        std::memset(b.data(), c >> 4, b.size());
        ++c;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * video::kMapBytes);
}
BENCHMARK(MemsetTwoMaps);

void SaveRestoreScreen(benchmark::State &state) {
    GraphicsRig rig;
    for (auto _ : state) {
        // The handle that SaveBits returns is what RestoreBits needs, so the two are timed as a
        // pair. Four maps are counted: two saved and two put back.
        const uint16_t h = rig.graphics.SaveBits({0, 0, 200, 320}, 7);
        rig.graphics.RestoreBits(h);
    }
    state.SetBytesProcessed(state.iterations() * 4 * video::kMapBytes);
}
BENCHMARK(SaveRestoreScreen);

// Copies two maps out and back again, the same traffic that SaveRestoreScreen is credited with, so
// the two rates can be compared directly.
void MemcpyFourMaps(benchmark::State &state) {
    std::vector<uint8_t> a(video::kMapBytes), b(video::kMapBytes), c(video::kMapBytes), d(video::kMapBytes);
    for (auto _ : state) {
        std::memcpy(c.data(), a.data(), a.size());
        std::memcpy(d.data(), b.data(), b.size());
        std::memcpy(a.data(), c.data(), a.size());
        std::memcpy(b.data(), d.data(), b.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4 * video::kMapBytes);
}
BENCHMARK(MemcpyFourMaps);

void ShowWholeScreen(benchmark::State &state) {
    GraphicsRig rig;
    for (auto _ : state) {
        rig.graphics.ShowBits({0, 0, 200, 320}, 1);
        // This call is inside the timed loop, so its cost is part of the figure.
        rig.video.ClearCalls();
    }
    state.SetBytesProcessed(state.iterations() * video::kMapBytes);
}
BENCHMARK(ShowWholeScreen);

// The window back end's palette conversion of a full screen.
void PaletteToArgb(benchmark::State &state) {
    std::vector<uint8_t> idx(video::kMapBytes);
    // The product is cut to a byte. Since 13 is odd, any 256 neighbouring pixels use all 256 table
    // entries, and in a scattered order: pixel 20 gives 260, which becomes 4.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint32_t> out(video::kMapBytes);
    uint32_t lut[256];
    // Builds opaque greys by repeating the index in the three colour bytes: 0x80 becomes
    // 0xFF808080. The largest product, for 255, is 0xFFFFFF, so it never reaches the alpha byte.
    for (int i = 0; i < 256; ++i) lut[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010101);
    for (auto _ : state) {
        for (size_t i = 0; i < idx.size(); ++i) out[i] = lut[idx[i]];
        benchmark::ClobberMemory();
    }
    // Counts the bytes written, four to a pixel, as MemcpyArgbScreen does, and not the one-byte
    // indices read.
    state.SetBytesProcessed(state.iterations() * 4 * video::kMapBytes);
}
BENCHMARK(PaletteToArgb);

void MemcpyArgbScreen(benchmark::State &state) {
    std::vector<uint32_t> a(video::kMapBytes), b(video::kMapBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4 * video::kMapBytes);
}
BENCHMARK(MemcpyArgbScreen);

void RemapRebuild(benchmark::State &state) {
    GraphicsRig rig;
    uint8_t *sys = rig.palettes.sysPalette();
    // Entries 1 to 235 are filled, four bytes each, and entries 0 and 236 to 255 are left as
    // InitPalette made them. The last three bytes differ from entry to entry: entry 100 gets 100,
    // 155 and 44, the last being 300 cut to a byte.
    for (int i = 1; i < 236; ++i) {
        sys[interp::kPalColoursAt + 4 * i] = 1;
        sys[interp::kPalColoursAt + 4 * i + 1] = static_cast<uint8_t>(i);
        sys[interp::kPalColoursAt + 4 * i + 2] = static_cast<uint8_t>(255 - i);
        sys[interp::kPalColoursAt + 4 * i + 3] = static_cast<uint8_t>(i * 3);
    }
    const std::vector<int16_t> args{1, 253, 60};
    for (auto _ : state) rig.palettes.KRemapColors(args);
}
BENCHMARK(RemapRebuild);

void PaletteVaryStep(benchmark::State &state) {
    GraphicsRig rig;
    // A head of 37 bytes, then 200 colours of three bytes, 637 bytes in all. The fill loop starts
    // at 37 so that it leaves the head bytes set above it alone.
    std::vector<uint8_t> res(37 + 3 * 200, 0);
    res[10] = 1;
    res[25] = 1;
    res[29] = 200;
    res[31] = 1;
    res[32] = 1;
    for (size_t i = 37; i < res.size(); ++i) res[i] = static_cast<uint8_t>(i);
    // The resource must be in place before the first KPalVary, whose arguments name it by the same
    // number, 5.
    rig.resources.data[{interp::kPaletteResType, 5}] = res;
    const std::vector<int16_t> start{0, 5, 30};
    const std::vector<int16_t> back{1, 30, 0};
    rig.palettes.KPalVary(start, 0);
    for (auto _ : state) {
        rig.palettes.PaletteUpdate(true, 1);
        // Keeps the variation moving for as long as the benchmark runs. On reaching 64 it is sent
        // back towards 0, and at 1 or below it is sent up to 64 again; without the two turns,
        // later passes would time a palette that has already arrived.
        if (rig.palettes.palettePercent() >= 64) rig.palettes.KPalVary(back, 0);
        if (rig.palettes.palettePercent() <= 1) rig.palettes.KPalVary(std::vector<int16_t>{1, 30, 64}, 0);
        rig.video.ClearCalls();
    }
}
BENCHMARK(PaletteVaryStep);

}  // namespace
BENCHMARK_MAIN();
