/*
 * Finds cel records in view and picture resources, decodes their run-length lines and puts the
 * pixels into the visual and control maps under a priority test. View, loop and cel numbers are
 * first turned into a CelSource, and drawing, measuring and expanding all work from that record. A
 * cel's lines can only be read from the top down, because one cursor in the control stream and one
 * in the colour stream move on together; rows that are not wanted must still be walked. The line
 * buffer and the two scaling tables are members that each use overwrites, so their contents last
 * only for the call that filled them. The kernels at the end unpack script arguments and object
 * properties and pass them on.
 */
#include "view/view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/bytes.h"
#include "video/video_driver.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qel::interp {

using video::kWidth;

namespace {

using formats::ByteReader;

// The fields of a cel record: size, offsets, skip colour and compression;
// the stream offsets are 32-bit fields of which only the low word counts.
// The callers have checked that the record lies inside the resource.
void ReadCelRecord(ByteReader &r, uint32_t record, CelSource &c) {
    r.Seek(record);
    c.width = r.U16();
    c.height = r.U16();
    c.xOffset = static_cast<int16_t>(r.U16());
    c.yOffset = static_cast<int16_t>(r.U16());
    c.skip = r.U8();
    c.compression = r.U8();
    // The offset counts from the start of the resource, not from the record, since DecodeLine uses
    // it as an index into the whole body.
    c.control = r.U16At(record + 24);
}

// How one pixel of a cel goes into the maps.
struct PixelRule {
    // A pixel is let through when the control byte under it is at most `test`; that byte then
    // becomes (old & keep) | write. The priority sits in the high four bits, so a `keep` of 0x0F
    // saves the low four. The starting `test` of 0xFF lets everything through.
    uint8_t test = 0xFF, write = 0, keep = 0x0F;
    bool priorityOff = false;
    // Index 0 serves colour 0xFD and index 1 colour 0xFE; a null table means that remap is off.
    const uint8_t *remap[2] = {nullptr, nullptr};
    int depth[2] = {0, 0};

    // Builds the rule once per draw, so the pixel loops need not look at the priority or the
    // palettes again.
    PixelRule(int priority, Palettes *palettes) {
        if (priority == -1) {
            priorityOff = true;
        } else if (static_cast<unsigned>(priority) < 16) {
            // Priority 5 gives test 0x5F and write 0x50: a control byte of 0x5A is covered, one of
            // 0x60 is not, and 0x3A turns into 0x5A.
            test = static_cast<uint8_t>((priority << 4) | 0x0F);
            write = static_cast<uint8_t>(priority << 4);
            keep = 0x0F;
        } else {
            // Priorities outside -1 to 15 cover everything, as `test` stays 0xFF, and set the
            // whole control byte to 0xFF. The unsigned cast above sends other negative values here
            // too.
            write = 0xFF;
            keep = 0;
        }
        if (palettes != nullptr)
            for (int n = 0; n < 2; ++n)
                if (palettes->remapOn(n) != 0) {
                    remap[n] = palettes->remapTable(n).data();
                    depth[n] = palettes->remapDepth(n);
                }
    }

    // Handles one pixel including remapping. The control map is marked as soon as the test passes,
    // so a remap colour whose table is off or whose depth check fails still leaves its priority
    // behind.
    void Put(uint8_t a, uint8_t skip, uint8_t *v, uint8_t *m) const {
        if (a == skip || a == 0xFF) return;
        // Saved before the control byte is rewritten, because the depth check at the end needs the
        // old value.
        const uint8_t under = *m;
        if (test < under) return;
        if (!priorityOff) *m = static_cast<uint8_t>((*m & keep) | write);
        if (a < 0xFD) {
            *v = a;
            return;
        }
        // 0xFF has already returned, so this is 0 or 1. With priority 5 and a depth of 32 the
        // check below is 0x5F - 32 = 63 < under, so only control bytes from 0x40 to 0x5F are
        // remapped.
        const int n = a - 0xFD;
        // The depth is compared with the byte as it was; without a priority
        // test there is nothing to compare, so the pixel is always remapped.
        if (remap[n] != nullptr && (depth[n] == 0 || priorityOff || test - depth[n] < under)) *v = remap[n][*v];
    }

    // Row cannot remap, so the drawing loops ask this first and go pixel by pixel through Put when
    // it is true.
    bool remaps() const { return remap[0] != nullptr || remap[1] != nullptr; }

