// Pictures: a stream of drawing vectors, the priority band lines, at most
// one background cel with its priority and control values, and a
// multi-palette; the pair codings of the vector stream; the picture file
// (81 80 00 00 plain or 81 C0 00 00 LZW-coded body, the colour tag, then
// the picture resource the interpreter draws).
//
// Picture resource (offsets from its first byte, little-endian):
//     0 u16 38      2 byte 16 (priority planes)   3 byte band count n
//     4 byte cel count (0 or 1)   5 byte 0
//     6 s16 vanishing x   8 s16 vanishing y   10 s16 view angle
//    12 u32 vector size  16 u32 vector offset (0: none)  20 u32 0  24 u32 0
//    28 u32 palette offset   32 u32 h = 40 + 2n + 4 x cel count   36 u32 0
//    40 n u16 band lines, then (with a cel) u16 priority, u16 control
//     h the cel's 36-byte header, whose four offsets are: palette, cel data,
//       remap table (0: none), colour stream (type 10 only, else 0)
//    then blocks (u16 id, u32 length, data): 0x200 remap table (only when
//    the cel has one), 0x401 cel data (always with a cel), 0x300 the
//    multi-palette (always), 0x500 the vectors (when there are any).
//
// The colour stream of a split cel directly follows its control stream in
// the 0x401 block, so its offset is also the cel data offset plus the
// control stream size (header bytes 24 and 16): the interpreter takes it
// that way, and both readings give the same byte.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "art/celb.h"
#include "art/colortag.h"
#include "art/multpal.h"

namespace qel::art {

inline constexpr int PRIBANDS = 14;
inline constexpr long PRISCALE = 2000;
inline constexpr uint8_t FUNCODES = 0xF0;
inline constexpr uint8_t ENDCODE = 0xFF;
inline constexpr uint8_t SPECIAL = 0xFE;
inline constexpr uint8_t AIRBRUSH = 0x20;
inline constexpr int sizeShort = 1, sizeMedium = 2, sizeLong = 3;
inline constexpr int kPicBHdSize = 40;

// Vector opcodes; where two names share a value both are used.
enum PicOpcode : uint8_t {
    SETCOLOR = 0xF0,
    CLRCOLOR = 0xF1,
    SETPRI = 0xF2,
    CLRPRI = 0xF3,
    SHORTPOINT = 0xF4,
    VERT = 0xF4,
    MEDIUMLINE = 0xF5,
    HORZ = 0xF5,
    LONGLINE = 0xF6,
    DIAG = 0xF6,
    SHORTLINE = 0xF7,
    CURVE = 0xF7,
    FILLPT = 0xF8,
    BRUSHSIZE = 0xF9,
    LONGPOINT = 0xFA,
    SETCONT = 0xFB,
    CLRCONT = 0xFC,
    MEDIUMPOINT = 0xFD,
};

// SPECIAL sub-codes: 256-colour pictures, then 16-colour pictures.
enum PicSpecial256 : uint8_t {
    CHANGEPAL_256 = 0,
    BITMAPDATA_256 = 1,
    RGBPALETTE_256 = 2,
    HORIZONBASE_256 = 3,
    PRIBANDS_256 = 4
};
enum PicSpecial16 : uint8_t {
    CHANGEPAL_16 = 0,
    ALTPALETTE_16 = 1,
    MONOPAL_16 = 2,
    BWMAPCOLOR_16 = 3,
    BWMAPCLEAR_16 = 4,
    BWPATCOLOR_16 = 5,
    BWPATCLEAR_16 = 6,
    BITMAPDATA_16 = 7,
    PRIBANDS_16 = 8
};

inline constexpr const char *kNoSuchHeader = "No such header";
inline constexpr const char *kPicPartMissing = "Picture: a declared part is missing";

// Console messages that do not stop the program (the pair coders' range
// messages): the hook prints and waits for a key when the console is
// interactive. Tests replace it to collect the texts.
using AlertHook = void (*)(const char *text);
void Alert(const char *text);
AlertHook SetAlertHook(AlertHook hook);  // nullptr restores the default
void DefaultAlertHook(const char *text);

class Pic {
public:
    explicit Pic(const ColorTag *tag = nullptr);
    Pic(const Pic &other);
    Pic &operator=(const Pic &other);
    virtual ~Pic() = default;

