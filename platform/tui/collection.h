// A sorted collection that owns its items. The order is the one compare()
// gives; items with equal keys are refused unless duplicates are allowed,
// in which case a new one goes after the equal ones already there.
// indexOf() finds an item by identity, so two items with equal keys are
// told apart.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace qel::tui {

template <class T>
class SortedCollection {
public:
    explicit SortedCollection(bool duplicates = false) : duplicates(duplicates) {}
    virtual ~SortedCollection() = default;

    // Negative, zero or positive as a sorts before, with or after b.
    virtual int compare(const T &a, const T &b) const = 0;

    // Takes ownership; answers the index, or -1 when the key is there and
    // duplicates are not allowed (the item is then freed).
    int insert(T *item) {
        std::unique_ptr<T> owned(item);
        int lo = 0, hi = count();
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (compare(*items_[mid], *item) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (!duplicates && lo > 0 && compare(*items_[lo - 1], *item) == 0) return -1;
        items_.insert(items_.begin() + lo, std::move(owned));
        return lo;
    }
    // The index of the first item with the key, or -1.
    int search(const T &key) const {
        int lo = 0, hi = count();
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (compare(*items_[mid], key) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < count() && compare(*items_[lo], key) == 0 ? lo : -1;
    }
    int indexOf(const T *item) const {
        for (int i = 0; i < count(); ++i)
            if (items_[i].get() == item) return i;
        return -1;
    }
    T *at(int index) const { return index >= 0 && index < count() ? items_[index].get() : nullptr; }
    int count() const { return static_cast<int>(items_.size()); }
    // Takes the item out and gives it to the caller.
    T *remove(const T *item) {
        int i = indexOf(item);
        if (i < 0) return nullptr;
        T *p = items_[i].release();
        items_.erase(items_.begin() + i);
        return p;
    }
    void free(const T *item) { delete remove(item); }
    void freeAll() { items_.clear(); }

    bool duplicates;

private:
    std::vector<std::unique_ptr<T>> items_;
};

}  // namespace qel::tui
