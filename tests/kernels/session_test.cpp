// Scripts reaching the drawing, palette and event services through the
// kernel table, inside a whole interpreter session: start-up, the script
// machine, the timer, the headless screen and scripted input.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "kernel/kernel.h"
#include "lifecycle/process.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"
#include "video/framebuffer.h"

namespace {

using qel::interp::DrawingParts;
using qel::interp::IoConfig;
using qel::interp::IoParts;
using qel::interp::SessionResources;

const char *kGame = R"(
selector name 20
selector language 84
selector doit 39
selector x 30
selector y 31
selector type 43
selector message 44
selector modifiers 45
script 0
locals 0 0 0 0 0 0 0 0
export Game
class Obj 0 none
  prop name "Obj"
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
  method doit start
end
class Event 2 Obj
  prop x 0
  prop y 0
  prop type 0
  prop message 0
  prop modifiers 0
end
object evt Event
end
string drawn "drawn"
string cycled "cycled"
string dimmed "dimmed"
string framed "framed"
string restored "restored"
string texts "texts"
string hi "Hi there"
string fmt "%d:%d@%d,%d"
string buf "                                        "
start:
  ; The picture window (the current port): colour 1, priority 5, control 2.
  pushi 9
  pushi 11
  pushi 0
  pushi 0
  pushi 190
  pushi 320
  pushi 7
  pushi 1
  pushi 5
  pushi 2
  callk Graph 18
  ; Across the port's top and past the screen's right edge: visual only.
  pushi 9
  pushi 11
  pushi -5
  pushi 300
  pushi 20
  pushi 400
  pushi 1
  pushi 2
  pushi 0
  pushi 0
  callk Graph 18
  ; A line in colour 3; the other planes left alone.
  pushi 8
  pushi 4
  pushi 50
  pushi 10
  pushi 50
  pushi 30
  pushi 3
  pushi -1
  pushi -1
  callk Graph 16
  ; The screen port (no menu bar): a fill across the screen's top-left corner.
  callk GetPort 0
  sat 0
  push1
  pushi -1
  callk SetPort 2
  pushi 9
  pushi 11
  pushi -3
  pushi -3
  pushi 4
  pushi 20
  pushi 1
  pushi 4
  pushi 0
  pushi 0
  callk Graph 18
  pushi 6
  pushi 12
  pushi 0
  pushi 0
  pushi 200
  pushi 320
  pushi 1
  callk Graph 12
  push1
  lst 0
  callk SetPort 2
  push1
  lofss drawn
  callk DbugStr 2
  ; A framed window (style 0, pen 5, back 6) over rows 50-79 and columns
  ; 100-199 of the window manager; a fill inside it clipped to its port.
  pushi 13
  pushi 50
  pushi 100
  pushi 80
  pushi 200
  pushi 0
  pushi 0
  pushi 0
  pushi 0
  pushi 0
  pushi 0
  pushi 15
  pushi 5
  pushi 6
  callk NewWindow 26
  sat 1
  pushi 9
  pushi 11
  pushi -10
  pushi -10
  pushi 10
  pushi 500
  pushi 1
  pushi 7
  pushi 0
  pushi 0
  callk Graph 18
  pushi 6
  pushi 12
  pushi 0
  pushi 0
  pushi 30
  pushi 100
  pushi 1
  callk Graph 12
  push1
  lofss framed
  callk DbugStr 2
  push1
  lst 1
  callk DisposeWindow 2
  push1
  lst 0
  callk SetPort 2
  push1
  lofss restored
  callk DbugStr 2
  ; Entries 1-3 rotate down by one (after a tick, so that the slot is due);
  ; five more ranges of unused entries make a long argument block.
  push1
  pushi 2
  callk Wait 2
  pushi 19
  pushi 6
  pushi 1
  pushi 4
  pushi 1
  pushi 10
  pushi 12
  pushi 1
  pushi 20
  pushi 22
  pushi 1
  pushi 30
  pushi 32
  pushi 1
  pushi 40
  pushi 42
  pushi 1
  pushi 50
  pushi 52
  pushi 1
  callk Palette 38
  push1
  lofss cycled
  callk DbugStr 2
  ; Every colour at half intensity.
  pushi 4
  pushi 4
  pushi 0
  pushi 256
  pushi 50
  callk Palette 8
  push1
  lofss dimmed
  callk DbugStr 2
  ; The same text from text resource 0 (string 0) and from the heap, in
  ; colour 7 at local rows 120 and 150.
  pushi 7
  pushi 0
  pushi 0
  pushi 100
  pushi 10
  pushi 120
  pushi 102
  pushi 7
  callk Display 14
  pushi 6
  lofss hi
  pushi 100
  pushi 10
  pushi 150
  pushi 102
  pushi 7
  callk Display 12
  push1
  lofss texts
  callk DbugStr 2
  ; Events until Esc: each one as type:message@y,x in the port's terms.
next:
  push1
  push1
  callk Wait 2
  push2
  pushi 32767
  lofss evt
  callk GetEvent 4
  bnt next
  push1
  lofss evt
  callk GlobalToLocal 2
  pushi 6
  lofss buf
  lofss fmt
  pushi #type
  push0
  lofsa evt
  send 4
  push
  pushi #message
  push0
  lofsa evt
  send 4
  push
  pushi #y
  push0
  lofsa evt
  send 4
  push
  pushi #x
  push0
  lofsa evt
  send 4
  push
  callk Format 12
  push1
  lofss buf
  callk DbugStr 2
  pushi #message
  push0
  lofsa evt
  send 4
  push
  ldi 27
  ne?
  bt next
  ret
)";

