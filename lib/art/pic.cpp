/*
 * Holds a picture in memory and moves it to and from its file: vector codes, priority lines, a
 * multi-palette and at most one background cel. Load opens the file and LoadOpenedFile checks its
 * header, then hands the body, plain or through the LZW decoder, to Read; Save does the reverse
 * through Write. The base class also packs and unpacks the coordinate pairs of the vector codes.
 * The picture and its cel share one multi-palette through counted handles, so the code that brings
 * in a cel also joins the two.
 */
#include "art/pic.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "art/body.h"
#include "art/lzw.h"
#include "console/console.h"

namespace qel::art {

namespace {

// Shared by the whole program and never null, since SetAlertHook puts the default in place of
// null; Alert calls it untested.
AlertHook alertHook = DefaultAlertHook;

constexpr std::array<int, PRIBANDS> kDefaultPriLines = {42, 53, 64, 74, 85, 95, 106, 116, 127, 138, 148, 159, 169, 180};

int Abs(int v) { return v < 0 ? -v : v; }

// A copy of any cel as a view-style cel; a new-format cel keeps its stored
// (compressed) form.
std::unique_ptr<CelB> CopyCel(Cel &cel) {
    if (auto *b = dynamic_cast<CelB *>(&cel)) return std::make_unique<CelB>(*b);
    return std::make_unique<CelB>(cel);
}

}  // namespace

void DefaultAlertHook(const char *text) {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
    if (console::IsInteractive()) console::ReadKey();
}

void Alert(const char *text) { alertHook(text); }

AlertHook SetAlertHook(AlertHook hook) {
    const AlertHook old = alertHook;
    alertHook = hook ? hook : DefaultAlertHook;
    return old;
}

// ----- Pic -----

Pic::Pic(const ColorTag *tag) : priLine(kDefaultPriLines.begin(), kDefaultPriLines.end()) {
    if (tag) colortag = *tag;
}

Pic::Pic(const Pic &other)
    : vectorSize(other.vectorSize),
      priLine(other.priLine),
      colortag(other.colortag),
      celControl(other.celControl),
      celPriority(other.celPriority),
      startColor(other.startColor) {
    // The copy is made here and not in the initializer list, so that a lack of memory ends in
    // Fatal instead of an exception leaving the constructor.
    try {
        vectorData = other.vectorData;
    } catch (const std::bad_alloc &) {
        Fatal("Pic Copy Init", 1);
    }
}

Pic &Pic::operator=(const Pic &other) {
    if (this == &other) return *this;
    Free();
    vectorSize = other.vectorSize;
    try {
        vectorData = other.vectorData;
    } catch (const std::bad_alloc &) {
        Fatal("Pic Copy Init", 1);
    }
    priLine = other.priLine;
    colortag = other.colortag;
    celControl = other.celControl;
    celPriority = other.celPriority;
    startColor = other.startColor;
    return *this;
}

void Pic::Free() {
    FreeVector();
    FreeCel();
    startColor = -1;
}

void Pic::AllocVector(long n) {
    FreeVector();
    if (n < 0) Fatal("Pic::AllocVector", 1);
    try {
        vectorData.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc &) {
        Fatal("Pic::AllocVector", 1);
    }
    vectorSize = static_cast<uint32_t>(n);
}

void Pic::FreeVector() {
    if (vectorData.empty() && vectorSize == 0) return;
    vectorData.clear();
    vectorData.shrink_to_fit();
    vectorSize = 0;
    startColor = -1;
}

void Pic::CalcPriLineArray(int priBottom, int priBase, int priBack) {
    priLine.resize(PRIBANDS, 0);
    // PRISCALE multiplies both this division and the one in band, so it cancels out; it keeps the
    // fraction of the band width that integer division would drop. A width of 0 is tested in band
    // before it divides.
    const long bandWidth = (static_cast<long>(priBottom - priBase) * PRISCALE) / PRIBANDS;
    auto band = [&](int y) -> long {
        if (y < priBase) return priBack;
        if (bandWidth == 0) return PRIBANDS;
        const long b = (static_cast<long>(y - priBase) * PRISCALE) / bandWidth + priBack + 1;
        return b > PRIBANDS ? PRIBANDS : b;
    };
    size_t next = 0;
    long last = band(0);
    for (int y = 1; y < 200; ++y) {
        const long b = band(y);
        if (b != last && next < priLine.size()) priLine[next++] = y;
        last = b;
    }
}

// Band i starts at priLine[i - 1], so the default table gives 42 for band 1 and 180 for band 14.
// Numbers outside the table get lines far above or below the screen.
int Pic::GetPriLine(int i) const {
    if (i <= 0) return -1000;
    if (i >= 15 || static_cast<size_t>(i - 1) >= priLine.size()) return 1000;
    return priLine[static_cast<size_t>(i - 1)];
}

namespace {

// Clamps y, then x, to the screen, with the coder's messages. The
// comparison is unsigned, so a point moved below 0 lands on the far edge.
void Clamp(int &x, int &y, const ColorTag &tag, const char *yText, const char *xText) {
    if (static_cast<unsigned>(y) >= tag.screenYdim) {
        Alert(yText);
        y = tag.screenYdim - 1;
    }
    if (static_cast<unsigned>(x) >= tag.screenXdim) {
        Alert(xText);
        x = tag.screenXdim - 1;
    }
}

}  // namespace

// The first byte holds the high four bits of x, then of y, and the next two the low bytes. 10 34
// 56 gives x = 0x134 = 308 and y = 0x56 = 86.
const uint8_t *Pic::GetLongPair(const uint8_t *p, int &x, int &y) const {
    x = ((p[0] & 0xF0) << 4) | p[1];
    y = ((p[0] & 0x0F) << 8) | p[2];
    Clamp(x, y, colortag, "Long Y exceeds maximum.", "Long X exceeds maximum.");
    return p + sizeLong;
}

// x and y must hold the previous point on entry. The first byte is dy as a sign bit and seven bits
// of size, the second dx in two's complement: 83 FE moves y by -3 and x by -2.
const uint8_t *Pic::GetMediumPair(const uint8_t *p, int &x, int &y) const {
    const int dy = (p[0] & 0x80) ? -(p[0] & 0x7F) : p[0];
    const int dx = static_cast<int8_t>(p[1]);
    y += dy;
    x += dx;
    Clamp(x, y, colortag, "Medium Y exceeds maximum.", "Medium X exceeds maximum.");
    return p + sizeMedium;
}

// Each half of the byte is a sign bit and three bits of size, x in the high half: 2B moves x by 2
// and y by -3.
const uint8_t *Pic::GetShortPair(const uint8_t *p, int &x, int &y) const {
    const int hx = p[0] >> 4, ly = p[0] & 0x0F;
    const int dx = (hx & 8) ? -(hx & 7) : hx;
    const int dy = (ly & 8) ? -(ly & 7) : ly;
    x += dx;
    y += dy;
    Clamp(x, y, colortag, "Short Y exceeds maximum.", "Short X exceeds maximum.");
    return p + sizeShort;
}

uint8_t *Pic::PutLongPair(uint8_t *p, int, int, int x1, int y1) {
    p[0] = static_cast<uint8_t>((((x1 >> 8) & 0x0F) << 4) | ((y1 >> 8) & 0x0F));
    p[1] = static_cast<uint8_t>(x1 & 0xFF);
    p[2] = static_cast<uint8_t>(y1 & 0xFF);
    return p + sizeLong;
}

uint8_t *Pic::PutMediumPair(uint8_t *p, int x0, int y0, int x1, int y1) {
    const int dy = y1 - y0, dx = x1 - x0;
    p[0] = static_cast<uint8_t>(dy < 0 ? (0x80 | (-dy & 0x7F)) : (dy & 0x7F));
    p[1] = static_cast<uint8_t>(static_cast<int8_t>(dx));
    // Bytes from FUNCODES up are function codes. The byte has been stored all the same, so callers
    // should ask GoodMedium before they use this form.
    if (p[0] >= FUNCODES) Alert("PutMedium produced a bad function code.");
    return p + sizeMedium;
}

uint8_t *Pic::PutShortPair(uint8_t *p, int x0, int y0, int x1, int y1) {
    const int dx = x1 - x0, dy = y1 - y0;
    const int hx = dx < 0 ? (8 | (-dx & 7)) : (dx & 7);
    const int ly = dy < 0 ? (8 | (-dy & 7)) : (dy & 7);
    p[0] = static_cast<uint8_t>((hx << 4) | ly);
    if (p[0] >= FUNCODES) Alert("PutShort produced a bad function code.");
    return p + sizeShort;
}

// x stops at -6 because -7 would make the high half F. The highest byte within these limits is EF,
// from -6 and -7, which stays below F0.
bool Pic::GoodShort(int x0, int y0, int x1, int y1) { return Abs(x1 - x0) <= 6 && Abs(y1 - y0) <= 7; }

// y stops at -111 because its byte is 0x80 + 111 = EF; -112 would give F0. x has to fit a signed
// byte.
bool Pic::GoodMedium(int x0, int y0, int x1, int y1) {
    const int dy = y1 - y0;
    return Abs(x1 - x0) < 128 && dy >= -111 && dy < 128;
}

void Pic::CopyLong(const uint8_t *src, uint8_t *dst) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

// ----- PicB -----

PicB::PicB(const ColorTag *tag) : Pic(tag) {}

// Building mspalette from the multi-palette itself, not from the handle, gives this picture its
// own copy. The copied cel must then be pointed at that copy, or it would not follow this
// picture's palette.
PicB::PicB(const PicB &other)
    : Pic(other),
      celCount(other.celCount),
      numPriPlanes(other.numPriPlanes),
      vanishX(other.vanishX),
      vanishY(other.vanishY),
      viewAngle(other.viewAngle),
      mspalette(*other.mspalette) {
    if (other.bkgCel) {
        bkgCel = std::make_unique<CelB>(*other.bkgCel);
        bkgCel->StandAlone();
        bkgCel->Share(mspalette);
    }
}

PicB::PicB(Pic &other) : Pic(other) { CopyFrom(other); }

PicB &PicB::operator=(const PicB &other) {
    if (this == &other) return *this;
    Pic::operator=(other);
    celCount = other.celCount;
    numPriPlanes = other.numPriPlanes;
    vanishX = other.vanishX;
    vanishY = other.vanishY;
    viewAngle = other.viewAngle;
    mspalette = *other.mspalette;
    bkgCel.reset();
    if (other.bkgCel) {
        bkgCel = std::make_unique<CelB>(*other.bkgCel);
        bkgCel->StandAlone();
        bkgCel->Share(mspalette);
    }
    return *this;
}

PicB &PicB::operator=(Pic &other) {
    if (this == &other) return *this;
    // A picture that is really a PicB takes the full assignment, which also copies the plane
    // count, vanishX, vanishY and viewAngle that CopyFrom leaves alone.
    if (auto *b = dynamic_cast<PicB *>(&other)) return *this = static_cast<const PicB &>(*b);
    Pic::operator=(other);
    CopyFrom(other);
    return *this;
}

// Takes what any Pic can offer: its palettes, copied, and its cel, converted where needed. If
// MPalette gives null, the palette already here stays.
void PicB::CopyFrom(Pic &other) {
    bkgCel.reset();
    celCount = 0;
    if (MultPal *m = other.MPalette()) mspalette = MultPalBShare(*m);
    if (other.CelCount() != 0 && other.CelRef()) {
        bkgCel = CopyCel(*other.CelRef());
        bkgCel->StandAlone();
        bkgCel->Share(mspalette);
        celCount = 1;
    }
}

// The arrow reaches the multi-palette that other handles may share; mspalette.Free() would instead
// give this picture a new one and leave theirs alone.
void PicB::Free() {
    Pic::Free();
    mspalette->Free();
}

// Here the palette goes the other way: the picture drops its own and shares that of the cel's
// copy. The caller's cel stays with the caller.
void PicB::SetCel(Cel &cel) {
    bkgCel = CopyCel(cel);
    bkgCel->StandAlone();
    mspalette = bkgCel->mpaletteShr;
    celCount = 1;
}

void PicB::FreeCel() {
    bkgCel.reset();
    celCount = 0;
}

// Works out all offsets first, from the start of the body, and then writes front to back without
// seeking, so the sums must follow the order of the writes below. Each block has a 6-byte head, a
// u16 id and a u32 size, and its offset points behind that: hence e + 6. A cel is written just
// when celCount is also set.
void PicB::Write(File &f) {
    CelB *cel = celCount ? bkgCel.get() : nullptr;
    const int nCels = cel ? 1 : 0;
    const uint32_t nBands = static_cast<uint32_t>(priLine.size());
    const uint32_t h = kPicBHdSize + 2 * nBands + 4 * nCels;
    uint32_t e = h + kCelBHdSize * nCels;
    uint32_t remapOff = 0, celOff = 0;
    if (cel && cel->SizeRemapWrite()) {
        remapOff = e + 6;
        e += 6 + cel->SizeRemapWrite();
    }
    if (cel) {
        celOff = e + 6;
        e += 6 + cel->SizeDataWrite();
    }
    const uint32_t palOff = e + 6;
    e += 6 + mspalette->SizeOfWrite();
    const uint32_t vecOff = vectorSize ? e + 6 : 0;

    f.WriteU16(38);
    f.WriteCh(16);
    f.WriteCh(static_cast<uint8_t>(nBands));
    f.WriteCh(static_cast<uint8_t>(nCels));
    f.WriteCh(0);
    f.WriteS16(static_cast<int16_t>(vanishX));
    f.WriteS16(static_cast<int16_t>(vanishY));
    f.WriteS16(static_cast<int16_t>(viewAngle));
    f.WriteU32(vectorSize);
    f.WriteU32(vecOff);
    f.WriteU32(0);
    f.WriteU32(0);
    f.WriteU32(palOff);
    f.WriteU32(h);
    f.WriteU32(0);
    for (int line : priLine) f.WriteU16(static_cast<uint16_t>(line));
    if (cel) {
        f.WriteU16(static_cast<uint16_t>(celPriority[0]));
        f.WriteU16(static_cast<uint16_t>(celControl[0]));
        // In the kSplit256 form the colour bytes follow controlSize control bytes within the cel
        // data; other forms store 0.
        const uint32_t colour = cel->compressType == kSplit256 ? celOff + cel->controlSize : 0;
        cel->WriteHeader(f, palOff, celOff, remapOff, colour);
        if (remapOff) {
            f.WriteU16(0x200);
            f.WriteU32(cel->SizeRemapWrite());
            cel->WriteRemap(f);
        }
        f.WriteU16(0x401);
        f.WriteU32(cel->SizeDataWrite());
        cel->WriteData(f);
    }
    f.WriteU16(0x300);
    f.WriteU32(mspalette->SizeOfWrite());
    mspalette->Write(f);
    if (vectorSize) {
        f.WriteU16(0x500);
        f.WriteU32(vectorSize);
        f.Write(vectorData.data(), vectorSize);
    }
}

// Finds the parts by their block ids and passes over the stored offsets, so the source is read
// forward throughout, as suits the LZW decoder. The cel gets the palette handle before the blocks
// are read, so a palette block fills the palette of both. The block list ends at id FF00, at the
// end of the source or at the first error.
void PicB::Read(File &f) {
    Free();
    priLine.clear();
    f.Skip(2);
    numPriPlanes = f.ReadCh();
    const int nBands = f.ReadCh();
    const int storedCels = f.ReadCh();
    f.Skip(1);
    vanishX = f.ReadS16();
    vanishY = f.ReadS16();
    viewAngle = f.ReadS16();
    const uint32_t storedVectors = f.ReadU32();
    f.Skip(24);
    for (int i = 0; i < nBands && !f.error.Test(); ++i) priLine.push_back(f.ReadU16());
    // Only one background cel is drawn: a larger stored count reads as 1.
    if (storedCels && !f.error.Test()) {
        celPriority[0] = f.ReadS16();
        celControl[0] = f.ReadS16();
        f.Skip(4L * (storedCels - 1));
        bkgCel = std::make_unique<CelB>(1, 1, &colortag);
        bkgCel->Share(mspalette);
        bkgCel->ReadHeader(f);
        celCount = 1;
    }
    bool gotCel = false, gotVectors = false;
    while (!f.error.Test() && !f.Eof()) {
        const uint16_t id = f.ReadU16();
        f.Skip(4);
        if (f.error.Test() || id == 0xFF00) break;
        switch (id) {
            case 0x401:
                if (bkgCel) {
                    bkgCel->ReadData(f, -1, -1);
                    gotCel = true;
                }
                break;
            case 0x200:
                if (bkgCel) bkgCel->ReadRemap(f);
                break;
            case 0x300: mspalette->Read(f); break;
            case 0x500:
                if (storedVectors > (1u << 30)) {
                    f.error.Set(kPicPartMissing);
                    break;
                }
                // The extra byte holds ENDCODE, so a walk over the codes meets an end even if the
                // stored data has none. vectorSize is then set back to the stored size, so that
                // Write does not put the extra byte out.
                AllocVector(static_cast<long>(storedVectors) + 1);
                vectorData[storedVectors] = ENDCODE;
                f.Read(vectorData.data(), storedVectors);
                vectorSize = storedVectors;
                gotVectors = true;
                break;
            case 0xFF: break;
            default:
                // Recorded rather than fatal, so that one bad picture does
                // not end a whole volume build.
                f.error.Set(kNoSuchHeader);
                break;
        }
    }
    if (f.error.Test()) return;
    if ((storedVectors && !gotVectors) || (bkgCel && !gotCel)) {
        f.error.Set(kPicPartMissing);
        return;
    }
    if (bkgCel) {
        if (bkgCel->compressType != kRaw && !bkgCel->HasCompressed())
            bkgCel->compressType = kRaw, bkgCel->compressSize = bkgCel->controlSize = 0;
        // A remap table the header declares but no block brought is none
        // (written again, it would name bytes that are not there).
        if (bkgCel->compRemapLut.size() != bkgCel->compRemapCount)
            bkgCel->compRemapCount = static_cast<uint16_t>(bkgCel->compRemapLut.size());
        bkgCel->EnsureSplitTables();
    }
}

const char *PicB::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "Could not open file";
    }
    const char *t = LoadOpenedFile(f);
    f.Close();
    return t;
}

