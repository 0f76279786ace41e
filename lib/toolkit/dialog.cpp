/*
 * Builds modal dialogs from items linked in a ring and runs them until a done code is set.
 * DoDialog opens the window, then alternates Idle calls on the items with GetNextEvent and passes
 * what arrives to HandleEvent, which picks the item for a click and offers a key to one item after
 * another. Buttons answer through the event queue: PostCommand queues an id, and a later pass of
 * the loop turns it into the done code. Edit fields report changes by a direct call back into the
 * dialog instead.
 */
#include "toolkit/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc.h"
#include "toolkit/device.h"
#include "toolkit/port.h"
#include "toolkit/text.h"

namespace qel::toolkit {

namespace {

Rect Inset(Rect r, int d) {
    r.Inset(d, d);
    return r;
}

void Consume(EventRecord &e) { e.what = nullEvent; }

}  // namespace

ItemDrawing::ItemDrawing(GrafPort *port) {
    GetPort(&old_);
    SetPort(port);
    HideCursor();
}

ItemDrawing::~ItemDrawing() {
    ShowCursor();
    SetPort(old_);
}

// A message of 0x1C0D gives 13, the character; 0x4700 has a zero low byte and gives 0x4700, which
// is kKeyHome.
uint16_t KeyOf(const EventRecord &e) {
    return (e.message & 0xFF) != 0 ? static_cast<uint16_t>(e.message & 0xFF)
                                   : static_cast<uint16_t>(e.message & 0xFF00);
}

// ---- items ----------------------------------------------------------------

DialogItem::DialogItem(const Rect &r, const char *t) : rect(r), text(t) {}

void DialogItem::TakeFocus() {
    if (dialog) dialog->SetFocus(this);
}

// Before the window is open a change just stays in the fields, and OpenDialog paints it later.
void DialogItem::Redraw() {
    if (dialog == nullptr || !dialog->isOpen) return;
    ItemDrawing d(&dialog->window);
    // Room for the frames drawn outside the rectangle.
    EraseRect((flags & kItemButton) ? Inset(rect, -2) : rect);
    Draw();
    DrawFrame();
}

void DialogItem::SetState(uint16_t bits, bool on) {
    const uint16_t old = state;
    state = on ? static_cast<uint16_t>(state | bits) : static_cast<uint16_t>(state & ~bits);
    if (state != old) Redraw();
}

// Keeps the pointer, not a copy: the string must outlive its use by the item. EditField overrides
// this to copy into its buffer.
void DialogItem::SetText(const char *t) {
    text = t;
    Redraw();
}

void DialogItem::DrawFrame() {
    if (flags & kItemFramed) FrameRect(rect);
}

// Calls the dialog at once instead of going through the queue, so its HandleEvent has finished
// before this returns. The base Dialog ignores kItemChanged.
void DialogItem::Notify(uint16_t what, uint16_t message) {
    if (dialog == nullptr) return;
    EventRecord e;
    e.what = what;
    e.message = message;
    dialog->HandleEvent(e);
}

StaticText::StaticText(int x, int y, const char *t, int length)
    : StaticText(Rect(x, y, x + 8 * (length ? length : static_cast<int>(std::strlen(t ? t : ""))), y + 8), t) {}

StaticText::StaticText(const Rect &r, const char *t) : DialogItem(r, t) {
    // kItemNew is 0x4B; without the tab bit 0x02 and the click bit 0x40 it leaves 0x09, so Tab and
    // FindDItem pass the text by.
    flags = static_cast<uint16_t>(kItemNew & ~(kItemTabs | kItemClicks));
}

void StaticText::Draw() {
    if (text) TextBox(text, static_cast<int>(std::strlen(text)), rect, (flags & kItemCentred) ? 1 : 0);
}

PushButton::PushButton(int x, int y, const char *label, int id, int options)
    : PushButton(Rect(x, y, x + 8 * static_cast<int>(std::strlen(label ? label : "")) + 4, y + 11), label, id,
                 options) {}

PushButton::PushButton(const Rect &r, const char *label, int i, int options) : DialogItem(r, label) {
    flags |= kItemButton;
    id = static_cast<int16_t>(i);
    // Ids 1 and 2 end the dialog without being asked to; another id needs kButtonExit, or the base
    // Dialog consumes its command without effect.
    if (i == 1 || i == 2 || (options & kButtonExit)) flags |= kItemExit;
    if (options & kButtonDefault) state |= kStateDefault;
}

void PushButton::Draw() {
    TextFace(Disabled() ? 1 : 0);
    if (text) TextBox(text, static_cast<int>(std::strlen(text)), Inset(rect, 2), 1);
    TextFace(0);
}

void PushButton::DrawFrame() {
    FrameRect(rect);
    // The focused button is drawn as the default; the default keeps its
    // mark unless another button has the focus.
    const DialogItem *f = dialog ? dialog->focus : nullptr;
    const bool otherButtonFocused = f && f != this && (f->flags & kItemButton);
    // The default's frame lies two pixels outside the rectangle, the plain button's shadow along
    // its right and bottom edges. Redraw erases two pixels further out for this reason.
    if (Focused() || ((state & kStateDefault) && !otherButtonFocused)) {
        FrameRect(Inset(rect, -2));
    } else {
        MoveTo(rect.left + 1, rect.bottom);
        LineTo(rect.right, rect.bottom);
        MoveTo(rect.right, rect.top + 1);
        LineTo(rect.right, rect.bottom);
    }
}

// Needs a dialog, which HandleEvent has checked. Inverting twice restores the pixels, so nothing
// is redrawn; the command takes effect when the loop reads it from the queue.
void PushButton::Flash() {
    {
        ItemDrawing d(&dialog->window);
        InvertRect(Inset(rect, 1));
    }
    WaitTicks(2);
    {
        ItemDrawing d(&dialog->window);
        InvertRect(Inset(rect, 1));
    }
    PostCommand(id);
}

void PushButton::HandleEvent(EventRecord &e) {
    if (dialog == nullptr || Disabled()) return;
    if (e.what == mouseDown || e.what == dblClickEvent) {
        Consume(e);
        // rect is in window coordinates, so the pointer position compared with it must be read
        // with this window as the port.
        SetPort(&dialog->window);
        bool inside = true;
        {
            ItemDrawing d(&dialog->window);
            InvertRect(Inset(rect, 1));
        }
        for (;;) {
            // The button is sampled before the position, and the loop ends after the position is
            // used. The pass that sees the release therefore still updates the highlight, and
            // where the pointer is then decides whether the button was chosen.
            const bool down = StillDown();
            Point p;
            GetMouse(&p);
            const bool now = rect.Contains(p);
            if (now != inside) {
                ItemDrawing d(&dialog->window);
                InvertRect(Inset(rect, 1));
                inside = now;
            }
            if (!down) break;
        }
        if (inside) {
            {
                ItemDrawing d(&dialog->window);
                InvertRect(Inset(rect, 1));
            }
            PostCommand(id);
        }
        return;
    }
    if (e.what == keyDown && KeyOf(e) == kKeyEnter && (Focused() || (state & kStateDefault))) {
        Consume(e);
        Flash();
    }
}

// The buffer stays the caller's and is edited in place, so it must hold a terminated string here
// and outlive the field.
EditField::EditField(int x, int y, char *buffer, int vis, int max)
    : DialogItem(Rect(x, y, x + vis * 8 + 10, y + 10), buffer),
      visible(static_cast<int16_t>(vis)),
      maximum(static_cast<int16_t>(max ? max : vis)),
      buffer_(buffer) {
    flags = static_cast<uint16_t>(flags & ~kItemText);
    caret = static_cast<int16_t>(std::strlen(buffer_));
    Scroll();
}

// Keeps the caret within the text and the visible columns, moving first as little as needed. With
// 10 columns, first 0 and caret 12, first becomes 3 and the caret stands in the last column. The
// caret may stand after the last character.
void EditField::Scroll() {
    const int len = static_cast<int>(std::strlen(buffer_));
    caret = static_cast<int16_t>(std::clamp<int>(caret, 0, len));
    if (caret < first) first = caret;
    if (caret - first > visible - 1) first = static_cast<int16_t>(caret - visible + 1);
    if (first < 0) first = 0;
}

void EditField::ToggleCaret() {
    if (dialog == nullptr || !dialog->isOpen) return;
    ItemDrawing d(&dialog->window);
    const int x = rect.left + 1 + 8 * (caret - first);
    const int y = rect.top + 1 + 6;
    PenState saved;
    GetPenState(&saved);
    // XOR makes a second call remove the underline, so caretShown must flip with each drawing. The
    // old pen state comes back afterwards, or later drawing would go on in XOR.
    PenMode(kModeXor);
    FillRect(Rect(x, y, x + 8, y + 1), vWhite);
    SetPenState(&saved);
    caretShown = static_cast<int16_t>(!caretShown);
}

void EditField::Draw() {
    const int len = static_cast<int>(std::strlen(buffer_));
    std::string shown;
    for (int i = 0; i < visible; ++i) shown += first + i < len ? buffer_[first + i] : ' ';
    const bool swapped = selectAll && Focused();
    const int16_t fg = thePort->fgColor, bk = thePort->bkColor;
    if (swapped) {
        PenColor(bk);
        BackColor(fg);
    }
    MoveTo(rect.left + 1, rect.top + 1);
    DrawString(shown.c_str());
    PenColor(fg);
    BackColor(bk);
    // The field has just been painted without the caret. Left at 1, this would make the next
    // ToggleCaret draw the underline while recording it as gone.
    caretShown = 0;
}

// Scrolls first because Draw depends on first. The dialog is told even when just the caret moved,
// so kEditChanged does not prove that the text differs.
void EditField::Changed(bool redraw) {
    Scroll();
    if (redraw) Redraw();
    Notify(kItemChanged, kEditChanged);
}

void EditField::SetState(uint16_t bits, bool on) {
    // Gaining the focus selects the whole text, so that the next character typed replaces it. A
    // repeated call does not select again.
    if ((bits & kStateFocus) && on && !Focused()) {
        selectAll = 1;
        caret = static_cast<int16_t>(std::strlen(buffer_));
        Scroll();
    }
    if ((bits & kStateFocus) && !on && caretShown) ToggleCaret();
    DialogItem::SetState(bits, on);
}

void EditField::SetText(const char *t) {
    // Cut to maximum characters plus the terminator. Unlike typing, this sends no kItemChanged, so
    // a dialog can fill the field from its own handler without being called again.
    std::snprintf(buffer_, size_t(maximum) + 1, "%s", t ? t : "");
    caret = static_cast<int16_t>(std::strlen(buffer_));
    first = 0;
    Scroll();
    Redraw();
}

void EditField::Idle() {
    if (!Focused() || dialog == nullptr || !dialog->isOpen) return;
    const uint32_t now = tickCount();
    if (now >= nextBlink_) {
        ToggleCaret();
        nextBlink_ = now + 3;
    }
}

void EditField::HandleEvent(EventRecord &e) {
    if (dialog == nullptr || Disabled()) return;
    const int len = static_cast<int>(std::strlen(buffer_));
    if (e.what == mouseDown || e.what == dblClickEvent) {
        Consume(e);
        // Text starts one pixel inside the frame, in columns of 8. With rect.left 4, first 0 and a
        // click at x 30, (30 - 4 - 1) / 8 puts the caret at index 3.
        const int at = first + std::max(0, e.where.x - rect.left - 1) / 8;
        caret = static_cast<int16_t>(std::min(at, len));
        selectAll = 0;
        Changed();
        return;
    }
    if (e.what != keyDown || !Focused()) return;
    const uint16_t key = KeyOf(e);
    auto moved = [&](int to) {
        caret = static_cast<int16_t>(to);
        selectAll = 0;
        Changed();
        FlushKeys();  // a moving key drops the keys typed ahead
    };
    if (key >= 32 && key <= 126) {
        Consume(e);
        if (selectAll) {
            buffer_[0] = '\0';
            caret = 0;
            first = 0;
            selectAll = 0;
        }
        // Measured again, because dropping the selection may have emptied the buffer since len was
        // taken. A full field can thus still be typed over.
        const int n = static_cast<int>(std::strlen(buffer_));
        if (n >= maximum) {
            Redraw();
            FlushKeys();  // refused: the keys typed ahead go too
            return;
        }
        std::memmove(buffer_ + caret + 1, buffer_ + caret, size_t(n - caret) + 1);
        buffer_[caret] = static_cast<char>(key);
        ++caret;
        Changed();
        return;
    }
    switch (key) {
        case kKeyBackspace:
            Consume(e);
            // Backspace and Del just end the selection and remove one character; neither deletes
            // the selected text.
            selectAll = 0;
            if (caret > 0) {
                std::memmove(buffer_ + caret - 1, buffer_ + caret, size_t(len - caret) + 1);
                --caret;
            }
            Changed();
            return;
        case kKeyDel:
            Consume(e);
            selectAll = 0;
            // Starting one past the caret, len - caret bytes already include the terminator: "ABC"
            // at caret 1 moves "C" and zero, leaving "AC".
            if (caret < len) std::memmove(buffer_ + caret, buffer_ + caret + 1, size_t(len - caret));
            Changed();
            return;
        case kKeyCtrlC:
            Consume(e);
            buffer_[0] = '\0';
            caret = 0;
            first = 0;
            selectAll = 0;
            Changed();
            return;
        case kKeyHome:
            Consume(e);
            moved(0);
            return;
        case kKeyEnd:
            Consume(e);
            moved(len);
            return;
        case kKeyLeft:
            Consume(e);
            moved(std::max(0, caret - 1));
            return;
        case kKeyRight:
            Consume(e);
            moved(std::min(len, caret + 1));
            return;
        // Enter, Esc and Tab stay unconsumed here, and so reach the default button and the
        // dialog's own handling.
        default: return;
    }
}

// ---- the dialog -------------------------------------------------------------

Dialog::Dialog(int width, int height, const char *t) : size(0, 0, width, height), items(Rect(), nullptr), title(t) {
    // An empty ring is the sentinel linked to itself, so adding and walking need no null tests.
    // The sentinel has a new item's flags, kItemTabs included, which is why the focus searches
    // skip it by address.
    items.next = items.prev = &items;
}

// The items are the caller's and may already be gone: they are not
// touched.
Dialog::~Dialog() {
    if (isOpen) CloseDialog();
}

void Dialog::Each(const std::function<void(DialogItem *)> &procedure) {
    for (DialogItem *i = items.next; i != &items;) {
        DialogItem *n = i->next;
        procedure(i);
        i = n;
    }
}

void Dialog::ForEachItem(const std::function<void(DialogItem *)> &procedure) { Each(procedure); }

// Appends at the end of the ring, which is also the order of Tab, drawing and hit tests. An
// enabled item with kItemTabs takes the focus as it is added, so the last such item keeps it
// unless SetFocus follows.
void Dialog::AddItem(DialogItem *item) {
    item->dialog = this;
    item->prev = items.prev;
    item->next = &items;
    items.prev->next = item;
    items.prev = item;
    if (item->state & kStateDefault) defaultItem = item;
    if ((item->flags & kItemTabs) && !item->Disabled()) {
        DialogItem *old = focus;
        focus = item;
        if (old) old->SetState(kStateFocus, false);
        item->SetState(kStateFocus, true);
    }
}

void Dialog::SetFocus(DialogItem *item) {
    if (item == nullptr || item == focus) return;
    DialogItem *old = focus;
    // Changed before the two SetState calls, since a button's DrawFrame looks at dialog->focus
    // while they redraw.
    focus = item;
    if (old) old->SetState(kStateFocus, false);
    item->SetState(kStateFocus, true);
    // The default's mark depends on whether another button has the focus. If the default is item
    // or old, SetState has redrawn it already.
    if (defaultItem && defaultItem != item && defaultItem != old) defaultItem->Redraw();
}

void Dialog::NextFocus() {
    DialogItem *start = focus ? focus : &items;
    for (DialogItem *i = start->next; i != start; i = i->next)
        if (i != &items && (i->flags & kItemTabs) && !i->Disabled()) {
            SetFocus(i);
            return;
        }
}

void Dialog::PrevFocus() {
    DialogItem *start = focus ? focus : &items;
    for (DialogItem *i = start->prev; i != start; i = i->prev)
        if (i != &items && (i->flags & kItemTabs) && !i->Disabled()) {
            SetFocus(i);
            return;
        }
}

void Dialog::SetDefault(DialogItem *item) {
    if (item == defaultItem) return;
    DialogItem *old = defaultItem;
    defaultItem = item;
    if (old) old->SetState(kStateDefault, false);
    if (item) item->SetState(kStateDefault, true);
}

// An enabled default button is kept; otherwise the first enabled button in the ring gets the mark,
// and without one there is no default.
void Dialog::ChooseDefault() {
    if (defaultItem && (defaultItem->flags & kItemButton) && !defaultItem->Disabled()) return;
    for (DialogItem *i = items.next; i != &items; i = i->next)
        if ((i->flags & kItemButton) && !i->Disabled()) {
            SetDefault(i);
            return;
        }
    SetDefault(nullptr);
}

void Dialog::SetDone(int code) { done = static_cast<int16_t>(code); }

bool Dialog::IsExitItem(int id) {
    if (id == 1) return true;  // Esc and the close box, with or without such an item
    for (DialogItem *i = items.next; i != &items; i = i->next)
        if (i->id == id && (i->flags & kItemExit)) return true;
    return false;
}

DialogItem *Dialog::FindDItem(Point point) {
    for (DialogItem *i = items.next; i != &items; i = i->next)
        if ((i->flags & kItemClicks) && !i->Disabled() && i->rect.Contains(point)) return i;
    return nullptr;
}

void Dialog::OpenDialog() {
    NewWindow(&window, size, title, title ? (kTitleBar | kCloseBox) : kCloseBox, 0, SaveUnder);
    {
        ItemDrawing d(&window);
        PenColor(vBlack);
        BackColor(vWhite);
        EraseRect(window.portRect);
    }
    isOpen = 1;
    Each([](DialogItem *i) { i->Redraw(); });
}

void Dialog::CloseDialog() {
    CloseWindow(&window, false);
    isOpen = 0;
}

int Dialog::DoDialog() {
    // Back to the origin first, so that a second run is placed from the same rectangle as the
    // first.
    size = Rect(0, 0, size.Width(), size.Height());
    CenterRect(&size);
    size.Offset(0, 10);
    done = 0;
    ChooseDefault();
    OpenDialog();
    while (done == 0) {
        Each([](DialogItem *i) { i->Idle(); });
        EventRecord e;
        if (GetNextEvent(everyEvent, &e)) HandleEvent(e);
    }
    CloseDialog();
    return done;
}

void Dialog::HandleEvent(EventRecord &e) {
    switch (e.what) {
        case mouseDown:
        case dblClickEvent: {
            Window *w = nullptr;
            const int part = FindWindow(e.where, &w);
            if (w == &window && part == inGoAway) {
                PostCommand(1);
            } else if (w == &window && part == inContent) {
                Point local = e.where;
                SetPort(&window);
                GlobalToLocal(&local);
                if (DialogItem *item = FindDItem(local)) {
                    if (!item->Focused() && (item->flags & kItemTabs)) SetFocus(item);
                    EventRecord inItem = e;
                    inItem.where = local;
                    item->HandleEvent(inItem);
                }
            }
            Consume(e);  // clicks outside a modal dialog are ignored
            return;
        }
        case keyDown: {
            const uint16_t key = KeyOf(e);
            SetPort(&window);
            // The key goes to the focused item, then Enter to the default, then to the remaining
            // items in ring order, until one of them consumes it. Tab, Enter and Esc act below
            // only when no item took them.
            if (focus) focus->HandleEvent(e);
            if (e.what != nullEvent && key == kKeyEnter && defaultItem && defaultItem != focus)
                defaultItem->HandleEvent(e);
            for (DialogItem *i = items.next; i != &items && e.what != nullEvent; i = i->next)
                if (i != focus && i != defaultItem) i->HandleEvent(e);
            if (e.what == nullEvent) return;
            Consume(e);
            if (key == kKeyTab)
                NextFocus();
            else if (key == kKeyShiftTab)
                PrevFocus();
            else if (key == kKeyEnter)
                SetDone(2);
            else if (key == kKeyEsc)
                SetDone(1);
            return;
        }
        case cmdEvent: {
            int id = e.message;
            if (id == kDefaultCommand) id = defaultItem ? defaultItem->id : 0;
            Consume(e);
            // Ids of items without kItemExit are consumed with no effect; a derived dialog that
            // gives them a meaning must handle cmdEvent itself.
            if (id != 0 && IsExitItem(id)) SetDone(id);
            return;
        }
        default: return;
    }
}

// ---- ready-made dialogs -----------------------------------------------------

int VNAlert(const char *buttons, const char *format, va_list args) {
    char message[kNAlertChars + 1];
    std::vsnprintf(message, sizeof message, format, args);
    Rect textRect;
    TextSize(&textRect, message, 0);

    std::vector<std::string> labels;
    const std::string all = buttons ? buttons : "";
    // Blanks around a bar are kept: " Create | Cancel " gives two labels. An empty string gives
    // one empty label, so pool has a first and a last button below.
    for (size_t at = 0;;) {
        const size_t bar = all.find('|', at);
        labels.push_back(all.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    if (labels.size() > size_t(kMaxAlertButtons)) {
        support::Abort("Too many buttons in messagebox");
        return 1;
    }
    const int y = 4 + textRect.Height() + 8;
    std::vector<std::unique_ptr<PushButton>> pool;
    int x = 4;
    // The labels are complete by now. A button keeps the c_str() pointer, which a growing vector
    // of strings could invalidate.
    for (size_t i = 0; i < labels.size(); ++i) {
        pool.push_back(std::make_unique<PushButton>(x, y, labels[i].c_str(), int(2 + i),
                                                    kButtonExit | (i == 0 ? kButtonDefault : 0)));
        x = pool.back()->rect.right + 6;
    }
    const int row = pool.back()->rect.right + 4;
    const int width = std::max(row, textRect.Width() + 4);
    const int height = pool.back()->rect.bottom + 4;
    // Centres the row. "  OK  " alone runs from 4 to 56, so row is 60; a text 100 wide makes width
    // 104 and shifts the button by 22.
    for (auto &b : pool) b->rect.Offset((width - row) / 2, 0);
    StaticText text(Rect(0, 4, width, 4 + textRect.Height()), message);
    text.flags |= kItemCentred;
    Dialog d(width, height, nullptr);
    d.AddItem(&text);
    for (auto &b : pool) d.AddItem(b.get());
    // The first button, the default, starts with the focus: Enter is OK.
    d.SetFocus(pool.front().get());
    return d.DoDialog();
}

int NAlert(const char *buttons, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int r = VNAlert(buttons, format, args);
    va_end(args);
    return r;
}

int Alert(const char *format, ...) {
    char message[kAlertChars + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Passed through "%s", so a percent sign in the finished message is not read as a format
    // again.
    return NAlert("  OK  ", "%s", message);
}

int GetLine(const char *prompt, char *buffer, int length) {
    std::vector<char> copy(size_t(length) + 1, '\0');
    std::snprintf(copy.data(), copy.size(), "%s", buffer ? buffer : "");
    const int promptChars = static_cast<int>(std::strlen(prompt ? prompt : ""));
    Dialog d(std::max(promptChars + 2, length) * 8 + 9, 11, prompt);
    EditField field(0, 0, copy.data(), length, length);
    field.flags = static_cast<uint16_t>(field.flags & ~kItemFramed);
    d.AddItem(&field);
    // With no button there is no default, so Enter falls through to the dialog's own code 2.
    if (d.DoDialog() != 2) return 0;
    // Writes length + 1 bytes whatever the text's length, so buffer must have that room.
    std::memcpy(buffer, copy.data(), copy.size());
    return 1;
}

}  // namespace qel::toolkit
