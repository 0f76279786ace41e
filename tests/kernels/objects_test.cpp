// The machine's object interface over an assembled object: properties by
// selector and by property-offset entry, words after a property, what a
// missing property or a non-object reads and takes, the whole block saved
// and put back, messages and globals.
#include "kernel/objects.h"

#include <gtest/gtest.h>

#include "fixtures/vm_rig.h"

namespace {

using qel::interp::kernel::MachineObjects;

// Box: name, top, left, bottom, right, flag at words 8-13; entry 0 names
// top (word 9), entry 1 flag (word 13). Export 1 leaves the box in global
// 1 and returns it; poke stores 77 in flag and answers 77.
constexpr const char *kGame = R"(
propofs 9 13
selector top 300
selector left 301
selector bottom 302
selector right 303
selector flag 304
selector poke 305
export getBox
class Box 7 Obj
  prop top 1
  prop left 2
  prop bottom 3
  prop right 4
  prop flag 0
  method poke poked
end
object box Box
  prop top 10
  prop left 20
  prop bottom 30
  prop right 40
end
poked:
  ldi 77
  aTop 26
  ret
getBox:
  lofsa box
  sag 1
  ret
start:
  ret
)";

constexpr uint16_t kTop = 300, kLeft = 301, kRight = 303, kFlag = 304, kPoke = 305, kMissing = 999;

struct ObjectsRig {
    VmRig r{kGame};
    MachineObjects o{*r.m};
    uint16_t box = 0;
    ObjectsRig() {
        EXPECT_TRUE(r.Try([&] { r.scripts->LoadPropOffsets(); })) << r.out;
        box = r.Call(0, 1);
    }
};

TEST(MachineObjects, ReadsBySelectorAndByEntry) {
    ObjectsRig t;
    ASSERT_NE(t.box, 0);
    struct Case {
        const char *name;
        bool bySelector;
        int number, word;
        bool has;
        uint16_t value;
    } cases[] = {
        {"selector", true, kTop, 0, true, 10},
        {"selector, the words after it", true, kTop, 3, true, 40},
        {"a later selector", true, kRight, 0, true, 40},
        {"missing selector", true, kMissing, 0, false, 0},
        {"missing selector, a word after it", true, kMissing, 2, false, 0},
        {"entry", false, 0, 0, true, 10},
        {"entry, the words after it", false, 0, 2, true, 30},
        {"another entry", false, 1, 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bySelector) {
            EXPECT_EQ(t.o.Has(t.box, uint16_t(c.number)), c.has);
            EXPECT_EQ(t.o.Get(t.box, uint16_t(c.number), c.word), c.value);
        } else {
            EXPECT_EQ(t.o.GetEntry(t.box, c.number, c.word), c.value);
        }
    }
    // Something that is no object has no properties.
    EXPECT_FALSE(t.o.Has(0x1234, kTop));
    EXPECT_EQ(t.o.Get(0x1234, kTop), 0);
}

TEST(MachineObjects, WritesLandOnTheNamedWordOnly) {
    struct Case {
        const char *name;
        bool bySelector;
        uint16_t object;  // 0: the box
        int number, word;
        int changed;  // the property word that changes, -1 none
    } cases[] = {
        {"selector", true, 0, kFlag, 0, 13},
        {"selector, a word after it", true, 0, kTop, 1, 10},
        {"missing selector", true, 0, kMissing, 0, -1},
        {"not an object", true, 0x1234, kTop, 0, -1},
        {"entry", false, 0, 1, 0, 13},
        {"entry, a word after it", false, 0, 0, 3, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectsRig t;
        const uint16_t object = c.object != 0 ? c.object : t.box;
        std::vector<uint16_t> want = t.o.Save(t.box);
        ASSERT_GE(want.size(), 14u);
        if (c.changed >= 0) want[size_t(c.changed)] = 555;
        if (c.bySelector)
            t.o.Set(object, uint16_t(c.number), 555, c.word);
        else
            t.o.SetEntry(object, c.number, 555, c.word);
        EXPECT_EQ(t.o.Save(t.box), want);
    }
}

TEST(MachineObjects, SavedBlockComesBackAndMessagesAndGlobalsReachTheMachine) {
    ObjectsRig t;
    EXPECT_EQ(t.o.Global(1), t.box);

    const std::vector<uint16_t> saved = t.o.Save(t.box);
    t.o.Set(t.box, kTop, 99);
    t.o.Set(t.box, kLeft, 98);
    t.o.Restore(t.box, saved);
    EXPECT_EQ(t.o.Get(t.box, kTop), 10);
    EXPECT_EQ(t.o.Get(t.box, kLeft), 20);

    uint16_t answer = 0;
    ASSERT_TRUE(t.r.Try([&] { answer = t.o.Send(t.box, kPoke); })) << t.r.out;
    EXPECT_EQ(answer, 77);
    EXPECT_EQ(t.o.Get(t.box, kFlag), 77);
}

}  // namespace
