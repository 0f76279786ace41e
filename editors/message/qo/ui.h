// The small services under the message editor's dialogs and lists:
// message and status boxes, the modal dialog runner, the field button,
// the free-memory and clock gadgets of the status line, code page 437
// character classes, key helpers, date text, and text-screen access
// outside the view tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/date.h"
#include "tui/widgets.h"

namespace qel::qo {

// ---- Message boxes. The text is formatted like printf (any length: a
// long path is wrapped and, past the screen, cut); a line that starts with
// character 3 is centred.
int warningBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
int errorBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
int infoBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Shows an error box, then ends the program through the fatal exit hook.
[[noreturn]] void fatalBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Yes and No; true for Yes.
bool confirmBox(const char *format, ...) __attribute__((format(printf, 1, 2)));

// What fatalBox calls after the box; the default exits with status 1.
// Tests install one that throws. Must not return.
using FatalExit = void (*)(const std::string &text);
extern FatalExit fatalExit;

// printf into a string of any length.
std::string Format(const char *format, va_list args);
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Status box: a notice without a title that does not wait, 3 rows
// high, as wide as its text plus 5 (at least 40), centred on the desktop,
// never selected. The text is cut at 138 characters.
constexpr int kStatusTextMax = 138;
tui::View *statusBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Destroys the box and clears the caller's pointer.
void removeStatusBox(tui::View *&box);

// Runs a dialog modally: Cancel when it is null or not valid; with data,
// setData before and getData after (unless Cancel). Destroys the dialog.
int execDialog(tui::Dialog *dialog, void *data, int helpContext);

// A button as wide as its title plus 2 (at least 10), 2 rows high.
class FieldButton : public tui::Button {
public:
    FieldButton(int column, int row, const std::string &title, int command, uint16_t flags);
    static int WidthFor(const std::string &title);
};

// ---- Status-line gadgets. update() reads the source and answers true
// when the text changed (and only then redraws).
class HeapView : public tui::View {
public:
    static constexpr long kNoHeap = -1;
    static constexpr long kCorrupt = -2;
    explicit HeapView(const tui::Rect &bounds);
    void draw() override;
    bool update();
    // "%6ld bytes free", "          No heap", "     Heap corrupt".
    static std::string Text(long freeBytes);
    std::string text;
};

class ClockView : public tui::View {
public:
    explicit ClockView(const tui::Rect &bounds);
    void draw() override;
    bool update();
    // "%2d:%02d:%02d %cm" in 12-hour form: 0:30 is "12:30:00 am".
    static std::string Text(int hour, int minute, int second);
    std::string text;
};

// ---- Code page 437 character classes.
bool isLowerChar(int c);
bool isUpperChar(int c);
bool isTextChar(int c);
int toLowerChar(int c);
int toUpperChar(int c);
void lowerString(std::string &s);

// ---- Keys.
// Waits for the next key (running nothing else); an extended key is its
// scan code times 256.
int readKey();
// Drops keys that piled up by auto-repeat (tui::Backend::flushPendingKeys).
void flushKeys();
bool isPrintableKey(int k);
bool isDigitKey(int k);
bool isAlnumKey(int k);
int keyToLower(int k);
int keyToUpper(int k);

// ---- Dates: month, day and year as "%02d/%02d/%02d" (four-digit years
// "%04d"); "" for no date.
std::string DateText(support::Date date, bool fourDigitYear = false);
// Parses the entry mask "  /  /  ": empty or blank gives no date; a
// two-digit year takes the current century.
support::Date ParseDateMask(const std::string &text);

// ---- Text-screen access outside the view tree, over the program's
// screen. Screens wider than kMaxColumns are used at that width.
class Display {
public:
    static constexpr int kMaxColumns = 200;
    struct Block {
        int left = 0, top = 0, right = 0, bottom = 0;
        std::vector<tui::Cell> cells;  // row by row
    };
    explicit Display(tui::Screen &screen);
    // Hides the cursor while the layer owns the screen.
    void init();
    // Restores the cursor recorded by init.
    void done();
    int columns() const;
    int rows() const { return screen_.height(); }
    Block save(int left, int top, int right, int bottom) const;
    void restore(const Block &block);
    // With attribute 0 the cell keeps its colour.
    void putChar(int column, int row, uint8_t ch, uint8_t attr);
    void fillAttribute(const tui::Rect &r, uint8_t attr);
    // Double horizontal and single vertical lines.
    void frame(int left, int top, int right, int bottom, uint8_t attr);
    // Scrolls the rectangle by n rows (up when n > 0), filling with blanks.
    void scroll(const tui::Rect &r, int n, uint8_t attr);
    static uint8_t Attr(int fg, int bg) { return static_cast<uint8_t>(fg + 16 * bg); }

private:
    tui::Screen &screen_;
    tui::Point savedCursor_;
    bool savedVisible_ = false;
};

// Makes fatal reports (the support library's abort hook) give the
// terminal back before they print.
void InstallFatalHook();

}  // namespace qel::qo
