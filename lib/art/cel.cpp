/*
 * Edits, compares and flood-fills cel pixels through LineTable, which gives plain row pointers
 * whichever kind of memory holds the block. A pixel operation expands the cel, returns quietly if
 * there is still no buffer, then opens its table and works on bytes. For expanded memory the edits
 * sit in the table's copy and reach the block only when the table is destroyed, so the table must
 * go out of scope before other code looks at the pixels. Two tables can be open together because
 * their iterators live only inside the constructor and destructor.
 */
#include "art/cel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "art/multpal.h"
#include "art/rgblist.h"

namespace qel::art {

namespace {

// An EmsFarBlk does not derive from FarBlk, so it has to be asked where its lines went. A block of
// any other type counts as not far and is copied, which does not depend on its addresses staying
// valid.
bool IsFar(const BlkBase &b) {
    if (const auto *ef = dynamic_cast<const EmsFarBlk *>(&b)) return !ef->InEms();
    return dynamic_cast<const FarBlk *>(&b) != nullptr;
}

}  // namespace

LineTable::LineTable(const BlkBase &block, bool write) : block_(block), write_(write) {
    int el = 1;
    block.GetSize(x_, y_, el);
    // A block without memory becomes a 0 by 0 table, so the callers' loops do nothing and no
    // iterator is made.
    if (!block.HasMem()) x_ = y_ = 0;
    rows_.resize(static_cast<size_t>(y_));
    if (y_ == 0) return;
    const size_t line = static_cast<size_t>(x_) * static_cast<size_t>(el);
    auto mel = block.MakeMelA();
    if (IsFar(block)) {
        for (int y = 0; y < y_; ++y) {
            mel->Set(y);
            rows_[static_cast<size_t>(y)] = mel->Addr();
        }
        write_ = false;  // the rows are the block's own
        return;
    }
    // An expanded-memory address lasts only until its pages are remapped, so the rows point into
    // one contiguous copy: with 320-byte lines, row 2 starts at byte 640. The copy gets its full
    // size before any pointer is taken, since a later resize could move it.
    copy_.resize(line * static_cast<size_t>(y_));
    for (int y = 0; y < y_; ++y) {
        mel->Set(y);
        rows_[static_cast<size_t>(y)] = copy_.data() + line * static_cast<size_t>(y);
        std::memcpy(rows_[static_cast<size_t>(y)], mel->Addr(), line);
    }
}

// Far rows were edited in place and leave copy_ empty, so only a writable copy is written back.
// The line length is asked of the block again, so the block must outlive the table and keep its
// size meanwhile.
LineTable::~LineTable() {
    if (!write_ || copy_.empty()) return;
    int x = 0, y = 0, el = 1;
    block_.GetSize(x, y, el);
    const size_t line = static_cast<size_t>(x) * static_cast<size_t>(el);
    auto mel = block_.MakeMelB();
    for (int r = 0; r < y_; ++r) {
        mel->Set(r);
        std::memcpy(mel->Addr(), rows_[static_cast<size_t>(r)], line);
    }
}

// The table needs 256 entries, as any pixel value may index it.
void Cel::RemapData(const uint8_t *table) {
    Expand();
    if (!Buffer()) return;
    LineTable t(*Buffer(), true);
    for (int y = 0; y < t.Height(); ++y) {
        uint8_t *p = t[y];
        for (int x = 0; x < t.Width(); ++x) p[x] = table[p[x]];
    }
}

void Cel::Fill(uint8_t colour) {
    Expand();
    if (!Buffer()) return;
    LineTable t(*Buffer(), true);
    for (int y = 0; y < t.Height(); ++y) std::memset(t[y], colour, static_cast<size_t>(t.Width()));
}

void Cel::FloodFill(int x, int y, uint8_t colour) {
    ZeroFloodFill f;
    f.Fill(*this, x, y, colour);
}

void Cel::Line(int32_t p1, int32_t p2, uint8_t colour) {
    Expand();
    if (!Buffer()) return;
    LineTable t(*Buffer(), true);
    const int w = t.Width(), h = t.Height();
    auto plot = [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < w && py < h) t[py][px] = colour;
    };
    // The casts restore the sign of each half: 0xFFFF0003 gives x = 3 and y = -1. Such points are
    // legal because plot drops what lies outside the cel.
    int x1 = static_cast<int16_t>(p1 & 0xFFFF), y1 = static_cast<int16_t>((p1 >> 16) & 0xFFFF);
    int x2 = static_cast<int16_t>(p2 & 0xFFFF), y2 = static_cast<int16_t>((p2 >> 16) & 0xFFFF);
    if (x1 == x2) {
        for (int py = std::min(y1, y2); py <= std::max(y1, y2); ++py) plot(x1, py);
        return;
    }
    if (y1 == y2) {
        for (int px = std::min(x1, x2); px <= std::max(x1, x2); ++px) plot(px, y1);
        return;
    }
    // Steps one pixel at a time along the longer axis and adds the shorter distance to err; when
    // err reaches the longer distance, the other axis moves too. From (0,0) to (4,2), err starts
    // at 2 and the line passes (1,1), (2,1), (3,2) and ends exactly on (4,2).
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    plot(x1, y1);
    if (dx >= dy) {
        int err = dx / 2;
        for (int i = 0; i < dx; ++i) {
            x1 += sx;
            err += dy;
            if (err >= dx) {
                err -= dx;
                y1 += sy;
            }
            plot(x1, y1);
        }
    } else {
        int err = dy / 2;
        for (int i = 0; i < dy; ++i) {
            y1 += sy;
            err += dx;
            if (err >= dy) {
                err -= dy;
                x1 += sx;
            }
            plot(x1, y1);
        }
    }
}

