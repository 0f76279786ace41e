/*
 * Draws into two maps in memory with one byte per pixel: visual_ holds colours, control_ holds
 * priority in the high nibble and control in the low one. Callers give coordinates local to the
 * current port, and the drawing calls add its origin and keep the result inside the screen.
 * Drawing changes only the maps; a separate ShowBits passes a rectangle of them to the video
 * driver. CInitGraph has to succeed first, and CEndGraph gives the maps back, after which drawing
 * does nothing. The K functions take a script's argument list, choose an operation from it and
 * hand the work to the drawing calls, the driver or the event queue.
 */
#include "graphics/graphics.h"

#include <algorithm>
#include <cstring>

#include "video/framebuffer.h"

namespace qel::interp {

using video::kWidth;

namespace {
// Where an invalid port address reads and writes, so that a bad value from
// a script cannot reach outside the near segment.
uint8_t gScratchPort[kPortBytes];
}  // namespace

// The event queue may be null, and the mouse code tests for that before each use. No map or port
// exists until CInitGraph.
Graphics::Graphics(NearMemory &memory, const FaultRoute &faults, Events *events)
    : memory_(memory), faults_(faults), events_(events) {}

// Does not end the driver or dispose of the map handles; CEndGraph does that and has to be called
// separately.
Graphics::~Graphics() = default;

bool Graphics::CInitGraph(video::VideoDriver *driver, const uint32_t *tickCounter) {
    if (driver == nullptr) return false;
    // -1 means failure, and returning here leaves the object as it was. Any other value is kept,
    // because Terminate wants it back in CEndGraph.
    const int kept = driver->Init(tickCounter);
    if (kept == -1) return false;
    driver_ = driver;
    driverKept_ = kept;
    for (auto [h, p] : {std::pair{&visualHandle_, &visual_}, std::pair{&controlHandle_, &control_}}) {
        *h = memory_.NewHandle(video::kMapBytes);
        if (*h == 0) faults_.Panic(kPanicNeedHandle, video::kMapBytes);
        // Locked before the data pointer is taken, because visual_ and control_ hold that raw
        // pointer across later allocations.
        memory_.LockHandle(*h);
        *p = memory_.HandleData(*h).data();
        std::memset(*p, 0, video::kMapBytes);
    }
    // Besides being the first current port, this one stands in wherever no window manager or menu
    // port has been set.
    screenPort_ = NewPort();
    thePort_ = screenPort_;
    return true;
}

// A second call returns at once because driver_ is null by then. Clearing the map pointers is what
// makes ClipToScreen, Line and the hashes stop touching the freed maps.
void Graphics::CEndGraph() {
    if (driver_ == nullptr) return;
    memory_.DisposeHandle(visualHandle_);
    memory_.DisposeHandle(controlHandle_);
    visualHandle_ = controlHandle_ = 0;
    visual_ = control_ = nullptr;
    driver_->Terminate(driverKept_);
    driver_ = nullptr;
}

// ----- ports -----

PortRef Graphics::Port(uint16_t port) {
    // Always yields something readable, so callers need no null test. All bad addresses share the
    // one scratch block, so a value set through one of them is seen through the next.
    uint8_t *p = port == 0 ? nullptr : memory_.Near(port, kPortBytes);
    return PortRef(p != nullptr ? p : gScratchPort);
}

uint16_t Graphics::NewPort() {
    const uint16_t p = memory_.NewPtr(kPortBytes);
    if (p != 0) ROpenPort(p);
    return p;
}

void Graphics::ROpenPort(uint16_t port) {
    PortRef p = Port(port);
    for (int at = 0; at < kPortBytes; at += 2) p.SetWord(at, 0);
    const uint16_t was = thePort_;
    // RSetFont works on the current port only, so the new port is made current for that call and
    // the old one put back afterwards.
    thePort_ = port;
    // Has to come before RSetFont, which replaces the 8 with the font's real height when
    // fontHeight is installed.
    p.setPointSize(8);
    RSetFont(0);
    thePort_ = was;
    p.setOrigin({0, 0});
    p.setPen({0, 0});
    p.setTextFace(0);
    p.setPenColor(0);
    p.setBackColor(255);
    p.setPenMode(0);
    p.setRect(kScreenBounds);
}

void Graphics::RSetFont(int font) {
    PortRef p = Current();
    p.setFont(font);
    if (fontHeight) p.setPointSize(fontHeight(font));
}

// The horizontal origin is rounded down to an even number: 7 becomes 6 and -3 becomes -4. Points
// are built with v first, although the arguments come h first.
void Graphics::RSetOrigin(int h, int v) { Current().setOrigin({W16(v), W16(h & ~1)}); }
void Graphics::RMoveTo(int h, int v) { Current().setPen({W16(v), W16(h)}); }
void Graphics::RMove(int dh, int dv) {
    PortRef p = Current();
    const Point pen = p.pen();
    p.setPen({W16(pen.v + dv), W16(pen.h + dh)});
}

// Subtracts the port's origin: with origin v 10, h 20 the global point v 30, h 50 becomes v 20, h
// 30. RLocalToGlobal is the exact reverse.
void Graphics::RGlobalToLocal(Point &pt) {
    const Point o = Current().origin();
    pt.v = W16(pt.v - o.v);
    pt.h = W16(pt.h - o.h);
}

void Graphics::RLocalToGlobal(Point &pt) {
    const Point o = Current().origin();
    pt.v = W16(pt.v + o.v);
    pt.h = W16(pt.h + o.h);
}

// ----- primitives -----

bool Graphics::ClipToScreen(Rect &r) {
    // Turns a local rectangle into a screen one, cutting it first to the port and then to the
    // screen. After true, r can index the maps without further range tests; false means that there
    // are no maps or nothing is left to draw.
    if (visual_ == nullptr) return false;
    PortRef p = Current();
    Rect local;
    if (!RSectRect(r, p.rect(), local)) return false;
    const Point o = p.origin();
    ROffsetRect(local, o.h, o.v);
    // Ports may reach past the screen; the maps end there.
    return RSectRect(local, kScreenBounds, r);
}

void Graphics::RFillRect(Rect r, int mask, int colour, int priority, int control) {
    if (!ClipToScreen(r)) return;
    // Pen mode 2 swaps instead of painting. The visual plane then takes `priority` as its second
    // colour, and the nibble planes are XORed with the new value.
    const bool exchange = Current().penMode() == 2;
    const uint8_t c = static_cast<uint8_t>(colour), other = static_cast<uint8_t>(priority);
    const int planes = mask & (kMaskPriority | kMaskControl);
    uint8_t value = 0, keep = 0xFF;
    if (planes == (kMaskPriority | kMaskControl)) {
        // Both nibbles are replaced, so nothing old has to be kept: priority 5 and control 3 give
        // 0x53, which a plain memset can write.
        value = static_cast<uint8_t>((priority << 4) | (control & 0x0F));
        keep = 0;
    } else if (planes == kMaskPriority) {
        // Only the high nibble changes: priority 5 over an old byte 0x23 gives (0x23 & 0x0F) |
        // 0x50 = 0x53, so control 3 survives.
        value = static_cast<uint8_t>(priority << 4);
        keep = 0x0F;
    } else if (planes == kMaskControl) {
        value = static_cast<uint8_t>(control & 0x0F);
        keep = 0xF0;
    }
    const int w = r.right - r.left;
    for (int y = r.top; y < r.bottom; ++y) {
        const size_t row = static_cast<size_t>(y) * kWidth + r.left;
        if (mask & kMaskVisual) {
            uint8_t *v = visual_ + row;
            if (!exchange) {
                std::memset(v, c, static_cast<size_t>(w));
            } else {
                for (int x = 0; x < w; ++x) {
                    // Pixels of any third colour stay as they are. The second test must be an
                    // else, or a pixel just changed to `other` would be changed straight back.
                    if (v[x] == c)
                        v[x] = other;
                    else if (v[x] == other)
                        v[x] = c;
                }
            }
        }
        if (planes != 0) {
            uint8_t *m = control_ + row;
            if (!exchange && keep == 0) {
                std::memset(m, value, static_cast<size_t>(w));
            } else {
                // Eight pixels at a time: keep one nibble, set or flip the other.
                const uint8_t k = exchange ? 0xFF : keep;
                // The multiplication repeats one byte in all eight places, 0x50 becoming
                // 0x5050505050505050. As the eight bytes are equal, the machine's byte order makes
                // no difference.
                const uint64_t k64 = 0x0101010101010101ull * k, v64 = 0x0101010101010101ull * value;
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    uint64_t word;
                    // Goes through memcpy because m + x need not be aligned for a 64-bit access.
                    std::memcpy(&word, m + x, 8);
                    word = exchange ? word ^ v64 : (word & k64) | v64;
                    std::memcpy(m + x, &word, 8);
                }
                // Finishes what does not fill a word: at a width of 19 the loop above handles 16
                // pixels and this one 3.
                for (; x < w; ++x)
                    m[x] = exchange ? static_cast<uint8_t>(m[x] ^ value) : static_cast<uint8_t>((m[x] & k) | value);
            }
        }
    }
}

