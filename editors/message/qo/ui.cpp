/*
 * Holds the shared user interface helpers of the editor. The message boxes format their text and
 * show it through the application, or print it to stderr when none is running; fatalBox then ends
 * the program. Small status gadgets redraw only when their text changes, and the key, character
 * and date helpers serve the input code. Display works directly on screen cells, clipping its
 * drawing to the visible area, and the fatal hook suspends the screen backend before an abort is
 * reported.
 */
#include "qo/ui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/alloc.h"

namespace qel::qo {

using namespace qel::tui;

// ---- Formatting and message boxes

std::string Format(const char *format, va_list args) {
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // args for the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    // One byte more for the NUL that vsnprintf writes; the resize below cuts it off again. An
    // empty result or a formatting error has already returned an empty string.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string Format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = Format(format, args);
    va_end(args);
    return s;
}

namespace {

[[noreturn]] void DefaultFatalExit(const std::string &) { std::exit(1); }

// Without an application the text goes to stderr and the answer is cmOK, so callers never wait for
// a key.
int Box(uint16_t options, const char *format, va_list args) {
    std::string text = Format(format, args);
    if (!app()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return cmOK;
    }
    return messageBox(text, options);
}

}  // namespace

FatalExit fatalExit = DefaultFatalExit;

int warningBox(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int c = Box(mfWarning | mfOKButton, format, args);
    va_end(args);
    return c;
}

int errorBox(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int c = Box(mfError | mfOKButton, format, args);
    va_end(args);
    return c;
}

int infoBox(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int c = Box(mfInformation | mfOKButton, format, args);
    va_end(args);
    return c;
}

// Does not come back: if the hook returns, std::exit ends the program. The argument list is closed
// before the box and the hook run, as the hook need not return.
void fatalBox(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    if (app()) messageBox(text, mfError | mfOKButton);
    (fatalExit ? fatalExit : DefaultFatalExit)(text);
    std::exit(1);
}

// Without an application Box answers cmOK, which is not cmYes, so the question counts as refused.
bool confirmBox(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int c = Box(mfConfirmation | mfYesButton | mfNoButton, format, args);
    va_end(args);
    return c == cmYes;
}

// ---- Status box

namespace {
class StatusBox : public Dialog {
public:
    StatusBox(const Rect &r, const std::string &text) : Dialog(r, ""), text_(text) { flags = 0; }
    std::string describe() const override { return text_; }

private:
    std::string text_;
};
}  // namespace

// Shows the box and returns at once, without a modal loop. The caller keeps the pointer and hands
// it to removeStatusBox, also when there was no desktop to insert it into.
View *statusBox(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    // Cut before the width is worked out, so the limit bounds the box as well.
    if (text.size() > static_cast<size_t>(kStatusTextMax)) text.resize(kStatusTextMax);
    // A text of 20 characters gives 25, raised to 40; one of 50 gives 55.
    int w = std::max(static_cast<int>(text.size()) + 5, 40);
    auto *box = new StatusBox(Rect(0, 0, w, 3), text);
    // Not selectable, so that the box does not take the focus from the view in use.
    box->options = static_cast<uint16_t>((box->options | ofCentered) & ~(ofSelectable | ofTopSelect));
    box->insert(new StaticText(Rect(1, 1, w - 1, 2), "\x03" + text));
    if (app() && app()->desktop) {
        app()->desktop->insert(box);
        app()->redraw();
    }
    return box;
}

// Sets the caller's pointer to null, so a second call deletes nothing.
void removeStatusBox(View *&box) {
    delete box;
    box = nullptr;
    if (app()) app()->redraw();
}

// Takes ownership: the dialog is freed on every way out, also when it is not valid and never runs.
// The record is filled from the dialog unless the result is cmCancel, so cancelling leaves the
// caller's data unchanged. Running a valid dialog needs an application.
int execDialog(Dialog *dialog, void *data, int helpContext) {
    std::unique_ptr<Dialog> owned(dialog);
    if (!dialog || !dialog->valid(cmValid)) return cmCancel;
    dialog->helpCtx = helpContext;
    if (data) dialog->setData(data);
    int c = app()->execView(dialog);
    if (c != cmCancel && data) dialog->getData(data);
    return c;
}

// ---- FieldButton

int FieldButton::WidthFor(const std::string &title) { return std::max(CStrLen(title) + 2, 10); }

// As wide as the title plus two columns but at least 10, so short titles such as "OK" give buttons
// of equal width.
FieldButton::FieldButton(int column, int row, const std::string &title, int command, uint16_t flags)
    : Button(Rect(column, row, column + WidthFor(title), row + 2), title, command, flags) {}

// ---- Gadgets

HeapView::HeapView(const Rect &bounds) : View(bounds) {}

std::string HeapView::Text(long freeBytes) {
    // Tested before the sign, so that this marker gets its own text whatever its value.
    if (freeBytes == kNoHeap) return "          No heap";
    if (freeBytes < 0) return "     Heap corrupt";
    return Format("%6ld bytes free", freeBytes);
}

// Returns true only when the text differs from the one shown, which saves a redraw on each idle
// call.
bool HeapView::update() {
    long v = app() ? app()->platform.freeMemory() : kNoHeap;
    std::string t = Text(v);
    if (t == text) return false;
    text = t;
    drawView();
    return true;
}

void HeapView::draw() {
    uint8_t a = color(Role::StatusNormal);
    // Blanks the whole row first, so a shorter text leaves no rest of the longer one before it.
    writeChar(0, 0, ' ', a, size.x);
    writeStr(0, 0, text.substr(0, static_cast<size_t>(size.x)), a);
}

ClockView::ClockView(const Rect &bounds) : View(bounds) {}

// Hour 0 becomes 12 am, 12 stays 12 pm and 13 becomes 1 pm.
std::string ClockView::Text(int hour, int minute, int second) {
    char ap = hour < 12 ? 'a' : 'p';
    int h = hour % 12;
    if (h == 0) h = 12;
    return Format("%2d:%02d:%02d %cm", h, minute, second, ap);
}

bool ClockView::update() {
    qclock::LocalTime t = app() ? app()->platform.clock() : qclock::Now();
    std::string s = Text(t.hour, t.minute, t.second);
    if (s == text) return false;
    text = s;
    drawView();
    return true;
}

void ClockView::draw() {
    uint8_t a = color(Role::StatusNormal);
    writeChar(0, 0, ' ', a, size.x);
    writeStr(0, 0, text.substr(0, static_cast<size_t>(size.x)), a);
}

// ---- Character classes

namespace {

// Lower case of 0x80-0xA5: each accented capital maps to its small
// letter, every other byte to itself.
uint8_t LowerEntry(int c) {
    switch (c) {
        case 0x80: return 0x87;  // C cedilla
        case 0x8E: return 0x84;  // A diaeresis
        case 0x8F: return 0x86;  // A ring
        case 0x90: return 0x82;  // E acute
        case 0x92: return 0x91;  // AE
        case 0x99: return 0x94;  // O diaeresis
        case 0x9A: return 0x81;  // U diaeresis
        case 0xA5: return 0xA4;  // N tilde
    }
    return static_cast<uint8_t>(c);
}

}  // namespace

// From 0x80 to 0xEE each byte counts as lower case unless it is one of the eight capitals in
// LowerEntry; 0xEF and above do not.
bool isLowerChar(int c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 0x80 && c <= 0xA5) return LowerEntry(c) == c;
    return (c >= 0xA6 && c <= 0xDF) || (c >= 0xE0 && c <= 0xEE);
}

