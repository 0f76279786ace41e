// The drawing parts together, headless: views behind and in front of a
// picture's priorities, and a titled window that leaves the screen as it was.
#include <gtest/gtest.h>

#include "fixtures/art_scene.h"
#include "fixtures/rig.h"

namespace qel::interp {
namespace {

TEST(ArtScene, ViewsAgainstPriorityAndAWindowOverThePicture) {
    testing::Rig r;
    testing::ArtScene s(r.memory, r.faults, r.graphics, r.palettes, r.resources, r.pump);
    s.DrawPicture();
    auto vis = [&](int x, int y) { return r.graphics.visualMap()[(y + 10) * 320 + x]; };
    auto shown = [&](int x, int y) { return r.video.screen()[(y + 10) * 320 + x]; };
    EXPECT_EQ(vis(10, 10), 3);
    EXPECT_EQ(vis(10, 150), 4);
    EXPECT_EQ(vis(150, 130), 6);
    EXPECT_EQ(vis(270, 15), 5);  // the background cel
    EXPECT_EQ(shown(150, 130), 6);
    // The default bands: row 105 of the picture is priority 6, 140 is 10.
    EXPECT_EQ(s.pictures.CoordPri(105), 6);
    EXPECT_EQ(s.pictures.CoordPri(140), 10);

    s.DrawViews();
    // Priority 5 is behind the box's 12 but in front of the open ground.
    EXPECT_EQ(vis(90, 110), 9);
    EXPECT_EQ(vis(105, 110), 6);
    // Priority 13 is in front of everything.
    EXPECT_EQ(vis(90, 150), 9);
    EXPECT_EQ(vis(105, 150), 9);
    EXPECT_EQ(shown(105, 150), 9);

    const uint64_t maps[3] = {r.graphics.VisualHash(), r.graphics.PriorityHash(), r.graphics.ControlHash()};
    const uint64_t screen = r.video.ScreenHash();
    const uint16_t w = s.OpenWindow();
    EXPECT_EQ(r.video.screen()[(60 + 10 + 5) * 320 + 50], 8);  // the content on the screen
    EXPECT_NE(r.video.ScreenHash(), screen);
    s.windows.RDisposeWindow(w, false);
    EXPECT_EQ(r.graphics.VisualHash(), maps[0]);
    EXPECT_EQ(r.graphics.PriorityHash(), maps[1]);
    EXPECT_EQ(r.graphics.ControlHash(), maps[2]);
    EXPECT_EQ(r.video.ScreenHash(), screen);

    // Drawn again while a window is up: the picture goes beneath it.
    const uint16_t w2 = s.OpenWindow();
    s.DrawPicture();
    EXPECT_EQ(r.video.screen()[(60 + 10 + 5) * 320 + 50], 8);
    s.windows.RDisposeWindow(w2, true);
    EXPECT_EQ(vis(90, 110), 4);  // the views are gone with the new drawing
}

}  // namespace
}  // namespace qel::interp
