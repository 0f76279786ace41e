/*
 * Turns script kernel calls into calls on the session's device, drawing, sound, motion, movie and
 * disk services. A table pairs call names with small handlers that convert the argument block,
 * mostly fetch an attached part from the session's KernelState, and leave a result, where there is
 * one, in m.acc. GameWiring fills that KernelState when it is constructed and clears it when it is
 * destroyed; a handler that needs a part whose pointer is null ends in StopNotAvailable. The
 * device and drawing parts are borrowed and must outlive the wiring, while the sound parts belong
 * to it.
 */
#include "kernel/parts.h"

#include <array>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "diskcalls/diskcalls.h"
#include "errors/errors.h"
#include "kernel/debugcalls.h"
#include "kernel/kernel.h"
#include "kernel/objects.h"
#include "lifecycle/process.h"
#include "motion/motion.h"
#include "movie/movie.h"
#include "screenparts/screenparts.h"
#include "soundparts/soundparts.h"

namespace qel::interp::kernel {

using vm::ArgBlock;
using vm::Machine;
namespace names = qel::formats::kernel;

namespace {

// Returns a reference into the session state, so a write through it, such as KWait's, is still
// there at the next call.
KernelState &Slot(Machine &m) { return m.state.Part<KernelState>(); }

// StopNotAvailable never returns, so the dereference is reached only with a part attached. Drawing
// relies on the same rule.
qel::interp::IoParts &Io(Machine &m) {
    if (Slot(m).io == nullptr) StopNotAvailable(m);
    return *Slot(m).io;
}

qel::interp::DrawingParts &Drawing(Machine &m) {
    if (Slot(m).drawing == nullptr) StopNotAvailable(m);
    return *Slot(m).drawing;
}

// The arguments after the count as signed words, as the parts take them.
// Most calls take a few; a longer block (palette cycling, Display's
// commands) goes to the heap.
class Args {
public:
    // Script arguments count from 1 and the words from 0: arguments (5, 0xFFFF) become the span
    // {5, -1}. With no arguments the span is empty.
    explicit Args(const ArgBlock &a) : n_(a.Count()) {
        int16_t *w = small_.data();
        if (n_ > small_.size()) {
            // Sixteen words still fit in small_; the seventeenth moves the whole block to large_.
            large_.resize(n_);
            w = large_.data();
        }
        for (size_t i = 0; i < n_; ++i) w[i] = int16_t(a[int(i + 1)]);
        data_ = w;
    }
    // data_ may point into this object's own small_, so a copied Args would read the storage of
    // the one it came from.
    Args(const Args &) = delete;
    Args &operator=(const Args &) = delete;
    // The span views storage inside this Args. The temporaries passed as Args(a) live until the
    // call they are written in has finished, so a service may read the words during the call but
    // must not keep the span.
    operator std::span<const int16_t>() const { return {data_, n_}; }

private:
    std::array<int16_t, 16> small_{};
    std::vector<int16_t> large_;
    const int16_t *data_ = nullptr;
    size_t n_;
};

// ----- events -----
void KGetEvent(Machine &m, const ArgBlock &a) {
    auto &io = Io(m);
    // Gives the event code access to this machine's script objects; it is built anew for each call
    // and holds nothing between calls.
    MachineObjects o(m);
    m.acc = io.events->KGetEvent(int16_t(a[1]), o, a.Object(2));
}
void KHaveMouse(Machine &m, const ArgBlock &) { m.acc = Io(m).events->KHaveMouse(); }
void KMapKeyToDir(Machine &m, const ArgBlock &a) {
    auto &io = Io(m);
    MachineObjects o(m);
    m.acc = io.events->KMapKeyToDir(o, a.Object(1));
}
// The old accumulator goes in as the last argument and the return value replaces it, so the
// service can leave it unchanged by returning it. KGraph, KPalette, KPalVary, KDisplay,
// KNewWindow, KDoSound and KDoAudio work the same way.
void KJoystick(Machine &m, const ArgBlock &a) { m.acc = Io(m).events->KJoystick(int16_t(a[1]), int16_t(a[2]), m.acc); }

// ----- time -----
void KGetTime(Machine &m, const ArgBlock &a) {
    auto &io = Io(m);
    // Without arguments the answer is the low 16 bits of the tick count, so it wraps: tick 0x12345
    // gives 0x2345.
    m.acc = a.Count() == 0 ? uint16_t(io.chip.sysTicks()) : io.events->SysTime(int16_t(a[1]));
}
void KWait(Machine &m, const ArgBlock &a) {
    auto &io = Io(m);
    // A reference, so that the assignment at the end is kept for the next Wait.
    uint32_t &last = Slot(m).lastWait;
    const uint32_t n = a[1];
    // Unsigned subtraction stays right when the 32-bit count wraps: from 0xFFFFFFFE to 3 is 5
    // ticks.
    const uint32_t passed = io.chip.sysTicks() - last;
    // The delay counts from the previous Wait's return, not from this call. With n = 6 and 4 ticks
    // gone it waits 2 more; with 9 gone it does not wait, and the comparison keeps n - passed from
    // wrapping. With n = 0 the call only measures.
    if (n != 0 && passed < n) io.pump->WaitTicks(n - passed);
    // The clock is read again because the wait has moved it; the result then covers the script's
    // own time plus the wait, 4 + 2 = 6 in the case above, cut to 16 bits.
    const uint32_t now = io.chip.sysTicks();
    m.acc = uint16_t(now - last);
    last = now;
}

// ----- ports, the screen and the cursor -----
void KGetPort(Machine &m, const ArgBlock &) { m.acc = Io(m).graphics->KGetPort(); }
void KSetPort(Machine &m, const ArgBlock &a) { Io(m).graphics->KSetPort(Args(a)); }
void KGlobalToLocal(Machine &m, const ArgBlock &a) {
    auto &io = Io(m);
    MachineObjects o(m);
    io.graphics->KGlobalToLocal(o, a.Object(1));
}
void KLocalToGlobal(Machine &m, const ArgBlock &a) {
    auto &io = Io(m);
    MachineObjects o(m);
    io.graphics->KLocalToGlobal(o, a.Object(1));
}
void KSetCursor(Machine &m, const ArgBlock &a) { Io(m).graphics->KSetCursor(Args(a)); }
void KShakeScreen(Machine &m, const ArgBlock &a) { Io(m).graphics->KShakeScreen(Args(a)); }
void KGraph(Machine &m, const ArgBlock &a) { m.acc = Io(m).graphics->KGraph(Args(a), m.acc); }
void KShiftScreen(Machine &m, const ArgBlock &a) { Io(m).graphics->KShiftScreen(Args(a)); }
void KSetVideoMode(Machine &m, const ArgBlock &a) { Io(m).graphics->KSetVideoMode(int16_t(a[1])); }

// ----- palettes -----
void KPalette(Machine &m, const ArgBlock &a) { m.acc = Io(m).palettes->KPalette(Args(a), m.acc); }
void KPalVary(Machine &m, const ArgBlock &a) { m.acc = Io(m).palettes->KPalVary(Args(a), m.acc); }
void KRemapColors(Machine &m, const ArgBlock &a) { Io(m).palettes->KRemapColors(Args(a)); }
// This call is served by the views, not the palettes, so it needs the drawing parts attached.
void KAssertPalette(Machine &m, const ArgBlock &a) { Drawing(m).views.KAssertPalette(Args(a)); }

// ----- pictures -----
void KDrawPic(Machine &m, const ArgBlock &a) { Drawing(m).pictures.KDrawPic(Args(a)); }
void KShow(Machine &m, const ArgBlock &a) { Drawing(m).pictures.KShow(Args(a)); }
void KPicNotValid(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).pictures.KPicNotValid(Args(a)); }
void KCoordPri(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).pictures.KCoordPri(Args(a)); }
void KOnControl(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).pictures.KOnControl(Args(a)); }

