// The event queue, the keyboard and joystick drivers' polling, the mouse
// handler and the event kernels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "input/keyboard.h"
#include "input/mouse.h"
#include "links/links.h"
#include "timer/pump.h"

namespace qel::interp {

inline constexpr uint16_t kNullEvent = 0;
inline constexpr uint16_t kMouseDown = 1;
inline constexpr uint16_t kMouseUp = 2;
inline constexpr uint16_t kKeyDown = 4;
inline constexpr int kFatalNoServerSlot = 47;

struct EventRecord {
    uint16_t type = 0;
    uint16_t message = 0;
    uint16_t modifiers = 0;
    uint32_t time = 0;
    int16_t y = 0;
    int16_t x = 0;
    bool operator==(const EventRecord &) const = default;
};

struct EventConfig {
    bool debugBuild = false;         // the debugger's hot key 96 and -m
    bool middleButtonDebug = false;  // -m
    bool useMouse = true;
};

class Events {
public:
    // The keyboard driver may be null (then InitEvent fails as when it is not
    // configured); joystick and mouse may be null.
    Events(timer::Pump &pump, input::KeyboardDriver *keyboard, input::JoystickDriver *joystick,
           input::MouseDevice *mouse, const FaultRoute &faults, const EventConfig &config = {});
    ~Events();
    Events(const Events &) = delete;
    Events &operator=(const Events &) = delete;

    // Hooks to the parts that come later.
    std::function<void()> toggleDebug;                       // enters or leaves the debugger
    std::function<void()> versionAndExit;                    // release hot key: version window, exit
    std::function<void(int x, int y)> moveCursor;            // the video driver's cursor
    std::function<void(int16_t &v, int16_t &h)> portOrigin;  // current port's origin
    // Input recording / playback: sees (and may replace) every GetEvent event.
    std::function<void(EventRecord &e, bool &taken)> record;

    void InitEvent(int records);
    void EndEvent();

    void RPostEvent(EventRecord e);
    bool RGetNextEvent(uint16_t mask, EventRecord &e);
    bool REventAvail(uint16_t mask, EventRecord *e);
    void RFlushEvents(uint16_t mask);
    bool RStillDown();
    void MakeNullEvent(EventRecord &e);
    void EventToObj(const EventRecord &e, ObjectAccess &objects, uint16_t object);
    void ObjToEvent(ObjectAccess &objects, uint16_t object, EventRecord &e);

    // Kernels.
    uint16_t KGetEvent(int16_t mask, ObjectAccess &objects, uint16_t object);
    uint16_t KHaveMouse() const { return static_cast<uint16_t>(haveMouse_); }
    uint16_t KMapKeyToDir(ObjectAccess &objects, uint16_t object);
    uint16_t KJoystick(int16_t fn, int16_t value, uint16_t acc);

    // Timer servers; a fifth one is a fatal error.
    void InstallServer(timer::ServerFn fn, void *context, uint16_t period);
    void DisposeServer(timer::ServerFn fn, void *context);
    uint32_t RTickCount() const { return pump_.chip().sysTicks(); }
    uint16_t SysTime(int kind);

    // The mouse.
    void InstallMouse();
    void SetUseMouse(bool on) { config_.useMouse = on; }
    void SetConfig(const EventConfig &c) { config_ = c; }
    // Before InitEvent (or after EndEvent): which keyboard driver to use.
    void SetKeyboard(input::KeyboardDriver *k) { keyboard_ = k; }
    // The same for the joystick driver (null: none, nothing is polled).
    void SetJoystick(input::JoystickDriver *j) { joystick_ = j; }
    void DisposeMouse();
    void SetMouse(int16_t v, int16_t h);  // current-port coordinates
    uint16_t RGetMouse(int16_t &v, int16_t &h);
    void CurMouse(int16_t &v, int16_t &h) const {
        v = static_cast<int16_t>(mouseY_);
        h = static_cast<int16_t>(mouseX_);
    }
    // Restriction rectangle (top, left, bottom, right); cleared by Unrestrict.
    void RestrictMouse(int16_t top, int16_t left, int16_t bottom, int16_t right);
    void Unrestrict() { restricted_ = false; }
    // The handler the mouse driver calls.
    void MouseHandler(uint16_t conditions, uint16_t buttons, int x, int y);

    // Queue internals for tests and the debugger.
    size_t capacity() const { return queue_.size(); }
    size_t pending() const;
    bool wide() const { return wide_; }

private:
    static void PollKeyboardServer(void *self);
    void PollKeyboard();
    void PollJoystick();
    void Filter(const input::DriverEvent &d);
    bool Find(uint16_t mask, size_t &at) const;
    void Take(size_t at);

    timer::Pump &pump_;
    input::KeyboardDriver *keyboard_;
    input::JoystickDriver *joystick_;
    input::MouseDevice *mouse_;
    FaultRoute faults_;
    EventConfig config_;
    std::vector<EventRecord> queue_;
    size_t head_ = 0, tail_ = 0;
    bool keyboardUp_ = false, joystickUp_ = false;
    int haveMouse_ = 0;
    bool wide_ = false;
    int mouseX_ = 160, mouseY_ = 100;
    uint16_t buttonState_ = 0;
    bool restricted_ = false;
    int16_t restrict_[4] = {0, 0, 0, 0};
};

}  // namespace qel::interp
