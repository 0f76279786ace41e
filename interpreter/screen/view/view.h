// Views and cels: locating a cel through loops and loop links, decoding
// its run-length lines and drawing them into the visual and priority maps
// with clipping, the priority test, remap colours, mirroring and scaling.
//
// View body: u16 header size (loop records at header size + 2), byte 2
// loop count, u32 at 8 palette offset, byte 12 loop record size, byte 13
// cel record size. Loop record: byte 0 linked loop (0xFF = own cels),
// byte 1 mirrored link, byte 2 cel count, u32 at 12 first cel record.
// Cel record: u16 width, u16 height, s16 x and y offsets, byte 8 skip
// colour, byte 9 compression, u32 at 24 control stream, u32 at 28 colour
// stream. Offsets use their low 16 bits only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/rect.h"
#include "links/links.h"
#include "palette/palette.h"

namespace qel::interp {

inline constexpr uint8_t kViewResType = 0x80;
inline constexpr int kMsgCelLine = 61;
inline constexpr int kMsgCelMirroredLine = 62;
inline constexpr int kMsgCelSkippedLine = 63;
inline constexpr int kMsgCelTooWide = 64;
inline constexpr int kPanicPortRows = 65;
inline constexpr int kMaxCelWidth = 320;
inline constexpr int kMaxCelHeight = 200;

// Where the object kernels find a cast member's properties: entries of
// the property-offset table (links.h). The now-seen rectangle is two
// entries of two words each: top and left, bottom and right.
struct CastEntries {
    int x = kOfsActorX, y = kOfsActorY, view = kOfsView, loop = kOfsLoop, cel = kOfsCel, z = kOfsZ;
    int nsTop = kOfsNowSeenTop, nsBottom = kOfsNowSeenBottom;  // each with the word after it
};

// One cel ready for drawing: the resource it lives in and where its
// record and streams are.
struct CelSource {
    std::span<const uint8_t> body;
    uint32_t record = 0;   // offset of the cel record
    uint32_t control = 0;  // control stream
    uint32_t colour = 0;   // colour stream
    int width = 0, height = 0;
    int xOffset = 0, yOffset = 0;
    uint8_t skip = 0;
    uint8_t compression = 0;
    bool mirrored = false;
    int view = -1, loop = -1, cel = -1;  // named in the cel-decoding error
};

class Views {
public:
    Views(const FaultRoute &faults, Graphics &graphics, Resources &resources, Palettes *palettes = nullptr);
    ~Views();
    Views(const Views &) = delete;
    Views &operator=(const Views &) = delete;

    // The cel-decoding fatal error: message 61-64 and the cel's numbers.
    // Must not return; without a hook it is Panic 59 with the message number.
    std::function<void(int message, int view, int loop, int cel)> celFault;

    // Navigation over a view body.
    static int NumLoops(std::span<const uint8_t> view);
    // The loop a request ends on after clamping and following links, and
    // whether its cels show mirrored; -1 when the view has no loops.
    int ResolveLoop(std::span<const uint8_t> view, int loop, bool &mirrored) const;
    int NumCels(std::span<const uint8_t> view, int loop) const;
    // The cel of a view (loop and cel clamped); nullopt when the view has no
    // such cel. Bad records end in the cel-decoding error.
    std::optional<CelSource> GetCel(std::span<const uint8_t> view, int loop, int cel, int viewNumber = -1);
    std::optional<CelSource> GetCel(int view, int loop, int cel);
    // A picture's background cel: the record at `record`, its colour stream
    // right behind its control stream.
    std::optional<CelSource> GetPicCel(std::span<const uint8_t> picture, uint32_t record, bool mirrored);

    // Queries by view number (0 when the view is missing).
    int GetNumLoops(int view);
    int GetNumCels(int view, int loop);
    int GetCelWide(int view, int loop, int cel);
    int GetCelHigh(int view, int loop, int cel);
    Rect GetCelRect(int view, int loop, int cel, int x, int y, int z);
    int RIsItSkip(int view, int loop, int cel, int row, int column);
    void SetNewDim(int view, int loop, int cel, int width, int height, int xOffset, int yOffset);
    void AssertViewPalette(int view, bool force);
    // The expanded pixels of a cel (for the cursor).
    std::optional<CelImage> ExpandCel(int view, int loop, int cel);

    // Drawing, top-left corner at `at` in the current port's coordinates.
    // Returns the drawn rectangle in local coordinates (empty when nothing).
    Rect DrawCel(int view, int loop, int cel, Point at, int priority);
    Rect ScaleDrawCel(int view, int loop, int cel, Point at, int priority, int scaleX, int scaleY);
    Rect DrawCelSource(const CelSource &c, Point at, int priority);
    Rect ScaleDrawSource(const CelSource &c, Point at, int priority, int scaleX, int scaleY);

    // Scaled sizes: offsets rounded toward zero, width limited to 0-320 and
    // height to 0-200.
    struct Scaled {
        int width, height, xOffset, yOffset;
    };
    static Scaled VmSize(int width, int height, int xOffset, int yOffset, int scaleX, int scaleY);
    // One 16.16 stepping table from `first` to `last` over `count` entries.
    static void StepTable(int first, int last, int count, int16_t *out);

    // The magnifier cursor straight into the visual map: the cursor cel's
    // hot spot at the mouse (x, y, global); its pixels of the magnifier
    // colour show the magnified image around factor times the mouse's place
    // in the area, its skip pixels are left, the rest copied; all clipped
    // to the area (global, bottom and right exclusive).
    void DrawMagCursor(const CelImage &image, const CelImage &cursor, int x, int y, int factor, Rect area,
                       uint8_t magnifierColour);

    // Kernels.
    uint16_t KNumLoops(ObjectAccess &o, uint16_t object) const;
    uint16_t KNumCels(ObjectAccess &o, uint16_t object) const;
    uint16_t KCelWide(std::span<const int16_t> a);
    uint16_t KCelHigh(std::span<const int16_t> a);
    void KDrawCel(std::span<const int16_t> a);
    uint16_t KIsItSkip(std::span<const int16_t> a);
    void KSetNowSeen(ObjectAccess &o, uint16_t object);
    void KAssertPalette(std::span<const int16_t> a);

    CastEntries entries;
    bool noShowBits = false;  // DrawCel's show is held back (PicNotValid)

private:
    [[noreturn]] void Fault(int message, const CelSource &c) const;
    std::span<uint8_t> Load(int view) const;
    // The clip rectangle of the current port in global coordinates, limited
    // to the screen's columns; false when nothing is left.
    bool ClipRect(Rect &clip) const;
    void DecodeLine(const CelSource &c, uint32_t &ctl, uint32_t &col, int width, uint8_t *line) const;
    void EatLine(const CelSource &c, uint32_t &ctl, uint32_t &col, int width) const;

    FaultRoute faults_;
    Graphics &graphics_;
    Resources &resources_;
    Palettes *palettes_;
    uint8_t line_[kMaxCelWidth];
    int16_t deltaXs_[kMaxCelWidth];
    int16_t deltaYs_[kMaxCelHeight];
};

}  // namespace qel::interp
