// Old 16-colour loops and views: the file's bytes, reloading mirrored and
// shared loops, loops that show a loop other than the one before, and
// records whose offsets cannot be right.
#include <gtest/gtest.h>

#include <cstring>

#include "art/viewa16.h"
#include "art_test.h"
#include "cel_util.h"

namespace qel::art {
namespace {

using testing::FatalStop;
using testing::Pixels;
using Bytes = std::vector<uint8_t>;

CelA16 Cel16(int w, const Bytes &row) {
    CelA16 c(static_cast<unsigned>(w), 1);
    std::memcpy(c[0], row.data(), row.size());
    return c;
}

LoopA16 Owner(const std::vector<Bytes> &rows) {
    LoopA16 l;
    for (const Bytes &r : rows) l.AddCel(Cel16(static_cast<int>(r.size()), r));
    return l;
}

LoopA16 Showing(uint8_t alt, uint8_t flags) {
    LoopA16 l;
    l.altLoopNum = alt;
    l.altFlags = flags;
    return l;
}

class ViewsA16 : public testing::ArtFolder {};

TEST_F(ViewsA16, FileBytes) {
    ViewA16 v;
    v.AddLoop(Owner({{1, 1}, {2, 3}}));
    v.AddLoop(Showing(0, MirrorFlag));
    v.AddLoop(Showing(1, ShareFlag));
    ASSERT_EQ(v.Save("C:\\A.V16"), nullptr);
    const Bytes want = {
        0x80, 0x00,                                       // type, no extra header
        3,    0,    0x02, 0, 0x04, 0, 0,  0,              // loops, mirror mask, share mask, 0
        14,   0,    14,   0, 14,   0,                     // loop offsets (body-relative)
        2,    0,    0,    0, 22,   0, 31, 0,              // 2 cels at 22 and 31
        2,    0,    1,    0, 0,    0, 0,  0, 0x21,        // cel 0: 2 x 1, one run
        2,    0,    1,    0, 0,    0, 0,  0, 0x12, 0x13,  // cel 1
    };
    EXPECT_EQ(FileBytes("A.V16"), want);

    ViewA16 back;
    ASSERT_EQ(back.Load("C:\\A.V16"), nullptr);
    ASSERT_EQ(back.LoopCount(), 3);
    EXPECT_EQ(back[0].CelCount(), 2);
    EXPECT_EQ(Pixels(back[0][1]), (Bytes{2, 3}));
    EXPECT_EQ(back[1].AltLoopNum(), 0);
    EXPECT_EQ(back[1].AltFlags(), MirrorFlag);
    EXPECT_EQ(back[2].AltLoopNum(), 1);
    EXPECT_EQ(back[2].AltFlags(), ShareFlag);
    EXPECT_EQ(back.GetColorTag().numColors, 16);
}

TEST_F(ViewsA16, LoopsShowingAnyOtherLoopKeepTheirLook) {
    // Loop 2 mirrors loop 0 and loop 3 shows loop 2 (so mirrors loop 0
    // too); the masks can only say "the loop before", so loop 2 is stored
    // with flipped copies and loop 3 stays marked.
    ViewA16 v;
    v.AddLoop(Owner({{1, 2, 3}}));
    v.AddLoop(Owner({{4, 4, 4}}));
    v.AddLoop(Showing(0, MirrorFlag));
    v.AddLoop(Showing(2, ShareFlag));
    v.AddLoop(Showing(2, 0));  // loop 4 shows loop 2 as it is
    ASSERT_EQ(v.Save("C:\\B.V16"), nullptr);
    ViewA16 back;
    ASSERT_EQ(back.Load("C:\\B.V16"), nullptr);
    ASSERT_EQ(back.LoopCount(), 5);
    struct Want {
        int loop;
        uint8_t alt;
        Bytes firstCel;  // for loops with cels of their own
    } wants[] = {
        {0, kOwnCels, {1, 2, 3}}, {1, kOwnCels, {4, 4, 4}}, {2, kOwnCels, {3, 2, 1}}, {3, 2, {}},
        {4, kOwnCels, {3, 2, 1}},
    };
    for (const Want &w : wants) {
        EXPECT_EQ(back[w.loop].AltLoopNum(), w.alt) << w.loop;
        if (w.alt == kOwnCels) {
            ASSERT_EQ(back[w.loop].CelCount(), 1) << w.loop;
            EXPECT_EQ(Pixels(back[w.loop][0]), w.firstCel) << w.loop;
        }
    }
    // The view in memory is unchanged by the save.
    EXPECT_EQ(v[2].AltLoopNum(), 0);
    EXPECT_EQ(v[2].CelCount(), 0);
}

TEST_F(ViewsA16, RefusedFiles) {
    ViewA16 v;
    v.AddLoop(Owner({{1, 1}, {2, 3}}));
    ASSERT_EQ(v.Save("C:\\G.V16"), nullptr);
    const Bytes good = FileBytes("G.V16");  // loop record at file offset 12
    struct Case {
        const char *what;
        size_t at;
        uint8_t value;
        const char *text;
    } cases[] = {
        {"second cel before the first ends", 18, 20, kLoopA16BadOffsets},
        {"first cel offset off its place", 16, 19, kLoopA16BadOffsets},
        {"17 cels", 12, 17, kTooManyCels},
        {"17 loops", 2, 17, kTooManyLoops},
        {"not a view", 0, 0x8A, "Not a 16 color view file"},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        b[c.at] = c.value;
        Put("BAD.V16", b);
        ViewA16 l;
        EXPECT_STREQ(l.Load("C:\\BAD.V16"), c.text) << c.what;
        EXPECT_EQ(l.LoopCount(), 0) << c.what;
    }
    // Cut inside the last cel's header: its data would end before it.
    Put("CUT.V16", Bytes(good.begin(), good.end() - 6));
    ViewA16 cut;
    EXPECT_STREQ(cut.Load("C:\\CUT.V16"), kLoopA16BadOffsets);

    ViewA16 wide;
    wide.AddLoop(Owner({{1, 16}}));
    EXPECT_STREQ(wide.Save("C:\\W.V16"), kCelA16BadColour);
    LoopA16 full;
    for (int i = 0; i < MAXCELS1; ++i) full.AddCel(CelA16(1, 1));
    EXPECT_THROW(full.AddCel(CelA16(1, 1)), FatalStop);
}

TEST_F(ViewsA16, ConvertsANewView) {
    ViewB b;
    LoopB own;
    own.AddCel(testing::MakeCel(2, 1, {9, 10}));
    b.AddLoop(own);
    LoopB mirror;
    mirror.altLoopNum = 0;
    mirror.altFlags = MirrorFlag;
    b.AddLoop(mirror);
    ViewA16 a;
    a = b;
    ASSERT_EQ(a.LoopCount(), 2);
    EXPECT_EQ(Pixels(a[0][0]), (Bytes{9, 10}));
    EXPECT_EQ(a[1].AltLoopNum(), 0);
    EXPECT_EQ(a[0][0].MPalette(), a.MPalette());  // cels share the view's palette
    ASSERT_EQ(a.Save("C:\\C.V16"), nullptr);
    ViewA16 back;
    ASSERT_EQ(back.Load("C:\\C.V16"), nullptr);
    EXPECT_EQ(back[1].AltFlags(), MirrorFlag);
}

}  // namespace
}  // namespace qel::art
