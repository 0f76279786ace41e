// The form engine: a dialog described as a list of fields, each bound to
// one variable of the caller and knowing its place, its label and how to
// show, read, compare, restore and store its value. FormDialog builds the
// controls, sizes itself around them, adds OK and Cancel and tells the
// caller whether anything changed. Also the small controls the forms and
// the other dialogs use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qo/list.h"
#include "tui/widgets.h"

namespace qel::qo {

class Form;
class FormDialog;

// Field options.
enum : uint16_t {
    foDisplayOnly = 0x0001,  // not selectable, no value buffers
    foFlipLabel = 0x0002,    // the label goes to its other place
    foAsTyped = 0x0100,      // text keeps its blanks; a memo is read-only
    foUpperCase = 0x0200,    // letters become capitals as they are typed
};

// ---- Controls

// An input line at (column, row) to (column + width + 3, row + 1).
class InputField : public tui::InputLine {
public:
    enum : uint16_t { ifUpperCase = 0x0001, ifDisplayOnly = 0x0002 };
    InputField(int column, int row, int width, int maxLen, uint16_t options);
    void draw() override;
    void focusChanged(bool focused) override;
    uint16_t fieldOptions;

protected:
    bool acceptChar(int &ch) override;
};

class FieldLabel : public tui::Label {
public:
    // As wide as the text plus one column.
    FieldLabel(int column, int row, const std::string &text, tui::View *link);
    FieldLabel(const tui::Rect &bounds, const std::string &text, tui::View *link) : Label(bounds, text, link) {}
};

class InfoText : public tui::StaticText {
public:
    // As wide as the text; option bit 0 picks the second colour.
    InfoText(int column, int row, const std::string &text, uint16_t option);
    uint16_t option;

protected:
    tui::Role textRole() const override { return (option & 1) ? tui::Role::InfoTextAlt : tui::Role::InfoText; }
};

// Drops the key repeats that piled up while it handled an event.
class FieldScrollBar : public tui::ScrollBar {
public:
    using ScrollBar::ScrollBar;
    void handleEvent(tui::Event &ev) override;
};

// A memo whose data drops carriage returns that no line feed follows; it
// wraps long lines for display. A read-only one swallows typing and moves only with Up, Down, Page Up and
// Page Down (Tab, Shift-Tab, Esc and Alt keys still reach the dialog).
class MemoEditor : public tui::Memo {
public:
    MemoEditor(const tui::Rect &bounds, tui::ScrollBar *v, int bufSize, bool readOnly);
    void handleEvent(tui::Event &ev) override;
    void getData(void *record) override;
    // Removes every CR not followed by LF.
    static std::string DropLoneCRs(const std::string &text);
    bool readOnly;
};

// ---- Fields

class FormField {
public:
    FormField(int column, int row, int width, const char *label, uint16_t options);
    virtual ~FormField() = default;

    virtual int differs() { return 0; }
    virtual bool changed() { return false; }
    virtual void show() {}
    virtual void redraw();
    virtual void fetch() {}
    virtual void snapshot() {}
    virtual void restore() {}
    virtual void insertInto(tui::Group *dialog) = 0;
    virtual void store() {}
    // The control's rectangle in the dialog.
    virtual tui::Rect bounds() const;

    bool displayOnly() const { return options & foDisplayOnly; }