void Graphics::RPaintRect(const Rect &r) { RFillRect(r, kMaskVisual, Current().penColor(), 0, 0); }
void Graphics::REraseRect(const Rect &r) { RFillRect(r, kMaskVisual, Current().backColor(), 0, 0); }

void Graphics::RInvertRect(const Rect &r) {
    PortRef p = Current();
    const int mode = p.penMode();
    // Mode 2 makes RFillRect swap the pen and back colours, so a second call on the same rectangle
    // brings the old pixels back. The port's own mode is restored afterwards.
    p.setPenMode(2);
    RFillRect(r, kMaskVisual, p.penColor(), p.backColor(), 0);
    Current().setPenMode(mode);
}

void Graphics::RFrameRect(const Rect &r) {
    // An empty rectangle must stop here: with top and bottom both 10, the second call below would
    // still paint row 9. The right and bottom edges are exclusive, hence the -1 in the edge
    // strips.
    if (REmptyRect(r)) return;
    RPaintRect({r.top, r.left, W16(r.top + 1), r.right});
    RPaintRect({W16(r.bottom - 1), r.left, r.bottom, r.right});
    RPaintRect({r.top, r.left, r.bottom, W16(r.left + 1)});
    RPaintRect({r.top, W16(r.right - 1), r.bottom, r.right});
}