    // A row without remap tables, written as selects rather than branches
    // (skip pixels come and go too often to predict). `cols` picks source
    // pixels for scaled rows; null for plain ones.
    void Row(const uint8_t *__restrict src, const int16_t *__restrict cols, int w, uint8_t skip, uint8_t *__restrict v,
             uint8_t *__restrict m) const {
        if (cols == nullptr) {
            // The wide loop takes whole groups of sixteen and the plain loop the rest: of 37
            // pixels, 32 go wide and 5 are left. Without SSE2 nothing is done wide and the plain
            // loop takes the full row.
            const int done = RowWide(src, w, skip, v, m);
            Row(src + done, w - done, skip, v + done, m + done, [](const uint8_t *s, int i) { return s[i]; });
        } else {
            // Scaled rows pick their pixels first, then go the same way.
            uint8_t picked[kMaxCelWidth];
            // Fits in `picked` because VmSize holds a scaled width to kMaxCelWidth; a caller
            // passing `cols` must keep `w` within that.
            for (int i = 0; i < w; ++i) picked[i] = src[cols[i]];
            Row(picked, nullptr, w, skip, v, m);
        }
    }
    // Sixteen pixels at a time where the machine has SSE2; returns how many
    // were done.
    int RowWide(const uint8_t *__restrict src, int w, uint8_t skip, uint8_t *__restrict v,
                uint8_t *__restrict m) const {
#ifdef __SSE2__
        const __m128i vSkip = _mm_set1_epi8(static_cast<char>(skip)), vFF = _mm_set1_epi8(-1);
        const __m128i vTest = _mm_set1_epi8(static_cast<char>(test)), vFC = _mm_set1_epi8(static_cast<char>(0xFC));
        // With priority off, keeping all bits and writing none gives back the old control byte, so
        // the loop needs no separate case.
        const __m128i vKeep = _mm_set1_epi8(static_cast<char>(priorityOff ? 0xFF : keep));
        const __m128i vWrite = _mm_set1_epi8(static_cast<char>(priorityOff ? 0 : write));
        int i = 0;
        for (; i + 16 <= w; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + i));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
            const __m128i hidden = _mm_or_si128(_mm_cmpeq_epi8(a, vSkip), _mm_cmpeq_epi8(a, vFF));
            // SSE2 has no unsigned byte comparison other than equality, so test >= under is asked
            // as max(test, under) == test. The same trick with min finds the colours below 0xFD.
            const __m128i passes = _mm_cmpeq_epi8(_mm_max_epu8(vTest, under), vTest);  // test >= under
            const __m128i shown = _mm_andnot_si128(hidden, passes);
            const __m128i newM = _mm_or_si128(_mm_and_si128(under, vKeep), vWrite);
            const __m128i plain = _mm_cmpeq_epi8(_mm_min_epu8(a, vFC), a);  // a < 0xFD
            const __m128i draw = _mm_and_si128(shown, plain);
            // The store covers all sixteen bytes, so hidden pixels are written back with their old
            // values. Both maps must therefore be loaded before either is stored.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(m + i),
                             _mm_or_si128(_mm_and_si128(shown, newM), _mm_andnot_si128(shown, under)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(v + i),
                             _mm_or_si128(_mm_and_si128(draw, a), _mm_andnot_si128(draw, old)));
        }
        return i;
#else
        (void)src, (void)w, (void)skip, (void)v, (void)m;
        return 0;
#endif
    }

    // The one-pixel form of RowWide; the two must give the same result for every colour, or the
    // last pixels of a row would differ from the rest.
    template <typename Pick>
    void Row(const uint8_t *__restrict src, int w, uint8_t skip, uint8_t *__restrict v, uint8_t *__restrict m,
             Pick pick) const {
        const uint8_t k = priorityOff ? 0xFF : keep, wr = priorityOff ? 0 : write, t = test;
        for (int i = 0; i < w; ++i) {
            const uint8_t a = pick(src, i);
            const uint8_t under = m[i];
            // Single & evaluates all three tests without branching, in keeping with the selects
            // below.
            const bool shown = (a != skip) & (a != 0xFF) & (t >= under);
            m[i] = shown ? static_cast<uint8_t>((under & k) | wr) : under;
            // Colours 0xFD and 0xFE leave the visual byte alone though the control byte has been
            // marked, just as Put does when no table is set.
            v[i] = (shown && a < 0xFD) ? a : v[i];
        }
    }
};

}  // namespace

