/*
 * Moves bitmaps between an IFF chunk file and a block holding one byte per pixel, the form in
 * which a cel is read and written here. Load opens a file and walks its chunks: the header sets
 * the size and plane count, a colour map fills the palette, and the body ends the walk by
 * allocating the block and decoding into it row by row. Save writes the reverse, with its total
 * size computed beforehand, so FormSize and Write must agree to the byte. The two plane converters
 * do the bit work for both directions. Width, height and plane count are the shared state: Alloc,
 * the row loops and the size sums rely on them being set first.
 */
#include "convert/lbm.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "art/bufferfile.h"

namespace qel::convert {

namespace {

// Hands over the pending error's text, or null, and leaves the file without an error. The text
// pointer is taken before Clear because the test would fail afterwards.
const char *TakeError(art::File &f) {
    const char *t = f.error.Test() ? f.error.str : nullptr;
    f.error.Clear();
    return t;
}

// Each byte is widened to 32 unsigned bits before the shift, so a first byte of 0x80 or more does
// not run into the sign bit of an int.
uint32_t Be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// For a plane byte: eight bytes, pixel i's byte 1 when bit 7 - i is set.
const std::array<uint64_t, 256> &Spread() {
    // Built once, on the first call, and shared from then on. For b = 0xA0 the bytes in memory
    // order are 1, 0, 1, 0, 0, 0, 0, 0. Filling the word with memcpy keeps that order whatever the
    // machine's byte order is.
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            uint8_t px[8];
            for (int i = 0; i < 8; ++i) px[i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
            std::memcpy(&t[static_cast<size_t>(b)], px, 8);
        }
        return t;
    }();
    return table;
}

}  // namespace

// Works on eight pixels at a time: acc[i] holds pixels 8i to 8i + 7, a byte each, and every plane
// adds one bit to each of those bytes.
void PlanesToPixels(const uint8_t *planeRows, unsigned width, int planes, uint8_t *pixels) {
    const unsigned rb = RowBytes(width);
    const auto &spread = Spread();
    std::vector<uint64_t> acc(rb, 0);
    for (int k = 0; k < planes; ++k) {
        const uint8_t *row = planeRows + size_t{rb} * static_cast<size_t>(k);
        // Each byte of a table entry is 0 or 1, so a shift of up to 7 stays inside its byte;
        // planes must therefore not exceed 8. A pixel set in planes 0 and 2 ends up as 1 + 4 = 5.
        for (unsigned i = 0; i < rb; ++i) acc[i] |= spread[row[i]] << k;
    }
    // Plane rows are padded to 16 pixels, and the padding must not reach the pixel row. For width
    // 20 there are 4 plane bytes: the copies are 8, 8 and 4 pixels long, and the fourth byte is
    // left out because 24 is past the width.
    for (unsigned i = 0; i < rb && 8 * i < width; ++i) {
        uint8_t px[8];
        std::memcpy(px, &acc[i], 8);
        std::memcpy(pixels + 8 * i, px, std::min(8u, width - 8 * i));
    }
}

void PixelsToPlanes(const uint8_t *pixels, unsigned width, int planes, uint8_t *planeRows) {
    const unsigned rb = RowBytes(width);
    for (unsigned i = 0; i < rb; ++i) {
        // Zeroed for every group, so the padding bits after the last pixel are written as 0.
        uint8_t px[8] = {};
        if (8 * i < width) std::memcpy(px, pixels + 8 * i, std::min(8u, width - 8 * i));
        uint64_t v;
        std::memcpy(&v, px, 8);
        for (int k = 0; k < planes; ++k) {
            // Bit 0 of byte j lands on bit 7 - j of the top byte.
            const uint64_t bits = (v >> k) & 0x0101010101010101ull;
            uint8_t lane[8];
            std::memcpy(lane, &bits, 8);
            uint8_t b = 0;
            for (int j = 0; j < 8; ++j) b = static_cast<uint8_t>(b | (lane[j] << (7 - j)));
            // Plane k's bytes start rb * k into the buffer, the same layout PlanesToPixels reads;
            // planeRows must hold rb * planes bytes.
            planeRows[size_t{rb} * static_cast<size_t>(k) + i] = b;
        }
    }
}