// ----- views -----
void KSetNowSeen(Machine &m, const ArgBlock &a) {
    auto &d = Drawing(m);
    MachineObjects o(m);
    d.views.KSetNowSeen(o, a.Object(1));
}
void KNumLoops(Machine &m, const ArgBlock &a) {
    auto &d = Drawing(m);
    MachineObjects o(m);
    m.acc = d.views.KNumLoops(o, a.Object(1));
}
void KNumCels(Machine &m, const ArgBlock &a) {
    auto &d = Drawing(m);
    MachineObjects o(m);
    m.acc = d.views.KNumCels(o, a.Object(1));
}
void KCelWide(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).views.KCelWide(Args(a)); }
void KCelHigh(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).views.KCelHigh(Args(a)); }
void KDrawCel(Machine &m, const ArgBlock &a) { Drawing(m).views.KDrawCel(Args(a)); }
void KIsItSkip(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).views.KIsItSkip(Args(a)); }

// ----- text -----
void KTextSize(Machine &m, const ArgBlock &a) { Drawing(m).text.KTextSize(Args(a)); }
void KDisplay(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).text.KDisplay(Args(a), m.acc); }
void KTextColors(Machine &m, const ArgBlock &a) { Drawing(m).text.KTextColors(Args(a)); }
void KTextFonts(Machine &m, const ArgBlock &a) { Drawing(m).text.KTextFonts(Args(a)); }