// Hooks this object into the graphics and palette code as their source of cels and view palettes.
// The callbacks hold `this`, so the object must stay where it is while they are set.
Views::Views(const FaultRoute &faults, Graphics &graphics, Resources &resources, Palettes *palettes)
    : faults_(faults), graphics_(graphics), resources_(resources), palettes_(palettes) {
    graphics_.loadCel = [this](int view, int loop, int cel) { return ExpandCel(view, loop, cel); };
    if (palettes_ != nullptr)
        palettes_->viewPalette = [this](int view) -> std::span<uint8_t> {
            std::span<uint8_t> v = Load(view);
            const uint32_t at = ByteReader(v).U16At(8);  // 0 as well when the view is missing
            if (at == 0 || at >= v.size()) return {};
            // The span runs to the end of the view, as the palette's own length is not looked at
            // here.
            return v.subspan(at);
        };
}

Views::~Views() {
    // Takes the callbacks out again, so the graphics and palettes objects must still exist when
    // this one is destroyed.
    graphics_.loadCel = nullptr;
    if (palettes_ != nullptr) palettes_->viewPalette = nullptr;
}

// Reports the cel to the optional hook before the panic. Callers go straight on to use the value
// they have just checked, so they depend on Panic not returning.
void Views::Fault(int message, const CelSource &c) const {
    if (celFault) celFault(message, c.view, c.loop, c.cel);
    faults_.Panic(kPanicCel, static_cast<uint32_t>(message));
}

std::span<uint8_t> Views::Load(int view) const { return resources_.Load(kViewResType, static_cast<uint16_t>(view)); }

// ----- navigation -----

int Views::NumLoops(std::span<const uint8_t> v) { return v.size() < 14 ? 0 : v[2]; }

// Finds the loop that really holds the cels, or -1 when the view has no loops or a record does not
// fit. If loop 3 links to loop 1 with a mirror byte of 1, asking for 3 gives 1 with `mirrored`
// set. Byte 12 of the view is the size of one loop record.
int Views::ResolveLoop(std::span<const uint8_t> v, int loop, bool &mirrored) const {
    mirrored = false;
    const int count = NumLoops(v);
    if (count == 0) return -1;
    const uint32_t first = ByteReader(v).U16At(0) + 2u, size = v[12];
    auto record = [&](int l) -> std::optional<uint32_t> {
        const uint32_t at = first + static_cast<uint32_t>(l) * size;
        // Sixteen bytes cover all that is read from a loop record, up to the cel offset at 12, so
        // callers need not check again after a result of 0 or more.
        if (at + 16 > v.size()) return std::nullopt;
        return at;
    };
    // Numbers out of range go to the nearest loop: -1 asks for the first and a number too high for
    // the last.
    loop = std::clamp(loop, 0, count - 1);
    // A link names another loop; links are followed at most once per loop,
    // so a cycle or a link past the last loop stops where it is.
    for (int hops = 0; hops < count; ++hops) {
        const std::optional<uint32_t> at = record(loop);
        if (!at) return -1;
        const int link = v[*at];
        if (link == 0xFF || link >= count || link == loop) break;
        // The flag is set and not toggled, so two mirrored links in a row still give a mirrored
        // loop.
        if (v[*at + 1] == 1) mirrored = true;
        loop = link;
    }
    // The last hop may have landed on a loop whose record has not been checked yet.
    return record(loop) ? loop : -1;
}

int Views::NumCels(std::span<const uint8_t> v, int loop) const {
    bool mirrored = false;
    const int l = ResolveLoop(v, loop, mirrored);
    if (l < 0) return 0;
    return v[ByteReader(v).U16At(0) + 2u + static_cast<uint32_t>(l) * v[12] + 2];
}

