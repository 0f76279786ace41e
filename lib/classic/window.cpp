/*
 * Keeps the open windows in a circular doubly linked list and paints them straight to the screen.
 * The part rectangles are derived from the content rectangle when a window is made or resized;
 * drawing, hit testing and moving then work from them. Painting goes from the rear forward, so
 * nearer windows cover farther ones, while hit testing goes from the front back. Borders and
 * titles are drawn through the window manager's port, and update procedures run with the window's
 * own. InitWindows must run first, since it opens that port and closes the circle.
 */
#include "classic/window.h"

#include <algorithm>
#include <cstring>

#include "classic/event.h"

namespace qel::classic {

namespace {

// The list's sentinel: behind is the front window, front the rearmost, and both point back here
// when no window is open.
Window gWmgr;
Rect gBar{0, 0, 0, 0};

int16_t W(int v) { return formats::W16(v); }

// Works outward from the content. Content 20,10,100,200 (top, left, bottom, right) with title and
// both bars gives frame 9,9,110,210, drag 9,9,19,201, go-away box 9,201,19,210, vertical bar
// 19,201,101,210 and grow box 101,201,110,210. Both corner boxes are set whatever the type, so the
// bars are shortened to leave room for them.
void Layout(Window *w, const Rect &c) {
    w->frame = w->drag = w->vScroll = w->hScroll = w->goAway = w->grow = kNoPart;
    w->content = c;
    Rect f = c;
    InsetRect(f, -1, -1);
    const bool title = w->type & kTitleBar, vbar = w->type & kVScroll, hbar = w->type & kHScroll;
    if (vbar) {
        f.right = W(f.right + 9);
        w->vScroll = f;
        w->vScroll.left = W(f.right - 9);
    }
    if (hbar) {
        f.bottom = W(f.bottom + 9);
        w->hScroll = f;
        w->hScroll.top = W(f.bottom - 9);
        if (vbar) w->vScroll.bottom = W(w->vScroll.bottom + 9);
    }
    if (title) {
        f.top = W(f.top - 10);
        w->drag = f;
        w->drag.bottom = W(f.top + 10);
    }
    w->goAway = Rect{f.top, W(f.right - 9), W(f.top + 10), f.right};
    if (title)
        w->drag.right = W(w->drag.right - 9);
    else if (vbar)
        w->vScroll.top = W(w->vScroll.top + 10);
    w->grow = Rect{W(f.bottom - 9), W(f.right - 9), f.bottom, f.right};
    if (vbar) w->vScroll.bottom = W(w->vScroll.bottom - 9);
    if (hbar) w->hScroll.right = W(w->hScroll.right - 9);
    w->frame = f;
}

void Desktop() {
    SetPort(&gWmgr.port);
    Rect r = gWmgr.port.portRect;
    FillRect(r, vDkGray);
}

void DrawAll() {
    Window *front = FrontWindow();
    if (front != nullptr) ShowWindow(front, true);
}

// Sets flags only and draws nothing. SelectWindow calls it before DrawAll because ShowWindow reads
// the flags.
void Activate(Window *w) {
    for (Window *x = gWmgr.behind; x != &gWmgr && x != nullptr; x = x->behind) x->hilited = 0;
    if (w != nullptr) w->hilited = 255;
}

void FinishPort() {
    Window *f = FrontWindow();
    SetPort(f != nullptr ? &f->port : &gWmgr.port);
}

}  // namespace

void SaveUnder(Window *) {}

Window *GetWMgrPort() { return &gWmgr; }
Rect &barRect() { return gBar; }

void InitWindows() {
    gWmgr = Window{};
    OpenPort(&gWmgr.port);
    FillRect(gWmgr.port.portRect, vDkGray);
    // The whole port is filled first; from here on it leaves out the top ten lines, so Desktop
    // does not paint over the menu bar and DragWindow holds the mouse below it.
    gWmgr.port.portRect.top = W(gWmgr.port.portRect.top + 10);
    gWmgr.behind = gWmgr.front = &gWmgr;
    gBar = Rect{0, 0, 0, 0};
}

Window *FrontWindow() { return gWmgr.behind == &gWmgr ? nullptr : gWmgr.behind; }

void ReDoWindows() {
    Desktop();
    DrawAll();
    FinishPort();
}

void AddInFront(Window *w, Window *other) {
    w->behind = other;
    w->front = other->front;
    other->front->behind = w;
    other->front = w;
}

// Null links mark a window outside the list, so a second call does nothing.
void BreakLink(Window *w) {
    if (w->front == nullptr || w->behind == nullptr) return;
    w->front->behind = w->behind;
    w->behind->front = w->front;
    w->front = w->behind = nullptr;
}

// w must be unlinked before gWmgr.behind is read; if it were already in front, it would otherwise
// be linked to itself.
void BringToFront(Window *w) {
    BreakLink(w);
    AddInFront(w, gWmgr.behind);
}

// The caller's Window is overwritten, links included, so one still in the list must be closed
// first. The new window goes in front of all others, so it alone needs painting.
Window *NewWindow(Window *w, const Rect &content, std::string_view title, int type, int windowId, UpdProc updProc) {
    *w = Window{};
    OpenPort(&w->port);
    TextFace(0);
    w->windowId = W(windowId);
    w->type = W(type);
    w->updProc = updProc;
    const size_t n = std::min<size_t>({title.size(), static_cast<size_t>(kTitleChars), title.find('\0')});
    std::memcpy(w->wTitle.data(), title.data(), n);
    w->port.portRect = Rect{0, 0, W(content.bottom - content.top), W(content.right - content.left)};
    SetOrigin(content.left, content.top);
    Window *old = FrontWindow();
    if (old != nullptr) {
        old->hilited = 0;
        HiliteWindow(old, false);
    }
    AddInFront(w, gWmgr.behind);
    w->hilited = 255;
    Layout(w, content);
    // The save must come before ShowWindow paints over the area. The old front window's title is
    // already dimmed by then, so CloseWindow has to draw it as active again after putting the
    // screen back.
    if (updProc == SaveUnder) w->saved = SaveScreen(w->frame);
    ShowWindow(w, false);
    SetPort(&w->port);
    return w;
}

void ShowWindow(Window *w, bool all) {
    if (w == nullptr || w == &gWmgr) return;
    if (all && w->behind != &gWmgr) ShowWindow(w->behind, true);
    SetPort(&gWmgr.port);
    const PenState saved = gWmgr.port.pen;
    PenNormal();
    PenColor(vBlack);
    BackColor(vWhite);
    const Rect keep = gWmgr.port.portRect;
    gWmgr.port.portRect = screenBits().bounds;  // frames may reach under the bar line
    FillRect(w->frame, vWhite);
    FrameRect(w->frame);
    for (const Rect *r : {&w->drag, &w->hScroll, &w->vScroll, &w->goAway, &w->grow})
        if (!(*r == kNoPart)) FrameRect(*r);
    auto glyph = [](int c, int h, int v) {
        MoveTo(h, v);
        DrawChar(c);
    };
    if (w->type & kVScroll) {
        glyph(24, w->vScroll.left + 1, w->vScroll.top + 1);
        glyph(25, w->vScroll.left + 1, w->vScroll.bottom - 9);
    }
    if (w->type & kHScroll) {
        glyph(27, w->hScroll.left + 1, w->hScroll.top + 1);
        glyph(26, w->hScroll.right - 9, w->hScroll.top + 1);
    }
    if (!(w->goAway == kNoPart)) glyph(4, w->goAway.left + 1, w->goAway.top + 1);
    FillRect(w->content, w->port.pen.bkColor);
    gWmgr.port.portRect = keep;
    gWmgr.port.pen = saved;
    // The fill of the frame wiped the title, so it is drawn again here, in the state hilited
    // records.
    HiliteWindow(w, w->hilited == 255);
    SetPort(&w->port);
    if (w->updProc != nullptr && w->updProc != SaveUnder) w->updProc(w);
}

void SetWTitle(Window *w, std::string_view title) {
    w->wTitle.fill(0);
    const size_t n = std::min<size_t>({title.size(), static_cast<size_t>(kTitleChars), title.find('\0')});
    std::memcpy(w->wTitle.data(), title.data(), n);
    HiliteWindow(w, w->hilited == 255);
}

// Draws the title in the state passed but leaves w->hilited alone; callers set it themselves, or
// the next ShowWindow would show the other state. The caller's port is put back.
void HiliteWindow(Window *w, bool active) {
    if (!(w->type & kTitleBar)) return;
    GrafPort *was = thePort;
    SetPort(&gWmgr.port);
    const PenState saved = gWmgr.port.pen;
    const Rect keep = gWmgr.port.portRect;
    gWmgr.port.portRect = screenBits().bounds;
    PenNormal();
    Rect r = w->drag;
    InsetRect(r, 1, 1);
    FillRect(r, vWhite);
    PenColor(vBlack);
    BackColor(vWhite);
    TextBox(std::string_view(w->wTitle.data()), r, 1);
    if (!active) {
        PenMode(kReplace);
        PenPat(gray);
        FillRect(r, vWhite);
    }
    gWmgr.port.portRect = keep;
    gWmgr.port.pen = saved;
    SetPort(was);
}

void SelectWindow(Window *w) {
    Window *front = FrontWindow();
    if (w == nullptr || w == front) return;
    if (front != nullptr) {
        front->hilited = 0;
        HiliteWindow(front, false);
    }
    BringToFront(w);
    Activate(w);
    DrawAll();
    SetPort(&w->port);
}

// saved is also false once DragWindow or SizeWindow has given up the save; such a save-under
// window then closes with a full redraw. For other windows with redraw false, the grey fill stays
// where they stood. The Window object is not freed.
void CloseWindow(Window *w, bool redraw) {
    const bool restored = w->saved && RestoreScreen(w->frame);
    if (!restored) {
        SetPort(&gWmgr.port);
        FillRect(w->frame, vDkGray);
    }
    const bool wasFront = w == FrontWindow();
    BreakLink(w);
    w->saved = false;
    Window *f = FrontWindow();
    if (wasFront && f != nullptr) {
        Activate(f);
        HiliteWindow(f, true);
    }
    // A window whose save failed leaves a hole only a redraw fills.
    if (redraw || (!restored && w->updProc == SaveUnder)) {
        Desktop();
        DrawAll();
    }
    FinishPort();
}

int FindWindow(const Point &pt, Window **w) {
    *w = nullptr;
    if (!EmptyRect(gBar) && PtInRect(pt, gBar)) return inMenuBar;
    for (Window *x = gWmgr.behind; x != &gWmgr; x = x->behind) {
        if (!PtInRect(pt, x->frame)) continue;
        // The frame's border line goes through to the windows behind.
        Rect inner = x->frame;
        InsetRect(inner, 1, 1);
        if (!PtInRect(pt, inner)) continue;
        *w = x;
        if (PtInRect(pt, x->goAway)) return inGoAway;
        if (PtInRect(pt, x->drag)) return inDrag;
        if (PtInRect(pt, x->grow)) return inGrow;
        if (PtInRect(pt, x->content)) return inContent;
        if (PtInRect(pt, x->vScroll)) {
            // On a bar from 19 to 101, 19 to 27 is the up arrow and 93 to 100 the down arrow.
            if (pt.v > x->vScroll.bottom - 9) return inDownArrow;
            if (pt.v < x->vScroll.top + 9) return inUpArrow;
            return inVScroll;
        }
        if (PtInRect(pt, x->hScroll)) {
            if (pt.h > x->hScroll.right - 9) return inRightArrow;
            if (pt.h < x->hScroll.left + 9) return inLeftArrow;
            return inHScroll;
        }
        *w = nullptr;  // on a line between parts: on to the windows behind
    }
    return inDesk;
}

void MoveWindow(Window *w, int dh, int dv) {
    SetPort(&w->port);
    SetOrigin(w->port.portBits.bounds.left + dh, w->port.portBits.bounds.top + dv);
    // Missing parts are skipped: once shifted they would no longer equal kNoPart, and ShowWindow
    // would draw them.
    for (Rect *r : {&w->frame, &w->drag, &w->vScroll, &w->hScroll, &w->goAway, &w->grow, &w->content})
        if (!(*r == kNoPart)) OffsetRect(*r, dh, dv);
}

// Inverting twice restores the box, so inverted tells whether one more flip is due at the end. The
// place of release decides the result; closing is left to the caller.
bool TrackGoAway(Window *w, Point &) {
    SetPort(&gWmgr.port);
    const Rect keep = gWmgr.port.portRect;
    gWmgr.port.portRect = screenBits().bounds;
    bool inverted = false, inside = false;
    Point p;
    while (StillDown()) {
        CurMouse(p);
        inside = PtInRect(p, w->goAway);
        if (inside != inverted) {
            InvertRect(w->goAway);
            inverted = inside;
        }
    }
    CurMouse(p);
    inside = PtInRect(p, w->goAway);
    if (inverted) InvertRect(w->goAway);
    gWmgr.port.portRect = keep;
    FinishPort();
    return inside;
}

namespace {

// Drawing the same rectangle twice restores the pixels, so an outline on screen must be drawn once
// more before it changes.
void XorFrame(const Rect &r) {
    const PenState saved = thePort->pen;
    PenNormal();
    PenMode(kXor);
    PenColor(vWhite);
    FrameRect(r);
    thePort->pen = saved;
}

}  // namespace

void DragWindow(Window *w, Point &pt) {
    SetPort(&gWmgr.port);
    const Rect pin = gWmgr.port.portRect;
    gWmgr.port.portRect = screenBits().bounds;
    Point start = pt, now = pt;
    PinRect(pin, start);
    Rect outline = w->frame;
    XorFrame(outline);
    while (StillDown()) {
        Point p;
        CurMouse(p);
        PinRect(pin, p);
        if (p == now) continue;
        XorFrame(outline);
        outline = w->frame;
        OffsetRect(outline, p.h - start.h, p.v - start.v);
        now = p;
        XorFrame(outline);
    }
    XorFrame(outline);
    gWmgr.port.portRect = pin;
    const int dh = now.h - start.h, dv = now.v - start.v;
    if (dh != 0 || dv != 0) {
        // The saved pixels belong under the old frame, so they go back before MoveWindow changes
        // it, and are then given up because they would not fit the new place.
        if (w->saved) {
            RestoreScreen(w->frame);
            w->saved = false;
        }
        SetPort(&gWmgr.port);
        FillRect(w->frame, vDkGray);
        MoveWindow(w, dh, dv);
        ReDoWindows();
    }
    SelectWindow(w);
    SetPort(&w->port);
}

// Reports a size without applying it. Mouse movement alone makes the result non-zero for a visible
// outline, even if rounding gives the old size; 80 high and 200 wide comes back as 80 x 65536 +
// 200 = 5243080.
uint32_t GrowWindow(Window *w, Point &pt, const Rect &limits, int hStep, int vStep) {
    hStep = std::max(1, hStep);
    vStep = std::max(1, vStep);
    SetPort(&gWmgr.port);
    const Rect keep = gWmgr.port.portRect;
    gWmgr.port.portRect = screenBits().bounds;
    const Point origin{w->content.top, w->content.left};
    // The corner's bounds, from the content's top-left.
    const Rect pin{W(origin.v + limits.top), W(origin.h + limits.left), W(origin.v + limits.bottom),
                   W(origin.h + limits.right)};
    auto outlineFor = [&](Point p) {
        PinRect(pin, p);
        // Rounds down to whole steps: from a left edge of 10 to the mouse at 95 is 86 across,
        // which a step of 8 makes 80. A step of 0 would divide by zero, hence the minimum of 1
        // above.
        const int width = (p.h - origin.h + 1) / hStep * hStep, height = (p.v - origin.v + 1) / vStep * vStep;
        return Rect{origin.v, origin.h, W(origin.v + std::max(height, 0)), W(origin.h + std::max(width, 0))};
    };
    Point last = pt;
    bool moved = false;
    Rect outline = outlineFor(last);
    XorFrame(outline);
    while (StillDown()) {
        Point p;
        CurMouse(p);
        if (p == last) continue;
        moved = true;
        last = p;
        const Rect next = outlineFor(p);
        if (next == outline) continue;
        XorFrame(outline);
        outline = next;
        XorFrame(outline);
    }
    XorFrame(outline);
    gWmgr.port.portRect = keep;
    FinishPort();
    if (!moved) return 0;
    return static_cast<uint32_t>(outline.bottom - outline.top) << 16 |
           static_cast<uint16_t>(outline.right - outline.left);
}

void SizeWindow(Window *w, int width, int height) {
    const int oldW = w->content.right - w->content.left, oldH = w->content.bottom - w->content.top;
    if (w->saved) {
        RestoreScreen(w->frame);
        w->saved = false;
    }
    SetPort(&gWmgr.port);
    FillRect(w->frame, vDkGray);
    Rect c = w->content;
    c.right = W(c.left + width);
    c.bottom = W(c.top + height);
    Layout(w, c);
    w->port.portRect.right = W(width);
    w->port.portRect.bottom = W(height);
    if (w == FrontWindow()) {
        // Shrinking in either direction uncovers what lay behind and needs a full redraw;
        // otherwise the new frame covers the grey just filled, and painting this window is enough.
        if (width < oldW || height < oldH)
            ReDoWindows();
        else
            ShowWindow(w, false);
    } else {
        SelectWindow(w);
    }
    SetPort(&w->port);
}

}  // namespace qel::classic
