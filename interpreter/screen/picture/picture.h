// Pictures: the background cel, palette, priority bands and the vector
// opcode stream drawn into the visual, priority and control maps, and the
// transitions that show a drawn picture on the screen.
//
// Picture body: byte 3 band count, byte 4 cel count, u32 at 16 vector
// stream, u32 at 28 palette, u32 at 32 background cel record, u16 band
// table at 40, u16 cel priority after it. Offsets use their low 16 bits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "graphics/graphics.h"
#include "links/links.h"
#include "palette/palette.h"
#include "timer/pump.h"
#include "view/view.h"

namespace qel::interp {

inline constexpr uint8_t kPictureResType = 0x81;
inline constexpr uint8_t kMemoryResType = 0x85;
inline constexpr int kPanicFillBlock = 74;
inline constexpr int kPanicFillStack = 75;
inline constexpr int kAlertVaryPalette = 77;
inline constexpr int kFillBlockBytes = 4000;
inline constexpr int kFillStackRecords = 642;
inline constexpr int kPriorityLimitRow = 190;

// The vector opcodes.
enum PicOp : uint8_t {
    kSetColor = 0xF0,
    kClrColor,
    kSetPri,
    kClrPri,
    kShortPoint,
    kMediumLine,
    kLongLine,
    kShortLine,
    kFillPt,
    kBrushSize,
    kLongPoint,
    kSetCont,
    kClrCont,
    kMediumPoint,
    kSpecial,
    kEndCode
};

class Pictures {
public:
    Pictures(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Views &views, Palettes &palettes,
             Resources &resources, timer::Pump &pump);

    // Hooks to the window manager (the picture drawn under windows).
    std::function<bool()> picWindowInFront;
    std::function<void()> beginUpdate, endUpdate;

    // Default bands, picture valid, no style.
    void InitPicture();
    void DrawPic(std::span<uint8_t> picture, int clear, int style);
    void ShowPic(int mapMask, int style);

    void PriBands(std::span<const uint16_t> table);
    int CoordPri(int y) const;
    int PriCoord(int priority) const;
    uint8_t band(int row) const { return bands_[row]; }

    // One line or fill in the current port's coordinates, with the drawing
    // state of the opcode interpreter (also kernel Graph 4's line).
    void PicLine(int x1, int y1, int x2, int y2);
    void Fill(int x, int y);
    void SetPlanes(int colour, int priority, int control) {
        colour_ = colour;
        priority_ = priority;
        control_ = control;
    }

    // Kernels.
    void KDrawPic(std::span<const int16_t> a);
    void KShow(std::span<const int16_t> a);
    uint16_t KPicNotValid(std::span<const int16_t> a);
    uint16_t KCoordPri(std::span<const int16_t> a) const;
    uint16_t KOnControl(std::span<const int16_t> a);

    // The deepest the span stack went in the last fill.
    int fillDepth() const { return fillDepth_; }

    int showStyle = 0;
    bool restoreInProgress = false;
    int varyResource = -1;
    bool mirror = false;

private:
    void RunVectors(std::span<const uint8_t> p, uint32_t at);
    void Special(std::span<const uint8_t> p, uint32_t &at, bool &done);
    void Plot(int x, int y, int mask);
    void FillRun(int y, int left, int right, int mask);
    bool Open(int x, int y, int plane) const;
    // One step of a transition: the rectangle (port coordinates) shown, or
    // shown black on the screen only.
    void Step(Rect r, int mask, bool black);
    void Effect(int effect, int mask, bool black);
    void Fade(bool in);
    void Tick();

    NearMemory &memory_;
    FaultRoute faults_;
    Graphics &graphics_;
    Views &views_;
    Palettes &palettes_;
    Resources &resources_;
    timer::Pump &pump_;
    std::array<uint8_t, 200> bands_{};
    int colour_ = 255, priority_ = 255, control_ = 255;  // 255 = plane off; else value / nibble
    Rect clip_{};
    int fillDepth_ = 0;
    struct Span {
        int16_t left, right, row;
        int8_t from, phase;
        int16_t next;
    };
    std::array<Span, kFillStackRecords> stack_{};
};

}  // namespace qel::interp