// Gives nothing for a view without usable loops or a loop without cels, but a cel record that runs
// past the resource is a fault.
std::optional<CelSource> Views::GetCel(std::span<const uint8_t> v, int loop, int cel, int viewNumber) {
    bool mirrored = false;
    const int l = ResolveLoop(v, loop, mirrored);
    if (l < 0) return std::nullopt;
    ByteReader r(v);
    const uint32_t lr = r.U16At(0) + 2u + static_cast<uint32_t>(l) * v[12];
    const int cels = v[lr + 2];
    if (cels == 0) return std::nullopt;
    cel = std::clamp(cel, 0, cels - 1);
    CelSource c;
    c.body = v;
    c.view = viewNumber;
    // Faults name the loop as it was asked for, before clamping and links, but the cel after
    // clamping.
    c.loop = loop;
    c.cel = cel;
    c.mirrored = mirrored;
    // Byte 13 of the view is the size of one cel record. With the loop's cels at 200 and a size of
    // 36, cel 2 lies at 272.
    c.record = r.U16At(lr + 12) + static_cast<uint32_t>(cel) * v[13];
    if (c.record + 32 > v.size()) Fault(kMsgCelLine, c);
    ReadCelRecord(r, c.record, c);
    c.colour = r.U16At(c.record + 28);
    return c;
}

std::optional<CelSource> Views::GetCel(int view, int loop, int cel) {
    std::span<uint8_t> v = Load(view);
    if (v.empty()) return std::nullopt;
    return GetCel(v, loop, cel, view);
}

// Builds the same kind of source from a cel inside a picture. The caller gives the record offset
// and the mirroring, as there are no loops to resolve, and an offset of 0 is a fault.
std::optional<CelSource> Views::GetPicCel(std::span<const uint8_t> p, uint32_t record, bool mirrored) {
    CelSource c;
    c.body = p;
    c.record = record;
    c.mirrored = mirrored;
    if (record == 0 || record + 32 > p.size()) Fault(kMsgCelLine, c);
    ByteReader r(p);
    ReadCelRecord(r, record, c);
    // Replaces the skip colour read from the record; skip runs are then filled with 255, which the
    // pixel rules leave undrawn.
    c.skip = 255;
    // The picture stores its two streams back to back: the colours begin
    // where the control stream (of the size at 16) ends.
    c.colour = static_cast<uint16_t>(c.control + r.U16At(record + 16));
    return c;
}

// ----- queries -----

int Views::GetNumLoops(int view) { return NumLoops(Load(view)); }
int Views::GetNumCels(int view, int loop) { return NumCels(Load(view), loop); }

int Views::GetCelWide(int view, int loop, int cel) {
    const auto c = GetCel(view, loop, cel);
    return c ? c->width : 0;
}
int Views::GetCelHigh(int view, int loop, int cel) {
    const auto c = GetCel(view, loop, cel);
    return c ? c->height : 0;
}

Rect Views::GetCelRect(int view, int loop, int cel, int x, int y, int z) {
    const auto c = GetCel(view, loop, cel);
    if (!c) return {};
    int yOff = c->yOffset;
    if (yOff < 0) yOff += 255;  // kept as the stored records expect it
    Rect r;
    // The cel is centred on x and stands on y. With no offsets and z 0, a 21 by 30 cel at x 100, y
    // 150 spans columns 90 to 111 and rows 121 to 151, right and bottom excluded. Mirroring turns
    // the horizontal offset round.
    r.left = W16(x - c->width / 2 + (c->mirrored ? -c->xOffset : c->xOffset));
    r.right = W16(r.left + c->width);
    r.bottom = W16(y - z + 1 + yOff);
    r.top = W16(r.bottom - c->height);
    return r;
}

// Answers 0 for a missing cel and for any position outside it, the same as for a drawn pixel.
int Views::RIsItSkip(int view, int loop, int cel, int row, int column) {
    const auto c = GetCel(view, loop, cel);
    if (!c || c->width <= 0 || c->width > kMaxCelWidth || row < 0 || row >= c->height || column < 0 ||
        column >= c->width)
        return 0;
    // The line is decoded unmirrored and the column is flipped instead: in a mirrored cel 10 wide,
    // column 2 reads pixel 7.
    CelSource plain = *c;
    plain.mirrored = false;
    uint32_t ctl = c->control, col = c->colour;
    for (int y = 0; y < row; ++y) EatLine(plain, ctl, col, c->width);
    DecodeLine(plain, ctl, col, c->width, line_);
    const int x = c->mirrored ? c->width - 1 - column : column;
    return line_[x] == c->skip ? 1 : 0;
}

// Writes into the loaded resource itself, so later lookups of the cel see the new values. Numbers
// are clamped and links followed as in GetCel, so a linked loop changes the record it shares. The
// streams are left alone.
void Views::SetNewDim(int view, int loop, int cel, int width, int height, int xOffset, int yOffset) {
    std::span<uint8_t> v = Load(view);
    const auto c = GetCel(view, loop, cel);
    if (!c) return;
    WriteU16(&v[c->record], static_cast<uint16_t>(width));
    WriteU16(&v[c->record + 2], static_cast<uint16_t>(height));
    WriteU16(&v[c->record + 4], static_cast<uint16_t>(xOffset));
    WriteU16(&v[c->record + 6], static_cast<uint16_t>(yOffset));
}

