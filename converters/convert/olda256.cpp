/*
 * Converts cels, loops and views to and from a 256-colour file format with run-length coded
 * pixels. A cel holds its pixels, their code, or both: Compress makes the code and drops the
 * pixels, ExpandToRead puts pixels beside the code, and Expand, when it has to decode, then drops
 * the code. Loops and views pass their palette handle down to the cels they take in. Saving a view
 * works out the whole layout before the file is created, and loading checks the offsets before it
 * reads the cels behind them.
 */
#include "convert/olda256.h"

#include <cstring>

#include "art/body.h"
#include "art/compress.h"

namespace qel::convert {

using art::File;

std::string CelA256::defaultPalette = kDefaultOldPalette;

// Byte 1 tells the two palette layouts apart, so the file is opened once to look at it and closed
// again before the chosen loader opens it by name. Failures come back only as false, with the
// file's error cleared.
bool LoadAnyPalette(const char *name, art::PaletteA &out) {
    uint8_t head[2] = {0, 0};
    {
        File f;
        if (f.Open(name)) {
            f.error.Clear();
            return false;
        }
        f.Read(head, 2);
        f.Close();
        if (f.error.Test()) {
            f.error.Clear();
            return false;
        }
    }
    if (head[1] == art::kPlainBody) {
        art::PaletteB p;
        if (p.Load(name)) return false;
        out = p;
        return true;
    }
    return out.Load(name) == nullptr;
}

// Walks the code row by row without storing pixels. The low six bits of a control byte are a
// length k: with bit 7 clear k literal bytes follow, with only bit 7 set one colour byte follows,
// with bits 7 and 6 set nothing follows. For width 5 the bytes 83 07 C2 fill a row: 3 pixels of
// colour 7, then 2 without a data byte. A run may not cross the row's end; bytes left after the
// last row are accepted.
bool Valid256A(const uint8_t *data, size_t n, unsigned width, unsigned height) {
    size_t p = 0;
    for (unsigned y = 0; y < height; ++y) {
        unsigned x = 0;
        while (x < width) {
            if (p >= n) return false;
            const uint8_t b = data[p++];
            const unsigned k = b & 0x3F;
            if (x + k > width) return false;
            if (b & 0x80) {
                if (!(b & 0x40)) {
                    if (p >= n) return false;
                    ++p;
                }
            } else {
                if (p + k > n) return false;
                p += k;
            }
            x += k;
            // A length of 0 leaves x where it was but still uses up a byte, so the loop ends at
            // the latest when the data run out.
            if (k == 0 && p >= n) return false;
        }
    }
    return true;
}

std::vector<uint8_t> Code256A(const art::LineTable &rows, uint8_t skip) { return art::CompressRle256(rows, skip); }

// ---------------------------------------------------------------- CelA256

CelA256::CelA256() { skipColor = 255; }

CelA256::CelA256(unsigned xdim, unsigned ydim) : CelA(xdim, ydim) { skipColor = 255; }

// standAlone 0 marks the palette as held in common with a loop or view; CopyFrom256 then lets
// copies share it as well.
CelA256::CelA256(const art::MultPalAShare &share) : mpaletteShr(share), standAlone(0) { skipColor = 255; }

CelA256::CelA256(const CelA256 &other) : CelA() { CopyFrom256(other); }

CelA256::CelA256(art::Cel &source) : CelA() { *this = source; }

CelA256 &CelA256::operator=(const CelA256 &other) {
    if (this != &other) CopyFrom256(other);
    return *this;
}

CelA256 &CelA256::operator=(art::Cel &source) {
    if (this == &source) return *this;
    Free();
    TakeFrom(source);
    if (const art::MultPal *m = source.MPalette()) mpaletteShr = *m;
    standAlone = 1;
    return *this;
}

void CelA256::CopyFrom256(const CelA256 &other) {
    FreeBuffers();
    CopyFrom(other);
    standAlone = other.standAlone;
    // A stand-alone cel gives its copy a palette of its own, while a cel of a loop or view passes
    // on the shared handle.
    if (other.standAlone)
        mpaletteShr = *other.mpaletteShr;
    else
        mpaletteShr = other.mpaletteShr;
    compressed = other.compressed;
    compressCel = other.compressCel;
}

// Finds the size by making the code. Compress then releases the pixels, so row pointers taken
// earlier are no longer valid after this call.
uint32_t CelA256::GetSmallSize() {
    if (!compressed && Buffer()) Compress(1);
    return static_cast<uint32_t>(compressCel.size());
}

uint32_t CelA256::Compress(int) {
    if (xDim == 0 || yDim == 0) return static_cast<uint32_t>(compressCel.size());
    if (!Buffer()) {
        if (compressed) return static_cast<uint32_t>(compressCel.size());
        art::Fatal("CelA256::Compress - No expanded data to compress!");
    }
    // Any older code is thrown away first, because the pixels may have changed since it was made.
    FreeCompress();
    {
        // The inner block ends the row table's life before the pixel block it refers to is
        // released below.
        art::LineTable rows(*memblk, false);
        compressCel = Code256A(rows, skipColor);
    }
    compressed = true;
    // The base version is called on purpose: this class's own FreeBuffers would also discard the
    // code just made.
    CelA::FreeBuffers();
    return static_cast<uint32_t>(compressCel.size());
}

// Keeps the code beside the decoded pixels, so FreeExpand can drop the pixels again at no loss.
// Callers should only read them, as changes would not reach the code.
void CelA256::ExpandToRead() {
    if (Buffer() || xDim == 0 || yDim == 0) return;
    if (!compressed) art::Fatal("CelA256::Expand - No compressed information");
    auto block = std::make_unique<art::EmsFarBlk>();
    if (block->Init(xDim, yDim, 1) < yDim) art::Fatal("CelA256::Expand");
    {
        art::LineTable out(*block, true);
        // Code that DataValid refuses is not given to the decoder; the cel comes out filled with
        // the skip colour instead.
        if (DataValid())
            art::Expand256A(compressCel.data(), compressCel.size(), out, skipColor);
        else
            for (int y = 0; y < out.Height(); ++y) std::memset(out[y], skipColor, xDim);
    }
    memblk = std::move(block);
}

void CelA256::Expand() {
    if (Buffer() || xDim == 0 || yDim == 0) return;
    ExpandToRead();
    // The caller may now alter the pixels, so their code goes; a later Write or GetSmallSize codes
    // them afresh.
    FreeCompress();
}

void CelA256::FreeExpand() {
    // Without code the pixels are the only copy of the image, so they stay.
    if (!Buffer() || !compressed) return;
    CelA::FreeBuffers();
}

// Asking for a row of a cel held only as code decodes the whole cel and drops the code.
uint8_t *CelA256::operator[](int y) {
    Expand();
    return CelA::operator[](y);
}

void CelA256::FreeCompress() {
    compressed = false;
    compressCel.clear();
}

void CelA256::FreeBuffers() {
    FreeCompress();
    CelA::FreeBuffers();
}

void CelA256::Free() {
    FreeBuffers();
    xDim = yDim = 0;
    mpaletteShr = art::MultPalA();
    standAlone = 1;
}

art::ColorTag CelA256::GetColorTag() const {
    art::ColorTag t;
    if (mpaletteShr->Count()) mpaletteShr->GetSysPalName(t.stdpalette);
    return t;
}

void CelA256::ReadHeader(File &f) {
    FreeBuffers();
    xDim = f.ReadU16();
    yDim = f.ReadU16();
    // The offsets are signed bytes: 0xFE is read as -2.
    xOff = static_cast<int8_t>(f.ReadCh());
    yOff = static_cast<int8_t>(f.ReadCh());
    skipColor = f.ReadCh();
    f.ReadCh();
}

// a is the number of code bytes; zero or less gives empty code. Nothing is checked here, so the
// loaders call DataValid afterwards.
void CelA256::ReadData(File &f, long a, long) {
    FreeCompress();
    const size_t size = a > 0 ? static_cast<size_t>(a) : 0;
    compressCel.assign(size, 0);
    if (size) f.Read(compressCel.data(), size);
    compressed = true;
}

void CelA256::Write(File &f) {
    if (!compressed && Buffer()) Compress(1);
    f.WriteU16(xDim);
    f.WriteU16(yDim);
    f.WriteCh(static_cast<uint8_t>(xOff));
    f.WriteCh(static_cast<uint8_t>(yOff));
    f.WriteCh(skipColor);
    f.WriteCh(0);
    if (!compressCel.empty()) f.Write(compressCel.data(), compressCel.size());
}

const char *CelA256::Save(const char *name) {
    // Compress drops the pixels, so it runs on a copy and this cel keeps its own.
    CelA256 copy(*this);
    copy.Compress(1);
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "Could not create file!";
    }
    f.WriteCh(art::kCelType);
    // Byte 1 is the number of extra bytes before the palette, none here; Load skips as many as it
    // states.
    f.WriteCh(0);
    copy.mpaletteShr->palette.Write(f);
    copy.Write(f);
    f.Close();
    return art::detail::TakeError(f);
}

