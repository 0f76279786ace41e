// A compiled game on the headless screen, driven by scripted input: the
// menu bar chosen by keys and by the mouse, a dialog of the kit's classes
// whose edit field takes typed text and whose buttons answer Enter and a
// click, a message found through a reference and shown in a window, and
// the alert of a missing resource drawn on the screen and answered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "devices/devices.h"
#include "dos/drives.h"
#include "fixtures/art_fixture.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "formats/restypes.h"
#include "kernel/kernel.h"
#include "picture/picture.h"
#include "resources/resource.h"
#include "screenparts/screenparts.h"
#include "video/framebuffer.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

int RunIn(const std::string &program, const std::vector<std::string> &args, const fs::path &dir, std::string *out) {
    const fs::path log = dir / ".out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string path = std::string(QEL_BIN_DIR) + "/" + program;
    std::vector<std::string> copy = args;
    std::vector<char *> argv = {path.data()};
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ), 0) << path;
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    waitpid(pid, &st, 0);
    std::ifstream f(log, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    *out = s.str();
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

const char *kMain = R"((script# 0)
(public theGame 0)
(global
	quitNow 3
	lastGlobal 99
)
(instance evt of Event)
(instance dlg of Dialog)
(instance label of DText
	(properties nsTop 20 nsLeft 40 nsBottom 30 nsRight 140 mode 1)
)
(instance field of DEdit
	(properties nsTop 40 nsLeft 40 nsBottom 50 nsRight 140 max 6)
)
(instance okButton of DButton
	(properties nsTop 60 nsLeft 40 nsBottom 72 nsRight 80)
)
(instance noButton of DButton
	(properties nsTop 60 nsLeft 90 nsBottom 72 nsRight 130 key 110)
)
(procedure (Pick &tmp r)
	(= r -1)
	(while (== r -1)
		(evt type: nullEvt message: 0 claimed: 0)
		(if (GetEvent allEvents evt) (= r (MenuSelect evt)) else (Wait 1))
	)
	(return r)
)
(instance theGame of Game
	(method (play &tmp m1 m2 hit1 hit2 hit3 talker w [typed 4] [said 20] [out 80])
		(AddMenu {AB} {AA:AB!:BA})
		(DrawMenuBar 1)
		(= m1 (Pick))
		(= m2 (Pick))
		(= [typed 0] 0)
		(label text: {Name?})
		(field text: @typed)
		(okButton text: {OK})
		(noButton text: {No})
		(dlg init: add: label add: field add: okButton add: noButton default: okButton)
		(NewWindow 20 20 110 200 0 0 0 0 {Dialog} 4 15 0 255)
		(dlg draw:)
		(DbugStr "dialog")
		(= hit1 (dlg doit: evt))
		(= hit2 (dlg doit: evt))
		(= hit3 (dlg doit: evt))
		(= talker (Message 0 5 1 2 3 1 @said))
		(= w (NewWindow 130 40 160 280 0 0 0 0 {Said} 4 15 0 255))
		(Display @said)
		(DbugStr "shown")
		(Format @out "menu %d %d typed %s hits %d %d %d talker %d said %s" m1 m2 @typed
			(== hit1 okButton) (== hit2 noButton) (== hit3 noButton) talker @said)
		(SetQuitStr @out)
		(Load RES_PIC 77)
	)
)
)";

// Message resource 5: (1 2 3 1) refers to (4 5 6), whose first message
// has its own text with a stage direction and an escaped byte.
std::string MessagePatch() {
    std::string b;
    auto u16 = [&](int v) {
        b += char(v & 0xFF);
        b += char(v >> 8);
    };
    u16(4000);
    u16(0);
    u16(0);
    u16(0);
    u16(2);
    b += std::string("\x01\x02\x03\x01\x00", 5);
    u16(0);
    b += std::string("\x04\x05\x06\x00", 4);  // the entry's last byte is not read
    b += std::string("\x04\x05\x06\x01\x07", 5);
    u16(32);
    b += std::string("\x00\x00\x00\x00", 4);
    b += std::string("(ANGRY) Hello\\41", 16);
    b += '\0';
    return std::string("\x8F\x00", 2) + b;
}

