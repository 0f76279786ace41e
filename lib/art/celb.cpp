/*
 * Stores a cel as raw pixel lines in memblk, as one of several compressed forms in compressData,
 * or as both, and converts between them. compressType names the coding, controlSize marks where a
 * two-stream form divides, and the optional tables hold one entry per row or column. Compress
 * codes the pixels and hands the result to Take; Expand and ExpandToRead go back through Decode.
 * Reading depends on order: the header comes first because its sizes and type steer every later
 * read. Cropping and trimming work on pixels and shift the hot spot along with the picture.
 */
#include "art/celb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "art/body.h"

namespace qel::art {

namespace {

// Compressed data larger than this from a stream whose length is unknown
// (an LZW body) are refused as corrupt.
constexpr uint64_t kMaxUnknownLength = uint64_t{1} << 26;

// True when n more bytes can be read from f; records the short read
// otherwise.
bool Readable(File &f, uint64_t n) {
    // Callers ask this before they size a buffer, so a huge length in a damaged header fails here
    // instead of being allocated. At position 100 in a 140-byte file, a request for 50 gives 150 >
    // 140 and sets kReadEof. The sum is done in 64 bits so that it cannot wrap.
    const long eof = f.GetEOFPos();
    const long at = f.Tell();
    const bool ok = eof > 0 ? at >= 0 && uint64_t(at) + n <= uint64_t(eof) : n <= kMaxUnknownLength;
    if (!ok) f.error.Set(kReadEof);
    return ok;
}

// Longer messages are cut to fit the buffer, terminator included.
[[noreturn]] void FatalF(const char *format, int a, int b = 0, int c = 0) {
    static char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    Fatal(text);
}

}  // namespace

CelBBase::CelBBase() = default;

// The last colour of the range becomes the skip colour: 255 for 256 colours, 15 for 16.
CelBBase::CelBBase(unsigned xdim, unsigned ydim, int ncolors) {
    colortag.numColors = static_cast<uint16_t>(ncolors);
    skipColor = static_cast<uint8_t>(ncolors - 1);
    xDim = static_cast<uint16_t>(xdim);
    yDim = static_cast<uint16_t>(ydim);
    Alloc("CelBBase constructor");
}

// A null tag keeps the default colour tag, and the skip colour then follows from that tag's count.
CelBBase::CelBBase(unsigned xdim, unsigned ydim, const ColorTag *tag) {
    if (tag) colortag = *tag;
    skipColor = static_cast<uint8_t>(colortag.numColors - 1);
    xDim = static_cast<uint16_t>(xdim);
    yDim = static_cast<uint16_t>(ydim);
    Alloc("CelBBase constructor");
}

CelBBase::CelBBase(const MultPalBShare &share) : standAlone(0), mpaletteShr(share) {}

CelBBase::CelBBase(const CelBBase &other) : Cel() { *this = other; }

// FreeBuffers resets the compression fields, so it must come before they are copied. Pixels,
// compressed data, remap table and tables are all carried over, whichever of them other holds.
CelBBase &CelBBase::operator=(const CelBBase &other) {
    if (this == &other) return *this;
    FreeBuffers();
    colortag = other.colortag;
    xDim = other.xDim;
    yDim = other.yDim;
    xOrg = other.xOrg;
    yOrg = other.yOrg;
    skipColor = other.skipColor;
    compressType = other.compressType;
    compRemapCount = other.compRemapCount;
    compressSize = other.compressSize;
    controlSize = other.controlSize;
    standAlone = other.standAlone;
    if (other.standAlone)
        mpaletteShr = *other.mpaletteShr;  // a private copy
    else
        mpaletteShr = other.mpaletteShr;
    compressed = other.compressed;
    compressData = other.compressData;
    compRemapLut = other.compRemapLut;
    hasTables = other.hasTables;
    controlTable = other.controlTable;
    dataTable = other.dataTable;
    if (other.memblk && other.memblk->HasMem()) memblk = std::make_unique<EmsFarBlk>(*other.memblk);
    return *this;
}

// The origin is left alone on purpose of use: CelB then copies the origin and CelC the hot spot.
// The source must be another object, since this cel's buffers go first. A source without a palette
// leaves the present palette in place.
void CelBBase::TakeFrom(Cel &source) {
    FreeBuffers();
    colortag = source.GetColorTag();
    unsigned w = 0, h = 0;
    source.GetDim(w, h);
    xDim = static_cast<uint16_t>(w);
    yDim = static_cast<uint16_t>(h);
    skipColor = source.GetSkip();
    compressType = kRaw;
    compRemapCount = 0;
    compressSize = controlSize = 0;
    if (const MultPal *m = source.MPalette()) mpaletteShr = *m;
    standAlone = 1;
    source.ExpandToRead();
    if (const BlkBase *b = source.Buffer()) memblk = std::make_unique<EmsFarBlk>(*b);
}

void CelBBase::Alloc(const char *failure) {
    memblk = std::make_unique<EmsFarBlk>();
    if (xDim == 0 || yDim == 0) return;
    if (memblk->Init(xDim, yDim, 1) < yDim) Fatal(failure);
}

// Drops both forms and takes a new size with skip colour 255. Origin, colour tag and palette stay,
// and no pixels are filled in here.
void CelBBase::ReInit(unsigned x, unsigned y) {
    FreeBuffers();
    compressType = kRaw;
    xDim = static_cast<uint16_t>(x);
    yDim = static_cast<uint16_t>(y);
    skipColor = 255;
    Alloc("CelBBase ReInit");
}

// Expands first, so asking for a row can end the compressed form. The row accessor is replaced on
// each successful call; finish with one row's pointer before fetching another.
uint8_t *CelBBase::operator[](int y) {
    Expand();
    if (!Buffer() || y < 0 || y >= yDim) return nullptr;
    rowMel_ = memblk->MakeMelB();
    rowMel_->Set(y);
    return rowMel_->Addr();
}

// Clears the remap table as well, which is why Expand sets that table aside around this call.
void CelBBase::FreeCompress() {
    compressed = false;
    compressData.clear();
    compRemapLut.clear();
    compRemapCount = 0;
    hasTables = false;
    controlTable.clear();
    dataTable.clear();
    compressSize = controlSize = 0;
    compressType = kRaw;
}

void CelBBase::FreeBuffers() {
    rowMel_.reset();
    FreeCompress();
    memblk.reset();
}

// A cel of zero size passes without a check; any other must have compressed data to fall back on
// before its pixels go.
void CelBBase::FreeExpand() {
    if (xDim == 0 || yDim == 0) return;
    if (!compressed) Fatal("CelBBase::FreeExpand wanted when no compressed data found");
    rowMel_.reset();
    memblk.reset();
}

// The column form has one entry per column, types with the top bit set have one per row, and the
// rest have no tables. A 320 by 200 cel thus gives 320, 200 or 0.
size_t CelBBase::TableEntries() const {
    if (compressType == kNewRle256Y) return xDim;
    if (compressType & 0x80) return yDim;
    return 0;
}

// Raw pixels count one byte each, so an uncompressed 320 by 200 cel answers 64000 although
// compressSize is 0.
uint32_t CelBBase::SizeDataWrite() const { return compressed ? compressSize : uint32_t{xDim} * uint32_t{yDim}; }

// Installs a compressor's result as the cel's compressed form. Pixels and remap table are not
// touched; Compress releases the pixels itself. compressType has to be set before TableEntries is
// called, because the entry count depends on it. Short tables are padded with zeros, so
// WriteTables puts out the count that ReadTables expects.
void CelBBase::Take(Compressed &&c, uint8_t type) {
    compressData = std::move(c.data);
    compressSize = static_cast<uint32_t>(compressData.size());
    controlSize = c.controlSize;
    compressed = true;
    compressType = type;
    hasTables = c.hasTables;
    controlTable = std::move(c.controlTable);
    dataTable = std::move(c.dataTable);
    if (hasTables) {
        const size_t n = TableEntries();
        controlTable.resize(n, 0);
        dataTable.resize(n, 0);
    }
}

// Returns the compressed size and leaves the cel without pixels when it codes anew. Methods 1 and
// -1 accept a cel already in a suitable form and return at once. Method -1 has no case in the
// switch, so for a cel of non-zero size it works only when a row or column form is already there;
// otherwise the program stops.
uint32_t CelBBase::Compress(int method) {
    if (compressed) {
        const uint8_t t = compressType;
        if (method == 1 && (t == kRle16 || t == kRle256 || t == kSplit256 || t == kRleMac256)) return compressSize;
        if (method == -1 && (t == kNewRle256 || t == kNewRle256Y || (t & 0x80))) return compressSize;
    }
    if (xDim == 0 || yDim == 0) return compressSize;  // nothing to compress
    // Data in another form are decoded first, so changing the method goes through pixels.
    Expand();
    if (!Buffer()) Fatal("CelBBase::Compress - No expanded data to compress!");
    const std::vector<uint8_t> remap = compRemapLut;
    Compressed c;
    uint8_t type = 0;
    {
        // The line table lives only in this scope, so it is gone before memblk is released below.
        LineTable rows(*memblk, false);
        switch (method) {
            case 1:
                // Method 1 follows the colour count: 16 gives RLE16, 256 gives RLE256 divided into
                // two streams, and any other count stops the program.
                if (colortag.numColors == 16) {
                    c.data = CompressRle16(rows);
                    type = kRle16;
                } else if (colortag.numColors == 256) {
                    const std::vector<uint8_t> single = CompressRle256(rows, skipColor);
                    c = Split256(single.data(), single.size(), xDim, false);
                    type = kSplit256;
                } else {
                    FatalF("CelBBase::Compress -  numColors unknown\nColors: %d", colortag.numColors);
                }
                break;
            case 2:
            // Both methods give the same type, since one decoder reads the result of either.
            case 3:
                c = CompressNew256(rows, skipColor, method == 3, false);
                type = kNewRle256;
                break;
            case 4:
                c = CompressNew256Y(rows, skipColor);
                type = kNewRle256Y;
                break;
            case 5:
                c = CompressMac256(rows, skipColor);
                type = kRleMac256;
                break;
            case 6:
                c = CompressNew256(rows, skipColor, false, true);
                type = kNewRle256X;
                break;
            case 7: {
                // The same two steps as method 1 with 256 colours, but the split also builds the
                // tables.
                const std::vector<uint8_t> single = CompressRle256(rows, skipColor);
                c = Split256(single.data(), single.size(), xDim, true);
                type = kSplit256Table;
                break;
            }
            default: Fatal("CelBBase::Compress -  Undefined Compress Method");
        }
    }
    Take(std::move(c), type);
    compRemapLut = remap;
    // The count is taken from the table itself, so the header and WriteRemap agree on its length.
    compRemapCount = static_cast<uint16_t>(remap.size());
    rowMel_.reset();
    memblk.reset();
    return compressSize;
}

// Fills out from the compressed data and changes nothing in the cel, which lets Expand,
// ExpandToRead and EnsureTables share it. The table must have the cel's own size.
void CelBBase::Decode(const LineTable &out) {
    const uint8_t *d = compressData.data();
    const size_t n = compressData.size();
    switch (compressType) {
        case kRle16: Expand16A(d, n, out); break;
        case kSplit256:
        case kSplit256Table: {
            // Expand256A reads one mixed stream, so the two streams are joined first, with
            // controlSize as the dividing point.
            const std::vector<uint8_t> single = ReAssemble256(d, n, controlSize);
            Expand256A(single.data(), single.size(), out, skipColor);
            break;
        }
        case kRle256:
        case kRle256Table: Expand256A(d, n, out, skipColor); break;
        case kNewRle256:
        case kNewRle256X: ExpandNew256(d, n, controlSize, out, skipColor); break;
        case kNewRle256Y: ExpandNew256Y(d, n, controlSize, out, skipColor); break;
        case kRleMac256: ExpandMac256(d, n, controlSize, out, skipColor); break;
        default: Fatal("CelBBase::Expand  -  Unknown compress Type");
    }
}

// Replaces the compressed form by pixels. Decoding goes into a local block and is finished before
// FreeCompress, because Decode still needs the data, the type and controlSize. A cel that has
// pixels already, or has no area, returns unchanged.
void CelBBase::Expand() {
    if (Buffer() || xDim == 0 || yDim == 0) return;
    if (!compressed) Fatal("CelBBase::Expand wanted with no compressed data!");
    auto block = std::make_unique<EmsFarBlk>();
    const int got = block->Init(xDim, yDim, 1);
    if (got < yDim) FatalF("CelBBase::Expand mem failed: x:%d y:%d alloced:%d\n", xDim, yDim, got);
    {
        LineTable out(*block, true);
        Decode(out);
    }
    // The remap table is not part of the compressed form: it stays.
    std::vector<uint8_t> remap = std::move(compRemapLut);
    // This resets compressType to kRaw, so from here on the cel is written as plain pixels.
    FreeCompress();
    compRemapLut = std::move(remap);
    compRemapCount = static_cast<uint16_t>(compRemapLut.size());
    memblk = std::move(block);
}

// Adds pixels beside the compressed form, which FreeExpand can later return to.
void CelBBase::ExpandToRead() {
    if (Buffer() || xDim == 0 || yDim == 0) return;
    if (!compressed) Fatal("CelBBase::Expand wanted with no compressed data!");
    const uint8_t t = compressType;
    // The same types that Decode handles, tested before any block is allocated. A type added to
    // Decode has to be added here too.
    if (t != kRle16 && t != kSplit256 && t != kSplit256Table && t != kRle256 && t != kRle256Table && t != kNewRle256 &&
        t != kNewRle256X && t != kNewRle256Y && t != kRleMac256)
        Fatal("CelBBase::ExpandToRead  -  Unknown compress Type");
    auto block = std::make_unique<EmsFarBlk>();
    if (block->Init(xDim, yDim, 1) < yDim) Fatal("CelBBase::Expand");
    {
        LineTable out(*block, true);
        Decode(out);
    }
    memblk = std::move(block);
}

// Divides a single RLE256 stream into control and colour streams. Other types are left as they
// are, and the return value is the type in force afterwards.
int CelBBase::Split() {
    if (compressType != kRle256 && compressType != kRle256Table) return compressType;
    const bool tables = compressType == kRle256Table || hasTables;
    Compressed c = Split256(compressData.data(), compressData.size(), xDim, tables);
    // The new type is worked out from the old compressType before Take overwrites it.
    Take(std::move(c), compressType == kRle256Table ? kSplit256Table : kSplit256);
    return compressType;
}

// The reverse of Split. controlSize may be cleared only after the join has used it, and becomes 0
// because one stream has no dividing point. The tables are not changed.
int CelBBase::ReAssemble() {
    if (compressType != kSplit256 && compressType != kSplit256Table) return compressType;
    compressData = ReAssemble256(compressData.data(), compressData.size(), controlSize);
    compressSize = static_cast<uint32_t>(compressData.size());
    controlSize = 0;
    compressType = compressType == kSplit256Table ? kRle256Table : kRle256;
    return compressType;
}

// Load calls this because the plain cel file is read without tables. The row and column forms are
// left without them here; EnsureTables covers those as well.
void CelBBase::EnsureSplitTables() {
    if (compressType == kSplit256Table || compressType == kRle256Table) EnsureTables();
}

// Builds missing tables for a compressed type that has them, and returns at once for other types
// or when they exist. The data may be coded again on the way, so compressSize can change and
// offsets must be worked out afterwards.
void CelBBase::EnsureTables() {
    if (!compressed || TableEntries() == 0 || hasTables) return;
    if (compressType == kSplit256Table) {
        // Joining and splitting again is how the tables are obtained, as Split256 makes them while
        // it divides.
        const std::vector<uint8_t> single = ReAssemble256(compressData.data(), compressData.size(), controlSize);
        Compressed c = Split256(single.data(), single.size(), xDim, true);
        Take(std::move(c), kSplit256Table);
        return;
    }
    if (compressType == kRle256Table) {
        // For the single-stream form the tables are filled with zeros at the right length.
        hasTables = true;
        controlTable.assign(TableEntries(), 0);
        dataTable.assign(TableEntries(), 0);
        return;
    }
    // The row and column forms: the streams are coded again with their tables.
    EmsFarBlk block;
    // The decoded pixels go into a block of this function's own, so memblk is neither needed nor
    // changed.
    if (block.Init(xDim, yDim, 1) < yDim) Fatal("CelBBase::Expand");
    {
        LineTable out(block, true);
        Decode(out);
    }
    LineTable rows(block, false);
    const uint8_t t = compressType;
    Take(t == kNewRle256Y ? CompressNew256Y(rows, skipColor) : CompressNew256(rows, skipColor, false, true), t);
}

void CelBBase::Crop(const CelRect &r) { Crop(*this, r); }

// Makes this cel the part of source inside rect, whose edges are inclusive and are first cut to
// the source. From a 100 by 50 cel, left -5, top 10, right 120, bottom 30 becomes 0, 10, 99, 30,
// which is 100 wide and 21 high. A hot spot at (20, 15) moves to (20, 5). An empty rectangle gives
// a cel of size 0 by 0.
void CelBBase::Crop(Cel &source, const CelRect &rect) {
    unsigned sw = 0, sh = 0;
    source.GetDim(sw, sh);
    CelRect r = rect;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, static_cast<int>(sw) - 1);
    r.bottom = std::min(r.bottom, static_cast<int>(sh) - 1);
    // source may be this very cel, so the hot spot is read and the pixels are copied before
    // FreeBuffers runs.
    const int hx = source.GetHotX(), hy = source.GetHotY();
    source.Expand();
    const unsigned w = r.Empty() ? 0 : static_cast<unsigned>(r.right - r.left + 1);
    const unsigned h = r.Empty() ? 0 : static_cast<unsigned>(r.bottom - r.top + 1);
    auto block = std::make_unique<EmsFarBlk>();
    if (w && h && block->Init(static_cast<int>(w), static_cast<int>(h), 1) < static_cast<int>(h))
        Fatal("CelBBase Crop");
    if (w && h && source.Buffer()) {
        LineTable src(*source.Buffer(), false);
        LineTable dst(*block, true);
        for (unsigned y = 0; y < h; ++y)
            std::memcpy(dst[static_cast<int>(y)], src[r.top + static_cast<int>(y)] + r.left, w);
    }
    // Cropping in place keeps the cel's own colours, palette share and standAlone; another source
    // hands over its colours and a palette of its own.
    if (&source != this) {
        colortag = source.GetColorTag();
        skipColor = source.GetSkip();
        if (const MultPal *m = source.MPalette()) mpaletteShr = *m;
        standAlone = 1;
    }
    FreeBuffers();
    xDim = static_cast<uint16_t>(w);
    yDim = static_cast<uint16_t>(h);
    memblk = std::move(block);
    SetHotXY(hx - r.left, hy - r.top);
}

