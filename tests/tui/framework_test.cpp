// The framework's core: the CP437 map, scripted dialog sessions, the
// phases of key handling, the command set, the status line, message
// boxes, the runaway guards and the screen captures.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "fixtures/tui_fixture.h"
#include "tui/collection.h"
#include "tui/cp437.h"

namespace qel::tui {
namespace {

using testing::TuiRig;

// Runs views against a headless screen: a test queues keys or mouse events, starts a modal dialog
// or the program loop, then reads back results, cells and attributes. When the queue runs dry
// inside a modal view the run ends with ScriptExhausted, so tests expect that throw where a dialog
// should still be open. With nothing modal open, runUntilIdle just returns. The screen keeps its
// last frame after a view is gone, and many checks read it then. The character map, text layout
// and sorted collection are tested without a screen.
TEST(Cp437, GlyphsMapBothWaysAndStoredBytesStayCp437) {
    struct Case {
        uint8_t byte;
        char32_t cp;
    } cases[] = {{0x0F, 0x263C}, {0x14, 0x00B6}, {0x81, 0x00FC}, {0x8E, 0x00C4}, {0xA5, 0x00D1},
                 {0xB3, 0x2502}, {0xCD, 0x2550}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0}};
    for (const auto &c : cases) {
        EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << int(c.byte);
        // Low bytes are checked one way only: 0x0F shows as 0x263C, but that code point does not
        // convert back to a byte.
        if (c.byte >= 0x80) {
            EXPECT_EQ(UnicodeToCp437(c.cp), c.byte) << int(c.byte);
        }
    }
    // Every high byte has its own code point, so text survives a round trip.
    std::set<char32_t> seen;
    std::string all;
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never reach 0x100.
    // With 0x7F skipped, 95 low and 128 high bytes are collected.
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        seen.insert(Cp437ToUnicode(static_cast<uint8_t>(b)));
        all += static_cast<char>(b);
    }
    // The set drops repeats, so equal sizes mean that no two of these bytes share a code point.
    EXPECT_EQ(seen.size(), all.size());
    bool ok = false;
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all), &ok), all);
    EXPECT_TRUE(ok);
    // A character the code page lacks, and a control glyph, are not taken.
    EXPECT_EQ(UnicodeToCp437(0x20AC), -1);
    EXPECT_EQ(UnicodeToCp437(0x263C), -1);
    // The two-byte sequences become 0x81 and 0xE1. The three bytes of 0x20AC become a single
    // question mark, and ok turns false although a full string is returned.
    EXPECT_EQ(Utf8ToCp437("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", &ok), "Gr\x81\xE1 ?");
    EXPECT_FALSE(ok);
}

// A small dialog: a name line with its label, a check box, OK and Cancel.
struct NameDialog {
    // Insertion order is the Tab order: first line, second line, OK, Cancel. Cancel has to stay
    // last, because a test below finds it as children.back().
    NameDialog() {
        dialog = new Dialog(Rect(0, 0, 40, 10), "Greeting");
        // On the 80 by 24 desktop this puts the corner at (80 - 40) / 2 = 20 and (24 - 10) / 2 =
        // 7. The mouse and cell positions in the tests are built on that.
        dialog->options |= ofCentered;
        line = new InputLine(Rect(3, 2, 30, 3), 20);
        dialog->insert(line);
        dialog->insert(new Label(Rect(2, 1, 10, 2), "~N~ame", line));
        other = new InputLine(Rect(3, 4, 30, 5), 20);
        dialog->insert(other);
        dialog->insert(new Label(Rect(2, 3, 10, 4), "~O~ther", other));
        ok = new Button(Rect(5, 7, 15, 9), "O~K~", cmOK, Button::bfDefault);
        dialog->insert(ok);
        dialog->insert(new Button(Rect(18, 7, 28, 9), "Cancel", cmCancel, Button::bfNormal));
    }
    // The line and button pointers refer to views inserted in the dialog, so they are not freed
    // here and must not be used after it.
    ~NameDialog() { delete dialog; }
    Dialog *dialog;
    InputLine *line, *other;
    Button *ok;
};

