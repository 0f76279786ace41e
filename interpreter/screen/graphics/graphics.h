// The two off-screen maps (visual; priority and control), ports and their
// drawing primitives, saved bits, the cursor and the graphics kernels.
// Everything reaches the screen through the video driver.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "event/events.h"
#include "graphics/port.h"
#include "graphics/rect.h"
#include "links/links.h"
#include "video/video_driver.h"

namespace qel::interp {

inline constexpr int kMaskVisual = 1;
inline constexpr int kMaskPriority = 2;
inline constexpr int kMaskControl = 4;
inline constexpr uint16_t kSavedBitsMarker = 0x4321;
inline constexpr int kPanicNeedHandle = 85;
inline constexpr int kPanicSaveBits = 76;
inline constexpr int kPanicMagnifierFactor = 78;
inline constexpr int kPanicMagnifierCompressed = 79;
inline constexpr int kPanicMagnifierSize = 80;

// A cel as the view code hands it over: size, offsets, transparent colour,
// whether its pixels are stored compressed, and its expanded pixels.
struct CelImage {
    int width = 0, height = 0;
    int xOffset = 0, yOffset = 0;
    uint8_t skip = 0;
    bool compressed = false;
    std::vector<uint8_t> pixels;  // width x height
};

class Graphics {
public:
    Graphics(NearMemory &memory, const FaultRoute &faults, Events *events = nullptr);
    ~Graphics();
    Graphics(const Graphics &) = delete;
    Graphics &operator=(const Graphics &) = delete;

    // Hooks to the parts that come later.
    // The cel of a view (loop and cel already limited to the last ones).
    std::function<std::optional<CelImage>(int view, int loop, int cel)> loadCel;
    std::function<int(int font)> fontHeight;      // the line height of a font
    std::function<void(const Rect &)> reAnimate;  // default: ShowBits(rect, showMap)
    std::function<void()> setSystemPalette;       // the system palette to the hardware
    // Whether a script's port value names a live port (the window manager
    // answers); without it any near-heap address is taken.
    std::function<bool(uint16_t port)> knownPort;

    // Start-up and end. false when there is no driver or its init fails.
    bool CInitGraph(video::VideoDriver *driver, const uint32_t *tickCounter);
    void CEndGraph();
    video::VideoDriver *driver() { return driver_; }

    // Ports.
    uint16_t NewPort();  // a near-heap port, opened; 0 when no room
    void ROpenPort(uint16_t port);
    PortRef Port(uint16_t port);
    PortRef Current() { return Port(thePort_); }
    uint16_t RGetPort() const { return thePort_; }
    void RSetPort(uint16_t port) { thePort_ = port; }
    uint16_t screenPort() const { return screenPort_; }
    void RSetOrigin(int h, int v);
    void RMoveTo(int h, int v);
    void RMove(int dh, int dv);
    void PenColor(int c) { Current().setPenColor(c); }
    void RBackColor(int c) { Current().setBackColor(c); }
    void RPenMode(int m) { Current().setPenMode(m); }
    void RTextFace(int f) { Current().setTextFace(f); }
    int GetPointSize() { return Current().pointSize(); }
    void SetPointSize(int s) { Current().setPointSize(s); }
    int GetFont() { return Current().font(); }
    void RSetFont(int font);
    void RGlobalToLocal(Point &p);
    void RLocalToGlobal(Point &p);

    // Drawing primitives; rectangles in local coordinates of the current port.
    void RFillRect(Rect r, int mask, int colour, int priority, int control);
    void RPaintRect(const Rect &r);
    void REraseRect(const Rect &r);
    void RInvertRect(const Rect &r);
    void RFrameRect(const Rect &r);
    void ClearScreen();
    // Line in local coordinates; a value of 255 leaves its plane alone.
    void Line(int x1, int y1, int x2, int y2, int colour, int priority, int control);
    uint16_t SaveBits(Rect r, int mask);
    void RestoreBits(uint16_t handle);
    void UnloadBits(uint16_t handle);
    void ShowBits(Rect r, int mask);
    uint16_t OnControl(int mask, Rect r);

    // The cursor.
    void RSetCursor(int view, int loop, int cel, int hotX, int hotY);
    void ShowCursor();
    void HideCursor();
    // The driver's cursor record out and in (for the debugger); both then
    // show the cursor.
    void GetCursorData(uint8_t *buffer, size_t size);
    void SetCursorData(const uint8_t *buffer, size_t size);
    // Centres a rectangle in the window manager's port.
    void CenterRect(Rect &r);

    // Kernels; `args` are the script's arguments in order.
    uint16_t KGraph(std::span<const int16_t> args, uint16_t acc);
    void KSetCursor(std::span<const int16_t> args);
    void KShakeScreen(std::span<const int16_t> args);
    void KShiftScreen(std::span<const int16_t> args);
    void KSetVideoMode(int mode);
    uint16_t KGetPort() const { return thePort_; }
    void KSetPort(std::span<const int16_t> args);
    void KGlobalToLocal(ObjectAccess &objects, uint16_t object);
    void KLocalToGlobal(ObjectAccess &objects, uint16_t object);

    // The maps and the state other parts share.
    uint8_t *visualMap() { return visual_; }
    uint8_t *controlMap() { return control_; }
    uint64_t VisualHash() const;
    uint64_t PriorityHash() const;
    uint64_t ControlHash() const;
    Rect picRect{10, 0, 200, 320};
    int picNotValid = 0;
    int showMap = kMaskVisual;
    int numberColors = 256;
    int currentVideoMode = 0;
    uint16_t wmgrPort = 0;  // set by the window manager; 0 = the screen port
    uint16_t menuPort = 0;  // set by the menu bar; 0 = the screen port
    uint16_t picWind = 0;   // the picture window's port
    bool magnifierOn() const { return magnifier_; }
    // The magnifier cursor set by SetCursor: its factor, its area (screen,
    // bottom and right exclusive), the magnifier colour and its two views.
    struct Magnifier {
        int factor = 1;
        Rect area;
        uint8_t colour = 0;
        int cursorView = -1, imageView = -1;
    };
    const Magnifier &magnifier() const { return mag_; }
    // Puts the mouse inside `area` (screen coordinates) when it is outside
    // and gives its screen position.
    void ClampMouseTo(const Rect &area, int &x, int &y);
    size_t liveSavedBits() const { return savedBits_.size(); }

private:
    // The rectangle clipped to the port and made global, then limited to the
    // screen; false when nothing is left.
    bool ClipToScreen(Rect &r);
    void FreeSavedBits(uint16_t handle, bool restore);

    NearMemory &memory_;
    FaultRoute faults_;
    Events *events_;
    video::VideoDriver *driver_ = nullptr;
    int driverKept_ = 0;
    // The maps are locked blocks of handle memory.
    uint16_t visualHandle_ = 0, controlHandle_ = 0;
    uint8_t *visual_ = nullptr;
    uint8_t *control_ = nullptr;
    uint16_t screenPort_ = 0;
    uint16_t thePort_ = 0;
    std::set<uint16_t> savedBits_;  // live saved-bits handles
    bool magnifier_ = false;
    int magView_ = -1, magImageView_ = -1;
    Magnifier mag_;
};

}  // namespace qel::interp
