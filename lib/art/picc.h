// The cel-set picture: a picture held as priority-ordered picture cels
// (each with its place and priority) sharing one multi-palette; built from
// a visual plane and a priority plane; its body and its file.
//
// Body (offsets from its first byte, little-endian):
//     0 u16 14     2 byte cel count n     3 byte 1 when every cel is split
//     (type 10 or 138), else 0            4 u16 42 (the cel header size)
//     6 u32 palette offset (14 + 42n + 6 with a palette, else 0)   10 u32 0
//    14 n cel headers of 42 bytes (cel.h's 36, then s16 priority, x, y),
//       whose four offsets are: 0, data (the control stream when split),
//       colour stream (split cels), split tables (type 138, else 0)
//    then blocks (u16 id, u32 length, data): 0x300 the multi-palette (when
//    it holds a palette), 0x400 the cels' data (split: every control stream
//    in cel order, then every colour stream; else each cel's data in
//    order), 0x500 (length 0) the two line tables of each type-138 cel,
//    written when the first cel is of type 138, and 0x200 the remap tables
//    of the cels in order, written only when a cel has one.
//
// File: 81 81 00 00 (plain) or 81 C1 00 00 (LZW-coded body), then the body;
// no colour tag. Saving compresses every cel into the split form with line
// tables (method 7).
#pragma once

#include <memory>
#include <vector>

#include "art/pic.h"
#include "art/view.h"  // kUnknownBlock

namespace qel::art {

inline constexpr int kPicCHdSize = 14;
inline constexpr int kPicCCapacity = 40;
inline constexpr uint8_t kPicCPlainBody = 0x81;
inline constexpr uint8_t kPicCLzwBody = 0xC1;
inline constexpr const char *kPicCArrayHeld = "PicC::AllocArray  -  Array already allocated!";
inline constexpr const char *kPicCNoVisual = "PicC: the picture has no background cel";
inline constexpr const char *kPicCPlanesDiffer = "PicC: the priority plane is not the size of the visual plane";

class PicC : public Pic {
public:
    // No cels, room for 40, an empty multi-palette.
    explicit PicC(const ColorTag *tag = nullptr);
    PicC(const PicC &other);
    PicC &operator=(const PicC &other);
    ~PicC() override = default;

    int CelCount() const override { return celCount; }
    int Capacity() const { return static_cast<int>(cels.size()); }
    MultPal *MPalette() override { return mspalette.get(); }
    MultPalBShare &MPaletteShr() { return mspalette; }
    // Deletes every cel and the array (capacity 0), empties the palettes.
    void Free() override;
    // n null cel places; stops the program when an array is held.
    void AllocArray(int n);
    // Cel i (0 to CelCount() - 1), else null.
    PicCel *GetCel(int i) const;
    // Appends a copy that shares the picture's multi-palette; null when the
    // array is full.
    PicCel *AddCel(const PicCel &cel);

    // One cel for each priority 0-15 that the priority plane holds: the
    // visual pixels of that priority inside their bounding rectangle (skip
    // 255 elsewhere), placed at the rectangle, hot spot (0, 0), priority
    // the picture's band line of it. Values above 15 are left out with a
    // warning. The visual plane is the picture's background cel. Null or
    // kPicCNoVisual, kPicCPlanesDiffer.
    const char *Build(Pic &picture, Cel &priority);

    // Null or a message ("Could not open file", "Not a pic file", "Not a
    // new pic file", a read error, kUnknownBlock, kPicPartMissing).
    const char *Load(const char *name) override;
    // Load's reading, from the first byte of an open file.
    const char *LoadOpenedFile(File &f);
    // Null or a message ("Could not create file", a write error).
    const char *Save(const char *name, int compress) override;
    void Write(File &f) override;
    void Read(File &f) override;
    // A cel-set picture has no background cel.
    Cel *CelRef() override { return nullptr; }
    void SetCel(Cel &) override {}
    void FreeCel() override {}

    int celCount = 0;
    std::vector<std::unique_ptr<PicCel>> cels;

private:
    MultPalBShare mspalette;
};

}  // namespace qel::art