// ----- windows -----
void KNewWindow(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).windows.KNewWindow(Args(a), m.acc); }
void KDisposeWindow(Machine &m, const ArgBlock &a) { Drawing(m).windows.KDisposeWindow(Args(a)); }

// ----- dialogs and controls -----
void KDrawControl(Machine &m, const ArgBlock &a) {
    MachineObjects o(m);
    m.acc = Drawing(m).dialogs.DrawControl(o, a.Object(1));
}
void KHiliteControl(Machine &m, const ArgBlock &a) {
    MachineObjects o(m);
    Drawing(m).dialogs.RHiliteControl(o, a.Object(1));
}
void KEditControl(Machine &m, const ArgBlock &a) {
    MachineObjects o(m);
    qel::interp::EditEvent ev;
    // The raw word is tested first, so a missing or zero argument is never resolved as an object.
    const uint16_t e = a.Count() >= 2 && a[2] != 0 ? a.Object(2) : 0;  // no event: the cursor goes
    if (e != 0) {
        // EditControl works on a copy of these fields; nothing it changes in ev is written back to
        // the script's event here.
        ev.type = int16_t(o.GetEntry(e, qel::interp::kOfsType));
        ev.message = int16_t(o.GetEntry(e, qel::interp::kOfsMessage));
        ev.where =
            qel::interp::Point{int16_t(o.GetEntry(e, qel::interp::kOfsY)), int16_t(o.GetEntry(e, qel::interp::kOfsX))};
    }
    Drawing(m).dialogs.EditControl(o, a.Object(1), e != 0 ? &ev : nullptr);
    m.acc = 0;
}

// ----- cast animation -----
void KAnimate(Machine &m, const ArgBlock &a) {
    auto &d = Drawing(m);
    MachineObjects o(m);
    d.cast.KAnimate(o, Args(a));
}
void KAddToPic(Machine &m, const ArgBlock &a) {
    auto &d = Drawing(m);
    MachineObjects o(m);
    d.cast.KAddToPic(o, Args(a));
}
void KCantBeHere(Machine &m, const ArgBlock &a) {
    auto &d = Drawing(m);
    MachineObjects o(m);
    m.acc = d.cast.KCantBeHere(o, Args(a));
}

// ----- sound -----
void KDoSound(Machine &m, const ArgBlock &a) {
    if (Slot(m).sound == nullptr) StopNotAvailable(m);
    MachineObjects o(m);
    m.acc = Slot(m).sound->KDoSound(o, Args(a), m.acc);
}