// Covers the current port's rectangle, not necessarily the whole screen.
void Graphics::ClearScreen() { RFillRect(Current().rect(), kMaskVisual | kMaskPriority | kMaskControl, 255, 0, 0); }

void Graphics::Line(int x1, int y1, int x2, int y2, int colour, int priority, int control) {
    if (visual_ == nullptr) return;
    const Point o = Current().origin();
    x1 += o.h;
    x2 += o.h;
    y1 += o.v;
    y2 += o.v;
    // 255 leaves a plane untouched, so this function cannot draw colour 255. It also ignores the
    // pen mode.
    const bool vis = colour != 255, pri = priority != 255, ctl = control != 255;
    auto plot = [&](int x, int y) {
        // Tested per pixel rather than by cutting the end points, which keeps the slope of a line
        // that starts off the screen. The limit is the screen, not the port's rectangle.
        if (x < 0 || x >= kWidth || y < 0 || y >= video::kHeight) return;
        const size_t at = static_cast<size_t>(y) * kWidth + x;
        if (vis) visual_[at] = static_cast<uint8_t>(colour);
        uint8_t &m = control_[at];
        if (pri) m = static_cast<uint8_t>((m & 0x0F) | (priority << 4));
        if (ctl) m = static_cast<uint8_t>((m & 0xF0) | (control & 0x0F));
    };
    if (y1 == y2) {
        for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) plot(x, y1);
        return;
    }
    if (x1 == x2) {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) plot(x1, y);
        return;
    }
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    int x = x1, y = y1;
    plot(x, y);
    if (dx >= dy) {
        // Steps along the longer axis and moves sideways whenever the error reaches dx. From (0,0)
        // to (4,2) the error starts at 2 and the pixels are (0,0), (1,1), (2,1), (3,2), (4,2).
        // Starting at half of dx centres the steps and still ends exactly on the last point.
        int err = dx / 2;
        for (int i = 0; i < dx; ++i) {
            x += sx;
            err += dy;
            if (err >= dx) {
                err -= dx;
                y += sy;
            }
            plot(x, y);
        }
    } else {
        int err = dy / 2;
        for (int i = 0; i < dy; ++i) {
            y += sy;
            err += dx;
            if (err >= dy) {
                err -= dy;
                x += sx;
            }
            plot(x, y);
        }
    }
}

