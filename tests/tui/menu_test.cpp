// Menus and help: the menu bar's keys, shortcuts while closed, sub-menus,
// greyed items, and help topics shown in their window.
#include <gtest/gtest.h>

#include "fixtures/tui_fixture.h"
#include "tui/help.h"
#include "tui/menu.h"

namespace qel::tui {
namespace {

// Drives a menu bar over a headless screen and checks which commands come out. MenuApp supplies
// the menus and a status line without items, and MenuRig places a Spy on the desktop that records
// the commands reaching it. Tests queue keys or clicks, let the loop run until idle and compare
// the record; a menu still open when the input ends raises ScriptExhausted. The help test uses the
// plain rig instead.
class MenuApp : public Program {
public:
    // The parts are built from this constructor's body because a virtual call made while Program
    // is being constructed would not reach the overrides below.
    explicit MenuApp(const Platform &p) : Program(p) { initParts(); }

protected:
    View *initMenuBar(const Rect &r) override {
        std::vector<MenuItem> file{MenuItem("~O~pen", 100, kb::F3, "F3", 10), MenuItem::Separator(),
                                   MenuItem("~S~ave", 101, kb::F2, "F2", 11)};
        std::vector<MenuItem> edit{MenuItem("~C~opy", 152, kb::CtrlIns, "Ctrl-Ins", 20),
                                   MenuItem("~P~aste", 155, kb::ShiftIns, "Shift-Ins", 21)};
        std::vector<MenuItem> colours{MenuItem("~M~ono", 120, 0, "", 31)};
        std::vector<MenuItem> options{MenuItem("~C~olours", colours, 30)};
        return new MenuBar(r, {MenuItem("~F~ile", file), MenuItem("~E~dit", edit), MenuItem("~O~ptions", options)});
    }
    StatusLine *initStatusLine(const Rect &r) override { return new StatusLine(r, {{0, 0xFFFF, {}}}); }
};

struct Spy : View {
    // The spy has no area and takes no focus; ofPostProcess is what brings events to it. It leaves
    // them uncleared.
    Spy() : View(Rect(0, 0, 0, 0)) { options |= ofPostProcess; }
    void handleEvent(Event &ev) override {
        if (ev.what == evCommand) commands.push_back(ev.command);
    }
    std::vector<int> commands;
};

struct MenuRig {
    MenuRig() {
        Platform p;
        p.backend = &screen;
        app = std::make_unique<MenuApp>(p);
        spy = new Spy;
        app->desktop->insert(spy);
        // Save is off in every test that uses this rig, which gives the greyed item and the dead
        // F2 shortcut.
        app->disableCommand(101);
    }
    // Declared before app so that it is destroyed after it: the program holds a pointer to this
    // screen.
    HeadlessBackend screen;
    std::unique_ptr<MenuApp> app;
    Spy *spy;
};

TEST(Menu, KeysOpenChooseAndCancel) {
    struct Case {
        const char *what;
        std::vector<int> keys;
        std::vector<int> commands;
    } cases[] = {
        {"a shortcut while closed", {kb::F3}, {100}},
        {"a disabled shortcut", {kb::F2}, {}},
        {"Alt-letter and Enter", {kb::AltF, kb::Enter}, {100}},
        {"Down skips the separator to a greyed item", {kb::AltF, kb::Down, kb::Enter, kb::Esc}, {}},
        {"F10 and Right move to the next menu", {kb::F10, kb::Right, kb::Enter}, {152}},
        {"Left wraps around", {kb::AltF, kb::Left, kb::Enter, kb::Enter}, {120}},
        {"a hot letter inside the box", {kb::AltE, 'p'}, {155}},
        {"a sub-menu by its hot letter", {kb::AltO, 'c', 'm'}, {120}},
        {"Esc closes", {kb::AltE, kb::Esc}, {}},
        {"a click outside closes", {kb::AltE}, {}},
        {"a click on a title opens", {}, {155}},
    };
    for (const auto &c : cases) {
        MenuRig rig;
        // Left from File wraps to Options, where one Enter opens Colours and the next picks Mono,
        // command 120. Enter on greyed Save neither sends a command nor closes the box, so that
        // case needs its Esc.
        for (int k : c.keys) rig.screen.key(k);
        if (std::string(c.what) == "a click outside closes") rig.screen.click(70, 20);
        if (std::string(c.what) == "a click on a title opens") {
            // Column 8 of the bar is the E of Edit. In the box below, row 1 is the frame, row 2
            // Copy and row 3 Paste, so the second click sends 155.
            rig.screen.click(8, 0);
            rig.screen.click(9, 3);
        }
        try {
            rig.app->runUntilIdle();
        } catch (const ScriptExhausted &e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
        EXPECT_EQ(rig.spy->commands, c.commands) << c.what;
        EXPECT_EQ(rig.app->modalStack().size(), 0u) << c.what;
    }
}

TEST(Menu, BoxShowsKeyTextsGreyedItemsAndTheItemHint) {
    MenuRig rig;
    rig.screen.keys({kb::AltF});
    try {
        rig.app->runUntilIdle();
        FAIL() << "no exception";
    } catch (const ScriptExhausted &e) {
        // The open menu counts as a modal view and is named in the exception.
        EXPECT_EQ(e.where, "menu");
    }
    EXPECT_EQ(rig.screen.row(0).substr(0, 22), "  File  Edit  Options ");
    EXPECT_EQ(rig.screen.attr(2, 0), rig.app->theme(Role::MenuSelected));
    // The box below "File": Open with its key text, a separator, Save greyed.
    EXPECT_EQ(rig.screen.region(Rect(1, 1, 15, 5)),
              "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510\n"
              "\u2502 Open    F3 \u2502\n"
              "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524\n"
              "\u2502 Save    F2 \u2502\n");
    // The frame takes row 1, so Open is on row 2, the separator on 3 and Save on 4.
    EXPECT_EQ(rig.screen.attr(3, 2), rig.app->theme(Role::MenuSelected));
    EXPECT_EQ(rig.screen.attr(3, 4), rig.app->theme(Role::MenuDisabled));
}

TEST(Help, TopicsParseAndShowInAWindowThatOnlyScrolls) {
    // Text before the first @@ line is dropped, the blank after @@ is optional, and both kinds of
    // line ending are accepted. Line breaks inside a topic stay; those at its end go.
    HelpFile f =
        HelpFile::Parse("ignored\r\n@@ 10 Opening a file\r\nType the name\r\nthen Enter.\r\n\r\n@@20 Copy\nCopies.\n");
    ASSERT_EQ(f.topics.size(), 2u);
    EXPECT_EQ(f.topic(10).title, "Opening a file");
    EXPECT_EQ(f.topic(10).text, "Type the name\r\nthen Enter.");
    EXPECT_EQ(f.topic(20).title, "Copy");
    EXPECT_EQ(f.topic(20).text, "Copies.");
    // An unknown number still yields a topic, one with a stock text, so showHelp can display it as
    // well.
    EXPECT_EQ(f.topic(99).text, "No help is available for this item.");
    EXPECT_FALSE(HelpFile().load("NO-SUCH-DIR/QO.HLP"));

    testing::TuiRig rig;
    rig.screen.type("xyz");
    rig.screen.key(kb::Down);
    // The letters and Down leave the window open, so the script runs out inside it.
    EXPECT_THROW(showHelp(f, 10), ScriptExhausted);
    EXPECT_GE(rig.screen.findRow(" Opening a file "), 0);
    EXPECT_GE(rig.screen.findRow("Type the name"), 0);
    EXPECT_EQ(rig.screen.findRow("xyz"), -1);
    // Queued first, since showHelp returns only when its window is closed.
    rig.screen.key(kb::Esc);
    showHelp(f, 99);
    EXPECT_GE(rig.screen.findRow("No help is available"), 0);
}

}  // namespace
}  // namespace qel::tui
