/*
 * Binds caller-owned variables to dialog controls and runs the dialog that edits them. A Form owns
 * its fields; each value field moves data from variable to control in show(), from control to a
 * work copy in fetch(), and on to the variable in store(). A snapshot taken when the dialog starts
 * lets Cancel put the variables back and serves as the measure for changes. Controls exist only
 * after Form::attach has inserted the fields, so loading and fetching must come after it.
 * FormDialog drives the sequence: snapshot, load, modal loop, then store or restore.
 */
#include "qo/form.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qo/ui.h"
#include "support/alloc.h"
#include "tui/keys.h"

namespace qel::qo {

using namespace qel::tui;

// ---- Controls

InputField::InputField(int column, int row, int width, int maxLen, uint16_t opts)
    : InputLine(Rect(column, row, column + width + 3, row + 1), maxLen), fieldOptions(opts) {
    // Without ofSelectable the control is not a candidate for the first focus that FormDialog
    // picks.
    if (opts & ifDisplayOnly) options &= static_cast<uint16_t>(~ofSelectable);
}

// Changes the character in place and refuses none.
bool InputField::acceptChar(int &ch) {
    if (fieldOptions & ifUpperCase) ch = toUpperChar(ch);
    return true;
}

void InputField::focusChanged(bool focused) {
    InputLine::focusChanged(focused);
    drawView();
}

// Display-only text skips the line editor's drawing: a blank first column, then at most size.x - 2
// characters. The max keeps a very narrow view from turning into a huge length.
void InputField::draw() {
    if (!(fieldOptions & ifDisplayOnly)) {
        InputLine::draw();
        return;
    }
    uint8_t a = color(Role::DisplayOnly);
    writeChar(0, 0, ' ', a, size.x);
    writeStr(1, 0, data.substr(0, static_cast<size_t>(std::max(0, size.x - 2))), a);
}

FieldLabel::FieldLabel(int column, int row, const std::string &text, View *link)
    : Label(Rect(column, row, column + CStrLen(text) + 1, row + 1), text, link) {}

InfoText::InfoText(int column, int row, const std::string &text, uint16_t opt)
    : StaticText(Rect(column, row, column + static_cast<int>(text.size()), row + 1), text), option(opt) {}

void FieldScrollBar::handleEvent(Event &ev) {
    ScrollBar::handleEvent(ev);
    flushKeys();
}

MemoEditor::MemoEditor(const Rect &bounds, ScrollBar *v, int bufSize, bool ro)
    : Memo(bounds, nullptr, v, bufSize), readOnly(ro) {
    setWrap(true);
}

// Keeps a CR only when an LF follows directly: "a\rb\r\n" becomes "ab\r\n". A CR at the very end
// is dropped.
std::string MemoEditor::DropLoneCRs(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || (i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

void MemoEditor::getData(void *record) {
    // The base class copies from buffer, so the stripped text stands in for the call only and the
    // text being edited is put back afterwards.
    std::string kept = buffer;
    buffer = DropLoneCRs(buffer);
    Memo::getData(record);  // zeroes the block past the text
    buffer = kept;
}

void MemoEditor::handleEvent(Event &ev) {
    if (readOnly && ev.what == evKeyDown) {
        int k = ev.key;
        // Scrolling keys still work in a read-only memo.
        if (k == kb::Up || k == kb::Down || k == kb::PgUp || k == kb::PgDn) {
            Memo::handleEvent(ev);
            return;
        }
        // Left uncleared so that the dialog can still act on them; other keys are swallowed while
        // the memo has the focus.
        if (k == kb::Tab || k == kb::ShiftTab || k == kb::Esc || kb::AltLetter(k)) return;
        if (focused()) clearEvent(ev);
        return;
    }
    Memo::handleEvent(ev);
}

// ---- FormField

FormField::FormField(int c, int r, int w, const char *l, uint16_t opts)
    : column(c), row(r), width(w), label(l ? l : ""), hasLabel(l && *l), options(opts) {}

// Does nothing before insertInto has created the control.
void FormField::redraw() {
    if (control) control->drawView();
}

// The same three extra columns as InputField uses.
Rect FormField::bounds() const { return Rect(column, row, column + width + 3, row + 1); }

// Needs control to be set already, since the label links to it. With column 20 and a length of 5,
// a label above spans columns 19 to 25 and one beside it 13 to 20, right ends excluded.
void FormField::insertLabel(Group *dialog, bool above) {
    if (!hasLabel) return;
    int len = CStrLen(label);
    Rect r = above ? Rect(column - 1, row - 1, column + len, row) : Rect(column - len - 2, row, column, row + 1);
    dialog->insert(new FieldLabel(r, label, control));
}

LabelField::LabelField(int column, int row, const char *text, uint16_t opts)
    : FormField(column, row, text ? static_cast<int>(std::strlen(text)) : 0, text, opts) {}

// The text itself is the control, so no separate label is inserted.
void LabelField::insertInto(Group *dialog) {
    auto *t = new InfoText(column, row, label, 0);
    control = t;
    dialog->insert(t);
}

// ---- ValueField

ValueField::ValueField(int c, int r, int w, const char *l, uint16_t opts, void *variable, size_t n)
    : FormField(c, r, w, l, opts), var_(static_cast<unsigned char *>(variable)), n_(n) {
    // Two copies of the n bytes: snap_ for undoing, work_ for what the control holds. Display-only
    // fields get neither, which is why the methods below test displayOnly() before touching them.
    if (!displayOnly()) {
        snap_.assign(n, 0);
        work_.assign(n, 0);
    }
}

// Compares the variable with the last fetched input, so call fetch() first for a current answer.
int ValueField::differs() {
    if (displayOnly()) return 0;
    return std::memcmp(var_, work_.data(), n_) != 0;
}

// Compares the variable with the snapshot. Input that was fetched but not stored does not count.
bool ValueField::changed() {
    if (displayOnly()) return false;
    return std::memcmp(var_, snap_.data(), n_) != 0;
}

void ValueField::snapshot() {
    if (displayOnly()) return;
    std::memcpy(snap_.data(), var_, n_);
    // With both copies equal to the variable, differs() and changed() start out false.
    std::memcpy(work_.data(), var_, n_);
}

// Only the variable goes back; the control shows the old value after the next show().
void ValueField::restore() {
    if (displayOnly()) return;
    std::memcpy(var_, snap_.data(), n_);
}

void ValueField::store() {
    if (displayOnly()) return;
    fetch();
    std::memcpy(var_, work_.data(), n_);
}

// ---- Text fields

TextField::TextField(int c, int r, int w, int max, const char *l, uint16_t opts, void *variable, size_t n)
    : ValueField(c, r, w, l, opts, variable, n), maxLen(max) {}

void TextField::insertInto(Group *dialog) {
    uint16_t o = 0;
    if (options & foUpperCase) o |= InputField::ifUpperCase;
    if (displayOnly()) o |= InputField::ifDisplayOnly;
    auto *f = new InputField(column, row, width, maxLen, o);
    // Set before the extras and the label go in, because insertLabel links to it.
    control = f;
    dialog->insert(f);
    insertExtras(dialog);
    // An input line has its label beside it unless foFlipLabel is set; choice and memo fields use
    // the flag the other way round.
    insertLabel(dialog, options & foFlipLabel);
}

HistoryTextField::HistoryTextField(int c, int r, int w, int max, const char *l, uint16_t opts, void *variable, size_t n,
                                   int id)
    : TextField(c, r, w, max, l, opts, variable, n), historyId(id) {}

void HistoryTextField::insertExtras(Group *dialog) {
    // An id of 0 means no history button. Otherwise it takes the two columns directly right of the
    // input line.
    if (!historyId) return;
    int x = column + width + 3;
    dialog->insert(new History(Rect(x, row, x + 2, row + 1), line(), historyId));
}

// The variable must have room for max characters and a closing zero, max + 1 bytes in all.
StringField::StringField(int c, int r, int w, int max, char *variable, const char *l, uint16_t opts, int id)
    : HistoryTextField(c, r, w, max, l, opts, variable, static_cast<size_t>(max) + 1, id) {}

// Strips spaces and tabs at both ends only; text of nothing else becomes empty.
std::string StringField::Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

void StringField::show() {
    auto *v = reinterpret_cast<const char *>(var_);
    // Reading stops at maxLen even if the variable has no closing zero.
    line()->setText(std::string(v, strnlen(v, static_cast<size_t>(maxLen))));
    line()->selectAll(true);
}

void StringField::fetch() {
    if (displayOnly()) return;
    std::string t = line()->text();
    if (!(options & foAsTyped)) t = Trim(t);
    // The zeros clear the tail of a longer earlier text and close the string. They matter for
    // comparing too, since memcmp covers all n_ bytes.
    std::fill(work_.begin(), work_.end(), 0);
    std::memcpy(work_.data(), t.data(), std::min(t.size(), n_ - 1));
}

// At least 6 characters are allowed, enough for "-32768", even in a narrower field.
NumberField::NumberField(int c, int r, int w, int16_t *variable, const char *l, uint16_t opts)
    : TextField(c, r, w, std::max(w, 6), l, opts, variable, 2) {}

void NumberField::show() {
    int16_t v;
    std::memcpy(&v, var_, 2);
    // Right-aligned to the field width: 42 in a width of 5 shows as three blanks and 42. The
    // blanks are trimmed again in fetch().
    line()->setText(Format("%*d", width, static_cast<int>(v)));
    line()->selectAll(true);
}

void NumberField::fetch() {
    if (displayOnly()) return;
    long v = std::strtol(StringField::Trim(line()->text()).c_str(), nullptr, 10);
    // Out-of-range input goes to the nearest limit, so 40000 becomes 32767. Text without a leading
    // number gives 0.
    auto s = static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
    std::memcpy(work_.data(), &s, 2);
}

// The variable holds a 4-byte day count; the line holds up to 8 characters of date text.
DateField::DateField(int c, int r, int32_t *variable, const char *l, uint16_t opts)
    : TextField(c, r, 8, 8, l, opts, variable, 4) {}

void DateField::show() {
    int32_t v;
    std::memcpy(&v, var_, 4);
    line()->setText(DateText(support::Date::FromDays(v)));
    line()->selectAll(true);
}

void DateField::fetch() {
    if (displayOnly()) return;
    int32_t v = ParseDateMask(line()->text()).Days();
    std::memcpy(work_.data(), &v, 4);
}

// ---- Choice fields

namespace {
int ChoiceWidth(const std::vector<std::string> &items) {
    int w = 0;
    for (const auto &s : items) w = std::max({w, static_cast<int>(s.size()) + 3, CStrLen(s) + 5});
    return w;
}
}  // namespace

// The width is taken from the list before it is moved, as the base class is initialised first.
// Only empty items at the end are dropped, so the remaining ones keep their positions.
ListChoiceField::ListChoiceField(int c, int r, uint16_t *variable, std::vector<std::string> list, const char *l,
                                 uint16_t opts)
    : ValueField(c, r, ChoiceWidth(list), l, opts, variable, 2), items(std::move(list)) {
    while (!items.empty() && items.back().empty()) items.pop_back();
}

// An empty list still takes one row.
Rect ListChoiceField::bounds() const {
    return Rect(column, row, column + ChoiceWidth(items), row + std::max(1, static_cast<int>(items.size())));
}

void ListChoiceField::insertInto(Group *dialog) {
    Cluster *c = makeCluster(bounds());
    if (displayOnly()) c->options &= static_cast<uint16_t>(~ofSelectable);
    control = c;
    dialog->insert(c);
    insertLabel(dialog, !(options & foFlipLabel));
}

void ListChoiceField::show() {
    auto *c = static_cast<Cluster *>(control);
    uint16_t v;
    std::memcpy(&v, var_, 2);
    c->setData(&v);
    // Radio buttons keep a separate selection, which must name an existing item: a value of 9 with
    // 3 items selects item 2, and an empty list gives 0.
    if (dynamic_cast<RadioButtons *>(c))
        c->sel = std::clamp(static_cast<int>(v), 0, std::max(0, static_cast<int>(items.size()) - 1));
}

void ListChoiceField::fetch() {
    if (displayOnly()) return;
    uint16_t v = static_cast<Cluster *>(control)->value;
    std::memcpy(work_.data(), &v, 2);
}

// ---- Memo field

MemoField::MemoField(int c, int r, int w, int rws, char *variable, int size, const char *l, uint16_t opts)
    : ValueField(c, r, w, l, opts, variable, static_cast<size_t>(size) + 1), rows(rws), bufSize(size) {}

Rect MemoField::bounds() const { return Rect(column, row, column + width + 1, row + rows); }

void MemoField::insertInto(Group *dialog) {
    // A memo of one or two rows gets a bar reaching one row above and below it: 2 rows at row 5
    // give a bar from row 4 to row 7.
    Rect sb = rows < 3 ? Rect(column + width, row - 1, column + width + 1, row + rows + 1)
                       : Rect(column + width, row, column + width + 1, row + rows);
    auto *bar = new FieldScrollBar(sb);
    // Here foAsTyped makes the editor read only, while in StringField the same flag turns off
    // trimming.
    auto *m = new MemoEditor(Rect(column, row, column + width, row + rows), bar, bufSize, options & foAsTyped);
    control = m;
    dialog->insert(m);
    dialog->insert(bar);
    insertLabel(dialog, !(options & foFlipLabel));
}

void MemoField::show() {
    auto *v = reinterpret_cast<const char *>(var_);
    size_t len = strnlen(v, static_cast<size_t>(bufSize));
    std::vector<unsigned char> block(static_cast<size_t>(bufSize) + 2, 0);
    // The memo's data block is a 2-byte length, low byte first, then the text: a length of 300 is
    // stored as 2C 01.
    block[0] = static_cast<unsigned char>(len & 0xFF);
    block[1] = static_cast<unsigned char>(len >> 8);
    std::memcpy(block.data() + 2, v, len);
    memo()->setData(block.data());
}

void MemoField::fetch() {
    if (displayOnly()) return;
    std::vector<unsigned char> block(static_cast<size_t>(bufSize) + 2, 0);
    memo()->getData(block.data());
    // The length is limited to bufSize, so the copy fits work_ and leaves its last byte zero.
    size_t len = std::min(static_cast<size_t>(block[0] | (block[1] << 8)), static_cast<size_t>(bufSize));
    std::fill(work_.begin(), work_.end(), 0);
    std::memcpy(work_.data(), block.data() + 2, len);
}

// ---- Combo field

namespace {

// The drop-down's list. Enter or a double click ends the modal state with cmOK, and other keys
// also feed the type-ahead search. A null item list shows as empty.
class ComboViewer : public ListViewer {
public:
    ComboViewer(const Rect &r, ScrollBar *h, ScrollBar *v, ListItems *items)
        : ListViewer(r, 1, h, v), items_(items), typeAhead_(*this) {
        setRange(items_ ? items_->getCount() : 0);
    }
    std::string getText(int item, int maxLen) override {
        if (!items_ || item < 0 || item >= items_->getCount()) return {};
        return items_->getTextLabel(items_->at(item), maxLen);
    }
    void handleEvent(Event &ev) override {
        if (ev.what == evKeyDown && ev.key == kb::Enter) {
            endModal(cmOK);
            clearEvent(ev);
            return;
        }
        if (ev.what == evMouseDown && ev.mouse.doubleClick) {
            // The list handles the click first, so its own selection is up to date before the
            // window closes.
            ListViewer::handleEvent(ev);
            endModal(cmOK);
            return;
        }
        // Taken before the list handles the event, which may move the focused item; the type-ahead
        // gets the earlier position and the original key.
        int before = focused_;
        int key = ev.what == evKeyDown ? ev.key : 0;
        bool isKey = ev.what == evKeyDown && focused();
        ListViewer::handleEvent(ev);
        if (isKey) typeAhead_.apply(ev, key, before);
    }

private:
    ListItems *items_;
    TypeAhead typeAhead_;
};

// The combo's button: no history of its own, and the focus leaving its
// line does not record anything (nor close the drop-down).
class ComboButton : public History {
public:
    ComboButton(const Rect &r, InputLine *link, ListItems *items) : History(r, link, 0), items_(items) {}
    void recordHistory(const std::string &) override {}
    HistoryWindow *initHistoryWindow(const Rect &r) override {
        auto *w = new ComboWindow(r, items_);
        // Climbs to the enclosing dialog so that the drop-down shares its help context, or uses 0
        // if there is none.
        Group *g = owner;
        while (g && !dynamic_cast<Dialog *>(g)) g = g->owner;
        w->helpCtx = g ? g->helpCtx : 0;
        w->build();
        return w;
    }

private:
    ListItems *items_;
};

}  // namespace

ComboWindow::ComboWindow(const Rect &bounds, ListItems *it) : HistoryWindow(bounds), items(it) {}

ListViewer *ComboWindow::initViewer(const Rect &r, ScrollBar *h, ScrollBar *v) {
    return new ComboViewer(r, h, v, items);
}

// The focused item's text, at most 255 characters, or empty when there is no viewer.
std::string ComboWindow::getSelection() { return viewer ? viewer->getText(viewer->focusedItem(), 255) : ""; }

// History id 0 is passed because insertExtras puts in a ComboButton instead of a history button.
ComboField::ComboField(int c, int r, int w, int max, char *variable, ListItems *it, const char *l, uint16_t opts)
    : StringField(c, r, w, max, variable, l, opts, 0), items(it) {}

void ComboField::insertExtras(Group *dialog) {
    int x = column + width + 3;
    dialog->insert(new ComboButton(Rect(x, row, x + 2, row + 1), line(), items));
}

// ---- Form

void Form::load() {
    for (auto &f : fields) {
        f->show();
        f->redraw();
    }
}

// Every field is fetched, with no early exit, so all work copies are current afterwards. The
// modified flag is only raised here; snapshot() clears it.
bool Form::checkModified() {
    bool any = false;
    for (auto &f : fields) {
        f->fetch();
        if (f->changed()) any = true;
    }
    if (any) modified = true;
    return any;
}

void Form::snapshot() {
    modified = false;
    for (auto &f : fields) f->snapshot();
}

// Takes ownership of the field at once. Fields added after attach() have no control until they are
// inserted.
void Form::add(FormField *field) {
    std::unique_ptr<FormField> owned(field);
    if (count() >= kMaxFields) {
        // Freed whether the report returns or not.
        support::Abort("Form: more than %d fields", kMaxFields);
        return;
    }
    field->form = this;
    fields.push_back(std::move(owned));
}

void Form::attach(FormDialog *d) {
    dialog = d;
    // The fields go in by order of add(), and load() must follow because show() writes to the
    // controls made here.
    for (auto &f : fields) f->insertInto(d);
    load();
}

void Form::restoreAll() {
    for (auto &f : fields) f->restore();
    load();
}

// Loading again shows what was really stored, such as trimmed text or a number cut to its limit.
void Form::storeAll() {
    for (auto &f : fields) f->store();
    load();
}

// Sends nothing unless flag is set and a dialog is attached.
void Form::notify(int command, void *info, bool flag) {
    if (flag && dialog) dialog->formNotice(command, info);
}

void Form::message(int command, void *info) {
    if (dialog) tui::message(dialog, evCommand, command, info);
}

// ---- FormDialog

FormDialog::FormDialog(const std::string &title, Form *f, uint16_t opts)
    : Dialog(Rect(0, 0, 0, 0), title), form(f), dialogOptions(opts) {
    options |= ofCentered;
    // The dialog starts with an empty rectangle, as its size is known only once the fields have
    // inserted their views.
    form->attach(this);
    // The minimum of 23 leaves room for the two buttons. Fields reaching column 40 and row 10 give
    // a dialog 43 wide and 14 high, with the buttons at row 11; the height stays below that of the
    // desktop.
    int right = 23, bottom = 0;
    for (View *v : children) {
        right = std::max(right, v->bounds().b.x);
        bottom = std::max(bottom, v->bounds().b.y);
    }
    int deskH = app() && app()->desktop ? app()->desktop->size.y : 25;
    int w = right + 3;
    int h = std::min(bottom + 4, deskH - 1);
    changeBounds(Rect(0, 0, w, h));
    insert(new FieldButton(2, h - 3, "O~K~", cmOK, Button::bfDefault));
    insert(new FieldButton(13, h - 3, "Cancel", cmCancel, Button::bfNormal));
    // Drops any current view left from the insertions, then takes the first selectable child.
    current = nullptr;
    for (View *v : children)
        if (v->selectable()) {
            setCurrent(v);
            break;
        }
}

// The dialog deletes the form, and the fields with it, unless fdKeepForm leaves it to the caller.
FormDialog::~FormDialog() {
    if (!(dialogOptions & fdKeepForm)) delete form;
}

int FormDialog::execute() {
    // The snapshot comes first: it fixes the values Cancel returns to and clears the modified
    // flag.
    form->snapshot();
    form->load();
    int c = app()->execView(this);
    // Restoring before checkModified() makes the variables equal the snapshot, so cancelled input
    // is not counted as a change.
    if (c == cmCancel) form->restoreAll();
    form->checkModified();
    wasModified_ = form->isModified();
    return c;
}

void FormDialog::endModal(int command) {
    if (command != cmCancel) {
        // Values are stored before they are checked, so after a refusal the variables already hold
        // the new input. The dialog then stays open with the bad field selected, and a later
        // Cancel still restores the snapshot.
        form->storeAll();
        if (FormField *bad = firstInvalidField()) {
            if (bad->control) bad->control->select();
            return;
        }
        if (!canEnd(command)) return;
    }
    Dialog::endModal(command);
}

}  // namespace qel::qo
