// The message editor's screen parts on the headless screen: the rig of
// tests/fixtures/tui_fixture.h, fatal reports turned into exceptions, and
// a stand-in collection of strings.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "fixtures/tui_fixture.h"
#include "qo/list.h"
#include "qo/ui.h"
#include "support/alloc.h"

namespace qel::qo::test {

// The report's text is what(), so a test can catch the exception and search it for the message it
// expects.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// While alive, support::Abort and fatalBox throw Fatal with the text.
struct ThrowOnFatal {
    // Both hooks are globals, so the old values are saved before they are replaced. Throwing
    // leaves the failing call at once, and the code behind a fatal report never runs on.
    ThrowOnFatal() {
        previous_ = support::abortProc;
        previousExit_ = fatalExit;
        support::abortProc = [](const char *fmt, va_list args) { throw Fatal(Format(fmt, args)); };
        fatalExit = [](const std::string &text) { throw Fatal(text); };
    }
    // Runs during unwinding too, so a test that throws does not leave its hooks behind for the
    // next one.
    ~ThrowOnFatal() {
        support::abortProc = previous_;
        fatalExit = previousExit_;
    }

private:
    support::AbortProc previous_;
    FatalExit previousExit_;
};

// Strings in list order (or sorted); counts the items alive, so a lost or
// doubly freed item shows.
struct Names : ListItems {
    // The start texts go in as given, even when sorted is set. A sorted list must therefore be
    // started in order, because addItem searches it with lower_bound.
    explicit Names(std::vector<std::string> start = {}, bool sorted = false) : sorted(sorted) {
        for (auto &s : start) items.push_back(make(s));
    }
    ~Names() override {
        for (auto *s : items) drop(s);
    }
    std::string *make(const std::string &s) {
        ++live;
        return new std::string(s);
    }
    void drop(std::string *s) {
        --live;
        delete s;
    }
    static std::string *S(Item i) { return static_cast<std::string *>(i); }

    // The list owns the item only after true; on false the caller still has to free it. A sorted
    // list ignores index and refuses a text it already holds.
    bool addItem(Item item, int index) override {
        std::string *s = S(item);
        if (refused.count(*s)) return false;
        if (sorted) {
            auto it = std::lower_bound(items.begin(), items.end(), s, [](auto *a, auto *b) { return *a < *b; });
            if (it != items.end() && **it == *s) return false;
            items.insert(it, s);
        } else {
            // An index outside the list is clamped: with two items, 9 appends and -1 inserts at
            // the front.
            items.insert(items.begin() + std::clamp(index, 0, getCount()), s);
        }
        return true;
    }
    Item at(int index) override { return items.at(static_cast<size_t>(index)); }
    // The item is found by pointer, not by text, so equal strings stay distinct. It must be in the
    // list, since erase needs a valid position.
    void deleteItem(Item item) override {
        items.erase(std::find(items.begin(), items.end(), S(item)));
        drop(S(item));
    }
    int getCount() override { return static_cast<int>(items.size()); }
    int indexOf(Item item) override {
        auto it = std::find(items.begin(), items.end(), S(item));
        return it == items.end() ? -1 : static_cast<int>(it - items.begin());
    }
    Item newItem(Item source) override { return make(source ? *S(source) : ""); }
    void copyItem(Item target, Item source) override { *S(target) = *S(source); }
    void freeItem(Item item) override { drop(S(item)); }
    void freeItems() override {
        for (auto *s : items) drop(s);
        items.clear();
    }
    // Plays back the next scripted input. An empty queue or a nullopt entry counts as cancelled
    // and leaves the item untouched; row and count are logged before that, so cancelled calls show
    // up too.
    bool getInput(Item item, int row, int count) override {
        counts.push_back(count);
        rows.push_back(row);
        if (inputs.empty()) return false;
        auto v = inputs.front();
        inputs.pop_front();
        if (!v) return false;
        *S(item) = *v;
        return true;
    }
    std::string getText(Item item, int) override { return *S(item); }
    // The label ends before the first space, so "DOOR   noun" gives "DOOR". Without a space find
    // returns npos and the whole text is the label.
    std::string getTextLabel(Item item, int) override { return S(item)->substr(0, S(item)->find(' ')); }

    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (auto *s : items) t.push_back(*s);
        return t;
    }

    std::vector<std::string *> items;
    bool sorted;
    std::set<std::string> refused;
    std::deque<std::optional<std::string>> inputs;
    std::vector<int> counts, rows;
    // Goes up in make and down in drop. It exceeds items.size() by the items held outside the
    // list, such as a scrap or a copy being edited.
    int live = 0;
};

}  // namespace qel::qo::test
