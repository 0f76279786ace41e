/*
 * Reads and writes 256-colour PCX images and turns other cels into them. Loading checks the
 * header, allocates the pixel block, decodes the rows and then looks for the palette; saving
 * writes header, coded rows and palette in that order. Width and height must be set before Alloc,
 * which sizes the block from them and drops the old pixels. Load and Save return null or an error
 * text, and clear the file's error state as they take it.
 */
#include "convert/pcx.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qel::convert {

const uint8_t kHeaderPalette[48] = {0,   0,   0,   31,  31,  31,  67,  67,  67,  99,  99,  99,  135, 135, 135, 171,
                                    171, 171, 203, 203, 203, 251, 251, 251, 27,  27,  71,  39,  43,  95,  51,  59,
                                    123, 63,  79,  147, 87,  111, 183, 119, 155, 219, 171, 199, 255, 0,   107, 251};

namespace {

constexpr int kPcxHeader = 128;
// One marker byte and 256 colours of 3 bytes: 1 + 768 = 769.
constexpr int kPaletteTail = 769;
constexpr uint8_t kPaletteMarker = 12;

const char *TakeError(art::File &f) {
    const char *t = f.error.Test() ? f.error.str : nullptr;
    f.error.Clear();
    return t;
}

uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Codes one row on its own, so no run crosses into the next. A run is at most 63 long because its
// count has six bits. A single value of 0xC0 or more also needs a count byte, or a reader would
// take it for one: 5, 5, 5, 0xC8 becomes C3 05 C1 C8.
void EncodePcxRow(const uint8_t *row, unsigned width, std::vector<uint8_t> &out) {
    unsigned x = 0;
    while (x < width) {
        const uint8_t v = row[x];
        unsigned n = 1;
        while (n < 63 && x + n < width && row[x + n] == v) ++n;
        if (n > 1 || v >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
        out.push_back(v);
        x += n;
    }
    // An odd row gets one more byte to match the even line length Write puts in the header: width
    // 3 is stored as 4.
    if (width & 1) out.push_back(0);
}

Pcx::Pcx() { palette.Add(art::PaletteB()); }

Pcx::Pcx(unsigned w, unsigned h) : width(static_cast<uint16_t>(w)), height(static_cast<uint16_t>(h)) {
    palette.Add(art::PaletteB());
    if (w && h) Alloc("Pcx::Constructor");
}

Pcx::Pcx(const Pcx &other) : art::Cel(other), width(other.width), height(other.height), palette(other.palette) {
    Alloc("Pcx::Constructor");
    if (other.block.HasMem() && block.HasMem()) art::CopyLines(block, other.block);
}

Pcx::Pcx(art::Cel &other) {
    // The default palette is added first because the assignment replaces it only when the source
    // has a palette of its own.
    palette.Add(art::PaletteB());
    *this = other;
}

Pcx &Pcx::operator=(const Pcx &other) {
    if (&other == this) return *this;
    width = other.width;
    height = other.height;
    palette = other.palette;
    Alloc("Pcx::assign");
    if (other.block.HasMem() && block.HasMem()) art::CopyLines(block, other.block);
    return *this;
}

Pcx &Pcx::operator=(art::Cel &other) {
    if (&other == this) return *this;
    unsigned w = 0, h = 0;
    other.GetDim(w, h);
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    Alloc("Pcx::assign");
    // The source must hold expanded pixels before its buffer is asked for, or there might be no
    // lines to copy.
    other.ExpandToRead();
    if (const art::BlkBase *b = other.Buffer(); b && block.HasMem()) art::CopyLines(block, *b);
    if (const art::MultPal *m = other.MPalette()) palette = *m;
    return *this;
}

void Pcx::Alloc(const char *failure) {
    // The row accessor was made from the block, so it goes before the block is freed. With a zero
    // width or height the block stays without memory, which the other methods test with HasMem.
    mel_.reset();
    block.Free();
    if (width == 0 || height == 0) return;
    if (block.Init(width, height, 1) < height) art::Fatal(failure, 1);
}

art::ColorTag Pcx::GetColorTag() const {
    art::ColorTag t;
    t.screenXdim = width;
    t.screenYdim = height;
    t.numColors = 256;
    palette.GetSysPalName(t.stdpalette);
    return t;
}

uint8_t *Pcx::operator[](int y) {
    if (!block.HasMem() || y < 0 || y >= height) return nullptr;
    // Each call replaces the accessor behind the last pointer, so use a row before asking for
    // another. Rows outside the image give null.
    mel_ = block.MakeMelB();
    mel_->Set(y);
    return mel_->Addr();
}

const char *Pcx::Load(const char *name) {
    art::File f;
    if (f.Open(name)) {
        f.error.Clear();
        return kPcxNotFound;
    }
    const char *t = LoadOpenedFile(f);
    f.Close();
    // The error is taken even when t is set, which clears it; the decoder's text, being the
    // earlier one, is preferred.
    const char *e = TakeError(f);
    return t ? t : e;
}

const char *Pcx::LoadOpenedFile(art::File &f) {
    const long size = f.GetEOFPos() - f.Tell();
    if (size < kPcxHeader) return kNotPcx;
    uint8_t h[kPcxHeader];
    f.Read(h, sizeof h);
    if (f.error.Test()) return TakeError(f);
    // A wrong first byte or coding byte means the file is no PCX at all; a wrong version, depth or
    // plane count below means a PCX of a kind not read here.
    if (h[0] != 10 || h[2] != 1) return kNotPcx;
    if (h[1] != 5 || h[3] != 8 || h[65] != 1) return kPcxUnsupported;
    const int xmin = U16(h + 4), ymin = U16(h + 6), xmax = U16(h + 8), ymax = U16(h + 10);
    const unsigned bpl = U16(h + 66);
    if (xmax < xmin || ymax < ymin) return kPcxBadSize;
    // The bounds are inclusive: 0 to 319 is a width of 320.
    const unsigned w = static_cast<unsigned>(xmax - xmin + 1), hgt = static_cast<unsigned>(ymax - ymin + 1);
    if (bpl < w) return kPcxBadSize;
    const uint64_t coded = uint64_t{bpl} * hgt;
    if (coded > kMaxImagePixels) return kPcxTooLarge;
    // Two bytes code at most 63 pixels: a file too short for the rows is
    // refused before anything is allocated for them.
    const size_t rest = static_cast<size_t>(size - kPcxHeader);
    if (uint64_t{rest} * 32 < coded) return art::kReadEof;
    std::vector<uint8_t> data(rest);
    f.Read(data.data(), rest);
    if (f.error.Test()) return TakeError(f);

    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(hgt);
    Alloc("Pcx::assign");
    std::vector<uint8_t> row(bpl);
    size_t pos = 0;
    // The rest of a run outlives its row, since some files let runs cross row ends. With 4 bytes
    // per line, C6 07 fills the first row with 7 and leaves carry at 2 for the start of the next.
    unsigned carry = 0;
    uint8_t value = 0;
    bool shortData = false;
    {
        art::LineTable out(block, true);
        for (unsigned y = 0; y < hgt; ++y) {
            unsigned x = 0;
            while (x < bpl) {
                if (carry) {
                    const unsigned n = std::min(carry, bpl - x);
                    std::memset(row.data() + x, value, n);
                    x += n;
                    carry -= n;
                    continue;
                }
                if (pos >= rest) break;
                const uint8_t b = data[pos++];
                if (b < 0xC0) {
                    row[x++] = b;
                    continue;
                }
                if (pos >= rest) break;
                // A count byte of 0xC0 gives a run of 0: its value byte is read and nothing is
                // stored.
                carry = b & 0x3F;
                value = data[pos++];
            }
            if (x < bpl) {
                // The data ended inside the rows: the rest of the image is 0.
                std::memset(row.data() + x, 0, bpl - x);
                shortData = true;
            }
            // Lines may be longer than the image is wide; bytes from w on are decoded to keep the
            // position right and then dropped.
            std::memcpy(out[static_cast<int>(y)], row.data(), w);
        }
    }
    if (shortData) return art::kReadEof;

    // The palette: at end - 769 behind the rows, else right after them.
    size_t at = 0;
    // The tail counts only if it starts at or after the last byte used by the rows, so pixel data
    // is not taken for colours. With rest 2000 and pos 1000 the marker is looked for at 1231 and
    // the colours start at 1232. If neither place has a marker, the palette stays as it was and
    // loading still succeeds.
    if (rest >= kPaletteTail && rest - kPaletteTail >= pos && data[rest - kPaletteTail] == kPaletteMarker)
        at = rest - kPaletteTail + 1;
    else if (pos < rest && data[pos] == kPaletteMarker && rest - pos - 1 >= 768)
        at = pos + 1;
    if (at) {
        art::Cmap &c = palette.cmap;
        for (int i = 0; i < 256; ++i) {
            const uint8_t *p = data.data() + at + 3 * static_cast<size_t>(i);
            c[i] = art::Rgb24(p[0], p[1], p[2]);
            c.Flag(i) = art::PalUser;
        }
        c.entrys = 256;
        c.CorrectFlags();
        palette.count = 1;
    }
    return nullptr;
}

const char *Pcx::Save(const char *name) {
    art::File f;
    if (f.Create(name)) {
        f.error.Clear();
        return kPcxNoCreate;
    }
    Write(f);
    f.Close();
    return TakeError(f);
}

void Pcx::Write(art::File &f) {
    const unsigned bpl = (width + 1u) & ~1u;
    uint8_t h[kPcxHeader] = {};
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    auto put = [&](int at, unsigned v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // The header stores the last column and row, not the size; the first ones stay 0 from the
    // cleared array. An empty image stores 0 rather than wrapping to 65535.
    put(8, width ? width - 1u : 0u);
    put(10, height ? height - 1u : 0u);
    put(12, 320);
    put(14, 200);
    std::memcpy(h + 16, kHeaderPalette, sizeof kHeaderPalette);
    h[65] = 1;
    put(66, bpl);
    f.Write(h, sizeof h);
    std::vector<uint8_t> out;
    // An image without pixels is still written, as a header followed directly by the palette.
    if (block.HasMem()) {
        art::LineTable rows(block, false);
        // The worst row has only single values of 0xC0 and up, each taking two bytes.
        out.reserve(size_t{bpl} * 2);
        for (int y = 0; y < height; ++y) {
            out.clear();
            EncodePcxRow(rows[y], width, out);
            f.Write(out.data(), out.size());
        }
    }
    uint8_t pal[769] = {kPaletteMarker};
    if (const art::Palette *p = palette.Get(0))
        for (int i = 0; i < 256; ++i) {
            // Entries without a flag are written as black, as is the whole table when there is no
            // palette, so the tail is always 769 bytes.
            if (!p->Flag(i)) continue;
            const art::Rgb24 &c = (*p)[i];
            pal[1 + 3 * i] = c.Red();
            pal[2 + 3 * i] = c.Green();
            pal[3 + 3 * i] = c.Blue();
        }
    f.Write(pal, sizeof pal);
}

}  // namespace qel::convert
