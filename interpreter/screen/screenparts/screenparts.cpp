#include "screenparts/screenparts.h"

namespace qel::interp {

DrawingParts::DrawingParts(IoParts &io, Resources &resources, bool debug)
    : views(io.faults, *io.graphics, resources, io.palettes.get()),
      text(io.memory, io.faults, *io.graphics, resources, debug),
      windows(io.memory, io.faults, *io.graphics, text),
      pictures(io.memory, io.faults, *io.graphics, views, *io.palettes, resources, *io.pump),
      cast(io.memory, io.faults, *io.graphics, views, pictures),
      dialogs(io.memory, io.faults, *io.graphics, text, views),
      menus(io.memory, *io.graphics, text) {
    menus.InitMenu();
    menus.events = io.events.get();
    menus.idle = [&io] { io.pump->WaitTicks(1); };
    Graphics &g = *io.graphics;
    pictures.picWindowInFront = [this, &g] { return windows.RFrontWindow(g.picWind); };
    pictures.beginUpdate = [this, &g] { windows.RBeginUpdate(g.picWind); };
    pictures.endUpdate = [this, &g] { windows.REndUpdate(g.picWind); };
    cast.beginUpdate = pictures.beginUpdate;
    cast.endUpdate = pictures.endUpdate;
    Palettes *palettes = io.palettes.get();
    cast.paletteCheck = [palettes] { palettes->PaletteCheck(); };
    Events *events = io.events.get();
    dialogs.ticks = [events] { return events != nullptr ? events->RTickCount() : 0u; };
    g.reAnimate = [this](const Rect &r) { cast.ReAnimate(r); };
}

void ConnectDrawing(::qel::interp::Steps &s, DrawingParts &d) {
    s.initWindow = [&d](::qel::interp::Session &) { d.windows.InitWindow(); };
    s.endWindow = [&d](::qel::interp::Session &) { d.windows.EndWindow(); };
    s.setFont = [&d](::qel::interp::Session &) { d.text.RSetFont(0); };
    s.newPicWindow = [&d](::qel::interp::Session &) { d.windows.MakePicWindow(); };
    s.initPicture = [&d](::qel::interp::Session &) { d.pictures.InitPicture(); };
}

}  // namespace qel::interp
