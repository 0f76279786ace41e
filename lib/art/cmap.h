// The palette of IFF ILBM ("LBM") pictures: the CMAP chunk, red, green,
// blue byte triples.
//
// Chunk: "CMAP", u32 big-endian length L = 3 x entrys, the triples, a 0 pad
// byte when L is odd. An LBM file: "FORM", u32 BE length, form type, then
// chunks (id, u32 BE length, data padded to even).
//
// Reading takes at most 256 colours; the rest of a longer map is skipped.
// Load of a file without a CMAP chunk succeeds with entrys 0 (nothing was
// read; callers test NColorsRead()). A file that ends inside a chunk
// header is the end of the chunk list, not an error.
#pragma once

#include <cstdint>

#include "art/palette.h"

namespace qel::art {

class Cmap : public Palette {
public:
    // 16 EGA colours with flag 1.
    Cmap();
    explicit Cmap(int n);
    Cmap(const Cmap &other) = default;
    explicit Cmap(const Palette &other);
    Cmap &operator=(const Cmap &other) = default;
    Cmap &operator=(const Palette &other);

    void Init(int n);
    // f is just after the "CMAP" id.
    void Read(File &f) override;
    void Write(File &f) const override;
    unsigned SizeOfWrite() const override;
    // The chunk alone (no FORM header).
    const char *Save(const char *name) override;
    const char *Load(const char *name) override;
    PalCycle *QPalCycle(int) override { return &palcy; }
    const PalCycle *QPalCycle(int) const override { return &palcy; }
    int Ncycles() const override { return 0; }
    int NColorsRead() const { return entrys; }

    int entrys = 16;
    PalCycle palcy{};
};

}  // namespace qel::art