// Cuts away the skip-coloured border but keeps the hot spot inside. In a 10 by 10 cel with pixels
// at x 3 to 5 and y 4 to 6 and a hot spot at (8, 2), the box grows to x 3 to 8 and y 2 to 6,
// giving a 6 by 5 cel with its hot spot at (5, 0).
void CelBBase::TrimSkip() {
    Expand();
    ResizeWithOrigin();  // the hot spot inside the cel
    CelRect r;
    if (Buffer()) {
        LineTable t(*memblk, false);
        bool any = false;
        for (int y = 0; y < t.Height(); ++y)
            for (int x = 0; x < t.Width(); ++x) {
                if (t[y][x] == skipColor) continue;
                // The first pixel found sets all four edges, so the default values of r never
                // enter the minimum and maximum.
                if (!any) {
                    r = {x, y, x, y};
                    any = true;
                }
                r.left = std::min(r.left, x);
                r.right = std::max(r.right, x);
                r.top = std::min(r.top, y);
                r.bottom = std::max(r.bottom, y);
            }
    }
    if (!r.Empty()) {
        const int hx = HotX(), hy = HotY();
        r.left = std::min(r.left, hx);
        r.right = std::max(r.right, hx);
        r.top = std::min(r.top, hy);
        r.bottom = std::max(r.bottom, hy);
    }
    // A cel with nothing but skip colour, or a box wider than 32767, becomes a single
    // skip-coloured pixel with origin (0, 0). ReInit sets the skip colour to 255, hence the saved
    // copy.
    if (r.Empty() || r.right - r.left > 32766) {
        const uint8_t skip = skipColor;
        ReInit(1, 1);
        skipColor = skip;
        Fill(skip);
        SetOrg(0, 0);
        return;
    }
    Crop(r);
}

