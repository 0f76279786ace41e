#include "toolkit/celdraw.h"

#include <algorithm>
#include <vector>

#include "art/compress.h"
#include "toolkit/device.h"
#include "toolkit/dialog.h"
#include "vpc/vpc.h"

namespace qel::toolkit {

namespace {

constexpr Rect kScreenRect(0, 0, vpc::kScreenWidth, vpc::kScreenHeight);

bool IsScreen(const BitMap &b) { return b.baseAddr != nullptr && b.baseAddr == screenBits.baseAddr; }

// The byte of a bitmap at a device point: the screen by its own
// coordinates, a memory bitmap from its bounds.
uint8_t *At(const BitMap &b, int gx, int gy) {
    if (IsScreen(b)) return b.baseAddr + gy * b.rowBytes + gx;
    return b.baseAddr + (gy - b.bounds.top) * b.rowBytes + (gx - b.bounds.left);
}

// A rectangle of a bitmap's local coordinates on the device, clamped to
// what the bitmap holds.
Rect OnDevice(const BitMap &b, Rect r) {
    r.Offset(b.bounds.topLeft());
    r.Clip(b.bounds);
    if (IsScreen(b)) r.Clip(kScreenRect);
    return r;
}

void Put(uint8_t *d, uint8_t v, int mode) { *d = mode == kModeXor ? static_cast<uint8_t>(*d ^ v) : v; }

void Touch() { Machine().video.Touch(); }

// One decoded line of a split run-length cel; false when a stream ended
// before the line was whole.
struct RleReader {
    const uint8_t *control, *data;
    size_t controlSize, dataSize, ci = 0, di = 0;
    bool Line(uint8_t *line, int width, uint8_t skip) {
        int x = 0;
        while (x < width) {
            if (ci >= controlSize) return false;
            const uint8_t b = control[ci++];
            const int n = b & 0x3F;
            const int room = std::min(n, width - x);  // a longer run ends the line
            if (!(b & 0x80)) {
                if (dataSize - di < size_t(n)) return false;
                std::copy(data + di, data + di + room, line + x);
                di += size_t(n);
            } else if (b & 0x40) {
                std::fill(line + x, line + x + room, skip);
            } else {
                if (di >= dataSize) return false;
                std::fill(line + x, line + x + room, data[di++]);
            }
            x += room;
        }
        return true;
    }
};

// Writes one row of pixels to the screen from column x, clipped, with
// mode 4 writing only over 0.
void ScreenRow(const uint8_t *pixels, int count, int x, int y, int mode) {
    if (y < 0 || y >= vpc::kScreenHeight) return;
    uint8_t *row = screenBits.baseAddr + y * vpc::kScreenWidth;
    for (int i = 0; i < count; ++i) {
        const int sx = x + i;
        if (sx < 0 || sx >= vpc::kScreenWidth) continue;
        if (mode == kModeUnderZero && row[sx] != 0) continue;
        row[sx] = pixels[i];
    }
}

}  // namespace

void CopyBits(const BitMap &src, const BitMap &dst, Rect s, Rect d, int mode) { ZoomBits(src, dst, s, d, mode, 1); }

void ZoomBits(const BitMap &src, const BitMap &dst, Rect srcRect, Rect dstRect, int mode, int zoom) {
    if (zoom < 1 || src.baseAddr == nullptr || dst.baseAddr == nullptr) return;
    const Rect s = OnDevice(src, srcRect);
    Rect moved = dstRect;
    moved.Offset(dst.bounds.topLeft());
    const Rect d = OnDevice(dst, dstRect);
    if (s.IsEmpty() || d.IsEmpty()) return;
    // What the destination lost on its top and left drops source pixels.
    const int skipX = (d.left - moved.left) / zoom, skipY = (d.top - moved.top) / zoom;
    const int w = std::min(s.Width() - skipX, d.Width() / zoom), h = std::min(s.Height() - skipY, d.Height() / zoom);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = *At(src, s.left + skipX + x, s.top + skipY + y);
            for (int zy = 0; zy < zoom; ++zy)
                for (int zx = 0; zx < zoom; ++zx) Put(At(dst, d.left + x * zoom + zx, d.top + y * zoom + zy), v, mode);
        }
    if (IsScreen(dst)) Touch();
}

void QdDraw::DrawCel(art::Cel &cel, int x, int y, int zoom, GrafPort *port) {
    GrafPort *p = port ? port : thePort;
    if (p == nullptr || p->portBits.baseAddr == nullptr) return;
    if (zoom < 1) zoom = 1;
    cel.Expand();
    unsigned w = 0, h = 0;
    cel.GetDim(w, h);
    const Rect target(x, y, x + int(w) * zoom, y + int(h) * zoom);
    Rect visible = target;
    visible.Clip(p->portRect);
    const Rect device = OnDevice(p->portBits, visible);
    if (device.IsEmpty()) return;
    const Point origin = p->portBits.bounds.topLeft();
    // Every device pixel takes the source pixel under it, so a square cut
    // by the port's edge shows its visible part where it belongs.
    for (int gy = device.top; gy < device.bottom; ++gy) {
        const uint8_t *row = cel[(gy - origin.y - y) / zoom];
        if (row == nullptr) continue;
        for (int gx = device.left; gx < device.right; ++gx) *At(p->portBits, gx, gy) = row[(gx - origin.x - x) / zoom];
    }
    if (IsScreen(p->portBits)) Touch();
}

void DrawCelRLE(art::CelB &cel, int mode, int x, int firstRow, int rows, int column, int width) {
    if (cel.compressType != art::kSplit256) {
        Alert("Compressing Cel Type:%d", cel.compressType);
        cel.Expand();
        cel.Compress(1);
        if (cel.compressType != art::kSplit256) return;
    }
    if (screenBits.baseAddr == nullptr || column < 0 || firstRow < 0) return;
    const int celWidth = cel.xDim;
    const size_t size = std::min<size_t>(cel.compressData.size(), cel.compressSize);
    const size_t controlSize = std::min<size_t>(cel.controlSize, size);
    RleReader r{cel.compressData.data(), cel.compressData.data() + controlSize, controlSize, size - controlSize};
    std::vector<uint8_t> line(size_t(std::max(celWidth, 1)));
    const int count = std::min(width, celWidth - column);
    for (int row = 0; row < std::min<int>(cel.yDim, firstRow + rows); ++row) {
        if (!r.Line(line.data(), celWidth, cel.skipColor)) break;
        if (row >= firstRow && count > 0) ScreenRow(line.data() + column, count, x, row - firstRow, mode);
    }
    Touch();
}

void DrawCelRaw(art::Cel &cel, int mode, int x, int y, int column, int firstRow, int width, int height) {
    if (screenBits.baseAddr == nullptr || column < 0 || firstRow < 0) return;
    cel.Expand();
    unsigned w = 0, h = 0;
    cel.GetDim(w, h);
    const int count = std::min(width, int(w) - column);
    if (count <= 0) return;
    for (int k = 0; k < height && firstRow + k < int(h); ++k) {
        const uint8_t *row = cel[firstRow + k];
        if (row) ScreenRow(row + column, count, x, y + k, mode);
    }
    Touch();
}

}  // namespace qel::toolkit