// Within 0x80 to 0xA5 a capital is recognised by having a different lower case.
bool isUpperChar(int c) {
    if (c >= 'A' && c <= 'Z') return true;
    return c >= 0x80 && c <= 0xA5 && LowerEntry(c) != c;
}

bool isTextChar(int c) { return isLowerChar(c) || isUpperChar(c) || (c >= '0' && c <= '9') || (c >= 32 && c <= 126); }

int toLowerChar(int c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0x80 && c <= 0xA5) return LowerEntry(c);
    return c;
}

// Changes ASCII letters only, so it does not undo toLowerChar for accented ones: 0x80 becomes 0x87
// there, and 0x87 stays as it is here.
int toUpperChar(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

void lowerString(std::string &s) {
    // Where char is signed, bytes from 0x80 up are negative and would miss the table without the
    // cast.
    for (char &c : s) c = static_cast<char>(toLowerChar(static_cast<unsigned char>(c)));
}

// ---- Keys

int readKey() {
    if (!app()) return 0;
    // Events other than keys are taken from the queue and dropped while waiting.
    for (;;) {
        Event ev;
        if (app()->getEvent(ev)) {
            if (ev.what == evKeyDown) return ev.key;
            continue;
        }
        // A script that has run out can deliver no more keys, so the loop would never end without
        // this.
        if (app()->backend().exhausted()) throw ScriptExhausted("readKey");
    }
}

void flushKeys() {
    if (app()) app()->flushPendingKeys();
}

bool isPrintableKey(int k) { return k >= 0 && k < 256 && isTextChar(k); }
bool isDigitKey(int k) { return k >= '0' && k <= '9'; }
bool isAlnumKey(int k) { return k >= 0 && k < 256 && (isDigitKey(k) || isLowerChar(k) || isUpperChar(k)); }
// Codes from 256 up are keys without a character and pass unchanged.
int keyToLower(int k) { return k >= 256 ? k : toLowerChar(k); }
int keyToUpper(int k) { return k >= 256 ? k : toUpperChar(k); }

// ---- Dates

std::string DateText(support::Date date, bool fourDigitYear) {
    if (!date.IsValid()) return "";
    int y = 0, m = 0, d = 0;
    date.Split(&y, &m, &d);
    if (fourDigitYear) return Format("%02d/%02d/%04d", m, d, y);
    // The short form keeps the last two digits, so 1997 is shown as 97.
    return Format("%02d/%02d/%02d", m, d, y % 100);
}

support::Date ParseDateMask(const std::string &text) {
    // An entry mask left unfilled holds only blanks and slashes and means no date, as does an
    // empty text.
    bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '/' || c == '\t'; });
    if (blank) return support::Date();
    return support::Date(text.c_str());
}