// Enlarges the cel until the hot spot lies on it, filling new area with the skip colour. Returns 1
// when the size changed and 0 when the hot spot was inside already. A 10 by 10 cel with its hot
// spot at (-3, 12) gets left -3 and bottom 12, so it becomes 13 by 13 with the hot spot at (0,
// 12).
int CelBBase::ResizeWithOrigin() {
    const int hx = HotX(), hy = HotY();
    if (hx >= 0 && hy >= 0 && hx < xDim && hy < yDim) return 0;
    Expand();
    const int left = std::min(hx, 0), top = std::min(hy, 0);
    const int right = std::max(hx, xDim - 1), bottom = std::max(hy, yDim - 1);
    const int w = right - left + 1, h = bottom - top + 1;
    auto block = std::make_unique<EmsFarBlk>();
    if (block->Init(w, h, 1) < h) Fatal("CelBBase ReInit");
    {
        LineTable dst(*block, true);
        for (int y = 0; y < h; ++y) std::memset(dst[y], skipColor, static_cast<size_t>(w));
        if (Buffer()) {
            LineTable src(*memblk, false);
            // left and top are zero or negative, so subtracting them moves the old picture right
            // and down: with left at -3 each line starts at column 3.
            for (int y = 0; y < yDim; ++y) std::memcpy(dst[y - top] - left, src[y], xDim);
        }
    }
    const uint8_t skip = skipColor;
    FreeBuffers();
    skipColor = skip;
    xDim = static_cast<uint16_t>(w);
    yDim = static_cast<uint16_t>(h);
    memblk = std::move(block);
    SetHotXY(hx - left, hy - top);
    return 1;
}

