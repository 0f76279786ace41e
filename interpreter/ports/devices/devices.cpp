#include "devices/devices.h"

#include "devices/joystick_module.h"
#include "devices/keyboard_module.h"
#include "devices/video_module.h"

#include "errors/errors.h"
#include "lifecycle/process.h"
#include "runtime/format.h"
#include "timer/time_source.h"
#include "video/framebuffer.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qel::interp {

uint8_t *CoreMemory::Near(uint16_t addr, uint16_t size) {
    if (m_ == nullptr || uint32_t{addr} + size > 0x10000u) return nullptr;
    std::span<uint8_t> ds = m_->Rm().Ds();
    if (uint32_t{addr} + size > ds.size()) return nullptr;
    return ds.data() + addr;
}

IoParts::IoParts(Resources &resources, const IoConfig &config)
    : faults(ActiveSessionRoute()), config_(config), resources_(resources) {
    memory.WatchServers(&chip);
    if (config.virtualTime)
        clock = std::make_unique<qel::timer::VirtualTimeSource>();
    else
        clock = std::make_unique<qel::timer::RealTimeSource>();
    pump = std::make_unique<qel::timer::Pump>(chip, *clock);
    pump->SetBreakAction([] { ::qel::interp::Exit(1); });
    if (!config.inputScript.empty()) {
        std::string err;
        if (!script.Parse(config.inputScript, &err)) throw std::runtime_error("input script: " + err);
    }
    events = std::make_unique<Events>(*pump, &keyboard, nullptr, &mouse, faults, config.events);
    graphics = std::make_unique<Graphics>(memory, faults, events.get());
    palettes = std::make_unique<Palettes>(memory, faults, *graphics, *events, *pump, resources_);
    events->moveCursor = [this](int x, int y) {
        if (video) video->MoveCursor(x, y);
    };
    events->portOrigin = [this](int16_t &v, int16_t &h) {
        const Point o = graphics->Current().origin();
        v = o.v;
        h = o.h;
    };
    critical.message = [](int n) { return ::qel::interp::Err().ReadErrMsg(n); };
    critical.alert = [](const std::string &text) {
        auto &e = ::qel::interp::Err();
        return e.alertProc ? e.alertProc(text) : 0;
    };
    pump->SetHostPoll([this] {
        script.Apply(chip.sysTicks(), host, mouse, &stick);
        if (video) video->PollHost();
        // Closing the window ends the game as Ctrl-C does.
        if (quitRequested) {
            quitRequested = false;
            qel::timer::RequestBreak();
        }
    });
}

IoParts::~IoParts() {
    // The session (and its memory) may be gone already: nothing here frees
    // emulated memory any more.
    if (auto *k = dynamic_cast<DriverCallKeyboard *>(keyboardCall_.get())) k->Detach();
    if (auto *v = dynamic_cast<DriverCallVideo *>(video.get())) v->Detach();
}

void IoParts::LeaveSession() {
    if (drivers_ == nullptr) return;
    // Without this unit there is no host keyboard: a keyboard that is there
    // and has no keys.
    auto none = std::make_shared<qel::input::HostKeyboard>();  // kept by the factory, which outlives its modules
    drivers_->Register(qel::interp::drivers::Kind::Keyboard, "host", [none](const qel::interp::drivers::StandIn &) {
        return std::make_unique<KeyboardModule>(*none);
    });
    auto still = std::make_shared<qel::input::HostJoystick>();  // a stick nobody moves
    drivers_->Register(qel::interp::drivers::Kind::Joystick, "host", [still](const qel::interp::drivers::StandIn &) {
        return std::make_unique<JoystickModule>(*still);
    });
    // What the session loads from now on still finds the modules, without
    // this unit's input.
    for (const char *module : {"headless", "window"}) {
        const qel::video::VideoOptions options = config_.video;
        drivers_->Register(qel::interp::drivers::Kind::Video, module,
                           [module, options](const qel::interp::drivers::StandIn &) {
                               return std::make_unique<VideoModule>(qel::display::MakeVideoDriver(module, options, {}));
                           });
    }
    drivers_ = nullptr;
}

void IoParts::SetInterrupts(qel::interp::memory::Memory &m) {
    memory.Bind(&m);
    core_ = &m;
    // Drivers and scripts see the tick count in the data segment.
    chip.SetTickMirror(m.Rm().Ds().data() + qel::interp::memory::kTickCountAddr);
    qel::timer::InstallBreakHandler();
    chip.SetTimerInt();
}

