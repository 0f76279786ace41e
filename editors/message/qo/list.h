// The one list view of the editor, List, over any collection through the
// ListItems interface: add, change, copy, cut, clear and paste with a
// one-item scrap, the focus kept on the right entry after each change, a
// modified flag, and search by typing (TypeAhead).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tui/widgets.h"

namespace qel::qo {

// The list commands, shared by the lists, the Edit menu and the status
// line.
enum : int {
    cmListChange = 150,
    cmListAdd = 151,
    cmListCopy = 152,
    cmListCut = 153,
    cmListClear = 154,
    cmListPaste = 155,
};

// An item of a collection, as the list sees it.
using Item = void *;

// What a collection offers a list. An operation a collection does not
// implement stops the program with "Missing ListItems::<name>()".
class ListItems {
public:
    virtual ~ListItems() = default;
    // Inserts before index (sorted collections ignore it); false when
    // refused (the collection has said why). On refusal the item is still
    // the caller's.
    virtual bool addItem(Item item, int index);
    virtual Item at(int index);
    // Removes and frees.
    virtual void deleteItem(Item item);
    virtual int getCount();
    // By identity.
    virtual int indexOf(Item item);
    // A copy of source, or an empty item for null.
    virtual Item newItem(Item source);
    virtual void copyItem(Item target, Item source);
    // Frees an item that is in no collection.
    virtual void freeItem(Item item);
    virtual void freeItems();
    // Lets the writer edit the item; row is the screen row of the focused
    // line, count 0 for a change and 1, 2, ... for successive adds.
    virtual bool getInput(Item item, int row, int count);
    virtual std::string getText(Item item, int width);
    virtual std::string getTextLabel(Item item, int width);
};

// Search by typing in a list viewer: the typed prefix is matched against
// the start of every line (ASCII case ignored).
class TypeAhead {
public:
    explicit TypeAhead(tui::ListViewer &list);
    // Forgets the prefix (and the cached line texts).
    void reset();
    // Applies a key after the list's own handling; `before` is the focus
    // before it. Clears the event when it used the key.
    void apply(tui::Event &ev, int key, int before);
    int position() const { return pos_; }

private:
    const std::string &line(int item);
    tui::ListViewer &list_;
    int pos_ = -1;
    std::vector<std::string> cache_;
    std::vector<bool> cached_;
};

class List : public tui::ListViewer {
public:
    enum Options : uint16_t {
        loCutDeletes = 1,   // Cut deletes with confirmation, like Clear
        loRepeatAdd = 2,    // Add starts the next add after each one
        loTypeAhead = 4,    // search by typing
        loNoExtraLine = 8,  // no empty line after the last item
    };
    List(const tui::Rect &bounds, int columns, tui::ScrollBar *h, tui::ScrollBar *v, uint16_t options);
    ~List() override;

    void handleEvent(tui::Event &ev) override;
    void focusItem(int item) override;
    std::string getText(int item, int maxLen) override;
    bool isSelected(int item) override { return false; }
    void selectItem(int item) override;

    virtual void setItems(ListItems *items);
    virtual void updateCommands();
    virtual std::string getTextLabel(int index, int width);
    virtual void add();
    virtual void change();
    virtual void copy();
    virtual bool deleteEntry(bool toScrap);
    virtual void paste();
    // Adds the item; when accepted the focus goes to it, when refused the
    // item is freed.
    virtual bool insertItem(Item item, int index);
    virtual void resetTypeAhead();
    virtual int focusRow();
    virtual int getCount();
    virtual bool getInput(Item item, int row, int count);
    virtual void setModified() { modified = true; }
    virtual void focusOn(Item item);

    // The range: count, plus one for the extra line when there are items.
    void updateRange();
    bool onExtraLine() const;

    bool modified = false;
    Item scrap = nullptr;
    ListItems *items = nullptr;
    uint16_t listOptions;
    bool extraLine;
    std::unique_ptr<TypeAhead> typeAhead;

protected:
    // The list's own handling, without type-ahead.
    void listEvent(tui::Event &ev);

private:
    bool inTypeAhead_ = false;
};

}  // namespace qel::qo