TEST(Session, ScriptedKeysDriveADialog) {
    struct Case {
        const char *name;
        std::function<void(HeadlessBackend &)> script;
        int command;
        const char *line, *other;
    } cases[] = {
        {"Enter presses the default button",
         [](auto &s) {
             s.type("hello");
             s.key(kb::Enter);
         },
         cmOK, "hello", ""},
        {"Esc cancels",
         [](auto &s) {
             s.type("x");
             s.key(kb::Esc);
         },
         cmCancel, "x", ""},
        {"Tab moves in insertion order",
         [](auto &s) {
             s.type("a");
             s.key(kb::Tab);
             s.type("b");
             s.key(kb::Enter);
         },
         cmOK, "a", "b"},
        {"Shift-Tab goes back and the focused text is replaced",
         [](auto &s) {
             s.type("a");
             s.keys({kb::Tab, kb::ShiftTab});
             s.type("c");
             s.key(kb::Enter);
         },
         cmOK, "c", ""},
        {"a label's hot key focuses its line",
         [](auto &s) {
             s.key(kb::AltO);
             s.type("z");
             s.key(kb::AltK);
         },
         cmOK, "", "z"},
        {"letters in a line are text, not hot keys",
         [](auto &s) {
             s.type("ok");
             s.key(kb::Esc);
         },
         cmCancel, "ok", ""},
        {"editing keys",
         [](auto &s) {
             s.type("abcd");
             // Home and Del leave bcd, End and Backspace leave bc, and Left puts the cursor
             // between the two letters, where the X goes in.
             s.keys({kb::Home, kb::Del, kb::End, kb::Backspace, kb::Left});
             s.type("X");
             s.key(kb::Enter);
         },
         cmOK, "bXc", ""},
        {"a click on Cancel",
         [](auto &s) {
             // Dialog origin plus button origin plus two cells: x 20 + 18 + 2 = 40, y 7 + 7 = 14.
             s.post(Event::Mouse(evMouseDown, {20 + 18 + 2, 7 + 7}));
         },
         cmCancel, "", ""},
    };
    for (const auto &c : cases) {
        // Declared before the dialog and so destroyed after it, which keeps the program and screen
        // alive while the views go.
        TuiRig rig;
        NameDialog d;
        c.script(rig.screen);
        EXPECT_EQ(rig.exec(d.dialog), c.command) << c.name;
        EXPECT_EQ(d.line->text(), c.line) << c.name;
        EXPECT_EQ(d.other->text(), c.other) << c.name;
        // A dialog that closed too early would leave part of its script in the queue.
        EXPECT_EQ(rig.screen.pendingEvents(), 0u) << c.name;
    }
}

TEST(Session, ScreenCaptureShowsTheDialogFocusAndStatusLine) {
    TuiRig rig;
    NameDialog d;
    rig.screen.type("Ada");
    EXPECT_THROW(rig.exec(d.dialog), ScriptExhausted);
    // Centred on the 24-row desktop above the status line: x 20..59, y 7..16.
    EXPECT_NE(rig.row(7).find("\u2554"), std::string::npos);
    EXPECT_NE(rig.row(7).find(" Greeting "), std::string::npos);
    EXPECT_EQ(rig.screen.region(Rect(23, 9, 30, 10)), " Ada   \n");
    // The line begins at x 20 + 3 = 23 and shows one blank before its text, so the three letters
    // fill 24 to 26 and the cursor stands at 27.
    EXPECT_EQ(rig.screen.cursor(), (Point{24 + 3, 9}));
    EXPECT_TRUE(rig.screen.cursorVisible());
    // The focused line's label is drawn bright, the other one not.
    EXPECT_EQ(rig.screen.attr(24, 8), rig.app->theme(Role::LabelFocused));
    EXPECT_EQ(rig.screen.attr(24, 10), rig.app->theme(Role::Label));
    EXPECT_EQ(rig.screen.findWindow("Greeting"), Rect(20, 7, 60, 17));
    // The search goes by window title; "Other" is only a label inside the dialog, so the result is
    // an empty rectangle.
    EXPECT_TRUE(rig.screen.findWindow("Other").empty());
    // The status line shows its items without the tildes; the hidden F10
    // binding shows nothing.
    EXPECT_EQ(rig.row(24).substr(0, 20), " F1 Help  Alt-X Exit");
    EXPECT_EQ(rig.screen.attr(1, 24), rig.app->theme(Role::StatusShortcut));
}

