// The old 256-colour picture and its file.
//
//     81, n, n bytes of extra header
//     optional: FE 02, 260 bytes not read, 256 x (used, r, g, b)
//     FE 04 and 14 band values (one byte each)
//     optional prefix, in any order: F0 c or F1, F2 p or F3, FB c or FC
//     optional: FE 01, a long point (written 0 0 0), u16 size (8 + coded
//       size), the old cel record (olda256.h)
//     the vectors, ended by FF
// A prefix that no bitmap follows stays part of the vectors.
//
// Splitting the vectors (PicToComponents) keeps what the new picture and
// the game read: colour, priority and control codes with their values,
// the lines (F5, F6, F7) and fills (F8) with their coordinates, F9 alone
// (its value dropped), and FF. The point codes F4, FA and FD are dropped
// with their coordinates (the game draws nothing for them and would take
// the coordinate bytes for codes); FE 00 is dropped with its 2-byte
// entries, FE 03 hands its two values to the picture and is dropped, FE
// 01, 02 and 04 are refused ("BitMap Found in wrong spot", ...), any
// other sub-code is dropped alone. A stream that ends without FF is
// refused (kPicNoEnd).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "art/pic.h"
#include "convert/olda256.h"

namespace qel::convert {

inline constexpr const char *kNotAPic = "Not a pic file";
inline constexpr const char *kPicNoEnd = "Old picture: the vectors have no end code";
inline constexpr const char *kPicBadBitmap = "Old picture: the bitmap size does not fit the file";

class PicA256 : public art::Pic {
public:
    PicA256() = default;
    PicA256(const PicA256 &) = delete;
    PicA256 &operator=(const PicA256 &) = delete;

    int CelCount() const override { return bkg ? 1 : 0; }
    art::MultPal *MPalette() override { return mpaletteShr.get(); }
    void Free() override;
    // "Could not open file", kNotAPic, a read error, or PicToComponents's
    // refusal.
    const char *Load(const char *name) override;
    // "File Creation error!" or a write error; the flag is not used.
    const char *Save(const char *name, int compress) override;
    // The file's bytes after the extra header.
    void Write(art::File &f) override;
    void Read(art::File &) override {}
    art::Cel *CelRef() override { return bkg.get(); }
    CelA256 *CelA256Ref() { return bkg.get(); }
    void SetCel(art::Cel &cel) override;
    void FreeCel() override { bkg.reset(); }

    // Splits the stream after the extra header into palette, bands,
    // bitmap and vectors (vectorData, ending with FF). Null or the reason.
    const char *PicToComponents(const uint8_t *data, size_t n);

    art::MultPalAShare mpaletteShr;
    std::unique_ptr<CelA256> bkg;
    // The values that apply to the bitmap (-1: not set).
    int visualValue = -1, priorityValue = -1, controlValue = -1;
    // FE 03's two values, when the vectors held one.
    bool hasHorizon = false;
    int horizon[2] = {0, 0};
};

}  // namespace qel::convert
