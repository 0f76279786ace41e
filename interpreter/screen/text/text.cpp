/*
 * Loads bitmap fonts, measures and wraps text, and draws it into the visual map, obeying the codes
 * between bars that change colour or font or mark rectangles. Measuring and drawing share one code
 * parser and both work on the current port, whose font they may change, so most callers save the
 * font and set it again. A text box is split into lines, each measured, placed and drawn in turn,
 * while the marked rectangles gather in a member list that is written to near memory at the end.
 * The kernel calls wrap these steps and decode their arguments.
 */
#include "text/text.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes.h"
#include "video/video_driver.h"

namespace qel::interp {

namespace {
// A plain comparison, so bytes above 127, which are negative where char is signed, simply count as
// no digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

Text::Text(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Resources &resources, bool debug)
    : memory_(memory), faults_(faults), graphics_(graphics), resources_(resources), debug_(debug) {
    // The hook captures this, so the destructor must clear it before the object goes. A font that
    // does not load answers with the port's current point size.
    graphics_.fontHeight = [this](int font) {
        const auto f = LoadFont(font);
        return f ? f->pointSize : graphics_.GetPointSize();
    };
}

Text::~Text() { graphics_.fontHeight = nullptr; }

// ----- fonts -----

uint32_t Text::Font::Glyph(int c) const {
    // Codes outside [lowest, limit) have no record: no width, not drawn.
    if (c < lowest || c >= limit) return 0;
    // The offset table starts at byte 6 and is indexed from code 0, not from the lowest code: the
    // entry for code 65 is at 6 + 130 = 136. The offset leads to a width byte, a height byte and
    // then the rows.
    const uint32_t at = formats::ByteReader(b).U16At(6u + 2u * static_cast<uint32_t>(c));
    if (at == 0 || at + 2 > b.size()) return 0;
    const uint32_t rows = b[at + 1], bytes = (b[at] + 7u) / 8u;
    // Rows are padded to whole bytes, so a glyph 9 wide takes 2 bytes a row. A record that runs
    // past the resource counts as missing, and 0 can mean that because offset 0 lies in the
    // header.
    return at + 2 + rows * bytes <= b.size() ? at : 0;
}

std::optional<Text::Font> Text::LoadFont(int font) const {
    std::span<uint8_t> b = resources_.Load(kFontResType, static_cast<uint16_t>(font));
    // The three header words must be there before they are read.
    if (b.size() < 6) return std::nullopt;
    Font f;
    f.b = b;
    formats::ByteReader r(b);
    f.lowest = r.U16();
    // The offset table must lie inside the resource.
    f.limit = std::min<int>(r.U16(), static_cast<int>((b.size() - 6) / 2));
    f.pointSize = r.U16();
    return f;
}

Text::Font Text::Current() const {
    const auto f = LoadFont(const_cast<Graphics &>(graphics_).GetFont());
    return f ? *f : Font{};
}

// Loading comes first, so a font that cannot be read is reported as false and no lock is asked
// for.
bool Text::LockFont(int font) {
    if (!LoadFont(font)) return false;
    resources_.Lock(kFontResType, static_cast<uint16_t>(font), true);
    return true;
}

// Font and point size change together, since line heights come from the point size. If the font
// does not load, the port keeps both old values.
void Text::RSetFont(int font) {
    const auto f = LoadFont(font);
    if (!f) return;
    PortRef p = graphics_.Current();
    p.setFont(font);
    p.setPointSize(f->pointSize);
}

int Text::RCharWidth(int c) {
    const Font f = Current();
    const uint32_t g = f.Glyph(c & 0xFF);
    return g == 0 ? 0 : f.b[g];
}

int Text::CharHeight(int c) {
    const Font f = Current();
    const uint32_t g = f.Glyph(c & 0xFF);
    return g == 0 ? 0 : f.b[g + 1];
}

// Draws one glyph at the pen into the visual map and moves the pen right by its width. A missing
// glyph has width 0, so it neither draws nor moves the pen.
void Text::DrawGlyph(const Font &f, int c) {
    PortRef p = graphics_.Current();
    const uint32_t g = f.Glyph(c);
    const int w = g == 0 ? 0 : f.b[g];
    const Point pen = p.pen();
    // Pen mode 1 clears the cell first: the glyph's width by the font's point size, which need not
    // equal the glyph's own height.
    if (p.penMode() == 1) graphics_.REraseRect({pen.v, pen.h, W16(pen.v + p.pointSize()), W16(pen.h + w)});
    if (g != 0 && graphics_.visualMap() != nullptr) {
        const int h = f.b[g + 1], bytes = (w + 7) / 8;
        Rect clip = p.rect();
        const Point o = p.origin();
        // The port rectangle is moved to screen coordinates and cut to the screen, so the row and
        // column tests below also keep the writes inside the map.
        ROffsetRect(clip, o.h, o.v);
        RSectRect(clip, kScreenBounds, clip);
        const uint8_t colour = p.penColor();
        const bool dim = (p.textFace() & 1) != 0;
        const uint8_t *row = f.b.data() + g + 2;
        for (int y = 0; y < h; ++y, row += bytes) {
            const int sy = pen.v + o.v + y;
            if (sy < clip.top || sy >= clip.bottom) continue;
            uint8_t *v = graphics_.visualMap() + static_cast<size_t>(sy) * video::kWidth;
            // Dimmed text leaves every other pixel out, by screen row.
            const uint8_t mask = !dim ? 0xFF : (sy & 1) ? 0xAA : 0x55;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is the high bit. For dimmed text the mask keeps columns 1, 3,
                // 5 and 7 on even screen rows and 0, 2, 4 and 6 on odd ones, counted from the
                // glyph's left edge.
                if (((row[x / 8] & mask) & (0x80 >> (x % 8))) == 0) continue;
                const int sx = pen.h + o.h + x;
                if (sx >= clip.left && sx < clip.right) v[sx] = colour;
            }
        }
    }
    // The pen advances even when the glyph was clipped away, so the text after it keeps its place.
    p.setPen({pen.v, W16(pen.h + w)});
}

void Text::RDrawChar(int c) { DrawGlyph(Current(), c & 0xFF); }

void Text::ShowChar(int c) {
    PortRef p = graphics_.Current();
    // The pen is read before drawing because RDrawChar moves it, and the rectangle to show starts
    // at the old position.
    const Point pen = p.pen();
    const int h = CharHeight(c), w = RCharWidth(c);
    RDrawChar(c);
    graphics_.ShowBits({pen.v, pen.h, W16(pen.v + h), W16(pen.h + w)}, kMaskVisual);
}

// ----- control codes -----

size_t Text::ParseCode(std::string_view t, size_t i, size_t end, Code &code, bool drawing) const {
    // Reads the code whose opening bar is at i and returns the index just after it, never beyond
    // end. For "|c12|x" it gives letter c, value 12 and index 5; "|c|" gives the letter without a
    // value, and a double bar stands for one bar to be drawn.
    code = Code{};
    ++i;  // the opening bar
    if (i < end && t[i] == '|') {
        code.literalBar = true;
        return i + 1;
    }
    // Returns the index past the next bar, or end when there is none, so an unclosed code swallows
    // the rest of the piece.
    auto skipToBar = [&](size_t k) {
        while (k < end && t[k] != '|') ++k;
        return k < end ? k + 1 : k;
    };
    if (i >= end) return i;
    code.letter = t[i];
    size_t k = i + 1;
    if (k < end && t[k] == '|') {
        k += 1;
    } else if (k < end && IsDigit(t[k])) {
        code.hasValue = true;
        // Long digit runs stay large without overflowing.
        while (k < end && IsDigit(t[k])) code.value = std::min(code.value * 10 + (t[k++] - '0'), 1000000);
        k = skipToBar(k);
    } else {
        if (drawing && debug_)
            faults_.Panic(kPanicCodeLetter, static_cast<uint32_t>((static_cast<uint8_t>(code.letter) << 8) |
                                                                  static_cast<uint8_t>(k < end ? t[k] : 0)));
        // Letter 0 matches no code in the callers, so a malformed code such as "|cx|" is skipped
        // without effect.
        code.letter = 0;
        return skipToBar(k);
    }
    // Only drawing reports bad codes. Measuring passes false, so the several measurements of one
    // line do not repeat the reports.
    if (drawing && debug_) {
        if (code.letter != 'c' && code.letter != 'f' && code.letter != 'r')
            faults_.Panic(kPanicCodeUnknown, static_cast<uint8_t>(code.letter));
        if (code.letter == 'c' && code.hasValue && code.value >= static_cast<int>(textColors.size()))
            faults_.Panic(kPanicCodeColour, static_cast<uint32_t>(code.value));
        if (code.letter == 'f' && code.hasValue && code.value >= static_cast<int>(textFonts.size()))
            faults_.Panic(kPanicCodeFont, static_cast<uint32_t>(code.value));
    }
    return k;
}

// ----- measuring -----

int Text::RTextWidth(std::string_view t, int start, int count, int font) {
    // A negative start or count is taken as 0, and the end is held to the text: start 2 and count
    // 100 in a text of 5 end at 5.
    const size_t end = std::min(t.size(), static_cast<size_t>(std::max(start, 0)) + std::max(count, 0));
    int width = 0;
    Font f = Current();
    (void)font;
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < end;) {
        if (t[i] != '|') {
            const uint32_t g = f.Glyph(static_cast<uint8_t>(t[i]));
            width += g == 0 ? 0 : f.b[g];
            ++i;
            continue;
        }
        Code code;
        i = ParseCode(t, i, end, code, false);
        if (code.literalBar) {
            const uint32_t g = f.Glyph('|');
            width += g == 0 ? 0 : f.b[g];
        } else if (code.letter == 'f') {
            // The measure switches fonts for good: the port keeps the last one.
            const int n = code.hasValue ? code.value : -1;
            // A code without a value goes back to the caller's font, and a number beyond the table
            // leaves the font as it is. Other codes add no width.
            const int to = n < 0                                    ? font
                           : n < static_cast<int>(textFonts.size()) ? textFonts[static_cast<size_t>(n)]
                                                                    : -1;
            if (to >= 0) {
                RSetFont(to);
                f = Current();
            }
        }
    }
    return width;
}

