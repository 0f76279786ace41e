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

    // A run-time error's window: the text under a title bar, in the window
    // manager's port, until a key or mouse press.
    void ErrorWindow(const std::string &title, const std::string &body);

private:
    static constexpr int kErrorMargin = 4;
    Graphics &graphics_;
};

void ConnectDrawing(::qel::interp::Steps &steps, DrawingParts &parts);
// The alert procedure and the error window of a session: drawn by these
// parts (with a copy of each text on the session's console), until
// DisconnectDialogs gives the console back the texts.
void ConnectDialogs(::qel::interp::SessionState &state, DrawingParts &parts);
void DisconnectDialogs(::qel::interp::SessionState &state);

}  // namespace qel::interp
