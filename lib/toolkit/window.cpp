/*
 * Keeps windows in a circular list through wmgr and draws them back to front, so that nearer ones
 * cover farther ones. wmgr.behind is the front window, and following behind from there leads to
 * the back. Frames, title bars and the desktop are drawn in the manager's port in screen
 * coordinates, while a window's updProc draws in the window's own port. InitWindows must come
 * first, since it links the list. Dragging, sizing and selecting change rectangles or list order
 * and then redraw through ShowWindow.
 */
#include "toolkit/window.h"

#include <cstring>
#include <new>

#include "support/alloc.h"
#include "toolkit/device.h"
#include "toolkit/text.h"

namespace qel::toolkit {

namespace {

constexpr int kPart = 11;
// Clicks in the first and last 9 pixels of a scroll bar count as arrows: a bar from y 49 to 122
// has up at 49 to 57 and down from 113.
constexpr int kArrow = 9;
const Rect kNoPart(0, 0, -100, -100);

Window wmgr;
bool underBlockFails = false;
// The shared save buffer holds one picture, so at most one window may own it; null means it is
// free.
Window *sharedOwner = nullptr;

struct Hidden {
    Hidden() { HideCursor(); }
    ~Hidden() { ShowCursor(); }
};

bool Has(const Window *w, int flag) { return (w->type & flag) != 0; }

void InWmgr() { SetPort(&wmgr); }

void FreeSaved(Window *w) {
    delete[] w->saved;
    w->saved = nullptr;
    if (w->savedShared && sharedOwner == w) sharedOwner = nullptr;
    w->savedShared = false;
}

void DrawChars(int ch, int x, int y) {
    MoveTo(x, y);
    DrawChar(ch);
}

// Leaves the manager's port current, and callers put back their own. The content is filled before
// updProc runs, so the procedure draws on a plain background.
void DrawOne(Window *w) {
    if (w == &wmgr) return;
    InWmgr();
    Hidden hidden;
    FillRect(w->frame, vWhite);
    PenColor(vBlack);
    FrameRect(w->frame);
    FrameRect(w->drag);
    FrameRect(w->vScroll);
    FrameRect(w->hScroll);
    FrameRect(w->goAway);
    FrameRect(w->grow);
    if (Has(w, kVScroll)) {
        DrawChars(24, w->vScroll.left + 2, w->vScroll.top + 2);
        DrawChars(25, w->vScroll.left + 2, w->vScroll.bottom - 10);
    }
    if (Has(w, kHScroll)) {
        DrawChars(27, w->hScroll.left + 2, w->hScroll.top + 1);
        DrawChars(26, w->hScroll.right - 10, w->hScroll.top + 1);
    }
    if (Has(w, kCloseBox)) DrawChars(4, w->goAway.left + 2, w->goAway.top + 2);
    FillRect(w->content, w->bkColor);
    HiliteWindow(w, w->hilited != 0);
    if (w->updProc != nullptr && w->updProc != SaveUnder) {
        SetPort(w);
        w->updProc(w);
        InWmgr();
    }
}

// Every window from the back one to `w`.
void DrawFromBack(Window *w) {
    if (w == &wmgr) return;
    DrawFromBack(w->behind);
    DrawOne(w);
}

}  // namespace

// Only its address matters: NewWindow and DrawOne compare updProc with it, and DrawOne does not
// call it as a drawing procedure.
void SaveUnder(Window *) {}

void SetUnderBlockFails(bool fails) { underBlockFails = fails; }

void InitWindows() {
    OpenPort(&wmgr);
    PenColor(vBlack);
    BackColor(vWhite);
    FillRect(wmgr.portRect, vLtGray);
    // Lowered only after the first fill, so later desktop fills leave the menu bar's 10 rows
    // alone.
    wmgr.portRect.top = 10;
    wmgr.behind = wmgr.front = &wmgr;
    sharedOwner = nullptr;
}

Window *GetWmgrPort() { return &wmgr; }

Window *FrontWindow() { return wmgr.behind == &wmgr || wmgr.behind == nullptr ? nullptr : wmgr.behind; }

void BreakLink(Window *w) {
    if (w->behind == nullptr || w->front == nullptr) return;
    w->front->behind = w->behind;
    w->behind->front = w->front;
    w->behind = w->front = nullptr;
}

// In an empty list before is the sentinel itself, and both its links end up at w. The old
// before->front must be used before it is replaced.
void AddInFront(Window *w, Window *before) {
    w->behind = before;
    w->front = before->front;
    before->front->behind = w;
    before->front = w;
}

void BringToFront(Window *w) {
    BreakLink(w);
    // The front window is read after BreakLink; if w was in front, it would otherwise be linked to
    // itself.
    AddInFront(w, wmgr.behind);
}

// The caller owns the Window's storage, which must outlast its time in the list. The current port
// is w on return.
Window *NewWindow(Window *w, const Rect &bounds, const char *title, int type, int id, UpdProc updProc) {
    Window *oldFront = FrontWindow();
    OpenPort(w);
    TextFace(0);
    w->windowId = static_cast<int16_t>(id);
    w->type = static_cast<int16_t>(type);
    w->updProc = updProc;
    std::memset(w->wTitle, 0, sizeof w->wTitle);
    if (title != nullptr) std::strncpy(w->wTitle, title, kTitleChars);
    w->saved = nullptr;
    w->savedShared = false;
    if (oldFront != nullptr) oldFront->hilited = 0;
    w->behind = w->front = nullptr;
    AddInFront(w, wmgr.behind);
    w->hilited = kHilited;

    w->frame = w->drag = w->vScroll = w->hScroll = w->goAway = w->grow = kNoPart;
    SetOrigin(bounds.topLeft());
    w->portRect = Rect(0, 0, bounds.Width(), bounds.Height());
    w->content = bounds;
    w->frame = bounds;
    w->frame.Inset(-1, -1);
    // Parts are added outside the content, and the frame grows with them. Bounds (50, 50, 150,
    // 120) with every part: the frame starts at (49, 49, 151, 121) and ends at (49, 38, 162, 132),
    // with vScroll (151, 49, 162, 122), hScroll (49, 121, 152, 132) and grow (151, 121, 162, 132).
    Rect &f = w->frame;
    if (Has(w, kVScroll)) {
        f.right = static_cast<int16_t>(f.right + kPart);
        w->vScroll = Rect(f.right - kPart, f.top, f.right, f.bottom);
    }
    if (Has(w, kHScroll)) {
        f.bottom = static_cast<int16_t>(f.bottom + kPart);
        w->hScroll = Rect(f.left, f.bottom - kPart, f.right, f.bottom);
        if (Has(w, kVScroll)) w->vScroll.bottom = static_cast<int16_t>(w->vScroll.bottom + kPart);
    }
    if (Has(w, kTitleBar)) {
        f.top = static_cast<int16_t>(f.top - kPart);
        w->drag = Rect(f.left, f.top, f.right, f.top + kPart);
    }
    if (Has(w, kCloseBox)) {
        w->goAway = Rect(f.right - kPart, f.top, f.right, f.top + kPart);
        if (Has(w, kTitleBar))
            w->drag.right = static_cast<int16_t>(w->drag.right - kPart);
        else if (Has(w, kVScroll))
            w->vScroll.top = static_cast<int16_t>(w->vScroll.top + kPart - 1);
    }
    if (Has(w, kGrowBox)) w->grow = Rect(f.right - kPart, f.bottom - kPart, f.right, f.bottom);
    // Each bar gives up 10 of the corner's 11 pixels, keeping one so that it shares a border line
    // with the corner box.
    if (Has(w, kVScroll)) w->vScroll.bottom = static_cast<int16_t>(w->vScroll.bottom - (kPart - 1));
    if (Has(w, kHScroll)) w->hScroll.right = static_cast<int16_t>(w->hScroll.right - (kPart - 1));

    if (updProc == SaveUnder) {
        // Frames partly off the screen are saved as far as they are on it.
        w->savedRect = w->frame;
        const size_t bytes = ScreenBytes(w->savedRect);
        // Zero bytes still allocate one, since a null saved is taken below to mean that there is
        // no own block.
        if (!underBlockFails) w->saved = new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1];
        if (w->saved != nullptr) {
            SaveBits(w->savedRect, w->saved, bytes);
        } else if (bytes <= kSaveBufferBytes && SaveBuffer() != nullptr) {
            if (sharedOwner != nullptr) {
                // A second user would overwrite the first one's screen.
                support::Abort("Screen save buffer already in use");
            } else {
                sharedOwner = w;
                w->savedShared = true;
                SaveScreen(w->savedRect);
            }
        } else {
            support::Abort("No memory for underbits");
        }
    }
    if (oldFront != nullptr) {
        InWmgr();
        HiliteWindow(oldFront, false);
    }
    ShowWindow(w, false);
    SetPort(w);
    return w;
}

