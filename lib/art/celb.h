// New-format cels: 256-colour images with a skip colour, an origin (or hot
// spot), a remap table, a multi-palette share and one of the compressed
// forms of compress.h; and the standalone cel file.
//
// Cel header (36 bytes, little-endian):
//     0 u16 xDim      2 u16 yDim      4 s16 xOrg      6 s16 yOrg
//     8 byte skip     9 byte type    10 u16 remap count
//    12 u32 data size (the compressed size, or xDim x yDim when raw)
//    16 u32 control stream size
//    20-35 four u32 offsets whose meaning is the writer's; readers skip them
// A picture cel's header is 42 bytes: then s16 priority, s16 x, s16 y.
//
// Cel file: 8A 80 00 00, the colour tag, the header with the offsets
// (multi-palette, 62, remap table, 0), the data at 62, the remap table,
// the multi-palette.
//
// Sizes are held in 32 bits and written in full (the header fields are 32
// bits wide), so large cels are never cut to 16 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "art/cel.h"
#include "art/compress.h"
#include "art/multpal.h"

namespace qel::art {

inline constexpr int kCelBHdSize = 36;
inline constexpr int kPicCelHdSize = 42;
inline constexpr int kCelFileData = 62;
inline constexpr const char *kCelHeaderBad = "Cel header: control stream longer than the data";

class CelBBase : public Cel {
public:
    CelBBase();
    CelBBase(unsigned xdim, unsigned ydim, int ncolors);
    CelBBase(unsigned xdim, unsigned ydim, const ColorTag *tag);
    explicit CelBBase(const MultPalBShare &share);
    CelBBase(const CelBBase &other);
    CelBBase &operator=(const CelBBase &other);
    ~CelBBase() override = default;

    void GetDim(unsigned &x, unsigned &y) const override {
        x = xDim;
        y = yDim;
    }
    const char *Load(const char *name) override;
    const char *Save(const char *name) override;
    void ReadHeader(File &f) override;
    void ReadData(File &f, long a = -1, long b = -1) override;
    void Write(File &f) override;
    uint32_t Compress(int method) override;
    void Expand() override;
    void ExpandToRead() override;
    void FreeExpand() override;
    void SetSkip(uint8_t c) override { skipColor = c; }
    uint8_t GetSkip() const override { return skipColor; }
    ColorTag GetColorTag() const override { return colortag; }
    int GetHotX() const override { return HotX(); }
    int GetHotY() const override { return HotY(); }
    uint8_t *operator[](int y) override;
    MultPal *MPalette() override { return mpaletteShr.get(); }
    BlkBase *Buffer() override { return memblk && memblk->HasMem() ? memblk.get() : nullptr; }
    void FreeCompress() override;
    void FreeBuffers() override;

    virtual int HotX() const = 0;
    virtual int HotY() const = 0;
    virtual void WriteHeader(File &f, uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4) const;

    // Frees everything; type 0, x by y, skip 255, a new pixel block.
    void ReInit(unsigned x, unsigned y);
    // Keeps the rectangle (inclusive corners, clipped to the cel); the hot
    // spot stays on the same pixel.
    void Crop(const CelRect &r);
    void Crop(Cel &source, const CelRect &r);
    void TrimSkip();
    int ResizeWithOrigin();
    void Share(const MultPalBShare &share) {
        mpaletteShr = share;
        standAlone = 0;
    }
    void StandAlone() {
        mpaletteShr = *mpaletteShr;
        standAlone = 1;
    }

