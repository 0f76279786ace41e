/*
 * Keeps one colour map and a count of 0 or 1 that alone says whether the map is valid, since
 * emptying the list leaves the old entries in place.
 */
#include "convert/multpall.h"

namespace qel::convert {

MultPalL::MultPalL(const art::MultPal &other) : art::MultPal(other), cmap(256) {
    cmap.Clear();
    if (const art::Palette *p = other.Get(0)) {
        cmap = *p;
        count = 1;
    }
}

MultPalL &MultPalL::operator=(const MultPalL &other) {
    if (&other == this) return *this;
    art::MultPal::operator=(other);
    count = other.count;
    cmap = other.cmap;
    return *this;
}

MultPalL &MultPalL::operator=(const art::MultPal &other) {
    if (&other == this) return *this;
    art::MultPal::operator=(other);
    count = 0;
    if (const art::Palette *p = other.Get(0)) {
        cmap = *p;
        count = 1;
    }
    return *this;
}

const char *MultPalL::Load(const char *name) {
    const char *err = cmap.Load(name);
    // A null result does not by itself mean a palette is held: a file that loads but yields no
    // colours also gives count 0.
    count = err || cmap.NColorsRead() == 0 ? 0 : 1;
    return err;
}

const char *MultPalL::Save(const char *name) { return cmap.Save(name); }

void MultPalL::Read(art::File &f) {
    cmap.Read(f);
    count = 1;
}

void MultPalL::Write(art::File &f) const {
    if (count) cmap.Write(f);
}

void MultPalL::Add(const art::Palette &p) {
    if (&p != &cmap) cmap = p;
    count = 1;
}

void MultPalL::Merge(const art::MultPal &other) {
    const art::Palette *p = other.Get(0);
    // Merging a list with itself stops here, as its Get(0) is cmap.
    if (!p || p == &cmap) return;
    if (count) {
        cmap.Overlay(*p);
    } else {
        cmap = *p;
        count = 1;
    }
}

}  // namespace qel::convert