uint16_t Graphics::SaveBits(Rect r, int mask) {
    // 0 means that nothing was saved, and FreeSavedBits accepts it as a handle to ignore.
    if (!ClipToScreen(r)) return 0;
    const uint16_t block = memory_.NewHandle(14);
    if (block == 0) faults_.Panic(kPanicSaveBits);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Packs the rows without gaps, w bytes each, so a 20 by 10 area takes 200 bytes. FreeSavedBits
    // relies on this layout when it copies back.
    auto copy = [&](const uint8_t *map) -> uint16_t {
        const uint16_t hc = memory_.NewHandle(static_cast<uint32_t>(w * h));
        if (hc == 0) faults_.Panic(kPanicSaveBits);
        std::span<uint8_t> d = memory_.HandleData(hc);
        for (int y = 0; y < h; ++y)
            std::memcpy(d.data() + static_cast<size_t>(y) * w, map + static_cast<size_t>(r.top + y) * kWidth + r.left,
                        static_cast<size_t>(w));
        return hc;
    };
    const uint16_t vis = (mask & kMaskVisual) ? copy(visual_) : 0;
    // Priority and control share a byte, so asking for either one saves both, and restoring brings
    // both back.
    const uint16_t pc = (mask & (kMaskPriority | kMaskControl)) ? copy(control_) : 0;
    // Fetched only after both copies are allocated, so no allocation comes between taking this
    // span and writing through it.
    std::span<uint8_t> b = memory_.HandleData(block);
    // The rectangle is stored already clipped and in screen coordinates, so a restore lands in the
    // right place even if another port is current by then.
    WriteU16(&b[0], static_cast<uint16_t>(r.top));
    WriteU16(&b[2], static_cast<uint16_t>(r.left));
    WriteU16(&b[4], static_cast<uint16_t>(r.bottom));
    WriteU16(&b[6], static_cast<uint16_t>(r.right));
    WriteU16(&b[8], vis);
    WriteU16(&b[10], pc);
    WriteU16(&b[12], kSavedBitsMarker);
    savedBits_.insert(block);
    return block;
}

void Graphics::FreeSavedBits(uint16_t handle, bool restore) {
    // Only blocks this part handed out and has not yet used are looked at:
    // a stale or made-up value from a script is ignored.
    if (handle == 0 || savedBits_.erase(handle) == 0) return;
    std::span<uint8_t> b = memory_.HandleData(handle);
    // The set vouches for the handle, the marker for the block's contents. If the size or marker
    // does not fit, none of the numbers stored in it are used.
    if (b.size() < 14 || ReadU16(&b[12]) != kSavedBitsMarker) return;
    WriteU16(&b[12], 0);
    const Rect r{static_cast<int16_t>(ReadU16(&b[0])), static_cast<int16_t>(ReadU16(&b[2])),
                 static_cast<int16_t>(ReadU16(&b[4])), static_cast<int16_t>(ReadU16(&b[6]))};
    const uint16_t copies[2] = {ReadU16(&b[8]), ReadU16(&b[10])};
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int i = 0; i < 2; ++i) {
        if (copies[i] == 0) continue;
        std::span<uint8_t> d = memory_.HandleData(copies[i]);
        uint8_t *map = i == 0 ? visual_ : control_;
        // Restoring also needs a live map and a copy that is large enough. Whether or not the
        // pixels go back, the copy is disposed of below, so each saved block serves once.
        if (restore && map != nullptr && d.size() >= static_cast<size_t>(w) * h) {
            for (int y = 0; y < h; ++y)
                std::memcpy(map + static_cast<size_t>(r.top + y) * kWidth + r.left,
                            d.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
        }
        memory_.DisposeHandle(copies[i]);
    }
    memory_.DisposeHandle(handle);
}

