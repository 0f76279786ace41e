// DList: a doubly linked list of untyped item pointers with a built-in
// cursor, which may own (free) its items; SortedDList keeps its items in
// the order of a compare function.
//
//     support::DList list;                 // does not own its items
//     list.add(a); list.add(b);
//     for (void *p = list.first(); p; p = list.next()) ...
//
// An owning list frees items with freeItem(), by default ::operator delete
// (items made with plain `new T` of a trivially destructible T). A class
// that overrides freeItem must call clear(true) in its own destructor: the
// base destructor can only reach the base freeItem.
//
// Lists are not copyable: an owning list of untyped items cannot copy them.
#pragma once

namespace qel::support {

struct DListNode {
    void *item = nullptr;
    DListNode *next = nullptr;
    DListNode *prev = nullptr;
};

class DList {
public:
    using Node = DListNode;
    using ForEachFn = void (*)(void *item, void *a, void *b);
    // Negative, zero or positive, as strcmp.
    using CompareFn = int (*)(const void *a, const void *b);

    explicit DList(bool ownsItems = false);
    virtual ~DList();
    DList(const DList &) = delete;
    DList &operator=(const DList &) = delete;

    // Calls fn(item, a, b) for every item from first to last.
    virtual void forEach(ForEachFn fn, void *a = nullptr, void *b = nullptr);
    // Appends an item and resets the cursor; 1, or 0 when no node could be
    // allocated.
    virtual int add(void *item);
    // From a node, n nodes forward (n > 0) or backward; stops at the
    // sentinel (returned when the walk runs off either end).
    virtual Node *walk(Node *node, int n);
    virtual int count() const;
    // Frees every node (and every item first when freeItems is set).
    virtual void clear(bool freeItems);
    // Cursor steps: first/last place the cursor and return next/prev;
    // next/prev return the cursor's item and move on, null at the end.
    virtual void *first();
    virtual void *next();
    virtual void *last();
    virtual void *prev();
    // The cursor back to the first node.
    virtual void reset();
    // Unlinks a node of this list (freeing its item when asked) and resets
    // the cursor; 1. A node not in the list is the fatal error
    // "DList::deleteNode : node not found" (0 if the abort hook returns).
    virtual int deleteNode(Node *node, bool freeItem);
    virtual void freeNode(Node *node);
    virtual void freeItem(void *item);
    // Stable insertion sort.
    virtual void sort(CompareFn compare);
    // The node that holds exactly this pointer, or null.
    virtual Node *find(const void *item) const;
    // The item at a position from 0. A negative index or one not below
    // count() is the fatal error "DList::operator[] : illegal index"
    // (null if the abort hook returns).
    virtual void *operator[](int index);

    // Removes the node of an item (see deleteNode); 0 when not found.
    int remove(const void *item, bool freeItem);

    bool ownsItems() const { return ownsItems_; }
    Node *sentinel() { return &sentinel_; }
    const Node *sentinel() const { return &sentinel_; }
    Node *firstNode() { return sentinel_.next; }  // the sentinel when empty
    Node *lastNode() { return sentinel_.prev; }

protected:
    // Links a new node holding item before `before`; null on no memory.
    Node *insertBefore(Node *before, void *item);
    void unlink(Node *node);

    Node sentinel_;
    bool ownsItems_;
    Node *cursor_;
};

class SortedDList : public DList {
public:
    // `value` is kept for the caller and not used by the list.
    SortedDList(CompareFn compare, int value = 0, bool ownsItems = false);
    ~SortedDList() override;
    // Inserts before the first item that compares greater, so equal items
    // go behind those already present.
    int add(void *item) override;
    int value() const { return value_; }
    CompareFn compare() const { return compare_; }

private:
    int value_;
    CompareFn compare_;
};

}  // namespace qel::support
