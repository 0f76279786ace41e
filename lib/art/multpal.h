// Multi-palettes: the palette unit views, cels and pictures carry and the
// palette resource holds: a system-palette name and up to 16 palettes, and
// the counted handles through which owners share one of them.
//
// Record (offsets from its first byte, words little-endian):
//     0        byte      header bytes after this one: 12 + 2n
//     1        9 bytes   system palette name
//     10       byte      n, the number of palettes
//     11       u16       0
//     13       n x u16   the size of each palette record
//     13 + 2n            the palette records (palette.h)
// With one palette its record starts at 15: the offsets the interpreter
// reads. The palette file is 8B 80 00 00 and the record.
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "art/palette.h"

namespace qel::art {

inline constexpr int kMultPalHdSize = 12;
inline constexpr int kMaxPalettes = 16;
inline constexpr const char *kSkipPalette = "You tried to skip a palette";

class MultPal {
public:
    MultPal() = default;
    MultPal(const MultPal &other) : refCount(0) { std::memcpy(sysPalName, other.sysPalName, sizeof sysPalName); }
    virtual MultPal &operator=(const MultPal &other);
    virtual ~MultPal() = default;
    virtual const char *Load(const char *name) = 0;
    virtual const char *Save(const char *name) = 0;
    virtual void Read(File &f) = 0;
    virtual void Write(File &f) const = 0;
    virtual unsigned SizeOfWrite() const = 0;
    virtual void Add(const Palette &p) = 0;
    virtual void Delete(int i) = 0;
    virtual int Count() const = 0;
    virtual void Free() = 0;
    // Palette i; i equal to the count appends an empty palette; beyond it
    // the program stops (kSkipPalette).
    virtual Palette &operator[](int i) = 0;
    // Palette i, or null: never creates one.
    virtual const Palette *Get(int i) const = 0;
    virtual int operator==(const MultPal &other) const;
    virtual void Merge(const MultPal &other) = 0;
    // Copies the name and its NUL (at most 9 bytes) into buf.
    void GetSysPalName(char *buf) const;
    std::string GetSysPalName() const { return sysPalName; }
    // Takes at most 8 characters of s.
    void SetSysPalName(const char *s);

    int refCount = 0;
    char sysPalName[9] = {};
};

class MultPalB : public MultPal {
public:
    MultPalB() = default;
    MultPalB(const MultPalB &other);
    explicit MultPalB(const MultPal &other);
    MultPalB &operator=(const MultPalB &other);
    MultPalB &operator=(const MultPal &other) override;

    const char *Load(const char *name) override;
    // Load's reading, from the first byte of an open file.
    const char *LoadOpenedFile(File &f);
    const char *Save(const char *name) override;
    void Read(File &f) override;
    void Write(File &f) const override;
    unsigned SizeOfWrite() const override;
    void Add(const Palette &p) override;
    void Delete(int i) override;
    int Count() const override { return nPalettes; }
    void Free() override;
    PaletteB &operator[](int i) override;
    const PaletteB *Get(int i) const override;
    void Merge(const MultPal &other) override;
    // Loads the palette of the game the user works on: the name in
    // "palname.dat" of the current directory, else the environment variable
    // GAME; ".pal" is added to a bare name. gameName receives the file name
    // without extension. Null or a message.
    const char *LoadUserGamePalette(std::string &gameName);

    int nPalettes = 0;
    std::array<std::unique_ptr<PaletteB>, kMaxPalettes> dpArray;
};

class MultPalA : public MultPal {
public:
    MultPalA() = default;
    MultPalA(const MultPalA &other) = default;
    explicit MultPalA(const MultPal &other);
    MultPalA &operator=(const MultPalA &other);
    MultPalA &operator=(const MultPal &other) override;

    const char *Load(const char *name) override;
    const char *Save(const char *name) override;
    void Read(File &f) override;
    void Write(File &f) const override;
    unsigned SizeOfWrite() const override { return nPalettes ? palette.SizeOfWrite() : 0; }
    void Add(const Palette &p) override;
    void Delete(int) override { nPalettes = 0; }
    int Count() const override { return nPalettes; }
    void Free() override { nPalettes = 0; }
    PaletteA &operator[](int) override { return palette; }
    const PaletteA *Get(int i) const override { return nPalettes && i == 0 ? &palette : nullptr; }
    void Merge(const MultPal &other) override;

    int nPalettes = 0;
    PaletteA palette;
};

// A counted handle on a multi-palette (the count is the object's
// refCount). Copies share; assigning a multi-palette gives the handle its
// own copy, also when the object is the handle's own but others share it.
template <typename T>
class Share {
public:
    Share() : data(new T) { data->refCount = 1; }
    explicit Share(const MultPal &m) : data(new T(m)) { data->refCount = 1; }
    Share(const Share &other) : data(other.data) { ++data->refCount; }
    ~Share() { Release(); }

    Share &operator=(const Share &other) {
        if (other.data == data) return *this;
        Release();
        data = other.data;
        ++data->refCount;
        return *this;
    }
    Share &operator=(const MultPal &m) {
        if (&m != data) {
            T *fresh = new T(m);
            Release();
            data = fresh;
            data->refCount = 1;
        } else if (data->refCount > 1) {
            T *fresh = new T(*data);
            --data->refCount;
            data = fresh;
            data->refCount = 1;
        }
        return *this;
    }
    void Free() {
        Release();
        data = new T;
        data->refCount = 1;
    }

    T *operator->() const { return data; }
    T &operator*() const { return *data; }
    T *get() const { return data; }
    int Count() const { return data->refCount; }

private:
    void Release() {
        if (--data->refCount == 0) delete data;
        data = nullptr;
    }
    T *data;
};

using MultPalBShare = Share<MultPalB>;
using MultPalAShare = Share<MultPalA>;

}  // namespace qel::art
