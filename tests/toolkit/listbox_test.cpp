// Scrolling lists: type-ahead, the thumb, page keys, and the mouse on
// rows, arrows and double clicks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/toolkit_rig.h"
#include "toolkit/listbox.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

// Items of 13 characters in one buffer.
std::vector<char> Items(const std::vector<std::string> &names) {
    std::vector<char> b(names.size() * 13, '\0');
    for (size_t i = 0; i < names.size(); ++i) std::strncpy(&b[i * 13], names[i].c_str(), 13);
    return b;
}

std::vector<std::string> Numbered(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("item" + std::to_string(i));
    return v;
}

// Keys handed to a list that has the focus in a dialog not shown.
struct KeyRig : Rig {
    Dialog dialog{200, 150, nullptr};
    std::vector<char> buffer;
    ListBox list;
    KeyRig(const std::vector<std::string> &names, int rows)
        : Rig(true), buffer(Items(names)), list(4, 4, buffer.data(), int(names.size()), 13, rows) {
        dialog.AddItem(&list);
    }
    void Key(uint16_t key) {
        EventRecord e;
        e.what = keyDown;
        e.message = key;
        list.HandleEvent(e);
    }
};

TEST(ToolkitLists, TypeAheadFindsByGrowingPrefix) {
    KeyRig r({"BAR", "ABC", "ABD"}, 5);
    const struct {
        uint16_t key;
        int selected;
    } steps[] = {{'a', 1}, {'b', 1}, {'d', 2}, {'x', 2}, {kKeyBackspace, 2}, {'c', 1}};
    for (const auto &s : steps) {
        r.Key(s.key);
        EXPECT_EQ(r.list.Selected(), s.selected) << char(s.key);
    }
}

TEST(ToolkitLists, ThumbSizeAndPlace) {
    struct Case {
        int count, rows, selected;
        int height, offset;  // in the bar's inside
    };
    // 10 rows: a bar of 62 pixels between the arrow boxes, 60 inside.
    const Case cases[] = {
        {3, 10, 0, 60, 0},     // fewer items than rows: the whole bar
        {40, 10, 0, 15, 0},    // a quarter shown
        {40, 10, 39, 15, 45},  // the last item: at the bottom
        {40, 10, 20, 15, 23},  // (45 x 20 + 39) / 40
        {0, 10, -1, 60, 0},    // empty: the whole bar, nothing selected
        {400, 10, 0, 8, 0},    // at least 8
        {5, 3, 2, 4, 0},       // a bar of 4: the thumb fits it
    };
    for (const Case &c : cases) {
        KeyRig r(Numbered(c.count), c.rows);
        if (c.selected >= 0) r.list.Select(c.selected);
        EXPECT_EQ(r.list.Selected(), c.selected);
        r.list.ComputeThumb();
        EXPECT_EQ(r.list.thumb.Height(), c.height) << c.count << " in " << c.rows;
        EXPECT_EQ(r.list.thumb.top - (r.list.bar.top + 1), c.offset) << c.count << " in " << c.rows;
        EXPECT_LE(r.list.thumb.bottom, r.list.bar.bottom - 1);
    }
}

TEST(ToolkitLists, PageKeys) {
    KeyRig r(Numbered(25), 10);
    const struct {
        uint16_t key;
        int top, selected;
    } steps[] = {
        {kKeyPgDn, 10, 10}, {kKeyPgDn, 20, 20}, {kKeyPgDn, 20, 24}, {kKeyPgUp, 10, 14}, {kKeyPgUp, 0, 4},
        {kKeyPgUp, 0, 0},   {kKeyEnd, 19, 24},  {kKeyUp, 19, 23},   {kKeyHome, 0, 0},   {kKeyDown, 0, 1},
    };
    for (const auto &s : steps) {
        r.Key(s.key);
        EXPECT_EQ(r.list.Top(), s.top) << std::hex << s.key;
        EXPECT_EQ(r.list.Selected(), s.selected) << std::hex << s.key;
    }
}

// A shown dialog 200 x 150 (content at (60, 35)) with the list at (4, 4)
// and an OK button.
struct MouseRig : Rig {
    std::vector<char> buffer = Items(Numbered(30));
    Dialog dialog{200, 150, nullptr};
    ListBox list{4, 4, buffer.data(), 30, 13, 10};
    PushButton ok{150, 10, "OK", 2, kButtonDefault};
    explicit MouseRig(const char *script) : Rig(true, 640, script) {
        dialog.AddItem(&ok);
        dialog.AddItem(&list);
    }
};

TEST(ToolkitLists, ClickSelectsTheRowAndEscEnds) {
    MouseRig r("2 move 70 60\n2 down 0\n3 up 0\n6 key 1 27\n");  // row (60 - 40) / 8 = 2
    EXPECT_EQ(r.dialog.DoDialog(), 1);
    EXPECT_EQ(r.list.Selected(), 2);
}

TEST(ToolkitLists, DoubleClickPressesTheDefaultButton) {
    MouseRig r("2 move 70 60\n2 down 0\n3 up 0\n4 down 0\n5 up 0\n");
    EXPECT_EQ(r.dialog.DoDialog(), 2);
    EXPECT_EQ(r.list.Selected(), 2);
}

TEST(ToolkitLists, HeldArrowRepeatsAfterThreeTicks) {
    // The down arrow at (169-180, 110-121); held from tick 2 to tick 12, a
    // wait every tick so the clock moves one tick at a time.
    std::string script = "2 move 175 115\n2 down 0\n";
    for (int t = 3; t < 12; ++t) script += std::to_string(t) + " wait\n";
    script += "12 up 0\n14 key 1 27\n";
    MouseRig r(script.c_str());
    EXPECT_EQ(r.dialog.DoDialog(), 1);
    // One step at the press, then one a tick from tick 5 on; the release
    // at tick 12 is seen after that tick's step.
    EXPECT_EQ(r.list.Selected(), 9);
}

}  // namespace
}  // namespace qel::toolkit
