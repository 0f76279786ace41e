/*
 * Draws and runs the controls that text-mode dialogs are made of, from push buttons and input
 * fields to scrolling lists, a multi-line editor, history pop-ups and message boxes. A handler
 * acts on the event it recognises and clears it; an event left uncleared stays available to other
 * views. Results leave a control as commands posted to the application or as broadcasts through
 * the owner, and a scroll bar and its viewer stay in step by such broadcasts. Compound controls
 * store new state before they announce it, because the announcement can come straight back to
 * them. Remembered input texts live in one process-wide table keyed by id, shared by the History
 * views that use the same id.
 */
#include "tui/widgets.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "tui/keys.h"

namespace qel::tui {
namespace {

// Only a to z are shifted; other values, extended key codes included, come back unchanged.
int ToUpperAscii(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// True for a key that matches the hot letter: Alt-letter always, the
// plain letter in the owner's post-processing phase.
bool HotKeyHit(const View *v, const Event &ev, char hot) {
    // A zero hot letter means the caption has none, so nothing matches. The plain-letter test
    // below upper-cases the key alone, so hot must already be upper case to match it.
    if (!hot || ev.what != evKeyDown) return false;
    if (ev.key == kb::AltCode(hot)) return true;
    // Outside the post-process phase a plain letter is ignored, so typing "y" elsewhere does not
    // fire a ~Y~es button. Alt-Y was accepted above whatever the phase. The limit of 256 keeps
    // extended codes out of the letter comparison.
    return v->owner && v->owner->phase == Group::phPostProcess && ev.key < 256 && ToUpperAscii(ev.key) == hot;
}

}  // namespace

// ---- Button

Button::Button(const Rect &bounds, const std::string &t, int cmd, uint16_t f)
    : View(bounds), title(t), command(cmd), flags(f) {
    options |= ofSelectable | ofPreProcess | ofPostProcess;
    // This is just the starting state; handleEvent() brings it up to date when cmCommandSetChanged
    // is broadcast.
    if (!commandOn()) state |= sfDisabled;
}

// With no application the command counts as enabled, so a button can still be built and drawn.
// press() checks for the application separately and then does nothing.
bool Button::commandOn() const { return !app() || app()->commandEnabled(command); }

void Button::draw() {
    bool on = commandOn() && !disabled();
    // The order sets the priority: disabled beats focused, and focused beats default, so a default
    // button that has the focus is drawn as focused.
    Role role = !on                   ? Role::ButtonDisabled
                : focused()           ? Role::ButtonFocused
                : (flags & bfDefault) ? Role::ButtonDefault
                                      : Role::Button;
    uint8_t a = color(role);
    uint8_t hot = on ? color(Role::ButtonShortcut) : a;
    // The last column is kept for the shadow, so the face is one cell narrower than the view. At
    // width 10 the face is 9 cells, and a caption of 3 cells starts at (9 - 3) / 2 = 3.
    int w = size.x - 1;
    writeChar(0, 0, ' ', a, w);
    int len = CStrLen(title);
    int x = (flags & bfLeftJust) ? 1 : std::max(0, (w - len) / 2);
    writeCStr(x, 0, title, a, hot);
    // On the monochrome theme the focus is shown by shape as well: arrow glyphs overwrite both
    // ends of the face. They must come after the fill and the caption, which would cover them.
    if (app() && app()->theme.kind() == ThemeKind::Monochrome && focused()) {
        writeChar(0, 0, 0x10, a);
        writeChar(w - 1, 0, 0x11, a);
    }
    uint8_t sh = color(Role::ButtonShadow);
    writeChar(w, 0, 0xDC, sh);
    // The lower shadow starts one column in and needs a second row; a button one row high gets the
    // right-hand shadow alone.
    if (size.y > 1) writeChar(1, 1, 0xDF, sh, w);
}

// A bfBroadcast button tells its owner's views directly, while others hand a command to the
// application. Both pass this button as the sender.
void Button::press() {
    if (!commandOn() || !app()) return;
    if (flags & bfBroadcast)
        message(owner, evBroadcast, command, this);
    else
        app()->putEvent(Event::Command(command, this));
}

void Button::handleEvent(Event &ev) {
    if (ev.what == evMouseDown) {
        // A click on a button whose command is off is swallowed before the base class sees it, so
        // it neither presses the button nor reaches that handler.
        if (!commandOn()) {
            clearEvent(ev);
            return;
        }
        View::handleEvent(ev);
        press();
        clearEvent(ev);
        return;
    }
    if (ev.what == evKeyDown) {
        char hot = HotKey(title);
        // Space presses the button only in the focused phase. The button also asks for the pre-
        // and post-process passes, where a space belongs to some other view.
        if (HotKeyHit(this, ev, hot) || (owner && owner->phase == Group::phFocused && ev.key == ' ')) {
            if (commandOn()) {
                if (options & ofSelectable) select();
                press();
            }
            // The key is consumed even when the command is off, so the hot letter of a disabled
            // button does not go on to another control.
            clearEvent(ev);
        }
    } else if (ev.what == evBroadcast) {
        // Clearing the broadcast marks it as answered by this default button. If its command is
        // off, the broadcast is left alone.
        if (ev.command == cmDefault && (flags & bfDefault) && commandOn()) {
            press();
            clearEvent(ev);
        } else if (ev.command == cmCommandSetChanged) {
            // A button whose command is off cannot be focused.
            bool off = !commandOn();
            // The state is touched only when it differs from the command's, which avoids needless
            // state changes each time the command set is announced.
            if (off != disabled()) setState(sfDisabled, off);
            drawView();
        }
    }
}

// ---- Label

Label::Label(const Rect &bounds, const std::string &t, View *l) : View(bounds), text(t), link(l) {
    options |= ofPreProcess | ofPostProcess;
}

void Label::draw() {
    // The label has no focus state of its own to show; it lights up when the linked control is
    // focused.
    bool lit = link && link->focused();
    uint8_t a = color(lit ? Role::LabelFocused : Role::Label);
    writeChar(0, 0, ' ', a, size.x);
    writeCStr(1, 0, text, a, color(Role::LabelShortcut));
}

void Label::handleEvent(Event &ev) {
    View::handleEvent(ev);
    // With no link, or a link that cannot be selected now, clicks and hot keys are left uncleared.
    if (!link || !link->selectable()) return;
    if (ev.what == evMouseDown) {
        link->select();
        clearEvent(ev);
    } else if (ev.what == evKeyDown && HotKeyHit(this, ev, HotKey(text))) {
        link->select();
        clearEvent(ev);
    }
}

// ---- StaticText

StaticText::StaticText(const Rect &bounds, const std::string &t) : View(bounds), text(t) {}

// Splits the text at newlines, then wraps each paragraph to the width. The optional centred vector
// gets one flag per output line, so both always have the same length. Empty text gives one empty
// line.
std::vector<std::string> StaticText::Layout(const std::string &text, int width, std::vector<bool> *centred) {
    std::vector<std::string> lines;
    if (centred) centred->clear();
    // At least one character must fit on a line; otherwise the cut could be zero and the wrapping
    // loop would not advance.
    width = std::max(width, 1);
    size_t start = 0;
    // The test includes text.size() so that a final newline yields an empty last line: "a\n"
    // becomes "a" and "".
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // A leading \x03 centres the whole paragraph. The mark is removed before wrapping, so it
        // takes up no width, and each wrapped line inherits the flag.
        bool c = !para.empty() && para[0] == '\x03';
        if (c) para.erase(0, 1);
        // Word wrap; a word longer than the width is cut.
        do {
            // The loop body runs before its test so that an empty paragraph still produces one
            // blank line.
            std::string line;
            if (static_cast<int>(para.size()) <= width) {
                line = para;
                para.clear();
            } else {
                // The search starts at index width, not width - 1, so a blank just after a full
                // line counts. With width 7, "hello world" breaks at index 5 into "hello" and
                // "world".
                size_t cut = para.rfind(' ', static_cast<size_t>(width));
                if (cut == std::string::npos || cut == 0) cut = static_cast<size_t>(width);
                line = para.substr(0, cut);
                // The blanks at the break are dropped, so a continuation line does not start with
                // a space.
                size_t next = cut;
                while (next < para.size() && para[next] == ' ') ++next;
                para.erase(0, next);
            }
            lines.push_back(line);
            if (centred) centred->push_back(c);
        } while (!para.empty());
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

void StaticText::draw() {
    uint8_t a = color(textRole());
    fillRect(extent(), ' ', a);
    std::vector<bool> centred;
    auto lines = Layout(text, size.x, &centred);
    for (int y = 0; y < size.y && y < static_cast<int>(lines.size()); ++y) {
        // A centred line of 7 characters in a width of 20 starts at column 6; other lines start at
        // 0.
        int x = centred[y] ? (size.x - static_cast<int>(lines[y].size())) / 2 : 0;
        writeStr(x, y, lines[y], a);
    }
}

// Gives the text as a single line: centring marks are removed and newlines become spaces.
std::string StaticText::describe() const {
    std::string s = text;
    s.erase(std::remove(s.begin(), s.end(), '\x03'), s.end());
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// ---- InputLine

InputLine::InputLine(const Rect &bounds, int max) : View(bounds), maxLen(std::max(max, 0)) {
    options |= ofSelectable;
    state |= sfCursorVis;
}

// Text beyond maxLen is cut off. The cursor goes to the end, and adjust() then scrolls so that it
// is visible.
void InputLine::setText(const std::string &bytes) {
    data = bytes.substr(0, static_cast<size_t>(maxLen));
    curPos = static_cast<int>(data.size());
    firstPos = 0;
    selStart = selEnd = 0;
    adjust();
    drawView();
}

// Selecting puts the cursor at the end of the text; deselecting puts it at the start. Either way
// the view is scrolled afresh from position 0.
void InputLine::selectAll(bool enable) {
    selStart = 0;
    selEnd = enable ? static_cast<int>(data.size()) : 0;
    curPos = selEnd;
    firstPos = 0;
    adjust();
    drawView();
}

// Gaining the focus selects the whole text, so the first character typed replaces it. Losing the
// focus drops the selection and scrolls back to the start.
void InputLine::focusChanged(bool focused) {
    selectAll(focused);
    drawView();
}

// Restores the rules that the cursor lies within the text and inside the visible window. Call it
// after any change to data or curPos. With a width of 12 there are 10 visible cells, so curPos 15
// with firstPos 0 gives firstPos 6 and cursor column 10.
void InputLine::adjust() {
    int visible = std::max(1, size.x - 2);
    curPos = std::clamp(curPos, 0, static_cast<int>(data.size()));
    if (curPos < firstPos) firstPos = curPos;
    if (curPos - firstPos >= visible) firstPos = curPos - visible + 1;
    firstPos = std::max(0, firstPos);
    setCursor(curPos - firstPos + 1, 0);
}

void InputLine::draw() {
    bool f = focused();
    Role base = disabled() ? Role::InputDisabled : Role::Input;
    uint8_t a = color(base);
    writeChar(0, 0, ' ', a, size.x);
    int visible = std::max(1, size.x - 2);
    for (int i = 0; i < visible && firstPos + i < static_cast<int>(data.size()); ++i) {
        int k = firstPos + i;
        // The selection is the half-open range from selStart to selEnd, and it is highlighted only
        // while the field has the focus.
        bool sel = f && k >= selStart && k < selEnd;
        writeChar(1 + i, 0, static_cast<uint8_t>(data[k]), sel ? color(Role::InputSelected) : a);
    }
    // The outer columns hold no text; they show arrows when text is hidden on that side.
    if (firstPos > 0) writeChar(0, 0, 0x11, color(Role::InputArrow));
    if (static_cast<int>(data.size()) - firstPos > visible) writeChar(size.x - 1, 0, 0x10, color(Role::InputArrow));
}

// With an empty selection the text and cursor stay as they are, so callers need not check first.
// It does not redraw or call adjust().
void InputLine::deleteSelection() {
    if (selEnd > selStart) {
        data.erase(static_cast<size_t>(selStart), static_cast<size_t>(selEnd - selStart));
        curPos = selStart;
    }
    selStart = selEnd = 0;
}

void InputLine::handleEvent(Event &ev) {
    View::handleEvent(ev);
    // The base handler runs first, so the focus is tested after it has dealt with the click.
    // Column 1 shows firstPos, hence the - 1; adjust() clamps clicks on the margins or past the
    // text.
    if (ev.what == evMouseDown && focused()) {
        Point p = makeLocal(ev.mouse.where);
        selStart = selEnd = 0;
        curPos = firstPos + p.x - 1;
        adjust();
        drawView();
        clearEvent(ev);
        return;
    }
    if (ev.what != evKeyDown || !focused()) return;
    int k = ev.key;
    bool handled = true;
    bool hadSel = selEnd > selStart;
    switch (k) {
        case kb::Left:
            if (curPos > 0) --curPos;
            selStart = selEnd = 0;
            break;
        case kb::Right:
            if (curPos < static_cast<int>(data.size())) ++curPos;
            selStart = selEnd = 0;
            break;
        case kb::Home:
            curPos = 0;
            selStart = selEnd = 0;
            break;
        case kb::End:
            curPos = static_cast<int>(data.size());
            selStart = selEnd = 0;
            break;
        case kb::Backspace:
            // Backspace and Del both remove the selection if there is one, and only otherwise a
            // single character.
            if (hadSel)
                deleteSelection();
            else if (curPos > 0)
                data.erase(static_cast<size_t>(--curPos), 1);
            break;
        case kb::Del:
            if (hadSel)
                deleteSelection();
            else if (curPos < static_cast<int>(data.size()))
                data.erase(static_cast<size_t>(curPos), 1);
            break;
        case kb::Ins: overwrite = !overwrite; break;
        case 0x19:  // Ctrl-Y: clear the line
            data.clear();
            curPos = 0;
            selStart = selEnd = 0;
            break;
        default:
            if (k >= 32 && k < 256 && k != 127) {
                int ch = k;
                // A refused character beeps but is still consumed, because handled stays true. The
                // selection is left untouched.
                if (!acceptChar(ch)) {
                    if (app()) app()->beep();
                    break;
                }
                // The selection goes before the length test, so a full field that is wholly
                // selected still accepts a new character.
                deleteSelection();
                // Overwriting does not lengthen the text, so it works in a full field. At the end
                // of the text, overwrite mode falls through to insertion and its length limit.
                if (overwrite && curPos < static_cast<int>(data.size())) {
                    data[static_cast<size_t>(curPos++)] = static_cast<char>(ch);
                } else if (static_cast<int>(data.size()) < maxLen) {
                    data.insert(data.begin() + curPos, static_cast<char>(ch));
                    ++curPos;
                } else if (app()) {
                    app()->beep();
                }
            } else {
                // Keys the field has no use for stay uncleared for other views.
                handled = false;
            }
    }
    if (handled) {
        adjust();
        drawView();
        clearEvent(ev);
    }
}

// The record must hold dataSize() bytes. It is zeroed first, so nothing from an earlier, longer
// text remains behind a shorter one.
void InputLine::getData(void *record) {
    auto *p = static_cast<char *>(record);
    std::memset(p, 0, dataSize());
    std::memcpy(p, data.data(), std::min(data.size(), static_cast<size_t>(maxLen)));
}

// Reading stops at a zero byte or after maxLen bytes, so a text that fills the field needs no
// terminator.
void InputLine::setData(const void *record) {
    auto *p = static_cast<const char *>(record);
    setText(std::string(p, strnlen(p, static_cast<size_t>(maxLen))));
    selectAll(true);
}

// ---- Cluster

Cluster::Cluster(const Rect &bounds, const std::vector<std::string> &it) : View(bounds), items(it) {
    options |= ofSelectable | ofPreProcess | ofPostProcess;
    state |= sfCursorVis;
}

// Items run down each column and then on to the next. With 3 rows, item 4 lands in column 1, row
// 1. All columns share the width of the longest caption plus 6.
Point Cluster::itemPos(int item) const {
    int rows = std::max(1, size.y);
    int col = item / rows;
    int colWidth = 0;
    for (const auto &s : items) colWidth = std::max(colWidth, CStrLen(s) + 6);
    return {col * colWidth, item % rows};
}

// The clickable width follows the item's own caption, not the column width, so a click in the gap
// after a short caption returns -1.
int Cluster::itemAt(Point p) const {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        Point q = itemPos(i);
        if (p.y == q.y && p.x >= q.x && p.x < q.x + CStrLen(items[i]) + 6) return i;
    }
    return -1;
}

void Cluster::draw() {
    bool f = focused();
    uint8_t a = color(disabled() ? Role::ClusterDisabled : Role::Cluster);
    fillRect(extent(), ' ', a);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        Point p = itemPos(i);
        uint8_t ia = (f && i == sel) ? color(Role::ClusterFocused) : a;
        std::string ic = icon(mark(i));
        writeStr(p.x, p.y, ic, ia);
        writeCStr(p.x + static_cast<int>(ic.size()), p.y, items[i], ia, color(Role::ClusterShortcut));
    }
    Point c = itemPos(sel);
    setCursor(c.x + 2, c.y);
}

void Cluster::handleEvent(Event &ev) {
    View::handleEvent(ev);
    if (ev.what == evMouseDown) {
        int i = itemAt(makeLocal(ev.mouse.where));
        if (i >= 0) {
            sel = i;
            press(i);
            drawView();
        }
        // A click that misses the items is consumed too, without changing sel.
        clearEvent(ev);
        return;
    }
    if (ev.what != evKeyDown) return;
    int n = static_cast<int>(items.size());
    if (n == 0) return;
    // The cluster also asks for the pre- and post-process passes, so arrows and space are limited
    // to the focused phase.
    if (focused() && owner && owner->phase == Group::phFocused) {
        int rows = std::max(1, size.y);
        int to = -1;
        switch (ev.key) {
            // Up and Down wrap round the ends, while Left and Right stay put when no item lies
            // there. With 5 items in 3 rows, Right goes from 1 to 4, but from 2 it would reach 5
            // and so stays at 2.
            case kb::Up: to = sel > 0 ? sel - 1 : n - 1; break;
            case kb::Down: to = sel + 1 < n ? sel + 1 : 0; break;
            case kb::Left: to = sel - rows >= 0 ? sel - rows : sel; break;
            case kb::Right: to = sel + rows < n ? sel + rows : sel; break;
            case ' ':
                press(sel);
                drawView();
                clearEvent(ev);
                return;
        }
        // A move that ends on the same item still counts: movedTo() runs and the key is consumed.
        // Only -1, meaning no arrow key, goes on to the hot keys.
        if (to >= 0) {
            sel = to;
            movedTo(sel);
            drawView();
            clearEvent(ev);
            return;
        }
    }
    // The first item whose letter matches wins. This runs without the focus too, which is why the
    // cluster selects itself before it presses the item.
    for (int i = 0; i < n; ++i) {
        if (HotKeyHit(this, ev, HotKey(items[i])) && selectable()) {
            select();
            sel = i;
            press(i);
            drawView();
            clearEvent(ev);
            return;
        }
    }
}

// The record is exactly two bytes, here and in setData().
void Cluster::getData(void *record) { std::memcpy(record, &value, 2); }

void Cluster::setData(const void *record) {
    std::memcpy(&value, record, 2);
    // For radio buttons the value is an item index, so the highlighted item has to follow it.
    if (dynamic_cast<RadioButtons *>(this)) sel = value;
    drawView();
}

// ---- ScrollBar

ScrollBar::ScrollBar(const Rect &bounds) : View(bounds) {}

// All changes to the range or position should come through here. The maximum is raised to the
// minimum first because std::clamp needs ordered bounds.
void ScrollBar::setParams(int v, int mn, int mx, int pg, int ar) {
    mx = std::max(mx, mn);
    v = std::clamp(v, mn, mx);
    bool changed = v != value;
    value = v;
    minVal = mn;
    maxVal = mx;
    pgStep = pg;
    arStep = ar;
    drawView();
    // The broadcast goes out after the fields are stored, so receivers read the new value. It is
    // sent only on a real change, which stops a bar and its viewer from answering each other for
    // ever.
    if (changed && owner) message(owner, evBroadcast, cmScrollBarChanged, this);
}

void ScrollBar::draw() {
    uint8_t a = color(Role::ScrollBar), c = color(Role::ScrollControls);
    int len = vertical() ? size.y : size.x;
    auto put = [&](int i, uint8_t ch, uint8_t at) {
        if (vertical())
            writeChar(0, i, ch, at);
        else
            writeChar(i, 0, ch, at);
    };
    put(0, vertical() ? 0x1E : 0x11, c);
    for (int i = 1; i < len - 1; ++i) put(i, 0xB1, a);
    put(len - 1, vertical() ? 0x1F : 0x10, c);
    if (len > 2) {
        int span = maxVal - minVal;
        int track = len - 3;
        // Scales the value to the cells between the arrows, rounding to the nearest. For length
        // 13, range 0 to 100 and value 50, track is 10 and (500 + 50) / 100 = 5, so the thumb is
        // at cell 6. An empty range leaves it at cell 1.
        int pos = span > 0 ? 1 + static_cast<int>((static_cast<long>(value - minVal) * track + span / 2) / span) : 1;
        put(pos, 0xFE, c);
    }
}

void ScrollBar::handleEvent(Event &ev) {
    View::handleEvent(ev);
    if (ev.what != evMouseDown) return;
    Point p = makeLocal(ev.mouse.where);
    int i = vertical() ? p.y : p.x;
    int len = vertical() ? size.y : size.x;
    // Sent before the value moves, so a receiver still sees the old position. The end cells then
    // move by arStep and the cells between them by pgStep.
    message(owner, evBroadcast, cmScrollBarClicked, this);
    if (i == 0)
        setValue(value - arStep);
    else if (i == len - 1)
        setValue(value + arStep);
    else {
        int span = maxVal - minVal;
        int pos = span > 0 ? 1 + (value - minVal) * (len - 3) / span : 1;
        setValue(i < pos ? value - pgStep : value + pgStep);
    }
    clearEvent(ev);
}

// ---- ListViewer

ListViewer::ListViewer(const Rect &bounds, int cols, ScrollBar *h, ScrollBar *v)
    : View(bounds), numCols(std::max(cols, 1)), hScrollBar(h), vScrollBar(v) {
    options |= ofSelectable;
    if (hScrollBar) hScrollBar->setParams(0, 0, 255, std::max(1, size.x / numCols / 2), 1);
    // The vertical range stays empty until setRange() supplies the number of items.
    if (vScrollBar) vScrollBar->setParams(0, 0, 0, std::max(1, size.y - 1), 1);
}

// Shrinking the range pulls the focused item back to the last one; an empty list leaves it at 0.
// Code that uses focused_ must therefore still compare it with range.
void ListViewer::setRange(int r) {
    range = std::max(r, 0);
    if (focused_ >= range) focused_ = std::max(0, range - 1);
    if (topItem > focused_) topItem = focused_;
    if (vScrollBar) vScrollBar->setParams(focused_, 0, std::max(0, range - 1), std::max(1, size.y - 1), 1);
    drawView();
}

// Does not check the item against range; focusItemNum() is the checked way in. It scrolls only if
// the item is off the page.
void ListViewer::focusItem(int item) {
    focused_ = item;
    int perPage = std::max(1, size.y * numCols);
    if (item < topItem)
        topItem = numCols == 1 ? item : item - item % size.y;
    else if (item >= topItem + perPage)
        topItem = numCols == 1 ? item - size.y + 1 : item - item % size.y - size.y * (numCols - 1);
    topItem = std::max(0, topItem);
    // focused_ is already set, so when the bar's broadcast returns to handleEvent() the values
    // agree and it stops there.
    if (vScrollBar && vScrollBar->value != item) vScrollBar->setValue(item);
    drawView();
}

void ListViewer::focusItemNum(int item) {
    if (range <= 0) return;
    focusItem(std::clamp(item, 0, range - 1));
}

void ListViewer::selectItem(int item) { message(owner, evBroadcast, cmListItemSelected, this); }

void ListViewer::draw() {
    bool f = focused();
    int colWidth = size.x / numCols;
    int indent = hScrollBar ? hScrollBar->value : 0;
    for (int y = 0; y < size.y; ++y) {
        for (int c = 0; c < numCols; ++c) {
            // Items fill column by column from topItem. With 5 rows and topItem 10, column 1, row
            // 2 shows 1 * 5 + 2 + 10 = 17.
            int item = c * size.y + y + topItem;
            int x = c * colWidth;
            // Every column but the last gives up one cell to the divider; the last takes what the
            // division left over.
            int w = (c == numCols - 1) ? size.x - x : colWidth - 1;
            Role role = Role::ListNormal;
            if (item < range) {
                // The focus colour appears only while the list has the focus. Otherwise the
                // focused item looks normal unless isSelected() marks it.
                if (item == focused_ && f)
                    role = Role::ListFocused;
                else if (isSelected(item))
                    role = Role::ListSelected;
            }
            uint8_t a = color(role);
            writeChar(x, y, ' ', a, w);
            if (item < range) {
                std::string t = getText(item, 255);
                if (indent < static_cast<int>(t.size()))
                    writeStr(x + 1, y, t.substr(static_cast<size_t>(indent), static_cast<size_t>(std::max(0, w - 1))),
                             a);
            }
            if (c < numCols - 1) writeChar(x + w, y, 0xB3, color(Role::ListDivider));
        }
    }
    if (!getState(sfCursorVis)) {
        int rel = focused_ - topItem;
        if (rel >= 0) setCursor((rel / std::max(1, size.y)) * colWidth + 1, rel % std::max(1, size.y));
    }
}

void ListViewer::handleEvent(Event &ev) {
    View::handleEvent(ev);
    if (ev.what == evMouseDown) {
        Point p = makeLocal(ev.mouse.where);
        int colWidth = std::max(1, size.x / numCols);
        int item = topItem + (p.x / colWidth) * size.y + p.y;
        // A click below the last item is consumed without moving the focus.
        if (item < range) {
            focusItemNum(item);
            // The item is focused first, so whoever receives cmListItemSelected can read it from
            // the viewer.
            if (ev.mouse.doubleClick) selectItem(focused_);
        }
        clearEvent(ev);
        return;
    }
    if (ev.what == evKeyDown && focused() && owner && owner->phase == Group::phFocused) {
        int page = std::max(1, size.y * numCols);
        int to = focused_;
        switch (ev.key) {
            case kb::Up: to = focused_ - 1; break;
            case kb::Down: to = focused_ + 1; break;
            case kb::Left: to = numCols > 1 ? focused_ - size.y : focused_; break;
            case kb::Right: to = numCols > 1 ? focused_ + size.y : focused_; break;
            case kb::PgUp: to = focused_ - page; break;
            case kb::PgDn: to = focused_ + page; break;
            case kb::Home:
            case kb::CtrlPgUp: to = 0; break;
            case kb::End:
            case kb::CtrlPgDn: to = range - 1; break;
            case ' ':
                if (focused_ < range) selectItem(focused_);
                clearEvent(ev);
                return;
            // Returning here leaves other keys uncleared; HistoryViewer, for one, takes Enter and
            // Esc before calling this handler.
            default: return;
        }
        // Targets may lie outside the list, such as -1 from Up on the first item; focusItemNum()
        // clamps them and ignores the call when the list is empty.
        focusItemNum(to);
        clearEvent(ev);
        return;
    }
    if (ev.what == evBroadcast && ev.command == cmScrollBarChanged) {
        if (ev.info == vScrollBar && vScrollBar->value != focused_) {
            focusItemNum(vScrollBar->value);
        } else if (ev.info == hScrollBar) {
            // draw() reads the horizontal offset from the bar itself, so a repaint is enough.
            drawView();
        }
    }
}

// ---- Memo

Memo::Memo(const Rect &bounds, ScrollBar *h, ScrollBar *v, int size_)
    : View(bounds), bufSize(std::max(size_, 0)), hScrollBar(h), vScrollBar(v) {
    options |= ofSelectable;
    state |= sfCursorVis;
    trackCursor();
}

// The width decides where wrapped rows break, so the rows, cursor and bars must be worked out
// again.
void Memo::changeBounds(const Rect &r) {
    View::changeBounds(r);
    if (size.x > 0) trackCursor();
}

void Memo::setWrap(bool on) {
    wrap = on;
    leftCol = 0;
    trackCursor();
}

// Returns half-open offset pairs into buffer, in ascending order and without line-end characters.
// There is always at least one row, even for an empty buffer. The list is rebuilt on every call
// and is stale after any edit.
std::vector<Memo::Row> Memo::rows() const {
    std::vector<Row> out;
    size_t start = 0;
    int width = std::max(1, size.x);
    for (;;) {
        size_t nl = buffer.find('\n', start);
        size_t end = nl == std::string::npos ? buffer.size() : nl;
        if (end > start && buffer[end - 1] == '\r') --end;
        size_t s = start;
        if (wrap) {
            while (end - s > static_cast<size_t>(width)) {
                // Break after the last blank that fits, else at the width.
                size_t cut = s + static_cast<size_t>(width);
                // The blank stays at the end of its row, so no offset is lost between wrapped
                // rows. At width 5, "ab cd ef" gives the rows 0 to 3 and 3 to 8. A blank found
                // before s belongs to an earlier row and is ignored.
                size_t blank = buffer.rfind(' ', cut - 1);
                if (blank != std::string::npos && blank >= s) cut = blank + 1;
                out.push_back({s, cut});
                s = cut;
            }
        }
        out.push_back({s, end});
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// Picks the last row that starts at or before ptr, so an offset on a wrap boundary belongs to the
// later row.
int Memo::rowOf(const std::vector<Row> &rows, size_t ptr) {
    int r = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[static_cast<size_t>(i)].start <= ptr) r = i;
    return r;
}

Point Memo::cursorPos() const {
    auto rs = rows();
    int r = rowOf(rs, curPtr);
    return {static_cast<int>(curPtr - rs[static_cast<size_t>(r)].start), r};
}

// Row and column are both clamped, so callers may pass targets outside the text. For wrapped rows
// 0 to 3 and 3 to 8, a large column on row 0 gives 2, since 3 would be found on row 1.
size_t Memo::ptrAt(const std::vector<Row> &rs, int row, int col) const {
    row = std::clamp(row, 0, static_cast<int>(rs.size()) - 1);
    const Row &r = rs[static_cast<size_t>(row)];
    size_t p = std::min(r.start + static_cast<size_t>(std::max(col, 0)), r.end);
    // The end of a wrapped row is the start of the next one: stay on this row.
    if (p == r.end && row + 1 < static_cast<int>(rs.size()) && rs[static_cast<size_t>(row) + 1].start == r.end &&
        p > r.start)
        --p;
    return p;
}

void Memo::setText(const std::string &bytes) {
    buffer = bytes.substr(0, static_cast<size_t>(bufSize));
    curPtr = 0;
    topLine = leftCol = 0;
    trackCursor();
}

// Scrolls just far enough to show the cursor, then updates the bars. Call it after each edit or
// cursor move. topLine and leftCol are settled before setParams(), because its broadcast can come
// back to handleEvent(), which ignores a value equal to the stored one.
void Memo::trackCursor() {
    auto rs = rows();
    int r = rowOf(rs, curPtr);
    int c = static_cast<int>(curPtr - rs[static_cast<size_t>(r)].start);
    if (r < topLine) topLine = r;
    if (r >= topLine + size.y) topLine = r - size.y + 1;
    if (wrap) {
        leftCol = 0;
    } else {
        if (c < leftCol) leftCol = c;
        if (c >= leftCol + size.x) leftCol = c - size.x + 1;
    }
    topLine = std::max(0, topLine);
    setCursor(c - leftCol, r - topLine);
    int n = static_cast<int>(rs.size());
    if (vScrollBar) vScrollBar->setParams(topLine, 0, std::max(0, n - size.y), std::max(1, size.y - 1), 1);
    if (hScrollBar) hScrollBar->setParams(leftCol, 0, 255, std::max(1, size.x / 2), 1);
    drawView();
}

// Text that does not fit is refused whole, never cut, so a line break cannot be half inserted. The
// caller must run trackCursor() afterwards.
void Memo::insertText(const std::string &bytes) {
    if (buffer.size() + bytes.size() > static_cast<size_t>(bufSize)) {
        if (app()) app()->beep();
        return;
    }
    buffer.insert(curPtr, bytes);
    curPtr += bytes.size();
}

void Memo::draw() {
    uint8_t a = color(Role::Memo);
    fillRect(extent(), ' ', a);
    auto rs = rows();
    for (int y = 0; y < size.y; ++y) {
        size_t row = static_cast<size_t>(topLine + y);
        if (row >= rs.size()) break;
        for (int x = 0; x < size.x; ++x) {
            size_t k = rs[row].start + static_cast<size_t>(leftCol + x);
            // Rows end before their line-end characters, so \r and \n are never drawn.
            if (k >= rs[row].end) break;
            writeChar(x, y, static_cast<uint8_t>(buffer[k]), a);
        }
    }
}

void Memo::handleEvent(Event &ev) {
    View::handleEvent(ev);
    if (ev.what == evMouseDown) {
        Point p = makeLocal(ev.mouse.where);
        curPtr = ptrAt(rows(), topLine + p.y, leftCol + p.x);
        trackCursor();
        clearEvent(ev);
        return;
    }
    if (ev.what == evBroadcast && ev.command == cmScrollBarChanged) {
        // Scrolling by the bar moves just the view; curPtr keeps its place in the text.
        if (ev.info == vScrollBar && vScrollBar->value != topLine) {
            topLine = vScrollBar->value;
            drawView();
        } else if (ev.info == hScrollBar && hScrollBar->value != leftCol && !wrap) {
            leftCol = hScrollBar->value;
            drawView();
        }
        // The broadcast is left uncleared for other views.
        return;
    }
    if (ev.what != evKeyDown || !focused()) return;
    auto rs = rows();
    Point c = cursorPos();
    int n = static_cast<int>(rs.size());
    switch (ev.key) {
        case kb::Left:
            if (curPtr > 0) {
                --curPtr;
                // A \r\n pair counts as one step. In "a\r\nb", Left from offset 3 first reaches 2
                // and then goes on to 1; Right makes the same jump from 1 to 3.
                if (curPtr > 0 && buffer[curPtr] == '\n' && buffer[curPtr - 1] == '\r') --curPtr;
            }
            break;
        case kb::Right:
            if (curPtr < buffer.size()) {
                if (buffer[curPtr] == '\r' && curPtr + 1 < buffer.size() && buffer[curPtr + 1] == '\n') ++curPtr;
                ++curPtr;
            }
            break;
        // The column comes from the current row each time, so passing through a short row shortens
        // it for the moves that follow.
        case kb::Up: curPtr = ptrAt(rs, c.y - 1, c.x); break;
        case kb::Down: curPtr = ptrAt(rs, c.y + 1, c.x); break;
        case kb::PgUp:
            // The page and the cursor move by the same distance, which keeps the cursor on about
            // the same screen row where the text allows it.
            topLine = std::max(0, topLine - size.y);
            curPtr = ptrAt(rs, c.y - size.y, c.x);
            break;
        case kb::PgDn:
            topLine = std::clamp(topLine + size.y, 0, std::max(0, n - size.y));
            curPtr = ptrAt(rs, c.y + size.y, c.x);
            break;
        case kb::Home: curPtr = rs[static_cast<size_t>(c.y)].start; break;
        // The huge column is cut to the row's end by ptrAt(); on a wrapped row that means its last
        // character.
        case kb::End: curPtr = ptrAt(rs, c.y, 1 << 20); break;
        case kb::CtrlPgUp: curPtr = 0; break;
        case kb::CtrlPgDn: curPtr = buffer.size(); break;
        case kb::Enter: insertText("\r\n"); break;
        case kb::Backspace:
            if (curPtr > 0) {
                // A \r\n pair is removed as a unit, as it is for Del, so no lone half of a line
                // break stays behind.
                size_t k = (curPtr >= 2 && buffer[curPtr - 1] == '\n' && buffer[curPtr - 2] == '\r') ? 2 : 1;
                buffer.erase(curPtr - k, k);
                curPtr -= k;
            }
            break;
        case kb::Del:
            if (curPtr < buffer.size()) {
                size_t k = (buffer[curPtr] == '\r' && curPtr + 1 < buffer.size() && buffer[curPtr + 1] == '\n') ? 2 : 1;
                buffer.erase(curPtr, k);
            }
            break;
        default:
            if (ev.key >= 32 && ev.key < 256 && ev.key != 127) {
                insertText(std::string(1, static_cast<char>(ev.key)));
                break;
            }
            // Leaves unknown keys uncleared and skips the scrolling below.
            return;
    }
    trackCursor();
    clearEvent(ev);
}

// The record is a two-byte length, low byte first, followed by the text. A length of 300 is stored
// as 44 and 1. The rest of dataSize() is zero.
void Memo::getData(void *record) {
    auto *p = static_cast<unsigned char *>(record);
    std::memset(p, 0, dataSize());
    size_t n = std::min(buffer.size(), static_cast<size_t>(bufSize));
    p[0] = static_cast<unsigned char>(n & 0xFF);
    p[1] = static_cast<unsigned char>(n >> 8);
    std::memcpy(p + 2, buffer.data(), n);
}

void Memo::setData(const void *record) {
    auto *p = static_cast<const unsigned char *>(record);
    // The stored length is limited to bufSize before any text is read.
    size_t n = std::min(static_cast<size_t>(p[0] | (p[1] << 8)), static_cast<size_t>(bufSize));
    setText(std::string(reinterpret_cast<const char *>(p + 2), n));
}

// ---- StatusLine

StatusLine::StatusLine(const Rect &bounds, std::vector<StatusDef> d) : View(bounds), defs(std::move(d)) {
    options |= ofPreProcess;
}

// The first definition whose range covers the help context wins, so the order of defs matters. The
// result points into defs, and is null if none matches.
const StatusDef *StatusLine::currentDef() const {
    int ctx = app() ? app()->currentHelpCtx() : 0;
    for (const auto &d : defs)
        if (ctx >= d.minCtx && ctx <= d.maxCtx) return &d;
    return nullptr;
}

void StatusLine::draw() {
    uint8_t a = color(Role::StatusNormal);
    writeChar(0, 0, ' ', a, size.x);
    int x = 1;
    if (const StatusDef *d = currentDef()) {
        for (const auto &it : d->items) {
            // An item without text is not drawn and takes no room, but handleEvent() still honours
            // its key.
            if (it.text.empty()) continue;
            bool on = !app() || app()->commandEnabled(it.command);
            uint8_t ia = on ? a : color(Role::StatusDisabled);
            x += writeCStr(x, 0, it.text, ia, on ? color(Role::StatusShortcut) : ia) + 2;
        }
    }
    std::string h = hint(app() ? app()->currentHelpCtx() : 0);
    // The hint uses only the room left after the items, less the divider and a blank. At width 80
    // with x at 40, up to 38 characters fit.
    if (!h.empty() && x < size.x - 2) {
        writeChar(x, 0, 0xB3, a);
        writeStr(x + 2, 0, h.substr(0, static_cast<size_t>(size.x - x - 2)), a);
    }
}

void StatusLine::handleEvent(Event &ev) {
    const StatusDef *d = currentDef();
    if (!d) return;
    if (ev.what == evKeyDown) {
        // A key whose command is disabled is not consumed, so other views may still use it.
        for (const auto &it : d->items)
            if (it.key && it.key == ev.key && app() && app()->commandEnabled(it.command)) {
                app()->putEvent(Event::Command(it.command));
                clearEvent(ev);
                return;
            }
    } else if (ev.what == evMouseDown) {
        int px = makeLocal(ev.mouse.where).x;
        // These positions must follow draw(): start at 1, skip items without text and leave 2
        // cells between items. Otherwise clicks would hit the wrong item.
        int x = 1;
        for (const auto &it : d->items) {
            if (it.text.empty()) continue;
            int len = CStrLen(it.text);
            if (px >= x && px < x + len && app() && app()->commandEnabled(it.command)) {
                app()->putEvent(Event::Command(it.command));
                break;
            }
            x += len + 2;
        }
        // A click on the line is consumed even when it hits a gap or a disabled item.
        clearEvent(ev);
    }
}

// ---- History

namespace {
// The table is created on first use, so it is ready even for calls made during static
// initialisation.
std::map<int, std::vector<std::string>> &Lists() {
    static std::map<int, std::vector<std::string>> lists;
    return lists;
}
}  // namespace

void HistoryLists::add(int id, const std::string &text) {
    if (text.empty()) return;
    auto &l = Lists()[id];
    // Removing an equal entry first means that a repeated text moves to the front instead of
    // appearing twice: adding "a" to {"b", "a"} gives {"a", "b"}.
    l.erase(std::remove(l.begin(), l.end(), text), l.end());
    l.insert(l.begin(), text);
    if (l.size() > static_cast<size_t>(maxEntries)) l.resize(maxEntries);
}

// An unknown id gets an empty list. The reference stays valid until clear(), but later add() calls
// change what it shows.
const std::vector<std::string> &HistoryLists::get(int id) { return Lists()[id]; }

void HistoryLists::clear() { Lists().clear(); }

HistoryViewer::HistoryViewer(const Rect &bounds, ScrollBar *h, ScrollBar *v, std::vector<std::string> e)
    : ListViewer(bounds, 1, h, v), entries(std::move(e)) {
    setRange(static_cast<int>(entries.size()));
}

std::string HistoryViewer::getText(int item, int maxLen) {
    // An empty list still reports focused item 0, so the index must be checked here.
    if (item < 0 || item >= static_cast<int>(entries.size())) return {};
    return entries[static_cast<size_t>(item)].substr(0, static_cast<size_t>(maxLen));
}

void HistoryViewer::handleEvent(Event &ev) {
    if (ev.what == evKeyDown && ev.key == kb::Enter) {
        endModal(cmOK);
        clearEvent(ev);
        return;
    }
    if (ev.what == evKeyDown && ev.key == kb::Esc) {
        endModal(cmCancel);
        clearEvent(ev);
        return;
    }
    if (ev.what == evMouseDown && ev.mouse.doubleClick) {
        // The base handler runs first so that the clicked entry is focused by the time
        // getSelection() reads it.
        ListViewer::handleEvent(ev);
        endModal(cmOK);
        return;
    }
    ListViewer::handleEvent(ev);
}

HistoryWindow::HistoryWindow(const Rect &bounds) : Window(bounds, "") { flags = wfClose; }

// Call this once entries has been filled, since the viewer takes its list from there. The bars are
// made first because the viewer sets their ranges in its constructor; they lie on the window's
// right and bottom edges.
void HistoryWindow::build() {
    Rect r = extent().grown(-1, -1);
    auto *v = new ScrollBar(Rect(r.b.x, r.a.y, r.b.x + 1, r.b.y));
    auto *h = new ScrollBar(Rect(r.a.x + 1, r.b.y, r.b.x - 1, r.b.y + 1));
    insert(v);
    insert(h);
    viewer = initViewer(r, h, v);
    insert(viewer);
    setCurrent(viewer);
}

ListViewer *HistoryWindow::initViewer(const Rect &r, ScrollBar *h, ScrollBar *v) {
    return new HistoryViewer(r, h, v, entries);
}

std::string HistoryWindow::getSelection() { return viewer ? viewer->getText(viewer->focusedItem(), 255) : ""; }

void HistoryWindow::handleEvent(Event &ev) {
    Window::handleEvent(ev);
    if (ev.what == evKeyDown && ev.key == kb::Esc) {
        endModal(cmCancel);
        clearEvent(ev);
    } else if (ev.what == evBroadcast && ev.command == cmListItemSelected) {
        endModal(cmOK);
        clearEvent(ev);
    }
}

History::History(const Rect &bounds, InputLine *l, int id) : View(bounds), link(l), historyId(id) {
    options |= ofPostProcess;
}

void History::draw() {
    uint8_t a = color(Role::HistoryButton);
    if (size.x >= 3) {
        writeChar(0, 0, 0xDE, a);
        writeChar(1, 0, 0x19, a);
        writeChar(2, 0, 0xDD, a, size.x - 2);
    } else {
        writeChar(0, 0, 0x19, a);
        if (size.x > 1) writeChar(1, 0, 0xDD, a);
    }
}

void History::recordHistory(const std::string &text) { HistoryLists::add(historyId, text); }

HistoryWindow *History::initHistoryWindow(const Rect &r) {
    auto *w = new HistoryWindow(r);
    // The entries must be in place before build() creates the viewer.
    w->entries = HistoryLists::get(historyId);
    w->helpCtx = link ? link->helpCtx : 0;
    w->build();
    return w;
}

void History::open() {
    if (!link || !owner || !app()) return;
    link->select();
    // The current text is recorded before the window is built, so it heads the list the user sees,
    // unless it is empty.
    recordHistory(link->text());
    Rect r = link->bounds();
    r.a.x -= 1;
    r.b.x += 1;
    r.a.y -= 1;
    // The window reaches 7 rows below the field but stops one row short of the owner's height.
    r.b.y = std::min(r.b.y + 7, owner->size.y - 1);
    // The rectangle goes from the owner's coordinates to global ones, then to the desktop's. With
    // the owner at row 5 and the desktop at row 1, row 1 becomes 6 and then 5.
    Rect gr = r.moved(owner->makeGlobal({0, 0}).x, owner->makeGlobal({0, 0}).y);
    Point d = app()->desktop ? app()->desktop->makeGlobal({0, 0}) : Point{0, 0};
    std::unique_ptr<HistoryWindow> w(initHistoryWindow(gr.moved(-d.x, -d.y)));
    int c = app()->execView(w.get());
    if (c == cmOK) {
        link->setText(w->getSelection());
        // The chosen text is left selected, so typing replaces it.
        link->selectAll(true);
    }
    w.reset();
    link->drawView();
}

void History::handleEvent(Event &ev) {
    View::handleEvent(ev);
    if (ev.what == evMouseDown || (ev.what == evKeyDown && ev.key == kb::Down && link && link->focused())) {
        // The event is cleared first because open() runs a modal window and returns only after it
        // closes.
        clearEvent(ev);
        open();
    } else if (ev.what == evBroadcast) {
        // The text is recorded when the linked field loses the focus or on a general request. The
        // broadcast stays uncleared, so other History views can record theirs as well.
        if ((ev.command == cmReleasedFocus && ev.info == link) || ev.command == cmRecordHistory)
            if (link) recordHistory(link->text());
    }
}

// ---- Message box

namespace {
class MessageBoxDialog : public Dialog {
public:
    MessageBoxDialog(const Rect &r, const std::string &title, const std::string &text)
        : Dialog(r, title), text_(text) {}
    std::string describe() const override {
        std::string s = text_;
        s.erase(std::remove(s.begin(), s.end(), '\x03'), s.end());
        std::replace(s.begin(), s.end(), '\n', ' ');
        return title + ": " + s;
    }

private:
    std::string text_;
};
}  // namespace

// Builds the dialog without running it; the caller owns the result. The low two bits of options
// pick the title and the button flags pick the buttons. Without a desktop, 80 by 25 is assumed.
Dialog *makeMessageBox(const std::string &text, uint16_t options) {
    static const char *const kTitles[] = {"Warning", "Error", "Information", "Confirm"};
    struct B {
        uint16_t flag;
        const char *title;
        int command;
    };
    static const B kButtons[] = {{mfYesButton, "~Y~es", cmYes},
                                 {mfNoButton, "~N~o", cmNo},
                                 {mfOKButton, "O~K~", cmOK},
                                 {mfCancelButton, "Cancel", cmCancel}};
    int screenW = app() && app()->desktop ? app()->desktop->size.x : 80;
    int textW = std::min(60, screenW - 8);
    int screenH = app() && app()->desktop ? app()->desktop->size.y : 25;
    auto lines = StaticText::Layout(text, textW);
    // Past the desktop's height the text is cut.
    lines.resize(std::min(lines.size(), static_cast<size_t>(std::max(1, screenH - 6))));
    int longest = 0;
    for (const auto &l : lines) longest = std::max(longest, static_cast<int>(l.size()));
    int nButtons = 0;
    for (const auto &b : kButtons)
        if (options & b.flag) ++nButtons;
    // Each button takes 10 cells plus a gap of 2, with no gap after the last: two buttons need 22.
    // With none the result is -2, and the minimum of 26 below takes over.
    int buttonsW = nButtons * 12 - 2;
    int inner = std::max({longest, buttonsW, 26});
    int w = inner + 6;
    int h = static_cast<int>(lines.size()) + 6;
    auto *d = new MessageBoxDialog(Rect(0, 0, w, h), kTitles[options & 3], text);
    d->options |= ofCentered;
    auto *st = new StaticText(Rect(3, 2, 3 + inner, 2 + static_cast<int>(lines.size())), text);
    d->insert(st);
    // Centres the row of buttons. With inner 30 and two buttons, w is 36 and x is 7, so the
    // buttons start at columns 7 and 19.
    int x = (w - buttonsW) / 2;
    bool first = true;
    for (const auto &b : kButtons) {
        if (!(options & b.flag)) continue;
        // The first button present becomes the default, so the order of kButtons decides it: Yes
        // before No, OK before Cancel.
        d->insert(new Button(Rect(x, h - 3, x + 10, h - 1), b.title, b.command,
                             first ? Button::bfDefault : Button::bfNormal));
        first = false;
        x += 12;
    }
    d->selectNext(false);
    return d;
}

// Needs a running application, unlike makeMessageBox(). It returns the result of execView(), and
// the dialog is destroyed on the way out.
int messageBox(const std::string &text, uint16_t options) {
    std::unique_ptr<Dialog> d(makeMessageBox(text, options));
    return app()->execView(d.get());
}

}  // namespace qel::tui
