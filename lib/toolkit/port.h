// Ports and pens: the port record, the pen operations, lines, rectangle
// drawing, rubber bands and local/global conversion. All drawing of a port
// goes through its three replaceable procedures.
#pragma once

#include <cstdint>

#include "toolkit/geometry.h"

namespace qel::toolkit {

using PenProc = void (*)(const Rect &rect);
using CharProc = void (*)(int ch, Point point);
using LineProc = void (*)(int x1, int y1, int x2, int y2);

inline constexpr int16_t kModeCopy = 0, kModeXor = 3;

struct GrafPort {
    int16_t device = 0;
    BitMap portBits;
    Rect portRect;
    void *visRgn = nullptr, *clipRgn = nullptr;
    Pattern bkPat{}, fillPat{};
    Point pnLoc{0, 0}, pnSize{1, 1}, pnStep{1, 1};
    int16_t pnMode = 0;
    Pattern pnPat{};
    int16_t pnVis = 0, txFont = 0, txFace = 0, txMode = 0, txSize = 8, spExtra = 0;
    int16_t fgColor = 0, bkColor = 0;
    int16_t colrBit = 0, patStretch = 0;
    void *picSave = nullptr, *rgnSave = nullptr, *polySave = nullptr;
    PenProc penProc = nullptr;
    CharProc charProc = nullptr;
    LineProc lineProc = nullptr;
};

struct PenState {
    Point pnLoc, pnSize, pnStep;
    int16_t pnMode;
    Pattern pnPat;
    int16_t pnVis, txFont, txFace, txMode, txSize, spExtra, fgColor, bkColor;
};

extern GrafPort *thePort;
// The six standard patterns.
extern const Pattern kStdPatterns[6];

void OpenPort(GrafPort *port);
void SetPort(GrafPort *port);
void GetPort(GrafPort **port);
void SetOrigin(Point origin);
void HidePen();
void ShowPen();
void GetPen(Point *point);
void GetPenState(PenState *state);
void SetPenState(const PenState *state);
void PenSize(Point size);
void PenStep(Point step);
void PenMode(int mode);
void PenPat(const Pattern &pattern);
void PenColor(int index);
void BackColor(int index);
void PenNormal();
void MoveTo(Point p);
void MoveTo(int x, int y);
void Move(Point d);
void Move(int dx, int dy);
void Draw(int x, int y);
void LineTo(Point p);
void LineTo(int x, int y);
void Line(Point d);
void FrameRect(const Rect &r);
void FillRect(const Rect &r, int colour);
void PaintRect(const Rect &r);
void EraseRect(const Rect &r);
void InvertRect(const Rect &r);
void CenterRect(Rect *r);
void LocalToGlobal(Point *p);
void GlobalToLocal(Point *p);
void SetQDProcs(PenProc pen, CharProc chr, LineProc line);
void drwPen(const Rect &r);
void drwChar(int ch, Point p);
void drwLine(int x1, int y1, int x2, int y2);
void StdPen(const Rect &r);
void StdLine(int x1, int y1, int x2, int y2);
void WaitTicks(uint32_t n);

// Rubber bands while MouseDown() keeps the value `state`; each returns the
// final figure through its argument and leaves the screen as it was.
void DragCross(Point *point, bool state);
void DragRect(Rect *rect, bool state);
// line: topLeft the anchor, botRight the moving point.
void DragLine(Rect *line, bool state);
void SizeRect(Rect *rect, bool state);

}  // namespace qel::toolkit