// FreeBuffers must come first, as it would wipe the compression fields read below. The 16 skipped
// bytes are the four offsets from WriteHeader; the Read methods take their parts in stream order
// instead.
void CelBBase::ReadHeader(File &f) {
    FreeBuffers();
    xDim = f.ReadU16();
    yDim = f.ReadU16();
    xOrg = f.ReadS16();
    yOrg = f.ReadS16();
    skipColor = f.ReadCh();
    compressType = f.ReadCh();
    compRemapCount = f.ReadU16();
    compressSize = f.ReadU32();
    controlSize = f.ReadU32();
    f.Skip(16);
    // WriteHeader stores the pixel count as the size of a raw cel, while in memory such a cel has
    // compressSize 0.
    if (compressType == kRaw) compressSize = 0;
    // Cutting controlSize back keeps compressSize - controlSize in ReadColor from wrapping below
    // zero.
    if (controlSize > compressSize) {
        f.error.Set(kCelHeaderBad);
        controlSize = compressSize;
    }
}

// Needs the header read first: the type selects the branch and the header fields give the length,
// so the two long arguments play no part. If too few bytes remain, the error is set and the cel
// stays without data.
void CelBBase::ReadData(File &f, long, long) {
    if (compressType != kRaw) {
        if (!Readable(f, compressSize)) return;
        compressData.assign(compressSize, 0);
        f.ReadFar(compressData.data(), compressSize);
        compressed = true;
        return;
    }
    if (xDim == 0 || yDim == 0) return;
    if (!Readable(f, uint64_t{xDim} * yDim)) return;
    Alloc("CelBBase::ReadData");
    auto mel = memblk->MakeMelB();
    for (int y = 0; y < yDim; ++y) {
        mel->Set(y);
        f.ReadFar(mel->Addr(), xDim);
    }
}