    void ReadControl(File &f);
    void ReadColor(File &f);
    void ReadRemap(File &f);
    void ReadTables(File &f);
    void WriteData(File &f);
    void WriteControl(File &f) const;
    void WriteColor(File &f) const;
    void WriteRemap(File &f) const;
    void WriteTables(File &f) const;
    uint32_t SizeRemapWrite() const { return compRemapCount; }
    uint32_t SizeDataWrite() const;
    // Entries per table: xDim for type 12, yDim for the types with bit 7.
    size_t TableEntries() const;
    // A table type that came without tables gets them back from its
    // streams (the row and column forms are decoded and coded again).
    void EnsureTables();
    // The same for the split forms only, which needs no pixels (done on
    // every read; the other forms get theirs when they are written).
    void EnsureSplitTables();
    // Type 9 or 137 into the two streams (type 10 or 138); 10 or 138 back.
    int Split();
    int ReAssemble();
    bool HasCompressed() const { return compressed; }

    ColorTag colortag;
    uint16_t xDim = 0, yDim = 0;
    // The origin (CelB), or the hot spot (CelC).
    int16_t xOrg = 0, yOrg = 0;
    uint8_t skipColor = 255;
    uint8_t compressType = kRaw;
    uint16_t compRemapCount = 0;
    uint32_t compressSize = 0;
    uint32_t controlSize = 0;
    int standAlone = 1;
    MultPalBShare mpaletteShr;
    std::unique_ptr<EmsFarBlk> memblk;
    bool compressed = false;
    std::vector<uint8_t> compressData;
    std::vector<uint8_t> compRemapLut;
    bool hasTables = false;
    std::vector<uint32_t> controlTable, dataTable;

protected:
    // Copies what any cel answers (the source expanded to read, so it keeps
    // its compressed form).
    void TakeFrom(Cel &source);
    void SetHot(int hx, int hy) { SetHotXY(hx, hy); }

private:
    void Alloc(const char *failure);
    void Decode(const LineTable &out);
    void Take(Compressed &&c, uint8_t type);
    std::unique_ptr<Mel> rowMel_;
};

// The cel of views: the words are the origin; the hot spot is
// (xDim / 2 - xOrg, yDim - yOrg - 1).
class CelB : public CelBBase {
public:
    using CelBBase::CelBBase;
    CelB() = default;
    CelB(const CelB &other) = default;
    explicit CelB(Cel &source);
    CelB &operator=(const CelB &other);
    CelB &operator=(Cel &source);

    void GetOrg(int &x, int &y) const override {
        x = xOrg;
        y = yOrg;
    }
    void SetOrg(int x, int y) override {
        xOrg = static_cast<int16_t>(x);
        yOrg = static_cast<int16_t>(y);
    }
    int HotX() const override { return xDim / 2 - xOrg; }
    int HotY() const override { return yDim - yOrg - 1; }
    void SetHotXY(int hx, int hy) override {
        xOrg = static_cast<int16_t>(xDim / 2 - hx);
        yOrg = static_cast<int16_t>(yDim - hy - 1);
    }
};

// The cel of pictures: the words are the hot spot.
class CelC : public CelBBase {
public:
    using CelBBase::CelBBase;
    CelC() = default;
    CelC(const CelC &other) = default;
    explicit CelC(Cel &source);
    CelC &operator=(const CelC &other);
    CelC &operator=(Cel &source);

    void GetOrg(int &x, int &y) const override {
        x = xDim / 2 - xOrg;
        y = yDim - yOrg - 1;
    }
    void SetOrg(int ox, int oy) override {
        xOrg = static_cast<int16_t>(xDim / 2 - ox);
        yOrg = static_cast<int16_t>(yDim - oy - 1);
    }
    int HotX() const override { return xOrg; }
    int HotY() const override { return yOrg; }
    void SetHotXY(int hx, int hy) override {
        xOrg = static_cast<int16_t>(hx);
        yOrg = static_cast<int16_t>(hy);
    }
};

// A picture's cel: a CelC with its place and priority.
class PicCel : public CelC {
public:
    using CelC::CelC;
    PicCel() = default;
    PicCel(const PicCel &other) = default;
    PicCel &operator=(const PicCel &other) = default;
    void ReadHeader(File &f) override;
    void WriteHeader(File &f, uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4) const override;

    int x = 0, y = 0, priority = 0;
};

}  // namespace qel::art
