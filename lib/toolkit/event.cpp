/*
 * Queues input events in a fixed ring and hands them out by event mask. Device routines post
 * through the hook that InitEvent sets, the program through PostEvent or PostCommand; the reading
 * functions pump the machine first, then search from the oldest entry. Before InitEvent and after
 * EndEvent the ring is empty, so posts are dropped and searches find nothing.
 */
#include "toolkit/event.h"

#include <cstdlib>
#include <vector>

#include "support/alloc.h"

namespace qel::toolkit {

namespace {

// head is the oldest entry and tail the next free slot. Equal indexes mean empty, so one slot
// stays unused.
struct Queue {
    std::vector<EventRecord> ring;
    size_t head = 0, tail = 0;
    EventRecord lastMouse;
    bool started = false;
};

Queue &Q() {
    static Queue q;
    return q;
}

size_t Next(size_t i) { return (i + 1) % Q().ring.size(); }

bool Find(uint16_t mask, size_t *at) {
    Queue &q = Q();
    if (q.ring.empty()) return false;
    for (size_t i = q.head; i != q.tail; i = Next(i))
        if ((q.ring[i].what & mask) != 0) {
            *at = i;
            return true;
        }
    return false;
}

void AtExit() { EndEvent(); }

}  // namespace

void InitEvent(int n, std::optional<MouseHook> hook) {
    static bool registered = false;
    Queue &q = Q();
    InstallHandlers();
    InitMouse(std::move(hook));
    SetPoster(PostEvent);
    if (!registered) {
        registered = true;
        std::atexit(AtExit);
    }
    q.ring.assign(static_cast<size_t>(n < 2 ? 2 : n), EventRecord{});
    q.head = q.tail = 0;
    q.lastMouse = EventRecord{};
    q.started = true;
}

void EndEvent() {
    Queue &q = Q();
    // A program may end the queue itself and still have AtExit call this later; the second call
    // stops here.
    if (!q.started) return;
    q.started = false;
    RemoveHandlers();
    MouseReset();
    SetPoster(nullptr);
    q.ring.clear();
    q.head = q.tail = 0;
}

void PostEvent(const EventRecord &event) {
    Queue &q = Q();
    if (q.ring.empty()) return;
    EventRecord e = event;
    if ((e.what & 0x0F) != 0) {
        // A press becomes a double click at the spot of the last release and at most 2 ticks after
        // it. The 16-bit cast keeps the difference right when the clock wraps: 0x0001 - 0xFFFF
        // gives 2.
        if (e.what == mouseDown && q.lastMouse.what == mouseUp && q.lastMouse.where == e.where &&
            static_cast<uint16_t>(e.when - q.lastMouse.when) <= kDoubleClickTicks)
            e.what = dblClickEvent;
        q.lastMouse = e;
    }
    q.ring[q.tail] = e;
    q.tail = Next(q.tail);
    // When full, the oldest event gives way to the new one.
    if (q.tail == q.head) q.head = Next(q.head);
}

bool GetNextEvent(uint16_t mask, EventRecord *event) {
    Machine().Pump();
    Queue &q = Q();
    size_t at = 0;
    if (!Find(mask, &at)) {
        MakeNullEvent(event);
        return false;
    }
    *event = q.ring[at];
    q.ring[at].what = nullEvent;
    // Past the match: what stood before it is dropped.
    q.head = Next(at);
    return true;
}

bool EventAvail(uint16_t mask, EventRecord *event) {
    Machine().Pump();
    size_t at = 0;
    if (!Find(mask, &at)) {
        MakeNullEvent(event);
        return false;
    }
    *event = Q().ring[at];
    return true;
}

void MakeNullEvent(EventRecord *event) {
    Point p;
    CurMouse(&p);
    event->what = nullEvent;
    event->where = p;
    event->when = static_cast<uint16_t>(Machine().Now());
    event->modifiers = GetModifiers();
}

bool StillDown() {
    Machine().Pump();
    size_t at = 0;
    // Looks without removing, so the release stays queued for the next reader.
    return !Find(mouseUp, &at);
}

void FlushEvents(uint16_t mask) {
    Machine().Pump();
    Queue &q = Q();
    if (!q.ring.empty())
        for (size_t i = q.head; i != q.tail; i = Next(i))
            if ((q.ring[i].what & mask) != 0) {
                q.ring[i].what = nullEvent;
                // Unmatched events before the last match are dropped as well; those after it stay.
                q.head = i;
            }
    if ((mask & keyDown) != 0) FlushKeys();
}

void PostCommand(int n) {
    EventRecord e;
    MakeNullEvent(&e);
    e.what = cmdEvent;
    e.message = static_cast<uint16_t>(n);
    PostEvent(e);
}

int QueuedEntries() {
    Queue &q = Q();
    if (q.ring.empty()) return 0;
    return static_cast<int>((q.tail + q.ring.size() - q.head) % q.ring.size());
}

}  // namespace qel::toolkit
