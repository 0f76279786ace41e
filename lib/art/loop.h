// Loops: one animation sequence of a view, up to 16 cels, either owned or
// shown from another loop of the view (its alternate loop), mirrored
// (flag 1) or shared as it is (flag 2).
//
// Loop header (16 bytes): byte alternate loop (0xFF: own cels), byte flags,
// byte cel count, FF FF FF FF, 3, u32 0, u32 offset of the first cel header
// from the start of the view body.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "art/celb.h"

namespace qel::art {

inline constexpr int MAXCELS1 = 16;
inline constexpr int kLoopBHdSize = 16;
inline constexpr uint8_t kOwnCels = 0xFF;
inline constexpr uint8_t MirrorFlag = 1;
inline constexpr uint8_t ShareFlag = 2;
inline constexpr const char *kTooManyCels = "Loop header: more than 16 cels";

class Loop {
public:
    virtual ~Loop() = default;
    virtual int CelCount() const = 0;
    virtual uint8_t AltLoopNum() const = 0;
    virtual uint8_t AltFlags() const = 0;
    virtual void AltLoopNum(uint8_t n) = 0;
    virtual void AltFlags(uint8_t f) = 0;
    virtual Cel &RefCel(int i) = 0;
    virtual MultPal *MPalette() = 0;
    virtual void Free() = 0;

    void Compress(int method);
    void Expand();
    void FreeExpand();
    void ExpandToRead();
    void RemapData(const uint8_t *table);
};

class LoopB : public Loop {
public:
    LoopB() = default;
    explicit LoopB(const MultPalBShare &share) : mpaletteShr(share) {}
    LoopB(const LoopB &other);
    explicit LoopB(Loop &other);
    LoopB &operator=(const LoopB &other);
    LoopB &operator=(Loop &other);

    int CelCount() const override { return celCount; }
    uint8_t AltLoopNum() const override { return altLoopNum; }
    uint8_t AltFlags() const override { return altFlags; }
    void AltLoopNum(uint8_t n) override { altLoopNum = n; }
    void AltFlags(uint8_t f) override { altFlags = f; }
    Cel &RefCel(int i) override { return *cels[static_cast<size_t>(i)]; }
    MultPal *MPalette() override { return mpaletteShr.get(); }
    void Free() override;

    // Appends a copy sharing the loop's palette; stops the program at 16.
    void AddCel(const CelB &cel);
    // A new empty cel (with a palette of its own) at index; nothing at 16.
    void InsertCel(int index);
    void DeleteCel(int index);
    // Cels up to index (none for -1); an index past the 16th stops the
    // program as AddCel does.
    void Set(int index);
    void SharePalette();
    void ReadHeader(File &f);
    void WriteHeader(File &f, uint32_t firstCel) const;
    CelB &operator[](int i) { return *cels[static_cast<size_t>(i)]; }
    const CelB &operator[](int i) const { return *cels[static_cast<size_t>(i)]; }
    MultPalBShare &MPaletteShr() { return mpaletteShr; }

    int celCount = 0;
    uint8_t altLoopNum = kOwnCels;
    uint8_t altFlags = 0;
    std::array<std::unique_ptr<CelB>, MAXCELS1> cels;
    MultPalBShare mpaletteShr;

private:
    void CopyFrom(Loop &other);
};

}  // namespace qel::art
