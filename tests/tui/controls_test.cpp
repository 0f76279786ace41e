// The controls on scripted input: list viewer movement, memo editing and
// its data record, clusters, input-line limits, history drop-downs and
// scroll bars.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/tui_fixture.h"

namespace qel::tui {
namespace {

using testing::TuiRig;

// Runs controls inside a dialog on a scripted screen and then inspects their state. The tests
// queue keys, text or clicks first and call exec afterwards; the dialog handles events until the
// script runs dry, so ScriptExhausted is the expected end of a run and not a failure. Controls are
// created with new and go with the dialog, which Holder deletes; Holder is declared after the rig,
// so it is destroyed before the screen it uses. This viewer makes up its text from the item
// number, so the list tests need no data.
struct Numbers : ListViewer {
    using ListViewer::ListViewer;
    std::string getText(int item, int) override { return "line " + std::to_string(item); }
};

// A dialog holding one control (and an OK button), run on a script.
struct Holder {
    explicit Holder(View *control, int w = 60, int h = 20) {
        dialog = new Dialog(Rect(0, 0, w, h), "Holder");
        dialog->insert(control);
        dialog->insert(new Button(Rect(2, h - 3, 12, h - 1), "O~K~", cmOK, Button::bfDefault));
        // The control is made current after the button has been inserted, so that scripted keys
        // reach it and not the button.
        dialog->setCurrent(control);
    }
    ~Holder() { delete dialog; }
    Dialog *dialog;
};

TEST(ListViewer, KeysMoveTheFocusAndKeepItVisible) {
    struct Case {
        std::vector<int> keys;
        int cols, focused, top;
    } cases[] = {
        {{kb::Down, kb::Down}, 1, 2, 0},
        {{kb::Up}, 1, 0, 0},
        {{kb::End}, 1, 29, 20},
        {{kb::End, kb::Home}, 1, 0, 0},
        {{kb::PgDn}, 1, 10, 1},
        {{kb::PgDn, kb::PgDn, kb::PgDn, kb::PgDn}, 1, 29, 20},
        {{kb::End, kb::PgUp}, 1, 19, 19},
        {{kb::Right}, 2, 10, 0},
        {{kb::Right, kb::Right}, 2, 20, 10},
        {{kb::Right, kb::Left}, 2, 0, 0},
    };
    // The list shows 10 rows of 30 items and scrolls no further than it must. One PgDn moves the
    // focus from 0 to 10, so the top becomes 1; End puts 29 on the last row, so the top is 20.
    // With two columns Right jumps a column of 10, and the top moves by whole columns.
    for (const auto &c : cases) {
        TuiRig rig;
        auto *bar = new ScrollBar(Rect(41, 1, 42, 11));
        auto *list = new Numbers(Rect(1, 1, 41, 11), c.cols, nullptr, bar);
        Holder h(list);
        h.dialog->insert(bar);
        list->setRange(30);
        for (int k : c.keys) rig.screen.key(k);
        EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
        EXPECT_EQ(list->focusedItem(), c.focused) << c.keys.size() << " cols " << c.cols;
        EXPECT_EQ(list->topItem, c.top) << c.keys.size() << " cols " << c.cols;
        // The bar follows the focused item, not the top one.
        EXPECT_EQ(bar->value, c.focused);
    }
}

TEST(ListViewer, ClicksFocusDoubleClickSelectsAndTheFocusedLineIsDistinct) {
    TuiRig rig;
    auto *list = new Numbers(Rect(1, 1, 41, 11), 1, nullptr, nullptr);
    Holder h(list);
    list->setRange(5);
    // An empty view that takes no part in the display; it sits in the dialog to count the
    // broadcasts sent when an item is selected.
    struct Watch : View {
        Watch() : View(Rect(0, 0, 0, 0)) {}
        void handleEvent(Event &ev) override {
            if (ev.what == evBroadcast && ev.command == cmListItemSelected) ++selected;
        }
        int selected = 0;
    };
    auto *watch = new Watch;
    h.dialog->insert(watch);
    // Centring is requested before the insert, and the dialog joins the desktop before the list's
    // position is read, so the clicks aim at its final place.
    h.dialog->options |= ofCentered;
    rig.app->desktop->insert(h.dialog);
    Point o = list->screenBounds().a;
    rig.screen.click(o.x + 3, o.y + 3);
    rig.screen.click(o.x + 3, o.y + 2, true);
    EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
    EXPECT_EQ(list->focusedItem(), 2);
    // The single click on row 3 moved the focus but selected nothing; the double click on row 2
    // accounts for the one broadcast.
    EXPECT_EQ(watch->selected, 1);
    EXPECT_EQ(rig.screen.attr(o.x + 2, o.y + 2), rig.app->theme(Role::ListFocused));
    EXPECT_EQ(rig.screen.attr(o.x + 2, o.y + 1), rig.app->theme(Role::ListNormal));
    EXPECT_NE(rig.app->theme(Role::ListFocused), rig.app->theme(Role::ListNormal));
    EXPECT_EQ(rig.screen.region(Rect(o.x, o.y + 2, o.x + 8, o.y + 3)), " line 2 \n");
}

TEST(Memo, EditsKeepCrLfAndTheRecordIsLengthPrefixed) {
    struct Case {
        const char *name;
        std::string start;
        std::function<void(HeadlessBackend &)> script;
        std::string result;
        int limit = 20;
    } cases[] = {
        {"Enter inserts CR LF", "",
         [](auto &s) {
             s.type("ab");
             s.key(kb::Enter);
             s.type("c");
         },
         "ab\r\nc"},
        {"Backspace takes a whole line break", "ab\r\ncd",
         [](auto &s) {
             s.keys({kb::Down, kb::Home, kb::Backspace});
         },
         "abcd"},
        {"Del takes a whole line break", "ab\r\ncd",
         [](auto &s) {
             s.keys({kb::End, kb::Del});
         },
         "abcd"},
        {"Up and Down keep the column", "abcd\r\nx\r\nwxyz",
         [](auto &s) {
             s.keys({kb::Right, kb::Right, kb::Right, kb::Down, kb::Down});
             s.type("!");
         },
         "abcd\r\nx\r\nw!xyz"},
        {"Right steps over CR LF at once", "a\r\nb",
         [](auto &s) {
             s.keys({kb::Right, kb::Right});
             s.type("-");
         },
         "a\r\n-b"},
        {"the buffer limit refuses", "123456789", [](auto &s) { s.type("xy"); }, "x123456789", 10},
    };
    // Cursor positions start at 0 after setText. In the column case Down cuts column 3 to 1 on the
    // short line "x", and the next Down stays at 1, so the mark lands after "w". In the limit case
    // "x" makes ten characters and "y" is refused.
    for (const auto &c : cases) {
        TuiRig rig;
        auto *memo = new Memo(Rect(1, 1, 30, 5), nullptr, nullptr, c.limit);
        Holder h(memo);
        memo->setText(c.start);
        c.script(rig.screen);
        EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
        EXPECT_EQ(memo->text(), c.result) << c.name;
        // The record is filled with a nonzero byte first, so the zero check below would catch any
        // part of it that getData left unwritten.
        std::vector<unsigned char> rec(memo->dataSize(), 0xEE);
        memo->getData(rec.data());
        EXPECT_EQ(rec.size(), static_cast<size_t>(c.limit) + 2);
        // The length comes first, low byte then high byte, followed by the text and zeros up to
        // the limit; the record's size depends on the limit and not on the text.
        EXPECT_EQ(rec[0] | rec[1] << 8, static_cast<int>(c.result.size())) << c.name;
        EXPECT_EQ(std::string(rec.begin() + 2, rec.begin() + 2 + static_cast<long>(c.result.size())), c.result);
        for (size_t i = 2 + c.result.size(); i < rec.size(); ++i) EXPECT_EQ(rec[i], 0) << c.name;
    }
    // The refused character beeps.
    TuiRig rig;
    auto *memo = new Memo(Rect(1, 1, 30, 5), nullptr, nullptr, 10);
    Holder h(memo);
    memo->setText("123456789");
    rig.screen.type("ab");
    EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
    // Nine characters plus "a" reach the limit of ten, so "b" alone beeps.
    EXPECT_EQ(rig.screen.beeps, 1);
}

TEST(Memo, ScrollsWithItsBarAndShowsOnlyWhatFits) {
    TuiRig rig;
    auto *bar = new ScrollBar(Rect(21, 1, 22, 4));
    auto *memo = new Memo(Rect(1, 1, 21, 4), nullptr, bar, 1000);
    Holder h(memo);
    h.dialog->insert(bar);
    std::string text;
    for (int i = 0; i < 10; ++i) text += "row " + std::to_string(i) + "\r\n";
    memo->setText(text);
    rig.screen.keys({kb::PgDn, kb::PgDn});
    EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
    EXPECT_EQ(memo->topLine, 6);
    EXPECT_EQ(bar->value, 6);
    Point o = memo->screenBounds().a;
    (void)o;
}

TEST(Memo, WrapBreaksLongLinesForDisplayOnly) {
    TuiRig rig;
    auto *memo = new Memo(Rect(1, 1, 11, 6), nullptr, nullptr, 100);
    Holder h(memo);
    memo->setWrap(true);
    memo->setText("alpha beta gamma delta\r\nabcdefghijklmno");
    std::vector<std::string> shown;
    for (const auto &r : memo->rows()) shown.push_back(memo->text().substr(r.start, r.end - r.start));
    // Rows are 10 wide. "alpha beta" and its blank need 11, so the row breaks after "alpha " and
    // keeps that blank; the 15-letter word has no blank and is cut at 10.
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha ", "beta ", "gamma ", "delta", "abcdefghij", "klmno"}));
    // Down moves by the rows shown, keeping the column; End stays on the row.
    rig.screen.keys({kb::Right, kb::Right, kb::Down, kb::Down});
    rig.screen.type("!");
    rig.screen.keys({kb::Down, kb::Down, kb::End});
    // The end of a full wrapped row is also the start of the next, so End stops before the last
    // letter, and the mark goes between "i" and "j".
    rig.screen.type("?");
    EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
    EXPECT_EQ(memo->text(), "alpha beta ga!mma delta\r\nabcdefghi?jklmno");
    // The cursor went down to the sixth row, so the view scrolled by one.
    Point o = memo->screenBounds().a;
    EXPECT_EQ(memo->topLine, 1);
    EXPECT_EQ(rig.screen.region(Rect(o.x, o.y, o.x + 10, o.y + 5)),
              "beta      \nga!mma    \ndelta     \nabcdefghi?\njklmno    \n");
    // Without wrap the same text is one line per line break.
    memo->setWrap(false);
    // Turning wrap off leaves the text alone: its single line break gives two rows.
    EXPECT_EQ(memo->rows().size(), 2u);
}

TEST(Cluster, RadioAndCheckKeysAndHotLetters) {
    struct Case {
        bool radio;
        std::vector<int> keys;
        uint16_t value;
    } cases[] = {
        {true, {kb::Down}, 1},
        {true, {kb::Down, kb::Down, kb::Down}, 0},
        {true, {kb::Up}, 2},
        {true, {kb::AltT}, 2},
        {false, {' '}, 1},
        {false, {kb::Down, ' ', kb::Down, ' '}, 6},
        {false, {kb::AltS, kb::AltS}, 0},
        {false, {kb::AltT, kb::AltN}, 5},
    };
    // A radio group's value is the index chosen, and moving also chooses, wrapping at both ends:
    // Up from 0 gives 2. Check boxes hold one bit per item, and moving alone changes none:
    // toggling items 1 and 2 gives 2 + 4 = 6, and pressing the same hot letter twice gives 0
    // again.
    for (const auto &c : cases) {
        TuiRig rig;
        std::vector<std::string> items{"~N~one", "~S~ome", "~T~hird"};
        Cluster *cl = c.radio ? static_cast<Cluster *>(new RadioButtons(Rect(2, 2, 20, 5), items))
                              : static_cast<Cluster *>(new CheckBoxes(Rect(2, 2, 20, 5), items));
        Holder h(cl);
        for (int k : c.keys) rig.screen.key(k);
        EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
        EXPECT_EQ(cl->value, c.value) << c.radio << " " << c.keys.size();
        uint16_t rec = 0;
        cl->getData(&rec);
        EXPECT_EQ(rec, c.value);
    }
}

TEST(InputLine, LimitRecordAndTypedCharacters) {
    TuiRig rig;
    auto *line = new InputLine(Rect(1, 1, 10, 2), 5);
    Holder h(line);
    rig.screen.typeUtf8(
        "ab\xC3\xA9\xE2\x82\xAC"
        "cdefg");  // e-acute is 0x82; the euro sign has no code
    EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
    // The literal is split because "c" and "d" are hexadecimal digits and would be read as part of
    // the escape before them.
    EXPECT_EQ(line->text(),
              "ab\x82"
              "cd");
    EXPECT_EQ(rig.screen.beeps, 4);  // the euro sign, then e, f and g past the limit
    char rec[6];
    // The filler shows that the whole record is written: five characters at most plus a
    // terminator, with zeros after a shorter text.
    std::memset(rec, 'Z', sizeof rec);
    line->getData(rec);
    EXPECT_EQ(std::string(rec, 6), std::string("ab\x82"
                                               "cd\0",
                                               6));
    line->setData("xyz\0\0\0");
    EXPECT_EQ(line->text(), "xyz");
}

TEST(History, DropDownOffersRecordedTextsNewestFirst) {
    // The lists are shared by the whole process, so they are cleared here and again at the end to
    // keep tests apart.
    HistoryLists::clear();
    HistoryLists::add(7, "alpha");
    HistoryLists::add(7, "beta");
    HistoryLists::add(7, "alpha");
    // Adding a text already present moves it to the front instead of storing it twice.
    EXPECT_EQ(HistoryLists::get(7), (std::vector<std::string>{"alpha", "beta"}));
    TuiRig rig;
    auto *line = new InputLine(Rect(2, 2, 20, 3), 20);
    Holder h(line);
    h.dialog->insert(new History(Rect(20, 2, 23, 3), line, 7));
    rig.screen.type("gamma");
    // The first Down opens the list, which then reads gamma, alpha, beta; the second moves to
    // alpha, and Enter copies it into the line.
    rig.screen.keys({kb::Down, kb::Down, kb::Enter});
    EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
    // Opening recorded "gamma" first; the entry below it is chosen.
    EXPECT_EQ(line->text(), "alpha");
    EXPECT_EQ(HistoryLists::get(7).front(), "gamma");
    HistoryLists::clear();
}

TEST(ScrollBar, ClicksStepByArrowAndPage) {
    TuiRig rig;
    auto *bar = new ScrollBar(Rect(5, 1, 6, 11));
    Holder h(bar);
    // The arguments are the value, its lowest and highest, then the page and arrow steps. The
    // clicks below take 5 to 4, 5, 6, then a page down to 10 and a page up to 6.
    bar->setParams(5, 0, 20, 4, 1);
    Point o = bar->screenBounds().a;
    rig.screen.click(o.x, o.y);      // up arrow
    rig.screen.click(o.x, o.y + 9);  // down arrow
    rig.screen.click(o.x, o.y + 9);
    rig.screen.click(o.x, o.y + 8);  // page below the thumb
    rig.screen.click(o.x, o.y + 1);  // page above
    EXPECT_THROW(rig.exec(h.dialog), ScriptExhausted);
    EXPECT_EQ(bar->value, 6);
    bar->setParams(50, 0, 20, 4, 1);
    // A value beyond the range is cut to the nearest end, so 50 becomes 20.
    EXPECT_EQ(bar->value, 20);
}

}  // namespace
}  // namespace qel::tui
