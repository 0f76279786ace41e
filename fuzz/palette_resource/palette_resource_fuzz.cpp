// Palette resources as the interpreter reads them: merged, converted into
// a block, asserted as a view palette and used as a vary target.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "event/events.h"
#include "graphics/graphics.h"
#include "input/keyboard.h"
#include "links/test_memory.h"
#include "palette/palette.h"
#include "timer/pump.h"
#include "video/framebuffer.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Each object is handed ones declared above it, and locals are destroyed in reverse, so the
    // palettes go before the graphics, events and pump they were given.
    timer::TimerChip chip;
    chip.SetTimerInt();
    timer::VirtualTimeSource clock;
    timer::Pump pump(chip, clock);
    input::HostKeyboard host;
    input::QueueKeyboard keyboard(host);
    interp::FaultRoute faults;
    faults.alert = [](int) {};
    interp::SimpleMemory memory;
    interp::MapResources resources;
    video::FrameBufferVideo video;
    interp::Events events(pump, &keyboard, nullptr, nullptr, faults);
    interp::Graphics graphics(memory, faults, &events);
    interp::Palettes palettes(memory, faults, graphics, events, pump, resources);
    events.InitEvent(16);
    graphics.CInitGraph(&video, chip.tickCounter());

    std::vector<uint8_t> res(data, data + size);
    // Stored under 999, the number the first KPalVary call passes, so the input is also what that
    // call finds.
    resources.data[{interp::kPaletteResType, 999}] = res;
    palettes.InitPalette();
    // Whatever SubmitPalette changes stays in this copy and carries on to AssertViewPalette; res
    // still holds the input for CopyNew2OldPalette.
    std::vector<uint8_t> copy(data, data + size);
    palettes.SubmitPalette(copy);
    std::vector<uint8_t> block(interp::kPaletteBlock, 0);
    palettes.CopyNew2OldPalette(block.data(), res);
    palettes.AssertViewPalette(copy, true);
    palettes.KPalVary(std::vector<int16_t>{0, 999, 0}, 0);
    // Moves the pump on two ticks, so PaletteCheck runs at a later tick than the vary call did.
    pump.WaitTicks(2);
    palettes.PaletteCheck();
    palettes.KPalVary(std::vector<int16_t>{3}, 0);
    return 0;
}
