// A script's cast through the kernel table: the list built with the list
// calls, Animate and CantBeHere reading the actor's fields where the
// property offsets and selectors put them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/devices.h"
#include "fixtures/art_fixture.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "kernel/kernel.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"

namespace {

using qel::interp::DrawingParts;
using qel::interp::IoConfig;
using qel::interp::IoParts;
using qel::interp::SessionResources;

// Actor words from 9 (0-7 header, 8 name): x y signal view loop cel z (entry 49),
// lsTop..lsRight 16-19, brTop brLeft 20-21, brBottom brRight 22-23,
// underBits 24, nsTop..nsRight 25-28 (entries 6 and 7), illegalBits 29,
// priority 30.
const char *kGame =
    R"(propofs 9 10 11 12 13 14 25 27 16 20 22 24 0 0 0 0 0 0 29 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 15
selector name 20
selector language 84
selector doit 39
selector x 30
selector y 31
selector signal 32
selector view 33
selector loop 34
selector cel 35
selector z 36
selector lsTop 37
selector lsLeft 38
selector lsBottom 41
selector lsRight 42
selector brTop 43
selector brLeft 44
selector brBottom 45
selector brRight 46
selector underBits 47
selector nsTop 48
selector nsLeft 49
selector nsBottom 50
selector nsRight 51
selector illegalBits 52
selector priority 60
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
class Actor 2 Obj
  prop x 100
  prop y 120
  prop signal 0
  prop view 5
  prop loop 7
  prop cel 0
  prop z 0
  prop lsTop 0
  prop lsLeft 0
  prop lsBottom 0
  prop lsRight 0
  prop brTop 110
  prop brLeft 90
  prop brBottom 120
  prop brRight 110
  prop underBits 0
  prop nsTop 0
  prop nsLeft 0
  prop nsBottom 0
  prop nsRight 0
  prop illegalBits 0
  prop priority -1
end
object hero Actor
end
object rock Actor
end
string hit "rock in the way"
start:
  callk NewList 0
  sal 0
  push1
  lofss hero
  callk NewNode 2
  sal 1
  pushi 3
  lal 0
  push
  lal 1
  push
  lofss hero
  callk AddToEnd 6
  push1
  lofss rock
  callk NewNode 2
  sal 1
  pushi 3
  lal 0
  push
  lal 1
  push
  lofss rock
  callk AddToEnd 6
  push2
  lal 0
  push
  push0
  callk Animate 4
  push2
  lofss hero
  lal 0
  push
  callk CantBeHere 4
  push
  lofsa rock
  eq?
  bnt done
  push1
  lofss hit
  callk DbugStr 2
done:
  ret
)";

TEST(CastSession, AnimateAndCantBeHereReachTheActorsFields) {
    GameDir g;
    qel::scriptasm::Files files;
    std::string error;
    ASSERT_TRUE(qel::scriptasm::Assemble(kGame, files, error)) << error;
    ASSERT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    // The patch file: type, a four-byte header, the 22-byte colour tag.
    std::vector<uint8_t> view(26, 0);
    view[0] = 0x80;
    using qel::interp::testing::LoopSpec;
    const std::vector<uint8_t> body =
        qel::interp::testing::MakeView({LoopSpec{0xFF, 0, {qel::interp::testing::SolidCel(20, 10, 9)}}});
    view.insert(view.end(), body.begin(), body.end());
    g.Write("5.v56", std::string(view.begin(), view.end()));
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n");

    HeadlessSession rig(g);
    auto &io = rig.io;
    auto &drawing = rig.drawing;
    std::vector<std::string> lines;
    rig.OnMono([&](const std::string &s) { lines.push_back(s); });
    const int status = rig.Run();
    ASSERT_EQ(status, 0);
    // The rock's base rectangle is the hero's: CantBeHere names it.
    EXPECT_EQ(lines, std::vector<std::string>{"rock in the way"});

    // Both actors drawn, loop 7 limited to the view's only loop.
    ASSERT_EQ(drawing.cast.lastCast().size(), 2u);
    const qel::interp::CastRecord &hero = drawing.cast.lastCast()[0];
    EXPECT_EQ(hero.loop, 0);
    EXPECT_EQ(hero.view, 5);
    // The 20 x 10 cel centred on x 100, its bottom row on y 120.
    EXPECT_EQ(hero.nowSeen, (qel::interp::Rect{111, 90, 121, 110}));
    EXPECT_EQ(io.graphics->liveSavedBits(), 0u);
}

// A picture or view the game draws must exist: the resource manager
// alerts with its name and the game ends with status 1, before the next
// instruction runs.
TEST(CastSession, MissingPicturesAndViewsEndTheGame) {
    const std::string head = R"(selector name 20
selector language 84
selector doit 39
script 0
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
string after "went on"
start:
)";
    const std::string tail = R"(  push1
  lofss after
  callk DbugStr 2
  ret
)";
    struct Case {
        const char *call;
        int status;
        const char *text;  // expected on the console, "" for none
        bool wentOn;
    } cases[] = {
        {"  push1\n  pushi 999\n  callk DrawPic 2\n", 1, "999.p56", false},
        {"  pushi 6\n  pushi 500\n  push0\n  push0\n  pushi 50\n  pushi 50\n  pushi 15\n  callk DrawCel 12\n", 1,
         "500.v56", false},
        {"  push2\n  pushi 128\n  pushi 500\n  callk Load 4\n", 1, "500.v56", false},
        {"  push0\n  callk Random 0\n", 0, "", true},  // nothing missing: the game goes on
    };
    for (const Case &c : cases) {
        GameDir g;
        qel::scriptasm::Files files;
        std::string error;
        ASSERT_TRUE(qel::scriptasm::Assemble(head + c.call + tail, files, error)) << error << c.call;
        ASSERT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
        g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() +
                      "\n");
        HeadlessSession rig(g);
        std::vector<std::string> lines;
        rig.OnMono([&](const std::string &s) { lines.push_back(s); });
        testing::internal::CaptureStdout();
        const int status = rig.Run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << c.call;
        if (*c.text) {
            EXPECT_NE(out.find(c.text), std::string::npos) << c.call << out;
        }
        EXPECT_EQ(!lines.empty(), c.wentOn) << c.call;
    }
}

}  // namespace
