// The menu bar: definition strings cut into items, shortcut keys,
// item properties, drawing the bar and the status line, and MenuSelect's
// choice of events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/art_fixture.h"
#include "fixtures/rig.h"
#include "menu/menu.h"

namespace qel::interp {
namespace {

using testing::Rig;
using V = std::vector<int16_t>;

// Text and Menus are built from references to the base rig's memory, graphics and resources, so
// they are declared here, after the base exists. A selection waits for input by calling idle, and
// idle lets one tick pass, which is how scripted keys and mouse entries arrive while KMenuSelect
// is still running. An idle that let no time pass would leave such a wait without its input.
struct MenuRig : Rig {
    Text text{memory, faults, graphics, resources};
    Menus menus{memory, graphics, text};
    MenuRig() {
        // Only the letters A and B get a glyph, two pixels and one pixel wide, two rows high. The
        // tests that check pixels, title widths or mouse positions therefore build their titles
        // and texts from these two letters.
        resources.data[{kFontResType, 0}] = testing::MakeFont(8, {{'A', {"##", "##"}}, {'B', {"#"}}});
        menus.InitMenu();
        menus.events = &events;
        menus.idle = [this] { Ticks(1); };
    }
    void Key(uint32_t tick, int code) { script.Add({input::ScriptedEntry::Key, tick, code, 0, 0}); }
    // Copies the text with its closing zero byte into the rig's near memory and returns the
    // address as a signed word, the type of the kernel argument lists. An address above 0x7FFF
    // turns negative here and keeps its bits. Nothing in these tests gives the block back, so it
    // stays valid as long as the rig.
    int16_t Str(const std::string &s) {
        const uint16_t a = memory.NewPtr(static_cast<uint16_t>(s.size() + 1));
        std::memcpy(memory.Near(a, static_cast<uint16_t>(s.size() + 1)), s.c_str(), s.size() + 1);
        return static_cast<int16_t>(a);
    }
    void Add(const std::string &title, const std::string &def) { menus.KAddMenu(V{Str(title), Str(def)}); }
    // An item is named by one word, the menu number in the high byte and the item number in the
    // low byte, both counted from 1: the first item of the second menu is 2 << 8 | 1, or 513.
    uint16_t Get(int item, int sel) { return menus.KGetMenu(V{static_cast<int16_t>(item), static_cast<int16_t>(sel)}); }
    uint8_t Vis(int x, int y) { return graphics.visualMap()[y * 320 + x]; }
};

// An event object through the shared stand-in: type, message, y and the
// claimed flag by offset entry.
struct Event {
    // kClaimed is a property reached through Give and Get. It is separate from the kOfsClaimed
    // entry, which is what the constructor sets and claimed() reads.
    static constexpr uint16_t kObject = 7, kClaimed = 90;
    MapObjects o;
    Event(uint16_t type, uint16_t message, int16_t y = 0, bool claimed = false) {
        o.SetEntry(kObject, kOfsType, type);
        o.SetEntry(kObject, kOfsMessage, message);
        o.SetEntry(kObject, kOfsY, uint16_t(y));
        o.SetEntry(kObject, kOfsClaimed, claimed ? 1 : 0);
    }
    bool claimed() { return o.GetEntry(kObject, kOfsClaimed) != 0; }
    uint16_t Select(Menus &menus) { return menus.KMenuSelect(o, kObject, {}); }
};

TEST(MenuDefinition, ItemsTextsValuesAndKeys) {
    struct Case {
        const char *def;
        int item;
        const char *text;
        uint16_t value, state, key;
    };
    // A ':' parts the items, '!' disables one, '=' gives its value and a backtick starts its key.
    // After the backtick '#' means a function key, '^' Ctrl and '@' Alt; function and Alt keys
    // hold the scan code in the high byte, so `#0 is F10, 68 << 8. Ctrl-Q is 17, as Q is the 17th
    // letter, and a plain letter is stored in upper case.
    const Case cases[] = {
        {"Save`#5:Quit`^q", 1, "Save", 0, kItemEnabled, 63 << 8},  // F5: scan code 63
        {"Save`#5:Quit`^q", 2, "Quit", 0, kItemEnabled, 17},
        {"Ten`#0", 1, "Ten", 0, kItemEnabled, 68 << 8},
        {"Alt`@x", 1, "Alt", 0, kItemEnabled, 45 << 8},
        {"Plain`p", 1, "Plain", 0, kItemEnabled, 'P'},
        {"Off!=42`z:On", 1, "Off", 42, 0, 'Z'},
        {"Off!=42`z:On", 2, "On", 0, kItemEnabled, 0},
        {"--------!", 1, "--------", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.def) + " item " + std::to_string(c.item));
        // A new rig for each case makes the added menu number 1, which the item word below relies
        // on.
        MenuRig r;
        r.Add("File", c.def);
        const uint16_t mi = static_cast<uint16_t>(1 << 8 | c.item);
        EXPECT_EQ(r.text.NearString(r.Get(mi, kMenuSelText)), c.text);
        EXPECT_EQ(r.Get(mi, kMenuSelValue), c.value);
        EXPECT_EQ(r.Get(mi, kMenuSelState), c.state);
        EXPECT_EQ(r.Get(mi, kMenuSelKey), c.key);
    }
}

TEST(MenuDefinition, TenMenusAtMostAndOutOfRangeItems) {
    MenuRig r;
    // The loop counts from 0 and menus from 1, so menu 10 holds "I9". The eleventh call, with
    // "I10", must be dropped without replacing a menu.
    for (int i = 0; i < 11; ++i) r.Add("M", "I" + std::to_string(i));
    EXPECT_EQ(r.menus.menuCount(), kMaxMenus);
    EXPECT_EQ(r.text.NearString(r.Get(10 << 8 | 1, kMenuSelText)), "I9");
    // Items and menus that do not exist read as 0 and ignore writes.
    for (int mi : {0, 1 << 8, 1 << 8 | 2, 11 << 8 | 1}) {
        // The four words stand for no menu, item 0 of menu 1, an item after its only one, and a
        // menu past the tenth.
        EXPECT_EQ(r.Get(mi, kMenuSelText), 0) << mi;
        r.menus.KSetMenu(V{static_cast<int16_t>(mi), kMenuSelValue, 5});
    }
    // An empty definition or a trailing ':' makes no empty item.
    r.menus.InitMenu();
    // InitMenu has dropped the ten menus, so these two are numbers 1 and 2. An empty definition
    // still makes a menu, just one without items.
    r.Add("Empty", "");
    r.Add("Tail", "One:");
    ASSERT_EQ(r.menus.menuCount(), 2);
    EXPECT_TRUE(r.menus.menu(1)->items.empty());
    EXPECT_EQ(r.menus.menu(2)->items.size(), 1u);
}

TEST(MenuItems, SetMenuSetsPairs) {
    MenuRig r;
    r.Add("File", "A:B");
    // After the item word come property and value in turns, so one call sets four properties. The
    // last check makes sure that the neighbouring item keeps its value.
    r.menus.KSetMenu(V{1 << 8 | 2, kMenuSelState, 0, kMenuSelValue, 7, kMenuSelSaid, 3, kMenuSelKey, 'K'});
    EXPECT_EQ(r.Get(1 << 8 | 2, kMenuSelState), 0);
    EXPECT_EQ(r.Get(1 << 8 | 2, kMenuSelValue), 7);
    EXPECT_EQ(r.Get(1 << 8 | 2, kMenuSelSaid), 3);
    EXPECT_EQ(r.Get(1 << 8 | 2, kMenuSelKey), 'K');
    EXPECT_EQ(r.Get(1 << 8 | 1, kMenuSelValue), 0);
}

TEST(MenuSelect, EventsForTheMenus) {
    struct Case {
        const char *name;
        uint16_t type, message;
        int16_t y;
        bool preClaimed;
        uint16_t result;
        bool claimed;
    };
    // Type 4 is a key, 1 a mouse-down, 2 a mouse-up and 128 a said event. A result of 0xFFFF means
    // the menus did not take the event and leave its claimed flag as it was; 0 means they took and
    // claimed it but nothing was chosen. In the bar case the button goes up over the bar, so the
    // result is 0.
    const Case cases[] = {
        {"shortcut, lower case", 4, 'q', 0, false, 2 << 8 | 1, true},
        {"function key in two menus: the last", 4, 63 << 8, 0, false, 2 << 8 | 2, true},
        {"disabled item's key", 4, 'D', 0, false, 0xFFFF, false},
        {"key of no item", 4, 'x', 0, false, 0xFFFF, false},
        {"already claimed", 4, 'q', 0, true, 0xFFFF, true},
        {"mouse-down in the picture", 1, 0, 50, false, 0xFFFF, false},
        {"mouse-down in the bar", 1, 0, 5, false, 0, true},
        {"esc", 4, 27, 0, false, 0, true},
        {"said: last enabled item with a word", 128, 0, 0, false, 2 << 8 | 2, true},
        {"mouse-up", 2, 0, 5, false, 0xFFFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig r;
        r.Add("File", "Save`#5:Dis!`d");
        // These items are 1 to 4 of menu 2. F5 belongs to item 1 of menu 1 and to item 2 here, and
        // the later one wins. Items 1, 2 and 4 get a said word, but 4 is disabled, so a said event
        // yields 2 << 8 | 2.
        r.Add("Game", "Quit`^q:Same`#5:Look:Gone!");
        r.menus.KSetMenu(V{2 << 8 | 1, kMenuSelSaid, 1});
        r.menus.KSetMenu(V{2 << 8 | 2, kMenuSelSaid, 1});
        r.menus.KSetMenu(V{2 << 8 | 4, kMenuSelSaid, 1});          // disabled
        r.Key(5, 27);                                              // leaves the keyboard selection Esc opens
        r.script.Add({input::ScriptedEntry::Mouse, 2, 10, 5, 1});  // the button goes up
        r.script.Add({input::ScriptedEntry::Mouse, 3, 10, 5, 0});
        // Ctrl-Q arrives as 17.
        Event e(c.type, c.message == 'q' ? 17 : c.message, c.y, c.preClaimed);
        const uint16_t got = e.Select(r.menus);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(e.claimed(), c.claimed);
    }
}

TEST(MenuSelect, LastMatchWins) {
    MenuRig r;
    // Both menus have F5 on their first item, so the order of the menus decides, not the item
    // number.
    r.Add("File", "Save`#5");
    r.Add("Game", "Again`#5:Quit");
    Event e(4, 63 << 8);
    EXPECT_EQ(e.Select(r.menus), 2 << 8 | 1);
}

// The claimed flag is offset entry 41 alone: a property that a selector
// named "claimed" would reach is neither read nor written.
TEST(MenuSelect, TheClaimedFlagIsItsOffsetEntry) {
    MenuRig r;
    r.Add("File", "Save`#5");
    Event e(4, 63 << 8);
    // Were this property taken for the flag, the event would count as claimed already and
    // KMenuSelect would answer 0xFFFF.
    e.o.Give(Event::kObject, Event::kClaimed, 1);
    EXPECT_EQ(e.Select(r.menus), 1 << 8 | 1);
    EXPECT_TRUE(e.claimed());
    EXPECT_EQ(e.o.Get(Event::kObject, Event::kClaimed), 1);
}

TEST(MenuBar, BarAndStatusLine) {
    MenuRig r;
    r.Add("AB", "A");
    // Marks below the bar's ten rows, which drawing the bar must not touch.
    for (int y : {10, 12}) r.graphics.visualMap()[y * 320 + 300] = 77;
    r.menus.KDrawMenuBar(V{1});
    EXPECT_FALSE(r.menus.hidden());
    // The rectangle lists top, left, bottom and right. The first title starts at x 8 and ends
    // where the text's width takes it.
    EXPECT_EQ(r.menus.menu(1)->title, (Rect{1, 8, 9, W16(8 + r.text.RStringWidth("AB"))}));
    // Row 0 shows the bar's white background, and row 9, its last, is a black line.
    EXPECT_EQ(r.Vis(300, 0), 255);
    EXPECT_EQ(r.Vis(300, 9), 0);
    EXPECT_EQ(r.Vis(8, 1), 0);  // the title's first pixel in pen colour 0
    EXPECT_EQ(r.Vis(300, 10), 77);
    EXPECT_EQ(r.Vis(300, 12), 77);
    r.menus.KDrawMenuBar(V{0});
    EXPECT_TRUE(r.menus.hidden());
    for (int x : {0, 8, 319}) EXPECT_EQ(r.Vis(x, 0), 0);

    // The arguments are the text, its pen colour and the background. Status text starts at x 0,
    // not at 8 as a menu title does, so the first pixel of "B" is at (0, 1).
    r.menus.KDrawStatus(V{r.Str("B"), 5, 9});
    EXPECT_EQ(r.Vis(0, 1), 5);
    EXPECT_EQ(r.Vis(100, 1), 9);
    EXPECT_EQ(r.Vis(100, 9), 0);
    // A null text draws nothing.
    r.menus.KDrawStatus(V{0});
    EXPECT_EQ(r.Vis(100, 1), 9);
}

TEST(MenuSelect, KeyboardSelection) {
    struct Case {
        const char *name;
        std::vector<int> keys;  // one every 5 ticks
        uint16_t result;
    };
    // Keys without a character carry their scan code in the high byte: 0x5000 is down, 0x4800 up,
    // 0x4D00 right and 0x4B00 left. Entering a menu selects its first enabled item. With two
    // menus, right twice comes back to File, and down then passes Dis to reach item 3.
    const Case cases[] = {
        {"enter on the first item", {13}, 1 << 8 | 1},
        {"down skips the disabled item", {0x5000, 13}, 1 << 8 | 3},
        {"down past the last stays", {0x5000, 0x5000, 0x5000, 13}, 1 << 8 | 3},
        {"right, down", {0x4D00, 0x5000, 13}, 2 << 8 | 2},
        {"left before the first wraps", {0x4B00, 13}, 2 << 8 | 1},
        {"right after the last wraps", {0x4D00, 0x4D00, 0x5000, 13}, 1 << 8 | 3},
        {"up to the previous", {0x5000, 0x4800, 13}, 1 << 8 | 1},
        {"esc chooses nothing", {0x5000, 27}, 0},
        {"other keys are ignored", {'x', 0x5000, 13}, 1 << 8 | 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig r;
        r.Add("File", "Save:Dis!:Quit");
        r.Add("Game", "Look:Talk");
        for (size_t k = 0; k < c.keys.size(); ++k) r.Key(static_cast<uint32_t>(5 * (k + 1)), c.keys[k]);
        // Taken before anything is drawn, so the same hash afterwards shows that the bar and the
        // item box have both been removed again.
        const uint64_t before = r.graphics.VisualHash();
        Event e(4, 27);
        EXPECT_EQ(e.Select(r.menus), c.result);
        EXPECT_TRUE(e.claimed());
        // The bar was hidden: the screen is as it was.
        EXPECT_TRUE(r.menus.hidden());
        EXPECT_EQ(r.graphics.VisualHash(), before);
        EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
    }
}

// The keyboard selection driven by the events the keyboard driver makes of
// the arrow keys: direction events (types 64 and 68, the direction in the
// message: 1 up, 3 right, 5 down, 7 left) and the select event (256). The
// queue is flushed after each move, so each event is posted once the
// previous one is taken.
TEST(MenuSelect, KeyboardSelectionByDirectionEvents) {
    struct Case {
        const char *name;
        const char *def1;
        std::vector<std::pair<uint16_t, uint16_t>> events;  // type, message
        uint16_t result;
    };
    const Case cases[] = {
        {"down skips the disabled item", "Save:Dis!:Quit", {{64, 5}, {256, 0}}, 1 << 8 | 3},
        {"joystick directions move too", "Save:Dis!:Quit", {{68, 5}, {68, 1}, {256, 0}}, 1 << 8 | 1},
        {"right, down", "Save:Dis!:Quit", {{64, 3}, {64, 5}, {4, 13}}, 2 << 8 | 2},
        {"left before the first wraps to the last", "Save:Dis!:Quit", {{64, 7}, {256, 0}}, 2 << 8 | 1},
        {"right after the last wraps to the first", "Save:Dis!:Quit", {{64, 3}, {64, 3}, {4, 13}}, 1 << 8 | 1},
        {"esc after moving chooses nothing", "Save:Dis!:Quit", {{64, 5}, {4, 27}}, 0},
        {"a menu of disabled items: enter gives 0", "A!:B!", {{4, 13}}, 0},
        {"a menu of disabled items: left and back", "A!:B!", {{64, 7}, {64, 3}, {256, 0}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig r;
        r.Add("File", c.def1);
        r.Add("Game", "Look:Talk");
        size_t next = 0;
        // Replaces the rig's idle. The mask 0x7FFF with a null record only asks whether an event
        // is waiting, without taking it. Time must still move on, so the tick stays at the end.
        r.menus.idle = [&] {
            if (next < c.events.size() && !r.events.REventAvail(0x7FFF, nullptr)) {
                EventRecord e;
                e.type = c.events[next].first;
                e.message = c.events[next].second;
                r.events.RPostEvent(e);
                ++next;
            }
            r.Ticks(1);
        };
        // A select event opens the keyboard selection just as Esc does in the test above; a second
        // one, posted from idle, then chooses the item.
        Event e(256, 0);
        EXPECT_EQ(e.Select(r.menus), c.result);
        // A selection that ended too early would leave events unposted, even if its result
        // happened to be right.
        EXPECT_EQ(next, c.events.size());
        EXPECT_TRUE(r.menus.hidden());
        EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
    }
}

// The mouse selection: pressed on a title, dragged into the box, released.
TEST(MenuSelect, MouseSelection) {
    struct Case {
        const char *name;
        int x, y;  // where the button goes up
        uint16_t result;
    };
    // The items lie below the bar, 8 rows apart: y 14, 22 and 30 hit items 1, 2 and 3.
    const Case cases[] = {
        {"first item", 12, 14, 1 << 8 | 1},    {"the disabled item is not chosen", 12, 22, 0},
        {"third item", 12, 30, 1 << 8 | 3},    {"released in the bar", 12, 5, 0},
        {"released off the box", 200, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig r;
        r.Add("AB", "AA:AB!:BA");  // the title: x 8 to 11
        const uint64_t before = r.graphics.VisualHash();
        r.script.Add({input::ScriptedEntry::Mouse, 1, 10, 5, 1});
        r.script.Add({input::ScriptedEntry::Mouse, 4, c.x, c.y, 1});
        r.script.Add({input::ScriptedEntry::Mouse, 8, c.x, c.y, 0});
        // Plays the press at tick 1, so the button is already down when KMenuSelect starts. The
        // drag at tick 4 and the release at tick 8 are left for the idle calls inside it.
        r.Ticks(2);
        Event e(1, 0, 5);
        EXPECT_EQ(e.Select(r.menus), c.result);
        EXPECT_TRUE(e.claimed());
        EXPECT_EQ(r.graphics.VisualHash(), before);
        EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
    }
}

}  // namespace
}  // namespace qel::interp
