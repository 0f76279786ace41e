// Alerts and small helpers: box texts and sizes, the status box, the
// gadgets, the CP437 character classes, key helpers, dates and the
// text-screen layer.
#include <gtest/gtest.h>

#include "qo/ui.h"
#include "qo_rig.h"

namespace qel::qo {
namespace {

using qel::testing::TuiRig;
using namespace qel::tui;

TEST(StatusBox, WidthFollowsTheTextAndTheTextIsCut) {
    struct Case {
        size_t length;
        // The widths follow length + 5, held between 40 and 143: 35 gives 40, 36 gives 41, 138
        // gives 143, and 300 stays at 143.
        int width;
    } cases[] = {{10, 40}, {35, 40}, {36, 41}, {60, 65}, {138, 143}, {300, 143}};
    for (const auto &c : cases) {
        // A new screen for each case, 160 columns wide so that the widest box, 143, still fits and
        // can be centred.
        TuiRig rig(160, 25);
        std::string text(c.length, 'r');
        View *box = statusBox("%s", text.c_str());
        EXPECT_EQ(box->size.x, c.width) << c.length;
        EXPECT_EQ(box->size.y, 3);
        EXPECT_FALSE(box->options & ofSelectable);
        EXPECT_EQ(box->owner, rig.app->desktop);
        EXPECT_EQ(box->origin.x, (160 - c.width) / 2);
        // Shown at once, centred, without waiting for a key.
        int y = rig.screen.findRow("rrrrrrrrrr");
        // Ten letters are the shortest text in the table, so the search finds a row in every case.
        // The assertion stops here because a negative row cannot be read back.
        ASSERT_GE(y, 0);
        std::string row = rig.screen.rowBytes(y);
        size_t first = row.find('r'), last = row.rfind('r');
        // The span from first to last letter is the visible text length; for 300 letters it must
        // be the limit, not the length passed in.
        EXPECT_EQ(last - first + 1, std::min<size_t>(c.length, kStatusTextMax));
        // Removal also clears the caller's pointer, which the next check relies on.
        removeStatusBox(box);
        EXPECT_EQ(box, nullptr);
        EXPECT_TRUE(rig.app->desktop->children.empty());
    }
}

TEST(Gadgets, ClockAndHeapTexts) {
    struct Clock {
        int h, m, s;
        // Hours are on a twelve-hour clock and padded with a space: 0 becomes 12 am, 12 stays 12
        // pm, and 13 becomes " 1" pm.
        const char *text;
    } clocks[] = {
        {9, 5, 3, " 9:05:03 am"},    {12, 0, 0, "12:00:00 pm"}, {0, 30, 0, "12:30:00 am"},
        {11, 59, 59, "11:59:59 am"}, {13, 1, 2, " 1:01:02 pm"}, {23, 59, 59, "11:59:59 pm"},
    };
    for (const auto &c : clocks) EXPECT_EQ(ClockView::Text(c.h, c.m, c.s), c.text) << c.h;
    // The number is right-aligned in six columns, so 42 gets four spaces. With the 11 characters
    // of " bytes free" that makes 17, the width the two messages are padded to as well.
    EXPECT_EQ(HeapView::Text(123456), "123456 bytes free");
    EXPECT_EQ(HeapView::Text(42), "    42 bytes free");
    EXPECT_EQ(HeapView::Text(HeapView::kNoHeap), "          No heap");
    EXPECT_EQ(HeapView::Text(HeapView::kCorrupt), "     Heap corrupt");
    EXPECT_EQ(HeapView::Text(HeapView::kNoHeap).size(), 17u);

    // They redraw only when their text changes.
    TuiRig rig;
    ClockView clock(Rect(0, 0, 11, 1));
    HeapView heap(Rect(0, 0, 17, 1));
    // The first update has a new text to show and reports true; the second sees the same time and
    // reports false.
    EXPECT_TRUE(clock.update());
    EXPECT_FALSE(clock.update());
    EXPECT_EQ(clock.text, " 9:05:03 am");
    // One second's difference changes the text, so the next update has to report a redraw again.
    rig.now.second = 4;
    EXPECT_TRUE(clock.update());
    EXPECT_TRUE(heap.update());
    EXPECT_FALSE(heap.update());
    // A special value takes the same path as a byte count: the text differs from the last one, so
    // update reports true.
    rig.freeMemory = HeapView::kCorrupt;
    EXPECT_TRUE(heap.update());
    EXPECT_EQ(heap.text, "     Heap corrupt");
}

TEST(CharClasses, Cp437LettersAndCaseMapping) {
    struct Case {
        int c;
        bool lower, upper, text;
        // The two mappings are not inverses above ASCII: 0x9A lowers to 0x81, but 0x81 does not go
        // back up. Code that compares without regard to case should therefore lower both sides.
        int toLower, toUpper;
    } cases[] = {
        {'a', true, false, true, 'a', 'A'},
        {'Z', false, true, true, 'z', 'Z'},
        {'5', false, false, true, '5', '5'},
        {'~', false, false, true, '~', '~'},
        {0x07, false, false, false, 0x07, 0x07},
        {0x81, true, false, true, 0x81, 0x81},  // u diaeresis: toUpperChar leaves it
        {0x9A, false, true, true, 0x81, 0x9A},  // U diaeresis lowers
        {0x80, false, true, true, 0x87, 0x80},  // C cedilla
        {0xA5, false, true, true, 0xA4, 0xA5},  // N tilde
        {0x9C, true, false, true, 0x9C, 0x9C},  // pound sign equals its entry
        {0xB3, true, false, true, 0xB3, 0xB3},  // box drawing counts as lower
        {0xE1, true, false, true, 0xE1, 0xE1},  // sharp s
        {0xF1, false, false, false, 0xF1, 0xF1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isLowerChar(c.c), c.lower) << std::hex << c.c;
        EXPECT_EQ(isUpperChar(c.c), c.upper) << std::hex << c.c;
        EXPECT_EQ(isTextChar(c.c), c.text) << std::hex << c.c;
        EXPECT_EQ(toLowerChar(c.c), c.toLower) << std::hex << c.c;
        EXPECT_EQ(toUpperChar(c.c), c.toUpper) << std::hex << c.c;
    }
    // The literals are split because a hex escape takes every hex digit that follows. Joined, the
    // C of "CHE" would become part of the escape; the expected text is split before its c for the
    // same reason.
    std::string s =
        "K\x9A"
        "CHE \x8E";
    lowerString(s);
    EXPECT_EQ(s,
              "k\x81"
              "che \x84");
    EXPECT_TRUE(isPrintableKey('x'));
    EXPECT_FALSE(isPrintableKey(kb::F2));
    EXPECT_EQ(keyToUpper('q'), 'Q');
    // Keys that are not characters pass through the case helpers unchanged.
    EXPECT_EQ(keyToLower(kb::AltX), kb::AltX);
    EXPECT_TRUE(isDigitKey('7'));
    EXPECT_FALSE(isAlnumKey('-'));
}

TEST(Boxes, KindsAnswersAndLongArguments) {
    TuiRig rig;
    // Keys are queued before the call, since a box returns only once it has been answered. A
    // missing key would leave it waiting.
    rig.screen.key(kb::Enter);
    EXPECT_EQ(warningBox("Can't open %s", "12.MSG"), cmOK);
    // The call has already returned, so this looks for the title in what the box left on the
    // screen.
    EXPECT_GE(rig.screen.findRow(" Warning "), 0);
    EXPECT_GE(rig.screen.findRow("Can't open 12.MSG"), 0);
    rig.screen.key('y');
    EXPECT_TRUE(confirmBox("Save %d?", 3));
    rig.screen.key('n');
    EXPECT_FALSE(confirmBox("Save?"));
    // Esc counts as no, just like 'n'.
    rig.screen.key(kb::Esc);
    EXPECT_FALSE(confirmBox("Save?"));
    rig.screen.key(kb::Enter);
    EXPECT_EQ(infoBox("x"), cmOK);
    EXPECT_GE(rig.screen.findRow(" Information "), 0);
    // A path of a few thousand characters is wrapped and cut to the screen.
    std::string path = "/srv/game/" + std::string(4000, 'd') + "/12.MSG";
    rig.screen.key(kb::Enter);
    EXPECT_EQ(errorBox("Can't delete old copy of %s", path.c_str()), cmOK);
    EXPECT_GE(rig.screen.findRow(" Error "), 0);
    EXPECT_GE(rig.screen.findRow("Can't delete old copy of"), 0);
    // fatalBox shows the box, then ends through the exit hook.
    test::ThrowOnFatal guard;
    // This Enter closes the box; the exit hook runs after that and throws.
    rig.screen.key(kb::Enter);
    EXPECT_THROW(fatalBox("Out of %s", "memory"), test::Fatal);
}

TEST(ExecDialog, DataRecordInAndOutUnlessCancelled) {
    // The fields follow the order in which the controls are inserted below: the input line of 11
    // characters with its terminator fills name, and the radio buttons fill choice.
    struct Record {
        char name[12];
        uint16_t choice;
    };
    // Each run gets a dialog of its own, so no typed text or focus carries over from the run
    // before.
    auto make = [] {
        auto *d = new Dialog(Rect(0, 0, 40, 12), "Record");
        d->insert(new InputLine(Rect(2, 2, 20, 3), 11));
        d->insert(new RadioButtons(Rect(2, 4, 20, 6), {"~A~", "~B~"}));
        d->insert(new FieldButton(2, 8, "O~K~", cmOK, Button::bfDefault));
        d->insert(new FieldButton(13, 8, "Cancel", cmCancel, 0));
        return d;
    };
    TuiRig rig;
    static_assert(sizeof(Record) == 14);  // the records are packed: 12 + 2
    Record r{"door", 0};
    // The queue is played in order: the typed text replaces "door", Tab goes to the radio buttons,
    // Down picks the second one (choice 1), and Enter presses the default button.
    rig.screen.type("WALL");
    rig.screen.keys({kb::Tab, kb::Down, kb::Enter});
    EXPECT_EQ(execDialog(make(), &r, 42), cmOK);
    EXPECT_STREQ(r.name, "WALL");
    EXPECT_EQ(r.choice, 1);
    // The X is typed into the dialog but must not reach the record, because Esc ends the run with
    // cmCancel.
    rig.screen.type("X");
    rig.screen.key(kb::Esc);
    EXPECT_EQ(execDialog(make(), &r, 42), cmCancel);
    EXPECT_STREQ(r.name, "WALL");
    // A null dialog is answered as cancelled.
    EXPECT_EQ(execDialog(nullptr, &r, 0), cmCancel);
    EXPECT_TRUE(rig.app->desktop->children.empty());
    // The field button's width rule.
    EXPECT_EQ(FieldButton::WidthFor("O~K~"), 10);
    EXPECT_EQ(FieldButton::WidthFor("~G~o to reference"), 17);
}

TEST(Dates, TextAndMask) {
    EXPECT_EQ(DateText(support::Date(1993, 12, 25)), "12/25/93");
    EXPECT_EQ(DateText(support::Date(2005, 1, 2), true), "01/02/2005");
    // A default date is not valid and prints as an empty text, the counterpart of a blank mask
    // parsing to an invalid date.
    EXPECT_EQ(DateText(support::Date()), "");
    EXPECT_FALSE(ParseDateMask("  /  /  ").IsValid());
    EXPECT_FALSE(ParseDateMask("").IsValid());
    EXPECT_EQ(ParseDateMask("12/25/1993"), support::Date(1993, 12, 25));
    // Month 13 is rejected, not carried over into the next year.
    EXPECT_FALSE(ParseDateMask("13/01/1993").IsValid());
    // The Gregorian switch: 4 October 1582 is followed by 15 October.
    EXPECT_EQ(support::Date(1582, 10, 15).Days() - support::Date(1582, 10, 4).Days(), 1);
}

TEST(Display, SaveRestoreFramesAndTheColumnLimit) {
    Screen screen(80, 25);
    Display d(screen);
    d.init();
    // The colour is packed with the background in the high four bits: 1 * 16 + 14 is 0x1E, the
    // value checked below.
    d.putChar(1, 1, 'A', Display::Attr(14, 1));
    d.putChar(1, 1, 'B', 0);  // keeps the colour
    EXPECT_EQ(screen.at(1, 1).ch, 'B');
    EXPECT_EQ(screen.at(1, 1).attr, 0x1E);
    // Ten columns by five rows make 50 cells. The frame is given its last column and row instead,
    // 9 and 4, so it covers the same area.
    Display::Block saved = d.save(0, 0, 10, 5);
    EXPECT_EQ(saved.cells.size(), 50u);
    d.frame(0, 0, 9, 4, 0x70);
    // These are CP437 line characters: double lines across, single lines down, and the corners
    // that join the two.
    EXPECT_EQ(screen.at(0, 0).ch, 213);
    EXPECT_EQ(screen.at(9, 0).ch, 184);
    EXPECT_EQ(screen.at(0, 4).ch, 212);
    EXPECT_EQ(screen.at(9, 4).ch, 190);
    EXPECT_EQ(screen.at(5, 0).ch, 205);
    EXPECT_EQ(screen.at(0, 2).ch, 179);
    d.restore(saved);
    EXPECT_EQ(screen.at(0, 0).ch, ' ');
    EXPECT_EQ(screen.at(1, 1).ch, 'B');
    d.putChar(3, 3, 'x', 0x07);
    // The area ends before row 5. Its rows move up by one, so the x goes from row 3 to row 2 and
    // row 4 comes in blank.
    d.scroll(Rect(0, 2, 10, 5), 1, 0x07);
    EXPECT_EQ(screen.at(3, 2).ch, 'x');
    EXPECT_EQ(screen.at(3, 4).ch, ' ');
    d.fillAttribute(Rect(0, 0, 2, 2), 0x4F);
    EXPECT_EQ(screen.at(1, 1).attr, 0x4F);
    d.done();
    // Wide screens are used at 200 columns instead of ending the program.
    Screen wide(201, 30);
    // Only the columns are limited; the 30 rows stay as they are.
    Display w(wide);
    EXPECT_EQ(w.columns(), 200);
    EXPECT_EQ(w.rows(), 30);
    Screen big(132, 43);
    EXPECT_EQ(Display(big).columns(), 132);
}

}  // namespace
}  // namespace qel::qo
