// The window manager: overlapping windows on a light-grey desktop below a
// 10-pixel menu bar, kept front to back in one circular list whose
// sentinel is the manager's own port.
#pragma once

#include <cstdint>

#include "toolkit/geometry.h"
#include "toolkit/port.h"

namespace qel::toolkit {

struct Window;
using UpdProc = void (*)(Window *window);
// As a window's update procedure: save the screen under the window when it
// opens and put it back when it closes.
void SaveUnder(Window *window);

enum : int16_t { kTitleBar = 0x01, kVScroll = 0x02, kHScroll = 0x04, kCloseBox = 0x08, kGrowBox = 0x10 };
inline constexpr int16_t kHilited = 255;
inline constexpr int kTitleChars = 32;

enum : int {
    inNowhere = 0,
    inMenuBar = 1,
    inContent = 3,
    inDrag = 4,
    inGrow = 5,
    inGoAway = 6,
    inVPage = 7,
    inUpArrow = 8,
    inDownArrow = 9,
    inHPage = 10,
    inLeftArrow = 11,
    inRightArrow = 12,
};

struct Window : GrafPort {
    int16_t windowId = 0;
    int16_t type = 0;
    int16_t hilited = 0;
    UpdProc updProc = nullptr;
    Window *behind = nullptr;
    Window *front = nullptr;
    Rect frame, drag, vScroll, hScroll, goAway, grow, content;
    char wTitle[kTitleChars + 1] = {};
    uint8_t *saved = nullptr;  // the screen under the window, own block
    bool savedShared = false;  // ... or in the shared save buffer
    Rect savedRect;
};

void InitWindows();
Window *GetWmgrPort();
Window *NewWindow(Window *window, const Rect &bounds, const char *title, int type, int id, UpdProc updProc);
void CloseWindow(Window *window, bool redraw);
Window *FrontWindow();
void ShowWindow(Window *window, bool all);
void HiliteWindow(Window *window, bool on);
void SetWTitle(Window *window, const char *title);
void SelectWindow(Window *window);
void BringToFront(Window *window);
void AddInFront(Window *window, Window *before);
void BreakLink(Window *window);
int FindWindow(Point point, Window **window);
void MoveWindow(Window *window, Point delta);
bool TrackGoAway(Window *window, Point point);
void DragWindow(Window *window, Point point);
Point GrowWindow(Window *window, Point point, const Rect &limits, int stepX, int stepY);
void SizeWindow(Window *window, Point size);
void ReDoWindows();
// Tests: make a save-under window's own block fail, so that it falls back
// on the shared save buffer.
void SetUnderBlockFails(bool fails);

}  // namespace qel::toolkit