int Text::RStringWidth(std::string_view t) {
    const int font = graphics_.GetFont();
    return RTextWidth(t, 0, static_cast<int>(t.size()), font);
}

// Finds how much of the text from at fits on one line, returns that count and moves at to the
// start of the next line. The count includes the characters of control codes but not the space or
// line end that closes the line. With glyphs 8 wide and a width of 48, "ab cd ef" returns 5 and
// moves at to 6.
int Text::GetLongest(std::string_view t, size_t &at, int width, int font) {
    const size_t start = at;
    const int saved = graphics_.GetFont();
    auto wide = [&](size_t n) {
        const int w = RTextWidth(t, static_cast<int>(start), static_cast<int>(n), font);
        // Measuring may leave another font in the port, so it is set back to let each trial start
        // from the same font.
        RSetFont(saved);
        return w;
    };
    long lastSpace = -1;  // index of the space that is the break point
    size_t i = start;
    auto atBreak = [&]() {
        size_t n = static_cast<size_t>(lastSpace) - start;
        // The spaces after the break are dropped, so the next line starts at a word.
        at = static_cast<size_t>(lastSpace) + 1;
        while (at < t.size() && t[at] == ' ') ++at;
        return static_cast<int>(n);
    };
    while (true) {
        if (i >= t.size() || t[i] == '\r' || t[i] == '\n') {
            const size_t n = i - start;
            // The last word has not been tested yet when the line ends, so it may still have to
            // move to the next line.
            if (lastSpace >= 0 && wide(n) > width) return atBreak();
            if (i < t.size()) {
                if (t[i] == '\r') {
                    ++i;
                    if (i < t.size() && t[i] == '\n') ++i;
                } else {
                    ++i;
                    // A line feed and a carriage return in either order make one line end, unless
                    // that return itself starts a return and line feed pair: "\n\r\n" is two line
                    // ends, not three characters lost in one.
                    if (i < t.size() && t[i] == '\r' && !(i + 1 < t.size() && t[i + 1] == '\n')) ++i;
                }
            }
            at = i;
            return static_cast<int>(n);
        }
        if (t[i] == ' ') {
            // The word before this space is tested as a whole. If it does not fit, the line breaks
            // at the space before it; otherwise this space becomes the new break point.
            if (wide(i - start) > width && lastSpace >= 0) return atBreak();
            lastSpace = static_cast<long>(i);
        } else if (lastSpace < 0 && i > start && wide(i - start + 1) > width) {
            // A word longer than the width is cut before this character.
            at = i;
            return static_cast<int>(i - start);
        }
        ++i;
    }
}