// First half of a split read; ReadColor must follow before the data can be decoded, although the
// cel counts as compressed from here on.
void CelBBase::ReadControl(File &f) {
    // Both streams are still ahead (the colour streams follow every
    // control stream); the colour stream's room is taken when it comes.
    if (!Readable(f, compressSize)) return;
    compressData.assign(controlSize, 0);
    f.ReadFar(compressData.data(), controlSize);
    compressed = true;
}

void CelBBase::ReadColor(File &f) {
    // A buffer of exactly controlSize bytes is the sign that ReadControl succeeded.
    if (!compressed || compressData.size() != controlSize) return;  // the control stream was not read
    const uint32_t n = compressSize - controlSize;
    if (!Readable(f, n)) return;
    // Growing the buffer keeps the control bytes in front. With compressSize 1000 and controlSize
    // 300, the 700 colour bytes land from index 300.
    compressData.resize(compressSize);
    f.ReadFar(compressData.data() + controlSize, n);
}

// The length comes from the header's compRemapCount, so ReadHeader has to run before this.
void CelBBase::ReadRemap(File &f) {
    compRemapLut.clear();
    if (!compRemapCount || !Readable(f, compRemapCount)) return;
    compRemapLut.assign(compRemapCount, 0);
    f.ReadFar(compRemapLut.data(), compRemapCount);
}