void Views::AssertViewPalette(int view, bool force) {
    if (palettes_ == nullptr || !palettes_->viewPalette) return;
    std::span<uint8_t> p = palettes_->viewPalette(view);
    if (!p.empty()) palettes_->AssertViewPalette(p, force);
}

// Unpacks a cel into one byte per pixel, row after row, with mirroring already applied. A cel
// without pixels still returns its sizes and offsets.
std::optional<CelImage> Views::ExpandCel(int view, int loop, int cel) {
    const auto c = GetCel(view, loop, cel);
    if (!c) return std::nullopt;
    CelImage img;
    img.width = c->width;
    img.height = c->height;
    img.xOffset = c->xOffset;
    img.yOffset = c->yOffset;
    img.skip = c->skip;
    img.compressed = c->compression != 0;
    // Must come before the first DecodeLine, which writes a full row of this width into line_.
    if (c->width > kMaxCelWidth) Fault(kMsgCelTooWide, *c);
    img.pixels.resize(static_cast<size_t>(c->width) * std::max(c->height, 0));
    if (img.pixels.empty()) return img;
    uint32_t ctl = c->control, col = c->colour;
    for (int y = 0; y < c->height; ++y) {
        DecodeLine(*c, ctl, col, c->width, line_);
        std::memcpy(img.pixels.data() + static_cast<size_t>(y) * c->width, line_, static_cast<size_t>(c->width));
    }
    return img;
}

// ----- line decoding -----

void Views::DecodeLine(const CelSource &c, uint32_t &ctl, uint32_t &col, int width, uint8_t *line) const {
    // Codes up to 0x7F copy that many colours, 0x80 to 0xBF repeat one colour, and 0xC0 up give
    // skip pixels, with the count in the low six bits. For a width of 10, the codes 03 85 C2 give
    // three single colours, five of one colour and two skipped, using four colour bytes.
    const uint8_t *b = c.body.data();
    const uint32_t size = static_cast<uint32_t>(c.body.size());
    const int message = c.mirrored ? kMsgCelMirroredLine : kMsgCelLine;
    int x = 0;
    while (x < width) {
        if (ctl >= size) Fault(message, c);
        const uint8_t code = b[ctl++];
        const int n = (code & 0x80) == 0 ? code : code & 0x3F;
        // A run may not cross into the next line, so each line starts on a fresh code and the
        // cursors can be handed on from row to row.
        if (x + n > width) Fault(message, c);
        // Mirrored lines fill the buffer from its right end.
        uint8_t *out = c.mirrored ? line + width - x - n : line + x;
        if ((code & 0x80) == 0) {
            if (col + static_cast<uint32_t>(n) > size) Fault(message, c);
            // Only single colours need reversing, as a run of one value reads the same both ways.
            // In a line of 10, a first run of 3 lands in bytes 9, 8 and 7.
            if (c.mirrored)
                for (int i = 0; i < n; ++i) out[n - 1 - i] = b[col + i];
            else
                std::memcpy(out, b + col, static_cast<size_t>(n));
            col += static_cast<uint32_t>(n);
        } else if ((code & 0x40) == 0) {
            if (col >= size) Fault(message, c);
            std::memset(out, b[col++], static_cast<size_t>(n));
        } else {
            std::memset(out, c.skip, static_cast<size_t>(n));
        }
        x += n;
    }
}

void Views::EatLine(const CelSource &c, uint32_t &ctl, uint32_t &col, int width) const {
    // Walks the codes as DecodeLine does but only moves the cursors; the counts must be read the
    // same way in both or the following rows would go wrong.
    const uint8_t *b = c.body.data();
    const uint32_t size = static_cast<uint32_t>(c.body.size());
    int x = 0;
    while (x < width) {
        if (ctl >= size) Fault(kMsgCelSkippedLine, c);
        const uint8_t code = b[ctl++];
        const int n = (code & 0x80) == 0 ? code : code & 0x3F;
        if (x + n > width) Fault(kMsgCelSkippedLine, c);
        if ((code & 0x80) == 0)
            col += static_cast<uint32_t>(n);
        else if ((code & 0x40) == 0)
            col += 1;
        x += n;
    }
    // One check at the end is enough for the colours, since none are read on the way.
    if (col > size) Fault(kMsgCelSkippedLine, c);
}