// Returns the greatest point size used in the first count characters. Fonts named by codes are
// only loaded for their size, not set in the port.
int Text::GetHighest(std::string_view t, int count, int font) {
    const int saved = graphics_.GetFont();
    if (font >= 0) RSetFont(font);
    int height = graphics_.GetPointSize();
    const size_t end = std::min(t.size(), static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < end;) {
        if (t[i] != '|') {
            ++i;
            continue;
        }
        const size_t was = i;
        Code code;
        i = ParseCode(t, i, end, code, false);
        // A port font 12 high and a code font 8 high give 8 when the code comes first, but 12 when
        // it follows a letter.
        if (code.letter != 'f') continue;
        const int n = code.hasValue ? code.value : -1;
        const int to = n < 0                                    ? (font >= 0 ? font : saved)
                       : n < static_cast<int>(textFonts.size()) ? textFonts[static_cast<size_t>(n)]
                                                                : -1;
        const auto f = to >= 0 ? LoadFont(to) : std::nullopt;
        if (!f) continue;
        // A code that opens the piece sets the height; later ones raise it.
        height = was == 0 ? f->pointSize : std::max(height, f->pointSize);
    }
    RSetFont(saved);
    return height;
}

// A negative width measures the text as one line. Width 0 wraps at 192 and then narrows the result
// to the longest line, so lines of 150 and 100 give 150. A positive width wraps there and is
// returned unchanged. Font -1 means the port's font.
Rect Text::RTextSize(std::string_view t, int font, int width) {
    const int saved = graphics_.GetFont();
    if (font != -1) RSetFont(font);
    const int f = graphics_.GetFont();
    Rect r{};
    if (width < 0) {
        r.bottom = W16(GetHighest(t, static_cast<int>(t.size()), f));
        r.right = W16(RTextWidth(t, 0, static_cast<int>(t.size()), f));
        RSetFont(saved);
        return r;
    }
    const int w = width == 0 ? 192 : width;
    int height = 0, longest = 0;
    for (size_t at = 0; at < t.size();) {
        const size_t start = at;
        const int n = GetLongest(t, at, w, f);
        // The view starts at the line, so that GetHighest sees a font code that opens the line at
        // index 0.
        const std::string_view line = t.substr(start);
        height += GetHighest(line, n, f);
        longest = std::max(longest, RTextWidth(line, 0, n, f));
        // RTextWidth may have left the font of the last code in the port.
        RSetFont(f);
        // Stops the loop should a pass not advance.
        if (at == start) break;
    }
    r.bottom = W16(height);
    r.right = W16(width == 0 && longest < 192 ? longest : w);
    RSetFont(saved);
    return r;
}

