/*
 * Draws a picture resource into the visual and control maps, then brings the port to the screen
 * with a transition. DrawPic sets the priority bands, merges the background cel's palette, draws
 * the cel and hands the opcode stream to RunVectors, which keeps the current colour, priority and
 * control for PicLine and Fill. A value of 255 in one of these three switches that plane off.
 * ShowPic is a separate, later step: it changes the hardware colours and copies strips of the
 * finished maps through Step. The kernels at the end select the picture window's port around this
 * work where they need it and put the former port back.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/bytes.h"
#include "video/video_driver.h"

namespace qel::interp {

using video::kHeight;
using video::kWidth;

namespace {

// The default band lines of a new picture.
constexpr uint16_t kDefaultBands[14] = {42, 53, 64, 74, 85, 95, 106, 116, 127, 138, 148, 159, 169, 180};

// Sign-and-magnitude: `bits` of magnitude below a sign bit.
int SignMag(int v, int bits) {
    // With 3 bits, 0xB has sign bit 8 and magnitude 3 and gives -3; the range is -7 to 7, and 0x8
    // is a second zero.
    const int mag = v & ((1 << bits) - 1);
    return (v >> bits) & 1 ? -mag : mag;
}

}  // namespace

Pictures::Pictures(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Views &views, Palettes &palettes,
                   Resources &resources, timer::Pump &pump)
    : memory_(memory),
      faults_(faults),
      graphics_(graphics),
      views_(views),
      palettes_(palettes),
      resources_(resources),
      pump_(pump) {
    InitPicture();
}

// Goes back to the default bands as well, since bands read from a picture's header otherwise stay
// in force for the next picture that has none.
void Pictures::InitPicture() {
    PriBands(kDefaultBands);
    graphics_.picNotValid = 0;
    showStyle = 0;
    mirror = false;
}

// ----- bands -----

void Pictures::PriBands(std::span<const uint16_t> table) {
    // The row never goes back, so a line lower than the one before it gets no rows. With the
    // default table rows 0-41 are band 0 and row 42 starts band 1.
    int row = 0;
    for (size_t j = 0; j < table.size() && j < 14; ++j)
        for (; row < 200 && row < table[j]; ++row) bands_[static_cast<size_t>(row)] = static_cast<uint8_t>(j);
    // Rows below the last line get 14 even when the table is short: a table of just {100} gives
    // bands 0 and 14.
    for (; row < 200; ++row) bands_[static_cast<size_t>(row)] = 14;
}

int Pictures::CoordPri(int y) const {
    // Script values may lie anywhere; the table covers rows 0-189.
    return bands_[static_cast<size_t>(std::clamp(y, 0, kPriorityLimitRow - 1))];
}

// The reverse of CoordPri: the first row whose band is at least the priority, so a band without
// rows answers with the next one that has some. With the default table 1 gives 42 and 14 gives
// 180.
int Pictures::PriCoord(int priority) const {
    if (priority >= 15) return kPriorityLimitRow;
    for (int y = 0; y < kPriorityLimitRow; ++y)
        if (bands_[static_cast<size_t>(y)] >= priority) return y;
    return kPriorityLimitRow;
}

// ----- drawing -----

void Pictures::DrawPic(std::span<uint8_t> p, int clear, int style) {
    graphics_.picNotValid = 1;
    if (clear & 1) graphics_.ClearScreen();
    // PicLine and Fill read this flag too, so it has to be set before the vectors run; it is
    // cleared again at the end of the drawing.
    mirror = (style & 0x4000) != 0;
    // The header: band count (3), background cel flag (4), vectors (16),
    // palette (28) and cel record (32) offsets, the bands from 40 and the
    // cel's priority word behind them. A field cut off by the end of the
    // resource reads as 0.
    const int n = p.size() > 3 ? p[3] : 0;
    {
        formats::ByteReader bands(p);
        std::vector<uint16_t> table;
        for (int j = 0; j < n && j < 14; ++j) {
            const uint16_t line = bands.U16At(40u + 2u * j);
            if (!bands.Ok()) break;
            table.push_back(line);
        }
        // A header without bands leaves the table as it was, and a list cut short still sets the
        // lines that were read.
        if (!table.empty()) PriBands(table);
    }
    if (p.size() > 4 && p[4] != 0) {
        graphics_.HideCursor();
        formats::ByteReader h(p);
        const uint32_t pal = h.U16At(28);
        if (pal != 0 && pal < p.size()) palettes_.RSetNewPalette(p.subspan(pal));
        const uint32_t record = h.U16At(32);
        // The priority word lies behind the full count of bands in the header, even where more
        // than 14 are stated and the rest were not used.
        const int stored = static_cast<int16_t>(h.U16At(40u + 2u * n));
        // A header cut short of the cel's fields leaves no cel record: the
        // damaged-cel error, as for a record outside the resource.
        std::optional<CelSource> cel = views_.GetPicCel(p, h.Ok() ? record : 0, mirror);
        // On a cleared screen the cel goes in at priority 0; a picture laid over another takes the
        // low four bits of the stored word.
        const int pri = (clear & 1) ? 0 : (stored & 0x0F);
        // The cel's offset fields are its place; mirrored it lands mirrored.
        int x = cel->xOffset;
        // This mirrors a left edge, so the width is taken off as well: on a screen 320 wide, a cel
        // 50 wide at 10 lands at 260. Single pixels mirror as kWidth - 1 - x.
        if (mirror) x = kWidth - x - cel->width;
        views_.DrawCelSource(*cel, {W16(cel->yOffset), W16(x)}, pri);
        graphics_.ShowCursor();
    }
    const uint16_t block = memory_.NewHandle(kFillBlockBytes);
    if (block == 0) faults_.Panic(kPanicFillBlock);
    // All planes start switched off, so lines and fills leave the maps alone until an opcode sets
    // a value.
    colour_ = priority_ = control_ = 255;
    const uint32_t at = formats::ByteReader(p).U16At(16);  // none in a header cut short: nothing drawn
    if (at != 0) RunVectors(p, at);
    memory_.DisposeHandle(block);
    mirror = false;
}

// Bytes from 0xF0 up are opcodes and lower ones operands. Lists of points carry no count: they run
// until an opcode turns up, which operand() then keeps in op and haveOp for the next round of the
// loop.
void Pictures::RunVectors(std::span<const uint8_t> p, uint32_t at) {
    const uint32_t size = static_cast<uint32_t>(p.size());
    // Reading past the end of the resource ends the drawing.
    auto more = [&](uint32_t n) { return at + n <= size; };
    bool done = false;
    uint8_t op = 0;
    bool haveOp = false;
    auto operand = [&](uint8_t &out) {  // false: the byte is the next opcode
        if (!more(1)) {
            done = true;
            return false;
        }
        const uint8_t b = p[at];
        if (b >= 0xF0) {
            op = b;
            haveOp = true;
            ++at;
            return false;
        }
        out = b;
        ++at;
        return true;
    };
    // Three bytes make a point: the first holds the high four bits of x and of y, then come the
    // low bytes. 0x10 0x2C 0x64 is x 300, y 100. The low bytes may be 0xF0 or more, so they are
    // read without the opcode test.
    auto absolute = [&](int &x, int &y) {
        uint8_t b0;
        if (!operand(b0)) return false;
        if (!more(2)) {
            done = true;
            return false;
        }
        x = ((b0 >> 4) << 8) | p[at];
        y = ((b0 & 0x0F) << 8) | p[at + 1];
        at += 2;
        return true;
    };
    while (!done) {
        if (!haveOp) {
            if (!more(1)) break;
            // A stray operand byte read here matches no case and is passed over by itself, which
            // brings the loop back into step at the next opcode.
            op = p[at++];
        }
        haveOp = false;
        switch (op) {
            case kEndCode: done = true; break;
            case kSetColor: {
                uint8_t v;
                // An operand is always below 0xF0, so a colour set here can never be mistaken for
                // 255, the mark for a plane that is off.
                if (operand(v)) colour_ = v;
                break;
            }
            case kClrColor: colour_ = 255; break;
            case kSetPri: {
                uint8_t v;
                if (operand(v)) priority_ = v & 0x0F;
                break;
            }
            case kClrPri: priority_ = 255; break;
            case kSetCont: {
                uint8_t v;
                if (operand(v)) control_ = v & 0x0F;
                break;
            }
            case kClrCont: control_ = 255; break;
            case kLongLine: {
                int x, y;
                if (!absolute(x, y)) break;
                int nx, ny;
                while (absolute(nx, ny)) {
                    PicLine(x, y, nx, ny);
                    x = nx;
                    y = ny;
                }
                break;
            }
            case kShortLine: {
                int x, y;
                if (!absolute(x, y)) break;
                uint8_t b;
                while (operand(b)) {
                    // The high nibble moves x and the low one y: 0x2B is 2 to the right and 3 up.
                    // As the byte must stay below 0xF0, x can go back by 6 at most.
                    const int nx = x + SignMag(b >> 4, 3), ny = y + SignMag(b & 0x0F, 3);
                    PicLine(x, y, nx, ny);
                    x = nx;
                    y = ny;
                }
                break;
            }
            case kMediumLine: {
                int x, y;
                if (!absolute(x, y)) break;
                uint8_t b;
                while (operand(b)) {
                    if (!more(1)) {
                        done = true;
                        break;
                    }
                    // The two bytes differ in order and in form: y comes first as sign and
                    // magnitude, x second in two's complement. 0x85 0xF6 is 5 up and 10 to the
                    // left. The x byte is taken directly, so 0xF6 is not seen as an opcode.
                    const int ny = y + SignMag(b, 7), nx = x + static_cast<int8_t>(p[at++]);
                    PicLine(x, y, nx, ny);
                    x = nx;
                    y = ny;
                }
                break;
            }
            case kFillPt: {
                int x, y;
                while (absolute(x, y)) Fill(x, y);
                break;
            }
            case kSpecial: Special(p, at, done); break;
            default:  // the point and brush opcodes draw nothing
                break;
        }
    }
}

// Called with `at` behind the opcode. It must leave `at` behind whatever the sub-code carries, or
// the data would be run as opcodes.
void Pictures::Special(std::span<const uint8_t> p, uint32_t &at, bool &done) {
    if (at >= p.size()) {
        done = true;
        return;
    }
    const uint8_t sub = p[at++];
    switch (sub) {
        case 2: {
            if (at + (kPalIntensityAt) > p.size()) {
                done = true;
                return;
            }
            std::vector<uint8_t> block(kPaletteBlock, 0);
            std::memcpy(block.data(), p.data() + at, kPalIntensityAt);
            // The stream carries the block just up to the intensities; left at zero they would
            // stand for 0 percent.
            for (int i = 0; i < 256; ++i) WriteU16(&block[kPalIntensityAt + 2 * i], 100);
            at += kPalIntensityAt;
            palettes_.RSetPalette(block.data(), 2);
            return;
        }
        case 3:
        case 4:
            // Ends the whole drawing, not just this opcode: the bytes behind it are not run.
            done = true;  // the bands that follow are in the header already
            return;
        default:  // 0, 1 and unknown sub-codes carry nothing
            return;
    }
}

void Pictures::Plot(int x, int y, int mask) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
    const size_t at = static_cast<size_t>(y) * kWidth + x;
    if (mask & kMaskVisual) graphics_.visualMap()[at] = static_cast<uint8_t>(colour_);
    // One byte holds two planes, priority in the high nibble and control in the low one, so each
    // write must keep the other half.
    uint8_t &m = graphics_.controlMap()[at];
    if (mask & kMaskPriority) m = static_cast<uint8_t>((m & 0x0F) | (priority_ << 4));
    if (mask & kMaskControl) m = static_cast<uint8_t>((m & 0xF0) | control_);
}

void Pictures::PicLine(int x1, int y1, int x2, int y2) {
    if (graphics_.visualMap() == nullptr) return;
    // Mirroring comes before the origin is added, because it works on the picture's own
    // coordinates.
    if (mirror) {
        x1 = kWidth - 1 - x1;
        x2 = kWidth - 1 - x2;
    }
    const Point o = graphics_.Current().origin();
    x1 += o.h;
    x2 += o.h;
    y1 += o.v;
    y2 += o.v;
    const int mask = (colour_ != 255 ? kMaskVisual : 0) | (priority_ != 255 ? kMaskPriority : 0) |
                     (control_ != 255 ? kMaskControl : 0);
    if (mask == 0) return;
    // Pixels off the screen are left out; the line goes on.
    if (y1 == y2) {
        // Both axis-aligned cases trim their ends before the loop. A line of one point ends here
        // as well, so the general case below never has a length of 0.
        if (y1 < 0 || y1 >= kHeight) return;
        const int a = std::max(std::min(x1, x2), 0), b = std::min(std::max(x1, x2), kWidth - 1);
        for (int x = a; x <= b; ++x) Plot(x, y1, mask);
        return;
    }
    if (x1 == x2) {
        if (x1 < 0 || x1 >= kWidth) return;
        const int a = std::max(std::min(y1, y2), 0), b = std::min(std::max(y1, y2), kHeight - 1);
        for (int y = a; y <= b; ++y) Plot(x1, y, mask);
        return;
    }
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    int x = x1, y = y1;
    Plot(x, y, mask);
    const bool wide = dx >= dy;
    const int longer = wide ? dx : dy, shorter = wide ? dy : dx;
    // From (0,0) to (4,2) this plots (1,1), (2,1), (3,2) and (4,2). Drawn the other way it passes
    // (3,1) and (1,0) instead, so swapping the ends changes pixels and could open or close a gap
    // for a fill.
    int err = longer / 2;
    for (int i = 0; i < longer; ++i) {
        if (wide)
            x += sx;
        else
            y += sy;
        err += shorter;
        if (err >= longer) {
            err -= longer;
            if (wide)
                y += sy;
            else
                x += sx;
        }
        Plot(x, y, mask);
    }
}

// A pixel is open when its plane still holds the cleared value: 255 in the visual map, 0 in a
// nibble of the control map. clip_ must have been set by Fill first.
bool Pictures::Open(int x, int y, int plane) const {
    if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return false;
    const size_t at = static_cast<size_t>(y) * kWidth + x;
    switch (plane) {
        case kMaskVisual: return graphics_.visualMap()[at] == 255;
        case kMaskPriority: return (graphics_.controlMap()[at] & 0xF0) == 0;
        default: return (graphics_.controlMap()[at] & 0x0F) == 0;
    }
}

// Writes both ends inclusive and tests no bounds; the caller keeps the run within clip_, which
// lies inside the screen.
void Pictures::FillRun(int y, int left, int right, int mask) {
    const size_t at = static_cast<size_t>(y) * kWidth + left;
    const size_t n = static_cast<size_t>(right - left + 1);
    if (mask & kMaskVisual) std::memset(graphics_.visualMap() + at, colour_, n);
    uint8_t *m = graphics_.controlMap() + at;
    const int planes = mask & (kMaskPriority | kMaskControl);
    if (planes == (kMaskPriority | kMaskControl)) {
        // With both nibbles replaced nothing of the old byte is kept, so the run can be set in one
        // go.
        std::memset(m, (priority_ << 4) | control_, n);
    } else if (planes == kMaskPriority) {
        for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>((m[i] & 0x0F) | (priority_ << 4));
    } else if (planes == kMaskControl) {
        for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>((m[i] & 0xF0) | control_);
    }
}

void Pictures::Fill(int x, int y) {
    if (graphics_.visualMap() == nullptr) return;
    const int mask = (colour_ != 255 ? kMaskVisual : 0) | (priority_ != 255 ? kMaskPriority : 0) |
                     (control_ != 255 ? kMaskControl : 0);
    if (mask == 0) return;
    // A fill that would leave its test plane open would never end.
    if ((mask & kMaskVisual) && colour_ == 255) return;
    if (!(mask & kMaskVisual) && (mask & kMaskPriority) && priority_ == 0) return;
    if (!(mask & (kMaskVisual | kMaskPriority)) && control_ == 0) return;
    // One plane decides where the fill spreads: visual before priority before control. The other
    // planes in use are written along with it but do not stop it.
    const int plane = (mask & kMaskVisual) ? kMaskVisual : (mask & kMaskPriority) ? kMaskPriority : kMaskControl;
    if (mirror) x = kWidth - 1 - x;
    PortRef port = graphics_.Current();
    const Point o = port.origin();
    x += o.h;
    y += o.v;
    Rect clip = port.rect();
    ROffsetRect(clip, o.h, o.v);
    // Cutting the port down to the screen is what lets the scans and FillRun index the maps
    // without further tests.
    if (!RSectRect(clip, kScreenBounds, clip_)) return;
    if (!Open(x, y, plane)) return;
    // The test plane as one map, a mask and the open value.
    const uint8_t *test = plane == kMaskVisual ? graphics_.visualMap() : graphics_.controlMap();
    const uint8_t testMask = plane == kMaskVisual ? 0xFF : plane == kMaskPriority ? 0xF0 : 0x0F;
    const uint8_t openValue = plane == kMaskVisual ? 0xFF : 0;
    auto open = [&](int ox, const uint8_t *row) { return (row[ox] & testMask) == openValue; };
    // Widens from one open pixel to the whole run and fills it at once. The run is then closed, so
    // no later scan finds it again and the fill must come to an end.
    auto run = [&](int sx, int sy, int16_t &l, int16_t &r) {
        const uint8_t *row = test + static_cast<size_t>(sy) * kWidth;
        int a = sx, b = sx;
        while (a - 1 >= clip_.left && open(a - 1, row)) --a;
        while (b + 1 < clip_.right && open(b + 1, row)) ++b;
        l = static_cast<int16_t>(a);
        r = static_cast<int16_t>(b);
        FillRun(sy, a, b, mask);
    };
    int top = 0;
    fillDepth_ = 1;
    Span &s0 = stack_[0];
    run(x, y, s0.left, s0.right);
    s0.row = static_cast<int16_t>(y);
    s0.from = 0;
    s0.phase = 0;
    s0.next = s0.left;
    top = 1;
    // Each run scans the row it came from first and the row beyond it
    // last; a child found at the end of that last scan takes its parent's
    // place, so corridors of any length keep the stack shallow.
    while (top > 0) {
        Span &s = stack_[static_cast<size_t>(top - 1)];
        if (s.phase > 1) {
            --top;
            continue;
        }
        const int forward = s.from == 0 ? 1 : s.from;
        // `from` is the step that led from the parent to this run, 0 for the first one, which
        // counts as down. Phase 0 looks back because a run can be wider than its parent: one of
        // 5-30 found from a parent of 10-20 may have open pixels behind it at 5-9.
        const int dir = s.phase == 0 ? -forward : forward;
        const int row = s.row + dir;
        // Filled pixels are closed, so the parent's own run is passed over
        // by the scan without a test of its own.
        if (row < clip_.top || row >= clip_.bottom || s.next > s.right) {
            ++s.phase;
            s.next = s.left;
            continue;
        }
        int cx = s.next;
        const uint8_t *line = test + static_cast<size_t>(row) * kWidth;
        while (cx <= s.right && !open(cx, line)) ++cx;
        if (cx > s.right) {
            ++s.phase;
            s.next = s.left;
            continue;
        }
        Span child{};
        // The child may reach beyond the parent on both sides; the parent's limits bound just the
        // search for its starting pixel.
        run(cx, row, child.left, child.right);
        child.row = static_cast<int16_t>(row);
        child.from = static_cast<int8_t>(dir);
        child.next = child.left;
        // Phase 0 may not do this, as the parent would still have its forward row to scan.
        if (s.phase == 1 && child.right >= s.right) {
            s = child;  // nothing of the parent is left to scan
            continue;
        }
        if (top >= kFillStackRecords) faults_.Panic(kPanicFillStack);
        // The parent takes up its scan behind the child's run once the child and its descendants
        // are done.
        s.next = static_cast<int16_t>(child.right + 1);
        stack_[static_cast<size_t>(top)] = child;
        ++top;
        fillDepth_ = std::max(fillDepth_, top);
    }
}

// ----- showing -----

void Pictures::Tick() { pump_.WaitTicks(1); }

// Takes a rectangle counted from the port's top left corner. Strips that fall outside a smaller
// port are dropped here, so the effects can keep fixed step counts and the same timing.
void Pictures::Step(Rect r, int mask, bool black) {
    PortRef port = graphics_.Current();
    Rect inPort;
    if (!RSectRect(r, {0, 0, W16(port.rect().bottom - port.rect().top), W16(port.rect().right - port.rect().left)},
                   inPort))
        return;
    ROffsetRect(inPort, port.rect().left, port.rect().top);
    if (!black) {
        graphics_.ShowBits(inPort, mask);
        return;
    }
    // Black on the screen only: the maps get their bits back.
    const uint16_t saved = graphics_.SaveBits(inPort, kMaskVisual);
    graphics_.RFillRect(inPort, kMaskVisual, 0, 0, 0);
    graphics_.ShowBits(inPort, kMaskVisual);
    graphics_.RestoreBits(saved);
}

void Pictures::Effect(int effect, int mask, bool black) {
    PortRef port = graphics_.Current();
    const int w = port.rect().right - port.rect().left, h = port.rect().bottom - port.rect().top;
    const int cx = w / 2, cy = h / 2;
    auto R = [](int top, int left, int bottom, int right) {
        return Rect{W16(top), W16(left), W16(bottom), W16(right)};
    };
    switch (effect) {
        case 0:  // columns: closing from the edges, or opening from the centre
            // Twenty steps of 8 cover 160 columns on each side. In a port 320 wide the black
            // strips start at 0 and 312 and meet at 160; the picture then opens from 152 and 160
            // outwards.
            for (int k = 0; k < 20; ++k) {
                if (black) {
                    Step(R(0, 8 * k, h, 8 * k + 8), mask, true);
                    Step(R(0, w - 8 - 8 * k, h, w - 8 * k), mask, true);
                } else {
                    Step(R(0, cx - 8 - 8 * k, h, cx - 8 * k), mask, false);
                    Step(R(0, cx + 8 * k, h, cx + 8 * k + 8), mask, false);
                }
                Tick();
            }
            break;
        case 1:  // rows, the same way
            for (int k = 0; k < 20; ++k) {
                if (black) {
                    Step(R(5 * k, 0, 5 * k + 5, w), mask, true);
                    Step(R(h - 5 - 5 * k, 0, h - 5 * k, w), mask, true);
                } else {
                    Step(R(cy - 5 - 5 * k, 0, cy - 5 * k, w), mask, false);
                    Step(R(cy + 5 * k, 0, cy + 5 * k + 5, w), mask, false);
                }
                Tick();
            }
            break;
        case 2:
        case 3: {  // one column sweeping across
            // The black pass and the showing pass run opposite ways: effect 2 blackens from left
            // to right and reveals from right to left, effect 3 the reverse. The row and box
            // effects below choose their direction in the same manner.
            const bool leftToRight = (effect == 2) == black;
            for (int k = 0; k < 40; ++k) {
                const int x = leftToRight ? 8 * k : w - 8 - 8 * k;
                Step(R(0, x, h, x + 8), mask, black);
                Tick();
            }
            break;
        }
        case 4:
        case 5: {  // one row sweeping down or up
            const bool down = (effect == 4) == black;
            for (int k = 0; k < 40; ++k) {
                const int y = down ? 5 * k : h - 5 - 5 * k;
                Step(R(y, 0, y + 5, w), mask, black);
                Tick();
            }
            break;
        }
        case 6:
        case 7: {  // a box ring growing from the centre or shrinking to it
            const bool grow = (effect == 6) == black;
            for (int i = 0; i < 20; ++i) {
                const int k = grow ? i : 19 - i;
                const int ox = 8 * k + 8, oy = 5 * k + 5, ix = 8 * k, iy = 5 * k;
                // Four strips make the ring: top and bottom at full width, the sides between them,
                // without overlap. At k = 0 the sides have no height and the box is 16 by 10.
                Step(R(cy - oy, cx - ox, cy - iy, cx + ox), mask, black);
                Step(R(cy + iy, cx - ox, cy + oy, cx + ox), mask, black);
                Step(R(cy - iy, cx - ox, cy + iy, cx - ix), mask, black);
                Step(R(cy - iy, cx + ix, cy + iy, cx + ox), mask, black);
                Tick();
            }
            break;
        }
        case 8: {  // random dissolve of 8 x 8 blocks
            // A 10-bit shift register visits each number from 1 to 1023 before it repeats, so no
            // list of drawn blocks is needed. From 64 it gives 32, 16, 8, 4, 2, 1 and then 576,
            // the block at x 128, y 112. Numbers from 1000 up lie below row 199 and are dropped by
            // Step.
            unsigned n = 64;
            auto block = [&](unsigned b) {
                const int x = static_cast<int>(b % 40) * 8, y = static_cast<int>(b / 40) * 8;
                Step(R(y, x, y + 8, x + 8), mask, black);
            };
            for (int round = 0; round < 64; ++round) {
                for (int i = 0; i < 16; ++i) {
                    const unsigned out = n & 1;
                    n >>= 1;
                    if (out) n ^= 0x240;
                    block(n);
                }
                Tick();
            }
            // The register never reaches 0, so the top left block is drawn on its own.
            block(0);
            break;
        }
        default:  // the whole port at once
            Step(R(0, 0, h, w), mask, black);
            break;
    }
}

// Works on a copy, so the system palette keeps its own intensities. The range starts at 1, which
// leaves the intensity of colour 0 alone.
void Pictures::Fade(bool in) {
    std::vector<uint8_t> block(kPaletteBlock);
    if (in) {
        std::memcpy(block.data(), palettes_.sysPalette(), kPaletteBlock);
        for (int pct = 10; pct <= 100; pct += 10) {
            Palettes::SetPalIntensity(block.data(), 1, 255, pct);
            palettes_.SetCLUT(block.data(), true);
            Tick();
        }
        return;
    }
    // Fading out starts from the colours the hardware has now, which can differ from the system
    // palette when a new picture has been drawn but not yet shown.
    palettes_.GetCLUT(block.data());
    for (int pct = 100; pct >= 0; pct -= 10) {
        Palettes::SetPalIntensity(block.data(), 1, 255, pct);
        palettes_.SetCLUT(block.data(), true);
        Tick();
    }
}

void Pictures::ShowPic(int mapMask, int style) {
    const uint16_t was = graphics_.RGetPort();
    if (graphics_.picWind != 0) graphics_.RSetPort(graphics_.picWind);
    graphics_.HideCursor();
    if (palettes_.palVaryOn()) palettes_.PaletteUpdate(false, 0);
    // The low byte picks the transition and 0x8000 asks for a black pass first: 0x8006 grows a
    // black box, then reveals the picture in a shrinking one. Styles from 10 up ignore the black
    // bit.
    const int effect = style & 0xFF;
    const bool blackOut = (style & 0x8000) != 0;
    PortRef port = graphics_.Current();
    const Rect whole{0, 0, W16(port.rect().bottom - port.rect().top), W16(port.rect().right - port.rect().left)};
    if (effect == 10) {
        Fade(false);
        // The new palette goes in at zero intensity before the pixels change, so the picture is
        // copied unseen and then faded up.
        std::vector<uint8_t> dark(palettes_.sysPalette(), palettes_.sysPalette() + kPaletteBlock);
        Palettes::SetPalIntensity(dark.data(), 1, 255, 0);
        palettes_.SetCLUT(dark.data(), true);
        Step(whole, mapMask, false);
        Fade(true);
    } else if (effect >= 11 && effect <= 14) {
        palettes_.SetCLUT(palettes_.sysPalette(), false);
        Rect g = port.rect();
        const Point o = port.origin();
        ROffsetRect(g, o.h, o.v);
        RSectRect(g, kScreenBounds, g);
        if (video::VideoDriver *d = graphics_.driver())
            d->Shift(g.top, g.left, g.bottom, g.right, effect - 11, graphics_.visualMap());
    } else if (effect >= 15) {
        palettes_.SetCLUT(palettes_.sysPalette(), false);
        Step(whole, mapMask, false);
    } else {
        if (blackOut) Effect(effect, mapMask, true);
        // Set between the passes: after a black pass the old picture is gone from the port and is
        // not seen in the new colours. Without one, the old pixels take the new colours while the
        // transition runs.
        palettes_.SetCLUT(palettes_.sysPalette(), false);
        Effect(effect, mapMask, false);
    }
    graphics_.ShowCursor();
    graphics_.RSetPort(was);
}

// ----- kernels -----

void Pictures::KDrawPic(std::span<const int16_t> a) {
    if (a.empty()) return;
    const int number = a[0];
    // A call without a style keeps the last one, and the mirror bit with it.
    if (a.size() >= 2) showStyle = a[1];
    const int clear = a.size() >= 3 ? a[2] : 1;
    // A new stamp makes palettes of views merged under the old one count as stale. It wraps from
    // 65535 to 1, passing over 0.
    palettes_.palStamp = static_cast<uint16_t>(palettes_.palStamp + 1);
    if (palettes_.palStamp == 0) palettes_.palStamp = 1;
    if (!restoreInProgress) {
        varyResource = number;
        if (palettes_.palVaryOn()) {
            // The palette of the picture's number becomes the vary's target.
            if (resources_.Load(kPaletteResType, static_cast<uint16_t>(number)).empty())
                faults_.Alert(kAlertVaryPalette);
            else
                palettes_.KPalVary(std::vector<int16_t>{4, static_cast<int16_t>(number)}, 0);
        }
    }
    std::span<uint8_t> pic = resources_.Load(kPictureResType, static_cast<uint16_t>(number));
    if (!pic.empty()) {
        const uint16_t was = graphics_.RGetPort();
        if (graphics_.picWind != 0) graphics_.RSetPort(graphics_.picWind);
        // The update bracket is used just when the window is known not to be in front; without the
        // callback the picture is drawn directly.
        const bool bracket = picWindowInFront && !picWindowInFront();
        if (bracket && beginUpdate) beginUpdate();
        DrawPic(pic, clear, showStyle);
        if (bracket && endUpdate) endUpdate();
        graphics_.RSetPort(was);
    }
    // Set here too, so that it also holds when the picture could not be loaded and DrawPic did not
    // run.
    graphics_.picNotValid = 1;
}

void Pictures::KShow(std::span<const int16_t> a) {
    graphics_.picNotValid = 2;
    if (!a.empty()) graphics_.showMap = a[0];
}

// Works on the views' noShowBits, not on graphics_.picNotValid. It returns the former state, and
// without an argument it just reads it.
uint16_t Pictures::KPicNotValid(std::span<const int16_t> a) {
    const uint16_t was = views_.noShowBits ? 1 : 0;
    if (!a.empty()) views_.noShowBits = a[0] != 0;
    return was;
}

uint16_t Pictures::KCoordPri(std::span<const int16_t> a) const {
    // The reverse lookup needs both a first argument of 1 and a second one; a lone 1 is taken as
    // row 1.
    if (a.size() >= 2 && a[0] == 1) return static_cast<uint16_t>(PriCoord(a[1]));
    return a.empty() ? 0 : static_cast<uint16_t>(CoordPri(a[0]));
}

uint16_t Pictures::KOnControl(std::span<const int16_t> a) {
    if (a.size() < 3) return 0;
    // Scripts give x before y while Rect wants top, left, bottom, right, hence the crossed
    // indices. A point becomes a box of one pixel: x 100, y 50 is {50, 100, 51, 101}. Four
    // arguments count as a point as well.
    const Rect r = a.size() >= 5 ? Rect{a[2], a[1], a[4], a[3]} : Rect{a[2], a[1], W16(a[2] + 1), W16(a[1] + 1)};
    const uint16_t was = graphics_.RGetPort();
    if (graphics_.picWind != 0) graphics_.RSetPort(graphics_.picWind);
    const uint16_t bits = graphics_.OnControl(a[0], r);
    graphics_.RSetPort(was);
    return bits;
}

}  // namespace qel::interp