void Graphics::RestoreBits(uint16_t handle) { FreeSavedBits(handle, true); }
void Graphics::UnloadBits(uint16_t handle) { FreeSavedBits(handle, false); }

void Graphics::ShowBits(Rect r, int mask) {
    if (driver_ == nullptr || !ClipToScreen(r)) return;
    // Only one map is passed on, and control_ wins when the mask names the visual plane as well.
    const uint8_t *map = (mask & (kMaskPriority | kMaskControl)) ? control_ : visual_;
    driver_->ShowBits(r.top, r.left, r.bottom, r.right, map, mask);
}

uint16_t Graphics::OnControl(int mask, Rect r) {
    if (!ClipToScreen(r)) return 0;
    // Bit n is set when value n occurs anywhere in the rectangle: control values 0 and 3 give
    // 0x0009. Each pixel sets some bit, so 0 can only mean that the clipped area was empty.
    // Priority is read when the mask holds both planes.
    uint16_t bits = 0;
    const bool pri = (mask & kMaskPriority) != 0;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t *m = control_ + static_cast<size_t>(y) * kWidth;
        for (int x = r.left; x < r.right; ++x)
            bits = static_cast<uint16_t>(bits | (1u << (pri ? m[x] >> 4 : m[x] & 0x0F)));
    }
    return bits;
}

uint64_t Graphics::VisualHash() const { return visual_ == nullptr ? 0 : video::Fnv1a64(visual_, video::kMapBytes); }

uint64_t Graphics::PriorityHash() const {
    if (control_ == nullptr) return 0;
    // The nibble is copied out to a byte per pixel so that a change in the control plane alone
    // leaves this hash the same.
    std::vector<uint8_t> p(video::kMapBytes);
    for (size_t i = 0; i < p.size(); ++i) p[i] = control_[i] >> 4;
    return video::Fnv1a64(p.data(), p.size());
}

uint64_t Graphics::ControlHash() const {
    if (control_ == nullptr) return 0;
    std::vector<uint8_t> c(video::kMapBytes);
    for (size_t i = 0; i < c.size(); ++i) c[i] = control_[i] & 0x0F;
    return video::Fnv1a64(c.data(), c.size());
}

// ----- the cursor -----

void Graphics::ShowCursor() {
    if (driver_ != nullptr) driver_->ShowCursor();
}
void Graphics::HideCursor() {
    if (driver_ != nullptr) driver_->HideCursor();
}

void Graphics::GetCursorData(uint8_t *buffer, size_t size) {
    if (driver_ == nullptr) return;
    const uint8_t *rec = driver_->CursorBuffer();
    // Copies no more than the smaller of the two sizes, so the rest of a larger buffer keeps its
    // old contents.
    std::memcpy(buffer, rec, std::min(size, static_cast<size_t>(driver_->CursorBufferBytes())));
    driver_->ShowCursor();
}

void Graphics::SetCursorData(const uint8_t *buffer, size_t size) {
    if (driver_ == nullptr) return;
    uint8_t *rec = driver_->CursorBuffer();
    std::memcpy(rec, buffer, std::min(size, static_cast<size_t>(driver_->CursorBufferBytes())));
    driver_->ShowCursor();
}

// Centres in the window manager's port, or in the screen port when there is none. The call inside
// is fully qualified because this method hides the free function of the same name.
void Graphics::CenterRect(Rect &r) {
    ::qel::interp::CenterRect(r, Port(wmgrPort != 0 ? wmgrPort : screenPort_).rect());
}