    int column, row, width;
    std::string label;
    bool hasLabel;
    Form *form = nullptr;
    uint16_t options;
    tui::View *control = nullptr;

protected:
    // The label at the left of the control or above it.
    void insertLabel(tui::Group *dialog, bool above);
};

class LabelField : public FormField {
public:
    LabelField(int column, int row, const char *text, uint16_t options = 0);
    void insertInto(tui::Group *dialog) override;
};

// A value of N bytes with a snapshot and a working copy.
class ValueField : public FormField {
public:
    ValueField(int column, int row, int width, const char *label, uint16_t options, void *variable, size_t n);
    int differs() override;
    bool changed() override;
    void snapshot() override;
    void restore() override;
    void store() override;

protected:
    unsigned char *var_;
    size_t n_;
    std::vector<unsigned char> snap_, work_;
};

// A text value in an input line of width W holding at most L characters.
class TextField : public ValueField {
public:
    TextField(int column, int row, int width, int maxLen, const char *label, uint16_t options, void *variable,
              size_t n);
    void insertInto(tui::Group *dialog) override;
    InputField *line() const { return static_cast<InputField *>(control); }
    int maxLen;

protected:
    virtual void insertExtras(tui::Group *dialog) {}
};

// With a history number, a history button two columns wide right of the
// input line.
class HistoryTextField : public TextField {
public:
    HistoryTextField(int column, int row, int width, int maxLen, const char *label, uint16_t options, void *variable,
                     size_t n, int historyId);
    int historyId;

protected:
    void insertExtras(tui::Group *dialog) override;
};

// A NUL-terminated text of up to L characters (the variable holds L + 1
// bytes). Fetch trims blanks and tabs unless foAsTyped.
class StringField : public HistoryTextField {
public:
    StringField(int column, int row, int width, int maxLen, char *variable, const char *label, uint16_t options = 0,
                int historyId = 0);
    void show() override;
    void fetch() override;
    static std::string Trim(const std::string &s);
};

class NumberField : public TextField {
public:
    // Typed length: the width, at least 6 ("-32768").
    NumberField(int column, int row, int width, int16_t *variable, const char *label, uint16_t options = 0);
    void show() override;
    void fetch() override;
};

class DateField : public TextField {
public:
    // The variable is the date's day number (0: no date).
    DateField(int column, int row, int32_t *variable, const char *label, uint16_t options = 0);
    void show() override;
    void fetch() override;
};

// Radio buttons or check boxes over a list of texts.
class ListChoiceField : public ValueField {
public:
    ListChoiceField(int column, int row, uint16_t *variable, std::vector<std::string> items, const char *label,
                    uint16_t options = 0);
    void show() override;
    void fetch() override;
    void insertInto(tui::Group *dialog) override;
    tui::Rect bounds() const override;
    std::vector<std::string> items;

protected:
    virtual tui::Cluster *makeCluster(const tui::Rect &r) = 0;
};

class RadioField : public ListChoiceField {
public:
    using ListChoiceField::ListChoiceField;

protected:
    tui::Cluster *makeCluster(const tui::Rect &r) override { return new tui::RadioButtons(r, items); }
};

class CheckField : public ListChoiceField {
public:
    using ListChoiceField::ListChoiceField;

protected:
    tui::Cluster *makeCluster(const tui::Rect &r) override { return new tui::CheckBoxes(r, items); }
};

// A NUL-terminated text of at most bufSize bytes in a memo of `rows`
// rows with a scroll bar right of it.
class MemoField : public ValueField {
public:
    MemoField(int column, int row, int width, int rows, char *variable, int bufSize, const char *label,
              uint16_t options = 0);
    void show() override;
    void fetch() override;
    void insertInto(tui::Group *dialog) override;
    tui::Rect bounds() const override;
    MemoEditor *memo() const { return static_cast<MemoEditor *>(control); }
    int rows, bufSize;
};

// A string field whose button drops down the labels of a collection.
class ComboField : public StringField {
public:
    ComboField(int column, int row, int width, int maxLen, char *variable, ListItems *items, const char *label,
               uint16_t options = 0);
    ListItems *items;

protected:
    void insertExtras(tui::Group *dialog) override;
};

// The drop-down of a combo field: a history window over a ListItems.
class ComboWindow : public tui::HistoryWindow {
public:
    ComboWindow(const tui::Rect &bounds, ListItems *items);
    tui::ListViewer *initViewer(const tui::Rect &r, tui::ScrollBar *h, tui::ScrollBar *v) override;
    std::string getSelection() override;
    ListItems *items;
};

// ---- Form and dialog

class Form {
public:
    static constexpr int kMaxFields = 100;
    virtual ~Form() = default;
    virtual void load();
    // Re-reads every control and compares with its variable; true when any
    // field changed (all fields count, not only the last).
    virtual bool checkModified();
    virtual void snapshot();
    // Takes ownership. A field past the 100th is refused with a fatal
    // report (and freed should the report return).
    virtual void add(FormField *field);
    virtual void attach(FormDialog *dialog);
    virtual bool isModified() const { return modified; }
    virtual void restoreAll();
    virtual void storeAll();
    virtual void notify(int command, void *info, bool flag);
    virtual void message(int command, void *info);

    int count() const { return static_cast<int>(fields.size()); }
    std::vector<std::unique_ptr<FormField>> fields;
    FormDialog *dialog = nullptr;
    bool modified = false;
};

class FormDialog : public tui::Dialog {
public:
    enum : uint16_t { fdKeepForm = 0x0001 };
    FormDialog(const std::string &title, Form *form, uint16_t options = 0);
    ~FormDialog() override;

    void endModal(int command) override;
    virtual int execute();
    virtual bool wasModified() const { return wasModified_; }
    virtual void formNotice(int command, void *info) {}
    virtual FormField *firstInvalidField() { return nullptr; }
    virtual bool canEnd(int command) { return true; }

    Form *form;
    uint16_t dialogOptions;

private:
    bool wasModified_ = false;
};

}  // namespace qel::qo