// The cel is emptied first and emptied again on later failures, so an error never leaves a
// half-loaded cel.
const char *CelA256::Load(const char *name) {
    Free();
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    const uint8_t type = f.ReadCh();
    const uint8_t n = f.ReadCh();
    // The new cel file shares byte 0; its byte 1 is 0x80.
    if (f.error.Test() || type != art::kCelType || n == 0x80) {
        f.Close();
        f.error.Clear();
        return kNotA256Cel;
    }
    f.Skip(n);
    art::MultPalA palette;
    palette.palette.Read(f);
    palette.nPalettes = 1;
    ReadHeader(f);
    // The file stores no length for the code: it runs from the end of the header to the end of the
    // file.
    const long end = f.GetEOFPos(), here = f.Tell();
    if (!f.error.Test()) ReadData(f, end > here ? end - here : 0);
    f.Close();
    if (f.error.Test()) {
        const char *e = art::detail::TakeError(f);
        Free();
        return e;
    }
    if (!DataValid()) {
        Free();
        return k256ACorrupt;
    }
    // One used entry among 0 to 63 is enough to keep the file's own palette.
    bool low = false;
    for (int i = 0; i < 64; ++i)
        if (palette.palette.Flag(i) != art::PalNotUsed) low = true;
    if (!low) {
        // The low entries come from the palette kept beside the tools.
        art::PaletteA standard;
        if (!LoadAnyPalette(defaultPalette.c_str(), standard)) {
            Free();
            return "Error loading 999.pal!";
        }
        // Marks entries 0 to 63 and 255 as used and the 191 between them as unused.
        for (int i = 0; i < 256; ++i) standard.Flag(i) = (i < 64 || i == 255) ? art::PalUser : art::PalNotUsed;
        palette.palette = standard;
    }
    mpaletteShr = palette;
    standAlone = 1;
    return nullptr;
}

