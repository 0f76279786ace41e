// The old 256-colour views and cels and their files.
//
// Old cel record (8 bytes): u16 width, u16 height, s8 x origin, s8 y
// origin, byte skip colour, 0; then the lines in the 256A code, each line
// coded on its own: control byte b, n = b & 63: below 0x80 n literal
// bytes, 0x80-0xBF the next byte n times, 0xC0 and up n skip pixels.
//
// Old view file (offsets from the base, the byte after the extra header):
//     0 80   1 n   2 n bytes of extra header
//     base + 0 u16 loop count (written | 0x8000; the low 15 bits are read)
//     base + 2 u16 mask A: bit i = loop i mirrors loop i - 1
//     base + 4 u16 mask B: bit i = loop i shows loop i - 1 unmirrored
//     base + 6 u16 palette offset (0: none), just after the marker
//     base + 8 u16 loop offsets (an alternate repeats the one before)
//     the loop records, then "PAL" ("PALETTE" in older files) and the old
//     palette record (1,284 bytes).
// Loop record: u16 cel count, u16 0, u16 cel offsets, the cels.
//
// Old cel file: 8A, n, n bytes, the old palette record, the cel record.
//
// Loading trusts nothing: offsets out of order or outside the file, counts
// above 16, and coded lines that do not fit their cel are refused with an
// error text (the view or cel is left empty), so a batch goes on with its
// next file. Saving refuses a view whose offsets would pass 64 KB.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "art/cela.h"
#include "art/multpal.h"
#include "art/palette.h"
#include "art/view.h"

namespace qel::convert {

inline constexpr const char *kNotAView = "Not a view file";
inline constexpr const char *kNotA256Cel = "Not a 256 color cel file";
inline constexpr const char *kBadViewOffsets = "Not a view file: offsets out of order or outside the file";
inline constexpr const char *k256ACorrupt = "Cel data corrupt: a line does not fit its cel";
inline constexpr const char *kViewTooLarge = "View too large for the old view format (over 64 KB)";
inline constexpr const char *kDefaultOldPalette = "999.pal";

// Reads the first palette of an old (8B 00) or new (8B 80) palette file.
bool LoadAnyPalette(const char *name, art::PaletteA &out);
// True when the 256A data code exactly height lines of width pixels.
bool Valid256A(const uint8_t *data, size_t n, unsigned width, unsigned height);
// The 256A code of the rows.
std::vector<uint8_t> Code256A(const art::LineTable &rows, uint8_t skip);

class CelA256 : public art::CelA {
public:
    CelA256();
    CelA256(unsigned xdim, unsigned ydim);
    explicit CelA256(const art::MultPalAShare &share);
    CelA256(const CelA256 &other);
    explicit CelA256(art::Cel &source);
    CelA256 &operator=(const CelA256 &other);
    CelA256 &operator=(art::Cel &source);

    // "File not found", "Not a 256 color cel file", k256ACorrupt, a read
    // error, "Error loading 999.pal!".
    const char *Load(const char *name) override;
    // "Could not create file!" or a write error.
    const char *Save(const char *name) override;
    void ReadHeader(art::File &f) override;
    void ReadData(art::File &f, long a, long b = -1) override;
    void Write(art::File &f) override;
    uint32_t Compress(int method) override;
    void Expand() override;
    void ExpandToRead() override;
    void FreeExpand() override;
    art::ColorTag GetColorTag() const override;
    uint8_t *operator[](int y) override;
    art::MultPal *MPalette() override { return mpaletteShr.get(); }
    void FreeCompress() override;
    void FreeBuffers() override;

    // The coded size (coded when only pixels are held).
    uint32_t GetSmallSize();
    bool DataValid() const { return Valid256A(compressCel.data(), compressCel.size(), xDim, yDim); }
    void Free();
    void SharePalette(const art::MultPalAShare &share) {
        mpaletteShr = share;
        standAlone = 0;
    }

    art::MultPalAShare mpaletteShr;
    int standAlone = 1;
    bool compressed = false;
    std::vector<uint8_t> compressCel;
    // The palette file an old cel without entries 0-63 takes them from.
    static std::string defaultPalette;

private:
    void CopyFrom256(const CelA256 &other);
};

class LoopA256 : public art::Loop {
public:
    LoopA256() = default;
    explicit LoopA256(const art::MultPalAShare &share) : mpaletteShr(share) {}
    LoopA256(const LoopA256 &other);
    explicit LoopA256(art::Loop &other);
    LoopA256 &operator=(const LoopA256 &other);
    LoopA256 &operator=(art::Loop &other);

    int CelCount() const override { return celCount; }
    uint8_t AltLoopNum() const override { return altLoopNum; }
    uint8_t AltFlags() const override { return altFlags; }
    void AltLoopNum(uint8_t n) override { altLoopNum = n; }
    void AltFlags(uint8_t f) override { altFlags = f; }
    art::Cel &RefCel(int i) override { return *cels[static_cast<size_t>(i)]; }
    art::MultPal *MPalette() override { return mpaletteShr.get(); }
    void Free() override;

    // False (nothing added) when the loop holds 16 cels.
    bool AddCel(const CelA256 &cel);
    // Bytes Write writes: 4, and per cel 10 + its coded size.
    uint32_t SizeOfWrite();
    void Write(art::File &f, long base);
    // Reads the record at base + start whose data end at base + end; null
    // or the reason it is refused.
    const char *Read(art::File &f, long base, uint32_t start, uint32_t end);
    CelA256 &operator[](int i) { return *cels[static_cast<size_t>(i)]; }

    int celCount = 0;
    uint8_t altLoopNum = art::kOwnCels;
    uint8_t altFlags = 0;
    std::array<std::unique_ptr<CelA256>, art::MAXCELS1> cels;
    art::MultPalAShare mpaletteShr;
};

class ViewA256 : public art::View {
public:
    ViewA256() = default;
    ViewA256(const ViewA256 &other);
    ViewA256 &operator=(const ViewA256 &other);
    // Any view: its loops as LoopA256 copies sharing this view's palette. A
    // loop that shows another than the loop before it gets copies of that
    // loop's cels (flipped for a mirror), since the masks cannot say which.
    ViewA256 &operator=(art::View &other);

    art::ColorTag GetColorTag() const override;
    int LoopCount() const override { return loopCount; }
    void Free() override;
    art::Loop &RefLoop(int i) override { return *loops[static_cast<size_t>(i)]; }
    // "Could not find file", kNotAView, kBadViewOffsets, counts above 16,
    // k256ACorrupt or a read error.
    const char *Load(const char *name) override;
    // "Could not create file", kViewTooLarge or a write error.
    const char *Save(const char *name) override;
    art::MultPal *MPalette() override { return mpaletteShr.get(); }
    void Compress(int method) override;
    void Expand() override;
    void FreeExpand() override;

    // False when the view holds 16 loops.
    bool AddLoop(const LoopA256 &loop);
    // Reads an old palette file into the view's palette; null or "Could not
    // load palette file!".
    const char *LoadPalette(const char *name = kDefaultOldPalette);
    LoopA256 &operator[](int i) { return *loops[static_cast<size_t>(i)]; }

    std::array<std::unique_ptr<LoopA256>, art::MAXLOOPS1> loops;
    art::MultPalAShare mpaletteShr;
    int loopCount = 0;
    // Set by Load: the palette marker was the 7-byte "PALETTE".
    bool longMarker = false;
};

}  // namespace qel::convert
