// Lbm: an IFF interleaved bitmap ("ILBM", "LBM") of 1 to 8 bit-planes with
// its colour map, as a cel of the art library.
//
// File (numbers big-endian):
//     "FORM", u32 size, "ILBM", then chunks: id, u32 size, data, a pad byte
//     when the size is odd.
//     BMHD (20 bytes): u16 width, u16 height, s16 x, s16 y, byte planes,
//       byte masking, byte compression, byte pad, u16 transparent colour,
//       byte x aspect, byte y aspect, s16 page width, s16 page height
//     CMAP: red, green, blue a byte each per colour (art::Cmap)
//     BODY: per row the plane rows, plane 0 (the pixel's lowest bit) first;
//       a plane row is RowBytes(width) bytes, pixels from the most
//       significant bit; uncompressed (0) or ByteRun1 (1): a control byte n
//       of 0..127 copies n + 1 bytes, -1..-127 repeats the next byte 1 - n
//       times, -128 is nothing; each plane row coded on its own.
//
// Reading honours every chunk's size (a longer BMHD is skipped to its end,
// a CMAP of more than 256 colours keeps 256), skips unknown chunks with
// their pad, and refuses what it cannot read right: planes outside 1..8,
// an empty image, masking 1 (a mask plane in the body), compression other
// than 0 and 1, and a PBM form. Masking 2 (transparent colour) and 3
// (lasso) have no plane of their own and are read; the transparent colour
// is the image's skip colour. Writing is uncompressed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "art/blocks.h"
#include "art/cel.h"
#include "convert/multpall.h"

namespace qel::convert {

inline constexpr const char *kLbmNotFound = "File not found";
inline constexpr const char *kNotLbm = "Not a known LBM file!";
inline constexpr const char *kNotOldLbm = "Not an 'Old' LBM File!";
inline constexpr const char *kLbmStencil = "Cannot read LBM file with Stencil On!";
inline constexpr const char *kLbmMissingBmhd = "Missing BMHD";
inline constexpr const char *kLbmMissingInfo = "File is missing information";
inline constexpr const char *kLbmOutOfSync = "Out of sync in Lbm::ReadLine!";
inline constexpr const char *kLbmNoCreate = "Could not create file!";
inline constexpr const char *kLbmShortBmhd = "LBM file has a short BMHD chunk!";
inline constexpr const char *kLbmPlanes = "LBM file has an unsupported number of planes!";
inline constexpr const char *kLbmBadSize = "LBM file has a bad image size!";
inline constexpr const char *kLbmCompression = "Not a supported LBM compression!";
inline constexpr const char *kLbmTooLarge = "LBM image is too large!";

// The largest image read: 64 Mi pixels.
inline constexpr uint64_t kMaxLbmPixels = uint64_t{64} << 20;

// Bytes of one plane row: width / 8 rounded up, then up to even.
inline unsigned RowBytes(unsigned width) { return ((width + 15u) / 16u) * 2u; }

class Lbm : public art::Cel {
public:
    explicit Lbm(unsigned w = 0, unsigned h = 0, int planes = 8);
    Lbm(const Lbm &other);
    explicit Lbm(art::Cel &other);
    Lbm &operator=(const Lbm &other);
    Lbm &operator=(art::Cel &other);

    void GetOrg(int &ox, int &oy) const override { ox = oy = 0; }
    void SetOrg(int, int) override {}
    void GetDim(unsigned &w, unsigned &h) const override {
        w = width;
        h = height;
    }
    // Null or a message (the k texts above, a read error).
    const char *Load(const char *name) override;
    // Load's reading, from the first byte of an open file.
    const char *LoadOpenedFile(art::File &f);
    // The FORM header, then Write. Null, kLbmNoCreate or a write error.
    const char *Save(const char *name) override;
    void ReadHeader(art::File &) override {}
    void ReadData(art::File &, long, long) override {}
    // The BMHD, CMAP (when there is a palette) and BODY chunks.
    void Write(art::File &f) override;
    // The FORM size Save writes: every byte after the size field.
    uint32_t FormSize() const;
    uint32_t Compress(int) override { return 0; }
    void Expand() override {}
    void ExpandToRead() override {}
    void FreeExpand() override {}
    void SetSkip(uint8_t c) override { transparentColor = c; }
    uint8_t GetSkip() const override { return static_cast<uint8_t>(transparentColor); }
    art::ColorTag GetColorTag() const override;
    uint8_t *operator[](int y) override;
    art::MultPal *MPalette() override { return &palette; }
    art::BlkBase *Buffer() override { return block.HasMem() ? &block : nullptr; }
    void FreeCompress() override {}
    void FreeBuffers() override { block.Free(); }

    uint16_t width = 0, height = 0;
    int16_t x = 0, y = 0;
    uint8_t nPlanes = 8, masking = 0, compression = 0, pad = 0;
    uint16_t transparentColor = 0;
    uint8_t xAspect = 5, yAspect = 6;
    int16_t pageWidth = 0, pageHeight = 0;
    MultPalL palette;
    art::EmsFarBlk block;

private:
    void Alloc(const char *failure);
    const char *ReadBmhd(const uint8_t *p, uint32_t size);
    const char *ReadBody(const uint8_t *p, size_t size);
    std::unique_ptr<art::Mel> mel_;
};

// Planar rows to chunky pixels and back (the body's hot path): `planes`
// plane rows of RowBytes(width) bytes each, one after the other.
void PlanesToPixels(const uint8_t *planeRows, unsigned width, int planes, uint8_t *pixels);
void PixelsToPlanes(const uint8_t *pixels, unsigned width, int planes, uint8_t *planeRows);

}  // namespace qel::convert
