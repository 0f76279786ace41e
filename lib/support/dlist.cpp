/*
 * Implements the list as a ring closed by a sentinel node, so linking and unlinking need no
 * special case for an empty list or for either end. The cursor points at the item to be returned
 * next and rests on the sentinel when a walk is over. Adding, deleting and sorting set it back to
 * the first node, so a first/next loop that changes the list starts again from the front.
 */
#include "support/dlist.h"

#include <new>

#include "support/alloc.h"

namespace qel::support {

DList::DList(bool ownsItems) : ownsItems_(ownsItems) {
    sentinel_.next = sentinel_.prev = &sentinel_;
    cursor_ = &sentinel_;
}

DList::~DList() { clear(ownsItems_); }

void DList::forEach(ForEachFn fn, void *a, void *b) {
    for (Node *n = sentinel_.next; n != &sentinel_;) {
        // Read before the call, so fn may delete the node it is given, but not the one after it.
        Node *next = n->next;
        fn(n->item, a, b);
        n = next;
    }
}

DList::Node *DList::insertBefore(Node *before, void *item) {
    Node *n = new (std::nothrow) Node;
    if (!n) return nullptr;
    n->item = item;
    n->next = before;
    // The old neighbour must be read here, before before->prev is overwritten below.
    n->prev = before->prev;
    before->prev->next = n;
    before->prev = n;
    return n;
}

void DList::unlink(Node *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

int DList::add(void *item) {
    Node *n = insertBefore(&sentinel_, item);
    reset();
    return n ? 1 : 0;
}

DList::Node *DList::walk(Node *node, int n) {
    while (n > 0 && node != &sentinel_) {
        node = node->next;
        --n;
    }
    while (n < 0 && node != &sentinel_) {
        node = node->prev;
        ++n;
    }
    return node;
}

int DList::count() const {
    int c = 0;
    for (const Node *n = sentinel_.next; n != &sentinel_; n = n->next) ++c;
    return c;
}

void DList::clear(bool freeItems) {
    Node *n = sentinel_.next;
    // The ring is emptied before anything is freed, so a freeItem override that looks at the list
    // finds it empty.
    sentinel_.next = sentinel_.prev = &sentinel_;
    while (n != &sentinel_) {
        Node *next = n->next;
        if (freeItems) freeItem(n->item);
        freeNode(n);
        n = next;
    }
    cursor_ = &sentinel_;
}

void *DList::first() {
    cursor_ = sentinel_.next;
    return next();
}

void *DList::next() {
    // At the sentinel the cursor stays put, so further calls keep returning null until first, last
    // or reset moves it.
    if (cursor_ == &sentinel_) return nullptr;
    void *item = cursor_->item;
    cursor_ = cursor_->next;
    return item;
}

void *DList::last() {
    cursor_ = sentinel_.prev;
    return prev();
}

void *DList::prev() {
    // The cursor is already one step past the item last returned: after first() on a, b, c, this
    // returns b, not a.
    if (cursor_ == &sentinel_) return nullptr;
    void *item = cursor_->item;
    cursor_ = cursor_->prev;
    return item;
}

void DList::reset() { cursor_ = sentinel_.next; }

int DList::deleteNode(Node *node, bool freeIt) {
    Node *n = sentinel_.next;
    while (n != &sentinel_ && n != node) n = n->next;
    if (!node || n != node) {
        fatal_("DList::deleteNode : node not found", "dlist", 35);
        return 0;
    }
    unlink(node);
    // Unlinking clears only the links, so the item can still be read from the node.
    if (freeIt) freeItem(node->item);
    freeNode(node);
    reset();
    return 1;
}

void DList::freeNode(Node *node) { delete node; }

void DList::freeItem(void *item) { ::operator delete(item); }

void DList::sort(CompareFn compare) {
    if (sentinel_.next == &sentinel_) return;
    // [first, sortedEnd] is sorted; take the node after it each time.
    Node *sortedEnd = sentinel_.next;
    // With 2, 3, 1 the 3 stays and becomes sortedEnd; the 1 is then relinked before the 2.
    // sortedEnd does not move in that case, as its next is already the following unsorted node.
    // Nodes move, not items, so a node pointer keeps its item.
    while (sortedEnd->next != &sentinel_) {
        Node *x = sortedEnd->next;
        Node *s = sentinel_.next;
        while (s != x && compare(s->item, x->item) <= 0) s = s->next;
        if (s == x) {
            sortedEnd = x;
            continue;
        }
        unlink(x);
        x->next = s;
        x->prev = s->prev;
        s->prev->next = x;
        s->prev = x;
    }
    reset();
}

DList::Node *DList::find(const void *item) const {
    for (Node *n = sentinel_.next; n != &sentinel_; n = n->next)
        if (n->item == item) return n;
    return nullptr;
}

void *DList::operator[](int index) {
    // The index check counts the whole list and walk then steps to the place, so a loop by index
    // takes quadratic time; the cursor is left alone.
    if (index < 0 || index >= count()) {
        fatal_("DList::operator[] : illegal index", "dlist", 108);
        return nullptr;
    }
    return walk(sentinel_.next, index)->item;
}

int DList::remove(const void *item, bool freeIt) {
    Node *n = find(item);
    return n ? deleteNode(n, freeIt) : 0;
}

SortedDList::SortedDList(CompareFn compare, int value, bool ownsItems)
    : DList(ownsItems), value_(value), compare_(compare) {}

SortedDList::~SortedDList() = default;

// The place found is right only while the list is in compare_ order; sorting it with another
// function breaks that.
int SortedDList::add(void *item) {
    reset();
    Node *s = sentinel_.next;
    while (s != &sentinel_ && compare_(s->item, item) <= 0) s = s->next;
    Node *n = insertBefore(s, item);
    reset();
    return n ? 1 : 0;
}

}  // namespace qel::support