// ---------------------------------------------------------------- LoopA256

LoopA256::LoopA256(const LoopA256 &other) : Loop() { *this = other; }

LoopA256::LoopA256(art::Loop &other) { *this = other; }

LoopA256 &LoopA256::operator=(const LoopA256 &other) {
    if (this == &other) return *this;
    Free();
    // Must come before the cels are added, since AddCel gives each one this handle.
    mpaletteShr = other.mpaletteShr;
    altLoopNum = other.altLoopNum;
    altFlags = other.altFlags;
    for (int i = 0; i < other.celCount; ++i) AddCel(*other.cels[static_cast<size_t>(i)]);
    return *this;
}

LoopA256 &LoopA256::operator=(art::Loop &other) {
    if (this == &other) return *this;
    Free();
    if (const art::MultPal *m = other.MPalette()) mpaletteShr = *m;
    altLoopNum = other.AltLoopNum();
    altFlags = other.AltFlags();
    if (altLoopNum != art::kOwnCels) return *this;  // alternate loops own no cels
    for (int i = 0; i < other.CelCount() && i < art::MAXCELS1; ++i) {
        CelA256 c(other.RefCel(i));
        AddCel(c);
    }
    return *this;
}

// Turns the loop back into one that owns its cels, with none in it; the palette handle is left as
// it was.
void LoopA256::Free() {
    for (auto &c : cels) c.reset();
    celCount = 0;
    altLoopNum = art::kOwnCels;
    altFlags = 0;
}

// Stores a copy that uses the loop's palette in place of its own. A full loop returns false and
// stays unchanged.
bool LoopA256::AddCel(const CelA256 &cel) {
    if (celCount >= art::MAXCELS1) return false;
    auto c = std::make_unique<CelA256>(cel);
    c->SharePalette(mpaletteShr);
    cels[static_cast<size_t>(celCount++)] = std::move(c);
    return true;
}

