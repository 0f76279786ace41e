// The framework's controls: buttons, labels, static text, the input line,
// radio buttons and check boxes, scroll bars, the list viewer, the memo,
// the status line, history lists with their drop-down window, and the
// message box.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tui/view.h"

namespace qel::tui {

class Button : public View {
public:
    enum Flags : uint16_t { bfNormal = 0, bfDefault = 1, bfLeftJust = 2, bfBroadcast = 4 };
    Button(const Rect &bounds, const std::string &title, int command, uint16_t flags);
    void draw() override;
    void handleEvent(Event &ev) override;
    // Sends the command (when it is enabled).
    virtual void press();
    bool commandOn() const;
    // Not while its command is off.
    bool selectable() const override { return View::selectable() && commandOn(); }

    std::string title;
    int command;
    uint16_t flags;
};

// A label linked to a control: a click or its hot key focuses the
// control; it is drawn bright while the control has the focus.
class Label : public View {
public:
    Label(const Rect &bounds, const std::string &text, View *link);
    void draw() override;
    void handleEvent(Event &ev) override;

    std::string text;
    View *link;
};

// Text broken into lines at '\n' and at the view's width; a line that
// starts with character 3 is centred.
class StaticText : public View {
public:
    StaticText(const Rect &bounds, const std::string &text);
    void draw() override;
    std::string describe() const override;
    // The lines as drawn in a given width.
    static std::vector<std::string> Layout(const std::string &text, int width, std::vector<bool> *centred = nullptr);

    std::string text;

protected:
    virtual Role textRole() const { return Role::StaticText; }
};

class InputLine : public View {
public:
    // At most maxLen characters; the data record is maxLen + 1 bytes
    // (NUL-terminated).
    InputLine(const Rect &bounds, int maxLen);
    void draw() override;
    void handleEvent(Event &ev) override;
    void focusChanged(bool focused) override;
    size_t dataSize() const override { return static_cast<size_t>(maxLen) + 1; }
    void getData(void *record) override;
    void setData(const void *record) override;

    const std::string &text() const { return data; }
    void setText(const std::string &bytes);
    void selectAll(bool enable);

    std::string data;
    int maxLen;
    int curPos = 0, firstPos = 0, selStart = 0, selEnd = 0;
    bool overwrite = false;

protected:
    // A typed character may be changed or refused (answer false).
    virtual bool acceptChar(int &ch) { return true; }

private:
    void deleteSelection();
    void adjust();
};

// Radio buttons and check boxes: items in one or more columns, a 16-bit
// value, hot keys.
class Cluster : public View {
public:
    Cluster(const Rect &bounds, const std::vector<std::string> &items);
    void draw() override;
    void handleEvent(Event &ev) override;
    size_t dataSize() const override { return 2; }
    void getData(void *record) override;
    void setData(const void *record) override;
    virtual bool mark(int item) const = 0;
    virtual void press(int item) = 0;
    virtual void movedTo(int item) {}

    std::vector<std::string> items;
    uint16_t value = 0;
    int sel = 0;

protected:
    virtual std::string icon(bool marked) const = 0;
    Point itemPos(int item) const;
    int itemAt(Point local) const;
};

class RadioButtons : public Cluster {
public:
    using Cluster::Cluster;
    bool mark(int item) const override { return value == item; }
    void press(int item) override { value = static_cast<uint16_t>(item); }
    void movedTo(int item) override { value = static_cast<uint16_t>(item); }

protected:
    std::string icon(bool marked) const override { return marked ? " (\x07) " : " ( ) "; }
};

class CheckBoxes : public Cluster {
public:
    using Cluster::Cluster;
    bool mark(int item) const override { return (value >> item) & 1; }
    void press(int item) override { value ^= static_cast<uint16_t>(1u << item); }

protected:
    std::string icon(bool marked) const override { return marked ? " [X] " : " [ ] "; }
};

class ScrollBar : public View {
public:
    explicit ScrollBar(const Rect &bounds);
    void draw() override;
    void handleEvent(Event &ev) override;
    void setParams(int value, int min, int max, int pgStep, int arStep);
    void setValue(int v) { setParams(v, minVal, maxVal, pgStep, arStep); }
    void setRange(int min, int max) { setParams(value, min, max, pgStep, arStep); }
    bool vertical() const { return size.x == 1; }

    int value = 0, minVal = 0, maxVal = 0, pgStep = 1, arStep = 1;
};

class ListViewer : public View {
public:
    ListViewer(const Rect &bounds, int numCols, ScrollBar *hScrollBar, ScrollBar *vScrollBar);
    void draw() override;
    void handleEvent(Event &ev) override;
    void focusChanged(bool focused) override { drawView(); }

    virtual std::string getText(int item, int maxLen) { return {}; }
    virtual bool isSelected(int item) { return item == focused_; }
    // Broadcasts cmListItemSelected to the owner.
    virtual void selectItem(int item);
    virtual void focusItem(int item);
    // focusItem clamped to the range.
    void focusItemNum(int item);
    void setRange(int range);