// Key and mouse lines of the run, by tick.
const char *kInput =
    // keyboard menu: Esc, down past the disabled item, Enter
    "5 key 27\n10 key 0x5000\n15 key 13\n"
    // mouse menu: down on the title, dragged to the first item, up
    "20 mouse 10 5 1\n24 mouse 10 14 1\n28 mouse 10 14 0\n"
    // the dialog: typed into the field (the 6-byte buffer refuses the
    // x), a backspace, then Enter for the default button
    "35 key 0x68\n37 key 0x65\n39 key 0x6C\n41 key 0x6C\n43 key 0x6F\n45 key 0x78\n47 key 8\n49 key 0x70\n"
    "55 key 13\n"
    // a click on the second button (screen rows 90-101), then its key
    "60 mouse 120 95 1\n62 mouse 120 95 0\n66 key 0x6E\n"
    // the alert: a click it ignores, then Enter
    "90 mouse 160 100 1\n92 mouse 160 100 0\n100 key 13\n";

struct Shot {
    std::vector<uint8_t> screen;
    uint32_t tick = 0;
    uint8_t at(int x, int y) const { return screen[size_t(y) * 320 + size_t(x)]; }
};

// Runs the session with the game's folder as the DOS current directory,
// where the volume is opened.
int RunInGameDir(qel::interp::Session &session, const GameDir &g) {
    const qel::dos::DriveTable saved = qel::dos::Drives();
    qel::dos::Drives().AdoptHostCwd(g.path.string());
    const int status = session.Run({g.Cfg()});
    qel::dos::SetDrives(saved);
    return status;
}

// Compiles `mainScript` with the kit's class library and packs it into
// the volume of `g`, beside font 0, message 5 and `patches` (file name,
// bytes) as patch files.
void BuildGame(const GameDir &g, const char *mainScript,
               const std::vector<std::pair<std::string, std::string>> &patches = {}) {
    char t[] = "/tmp/qel_screen_XXXXXX";
    const fs::path src = mkdtemp(t);
    const fs::path kit = fs::path(QEL_SOURCE_DIR) / "kit";
    for (const char *f : {"selector", "system.sh", "game.sh", "900.voc", "offsets.txt", "base.sc"})
        fs::copy_file(kit / f, src / f);
    std::ofstream(src / "main.sc") << mainScript;
    std::string out;
    ASSERT_EQ(RunIn("PLAVEN", {"-H", "-O", "base", "main"}, src, &out), 0) << out;
    std::string list = "(game\n";
    for (const char *f : {"script 0", "script 998", "heap 0", "heap 998", "vocab 994", "vocab 996", "vocab 997"})
        list += std::string(f) + "\n";
    for (const char *f : {"0", "998"})
        if (fs::exists(src / (std::string(f) + ".tex"))) list += std::string("text ") + f + "\n";
    list += ")\n";
    std::ofstream(src / "where") << "script = .\nheap = .\nvocab = .\ntext = .\n";
    std::ofstream(src / "resource.txt") << list;
    ASSERT_EQ(RunIn("STAVO", {"-w", "where", "-f", "resource.txt", "-o", g.path.string()}, src, &out), 0) << out;
    fs::remove_all(src);
    fs::copy_file(kit / "fonts" / "0.fon", g.path / "0.fon");
    g.Write("5.msg", MessagePatch());
    for (const auto &[name, bytes] : patches) g.Write(name, bytes);
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n");
}

