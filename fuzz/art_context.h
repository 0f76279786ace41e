// The drawing parts over the frame-buffer driver and the virtual timer, for
// the view, font and picture fuzz targets.
#pragma once

#include "event/events.h"
#include "graphics/graphics.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "palette/palette.h"
#include "seams/test_memory.h"
#include "timer/pump.h"
#include "video/framebuffer.h"

namespace qel::interp::fuzzing {

struct ArtContext {
  timer::TimerChip chip;
  timer::VirtualTimeSource clock;
  timer::Pump pump{chip, clock};
  input::HostKeyboard host;
  input::QueueKeyboard keyboard{host};
  input::MouseDevice mouse{true, 2};
  Faults faults;
  SimpleMemory memory;
  MapResources resources;
  video::FrameBufferVideo video;
  Events events{pump, &keyboard, nullptr, &mouse, faults};
  Graphics graphics{memory, faults, &events};
  Palettes palettes{memory, faults, graphics, events, pump, resources};
  ArtContext() {
    chip.SetTimerInt();
    events.InitEvent(16);
    if (!graphics.CInitGraph(&video, chip.tickCounter())) __builtin_trap();
    palettes.InitPalette();
  }
};

}  // namespace qel::interp::fuzzing
