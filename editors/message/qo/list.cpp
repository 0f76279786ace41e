/*
 * Connects a list view to a collection it knows only through ListItems: the view holds focus,
 * range, scrap and modified flag, while the collection stores, edits and labels the items. Enter
 * and double clicks are turned into cmListChange, and listEvent runs the list commands that are
 * enabled. With type-ahead on, handleEvent passes each key to the list first and to TypeAhead
 * afterwards. After an insertion or deletion the range is renewed before the focus is set, and the
 * cached line texts are dropped because they are kept by index.
 */
#include "qo/list.h"

#include "qo/ui.h"
#include "support/alloc.h"
#include "tui/keys.h"

namespace qel::qo {

using namespace qel::tui;

// ---- ListItems: every default stops the program.

#define QO_MISSING(name) support::fatal_("Missing ListItems::" name "()", __FILE__, __LINE__)

bool ListItems::addItem(Item, int) {
    QO_MISSING("addItem");
    return false;
}
Item ListItems::at(int) {
    QO_MISSING("at");
    return nullptr;
}
void ListItems::deleteItem(Item) { QO_MISSING("deleteItem"); }
int ListItems::getCount() {
    QO_MISSING("getCount");
    return 0;
}
int ListItems::indexOf(Item) {
    QO_MISSING("indexOf");
    return 0;
}
Item ListItems::newItem(Item) {
    QO_MISSING("newItem");
    return nullptr;
}
void ListItems::copyItem(Item, Item) { QO_MISSING("copyItem"); }
void ListItems::freeItem(Item) { QO_MISSING("freeItem"); }
void ListItems::freeItems() { QO_MISSING("freeItems"); }
bool ListItems::getInput(Item, int, int) {
    QO_MISSING("getInput");
    return false;
}
std::string ListItems::getText(Item, int) {
    QO_MISSING("getText");
    return {};
}
std::string ListItems::getTextLabel(Item, int) {
    QO_MISSING("getTextLabel");
    return {};
}

#undef QO_MISSING

// ---- TypeAhead

TypeAhead::TypeAhead(ListViewer &list) : list_(list) { list_.showCursor(); }

// pos_ is the index of the last matched character, so the prefix is pos_ + 1 characters long and
// -1 means none.
void TypeAhead::reset() {
    pos_ = -1;
    cache_.clear();
    cached_.clear();
}

// Fetches a line's text on first use and keeps it until reset(). The cache only grows here, so
// whoever changes the items must call reset(), or searches would run on old texts. The item must
// lie within the range.
const std::string &TypeAhead::line(int item) {
    if (static_cast<int>(cache_.size()) < list_.range) {
        cache_.resize(static_cast<size_t>(list_.range));
        cached_.resize(static_cast<size_t>(list_.range), false);
    }
    auto i = static_cast<size_t>(item);
    if (!cached_[i]) {
        cache_[i] = list_.getText(item, 255);
        cached_[i] = true;
    }
    return cache_[i];
}

namespace {
int AsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
bool StartsWithNoCase(const std::string &s, const std::string &prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(static_cast<unsigned char>(s[i])) != AsciiLower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}
}  // namespace

// The prefix itself is not stored: it is the first pos_ + 1 characters of the focused line. With
// "Berlin" focused and pos_ 1, typing r searches for "Ber" and leaves pos_ at 2; Backspace then
// searches for "Be" and leaves 1.
void TypeAhead::apply(Event &ev, int key, int before) {
    int focus = list_.focusedItem();
    // The list's own handling has moved the focus, so the prefix no longer belongs to this line.
    if (focus != before) pos_ = -1;
    auto placeCursor = [&] {
        // Items run down each column. With 10 rows, columns 20 wide, the 14th visible item (rel
        // 13) and pos_ 2, the cursor goes to x = 20 + 1 + 2 + 1 = 24, y = 3.
        int h = std::max(1, list_.size.y);
        int rel = list_.focusedItem() - list_.topItem;
        int colWidth = list_.size.x / std::max(1, list_.numCols);
        list_.setCursor((rel / h) * colWidth + 1 + pos_ + 1, rel % h);
    };
    // Also taken when the list has already used the key or turned it into a command.
    if (ev.what != evKeyDown || key >= 256 || key == 0 || (key < 32 && key != kb::Backspace)) {
        placeCursor();
        return;
    }
    bool letter = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z') || isUpperChar(key) || isLowerChar(key);
    std::string base = focus < list_.range ? line(focus) : std::string();
    int oldPos = pos_;
    std::string prefix;
    if (key == kb::Backspace) {
        if (pos_ < 0) {
            placeCursor();
            return;
        }
        prefix = base.substr(0, static_cast<size_t>(pos_));
        --pos_;
    } else {
        ++pos_;
        prefix = base.substr(0, std::min(base.size(), static_cast<size_t>(pos_))) + static_cast<char>(key);
        pos_ = static_cast<int>(prefix.size()) - 1;
    }
    int found = -1;
    if (prefix.empty()) {
        found = focus;
    } else {
        // Searches from the top, so the first of several matching lines wins and the focus may
        // move up.
        for (int i = 0; i < list_.range; ++i)
            if (StartsWithNoCase(line(i), prefix)) {
                found = i;
                break;
            }
    }
    if (found >= 0) {
        if (found != focus) list_.focusItem(found);
    } else {
        // No line matches: the typed character is dropped and the earlier prefix stays in force.
        pos_ = oldPos;
    }
    placeCursor();
    bool changed = pos_ != oldPos || list_.focusedItem() != focus;
    // A letter is used up even when nothing matched; a digit or sign without effect stays in the
    // event for others.
    if (changed || letter) ev.clear();
}

// ---- List

List::List(const Rect &bounds, int columns, ScrollBar *h, ScrollBar *v, uint16_t options)
    : ListViewer(bounds, columns, h, v), listOptions(options), extraLine(!(options & loNoExtraLine)) {
    if (options & loTypeAhead) typeAhead = std::make_unique<TypeAhead>(*this);
}

// The scrap belongs to the list, not to the collection, so it is freed here. The collection object
// itself is left alone.
List::~List() {
    if (scrap && items) items->freeItem(scrap);
}

int List::getCount() { return items ? items->getCount() : 0; }

// Also true for an empty list, where focus 0 equals count 0.
bool List::onExtraLine() const { return focused_ >= const_cast<List *>(this)->getCount(); }

// Three items give a range of 4 with the extra line; an empty list has range 0 and no extra line.
void List::updateRange() {
    int n = getCount();
    setRange(n + (extraLine && n > 0 ? 1 : 0));
}

void List::setItems(ListItems *newItems) {
    if (items && getCount() > 0) items->freeItems();
    items = newItems;
    focused_ = 0;
    topItem = 0;
    updateRange();
    resetTypeAhead();
    focusItem(0);
    drawView();
}

// Add is possible on an empty list and on the extra line; the commands that need an entry are not.
// Paste depends on the scrap alone.
void List::updateCommands() {
    if (!app()) return;
    bool any = getCount() > 0 && !onExtraLine();
    app()->enableCommand(cmListAdd);
    for (int c : {cmListChange, cmListCopy, cmListCut, cmListClear}) app()->setCommand(c, any);
    app()->setCommand(cmListPaste, scrap != nullptr);
}

std::string List::getText(int item, int maxLen) {
    if (!items || item < 0 || item >= getCount()) return {};
    return items->getText(items->at(item), maxLen);
}

std::string List::getTextLabel(int index, int width) {
    if (!items || index < 0 || index >= getCount()) return {};
    return items->getTextLabel(items->at(index), width);
}

void List::focusItem(int item) {
    ListViewer::focusItem(item);
    updateCommands();
}

void List::selectItem(int item) {
    if (item >= getCount()) return;
    ListViewer::selectItem(item);
}

void List::resetTypeAhead() {
    if (typeAhead) typeAhead->reset();
}

int List::focusRow() { return makeGlobal({0, 0}).y + focused_ - topItem; }

bool List::getInput(Item item, int row, int count) { return items && items->getInput(item, row, count); }

// The range is renewed first, since a new last item lies outside the old one. The item is looked
// up because a sorted collection may have put it elsewhere than asked.
void List::focusOn(Item item) {
    updateRange();
    focusItemNum(items->indexOf(item));
    setModified();
    resetTypeAhead();
    drawView();
}

// Takes over the item in both cases: after false it has been freed and must not be used.
bool List::insertItem(Item item, int index) {
    if (!items->addItem(item, index)) {
        items->freeItem(item);
        return false;
    }
    focusOn(item);
    return true;
}

void List::add() {
    if (!items) return;
    resetTypeAhead();
    // On the extra line the focus equals the count, so the new item is appended.
    int index = std::min(focused_, getCount());
    int counter = 0;
    for (;;) {
        Item item = items->newItem(nullptr);
        if (!getInput(item, focusRow(), ++counter)) {
            items->freeItem(item);
            return;
        }
        if (!insertItem(item, index)) return;
        if (!(listOptions & loRepeatAdd)) return;
        // The next item goes right behind this one, wherever the collection placed it.
        index = items->indexOf(item) + 1;
    }
}

// Edits a copy, so cancelling leaves the entry as it was.
void List::change() {
    if (!items || getCount() == 0 || onExtraLine()) return;
    Item old = items->at(focused_);
    Item edited = items->newItem(old);
    if (!getInput(edited, focusRow(), 0)) {
        items->freeItem(edited);
        return;
    }
    // The old item goes first (a sorted collection would refuse the edited
    // copy next to it), but a copy of it is kept: when the edited item is
    // refused, the old one is put back instead of being lost.
    int oldIndex = focused_;
    // Must be made before deleteItem, which frees the old item.
    Item backup = items->newItem(old);
    items->deleteItem(old);
    if (items->addItem(edited, 0)) {
        items->freeItem(backup);
        focusOn(edited);
        return;
    }
    items->freeItem(edited);
    if (items->addItem(backup, oldIndex)) {
        updateRange();
        focusItemNum(items->indexOf(backup));
    } else {
        items->freeItem(backup);
        updateRange();
        setModified();
    }
}

// The scrap is created once and overwritten by later copies.
void List::copy() {
    if (!items || getCount() == 0 || onExtraLine()) return;
    if (!scrap) scrap = items->newItem(nullptr);
    items->copyItem(scrap, items->at(focused_));
}

bool List::deleteEntry(bool toScrap) {
    if (!items || getCount() == 0 || onExtraLine()) return false;
    // The literal is in two pieces because D is a hex digit: in one piece the escape would be read
    // as \x03D.
    if (!toScrap && !confirmBox("\x03"
                                "Do you want to delete this entry?"))
        return false;
    resetTypeAhead();
    // The copy must come before the deletion frees the entry.
    if (toScrap) copy();
    items->deleteItem(items->at(focused_));
    updateRange();
    int n = getCount();
    // Deleting the last of three entries leaves focus 2 and count 2, which is the extra line; the
    // focus steps back to entry 1.
    if (extraLine && n > 0 && focused_ >= n) {
        focusItem(n - 1);
        setModified();
        return true;
    }
    drawView();
    focusItemNum(focused_);
    updateCommands();
    setModified();
    return true;
}

// Inserts a duplicate, so the scrap can be pasted again.
void List::paste() {
    if (!items || !scrap) return;
    insertItem(items->newItem(scrap), focused_);
}

void List::handleEvent(Event &ev) {
    // A nested call, made while an event is still being handled, goes straight to listEvent.
    if (typeAhead && !inTypeAhead_) {
        inTypeAhead_ = true;
        struct Guard {
            bool &b;
            ~Guard() { b = false; }
        } guard{inTypeAhead_};
        // Focus and key are noted beforehand, because listEvent may change both the focus and the
        // event.
        int before = focused_;
        int key = ev.what == evKeyDown ? ev.key : 0;
        bool isKey = ev.what == evKeyDown && focused();
        listEvent(ev);
        if (isKey) {
            typeAhead->apply(ev, key, before);
            if (ev.what == evNothing) flushKeys();
        }
        return;
    }
    listEvent(ev);
}

void List::listEvent(Event &ev) {
    bool wasSomething = ev.what != evNothing;
    if (ev.what == evMouseDown && ev.mouse.doubleClick) {
        Point p = makeLocal(ev.mouse.where);
        int colWidth = std::max(1, size.x / numCols);
        // With two columns 20 wide, 10 rows and topItem 5, a click at (25, 3) gives 5 + 1 * 10 + 3
        // = 18.
        int item = topItem + (p.x / colWidth) * size.y + p.y;
        if (item < range) {
            if (!selected()) select();
            focusItemNum(item);
            selectItem(focused_);
            clearEvent(ev);
        }
    }
    if (ev.what != evNothing) ListViewer::handleEvent(ev);
    // Rewritten in place, so the command branch below carries it out in this same call.
    if (ev.what == evKeyDown && ev.key == kb::Enter && focused()) {
        ev.what = evCommand;
        ev.command = cmListChange;
        ev.info = nullptr;
    }
    if (ev.what == evBroadcast && ev.command == cmListItemSelected && ev.info == this) {
        app()->putEvent(Event::Command(cmListChange));
        clearEvent(ev);
    }
    // The range test relies on the six command numbers being consecutive.
    if (ev.what == evCommand && ev.command >= cmListChange && ev.command <= cmListPaste &&
        app()->commandEnabled(ev.command)) {
        int c = ev.command;
        clearEvent(ev);
        switch (c) {
            case cmListChange: change(); break;
            case cmListAdd: add(); break;
            case cmListCopy: copy(); break;
            case cmListCut: deleteEntry(!(listOptions & loCutDeletes)); break;
            case cmListClear: deleteEntry(false); break;
            case cmListPaste: paste(); break;
        }
        // Copy fills the scrap without moving the focus, so Paste has to be enabled here.
        updateCommands();
    }
    // Keys that piled up while a held key repeated are dropped (only
    // repeats of the same key; see tui::Backend::flushPendingKeys).
    if (wasSomething && ev.what == evNothing && !typeAhead) flushKeys();
}

}  // namespace qel::qo