uint32_t LoopA256::SizeOfWrite() {
    // The 4 bytes are the count and a zero word; the 10 for each cel are its 2-byte table entry
    // and 8-byte header.
    uint32_t n = 4;
    for (int i = 0; i < celCount; ++i) n += 10 + cels[static_cast<size_t>(i)]->GetSmallSize();
    return n;
}

void LoopA256::Write(File &f, long base) {
    f.WriteU16(static_cast<uint16_t>(celCount));
    f.WriteU16(0);
    // Offsets count from base, not from the loop. For a loop at 12 with two cels, the position is
    // 16 after the two words, and the 4-byte table puts the first cel at 20.
    uint32_t at = static_cast<uint32_t>(f.Tell() - base) + 2u * static_cast<uint32_t>(celCount);
    for (int i = 0; i < celCount; ++i) {
        // ViewA256::Save refuses a layout beyond 0xFFFF before it writes, so the cast loses
        // nothing there.
        f.WriteU16(static_cast<uint16_t>(at));
        at += art::kCelAHdSize + cels[static_cast<size_t>(i)]->GetSmallSize();
    }
    for (int i = 0; i < celCount; ++i) cels[static_cast<size_t>(i)]->Write(f);
}

// start and end count from base. A null result is not proof of success: file errors stay in
// f.error, which the caller must test.
const char *LoopA256::Read(File &f, long base, uint32_t start, uint32_t end) {
    for (auto &c : cels) c.reset();
    celCount = 0;
    if (start + 4 > end) return kBadViewOffsets;
    f.Seek(base + start);
    const uint16_t count = f.ReadU16();
    f.ReadU16();
    if (count > art::MAXCELS1) return art::kTooManyCels;
    std::vector<uint32_t> offsets(count);
    for (auto &o : offsets) o = f.ReadU16();
    if (f.error.Test()) return nullptr;
    // Every cel lies behind the table, after the one before, and its data
    // end before the next cel (the last one's at the loop's end).
    uint32_t floor = start + 4 + 2u * count;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t next = i + 1 < count ? offsets[i + 1] : end;
        // With start 12 and two cels the table ends at 20, so the first offset must be 20 or more,
        // and the next must leave room for a cel header.
        if (offsets[i] < floor || next < offsets[i] + art::kCelAHdSize || next > end) return kBadViewOffsets;
        floor = next;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t next = i + 1 < count ? offsets[i + 1] : end;
        f.Seek(base + offsets[i]);
        auto c = std::make_unique<CelA256>(mpaletteShr);
        c->ReadHeader(f);
        // The checks above keep this difference from going below zero.
        c->ReadData(f, static_cast<long>(next - offsets[i] - art::kCelAHdSize));
        if (f.error.Test()) return nullptr;
        if (!c->DataValid()) return k256ACorrupt;
        cels[static_cast<size_t>(celCount++)] = std::move(c);
    }
    return nullptr;
}

// ---------------------------------------------------------------- ViewA256

ViewA256::ViewA256(const ViewA256 &other) : View() { *this = other; }

ViewA256 &ViewA256::operator=(const ViewA256 &other) {
    if (this == &other) return *this;
    Free();
    // Takes a palette of its own rather than the other view's handle; AddLoop then passes it to
    // the loops.
    mpaletteShr = *other.mpaletteShr;
    for (int i = 0; i < other.loopCount; ++i) AddLoop(*other.loops[static_cast<size_t>(i)]);
    return *this;
}