// ----- drawing -----

bool Views::ClipRect(Rect &clip) const {
    // Moves the port's rectangle into screen coordinates and returns false when nothing is left.
    // Rows off the screen stop the interpreter, while columns are simply cut.
    PortRef p = graphics_.Current();
    clip = p.rect();
    const Point o = p.origin();
    ROffsetRect(clip, o.h, o.v);
    if (clip.top < 0 || clip.bottom > video::kHeight) faults_.Panic(kPanicPortRows);
    // Columns are bounded by the screen too, whatever the port says.
    clip.left = std::max<int16_t>(clip.left, 0);
    clip.right = std::min<int16_t>(clip.right, kWidth);
    return !REmptyRect(clip);
}

Rect Views::DrawCel(int view, int loop, int cel, Point at, int priority) {
    AssertViewPalette(view, false);
    const auto c = GetCel(view, loop, cel);
    return c ? DrawCelSource(*c, at, priority) : Rect{};
}

Rect Views::ScaleDrawCel(int view, int loop, int cel, Point at, int priority, int scaleX, int scaleY) {
    AssertViewPalette(view, false);
    const auto c = GetCel(view, loop, cel);
    return c ? ScaleDrawSource(*c, at, priority, scaleX, scaleY) : Rect{};
}

// Draws at full size, takes `at` in port coordinates and returns the part drawn in the same
// coordinates, or an empty rectangle.
Rect Views::DrawCelSource(const CelSource &c, Point at, int priority) {
    if (c.width > kMaxCelWidth) Fault(kMsgCelTooWide, c);
    uint8_t *visual = graphics_.visualMap();
    uint8_t *control = graphics_.controlMap();
    Rect clip;
    if (visual == nullptr || c.width <= 0 || c.height <= 0 || !ClipRect(clip)) return {};
    const Point o = graphics_.Current().origin();
    int x = at.h + o.h, y = at.v + o.v;
    int skipLeft = 0, w = c.width;
    // With the clip starting at 10, a cel 20 wide at x 4 skips 6 pixels and draws 14 from column
    // 10.
    if (x < clip.left) {
        skipLeft = clip.left - x;
        w -= skipLeft;
        x = clip.left;
    }
    w = std::min(w, clip.right - x);
    if (w <= 0) return {};
    const PixelRule rule(priority, palettes_);
    uint32_t ctl = c.control, col = c.colour;
    const int top = y;
    for (int row = 0; row < c.height && y < clip.bottom; ++row, ++y) {
        if (y < clip.top) {
            // A row above the clip still has to be eaten, or the cursors would stand at the wrong
            // line for the first visible one.
            EatLine(c, ctl, col, c.width);
            continue;
        }
        DecodeLine(c, ctl, col, c.width, line_);
        const size_t base = static_cast<size_t>(y) * kWidth + x;
        uint8_t *v = visual + base;
        uint8_t *m = control + base;
        const uint8_t *src = line_ + skipLeft;
        if (!rule.remaps())
            rule.Row(src, nullptr, w, c.skip, v, m);
        else
            for (int i = 0; i < w; ++i) rule.Put(src[i], c.skip, v + i, m + i);
    }
    // `y` has stopped one past the last row reached, which makes it the bottom edge. A cel wholly
    // above the clip ends with its bottom no lower than its top and so comes back empty.
    Rect drawn{W16(std::max(top, static_cast<int>(clip.top)) - o.v), W16(x - o.h), W16(y - o.v), W16(x + w - o.h)};
    return REmptyRect(drawn) ? Rect{} : drawn;
}

// A scale of 128 is full size: at 64 a width of 25 becomes 12 and an offset of -5 becomes -2.
Views::Scaled Views::VmSize(int width, int height, int xOffset, int yOffset, int scaleX, int scaleY) {
    Scaled s;
    s.xOffset = xOffset * scaleX / 128;  // C++ division rounds toward zero
    s.yOffset = yOffset * scaleY / 128;
    s.width = std::clamp(width * scaleX / 128, 0, kMaxCelWidth);
    s.height = std::clamp(height * scaleY / 128, 0, kMaxCelHeight);
    return s;
}

