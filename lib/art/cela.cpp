/*
 * Keeps a 16-colour picture in up to two forms: a block of pixel lines in memblk and, for CelA16,
 * RLE16 bytes in compressCel with the compressed flag. Pixels become bytes through Compress, which
 * then releases the block; bytes become pixels through ExpandToRead, which keeps the bytes, or
 * through Expand, which drops them after decoding. Callers test Buffer() for pixels and the flag
 * for bytes, and a cel of non-zero size with neither stops the program when it is expanded. Load
 * reads a file straight into the compressed form, so no decoding happens until pixels are asked
 * for.
 */
#include "art/cela.h"

#include <cstdio>
#include <cstring>

#include "art/body.h"
#include "art/compress.h"

namespace qel::art {

namespace {

// Keeps the low 8 bits as a signed value, so an origin of 200 is stored as 200 - 256 = -56 after
// the warning.
int8_t ToByte(int v, const char *what) {
    if (v < -128 || v > 127)
        std::fprintf(stderr, "Warning: %s %d does not fit a byte; %d is kept\n", what, v, static_cast<int8_t>(v));
    return static_cast<int8_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- CelA

CelA::CelA(unsigned xdim, unsigned ydim) : xDim(static_cast<uint16_t>(xdim)), yDim(static_cast<uint16_t>(ydim)) {
    Alloc("CelA constructor");
}

CelA::CelA(const CelA &other) : Cel() { CopyFrom(other); }

CelA::CelA(Cel &source) { TakeFrom(source); }

CelA &CelA::operator=(const CelA &other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

CelA &CelA::operator=(Cel &source) {
    if (this != &source) TakeFrom(source);
    return *this;
}

// The qualified FreeBuffers call releases pixels only, even on a CelA16, so CopyFrom16 clears the
// compressed form itself before coming here. When other has no pixel memory, memblk stays null.
void CelA::CopyFrom(const CelA &other) {
    CelA::FreeBuffers();
    xDim = other.xDim;
    yDim = other.yDim;
    xOff = other.xOff;
    yOff = other.yOff;
    skipColor = other.skipColor;
    if (other.memblk && other.memblk->HasMem()) memblk = std::make_unique<EmsFarBlk>(*other.memblk);
}

// The cel's own block is released before source is read, so source must be another object; the
// assignment operators test for that.
void CelA::TakeFrom(Cel &source) {
    CelA::FreeBuffers();
    unsigned w = 0, h = 0;
    source.GetDim(w, h);
    xDim = static_cast<uint16_t>(w);
    yDim = static_cast<uint16_t>(h);
    int x = 0, y = 0;
    source.GetOrg(x, y);
    xOff = ToByte(x, "x origin");
    yOff = ToByte(y, "y origin");
    skipColor = source.GetSkip();
    // This has to come before Buffer(), which would give null for a source that holds only
    // compressed data.
    source.ExpandToRead();
    if (const BlkBase *b = source.Buffer()) memblk = std::make_unique<EmsFarBlk>(*b);
}

void CelA::SetOrg(int x, int y) {
    xOff = ToByte(x, "x origin");
    yOff = ToByte(y, "y origin");
}

// With a zero width or height the block object exists but gets no lines, and Buffer() then answers
// null through its HasMem test.
void CelA::Alloc(const char *failure) {
    memblk = std::make_unique<EmsFarBlk>();
    if (xDim == 0 || yDim == 0) return;
    if (memblk->Init(xDim, yDim, 1) < yDim) Fatal(failure);
}

const char *CelA::Load(const char *) { return kCelANoFile; }
const char *CelA::Save(const char *) { return kCelANoFile; }

// Gives null for a row outside 0 to yDim - 1 or a cel without pixels. Each successful call
// replaces rowMel_, so use a row's pointer before asking for the next row.
uint8_t *CelA::operator[](int y) {
    Expand();
    if (!Buffer() || y < 0 || y >= yDim) return nullptr;
    rowMel_ = memblk->MakeMelB();
    rowMel_->Set(y);
    return rowMel_->Addr();
}

// The row accessor was made from the block, so it goes first.
void CelA::FreeBuffers() {
    rowMel_.reset();
    memblk.reset();
}

// ---------------------------------------------------------------- CelA16

CelA16::CelA16(const MultPalAShare &share) : mpaletteShr(share), standAlone(0) {}

CelA16::CelA16(unsigned xdim, unsigned ydim) : CelA(xdim, ydim) {}

CelA16::CelA16(unsigned xdim, unsigned ydim, const MultPalAShare &share)
    : CelA(xdim, ydim), mpaletteShr(share), standAlone(0) {}

CelA16::CelA16(const CelA16 &other) : CelA() { CopyFrom16(other); }

CelA16::CelA16(Cel &source) : CelA() { *this = source; }

CelA16 &CelA16::operator=(const CelA16 &other) {
    if (this != &other) CopyFrom16(other);
    return *this;
}

// Free must run before TakeFrom, which does not clear the compressed form. It also resets the
// palette, so a source without one leaves this cel with a default palette.
CelA16 &CelA16::operator=(Cel &source) {
    if (this == &source) return *this;
    Free();
    TakeFrom(source);
    if (const MultPal *m = source.MPalette()) mpaletteShr = *m;
    standAlone = 1;
    return *this;
}

// Both forms are carried over, so a compressed source stays compressed here. With standAlone at 0
// the two cels go on using one palette share.
void CelA16::CopyFrom16(const CelA16 &other) {
    FreeBuffers();
    CopyFrom(other);
    standAlone = other.standAlone;
    if (other.standAlone)
        mpaletteShr = *other.mpaletteShr;  // a private copy
    else
        mpaletteShr = other.mpaletteShr;
    compressed = other.compressed;
    compressCel = other.compressCel;
    compressSize = other.compressSize;
}

// Only pixels are looked at: a cel that holds just compressed data answers false.
bool CelA16::HasWideColour() {
    if (!Buffer()) return false;
    LineTable rows(*memblk, false);
    for (int y = 0; y < rows.Height(); ++y)
        for (int x = 0; x < rows.Width(); ++x)
            if (rows[y][x] > 15) return true;
    return false;
}

uint32_t CelA16::GetSmallSize() {
    if (compressed || !Buffer()) return compressSize;
    return CalcSmallSize();
}

// Runs the real compressor and keeps only the length of its result, so each call costs a full
// compression.
uint32_t CelA16::CalcSmallSize() {
    if (!Buffer()) Fatal("CelA16::CalcSmallSize Error!");
    LineTable rows(*memblk, false);
    return static_cast<uint32_t>(CompressRle16(rows).size());
}

// Counts runs without building any data, and no run crosses a row end. With 20 skip pixels
// followed by 10 of colour 3, the skip run counts 1 and the colour splits into 7 + 3, giving 3.
uint32_t CelA16::CalcSmallSize2() {
    if (!Buffer()) Fatal("CelA16::CalcSmallSize Error!");
    LineTable rows(*memblk, false);
    uint32_t n = 0;
    for (int y = 0; y < rows.Height(); ++y) {
        const uint8_t *line = rows[y];
        int i = 0;
        while (i < rows.Width()) {
            const int limit = line[i] == skipColor ? 31 : 7;
            int k = 1;
            while (i + k < rows.Width() && line[i + k] == line[i] && k < limit) ++k;
            ++n;
            i += k;
        }
    }
    return n;
}

// Both checks come before FreeCompress. Existing compressed data are replaced by a fresh coding of
// the pixels.
uint32_t CelA16::Compress(int) {
    if (!Buffer()) Fatal("CelA16::Compress - No expanded data to compress!");
    if (HasWideColour()) Fatal(kCelA16BadColour);
    FreeCompress();
    {
        // The inner scope ends the line table's use of the block before the block is released.
        LineTable rows(*memblk, false);
        compressCel = CompressRle16(rows);
    }
    compressSize = static_cast<uint32_t>(compressCel.size());
    compressed = true;
    // The qualified call is needed: CelA16's own FreeBuffers would also clear the data just made.
    CelA::FreeBuffers();
    return compressSize;
}

// Decodes into a local block and installs it only when it is filled. The compressed bytes stay, so
// FreeExpand can drop the pixels again later.
void CelA16::ExpandToRead() {
    if (Buffer() || xDim == 0 || yDim == 0) return;
    if (!compressed) Fatal("CelA16::Expand wanted with no compressed data!");
    auto block = std::make_unique<EmsFarBlk>();
    if (block->Init(xDim, yDim, 1) < yDim) Fatal("CelA16::Expand");
    {
        LineTable out(*block, true);
        Expand16A(compressCel.data(), compressCel.size(), out);
    }
    memblk = std::move(block);
}

void CelA16::Expand() {
    if (Buffer() || xDim == 0 || yDim == 0) return;
    ExpandToRead();
    FreeCompress();
}

// Refuses to drop pixels that are the cel's only form.
void CelA16::FreeExpand() {
    if (!Buffer()) return;
    if (!compressed) Fatal("CelA16::FreeExpand wanted when no compressed data found");
    CelA::FreeBuffers();
}

uint8_t *CelA16::operator[](int y) {
    Expand();
    return CelA::operator[](y);
}

void CelA16::FreeCompress() {
    compressed = false;
    compressCel.clear();
    compressSize = 0;
}

void CelA16::FreeBuffers() {
    FreeCompress();
    CelA::FreeBuffers();
}

void CelA16::Free() {
    FreeBuffers();
    mpaletteShr = MultPalA();
    standAlone = 1;
}

// The bytes are stored undecoded. xDim, yDim and skipColor are not set here, and a later expansion
// decodes to that size.
void CelA16::FeedCompress(const uint8_t *data, size_t size) {
    FreeCompress();
    compressCel.assign(data, data + size);
    compressSize = static_cast<uint32_t>(size);
    compressed = true;
}

ColorTag CelA16::GetColorTag() const {
    ColorTag t;
    t.numColors = 16;
    if (mpaletteShr->Count()) mpaletteShr->GetSysPalName(t.stdpalette);
    return t;
}

void CelA16::ReadHeader(File &f) {
    Free();
    xDim = f.ReadU16();
    yDim = f.ReadU16();
    xOff = static_cast<int8_t>(f.ReadCh());
    yOff = static_cast<int8_t>(f.ReadCh());
    skipColor = f.ReadCh();
    f.ReadCh();
}

// A size of zero or less gives an empty buffer, yet the cel still counts as compressed.
void CelA16::ReadData(File &f, long a, long) {
    FreeCompress();
    const size_t size = a > 0 ? static_cast<size_t>(a) : 0;
    compressCel.assign(size, 0);
    if (size) f.Read(compressCel.data(), size);
    compressSize = static_cast<uint32_t>(size);
    compressed = true;
}

void CelA16::Write(File &f) {
    if (!compressed && Buffer()) Compress(1);
    f.WriteU16(xDim);
    f.WriteU16(yDim);
    f.WriteCh(static_cast<uint8_t>(xOff));
    f.WriteCh(static_cast<uint8_t>(yOff));
    f.WriteCh(skipColor);
    f.WriteCh(0);
    if (compressed && !compressCel.empty()) f.Write(compressCel.data(), compressCel.size());
}

// The colour check runs before the file is created, so a refused cel leaves no new file behind.
const char *CelA16::Save(const char *name) {
    if (HasWideColour()) return kCelA16BadColour;
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File creation error";
    }
    // A cel without pixels takes the direct path too; if it has no compressed data either, only
    // the record is written.
    const bool wasCompressed = compressed || !Buffer();
    if (!wasCompressed) {
        // Write from a compressed copy, so this cel keeps its pixels only.
        CelA16 copy(*this);
        copy.Compress(1);
        f.WriteCh(kCelType);
        f.WriteCh(0);
        copy.Write(f);
    } else {
        f.WriteCh(kCelType);
        f.WriteCh(0);
        Write(f);
    }
    f.Close();
    return detail::TakeError(f);
}

// The data length is not stored but taken from what is left of the file: in a 110-byte file with
// no extra header bytes, the 2 leading bytes and the 8-byte record leave 100 bytes of data. A read
// error frees both forms and the palette and returns the error text.
const char *CelA16::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    if (f.ReadCh() != kCelType) {
        f.Close();
        f.error.Clear();
        return "Not a Cel file";
    }
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    ReadHeader(f);
    const long end = f.GetEOFPos();
    const long here = f.Tell();
    if (!f.error.Test()) ReadData(f, end > here ? end - here : 0);
    f.Close();
    if (f.error.Test()) {
        const char *e = detail::TakeError(f);
        Free();
        return e;
    }
    return nullptr;
}

}  // namespace qel::art