// An image with a zero side gets no block, which is how a default Lbm waits for Load or an
// assignment. The page size starts out equal to the image size.
Lbm::Lbm(unsigned w, unsigned h, int planes)
    : width(static_cast<uint16_t>(w)),
      height(static_cast<uint16_t>(h)),
      nPlanes(static_cast<uint8_t>(planes)),
      pageWidth(static_cast<int16_t>(w)),
      pageHeight(static_cast<int16_t>(h)) {
    if (w && h) Alloc("Lbm::Constructor");
}

Lbm::Lbm(const Lbm &other) : art::Cel(other) { *this = other; }

// Takes a non-const cel because the assignment it uses calls ExpandToRead, Buffer and MPalette on
// the source.
Lbm::Lbm(art::Cel &other) { *this = other; }

Lbm &Lbm::operator=(const Lbm &other) {
    // Needed because Alloc frees the block before the pixels are copied; assigning an image to
    // itself would lose them.
    if (&other == this) return *this;
    width = other.width;
    height = other.height;
    x = other.x;
    y = other.y;
    nPlanes = other.nPlanes;
    masking = other.masking;
    compression = other.compression;
    pad = other.pad;
    transparentColor = other.transparentColor;
    xAspect = other.xAspect;
    yAspect = other.yAspect;
    pageWidth = other.pageWidth;
    pageHeight = other.pageHeight;
    palette = other.palette;
    Alloc("Lbm::assign");
    if (other.block.HasMem() && block.HasMem()) art::CopyLines(block, other.block);
    return *this;
}

// Builds the image from any kind of cel through its virtual methods. Position, masking and
// compression have no source here and are reset to 0.
Lbm &Lbm::operator=(art::Cel &other) {
    if (&other == this) return *this;
    unsigned w = 0, h = 0;
    other.GetDim(w, h);
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    transparentColor = other.GetSkip();
    const art::ColorTag tag = other.GetColorTag();
    pageWidth = static_cast<int16_t>(tag.screenXdim);
    pageHeight = static_cast<int16_t>(tag.screenYdim);
    xAspect = static_cast<uint8_t>(tag.pixAspectX);
    yAspect = static_cast<uint8_t>(tag.pixAspectY);
    x = y = 0;
    masking = compression = pad = 0;
    Alloc("Lbm::assign");
    // The source's pixels must be unpacked before Buffer is asked for them.
    other.ExpandToRead();
    bool small = true;
    if (const art::BlkBase *b = other.Buffer(); b && block.HasMem()) {
        art::CopyLines(block, *b);
        art::LineTable rows(block, false);
        for (int r = 0; r < height && small; ++r)
            small = std::all_of(rows[r], rows[r] + width, [](uint8_t p) { return p < 16; });
    }
    // Four planes for a 16-colour cel, unless a pixel needs more bits.
    nPlanes = tag.numColors == 16 && small ? 4 : 8;
    // A source without a palette list leaves the present palette as it is.
    if (const art::MultPal *m = other.MPalette()) palette = *m;
    return *this;
}

// Replaces the block with one for the current width and height, so both must be set before the
// call. The old pixels are gone afterwards.
void Lbm::Alloc(const char *failure) {
    // mel_ was made from the block, so it is released before the block is freed.
    mel_.reset();
    block.Free();
    if (width == 0 || height == 0) return;
    // Fewer lines than asked for means the allocation fell short, and the tool ends; callers need
    // no check of their own.
    if (block.Init(width, height, 1) < height) art::Fatal(failure, 1);
}

art::ColorTag Lbm::GetColorTag() const {
    art::ColorTag t;
    t.screenXdim = static_cast<uint16_t>(pageWidth);
    t.screenYdim = static_cast<uint16_t>(pageHeight);
    t.pixAspectX = xAspect;
    t.pixAspectY = yAspect;
    // 4 planes give 16 colours and 8 give 256. The limit of 15 keeps the result within 16 bits for
    // any plane count.
    t.numColors = static_cast<uint16_t>(1u << std::min<unsigned>(nPlanes, 15));
    palette.GetSysPalName(t.stdpalette);
    return t;
}

// Returns null for a row outside the image or when there is no block. Each call replaces mel_,
// through which the address was obtained, so do not keep one row's pointer across a call for
// another row.
uint8_t *Lbm::operator[](int row) {
    if (!block.HasMem() || row < 0 || row >= height) return nullptr;
    mel_ = block.MakeMelB();
    mel_->Set(row);
    return mel_->Addr();
}

const char *Lbm::Load(const char *name) {
    art::File f;
    if (f.Open(name)) {
        f.error.Clear();
        return kLbmNotFound;
    }
    const char *t = LoadOpenedFile(f);
    f.Close();
    const char *e = TakeError(f);
    // A complaint about the contents takes precedence over an error left from closing.
    return t ? t : e;
}

