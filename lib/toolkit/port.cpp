/*
 * Keeps the current port in thePort and carries out pen, line and rectangle operations on it.
 * Shapes are reduced to drwPen and drwLine, which call the port's procedures; StdLine in turn
 * draws its dots through drwPen, so by default the pixels are written in StdPen. Coordinates stay
 * local until StdPen adds the origin. A port must be current before anything is drawn, through
 * OpenPort or SetPort. The rubber bands draw in XOR mode and erase a figure by drawing it again.
 */
#include "toolkit/port.h"

#include <cstring>

#include "toolkit/device.h"
#include "toolkit/text.h"
#include "toolkit/window.h"

namespace qel::toolkit {

GrafPort *thePort = nullptr;

const Pattern kStdPatterns[6] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},
    {0xC0, 0x20, 0x1E, 0x01, 0xC0, 0x20, 0x1E, 0x01}, {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},
};

namespace {

const Rect kScreen(0, 0, vpc::kScreenWidth, vpc::kScreenHeight);

Point Origin() { return thePort->portBits.bounds.topLeft(); }

// Ties ShowCursor to the end of the scope, so each HideCursor gets its partner on every way out.
struct Hidden {
    Hidden() { HideCursor(); }
    ~Hidden() { ShowCursor(); }
};

}  // namespace

void OpenPort(GrafPort *port) {
    *port = GrafPort{};
    // Must precede PenNormal, which works on thePort. The port therefore stays current afterwards;
    // a caller who needs the old one saves it with GetPort.
    thePort = port;
    port->portBits = screenBits;
    port->portRect = kScreen;
    port->bkPat.fill(0xFF);
    port->fillPat.fill(0xFF);
    PenNormal();
    port->txSize = 8;
    port->bkColor = vWhite;
    port->penProc = StdPen;
    port->charProc = StdChar;
    port->lineProc = StdLine;
}

void SetPort(GrafPort *port) { thePort = port; }
void GetPort(GrafPort **port) { *port = thePort; }

// Moves the bounds without resizing them. Their top left is what gets added to local coordinates:
// with origin (20, 30), local (5, 5) is drawn at (25, 35).
void SetOrigin(Point origin) {
    Rect &b = thePort->portBits.bounds;
    b.Offset(origin - b.topLeft());
}

void HidePen() {}
void ShowPen() {}

void GetPen(Point *point) { *point = thePort->pnLoc; }

void GetPenState(PenState *s) {
    // The values follow the member order of PenState. A new member has to be added there, here and
    // in SetPenState.
    const GrafPort &p = *thePort;
    *s = PenState{p.pnLoc,  p.pnSize, p.pnStep, p.pnMode,  p.pnPat,   p.pnVis,  p.txFont,
                  p.txFace, p.txMode, p.txSize, p.spExtra, p.fgColor, p.bkColor};
}

void SetPenState(const PenState *s) {
    GrafPort &p = *thePort;
    p.pnLoc = s->pnLoc;
    p.pnSize = s->pnSize;
    p.pnStep = s->pnStep;
    p.pnMode = s->pnMode;
    p.pnPat = s->pnPat;
    p.pnVis = s->pnVis;
    p.txFont = s->txFont;
    p.txFace = s->txFace;
    p.txMode = s->txMode;
    p.txSize = s->txSize;
    p.spExtra = s->spExtra;
    p.fgColor = s->fgColor;
    p.bkColor = s->bkColor;
}

void PenSize(Point size) { thePort->pnSize = size; }
void PenStep(Point step) { thePort->pnStep = step; }
void PenMode(int mode) { thePort->pnMode = static_cast<int16_t>(mode); }
void PenPat(const Pattern &pattern) { thePort->pnPat = pattern; }
void PenColor(int index) { thePort->fgColor = static_cast<int16_t>(index); }
void BackColor(int index) { thePort->bkColor = static_cast<int16_t>(index); }

// A pattern of 0xFF lets the whole colour through in StdPen. The pen's location, the background
// colour and the text settings are left as they are.
void PenNormal() {
    GrafPort &p = *thePort;
    p.pnSize = Point(1, 1);
    p.pnMode = kModeCopy;
    p.pnPat.fill(0xFF);
    p.fgColor = 0;
    p.pnStep = Point(1, 1);
}

void MoveTo(Point p) { thePort->pnLoc = p; }
void MoveTo(int x, int y) { MoveTo(Point(x, y)); }
void Move(Point d) { thePort->pnLoc += d; }
void Move(int dx, int dy) { Move(Point(dx, dy)); }

void Draw(int x, int y) {
    MoveTo(x, y);
    const Point at = thePort->pnLoc;
    drwPen(Rect(at, at + thePort->pnSize));
}

