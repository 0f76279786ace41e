// The timer, input, graphics and palette parts as one unit, connected to
// the interpreter core: the memory manager's near heap and handles, Panic,
// RAlert and the exit stack, and the start-up steps they own (3, 8-11).
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <vector>

#include "display/drivers.h"
#include "drivers/drivers.h"
#include "event/critical.h"
#include "event/events.h"
#include "graphics/graphics.h"
#include "input/joystick.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/scripted.h"
#include "links/links.h"
#include "memory/memory.h"
#include "palette/palette.h"
#include "startup/session.h"
#include "timer/pump.h"

namespace qel::interp {

// The NearMemory view of the core's memory manager.
// Until it is bound (start-up step 2 makes the memory manager) it has no
// memory to give.
class CoreMemory final : public NearMemory {
public:
    void Bind(qel::interp::memory::Memory *m) { m_ = m; }
    bool bound() const { return m_ != nullptr; }
    // Timer servers must not allocate: checked in debug builds.
    void WatchServers(const qel::timer::TimerChip *chip) { chip_ = chip; }
    uint16_t NewPtr(uint16_t size) override {
        assert(chip_ == nullptr || !chip_->inInterrupt());
        return m_ != nullptr ? m_->RNewPtr(size) : 0;
    }
    void DisposePtr(uint16_t addr) override {
        if (m_ != nullptr) m_->DisposePtr(addr);
    }
    uint8_t *Near(uint16_t addr, uint16_t size) override;
    uint16_t NewHandle(uint32_t size) override {
        assert(chip_ == nullptr || !chip_->inInterrupt());
        return m_ != nullptr ? m_->RNewHandle(size) : 0;
    }
    void DisposeHandle(uint16_t h) override {
        if (m_ != nullptr && m_->IsHandle(h)) m_->DisposeHandle(h);
    }
    std::span<uint8_t> HandleData(uint16_t h) override {
        return m_ != nullptr ? m_->HandleSpan(h) : std::span<uint8_t>{};
    }
    void LockHandle(uint16_t h) override {
        if (m_ != nullptr && m_->IsHandle(h)) m_->LockHandle(h);
    }

private:
    qel::interp::memory::Memory *m_ = nullptr;
    const qel::timer::TimerChip *chip_ = nullptr;
};

struct IoConfig {
    std::string videoDriver;  // the configuration's videodrv; empty: the default
    qel::video::VideoOptions video;
    EventConfig events;
    bool virtualTime = false;  // reproducible runs: time moves only when waited for
    std::string inputScript;   // scripted input (file contents), tick-stamped
    // When set, the screen as it is when the graphics close (the end of the
    // run) is written to this host path as an indexed PNG.
    std::string screenshot;
};

// The IoConfig a run of the program takes from its environment:
// QEL_VIRTUAL_TIME (non-empty and not "0": virtual time) and
// QEL_SCREENSHOT (the PNG written at the end).
IoConfig IoConfigFromEnvironment();

class NoResources final : public Resources {
public:
    std::span<uint8_t> Load(uint8_t, uint16_t) override { return {}; }
};

// The running session's resource manager (nothing before it starts).
class SessionResources final : public Resources {
public:
    std::span<uint8_t> Load(uint8_t type, uint16_t number) override;
    bool Has(uint8_t type, uint16_t number) override;
    void Unload(uint8_t type, uint16_t number) override;
    void Lock(uint8_t type, uint16_t number, bool lock) override;
};

class IoParts {
public:
    IoParts(Resources &resources, const IoConfig &config);
    ~IoParts();

    // The configuration step fills in the driver names (videodrv) here.
    IoConfig &config() { return config_; }

    // Start-up steps. SetInterrupts also binds the memory manager.
    void SetInterrupts(qel::interp::memory::Memory &memory);
    void ResetInterrupts();
    // false: no such driver, or it failed (Panic 37 follows). By the
    // configured name; by a name; over a driver the session loaded and
    // started.
    bool CInitGraph();
    bool CInitGraph(const std::string &name);
    bool CInitGraph(const qel::interp::drivers::Loaded &started, uint16_t initAnswer);
    void CEndGraph();
    void InitEvent(int records);
    // Over the keyboard driver and the joystick driver (when one is loaded)
    // the session loaded and started.
    void InitEvent(int records, const qel::interp::drivers::Loaded &keyboardDriver,
                   const qel::interp::drivers::Loaded &joystickDriver = {});
    void EndEvent();
    void InitPalette();
    void InstallMouse(bool useMouse = true);
    // The resource manager's activity indicators: state 1 a disk load, 2 a
    // write to alternate memory, 3 a read back, 0 the end. `flags` are the
    // -c option's bits: 1 the load cursor, 2 the mouse jiggling left during
    // loads, 4 the write and read cursors, 8 the mouse jiggling up and down
    // during transfers. The cursor in place is saved when an indicator first
    // shows and put back at state 0.
    void SetResCursor(int state, uint16_t flags);

    qel::timer::TimerChip chip;
    std::unique_ptr<qel::timer::TimeSource> clock;
    std::unique_ptr<qel::timer::Pump> pump;
    qel::input::HostKeyboard host;
    qel::input::QueueKeyboard keyboard{host};
    qel::input::MouseDevice mouse{true, 2};
    // The host's joystick (the window's game controller, or scripted
    // input), read by the joystick module "host".
    qel::input::HostJoystick stick;
    qel::input::ScriptedInput script;
    bool quitRequested = false;
    // Whether a key or click can still come: a window is open, or scripted
    // input has entries left (the alert box waits only while one can).
    bool InputMayArrive() const { return window_ || !script.done(); }
    // A host window was opened (the run is not headless).
    bool WindowOpen() const { return window_; }
    // The driver the graphics call: the device itself, or the driver-file
    // path to it.
    std::unique_ptr<qel::video::VideoDriver> video;
    // The device behind the driver (the frame buffer or window).
    qel::video::VideoDriver *device() { return device_; }
    CoreMemory memory;
    // Panics, alerts and exits of these parts and the drawing parts built
    // on them: the route of the session running when the fault happens.
    FaultRoute faults;
    std::unique_ptr<Events> events;
    std::unique_ptr<Graphics> graphics;
    std::unique_ptr<Palettes> palettes;
    CriticalError critical;

    // Joins a session (its first start-up step): its driver table gets
    // this unit's modules (the host keyboard and joystick, the headless and
    // window video). Leaving (its last closing step) puts stand-ins without this
    // unit's input in their place.
    void JoinSession(qel::interp::SessionState &state);
    void LeaveSession();

private:
    void WriteScreenshot();
    IoConfig config_;
    std::vector<uint8_t> savedCursor_;  // the cursor under an activity indicator
    Resources &resources_;
    qel::interp::memory::Memory *core_ = nullptr;
    qel::interp::drivers::DriverTable *drivers_ = nullptr;
    qel::video::VideoDriver *device_ = nullptr;
    bool window_ = false;  // a host window was opened
    std::unique_ptr<qel::input::KeyboardDriver> keyboardCall_;
    std::unique_ptr<qel::input::JoystickDriver> joystickCall_;
    qel::interp::drivers::Loaded image_;  // a driver file loaded here (not by the session)
};

// Fills the start-up steps this unit owns.
void ConnectIo(::qel::interp::Steps &steps, IoParts &io);

}  // namespace qel::interp