    int focusedItem() const { return focused_; }
    int range = 0;
    int topItem = 0;
    int numCols;
    ScrollBar *hScrollBar, *vScrollBar;

protected:
    int focused_ = 0;
};

// A multi-line text editor over a byte buffer of at most bufSize bytes.
// Enter inserts CR LF; a line ends at LF (a CR before it is not shown).
// The data record is a 16-bit length and bufSize bytes. With `wrap`, long
// lines are broken for display at the last blank that fits (or at the
// width), and the cursor keys move by the rows shown; the text itself is
// not changed.
class Memo : public View {
public:
    Memo(const Rect &bounds, ScrollBar *hScrollBar, ScrollBar *vScrollBar, int bufSize);
    void draw() override;
    void handleEvent(Event &ev) override;
    void focusChanged(bool focused) override { drawView(); }
    size_t dataSize() const override { return static_cast<size_t>(bufSize) + 2; }
    void getData(void *record) override;
    void setData(const void *record) override;
    void changeBounds(const Rect &r) override;

    const std::string &text() const { return buffer; }
    void setText(const std::string &bytes);
    void setWrap(bool on);

    // One row as shown: the text from `start` to `end` (no line break).
    struct Row {
        size_t start, end;
    };
    std::vector<Row> rows() const;
    // The row of curPtr and the column in it.
    Point cursorPos() const;

    std::string buffer;
    int bufSize;
    size_t curPtr = 0;
    int topLine = 0, leftCol = 0;  // the first row shown; the first column (without wrap)
    bool wrap = false;
    ScrollBar *hScrollBar, *vScrollBar;

protected:
    void insertText(const std::string &bytes);
    void trackCursor();

private:
    static int rowOf(const std::vector<Row> &rows, size_t ptr);
    size_t ptrAt(const std::vector<Row> &rows, int row, int col) const;
};

struct StatusItem {
    std::string text;  // "~F1~ Help"; empty: a key binding only
    int key;
    int command;
};

struct StatusDef {
    int minCtx, maxCtx;
    std::vector<StatusItem> items;
};

class StatusLine : public View {
public:
    StatusLine(const Rect &bounds, std::vector<StatusDef> defs);
    void draw() override;
    void handleEvent(Event &ev) override;
    // Drawn after the items, for the focused view's help context.
    virtual std::string hint(int helpCtx) { return {}; }
    const StatusDef *currentDef() const;

    std::vector<StatusDef> defs;
};

// History lists by id, kept for the run: the newest first, no repeats.
class HistoryLists {
public:
    static void add(int id, const std::string &text);
    static const std::vector<std::string> &get(int id);
    static void clear();
    static constexpr int maxEntries = 20;
};

// The list of a history window.
class HistoryViewer : public ListViewer {
public:
    HistoryViewer(const Rect &bounds, ScrollBar *h, ScrollBar *v, std::vector<std::string> entries);
    std::string getText(int item, int maxLen) override;
    void handleEvent(Event &ev) override;
    std::vector<std::string> entries;
};

// The drop-down window of a history button. The viewer is made by
// initViewer, so a subclass can list something else.
class HistoryWindow : public Window {
public:
    HistoryWindow(const Rect &bounds);
    // Builds the viewer; call once after construction.
    void build();
    virtual ListViewer *initViewer(const Rect &r, ScrollBar *h, ScrollBar *v);
    virtual std::string getSelection();
    void handleEvent(Event &ev) override;
    ListViewer *viewer = nullptr;
    std::vector<std::string> entries;
};

// The button right of an input line that opens its history.
class History : public View {
public:
    History(const Rect &bounds, InputLine *link, int historyId);
    void draw() override;
    void handleEvent(Event &ev) override;
    // Stores the line's text in the history list.
    virtual void recordHistory(const std::string &text);
    virtual HistoryWindow *initHistoryWindow(const Rect &r);
    // Opens the drop-down and puts the choice into the line.
    void open();

    InputLine *link;
    int historyId;
};

// Message boxes.
enum : uint16_t {
    mfWarning = 0x0000,
    mfError = 0x0001,
    mfInformation = 0x0002,
    mfConfirmation = 0x0003,
    mfYesButton = 0x0100,
    mfNoButton = 0x0200,
    mfOKButton = 0x0400,
    mfCancelButton = 0x0800,
    mfYesNoCancel = mfYesButton | mfNoButton | mfCancelButton,
    mfOKCancel = mfOKButton | mfCancelButton,
};

// The box is sized to its text (at most 60 columns of text; longer lines
// wrap, a word longer than that is cut into pieces) and centred on the
// desktop; the first button is the default. Answers the command.
int messageBox(const std::string &text, uint16_t options);
// The box's dialog without running it (for tests of the layout).
Dialog *makeMessageBox(const std::string &text, uint16_t options);

}  // namespace qel::tui