// Fills `out` with `count` source positions spread from `first` to `last`, in either direction.
void Views::StepTable(int first, int last, int count, int16_t *out) {
    if (count <= 0) return;
    if (count == 1) {
        out[0] = static_cast<int16_t>(first);
        return;
    }
    const int sign = last >= first ? 1 : -1;
    // The step is in 1/65536ths of a source pixel. Dividing by count - 1 makes the last entry
    // reach for `last`, and is why a count of 1 is handled before.
    const int64_t step = (static_cast<int64_t>(std::abs(last - first)) << 16) / (count - 1);
    // The fraction starts at one half for steps below one half, else at the
    // step's own fractional part.
    int64_t acc = step < 0x8000 ? 0x8000 : (step & 0xFFFF);
    const int span = std::abs(last - first);
    for (int i = 0; i < count; ++i, acc += step)
        out[i] = static_cast<int16_t>(first + sign * std::min(static_cast<int>(acc >> 16), span));
}

// Works like DrawCelSource, but picks its source rows and columns from the two step tables.
Rect Views::ScaleDrawSource(const CelSource &c, Point at, int priority, int scaleX, int scaleY) {
    if (c.width > kMaxCelWidth) Fault(kMsgCelTooWide, c);
    const Scaled s = VmSize(c.width, c.height, c.xOffset, c.yOffset, scaleX, scaleY);
    uint8_t *visual = graphics_.visualMap();
    uint8_t *control = graphics_.controlMap();
    Rect clip;
    if (visual == nullptr || s.width <= 0 || s.height <= 0 || c.height <= 0 || !ClipRect(clip)) return {};
    // The column table runs backwards for a mirrored cel, so lines are
    // decoded plain.
    StepTable(c.mirrored ? c.width - 1 : 0, c.mirrored ? 0 : c.width - 1, s.width, deltaXs_);
    StepTable(0, c.height - 1, s.height, deltaYs_);
    CelSource plain = c;
    plain.mirrored = false;
    const Point o = graphics_.Current().origin();
    int x = at.h + o.h, y = at.v + o.v;
    int skipLeft = 0, w = s.width;
    if (x < clip.left) {
        skipLeft = clip.left - x;
        w -= skipLeft;
        x = clip.left;
    }
    w = std::min(w, clip.right - x);
    if (w <= 0) return {};
    const PixelRule rule(priority, palettes_);
    uint32_t ctl = c.control, col = c.colour;
    const int top = y;
    // The source row now held in line_, with -1 for none.
    int decoded = -1;
    for (int out = 0; out < s.height && y < clip.bottom; ++out, ++y) {
        const int want = deltaYs_[out];
        // For wanted rows 0, 0, 3 this decodes row 0, uses it again, then eats rows 1 and 2 and
        // decodes row 3. It relies on the row table not running backwards, as the streams cannot
        // be rewound.
        while (decoded < want) {
            if (decoded + 1 < want)
                EatLine(plain, ctl, col, c.width);
            else
                DecodeLine(plain, ctl, col, c.width, line_);
            ++decoded;
        }
        if (y < clip.top) continue;
        const size_t base = static_cast<size_t>(y) * kWidth + x;
        uint8_t *v = visual + base;
        uint8_t *m = control + base;
        // Clipping on the left skips table entries, which are screen columns, and not source
        // pixels.
        const int16_t *cols = deltaXs_ + skipLeft;
        if (!rule.remaps())
            rule.Row(line_, cols, w, c.skip, v, m);
        else
            for (int i = 0; i < w; ++i) rule.Put(line_[cols[i]], c.skip, v + i, m + i);
    }
    Rect drawn{W16(std::max(top, static_cast<int>(clip.top)) - o.v), W16(x - o.h), W16(y - o.v), W16(x + w - o.h)};
    return REmptyRect(drawn) ? Rect{} : drawn;
}

