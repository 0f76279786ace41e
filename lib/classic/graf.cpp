/*
 * Draws through a current port onto the planar screen or into a 4-bit memory bitmap. The drawing
 * calls set the pen of thePort, hide the cursor and go through the port's procedure pointers; the
 * standard procedures shift local coordinates by portBits.bounds, clip, and write the pixels. A
 * machine must be attached before InitGraf, and a port opened or set before anything touches the
 * pen. Drawing leaves the graphics controller's mode and function registers changed, so code that
 * writes video memory cannot count on what it finds there. Save-under areas lie in video memory
 * past the visible page and are tracked in gSaves, while the rubber bands rely on xor to remove
 * their own image.
 */
#include "classic/graf.h"

#include <algorithm>
#include <vector>

#include "classic/event.h"
#include "classic/window.h"
#include "vpc/font8x8.h"
#include "vpc/vpc.h"

namespace qel::classic {

const Pattern white{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const Pattern black{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const Pattern gray{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
const Pattern test{{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}};
const Pattern ltGray{{0xC0, 0x20, 0x1E, 0x01, 0xC0, 0x20, 0x1E, 0x01}};
const Pattern dkGray{{0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33}};

GrafPort *thePort = nullptr;

namespace {

// Borrowed from the caller of AttachMachine and never deleted here. Video() dereferences it
// unchecked, so it must be set before any screen work.
vpc::Machine *gMachine = nullptr;
// The whole screen in global coordinates. Ports get a copy whose bounds SetOrigin moves, so
// clipping to the physical screen has to use this one and not the port's.
BitMap gScreen;
int gStartMode = 3;
std::array<uint8_t, 256 * 8> gCharSet{};

struct SaveArea {
    Rect r;  // widened to byte columns
    int offset, cols, rows;
};
// Ordered by push. A new area starts where the last entry ends, so the offsets rise from front to
// back.
std::vector<SaveArea> gSaves;

vpc::PlanarVideo &Video() { return gMachine->planar; }

// Only baseAddr decides. A default BitMap counts as the screen even when its bits pointer is set,
// so a memory bitmap needs some other baseAddr.
bool IsScreen(const BitMap &b) { return b.baseAddr == kScreenSegment; }

// One pixel through the graphics controller: write mode 2, the function,
// a one-bit mask.
void Plot(int x, int y, int colour, int function) {
    auto &v = Video();
    const auto off = static_cast<uint16_t>(y * gScreen.rowBytes + x / 8);
    v.SetGc(vpc::kGcMode, 2);
    // The function select sits in bits 3 and 4 of this register: kXor (3) gives 0x18.
    v.SetGc(vpc::kGcRotate, static_cast<uint8_t>((function & 3) << 3));
    v.SetGc(vpc::kGcBitMask, static_cast<uint8_t>(0x80 >> (x & 7)));
    // The read's value is not wanted; it loads the four plane latches, from which the write takes
    // the seven pixels the mask leaves out and the old value for and, or and xor.
    v.Read(off);
    v.Write(off, static_cast<uint8_t>(colour));
    v.SetGc(vpc::kGcBitMask, 0xFF);
}

// Takes x and y in the bitmap's bounds coordinates, unlike GetNibble, which counts from the
// bitmap's first pixel. Neither checks the range, so callers clip first; only a null bits pointer
// is caught.
void PutNibble(const BitMap &b, int x, int y, int colour) {
    if (b.bits == nullptr) return;
    const int lx = x - b.bounds.left, ly = y - b.bounds.top;
    uint8_t &byte = b.bits[ly * b.rowBytes + lx / 2];
    // Even columns are the high nibble: with lx = 5, byte 2 of the row keeps its high half and
    // takes the colour in its low half.
    byte = (lx & 1) ? static_cast<uint8_t>((byte & 0xF0) | (colour & 0x0F))
                    : static_cast<uint8_t>((byte & 0x0F) | ((colour & 0x0F) << 4));
}

int GetNibble(const BitMap &b, int x, int y) {
    if (b.bits == nullptr) return 0;
    const uint8_t byte = b.bits[y * b.rowBytes + x / 2];
    return (x & 1) ? byte & 0x0F : byte >> 4;
}

// Width and height of a memory bitmap's pixels (bounds, held to rowBytes).
Rect OwnBounds(const BitMap &b) {
    Rect r = b.bounds;
    // Two pixels fit in a byte, so rowBytes = 10 allows at most 20 columns however wide the bounds
    // claim to be. This keeps a row's pixels from running into the next row.
    if (!IsScreen(b)) r.right = std::min<int16_t>(r.right, static_cast<int16_t>(r.left + 2 * b.rowBytes));
    return r;
}

// Point is vertical first and Rect is top, left, bottom, right; the brace initialisers here depend
// on that order.
Point Origin() { return Point{thePort->portBits.bounds.top, thePort->portBits.bounds.left}; }

// Hides the cursor for a scope, so that drawing does not mix with its image. Scopes nest, as when
// TextBox holds one while DrawText opens another, so hides and shows must stay paired.
struct CursorHidden {
    CursorHidden() { HideCursor(); }
    ~CursorHidden() { ShowCursor(); }
};

}  // namespace

// ---- rectangles and points ----

void SetRect(Rect &r, int left, int top, int right, int bottom) { formats::RSetRect(r, left, top, right, bottom); }
void OffsetRect(Rect &r, int dh, int dv) { formats::ROffsetRect(r, dh, dv); }
void InsetRect(Rect &r, int dh, int dv) { formats::RInsetRect(r, dh, dv); }
void FlipRect(const Rect &s, Rect &d) {
    d = Rect{std::min(s.top, s.bottom), std::min(s.left, s.right), std::max(s.top, s.bottom),
             std::max(s.left, s.right)};
}
bool EmptyRect(const Rect &r) { return formats::REmptyRect(r); }
bool EqualRect(const Rect &a, const Rect &b) { return a == b; }
bool SectRect(const Rect &a, const Rect &b, Rect &out) { return formats::RSectRect(a, b, out); }
bool PtInRect(const Point &pt, const Rect &r) { return formats::RPtInRect(pt, r); }
void LocalToGlobal(Point &pt) { formats::RLocalToGlobal(pt, Origin()); }
void GlobalToLocal(Point &pt) { formats::RGlobalToLocal(pt, Origin()); }
void CenterRect(Rect &r) {
    const Rect &p = GetWMgrPort()->port.portRect;
    // After this move r.right and r.bottom are the width and height, which the next line uses. In
    // a 320-wide port a 100-wide rectangle lands at left = (320 - 100) / 2 = 110.
    OffsetRect(r, -r.left, -r.top);
    OffsetRect(r, ((p.right - p.left) - r.right) / 2, ((p.bottom - p.top) - r.bottom) / 2);
}
void PinRect(const Rect &r, Point &pt) {
    // The right and bottom edges are exclusive, hence the - 1. The max keeps the upper limit from
    // falling below the lower one for an empty rectangle, which std::clamp requires.
    pt.h = std::clamp<int16_t>(pt.h, r.left, static_cast<int16_t>(std::max<int>(r.left, r.right - 1)));
    pt.v = std::clamp<int16_t>(pt.v, r.top, static_cast<int16_t>(std::max<int>(r.top, r.bottom - 1)));
}

// ---- start and end ----

void AttachMachine(vpc::Machine *m) {
    // The old machine's save areas and port mean nothing on the new one, so both are dropped; a
    // port must be opened or set again before drawing.
    gMachine = m;
    gSaves.clear();
    thePort = nullptr;
}

vpc::Machine *machine() { return gMachine; }

void InitGraf(int mode) {
    // Read before SetMode replaces it, because EndGraf goes back to this mode.
    gStartMode = Video().mode();
    // The default BitMap is already 320x200 with 40 bytes a row, so each case sets only what
    // differs; mode 14 keeps the height of 200.
    gScreen = BitMap{};
    switch (mode) {
        case 14: gScreen.bounds.right = 640, gScreen.rowBytes = 80; break;
        case 16: gScreen.bounds.bottom = 350, gScreen.bounds.right = 640, gScreen.rowBytes = 80; break;
        case 18: gScreen.bounds.bottom = 480, gScreen.bounds.right = 640, gScreen.rowBytes = 80; break;
        default: mode = 13; break;
    }
    Video().SetMode(mode);
    Video().SetBlink(false);
    gMachine->mouse.SetYRange(gScreen.bounds.bottom);
    // Clearing first leaves the codes past the built-in font blank, so StdChar can index with any
    // byte value.
    std::fill(gCharSet.begin(), gCharSet.end(), 0);
    std::copy(vpc::kFont8x8, vpc::kFont8x8 + vpc::kFontGlyphs * 8, gCharSet.begin());
    static const uint8_t kGlyph1[8] = {0x3C, 0x7E, 0xE7, 0xE3, 0xC9, 0x85, 0x04, 0x00};
    // Glyphs take 8 bytes each, so glyph 1 starts at byte 8.
    std::copy(kGlyph1, kGlyph1 + 8, gCharSet.begin() + 8);
    gSaves.clear();
}

void EndGraf() {
    EndMouse();
    Video().SetGc(vpc::kGcMode, 0);
    Video().SetMode(gStartMode);
    gMachine->mouse.SetYRange(vpc::kScreenHeight);
    gSaves.clear();
}

const BitMap &screenBits() { return gScreen; }
const uint8_t *GetCharSetAddr() { return gCharSet.data(); }

// ---- ports and pens ----

void OpenPort(GrafPort *port) {
    *port = GrafPort{};
    // Must come before PenNormal, which writes to the pen of thePort. The pointer is kept, so the
    // caller's GrafPort has to outlive its time as the current port.
    thePort = port;
    port->portBits = gScreen;
    port->portRect = gScreen.bounds;
    port->bkPat = white;
    port->fillPat = white;
    PenNormal();
    port->pen.txSize = 8;
    port->pen.bkColor = vWhite;
    port->penProc = StdPen;
    port->charProc = StdChar;
    port->lineProc = StdLine;
}

void SetPort(GrafPort *port) { thePort = port; }
void GetPort(GrafPort **port) { *port = thePort; }
void SetOrigin(int h, int v) {
    // The bounds' top left is what is added to a local point to make it global: after
    // SetOrigin(40, 16), local (0, 0) is column 40, row 16 of the screen.
    thePort->portBits.bounds.left = formats::W16(h);
    thePort->portBits.bounds.top = formats::W16(v);
}
void HidePen() {}
void ShowPen() {}
void GetPen(Point &pt) { pt = thePort->pen.pnLoc; }
void GetPenState(PenState &ps) { ps = thePort->pen; }
void SetPenState(const PenState &ps) { thePort->pen = ps; }
void PenSize(int w, int h) { thePort->pen.pnSize = Point{formats::W16(h), formats::W16(w)}; }
void PenStep(int h, int v) { thePort->pen.pnStep = Point{formats::W16(v), formats::W16(h)}; }
void PenMode(int mode) { thePort->pen.pnMode = formats::W16(mode); }
void PenPat(const Pattern &pat) { thePort->pen.pnPat = pat; }
void PenColor(int c) { thePort->pen.fgColor = formats::W16(c); }
void BackColor(int c) { thePort->pen.bkColor = formats::W16(c); }
void TextFace(int face) { thePort->pen.txFace = formats::W16(face); }
// Resets size, mode, pattern, foreground and step only. The pen's location, text face and
// background colour stay as they were.
void PenNormal() {
    PenState &p = thePort->pen;
    p.pnSize = Point{1, 1};
    p.pnMode = 0;
    p.pnPat = white;
    p.fgColor = 0;
    p.pnStep = Point{1, 1};
}
void MoveTo(int h, int v) { thePort->pen.pnLoc = Point{formats::W16(v), formats::W16(h)}; }
void Move(int dh, int dv) { MoveTo(thePort->pen.pnLoc.h + dh, thePort->pen.pnLoc.v + dv); }
void Draw(int h, int v) {
    MoveTo(h, v);
    const Point s = thePort->pen.pnSize;
    // The procedure gets a local rectangle one pen size large, hanging right and down from the new
    // location.
    CursorHidden hide;
    thePort->penProc(Rect{formats::W16(v), formats::W16(h), formats::W16(v + s.v), formats::W16(h + s.h)});
}
void LineTo(int h, int v) {
    {
        CursorHidden hide;
        // The line procedure starts from the pen's present location, so the pen is moved to the
        // end point only afterwards.
        thePort->lineProc(thePort->pen.pnLoc.h, thePort->pen.pnLoc.v, h, v);
    }
    MoveTo(h, v);
}
void Line(int dh, int dv) { LineTo(thePort->pen.pnLoc.h + dh, thePort->pen.pnLoc.v + dv); }
void SetQDProcs(PenProc pen, CharProc chr, LineProc line) {
    // A null argument keeps the procedure already installed, so one can be replaced alone.
    if (pen != nullptr) thePort->penProc = pen;
    if (chr != nullptr) thePort->charProc = chr;
    if (line != nullptr) thePort->lineProc = line;
}

// Borrows the pen's foreground to pass the colour, then puts the entire pen back. The pen's mode
// and pattern still apply: a pattern with clear bits leaves those pixels untouched, in EraseRect
// too.
void FillRect(const Rect &r, int colour) {
    const PenState saved = thePort->pen;
    thePort->pen.fgColor = formats::W16(colour);
    {
        CursorHidden hide;
        thePort->penProc(r);
    }
    thePort->pen = saved;
}
void PaintRect(const Rect &r) { FillRect(r, thePort->pen.fgColor); }
void EraseRect(const Rect &r) { FillRect(r, thePort->pen.bkColor); }
void InvertRect(const Rect &r) {
    const PenState saved = thePort->pen;
    thePort->pen.pnMode = kXor;
    // Xor with 15 flips all four planes, so colour 1 becomes 14, and a second call brings 1 back.
    // FillRect restores a pen that is still in xor, so the outer restore is needed as well.
    FillRect(r, vWhite);
    thePort->pen = saved;
}
void FrameRect(const Rect &r) {
    const Point s = thePort->pen.pnSize;
    CursorHidden hide;
    // Four bars, each one pen size thick and lying inside r: top, bottom, left, right.
    thePort->penProc(Rect{r.top, r.left, formats::W16(r.top + s.v), r.right});
    thePort->penProc(Rect{formats::W16(r.bottom - s.v), r.left, r.bottom, r.right});
    thePort->penProc(Rect{r.top, r.left, r.bottom, formats::W16(r.left + s.h)});
    thePort->penProc(Rect{r.top, formats::W16(r.right - s.h), r.bottom, r.right});
}

// ---- the standard procedures ----

void StdPen(const Rect &in) {
    Rect r;
    if (!SectRect(in, thePort->portRect, r)) return;
    const BitMap &bits = thePort->portBits;
    OffsetRect(r, bits.bounds.left, bits.bounds.top);
    // A memory bitmap is held to its own bounds, the screen to its own.
    if (!SectRect(r, IsScreen(bits) ? gScreen.bounds : OwnBounds(bits), r)) return;
    const PenState &pen = thePort->pen;
    if (!IsScreen(bits)) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) PutNibble(bits, x, y, pen.fgColor);
        return;
    }
    auto &v = Video();
    v.SetGc(vpc::kGcMode, 2);
    v.SetGc(vpc::kGcRotate, static_cast<uint8_t>((pen.pnMode & 3) << 3));
    // Whole byte columns are written, with the edges masked. For left = 3 and right = 13, first =
    // 0 with mask 0x1F and last = 1 with mask 0xF8, which is pixels 3 to 12. When both edges share
    // a column, both masks apply.
    const int first = r.left / 8, last = (r.right - 1) / 8;
    const auto leftMask = static_cast<uint8_t>(0xFF >> (r.left % 8));
    const auto rightMask = static_cast<uint8_t>(0xFF << (7 - (r.right - 1) % 8));
    for (int y = r.top; y < r.bottom; ++y) {
        // The row is picked by global y, so patterns in neighbouring rectangles line up whatever
        // their tops.
        const uint8_t pat = pen.pnPat.patBytes[static_cast<size_t>(y % 8)];
        for (int col = first; col <= last; ++col) {
            uint8_t mask = pat;
            if (col == first) mask &= leftMask;
            if (col == last) mask &= rightMask;
            const auto off = static_cast<uint16_t>(y * gScreen.rowBytes + col);
            // The pattern acts as the bit mask: pixels whose bit is clear are rewritten from the
            // latches and keep their colour, rather than taking the background colour.
            v.SetGc(vpc::kGcBitMask, mask);
            v.Read(off);
            v.Write(off, static_cast<uint8_t>(pen.fgColor));
        }
    }
    // Opens all eight pixels again for whoever writes video memory next.
    v.SetGc(vpc::kGcBitMask, 0xFF);
}

// Unlike StdPen, which clips whole rectangles, this tests each of the 64 dots against the port and
// the screen, so a character at an edge is drawn in part.
void StdChar(int c, const Point &pt) {
    // Characters are drawn on the screen only.
    if (!IsScreen(thePort->portBits)) return;
    Point g = pt;
    LocalToGlobal(g);
    Rect clip = thePort->portRect;
    OffsetRect(clip, thePort->portBits.bounds.left, thePort->portBits.bounds.top);
    if (!SectRect(clip, gScreen.bounds, clip)) return;
    const PenState &pen = thePort->pen;
    const uint8_t *glyph = gCharSet.data() + (c & 0xFF) * 8;
    for (int k = 0; k < 8; ++k) {
        uint8_t row = glyph[k];
        // Any nonzero face drops every other dot, staggered from row to row, which gives dimmed
        // text.
        if (pen.txFace != 0) row &= (k % 2 == 0) ? 0xAA : 0x55;
        for (int b = 0; b < 8; ++b) {
            const Point p{formats::W16(g.v + k), formats::W16(g.h + b)};
            if (!PtInRect(p, clip)) continue;
            if (row & (0x80 >> b))
                Plot(p.h, p.v, pen.fgColor, pen.pnMode);
            else if (pen.pnMode == 0)
                Plot(p.h, p.v, pen.bkColor, 0);
        }
    }
}

// Stamps a pen-sized rectangle at each point through the port's penProc, so a replaced pen
// procedure also draws lines. Both end points are included. It does not hide the cursor; its
// callers do.
void StdLine(int h1, int v1, int h2, int v2) {
    const Point s = thePort->pen.pnSize;
    auto stamp = [&](int h, int v) {
        thePort->penProc(Rect{formats::W16(v), formats::W16(h), formats::W16(v + s.v), formats::W16(h + s.h)});
    };
    if (h1 == h2) {
        for (int v = std::min(v1, v2); v <= std::max(v1, v2); ++v) stamp(h1, v);
        return;
    }
    if (v1 == v2) {
        for (int h = std::min(h1, h2); h <= std::max(h1, h2); ++h) stamp(h, v1);
        return;
    }
    const int dh = std::abs(h2 - h1), dv = std::abs(v2 - v1), sh = sgn(h2 - h1), sv = sgn(v2 - v1);
    int h = h1, v = v1;
    stamp(h, v);
    if (dv >= dh) {
        // The longer axis moves every step and err decides when the shorter one does. From (0,0)
        // to (4,2), err starts at 2 and the points are (0,0), (1,1), (2,1), (3,2), (4,2). No point
        // is stamped twice, which matters for a one-pixel xor pen.
        int err = dv / 2;
        for (int i = 0; i < dv; ++i) {
            err += dh;
            if (err >= dv) {
                err -= dv;
                h += sh;
            }
            v += sv;
            stamp(h, v);
        }
    } else {
        int err = dh / 2;
        for (int i = 0; i < dh; ++i) {
            err += dv;
            if (err >= dh) {
                err -= dh;
                v += sv;
            }
            h += sh;
            stamp(h, v);
        }
    }
}

// ---- text ----

void DrawChar(int c) {
    {
        CursorHidden hide;
        thePort->charProc(c, thePort->pen.pnLoc);
    }
    Move(8, 0);
}

void DrawText(std::string_view text, int first, int count) {
    CursorHidden hide;
    // count may reach past the text: the loop stops at its end. Bytes go through uint8_t so that
    // codes above 127 do not turn negative.
    for (int i = 0; i < count && static_cast<size_t>(first + i) < text.size(); ++i) {
        thePort->charProc(static_cast<uint8_t>(text[static_cast<size_t>(first + i)]), thePort->pen.pnLoc);
        Move(8, 0);
    }
}

void DrawString(std::string_view s) {
    const size_t end = s.find('\0');
    DrawText(s, 0, static_cast<int>(end == std::string_view::npos ? s.size() : end));
}

int TextWidth(std::string_view, int, int count) { return 8 * count; }
int StringWidth(std::string_view s) {
    const size_t end = s.find('\0');
    return 8 * static_cast<int>(end == std::string_view::npos ? s.size() : end);
}

// Scans forward remembering the last space, and falls back to it once the line has proved too wide
// at the next space, line end or text end. For "AB CD EF" and width 40 it returns 5 with pos at
// the E: the space is skipped, not counted. Both results are in characters from the old pos.
int GetLongest(std::string_view text, size_t &pos, int width) {
    const size_t s = pos;
    auto at = [&](size_t i) -> char { return s + i < text.size() ? text[s + i] : '\0'; };
    int space = -1;  // characters before the remembered space
    for (int i = 0;; ++i) {
        const char c = at(static_cast<size_t>(i));
        const bool tooWide = 8 * i > width;
        if (c == '\0') {
            if (space >= 0 && tooWide) {
                pos = s + static_cast<size_t>(space) + 1;
                return space;
            }
            pos = s + static_cast<size_t>(i);
            return i;
        }
        if (c == '\r' || c == '\n') {
            if (space >= 0 && tooWide) {
                pos = s + static_cast<size_t>(space) + 1;
                return space;
            }
            size_t after = s + static_cast<size_t>(i) + 1;
            const char next = at(static_cast<size_t>(i) + 1);
            // A CR and LF pair in either order counts as one line end; two equal characters are
            // two.
            if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) ++after;
            pos = after;
            return i;
        }
        if (c == ' ') {
            if (tooWide && space >= 0) {
                pos = s + static_cast<size_t>(space) + 1;
                return space;
            }
            space = i;
            continue;
        }
        // A word longer than the line is broken where it reaches the
        // width; a line always takes at least one character.
        if (space < 0 && i > 0 && 8 * (i + 1) > width) {
            pos = s + static_cast<size_t>(i);
            return i;
        }
    }
}

// A negative width measures one unwrapped line. Zero wraps at 240 and then shrinks to the longest
// line, and a positive width is kept as given. Empty text still counts as one line, 8 high.
void TextSize(Rect &r, std::string_view text, int width) {
    r.top = r.left = 0;
    if (width < 0) {
        r.bottom = 8;
        r.right = formats::W16(StringWidth(text));
        return;
    }
    r.right = formats::W16(width == 0 ? 240 : width);
    const size_t end = std::min(text.find('\0'), text.size());
    text = text.substr(0, end);
    size_t pos = 0;
    int lines = 0, longest = 0;
    do {
        const int n = GetLongest(text, pos, r.right);
        longest = std::max(longest, 8 * n);
        ++lines;
    } while (pos < text.size());
    r.bottom = formats::W16(8 * lines);
    if (width == 0 && longest < 240) r.right = formats::W16(longest);
}

// just = 1 centres, -1 aligns right, and any other value aligns left. In a room of 100 a
// five-character line is 40 wide, so centring indents it by 30. Nothing stops at r.bottom; further
// lines are drawn below it.
void TextBox(std::string_view text, const Rect &r, int just) {
    const size_t end = std::min(text.find('\0'), text.size());
    text = text.substr(0, end);
    const int room = r.right - r.left;
    size_t pos = 0;
    int k = 0;
    CursorHidden hide;
    do {
        const size_t from = pos;
        const int n = GetLongest(text, pos, room);
        const int w = 8 * n;
        const int h = r.left + (just == 1 ? (room - w) / 2 : just == -1 ? room - w : 0);
        MoveTo(h, r.top + 8 * k);
        DrawText(text, static_cast<int>(from), n);
        ++k;
    } while (pos < text.size());
}

// ---- rubber bands ----

namespace {

// Sets up a one-pixel white xor pen and restores the caller's on leaving the scope. Xor is what
// lets Track erase an image by drawing it again.
struct BandPen {
    PenState saved;
    BandPen() {
        saved = thePort->pen;
        PenSize(1, 1);
        PenColor(vWhite);
        PenMode(kXor);
        PenPat(white);
    }
    ~BandPen() { thePort->pen = saved; }
};

void Outline(const Rect &r) {
    Rect o;
    FlipRect(r, o);
    // The pointer can sit on the anchor's row or column, which would make a rectangle with no
    // area; it is widened to one pixel.
    if (o.right == o.left) ++o.right;
    if (o.bottom == o.top) ++o.bottom;
    FrameRect(o);
}

// Follows the mouse while the button's state equals `state`: true for dragging with it held, false
// for moving until it is pressed. Between steps exactly one image is on the screen, so each move
// draws the old one again before the new, and the last call removes it. draw must give the same
// pixels for the same point.
template <typename DrawFn>
Point Track(bool state, Point start, DrawFn draw) {
    Point pt = start;
    draw(pt);
    while (MouseDown() == state) {
        Point now;
        GetMouse(now);
        // Redrawing at an unmoved position would only make the image flicker.
        if (now == pt) continue;
        draw(pt);
        pt = now;
        draw(pt);
    }
    draw(pt);
    return pt;
}

}  // namespace

void DragCross(Point &pt, bool state) {
    BandPen pen;
    GetMouse(pt);
    const Rect pr = thePort->portRect;
    pt = Track(state, pt, [&](Point p) {
        CursorHidden hide;
        StdLine(p.h, pr.top, p.h, pr.bottom - 1);
        StdLine(pr.left, p.v, pr.right - 1, p.v);
    });
}

// The rectangle's top left jumps to the pointer at the start and follows it; width and height stay
// fixed.
void DragRect(Rect &r, bool state) {
    BandPen pen;
    Point start;
    GetMouse(start);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const Point end = Track(state, start, [&](Point p) {
        Outline(Rect{p.v, p.h, formats::W16(p.v + h), formats::W16(p.h + w)});
    });
    r = Rect{end.v, end.h, formats::W16(end.v + h), formats::W16(end.h + w)};
}

void DragLine(Rect &r, bool state) {
    BandPen pen;
    Point start;
    GetMouse(start);
    const Point end = Track(state, start, [&](Point p) {
        CursorHidden hide;
        StdLine(r.left, r.top, p.h, p.v);
    });
    r.right = end.h;
    r.bottom = end.v;
}

void SizeRect(Rect &r, bool state) {
    BandPen pen;
    Point start;
    GetMouse(start);
    // The raw corners may be crossed when the pointer is above or left of the anchor. Outline
    // orders them for drawing, and FlipRect orders the result for the caller.
    const Point end = Track(state, start, [&](Point p) { Outline(Rect{r.top, r.left, p.v, p.h}); });
    Rect o{r.top, r.left, end.v, end.h};
    FlipRect(o, r);
}

// ---- save-under areas and CopyBits ----

int SaveAreaOffset() { return ((gScreen.bounds.bottom * gScreen.rowBytes + 1023) / 512) * 512; }
int SaveDepth() { return static_cast<int>(gSaves.size()); }

namespace {

// Moves eight pixels in all four planes at once: the read fills the latches and the write stores
// them. It works only in write mode 0 with a bit mask of 0, since then no bit comes from the
// written byte. The callers set this up.
void LatchedCopy(int from, int to) {
    auto &v = Video();
    v.Read(static_cast<uint16_t>(from));
    v.Write(static_cast<uint16_t>(to), 0);
}

bool Widen(const Rect &in, Rect &out) {
    if (!SectRect(in, gScreen.bounds, out)) return false;
    // Byte columns are the smallest unit a latched copy can move: left 13 becomes 8 and right 21
    // becomes 24, two columns.
    out.left = formats::W16(out.left / 8 * 8);
    out.right = formats::W16((out.right + 7) / 8 * 8);
    return true;
}

}  // namespace

bool SaveScreen(const Rect &r) {
    Rect w;
    if (!Widen(r, w)) return false;
    const int cols = (w.right - w.left) / 8, rows = w.bottom - w.top;
    // Offsets count bytes within one plane. After an area of 2 columns by 10 rows at 8704, the
    // next begins at 8724.
    const int offset =
        gSaves.empty() ? SaveAreaOffset() : gSaves.back().offset + gSaves.back().cols * gSaves.back().rows;
    if (offset + cols * rows > vpc::kPlaneBytes) return false;
    // Hidden before the copy, or the cursor's image would be saved and come back with the restore.
    CursorHidden hide;
    auto &v = Video();
    v.SetGc(vpc::kGcMode, 0);
    v.SetGc(vpc::kGcRotate, 0);
    v.SetGc(vpc::kGcBitMask, 0);
    int at = offset;
    for (int y = w.top; y < w.bottom; ++y)
        for (int c = 0; c < cols; ++c) LatchedCopy(y * gScreen.rowBytes + w.left / 8 + c, at++);
    v.SetGc(vpc::kGcBitMask, 0xFF);
    gSaves.push_back(SaveArea{r, offset, cols, rows});
    return true;
}

bool RestoreScreen(const Rect &r) {
    // Searches from the newest, so when the same rectangle was saved twice the later copy comes
    // back first. The comparison is with the rectangle exactly as given to SaveScreen, before
    // widening.
    auto it = std::find_if(gSaves.rbegin(), gSaves.rend(), [&](const SaveArea &a) { return a.r == r; });
    if (it == gSaves.rend()) return false;
    const SaveArea a = *it;
    // A reverse iterator's base() is one element further on, so next(it).base() is the entry
    // found.
    gSaves.erase(std::next(it).base());
    Rect w;
    // Widening again gives the columns and rows of the save as long as gScreen is the same;
    // InitGraf clears the stack when it changes the screen.
    if (!Widen(r, w)) return true;
    CursorHidden hide;
    auto &v = Video();
    v.SetGc(vpc::kGcMode, 0);
    v.SetGc(vpc::kGcRotate, 0);
    v.SetGc(vpc::kGcBitMask, 0);
    int at = a.offset;
    for (int y = w.top; y < w.bottom; ++y)
        for (int c = 0; c < a.cols; ++c) LatchedCopy(at++, y * gScreen.rowBytes + w.left / 8 + c);
    v.SetGc(vpc::kGcBitMask, 0xFF);
    return true;
}

// Copies pixel by pixel without scaling: of dstRect only the top left is used. The source must be
// a memory bitmap, and srcRect counts from its first pixel, not in its bounds coordinates. The
// mode matters only on the screen; a memory destination is overwritten.
void CopyBits(const BitMap &src, const BitMap &dst, const Rect &srcRect, const Rect &dstRect, int mode) {
    if (src.bits == nullptr || IsScreen(src)) return;
    // The source is read only inside its own pixels.
    const Rect own = OwnBounds(src);
    Rect s;
    if (!SectRect(srcRect, Rect{0, 0, formats::W16(own.bottom - own.top), formats::W16(own.right - own.left)}, s))
        return;
    const int toH = dstRect.left + dst.bounds.left, toV = dstRect.top + dst.bounds.top;
    const Rect limit = IsScreen(dst) ? gScreen.bounds : OwnBounds(dst);
    CursorHidden hide;
    for (int y = s.top; y < s.bottom; ++y)
        for (int x = s.left; x < s.right; ++x) {
            // Measured from the unclipped srcRect, so clipping does not shift the picture: with
            // srcRect.left = -4, source column 0 still lands 4 pixels right of the target's left
            // edge.
            const Point d{formats::W16(toV + y - srcRect.top), formats::W16(toH + x - srcRect.left)};
            if (!PtInRect(d, limit)) continue;
            const int colour = GetNibble(src, x, y);
            if (IsScreen(dst))
                Plot(d.h, d.v, colour, mode);
            else
                PutNibble(dst, d.h, d.v, colour);
        }
    // Plot leaves write mode 2 and the chosen function behind; this returns both to plain writes.
    Video().SetGc(vpc::kGcMode, 0);
    Video().SetGc(vpc::kGcRotate, 0);
}

}  // namespace qel::classic