TEST(Session, ExhaustedScriptNamesTheOpenViews) {
    TuiRig rig;
    NameDialog d;
    // Inside the dialog, a key opens a message box; the script ends there.
    struct Opener : View {
        // The view never needs the focus: ofPostProcess lets it have keys that the focused line
        // did not use.
        Opener() : View(Rect(30, 1, 31, 2)) { options |= ofPostProcess; }
        void handleEvent(Event &ev) override {
            if (ev.what == evKeyDown && ev.key == kb::F2) {
                // Cleared before the box opens, because messageBox runs its own modal loop and in
                // this test leaves by an exception, so a line after it would not run.
                clearEvent(ev);
                messageBox("\x03Noun 'DOOR' not found", mfWarning | mfOKButton);
            }
        }
    };
    d.dialog->insert(new Opener);
    rig.screen.key(kb::F2);
    try {
        rig.exec(d.dialog);
        FAIL() << "no exception";
    } catch (const ScriptExhausted &e) {
        // The open modal views are named from the outermost in. The box adds its text after its
        // title, without the centring mark.
        EXPECT_EQ(e.where, "Greeting > Warning: Noun 'DOOR' not found");
    }
    // While the box was up, it had the active (double) frame and the
    // dialog under it the inactive (single) one.
    Rect box = rig.screen.findWindow("Warning");
    // Stops the test here, since the corner of an empty rectangle would say nothing about the
    // frame.
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(rig.screen.ch(box.a.x, box.a.y), 0xC9);
    EXPECT_EQ(rig.screen.ch(20, 7), 0xDA);
    // The views were taken down again: the desktop is empty.
    EXPECT_TRUE(rig.app->desktop->children.empty());
    EXPECT_EQ(rig.app->modalStack().size(), 0u);
}

TEST(Session, RunawayEventLoopIsStopped) {
    TuiRig rig;
    struct Echo : View {
        Echo() : View(Rect(0, 0, 1, 1)) { options |= ofPostProcess; }
        void handleEvent(Event &ev) override {
            // Every command 200 queues the next one, so the queue never runs empty and only the
            // watchdog can end the loop.
            if (ev.what == evCommand && ev.command == 200) app()->putEvent(Event::Command(200));
        }
    };
    NameDialog d;
    d.dialog->insert(new Echo);
    // Set before the run starts; the low limit makes the guard trip quickly.
    rig.app->watchdogLimit = 500;
    rig.app->putEvent(Event::Command(200));
    EXPECT_THROW(rig.exec(d.dialog), std::runtime_error);
}

TEST(Commands, DisabledCommandsGreyButtonsAndStatusItems) {
    TuiRig rig;
    NameDialog d;
    rig.app->disableCommand(cmOK);
    rig.app->disableCommand(cmQuit);
    // Enter and Alt-K do nothing while OK is off; Alt-X on the status line
    // does nothing either; then OK comes back.
    rig.screen.keys({kb::Enter, kb::AltK, kb::AltX});
    // The throw shows that none of the three keys ended the dialog.
    EXPECT_THROW(rig.exec(d.dialog), ScriptExhausted);
    EXPECT_EQ(rig.screen.attr(d.ok->screenBounds().a.x + 1, d.ok->screenBounds().a.y),
              rig.app->theme(Role::ButtonDisabled));
    // Column 11 lies in "Alt-X", which starts at column 10 of the status line.
    EXPECT_EQ(rig.screen.attr(11, 24), rig.app->theme(Role::StatusDisabled));
    // Tab passes the disabled OK button: from the second line to Cancel.
    rig.screen.keys({kb::Tab, kb::Tab});
    EXPECT_THROW(rig.exec(d.dialog), ScriptExhausted);
    EXPECT_EQ(d.dialog->current, d.dialog->children.back());
    // A run cut short by the exception leaves the dialog usable, so the same object runs once more
    // with the command back on.
    rig.app->enableCommand(cmOK);
    rig.screen.key(kb::Enter);
    EXPECT_EQ(rig.exec(d.dialog), cmOK);
}