// ---- Display

Display::Display(Screen &screen) : screen_(screen) {}

// Pairs with done(). A second init() before done() would save the hidden cursor as the state to
// return to.
void Display::init() {
    savedCursor_ = screen_.cursor;
    savedVisible_ = screen_.cursorVisible;
    screen_.cursorVisible = false;
}

void Display::done() {
    screen_.cursor = savedCursor_;
    screen_.cursorVisible = savedVisible_;
}

int Display::columns() const { return std::min(screen_.width(), kMaxColumns); }

// right and bottom are exclusive here, unlike in frame(). The cells are stored row by row, the
// order restore() depends on.
Display::Block Display::save(int left, int top, int right, int bottom) const {
    Block b{left, top, right, bottom, {}};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) b.cells.push_back(screen_.at(x, y));
    return b;
}

void Display::restore(const Block &b) {
    size_t i = 0;
    Rect all(0, 0, columns(), rows());
    // The index advances for cells outside the screen too, which keeps the remaining ones in their
    // places.
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x, ++i)
            if (i < b.cells.size()) screen_.put(x, y, b.cells[i].ch, b.cells[i].attr, all);
}

void Display::putChar(int column, int row, uint8_t ch, uint8_t attr) {
    Rect all(0, 0, columns(), rows());
    if (!all.contains({column, row})) return;
    // Attribute 0 means keep the colours already at that position.
    screen_.put(column, row, ch, attr ? attr : screen_.at(column, row).attr, all);
}

void Display::fillAttribute(const Rect &r, uint8_t attr) {
    // Clipped beforehand, since the cells are then written directly.
    Rect c = r.intersect(Rect(0, 0, columns(), rows()));
    for (int y = c.a.y; y < c.b.y; ++y)
        for (int x = c.a.x; x < c.b.x; ++x) screen_.cell(x, y).attr = attr;
}

void Display::frame(int left, int top, int right, int bottom, uint8_t attr) {
    // right and bottom are the frame's last column and row.
    putChar(left, top, 213, attr);
    putChar(right, top, 184, attr);
    putChar(left, bottom, 212, attr);
    putChar(right, bottom, 190, attr);
    // The edges leave out the corners: a frame from column 2 to 5 gets 3 and 4 here.
    for (int x = left + 1; x < right; ++x) {
        putChar(x, top, 205, attr);
        putChar(x, bottom, 205, attr);
    }
    for (int y = top + 1; y < bottom; ++y) {
        putChar(left, y, 179, attr);
        putChar(right, y, 179, attr);
    }
}

// A positive n moves the contents up, a negative one down. With 5 rows and n = 2, rows 0 to 2
// receive rows 2 to 4, and rows 3 and 4 are blanked with attr. An n of the height or more clears
// the area.
void Display::scroll(const Rect &r, int n, uint8_t attr) {
    Rect c = r.intersect(Rect(0, 0, columns(), rows()));
    int h = c.height();
    if (h <= 0 || n == 0) return;
    // Source and target overlap, so the rows are copied before being overwritten.
    std::vector<Cell> rowsCopy;
    for (int y = c.a.y; y < c.b.y; ++y)
        for (int x = c.a.x; x < c.b.x; ++x) rowsCopy.push_back(screen_.at(x, y));
    int w = c.width();
    for (int y = 0; y < h; ++y) {
        int from = y + n;
        for (int x = 0; x < w; ++x) {
            Cell cell = (from >= 0 && from < h) ? rowsCopy[static_cast<size_t>(from * w + x)] : Cell{' ', attr};
            screen_.cell(c.a.x + x, c.a.y + y) = cell;
        }
    }
}

// ---- Fatal hook

namespace {
support::AbortProc g_previous = nullptr;

// Suspends the backend first, so the earlier handler reports with the screen already given up.
void SuspendingAbort(const char *fmt, va_list args) {
    if (app()) app()->backend().suspend();
    (g_previous ? g_previous : support::DefaultAbortProc)(fmt, args);
}
}  // namespace

void InstallFatalHook() {
    // Installing twice would make the hook its own predecessor, and an abort would then call
    // itself without end.
    if (support::abortProc == SuspendingAbort) return;
    g_previous = support::abortProc;
    support::abortProc = SuspendingAbort;
}

}  // namespace qel::qo
