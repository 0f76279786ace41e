/*
 * Interprets a picture's vector bytes and draws them into three equally sized byte planes. The
 * public Run overloads meet in one loop, which decodes opcodes and coordinates and passes them to
 * Line and Fill; both write through Plot, the one place that clips and applies the current colour,
 * priority and control value. Run resets those three values but not the planes, the segment list
 * or drewControl, so successive runs and DrawCel calls build on one another. RemapVectorColours
 * walks the same byte format separately, without drawing, and edits the stream in place.
 */
#include "convert/vectors.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qel::convert {
namespace {

// All three planes use the index y * kPicWidth + x, so each holds 320 * 190 = 60800 bytes.
constexpr size_t kPlaneSize = static_cast<size_t>(kPicWidth) * kPicHeight;
constexpr size_t kPaletteBytes = 1284;

// The sign bit sits just above the magnitude: with 3 bits, 0xB is magnitude 3 with the sign set,
// giving -3; with 7 bits, 0x85 gives -5. It is not two's complement, so a sign with magnitude 0 is
// simply 0.
int SignMag(int v, int bits) {
    const int mag = v & ((1 << bits) - 1);
    return (v >> bits) & 1 ? -mag : mag;
}

}  // namespace

// The start values are the ones Fill takes as open, so a fresh screen can be filled on whichever
// plane is tested.
PicVectors::PicVectors() : visual(kPlaneSize, 255), priority(kPlaneSize, 0), control(kPlaneSize, 0) {}

// Only the visual plane changes. Clipping is done per pixel, so x and y may be negative or place
// the cel partly off the screen.
void PicVectors::DrawCel(art::Cel &cel, int x, int y) {
    unsigned w = 0, h = 0;
    cel.GetDim(w, h);
    const uint8_t skip = cel.GetSkip();
    for (int row = 0; row < static_cast<int>(h); ++row) {
        const int sy = y + row;
        if (sy < 0 || sy >= kPicHeight) continue;
        const uint8_t *line = cel[row];
        if (!line) continue;
        for (int col = 0; col < static_cast<int>(w); ++col) {
            const int sx = x + col;
            if (sx < 0 || sx >= kPicWidth || line[col] == skip) continue;
            visual[static_cast<size_t>(sy) * kPicWidth + static_cast<size_t>(sx)] = line[col];
        }
    }
}

// Offers one byte beyond vectorSize when the buffer holds it: a size of 100 with 101 stored bytes
// runs 101. A picture without vectors returns null here, whereas an empty stream given to the
// other overload gives kNoEndCode.
const char *PicVectors::Run(const art::Pic &pic) {
    if (pic.vectorSize == 0 || pic.vectorData.empty()) return nullptr;
    return Run(pic.vectorData.data(), std::min<size_t>(pic.vectorData.size(), pic.vectorSize + 1));
}

