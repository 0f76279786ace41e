// The video driver through the driver-file path: the interpreter's calls
// become register calls (function number in BP) on a loaded driver image,
// and a stand-in image ("QELDRV/1 video headless" or "... window") names
// the native module that answers them.
//
// Registers, by function:
//   0 query: AX colours          2 init: DX:AX tick counter; AX kept or -1
//   4 term: AX kept              6 show: AX top, BX left, CX bottom,
//   8 show cursor                  DX right, SI map segment, DI mask
//  10 hide cursor               12 move: AX x, BX y
//  14 cursor record: DX:AX      16 shake: CX times, DX direction, AX:BX ticks
//  18 shift: AX top, BX left, CX bottom, DX right, SI direction, DI map segment
//  20/22/24 palette: AX:SI block      26 frame: DX:AX the frame block
//  28 mode: DX    30 show page: BX    32 copy page: DI to, SI from
//  34 page to map: BX page, DX map segment   36 shift pages: DX direction
//  38 output page: AX    40 output page: AX    42 clear pages
//
// The frame block of function 26 (20 bytes): +0 the page offset, +2 the
// frame data's far address (offset, segment), +6 the offset of its colour
// stream, +8 x, +10 y, +12 width, +14 height, +16 the coding (byte),
// +18 the data size. The data size lets the driver stop at the data's end
// however the data are coded.
#pragma once

#include <functional>
#include <memory>

#include "drivers/drivers.h"
#include "memory/memory.h"
#include "video/frames.h"
#include "video/video_driver.h"

namespace qel::interp {

inline constexpr size_t kFrameBlockBytes = 20;

// The native side: decodes the registers for a typed driver. Without a
// device (a window that cannot be opened) init answers -1.
class VideoModule final : public drivers::Driver {
public:
    explicit VideoModule(std::unique_ptr<video::VideoDriver> driver) : driver_(std::move(driver)) {}
    uint16_t Call(drivers::Regs &r, memory::Memory &mem) override;
    video::VideoDriver *typed() { return driver_.get(); }

private:
    std::unique_ptr<video::VideoDriver> driver_;
    uint16_t cursorHandle_ = 0;  // the cursor record, in handle memory
};

// The interpreter's side: a typed driver that calls a loaded image.
// Blocks the caller holds outside the emulated memory (host buffers) are
// passed through a scratch block.
class DriverCallVideo final : public video::VideoDriver {
public:
    DriverCallVideo(memory::Memory &mem, drivers::Loaded image) : mem_(mem), image_(image) {}
    ~DriverCallVideo() override;

    int Query() override;
    int Init(const uint32_t *tickCounter) override;
    void Terminate(int kept) override;
    void ShowBits(int top, int left, int bottom, int right, const uint8_t *map, int mask) override;
    void ShowCursor() override { Call(video::Fn::ShowCursor); }
    void HideCursor() override { Call(video::Fn::HideCursor); }
    void MoveCursor(int x, int y) override;
    uint8_t *CursorBuffer() override;
    int CursorBufferBytes() const override { return video::kCursorHeaderBytes + video::kCursorMaxPixels; }
    void Shake(int times, int direction) override;
    void Shift(int top, int left, int bottom, int right, int direction, const uint8_t *visualMap) override;
    void SetPalette(const uint8_t *block) override {
        PaletteCall(video::Fn::SetPalette, const_cast<uint8_t *>(block), false);
    }
    void GetPalette(uint8_t *block) override { PaletteCall(video::Fn::GetPalette, block, true); }
    void SetPaletteNow(const uint8_t *block) override {
        PaletteCall(video::Fn::SetPaletteNow, const_cast<uint8_t *>(block), false);
    }
    void UnpackFrame(const video::FrameCel &cel) override;
    void SetMode(int mode) override;
    void ShowPage(uint16_t page) override;
    void CopyPage(uint16_t destination, uint16_t source) override;
    void PageToVisual(uint16_t page, uint8_t *visualMap) override;
    void ShiftPages(int direction) override;
    void SetOutputPage(uint16_t offset) override;
    uint16_t GetOutputPage() override { return Call(video::Fn::GetOutputPage); }
    void ClearPages() override { Call(video::Fn::ClearPages); }
    void PollHost() override {
        if (pollHost) pollHost();
    }

    std::function<void()> pollHost;  // the module's host events
    // The memory manager is going away: forget the scratch blocks.
    void Detach() { scratchPalette_ = scratchMap_ = scratchFrame_ = scratchFrameData_ = 0; }
    // The session loaded the image and called its init (with the tick
    // counter); it also terminates it.
    void StartedBySession(uint16_t initAnswer) {
        sessionOwned_ = true;
        initAnswer_ = initAnswer;
    }
    const drivers::Loaded &image() const { return image_; }

private:
    uint16_t Call(video::Fn fn);
    uint16_t Call(video::Fn fn, drivers::Regs &r);
    // The far address of host bytes inside the emulated memory, or of a
    // scratch copy of them.
    memory::FarPtr Far(const uint8_t *p, size_t n, uint16_t *scratch);
    void PaletteCall(video::Fn fn, uint8_t *block, bool readBack);

    memory::Memory &mem_;
    drivers::Loaded image_;
    uint16_t scratchPalette_ = 0, scratchMap_ = 0, scratchFrame_ = 0, scratchFrameData_ = 0;
    bool sessionOwned_ = false;
    uint16_t initAnswer_ = 0;
};

}  // namespace qel::interp
