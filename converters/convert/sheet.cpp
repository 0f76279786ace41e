/*
 * Lays the cels of a view out on one image and reads them back. WriteSheet and ReadSheet walk the
 * loops and cels in the same order and work out band, lift and left in the same way, so a pixel is
 * found again where it was put. A change to the placing in one must be made in the other, and in
 * the size functions that callers use to make the image.
 */
#include "convert/sheet.h"

#include <algorithm>
#include <cstring>

#include "art/cel.h"

namespace qel::convert {

namespace {

// The zeros come first so that a cel whose GetDim sets nothing counts as empty.
void Dim(art::Cel &cel, unsigned &w, unsigned &h) {
    w = h = 0;
    cel.GetDim(w, h);
}

}  // namespace

unsigned LoopSheetWidth(art::Loop &loop) {
    unsigned sum = 0;
    for (int j = 0; j < loop.CelCount(); ++j) {
        unsigned w, h;
        Dim(loop.RefCel(j), w, h);
        sum += w;
    }
    return sum;
}

unsigned LoopSheetHeight(art::Loop &loop) {
    unsigned most = 0;
    for (int j = 0; j < loop.CelCount(); ++j) {
        unsigned w, h;
        Dim(loop.RefCel(j), w, h);
        most = std::max(most, h);
    }
    return most;
}

// Two loops, one with cels of 10 x 20 and 30 x 25 and one with a cel of 15 x 40, give widths 40
// and 15 and heights 25 and 40: a sheet of 40 x 65.
void ViewSheetSize(art::View &view, unsigned &width, unsigned &height) {
    width = height = 0;
    for (int i = 0; i < view.LoopCount(); ++i) {
        width = std::max(width, LoopSheetWidth(view.RefLoop(i)));
        height += LoopSheetHeight(view.RefLoop(i));
    }
}

void FillBlk(const art::BlkBase &block, uint8_t value) {
    int x = 0, y = 0, el = 0;
    block.GetSize(x, y, el);
    if (!block.HasMem()) return;
    std::unique_ptr<art::Mel> mel = block.MakeMelB();
    mel->Set(0);
    for (int line = 0; line < y; ++line, mel->Incy())
        std::memset(mel->Addr(), value, static_cast<size_t>(x) * static_cast<size_t>(el));
}

void WriteSheet(art::View &view, const art::BlkBase &image) {
    art::LineTable out(image, true);
    int top = 0;
    for (int i = 0; i < view.LoopCount(); ++i) {
        art::Loop &loop = view.RefLoop(i);
        const int band = static_cast<int>(LoopSheetHeight(loop));
        int left = 0;
        for (int j = 0; j < loop.CelCount(); ++j) {
            art::Cel &cel = loop.RefCel(j);
            unsigned w, h;
            Dim(cel, w, h);
            if (w == 0 || h == 0) continue;
            // Asked before ExpandToRead, since afterwards the buffer no longer tells whether the
            // cel had been expanded already.
            const bool wasExpanded = cel.Buffer() != nullptr;
            cel.ExpandToRead();
            const uint8_t skip = cel.GetSkip();
            {
                art::LineTable rows(*cel.Buffer(), false);
                // The lines left free above a shorter cel: in a band of 25 a cel 20 high has lift
                // 5, and its row 0 goes to line top + 5.
                const int lift = band - static_cast<int>(h);
                for (int y = 0; y < static_cast<int>(h); ++y) {
                    const uint8_t *src = rows[y];
                    uint8_t *dst = out[top + lift + y] + left;
                    for (unsigned x = 0; x < w; ++x) dst[x] = src[x] == skip ? kSheetSkip : src[x];
                }
            }
            if (!wasExpanded) cel.FreeExpand();
            left += static_cast<int>(w);
        }
        top += band;
    }
}

// With skip colour 7 a sheet pixel of 7 becomes 255 and one of 12 stays 12. A 255 in the sheet
// passes through and so ends up transparent as well.
uint8_t TakeSheetShape(uint8_t, uint8_t sheet, uint8_t skip) { return sheet == skip ? kSheetSkip : sheet; }

uint8_t KeepCelShape(uint8_t cel, uint8_t sheet, uint8_t skip) { return cel == skip ? kSheetSkip : sheet; }

void ReadSheet(art::View &view, const art::BlkBase &image, SheetRule rule) {
    art::LineTable in(image, false);
    int top = 0;
    for (int i = 0; i < view.LoopCount(); ++i) {
        art::Loop &loop = view.RefLoop(i);
        const int band = static_cast<int>(LoopSheetHeight(loop));
        int left = 0;
        for (int j = 0; j < loop.CelCount(); ++j) {
            art::Cel &cel = loop.RefCel(j);
            unsigned w, h;
            Dim(cel, w, h);
            if (w == 0 || h == 0) continue;
            cel.Expand();
            // The rule needs the old skip colour, so it is read here, and SetSkip changes it only
            // after the whole band is done.
            const uint8_t skip = cel.GetSkip();
            {
                art::LineTable rows(*cel.Buffer(), true);
                const int lift = band - static_cast<int>(h);
                for (int y = 0; y < static_cast<int>(h); ++y) {
                    uint8_t *dst = rows[y];
                    const uint8_t *src = in[top + lift + y] + left;
                    for (unsigned x = 0; x < w; ++x) dst[x] = rule(dst[x], src[x], skip);
                }
            }
            left += static_cast<int>(w);
        }
        // This loop also reaches the empty cels that were passed over above.
        for (int j = 0; j < loop.CelCount(); ++j) loop.RefCel(j).SetSkip(kSheetSkip);
        loop.Compress(1);
        top += band;
    }
}

}  // namespace qel::convert
