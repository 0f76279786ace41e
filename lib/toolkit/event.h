// The event queue: one ring of event records that the mouse event routine,
// the clock-tick routine and the program post into.
#pragma once

#include <cstdint>
#include <optional>

#include "toolkit/device.h"
#include "toolkit/geometry.h"

namespace qel::toolkit {

enum : uint16_t {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    rButtonDown = 4,
    rButtonUp = 8,
    keyDown = 16,
    cmdEvent = 256,
    dblClickEvent = 1024,
    everyEvent = 0xFFFF,
};
inline constexpr uint16_t kDoubleClickTicks = 2;

struct EventRecord {
    uint16_t what = 0;
    uint16_t message = 0;
    uint16_t when = 0;
    Point where{0, 0};
    uint16_t modifiers = 0;
    uint32_t extra = 0;
};

// Starts the clock-tick routine and the mouse (with the hook, see
// InitMouse) and makes a ring of n entries (it holds n - 1 events).
void InitEvent(int n, std::optional<MouseHook> hook = MouseHook{});
void EndEvent();
void PostEvent(const EventRecord &event);
bool GetNextEvent(uint16_t mask, EventRecord *event);
bool EventAvail(uint16_t mask, EventRecord *event);
void MakeNullEvent(EventRecord *event);
bool StillDown();
void FlushEvents(uint16_t mask);
void PostCommand(int n);
// Events waiting (zeroed entries included), for tests.
int QueuedEntries();

}  // namespace qel::toolkit