void IoParts::ResetInterrupts() {
    chip.ResetTimerInt();
    chip.SetTickMirror(nullptr);
}

void IoParts::JoinSession(::qel::interp::SessionState &state) {
    drivers_ = &state.drivers;
    qel::interp::drivers::DriverTable &table = state.drivers;
    table.Register(qel::interp::drivers::Kind::Keyboard, "host",
                   [this](const qel::interp::drivers::StandIn &) { return std::make_unique<KeyboardModule>(host); });
    table.Register(qel::interp::drivers::Kind::Joystick, "host",
                   [this](const qel::interp::drivers::StandIn &) { return std::make_unique<JoystickModule>(stick); });
    for (const char *module : {"headless", "window"}) {
        table.Register(
            qel::interp::drivers::Kind::Video, module, [this, module](const qel::interp::drivers::StandIn &) {
                auto m = std::make_unique<VideoModule>(
                    qel::display::MakeVideoDriver(module, config_.video, {&host, &mouse, &quitRequested, &stick}));
                device_ = m->typed();
                if (std::string_view(module) == "window" && device_ != nullptr) window_ = true;
                return m;
            });
    }
}

bool IoParts::CInitGraph(const std::string &name) {
    device_ = nullptr;
    if (core_ != nullptr) {
        // A driver file: loaded and called through the driver table; stand-in
        // files name the modules registered here.
        image_ = drivers_ ? qel::interp::drivers::Load(*drivers_, *core_, qel::interp::drivers::Kind::Video, name)
                          : qel::interp::drivers::Loaded{};
        if (image_) {
            auto call = std::make_unique<DriverCallVideo>(*core_, image_);
            call->pollHost = [this] {
                if (device_ != nullptr) device_->PollHost();
            };
            video = std::move(call);
            if (graphics->CInitGraph(video.get(), chip.tickCounter())) return true;
            video.reset();
            qel::interp::drivers::Unload(*core_, image_);
            return false;
        }
    }
    // No such file: a built-in module by its name.
    video = qel::display::MakeVideoDriver(name, config_.video, {&host, &mouse, &quitRequested, &stick});
    device_ = video.get();
    return graphics->CInitGraph(video.get(), chip.tickCounter());
}

void IoParts::WriteScreenshot() {
    if (config_.screenshot.empty()) return;
    const auto *frame = dynamic_cast<const qel::video::FrameBufferVideo *>(device_);
    if (frame == nullptr) {
        std::fprintf(stderr, "qel: no screen to write to %s\n", config_.screenshot.c_str());
        return;
    }
    std::string error;
    if (!frame->DumpPng(config_.screenshot, &error))
        std::fprintf(stderr, "qel: cannot write %s: %s\n", config_.screenshot.c_str(), error.c_str());
}

IoConfig IoConfigFromEnvironment() {
    IoConfig c;
    const char *vt = std::getenv("QEL_VIRTUAL_TIME");
    c.virtualTime = vt != nullptr && *vt != '\0' && std::string_view(vt) != "0";
    if (const char *shot = std::getenv("QEL_SCREENSHOT")) c.screenshot = shot;
    return c;
}

bool IoParts::CInitGraph() {
    return CInitGraph(config_.videoDriver.empty() ? qel::display::DefaultVideoDriverName() : config_.videoDriver);
}

bool IoParts::CInitGraph(const qel::interp::drivers::Loaded &started, uint16_t initAnswer) {
    if (core_ == nullptr) return false;
    // The module behind the image was made at its init call (device_ then).
    auto call = std::make_unique<DriverCallVideo>(*core_, started);
    call->StartedBySession(initAnswer);
    call->pollHost = [this] {
        if (device_ != nullptr) device_->PollHost();
    };
    video = std::move(call);
    return graphics->CInitGraph(video.get(), chip.tickCounter());
}

void IoParts::CEndGraph() {
    WriteScreenshot();
    graphics->CEndGraph();
    video.reset();
    if (image_ && core_ != nullptr) qel::interp::drivers::Unload(*core_, image_);
    device_ = nullptr;
}

void IoParts::InitEvent(int records) { events->InitEvent(records); }