TEST(ScreenGame, MenusDialogMessageWindowAndAlertByScriptedInput) {
    GameDir g;
    BuildGame(g, kMain);
    if (HasFatalFailure()) return;

    HeadlessSession rig(g, kInput);
    auto &io = rig.io;
    auto &drawing = rig.drawing;
    auto &session = rig.session;
    auto snap = [&] {
        auto *fb = rig.Screen();
        Shot s;
        if (fb != nullptr) s.screen.assign(fb->screen(), fb->screen() + 320 * 200);
        s.tick = io.chip.sysTicks();
        return s;
    };
    std::map<std::string, Shot> shots;
    rig.OnMono([&](const std::string &s) { shots[s] = snap(); });
    // The alert's wait: the screen while it is up, once at its start and
    // once after the ignored click.
    std::vector<Shot> alert;
    auto idle = drawing.dialogs.idle;
    drawing.dialogs.idle = [&] {
        const uint32_t now = io.chip.sysTicks();
        if (alert.empty() || (alert.size() == 1 && now >= 95)) alert.push_back(snap());
        idle();
    };
    Captured console(session.state.console);
    const int status = RunInGameDir(session, g);

    // Esc, down, Enter: the third item; the mouse: the first. The field
    // took "hello", refused the x, lost the o: "hellp". Enter chose the
    // default button, the click and the key the second. The message came
    // through the reference, cleaned: talker 7, "HelloA".
    EXPECT_EQ(session.state.process.QuitStr(), "menu 259 257 typed hellp hits 1 1 1 talker 7 said HelloA");
    EXPECT_EQ(status, 1);  // the missing picture ends the game after its alert
    const std::string logged = console.Take();
    EXPECT_NE(logged.find("77"), std::string::npos) << logged;

    ASSERT_TRUE(shots.count("dialog"));
    ASSERT_TRUE(shots.count("shown"));
    // The dialog in its window (content from screen row 30, column 20):
    // the edit field's frame one pixel outside its rectangle, the empty
    // field in the back colour, the button's frame.
    const Shot &d = shots["dialog"];
    EXPECT_EQ(d.at(100, 69), 0);    // field frame, top (local row 39)
    EXPECT_EQ(d.at(100, 75), 255);  // inside the empty field
    EXPECT_EQ(d.at(59, 89), 0);     // OK button frame, top-left
    EXPECT_EQ(d.at(100, 85), 255);  // between the field and the buttons
    // The message in its window: rows 140-169, columns 40-279 of the
    // screen; its text drawn in black from the window's top-left.
    const Shot &w = shots["shown"];
    int dark = 0;
    for (int y = 140; y < 150; ++y)
        for (int x = 40; x < 90; ++x) dark += w.at(x, y) == 0;
    EXPECT_GT(dark, 10) << "the message's text";
    EXPECT_EQ(w.at(200, 160), 255);  // the window's back colour
    EXPECT_EQ(w.at(39, 160), 0);     // its frame

    // The alert: a white box with a black frame in the middle of the
    // screen, still there after the click, gone when Enter answered it.
    ASSERT_EQ(alert.size(), 2u);
    for (const Shot &a : alert) {
        int white = 0;
        for (int x = 100; x < 220; ++x) white += a.at(x, 96) == 255 || a.at(x, 104) == 255;
        EXPECT_GT(white, 20);
    }
    EXPECT_GE(alert[1].tick, 95u);
    EXPECT_NE(alert[0].screen, w.screen);
}

// A run-time error (a division by zero) shows its window on the screen,
// which a click closes; the game then ends with status 1.
TEST(ScreenGame, RunTimeErrorWindowClosedByAClick) {
    GameDir g;
    BuildGame(g, R"((script# 0)
(public theGame 0)
(global
	quitNow 3
	lastGlobal 99
)
(instance theGame of Game
	(method (play &tmp z)
		(= z 0)
		(SetQuitStr {before})
		(SetQuitStr (/ 5 z))
	)
)
)");
    if (HasFatalFailure()) return;
    HeadlessSession rig(g, "20 mouse 5 150 1\n22 mouse 5 150 0\n");
    auto &io = rig.io;
    auto &drawing = rig.drawing;
    auto &session = rig.session;
    std::vector<uint8_t> during;
    uint32_t ended = 0;
    auto idle = drawing.dialogs.idle;
    drawing.dialogs.idle = [&] {
        if (during.empty()) {
            auto *fb = rig.Screen();
            if (fb != nullptr) during.assign(fb->screen(), fb->screen() + 320 * 200);
        }
        ended = io.chip.sysTicks();
        idle();
    };
    Captured console(session.state.console);
    const int status = RunInGameDir(session, g);
    EXPECT_EQ(status, 1);
    const std::string logged = console.Take();
    EXPECT_NE(logged.find("Attempt to divide by zero."), std::string::npos) << logged;
    EXPECT_NE(logged.find("PMachine"), std::string::npos) << logged;
    // The window waited for the click at tick 20.
    EXPECT_GE(ended, 19u);
    EXPECT_LT(ended, 30u);
    // A titled window in the middle of the screen: white inside, framed.
    ASSERT_EQ(during.size(), 320u * 200u);
    int white = 0, black = 0;
    for (int x = 60; x < 260; ++x) {
        white += during[100 * 320 + size_t(x)] == 255;
        black += during[100 * 320 + size_t(x)] == 0;
    }
    EXPECT_GT(white, 40);
    EXPECT_GT(black, 2);
}