void Graphics::RSetCursor(int view, int loop, int cel, int hotX, int hotY) {
    if (driver_ == nullptr || !loadCel) return;
    const std::optional<CelImage> c = loadCel(view, loop, cel);
    if (!c || c->width <= 0 || c->height <= 0) return;
    // Only the cursor's copy is cut to the record's 900 pixels; the view
    // keeps its cel whole.
    int h = c->height;
    while (c->width * h > video::kCursorMaxPixels && h > 0) --h;
    // Without a given hot spot, the middle of the bottom row is used, shifted by the cel's
    // offsets; hotY is replaced too. It counts from the shortened height: a cel 40 wide and 30
    // high exceeds 900 pixels and is cut to 22 rows, so with zero offsets the spot is (20, 21).
    if (hotX == -1) {
        hotX = c->width / 2 - c->xOffset;
        hotY = h - c->yOffset - 1;
    }
    uint8_t *rec = driver_->CursorBuffer();
    const int room = driver_->CursorBufferBytes() - video::kCursorHeaderBytes;
    // Bounded by the cut cel, the room in the driver's record and the pixels really present. It
    // could go below zero only through `room`, which the max in the copy catches.
    const int n = std::min({c->width * h, room, static_cast<int>(c->pixels.size())});
    WriteU16(rec, static_cast<uint16_t>(c->width));
    WriteU16(rec + 2, static_cast<uint16_t>(h));
    WriteU16(rec + 4, static_cast<uint16_t>(hotX));
    WriteU16(rec + 6, static_cast<uint16_t>(hotY));
    WriteU16(rec + 8, c->skip);
    std::memcpy(rec + video::kCursorHeaderBytes, c->pixels.data(), static_cast<size_t>(std::max(n, 0)));
    driver_->ShowCursor();
}

// ----- kernels -----

uint16_t Graphics::KGraph(std::span<const int16_t> a, uint16_t acc) {
    if (a.empty()) return acc;
    auto rect = [&](size_t i) { return Rect{a[i], a[i + 1], a[i + 2], a[i + 3]}; };
    // Counts the arguments after the function number, so need(4) wants five entries. With too few,
    // the call does nothing and the accumulator comes back unchanged.
    auto need = [&](size_t n) { return a.size() >= n + 1; };
    switch (a[0]) {
        case 2:
            if (driver_ != nullptr) numberColors = driver_->Query();
            return static_cast<uint16_t>(numberColors);
        case 4:
            // The script gives each point with y first, while Line takes x first, so the pairs are
            // swapped here. The priority is masked to a nibble so that only -1 can switch that
            // plane off.
            if (need(7)) {
                // -1 turns a plane off: as a byte it is 255.
                Line(a[2], a[1], a[4], a[3], a[5] & 0xFF, a[6] == -1 ? 255 : a[6] & 0x0F, a[7] & 0xFF);
            }
            return acc;
        // The script receives the handle and gives it back through function 8, which restores the
        // pixels and frees the block.
        case 7: return need(5) ? SaveBits(rect(1), a[5]) : acc;
        case 8:
            if (need(1)) RestoreBits(static_cast<uint16_t>(a[1]));
            return acc;
        case 9:
            if (need(4)) REraseRect(rect(1));
            return acc;
        case 10:
            if (need(4)) RPaintRect(rect(1));
            return acc;
        case 11:
            if (need(8)) RFillRect(rect(1), a[5], a[6], a[7], a[8]);
            return acc;
        case 12:
            if (need(5)) ShowBits(rect(1), a[5]);
            return acc;
        case 13:
            if (need(4)) {
                if (reAnimate)
                    reAnimate(rect(1));
                else
                    ShowBits(rect(1), showMap);  // without cast records only the rectangle is shown
            }
            return acc;
        default: return acc;
    }
}

