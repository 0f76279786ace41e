/*
 * Joins clock, input, graphics and palettes into one set of parts and plugs them into the
 * session's start-up steps. The constructor builds the parts in order of need, and SetInterrupts
 * then binds them to the emulated memory. CInitGraph prefers a driver file loaded into that memory
 * and turns to a built-in display module when there is none. While the game runs, the pump's host
 * poll brings in scripted input and display events, and a closed window becomes a break.
 */
#include "io/io.h"

#include "io/video_module.h"

#include "errors/errors.h"
#include "process/process.h"
#include "rtl/format.h"
#include "timer/time_source.h"

namespace qel::interp {

// The sum is taken in 32 bits so that it cannot wrap: address 0xFFFE with size 2 passes, size 3
// gives null. The pointer goes straight into the data segment, so writes through it change
// emulated memory.
uint8_t* CoreMemory::Near(uint16_t addr, uint16_t size) {
  if (m_ == nullptr || uint32_t{addr} + size > 0x10000u) return nullptr;
  std::span<uint8_t> ds = m_->Rm().Ds();
  if (uint32_t{addr} + size > ds.size()) return nullptr;
  return ds.data() + addr;
}

// The error object is looked up inside each lambda, so a fault goes to the state active when it
// happens, not the one active here.
Faults CoreFaults() {
  Faults f;
  f.panic = [](int n, uint32_t arg) {
    // An argument of 0 stands for no argument. Panic does not return, so the call below runs only
    // with a value to show.
    if (arg == 0) ::interp::Err().Panic(n);
    ::interp::Err().Panic(n, {rtl::FmtArg(static_cast<unsigned>(arg))});
  };
  f.alert = [](int n) { ::interp::Err().RAlert(n); };
  f.alertText = [](const std::string& text) {
    auto& e = ::interp::Err();
    if (e.alertProc) e.alertProc(text);
  };
  f.exit = [](int status) { ::interp::Exit(status); };
  return f;
}

// Later parts take references to earlier ones, and the lambdas hold this, so the order matters and
// the object must stay where it is.
IoParts::IoParts(Resources& resources, const IoConfig& config)
    : faults(CoreFaults()), config_(config), resources_(resources) {
  if (config.virtualTime)
    clock = std::make_unique<timer::VirtualTimeSource>();
  else
    clock = std::make_unique<timer::RealTimeSource>();
  pump = std::make_unique<timer::Pump>(chip, *clock);
  pump->SetBreakAction([] { ::interp::Exit(1); });
  if (!config.inputScript.empty()) {
    std::string err;
    if (!script.Parse(config.inputScript, &err)) throw std::runtime_error("input script: " + err);
  }
  events = std::make_unique<Events>(*pump, &keyboard, nullptr, &mouse, faults, config.events);
  graphics = std::make_unique<Graphics>(memory, faults, events.get());
  palettes = std::make_unique<Palettes>(memory, faults, *graphics, *events, *pump, resources_);
  // The member is tested at call time because video is null until CInitGraph and again after
  // CEndGraph.
  events->moveCursor = [this](int x, int y) {
    if (video) video->MoveCursor(x, y);
  };
  events->portOrigin = [this](int16_t& v, int16_t& h) {
    const Point o = graphics->Current().origin();
    v = o.v;
    h = o.h;
  };
  critical.message = [](int n) { return ::interp::Err().ReadErrMsg(n); };
  critical.alert = [](const std::string& text) {
    auto& e = ::interp::Err();
    return e.alertProc ? e.alertProc(text) : 0;
  };
  // Input is applied before the display is polled, and the quit flag is read last, so a request
  // raised by the poll takes effect in the same round.
  pump->SetHostPoll([this] {
    script.Apply(chip.sysTicks(), host, mouse);
    if (video) video->PollHost();
    // Closing the window ends the game as Ctrl-C does.
    if (quitRequested) {
      quitRequested = false;
      timer::RequestBreak();
    }
  });
}

IoParts::~IoParts() = default;

void IoParts::SetInterrupts(memory::Memory& m) {
  memory.Bind(&m);
  core_ = &m;
  timer::InstallBreakHandler();
  chip.SetTimerInt();
}

void IoParts::ResetInterrupts() { chip.ResetTimerInt(); }

void IoParts::RegisterVideoModules() {
  for (const char* module : {"headless", "window"}) {
    drivers::DriverTable::Get().Register(
        drivers::Kind::Video, module, [this, module](const drivers::StandIn&) {
          auto m = std::make_unique<VideoModule>(
              display::MakeVideoDriver(module, config_.video, {&host, &mouse, &quitRequested}));
          // A plain pointer into the module, which is handed to the caller on the next line; it
          // owns nothing.
          device_ = m->typed();
          return m;
        });
  }
}

// A driver file that loads but fails to start gives false; the built-in module is tried only when
// no file loads.
bool IoParts::CInitGraph() {
  const std::string name =
      config_.videoDriver.empty() ? display::DefaultVideoDriverName() : config_.videoDriver;
  device_ = nullptr;
  if (core_ != nullptr) {
    // A driver file: loaded and called through the driver table; stand-in
    // files name the modules registered here.
    RegisterVideoModules();
    image_ = drivers::Load(*core_, drivers::Kind::Video, name);
    if (image_) {
      auto call = std::make_unique<DriverCallVideo>(*core_, image_);
      call->pollHost = [this] {
        if (device_ != nullptr) device_->PollHost();
      };
      video = std::move(call);
      if (graphics->CInitGraph(video.get(), chip.tickCounter())) return true;
      video.reset();
      drivers::Unload(*core_, image_);
      return false;
    }
  }
  // No such file: a built-in module by its name.
  video = display::MakeVideoDriver(name, config_.video, {&host, &mouse, &quitRequested});
  device_ = video.get();
  return graphics->CInitGraph(video.get(), chip.tickCounter());
}

// The graphics close while the driver still exists, and the driver image goes last because the
// calling object was built on it.
void IoParts::CEndGraph() {
  graphics->CEndGraph();
  video.reset();
  if (image_ && core_ != nullptr) drivers::Unload(*core_, image_);
  device_ = nullptr;
}

void IoParts::InitEvent(int records) { events->InitEvent(records); }
void IoParts::EndEvent() { events->EndEvent(); }
void IoParts::InitPalette() { palettes->InitPalette(); }
void IoParts::InstallMouse() { events->InstallMouse(); }

// The entries keep a reference to io, so it must outlive them, the closing steps included.
void ConnectIo(::interp::Steps& s, IoParts& io) {
  // The session pushes the matching closing steps on the exit stack.
  s.setInterrupts = [&io](::interp::Session& session) { io.SetInterrupts(session.Mem()); };
  s.resetInterrupts = [&io](::interp::Session&) { io.ResetInterrupts(); };
  s.cInitGraph = [&io](::interp::Session&) { return io.CInitGraph(); };
  s.cEndGraph = [&io](::interp::Session&) { io.CEndGraph(); };
  s.initEvent = [&io](::interp::Session&) { io.InitEvent(::interp::kEventQueueSize); };
  s.endEvent = [&io](::interp::Session&) { io.EndEvent(); };
  s.initPalette = [&io](::interp::Session&) { io.InitPalette(); };
  s.installMouse = [&io](::interp::Session&) { io.InstallMouse(); };
}

}  // namespace qel::interp
