// The old 16-colour generation's loops and views (cels: cela.h) and the
// old 16-colour view file.
//
// Loop record: u16 cel count, u16 0, u16 offset of each cel (from the start
// of the view body), then each cel's 8-byte record and RLE16 data.
//
// View file: 80, n, n bytes of extra header, then the body: u16 loop
// count, u16 first mask, u16 second mask, u16 0, u16 offset of each loop,
// then the records of the loops that own cels, in loop order. Bit k of the
// first mask: loop k mirrors loop k - 1 (flag 1); of the second: loop k
// shows loop k - 1's cels as they are (any flags without bit 0, so a shared
// loop reloads shared, not mirrored). Such a loop has no record and repeats
// the previous offset.
//
// The masks can only say "loop k - 1". A loop that shows any other loop
// (or loop 0 that shows one) is saved with cels of its own: copies of that
// loop's cels, flipped for a mirror, so it reloads looking the same.
//
// Loading trusts no offset: cel data that would end before their header,
// or past the loop's end, record kLoopA16BadOffsets and the load fails.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "art/cela.h"
#include "art/view.h"

namespace qel::art {

inline constexpr const char *kLoopA16BadOffsets = "Loop record: cel offsets out of order";

class LoopA16 : public Loop {
public:
    LoopA16() = default;
    explicit LoopA16(const MultPalAShare &share) : mpaletteShr(share) {}
    LoopA16(const LoopA16 &other);
    explicit LoopA16(Loop &other);
    LoopA16 &operator=(const LoopA16 &other);
    LoopA16 &operator=(Loop &other);

    int CelCount() const override { return celCount; }
    uint8_t AltLoopNum() const override { return altLoopNum; }
    uint8_t AltFlags() const override { return altFlags; }
    void AltLoopNum(uint8_t n) override { altLoopNum = n; }
    void AltFlags(uint8_t f) override { altFlags = f; }
    Cel &RefCel(int i) override { return *cels[static_cast<size_t>(i)]; }
    MultPal *MPalette() override { return mpaletteShr.get(); }
    void Free() override;

    // Appends a copy sharing the loop's palette; stops the program at 16.
    void AddCel(const CelA16 &cel);
    void SharePalette();
    // The record; bodyStart is the file position of the view body (cel
    // offsets are counted from it).
    void Write(File &f, long bodyStart = 2);
    // Reads a record whose data end at body offset end (see the file
    // comment for what is refused).
    void Read(File &f, uint32_t end, long bodyStart = 2);
    // Bytes Write writes: 4, and per cel 10 + its RLE16 size.
    uint32_t SizeOfWrite();
    CelA16 &operator[](int i) { return *cels[static_cast<size_t>(i)]; }
    MultPalAShare &MPaletteShr() { return mpaletteShr; }

    int celCount = 0;
    uint8_t altLoopNum = kOwnCels;
    uint8_t altFlags = 0;
    std::array<std::unique_ptr<CelA16>, MAXCELS1> cels;
    MultPalAShare mpaletteShr;

private:
    void CopyFrom(Loop &other);
};

class ViewA16 : public View {
public:
    ViewA16() = default;
    ViewA16(const ViewA16 &other);
    ViewA16 &operator=(const ViewA16 &other);
    // Converts any view: its loops as LoopA16 copies sharing this view's
    // palette.
    ViewA16 &operator=(View &other);

    ColorTag GetColorTag() const override;
    int LoopCount() const override { return loopCount; }
    void Free() override;
    Loop &RefLoop(int i) override { return *loops[static_cast<size_t>(i)]; }
    const char *Load(const char *name) override;
    const char *Save(const char *name) override;
    MultPal *MPalette() override { return mpaletteShr.get(); }
    void Compress(int method) override;
    void Expand() override;
    void FreeExpand() override;

    // Appends a copy sharing the view's palette; stops the program at 16.
    void AddLoop(const LoopA16 &loop);
    LoopA16 &operator[](int i) { return *loops[static_cast<size_t>(i)]; }

    std::array<std::unique_ptr<LoopA16>, MAXLOOPS1> loops;
    MultPalAShare mpaletteShr;
    int loopCount = 0;
};

}  // namespace qel::art
