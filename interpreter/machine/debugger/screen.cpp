/*
 * Shows the debugger's texts as windows on a 320 by 200 screen and waits for its keys. Open and
 * Close put the drawing port back afterwards, since the interrupted program goes on drawing with
 * it. The ids handed out are keys into windows_, not the window handles themselves.
 */
#include "debugger/screen.h"

#include <algorithm>

namespace qel::interp::debugger {

namespace {
constexpr int kMargin = 4;
constexpr int kWidest = 290;
constexpr int kQuietTicks = 10;
}  // namespace

int PartsScreen::Open(const std::string &title, const std::string &text, Place at) {
    if (capture) capture(title, text);
    Graphics &g = *io_.graphics;
    // Ids start at 1, so this 0 matches no window and Close ignores it. The text has already gone
    // to capture.
    if (g.wmgrPort == 0) return 0;
    const uint16_t oldPort = g.RGetPort();
    g.RSetPort(g.wmgrPort);
    const int oldFont = g.GetFont();
    d_.text.RSetFont(kDebugFont);  // a game without the debugger's font keeps its own
    const int font = g.GetFont();
    Rect r = d_.text.RTextSize(text, font, kWidest);
    const int titleWidth = d_.text.RTextWidth(title, 0, int(title.size()), font) + 2 * kMargin;
    int w = std::max<int>(r.right - r.left, titleWidth), h = r.bottom - r.top;
    w = std::min(w, 320 - 2 * kMargin);
    h = std::min(h, 200 - 2 * kMargin - 10);
    const Point o = g.Current().origin();
    int top = at.top >= 0 ? at.top : (200 - h) / 2;
    int left = at.left >= 0 ? at.left : (320 - w) / 2;
    // The size limits above keep each clamp's low bound from passing its high one: at the largest
    // height, 182, both are 14, and at width 312 both are 4.
    top = std::clamp(top, kMargin + 10, 200 - h - kMargin);
    left = std::clamp(left, kMargin, 320 - w - kMargin);
    r = Rect{int16_t(top - o.v), int16_t(left - o.h), int16_t(top - o.v + h), int16_t(left - o.h + w)};
    // The text was measured without margins, so the window grows by kMargin on each side and the
    // text box shrinks by the same amount.
    RInsetRect(r, -kMargin, -kMargin);
    const uint16_t win = d_.windows.RNewWindow(r, nullptr, title, kStyleTitle, 15, true);
    if (win != 0) {
        d_.text.RSetFont(kDebugFont);
        Rect inside = g.Current().rect();
        RInsetRect(inside, kMargin, kMargin);
        d_.dialogs.BoxText(text, inside, 0, true);
    }
    g.RSetPort(oldPort);
    d_.text.RSetFont(oldFont);
    const int id = next_++;
    if (win != 0) windows_[id] = win;
    return id;
}

void PartsScreen::Close(int id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    Graphics &g = *io_.graphics;
    const uint16_t oldPort = g.RGetPort();
    d_.windows.RDisposeWindow(it->second, false);
    windows_.erase(it);
    // The port in use may have been the window just disposed of, so it is set again only if it
    // still exists.
    if (d_.windows.IsWindow(oldPort) || oldPort == g.wmgrPort) g.RSetPort(oldPort);
}

int PartsScreen::ReadKey() {
    if (!io_.events) return kNoInput;
    int quiet = 0;
    for (;;) {
        EventRecord e;
        if (io_.events->RGetNextEvent(0x7FFF, e)) {
            quiet = 0;
            if (e.type == qel::interp::kKeyDown) return e.message;
            if (e.type == qel::interp::kMouseDown) return kKeyEnter;
            continue;
        }
        // Once no input may arrive, ten empty polls are waited out and the eleventh gives up; any
        // event starts the count again.
        if (!io_.InputMayArrive() && ++quiet > kQuietTicks) return kNoInput;
        if (!io_.pump) return kNoInput;
        io_.pump->WaitTicks(1);
    }
}

}  // namespace qel::interp::debugger