// Stores the fields first and judges them afterwards, so a refused header still leaves its values
// in the object, with no block. The caller must make sure that 20 bytes are readable when size
// says so.
const char *Lbm::ReadBmhd(const uint8_t *p, uint32_t size) {
    if (size < 20) return kLbmShortBmhd;
    width = Be16(p);
    height = Be16(p + 2);
    x = static_cast<int16_t>(Be16(p + 4));
    y = static_cast<int16_t>(Be16(p + 6));
    nPlanes = p[8];
    masking = p[9];
    compression = p[10];
    pad = p[11];
    transparentColor = Be16(p + 12);
    xAspect = p[14];
    yAspect = p[15];
    pageWidth = static_cast<int16_t>(Be16(p + 16));
    pageHeight = static_cast<int16_t>(Be16(p + 18));
    mel_.reset();
    block.Free();
    if (masking == 1) return kLbmStencil;
    if (nPlanes < 1 || nPlanes > 8) return kLbmPlanes;
    if (width == 0 || height == 0) return kLbmBadSize;
    if (compression > 1) return kLbmCompression;
    // Measured on the padded row width in 64 bits. An image of 8192 x 8192 is exactly the limit
    // and passes; at 8193 x 8192 each row counts as 8208 pixels and the image is refused.
    if (uint64_t{RowBytes(width)} * 8 * height > kMaxLbmPixels) return kLbmTooLarge;
    return nullptr;
}

// Decodes one row's planes into a scratch buffer and turns them into pixels, for the whole height.
// When the data runs out, the remaining plane bytes stay 0, the rows are still filled in, and the
// end-of-file text is returned at the end.
const char *Lbm::ReadBody(const uint8_t *p, size_t size) {
    const unsigned rb = RowBytes(width);
    const size_t planeBytes = size_t{rb} * nPlanes;
    const uint64_t raw = uint64_t{planeBytes} * height;
    // ByteRun1 codes at most 128 bytes in two: a body far too short for
    // the image is refused before anything is allocated.
    if (uint64_t{size} * 64 < raw) return art::kReadEof;
    Alloc("Lbm::ReadData");
    std::vector<uint8_t> planes(planeBytes), row(size_t{rb} * 8);
    size_t at = 0;
    bool shortData = false;
    art::LineTable out(block, true);
    for (int r = 0; r < height; ++r) {
        std::fill(planes.begin(), planes.end(), 0);
        if (!shortData) {
            if (compression == 0) {
                // at never passes size, so the difference cannot wrap; a last partial row copies
                // what is left.
                const size_t n = std::min(planeBytes, size - at);
                std::memcpy(planes.data(), p + at, n);
                at += n;
                shortData = n < planeBytes;
            } else {
                for (int k = 0; k < nPlanes && !shortData; ++k) {
                    uint8_t *dst = planes.data() + size_t{rb} * static_cast<size_t>(k);
                    unsigned xb = 0;
                    while (xb < rb) {
                        if (at >= size) {
                            shortData = true;
                            break;
                        }
                        // The control byte is signed: 0x02 copies the next 3 bytes, 0xFD is -3 and
                        // repeats the next byte 4 times, and 0x80 does nothing but move on.
                        const int n = static_cast<int8_t>(p[at++]);
                        if (n >= 0) {
                            const unsigned count = static_cast<unsigned>(n) + 1;
                            // A run may not cross the end of its plane row. This check comes
                            // before the copy because dst + xb + count would otherwise reach into
                            // the next plane or past the buffer.
                            if (xb + count > rb) return kLbmOutOfSync;
                            if (size - at < count) {
                                shortData = true;
                                break;
                            }
                            std::memcpy(dst + xb, p + at, count);
                            at += count;
                            xb += count;
                        } else if (n != -128) {
                            const unsigned count = static_cast<unsigned>(1 - n);
                            if (xb + count > rb) return kLbmOutOfSync;
                            if (at >= size) {
                                shortData = true;
                                break;
                            }
                            std::memset(dst + xb, p[at++], count);
                            xb += count;
                        }
                    }
                }
            }
        }
        PlanesToPixels(planes.data(), width, nPlanes, out[r]);
    }
    return shortData ? art::kReadEof : nullptr;
}

