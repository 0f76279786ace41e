// The classic toolkit's window manager: framed windows on a dark grey
// desktop below the menu bar, kept front to back in a circular list whose
// sentinel is the window manager port; title bar, scroll bars, go-away and
// grow boxes; hit testing, dragging, growing, closing, save-under windows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "classic/graf.h"

namespace qel::classic {

struct Window;
using UpdProc = void (*)(Window *w);
// Passed as the update procedure: no procedure, the screen under the
// window is saved and put back when it closes.
void SaveUnder(Window *w);

inline constexpr int kTitleBar = 1, kVScroll = 2, kHScroll = 4;
inline constexpr int kTitleChars = 32;

enum PartCode {
    inDesk = 0,
    inMenuBar = 1,
    inContent = 3,
    inDrag = 4,
    inGrow = 5,
    inGoAway = 6,
    inVScroll = 7,
    inUpArrow = 8,
    inDownArrow = 9,
    inHScroll = 10,
    inLeftArrow = 11,
    inRightArrow = 12
};

// A part a window does not have.
inline constexpr Rect kNoPart{0, 0, -100, -100};

struct Window {
    GrafPort port;
    int16_t windowId = 0;
    int16_t type = 0;
    int16_t hilited = 0;
    UpdProc updProc = nullptr;
    Window *behind = nullptr, *front = nullptr;
    Rect frame, drag, vScroll, hScroll, goAway, grow, content;
    // At most 32 characters, always terminated.
    std::array<char, kTitleChars + 1> wTitle{};
    bool saved = false;  // a save-under area holds the screen below
};

void InitWindows();
Window *GetWMgrPort();
// The menu bar's rectangle (set by the menus; empty before).
Rect &barRect();
void ReDoWindows();
Window *NewWindow(Window *w, const Rect &content, std::string_view title, int type, int windowId, UpdProc updProc);
void CloseWindow(Window *w, bool redraw);
Window *FrontWindow();
void ShowWindow(Window *w, bool all);
void SetWTitle(Window *w, std::string_view title);
void HiliteWindow(Window *w, bool active);
void SelectWindow(Window *w);
int FindWindow(const Point &pt, Window **w);
void MoveWindow(Window *w, int dh, int dv);
bool TrackGoAway(Window *w, Point &pt);
void DragWindow(Window *w, Point &pt);
// limits: top = least height, left = least width, bottom = most height,
// right = most width. Result height << 16 | width, or 0 without a move.
uint32_t GrowWindow(Window *w, Point &pt, const Rect &limits, int hStep, int vStep);
void SizeWindow(Window *w, int width, int height);
void BringToFront(Window *w);
void AddInFront(Window *w, Window *other);
void BreakLink(Window *w);

}  // namespace qel::classic