void LineTo(Point p) {
    Hidden hidden;
    drwLine(thePort->pnLoc.x, thePort->pnLoc.y, p.x, p.y);
    thePort->pnLoc = p;
}
void LineTo(int x, int y) { LineTo(Point(x, y)); }
void Line(Point d) { LineTo(thePort->pnLoc + d); }

// The edges lie inside the rectangle. Corners belong to two edges, so XOR mode flips them back,
// but a second drawing still restores every pixel, as the rubber bands need.
void FrameRect(const Rect &r) {
    Hidden hidden;
    const Point s = thePort->pnSize;
    drwPen(Rect(r.left, r.top, r.right, r.top + s.y));
    drwPen(Rect(r.left, r.bottom - s.y, r.right, r.bottom));
    drwPen(Rect(r.left, r.top, r.left + s.x, r.bottom));
    drwPen(Rect(r.right - s.x, r.top, r.right, r.bottom));
}

// Replaces only the colour: the port's pattern and mode still apply. InvertRect depends on this,
// setting XOR mode and then filling.
void FillRect(const Rect &r, int colour) {
    PenState saved;
    GetPenState(&saved);
    Hidden hidden;
    PenColor(colour);
    drwPen(r);
    SetPenState(&saved);
}

void PaintRect(const Rect &r) { FillRect(r, thePort->fgColor); }
void EraseRect(const Rect &r) { FillRect(r, thePort->bkColor); }

void InvertRect(const Rect &r) {
    PenState saved;
    GetPenState(&saved);
    PenMode(kModeXor);
    FillRect(r, vWhite);
    SetPenState(&saved);
}

void CenterRect(Rect *r) {
    const Rect &screen = GetWmgrPort()->portBits.bounds;
    const Rect area(0, 0, screen.Width() > 0 ? screen.Width() : vpc::kScreenWidth,
                    screen.Height() > 0 ? screen.Height() : vpc::kScreenHeight);
    // A 100 x 50 rectangle in a 320 x 200 area goes to (110, 75). Subtracting left and top makes
    // the result independent of where it was.
    const int dx = (area.Width() - r->Width()) / 2, dy = (area.Height() - r->Height()) / 2;
    r->Offset(dx - r->left, dy - r->top);
}

void LocalToGlobal(Point *p) {
    if (thePort != nullptr) *p += Origin();
}
void GlobalToLocal(Point *p) {
    if (thePort != nullptr) *p -= Origin();
}

// A null argument keeps the procedure already set, so one can be replaced alone.
void SetQDProcs(PenProc pen, CharProc chr, LineProc line) {
    if (pen != nullptr) thePort->penProc = pen;
    if (chr != nullptr) thePort->charProc = chr;
    if (line != nullptr) thePort->lineProc = line;
}

void drwPen(const Rect &r) { thePort->penProc(r); }
void drwChar(int ch, Point p) { thePort->charProc(ch, p); }
void drwLine(int x1, int y1, int x2, int y2) { thePort->lineProc(x1, y1, x2, y2); }

// Clips to portRect while the coordinates are local, adds the origin, then clips to the screen or
// the bitmap's bounds, so that no write lands outside the pixel memory.
void StdPen(const Rect &local) {
    GrafPort &p = *thePort;
    Rect r = local;
    r.Clip(p.portRect);
    if (r.IsEmpty()) return;
    r.Offset(Origin());
    const BitMap &bits = p.portBits;
    if (bits.baseAddr == screenBits.baseAddr && bits.baseAddr != nullptr) {
        r.Clip(kScreen);
        if (r.IsEmpty()) return;
        uint8_t *fb = bits.baseAddr;
        for (int y = r.top; y < r.bottom; ++y) {
            // y is a screen row here, so the pattern stays fixed to the screen wherever the origin
            // is. It masks the colour's bits: row 0x0F with colour 0x35 gives 0x05.
            const auto v = static_cast<uint8_t>(p.pnPat[static_cast<size_t>(y % 8)] & p.fgColor);
            uint8_t *row = fb + y * vpc::kScreenWidth;
            if (p.pnMode == kModeXor)
                for (int x = r.left; x < r.right; ++x) row[x] ^= v;
            else
                std::memset(row + r.left, v, static_cast<size_t>(r.Width()));
        }
        Machine().video.Touch();
        return;
    }
    // A bitmap in memory: clamped to its own bounds, rows counted from
    // them; filled with the pen colour, no pattern or mode.
    if (bits.baseAddr == nullptr) return;
    r.Clip(bits.bounds);
    if (r.IsEmpty()) return;
    for (int y = r.top; y < r.bottom; ++y)
        std::memset(bits.baseAddr + (y - bits.bounds.top) * bits.rowBytes + (r.left - bits.bounds.left),
                    static_cast<uint8_t>(p.fgColor), static_cast<size_t>(r.Width()));
}

