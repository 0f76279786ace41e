// Old-format cels: the 16-colour generation's images with a byte-sized
// origin and a skip colour (CelA), and CelA16, which adds a multi-palette
// share and the RLE16 form (compress.h, type 8); and the old cel file.
//
// Old cel record (8 bytes, little-endian):
//     0 u16 xDim   2 u16 yDim   4 s8 xOff   5 s8 yOff   6 byte skip   7 0
// followed by the RLE16 data.
// Old cel file: 8A, n, n bytes of extra header, the record, the data to the
// end of the file. (The new cel file shares byte 0; its byte 1 is 0x80.)
//
// The origin is a signed byte: a wider value keeps its low byte, with a
// warning on standard error. RLE16 holds colours 0-15 only: compressing a
// cel with a pixel above 15 stops the program (kCelA16BadColour), and
// Save refuses such a cel with the same text instead of writing it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "art/cel.h"
#include "art/multpal.h"

namespace qel::art {

inline constexpr int kCelAHdSize = 8;
inline constexpr const char *kCelA16BadColour = "CelA16::Compress - colour above 15 in a 16-colour cel";

class CelA : public Cel {
public:
    CelA() = default;
    CelA(unsigned xdim, unsigned ydim);
    CelA(const CelA &other);
    explicit CelA(Cel &source);
    CelA &operator=(const CelA &other);
    CelA &operator=(Cel &source);
    ~CelA() override = default;

    void GetOrg(int &x, int &y) const override {
        x = xOff;
        y = yOff;
    }
    // Stores the low bytes (warns when a value does not fit).
    void SetOrg(int x, int y) override;
    void GetDim(unsigned &x, unsigned &y) const override {
        x = xDim;
        y = yDim;
    }
    // A bare CelA has no file form: both answer kCelANoFile.
    const char *Load(const char *name) override;
    const char *Save(const char *name) override;
    void ReadHeader(File &) override {}
    void ReadData(File &, long, long) override {}
    void Write(File &) override {}
    uint32_t Compress(int) override { return 0; }
    void Expand() override {}
    void ExpandToRead() override {}
    void FreeExpand() override {}
    void SetSkip(uint8_t c) override { skipColor = c; }
    uint8_t GetSkip() const override { return skipColor; }
    ColorTag GetColorTag() const override { return ColorTag{}; }
    uint8_t *operator[](int y) override;
    MultPal *MPalette() override { return nullptr; }
    BlkBase *Buffer() override { return memblk && memblk->HasMem() ? memblk.get() : nullptr; }
    void FreeCompress() override {}
    void FreeBuffers() override;

    uint16_t xDim = 0, yDim = 0;
    int8_t xOff = 0, yOff = 0;
    uint8_t skipColor = 0;
    std::unique_ptr<EmsFarBlk> memblk;

protected:
    // A block of yDim lines of xDim; fewer lines stop the program.
    void Alloc(const char *failure);
    // Size, origin, skip colour and pixels of any cel (expanded to read, so
    // it keeps its compressed form).
    void TakeFrom(Cel &source);
    void CopyFrom(const CelA &other);

private:
    std::unique_ptr<Mel> rowMel_;
};

inline constexpr const char *kCelANoFile = "CelA has no file form";

class CelA16 : public CelA {
public:
    CelA16() = default;
    explicit CelA16(const MultPalAShare &share);
    CelA16(unsigned xdim, unsigned ydim);
    CelA16(unsigned xdim, unsigned ydim, const MultPalAShare &share);
    CelA16(const CelA16 &other);
    explicit CelA16(Cel &source);
    CelA16 &operator=(const CelA16 &other);
    CelA16 &operator=(Cel &source);
    ~CelA16() override = default;

    const char *Load(const char *name) override;
    const char *Save(const char *name) override;
    // Free(), then the 8-byte record.
    void ReadHeader(File &f) override;
    // Reads size bytes of RLE16 data (a = size; b is not used).
    void ReadData(File &f, long a, long b = -1) override;
    // The record and the data; a cel with pixels only is compressed first
    // (its pixels are released).
    void Write(File &f) override;
    // The method is not looked at: the form is always RLE16.
    uint32_t Compress(int method) override;
    void Expand() override;
    void ExpandToRead() override;
    void FreeExpand() override;
    ColorTag GetColorTag() const override;
    uint8_t *operator[](int y) override;
    MultPal *MPalette() override { return mpaletteShr.get(); }
    void FreeCompress() override;
    void FreeBuffers() override;

    // compressSize when compressed or without pixels, else CalcSmallSize().
    uint32_t GetSmallSize();
    uint32_t CalcSmallSize();
    // Runs of at most 31 skip pixels or 7 of another colour per byte.
    uint32_t CalcSmallSize2();
    void FeedCompress(const uint8_t *data, size_t size);
    // Both forms and the palette share.
    void Free();
    void SharePalette(const MultPalAShare &share) {
        mpaletteShr = share;
        standAlone = 0;
    }
    void StandAlone() {
        mpaletteShr = *mpaletteShr;
        standAlone = 1;
    }
    MultPalAShare &MPaletteShr() { return mpaletteShr; }
    bool HasCompressed() const { return compressed; }

    MultPalAShare mpaletteShr;
    int standAlone = 1;
    bool compressed = false;
    std::vector<uint8_t> compressCel;
    uint32_t compressSize = 0;

    // True when a pixel is above 15 (which RLE16 cannot hold).
    bool HasWideColour();

private:
    void CopyFrom16(const CelA16 &other);
};

}  // namespace qel::art