    virtual int CelCount() const = 0;
    virtual MultPal *MPalette() = 0;
    // FreeVector, FreeCel, startColor -1.
    virtual void Free();
    virtual const char *Load(const char *name) = 0;
    virtual const char *Save(const char *name, int compress) = 0;
    virtual void Write(File &f) = 0;
    virtual void Read(File &f) = 0;
    virtual Cel *CelRef() = 0;
    virtual void SetCel(Cel &cel) = 0;
    virtual void FreeCel() = 0;

    // FreeVector, then n bytes; vectorSize n.
    void AllocVector(long n);
    void FreeVector();
    void CalcPriLineArray(int priBottom, int priBase, int priBack);
    // Band 0: -1000, band 15 (and any band past the stored lines): 1000.
    int GetPriLine(int band) const;
    int PriLineCount() const { return static_cast<int>(priLine.size()); }

    // The pair codings. Readers take the current point and leave the new
    // one (clamped to the colour tag's screen, with a message); writers
    // take the old and the new point and return the end of what they wrote.
    const uint8_t *GetLongPair(const uint8_t *p, int &x, int &y) const;
    const uint8_t *GetMediumPair(const uint8_t *p, int &x, int &y) const;
    const uint8_t *GetShortPair(const uint8_t *p, int &x, int &y) const;
    static uint8_t *PutLongPair(uint8_t *p, int x0, int y0, int x1, int y1);
    static uint8_t *PutMediumPair(uint8_t *p, int x0, int y0, int x1, int y1);
    static uint8_t *PutShortPair(uint8_t *p, int x0, int y0, int x1, int y1);
    static bool GoodShort(int x0, int y0, int x1, int y1);
    static bool GoodMedium(int x0, int y0, int x1, int y1);
    static void CopyLong(const uint8_t *src, uint8_t *dst);

    // Held as vectorSize + 1 bytes after a read (the last one ENDCODE).
    uint32_t vectorSize = 0;
    std::vector<uint8_t> vectorData;
    // The band lines as stored (14 in a new picture; a stored count is
    // kept, so what is read is written back).
    std::vector<int> priLine;
    ColorTag colortag;
    std::array<int, 16> celControl{};
    std::array<int, 16> celPriority{};
    int startColor = -1;
};

class PicB : public Pic {
public:
    explicit PicB(const ColorTag *tag = nullptr);
    PicB(const PicB &other);
    explicit PicB(Pic &other);
    PicB &operator=(const PicB &other);
    PicB &operator=(Pic &other);

    int CelCount() const override { return celCount; }
    MultPal *MPalette() override { return mspalette.get(); }
    MultPalBShare &MPaletteShr() { return mspalette; }
    void Free() override;
    // Null or a message ("Could not open file", "Not a pic file", "Not a
    // new pic file", a read error, kNoSuchHeader, kPicPartMissing).
    const char *Load(const char *name) override;
    // Load's reading, from the first byte of an open file.
    const char *LoadOpenedFile(File &f);
    // Null or a message ("Could not create file", a write error).
    const char *Save(const char *name, int compress) override;
    void Write(File &f) override;
    void Read(File &f) override;
    Cel *CelRef() override { return bkgCel.get(); }
    CelB *BkgCel() { return bkgCel.get(); }
    // Keeps a standalone copy and shares its multi-palette.
    void SetCel(Cel &cel) override;
    void FreeCel() override;

    int celCount = 0;
    uint8_t numPriPlanes = 16;
    int vanishX = 160, vanishY = -10000, viewAngle = 70;

private:
    void CopyFrom(Pic &other);
    std::unique_ptr<CelB> bkgCel;
    MultPalBShare mspalette;
};

}  // namespace qel::art