TEST(Commands, StatusLineKeysAndTopLevelQuit) {
    TuiRig rig;
    rig.screen.keys({kb::F1, kb::AltX});
    // No dialog is open here: F1 does not end the main loop, and Alt-X ends it through the status
    // line with cmQuit.
    rig.app->run();
    EXPECT_EQ(rig.app->endState, cmQuit);
}

TEST(Commands, BroadcastReachesEveryChildAndMessageAnswersTheHandler) {
    TuiRig rig;
    struct Counter : View {
        explicit Counter(int &n) : View(Rect(0, 0, 1, 1)), n(n) {}
        void handleEvent(Event &ev) override {
            // Command 300 is counted but not cleared, so it travels on to the next child and both
            // raise the shared counter. Command 301 is cleared, which makes the clearing view the
            // answer of message().
            if (ev.what == evBroadcast && ev.command == 300) ++n;
            if (ev.what == evBroadcast && ev.command == 301) clearEvent(ev);
        }
        int &n;
    };
    int n = 0;
    Group g(Rect(0, 0, 10, 10));
    g.insert(new Counter(n));
    auto *last = new Counter(n);
    g.insert(last);
    EXPECT_EQ(message(&g, evBroadcast, 300, nullptr), nullptr);
    EXPECT_EQ(n, 2);
    // Either counter would clear 301, so the answer shows that the first child is asked first.
    EXPECT_EQ(message(&g, evBroadcast, 301, nullptr), g.children[0]);
}

TEST(MessageBox, SizedToTextCentredAndLongTextCutSafely) {
    TuiRig rig;
    struct Case {
        std::string text;
        uint16_t options;
        int width, height, buttons;
    } cases[] = {
        {"Short", mfInformation | mfOKButton, 32, 7, 1},
        {std::string(50, 'x'), mfConfirmation | mfYesNoCancel, 56, 7, 3},
        // A long path without blanks wraps at 60 columns.
        {"/home/writer/" + std::string(130, 'p') + "/12.MSG", mfError | mfOKButton, 66, 9, 1},
        // Far longer than the screen: the box stays on the desktop.
        {std::string(5000, 'q'), mfWarning | mfOKButton, 66, 23, 1},
    };
    // The width is the longest line plus 6, but at least 32, and the height is the number of lines
    // plus 6. The 150-character path wraps into three lines of at most 60, which gives 66 by 9.
    for (const auto &c : cases) {
        Dialog *d = makeMessageBox(c.text, c.options);
        EXPECT_EQ(d->size.x, c.width) << c.text.size();
        EXPECT_LE(d->size.y, rig.app->desktop->size.y);
        // A height of 23 marks the overlong text, for which only the limit of the desktop is
        // checked.
        if (c.height < 23) {
            EXPECT_EQ(d->size.y, c.height) << c.text.size();
        }
        int buttons = 0;
        for (View *v : d->children) buttons += dynamic_cast<Button *>(v) != nullptr;
        EXPECT_EQ(buttons, c.buttons);
        // Esc answers cmCancel even for a box that has no Cancel button.
        rig.screen.key(kb::Esc);
        EXPECT_EQ(rig.exec(d), cmCancel);
        EXPECT_EQ(d->origin.x, (80 - c.width) / 2);
        // Running the box does not free it; whoever called makeMessageBox does.
        delete d;
    }
    // Centring marks and the answers of the buttons.
    rig.screen.key(kb::AltN);
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the D and first e of "Delete?" are hex digits.
    EXPECT_EQ(messageBox("\x03"
                         "Delete?\nleft",
                         mfConfirmation | mfYesButton | mfNoButton),
              cmNo);
    int y = rig.screen.findRow("Delete?");
    ASSERT_GE(y, 0) << rig.screen.text();
    // The box spans x 24..55 (32 wide); the text area is x 27..52.
    EXPECT_EQ(rig.screen.region(Rect(27, y, 53, y + 2)), "         Delete?          \nleft                      \n");
    // A plain letter works as a hot key here because no input line has the focus to take it as
    // text.
    rig.screen.key('y');
    EXPECT_EQ(messageBox("Sure?", mfConfirmation | mfYesButton | mfNoButton), cmYes);
}