// ----- drawing -----

void Text::Run(std::string_view t, int start, int count, int font, int colour, bool show) {
    PortRef p = graphics_.Current();
    const Point from = p.pen();
    const size_t end = std::min(t.size(), static_cast<size_t>(std::max(start, 0)) + std::max(count, 0));
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < end;) {
        if (t[i] != '|') {
            DrawGlyph(Current(), static_cast<uint8_t>(t[i]));
            ++i;
            continue;
        }
        Code code;
        i = ParseCode(t, i, end, code, true);
        if (code.literalBar) {
            DrawGlyph(Current(), '|');
        } else if (code.letter == 'c') {
            if (!code.hasValue)
                p.setPenColor(colour);
            else if (code.value < static_cast<int>(textColors.size()))
                p.setPenColor(textColors[static_cast<size_t>(code.value)]);
        } else if (code.letter == 'f') {
            if (!code.hasValue)
                RSetFont(font);
            else if (code.value < static_cast<int>(textFonts.size()))
                RSetFont(textFonts[static_cast<size_t>(code.value)]);
        } else if (code.letter == 'r') {
            const Point pen = p.pen();
            // The first r code opens a rectangle at the pen and the next closes it. Opened at row
            // 10, column 20 and closed at column 60 with point size 8, it is top 10, left 20,
            // bottom 18, right 60. The open state is a member, so a pair may close on a later line
            // of the box.
            if (!rectOpen_ || rects_.empty()) {
                rects_.push_back({pen.v, pen.h, pen.v, pen.h});
                rectOpen_ = true;
            } else {
                rects_.back().right = pen.h;
                rects_.back().bottom = W16(pen.v + p.pointSize());
                rectOpen_ = false;
            }
        }
    }
    if (show) {
        const Point to = p.pen();
        // The height shown is the point size of the font in force at the end of the piece.
        graphics_.ShowBits({from.v, from.h, W16(from.v + p.pointSize()), to.h}, kMaskVisual);
    }
}

