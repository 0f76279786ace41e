/*
 * Lays out, draws and runs modal dialogs whose items hang in a linked list off a DialogRec. Items
 * are made by NewDItem and linked by AddItem, then pass through OpenDialog, DoDialog and
 * CloseDialog; NAlert walks that whole path in one call. DoDialog pulls events, finds the item
 * under a press and lets TrackDItem decide whether the release counts. Drawing and hit-testing
 * work in thePort, so the dialog's port must be current. GetLine and GetFileName run a key loop of
 * their own without items.
 */
#include "classic/dialog.h"

#include <algorithm>

#include "classic/event.h"

namespace qel::classic {

namespace {

int16_t W(int v) { return formats::W16(v); }

// The frame lies one pixel outside r, so redrawing the contents leaves it alone. The shadow is
// moved down and right, which puts its top and left edges inside r; the caller has to erase r
// afterwards, as the button case in DrawItem does.
void Framed(const Rect &r, bool shadow) {
    Rect f = r;
    InsetRect(f, -1, -1);
    PenColor(vBlack);
    FrameRect(f);
    if (shadow) {
        OffsetRect(f, 1, 1);
        FrameRect(f);
    }
}

// With count 5 and len 7 the third row is inverted. Rows past the last entry are still erased,
// which clears what an earlier scroll position left there.
void DrawListRows(DItem *it) {
    const int rows = (it->rect.bottom - it->rect.top) / 8;
    for (int r = 0; r < rows; ++r) {
        const int e = it->count + r;
        const Rect row{W(it->rect.top + 8 * r), it->rect.left, W(it->rect.top + 8 * r + 8), it->rect.right};
        EraseRect(row);
        if (e < 0 || e >= static_cast<int>(it->entries.size()) || it->entries[static_cast<size_t>(e)].empty()) continue;
        MoveTo(row.left, row.top);
        PenColor(vBlack);
        DrawString(it->entries[static_cast<size_t>(e)].substr(0, static_cast<size_t>(std::max<int>(it->width, 1))));
        if (e == it->len) InvertRect(row);
    }
}

}  // namespace

// An item passed in is reset completely, its next link included, so reusing one that is still in a
// dialog's list cuts that list off. Only kinds 1 to 4 take the rectangle and become active.
DItem *NewDItem(DItem *item, int kind, int number, int top, int left, int bottom, int right, std::string_view text) {
    uint8_t flags = 0;
    if (item == nullptr) {
        item = new DItem();
        flags = kItemAllocated;
    } else {
        *item = DItem{};
    }
    item->flags = flags;
    item->kind = static_cast<uint8_t>(kind);
    item->number = W(number);
    item->text = std::string(text);
    if (kind >= 1 && kind <= 4) {
        item->rect = Rect{W(top), W(left), W(bottom), W(right)};
        item->flags |= kItemActive;
    }
    return item;
}

// The list grows at the front, so the item added last is drawn first and hit-tested first. Add an
// allocated item only once: the dialog owns and deletes it from then on.
void AddItem(DialogRec *d, DItem *item) {
    if (item->flags & kItemAllocated) d->owned.emplace_back(item);
    item->next = d->items;
    d->items = item;
}

void MoveItem(DItem *item, int dh, int dv) { OffsetRect(item->rect, dh, dv); }

void OpenDialog(DialogRec *d, int top, int left, int bottom, int right, std::string_view title) {
    d->rect = Rect{W(top), W(left), W(bottom), W(right)};
    CenterRect(d->rect);
    d->title = std::string(title);
    d->window = std::make_unique<Window>();
    NewWindow(d->window.get(), d->rect, title, 0, 0, SaveUnder);
    DrawDialog(d);
}

void DrawDialog(DialogRec *d) {
    if (d->window) SetPort(&d->window->port);
    for (DItem *it = d->items; it != nullptr; it = it->next) DrawItem(it);
}

void DrawItem(DItem *it) {
    const PenState saved = thePort->pen;
    PenNormal();
    PenColor(vBlack);
    BackColor(vWhite);
    switch (it->kind) {
        case statText:
            EraseRect(it->rect);
            TextBox(it->text, it->rect, 0);
            break;
        case button:
            Framed(it->rect, true);
            EraseRect(it->rect);
            TextFace((it->flags & kItemActive) ? 0 : 1);
            TextBox(it->text, it->rect, 1);
            TextFace(0);
            break;
        case editText:
            Framed(it->rect, false);
            EraseRect(it->rect);
            MoveTo(it->rect.left, it->rect.top);
            DrawString(it->text);
            break;
        case listItem:
            Framed(it->rect, false);
            DrawListRows(it);
            break;
        default: TextBox(it->text, it->rect, 1); break;
    }
    thePort->pen = saved;
}

// The point is converted through the current port. Where active items overlap, the one added last
// wins.
DItem *FindDItem(DItem *items, const Point &globalPt) {
    Point p = globalPt;
    GlobalToLocal(p);
    for (DItem *it = items; it != nullptr; it = it->next)
        if ((it->flags & kItemActive) && PtInRect(p, it->rect)) return it;
    return nullptr;
}

// Text and buttons follow the pointer until release and count only if it ends inside. A list
// leaves the answer to its track procedure; anything else, such as an edit field, is chosen at
// once.
DItem *TrackDItem(DItem *it) {
    if (it->kind == statText || it->kind == button) {
        bool inverted = false;
        Point p;
        while (StillDown()) {
            GetMouse(p);
            const bool inside = PtInRect(p, it->rect);
            if (inside != inverted) {
                InvertRect(it->rect);
                inverted = inside;
            }
            if (it->track) it->track(it, p, inside ? 1 : 0);
        }
        GetMouse(p);
        const bool inside = PtInRect(p, it->rect);
        if (inverted) InvertRect(it->rect);
        return inside ? it : nullptr;
    }
    if (it->kind == listItem && it->track) {
        Point p;
        int phase = 0;
        while (StillDown()) {
            GetMouse(p);
            it->track(it, p, phase);
            phase = 1;
        }
        GetMouse(p);
        // The item is null here, so the procedure must remember its selection from phases 0 and 1.
        return it->track(nullptr, p, 2) ? it : nullptr;
    }
    return it;
}

// Enter and Esc answer 1 and 0 whatever items exist, so items with those numbers share their
// answers with the keys. A press that chooses nothing keeps the loop going.
int DoDialog(DialogRec *d) {
    if (d->window) SetPort(&d->window->port);
    for (;;) {
        EventRecord ev;
        if (!GetNextEvent(everyEvent, ev)) continue;
        if (ev.what & mouseDown) {
            DItem *it = FindDItem(d->items, ev.where);
            if (it != nullptr && TrackDItem(it) != nullptr) return it->number;
        } else if (ev.what & keyDown) {
            if (ev.message == 13) return 1;
            if (ev.message == 27) return 0;
        }
    }
}

void EditItem(DItem *it, const EventRecord &ev) {
    if (it == nullptr || it->kind != editText || !(ev.what & keyDown)) return;
    const int c = ev.message;
    if (c == 3) {
        it->text.clear();
        it->len = 0;
        DrawItem(it);
        return;
    }
    if (c == 8) {
        if (it->text.empty()) return;
        it->text.pop_back();
        it->len = W(it->text.size());
        // Only the freed cell is erased: going from 5 characters to 4 clears pixels 32 to 40 from
        // the left edge.
        EraseRect(Rect{it->rect.top, W(it->rect.left + 8 * it->len), W(it->rect.top + 8),
                       W(it->rect.left + 8 * it->len + 8)});
        return;
    }
    // A function key arrives with its code in the high byte, such as 0x3B00, and is dropped here.
    if (c < 32 || c > 127 || static_cast<int>(it->text.size()) >= it->count) return;
    const PenState saved = thePort->pen;
    PenNormal();
    BackColor(vWhite);
    MoveTo(it->rect.left + 8 * static_cast<int>(it->text.size()), it->rect.top);
    DrawChar(c);
    thePort->pen = saved;
    it->text += static_cast<char>(c);
    it->len = W(it->text.size());
}

// The window is closed before its storage goes. Items the caller supplied are unlinked but not
// deleted.
void CloseDialog(DialogRec *d) {
    if (d->window) CloseWindow(d->window.get(), false);
    d->window.reset();
    d->owned.clear();
    d->items = nullptr;
}

int Alert(std::string_view text) { return NAlert(text, "CANCEL|  OK  "); }

// Example: two 6-character labels are 48 pixels wide each. If the text ends at 48, the first spans
// 0 to 48 and the second -52 to -4, so everything shifts by 60: the buttons land at 60 to 108 and
// 8 to 56, and the dialog is 116 wide.
std::vector<Rect> AlertLayout(std::string_view text, std::string_view buttons, Rect &textRect, Rect &dialog,
                              std::vector<std::string> *labelsOut) {
    TextSize(textRect, text, 0);
    OffsetRect(textRect, 8, 8);
    std::vector<std::string> labels;
    size_t from = 0;
    // An empty button string still yields one empty label; labels past the twentieth are dropped.
    while (static_cast<int>(labels.size()) < kMostAlertButtons) {
        const size_t bar = buttons.find('|', from);
        labels.emplace_back(buttons.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
        if (bar == std::string_view::npos) break;
        from = bar + 1;
    }
    // Right to left from the text's right edge, 4 pixels apart, 8 below.
    std::vector<Rect> places;
    int right = textRect.right;
    const int top = textRect.bottom + 8;
    for (const auto &l : labels) {
        const int w = 8 * static_cast<int>(l.size());
        places.push_back(Rect{W(top), W(right - w), W(top + 8), W(right)});
        right -= w + 4;
    }
    // Buttons that would fall off the left edge widen the dialog and move
    // everything right; when they fit nothing changes.
    int shift = 0;
    if (!places.empty() && places.back().left < 8) shift = 8 - places.back().left;
    OffsetRect(textRect, shift, 0);
    for (Rect &r : places) OffsetRect(r, shift, 0);
    dialog = Rect{0, 0, W(textRect.bottom + 20), W(textRect.right + 8)};
    if (labelsOut != nullptr) *labelsOut = std::move(labels);
    return places;
}

// The answer is the button's place in the string, counted from 0. Enter still answers 1 when there
// is a single button.
int NAlert(std::string_view text, std::string_view buttons) {
    SetCursor(Arrow);
    DialogRec d;
    Rect tr, dr;
    std::vector<std::string> labels;
    const std::vector<Rect> places = AlertLayout(text, buttons, tr, dr, &labels);
    DItem *label = NewDItem(nullptr, statText, -1, tr.top, tr.left, tr.bottom, tr.right, text);
    // NewDItem made the text active; left so, a click on it would end the dialog with -1.
    label->flags &= static_cast<uint8_t>(~kItemActive);
    AddItem(&d, label);
    for (size_t k = 0; k < labels.size(); ++k) {
        const Rect &r = places[k];
        AddItem(&d, NewDItem(nullptr, button, static_cast<int>(k), r.top, r.left, r.bottom, r.right, labels[k]));
    }
    // Taken before OpenDialog, which switches the port to a window that is gone after CloseDialog.
    GrafPort *was = thePort;
    OpenDialog(&d, dr.top, dr.left, dr.bottom, dr.right, "");
    const int answer = DoDialog(&d);
    CloseDialog(&d);
    SetPort(was != nullptr ? was : &GetWMgrPort()->port);
    return answer;
}

// Edits buffer in place, so after -1 it holds what was typed, not the text passed in. Enter on an
// empty line gives 0.
int GetLine(std::string &buffer, int most) {
    const PenState saved = thePort->pen;
    PenNormal();
    BackColor(vWhite);
    if (static_cast<int>(buffer.size()) > most) buffer.resize(static_cast<size_t>(std::max(0, most)));
    MoveTo(0, 0);
    DrawString(buffer);
    int result = 0;
    for (;;) {
        EventRecord ev;
        if (!GetNextEvent(everyEvent, ev)) continue;
        if (ev.what & mouseDown) {
            Window *w = nullptr;
            if (FindWindow(ev.where, &w) == inGoAway && w == FrontWindow() && TrackGoAway(w, ev.where)) {
                result = -1;
                break;
            }
            continue;
        }
        if (!(ev.what & keyDown)) continue;
        const int c = ev.message;
        if (c == 27) {
            result = -1;
            break;
        }
        if (c == 13) {
            result = static_cast<int>(buffer.size());
            break;
        }
        if (c == 3) {
            EraseRect(Rect{0, 0, 8, W(8 * buffer.size())});
            buffer.clear();
            continue;
        }
        if (c == 8) {
            if (buffer.empty()) continue;
            buffer.pop_back();
            const int x = 8 * static_cast<int>(buffer.size());
            EraseRect(Rect{0, W(x), 8, W(x + 8)});
            continue;
        }
        // Only printable bytes: a function or arrow key (low byte 0)
        // never puts a zero into the line.
        if (c < 32 || c > 126 || static_cast<int>(buffer.size()) >= most) continue;
        MoveTo(8 * static_cast<int>(buffer.size()), 0);
        DrawChar(c);
        buffer += static_cast<char>(c);
    }
    thePort->pen = saved;
    return result;
}

// With most 12 and a prompt 100 pixels wide, the window takes 116 pixels rather than 96.
int GetFileName(std::string_view prompt, std::string &buffer, int most) {
    const int width = std::max(8 * most, StringWidth(prompt) + 16);
    Rect r{0, 0, 8, W(width)};
    CenterRect(r);
    Window w;
    NewWindow(&w, r, prompt, kTitleBar, 0, SaveUnder);
    SetPort(&w.port);
    const int n = GetLine(buffer, most);
    CloseWindow(&w, false);
    return n;
}

}  // namespace qel::classic