// Draws a cursor into the visual map only, filling its pixels of `magnifierColour` from `image`,
// which is taken to show `area` enlarged by `factor`.
void Views::DrawMagCursor(const CelImage &image, const CelImage &cursor, int x, int y, int factor, Rect area,
                          uint8_t magnifierColour) {
    uint8_t *visual = graphics_.visualMap();
    Rect clip;
    if (visual == nullptr || !RSectRect(area, kScreenBounds, clip)) return;
    // The hot spot is the point of the cursor that lies on x, y; it is counted from the cursor's
    // bottom centre, less the offsets.
    const int hotX = cursor.width / 2 - cursor.xOffset, hotY = cursor.height - cursor.yOffset - 1;
    const int left = x - hotX, top = y - hotY;
    const int centreX = factor * (x - area.left), centreY = factor * (y - area.top);
    if (cursor.pixels.size() < static_cast<size_t>(std::max(cursor.width, 0)) * std::max(cursor.height, 0)) return;
    for (int j = 0; j < cursor.height; ++j) {
        const int sy = top + j;
        if (sy < clip.top || sy >= clip.bottom) continue;
        for (int i = 0; i < cursor.width; ++i) {
            const int sx = left + i;
            if (sx < clip.left || sx >= clip.right) continue;
            const uint8_t p = cursor.pixels[static_cast<size_t>(j) * cursor.width + i];
            if (p == cursor.skip) continue;
            uint8_t &v = visual[static_cast<size_t>(sy) * kWidth + sx];
            if (p != magnifierColour) {
                v = p;
                continue;
            }
            // One screen pixel moves one image pixel from the centre, which is what enlarges. With
            // factor 2, area left 100 and x 130 the centre is 60, so screen column 128 shows image
            // column 58. Positions outside the image leave the screen as it was.
            const int ix = centreX + (sx - x), iy = centreY + (sy - y);
            if (ix >= 0 && ix < image.width && iy >= 0 && iy < image.height &&
                image.pixels.size() >= static_cast<size_t>(image.width) * image.height)
                v = image.pixels[static_cast<size_t>(iy) * image.width + ix];
        }
    }
}

// ----- kernels -----

uint16_t Views::KNumLoops(ObjectAccess &o, uint16_t object) const {
    return static_cast<uint16_t>(NumLoops(Load(static_cast<int16_t>(o.GetEntry(object, entries.view)))));
}

uint16_t Views::KNumCels(ObjectAccess &o, uint16_t object) const {
    const int view = static_cast<int16_t>(o.GetEntry(object, entries.view));
    const int loop = static_cast<int16_t>(o.GetEntry(object, entries.loop));
    return static_cast<uint16_t>(NumCels(Load(view), loop));
}

uint16_t Views::KCelWide(std::span<const int16_t> a) {
    return a.size() < 3 ? 0 : static_cast<uint16_t>(GetCelWide(a[0], a[1], a[2]));
}
uint16_t Views::KCelHigh(std::span<const int16_t> a) {
    return a.size() < 3 ? 0 : static_cast<uint16_t>(GetCelHigh(a[0], a[1], a[2]));
}

void Views::KDrawCel(std::span<const int16_t> a) {
    if (a.size() < 6) return;
    const Point at{a[4], a[3]};
    // Scaling leaves the view's records as they were.
    const Rect r = a.size() >= 8 && a[6] != 0 ? ScaleDrawCel(a[0], a[1], a[2], at, a[5], a[6], a[7])
                                              : DrawCel(a[0], a[1], a[2], at, a[5]);
    // The maps have been changed by now in any case; `noShowBits` only holds back the copy to the
    // screen.
    if (!noShowBits && !REmptyRect(r)) graphics_.ShowBits(r, kMaskVisual);
}

uint16_t Views::KIsItSkip(std::span<const int16_t> a) {
    return a.size() < 5 ? 0 : static_cast<uint16_t>(RIsItSkip(a[0], a[1], a[2], a[3], a[4]));
}

void Views::KSetNowSeen(ObjectAccess &o, uint16_t object) {
    auto get = [&](int e) { return static_cast<int16_t>(o.GetEntry(object, e)); };
    // A missing view or cel gives an empty rectangle, and that is still written to the object.
    const Rect r = GetCelRect(get(entries.view), get(entries.loop), get(entries.cel), get(entries.x), get(entries.y),
                              get(entries.z));
    o.SetEntry(object, entries.nsTop, static_cast<uint16_t>(r.top));
    o.SetEntry(object, entries.nsTop, static_cast<uint16_t>(r.left), 1);
    o.SetEntry(object, entries.nsBottom, static_cast<uint16_t>(r.bottom));
    o.SetEntry(object, entries.nsBottom, static_cast<uint16_t>(r.right), 1);
}

void Views::KAssertPalette(std::span<const int16_t> a) {
    // Forced here, unlike the calls made before drawing a cel.
    if (!a.empty()) AssertViewPalette(a[0], true);
}

}  // namespace qel::interp