const char *Lbm::LoadOpenedFile(art::File &f) {
    const long length = f.GetEOFPos() - f.Tell();
    // The FORM id, its size and the form type take 12 bytes; anything shorter cannot be told apart
    // from another file.
    if (length < 12) return kNotLbm;
    std::vector<uint8_t> file(static_cast<size_t>(length));
    f.Read(file.data(), file.size());
    if (f.error.Test()) return TakeError(f);
    if (std::memcmp(file.data(), "FORM", 4) != 0) return kNotLbm;
    if (std::memcmp(file.data() + 8, "ILBM", 4) != 0) return kNotOldLbm;
    // The chunks run to the end of the file; the FORM size is not trusted.
    const size_t end = file.size();
    size_t at = 12;
    bool header = false;
    // Eight bytes are a chunk's id and size. at stays at or below end, which the unsigned
    // subtraction depends on.
    while (end - at >= 8) {
        const uint8_t *id = file.data() + at;
        const uint32_t size = Be32(id + 4);
        const size_t data = at + 8;
        const size_t have = std::min<size_t>(size, end - data);
        if (std::memcmp(id, "BMHD", 4) == 0) {
            // ReadBmhd is given the declared size, so a header that claims 20 bytes but is cut off
            // by the end of the file has to stop here.
            if (have < 20 && size >= 20) return art::kReadEof;
            if (const char *t = ReadBmhd(file.data() + data, size)) return t;
            header = true;
        } else if (std::memcmp(id, "CMAP", 4) == 0) {
            // The colour map reader gets the chunk from its size field on, limited to the bytes
            // the file really holds.
            art::MemoryFile m(id + 4, 4 + have);
            palette.Read(m);
            if (const char *t = TakeError(m)) return t;
        } else if (std::memcmp(id, "BODY", 4) == 0) {
            // The body can only be decoded with the header's size, planes and compression. Reading
            // ends with it, so a colour map has to come earlier to be seen.
            if (!header) return kLbmMissingBmhd;
            return ReadBody(file.data() + data, have);
        }
        // Stops when the next chunk would start at or past the end. The sum is made in 64 bits so
        // that a huge size cannot wrap; a size of 5 moves on by 6.
        if (uint64_t{size} + (size & 1) >= end - data) break;
        at = data + size + (size & 1);
    }
    return kLbmMissingInfo;
}

// For 320 x 200 in 8 planes with a palette: 40 bytes of form type and chunk headers, a body of 40
// * 8 * 200 = 64000, and 8 + 768 for the map give 64816. The body needs no pad byte since RowBytes
// is even.
uint32_t Lbm::FormSize() const {
    const uint32_t body = RowBytes(width) * uint32_t{nPlanes} * height;
    uint32_t size = 4 + 8 + 20 + 8 + body;
    if (palette.Count()) {
        const uint32_t map = 3u * (1u << nPlanes);
        size += 8 + map + (map & 1);
    }
    return size;
}

const char *Lbm::Save(const char *name) {
    art::File f;
    if (f.Create(name)) {
        f.error.Clear();
        return kLbmNoCreate;
    }
    f.Write("FORM");
    f.Write68U32(FormSize());
    f.Write("ILBM");
    Write(f);
    f.Close();
    return TakeError(f);
}

void Lbm::Write(art::File &f) {
    f.Write("BMHD");
    f.Write68U32(20);
    f.Write68U16(width);
    f.Write68U16(height);
    f.Write68S16(x);
    f.Write68S16(y);
    f.WriteCh(nPlanes);
    f.WriteCh(masking);
    f.WriteCh(0);  // written uncompressed
    f.WriteCh(pad);
    f.Write68U16(transparentColor);
    f.WriteCh(xAspect);
    f.WriteCh(yAspect);
    f.Write68S16(pageWidth);
    f.Write68S16(pageHeight);
    if (palette.Count()) {
        art::Cmap map(palette.cmap);
        // The map is written with as many colours as the planes can address, the count FormSize
        // assumes. The change is made on a copy, so the image's own palette keeps its count.
        map.entrys = 1 << nPlanes;
        map.Write(f);
    }
    const unsigned rb = RowBytes(width);
    f.Write("BODY");
    f.Write68U32(rb * uint32_t{nPlanes} * height);
    if (!block.HasMem()) return;
    art::LineTable rows(block, false);
    std::vector<uint8_t> planes(size_t{rb} * nPlanes);
    for (int r = 0; r < height; ++r) {
        PixelsToPlanes(rows[r], width, nPlanes, planes.data());
        f.Write(planes.data(), planes.size());
    }
}

}  // namespace qel::convert
