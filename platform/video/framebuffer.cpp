/*
 * Keeps the screen as pages of one-byte colour indices in memory and logs most calls with their
 * arguments. Drawing goes to the page at output_, while shown_ picks the page on screen; the two
 * move separately, and changes that touch the shown page call Present. The cursor is never drawn
 * into a page: Compose lays it over a copy of the screen, and DumpPng writes that copy with the
 * current colours.
 */
#include "video/framebuffer.h"

#include <algorithm>
#include <cstring>

namespace qel::video {

namespace {

// Little-endian and signed: the bytes FF FF give -1, so cursor hot spots and palette intensities
// can come out negative.
int ReadWord(const uint8_t *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The bottom and right edges are exclusive. A rectangle wholly off the screen comes out empty or
// inverted, which the caller has to test for.
void ClipToScreen(int &top, int &left, int &bottom, int &right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kHeight);
    right = std::min(right, kWidth);
}

}  // namespace

uint64_t Fnv1a64(const uint8_t *data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// The zeroed cursor buffer reads as width 0 and height 0, so Compose draws no cursor until a
// caller fills it.
FrameBufferVideo::FrameBufferVideo(const VideoOptions &options)
    : options_(options), cursor_(kCursorHeaderBytes + kCursorMaxPixels, 0) {
    for (auto &p : pages_) p.assign(kMapBytes, 0);
}

void FrameBufferVideo::Log(Fn fn, int a, int b, int c, int d, int e, int f) {
    calls_.push_back(Call{fn, {a, b, c, d, e, f}, stamp_ != nullptr ? *stamp_ : 0u});
}

// The shift source has its own slot after the normal pages, so it is tested before the division.
// Other offsets round down to a page, and those past the end land on the last one.
int FrameBufferVideo::PageIndex(uint16_t offset) {
    if (offset == kShiftPageOffset) return kPageCount;
    return std::min(offset / kPageStride, kPageCount - 1);
}

int FrameBufferVideo::Query() {
    Log(Fn::Query);
    return options_.sixteenColours ? 16 : 256;
}

int FrameBufferVideo::Init(const uint32_t *tickCounter) {
    Log(Fn::Init);
    return 0;
}

void FrameBufferVideo::Terminate(int kept) { Log(Fn::Terminate, kept); }

// The map is a whole screen kWidth bytes wide, read at the same coordinates it is drawn to. Mask
// bit 2 takes the high four bits of each pixel and bit 4 the low four: 0xA7 gives 0x0A or 0x07.
// Any other mask copies the bytes unchanged.
void FrameBufferVideo::ShowBits(int top, int left, int bottom, int right, const uint8_t *map, int mask) {
    Log(Fn::ShowBits, top, left, bottom, right, mask);
    ClipToScreen(top, left, bottom, right);
    if (map == nullptr || top >= bottom || left >= right) return;
    uint8_t *out = pages_[output_].data();
    for (int y = top; y < bottom; ++y) {
        const uint8_t *src = map + y * kWidth + left;
        uint8_t *dst = out + y * kWidth + left;
        if (mask & 2) {
            for (int x = 0; x < right - left; ++x) dst[x] = src[x] >> 4;
        } else if (mask & 4) {
            for (int x = 0; x < right - left; ++x) dst[x] = src[x] & 0x0F;
        } else {
            std::memcpy(dst, src, static_cast<size_t>(right - left));
        }
    }
    if (output_ == shown_) Present(false);
}

void FrameBufferVideo::ShowCursor() {
    Log(Fn::ShowCursor);
    // Hides nest: after two HideCursor calls it takes two ShowCursor calls to bring the cursor
    // back. Extra shows do not add up, so the next hide still works.
    if (cursorLevel_ < 0) ++cursorLevel_;
    Present(false);
}

void FrameBufferVideo::HideCursor() {
    Log(Fn::HideCursor);
    --cursorLevel_;
    Present(false);
}

void FrameBufferVideo::MoveCursor(int x, int y) {
    cursorX_ = x;
    cursorY_ = y;
    if (cursorLevel_ >= 0) Present(false);
}

// The caller writes the header and pixels straight into this buffer; Compose reads them afresh
// each time.
uint8_t *FrameBufferVideo::CursorBuffer() {
    Log(Fn::CursorBuffer);
    return cursor_.data();
}

void FrameBufferVideo::Shake(int times, int direction) { Log(Fn::Shake, times, direction); }

// Leaves two entries in the log, its own and that of ShowBits; mask 1 selects the plain copy.
void FrameBufferVideo::Shift(int top, int left, int bottom, int right, int direction, const uint8_t *visualMap) {
    Log(Fn::Shift, top, left, bottom, right, direction);
    // The end state of the scroll: the new picture in place.
    ShowBits(top, left, bottom, right, visualMap, 1);
}

void FrameBufferVideo::ApplyPalette(const uint8_t *block) {
    // The block is kept as given, so GetPalette returns the unscaled colours and their
    // intensities.
    std::memcpy(paletteBlock_.data(), block, kPaletteBlockBytes);
    for (int i = 0; i < 256; ++i) {
        const uint8_t *e = block + kPaletteColoursOffset + 4 * i;
        if ((e[0] & 1) == 0) continue;  // unused entries keep their colour
        int pct = ReadWord(block + kPaletteIntensityOffset + 2 * i);
        // Intensity is a percentage: a component of 200 becomes 100 at 50, and at 150 the result
        // of 300 is held to 255. Negative values count as 0, giving black.
        pct = std::max(pct, 0);
        colours_[i] = Rgb{static_cast<uint8_t>(std::min(255, e[1] * pct / 100)),
                          static_cast<uint8_t>(std::min(255, e[2] * pct / 100)),
                          static_cast<uint8_t>(std::min(255, e[3] * pct / 100))};
    }
}

void FrameBufferVideo::SetPalette(const uint8_t *block) {
    Log(Fn::SetPalette);
    ApplyPalette(block);
    Present(false);
}

void FrameBufferVideo::GetPalette(uint8_t *block) {
    Log(Fn::GetPalette);
    std::memcpy(block, paletteBlock_.data(), kPaletteBlockBytes);
}

void FrameBufferVideo::SetPaletteNow(const uint8_t *block) {
    Log(Fn::SetPaletteNow);
    ApplyPalette(block);
    Present(true);
}

void FrameBufferVideo::UnpackFrame(const FrameCel &cel) {
    Log(Fn::UnpackFrame, cel.page, cel.type, cel.width, cel.height, static_cast<int>(cel.size));
    const int index = PageIndex(cel.page);
    // A cel that fails to unpack is only counted; the call goes on as usual.
    if (!UnpackFrameCel(cel, pages_[index].data())) ++badFrames_;
    if (index == shown_) Present(false);
}

void FrameBufferVideo::SetMode(int mode) {
    Log(Fn::SetMode, mode);
    mode_ = mode;
    // Mode 0 puts both display and output back on the first page; other modes leave them where
    // they were.
    if (mode == 0) {
        shown_ = output_ = 0;
        outputOffset_ = 0;
    }
    Present(true);
}

void FrameBufferVideo::ShowPage(uint16_t page) {
    Log(Fn::ShowPage, page);
    shown_ = PageIndex(page);
    Present(true);
}

void FrameBufferVideo::CopyPage(uint16_t destination, uint16_t source) {
    Log(Fn::CopyPage, destination, source);
    pages_[PageIndex(destination)] = pages_[PageIndex(source)];
    if (PageIndex(destination) == shown_) Present(false);
}

void FrameBufferVideo::PageToVisual(uint16_t page, uint8_t *visualMap) {
    Log(Fn::PageToVisual, page);
    if (visualMap != nullptr) std::memcpy(visualMap, pages_[PageIndex(page)].data(), kMapBytes);
}

void FrameBufferVideo::ShiftPages(int direction) {
    Log(Fn::ShiftPages, direction);
    // The scroll ends with the shift source on screen.
    pages_[shown_] = pages_[kPageCount];
    Present(true);
}

void FrameBufferVideo::SetOutputPage(uint16_t offset) {
    Log(Fn::SetOutputPage, offset);
    // The offset is stored as well as the index because PageIndex loses detail, and GetOutputPage
    // must return the exact value set.
    outputOffset_ = offset;
    output_ = PageIndex(offset);
}

uint16_t FrameBufferVideo::GetOutputPage() {
    Log(Fn::GetOutputPage);
    return outputOffset_;
}

void FrameBufferVideo::ClearPages() {
    Log(Fn::ClearPages);
    for (auto &p : pages_) std::fill(p.begin(), p.end(), 0);
    Present(true);
}

void FrameBufferVideo::Compose(uint8_t *indices) const {
    std::memcpy(indices, screen(), kMapBytes);
    if (cursorLevel_ < 0) return;
    const uint8_t *c = cursor_.data();
    const int w = ReadWord(c), h = ReadWord(c + 2);
    const int hx = ReadWord(c + 4), hy = ReadWord(c + 6);
    const uint8_t skip = c[8];
    // The size comes from bytes the caller wrote, so it is checked against the buffer before any
    // pixel is read.
    if (w <= 0 || h <= 0 || static_cast<size_t>(w) * h > cursor_.size() - kCursorHeaderBytes) return;
    const uint8_t *px = c + kCursorHeaderBytes;
    for (int y = 0; y < h; ++y) {
        // The hot spot lands on the cursor position: at cursorY_ 100 with hy 3, the first row is
        // drawn at 97. Rows and columns off the screen are dropped one by one, so a cursor at the
        // edge shows in part.
        const int sy = cursorY_ - hy + y;
        if (sy < 0 || sy >= kHeight) continue;
        for (int x = 0; x < w; ++x) {
            const int sx = cursorX_ - hx + x;
            const uint8_t v = px[y * w + x];
            if (sx < 0 || sx >= kWidth || v == skip) continue;
            indices[sy * kWidth + sx] = v;
        }
    }
}

bool FrameBufferVideo::DumpPng(const std::string &path, std::string *error) const {
    std::vector<uint8_t> img(kMapBytes);
    Compose(img.data());
    return WriteIndexedPng(path, kWidth, kHeight, img.data(), colours_.data(), error);
}

}  // namespace qel::video