// Each entry takes 4 bytes in each of two tables, so 200 rows need 1600 bytes. The whole control
// table comes before the data table, the order WriteTables uses.
void CelBBase::ReadTables(File &f) {
    const size_t n = TableEntries();
    if (!n) return;
    if (!Readable(f, n * 8)) return;
    controlTable.assign(n, 0);
    dataTable.assign(n, 0);
    for (auto &e : controlTable) e = f.ReadU32();
    for (auto &e : dataTable) e = f.ReadU32();
    hasTables = true;
}

// The caller supplies the offsets: both Write and Save put the data position in o2 and the remap
// table's in o3, and Save puts the palette's in o1.
void CelBBase::WriteHeader(File &f, uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4) const {
    f.WriteU16(xDim);
    f.WriteU16(yDim);
    f.WriteS16(xOrg);
    f.WriteS16(yOrg);
    f.WriteCh(skipColor);
    f.WriteCh(compressType);
    f.WriteU16(compRemapCount);
    f.WriteU32(SizeDataWrite());
    f.WriteU32(controlSize);
    f.WriteU32(o1);
    f.WriteU32(o2);
    f.WriteU32(o3);
    f.WriteU32(o4);
}

// The compressed form wins when both are present, which matches the size and type in the header. A
// cel with neither writes nothing.
void CelBBase::WriteData(File &f) {
    if (compressed) {
        f.WriteFar(compressData.data(), compressData.size());
        return;
    }
    if (!Buffer()) return;
    auto mel = memblk->MakeMelA();
    for (int y = 0; y < yDim; ++y) {
        mel->Set(y);
        f.WriteFar(mel->Addr(), xDim);
    }
}

