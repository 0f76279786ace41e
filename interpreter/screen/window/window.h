// Windows: overlapping ports over the picture, each saving the bits under
// it when drawn and putting them back when disposed; the window-manager
// port below the menu bar and the list of windows, front last.
//
// Window record (near heap): the 34-byte port, then
//  34 frame rect   42 save rect   50 style   52 saved maps (1 visual,
//  2 priority)   54 visual bits   56 priority bits   58 title   60 drawn
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/rect.h"
#include "links/links.h"
#include "text/text.h"

namespace qel::interp {

inline constexpr uint16_t kWindowBytes = 62;
inline constexpr int kAlertNoWindowMemory = 107;
inline constexpr int kStyleTransparent = 0x0001;
inline constexpr int kStyleNoFrame = 0x0002;
inline constexpr int kStyleTitle = 0x0004;
inline constexpr int kStyleCustom = 0x0080;
inline constexpr int kStyleKeepPriority = 0x8000;
inline constexpr int kTitleBarRows = 10;

class WindowRef {
public:
    explicit WindowRef(uint8_t *p) : p_(p) {}
    PortRef port() const { return PortRef(p_); }
    Rect RectAt(int at) const {
        return {static_cast<int16_t>(ReadU16(p_ + at)), static_cast<int16_t>(ReadU16(p_ + at + 2)),
                static_cast<int16_t>(ReadU16(p_ + at + 4)), static_cast<int16_t>(ReadU16(p_ + at + 6))};
    }
    void SetRectAt(int at, const Rect &r) {
        WriteU16(p_ + at, static_cast<uint16_t>(r.top));
        WriteU16(p_ + at + 2, static_cast<uint16_t>(r.left));
        WriteU16(p_ + at + 4, static_cast<uint16_t>(r.bottom));
        WriteU16(p_ + at + 6, static_cast<uint16_t>(r.right));
    }
    Rect frame() const { return RectAt(34); }
    void setFrame(const Rect &r) { SetRectAt(34, r); }
    Rect save() const { return RectAt(42); }
    void setSave(const Rect &r) { SetRectAt(42, r); }
    uint16_t Word(int at) const { return ReadU16(p_ + at); }
    void SetWord(int at, uint16_t v) { WriteU16(p_ + at, v); }
    int style() const { return Word(50); }
    int savedMaps() const { return Word(52); }
    uint16_t visualBits() const { return Word(54); }
    uint16_t priorityBits() const { return Word(56); }
    uint16_t title() const { return Word(58); }
    bool drawn() const { return Word(60) != 0; }

private:
    uint8_t *p_;
};

class Windows {
public:
    Windows(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Text &text);
    ~Windows();
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    void InitWindow();
    void EndWindow();
    uint16_t RGetWmgrPort() const { return wmgr_; }
    // Rectangles in window-manager coordinates; `save` null: the frame.
    uint16_t RNewWindow(const Rect &rect, const Rect *save, std::string_view title, int style, int priority, bool draw);
    void RDrawWindow(uint16_t window);
    void RDisposeWindow(uint16_t window, bool showOnly);
    bool RFrontWindow(uint16_t window) const { return !list_.empty() && list_.back() == window && window != wmgr_; }
    void RSelectWindow(uint16_t window);
    void RBeginUpdate(uint16_t window);
    void REndUpdate(uint16_t window);
    // The picture window, made from picRect at start-up; the current port.
    uint16_t MakePicWindow();
    bool IsWindow(uint16_t window) const;
    const std::vector<uint16_t> &list() const { return list_; }
    WindowRef Ref(uint16_t window);

    // Kernels.
    uint16_t KNewWindow(std::span<const int16_t> a, uint16_t acc);
    void KDisposeWindow(std::span<const int16_t> a);

    uint8_t winTitleBackColor = 0;
    uint8_t winTitleTextColor = 255;

private:
    void Exchange(uint16_t window);
    void Free(uint16_t window);

    NearMemory &memory_;
    FaultRoute faults_;
    Graphics &graphics_;
    Text &text_;
    uint16_t wmgr_ = 0;
    std::vector<uint16_t> list_;  // the window-manager port first, the front window last
};

}  // namespace qel::interp