void Graphics::ClampMouseTo(const Rect &area, int &x, int &y) {
    int16_t v = 0, h = 0;
    if (events_ != nullptr) events_->CurMouse(v, h);
    // The right and bottom edges are exclusive. The inner max keeps the upper bound from falling
    // below the lower one on an empty area, which std::clamp does not allow.
    x = std::clamp<int>(h, area.left, std::max<int>(area.left, area.right - 1));
    y = std::clamp<int>(v, area.top, std::max<int>(area.top, area.bottom - 1));
    // The mouse is moved only when clamping changed its position. SetMouse gets the position with
    // the port origin taken off, unlike the coordinates compared here.
    if (events_ != nullptr && (x != h || y != v)) {
        int16_t ov = 0, oh = 0;
        if (events_->portOrigin) events_->portOrigin(ov, oh);
        events_->SetMouse(W16(y - ov), W16(x - oh));
    }
}

void Graphics::KSetCursor(std::span<const int16_t> a) {
    // The number of arguments chooses the operation; other counts are ignored.
    switch (a.size()) {
        case 1:
            if (a[0] == -2) {
                if (events_ != nullptr) events_->Unrestrict();
            } else if (a[0] == -1) {
                magnifier_ = false;
                magView_ = magImageView_ = -1;
            } else if (a[0] == 0) {
                HideCursor();
            } else {
                ShowCursor();
            }
            break;
        case 2:
            // The script passes x and then y, but SetMouse takes the vertical position first.
            if (events_ != nullptr) events_->SetMouse(a[1], a[0]);
            break;
        case 3: RSetCursor(a[0], a[1], a[2], -1, -1); break;
        case 4:
            if (events_ != nullptr) events_->RestrictMouse(a[0], a[1], a[2], a[3]);
            break;
        case 10: {
            const int factor = a[0];
            int left = a[1], top = a[2], right = a[3], bottom = a[4];
            if (factor != 1 && factor != 2 && factor != 4) faults_.Panic(kPanicMagnifierFactor);
            std::optional<CelImage> cursor, image;
            if (loadCel) {
                cursor = loadCel(a[5], 0, 0);
                image = loadCel(a[8], 0, 0);
            }
            if ((cursor && cursor->compressed) || (image && image->compressed))
                faults_.Panic(kPanicMagnifierCompressed);
            // The enlarged picture must match the area exactly: factor 2 over 100 by 50 needs a
            // cel of 200 by 100. This uses the script's own edges, so the cuts to 319 and 189 have
            // to come after it.
            if (!image || image->width != factor * (right - left) || image->height != factor * (bottom - top))
                faults_.Panic(kPanicMagnifierSize);
            RSetCursor(a[5], 0, 0, -1, -1);
            right = std::min(right, 319);
            bottom = std::min(bottom, 189);
            magnifier_ = true;
            magView_ = a[5];
            magImageView_ = a[8];
            mag_ = Magnifier{factor, Rect{W16(top), W16(left), W16(bottom), W16(right)}, uint8_t(a[9]), a[5], a[8]};
            if (events_ != nullptr) {
                // The mouse is confined to the cut area and then placed 10 pixels in from its top
                // left corner.
                events_->RestrictMouse(W16(top), W16(left), W16(bottom), W16(right));
                int16_t ov = 0, oh = 0;
                if (events_->portOrigin) events_->portOrigin(ov, oh);
                events_->SetMouse(W16(top + 10 - ov), W16(left + 10 - oh));
            }
            break;
        }
        default: break;
    }
}

void Graphics::KShakeScreen(std::span<const int16_t> a) {
    if (a.empty() || driver_ == nullptr) return;
    // The second argument may be left out and counts as 1.
    driver_->Shake(a[0], a.size() > 1 ? a[1] : 1);
}