void IoParts::InitEvent(int records, const qel::interp::drivers::Loaded &keyboardDriver,
                        const qel::interp::drivers::Loaded &joystickDriver) {
    if (core_ != nullptr && keyboardDriver) {
        keyboardCall_ = std::make_unique<DriverCallKeyboard>(*core_, keyboardDriver);
        events->SetKeyboard(keyboardCall_.get());
    }
    // A joystick only when one is loaded: without it nothing is polled.
    if (core_ != nullptr && joystickDriver) {
        joystickCall_ = std::make_unique<DriverCallJoystick>(*core_, joystickDriver);
        events->SetJoystick(joystickCall_.get());
    }
    events->InitEvent(records);
}

void IoParts::EndEvent() {
    events->EndEvent();
    if (keyboardCall_) {
        events->SetKeyboard(&keyboard);
        keyboardCall_.reset();
    }
    if (joystickCall_) {
        events->SetJoystick(nullptr);
        joystickCall_.reset();
    }
}
void IoParts::InitPalette() { palettes->InitPalette(); }

namespace {

// The built-in activity cursors, 8 x 8, '#' in colour 0, '.' in colour 15,
// ' ' the see-through colour 255: an hourglass for a disk load, an arrow
// down for a write to alternate memory, an arrow up for the read back.
constexpr const char *kActivityShapes[3][8] = {
    {"########", "#......#", " #....# ", "  #..#  ", "  #..#  ", " #....# ", "#......#", "########"},
    {"   ##   ", "   ##   ", "   ##   ", "   ##   ", "########", " ###### ", "  ####  ", "   ##   "},
    {"   ##   ", "  ####  ", " ###### ", "########", "   ##   ", "   ##   ", "   ##   ", "   ##   "},
};

std::vector<uint8_t> ActivityCursor(int which) {
    constexpr uint8_t kClear = 255;
    std::vector<uint8_t> rec(video::kCursorHeaderBytes + 64, 0);
    WriteU16(rec.data(), 8);
    WriteU16(rec.data() + 2, 8);
    WriteU16(rec.data() + 4, 4);
    WriteU16(rec.data() + 6, 4);
    WriteU16(rec.data() + 8, kClear);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const char c = kActivityShapes[which][y][x];
            rec[size_t(video::kCursorHeaderBytes + y * 8 + x)] = c == '#' ? 0 : c == '.' ? 15 : kClear;
        }
    return rec;
}

}  // namespace

void IoParts::SetResCursor(int state, uint16_t flags) {
    if (!graphics || !events) return;
    constexpr uint16_t kLoadCursor = 1, kLoadJiggle = 2, kTransferCursor = 4, kTransferJiggle = 8;
    if (state == 0) {
        if (!savedCursor_.empty()) graphics->SetCursorData(savedCursor_.data(), savedCursor_.size());
        savedCursor_.clear();
        return;
    }
    const bool load = state == 1;
    if ((load && (flags & kLoadCursor)) || (!load && (flags & kTransferCursor))) {
        if (savedCursor_.empty()) {
            savedCursor_.assign(size_t(video::kCursorHeaderBytes + video::kCursorMaxPixels), 0);
            graphics->GetCursorData(savedCursor_.data(), savedCursor_.size());
        }
        const std::vector<uint8_t> rec = ActivityCursor(state - 1);
        graphics->SetCursorData(rec.data(), rec.size());
    }
    // The mouse on the screen; SetMouse takes the current port's coordinates.
    int16_t y = 0, x = 0, oy = 0, ox = 0;
    events->CurMouse(y, x);
    if (events->portOrigin) events->portOrigin(oy, ox);
    if (load && (flags & kLoadJiggle)) {
        x = int16_t(x - 5);
        if (x < 0) x = 310;
        events->SetMouse(int16_t(y - oy), int16_t(x - ox));
    } else if (!load && (flags & kTransferJiggle)) {
        if (state == 3) {
            y = int16_t(y - 3);
            if (y < 0) y = 180;
        } else {
            y = int16_t(y + 5);
            if (y > 180) y = 5;
        }
        events->SetMouse(int16_t(y - oy), int16_t(x - ox));
    }
}
void IoParts::InstallMouse(bool useMouse) {
    events->SetUseMouse(useMouse);
    events->InstallMouse();
    // With a mouse, view 998 (when there is one) is the cursor; it is shown
    // at the mouse either way.
    if (events->KHaveMouse() != 0 && resources_.Has(formats::RES_VIEW, 998)) graphics->RSetCursor(998, 0, 0, -1, -1);
    graphics->ShowCursor();
}

