/*
 * Draws dialog controls, edits the text field and runs the modal alert box. Controls are script
 * objects read through ObjectAccess, and their texts live in the near heap, so an edit reads the
 * string, changes a host copy and stores it back. The text cursor is a single inverted rectangle
 * shared by all edit fields; its rectangle, on/off state and next blink time must change together,
 * which is why drawing over a field starts with EraseCursor. An alert borrows a port, saves the
 * screen under its box, waits for Enter or Esc and then undoes these steps.
 */
#include "dialog/dialog.h"

#include <algorithm>
#include <optional>

namespace qel::interp {

namespace {
constexpr uint32_t kBlinkTicks = 30;
// The alert box: texts taller than this are wrapped to kBoxWrap pixels.
constexpr int kBoxTallest = 100, kBoxWrap = 300, kBoxMargin = 4;
// On a screen 320 pixels wide this leaves 310 for the text.
constexpr int kBoxWidest = kScreenBounds.right - 2 * kBoxMargin - 2;
// Idle ticks an alert waits once no input can arrive any more (the keys
// already typed reach the queue within them).
constexpr int kQuietTicks = 10;
constexpr int kKeyCtrlC = 3, kKeyBack = 8, kKeyEnter = 13, kKeyEsc = 27, kKeyBar = 124;
// These codes lie above 255, so they can't be taken for printable characters in EditText.
constexpr int kKeyHome = 0x4700, kKeyEnd = 0x4F00, kKeyLeft = 0x4B00, kKeyRight = 0x4D00, kKeyDel = 0x5300;

Rect Grown(Rect r, int by) {
    RInsetRect(r, -by, -by);
    return r;
}

// The four properties from kRect on; empty when the control has none.
Rect ControlRect(ObjectAccess &c, uint16_t control) {
    auto w = [&](int k) { return int16_t(c.Get(control, ctl::kRect, k)); };
    return Rect{w(0), w(1), w(2), w(3)};
}
}  // namespace

Dialogs::Dialogs(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Text &text, Views &views)
    : memory_(memory), faults_(faults), g_(graphics), text_(text), views_(views) {}

std::string Dialogs::NearText(uint16_t addr) const { return addr == 0 ? std::string() : text_.NearString(addr); }

// Stores at most size - 1 characters and a zero: "hello" with size 5 is stored as "hell". Nothing
// is written for address 0, a size below 1 or a range the heap refuses.
void Dialogs::StoreText(uint16_t addr, const std::string &s, int size) {
    if (addr == 0 || size <= 0) return;
    const size_t n = std::min(s.size(), size_t(size - 1));
    uint8_t *p = memory_.Near(addr, uint16_t(n + 1));
    if (p == nullptr) return;
    std::copy_n(s.begin(), n, p);
    p[n] = 0;
}

// Updates the screen unless the views hold updates back; the drawing in the maps has happened
// either way.
void Dialogs::Show(const Rect &r) {
    if (!views_.noShowBits) g_.ShowBits(r, kMaskVisual);
}

// Draws by control type, shows the result once, then adds the mark of a selected control. The word
// RTextBox returned is passed to the caller undisposed.
uint16_t Dialogs::DrawControl(ObjectAccess &c, uint16_t control) {
    using namespace ctl;
    Rect r = ControlRect(c, control);
    const int type = int16_t(c.Get(control, kType));
    const uint16_t state = c.Get(control, kState);
    const int font = c.Has(control, kFont) ? int16_t(c.Get(control, kFont)) : g_.GetFont();
    const std::string text = c.Has(control, kText) ? NearText(c.Get(control, kText)) : std::string();
    uint16_t marked = 0;
    std::optional<Rect> shown;  // shown once the control is drawn
    switch (type) {
        case kButton: {
            Rect b = Grown(r, 1);
            g_.REraseRect(b);
            g_.RFrameRect(b);
            shown = b;
            // The frame lies one pixel outside the control and the text one pixel inside it:
            // columns 10 to 50 give a frame of 9 to 51 and a text box of 11 to 49.
            RInsetRect(b, 2, 2);
            const int face = g_.Current().textFace();
            // A disabled button is written in face 1; the face is put back right after, so later
            // text is unaffected.
            if ((state & kEnabled) == 0) g_.RTextFace(1);
            marked = text_.RTextBox(text, false, b, 1, font);
            g_.RTextFace(face);
            break;
        }
        case kTextCtl: {
            g_.REraseRect(Grown(r, 1));
            const int mode = c.Has(control, kMode) ? int16_t(c.Get(control, kMode)) : 0;
            marked = text_.RTextBox(text, false, r, mode, font);
            shown = r;
            break;
        }
        case kEdit: {
            // The cursor is an inversion, so it has to go before the field is erased. Inverting
            // the blank field afterwards would paint a block.
            EraseCursor();
            g_.REraseRect(r);
            Rect f = Grown(r, 1);
            g_.RFrameRect(f);
            shown = f;
            marked = text_.RTextBox(text, false, r, 0, font);
            break;
        }
        case kIcon:
            views_.DrawCel(int16_t(c.Get(control, kView)), int16_t(c.Get(control, kLoop)),
                           int16_t(c.Get(control, kCel)), Point{r.top, r.left}, -1);
            if (state & kFramed) g_.RFrameRect(r);
            shown = r;
            break;
        case kSelector:
        case kSelectorPlain:
            DrawSelector(c, control, r, type, font);
            shown = Grown(r, 1);
            break;
        default: break;
    }
    if (shown) Show(*shown);
    if (state & kSelected) {
        if (type == kEdit) {
            const int saved = g_.GetFont();
            // DrawCursor measures with the current font, so the control's font is selected around
            // the call.
            text_.RSetFont(font);
            DrawCursor(r, text, int16_t(c.Get(control, kCursor)));
            text_.RSetFont(saved);
        } else if (type != kIcon && type != kSelector) {
            g_.RFrameRect(r);
            Show(r);
        }
    }
    return marked;
}

void Dialogs::DrawSelector(ObjectAccess &c, uint16_t control, Rect r, int type, int font) {
    using namespace ctl;
    g_.REraseRect(r);
    Rect f = Grown(r, 1);
    g_.RFrameRect(f);
    const int saved = g_.GetFont();
    text_.RSetFont(0);
    Rect up{r.top, r.left, int16_t(r.top + 10), r.right};
    Rect down{int16_t(r.bottom - 10), r.left, r.bottom, r.right};
    text_.RTextBox(std::string(1, '\x18'), false, up, 1, 0);
    text_.RTextBox(std::string(1, '\x19'), false, down, 1, 0);
    // The list fills what the ten-pixel arrow rows at top and bottom leave.
    Rect list{up.bottom, r.left, down.top, r.right};
    g_.RFrameRect(list);
    RInsetRect(list, 1, 1);
    text_.RSetFont(font);
    const int height = g_.GetPointSize();
    const int lines = int16_t(c.Get(control, kLines));
    const int entryLen = int16_t(c.Get(control, kEntryLen));
    const uint16_t current = c.Get(control, kCursor);
    // Entries are fixed slots of entryLen bytes. With a length of 20 and a line height of 8, the
    // third one starts at buffer + 40 and is drawn 16 pixels below the list's top.
    uint16_t entry = c.Get(control, kBuffer);
    for (int i = 0; i < lines && entryLen > 0; ++i) {
        Rect line{int16_t(list.top + i * height), list.left, int16_t(list.top + (i + 1) * height), list.right};
        if (line.top >= list.bottom) break;
        // The last line may be cut off by the list's bottom edge.
        line.bottom = std::min(line.bottom, list.bottom);
        g_.REraseRect(line);
        std::string s = NearText(entry);
        if (!s.empty()) {
            // A slot filled to its end has no terminator, so the string read runs on into the next
            // one and is cut here.
            if (s.size() > size_t(entryLen)) s.resize(size_t(entryLen));
            g_.RMoveTo(line.left, line.top);
            text_.RDrawText(s, 0, int(s.size()), font, g_.Current().penColor());
        }
        // For a selector the cursor property holds the address of the chosen entry, not an index.
        if (type != kSelectorPlain && entry == current) g_.RInvertRect(line);
        entry = uint16_t(entry + entryLen);
    }
    text_.RSetFont(saved);
}

// Inverts the control, so a second call puts the old look back.
void Dialogs::RHiliteControl(ObjectAccess &c, uint16_t control) {
    const int type = int16_t(c.Get(control, ctl::kType));
    if (type < ctl::kButton || type > ctl::kNothing) return;
    const Rect r = ControlRect(c, control);
    g_.RInvertRect(r);
    g_.ShowBits(r, kMaskVisual);
}

void Dialogs::EditControl(ObjectAccess &c, uint16_t control, const EditEvent *event) {
    if (int16_t(c.Get(control, ctl::kType)) != ctl::kEdit) return;
    const int saved = g_.GetFont();
    if (c.Has(control, ctl::kFont)) text_.RSetFont(int16_t(c.Get(control, ctl::kFont)));
    // No event, Enter or Esc ends the editing: the cursor goes and the text stays as it is. The
    // bar key is ignored altogether.
    if (event == nullptr || (event->type == kEvKeyDown && (event->message == kKeyEnter || event->message == kKeyEsc))) {
        EraseCursor();
    } else if (!(event->type == kEvKeyDown && event->message == kKeyBar)) {
        const int pos = EditText(ControlRect(c, control), c.Get(control, ctl::kText),
                                 int16_t(c.Get(control, ctl::kCursor)), int16_t(c.Get(control, ctl::kMax)), *event);
        c.Set(control, ctl::kCursor, uint16_t(pos));
    }
    text_.RSetFont(saved);
}

// Applies one event and returns the new cursor position. Changed text is stored and redrawn, a
// mere move redraws the cursor, and anything else may blink it.
int Dialogs::EditText(Rect r, uint16_t textAddr, int cursor, int size, const EditEvent &ev) {
    std::string s = NearText(textAddr);
    const int len = int(s.size());
    // The stored cursor may lie beyond a text that has become shorter since.
    int pos = std::clamp(cursor, 0, len);
    const int oldPos = pos;
    bool changed = false;
    const int font = g_.GetFont();
    if (ev.type == kEvMouseDown && RPtInRect(ev.where, r)) {
        pos = 0;
        // Finds the last character boundary at or left of the click. With characters 6 wide, left
        // 10 and a click at 23, two characters give 21 and three give 27, so the position is 2.
        for (int n = 1; n <= len; ++n)
            if (text_.RTextWidth(s, 0, n, font) + r.left - 1 <= ev.where.h) pos = n;
    } else if (ev.type == kEvKeyDown) {
        const int k = ev.message;
        switch (k) {
            case kKeyCtrlC:
                changed = !s.empty();
                s.clear();
                pos = 0;
                break;
            case kKeyHome: pos = 0; break;
            case kKeyEnd: pos = len; break;
            case kKeyLeft: pos = std::max(0, pos - 1); break;
            case kKeyRight: pos = std::min(len, pos + 1); break;
            case kKeyBack:
                if (pos > 0) {
                    --pos;
                    s.erase(size_t(pos), 1);
                    changed = true;
                }
                break;
            case kKeyDel:
                if (pos < len) {
                    s.erase(size_t(pos), 1);
                    changed = true;
                }
                break;
            default:
                // One byte stays free for the terminator, so size 10 allows 9 characters. The
                // widened text must also stay narrower than the field.
                if (k >= 32 && k < 256 && len + 1 < size &&
                    text_.RStringWidth(s) + text_.RCharWidth(k) < r.right - r.left) {
                    s.insert(size_t(pos), 1, char(k));
                    ++pos;
                    changed = true;
                }
                break;
        }
    }
    const uint32_t now = ticks ? ticks() : 0;
    if (changed) {
        StoreText(textAddr, s, size);
        // Besides removing the cursor this clears its state, so DrawCursor won't invert the old
        // rectangle over the new text.
        EraseCursor();
        g_.REraseRect(r);
        text_.RTextBox(s, false, r, 0, font);
        g_.ShowBits(r, kMaskVisual);
        DrawCursor(r, s, pos);
    } else if (pos == oldPos) {
        // Events that change nothing also drive the blinking, so the caller has to keep sending
        // them.
        if (now >= nextBlink_) {
            g_.RInvertRect(cursor_);
            g_.ShowBits(cursor_, kMaskVisual);
            cursorOn_ = !cursorOn_;
            nextBlink_ = now + kBlinkTicks;
        }
    } else {
        EraseCursor();
        DrawCursor(r, s, pos);
    }
    return pos;
}

void Dialogs::DrawCursor(Rect r, const std::string &s, int position) {
    EraseCursor();
    const int font = g_.GetFont();
    position = std::clamp(position, 0, int(s.size()));
    const int left = r.left + text_.RTextWidth(s, 0, position, font);
    // The cursor covers the character it stands on, or one pixel at the end. For "abc" at left 10
    // with widths of 6, position 1 covers 16 to 22 and position 3 covers 28 to 29. The cast keeps
    // characters above 127 from turning negative.
    const int width = position < int(s.size()) ? text_.RCharWidth(uint8_t(s[size_t(position)])) : 1;
    cursor_ = Rect{r.top, int16_t(left), int16_t(r.top + g_.GetPointSize()), int16_t(left + width)};
    g_.RInvertRect(cursor_);
    g_.ShowBits(cursor_, kMaskVisual);
    cursorOn_ = true;
    nextBlink_ = (ticks ? ticks() : 0) + kBlinkTicks;
}

// A second inversion restores the pixels. With the cursor off it must do nothing, or it would draw
// one.
void Dialogs::EraseCursor() {
    if (!cursorOn_) return;
    g_.RInvertRect(cursor_);
    g_.ShowBits(cursor_, kMaskVisual);
    cursorOn_ = false;
}

void Dialogs::InitDialog() {
    // Font 0 is read and locked now, so that an alert can be drawn when
    // memory is short: a purge never takes it.
    text_.LockFont(0);
}

Rect Dialogs::AlertRect(const std::string &text) {
    const int font = g_.GetFont();
    // One line as wide as the text; a text with line ends, or wider than the
    // screen, is wrapped to the screen's width (less the box).
    Rect r = text_.RTextSize(text, font, -1);
    if (r.right > kBoxWidest || text.find_first_of("\r\n") != std::string::npos)
        r = text_.RTextSize(text, font, kBoxWidest);
    if (r.bottom - r.top > kBoxTallest) r = text_.RTextSize(text, font, kBoxWrap);
    const int h = r.bottom - r.top, w = r.right - r.left;
    const Point o = g_.Current().origin();
    // Centred on the screen, then moved into the port's own coordinates: height 200, text 40 and
    // origin 10 give (200 - 40) / 2 - 10 = 70.
    r.top = int16_t((kScreenBounds.bottom - h) / 2 - o.v);
    r.left = int16_t((kScreenBounds.right - w) / 2 - o.h);
    r.bottom = int16_t(r.top + h);
    r.right = int16_t(r.left + w);
    return r;
}

void Dialogs::BoxText(const std::string &text, Rect r, int justify, bool show) {
    const uint16_t marked = text_.RTextBox(text, show, r, justify, g_.GetFont());
    // Nobody here uses the word RTextBox returns, so it is released at once.
    if (marked != 0) memory_.DisposePtr(marked);
}

// Returns the next key press, or a mouse press if wanted, and discards other events.
EventRecord Dialogs::WaitForPress(bool mousePress) {
    EventRecord e;
    int quiet = 0;
    for (;;) {
        if (events != nullptr && events->RGetNextEvent(0x7FFF, e)) {
            quiet = 0;
            if (e.type == kKeyDown || (mousePress && e.type == kMouseDown)) return e;
            continue;
        }
        const bool mayArrive = events != nullptr && idle && (!inputMayArrive || inputMayArrive());
        // Just empty polls in a row count, and just while no input can arrive; the eleventh gives
        // up. The made-up Enter below then lets an alert finish rather than wait forever.
        if (!mayArrive && ++quiet > kQuietTicks) break;
        if (idle) idle();
    }
    e = EventRecord{};
    e.type = kKeyDown;
    e.message = kKeyEnter;
    return e;
}

// Returns 1 for Enter and 0 for Esc; other keys keep the box waiting.
int Dialogs::DoAlert(const std::string &text) {
    if (log) log(text);
    const uint16_t oldPort = g_.RGetPort();
    // The port is switched before the box is measured, because AlertRect subtracts the current
    // port's origin.
    if (g_.wmgrPort != 0) g_.RSetPort(g_.wmgrPort);
    const int pen = g_.Current().penColor();
    g_.PenColor(0);
    Rect r = AlertRect(text);
    Rect box = Grown(r, kBoxMargin);
    // Saved before the fill, so the screen under the box can come back.
    const uint16_t under = g_.SaveBits(box, kMaskVisual);
    g_.RFillRect(box, kMaskVisual, 255, 0, 0);
    g_.RFrameRect(box);
    BoxText(text, r, 1, false);
    g_.ShowBits(box, kMaskVisual);
    int answer = -1;
    while (answer < 0) {
        const EventRecord e = WaitForPress(false);
        if (e.message == kKeyEsc) answer = 0;
        if (e.message == kKeyEnter) answer = 1;
    }
    if (under != 0) g_.RestoreBits(under);
    g_.ShowBits(box, kMaskVisual);
    // The pen belongs to the port used for the box, so it is reset before the old port returns.
    g_.PenColor(pen);
    g_.RSetPort(oldPort);
    return answer;
}

}  // namespace qel::interp