TEST(Layout, StaticTextBreaksWrapsAndCentres) {
    std::vector<bool> centred;
    // "one two" needs 7 columns, so at width 6 each word gets its own line. The mark centres only
    // the line it begins and is dropped from the text, and a word longer than the width is cut
    // after 6 letters.
    auto lines = StaticText::Layout("one two three\n\x03mid\nabcdefghij", 6, &centred);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "mid", "abcdef", "ghij"}));
    EXPECT_EQ(centred, (std::vector<bool>{false, false, false, true, false, false}));
}

TEST(Desktop, LockHoldsDrawingAndResizeFollowsTheBackend) {
    TuiRig rig;
    // Lets the first frame be shown before the count is taken.
    rig.app->runUntilIdle();
    int shown = rig.screen.presents;
    rig.app->desktop->lock();
    rig.app->redraw();
    EXPECT_EQ(rig.screen.presents, shown);
    rig.app->desktop->unlock();
    rig.app->redraw();
    // Exactly one more frame: the redraw held back by the lock is not made up as an extra one.
    EXPECT_EQ(rig.screen.presents, shown + 1);
    rig.screen.resize(100, 30);
    rig.app->runUntilIdle();
    EXPECT_EQ(rig.app->desktop->size.x, 100);
    // One of the 30 rows belongs to the status line.
    EXPECT_EQ(rig.app->desktop->size.y, 29);
    EXPECT_EQ(rig.screen.shown().height(), 30);
    EXPECT_NE(rig.row(29).find("Alt-X Exit"), std::string::npos);
}

TEST(Window, DragByTheTitleMovesAndIsNoticed) {
    TuiRig rig;
    auto *w = new Window(Rect(10, 5, 40, 15), "Drag me");
    rig.app->desktop->insert(w);
    rig.app->desktop->setCurrent(w);
    EXPECT_FALSE(w->moved());
    // Row 5 is the window's top frame line. The pointer then moves by (5, 3), which takes the
    // origin from (10, 5) to (15, 8).
    rig.screen.post(Event::Mouse(evMouseDown, {20, 5}));
    rig.screen.post(Event::Mouse(evMouseMove, {25, 8}));
    rig.screen.post(Event::Mouse(evMouseUp, {25, 8}));
    rig.app->runUntilIdle();
    EXPECT_EQ(w->origin, (Point{15, 8}));
    EXPECT_TRUE(w->moved());
    // The close icon destroys a window that is not modal.
    rig.screen.click(15 + 3, 8);
    // Closing frees the window, so w dangles from here on and the test does not delete it.
    rig.app->runUntilIdle();
    EXPECT_TRUE(rig.app->desktop->children.empty());
}