// With all set, the windows behind w are redrawn first; those in front are not, so callers pass
// the front window.
void ShowWindow(Window *w, bool all) {
    if (w == nullptr) return;
    GrafPort *was = thePort;
    if (all) DrawFromBack(w->behind);
    DrawOne(w);
    SetPort(was);
}

// Does not change w->hilited, which is for the callers to set. The bar is repainted from white
// each time, so repeating a call does not undo the inversion.
void HiliteWindow(Window *w, bool on) {
    if (w == &wmgr || !Has(w, kTitleBar)) return;
    GrafPort *was = thePort;
    InWmgr();
    Rect bar = w->drag;
    bar.Inset(1, 1);
    FillRect(bar, vWhite);
    Rect text = bar;
    text.Offset(0, 1);
    PenColor(vBlack);
    TextBox(w->wTitle, static_cast<int>(std::strlen(w->wTitle)), text, 1);
    if (on) InvertRect(bar);
    SetPort(was);
}

void SetWTitle(Window *w, const char *title) {
    std::memset(w->wTitle, 0, sizeof w->wTitle);
    if (title != nullptr) std::strncpy(w->wTitle, title, kTitleChars);
    HiliteWindow(w, w->hilited != 0);
}

void CloseWindow(Window *w, bool redraw) {
    {
        Hidden hidden;
        GrafPort *was = thePort;
        InWmgr();
        if (w->saved != nullptr)
            RestoreBits(w->savedRect, w->saved, ScreenBytes(w->savedRect));
        else if (w->savedShared && sharedOwner == w)
            RestoreScreen(w->savedRect);
        else
            FillRect(w->frame, vLtGray);
        SetPort(was);
    }
    FreeSaved(w);
    // Asked before BreakLink, after which w can no longer be the front window.
    const bool wasFront = FrontWindow() == w;
    BreakLink(w);
    Window *front = FrontWindow();
    if (front != nullptr && wasFront) {
        front->hilited = kHilited;
        HiliteWindow(front, true);
    }
    if (redraw && front != nullptr) ShowWindow(front, true);
    // The port must not stay on w, whose storage the caller may now reuse.
    SetPort(front != nullptr ? static_cast<GrafPort *>(front) : &wmgr);
}

