// Events, the standard commands and the broadcasts views send each other.
#pragma once

#include "tui/screen.h"

namespace qel::tui {

enum EventWhat : int {
    evNothing = 0,
    evMouseDown = 0x0001,
    evMouseUp = 0x0002,
    evMouseMove = 0x0004,
    evKeyDown = 0x0010,
    evCommand = 0x0100,
    evBroadcast = 0x0200,
    evMouse = evMouseDown | evMouseUp | evMouseMove,
    evMessage = evCommand | evBroadcast,
};

// Commands. The numbers below 100 belong to the framework; applications
// use their own from 100 on (the list commands are 150-155).
enum : int {
    cmValid = 0,
    cmQuit = 1,
    cmClose = 4,
    cmResize = 6,
    cmNext = 7,
    cmPrev = 8,
    cmHelp = 9,
    cmOK = 10,
    cmCancel = 11,
    cmYes = 12,
    cmNo = 13,
    cmDefault = 14,
    cmMenu = 15,
    // Broadcasts.
    cmReceivedFocus = 40,      // info: the view that gained the focus
    cmReleasedFocus = 41,      // info: the view that lost it
    cmCommandSetChanged = 42,  // the enabled commands changed
    cmScrollBarChanged = 43,   // info: the scroll bar
    cmScrollBarClicked = 44,   // info: the scroll bar
    cmListItemSelected = 45,   // info: the list viewer
    cmRecordHistory = 46,      // history buttons store their line's text
};

enum MouseButton : int { mbLeft = 1, mbRight = 2, mbMiddle = 4 };

struct Event {
    int what = evNothing;
    int key = 0;  // evKeyDown: the key code (tui/keys.h)
    struct {
        Point where;  // screen position
        int buttons = 0;
        bool doubleClick = false;
    } mouse;
    int command = 0;       // evCommand, evBroadcast
    void *info = nullptr;  // evCommand, evBroadcast

    static Event Key(int key) {
        Event e;
        e.what = evKeyDown;
        e.key = key;
        return e;
    }
    static Event Command(int command, void *info = nullptr) {
        Event e;
        e.what = evCommand;
        e.command = command;
        e.info = info;
        return e;
    }
    static Event Broadcast(int command, void *info = nullptr) {
        Event e = Command(command, info);
        e.what = evBroadcast;
        return e;
    }
    static Event Mouse(int what, Point where, int buttons = mbLeft, bool doubleClick = false) {
        Event e;
        e.what = what;
        e.mouse.where = where;
        e.mouse.buttons = buttons;
        e.mouse.doubleClick = doubleClick;
        return e;
    }
    void clear() { what = evNothing; }
    // The key's character (0 for extended keys).
    int charCode() const { return key < 256 ? key : 0; }
};

}  // namespace qel::tui
