// The drawing parts of the interpreter (views, text, windows, pictures)
// over the timer, input, screen and palette parts, and the start-up steps
// they own: the window manager (12), the port's font (21), the picture
// window (22) and the picture state (23).
#pragma once

#include <memory>

#include "cast/cast.h"
#include "devices/devices.h"
#include "dialog/dialog.h"
#include "menu/menu.h"
#include "picture/picture.h"
#include "startup/session.h"
#include "text/text.h"
#include "view/view.h"
#include "window/window.h"

namespace qel::interp {

class DrawingParts {
public:
    DrawingParts(IoParts &io, Resources &resources, bool debug);

    Views views;
    Text text;
    Windows windows;
    Pictures pictures;
    Cast cast;
    Dialogs dialogs;
    Menus menus;
};

void ConnectDrawing(::qel::interp::Steps &steps, DrawingParts &parts);

}  // namespace qel::interp