// ----- actors walking around a polygon -----

// A room whose box (100,70)-(160,110) is an obstacle polygon: the walker
// goes from (30,85) to (230,85) with the kit's PolyPath, past a standing
// actor 4 pixels above the ground (z) and a guard of fixed priority 14;
// each cycle logs the walker's place and the three priorities. At the
// end all three are hidden.
const char *kWalkMain = R"((script# 0)
(public theGame 0)
(global
	quitNow 3
	lastGlobal 99
)
(instance walker of Actor
	(properties x 30 y 85 view 10)
)
(instance stander of Actor
	(properties x 66 y 82 z 4 view 11)
)
(instance guard of Actor
	(properties x 200 y 72 view 12 priority 14 signal $0010)
)
(instance box of Polygon)
(instance room of Collection)
(instance cast of Collection)
(instance walk of PolyPath)
(instance theGame of Game
	(method (play &tmp cycle [pts 8] [buf 60])
		(= [pts 0] 100)
		(= [pts 1] 70)
		(= [pts 2] 160)
		(= [pts 3] 70)
		(= [pts 4] 160)
		(= [pts 5] 110)
		(= [pts 6] 100)
		(= [pts 7] 110)
		(box points: @pts size: 4)
		(room init: add: box)
		(cast init: add: walker add: stander add: guard)
		(DrawPic 20 100)
		(Animate)
		(DbugStr "pic")
		(walk setPath: walker 230 85 room 1)
		(for ((= cycle 1)) (walker mover?) ((++ cycle))
			(Animate (cast elements?) 1)
			(Format @buf "%d %d %d %d %d %d" cycle (walker x?) (walker y?)
				(walker priority?) (stander priority?) (guard priority?))
			(DbugStr @buf)
		)
		(walker signal: $0008)
		(stander signal: $0008)
		(guard signal: $0018)
		(Animate (cast elements?) 1)
		(DbugStr "gone")
		(Format @buf "%d cycles" cycle)
		(SetQuitStr @buf)
	)
)
)";

// A view or picture patch file: the type, a header of four bytes with no
// extension, the 22-byte colour tag, then the body.
std::string Patch(uint8_t type, const std::vector<uint8_t> &body) {
    return std::string(1, char(type)) + std::string(3 + 22, '\0') + std::string(body.begin(), body.end());
}

// The room's picture: the box in colour 6, the rest of the window in
// colour 2; priority and control stay 0 everywhere.
std::vector<uint8_t> RoomPicture() {
    using namespace qel::interp;
    using qel::interp::testing::Abs;
    std::vector<uint8_t> v{kSetColor, 6, kLongLine};
    Abs(v, 100, 70);
    Abs(v, 160, 70);
    Abs(v, 160, 110);
    Abs(v, 100, 110);
    Abs(v, 100, 70);
    v.push_back(kFillPt);
    Abs(v, 130, 90);
    v.insert(v.end(), {kSetColor, 2, kFillPt});
    Abs(v, 10, 10);
    v.push_back(kEndCode);
    return qel::interp::testing::MakePicture(v);
}

// Where two screens differ: the first pixel and how many.
std::string Diff(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want) {
    int wrong = 0, first = -1;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        if (got[i] != want[i] && wrong++ == 0) first = int(i);
    if (wrong == 0) return "";
    return std::to_string(wrong) + " pixels, first at row " + std::to_string(first / 320) + ", column " +
           std::to_string(first % 320) + ": " + std::to_string(got[size_t(first)]) + " for " +
           std::to_string(want[size_t(first)]);
}