void SelectWindow(Window *w) {
    Window *front = FrontWindow();
    if (w == front) return;
    if (front != nullptr) {
        front->hilited = 0;
        HiliteWindow(front, false);
    }
    w->hilited = kHilited;
    BringToFront(w);
    ShowWindow(w, true);
}

int FindWindow(Point p, Window **window) {
    *window = nullptr;
    if (p.y < 10) return inMenuBar;
    for (Window *w = wmgr.behind; w != nullptr && w != &wmgr; w = w->behind) {
        if (!w->frame.Contains(p)) continue;
        int part = inNowhere;
        // Neighbouring parts can share a border line, so the order decides: a point on a line
        // common to the close box and vScroll belongs to the close box.
        if (w->goAway.Contains(p))
            part = inGoAway;
        else if (w->drag.Contains(p))
            part = inDrag;
        else if (w->grow.Contains(p))
            part = inGrow;
        else if (w->content.Contains(p))
            part = inContent;
        else if (w->vScroll.Contains(p))
            part = p.y < w->vScroll.top + kArrow       ? inUpArrow
                   : p.y >= w->vScroll.bottom - kArrow ? inDownArrow
                                                       : inVPage;
        else if (w->hScroll.Contains(p))
            part = p.x < w->hScroll.left + kArrow     ? inLeftArrow
                   : p.x >= w->hScroll.right - kArrow ? inRightArrow
                                                      : inHPage;
        if (part != inNowhere) {
            *window = w;
            return part;
        }
    }
    return inNowhere;
}

// Only shifts rectangles; DragWindow erases the old frame before the call and redraws afterwards.
// portRect stays as it is, being local to the port.
void MoveWindow(Window *w, Point d) {
    Rect &b = w->portBits.bounds;
    b.Offset(d);
    for (Rect *r : {&w->frame, &w->drag, &w->vScroll, &w->hScroll, &w->goAway, &w->grow, &w->content})
        if (*r != kNoPart) r->Offset(d);
    w->savedRect.Offset(d);
}

bool TrackGoAway(Window *w, Point) {
    GrafPort *was = thePort;
    InWmgr();
    bool shown = false, inside = false;
    while (MouseDown()) {
        Point m;
        CurMouse(&m);
        inside = w->goAway.Contains(m);
        if (inside != shown) {
            InvertRect(w->goAway);
            shown = inside;
        }
    }
    Point m;
    CurMouse(&m);
    inside = w->goAway.Contains(m);
    if (shown) InvertRect(w->goAway);
    SetPort(was);
    return inside;
}