void Cel::FlipHorz() {
    Expand();
    if (!Buffer()) return;
    const int hx = GetHotX(), hy = GetHotY();
    {
        // The inner scope ends the table, and with it any copying back, before the hot spot is
        // changed.
        LineTable t(*Buffer(), true);
        for (int y = 0; y < t.Height(); ++y) std::reverse(t[y], t[y] + t.Width());
    }
    unsigned w = 0, h = 0;
    GetDim(w, h);
    // Mirrors the hot spot with the pixels: in a cel 10 wide, x = 2 becomes 10 - 2 - 1 = 7.
    SetHotXY(static_cast<int>(w) - hx - 1, hy);
}

// Leaves in this cel only what differs from the other: equal pixels become this cel's skip colour.
// With unequal sizes just the common top left part is compared, and the rest stays as it was.
void Cel::NetChange(Cel &other) {
    other.Expand();
    Expand();
    if (!Buffer() || !other.Buffer()) return;
    LineTable src(*other.Buffer(), false);
    LineTable dst(*Buffer(), true);
    const int w = std::min(src.Width(), dst.Width()), h = std::min(src.Height(), dst.Height());
    const uint8_t skip = GetSkip();
    for (int y = 0; y < h; ++y) {
        uint8_t *d = dst[y];
        const uint8_t *s = src[y];
        for (int x = 0; x < w; ++x)
            if (d[x] == s[x]) d[x] = skip;
    }
}

namespace {

// The box of the pixels for which hit(x, y) holds.
template <typename Hit>
CelRect Bounds(int w, int h, Hit hit) {
    // Without a hit the default, empty rectangle is returned. Hits at (3,1) and (1,4) start the
    // box as (3,1,3,1) and widen it to (1,1,3,4); rows run downwards, so top is set once and
    // bottom is simply the latest row with a hit.
    CelRect r;
    bool any = false;
    for (int y = 0; y < h; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (hit(x, y)) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        if (!any) {
            r = {first, y, last, y};
            any = true;
        }
        r.left = std::min(r.left, first);
        r.right = std::max(r.right, last);
        r.bottom = y;
    }
    return r;
}

}  // namespace

CelRect Cel::AreaChanged(Cel &other) {
    unsigned w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    GetDim(w1, h1);
    other.GetDim(w2, h2);
    if (w1 != w2 || h1 != h2) Fatal(kCelSizesDiffer);
    Expand();
    other.Expand();
    // A cel compared with itself cannot differ, so no tables are built.
    if (!Buffer() || !other.Buffer() || this == &other) return {};
    LineTable a(*Buffer(), false), b(*other.Buffer(), false);
    return Bounds(a.Width(), a.Height(), [&](int x, int y) { return a[y][x] != b[y][x]; });
}

CelRect Cel::FindColorBounds(uint8_t colour) {
    Expand();
    if (!Buffer()) return {};
    LineTable a(*Buffer(), false);
    return Bounds(a.Width(), a.Height(), [&](int x, int y) { return a[y][x] == colour; });
}

void Cel::ChangeSkip(uint8_t colour) {
    const uint8_t old = GetSkip();
    if (colour == old) return;
    Expand();
    if (Buffer()) {
        LineTable t(*Buffer(), true);
        for (int y = 0; y < t.Height(); ++y) {
            uint8_t *p = t[y];
            for (int x = 0; x < t.Width(); ++x)
                if (p[x] == old) p[x] = colour;
        }
    }
    // Also reached without a buffer, so the skip value changes even when there are no pixels to
    // rewrite.
    SetSkip(colour);
}

void Cel::Convert(RgbListMatch &list) {
    const MultPal *m = MPalette();
    const Palette *pal = m ? m->Get(0) : nullptr;
    if (!pal || list.Count() == 0) return;  // nothing to convert from (or to)
    int codes[256];
    for (int i = 0; i < 256; ++i) codes[i] = (*pal)[i].ToT16();
    // Moves the skip colour to 255 first, so that the table below can map 255 to itself and keep
    // skipped pixels out of the colour matching.
    ChangeSkip(255);
    Expand();
    if (!Buffer()) return;
    uint8_t table[256];
    for (int i = 0; i < 255; ++i) table[i] = list.FindMatch3(codes[i]);
    table[255] = 255;
    LineTable t(*Buffer(), true);
    for (int y = 0; y < t.Height(); ++y) {
        uint8_t *p = t[y];
        for (int x = 0; x < t.Width(); ++x) p[x] = table[p[x]];
    }
}