std::vector<uint8_t> PalettePatch(std::vector<std::array<uint8_t, 3>> colours) {
    std::vector<uint8_t> r = {0x8B, 0x00, 0x00, 0x00};  // type, header size, then the body
    std::vector<uint8_t> body(37, 0);
    body[10] = 1;
    body[25] = 1;  // first colour
    body[29] = uint8_t(colours.size());
    body[31] = 1;
    body[32] = 1;  // three bytes a colour
    for (auto c : colours) body.insert(body.end(), c.begin(), c.end());
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

struct Snapshot {
    std::vector<uint8_t> screen;
    std::array<std::array<int, 3>, 5> colours{};  // entries 0-4
    uint64_t visual = 0, priority = 0, control = 0;
};

struct GameRun {
    int status = -1;
    std::vector<std::string> lines;  // the debug stream, one call a line
    std::vector<Snapshot> shots;     // at "drawn", "framed", "restored", "cycled", "dimmed", "texts"
    std::string quit;
};

GameRun RunGame(const std::string &inputScript) {
    GameDir g;
    qel::scriptasm::Files files;
    std::string error;
    EXPECT_TRUE(qel::scriptasm::Assemble(EventPropOffsets() + kGame, files, error)) << error;
    EXPECT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    const std::vector<uint8_t> pal = PalettePatch({{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {100, 100, 100}});
    g.Write("999.pal", std::string(pal.begin(), pal.end()));
    g.Write("0.tex", std::string("\x83\x00Hi there\0", 11));
    std::filesystem::copy_file(std::filesystem::path(QEL_SOURCE_DIR) / "kit" / "fonts" / "0.fon", g.path / "0.fon");
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n");

    HeadlessSession rig(g, inputScript);
    auto &io = rig.io;
    auto &session = rig.session;

    GameRun run;
    rig.OnMono([&](const std::string &s) {
        run.lines.push_back(s);
        if (s.find(':') != std::string::npos) return;
        auto *fb = rig.Screen();
        ASSERT_NE(fb, nullptr);
        Snapshot shot;
        shot.screen.assign(fb->screen(), fb->screen() + 320 * 200);
        for (int i = 0; i < 5; ++i)
            shot.colours[size_t(i)] = {fb->colours()[i].r, fb->colours()[i].g, fb->colours()[i].b};
        shot.visual = io.graphics->VisualHash();
        shot.priority = io.graphics->PriorityHash();
        shot.control = io.graphics->ControlHash();
        run.shots.push_back(std::move(shot));
    });
    run.status = rig.Run();
    run.quit = session.state.process.QuitStr();
    return run;
}

// The screen as the script's drawing should leave it, worked out by hand:
// the maps start cleared (0), the picture window is rows 10-199.
std::vector<uint8_t> ExpectedScreen() {
    std::vector<uint8_t> s(320 * 200, 0);
    auto fill = [&](int top, int left, int bottom, int right, uint8_t c) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) s[size_t(y * 320 + x)] = c;
    };
    fill(10, 0, 200, 320, 1);   // the whole picture window
    fill(10, 300, 30, 320, 2);  // local rows -5..19 clipped to the port, columns to the screen
    fill(60, 10, 61, 31, 3);    // local row 50, both end points drawn
    fill(0, 0, 4, 20, 4);       // the screen port: rows -3..3 and columns -3..19 clipped
    return s;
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

TEST(KernelSession, ScriptsDrawCycleFadeAndReadEventsInOrder) {
    // Scripted input at ticks: a key, a click inside the picture window, a
    // second key and Esc.
    const GameRun r = RunGame("5 key 0x61\n6 mouse 160 100 1\n7 mouse 160 100 0\n7 key 0x62\n9 key 0x1B\n");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.shots.size(), 6u);

    const Snapshot &drawn = r.shots[0];
    const std::vector<uint8_t> want = ExpectedScreen();
    int wrong = 0, first = -1;
    for (size_t i = 0; i < want.size(); ++i)
        if (drawn.screen[i] != want[i] && wrong++ == 0) first = int(i);
    EXPECT_EQ(wrong, 0) << "first wrong pixel at row " << first / 320 << ", column " << first % 320 << ": "
                        << int(drawn.screen[size_t(first < 0 ? 0 : first)]);

    // The maps: the visual map is what the screen shows; priority 5 and
    // control 2 over the picture window only, the line and the later
    // fills leaving those planes alone.
    std::vector<uint8_t> priority(320 * 200, 0), control(320 * 200, 0);
    for (size_t i = 10 * 320; i < priority.size(); ++i) {
        priority[i] = 5;
        control[i] = 2;
    }
    EXPECT_EQ(drawn.visual, qel::video::Fnv1a64(want.data(), want.size()));
    EXPECT_EQ(drawn.priority, qel::video::Fnv1a64(priority.data(), priority.size()));
    EXPECT_EQ(drawn.control, qel::video::Fnv1a64(control.data(), control.size()));

    // The window: its frame (the port grown by a one-pixel border, and one
    // more on the right and bottom for the shadow) outlined in black once one pixel
    // right and down (the shadow) and once in place; the content in the
    // back colour; the fill clipped to the content's top ten rows.
    std::vector<uint8_t> framed = want;
    auto outline = [&](int top, int left, int bottom, int right, uint8_t c) {
        for (int x = left; x < right; ++x) framed[size_t(top * 320 + x)] = framed[size_t((bottom - 1) * 320 + x)] = c;
        for (int y = top; y < bottom; ++y) framed[size_t(y * 320 + left)] = framed[size_t(y * 320 + right - 1)] = c;
    };
    auto area = [&](int top, int left, int bottom, int right, uint8_t c) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) framed[size_t(y * 320 + x)] = c;
    };
    outline(60, 100, 92, 202, 0);
    outline(59, 99, 91, 201, 0);
    area(60, 100, 90, 200, 6);
    area(60, 100, 70, 200, 7);
    EXPECT_EQ(Diff(r.shots[1].screen, framed), "");
    // Disposing it puts back what was beneath, on the screen and in the maps.
    EXPECT_EQ(Diff(r.shots[2].screen, want), "");
    EXPECT_EQ(r.shots[2].visual, drawn.visual);
    EXPECT_EQ(r.shots[2].priority, drawn.priority);

    // Palette 999 on the hardware; then entries 1-3 rotated down by one;
    // then everything at half intensity.
    using C = std::array<std::array<int, 3>, 5>;
    EXPECT_EQ(drawn.colours, (C{{{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {100, 100, 100}}}));
    EXPECT_EQ(r.shots[3].colours, (C{{{0, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 0, 0}, {100, 100, 100}}}));
    EXPECT_EQ(r.shots[4].colours, (C{{{0, 0, 0}, {0, 100, 0}, {0, 0, 100}, {100, 0, 0}, {50, 50, 50}}}));
    EXPECT_EQ(r.shots[4].screen, drawn.screen);  // palette calls leave the pixels alone

    // Display found the text in the text resource: both lines look alike,
    // pixel for pixel, and hold the text's colour.
    const std::vector<uint8_t> &t = r.shots[5].screen;
    int inked = 0, unlike = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t far = t[size_t((130 + y) * 320 + 10 + x)], near = t[size_t((160 + y) * 320 + 10 + x)];
            inked += far == 7;
            unlike += far != near;
        }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(unlike, 0);

    // Every event reached the script once, in order; the mouse position is
    // in the picture window's terms (its top is screen row 10); key events
    // carry the mouse position too (it starts at the screen's centre).
    const std::vector<std::string> events(r.lines.begin() + 6, r.lines.end());
    EXPECT_EQ(events,
              (std::vector<std::string>{"4:97@90,160", "1:0@90,160", "2:0@90,160", "4:98@90,160", "4:27@90,160"}));
}

}  // namespace
