/*
 * Draws 8x8 glyphs straight into the screen buffer and breaks text into lines for boxes.
 * DrawString and the box functions go through DrawText and DrawChar, which draw at the current
 * port's pen and move it on by 8 pixels. TextBox and TextSize both take their lines from
 * GetLongest, so equal positive widths wrap alike; OTextBox has its own line breaking.
 */
#include "toolkit/text.h"

#include <cstring>

#include "toolkit/device.h"
#include "toolkit/port.h"

namespace qel::toolkit {

namespace {

constexpr uint8_t kDim[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

struct Hidden {
    Hidden() { HideCursor(); }
    ~Hidden() { ShowCursor(); }
};

int JustifiedX(const Rect &rect, int lineWidth, int justification) {
    if (justification == 1) return rect.left + (rect.Width() - lineWidth) / 2;
    if (justification == -1) return rect.left + (rect.Width() - lineWidth);
    return rect.left;
}

}  // namespace

void StdChar(int ch, Point point) {
    GrafPort &p = *thePort;
    const Point origin = p.portBits.bounds.topLeft();
    // The point is local to the port: with the bounds at (50, 40), (3, 4) lands on screen pixel
    // (53, 44). The clip is moved the same way and then cut to the screen, which keeps the index
    // into fb in range.
    const Point at = point + origin;
    Rect clip = p.portRect;
    clip.Offset(origin);
    clip.Clip(Rect(0, 0, vpc::kScreenWidth, vpc::kScreenHeight));
    if (clip.IsEmpty() || screenBits.baseAddr == nullptr) return;
    // Codes 128-255 index blank glyphs of the 256-entry copy.
    const uint8_t *glyph = FontCopy() + (ch & 0xFF) * 8;
    uint8_t *fb = screenBits.baseAddr;
    for (int r = 0; r < 8; ++r) {
        const int y = at.y + r;
        if (y < clip.top || y >= clip.bottom) continue;
        const uint8_t bits = p.txFace != 0 ? static_cast<uint8_t>(glyph[r] & kDim[r]) : glyph[r];
        for (int b = 0; b < 8; ++b) {
            const int x = at.x + b;
            if (x < clip.left || x >= clip.right) continue;
            uint8_t &px = fb[y * vpc::kScreenWidth + x];
            // Clear glyph bits paint the background only in pen mode 0; in other modes what is on
            // the screen shows through.
            if (bits & (0x80 >> b))
                px = static_cast<uint8_t>(p.fgColor);
            else if (p.pnMode == 0)
                px = static_cast<uint8_t>(p.bkColor);
        }
    }
    Machine().video.Touch();
}

int CharWidth(int) { return 8; }
int StringWidth(const char *text) { return 8 * static_cast<int>(std::strlen(text)); }
int TextWidth(const char *, int, int count) { return 8 * count; }
void TextFace(int face) { thePort->txFace = static_cast<int16_t>(face); }

void DrawChar(int ch) {
    drwChar(ch, thePort->pnLoc);
    thePort->pnLoc.x = static_cast<int16_t>(thePort->pnLoc.x + CharWidth(ch));
}

void DrawText(const char *text, int first, int count) {
    Hidden hidden;
    for (int i = 0; i < count; ++i) DrawChar(static_cast<unsigned char>(text[first + i]));
}

void DrawString(const char *text) { DrawText(text, 0, static_cast<int>(std::strlen(text))); }

// The width is checked where a word ends. With "AB CDE F" and width 40, the blank after CDE stands
// at 48 pixels, so the line is cut at the earlier blank: 2 is returned and the text moves to "CDE
// F", whose 40 pixels then just fit.
int GetLongest(const char **textp, int width) {
    const char *s = *textp;
    int n = 0, lastBlank = -1;
    auto atBlank = [&]() {
        *textp = s + lastBlank + 1;
        return lastBlank;
    };
    for (;;) {
        const char c = s[n];
        if (c == 0) {
            if (n * 8 > width && lastBlank >= 0) return atBlank();
            *textp = s + n;
            return n;
        }
        if (c == '\r' || c == '\n') {
            if (n * 8 > width && lastBlank >= 0) return atBlank();
            // CR LF and LF CR count as one line end; two equal characters are two, which gives an
            // empty line.
            const char pair = c == '\r' ? '\n' : '\r';
            *textp = s + n + (s[n + 1] == pair ? 2 : 1);
            return n;
        }
        if (c == ' ') {
            if (n * 8 > width && lastBlank >= 0) return atBlank();
            lastBlank = n;
            ++n;
            continue;
        }
        ++n;
        // A word with no blank before it is cut once it reaches the width;
        // at least one character always goes on the line.
        if (lastBlank < 0 && n * 8 >= width) {
            *textp = s + n;
            return n;
        }
    }
}

// A negative width measures one unwrapped line. Zero wraps at 240 and shrinks to the widest line,
// so HELLO gives 40 by 8; a positive width is kept, so 100 gives 100 by 8.
void TextSize(Rect *rect, const char *text, int width) {
    if (width < 0) {
        *rect = Rect(0, 0, StringWidth(text), 8);
        return;
    }
    const int w = width == 0 ? 240 : width;
    int lines = 0, widest = 0;
    const char *p = text;
    while (*p != 0) {
        widest = max(widest, 8 * GetLongest(&p, w));
        ++lines;
    }
    *rect = Rect(0, 0, width == 0 && widest < 240 ? widest : w, 8 * lines);
}

void TextBox(const char *text, int, const Rect &rect, int justification) {
    const char *p = text;
    int y = rect.top;
    while (*p != 0) {
        const char *line = p;
        const int n = GetLongest(&p, rect.Width());
        MoveTo(JustifiedX(rect, 8 * n, justification), y);
        DrawText(line, 0, n);
        y += 8;
    }
}

// Breaks counted text itself, and already breaks a line that would reach the box's width: "AB CD"
// at width 40 becomes two lines here but one in GetLongest.
void OTextBox(const char *text, int count, const Rect &rect, int justification) {
    int i = 0, y = rect.top;
    while (i < count) {
        const int start = i;
        int lastBlank = -1, end = -1, next = -1;
        for (int j = start;; ++j) {
            if (j >= count || text[j] == 0 || text[j] == '\r' || text[j] == '\n') {
                end = j;
                next = j + 1;
                break;
            }
            if (text[j] == ' ') lastBlank = j;
            // Would the line reach the width with this character?
            if ((j - start + 1) * 8 >= rect.Width()) {
                if (lastBlank > start) {
                    end = lastBlank;
                    next = lastBlank + 1;
                } else {
                    // Without a usable blank the word is cut before character j. A box of 8 pixels
                    // or less still takes one character, so that i moves on.
                    end = next = j + 1 > start + 1 ? j : j + 1;
                }
                break;
            }
        }
        MoveTo(JustifiedX(rect, 8 * (end - start), justification) + 1, y);
        DrawText(text, start, end - start);
        y += 8;
        if (next > count || (end < count && text[end] == 0)) break;
        i = next;
    }
}

}  // namespace qel::toolkit