// Digital audio and lip-sync: without an audio driver DoAudio answers 0
// and DoSync does nothing.
void KDoAudio(Machine &m, const ArgBlock &a) {
    // Two absences differ: without a sound part the call is fatal, while a sound part whose
    // digital() is null lets the script go on. KDoSync draws the same line.
    if (Slot(m).sound == nullptr) StopNotAvailable(m);
    qel::interp::audio::DigitalAudio *d = Slot(m).sound->digital();
    m.acc = d ? d->KDoAudio(Args(a), m.acc) : 0;
}
void KDoSync(Machine &m, const ArgBlock &a) {
    if (Slot(m).sound == nullptr) StopNotAvailable(m);
    if (qel::interp::audio::DigitalAudio *d = Slot(m).sound->digital()) {
        MachineObjects o(m);
        d->KDoSync(o, Args(a));
    }
}

// ----- menu bar -----
void KAddMenu(Machine &m, const ArgBlock &a) { Drawing(m).menus.KAddMenu(Args(a)); }
void KDrawMenuBar(Machine &m, const ArgBlock &a) { Drawing(m).menus.KDrawMenuBar(Args(a)); }
void KDrawStatus(Machine &m, const ArgBlock &a) { Drawing(m).menus.KDrawStatus(Args(a)); }
void KGetMenu(Machine &m, const ArgBlock &a) { m.acc = Drawing(m).menus.KGetMenu(Args(a)); }
void KSetMenu(Machine &m, const ArgBlock &a) { Drawing(m).menus.KSetMenu(Args(a)); }
void KMenuSelect(Machine &m, const ArgBlock &a) {
    auto &d = Drawing(m);
    MachineObjects o(m);
    // The event travels twice, as the object taken from argument 1 and as word 0 of the span, so
    // the span's positions still match the script's argument order.
    const uint16_t event = a.Object(1);
    m.acc = d.menus.KMenuSelect(o, event, Args(a));
}

// ----- motion -----
namespace mo = qel::interp::motion;

// Views through the drawing parts, asked for only by the calls that need
// them.
class MachineMotionViews final : public mo::MotionViews {
public:
    explicit MachineMotionViews(Machine &m) : m_(m) {}
    int NumLoops(int view) override { return Drawing(m_).views.GetNumLoops(view); }
    // The flags are byte 3 of the body of loop 0, cel 0. A missing cel, or a body of three bytes
    // or fewer, counts as no flags.
    uint8_t ViewFlags(int view) override {
        auto cel = Drawing(m_).views.GetCel(view, 0, 0);
        return cel && cel->body.size() > 3 ? cel->body[3] : 0;
    }
    qel::interp::Rect CelRect(int view, int loop, int cel, int x, int y, int z) override {
        return Drawing(m_).views.GetCelRect(view, loop, cel, x, y, z);
    }
    // Callers may rely on not getting control back: the alert comes first, then the process exits
    // with code 1.
    [[noreturn]] void Fail(int number) override {
        m_.state.errors.RAlert(number);
        m_.state.process.Exit(1);
    }

private:
    Machine &m_;
};

void KBaseSetter(Machine &m, const ArgBlock &a) {
    MachineObjects o(m);
    MachineMotionViews v(m);
    mo::BaseSetter(o, v, a.Object(1));
}
void KDirLoop(Machine &m, const ArgBlock &a) {
    MachineObjects o(m);
    MachineMotionViews v(m);
    mo::DirLoop(o, v, a.Object(1), int16_t(a[2]));
}
// The mover's client must be an object before its properties are touched.
uint16_t Mover(Machine &m, const ArgBlock &a) {
    const uint16_t mover = a.Object(1);
    const uint16_t actor = MachineObjects(m).GetEntry(mover, mo::kClient);
    if (!m.scripts.IsObject(actor)) m.Error(qel::interp::script::kErrNotObject, actor);
    return mover;
}
void KInitBresen(Machine &m, const ArgBlock &a) {
    const uint16_t mover = Mover(m, a);
    MachineObjects o(m);
    MachineMotionViews v(m);
    // A missing second argument means 1, but an explicit 0 is passed on as 0.
    mo::InitBresen(o, v, mover, a.Count() >= 2 ? int16_t(a[2]) : 1);
}
void KDoBresen(Machine &m, const ArgBlock &a) {
    const uint16_t mover = Mover(m, a);
    MachineObjects o(m);
    m.acc = mo::DoBresen(o, mover);
}
void KSetJump(Machine &m, const ArgBlock &a) {
    MachineObjects o(m);
    mo::SetJump(o, a.Object(1), int16_t(a[2]), int16_t(a[3]), int16_t(a[4]));
}

