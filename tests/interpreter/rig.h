// A headless interpreter rig: virtual timer, scripted host input, the
// frame-buffer driver, a small near heap, and the event, graphics and
// palette parts wired as start-up wires them.
#pragma once

#include <memory>

#include "event/events.h"
#include "graphics/graphics.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/scripted.h"
#include "palette/palette.h"
#include "seams/test_memory.h"
#include "timer/pump.h"
#include "video/framebuffer.h"

namespace qel::interp::testing {

struct Rig {
  explicit Rig(EventConfig config = {}) : events(pump, &keyboard, nullptr, &mouse, faults, config) {
    chip.SetTimerInt();
    pump.SetHostPoll([this] {
      script.Apply(chip.sysTicks(), host, mouse);
      video.PollHost();
    });
    events.InitEvent(16);
    events.moveCursor = [this](int x, int y) { video.MoveCursor(x, y); };
    events.portOrigin = [this](int16_t& v, int16_t& h) {
      const Point o = graphics.Current().origin();
      v = o.v;
      h = o.h;
    };
    events.InstallMouse();
    if (!graphics.CInitGraph(&video, chip.tickCounter())) faults.Panic(kPanicVideoDriver);
    palettes.InitPalette();
  }
  // Runs `n` ticks of virtual time through the pump.
  void Ticks(uint32_t n) { pump.WaitTicks(n); }

  timer::TimerChip chip;
  timer::VirtualTimeSource clock;
  timer::Pump pump{chip, clock};
  input::HostKeyboard host;
  input::QueueKeyboard keyboard{host};
  input::MouseDevice mouse{true, 2};
  input::ScriptedInput script;
  Faults faults;
  SimpleMemory memory;
  MapResources resources;
  MapObjects objects;
  video::FrameBufferVideo video;
  Events events;
  Graphics graphics{memory, faults, &events};
  Palettes palettes{memory, faults, graphics, events, pump, resources};
};

}  // namespace qel::interp::testing