ViewA256 &ViewA256::operator=(art::View &other) {
    if (this == &other) return *this;
    Free();
    if (const art::MultPal *m = other.MPalette()) mpaletteShr = *m;
    const int n = other.LoopCount() < art::MAXLOOPS1 ? other.LoopCount() : art::MAXLOOPS1;
    for (int k = 0; k < n; ++k) {
        art::Loop &src = other.RefLoop(k);
        LoopA256 l(mpaletteShr);
        const uint8_t alt = src.AltLoopNum();
        // The file marks an alternate with one mask bit and Load takes it to refer to the loop
        // just before. Only such alternates can stay as they are; others get copies of the cels.
        if (alt == art::kOwnCels || (k > 0 && alt == k - 1)) {
            l = src;
        } else {
            // Follow the chain to the loop that owns the cels.
            int owner = k;
            bool mirror = false;
            // Two mirrors cancel out: if loop 4 mirrors 2 and 2 mirrors 0, loop 4 gets loop 0's
            // cels unflipped. The step limit ends a circular chain, and owner becomes -1 for that
            // or for a loop number out of range. The loop is then added without cels, so later
            // loops keep their numbers.
            for (int step = 0; step <= art::MAXLOOPS1 && owner >= 0; ++step) {
                art::Loop &s = other.RefLoop(owner);
                if (s.AltLoopNum() == art::kOwnCels) break;
                mirror ^= (s.AltFlags() & art::MirrorFlag) != 0;
                owner = s.AltLoopNum() < other.LoopCount() && step < art::MAXLOOPS1 ? s.AltLoopNum() : -1;
            }
            if (owner >= 0) {
                art::Loop &o = other.RefLoop(owner);
                for (int i = 0; i < o.CelCount(); ++i) {
                    CelA256 c(o.RefCel(i));
                    if (mirror) c.FlipHorz();
                    l.AddCel(c);
                }
            }
        }
        // Assigning from src may have put the source loop's palette here, so the view's handle is
        // set again.
        l.mpaletteShr = mpaletteShr;
        AddLoop(l);
    }
    return *this;
}

art::ColorTag ViewA256::GetColorTag() const {
    art::ColorTag t;
    if (mpaletteShr->Count()) mpaletteShr->GetSysPalName(t.stdpalette);
    return t;
}

void ViewA256::Free() {
    for (auto &l : loops) l.reset();
    loopCount = 0;
    longMarker = false;
}

// Stores a copy and points both it and its cels at the view's palette, whatever palette the loop
// came with.
bool ViewA256::AddLoop(const LoopA256 &loop) {
    if (loopCount >= art::MAXLOOPS1) return false;
    auto l = std::make_unique<LoopA256>(loop);
    l->mpaletteShr = mpaletteShr;
    for (int i = 0; i < l->celCount; ++i) l->cels[static_cast<size_t>(i)]->SharePalette(mpaletteShr);
    loops[static_cast<size_t>(loopCount++)] = std::move(l);
    return true;
}

void ViewA256::Compress(int method) {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->Compress(method);
}
void ViewA256::Expand() {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->Expand();
}
void ViewA256::FreeExpand() {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->FreeExpand();
}

const char *ViewA256::LoadPalette(const char *name) {
    art::PaletteA p;
    // Loading into a local keeps the view's palette unchanged when the file fails.
    if (p.Load(name)) return "Could not load palette file!";
    mpaletteShr->palette = p;
    mpaletteShr->nPalettes = 1;
    return nullptr;
}

namespace {

// Bit k of maskA marks loop k as mirrored, bit k of maskB as shared unflipped; either makes it an
// alternate.
bool Alternate(int k, uint16_t maskA, uint16_t maskB) { return ((maskA | maskB) >> k) & 1; }

}  // namespace

const char *ViewA256::Save(const char *name) {
    uint16_t maskA = 0, maskB = 0;
    std::vector<uint16_t> offsets;
    // The first loop follows four header words and one 2-byte offset per loop. With three loops
    // that is 14; if loop 0 takes 100 bytes and loop 1 is its alternate, the offsets are 14, 14
    // and 114.
    uint32_t next = 8 + 2u * static_cast<uint32_t>(loopCount), previous = next;
    for (int k = 0; k < loopCount; ++k) {
        LoopA256 &l = *loops[static_cast<size_t>(k)];
        if (l.altLoopNum != art::kOwnCels && k > 0) {
            (l.altFlags & art::MirrorFlag ? maskA : maskB) |= static_cast<uint16_t>(1u << k);
            offsets.push_back(static_cast<uint16_t>(previous));
            continue;
        }
        previous = next;
        offsets.push_back(static_cast<uint16_t>(next));
        next += l.SizeOfWrite();
        if (next > 0xFFFF) return kViewTooLarge;
    }
    const bool palette = mpaletteShr->Count() != 0;
    // Points just past the 3-byte marker; 0 means that no palette follows.
    const uint32_t paletteAt = palette ? next + 3 : 0;
    if (paletteAt > 0xFFFF) return kViewTooLarge;
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "Could not create file";
    }
    f.WriteCh(art::kViewType);
    f.WriteCh(0);
    const long base = f.Tell();
    f.WriteU16(static_cast<uint16_t>(loopCount | 0x8000));
    f.WriteU16(maskA);
    f.WriteU16(maskB);
    f.WriteU16(static_cast<uint16_t>(paletteAt));
    for (uint16_t o : offsets) f.WriteU16(o);
    // Owners are written in the same order as their offsets were worked out, with no gaps, or the
    // table would be wrong.
    for (int k = 0; k < loopCount; ++k)
        if (!Alternate(k, maskA, maskB)) loops[static_cast<size_t>(k)]->Write(f, base);
    f.Write("PAL", 3);
    if (palette) mpaletteShr->palette.Write(f);
    f.Close();
    return art::detail::TakeError(f);
}