// ----- movies -----
void KShowMovie(Machine &m, const ArgBlock &a) {
    auto &io = Io(m);
    auto &d = Drawing(m);
    const std::string dir = m.state.session != nullptr ? m.state.session->config.movieDir : std::string();
    // A literal name comes as a text resource number and an index.
    const bool literal = a[1] < 1000;
    // A first word below 1000 is a resource number, anything else the address of a string.
    // Arguments (120, 3, 2) name text 3 of resource 120; (0x2A00, 2) name the string at 0x2A00.
    const std::string name = literal ? m.scripts.Res().GetFarText(a[1], a[2]) : a.String(1);
    qel::interp::MoviePlayer player(io, d.pictures);
    // The literal form spends two words on the name, so the argument after it moves from position
    // 2 to 3; both examples above pass 2 here.
    player.ShowMovie(qel::interp::MoviePath(dir, name), int16_t(a[literal ? 3 : 2]));
}

// ----- disk services -----
diskcalls::Critical SessionCritical(Machine &m) {
    qel::interp::IoParts *io = Slot(m).io;
    // Unlike Io, a missing part is not fatal here: the disk calls still run, with an empty
    // Critical.
    if (io == nullptr) return {};
    return {&io->critical, &io->faults};
}

void KCheckFreeSpace(Machine &m, const ArgBlock &a) { diskcalls::CheckFreeSpace(m, a, SessionCritical(m)); }
void KValidPath(Machine &m, const ArgBlock &a) { diskcalls::ValidPathCall(m, a, SessionCritical(m)); }

// PartKernels and IsPartKernel both read this table, so one row publishes a handler and makes its
// number count as a part kernel.
constexpr vm::KernelEntry kEntries[] = {
    {"GetEvent", KGetEvent},
    {"HaveMouse", KHaveMouse},
    {"MapKeyToDir", KMapKeyToDir},
    {"Joystick", KJoystick},
    {"GetTime", KGetTime},
    {"Wait", KWait},
    {"GetPort", KGetPort},
    {"SetPort", KSetPort},
    {"GlobalToLocal", KGlobalToLocal},
    {"LocalToGlobal", KLocalToGlobal},
    {"SetCursor", KSetCursor},
    {"ShakeScreen", KShakeScreen},
    {"Graph", KGraph},
    {"ShiftScreen", KShiftScreen},
    {"SetVideoMode", KSetVideoMode},
    {"Palette", KPalette},
    {"PalVary", KPalVary},
    {"RemapColors", KRemapColors},
    {"AssertPalette", KAssertPalette},
    {"DrawPic", KDrawPic},
    {"Show", KShow},
    {"PicNotValid", KPicNotValid},
    {"CoordPri", KCoordPri},
    {"OnControl", KOnControl},
    {"SetNowSeen", KSetNowSeen},
    {"NumLoops", KNumLoops},
    {"NumCels", KNumCels},
    {"CelWide", KCelWide},
    {"CelHigh", KCelHigh},
    {"DrawCel", KDrawCel},
    {"IsItSkip", KIsItSkip},
    {"TextSize", KTextSize},
    {"Display", KDisplay},
    {"TextColors", KTextColors},
    {"TextFonts", KTextFonts},
    {"NewWindow", KNewWindow},
    {"DisposeWindow", KDisposeWindow},
    // cast animation
    {"Animate", KAnimate},
    {"AddToPic", KAddToPic},
    {"CantBeHere", KCantBeHere},
    // dialogs and controls
    {"DrawControl", KDrawControl},
    {"HiliteControl", KHiliteControl},
    {"EditControl", KEditControl},
    // menu bar
    {"AddMenu", KAddMenu},
    {"DrawMenuBar", KDrawMenuBar},
    {"DrawStatus", KDrawStatus},
    {"GetMenu", KGetMenu},
    {"SetMenu", KSetMenu},
    {"MenuSelect", KMenuSelect},
    {"DoSound", KDoSound},
    {"DoAudio", KDoAudio},
    {"DoSync", KDoSync},
    // motion
    {"BaseSetter", KBaseSetter},
    {"DirLoop", KDirLoop},
    {"InitBresen", KInitBresen},
    {"DoBresen", KDoBresen},
    {"SetJump", KSetJump},
    // movies
    {"ShowMovie", KShowMovie},
    // disk services
    {"CheckFreeSpace", KCheckFreeSpace},
    {"ValidPath", KValidPath},
    {"DeviceInfo", diskcalls::DeviceInfo},
};

}  // namespace

