// The classic toolkit's drawing layer: ports with a pen, patterns, pen
// modes (the graphics controller's function select) and 8x8 text on the
// planar 16-colour screen of the virtual PC, rectangle helpers, and the
// video layer (mode set, the three standard drawing procedures, save-under
// areas and CopyBits).
//
// One toolkit session per process: the current port, the screen bitmap,
// the character set and the event queue are the toolkit's own globals, on
// the machine given to AttachMachine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/geometry.h"

namespace qel::vpc {
class Machine;
}

namespace qel::classic {

using formats::Point;
using formats::Rect;

inline constexpr uint16_t kScreenSegment = 0xA000;
inline constexpr int vBlack = 0, vLtGray = 7, vDkGray = 8, vWhite = 15;
inline constexpr int kReplace = 0, kAnd = 1, kOr = 2, kXor = 3;

struct Pattern {
    std::array<uint8_t, 8> patBytes{};
    bool operator==(const Pattern &) const = default;
};
extern const Pattern white, black, gray, test, ltGray, dkGray;

// baseAddr kScreenSegment is the screen; any other bitmap is a memory
// bitmap of 4 bits a pixel (left pixel in the high nibble) at `bits`,
// `rowBytes` a row, addressed from its bounds' top-left.
struct BitMap {
    uint16_t baseAddr = kScreenSegment;
    int16_t rowBytes = 40;
    Rect bounds{0, 0, 200, 320};
    uint8_t *bits = nullptr;
};

struct GrafPort;
using PenProc = void (*)(const Rect &r);
using CharProc = void (*)(int c, const Point &pt);
using LineProc = void (*)(int h1, int v1, int h2, int v2);

struct PenState {
    Point pnLoc, pnSize, pnStep;
    int16_t pnMode = 0;
    Pattern pnPat;
    int16_t pnVis = 0, txFont = 0, txFace = 0, txMode = 0, txSize = 0, spExtra = 0, fgColor = 0, bkColor = 0;
};

struct GrafPort {
    int16_t device = 0;
    BitMap portBits;
    Rect portRect;
    Pattern bkPat, fillPat;
    PenState pen;
    PenProc penProc = nullptr;
    CharProc charProc = nullptr;
    LineProc lineProc = nullptr;
};

// ---- rectangles and points ----
void SetRect(Rect &r, int left, int top, int right, int bottom);
void OffsetRect(Rect &r, int dh, int dv);
void InsetRect(Rect &r, int dh, int dv);
void FlipRect(const Rect &src, Rect &dst);  // corners ordered
bool EmptyRect(const Rect &r);
bool EqualRect(const Rect &a, const Rect &b);
bool SectRect(const Rect &a, const Rect &b, Rect &out);
bool PtInRect(const Point &pt, const Rect &r);
void LocalToGlobal(Point &pt);  // on thePort
void GlobalToLocal(Point &pt);
// Moves r to the centre of the window manager port's rectangle.
void CenterRect(Rect &r);
void PinRect(const Rect &r, Point &pt);
inline int sgn(int x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

// ---- start and end ----
void AttachMachine(vpc::Machine *machine);
vpc::Machine *machine();
// initVid: mode 13 (320x200, the default), 14 (640x200), 16 (640x350) or
// 18 (640x480); any other number gives mode 13's screen.
void InitGraf(int mode = 13);
void EndGraf();
const BitMap &screenBits();
// The 256-glyph character set: codes 0-127 the virtual PC's font with
// glyph 1 replaced, 128-255 blank.
const uint8_t *GetCharSetAddr();

// ---- ports and pens ----
extern GrafPort *thePort;
void OpenPort(GrafPort *port);
void SetPort(GrafPort *port);
void GetPort(GrafPort **port);
void SetOrigin(int h, int v);
void HidePen();
void ShowPen();
void GetPen(Point &pt);
void GetPenState(PenState &ps);
void SetPenState(const PenState &ps);
void PenSize(int width, int height);
void PenStep(int h, int v);
void PenMode(int mode);
void PenPat(const Pattern &pat);
void PenColor(int c);
void BackColor(int c);
void TextFace(int face);
void PenNormal();
void MoveTo(int h, int v);
void Move(int dh, int dv);
void Draw(int h, int v);
void LineTo(int h, int v);
void Line(int dh, int dv);
void SetQDProcs(PenProc pen, CharProc chr, LineProc line);

void FillRect(const Rect &r, int colour);
void PaintRect(const Rect &r);
void EraseRect(const Rect &r);
void InvertRect(const Rect &r);
void FrameRect(const Rect &r);

// ---- text ----
void DrawChar(int c);
void DrawText(std::string_view text, int first, int count);
void DrawString(std::string_view s);
inline int CharWidth(int) { return 8; }
int TextWidth(std::string_view text, int first, int count);
int StringWidth(std::string_view s);
// The length of the next line of `text` from `pos` that fits in `width`
// pixels; pos moves past it (and past the line end or breaking space).
int GetLongest(std::string_view text, size_t &pos, int width);
void TextSize(Rect &r, std::string_view text, int width);
void TextBox(std::string_view text, const Rect &r, int just);

// ---- rubber bands ----
void DragCross(Point &pt, bool state);
void DragRect(Rect &r, bool state);
void DragLine(Rect &r, bool state);
void SizeRect(Rect &r, bool state);

// ---- the video layer ----
void StdPen(const Rect &r);
void StdChar(int c, const Point &pt);
void StdLine(int h1, int v1, int h2, int v2);
// Save-under areas: a stack in the off-screen video memory past the
// visible page. SaveScreen pushes the screen under a global rectangle;
// RestoreScreen pops the latest area back (the rectangle given must be
// the one saved). When the off-screen memory has no room, SaveScreen
// returns false and saves nothing; RestoreScreen of such a rectangle then
// returns false too and the caller repaints.
bool SaveScreen(const Rect &r);
bool RestoreScreen(const Rect &r);
int SaveDepth();
// The first save area's offset: ((height x rowBytes + 1023) div 512) x 512.
int SaveAreaOffset();
// Memory bitmap to screen, the mode as function select. Both rectangles
// are clipped to their bitmaps' bounds.
void CopyBits(const BitMap &src, const BitMap &dst, const Rect &srcRect, const Rect &dstRect, int mode);

}  // namespace qel::classic