const char *PicVectors::Run(const uint8_t *p, size_t size) {
    colour_ = priority_ = control_ = -1;
    size_t at = 0;
    // done stops the loop; ended records that it stopped at a proper end. Running out of bytes
    // sets only done, which becomes kNoEndCode below.
    bool done = false, ended = false;
    const char *error = nullptr;
    uint8_t op = 0;
    bool haveOp = false;
    // False when the next byte is an opcode (it is taken) or the end.
    auto operand = [&](uint8_t &out) {
        if (at >= size) {
            done = true;
            return false;
        }
        const uint8_t b = p[at++];
        // The opcode that ends a coordinate run is already consumed here, so haveOp makes the main
        // loop use op instead of reading another byte.
        if (b >= art::FUNCODES) {
            op = b;
            haveOp = true;
            return false;
        }
        out = b;
        return true;
    };
    // Only the first byte can end the run; the other two are taken whatever their value. The bytes
    // 10 2C 64 give x = 256 + 44 = 300 and y = 100.
    auto absolute = [&](int &x, int &y) {
        uint8_t b0 = 0;
        if (!operand(b0)) return false;
        if (at + 2 > size) {
            done = true;
            return false;
        }
        x = ((b0 >> 4) << 8) | p[at];
        y = ((b0 & 0x0F) << 8) | p[at + 1];
        at += 2;
        return true;
    };
    auto passOver = [&] {
        uint8_t b = 0;
        while (operand(b)) {}
    };
    while (!done) {
        if (!haveOp) {
            if (at >= size) break;
            op = p[at++];
        }
        // Cleared before the switch, because an operand read inside a case may set it again for
        // the next round.
        haveOp = false;
        switch (op) {
            case art::ENDCODE: done = ended = true; break;
            case art::SETCOLOR: {
                uint8_t v = 0;
                // If an opcode stands where the value belongs, the old colour stays and that
                // opcode runs next.
                if (operand(v)) colour_ = v;
                break;
            }
            case art::CLRCOLOR: colour_ = -1; break;
            case art::SETPRI: {
                uint8_t v = 0;
                if (operand(v)) priority_ = v & 0x0F;
                break;
            }
            case art::CLRPRI: priority_ = -1; break;
            case art::SETCONT: {
                uint8_t v = 0;
                if (operand(v)) control_ = v & 0x0F;
                break;
            }
            case art::CLRCONT: control_ = -1; break;
            case art::LONGLINE: {
                int x = 0, y = 0, nx = 0, ny = 0;
                if (!absolute(x, y)) break;
                // A lone point draws nothing; each further point draws from the one before it.
                while (absolute(nx, ny)) {
                    Line(x, y, nx, ny);
                    x = nx;
                    y = ny;
                }
                break;
            }
            case art::SHORTLINE: {
                int x = 0, y = 0;
                if (!absolute(x, y)) break;
                uint8_t b = 0;
                while (operand(b)) {
                    // The step 2B moves by dx = 2 and dy = -3.
                    const int nx = x + SignMag(b >> 4, 3), ny = y + SignMag(b & 0x0F, 3);
                    Line(x, y, nx, ny);
                    x = nx;
                    y = ny;
                }
                break;
            }
            case art::MEDIUMLINE: {
                int x = 0, y = 0;
                if (!absolute(x, y)) break;
                uint8_t b = 0;
                while (operand(b)) {
                    if (at >= size) {
                        done = true;
                        break;
                    }
                    // The dx byte bypasses operand(), so F6 here is a step of -10 and not an
                    // opcode. Only the dy byte can end the run.
                    const int ny = y + SignMag(b, 7), nx = x + static_cast<int8_t>(p[at++]);
                    Line(x, y, nx, ny);
                    x = nx;
                    y = ny;
                }
                break;
            }
            case art::FILLPT: {
                int x = 0, y = 0;
                while (absolute(x, y)) Fill(x, y);
                break;
            }
            case art::SHORTPOINT:
            case art::BRUSHSIZE:
            case art::LONGPOINT:
            case art::MEDIUMPOINT: passOver(); break;
            case art::SPECIAL: {
                if (at >= size) {
                    done = true;
                    break;
                }
                const uint8_t sub = p[at++];
                if (sub == art::RGBPALETTE_256) {
                    // The palette is skipped by count because its bytes may look like opcodes. One
                    // that is cut short ends the run as a missing end code.
                    if (at + kPaletteBytes > size) {
                        done = true;
                        break;
                    }
                    at += kPaletteBytes;
                } else if (sub == art::HORIZONBASE_256 || sub == art::PRIBANDS_256) {
                    // These sub-codes count as a proper end, so no FF is needed behind them.
                    done = ended = true;
                }
                break;
            }
            default:
                error = kBadOpcode;
                done = true;
                break;
        }
    }
    // A bad opcode is reported in preference to the end code that was consequently not reached.
    if (!error && !ended) error = kNoEndCode;
    return error;
}

// The table is indexed by operand values below FUNCODES. Its results must stay below FUNCODES too,
// or the rewritten colour would read as an opcode.
void RemapVectorColours(uint8_t *p, size_t n, const uint8_t *table) {
    size_t at = 0;
    // Unlike the operand reader in Run, this one only peeks, so a terminating opcode stays in
    // place for the main loop.
    auto operand = [&] { return at < n && p[at] < art::FUNCODES; };
    // A long point (its first byte below F0, then two bytes of any value).
    auto point = [&] {
        if (!operand()) return false;
        // A cut-off point moves to the end of the stream, which ends every loop here.
        at = at + 3 <= n ? at + 3 : n;
        return true;
    };
    while (at < n) {
        const uint8_t op = p[at++];
        switch (op) {
            case art::ENDCODE: return;
            case art::SETCOLOR:
                if (operand()) {
                    p[at] = table[p[at]];
                    ++at;
                }
                break;
            case art::SETPRI:
            case art::SETCONT:
                if (operand()) ++at;
                break;
            case art::LONGLINE:
            case art::FILLPT:
                while (point()) {}
                break;
            case art::SHORTLINE:
                if (point())
                    while (operand()) ++at;
                break;
            case art::MEDIUMLINE:
                if (point())
                    while (operand()) at = at + 2 <= n ? at + 2 : n;
                break;
            case art::SPECIAL:
                if (at >= n) return;
                if (p[at] == art::RGBPALETTE_256) {
                    // at still stands on the sub-code, hence the extra 1 before the palette bytes.
                    at = at + 1 + kPaletteBytes <= n ? at + 1 + kPaletteBytes : n;
                } else if (p[at] == art::HORIZONBASE_256 || p[at] == art::PRIBANDS_256) {
                    return;
                } else {
                    ++at;
                }
                break;
            default:  // points, brushes, stray bytes: passed over as the game does
                while (operand()) ++at;
                break;
        }
    }
}