// Takes the failing call from m.kernelNumber, which must be that of the running call and a valid
// index into kNames.
void StopNotAvailable(Machine &m) {
    m.state.errors.Panic(kMsgNotAvailable, {m.kernelNumber, std::string(names::kNames[m.kernelNumber])});
}

vm::KernelEntries PartKernels() { return kEntries; }

bool IsPartKernel(uint16_t number) { return vm::Registers(kEntries, number); }

// These three accessors return null where Io and Drawing would stop, so callers must test the
// result, as the save and restore code does.
qel::interp::IoParts *AttachedIo(SessionState &state) { return state.Part<KernelState>().io; }
qel::interp::DrawingParts *AttachedDrawing(SessionState &state) { return state.Part<KernelState>().drawing; }
qel::interp::SoundParts *AttachedSound(SessionState &state) { return state.Part<KernelState>().sound; }
void AttachSound(SessionState &state, qel::interp::SoundParts *sound) { state.Part<KernelState>().sound = sound; }

void AttachParts(SessionState &state, qel::interp::IoParts *io, qel::interp::DrawingParts *drawing) {
    KernelState &k = state.Part<KernelState>();
    k.io = io;
    k.drawing = drawing;
    // The first Wait counts from the moment of attaching, not from tick 0: attached at tick 5000,
    // a Wait of 10 at tick 5004 waits 6 more.
    k.lastWait = io != nullptr ? io->chip.sysTicks() : 0;
}

GameWiring::GameWiring(Session &s, qel::interp::IoParts &io, qel::interp::DrawingParts &drawing) : state_(s.state) {
    qel::interp::ConnectIo(s.steps, io);
    qel::interp::ConnectDrawing(s.steps, drawing);
    ConnectMachine(
        s.steps,
        [&io] {
            // The pump is tested whenever the step runs, not once at wiring, so it may still be
            // null at this point.
            if (io.pump) io.pump->Service();
        },
        [&io] { return io.pump ? io.pump->source().Heartbeat() : nullptr; });
    AttachParts(s.state, &io, &drawing);
    // Sound: the driver's start and end, DoSound, and the menu bar's pause
    // of every sound during a selection.
    sound_ = std::make_unique<qel::interp::SoundParts>(io);
    // sound_ has to exist by now: the steps, the KernelState pointer and the menu callback all
    // refer to this one object.
    qel::interp::ConnectSound(s.steps, *sound_);
    AttachSound(s.state, sound_.get());
    // The callback holds a plain pointer to the sound parts, so it must be cleared before they are
    // destroyed; the destructor does that.
    drawing.menus.pauseSound = [sound = sound_.get()](bool pause) { sound->PauseAll(pause); };
    drawing_ = &drawing;
    if (s.Config().variant == qel::interp::Variant::Debug) ConnectDebugger(s.state);
}

// The body runs before the members are destroyed, so sound_ is still alive while the pointers to
// it are cleared. Afterwards a call that needs a part stops as not available instead of following
// a dangling pointer.
GameWiring::~GameWiring() {
    DisconnectDebugger(state_);
    qel::interp::DisconnectDialogs(state_);
    // Passing null also sets the last Wait tick back to 0.
    AttachParts(state_, nullptr, nullptr);
    AttachSound(state_, nullptr);
    if (drawing_) drawing_->menus.pauseSound = nullptr;
}

}  // namespace qel::interp::kernel
