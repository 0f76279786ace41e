// Pcx: an 8-bit PCX image with its 256-colour palette, as a cel of the art
// library, so any cel, view cel or picture background can be assigned to
// it and it to any cel.
//
// File (little-endian):
//     0 byte 10 (manufacturer)   1 byte 5 (version)   2 byte 1 (run-length)
//     3 byte 8 (bits per pixel)  4 u16 xmin  6 u16 ymin  8 u16 xmax
//    10 u16 ymax  12 u16 320  14 u16 200 (resolution)
//    16 48 bytes the 16-colour header palette (kHeaderPalette)
//    64 byte 0   65 byte 1 (colour planes)   66 u16 bytes per line
//    68 u16 0 (palette info)   70 58 zeros
//   128 the rows, run-length coded: a byte of 192 or more is a count (its
//       low 6 bits) of the byte after it; any other byte is one pixel
//   end - 769: byte 12, then 256 x red, green, blue
//
// Reading decodes bytes-per-line bytes a row (rows padded by other
// programs keep their place) and keeps the first width; a run may go on
// into the next row. The palette is taken from end - 769 when the marker
// is there, else from just after the rows; a file with neither keeps the
// palette the image had. Writing: xmax = width - 1, rows padded with a 0
// to an even byte count, runs of at most 63 that never pass a row's end.
#pragma once

#include <cstdint>
#include <memory>

#include "art/blocks.h"
#include "art/cel.h"
#include "convert/multpall.h"

namespace qel::convert {

inline constexpr const char *kPcxNotFound = "File not found";
inline constexpr const char *kNotPcx = "Not a Pcx file!";
inline constexpr const char *kPcxUnsupported = "Not a supported pcx type!";
inline constexpr const char *kPcxBadSize = "Pcx file has a bad image size!";
inline constexpr const char *kPcxTooLarge = "Pcx image is too large!";
inline constexpr const char *kPcxNoCreate = "Could not create file!";
// The largest image read: 64 Mi pixels.
inline constexpr uint64_t kMaxImagePixels = uint64_t{64} << 20;

extern const uint8_t kHeaderPalette[48];

class Pcx : public art::Cel {
public:
    Pcx();
    Pcx(unsigned w, unsigned h);
    Pcx(const Pcx &other);
    explicit Pcx(art::Cel &other);
    Pcx &operator=(const Pcx &other);
    Pcx &operator=(art::Cel &other);

    void GetOrg(int &x, int &y) const override { x = y = 0; }
    void SetOrg(int, int) override {}
    void GetDim(unsigned &x, unsigned &y) const override {
        x = width;
        y = height;
    }
    // Null or a message (the k texts above, a read error).
    const char *Load(const char *name) override;
    // Null, kPcxNoCreate or a write error.
    const char *Save(const char *name) override;
    // Load's reading, from the first byte of an open file.
    const char *LoadOpenedFile(art::File &f);
    void ReadHeader(art::File &) override {}
    void ReadData(art::File &, long, long) override {}
    // Header, rows and palette.
    void Write(art::File &f) override;
    uint32_t Compress(int) override { return 0; }
    void Expand() override {}
    void ExpandToRead() override {}
    void FreeExpand() override {}
    void SetSkip(uint8_t) override {}
    // 255 stands for transparent.
    uint8_t GetSkip() const override { return 255; }
    art::ColorTag GetColorTag() const override;
    uint8_t *operator[](int y) override;
    art::MultPal *MPalette() override { return &palette; }
    art::BlkBase *Buffer() override { return block.HasMem() ? &block : nullptr; }
    void FreeCompress() override {}
    void FreeBuffers() override { block.Free(); }

    uint16_t width = 0, height = 0;
    MultPalL palette;
    art::EmsFarBlk block;

private:
    void Alloc(const char *failure);
    std::unique_ptr<art::Mel> mel_;
};

// One row's run-length code, as the writer makes it (for tests and the
// benchmarks): runs of at most 63 within the row, a single byte of 192 or
// more escaped, then the pad byte when the row is odd.
void EncodePcxRow(const uint8_t *row, unsigned width, std::vector<uint8_t> &out);

}  // namespace qel::convert