// Straight lines to the right or down include both ends; to the left or up they leave out the end
// point, so x from 5 to 2 draws 3, 4 and 5.
void StdLine(int x1, int y1, int x2, int y2) {
    const Point s = thePort->pnSize;
    auto dot = [&](int x, int y) { drwPen(Rect(x, y, x + s.x, y + s.y)); };
    if (x1 == x2) {
        if (y2 >= y1)
            for (int y = y1; y <= y2; ++y) dot(x1, y);
        else
            for (int y = y2 + 1; y <= y1; ++y) dot(x1, y);
        return;
    }
    if (y1 == y2) {
        if (x2 >= x1)
            for (int x = x1; x <= x2; ++x) dot(x, y1);
        else
            for (int x = x2 + 1; x <= x1; ++x) dot(x, y1);
        return;
    }
    const int dx = abs(x2 - x1), dy = abs(y2 - y1), sx = sign(x2 - x1), sy = sign(y2 - y1);
    int x = x1, y = y1;
    dot(x, y);
    if (dy >= dx) {
        int err = dy / 2;
        for (int i = 0; i < dy; ++i) {
            y += sy;
            err += dx;
            if (err >= dy) {
                err -= dy;
                x += sx;
            }
            dot(x, y);
        }
    } else {
        // Steps along the longer axis and moves y when the error reaches dx. From (0, 0) to (3, 1)
        // err starts at 1 and the dots are (0, 0), (1, 0), (2, 1) and (3, 1).
        int err = dx / 2;
        for (int i = 0; i < dx; ++i) {
            x += sx;
            err += dy;
            if (err >= dx) {
                err -= dx;
                y += sy;
            }
            dot(x, y);
        }
    }
}

void WaitTicks(uint32_t n) {
    // The current tick may be nearly over, so WaitTicks(1) can take less than a full tick.
    const uint32_t start = tickCount();
    while (tickCount() - start < n) {}
}

// ---- rubber bands ----

namespace {

struct Band {
    PenState saved;
    Band() {
        GetPenState(&saved);
        // Dots of a larger pen would overlap along a line and cancel each other in XOR mode.
        PenSize(Point(1, 1));
        PenColor(vWhite);
        PenMode(kModeXor);
        PenPat(kStdPatterns[0]);
    }
    // Also brings back pnLoc, which XorLine moves.
    ~Band() { SetPenState(&saved); }
};

void XorLine(Point a, Point b) {
    MoveTo(a);
    LineTo(b);
}

void Cross(Point p) {
    const Rect &pr = thePort->portRect;
    Hidden hidden;
    // StdLine includes the end point here, hence bottom - 1. Calling drwLine directly leaves the
    // pen's location alone.
    drwLine(p.x, pr.top, p.x, pr.bottom - 1);
    drwLine(pr.left, p.y, pr.right - 1, p.y);
}

// Runs while the buttons keep `state`; draw(point) toggles the figure.
template <typename Figure>
Point Track(bool state, Figure draw) {
    // With `state` true this runs until the release, with false until a press. The old figure is
    // drawn again before `at` changes, or it would stay on the screen; an unmoved mouse is skipped
    // to avoid flicker. The last draw erases the figure.
    Point at;
    GetMouse(&at);
    draw(at);
    while (MouseDown() == state) {
        Point now;
        GetMouse(&now);
        if (now == at) continue;
        draw(at);
        at = now;
        draw(at);
    }
    draw(at);
    return at;
}

}  // namespace

void DragCross(Point *point, bool state) {
    Band band;
    *point = Track(state, Cross);
}

void DragRect(Rect *rect, bool state) {
    Band band;
    // Only the size is taken from the argument: the mouse is the top left from the first drawing
    // on.
    const int w = rect->Width(), h = rect->Height();
    const Point p = Track(state, [&](Point at) { FrameRect(Rect(at.x, at.y, at.x + w, at.y + h)); });
    *rect = Rect(p.x, p.y, p.x + w, p.y + h);
}

void DragLine(Rect *line, bool state) {
    Band band;
    // The result is not ordered, so right can be less than left and the line keeps its direction.
    const Point anchor = line->topLeft();
    const Point p = Track(state, [&](Point at) { XorLine(anchor, at); });
    *line = Rect(anchor, p);
}

void SizeRect(Rect *rect, bool state) {
    Band band;
    // The anchor stays fixed while Ordered lets the mouse cross to any side of it.
    const Point anchor = rect->topLeft();
    const Point p = Track(state, [&](Point at) { FrameRect(Rect::Ordered(anchor, at)); });
    *rect = Rect::Ordered(anchor, p);
}

}  // namespace qel::toolkit
