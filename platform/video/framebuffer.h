// The screen as the headless driver keeps it: four 320x200 pages plus the
// source buffer of page shifts, the hardware palette and the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "video/frames.h"
#include "video/video_driver.h"

namespace qel::video {

struct Rgb {
    uint8_t r, g, b;
};

uint64_t Fnv1a64(const uint8_t *data, size_t size);

// Writes an 8-bit indexed PNG to a DOS path, safely (dos::ReplaceFile):
// a failure leaves an older file as it was. Returns false with a message
// in `error` on failure.
bool WriteIndexedPng(const std::string &path, int width, int height, const uint8_t *pixels, const Rgb *palette,
                     std::string *error);

// Headless back end; records every call for tests and logs.
class FrameBufferVideo : public VideoDriver {
public:
    struct Call {
        Fn fn;
        int args[6];
        uint32_t tick;  // the stamping clock's count (0 without one)
    };

    explicit FrameBufferVideo(const VideoOptions &options = {});

    int Query() override;
    int Init(const uint32_t *tickCounter) override;
    void Terminate(int kept) override;
    void ShowBits(int top, int left, int bottom, int right, const uint8_t *map, int mask) override;
    void ShowCursor() override;
    void HideCursor() override;
    void MoveCursor(int x, int y) override;
    uint8_t *CursorBuffer() override;
    int CursorBufferBytes() const override { return static_cast<int>(cursor_.size()); }
    void Shake(int times, int direction) override;
    void Shift(int top, int left, int bottom, int right, int direction, const uint8_t *visualMap) override;
    void SetPalette(const uint8_t *block) override;
    void GetPalette(uint8_t *block) override;
    void SetPaletteNow(const uint8_t *block) override;
    void UnpackFrame(const FrameCel &cel) override;
    void SetMode(int mode) override;
    void ShowPage(uint16_t page) override;
    void CopyPage(uint16_t destination, uint16_t source) override;
    void PageToVisual(uint16_t page, uint8_t *visualMap) override;
    void ShiftPages(int direction) override;
    void SetOutputPage(uint16_t offset) override;
    uint16_t GetOutputPage() override;
    void ClearPages() override;

    // What is on the screen now, as palette indices.
    const uint8_t *screen() const { return pages_[shown_].data(); }
    const uint8_t *page(int index) const { return pages_[index].data(); }
    // The hardware palette as shown (intensities applied).
    const std::array<Rgb, 256> &colours() const { return colours_; }
    uint64_t ScreenHash() const { return Fnv1a64(screen(), kMapBytes); }
    // The screen with the cursor drawn over it when shown.
    void Compose(uint8_t *indices) const;
    bool DumpPng(const std::string &path, std::string *error) const;

    const std::vector<Call> &calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Stamps every recorded call with this counter's value from now on.
    void StampCalls(const uint32_t *ticks) { stamp_ = ticks; }
    int cursorLevel() const { return cursorLevel_; }
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    int mode() const { return mode_; }
    int presents() const { return presents_; }
    int badFrames() const { return badFrames_; }  // frames the decoder refused

protected:
    // Called when what is on screen changed; `now` when the caller asked for
    // an immediate update. The window back end re-presents here.
    virtual void Present(bool now) { ++presents_; }
    void Log(Fn fn, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0);
    static int PageIndex(uint16_t offset);
    void ApplyPalette(const uint8_t *block);

    VideoOptions options_;
    std::array<std::vector<uint8_t>, kPageCount + 1> pages_;
    int shown_ = 0;
    int output_ = 0;
    uint16_t outputOffset_ = 0;
    int mode_ = 0;
    std::array<uint8_t, kPaletteBlockBytes> paletteBlock_{};
    std::array<Rgb, 256> colours_{};
    std::vector<uint8_t> cursor_;
    int cursorLevel_ = -1;  // shown when >= 0
    int cursorX_ = 0;
    int cursorY_ = 0;
    int presents_ = 0;
    int badFrames_ = 0;
    std::vector<Call> calls_;
    const uint32_t *stamp_ = nullptr;
};

}  // namespace qel::video
