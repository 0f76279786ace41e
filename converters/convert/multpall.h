// MultPalL: the palette list that holds exactly one colour map (a Cmap),
// the palette the PCX and ILBM images carry, and its counted handle.
//
// Count() is 0 or 1: whether the one palette is present. Assigning any
// multi-palette takes its palette 0 (when it has one) and its system
// palette name; Merge overlays the other's palette 0 on the held one
// (every entry the other marks used, with its flag).
#pragma once

#include "art/cmap.h"
#include "art/multpal.h"

namespace qel::convert {

class MultPalL : public art::MultPal {
public:
    MultPalL() : cmap(256) { cmap.Clear(); }
    MultPalL(const MultPalL &other) = default;
    explicit MultPalL(const art::MultPal &other);
    MultPalL &operator=(const MultPalL &other);
    MultPalL &operator=(const art::MultPal &other) override;

    // Loads the colour map of an LBM file: count 1 on success, else 0.
    const char *Load(const char *name) override;
    const char *Save(const char *name) override;
    // f is just after the "CMAP" id; count 1.
    void Read(art::File &f) override;
    // The CMAP chunk, only when the palette is present.
    void Write(art::File &f) const override;
    unsigned SizeOfWrite() const override { return count ? cmap.SizeOfWrite() : 0; }
    void Add(const art::Palette &p) override;
    void Delete(int) override { count = 0; }
    int Count() const override { return count; }
    void Free() override { count = 0; }
    art::Cmap &operator[](int) override { return cmap; }
    const art::Cmap *Get(int i) const override { return count && i == 0 ? &cmap : nullptr; }
    void Merge(const art::MultPal &other) override;

    int count = 0;
    art::Cmap cmap;
};

// The counted handle: copies share one list; assigning a multi-palette
// gives the handle a copy of its own (copy on write).
using MultPalLShare = art::Share<MultPalL>;

}  // namespace qel::convert