// Together with WriteColor this puts out the same bytes as WriteData, divided at controlSize so
// that the two streams can be stored apart.
void CelBBase::WriteControl(File &f) const {
    if (compressed) f.WriteFar(compressData.data(), controlSize);
}

void CelBBase::WriteColor(File &f) const {
    if (compressed) f.WriteFar(compressData.data() + controlSize, compressSize - controlSize);
}

void CelBBase::WriteRemap(File &f) const {
    if (compRemapCount) f.WriteFar(compRemapLut.data(), compRemapLut.size());
}

void CelBBase::WriteTables(File &f) const {
    if (!hasTables) return;
    for (uint32_t e : controlTable) f.WriteU32(e);
    for (uint32_t e : dataTable) f.WriteU32(e);
}

// The offsets count from the start of the file, so the current position is added. For a raw 10 by
// 10 cel the remap offset lies 100 bytes after the data offset.
void CelBBase::Write(File &f) {
    const uint32_t p = static_cast<uint32_t>(f.Tell());
    WriteHeader(f, 0, p + kCelBHdSize, p + kCelBHdSize + SizeDataWrite(), 0);
    WriteData(f);
    WriteRemap(f);
}

const char *CelBBase::Save(const char *name) {
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "Could not open file!";
    }
    // Must come before the offsets below, since building tables can change the size of the
    // compressed data.
    EnsureTables();
    f.WriteCh(kCelType);
    f.WriteCh(kPlainBody);
    f.WriteCh(0);
    f.WriteCh(0);
    colortag.Write(f);
    // The data start at kCelFileData, the remap table follows them, and the palette comes right
    // after the table.
    const uint32_t remapAt = kCelFileData + SizeDataWrite();
    WriteHeader(f, remapAt + compRemapCount, kCelFileData, remapAt, 0);
    WriteData(f);
    WriteRemap(f);
    mpaletteShr->Write(f);
    f.Close();
    return detail::TakeError(f);
}