void Graphics::KShiftScreen(std::span<const int16_t> a) {
    if (a.size() < 5 || driver_ == nullptr) return;
    const int dir = a[4];
    // Outside mode 2 the driver does the whole shift from the visual map. Mode 2 works with
    // display pages instead, and ignores the rectangle.
    if (currentVideoMode != 2) {
        driver_->Shift(a[0], a[1], a[2], a[3], dir, visual_);
        return;
    }
    const uint16_t remembered = driver_->GetOutputPage();
    uint16_t source;
    // The direction picks the page that gets the new picture. Any value but 0 or 1 returns before
    // a page has been touched.
    if (dir == 1)
        source = video::kShiftPageOffset;
    else if (dir == 0)
        source = 0;
    else
        return;
    driver_->SetOutputPage(source);
    driver_->ShowBits(0, 0, video::kHeight, kWidth, visual_, kMaskVisual);
    // The output page is put back before the shift, and the same page is shown at the end, so
    // later drawing goes where it went before.
    driver_->SetOutputPage(remembered);
    driver_->ShiftPages(dir);
    driver_->CopyPage(remembered, source);
    driver_->ShowPage(remembered);
}

void Graphics::KSetVideoMode(int mode) {
    if (mode == currentVideoMode) return;
    if (driver_ == nullptr) return;
    if (mode == 1 || mode == 2) {
        driver_->SetMode(mode);
        currentVideoMode = mode;
    } else if (mode == 0) {
        // The cursor stays hidden while the mode and palette change and is shown again once both
        // are set.
        HideCursor();
        driver_->SetMode(0);
        // Colour values all start at zero, so the screen has no visible colours until
        // setSystemPalette, when installed, supplies the real ones.
        std::vector<uint8_t> black(video::kPaletteBlockBytes, 0);
        for (int i = 0; i < 256; ++i) {
            black[video::kPaletteColoursOffset + 4 * i] = 1;
            black[video::kPaletteIntensityOffset + 2 * i] = 100;
        }
        driver_->SetPalette(black.data());
        if (setSystemPalette) setSystemPalette();
        picNotValid = 1;
        ShowCursor();
        currentVideoMode = 0;
    } else {
        faults_.AlertText("Invalid Video Mode Request");
    }
}

void Graphics::KSetPort(std::span<const int16_t> a) {
    if (a.empty()) return;
    // Fewer than six arguments select the current port; six or more change the picture window's
    // port and leave the current one alone.
    if (a.size() < 6) {
        uint16_t p = static_cast<uint16_t>(a[0]);
        if (a[0] == 0) p = wmgrPort != 0 ? wmgrPort : screenPort_;
        if (a[0] == -1) p = menuPort != 0 ? menuPort : screenPort_;
        // A port that is not known, or whose memory cannot be reached, is ignored and the old port
        // stays current.
        if (knownPort && !knownPort(p)) return;
        if (memory_.Near(p, kPortBytes) != nullptr) thePort_ = p;
        return;
    }
    if (picWind == 0) return;
    PortRef w = Port(picWind);
    w.setRect({a[0], a[1], a[2], a[3]});
    // Stored as given, without the even rounding that RSetOrigin applies.
    w.setOrigin({a[4], a[5]});
}

void Graphics::KGlobalToLocal(ObjectAccess &o, uint16_t obj) {
    // Properties are unsigned words but coordinates are signed, so 0xFFF6 has to be read as -10.
    // The result overwrites the object's position, and calling this twice takes the origin off
    // twice.
    Point p{static_cast<int16_t>(o.GetEntry(obj, kOfsY)), static_cast<int16_t>(o.GetEntry(obj, kOfsX))};
    RGlobalToLocal(p);
    o.SetEntry(obj, kOfsY, static_cast<uint16_t>(p.v));
    o.SetEntry(obj, kOfsX, static_cast<uint16_t>(p.h));
}

void Graphics::KLocalToGlobal(ObjectAccess &o, uint16_t obj) {
    Point p{static_cast<int16_t>(o.GetEntry(obj, kOfsY)), static_cast<int16_t>(o.GetEntry(obj, kOfsX))};
    RLocalToGlobal(p);
    o.SetEntry(obj, kOfsY, static_cast<uint16_t>(p.v));
    o.SetEntry(obj, kOfsX, static_cast<uint16_t>(p.h));
}

}  // namespace qel::interp
