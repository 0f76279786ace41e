/*
 * Collects keyboard, joystick and mouse input in one ring of records and hands it out by type
 * mask. A timer server polls the keyboard, RGetNextEvent polls the joystick, and the mouse driver
 * calls MouseHandler. Keyboard and joystick input passes through Filter, which removes the hot
 * keys; mouse events are posted directly. The mouse position is shared state that is stamped on
 * events of every source. InitEvent has to size the ring first, since RPostEvent drops events
 * while it has no slots.
 */
#include "event/events.h"

#include <algorithm>

namespace qel::interp {

using input::DriverEvent;

Events::Events(timer::Pump &pump, input::KeyboardDriver *keyboard, input::JoystickDriver *joystick,
               input::MouseDevice *mouse, const FaultRoute &faults, const EventConfig &config)
    : pump_(pump), keyboard_(keyboard), joystick_(joystick), mouse_(mouse), faults_(faults), config_(config) {}

// The timer server holds a pointer to this object, so it must not outlive it. Terminating the
// drivers is left to EndEvent.
Events::~Events() { pump_.chip().DisposeServer(&Events::PollKeyboardServer, this); }

void Events::InitEvent(int records) {
    // One slot stays free so that head_ == tail_ can only mean empty: 16 records hold 15 events.
    // With fewer than two slots no event could be kept.
    queue_.assign(static_cast<size_t>(std::max(records, 2)), EventRecord{});
    head_ = tail_ = 0;
    // The code below uses keyboard_ without a test, so it relies on Exit not returning.
    if (keyboard_ == nullptr) {
        faults_.Alert(kAlertNoKeyboard);
        faults_.Exit(1);
    }
    keyboard_->Init();
    keyboardUp_ = true;
    InstallServer(&Events::PollKeyboardServer, this, 1);
    if (joystick_ != nullptr) {
        joystick_->Init();
        joystickUp_ = true;
    }
}

void Events::EndEvent() {
    if (joystickUp_) joystick_->Terminate();
    joystickUp_ = false;
    // The server goes before the keyboard driver is terminated, so that no timer tick polls a
    // driver that has ended. The flags make a second EndEvent harmless to the drivers.
    DisposeServer(&Events::PollKeyboardServer, this);
    if (keyboardUp_) keyboard_->Terminate();
    keyboardUp_ = false;
    DisposeMouse();
}

void Events::InstallServer(timer::ServerFn fn, void *context, uint16_t period) {
    if (pump_.chip().InstallServer(fn, context, period) == timer::InstallResult::NoFreeSlot)
        faults_.Panic(kFatalNoServerSlot);
}

void Events::DisposeServer(timer::ServerFn fn, void *context) {
    timer::InterruptGuard off(pump_);
    pump_.chip().DisposeServer(fn, context);
}

// ----- the queue -----

size_t Events::pending() const {
    // Records taken from the middle of the ring still occupy slots, so they are skipped and the
    // count can be less than the distance from head to tail.
    size_t n = 0;
    for (size_t i = head_; i != tail_; i = (i + 1) % queue_.size())
        if (queue_[i].type != kNullEvent) ++n;
    return n;
}

void Events::RPostEvent(EventRecord e) {
    if (queue_.empty()) return;
    e.time = pump_.chip().sysTicks();
    queue_[tail_] = e;
    tail_ = (tail_ + 1) % queue_.size();
    if (tail_ == head_) head_ = (head_ + 1) % queue_.size();  // full: the oldest goes
}

// Searches from the oldest record, so matching events come out in the order they were posted.
// Taken records have type 0 and match no mask.
bool Events::Find(uint16_t mask, size_t &at) const {
    if (queue_.empty()) return false;
    for (size_t i = head_; i != tail_; i = (i + 1) % queue_.size()) {
        if ((queue_[i].type & mask) != 0) {
            at = i;
            return true;
        }
    }
    return false;
}

// Marks a record taken. The head moves only across taken records at the
// front, so an older event that did not match stays in the queue.
void Events::Take(size_t at) {
    // With a key and then a mouse-down waiting, taking the mouse-down leaves the head at the key;
    // taking the key later moves the head past both.
    queue_[at].type = kNullEvent;
    while (head_ != tail_ && queue_[head_].type == kNullEvent) head_ = (head_ + 1) % queue_.size();
}

// A null event still reports the current mouse position, modifiers and time, so a caller can
// follow the mouse without any event waiting.
void Events::MakeNullEvent(EventRecord &e) {
    e = EventRecord{};
    e.time = pump_.chip().sysTicks();
    e.x = static_cast<int16_t>(mouseX_);
    e.y = static_cast<int16_t>(mouseY_);
    e.modifiers = keyboard_ != nullptr ? keyboard_->Modifiers() : 0;
}

bool Events::RGetNextEvent(uint16_t mask, EventRecord &e) {
    // Polled before the search so that a new joystick event can be returned by this same call.
    // REventAvail does not poll the joystick.
    if (joystickUp_) PollJoystick();
    size_t at = 0;
    if (Find(mask, at)) {
        e = queue_[at];
        Take(at);
        return true;
    }
    MakeNullEvent(e);
    return false;
}

bool Events::REventAvail(uint16_t mask, EventRecord *e) {
    size_t at = 0;
    const bool found = Find(mask, at);
    if (e != nullptr) {
        if (found)
            *e = queue_[at];
        else
            MakeNullEvent(*e);
    }
    return found;
}

void Events::RFlushEvents(uint16_t mask) {
    EventRecord e;
    while (RGetNextEvent(mask, e)) {}
    // Keys still waiting in the driver are read and discarded too; otherwise the next timer poll
    // would post them after the flush.
    if ((mask & (kKeyDown | 8)) != 0 && keyboard_ != nullptr) {
        DriverEvent d;
        while (keyboard_->Poll(d) != kNullEvent) {}
    }
}

// The mouse-up is only looked at, not taken, so the answer stays false until something removes it
// from the queue.
bool Events::RStillDown() {
    pump_.Idle();
    return !REventAvail(kMouseUp, nullptr);
}

// The time is not stored in the object, and ObjToEvent leaves the record's time as it was.
void Events::EventToObj(const EventRecord &e, ObjectAccess &o, uint16_t obj) {
    o.SetEntry(obj, kOfsType, e.type);
    o.SetEntry(obj, kOfsMessage, e.message);
    o.SetEntry(obj, kOfsModifiers, e.modifiers);
    o.SetEntry(obj, kOfsY, static_cast<uint16_t>(e.y));
    o.SetEntry(obj, kOfsX, static_cast<uint16_t>(e.x));
}

void Events::ObjToEvent(ObjectAccess &o, uint16_t obj, EventRecord &e) {
    e.type = o.GetEntry(obj, kOfsType);
    e.message = o.GetEntry(obj, kOfsMessage);
    e.modifiers = o.GetEntry(obj, kOfsModifiers);
    e.y = static_cast<int16_t>(o.GetEntry(obj, kOfsY));
    e.x = static_cast<int16_t>(o.GetEntry(obj, kOfsX));
}

// ----- kernels -----

uint16_t Events::KGetEvent(int16_t mask, ObjectAccess &objects, uint16_t object) {
    EventRecord e;
    bool got;
    // A negative mask looks without removing: 0x8004 peeks for a key-down, while 0x0004 takes it
    // from the queue.
    if (mask < 0)
        got = REventAvail(static_cast<uint16_t>(mask), &e);
    else
        got = RGetNextEvent(static_cast<uint16_t>(mask), e);
    // The hook runs before the object is filled, so an event or result it replaces is what the
    // script receives.
    if (record) record(e, got);
    EventToObj(e, objects, object);
    return got ? 1 : 0;
}

uint16_t Events::KMapKeyToDir(ObjectAccess &objects, uint16_t object) {
    EventRecord e;
    ObjToEvent(objects, object, e);
    DriverEvent d{e.type, e.message, e.modifiers};
    if (keyboard_ != nullptr) keyboard_->MapDirection(d);
    e.type = d.type;
    e.message = d.message;
    e.modifiers = d.modifiers;
    EventToObj(e, objects, object);
    return object;
}

// Only function 12 is handled; others return the accumulator unchanged. Without a started joystick
// the answer is 0.
uint16_t Events::KJoystick(int16_t fn, int16_t value, uint16_t acc) {
    if (fn != 12) return acc;
    return joystickUp_ ? static_cast<uint16_t>(joystick_->Setting(value)) : 0;
}

uint16_t Events::SysTime(int kind) {
    int y, mo, d, h, mi, s;
    pump_.source().Now(y, mo, d, h, mi, s);
    switch (kind) {
        // Packed as a DOS date: 17 May 1990 gives 10 * 512 + 5 * 32 + 17 = 5297.
        case 3: return static_cast<uint16_t>((y - 1980) * 512 + mo * 32 + d);
        // Packed as a DOS time with two-second steps: 13:45:30 gives 26624 + 1440 + 15 = 28079.
        case 2: return static_cast<uint16_t>(h * 2048 + mi * 32 + s / 2);
        default: {
            // Twelve-hour time with full seconds: 13:45:30 gives 4096 + 2880 + 30 = 7006. Midnight
            // and noon both count as hour 12.
            const int h12 = h % 12 == 0 ? 12 : h % 12;
            return static_cast<uint16_t>(h12 * 4096 + mi * 64 + s);
        }
    }
}

// ----- keyboard and joystick -----

void Events::PollKeyboardServer(void *self) { static_cast<Events *>(self)->PollKeyboard(); }

void Events::PollKeyboard() {
    DriverEvent d;
    d.modifiers = 0;
    keyboard_->Poll(d);
    Filter(d);
}

void Events::PollJoystick() {
    DriverEvent d;
    joystick_->Poll(pump_.chip().sysTicks(), d);
    // The keyboard server and the mouse handler post to the same ring, so the guard covers the
    // posting.
    timer::InterruptGuard off(pump_);
    Filter(d);
}

// Reads keyboard_ without a test, so a keyboard driver must be set by the time any input arrives
// here.
void Events::Filter(const DriverEvent &d) {
    if (d.type == kNullEvent) return;
    EventRecord e;
    e.type = d.type;
    e.message = d.message;
    e.modifiers = static_cast<uint16_t>(d.modifiers | keyboard_->Modifiers());
    e.x = static_cast<int16_t>(mouseX_);
    e.y = static_cast<int16_t>(mouseY_);
    if (e.type == kKeyDown) {
        // Both of the two lowest modifier bits must be set; 1 or 2 alone does not count.
        const bool bothShifts = (e.modifiers & 3) == 3;
        if (e.message == 45 && bothShifts) {
            if (config_.debugBuild) {
                if (toggleDebug) toggleDebug();
            } else if (versionAndExit) {
                versionAndExit();
            }
            // The key is swallowed even when no hook is set, so it does not reach the queue.
            return;
        }
        if (e.message == 96 && config_.debugBuild) {
            if (toggleDebug) toggleDebug();
            return;
        }
    }
    RPostEvent(e);
}

// ----- the mouse -----

void Events::InstallMouse() {
    haveMouse_ = 0;
    if (!config_.useMouse || mouse_ == nullptr) return;
    haveMouse_ = mouse_->Reset();
    if (haveMouse_ == 0) return;
    int x = 0, y = 0;
    mouse_->GetPosition(x, y);
    // The starting position reveals the driver's scale: 320 marks a doubled x range and is stored
    // as 160, while a start at 160 is taken as it is.
    wide_ = x >= 300;
    mouseX_ = std::clamp(wide_ ? x / 2 : x, 0, 319);
    mouseY_ = std::clamp(y, 0, 199);
    if (moveCursor) moveCursor(mouseX_, mouseY_);
    // Set last, because the handler depends on wide_ to scale x.
    mouse_->SetHandler(0x7F, [this](uint16_t c, uint16_t b, int x, int y) { MouseHandler(c, b, x, y); });
}

void Events::DisposeMouse() {
    if (haveMouse_ != 0 && mouse_ != nullptr) mouse_->Reset();
    haveMouse_ = 0;
}

void Events::MouseHandler(uint16_t conditions, uint16_t buttons, int x, int y) {
    timer::InterruptGuard off(pump_);
    if (config_.debugBuild && config_.middleButtonDebug && (conditions & input::kMiddleDown) != 0) {
        if (toggleDebug) toggleDebug();
        return;
    }
    buttonState_ = buttons;
    if (wide_) x /= 2;
    mouseX_ = std::clamp(x, 0, 319);
    mouseY_ = std::clamp(y, 0, 199);
    // Pure movement posts no event. A button change that comes with movement does both: it posts
    // here and moves the cursor below.
    if (conditions != input::kMouseMoved) {
        EventRecord e;
        constexpr uint16_t downs = input::kLeftDown | input::kRightDown | input::kMiddleDown;
        e.type = (conditions & downs) != 0 ? kMouseDown : kMouseUp;
        if (conditions & (input::kRightDown | input::kRightUp))
            e.modifiers = 3;
        else if (conditions & (input::kMiddleDown | input::kMiddleUp))
            e.modifiers = 4;
        if (keyboard_ != nullptr) e.modifiers |= keyboard_->Modifiers();
        e.x = static_cast<int16_t>(mouseX_);
        e.y = static_cast<int16_t>(mouseY_);
        RPostEvent(e);
    }
    if (conditions & input::kMouseMoved) {
        if (restricted_) {
            // std::clamp needs its low bound not above its high one, so the max covers a reversed
            // rectangle: left 200 and right 100 hold x at 200.
            const int cx = std::clamp<int>(mouseX_, restrict_[1], std::max(restrict_[1], restrict_[3]));
            const int cy = std::clamp<int>(mouseY_, restrict_[0], std::max(restrict_[0], restrict_[2]));
            if (cx != mouseX_ || cy != mouseY_) {
                mouseX_ = cx;
                mouseY_ = cy;
                // The device is moved back as well, or its next report would start from outside
                // the rectangle.
                if (mouse_ != nullptr) mouse_->SetPosition(wide_ ? cx * 2 : cx, cy);
            }
        }
        if (moveCursor) moveCursor(mouseX_, mouseY_);
    }
}

// Port coordinates become screen coordinates by adding the origin: v 5 with an origin of 10 gives
// y 15. RGetMouse subtracts it again. The restriction rectangle is not applied here.
void Events::SetMouse(int16_t v, int16_t h) {
    int16_t ov = 0, oh = 0;
    if (portOrigin) portOrigin(ov, oh);
    mouseX_ = std::clamp(h + oh, 0, 319);
    mouseY_ = std::clamp(v + ov, 0, 199);
    if (haveMouse_ != 0 && mouse_ != nullptr) mouse_->SetPosition(wide_ ? mouseX_ * 2 : mouseX_, mouseY_);
    if (moveCursor) moveCursor(mouseX_, mouseY_);
}

uint16_t Events::RGetMouse(int16_t &v, int16_t &h) {
    int16_t ov = 0, oh = 0;
    if (portOrigin) portOrigin(ov, oh);
    v = static_cast<int16_t>(mouseY_ - ov);
    h = static_cast<int16_t>(mouseX_ - oh);
    return buttonState_;
}

// Only stores the rectangle; a mouse already outside it is pulled in at its next movement.
void Events::RestrictMouse(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    restricted_ = true;
    restrict_[0] = top;
    restrict_[1] = left;
    restrict_[2] = bottom;
    restrict_[3] = right;
}

}  // namespace qel::interp