// Reads the parts in the order Save writes them and returns null on success or the error text.
const char *CelBBase::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    if (f.ReadCh() != kCelType) {
        f.Close();
        f.error.Clear();
        return "Not a view file";
    }
    if (f.ReadCh() != kPlainBody) {
        f.Close();
        f.error.Clear();
        return "Not correct type of view file";
    }
    f.ReadCh();
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    colortag.Read(f);
    ReadHeader(f);
    ReadData(f, -1, -1);
    ReadRemap(f);
    MultPalB pal;
    // A file that ends after the remap table is accepted, and the cel then gets a default palette.
    if (!f.error.Test() && !f.Eof()) pal.Read(f);
    mpaletteShr = pal;
    standAlone = 1;
    f.Close();
    if (f.error.Test()) {
        const char *t = detail::TakeError(f);
        FreeBuffers();
        // With a size of zero, Expand simply returns on the failed cel instead of stopping the
        // program for want of compressed data.
        xDim = yDim = 0;
        return t;
    }
    EnsureSplitTables();
    return nullptr;
}

CelB::CelB(Cel &source) {
    TakeFrom(source);
    int x = 0, y = 0;
    source.GetOrg(x, y);
    SetOrg(x, y);
}

CelB &CelB::operator=(const CelB &other) {
    CelBBase::operator=(other);
    return *this;
}

CelB &CelB::operator=(Cel &source) {
    if (this == &source) return *this;
    // Another CelB is copied whole, with its compressed form and palette sharing. Any other kind
    // of cel goes through TakeFrom, which takes pixels and a palette of its own. The inner
    // assignment picks the const CelB overload, so it does not call itself.
    if (auto *b = dynamic_cast<CelB *>(&source)) return *this = *b;
    TakeFrom(source);
    int x = 0, y = 0;
    source.GetOrg(x, y);
    SetOrg(x, y);
    return *this;
}

CelC::CelC(Cel &source) {
    TakeFrom(source);
    // TakeFrom does not set a position; here it is passed on as a hot spot, where CelB passes on
    // the origin.
    SetHotXY(source.GetHotX(), source.GetHotY());
}

CelC &CelC::operator=(const CelC &other) {
    CelBBase::operator=(other);
    return *this;
}

CelC &CelC::operator=(Cel &source) {
    if (this == &source) return *this;
    // As in CelB, a cel of the same class keeps its compressed form, and others arrive as pixels.
    if (auto *c = dynamic_cast<CelC *>(&source)) return *this = *c;
    TakeFrom(source);
    SetHotXY(source.GetHotX(), source.GetHotY());
    return *this;
}

// Three signed 16-bit values follow the common record, so this header is 6 bytes longer.
void PicCel::ReadHeader(File &f) {
    CelC::ReadHeader(f);
    priority = f.ReadS16();
    x = f.ReadS16();
    y = f.ReadS16();
}

// Same order as ReadHeader. Each value is narrowed to 16 bits, so priority, x and y must lie
// within -32768 to 32767 to read back unchanged.
void PicCel::WriteHeader(File &f, uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4) const {
    CelC::WriteHeader(f, o1, o2, o3, o4);
    f.WriteS16(static_cast<int16_t>(priority));
    f.WriteS16(static_cast<int16_t>(x));
    f.WriteS16(static_cast<int16_t>(y));
}

}  // namespace qel::art