void Text::RDrawText(std::string_view t, int start, int count, int font, int colour) {
    Run(t, start, count, font, colour, false);
}
void Text::ShowText(std::string_view t, int start, int count, int font, int colour) {
    Run(t, start, count, font, colour, true);
}
void Text::DrawString(std::string_view t) {
    RDrawText(t, 0, static_cast<int>(t.size()), graphics_.GetFont(), graphics_.Current().penColor());
}
void Text::ShowString(std::string_view t) {
    ShowText(t, 0, static_cast<int>(t.size()), graphics_.GetFont(), graphics_.Current().penColor());
}

// Draws the text wrapped in the box and returns the near address of a list of the marked
// rectangles, or 0 when there are none or no room. The caller owns the list. Only the box's width
// limits the text; its bottom is not checked here.
uint16_t Text::RTextBox(std::string_view t, bool show, Rect box, int justify, int font) {
    const int saved = graphics_.GetFont();
    if (font != -1) RSetFont(font);
    const int f = graphics_.GetFont();
    rects_.clear();
    rectOpen_ = false;
    const int w = box.right - box.left;
    // Taken before the first line, so a colour code without a value goes back to the box's colour
    // even after an earlier line changed it.
    const int colour = graphics_.Current().penColor();
    int y = 0;
    for (size_t at = 0; at < t.size();) {
        const size_t start = at;
        const int n = GetLongest(t, at, w, f);
        const std::string_view line = t.substr(start);
        const int lw = RTextWidth(line, 0, n, f);
        RSetFont(f);
        const int height = GetHighest(line, n, f);
        // In a box 100 wide, a line of 60 starts at 20 when centred (1) and at 40 when set right
        // (-1).
        const int off = justify == 1 ? (w - lw) / 2 : justify == -1 ? w - lw : 0;
        graphics_.RMoveTo(box.left + off, box.top + y);
        Run(line, 0, n, f, colour, show);
        y += height;
        if (at == start) break;
    }
    RSetFont(saved);
    // Only completed pairs count.
    const size_t pairs = rects_.size() - (rectOpen_ ? 1 : 0);
    rects_.resize(pairs);
    rectOpen_ = false;
    if (pairs == 0) return 0;
    // Room for every pair however dense the codes, never less than the
    // size callers have always had.
    const size_t bytes = std::max(t.size() / 7 * 8 + 2, pairs * 8 + 2);
    // The limit also keeps the casts to 16 bits below from cutting the size.
    if (bytes > 0xFFF0) return 0;  // more than the near heap could hold
    const uint16_t list = memory_.NewPtr(static_cast<uint16_t>(bytes));
    uint8_t *d = list == 0 ? nullptr : memory_.Near(list, static_cast<uint16_t>(pairs * 8 + 2));
    if (d == nullptr) return 0;
    const Point o = graphics_.Current().origin();
    for (size_t k = 0; k < pairs; ++k) {
        Rect r = rects_[k];
        // The list holds screen coordinates, so each rectangle is moved by the port's origin.
        ROffsetRect(r, o.h, o.v);
        WriteU16(d + 8 * k, static_cast<uint16_t>(r.top));
        WriteU16(d + 8 * k + 2, static_cast<uint16_t>(r.left));
        WriteU16(d + 8 * k + 4, static_cast<uint16_t>(r.bottom));
        WriteU16(d + 8 * k + 6, static_cast<uint16_t>(r.right));
    }
    WriteU16(d + 8 * pairs, static_cast<uint16_t>(kRectListEnd));
    return list;
}

