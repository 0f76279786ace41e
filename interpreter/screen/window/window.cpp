/*
 * Each window is a record in near memory whose address doubles as its id, and list_ keeps those
 * addresses from back to front behind the window manager's port. RNewWindow builds and places the
 * record, RDrawWindow saves the covered bits and paints the frame, and RDisposeWindow puts the
 * bits back and frees the record. RBeginUpdate and REndUpdate swap saved bits with the map
 * contents to peel windows off and lay them back, which RSelectWindow uses to change the order.
 * InitWindow has to run first, because frames and saved areas are kept in the coordinates of the
 * port it makes.
 */
#include "window/window.h"

#include <algorithm>
#include <cstring>

namespace qel::interp {

namespace {
// Ref hands this out when an address is 0 or cannot be reached, so callers stay within bounds and
// need no null test.
uint8_t gScratchWindow[kWindowBytes];
// Top, left, bottom, right: with the origin set 10 rows down, the 190 rows end at screen row 200.
constexpr Rect kWmgrRect{0, 0, 190, 320};
}  // namespace

Windows::Windows(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Text &text)
    : memory_(memory), faults_(faults), graphics_(graphics), text_(text) {
    // SetPort takes only ports that exist: a freed window or a made-up
    // address would have the drawing write into someone else's block.
    graphics_.knownPort = [this](uint16_t p) {
        return p == graphics_.screenPort() || p == wmgr_ || (p != 0 && p == graphics_.menuPort) || IsWindow(p);
    };
}

// The hook captured this, so it must not outlive the object.
Windows::~Windows() { graphics_.knownPort = nullptr; }

WindowRef Windows::Ref(uint16_t window) {
    uint8_t *p = window == 0 ? nullptr : memory_.Near(window, kWindowBytes);
    return WindowRef(p != nullptr ? p : gScratchWindow);
}

bool Windows::IsWindow(uint16_t window) const {
    // The manager's port sits in list_ too but must not be drawn, selected or disposed as a
    // window.
    return window != 0 && window != wmgr_ && std::find(list_.begin(), list_.end(), window) != list_.end();
}

void Windows::InitWindow() {
    wmgr_ = graphics_.NewPort();
    if (wmgr_ == 0) {
        faults_.Alert(kAlertNoWindowMemory);
        return;
    }
    PortRef p = graphics_.Port(wmgr_);
    p.setOrigin({10, 0});
    p.setRect(kWmgrRect);
    graphics_.wmgrPort = wmgr_;
    // With the manager's port in front of the list, a window added later has a predecessor, which
    // RSelectWindow relies on.
    list_.assign(1, wmgr_);
}

void Windows::EndWindow() {
    if (wmgr_ != 0) memory_.DisposePtr(wmgr_);
    if (graphics_.wmgrPort == wmgr_) graphics_.wmgrPort = 0;
    wmgr_ = 0;
    list_.clear();
}

uint16_t Windows::RNewWindow(const Rect &rect, const Rect *save, std::string_view title, int style, int priority,
                             bool draw) {
    const uint16_t win = memory_.NewPtr(kWindowBytes);
    if (win == 0) {
        faults_.Alert(kAlertNoWindowMemory);
        return 0;
    }
    std::memset(memory_.Near(win, kWindowBytes), 0, kWindowBytes);
    graphics_.ROpenPort(win);
    WindowRef w = Ref(win);
    w.port().setRect(rect);
    w.SetWord(50, static_cast<uint16_t>(style));
    // Bit 1 asks for the visual bits and bit 2 for the priority bits: an opaque window gives 1
    // with priority -1 and 3 with any other, a transparent one 0.
    w.SetWord(52, static_cast<uint16_t>((style & kStyleTransparent) ? 0 : 1 | (priority != -1 ? 2 : 0)));
    if ((style & kStyleTitle) && !title.empty()) {
        const uint16_t copy = memory_.NewPtr(static_cast<uint16_t>(title.size() + 1));
        uint8_t *d = copy == 0 ? nullptr : memory_.Near(copy, static_cast<uint16_t>(title.size() + 1));
        if (d == nullptr) {
            faults_.Alert(kAlertNoWindowMemory);
            memory_.DisposePtr(win);
            return 0;
        }
        std::memcpy(d, title.data(), title.size());
        d[title.size()] = 0;
        w.SetWord(58, copy);
    }
    // RDrawWindow and the knownPort test accept only listed windows, so this comes before either
    // is needed below.
    list_.push_back(win);
    // The frame: border, title bar and shadow around the content.
    Rect frame = rect;
    // One line of border on each side, then one more column and row at the right and bottom for
    // the shadow. A titled rect of top 50, left 40, bottom 100, right 200 gets the frame 40, 39,
    // 102, 202.
    if (style != kStyleCustom && !(style & kStyleNoFrame)) {
        frame.left = W16(frame.left - 1);
        frame.right = W16(frame.right + 1);
        frame.top = W16(frame.top - ((style & kStyleTitle) ? kTitleBarRows : 1));
        frame.bottom = W16(frame.bottom + 1);
        frame.right = W16(frame.right + 1);
        frame.bottom = W16(frame.bottom + 1);
    }
    // Moved inside the window manager's port, tested in this order.
    const Rect before = frame;
    // The order decides what a frame too large for the port shows: vertically the bottom edge wins
    // and the top may go negative, horizontally the left edge wins.
    if (frame.top < kWmgrRect.top) ROffsetRect(frame, 0, kWmgrRect.top - frame.top);
    if (frame.bottom > kWmgrRect.bottom) ROffsetRect(frame, 0, kWmgrRect.bottom - frame.bottom);
    if (frame.right > kWmgrRect.right) ROffsetRect(frame, kWmgrRect.right - frame.right, 0);
    if (frame.left < kWmgrRect.left) ROffsetRect(frame, kWmgrRect.left - frame.left, 0);
    const int dh = frame.left - before.left, dv = frame.top - before.top;
    // The content moves by the same distance as the frame, so the border still fits around it.
    Rect port = rect;
    ROffsetRect(port, dh, dv);
    w.setFrame(frame);
    w.setSave(save != nullptr ? *save : frame);
    if (draw) RDrawWindow(win);
    graphics_.RSetPort(win);
    const Point wo = graphics_.Port(wmgr_).origin();
    // The origin is the content corner in screen terms: content at row 50, column 40 gives row 60,
    // column 40. The port's rectangle is then moved to 0, 0, so drawing in the window uses local
    // coordinates.
    graphics_.RSetOrigin(port.left + wo.h, port.top + wo.v);
    MoveRect(port, 0, 0);
    Ref(win).port().setRect(port);
    return win;
}

void Windows::RDrawWindow(uint16_t win) {
    if (!IsWindow(win)) return;
    WindowRef w = Ref(win);
    if (w.drawn()) return;
    // Set once and never cleared here: a second draw would save the window's own pixels as the
    // background.
    w.SetWord(60, 1);
    const uint16_t was = graphics_.RGetPort();
    // The frame and save rectangles are in the manager's coordinates, so its port must be current
    // while they are used.
    graphics_.RSetPort(wmgr_);
    const int oldPen = graphics_.Current().penColor();
    graphics_.PenColor(0);
    const int style = w.style();
    const Rect save = w.save();
    if (!(style & kStyleTransparent)) {
        w.SetWord(54, graphics_.SaveBits(save, kMaskVisual));
        if (w.savedMaps() & 2) {
            w.SetWord(56, graphics_.SaveBits(save, kMaskPriority));
            // Only after the old priorities are saved, or disposing the window would bring back
            // the 15s.
            if (!(style & kStyleKeepPriority)) graphics_.RFillRect(save, kMaskPriority, 0, 15, 0);
        }
    }
    Rect content = w.frame();
    if (style != kStyleCustom) {
        if (!(style & kStyleNoFrame)) {
            content.right = W16(content.right - 1);
            content.bottom = W16(content.bottom - 1);
            // The shadow goes first. Its top and left lines fall inside the frame, where the title
            // bar and background fill paint over them in an opaque window.
            Rect shadow = content;
            ROffsetRect(shadow, 1, 1);
            graphics_.RFrameRect(shadow);
            graphics_.RFrameRect(content);
            if (style & kStyleTitle) {
                Rect bar{content.top, content.left, W16(content.top + kTitleBarRows), content.right};
                graphics_.RFrameRect(bar);
                Rect inside = bar;
                RInsetRect(inside, 1, 1);
                graphics_.RFillRect(inside, kMaskVisual, winTitleBackColor, 0, 0);
                if (w.title() != 0) {
                    const std::string t = text_.NearString(w.title());
                    const int font = graphics_.GetFont();
                    text_.RSetFont(0);
                    graphics_.PenColor(winTitleTextColor);
                    const int tw = text_.RStringWidth(t);
                    graphics_.RMoveTo(inside.left + (inside.right - inside.left - tw) / 2, inside.top);
                    text_.DrawString(t);
                    text_.RSetFont(font);
                    graphics_.PenColor(0);
                    graphics_.ShowBits(bar, kMaskVisual);
                }
                // The bar's last line doubles as the content's top border: with the bar on rows 40
                // to 49, content starts at 49 here and at 50 after the inset.
                content.top = W16(content.top + kTitleBarRows - 1);
            }
            RInsetRect(content, 1, 1);
        }
        if (!(style & kStyleTransparent)) graphics_.RFillRect(content, kMaskVisual, w.port().backColor(), 0, 0);
        graphics_.ShowBits(w.frame(), kMaskVisual);
    }
    graphics_.PenColor(oldPen);
    graphics_.RSetPort(was);
}

void Windows::Free(uint16_t win) {
    WindowRef w = Ref(win);
    // The title's address is stored in the record, so it has to go before the record does.
    if (w.title() != 0) memory_.DisposePtr(w.title());
    memory_.DisposePtr(win);
}

void Windows::RDisposeWindow(uint16_t win, bool showOnly) {
    // Only windows of the list: anything else a script hands over is left alone.
    if (!IsWindow(win)) return;
    WindowRef w = Ref(win);
    graphics_.RSetPort(wmgr_);
    graphics_.RestoreBits(w.visualBits());
    graphics_.RestoreBits(w.priorityBits());
    const Rect save = w.save();
    if (w.drawn()) {
        // A reAnimate hook takes over refreshing the uncovered area, unless the caller asks for a
        // plain show.
        if (showOnly || !graphics_.reAnimate)
            graphics_.ShowBits(save, kMaskVisual);
        else
            graphics_.reAnimate(save);
    }
    list_.erase(std::find(list_.begin(), list_.end(), win));
    Free(win);
    // The window now in front becomes current, or the manager's port when no window is left.
    graphics_.RSetPort(list_.empty() ? graphics_.screenPort() : list_.back());
}

// Swaps the window's saved bits with what the maps hold in its save area, so one call takes the
// window off and the next puts it back. The present pixels must be saved before RestoreBits
// overwrites them. Windows that saved nothing are left as they are.
void Windows::Exchange(uint16_t win) {
    WindowRef w = Ref(win);
    if (!w.drawn() || w.savedMaps() == 0 || w.visualBits() == 0) return;
    const Rect save = w.save();
    const uint16_t v = graphics_.SaveBits(save, kMaskVisual);
    graphics_.RestoreBits(w.visualBits());
    w.SetWord(54, v);
    if (w.priorityBits() != 0) {
        const uint16_t p = graphics_.SaveBits(save, kMaskPriority);
        graphics_.RestoreBits(w.priorityBits());
        w.SetWord(56, p);
    }
}

void Windows::RBeginUpdate(uint16_t win) {
    const uint16_t was = graphics_.RGetPort();
    graphics_.RSetPort(wmgr_);
    // From the front down to just above win: overlapping windows must come off in the reverse of
    // the order they were laid on.
    for (size_t i = list_.size(); i-- > 0 && list_[i] != win;)
        if (list_[i] != wmgr_) Exchange(list_[i]);
    graphics_.RSetPort(was);
}

void Windows::REndUpdate(uint16_t win) {
    const uint16_t was = graphics_.RGetPort();
    graphics_.RSetPort(wmgr_);
    auto it = std::find(list_.begin(), list_.end(), win);
    if (it != list_.end())
        for (++it; it != list_.end(); ++it)
            if (*it != wmgr_) Exchange(*it);
    graphics_.RSetPort(was);
}

void Windows::RSelectWindow(uint16_t win) {
    if (!IsWindow(win)) return;
    if (!RFrontWindow(win)) {
        auto it = std::find(list_.begin(), list_.end(), win);
        // Everything above prev comes off, the order changes, and the same windows go back on.
        // Selecting A in manager, A, B, C peels C, B, A and lays down B, C, A.
        const uint16_t prev = *(it - 1);
        RBeginUpdate(prev);
        list_.erase(std::find(list_.begin(), list_.end(), win));
        list_.push_back(win);
        REndUpdate(prev);
    }
    graphics_.RSetPort(win);
}

uint16_t Windows::MakePicWindow() {
    // Transparent and frameless, so it saves no bits and paints no background or border over the
    // picture area.
    const uint16_t win = RNewWindow(graphics_.picRect, nullptr, "", kStyleTransparent | kStyleNoFrame, 0, true);
    graphics_.picWind = win;
    if (win != 0) graphics_.RSetPort(win);
    return win;
}

uint16_t Windows::KNewWindow(std::span<const int16_t> a, uint16_t acc) {
    if (a.size() < 13) return acc;
    const Rect rect{a[0], a[1], a[2], a[3]};
    const Rect save{a[4], a[5], a[6], a[7]};
    // Four zeros mean no save rectangle was given, and RNewWindow then saves the frame's area.
    const bool haveSave = a[4] != 0 || a[5] != 0 || a[6] != 0 || a[7] != 0;
    const std::string title = a[8] != 0 ? text_.NearString(static_cast<uint16_t>(a[8])) : std::string();
    // Created undrawn, because RDrawWindow fills the content with the background colour that is
    // set only below.
    const uint16_t win = RNewWindow(rect, haveSave ? &save : nullptr, title, static_cast<uint16_t>(a[9]), a[10], false);
    if (win == 0) return 0;
    PortRef p = Ref(win).port();
    p.setPenColor(a[11]);
    p.setBackColor(a[12]);
    RDrawWindow(win);
    return win;
}

void Windows::KDisposeWindow(std::span<const int16_t> a) {
    if (a.empty()) return;
    RDisposeWindow(static_cast<uint16_t>(a[0]), a.size() >= 2 && a[1] != 0);
}

}  // namespace qel::interp
