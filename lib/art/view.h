// Views: up to 16 loops of up to 16 cels with one multi-palette, and the
// view file (the patch header 80 80 00 00, the colour tag, then the view
// resource the interpreter draws).
//
// View resource (offsets from its first byte, little-endian):
//     0 u16 16        2 byte loop count   3 byte view flag
//     4 byte split (1 when every cel is of type 10 or 138)
//     5 byte resolution mark (0 320x200, 1 640x480, 2 640x400)
//     6 u16 cel headers   8 u32 palette offset (0: none)
//    12 byte 16 (loop header size)   13 byte 36 (cel header size)   14 u32 0
//    18 the loop headers, then the cel headers of loop 0, loop 1, ...
//    then blocks (u16 id, u32 length, data): 0x300 the multi-palette,
//    0x400 the cel data (a split view: every control stream, then every
//    colour stream), 0x500 the line tables of the type-138 cels (length
//    written as 0). Readers also know 0x200 (remap tables).
// Cel header offsets as written here: 0, control stream (or the whole
// data), colour stream (split views), tables in 0x500 (type 138).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "art/loop.h"

namespace qel::art {

inline constexpr int MAXLOOPS1 = 16;
inline constexpr int kViewBHdSize = 16;
inline constexpr const char *kUnknownBlock = "Unknown Header Type! - Old View???";
inline constexpr const char *kViewPartMissing = "View: a declared part is missing";
inline constexpr const char *kTooManyLoops = "View header: more than 16 loops";

// The two generations of the view resource writer and reader. Current is
// what every program writes and the interpreter reads. Older is the form
// the older build of the volume builder re-encodes views with, kept to read
// and write such files: header
// byte 5 is 0, a 0x200 block holds the remap tables (the fourth cel header
// offset points at a cel's table), a table form's line tables follow its
// own cel header, and there is no 0x500 block (its reader refuses one).
// Cel headers are then no longer contiguous, which the interpreter does
// not read.
enum class ArtGeneration { Current, Older };

class View {
public:
    virtual ~View() = default;
    virtual ColorTag GetColorTag() const = 0;
    virtual int LoopCount() const = 0;
    virtual void Free() = 0;
    virtual Loop &RefLoop(int i) = 0;
    virtual const char *Load(const char *name) = 0;
    virtual const char *Save(const char *name) = 0;
    virtual MultPal *MPalette() = 0;
    virtual void Compress(int method) = 0;
    virtual void Expand() = 0;
    virtual void FreeExpand() = 0;
};

class ViewB : public View {
public:
    ViewB() = default;
    ViewB(const ViewB &other);
    explicit ViewB(View &other);
    ViewB &operator=(const ViewB &other);
    ViewB &operator=(View &other);

    ColorTag GetColorTag() const override { return colortag; }
    int LoopCount() const override { return loopCount; }
    void Free() override;
    Loop &RefLoop(int i) override { return *loops[static_cast<size_t>(i)]; }
    // Null or a message ("Could not find file", "Not a view file", "Not a
    // new view file", a read error, kUnknownBlock, kViewPartMissing).
    const char *Load(const char *name) override;
    // Strip, then the file; null or a message ("Could not create file", a
    // write error).
    const char *Save(const char *name) override;
    const char *SaveOpenedFile(File &f);
    void Read(File &f, ArtGeneration gen = ArtGeneration::Current);
    void Write(File &f, int writeAllCels, ArtGeneration gen = ArtGeneration::Current);
    MultPal *MPalette() override { return mpaletteShr.get(); }
    MultPalBShare &MPaletteShr() { return mpaletteShr; }
    void Compress(int method) override;
    void Expand() override;
    void FreeExpand() override;

    void AddLoop(const LoopB &loop);
    void InsertLoop(int index);
    void DeleteLoop(int index);
    // Deletes the loop and every loop that shows it, directly or through
    // other loops, and renumbers the alternate loops of the rest.
    void DeleteLoop2(int index);
    void Set(int loop, int cel);
    void Strip();
    LoopB &operator[](int i) { return *loops[static_cast<size_t>(i)]; }
    uint8_t GetStripFlag() const { return stripPalFlag; }
    void SetStripFlag(uint8_t f) { stripPalFlag = f; }

    uint8_t vFlag = 0;
    std::array<std::unique_ptr<LoopB>, MAXLOOPS1> loops;
    uint8_t loopCount = 0;
    MultPalBShare mpaletteShr;
    ColorTag colortag;
    uint8_t stripPalFlag = 1;
    uint8_t resMark = 0;

private:
    void CopyLoops(View &other);
};

}  // namespace qel::art
