/*
 * Collects mouse reports and keystrokes as records in a ring and hands them out by event mask.
 * InitMouse installs the two producers, MouseRoutine and TickRoutine, which share the pointer,
 * button and ring state with the readers. Readers such as GetNextEvent and Button pump the machine
 * first, so loops that wait on them keep it running. EndMouse takes the producers out again.
 */
#include "classic/event.h"

#include <vector>

#include "classic/graf.h"
#include "vpc/vpc.h"

namespace qel::classic {

namespace {

std::vector<EventRecord> gRing(2);
// Equal indexes mean an empty ring, so one slot stays unused and a ring of n slots holds n - 1
// records.
size_t gHead = 0, gTail = 0;
bool gDoubled = false;
int gTickRoutine = 0;
PollProc gPoll;
uint16_t gRandom = 0;
Cursor gCursor;
bool gCursorSet = false;
uint16_t gButtons = 0;
Point gWhere;

vpc::Machine &M() { return *machine(); }

size_t Step(size_t i) { return (i + 1) % gRing.size(); }

// The head moves past records already taken (what 0).
void SkipTaken() {
    while (gHead != gTail && gRing[gHead].what == 0) gHead = Step(gHead);
}

void Post(uint16_t what, uint16_t message) {
    EventRecord ev;
    ev.what = what;
    ev.message = message;
    ev.when = static_cast<uint16_t>(M().Now());
    ev.where = gWhere;
    ev.modifiers = static_cast<uint16_t>(M().keyboard.shift() & 0x0F);
    PostEvent(ev);
}

// Position and buttons are stored before posting because Post stamps the event with gWhere. The
// shift drops condition bit 0: a report with only that bit updates the state but queues nothing.
void MouseRoutine(uint16_t conditions, uint16_t buttons, int h, int v) {
    gButtons = buttons;
    gWhere = Point{formats::W16(v), formats::W16(gDoubled ? h / 2 : h)};
    const auto what = static_cast<uint16_t>((conditions >> 1) & 0x0F);
    if (what != 0) Post(what, 0);
}

void TickRoutine() {
    uint16_t key = 0;
    if (M().keyboard.Pop(key)) {
        // 0x1E61 becomes 0x61, while 0x3B00 has no low byte and stays 0x3B00, so it can't be
        // mistaken for a character.
        const uint16_t message =
            (key & 0xFF) != 0 ? static_cast<uint16_t>(key & 0xFF) : static_cast<uint16_t>(key & 0xFF00);
        Post(keyDown, message);
    }
    if (gPoll) {
        uint16_t conditions = 0, buttons = 0;
        int h = 0, v = 0;
        // The poll routine reports undoubled positions; doubling here cancels the halving in
        // MouseRoutine.
        if (gPoll(1, conditions, buttons, h, v)) MouseRoutine(conditions, buttons, gDoubled ? h * 2 : h, v);
    }
}

}  // namespace

const Cursor Arrow{0,
                   0,
                   {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x001F, 0x01FF, 0x10FF,
                    0x30FF, 0xF87F, 0xF87F, 0xFC3F},
                   {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600,
                    0x0600, 0x0300, 0x0300, 0x0000}};
const Cursor WaitCur{7,
                     7,
                     {0x0000, 0x0000, 0x0000, 0x8001, 0xC003, 0xE007, 0xF00F, 0xF81F, 0xF81F, 0xF00F, 0xE007, 0xC003,
                      0x8001, 0x0000, 0x0000, 0x0000},
                     {0x0000, 0x7FFE, 0x0000, 0x3FFC, 0x1FF8, 0x0FF0, 0x07E0, 0x03C0, 0x03C0, 0x0660, 0x0C30, 0x1818,
                      0x3FFC, 0x0000, 0x7FFE, 0x0000}};

// At least two slots are needed, since Step on a single slot could never move the tail off the
// head.
void InitEvent(int n) {
    gRing.assign(static_cast<size_t>(n < 2 ? 2 : n), EventRecord{});
    gHead = gTail = 0;
}

// A full ring loses its oldest record: with 4 slots, head 0 and tail 3, the new record fills slot
// 3, the tail wraps to 0 and the head moves to 1.
void PostEvent(const EventRecord &ev) {
    gRing[gTail] = ev;
    gTail = Step(gTail);
    if (gTail == gHead) gHead = Step(gHead);
    SkipTaken();
}

bool EventAvail(uint16_t mask, EventRecord &ev) {
    M().Pump();
    for (size_t i = gHead; i != gTail; i = Step(i))
        if (gRing[i].what & mask) {
            ev = gRing[i];
            return true;
        }
    MakeNullEvent(ev);
    return false;
}

bool GetNextEvent(uint16_t mask, EventRecord &ev) {
    M().Pump();
    for (size_t i = gHead; i != gTail; i = Step(i))
        if (gRing[i].what & mask) {
            ev = gRing[i];
            // A record may be taken from the middle, so it is only marked; its slot is freed once
            // the head passes it.
            gRing[i].what = 0;
            SkipTaken();
            return true;
        }
    MakeNullEvent(ev);
    return false;
}

void FlushEvents(uint16_t mask) {
    M().Pump();
    for (size_t i = gHead; i != gTail; i = Step(i))
        if (gRing[i].what & mask) gRing[i].what = 0;
    SkipTaken();
}

int QueuedEvents() {
    int n = 0;
    for (size_t i = gHead; i != gTail; i = Step(i)) n += gRing[i].what != 0;
    return n;
}

// Looks for a queued mouseUp, not at gButtons, so a release that came before the call is still
// noticed. The mouseUp stays in the ring for a later GetNextEvent.
bool StillDown() {
    M().Pump();
    for (size_t i = gHead; i != gTail; i = Step(i))
        if (gRing[i].what & mouseUp) return false;
    return true;
}

void MakeNullEvent(EventRecord &ev) {
    ev = EventRecord{};
    ev.where = gWhere;
    ev.when = static_cast<uint16_t>(M().Now());
    ev.modifiers = static_cast<uint16_t>(M().keyboard.shift() & 0x0F);
}

void InitMouse(PollProc poll) {
    auto &mouse = M().mouse;
    mouse.Reset();
    int x = 0, y = 0;
    gButtons = mouse.GetPosition(x, y);
    // On a 320-wide screen the limit is 300: a reset position of 320 counts as doubled and is
    // stored as 160, while 160 is taken as it is. The screen bounds must therefore be set before
    // this call.
    gDoubled = x >= screenBits().bounds.right - 20;
    gWhere = Point{formats::W16(y), formats::W16(gDoubled ? x / 2 : x)};
    // Without this a second InitMouse would leave two tick routines running.
    if (gTickRoutine != 0) M().RemoveTickRoutine(gTickRoutine);
    gTickRoutine = M().AddTickRoutine(TickRoutine);
    mouse.SetHandler(0x1F, MouseRoutine);
    gPoll = std::move(poll);
    // Makes the next SetCursor reach the mouse even if the shape is unchanged.
    gCursorSet = false;
    if (gPoll) {
        uint16_t c = 0, b = 0;
        int h = 0, v = 0;
        gPoll(0, c, b, h, v);
    }
}

void EndMouse() {
    if (machine() == nullptr) return;
    M().mouse.Reset();
    if (gTickRoutine != 0) M().RemoveTickRoutine(gTickRoutine);
    gTickRoutine = 0;
    if (gPoll) {
        uint16_t c = 0, b = 0;
        int h = 0, v = 0;
        gPoll(2, c, b, h, v);
    }
    gPoll = nullptr;
}

void ShowCursor() { M().mouse.Show(); }
void HideCursor() { M().mouse.Hide(); }
void ShieldCursor(const Rect &r) {
    const int k = gDoubled ? 2 : 1;
    M().mouse.Exclude(r.left * k, r.top, r.right * k, r.bottom);
}

void SetCursor(const Cursor &c) {
    if (gCursorSet && c == gCursor) return;
    gCursor = c;
    gCursorSet = true;
    vpc::CursorShape s;
    s.hotX = c.hotH;
    s.hotY = c.hotV;
    s.screenMask = c.screenMask;
    s.cursorMask = c.cursorMask;
    M().mouse.SetCursor(s);
}

bool MouseDoubled() { return gDoubled; }

int GetMouse(Point &pt) {
    M().Pump();
    pt = gWhere;
    if (thePort != nullptr) GlobalToLocal(pt);
    return gButtons;
}

void CurMouse(Point &pt) {
    M().Pump();
    pt = gWhere;
}

void SetMouse(const Point &pt) {
    M().mouse.SetPosition(gDoubled ? pt.h * 2 : pt.h, pt.v);
    gWhere = pt;
}

bool Button() {
    M().Pump();
    return (gButtons & 1) != 0;
}

void WaitMouseUp() {
    while (Button()) {}
}

bool MouseDown() {
    M().Pump();
    return (gButtons & 3) != 0;
}

void InitCursor() {
    InitMouse(nullptr);
    SetCursor(Arrow);
    ShowCursor();
}

uint32_t tickCount() { return M().Ticks(); }

// Start 0x1800A0 and now 0x10 give 0x20 ticks. Only one wrap is allowed for, so intervals must be
// shorter than a day.
uint32_t TicksSince(uint32_t start) {
    // The BIOS count wraps at midnight (0x1800B0 ticks a day).
    constexpr uint32_t kDay = 0x1800B0;
    const uint32_t now = tickCount();
    return now >= start ? now - start : now + kDay - start;
}

uint16_t GetModifiers() {
    M().Pump();
    return static_cast<uint16_t>(M().keyboard.shift() & 0x0F);
}

// A 16-bit shift register: state 2 gives 1, and 1 gives 0xB400. Zero would repeat forever, so an
// unseeded start waits for a nonzero tick count; passing 0 later continues the sequence.
uint16_t Random(uint16_t seed) {
    if (seed != 0) gRandom = seed;
    while (gRandom == 0) gRandom = static_cast<uint16_t>(tickCount());
    const bool out = (gRandom & 1) != 0;
    gRandom = static_cast<uint16_t>(gRandom >> 1);
    if (out) gRandom ^= 0xB400;
    return gRandom;
}

}  // namespace qel::classic
