// The list view over a stand-in collection: command enabling and focus
// after each edit, the scrap, continuous add, refused adds and changes,
// confirmation of deletes, type-ahead, and the missing-operation report.
#include <gtest/gtest.h>

#include "qo/list.h"
#include "qo_rig.h"

namespace qel::qo {
namespace {

using qel::testing::TuiRig;
using test::Names;
using namespace qel::tui;

// A list in a window on the desktop, focused.
struct ListRig : TuiRig {
    explicit ListRig(Names &names, uint16_t options = 0) {
        window = new Window(Rect(0, 2, 40, 14), "Names");
        list = new List(Rect(1, 1, 39, 11), 1, nullptr, nullptr, options);
        window->insert(list);
        app->desktop->insert(window);
        list->setItems(&names);
    }
    void command(int c) {
        app->putEvent(Event::Command(c));
        app->runUntilIdle();
    }
    bool on(int c) const { return app->commandEnabled(c); }
    Window *window;
    List *list;
};

TEST(List, CommandEnablingAndFocusAfterEachEdit) {
    // An empty list with the extra line.
    {
        Names names;
        ListRig rig(names);
        EXPECT_EQ(rig.list->range, 0);
        for (int c : {cmListChange, cmListCopy, cmListCut, cmListClear, cmListPaste}) EXPECT_FALSE(rig.on(c)) << c;
        EXPECT_TRUE(rig.on(cmListAdd));
        names.inputs = {std::string("door")};
        rig.command(cmListAdd);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"door"}));
        EXPECT_EQ(rig.list->range, 2);  // the item and the extra line
        EXPECT_EQ(rig.list->focusedItem(), 0);
        EXPECT_TRUE(rig.list->modified);
        // On the extra line, an add appends and the item commands are off.
        rig.screen.key(kb::Down);
        rig.app->runUntilIdle();
        EXPECT_EQ(rig.list->focusedItem(), 1);
        EXPECT_FALSE(rig.on(cmListChange));
        names.inputs = {std::string("wall")};
        rig.command(cmListAdd);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"door", "wall"}));
    }
    // Cutting the last item moves the focus up to the new last item.
    {
        Names names({"a", "b", "c"});
        ListRig rig(names);
        rig.screen.key(kb::End);
        rig.screen.key(kb::Up);
        rig.app->runUntilIdle();
        EXPECT_EQ(rig.list->focusedItem(), 2);
        rig.list->modified = false;
        rig.command(cmListCut);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(rig.list->focusedItem(), 1);
        EXPECT_TRUE(rig.list->modified);
        // The cut item is in the scrap: paste is on, and stays on.
        EXPECT_TRUE(rig.on(cmListPaste));
        rig.command(cmListPaste);
        rig.command(cmListPaste);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"a", "c", "c", "b"}));
        EXPECT_TRUE(rig.on(cmListPaste));
        EXPECT_EQ(names.live, 5);  // four items and the scrap
    }
    // Paste is off until a copy.
    {
        Names names({"x"});
        ListRig rig(names);
        EXPECT_FALSE(rig.on(cmListPaste));
        rig.command(cmListPaste);
        EXPECT_EQ(names.texts().size(), 1u);
        rig.command(cmListCopy);
        EXPECT_TRUE(rig.on(cmListPaste));
        EXPECT_EQ(names.texts().size(), 1u);
    }
}

TEST(List, ClearAndCutWithOptionOneAskForConfirmation) {
    struct Case {
        int command;
        uint16_t options;
        int answer;
        size_t left;
        bool scrap;
    } cases[] = {
        {cmListClear, 0, 'y', 1, false},     {cmListClear, 0, 'n', 2, false},
        {cmListClear, 0, kb::Esc, 2, false}, {cmListCut, List::loCutDeletes, 'y', 1, false},
        {cmListCut, 0, 0, 1, true},
    };
    for (const auto &c : cases) {
        Names names({"a", "b"});
        ListRig rig(names, c.options);
        if (c.answer) rig.screen.key(c.answer);
        rig.command(c.command);
        EXPECT_EQ(names.texts().size(), c.left) << c.command << " " << c.answer;
        EXPECT_EQ(rig.list->scrap != nullptr, c.scrap);
        EXPECT_EQ(rig.list->modified, c.left == 1);
        EXPECT_EQ(rig.screen.pendingEvents(), 0u);
    }
}

TEST(List, ContinuousAddRefusedAddAndChange) {
    // Cancelling the third input keeps the first two; the third item is freed.
    {
        Names names;
        ListRig rig(names, List::loRepeatAdd);
        names.inputs = {std::string("one"), std::string("two"), std::nullopt};
        rig.command(cmListAdd);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(names.counts, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(names.live, 2);
    }
    // A refused add leaves the list as it was and frees the new item.
    {
        Names names({"a"});
        ListRig rig(names, List::loRepeatAdd);
        names.refused = {"bad"};
        names.inputs = {std::string("bad"), std::string("never")};
        rig.command(cmListAdd);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"a"}));
        EXPECT_EQ(names.live, 1);
        EXPECT_FALSE(rig.list->modified);
    }
    // Enter changes the focused item; the input's row is the line's row.
    {
        Names names({"a", "b"}, true);
        ListRig rig(names);
        names.inputs = {std::string("c")};
        rig.screen.keys({kb::Down, kb::Enter});
        rig.app->runUntilIdle();
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(names.counts, (std::vector<int>{0}));
        EXPECT_EQ(names.rows, (std::vector<int>{2 + 1 + 1}));
        EXPECT_EQ(rig.list->focusedItem(), 1);
        EXPECT_EQ(names.live, 2);
    }
    // A change the collection refuses keeps the old item (it is not lost).
    {
        Names names({"a", "b"}, true);
        ListRig rig(names);
        names.refused = {"bad"};
        names.inputs = {std::string("bad")};
        rig.command(cmListChange);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(names.live, 2);
        EXPECT_FALSE(rig.list->modified);
        EXPECT_EQ(rig.list->focusedItem(), 0);
    }
    // A cancelled change frees the copy.
    {
        Names names({"a"});
        ListRig rig(names);
        names.inputs = {std::nullopt};
        rig.command(cmListChange);
        EXPECT_EQ(names.texts(), (std::vector<std::string>{"a"}));
        EXPECT_EQ(names.live, 1);
    }
}