struct Actorish {
    int x, y, z, priority;
    int width, height;
    uint8_t colour;
    int order;  // place in the cast list
};

TEST(ScreenGame, ActorsWalkAroundAPolygonDrawnInPriorityOrder) {
    using qel::interp::testing::LoopSpec;
    using qel::interp::testing::MakeView;
    using qel::interp::testing::SolidCel;
    auto view = [](int w, int h, uint8_t c) { return Patch(0x80, MakeView({LoopSpec{0xFF, 0, {SolidCel(w, h, c)}}})); };
    GameDir g;
    BuildGame(g, kWalkMain,
              {{"20.p56", Patch(0x81, RoomPicture())},
               {"10.v56", view(12, 20, 9)},
               {"11.v56", view(16, 24, 12)},
               {"12.v56", view(16, 24, 13)}});
    if (HasFatalFailure()) return;

    HeadlessSession rig(g);
    auto &io = rig.io;
    auto &session = rig.session;
    struct Cycle {
        std::vector<int> words;  // cycle, x, y, the three priorities
        std::vector<uint8_t> screen;
        uint64_t visual = 0, priority = 0, control = 0;
    };
    std::vector<Cycle> cycles;
    Cycle pic, gone;
    rig.OnMono([&](const std::string &s) {
        auto *fb = rig.Screen();
        ASSERT_NE(fb, nullptr);
        Cycle c;
        c.screen.assign(fb->screen(), fb->screen() + 320 * 200);
        c.visual = io.graphics->VisualHash();
        c.priority = io.graphics->PriorityHash();
        c.control = io.graphics->ControlHash();
        if (s == "pic") {
            pic = std::move(c);
        } else if (s == "gone") {
            gone = std::move(c);
        } else {
            std::istringstream in(s);
            for (int w; in >> w;) c.words.push_back(w);
            cycles.push_back(std::move(c));
        }
    });
    Captured console(session.state.console);
    const int status = RunInGameDir(session, g);
    ASSERT_EQ(status, 0) << console.Take();
    ASSERT_FALSE(pic.screen.empty());
    ASSERT_FALSE(cycles.empty());
    EXPECT_EQ(session.state.process.QuitStr(), std::to_string(cycles.size() + 1) + " cycles");

    // The walker's place at chosen cycles: round the box's nearer top
    // side, 3 pixels a cycle along x (2 along y) on each leg, and exactly
    // on the target at the end.
    std::map<int, std::pair<int, int>> at;
    for (const Cycle &c : cycles) {
        ASSERT_EQ(c.words.size(), 6u);
        at[c.words[0]] = {c.words[1], c.words[2]};
        // Never inside the box.
        EXPECT_FALSE(c.words[1] > 100 && c.words[1] < 160 && c.words[2] > 70 && c.words[2] < 110) << c.words[0];
    }
    const std::vector<std::tuple<int, int, int>> pinned = {{1, 33, 84},   {10, 60, 79},  {24, 100, 70}, {25, 103, 70},
                                                           {44, 160, 70}, {58, 202, 79}, {68, 230, 85}};
    for (const auto &[cycle, x, y] : pinned) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(at.count(cycle));
        EXPECT_EQ(at[cycle], std::make_pair(x, y));
    }
    EXPECT_EQ(at.rbegin()->second, std::make_pair(230, 85));

    // Every cycle the screen is the background with the three actors
    // painted in priority order (then by y, then by their place in the
    // cast): where two overlap, the one drawn later shows.
    int overlapping = 0;
    for (const Cycle &c : cycles) {
        SCOPED_TRACE("cycle " + std::to_string(c.words[0]));
        std::vector<Actorish> cast = {{c.words[1], c.words[2], 0, c.words[3], 12, 20, 9, 0},
                                      {66, 82, 4, c.words[4], 16, 24, 12, 1},
                                      {200, 72, 0, c.words[5], 16, 24, 13, 2}};
        EXPECT_EQ(c.words[5], 14);
        std::sort(cast.begin(), cast.end(), [](const Actorish &a, const Actorish &b) {
            return std::tie(a.priority, a.y, a.order) < std::tie(b.priority, b.y, b.order);
        });
        std::vector<uint8_t> want = pic.screen;
        std::vector<int> cover(320 * 200, 0);
        for (const Actorish &a : cast) {
            // The cel's rectangle: centred on x, its bottom row z above y;
            // the picture window starts at screen row 10.
            const int left = a.x - a.width / 2, top = a.y - a.z + 1 - a.height + 10;
            for (int y = top; y < top + a.height; ++y)
                for (int x = left; x < left + a.width; ++x) {
                    want[size_t(y * 320 + x)] = a.colour;
                    ++cover[size_t(y * 320 + x)];
                }
        }
        overlapping += std::count_if(cover.begin(), cover.end(), [](int n) { return n > 1; }) > 0;
        EXPECT_EQ(Diff(c.screen, want), "");
        // The maps hold the background again once the cycle is over.
        EXPECT_EQ(c.visual, pic.visual);
        EXPECT_EQ(c.priority, pic.priority);
        EXPECT_EQ(c.control, pic.control);
    }
    EXPECT_GT(overlapping, 5);  // the walker passed both the stander and the guard

    // Hidden, the actors leave the screen and the maps as the background.
    EXPECT_EQ(Diff(gone.screen, pic.screen), "");
    EXPECT_EQ(gone.visual, pic.visual);
    EXPECT_EQ(gone.priority, pic.priority);
    EXPECT_EQ(gone.control, pic.control);
}

