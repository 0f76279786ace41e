/*
 * Builds the drawing parts over one set of I/O parts, joins them through callbacks and hands their
 * start-up work to the session as steps. The callbacks keep references to the drawing parts and
 * the I/O parts, so both must outlive the hooks and stay at the same address. Alerts and errors
 * reach the drawn dialogs from the initDialog step until endWindow detaches them.
 */
#include "screenparts/screenparts.h"

namespace qel::interp {

// Members are built in the order the class declares them, and later ones take references to
// earlier ones, such as pictures to views and cast to pictures. Reordering the declarations would
// hand over parts that are not yet built.
DrawingParts::DrawingParts(IoParts &io, Resources &resources, bool debug)
    : views(io.faults, *io.graphics, resources, io.palettes.get()),
      text(io.memory, io.faults, *io.graphics, resources, debug),
      windows(io.memory, io.faults, *io.graphics, text),
      pictures(io.memory, io.faults, *io.graphics, views, *io.palettes, resources, *io.pump),
      cast(io.memory, io.faults, *io.graphics, views, pictures),
      dialogs(io.memory, io.faults, *io.graphics, text, views),
      menus(io.memory, *io.graphics, text),
      graphics_(*io.graphics) {
    menus.InitMenu();
    menus.events = io.events.get();
    menus.idle = [&io] { io.pump->WaitTicks(1); };
    Graphics &g = *io.graphics;
    // These three hooks read picWind when they run, not when they are set, so they follow a window
    // that is made later.
    pictures.picWindowInFront = [this, &g] { return windows.RFrontWindow(g.picWind); };
    pictures.beginUpdate = [this, &g] { windows.RBeginUpdate(g.picWind); };
    pictures.endUpdate = [this, &g] { windows.REndUpdate(g.picWind); };
    cast.beginUpdate = pictures.beginUpdate;
    cast.endUpdate = pictures.endUpdate;
    Palettes *palettes = io.palettes.get();
    cast.paletteCheck = [palettes] { palettes->PaletteCheck(); };
    Events *events = io.events.get();
    dialogs.ticks = [events] { return events != nullptr ? events->RTickCount() : 0u; };
    dialogs.events = events;
    dialogs.idle = menus.idle;
    dialogs.inputMayArrive = [&io] { return io.InputMayArrive(); };
    g.reAnimate = [this](const Rect &r) { cast.ReAnimate(r); };
}

void DrawingParts::ErrorWindow(const std::string &title, const std::string &body) {
    Graphics &g = graphics_;
    const uint16_t oldPort = g.RGetPort();
    if (g.wmgrPort != 0) g.RSetPort(g.wmgrPort);
    Rect r = dialogs.AlertRect(body);
    // The text rectangle grows by 4 on each side for the window and shrinks by 4 again for the
    // text: a rectangle 100 wide gets a window 108 wide.
    RInsetRect(r, -kErrorMargin, -kErrorMargin);
    const uint16_t win = g.wmgrPort != 0 ? windows.RNewWindow(r, nullptr, title, kStyleTitle, 15, true) : 0;
    if (win != 0) {
        Rect inside = g.Current().rect();
        RInsetRect(inside, kErrorMargin, kErrorMargin);
        dialogs.BoxText(body, inside, 0, true);
    }
    // The wait comes even when no window could be made, so an error still holds until a press.
    dialogs.WaitForPress(true);
    if (win != 0) windows.RDisposeWindow(win, false);
    g.RSetPort(oldPort);
}

void ConnectDialogs(::qel::interp::SessionState &state, DrawingParts &d) {
    rtl::Console &console = state.console;
    d.dialogs.log = [&console](const std::string &t) { console.WriteCrLf(t + "\n"); };
    state.errors.alertProc = [&d](const std::string &t) { return d.dialogs.DoAlert(t); };
    state.errors.showWindow = [&d](const std::string &title, const std::string &t) {
        d.dialogs.log(title + "\n" + t);
        d.ErrorWindow(title, t);
    };
}

void DisconnectDialogs(::qel::interp::SessionState &state) {
    state.errors.alertProc = nullptr;
    state.errors.showWindow = nullptr;
}

void ConnectDrawing(::qel::interp::Steps &s, DrawingParts &d) {
    s.initWindow = [&d](::qel::interp::Session &) { d.windows.InitWindow(); };
    // Once the windows are closed, alerts and errors go to the console again.
    s.endWindow = [&d](::qel::interp::Session &session) {
        DisconnectDialogs(session.state);
        d.windows.EndWindow();
    };
    s.initDialog = [&d](::qel::interp::Session &session) {
        d.dialogs.InitDialog();
        ConnectDialogs(session.state, d);
    };
    s.openMenuPort = [&d](::qel::interp::Session &) { d.menus.OpenMenuPort(); };
    s.initMenu = [&d](::qel::interp::Session &) { d.menus.InitMenu(); };
    s.setFont = [&d](::qel::interp::Session &) { d.text.RSetFont(0); };
    s.newPicWindow = [&d](::qel::interp::Session &) { d.windows.MakePicWindow(); };
    s.initPicture = [&d](::qel::interp::Session &) { d.pictures.InitPicture(); };
}

}  // namespace qel::interp