FloodFill::Point FloodFill::Stack::Pop() {
    if (points_.empty()) Fatal("FloodFill::Stack::Pop  -  Called when stack empty!");
    const Point p = points_.back();
    points_.pop_back();
    return p;
}

namespace {

// The scan-line fill over rows with a fillable(x, y) predicate.
template <typename Fillable>
size_t ScanFill(const LineTable &t, int x, int y, uint8_t colour, Fillable fillable, FloodFill::Stack &stack) {
    const int w = t.Width(), h = t.Height();
    // Pushes one seed per run of fillable pixels, at its left end within the span: if columns 2,
    // 3, 5 and 6 pass, seeds go to 2 and 5. A run may reach beyond the span; the main loop widens
    // it when the seed is popped.
    auto scan = [&](int line, int from, int to) {
        bool inRun = false;
        for (int c = from; c <= to; ++c) {
            const bool pass = fillable(c, line);
            if (pass && !inRun) stack.Push({c, line});
            inRun = pass;
        }
        stack.Note();
    };
    // The start point is both pushed and taken as cur. Its stack entry lets the loop begin and,
    // lying at the bottom, is popped last; the loop then ends without looking at it, which loses
    // nothing because it was handled first.
    stack.Push({x, y});
    FloodFill::Point cur{x, y};
    while (stack.Count() > 0) {
        // A seed may have been filled through another span since it was pushed, so it is tested
        // again. This ends the fill only if the fill colour itself fails the predicate.
        if (fillable(cur.x, cur.y)) {
            int l = 0, r = 0;
            while (cur.x - l - 1 >= 0 && fillable(cur.x - l - 1, cur.y)) ++l;
            while (cur.x + r + 1 <= w - 1 && fillable(cur.x + r + 1, cur.y)) ++r;
            const int from = cur.x - l, to = cur.x + r;
            std::memset(t[cur.y] + from, colour, static_cast<size_t>(to - from + 1));
            if (cur.y > 0) scan(cur.y - 1, from, to);
            if (cur.y + 1 < h) scan(cur.y + 1, from, to);
        }
        cur = stack.Pop();
    }
    return stack.Peak();
}

}  // namespace

void FloodFill::Fill(Cel &cel, int x, int y, uint8_t colour) {
    peak_ = 0;
    cel.Expand();
    if (!cel.Buffer()) return;
    LineTable t(*cel.Buffer(), true);
    // The predicates index the rows directly, so the seed must be inside before the first test.
    if (x < 0 || y < 0 || x >= t.Width() || y >= t.Height()) return;
    Stack stack;
    if (zeroTest_) {
        if (colour == 0) return;  // the fill colour is fillable: nothing would change
        peak_ = ScanFill(
            t, x, y, colour, [&](int c, int l) { return t[l][c] == 0; }, stack);
        return;
    }
    // A fill colour that fails the test marks its own pixels as finished, so no extra record is
    // needed.
    if (Test(colour) != 0) {
        peak_ = ScanFill(
            t, x, y, colour, [&](int c, int l) { return Test(t[l][c]) == 0; }, stack);
        return;
    }
    // Filled pixels stay fillable under this test: remember them.
    std::vector<uint8_t> done(static_cast<size_t>(t.Width()) * static_cast<size_t>(t.Height()), 0);
    const size_t w = static_cast<size_t>(t.Width());
    auto fillable = [&](int c, int l) {
        const size_t i = static_cast<size_t>(l) * w + static_cast<size_t>(c);
        return !done[i] && Test(t[l][c]) == 0;
    };
    // Mark as the fill goes: a pixel is done once its span is set.
    const int wi = t.Width(), h = t.Height();
    stack.Push({x, y});
    Point cur{x, y};
    auto scan = [&](int line, int from, int to) {
        bool inRun = false;
        for (int c = from; c <= to; ++c) {
            const bool pass = fillable(c, line);
            if (pass && !inRun) stack.Push({c, line});
            inRun = pass;
        }
        stack.Note();
    };
    while (stack.Count() > 0) {
        if (fillable(cur.x, cur.y)) {
            int l = 0, r = 0;
            while (cur.x - l - 1 >= 0 && fillable(cur.x - l - 1, cur.y)) ++l;
            while (cur.x + r + 1 <= wi - 1 && fillable(cur.x + r + 1, cur.y)) ++r;
            // Marks the whole span before neighbouring rows are scanned; otherwise seeds leading
            // back to this row would fill it again without end.
            for (int c = cur.x - l; c <= cur.x + r; ++c) {
                t[cur.y][c] = colour;
                done[static_cast<size_t>(cur.y) * w + static_cast<size_t>(c)] = 1;
            }
            if (cur.y > 0) scan(cur.y - 1, cur.x - l, cur.x + r);
            if (cur.y + 1 < h) scan(cur.y + 1, cur.x - l, cur.x + r);
        }
        cur = stack.Pop();
    }
    peak_ = stack.Peak();
}

}  // namespace qel::art
