// The video driver's function set. The interpreter calls a driver only
// through this interface; the function numbers are kept for logs and the
// debugger. Rectangles are global screen coordinates, bottom and right
// exclusive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::video {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr int kMapBytes = kWidth * kHeight;
inline constexpr int kPaletteBlockBytes = 1796;
inline constexpr int kPaletteColoursOffset = 260;
inline constexpr int kPaletteIntensityOffset = 1284;
inline constexpr int kCursorHeaderBytes = 10;
inline constexpr int kCursorMaxPixels = 900;
inline constexpr int kPageCount = 4;
inline constexpr uint16_t kPageStride = 0x4000;
inline constexpr uint16_t kShiftPageOffset = 160;

enum class Fn : int {
    Query = 0,
    Init = 2,
    Terminate = 4,
    ShowBits = 6,
    ShowCursor = 8,
    HideCursor = 10,
    MoveCursor = 12,
    CursorBuffer = 14,
    Shake = 16,
    Shift = 18,
    SetPalette = 20,
    GetPalette = 22,
    SetPaletteNow = 24,
    UnpackFrame = 26,
    SetMode = 28,
    ShowPage = 30,
    CopyPage = 32,
    PageToVisual = 34,
    ShiftPages = 36,
    SetOutputPage = 38,
    GetOutputPage = 40,
    ClearPages = 42,
};

struct FrameCel;  // video/frames.h

class VideoDriver {
public:
    virtual ~VideoDriver() = default;
    virtual int Query() = 0;                            // 0: number of colours
    virtual int Init(const uint32_t *tickCounter) = 0;  // 2: -1 on failure
    virtual void Terminate(int kept) = 0;               // 4
    // 6: with mask bit 1 or 2 the map is the priority/control map and the
    // priority nibble (bit 1) or else the control nibble is shown; otherwise
    // the map's palette indices are copied.
    virtual void ShowBits(int top, int left, int bottom, int right, const uint8_t *map, int mask) = 0;
    virtual void ShowCursor() = 0;              // 8
    virtual void HideCursor() = 0;              // 10
    virtual void MoveCursor(int x, int y) = 0;  // 12
    // 14: the cursor record: width, height, hot x, hot y, transparent colour
    // (16-bit each), then width x height pixels.
    virtual uint8_t *CursorBuffer() = 0;
    virtual int CursorBufferBytes() const = 0;
    virtual void Shake(int times, int direction) = 0;  // 16
    virtual void Shift(int top, int left, int bottom, int right, int direction,
                       const uint8_t *visualMap) = 0;      // 18
    virtual void SetPalette(const uint8_t *block) = 0;     // 20: shown at the next present
    virtual void GetPalette(uint8_t *block) = 0;           // 22
    virtual void SetPaletteNow(const uint8_t *block) = 0;  // 24: shown at once
    // 26: draws a movie frame into a page (video/frames.h).
    virtual void UnpackFrame(const FrameCel &cel) = 0;
    virtual void SetMode(int mode) = 0;                                // 28
    virtual void ShowPage(uint16_t page) = 0;                          // 30
    virtual void CopyPage(uint16_t destination, uint16_t source) = 0;  // 32
    virtual void PageToVisual(uint16_t page, uint8_t *visualMap) = 0;  // 34
    virtual void ShiftPages(int direction) = 0;                        // 36
    virtual void SetOutputPage(uint16_t offset) = 0;                   // 38
    virtual uint16_t GetOutputPage() = 0;                              // 40
    virtual void ClearPages() = 0;                                     // 42
    // Host hook, not a driver function: window events are read here.
    virtual void PollHost() {}
};

struct VideoOptions {
    int scale = 0;                // 0: the largest whole factor that fits the display
    bool aspect43 = false;        // stretch 200 lines to a 4:3 picture
    bool sixteenColours = false;  // the headless driver answers 16 to function 0
};

}  // namespace qel::video
