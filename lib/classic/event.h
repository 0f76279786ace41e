// The classic toolkit's input: a ring of event records fed by the mouse
// driver's event routine and a clock-tick routine (one key a tick), the
// mouse and cursor calls, the tick count, the shift state and the 16-bit
// shift-register random numbers. Everything polls through the virtual
// PC's pump, which runs the "interrupt" routines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "formats/geometry.h"

namespace qel::classic {

using formats::Point;
using formats::Rect;

enum EventKind : uint16_t {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    rMouseDown = 4,
    rMouseUp = 8,
    keyDown = 16,
    menuEvent = 128,
    everyEvent = 0xFFFF
};

struct EventRecord {
    uint16_t what = 0;
    uint16_t message = 0;
    uint16_t when = 0;
    Point where;
    uint16_t modifiers = 0;
};

struct Cursor {
    int16_t hotH = 0, hotV = 0;
    std::array<uint16_t, 16> screenMask{};
    std::array<uint16_t, 16> cursorMask{};
    bool operator==(const Cursor &) const = default;
};
extern const Cursor Arrow, WaitCur;

// A second pointing device: called with 0 at start, 1 every tick, 2 at the
// end; at 1 it may answer true with a report (conditions, buttons, h, v).
using PollProc = std::function<bool(int code, uint16_t &conditions, uint16_t &buttons, int &h, int &v)>;

void InitEvent(int n);
// A ring of n records holds n - 1 events; a post into a full ring drops
// the oldest.
void PostEvent(const EventRecord &ev);
// The first queued event with a bit of `mask` is taken out; the events
// before it stay queued (the head moves only past taken ones).
bool GetNextEvent(uint16_t mask, EventRecord &ev);
bool EventAvail(uint16_t mask, EventRecord &ev);
// Takes out every event with a bit of `mask`; the others stay.
void FlushEvents(uint16_t mask);
bool StillDown();
void MakeNullEvent(EventRecord &ev);
int QueuedEvents();

void InitMouse(PollProc poll = nullptr);
void EndMouse();
void ShowCursor();
void HideCursor();
void ShieldCursor(const Rect &r);
void SetCursor(const Cursor &c);
// The driver counts 640 across a 320-pixel screen: positions halved.
bool MouseDoubled();
int GetMouse(Point &pt);  // thePort's local coordinates; the buttons
void CurMouse(Point &pt);
void SetMouse(const Point &pt);
bool Button();
void WaitMouseUp();
bool MouseDown();
void InitCursor();

uint32_t tickCount();
// Ticks from `start` to now, across the midnight wrap of the count.
uint32_t TicksSince(uint32_t start);
uint16_t GetModifiers();
uint16_t Random(uint16_t seed);

}  // namespace qel::classic
