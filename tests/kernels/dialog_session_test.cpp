// A script highlighting controls through the kernel table: the control's
// rectangle and type read by selector from its properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "kernel/kernel.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"
#include "video/framebuffer.h"

namespace {

using qel::interp::DrawingParts;
using qel::interp::IoConfig;
using qel::interp::IoParts;
using qel::interp::SessionResources;

// A button over rows 20-39, columns 10-59 of the picture window and a
// selector list beside it, which highlighting leaves alone.
const char *kGame = R"(
selector name 20
selector language 84
selector doit 39
selector nsTop 6
selector nsLeft 7
selector nsBottom 8
selector nsRight 9
selector state 29
selector type 31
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
class Control 2 Obj
  prop nsTop 0
  prop nsLeft 0
  prop nsBottom 0
  prop nsRight 0
  prop state 1
  prop type 1
end
object button Control
  prop nsTop 20
  prop nsLeft 10
  prop nsBottom 40
  prop nsRight 60
end
object list Control
  prop nsTop 20
  prop nsLeft 100
  prop nsBottom 40
  prop nsRight 150
  prop type 6
end
string lit "lit"
start:
  push1
  lofss button
  callk HiliteControl 2
  push1
  lofss list
  callk HiliteControl 2
  push1
  lofss lit
  callk DbugStr 2
  ret
)";

// The script highlights the button, then the list, and only then calls DbugStr; the screen is
// judged as it stood at that last call, so both highlights have had their chance to show.
TEST(DialogSession, HiliteControlInvertsTheButtonsRectangle) {
    GameDir g;
    qel::scriptasm::Files files;
    std::string error;
    ASSERT_TRUE(qel::scriptasm::Assemble(kGame, files, error)) << error;
    ASSERT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n");

    HeadlessSession rig(g);
    std::vector<uint8_t> screen;
    // Set before Run, since the script prints its only line while Run is going. That line serves
    // as the signal to take the picture, and its text is ignored.
    rig.OnMono([&](const std::string &) {
        auto *fb = rig.Screen();
        // A failed ASSERT leaves just this callback, not the test. The picture then stays empty,
        // and the size check after Run stops the test before any pixel is read.
        ASSERT_NE(fb, nullptr);
        // A copy, one byte a pixel and 64000 in all, so the checks after Run don't depend on what
        // the framebuffer holds by then.
        screen.assign(fb->screen(), fb->screen() + 320 * 200);
    });
    const int status = rig.Run();
    ASSERT_EQ(status, 0);
    ASSERT_EQ(screen.size(), 320u * 200u);

    // What reached the screen; the picture window starts at row 10.
    auto at = [&](int x, int y) { return screen[size_t((y + 10) * 320 + x)]; };
    // The reference pixel lies outside both controls: (5, 5) is screen row 15, index 15 * 320 + 5
    // = 4805. Comparing with it keeps the test free of particular colour numbers.
    const uint8_t outside = at(5, 5);
    // The first and last pixels of the button and one within. Top and left belong to the
    // rectangle, bottom and right do not: nsRight 60 and nsBottom 40 make (59, 39) the last pixel.
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{10, 20}, {59, 39}, {30, 30}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_NE(at(x, y), outside);
    }
    // One step past the left, right and bottom edges, then a point inside the list, whose columns
    // are 100-149.
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{9, 20}, {60, 30}, {30, 40}, {120, 30}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(at(x, y), outside);
    }
}

}  // namespace

namespace {

// Event words 9-13 (x y type message modifiers) through offset entries
// 36-40; the field's words: rectangle 9-12, state, type, text, cursor, max.
const char *kEditGame = R"(
selector name 20
selector language 84
selector doit 39
selector x 30
selector y 31
selector type 43
selector message 44
selector modifiers 45
selector nsTop 6
selector nsLeft 7
selector nsBottom 8
selector nsRight 9
selector state 29
selector ctype 31
selector text 23
selector cursor 33
selector max 34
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
  prop type 4
  prop message 21248
  prop modifiers 0
end
object evt Event
end
class Edit 3 Obj
  prop nsTop 20
  prop nsLeft 10
  prop nsBottom 32
  prop nsRight 200
  prop state 9
  prop ctype 3
  prop text 0
  prop cursor 1
  prop max 10
end
object field Edit
end
string buf "abcdefgh"
start:
  pushi 23
  push1
  lofss buf
  lofsa field
  send 6
  push1
  lofss field
  callk DrawControl 2
  pushi 2
  lofss field
  lofss evt
  callk EditControl 4
  push1
  lofss buf
  callk DbugStr 2
  ret
)";

}  // namespace

// The script first sends the address of buf to the field's text property, because EditControl
// changes the string in place and the script prints that same buf. With the cursor at 1,
// "abcdefgh" loses its "b".
TEST(DialogSession, EditControlTypesFromTheEventObject) {
    GameDir g;
    qel::scriptasm::Files files;
    std::string error;
    // The table has to give a place to each entry before the first one used: 36 zeros fill entries
    // 0-35, so entry 36 gets word 9 (x) and entry 40 gets word 13 (modifiers).
    std::string offsets = "propofs";
    for (int k = 0; k < 36; ++k) offsets += " 0";
    offsets += " 9 10 11 12 13\n";
    ASSERT_TRUE(qel::scriptasm::Assemble(offsets + kEditGame, files, error)) << error;
    ASSERT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    // DrawControl draws text here, so the font must be in the patch folder before the session
    // runs. This form of copy_file throws when the copy fails, which fails the test at this line.
    std::filesystem::copy_file(std::filesystem::path(QEL_SOURCE_DIR) / "kit" / "fonts" / "0.fon", g.path / "0.fon");
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n");

    HeadlessSession rig(g);
    auto &drawing = rig.drawing;
    std::vector<std::string> lines;
    // Collects every line instead of keeping the last, so the count below also shows that nothing
    // else was printed.
    rig.OnMono([&](const std::string &s) { lines.push_back(s); });
    const int status = rig.Run();
    ASSERT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 1u);
    // Delete at the cursor (1), after the field was drawn with its cursor.
    EXPECT_EQ(lines[0], "acdefgh");
    // The edit must leave the cursor showing; the dialog state belongs to the rig and can still be
    // read after Run.
    EXPECT_TRUE(drawing.dialogs.cursorShown());
}