const char *PicB::LoadOpenedFile(File &f) {
    if (f.ReadCh() != kPicType) {
        f.Close();
        f.error.Clear();
        return "Not a pic file";
    }
    const uint8_t form = f.ReadCh();
    // Bit 0 marks the cel-set picture file, which has no colour tag.
    if (!(form & 0x80) || (form & 0x01)) {
        f.Close();
        f.error.Clear();
        return "Not a new pic file";
    }
    f.ReadCh();
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    colortag.Read(f);
    detail::Body body(f);
    if (form & 0x40) body.lz = std::make_unique<LzInputFile>(f);
    if (!f.error.Test()) Read(body.src());
    const char *t = body.TakeError();
    // Drops the vectors, cel and palettes that came in before the error; the priority lines and
    // colour tag keep what was read.
    if (t) Free();
    return t;
}

const char *PicB::Save(const char *name, int compress) {
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "Could not create file";
    }
    f.WriteCh(kPicType);
    f.WriteCh(compress ? kLzwBody : kPlainBody);
    f.WriteCh(0);
    f.WriteCh(0);
    colortag.Write(f);
    const char *lzError = nullptr;
    if (compress) {
        // The encoder has to be flushed before f is closed, and its error taken before it goes out
        // of scope. An error of the file itself is returned in preference to the encoder's.
        LzOutputFile lz(f);
        Write(lz);
        lz.Flush();
        lzError = detail::TakeError(lz);
    } else {
        Write(f);
    }
    f.Close();
    const char *t = detail::TakeError(f);
    return t ? t : lzError;
}

}  // namespace qel::art
