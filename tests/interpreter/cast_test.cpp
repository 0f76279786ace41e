// The cast: the cycle's passes and their order, stopped actors living in
// the background, screen repair, permanent drawing and the obstacle test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

#include "cast/cast.h"
#include "fixtures/art_fixture.h"
#include "fixtures/rig.h"
#include "picture/picture.h"
#include "view/view.h"

namespace qel::interp {
namespace {

using F = CastField;
using testing::LoopSpec;
using testing::MakeView;
using testing::Rig;
using testing::SolidCel;
namespace sig = castsig;

struct CastRig : Rig {
    Views views{faults, graphics, resources, &palettes};
    Pictures pictures{memory, faults, graphics, views, palettes, resources, pump};
    Cast cast{memory, faults, graphics, views, pictures};
    // Actors as word blocks; the cast's fields are placed by its own table,
    // messages are recorded by the stand-in.
    MapObjects actors;
    static constexpr uint16_t kRoom = 0x99;

    CastRig() {
        graphics.picWind = graphics.screenPort();
        std::memset(graphics.visualMap(), 200, video::kMapBytes);
        std::memset(graphics.controlMap(), 0x00, video::kMapBytes);
        // View 1: three loops of 10x10 solid cels (colours 1-3); view 2 a
        // single 20x20 cel of colour 9.
        resources.data[{kViewResType, 1}] = MakeView({LoopSpec{0xFF, 0, {SolidCel(10, 10, 1)}},
                                                      LoopSpec{0xFF, 0, {SolidCel(10, 10, 2), SolidCel(10, 10, 2)}},
                                                      LoopSpec{0xFF, 0, {SolidCel(10, 10, 3)}}});
        resources.data[{kViewResType, 2}] = MakeView({LoopSpec{0xFF, 0, {SolidCel(20, 20, 9)}}});
    }
    // A script list (two-word header, four-word nodes) of `objects`.
    uint16_t List(const std::vector<uint16_t> &objects) {
        const uint16_t h = memory.NewPtr(4);
        uint16_t prev = 0;
        std::vector<uint16_t> nodes;
        for (uint16_t o : objects) {
            const uint16_t n = memory.NewPtr(8);
            Put(n + 2, prev);
            Put(n + 4, o);
            Put(n + 6, o);
            Put(n, 0);
            if (prev != 0) Put(prev, n);
            prev = n;
            nodes.push_back(n);
        }
        Put(h, nodes.empty() ? 0 : nodes.front());
        Put(h + 2, prev);
        return h;
    }
    void Put(int addr, uint16_t v) {
        uint8_t *p = memory.Near(uint16_t(addr), 2);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    uint16_t Get(uint16_t o, F f) { return ActorFields{actors, views.entries}.Get(o, f); }
    void Set(uint16_t o, F f, uint16_t v) { ActorFields{actors, views.entries}.Set(o, f, v); }
    // An actor with every field the cast reads; the ones by selector given.
    void Actor(uint16_t o, int x, int y, int view, uint16_t signal = 0, int priority = -1, int z = 0) {
        for (F f : {F::Priority, F::ScaleSignal, F::ScaleX, F::ScaleY, F::MaxScale})
            actors.Give(o, uint16_t(PlaceOf(f, views.entries).number));
        Set(o, F::X, uint16_t(x));
        Set(o, F::Y, uint16_t(y));
        Set(o, F::Z, uint16_t(z));
        Set(o, F::View, uint16_t(view));
        Set(o, F::Signal, signal);
        Set(o, F::Priority, uint16_t(priority));
        Set(o, F::IllegalBits, 0x8000);
    }
    // The current room (global 2) and its vanishing row.
    void Vanishing(int row) {
        actors.globals[2] = kRoom;
        actors.Give(kRoom, kSelVanishingRow, uint16_t(row));
    }
    uint8_t V(int x, int y) { return graphics.visualMap()[y * 320 + x]; }
    uint8_t C(int x, int y) { return graphics.controlMap()[y * 320 + x] & 0x0F; }
    Rect Ns(uint16_t o) {
        return Rect{int16_t(Get(o, F::NsTop)), int16_t(Get(o, F::NsLeft)), int16_t(Get(o, F::NsBottom)),
                    int16_t(Get(o, F::NsRight))};
    }
};

TEST(CastAnimate, LimitsLoopsSortsAndLeavesOnlyTheBackground) {
    CastRig r;
    // 0x10: loop 7 of a three-loop view; 0x20 and 0x30 share priority and
    // y and differ in z; 0x40 has the same y at a higher fixed priority.
    r.Actor(0x40, 200, 80, 1, sig::kFixPri, 14);
    r.Actor(0x30, 150, 80, 1, 0, -1, 5);
    r.Actor(0x20, 100, 80, 1, 0, -1, 0);
    r.Actor(0x10, 50, 120, 1);
    r.Set(0x10, F::Loop, 7);
    r.Set(0x20, F::Loop, 1);
    r.Set(0x20, F::Cel, 5);
    const uint16_t list = r.List({0x40, 0x30, 0x20, 0x10});
    const uint64_t before = r.graphics.VisualHash();

    r.cast.Animate(r.actors, list, true);

    EXPECT_EQ(r.Get(0x10, F::Loop), 0);
    EXPECT_EQ(r.Get(0x20, F::Loop), 1);
    EXPECT_EQ(r.Get(0x20, F::Cel), 0);
    EXPECT_EQ(int16_t(r.Get(0x20, F::Priority)), r.pictures.CoordPri(80));
    EXPECT_EQ(r.Get(0x40, F::Priority), 14);
    std::vector<uint16_t> order;
    for (const CastRecord &c : r.cast.lastCast()) order.push_back(c.object);
    EXPECT_EQ(order, (std::vector<uint16_t>{0x20, 0x30, 0x10, 0x40}));
    // Every member ran its per-cycle method, in list order.
    ASSERT_EQ(r.actors.sent.size(), 4u);
    EXPECT_EQ(r.actors.sent[0], (std::pair<uint16_t, uint16_t>{0x40, kSelDoit}));
    // The maps hold the background again; the last-seen rectangle follows.
    EXPECT_EQ(r.graphics.VisualHash(), before);
    EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
    for (uint16_t o : {0x10, 0x20, 0x30, 0x40}) {
        EXPECT_EQ(r.Get(o, F::UnderBits), 0);
        EXPECT_EQ(r.Get(o, F::LsTop), r.Get(o, F::NsTop));
        EXPECT_FALSE(REmptyRect(r.Ns(o)));
    }
    // Repairing the screen draws the cast again and puts the maps back.
    r.cast.ReAnimate(kScreenBounds);
    EXPECT_EQ(r.graphics.VisualHash(), before);
    EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
}

// A cast has no fixed size: every member of a long list is drawn, has
// its rectangle and a cast record, and the maps come back whole.
TEST(CastAnimate, LongCastsAreDrawnWhole) {
    CastRig r;
    std::vector<uint16_t> members;
    for (int i = 0; i < 250; ++i) {
        const uint16_t o = uint16_t(0x100 + 2 * i);
        r.Actor(o, 10 + (i % 25) * 12, 20 + (i / 25) * 16, 1);
        members.push_back(o);
    }
    const uint64_t before = r.graphics.VisualHash();
    r.cast.Animate(r.actors, r.List(members), false);
    EXPECT_EQ(r.cast.lastCast().size(), members.size());
    for (uint16_t o : {members.front(), members[200], members.back()}) EXPECT_FALSE(REmptyRect(r.Ns(o))) << o;
    EXPECT_EQ(r.graphics.VisualHash(), before);
    EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
}

// The magnifier cursor follows the mouse at each Animate: the magnified
// image shows through the cursor's magnifier-colour pixels, the bits under
// its last place come back, the mouse stays in the area, and once it is
// off nothing of it is left in the maps.
TEST(CastAnimate, TheMagnifierFollowsTheMouse) {
    CastRig r;
    const Rect area{50, 100, 60, 120};  // 20 x 10, factor 2: a 40 x 20 image
    r.graphics.loadCel = [](int view, int, int) {
        CelImage c;
        c.skip = 255;
        if (view == 50) {  // the cursor: a frame of colour 3 round colour 7
            c.width = c.height = 5;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) c.pixels.push_back(x == 0 || y == 0 || x == 4 || y == 4 ? 3 : 7);
        } else {
            c.width = 40;
            c.height = 20;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x) c.pixels.push_back(uint8_t(10 + x + 40 * (y % 4)));
        }
        return std::optional<CelImage>(c);
    };
    const uint64_t before = r.graphics.VisualHash();
    r.graphics.KSetCursor(std::vector<int16_t>{2, area.left, area.top, area.right, area.bottom, 50, 0, 0, 51, 7});
    ASSERT_TRUE(r.graphics.magnifierOn());
    struct {
        int mouseX, mouseY;  // set before the Animate
        int x, y;            // where the cursor's hot spot lands
    } steps[] = {{110, 55, 110, 55}, {104, 52, 104, 52}, {300, 190, 119, 59}, {0, 0, 100, 50}};
    for (const auto &st : steps) {
        r.events.SetMouse(int16_t(st.mouseY), int16_t(st.mouseX));
        r.cast.KAnimate(r.actors, {});
        int16_t v = 0, h = 0;
        r.events.CurMouse(v, h);
        EXPECT_EQ(h, st.x);
        EXPECT_EQ(v, st.y);
        // Hot spot (2, 4) of the 5 x 5 cursor: its rectangle and pixels.
        EXPECT_EQ(r.cast.magnifierRect(), (Rect{W16(st.y - 4), W16(st.x - 2), W16(st.y + 1), W16(st.x + 3)}));
        const int ix = 2 * (st.x - area.left), iy = 2 * (st.y - area.top);
        if (st.x - 1 >= area.left && st.y - 1 >= area.top) {
            EXPECT_EQ(r.V(st.x - 1, st.y - 1), uint8_t(10 + (ix - 1) + 40 * ((iy - 1) % 4))) << st.x << "," << st.y;
        }
        EXPECT_EQ(r.V(st.x, st.y), 3) << st.x;  // the frame's bottom row at the hot spot
        // Nothing is drawn outside the area.
        if (st.x == area.left) {
            EXPECT_EQ(r.V(st.x - 1, st.y), 200);
        }
        EXPECT_EQ(r.graphics.liveSavedBits(), 1u);
    }
    // The earlier places were restored each time.
    EXPECT_EQ(r.V(110, 55), 200);
    EXPECT_EQ(r.V(104, 52), 200);
    r.graphics.KSetCursor(std::vector<int16_t>{-1});
    r.cast.KAnimate(r.actors, {});
    EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
    EXPECT_TRUE(REmptyRect(r.cast.magnifierRect()));
    // Released, not restored: the last cursor stays until the screen is
    // drawn again, everything else is the background.
    EXPECT_EQ(r.V(100, 50), 3);
    for (int y = 46; y < 51; ++y)
        for (int x = 98; x < 103; ++x) r.graphics.visualMap()[y * 320 + x] = 200;
    EXPECT_EQ(r.graphics.VisualHash(), before);
}

TEST(CastAnimate, FrozenDisposedAndTheQuitFlag) {
    struct Case {
        const char *name;
        uint16_t signal;
        bool quitInMethod;
        std::vector<std::pair<uint16_t, uint16_t>> calls;
        size_t records;
    };
    const Case cases[] = {
        {"normal", 0, false, {{0x10, kSelDoit}, {0x20, kSelDoit}}, 2},
        {"frozen", sig::kFrozen, false, {{0x20, kSelDoit}}, 2},
        {"disposed", sig::kDispose, false, {{0x10, kSelDoit}, {0x20, kSelDoit}, {0x10, kSelDelete}}, 2},
        {"quit", 0, true, {{0x10, kSelDoit}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CastRig r;
        r.Actor(0x10, 50, 50, 1, c.signal);
        r.Actor(0x20, 90, 60, 1);
        if (c.quitInMethod)
            r.actors.onSend = [&r](uint16_t, uint16_t) {
                r.actors.globals[84] = 1;
                return uint16_t(0);
            };
        r.cast.Animate(r.actors, r.List({0x10, 0x20}), true);
        EXPECT_EQ(r.actors.sent, c.calls);
        EXPECT_EQ(r.cast.lastCast().size(), c.records);
        if (c.quitInMethod) {
            EXPECT_TRUE(REmptyRect(r.Ns(0x10)));
        }
    }
}

TEST(CastAnimate, StoppedActorsLiveInTheBackground) {
    CastRig r;
    r.Actor(0x10, 100, 100, 2, sig::kStopUpd);
    const uint16_t list = r.List({0x10});
    // The stop request raises the change counter: in the same cycle the
    // actor becomes part of the background with an obstacle under it.
    r.cast.Animate(r.actors, list, false);
    EXPECT_EQ(r.Get(0x10, F::Signal) & (sig::kStopped | sig::kStopUpd), sig::kStopped);
    const Rect ns = r.Ns(0x10);
    EXPECT_EQ(r.V(ns.left, ns.top), 9);
    EXPECT_EQ(r.C(ns.left, ns.bottom - 1), 15);
    EXPECT_NE(r.Get(0x10, F::UnderBits), 0);
    EXPECT_TRUE(r.cast.lastCast().empty());
    // Nothing changed: nothing is redrawn.
    const uint64_t stopped = r.graphics.VisualHash();
    r.cast.Animate(r.actors, list, false);
    EXPECT_EQ(r.graphics.VisualHash(), stopped);
    // Hiding: one change, the background comes back and hidden is set;
    // the hidden actor keeps no under-bits afterwards.
    r.Set(0x10, F::Signal, r.Get(0x10, F::Signal) | sig::kHide);
    r.cast.Animate(r.actors, list, false);
    EXPECT_EQ(r.Get(0x10, F::Signal) & (sig::kHide | sig::kHidden | sig::kStopped),
              sig::kHide | sig::kHidden | sig::kStopped);
    EXPECT_EQ(r.V(ns.left, ns.top), 200);
    // Start updating: it returns to normal and is drawn only for the cycle.
    r.Set(0x10, F::Signal, sig::kStopped | sig::kHidden | sig::kStartUpd);
    r.cast.Animate(r.actors, list, false);
    EXPECT_EQ(r.Get(0x10, F::Signal) & sig::kStopped, 0);
    EXPECT_EQ(r.V(ns.left, ns.top), 200);
    EXPECT_EQ(r.cast.lastCast().size(), 1u);
}

TEST(CastAnimate, NullListShowsThePendingPicture) {
    CastRig r;
    r.Actor(0x10, 50, 50, 1);
    r.cast.Animate(r.actors, r.List({0x10}), false);
    ASSERT_EQ(r.cast.lastCast().size(), 1u);
    r.graphics.picNotValid = 1;
    r.cast.KAnimate(r.actors, {});
    EXPECT_EQ(r.graphics.picNotValid, 0);
    EXPECT_TRUE(r.cast.lastCast().empty());
    EXPECT_TRUE(r.actors.sent.empty());
}

TEST(CastAnimate, CircularListEnds) {
    CastRig r;
    r.Actor(0x10, 50, 50, 1);
    const uint16_t list = r.List({0x10});
    const uint16_t node = uint16_t(r.memory.Near(list, 2)[0] | r.memory.Near(list, 2)[1] << 8);
    r.Put(node, node);  // the node links to itself
    r.cast.Animate(r.actors, list, false);
    EXPECT_EQ(r.cast.lastCast().size(), 1u);
    EXPECT_EQ(r.graphics.liveSavedBits(), 0u);
}

TEST(CastAddToPic, DrawsForGoodWithTheObstacleBelowItsBand) {
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        CastRig r;
        r.Actor(0x10, 100, 150, 2, ignore ? sig::kIgnoreControl : 0);
        r.cast.KAddToPic(r.actors, std::vector<int16_t>{int16_t(r.List({0x10}))});
        EXPECT_EQ(r.graphics.picNotValid, 2);
        const Rect cel = r.views.GetCelRect(2, 0, 0, 100, 150, 0);
        EXPECT_EQ(r.V(cel.left, cel.top), 9);
        const int row = std::clamp(r.pictures.PriCoord(r.pictures.CoordPri(150)) - 1, int(cel.top), cel.bottom - 1);
        EXPECT_EQ(r.C(cel.left, cel.bottom - 1), ignore ? 0 : 15);
        if (row > cel.top) {
            EXPECT_EQ(r.C(cel.left, row - 1), 0);
        }
    }
}

TEST(CastCantBeHere, ControlBitsThenOtherMembers) {
    struct Case {
        const char *name;
        uint16_t mySignal, otherSignal;
        uint8_t control;
        uint16_t want;
    };
    const Case cases[] = {
        {"control wins", 0, 0, 15, 0x8000},        {"other member", 0, 0, 0, 0x20},
        {"other stopped", 0, sig::kStopped, 0, 0}, {"other ignores", 0, sig::kIgnoreControl, 0, 0},
        {"self hidden", sig::kHidden, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CastRig r;
        std::memset(r.graphics.controlMap(), c.control, video::kMapBytes);
        auto br = [&r](uint16_t o, int t, int l, int b, int rt) {
            r.Set(o, F::BrTop, uint16_t(t));
            r.Set(o, F::BrLeft, uint16_t(l));
            r.Set(o, F::BrBottom, uint16_t(b));
            r.Set(o, F::BrRight, uint16_t(rt));
        };
        r.Actor(0x10, 0, 0, 1, c.mySignal);
        r.Actor(0x20, 0, 0, 1, c.otherSignal);
        r.Actor(0x30, 0, 0, 1);
        br(0x10, 50, 50, 52, 60);
        br(0x20, 51, 59, 53, 70);  // overlaps by one column
        br(0x30, 52, 50, 54, 60);  // touches below: no overlap
        EXPECT_EQ(r.cast.CantBeHere(r.actors, 0x10, r.List({0x30, 0x10, 0x20})), c.want);
    }
}

TEST(CastScale, FactorsFromThePositionAndTheFatalCases) {
    CastRig r;
    r.Actor(0x10, 100, 100, 2);
    r.Set(0x10, F::MaxScale, 128);
    r.Vanishing(0);
    const int bottom = r.graphics.Current().rect().bottom;
    r.cast.GetNewScaleFactors(r.actors, 0x10, 20);
    const int want = ((20 * 100 / bottom) << 7) / 20;
    EXPECT_EQ(r.Get(0x10, F::ScaleX), want);
    EXPECT_EQ(r.Get(0x10, F::ScaleY), want);
    EXPECT_THROW(r.cast.GetNewScaleFactors(r.actors, 0x10, 0), InterpFault);
    r.Vanishing(bottom);
    EXPECT_THROW(r.cast.GetNewScaleFactors(r.actors, 0x10, 20), InterpFault);

    // A scaled member is drawn at the scaled size and its record stays.
    r.Vanishing(0);
    r.Set(0x10, F::ScaleSignal, 1);
    r.Set(0x10, F::ScaleX, 64);
    r.Set(0x10, F::ScaleY, 64);
    r.cast.Animate(r.actors, r.List({0x10}), false);
    const Rect ns = r.Ns(0x10);
    EXPECT_EQ(ns.right - ns.left, 10);
    EXPECT_EQ(ns.bottom - ns.top, 10);
    EXPECT_EQ(r.views.GetCelWide(2, 0, 0), 20);
}

}  // namespace
}  // namespace qel::interp
