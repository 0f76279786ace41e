// Palettes: 256 colours with a usage value each, their old record
// (PaletteA, 1,284 bytes) and their new record (PaletteB, with up to 16
// cycle records), merging, matching, and loading into the colour registers.
//
// New record (offsets from its first byte, words little-endian):
//     0  8 bytes  title          14  u16   count of entries written
//     8  byte     0              16  byte  shared flag (the flag of first)
//     9  byte     sysPalNum      17  byte  form: 1 = 3-byte entries that
//    10  byte     first                     all take the shared flag,
//    11  byte     nCycles                   0 = 4-byte entries (flag, r, g, b)
//    12  u16      0              18  u32   0
//    22  4 x nCycles cycle records, then the entries
// first is the lowest used entry, count = last - first + 1 (unused entries
// between them are written too). An empty palette writes first 0, count 0,
// shared flag 0, form 1 and no entries.
//
// Old record: the bytes 0..255, a u32 0, then 256 x (used, r, g, b).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "art/colour.h"
#include "art/file.h"

namespace qel::art {

enum PalUsage : uint8_t { PalNotUsed = 0, PalUser = 1, PalSys = 2, PalSysFix = 3 };

inline constexpr int kPalHdSize = 22;
inline constexpr int kMaxCycles = 16;
inline constexpr int kPaletteARecord = 1284;

struct PalCycle {
    int8_t cycleStart = 0, cycleEnd = 0, cycleDir = 0, cycleSpeed = 0;
    bool operator==(const PalCycle &) const = default;
};

struct RawPalette {
    std::array<Rgb24, 256> rgbpal;
    std::array<uint8_t, 256> flags{};
    Rgb24 &operator[](int i) { return rgbpal[static_cast<size_t>(i & 0xFF)]; }
    const Rgb24 &operator[](int i) const { return rgbpal[static_cast<size_t>(i & 0xFF)]; }
    uint8_t &operator()(int i) { return flags[static_cast<size_t>(i & 0xFF)]; }
    uint8_t operator()(int i) const { return flags[static_cast<size_t>(i & 0xFF)]; }
};

// The 16 EGA colours MakeEga sets.
extern const std::array<Rgb24, 16> kEgaColours;

class Palette {
public:
    Palette();
    Palette(const Palette &other);
    Palette &operator=(const Palette &other);
    virtual ~Palette() = default;

    virtual int IsSysMerged() const;
    virtual int NSysColors() const;
    virtual int NColors() const;
    // Merges the system palette named by the title, looked for in dir (a
    // '\' is added between them when dir lacks one; the title is taken as
    // the whole file name, no extension is added). Null or a message.
    virtual const char *MergeWithSys(const char *dir);
    virtual void Read(File &f) = 0;
    virtual void Write(File &f) const = 0;
    virtual unsigned SizeOfWrite() const = 0;
    virtual const char *Save(const char *name) = 0;
    virtual const char *Load(const char *name) = 0;
    virtual PalCycle *QPalCycle(int i) = 0;
    virtual const PalCycle *QPalCycle(int i) const = 0;
    virtual int Ncycles() const = 0;

    void Clear();
    void SetFlags(int value, int first, int last = -1);
    // Copies the title (at most 8 characters and a NUL) into buf.
    void GetTitle(char *buf) const;
    std::string GetTitle() const { return title; }
    // Takes at most 8 characters of s; the title always ends with a NUL.
    void SetTitle(const char *s);
    void MakeEga(uint8_t flag);
    void RemoveSys();
    void Merge(const Palette &other);
    void Overlay(const Palette &other);
    void CorrectFlags();
    void SetHardware() const;
    void GetHardware();
    int FindMatch2(const Rgb24 &c) const;
    int FindMatch3(const Rgb24 &c) const;
    void Match2Remap(uint8_t *table, const Palette &other) const;
    void Match3Remap(uint8_t *table, const Palette &other) const;
    int operator==(const Palette &other) const;

    Rgb24 &operator[](int i) { return (*rawpal)[i]; }
    const Rgb24 &operator[](int i) const { return (*rawpal)[i]; }
    uint8_t &Flag(int i) { return (*rawpal)(i); }
    uint8_t Flag(int i) const { return (*rawpal)(i); }
    RawPalette &Raw() { return *rawpal; }
    const RawPalette &Raw() const { return *rawpal; }

    char title[9] = {};

protected:
    std::unique_ptr<RawPalette> rawpal;
};

class PaletteA : public Palette {
public:
    PaletteA();
    PaletteA(const PaletteA &other) = default;
    explicit PaletteA(const Palette &other);
    PaletteA &operator=(const PaletteA &other) = default;
    PaletteA &operator=(const Palette &other);

    const char *MergeWithSys(const char *dir) override;
    void Read(File &f) override;
    void Write(File &f) const override;
    unsigned SizeOfWrite() const override { return kPaletteARecord; }
    const char *Save(const char *name) override;
    const char *Load(const char *name) override;
    // Load, then the artist's entries 0-254 become system entries and entry
    // 255 the fixed white.
    const char *LoadSys(const char *name);
    PalCycle *QPalCycle(int) override { return &palcy; }
    const PalCycle *QPalCycle(int) const override { return &palcy; }
    int Ncycles() const override { return 0; }

    PalCycle palcy;
};

class PaletteB : public Palette {
public:
    PaletteB(const char *title = nullptr, int sysPalNum = 0);
    PaletteB(const PaletteB &other) = default;
    explicit PaletteB(const Palette &other);
    PaletteB &operator=(const PaletteB &other);
    PaletteB &operator=(const Palette &other);

    void Read(File &f) override;
    void Write(File &f) const override;
    unsigned SizeOfWrite() const override;
    // The single-palette file: 8B 80 00 00 00 01, the record's length
    // (u16), the record.
    const char *Save(const char *name) override;
    // Reads a palette from a single-palette file, a multi-palette file (its
    // first palette), or a view file (the first palette of its
    // multi-palette; the body may be LZW-coded).
    const char *Load(const char *name) override;
    PalCycle *QPalCycle(int i) override { return &palcy[static_cast<size_t>(i & 15)]; }
    const PalCycle *QPalCycle(int i) const override { return &palcy[static_cast<size_t>(i & 15)]; }
    int Ncycles() const override { return nCycles; }

    int8_t sysPalNum = 0;
    uint8_t paletteNum = 0;
    uint8_t nCycles = 0;
    std::array<PalCycle, kMaxCycles> palcy{};

private:
    void TakeCycles(const Palette &other);
};

}  // namespace qel::art