// ----- kernels -----

std::string Text::NearString(uint16_t addr) const {
    std::string s;
    // The counter is wider than an address, so a text without a closing zero ends at the top of
    // the segment instead of wrapping round.
    for (uint32_t a = addr; a < 0x10000; ++a) {
        const uint8_t *c = memory_.Near(static_cast<uint16_t>(a), 1);
        if (c == nullptr || *c == 0) break;
        s.push_back(static_cast<char>(*c));
    }
    return s;
}

void Text::KTextSize(std::span<const int16_t> a) {
    if (a.size() < 3) return;
    uint8_t *rect = memory_.Near(static_cast<uint16_t>(a[0]), 8);
    if (rect == nullptr) return;
    const std::string t = NearString(static_cast<uint16_t>(a[1]));
    // A missing width is passed as 0, which wraps at 192.
    const Rect r = RTextSize(t, a[2], a.size() >= 4 ? a[3] : 0);
    WriteU16(rect, static_cast<uint16_t>(r.top));
    WriteU16(rect + 2, static_cast<uint16_t>(r.left));
    WriteU16(rect + 4, static_cast<uint16_t>(r.bottom));
    WriteU16(rect + 6, static_cast<uint16_t>(r.right));
}

// Replaces the whole table that numbered colour codes index. Without arguments it becomes empty,
// and numbered colour codes then have no effect.
void Text::KTextColors(std::span<const int16_t> a) {
    textColors.clear();
    for (int16_t c : a) textColors.push_back(static_cast<uint8_t>(c));
}

void Text::KTextFonts(std::span<const int16_t> a) { textFonts.assign(a.begin(), a.end()); }