void DragWindow(Window *w, Point start) {
    GrafPort *was = thePort;
    InWmgr();
    PenState saved;
    GetPenState(&saved);
    PenSize(Point(1, 1));
    PenColor(vWhite);
    PenMode(kModeXor);
    const Rect &limit = wmgr.portRect;
    Point at = limit.Pin(start);
    // In XOR mode, drawing the same outline twice removes it, so each move draws the old one again
    // and then the new one.
    auto outline = [&](Point m) {
        Rect r = w->frame;
        r.Offset(m - limit.Pin(start));
        FrameRect(r);
    };
    outline(at);
    while (MouseDown()) {
        Point m;
        CurMouse(&m);
        m = limit.Pin(m);
        if (m == at) continue;
        outline(at);
        at = m;
        outline(at);
    }
    outline(at);
    // The pen belongs to the manager's port, and DrawOne sets only its colour; XOR mode left on
    // would spoil the frames drawn next.
    SetPenState(&saved);
    const Point delta = at - limit.Pin(start);
    if (delta != Point(0, 0)) {
        FillRect(w->frame, vLtGray);
        MoveWindow(w, delta);
        if (FrontWindow() == w)
            ShowWindow(w, true);
        else
            SelectWindow(w);
    }
    SelectWindow(w);
    SetPort(was);
}

// Only tracks the mouse and returns a content size, leaving the window unchanged; SizeWindow
// applies such a size.
Point GrowWindow(Window *w, Point, const Rect &limits, int stepX, int stepY) {
    GrafPort *was = thePort;
    InWmgr();
    PenState saved;
    GetPenState(&saved);
    PenSize(Point(1, 1));
    PenColor(vWhite);
    PenMode(kModeXor);
    const Point anchor = w->content.topLeft();
    auto sizeAt = [&](Point m) {
        Point rel = m - anchor;
        // Rounds towards zero: step 8 turns 45 into 40. The limits are applied afterwards, so they
        // need not be multiples of the step.
        if (stepX > 1) rel.x = static_cast<int16_t>(rel.x / stepX * stepX);
        if (stepY > 1) rel.y = static_cast<int16_t>(rel.y / stepY * stepY);
        return limits.Pin(rel);
    };
    auto outline = [&](Point size) { FrameRect(Rect(anchor, anchor + size)); };
    Point m;
    CurMouse(&m);
    Point size = sizeAt(m);
    outline(size);
    while (MouseDown()) {
        CurMouse(&m);
        const Point now = sizeAt(m);
        if (now == size) continue;
        outline(size);
        size = now;
        outline(size);
    }
    outline(size);
    SetPenState(&saved);
    SetPort(was);
    return size;
}

void SizeWindow(Window *w, Point size) {
    GrafPort *was = thePort;
    InWmgr();
    FillRect(w->frame, vLtGray);
    // Measured from the old portRect, which must therefore be replaced only after this.
    const int dx = size.x - w->portRect.Width(), dy = size.y - w->portRect.Height();
    w->frame.right = static_cast<int16_t>(w->frame.right + dx);
    w->frame.bottom = static_cast<int16_t>(w->frame.bottom + dy);
    w->content.right = static_cast<int16_t>(w->content.right + dx);
    w->content.bottom = static_cast<int16_t>(w->content.bottom + dy);
    if (Has(w, kTitleBar)) w->drag.right = static_cast<int16_t>(w->drag.right + dx);
    if (Has(w, kHScroll)) {
        w->hScroll.right = static_cast<int16_t>(w->hScroll.right + dx);
        w->hScroll.Offset(0, dy);
    }
    if (Has(w, kVScroll)) {
        w->vScroll.Offset(dx, 0);
        w->vScroll.bottom = static_cast<int16_t>(w->vScroll.bottom + dy);
    }
    if (Has(w, kCloseBox)) w->goAway.Offset(dx, 0);
    if (Has(w, kGrowBox)) w->grow.Offset(dx, dy);
    w->portRect = Rect(0, 0, size.x, size.y);
    // Shrinking uncovers what lies behind, so everything is redrawn; growing the front window
    // needs only that window. From 100 by 70 to 120 by 60, dy is -10 and the windows behind are
    // drawn too.
    if (FrontWindow() == w)
        ShowWindow(w, dx < 0 || dy < 0);
    else
        SelectWindow(w);
    SetPort(was);
}

void ReDoWindows() {
    GrafPort *was = thePort;
    InWmgr();
    FillRect(wmgr.portRect, vLtGray);
    if (FrontWindow() != nullptr) ShowWindow(FrontWindow(), true);
    SetPort(was);
}

}  // namespace qel::toolkit