const char *ViewA256::Load(const char *name) {
    Free();
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "Could not find file";
    }
    if (f.ReadCh() != art::kViewType || f.error.Test()) {
        f.Close();
        f.error.Clear();
        return kNotAView;
    }
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    const long base = f.Tell();
    const long eof = f.GetEOFPos();
    const uint32_t fileEnd = eof > base ? static_cast<uint32_t>(eof - base) : 0;
    const int count = f.ReadU16() & 0x7FFF;
    const uint16_t maskA = f.ReadU16(), maskB = f.ReadU16(), paletteAt = f.ReadU16();
    const char *refused = nullptr;
    std::vector<uint32_t> offsets;
    if (count > art::MAXLOOPS1) refused = art::kTooManyLoops;
    for (int k = 0; k < count && !refused && !f.error.Test(); ++k) offsets.push_back(f.ReadU16());
    const uint32_t table = 8 + 2u * static_cast<uint32_t>(count);
    // The last loop's data end before the marker, or at the end of the file.
    uint32_t dataEnd = fileEnd;
    if (!refused && !f.error.Test() && paletteAt) {
        // The marker has to fit between the offset table and the palette.
        if (paletteAt < table + 3 || paletteAt > fileEnd) {
            refused = kBadViewOffsets;
        } else {
            f.Seek(base + paletteAt - 1);
            // A marker ending in 'E' takes 7 bytes, any other 3: with the palette at 200 the loop
            // data end at 193 or 197.
            longMarker = f.ReadCh() == 'E' && paletteAt >= table + 7;
            dataEnd = paletteAt - (longMarker ? 7u : 3u);
        }
    }
    // Loop 0 has no loop before it to refer to, so it cannot be an alternate.
    if (!refused && !f.error.Test() && count > 0 && Alternate(0, maskA, maskB)) refused = kNotAView;
    for (int k = 0; k < count && !refused && !f.error.Test(); ++k) {
        LoopA256 l(mpaletteShr);
        if (Alternate(k, maskA, maskB)) {
            l.altLoopNum = static_cast<uint8_t>(k - 1);
            l.altFlags = (maskA >> k) & 1 ? art::MirrorFlag : art::ShareFlag;
        } else {
            // An owner's data end where the next distinct offset begins.
            const uint32_t start = offsets[static_cast<size_t>(k)];
            uint32_t end = dataEnd;
            // Alternates repeat their owner's offset, so equal offsets are passed over. With 14,
            // 14 and 114, loop 0 ends at 114; the last owner ends at dataEnd.
            for (int j = k + 1; j < count; ++j)
                if (offsets[static_cast<size_t>(j)] != start) {
                    end = offsets[static_cast<size_t>(j)];
                    break;
                }
            if (start < table || end > dataEnd || end < start) {
                refused = kBadViewOffsets;
                break;
            }
            refused = l.Read(f, base, start, end);
        }
        if (!refused) AddLoop(l);
    }
    if (!refused && !f.error.Test() && paletteAt) {
        f.Seek(base + paletteAt);
        mpaletteShr->palette.Read(f);
        mpaletteShr->nPalettes = 1;
    }
    f.Close();
    // A file error is reported ahead of a refusal, since values from a failed read may be what
    // caused the refusal. Both empty the view of its loops.
    if (f.error.Test()) {
        const char *e = art::detail::TakeError(f);
        Free();
        return e;
    }
    f.error.Clear();
    if (refused) {
        Free();
        return refused;
    }
    return nullptr;
}

}  // namespace qel::convert