uint16_t Text::KDisplay(std::span<const int16_t> a, uint16_t acc) {
    if (a.empty()) return acc;
    std::string t;
    size_t i = 1;
    // The first argument is compared unsigned: above 999 it is a near address, so -1 counts as
    // 65535. Otherwise it and the second argument together name a far text.
    if (static_cast<uint16_t>(a[0]) > 999) {
        t = NearString(static_cast<uint16_t>(a[0]));
    } else {
        if (a.size() < 2) return acc;
        if (getFarText) t = getFarText(a[0], a[1]);
        i = 2;
    }
    PortRef p = graphics_.Current();
    uint8_t saved[kPortBytes];
    // The whole port is kept word by word, so that the options change it for this call only.
    for (int k = 0; k < kPortBytes; k += 2) WriteU16(saved + k, static_cast<uint16_t>(p.Word(k)));
    auto restore = [&](bool keepPen) {
        const Point pen = p.pen();
        for (int k = 0; k < kPortBytes; k += 2) p.SetWord(k, ReadU16(saved + k));
        if (keepPen) p.setPen(pen);
    };
    p.setPenMode(0);
    p.setPenColor(0);
    p.setTextFace(0);
    int justify = 0, back = -1, width = -1;
    bool save = false, show = true;
    // An argument missing at the end of the list reads as 0.
    auto arg = [&]() -> int { return i < a.size() ? a[i++] : 0; };
    while (i < a.size()) {
        // Options are taken in order, each followed by its own arguments: 100, 10, 20, 102, 15
        // moves to x 10, y 20 and sets colour 15. An unknown word is skipped alone.
        switch (a[i++]) {
            case 100: {
                // The two reads are separate declarators, so x is surely taken before y; as
                // arguments of one call their order would be open.
                const int x = arg(), y = arg();
                graphics_.RMoveTo(x, y);
                break;
            }
            case 101: justify = arg(); break;
            case 102: p.setPenColor(arg()); break;
            case 103: back = arg() & 0xFF; break;
            case 104: p.setTextFace(arg()); break;
            case 105: RSetFont(arg()); break;
            case 106: width = arg(); break;
            case 107: save = true; break;
            case 108: {
                const uint16_t h = static_cast<uint16_t>(arg());
                std::span<uint8_t> b = memory_.HandleData(h);
                // The length is checked before the marker at byte 12 is read, and the rectangle is
                // copied out before RestoreBits gets the handle.
                if (b.size() >= 14 && ReadU16(&b[12]) == kSavedBitsMarker) {
                    const Rect r{static_cast<int16_t>(ReadU16(&b[0])), static_cast<int16_t>(ReadU16(&b[2])),
                                 static_cast<int16_t>(ReadU16(&b[4])), static_cast<int16_t>(ReadU16(&b[6]))};
                    const size_t live = graphics_.liveSavedBits();
                    graphics_.RestoreBits(h);
                    // A changed count of live saves is the sign that bits were put back and the
                    // screen needs repair.
                    if (graphics_.liveSavedBits() != live) {
                        // The saved rectangle is global; repair it through the
                        // screen port.
                        const uint16_t was = graphics_.RGetPort();
                        graphics_.RSetPort(graphics_.screenPort());
                        if (graphics_.reAnimate)
                            graphics_.reAnimate(r);
                        else
                            graphics_.ShowBits(r, graphics_.showMap);
                        graphics_.RSetPort(was);
                    }
                }
                // This option ends the call: the port returns fully, pen included, and no text is
                // drawn.
                restore(false);
                return acc;
            }
            case 121: show = false; break;
            default: break;
        }
    }
    Rect box = RTextSize(t, -1, width);
    const Point pen = p.pen();
    ROffsetRect(box, pen.h, pen.v);
    // Kept on the screen: the box's bottom at most 200, its right at most 320.
    if (box.bottom > video::kHeight) ROffsetRect(box, 0, video::kHeight - box.bottom);
    // A right edge at 350 moves the box 30 to the left.
    if (box.right > video::kWidth) ROffsetRect(box, video::kWidth - box.right, 0);
    // The bits are saved before the background and text cover them, and the handle becomes the
    // result, to be given back later with option 108.
    if (save) acc = graphics_.SaveBits(box, kMaskVisual);
    if (back >= 0) graphics_.RFillRect(box, kMaskVisual, back, 0, 0);
    // The text is drawn without showing, so background and text reach the screen together below.
    // The rectangle list has no use here and is freed.
    const uint16_t list = RTextBox(t, false, box, justify, -1);
    if (list != 0) memory_.DisposePtr(list);
    if (show && graphics_.picNotValid == 0) graphics_.ShowBits(box, kMaskVisual);
    // The pen stays where the text ended, so a following call without a position continues there.
    restore(true);
    return acc;
}

}  // namespace qel::interp