// ----- icons, selector lists and a missing font -----

// Two texts drawn with Display, the second asking for font 77, which the
// game does not have; then a dialog with an icon, a selector list of five
// entries (three lines shown), a label in font 77 and a button.
const char *kListMain = R"((script# 0)
(public theGame 0)
(global
	quitNow 3
	lastGlobal 99
)
(instance evt of Event)
(instance dlg of Dialog)
(instance icon of DIcon
	(properties nsTop 10 nsLeft 10 nsBottom 22 nsRight 26 view 30 state $21)
)
(instance list of DSelector
	(properties nsTop 10 nsLeft 40 nsBottom 58 nsRight 120 entrySize 8 lines 3)
)
(instance label of DText
	(properties nsTop 62 nsLeft 60 nsBottom 72 nsRight 150 font 77)
)
(instance okButton of DButton
	(properties nsTop 62 nsLeft 10 nsBottom 74 nsRight 50)
)
(instance theGame of Game
	(method (play &tmp hit1 hit2 hit3 c1 t1 [names 24] [out 40])
		(Display {Hi} 100 10 150 102 9 105 0)
		(Display {Hi} 100 60 150 102 9 105 77)
		(DbugStr "texts")
		(StrCpy @names {alpha})
		(StrCpy (+ @names 8) {bravo})
		(StrCpy (+ @names 16) {charlie})
		(StrCpy (+ @names 24) {delta})
		(StrCpy (+ @names 32) {echo})
		(= [names 20] 0)
		(list text: @names)
		(label text: {Missing})
		(okButton text: {OK})
		(dlg init: add: icon add: list add: label add: okButton default: okButton)
		(NewWindow 20 20 110 200 0 0 0 0 {Pick} 4 15 0 255)
		(dlg draw:)
		(DbugStr "drawn")
		(= hit1 (dlg doit: evt))
		(DbugStr "scrolled")
		(= c1 (/ (- (list cursor?) @names) 8))
		(= t1 (/ (- (list topEntry?) @names) 8))
		(= hit2 (dlg doit: evt))
		(= hit3 (dlg doit: evt))
		(Format @out "icon %d cursor %d top %d ok %d list %d picked %d" (== hit1 icon) c1 t1
			(== hit2 okButton) (== hit3 list) (/ (- (list cursor?) @names) 8))
		(SetQuitStr @out)
	)
)
)";

