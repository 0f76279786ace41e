/*
 * Draws a scrolling list with a scroll bar and turns mouse and key events into a new selection.
 * Input handlers put the wanted state into pendingSelected, pendingTop and pendingTyped; Select
 * then has Update clamp it, repaint what changed and copy it to the live fields, and notifies the
 * dialog. Highlight, caret and thumb are drawn by inverting pixels, so each must be inverted a
 * second time at its old place before the fields that locate it change. Item text is fetched
 * through GetItemText, which a derived list can override to supply its own items.
 */
#include "toolkit/listbox.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "toolkit/device.h"
#include "toolkit/port.h"
#include "toolkit/text.h"

namespace qel::toolkit {

ListBox::ListBox(int x, int y, int columnWidth, int r) : ListBox(x, y, nullptr, 0, columnWidth, r) {}

// The extra 12 pixels are a left border of 1 and a scroll bar column of 11; the extra 2 are the
// top and bottom borders. With 10 columns and 5 rows the box is 92 by 42 and the list area 80 by
// 40.
ListBox::ListBox(int x, int y, char *buffer, int n, int columnWidth, int r)
    : DialogItem(Rect(x, y, x + columnWidth * 8 + 12, y + r * 8 + 2), nullptr),
      rows(static_cast<int16_t>(r)),
      width(static_cast<int16_t>(columnWidth)) {
    // Layout must come first, because SetItems computes the thumb from bar.
    Layout();
    SetItems(buffer, n);
}

void ListBox::Layout() {
    listArea = Rect(rect.left + 1, rect.top + 1, rect.right - 11, rect.bottom - 1);
    upArrow = Rect(rect.right - 11, rect.top, rect.right, rect.top + 11);
    downArrow = Rect(rect.right - 11, rect.bottom - 11, rect.right, rect.bottom);
    // The bar overlaps each arrow box by one pixel, so that their frames share a line.
    bar = Rect(rect.right - 11, upArrow.bottom - 1, rect.right, downArrow.top + 1);
}

// Only the pointer is kept, so the buffer must stay in place while the list uses it. The first
// item becomes selected, or -1 when there is none.
void ListBox::SetItems(char *buffer, int n) {
    buffer_ = buffer;
    count = static_cast<int16_t>(std::max(0, n));
    selected = pendingSelected = count > 0 ? 0 : -1;
    top = pendingTop = 0;
    typed = pendingTyped = -1;
    ComputeThumb();
    Redraw();
}

// Items are cells of width bytes laid end to end: at width 12, item 3 starts at byte 36. A full
// cell has no terminator, hence strnlen; the cleared buffer supplies the final zero. A bad index
// yields an empty string.
void ListBox::GetItemText(int index, char *out, int size) {
    if (size <= 0) return;
    std::memset(out, 0, size_t(size));
    if (buffer_ == nullptr || index < 0 || index >= count) return;
    const char *item = buffer_ + size_t(index) * size_t(width);
    const size_t n = std::min<size_t>(strnlen(item, size_t(width)), size_t(size) - 1);
    std::memcpy(out, item, n);
}

std::string ListBox::ItemText(int index) {
    // Room for at least 80 characters lets an override return text longer than the column shows.
    std::vector<char> text(size_t(std::max<int>(width, 80)) + 1);
    GetItemText(index, text.data(), int(text.size()));
    return text.data();
}

Rect ListBox::Row(int index) const {
    const int r = index - top;
    return Rect(listArea.left, listArea.top + 8 * r, listArea.right, listArea.top + 8 * (r + 1));
}

void ListBox::ComputeThumb() {
    // An empty list shows the whole bar, and a thumb is never taller than
    // the bar it runs in.
    const int h = bar.Height() - 2;
    int th = count > rows ? h * rows / count : h;
    th = std::min(std::max(th, 8), h);
    int t;
    // The offset is rounded up, and the last item is handled apart so that the thumb reaches the
    // very end. With h 60, 10 rows and 20 items, th is 30; item 5 gives (150 + 19) / 20 = 8, and
    // item 19 gives 30.
    if (selected < 0 || count == 0)
        t = 0;
    else if (selected == count - 1)
        t = h - th;
    else
        t = ((h - th) * selected + count - 1) / count;
    thumbTop = static_cast<int16_t>(bar.top + 1 + t);
    thumbBottom = static_cast<int16_t>(thumbTop + th);
    thumb = Rect(bar.left + 1, thumbTop, bar.right - 1, thumbBottom);
}

void ListBox::XorThumb() {
    if (dialog == nullptr || !dialog->isOpen) return;
    ItemDrawing d(&dialog->window);
    InvertRect(thumb);
}

// Inverts the thumb at its old place, so this must run before ComputeThumb moves it. The flag
// keeps a second call from drawing it again.
void ListBox::HideThumb() {
    if (!thumbHidden) XorThumb();
    thumbHidden = 1;
}

void ListBox::ShowThumb() {
    ComputeThumb();
    if (thumbHidden) XorThumb();
    thumbHidden = 0;
}

// Draws the drag outline at height t; a second call with the same t removes it. Pen mode and
// colour are put back for later drawing.
void ListBox::XorThumbMove(int t) {
    if (dialog == nullptr || !dialog->isOpen) return;
    ItemDrawing d(&dialog->window);
    PenMode(kModeXor);
    PenColor(vWhite);
    FrameRect(Rect(thumb.left, t, thumb.right, t + thumb.Height()));
    PenMode(kModeCopy);
    PenColor(vBlack);
}

void ListBox::ToggleSelection() {
    // A selection scrolled out of view has no row on screen to invert.
    if (dialog == nullptr || !dialog->isOpen || selected < top || selected >= top + rows || selected < 0) return;
    ItemDrawing d(&dialog->window);
    InvertRect(Row(selected));
}

void ListBox::ToggleCaret() {
    if (dialog == nullptr || !dialog->isOpen || selected < top || selected >= top + rows || selected < 0) return;
    ItemDrawing d(&dialog->window);
    const Rect row = Row(selected);
    // typed is the index of the last matched character, so the caret underlines the next cell: -1
    // gives the first column, 2 gives 24 pixels in.
    const int x = row.left + 8 * (typed + 1);
    InvertRect(Rect(x, row.bottom - 1, x + 8, row.bottom));
    caretShown = static_cast<int16_t>(!caretShown);
}

void ListBox::DrawItems() {
    if (dialog == nullptr || !dialog->isOpen) return;
    ItemDrawing d(&dialog->window);
    EraseRect(listArea);
    std::vector<char> text(size_t(width) + 1);
    for (int i = top; i < std::min<int>(count, top + rows); ++i) {
        GetItemText(i, text.data(), int(text.size()));
        const Rect row = Row(i);
        MoveTo(row.left, row.top);
        DrawText(text.data(), 0, static_cast<int>(std::strlen(text.data())));
    }
    // Erasing the area removed both caret and highlight, so the caret flag is cleared and the
    // highlight inverted afresh.
    caretShown = 0;
    ToggleSelection();
}

void ListBox::Draw() {
    FrameRect(rect);
    FrameRect(upArrow);
    FrameRect(downArrow);
    FrameRect(bar);
    MoveTo(upArrow.left + 2, upArrow.top + 2);
    DrawChar(24);
    MoveTo(downArrow.left + 2, downArrow.top + 1);
    DrawChar(25);
    DrawItems();
    ComputeThumb();
    // Marking the thumb hidden makes ShowThumb draw it, even if it was showing before this redraw.
    thumbHidden = 1;
    ShowThumb();
}

void ListBox::SetState(uint16_t bits, bool on) {
    // Idle does nothing without focus, so a caret still showing would stay on screen.
    if ((bits & kStateFocus) && !on && caretShown) ToggleCaret();
    DialogItem::SetState(bits, on);
}

void ListBox::Idle() {
    if (!Focused() || typed < 0) return;
    const uint32_t now = tickCount();
    if (now >= nextBlink_) {
        ToggleCaret();
        nextBlink_ = now + 3;
    }
}

// Notification follows Update, so the receiver sees the new selection. It is sent even when the
// selection is unchanged.
void ListBox::Select(int index) {
    pendingSelected = static_cast<int16_t>(index);
    Update();
    Notify(kItemChanged, kListChanged);
}

void ListBox::Update() {
    // The caret's place depends on selected, top and typed, so it is removed before they change.
    if (caretShown) ToggleCaret();
    int sel = count == 0 ? -1 : std::clamp<int>(pendingSelected, -1, count - 1);
    int t = std::clamp<int>(pendingTop, 0, std::max(0, count - 1));
    // A selection out of view is brought near the middle: with 10 rows and top 0, item 25 gives
    // top 20.
    if (sel >= 0 && (sel < t || sel >= t + rows)) t = std::max(0, sel - rows / 2);
    typed = pendingTyped;
    // A new top needs a full repaint, which also draws the highlight; otherwise inverting the old
    // and the new row is enough.
    if (t != top) {
        top = static_cast<int16_t>(t);
        selected = static_cast<int16_t>(sel);
        DrawItems();
    } else if (sel != selected) {
        ToggleSelection();
        selected = static_cast<int16_t>(sel);
        ToggleSelection();
    }
    pendingSelected = selected;
    pendingTop = top;
    HideThumb();
    ShowThumb();
}

// Extends the matched part of the selected item by one character and selects the first item that
// starts with it, ignoring case. With "apple" selected and typed 1, an 'r' searches for "apr".
// Without a match, selection and prefix stay as they were.
void ListBox::TypeAhead(int ch) {
    std::string prefix = selected >= 0 ? ItemText(selected).substr(0, size_t(typed + 1)) : std::string();
    prefix += static_cast<char>(ch);
    for (char &c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < count; ++i) {
        std::string t = ItemText(i);
        if (t.size() < prefix.size()) continue;
        bool same = true;
        for (size_t k = 0; k < prefix.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(t[k])) == prefix[k];
        if (!same) continue;
        pendingTyped = static_cast<int16_t>(prefix.size() - 1);
        Select(i);
        return;
    }
}

void ListBox::Key(uint16_t key) {
    pendingSelected = selected;
    pendingTop = top;
    pendingTyped = -1;  // a moving key ends the type-ahead
    switch (key) {
        case kKeyUp: pendingSelected = static_cast<int16_t>(std::max(0, selected - 1)); break;
        case kKeyDown: pendingSelected = static_cast<int16_t>(std::min<int>(count - 1, selected + 1)); break;
        case kKeyPgUp:
            pendingTop = static_cast<int16_t>(std::max(0, top - rows));
            pendingSelected = static_cast<int16_t>(std::max(0, selected - rows));
            break;
        // The top stays put on the last page while the selection still moves. With 25 items, 10
        // rows, top 10 and selection 13, one press gives 20 and 23, the next 20 and 24.
        case kKeyPgDn:
            if (top + rows < count) pendingTop = static_cast<int16_t>(top + rows);
            pendingSelected = static_cast<int16_t>(std::min<int>(count - 1, selected + rows));
            break;
        case kKeyHome: pendingSelected = 0; break;
        case kKeyEnd: pendingSelected = static_cast<int16_t>(count - 1); break;
        default: return;
    }
    // A page key moves the top with the selection; Update keeps the
    // selection in view.
    if (pendingTop != top) {
        const int t = pendingTop;
        pendingTop = static_cast<int16_t>(t);
        top = static_cast<int16_t>(t);
        DrawItems();
    }
    Select(pendingSelected);
}

// The thumb lies inside the bar and is tested first; what remains of the bar is split at the
// thumb's top.
int ListBox::PartAt(Point p) {
    if (listArea.Contains(p)) return kList;
    if (upArrow.Contains(p)) return kUp;
    if (downArrow.Contains(p)) return kDown;
    if (thumb.Contains(p)) return kThumb;
    if (bar.Contains(p)) return p.y < thumb.top ? kPageUp : kPageDown;
    return kNone;
}

void ListBox::TrackArrow(const Rect &area, uint16_t key) {
    Key(key);
    // The first step is immediate; repeats start after this delay and then come at most once a
    // tick. Paging pauses once the thumb lies under the pointer.
    uint32_t next = tickCount() + kArrowRepeatTicks;
    while (StillDown()) {
        Point p;
        GetMouse(&p);
        if (tickCount() >= next && area.Contains(p) && PartAt(p) != kThumb) {
            Key(key);
            next = tickCount() + 1;
        }
    }
}

void ListBox::TrackList() {
    for (;;) {
        // The button is read before the position, so the place of release is still handled once
        // before the loop ends.
        const bool down = StillDown();
        Point p;
        GetMouse(&p);
        if (p.y < listArea.top) {
            Key(kKeyUp);
            WaitTicks(1);
        } else if (p.y >= listArea.bottom) {
            Key(kKeyDown);
            WaitTicks(1);
        } else if (count > 0) {
            // A press below the last item selects the last item.
            const int row = std::min<int>(count - 1, top + (p.y - listArea.top) / 8);
            if (row != selected) {
                pendingTyped = -1;
                Select(row);
            }
        }
        if (!down) break;
    }
}

void ListBox::TrackThumb() {
    Point p;
    GetMouse(&p);
    // Keeping the distance from the thumb's top to the pointer stops the outline from jumping when
    // the drag starts.
    const int grab = p.y - thumb.top;
    const int h = bar.Height() - 2, th = thumb.Height();
    int t = thumb.top;
    XorThumbMove(t);
    for (;;) {
        const bool down = StillDown();
        GetMouse(&p);
        const int want = std::clamp(p.y - grab, bar.top + 1, bar.top + 1 + h - th);
        if (want != t) {
            XorThumbMove(t);
            t = want;
            XorThumbMove(t);
        }
        if (!down) break;
    }
    XorThumbMove(t);
    // A thumb that fills the bar has no travel, and the division below would be by zero. Otherwise
    // the offset is scaled to an index: 15 of 30 pixels with 20 items gives 15 * 19 / 30 = 9.
    if (count > 0 && h > th) {
        pendingTyped = -1;
        Select(std::clamp((t - bar.top - 1) * (count - 1) / (h - th), 0, count - 1));
    }
}

// A handled event is turned into nullEvent; one that is not wanted returns unchanged and skips the
// flush at the end.
void ListBox::HandleEvent(EventRecord &e) {
    if (dialog == nullptr || Disabled()) return;
    bool typeAhead = false;
    if (e.what == dblClickEvent && listArea.Contains(e.where)) {
        e.what = nullEvent;
        PostCommand(kDefaultCommand);
    } else if (e.what == mouseDown) {
        const int part = PartAt(e.where);
        e.what = nullEvent;
        SetPort(&dialog->window);
        switch (part) {
            case kList: TrackList(); break;
            case kUp: TrackArrow(upArrow, kKeyUp); break;
            case kDown: TrackArrow(downArrow, kKeyDown); break;
            case kPageUp: TrackArrow(bar, kKeyPgUp); break;
            case kPageDown: TrackArrow(bar, kKeyPgDn); break;
            case kThumb: TrackThumb(); break;
            default: break;
        }
    } else if (e.what == keyDown) {
        const uint16_t key = KeyOf(e);
        const bool arrow = key == kKeyUp || key == kKeyDown;
        // Without focus only the up and down arrows are taken, and that first press just brings
        // the focus without moving the selection.
        if (!Focused()) {
            if (!arrow) return;
            e.what = nullEvent;
            TakeFocus();
        } else if (arrow || key == kKeyPgUp || key == kKeyPgDn || key == kKeyHome || key == kKeyEnd) {
            e.what = nullEvent;
            Key(key);
        } else if (key == kKeyBackspace) {
            e.what = nullEvent;
            if (caretShown) ToggleCaret();
            // Shortens the prefix by one character and leaves the selection alone. Both fields are
            // set, or the next Update would bring the old length back.
            typed = pendingTyped = static_cast<int16_t>(std::max(-1, typed - 1));
            typeAhead = true;
        } else if (key >= 32 && key <= 126) {
            e.what = nullEvent;
            TypeAhead(key);
            typeAhead = true;
        } else {
            return;
        }
    } else {
        return;
    }
    // What was queued behind a handled event is stale: the button presses,
    // and the keys unless a search is being typed.
    FlushEvents(typeAhead ? static_cast<uint16_t>(mouseDown) : static_cast<uint16_t>(mouseDown | keyDown));
}

}  // namespace qel::toolkit