TEST(Window, KeyboardMoveAndFrameScrollBars) {
    TuiRig rig;
    auto *w = new Window(Rect(10, 5, 40, 15), "Keys");
    rig.app->desktop->insert(w);
    rig.app->desktop->setCurrent(w);
    // Ctrl-F5 begins the move and Enter ends it. Two Rights and one Down lie between them, so (10,
    // 5) becomes (12, 6).
    rig.screen.keys({kb::Right, kb::CtrlF5, kb::Right, kb::Right, kb::Down, kb::Enter, kb::Right});
    rig.app->runUntilIdle();
    EXPECT_EQ(w->origin, (Point{12, 6}));  // only the keys inside the move count
    EXPECT_TRUE(w->moved());
    ScrollBar *v = w->standardScrollBar(true);
    ScrollBar *h = w->standardScrollBar(false);
    // Bounds are relative to the 30 by 10 window: the bars lie on its right and bottom frame lines
    // and leave the corners free.
    EXPECT_EQ(v->bounds(), Rect(29, 1, 30, 9));
    EXPECT_EQ(h->bounds(), Rect(2, 9, 28, 10));
    EXPECT_TRUE(v->vertical());
    EXPECT_FALSE(h->vertical());
    rig.app->runUntilIdle();
    EXPECT_EQ(rig.screen.ch(12 + 29, 6 + 1), 0x1E);  // the up arrow on the right frame line
}

TEST(Theme, HighlightsStayDistinctInEveryTheme) {
    for (ThemeKind k : {ThemeKind::Colour, ThemeKind::BlackWhite, ThemeKind::Monochrome}) {
        Theme t(k);
        EXPECT_NE(t(Role::ListFocused), t(Role::ListNormal)) << int(k);
        EXPECT_NE(t(Role::MenuSelected), t(Role::MenuNormal)) << int(k);
        EXPECT_NE(t(Role::InputSelected), t(Role::Input)) << int(k);
        EXPECT_NE(t(Role::ButtonFocused), t(Role::ButtonDisabled)) << int(k);
        EXPECT_NE(t(Role::LabelFocused), t(Role::Label)) << int(k);
    }
    // A screen without colours gets the monochrome theme.
    HeadlessBackend mono(80, 25, true);
    Platform p;
    p.backend = &mono;
    // Built straight on the backend instead of through the rig; the program picks its theme from
    // the screen. The backend is declared earlier and so outlives it.
    Program prog(p);
    EXPECT_EQ(prog.theme.kind(), ThemeKind::Monochrome);
}

// Orders by length alone, so strings with different text can count as equal and show apart key and
// identity.
struct ByLength : SortedCollection<std::string> {
    using SortedCollection::SortedCollection;
    int compare(const std::string &a, const std::string &b) const override {
        // The sizes are cast before subtracting, because an unsigned difference would wrap when a
        // is the shorter one.
        return static_cast<int>(a.size()) - static_cast<int>(b.size());
    }
};

TEST(SortedCollection, OrderDuplicatesAndIdentity) {
    ByLength unique;
    EXPECT_EQ(unique.insert(new std::string("ccc")), 0);
    EXPECT_EQ(unique.insert(new std::string("a")), 0);
    EXPECT_EQ(unique.insert(new std::string("bb")), 1);
    EXPECT_EQ(unique.insert(new std::string("xx")), -1);  // same key: refused and freed
    EXPECT_EQ(unique.count(), 3);
    // The search goes by key: "zz" is not stored, but has the length of "bb" at index 1.
    EXPECT_EQ(unique.search("zz"), 1);

    ByLength dup(true);
    auto *first = new std::string("11");
    auto *second = new std::string("22");
    dup.insert(first);
    dup.insert(new std::string("3"));
    EXPECT_EQ(dup.insert(second), 2);  // after the equal one
    // The order is now "3", "11", "22". The last two compare equal, yet indexOf tells them apart
    // by pointer, so a copy of the text is not found below.
    EXPECT_EQ(dup.indexOf(first), 1);
    EXPECT_EQ(dup.indexOf(second), 2);
    std::string other("22");
    EXPECT_EQ(dup.indexOf(&other), -1);
    // Removes and deletes the string, so first dangles afterwards and second moves from index 2 to
    // 1.
    dup.free(first);
    EXPECT_EQ(dup.indexOf(second), 1);
}

}  // namespace
}  // namespace qel::tui
