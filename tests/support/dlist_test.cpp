/*
 * Tests the doubly linked list and its sorted variant: cursor walks, indexing, removal, sorting
 * and ownership. Items carry a key to compare and a tag to tell equal keys apart, so the order of
 * tags shows where each item went. Where misuse should abort, a throwing hook turns the abort into
 * an exception the test can catch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hooks.h"
#include "support/dlist.h"

namespace {

using qel::support::DList;
using qel::support::SortedDList;
using qel::testhooks::ScopedHook;

struct Item {
    int key;
    int tag;
};

// The difference gives the sign a comparison needs; it suits small keys like these, as a very
// large gap would overflow int.
int CompareKeys(const void *a, const void *b) {
    return static_cast<const Item *>(a)->key - static_cast<const Item *>(b)->key;
}

// Moves the list's own cursor, so it must not be called in the middle of another first/next walk.
std::vector<int> Tags(DList &list) {
    std::vector<int> out;
    for (void *p = list.first(); p; p = list.next()) out.push_back(static_cast<Item *>(p)->tag);
    return out;
}

TEST(DList, EmptyList) {
    ScopedHook hook(qel::testhooks::Throw);
    DList list;
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
    EXPECT_EQ(list.prev(), nullptr);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.walk(list.sentinel(), 3), list.sentinel());
    EXPECT_THROW(list[0], qel::testhooks::Aborted);
    EXPECT_EQ(qel::testhooks::LastAbort(), "\nDList::operator[] : illegal index : dlist(108)");
}

TEST(DList, CursorWalkAndIndex) {
    ScopedHook hook(qel::testhooks::Throw);
    Item a{1, 1}, b{2, 2}, c{3, 3};
    DList list;
    list.add(&a);
    list.add(&b);
    list.add(&c);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 2, 3}));
    std::vector<int> back;
    for (void *p = list.last(); p; p = list.prev()) back.push_back(static_cast<Item *>(p)->tag);
    EXPECT_EQ(back, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list[2], &c);
    EXPECT_THROW(list[3], qel::testhooks::Aborted);
    EXPECT_THROW(list[-1], qel::testhooks::Aborted);
    EXPECT_EQ(list.walk(list.firstNode(), 2)->item, &c);
    EXPECT_EQ(list.walk(list.lastNode(), -1)->item, &b);
    // Stepping past the end stops at the sentinel; going round the ring instead, five steps would
    // end on b.
    EXPECT_EQ(list.walk(list.firstNode(), 5), list.sentinel());
    EXPECT_EQ(list.find(&b)->item, &b);
    EXPECT_EQ(list.find(nullptr), nullptr);
    int sum = 0;
    list.forEach([](void *item, void *acc, void *) { *static_cast<int *>(acc) += static_cast<Item *>(item)->key; },
                 &sum);
    EXPECT_EQ(sum, 6);
    // Passing false leaves the item alone, which matters because b lives on the stack.
    EXPECT_EQ(list.remove(&b, false), 1);
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 3}));
}

TEST(DList, DeleteNodeOfAnotherList) {
    ScopedHook hook(qel::testhooks::Throw);
    Item a{1, 1};
    DList one, two;
    one.add(&a);
    // The check comes before any unlinking, so the list that does hold the node keeps its item.
    EXPECT_THROW(two.deleteNode(one.firstNode(), false), qel::testhooks::Aborted);
    EXPECT_EQ(qel::testhooks::LastAbort(), "\nDList::deleteNode : node not found : dlist(35)");
    EXPECT_EQ(one.count(), 1);
}

TEST(DList, SortIsStable) {
    Item items[] = {{3, 1}, {1, 2}, {2, 3}, {1, 4}};
    DList list;
    for (Item &i : items) list.add(&i);
    list.sort(CompareKeys);
    EXPECT_EQ(Tags(list), (std::vector<int>{2, 4, 3, 1}));
    DList empty;
    empty.sort(CompareKeys);
    EXPECT_EQ(empty.count(), 0);
}

TEST(SortedDList, EqualItemsGoBehind) {
    Item items[] = {{2, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5}};
    // Key 1 was added with tags 2 and 5, key 2 with 1 and 3, so equal keys keep the order they
    // were added in.
    SortedDList list(CompareKeys, 42);
    for (Item &i : items) list.add(&i);
    EXPECT_EQ(Tags(list), (std::vector<int>{2, 5, 1, 3, 4}));
    EXPECT_EQ(list.value(), 42);
}

// An owning list frees its items on clear, deleteNode and destruction.
int freed = 0;
class CountingList : public DList {
public:
    CountingList() : DList(true) {}
    // Clears here because, once the base destructor runs, a virtual call would no longer reach
    // this class's freeItem.
    ~CountingList() override { clear(true); }
    void freeItem(void *item) override {
        ++freed;
        delete static_cast<Item *>(item);
    }
};

TEST(DList, OwnershipFreesItems) {
    freed = 0;
    {
        CountingList list;
        for (int i = 0; i < 4; ++i) list.add(new Item{i, i});
        list.deleteNode(list.firstNode(), true);
        EXPECT_EQ(freed, 1);
        Item *kept = static_cast<Item *>(list.firstNode()->item);
        // Of four items one was freed above and this one is handed over, so the destructor frees
        // two and the total is 3.
        list.deleteNode(list.firstNode(), false);  // the item is the caller's now
        EXPECT_EQ(freed, 1);
        delete kept;
    }
    EXPECT_EQ(freed, 3);
    freed = 0;
    CountingList list;
    list.add(new Item{1, 1});
    list.clear(true);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(list.count(), 0);

    DList plain(true);  // the base frees with ::operator delete
    plain.add(new Item{5, 5});
    plain.add(new Item{6, 6});
}

}  // namespace