// A value of -1 leaves its plane untouched, so one call can change from none to all three planes.
void PicVectors::Plot(int x, int y) {
    if (x < 0 || x >= kPicWidth || y < 0 || y >= kPicHeight) return;
    const size_t at = static_cast<size_t>(y) * kPicWidth + static_cast<size_t>(x);
    if (colour_ >= 0) visual[at] = static_cast<uint8_t>(colour_);
    if (priority_ >= 0) priority[at] = static_cast<uint8_t>(priority_);
    if (control_ >= 0) control[at] = static_cast<uint8_t>(control_);
}

void PicVectors::Line(int x1, int y1, int x2, int y2) {
    // Noted before any clipping, so a line wholly off the screen counts as well.
    if (control_ >= 0) drewControl = true;
    if (record && priority_ >= 0) {
        // Segments keep their unclipped end points. The line is drawn even when the list is full.
        if (segments.size() < kMaxSegments)
            segments.push_back({x1, y1, x2, y2});
        else
            ++droppedSegments;
    }
    if (colour_ < 0 && priority_ < 0 && control_ < 0) return;
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    int x = x1, y = y1;
    Plot(x, y);
    const bool wide = dx >= dy;
    const int longer = wide ? dx : dy, shorter = wide ? dy : dx;
    // Starting at half the longer side centres the steps: (0,0) to (4,2) plots (0,0), (1,1),
    // (2,1), (3,2), (4,2). The direction matters, as the reverse line passes through (3,1) and
    // (1,0) instead. Equal end points plot one pixel.
    int err = longer / 2;
    for (int i = 0; i < longer; ++i) {
        if (wide)
            x += sx;
        else
            y += sy;
        err += shorter;
        // One subtraction is enough, since err was below longer and shorter is at most longer.
        if (err >= longer) {
            err -= longer;
            if (wide)
                y += sy;
            else
                x += sx;
        }
        Plot(x, y);
    }
}

void PicVectors::Fill(int x, int y) {
    if (control_ >= 0) drewControl = true;
    // A fill whose value would leave its test plane open would never end.
    std::vector<uint8_t> *plane = nullptr;
    uint8_t open = 0;
    if (colour_ >= 0) {
        // This leaves the whole fill undone, even when a priority or control value is also set.
        if (colour_ == 255) return;
        plane = &visual;
        open = 255;
    } else if (priority_ >= 0) {
        if (priority_ == 0) return;
        plane = &priority;
    } else if (control_ >= 0) {
        if (control_ == 0) return;
        plane = &control;
    } else {
        return;
    }
    auto isOpen = [&](int px, int py) {
        return px >= 0 && px < kPicWidth && py >= 0 && py < kPicHeight &&
               (*plane)[static_cast<size_t>(py) * kPicWidth + static_cast<size_t>(px)] == open;
    };
    // A start off the screen or on a closed pixel fills nothing.
    if (!isOpen(x, y)) return;
    std::vector<std::pair<int, int>> seeds{{x, y}};
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        // An earlier span may have closed this seed since it was pushed.
        if (!isOpen(sx, sy)) continue;
        int a = sx, b = sx;
        while (isOpen(a - 1, sy)) --a;
        while (isOpen(b + 1, sy)) ++b;
        // Plot closes the span on the tested plane and also writes the other set planes, whatever
        // they held there.
        for (int i = a; i <= b; ++i) Plot(i, sy);
        // One seed per open run is enough, because a popped seed widens both ways. For a span 10
        // to 20 with 10 to 12 and 15 to 20 open above, the seeds are 10 and 15.
        for (int ny : {sy - 1, sy + 1})
            for (int i = a; i <= b; ++i)
                if (isOpen(i, ny) && (i == a || !isOpen(i - 1, ny))) seeds.emplace_back(i, ny);
    }
}

}  // namespace qel::convert