void ConnectIo(::qel::interp::Steps &s, IoParts &io) {
    // The session's own steps load and start the driver files named in the
    // configuration; these parts build on them. The session pushes the
    // matching closing steps on the exit stack.
    const ::qel::interp::Steps before = s;
    s.setInterrupts = [&io, before](::qel::interp::Session &session) {
        before.setInterrupts(session);
        io.JoinSession(session.state);
        io.SetInterrupts(session.Mem());
    };
    s.resetInterrupts = [&io, before](::qel::interp::Session &session) {
        io.ResetInterrupts();
        io.LeaveSession();
        before.resetInterrupts(session);
    };
    s.cInitGraph = [&io, before](::qel::interp::Session &session) {
        const std::string &name = session.config.videoDriver;
        if (name.empty()) return io.CInitGraph(qel::display::DefaultVideoDriverName());
        if (before.cInitGraph(session)) return io.CInitGraph(session.video, session.videoInitAnswer);
        // No such file: a module of ours by its name.
        return qel::display::IsModuleName(name) && io.CInitGraph(name);
    };
    s.cEndGraph = [&io, before](::qel::interp::Session &session) {
        io.CEndGraph();
        before.cEndGraph(session);
    };
    s.initEvent = [&io, before](::qel::interp::Session &session) {
        before.initEvent(session);
        EventConfig ec;
        ec.debugBuild = session.Config().variant == ::qel::interp::Variant::Debug;
        ec.middleButtonDebug = session.opts.mouseIsDebug;
        ec.useMouse = session.config.useMouse;
        io.events->SetConfig(ec);
        // The hot keys: the debugger in the debug configuration; in the
        // release one the run-time error window with code 0, then the end.
        io.events->toggleDebug = [] {
            auto &e = ::qel::interp::Err();
            if (e.toggleDebugger)
                e.toggleDebugger();
            else if (e.enterDebugger)
                e.enterDebugger(0);
        };
        io.events->versionAndExit = [] { ::qel::interp::Err().PError(0, 0, 0); };
        // Keys and the stick come through the drivers the session loaded.
        io.InitEvent(::qel::interp::kEventQueueSize, session.keyboard, session.joystick);
    };
    s.endEvent = [&io, before](::qel::interp::Session &session) {
        io.EndEvent();
        before.endEvent(session);
    };
    s.initPalette = [&io](::qel::interp::Session &) { io.InitPalette(); };
    s.installMouse = [&io](::qel::interp::Session &session) {
        io.InstallMouse(session.config.useMouse);
        // The resource manager's hooks into these parts: its activity
        // indicators (option -c) and UnLoad of a saved screen area.
        if (session.res) {
            session.res->hooks.setResCursor = [&io, &session](int state) {
                io.SetResCursor(state, session.opts.resourceCursorType);
            };
            session.res->hooks.unloadBits = [&io](uint16_t bits) {
                if (io.graphics) io.graphics->UnloadBits(bits);
            };
        }
    };
}

// ----- resources of the session -----

std::span<uint8_t> SessionResources::Load(uint8_t type, uint16_t number) {
    ::qel::interp::Session *s = ::qel::interp::Session::Current();
    if (s == nullptr || !s->res || !s->HasMem()) return {};
    // Fonts and palettes may be missing (the drawing parts fall back);
    // every other resource goes to the resource manager, which ends the
    // game with alert 44 when it is nowhere.
    const bool optional = type == formats::RES_FONT || type == formats::RES_PALETTE;
    if (optional && !s->res->ResCheck(type, number)) return {};
    const uint16_t h = s->res->ResLoad(type, number);
    return h == 0 ? std::span<uint8_t>{} : s->Mem().HandleSpan(h);
}

bool SessionResources::Has(uint8_t type, uint16_t number) {
    ::qel::interp::Session *s = ::qel::interp::Session::Current();
    return s != nullptr && s->res && s->HasMem() && s->res->ResCheck(type, number);
}

void SessionResources::Unload(uint8_t type, uint16_t number) {
    ::qel::interp::Session *s = ::qel::interp::Session::Current();
    if (s != nullptr && s->res) s->res->ResUnLoad(type, number);
}

void SessionResources::Lock(uint8_t type, uint16_t number, bool lock) {
    ::qel::interp::Session *s = ::qel::interp::Session::Current();
    if (s != nullptr && s->res) s->res->ResLock(type, number, lock);
}

}  // namespace qel::interp