TEST(List, TypeAheadFindsPrefixesIgnoringCase) {
    Names names({"Apple", "Wall", "WAsp", "Water", "zebra"});
    ListRig rig(names, List::loTypeAhead);
    // Keys that reach the window after the list (not consumed by it).
    struct Spy : View {
        Spy() : View(Rect(0, 0, 0, 0)) { options |= ofPostProcess; }
        void handleEvent(Event &ev) override {
            if (ev.what == evKeyDown) seen.push_back(ev.key);
        }
        std::vector<int> seen;
    };
    auto *spy = new Spy;
    rig.window->insert(spy);
    struct Step {
        int key;
        int focus;
        int cursorX;  // on the screen
        bool passedOn;
    } steps[] = {
        {'w', 1, 3, false},           {'a', 1, 4, false},
        {'t', 3, 5, false},           {'q', 3, 5, false},  // matches nothing: dropped
        {kb::Backspace, 1, 4, false},                      // "wa" again, searched from the top
        {'S', 2, 5, false},           {'5', 2, 5, true},   // a digit that changes nothing passes on
        {kb::Down, 3, 2, false},                           // moving forgets the prefix
        {'z', 4, 3, false},
    };
    for (const auto &s : steps) {
        spy->seen.clear();
        rig.screen.key(s.key);
        rig.app->runUntilIdle();
        EXPECT_EQ(rig.list->focusedItem(), s.focus) << kb::KeyName(s.key);
        EXPECT_EQ(rig.screen.cursor().x, s.cursorX) << kb::KeyName(s.key);
        EXPECT_EQ(!spy->seen.empty(), s.passedOn) << kb::KeyName(s.key);
    }
    // The cursor stands on the focused line.
    EXPECT_EQ(rig.screen.cursor().y, 2 + 1 + 4);
    EXPECT_TRUE(rig.screen.cursorVisible());
}

TEST(List, TwoColumnsTypeAheadPutsTheCursorInTheFocusedColumn) {
    Names names({"ANT", "BEE", "CAT", "DOG", "EEL", "FOX", "GNU", "HEN"});
    TuiRig rig;
    auto *window = new Window(Rect(0, 2, 42, 9), "Columns");
    auto *list = new List(Rect(1, 1, 41, 6), 2, nullptr, nullptr, List::loTypeAhead | List::loNoExtraLine);
    window->insert(list);
    rig.app->desktop->insert(window);
    list->setItems(&names);
    EXPECT_EQ(list->range, 8);
    rig.screen.keys({'g', 'n'});
    rig.app->runUntilIdle();
    EXPECT_EQ(list->focusedItem(), 6);
    // Column 2 starts at x 1 + 20 on the window, 1 + 21 on the screen;
    // the cursor stands after "GN" in the second row of that column.
    EXPECT_EQ(rig.screen.cursor(), (Point{1 + 20 + 1 + 2, 2 + 1 + 1}));
    EXPECT_EQ(rig.screen.region(Rect(21, 4, 27, 5)), " GNU  \n");
    EXPECT_EQ(rig.screen.attr(22, 4), rig.app->theme(Role::ListFocused));
    // Left goes back by a column's height.
    rig.screen.key(kb::Left);
    rig.app->runUntilIdle();
    EXPECT_EQ(list->focusedItem(), 1);
}

TEST(List, FocusedLineShowsAndTheExtraLineIsBlank) {
    Names names({"DOOR   noun", "WALL   noun"});
    ListRig rig(names);
    rig.app->runUntilIdle();
    EXPECT_EQ(rig.screen.region(Rect(1, 3, 20, 6)), " DOOR   noun       \n WALL   noun       \n                   \n");
    EXPECT_EQ(rig.screen.attr(3, 3), rig.app->theme(Role::ListFocused));
    EXPECT_EQ(rig.screen.attr(3, 4), rig.app->theme(Role::ListNormal));
}

TEST(List, MissingOperationsStopWithTheirName) {
    test::ThrowOnFatal guard;
    ListItems bare;
    struct Case {
        std::function<void()> call;
        const char *name;
    } cases[] = {
        {[&] { bare.getCount(); }, "getCount"},
        {[&] { bare.addItem(nullptr, 0); }, "addItem"},
        {[&] { bare.getTextLabel(nullptr, 1); }, "getTextLabel"},
        {[&] { bare.freeItems(); }, "freeItems"},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name;
        } catch (const test::Fatal &e) {
            EXPECT_NE(std::string(e.what()).find(std::string("Missing ListItems::") + c.name + "()"), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace qel::qo