// By tick: the down key three times (to the fourth entry, the list scrolls
// by one), a click on the up arrow, a click on the icon; Enter; a click
// on the list's third line. The window's content starts at screen row 30,
// column 20.
const char *kListInput =
    "5 key 0x5000\n7 key 0x5000\n9 key 0x5000\n"
    "12 mouse 100 42 1\n13 mouse 100 42 0\n"
    "16 mouse 35 45 1\n17 mouse 35 45 0\n"
    "20 key 13\n"
    "24 mouse 100 70 1\n25 mouse 100 70 0\n";

TEST(ScreenGame, IconAndScrollingSelectorListInADialogAndAMissingFont) {
    using qel::interp::testing::LoopSpec;
    using qel::interp::testing::MakeView;
    using qel::interp::testing::SolidCel;
    GameDir g;
    BuildGame(g, kListMain, {{"30.v56", Patch(0x80, MakeView({LoopSpec{0xFF, 0, {SolidCel(16, 12, 9)}}}))}});
    if (HasFatalFailure()) return;

    HeadlessSession rig(g, kListInput);
    auto &session = rig.session;
    std::map<std::string, Shot> shots;
    int fontLocked = -1;
    rig.OnMono([&](const std::string &s) {
        auto *fb = rig.Screen();
        ASSERT_NE(fb, nullptr);
        Shot shot;
        shot.screen.assign(fb->screen(), fb->screen() + 320 * 200);
        shots[s] = std::move(shot);
        if (fontLocked < 0) {
            // Font 0 was locked at start-up, so no purge can take it.
            const uint16_t node = session.res->FindResEntry(qel::formats::RES_FONT, 0);
            fontLocked = node == 0 ? 0 : session.Mem().Rd8({node, qel::interp::kNodeLocked});
        }
    });
    Captured console(session.state.console);
    const int status = RunInGameDir(session, g);
    ASSERT_EQ(status, 0) << console.Take();
    EXPECT_EQ(fontLocked, 1);
    // Down three times: the fourth entry, the list scrolled by one; the up
    // arrow: the third, no scroll; then the icon, Enter for the default
    // button and the click on the third line shown: the fourth entry.
    EXPECT_EQ(session.state.process.QuitStr(), "icon 1 cursor 2 top 1 ok 1 list 1 picked 3");

    // A missing font leaves the current one: both texts drawn alike, in
    // the pen colour, and the game went on.
    ASSERT_TRUE(shots.count("texts"));
    const Shot &t = shots["texts"];
    int inked = 0, unlike = 0;
    for (int y = 160; y < 170; ++y)
        for (int x = 0; x < 40; ++x) {
            inked += t.at(10 + x, y) == 9;
            unlike += t.at(10 + x, y) != t.at(60 + x, y);
        }
    EXPECT_GT(inked, 10);
    EXPECT_EQ(unlike, 0);

    // The icon: its cel at the rectangle's top-left (screen 30,40), framed.
    ASSERT_TRUE(shots.count("drawn"));
    const Shot &d = shots["drawn"];
    for (int y = 41; y < 51; ++y)
        for (int x = 31; x < 45; ++x) ASSERT_EQ(d.at(x, y), 9) << x << "," << y;
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{30, 40}, {45, 40}, {30, 51}, {45, 51}, {38, 40}})
        EXPECT_EQ(d.at(x, y), 0) << x << "," << y;

    // The list's lines, 8 rows each from screen row 51 (local 21): first
    // the first line is inverted; once scrolled, the second (the third
    // entry, current after the up arrow).
    auto darkLines = [&](const Shot &s) {
        std::vector<int> dark;
        for (int line = 0; line < 3; ++line) {
            int n = 0;
            for (int y = 51 + 8 * line; y < 59 + 8 * line; ++y)
                for (int x = 61; x < 139; ++x) n += s.at(x, y) == 0;
            dark.push_back(n > 300 ? 1 : 0);
        }
        return dark;
    };
    EXPECT_EQ(darkLines(d), (std::vector<int>{1, 0, 0}));
    ASSERT_TRUE(shots.count("scrolled"));
    EXPECT_EQ(darkLines(shots["scrolled"]), (std::vector<int>{0, 1, 0}));
}

}  // namespace
