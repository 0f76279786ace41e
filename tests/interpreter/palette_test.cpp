/*
 * Tests the system palette: merging palette resources into it, nearest-colour search, remap
 * tables, cycling, saving and restoring, and the timed change from one palette to another. Most
 * tests build a resource with PaletteRes, pass it to a fresh Rig's palettes, and read the result
 * back through EntryOf or from the recorded video calls. The timed tests share the PalVaryTest
 * fixture, whose Run advances the clock and applies the steps that the timer has queued. Live
 * handle and pointer counts are compared with a starting value to show that memory is given back.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fixtures/art_golden.h"
#include "fixtures/rig.h"

namespace qel::interp {
namespace {

using testing::Rig;
using V = std::vector<int16_t>;

// The flag comes first, as in the system palette's entries and in four-byte resource colours. For
// three-byte colours PaletteRes drops it and the shared flag applies.
struct Colour {
    uint8_t flag, r, g, b;
};

// A palette resource body: header fields at 10, 25, 26, 29, 31, 32; colours at 37.
std::vector<uint8_t> PaletteRes(int first, const std::vector<Colour> &colours, int form = 0, uint8_t shared = 1,
                                int count = -1) {
    std::vector<uint8_t> r(37, 0);
    r[10] = 1;
    r[25] = static_cast<uint8_t>(first);
    // A negative count means the true number of colours. A larger value lets a test build a
    // resource whose header promises more colours than its body holds.
    const int n = count < 0 ? static_cast<int>(colours.size()) : count;
    r[29] = static_cast<uint8_t>(n);
    r[30] = static_cast<uint8_t>(n >> 8);
    r[31] = shared;
    r[32] = static_cast<uint8_t>(form);
    for (const Colour &c : colours) {
        if (form == 0) r.push_back(c.flag);
        r.push_back(c.r);
        r.push_back(c.g);
        r.push_back(c.b);
    }
    return r;
}

// Returns a copy in the order flag, red, green, blue, so a later submit does not change a value
// already taken.
std::array<uint8_t, 4> EntryOf(Rig &rig, int i) {
    const uint8_t *e = rig.palettes.sysPalette() + kPalColoursAt + 4 * i;
    return {e[0], e[1], e[2], e[3]};
}

// Counts both ways of setting the hardware palette, since a test for untouched hardware must not
// miss either.
int HardwareSets(Rig &rig) {
    int n = 0;
    for (const auto &c : rig.video.calls()) n += c.fn == video::Fn::SetPalette || c.fn == video::Fn::SetPaletteNow;
    return n;
}

TEST(SubmitPalette, MergeRules) {
    {
        SCOPED_TRACE("starts at 250 with 10 colours: only 250-254");
        Rig rig;
        // Ten colours from 250 would run to 259. The merge stops before 255, which keeps the white
        // it had at start-up. Submitting also writes the current stamp into the resource at byte
        // 33, so the buffer passed in has to be writable.
        std::vector<Colour> cs(10, Colour{1, 10, 20, 30});
        auto res = PaletteRes(250, cs);
        rig.palettes.SubmitPalette(res);
        EXPECT_EQ(EntryOf(rig, 254), (std::array<uint8_t, 4>{1, 10, 20, 30}));
        EXPECT_EQ(EntryOf(rig, 255), (std::array<uint8_t, 4>{1, 255, 255, 255}));
        EXPECT_EQ(EntryOf(rig, 249)[0], 0);
        EXPECT_EQ(ReadU16(&res[33]), rig.palettes.palStamp);
    }
    {
        SCOPED_TRACE("flag 0 leaves the entry");
        Rig rig;
        auto res = PaletteRes(5, {{1, 1, 2, 3}, {0, 9, 9, 9}, {1, 4, 5, 6}});
        rig.palettes.SubmitPalette(res);
        EXPECT_EQ(EntryOf(rig, 5), (std::array<uint8_t, 4>{1, 1, 2, 3}));
        EXPECT_EQ(EntryOf(rig, 6), (std::array<uint8_t, 4>{0, 0, 0, 0}));
        EXPECT_EQ(EntryOf(rig, 7), (std::array<uint8_t, 4>{1, 4, 5, 6}));
    }
    {
        SCOPED_TRACE("three-byte colours share one flag");
        Rig rig;
        auto res = PaletteRes(1, {{0, 7, 8, 9}, {0, 1, 2, 3}}, 1, 3);
        rig.palettes.SubmitPalette(res);
        EXPECT_EQ(EntryOf(rig, 1), (std::array<uint8_t, 4>{3, 7, 8, 9}));
        EXPECT_EQ(EntryOf(rig, 2), (std::array<uint8_t, 4>{3, 1, 2, 3}));
        // With a shared flag of 0 the whole resource counts as unused, in the same way as flag 0
        // on a single four-byte colour.
        auto off = PaletteRes(3, {{0, 7, 8, 9}}, 1, 0);
        rig.palettes.SubmitPalette(off);
        EXPECT_EQ(EntryOf(rig, 3)[0], 0);
    }
    {
        SCOPED_TRACE("a count past the end of the resource stops at its last colour");
        Rig rig;
        auto res = PaletteRes(1, {{1, 5, 5, 5}}, 0, 1, 200);
        rig.palettes.SubmitPalette(res);
        EXPECT_EQ(EntryOf(rig, 1)[1], 5);
        EXPECT_EQ(EntryOf(rig, 2)[0], 0);
    }
    {
        SCOPED_TRACE("hardware untouched while the picture is not valid; one merge per stamp");
        Rig rig;
        rig.video.ClearCalls();
        rig.graphics.picNotValid = 1;
        auto res = PaletteRes(1, {{1, 5, 5, 5}});
        rig.palettes.SubmitPalette(res);
        EXPECT_EQ(HardwareSets(rig), 0);
        rig.graphics.picNotValid = 0;
        // The view resource still has stamp 0, so a system stamp of 7 makes it look not yet merged
        // and the first assert takes it and sets the hardware once.
        rig.palettes.palStamp = 7;
        auto view = PaletteRes(9, {{1, 1, 1, 1}});
        rig.palettes.AssertViewPalette(view, false);
        EXPECT_EQ(HardwareSets(rig), 1);
        EXPECT_EQ(EntryOf(rig, 9)[1], 1);
        // Plants a value that the resource does not contain. If it survives the next call, no
        // merge happened, and if it goes away after the forced call, one did.
        rig.palettes.sysPalette()[kPalColoursAt + 4 * 9 + 1] = 99;
        rig.palettes.AssertViewPalette(view, false);  // same stamp: not merged again
        EXPECT_EQ(EntryOf(rig, 9)[1], 99);
        rig.palettes.AssertViewPalette(view, true);
        EXPECT_EQ(EntryOf(rig, 9)[1], 1);
    }
}

TEST(PalMatch, NearestUsedEntryWithTiesToTheHighest) {
    Rig rig;
    // Only entries 0 (black) and 255 (white) are used after start-up.
    EXPECT_EQ(rig.palettes.PalMatch(250, 250, 250), 0);  // 255 is never searched
    auto res = PaletteRes(10, {{1, 100, 0, 0}, {1, 0, 0, 0}, {1, 120, 0, 0}});
    rig.palettes.SubmitPalette(res);
    EXPECT_EQ(rig.palettes.PalMatch(110, 0, 0), 12);  // 10 and 12 are equally near
    // Entries 0 and 11 are both exactly black, and the higher one wins, by the same tie rule that
    // chose 12 over 10.
    EXPECT_EQ(rig.palettes.PalMatch(0, 0, 0), 11);
    auto high = PaletteRes(240, {{1, 110, 0, 0}});
    rig.palettes.SubmitPalette(high);
    EXPECT_EQ(rig.palettes.PalMatch(110, 0, 0), 12);  // beyond 235: not searched
    // Clears flag 1 throughout the range, after which no entry counts as used. The search then
    // returns 256, a value that cannot be an entry number, and subfunction 5 of KPalette passes
    // the same answer on.
    V clear{3, 0, 256, 1};
    rig.palettes.KPalette(clear, 0);
    EXPECT_EQ(rig.palettes.PalMatch(1, 2, 3), 256);
    EXPECT_EQ(rig.palettes.KPalette(V{5, 100, 0, 0}, 0), 256);
}

TEST(RemapColors, TablesByKind) {
    Rig rig;
    // 1 red, 2 half red, 3 mid grey, 4 nearly black
    auto res = PaletteRes(1, {{1, 200, 0, 0}, {1, 100, 0, 0}, {1, 60, 60, 60}, {1, 2, 2, 2}});
    rig.palettes.SubmitPalette(res);
    // The first value selects the kind of remap and the second the colour that triggers it: 253
    // fills table 0 and 254 fills table 1. The optional last value is a depth, which is stored
    // shifted left by 4.
    rig.palettes.KRemapColors(V{1, 253, 50, 3});
    EXPECT_EQ(rig.palettes.remapTable(0)[1], 2);  // 200 * 50% = 100 -> entry 2
    EXPECT_EQ(rig.palettes.remapTable(0)[3], 4);  // 30,30,30: 2,2,2 is 28 away per channel, 60 and 0 are 30
    EXPECT_EQ(rig.palettes.remapDepth(0), 3 << 4);
    EXPECT_EQ(rig.palettes.remapTable(0)[0], 0);
    EXPECT_EQ(rig.palettes.remapTable(0)[240], 240);
    // To grey, 100%: 100,0,0 has grey (77*100)>>8 = 30 -> 30,30,30 -> entry 4 (as above).
    rig.palettes.KRemapColors(V{3, 254, 100});
    EXPECT_EQ(rig.palettes.remapTable(1)[2], 4);
    EXPECT_EQ(rig.palettes.remapTable(1)[3], 3);
    EXPECT_EQ(rig.palettes.remapDepth(1), 0);
    // To percent grey, grey 100% at brightness 200%: 100,0,0 -> grey 30*2 = 60 -> entry 3.
    rig.palettes.KRemapColors(V{4, 254, 100, 200});
    EXPECT_EQ(rig.palettes.remapTable(1)[2], 3);
    // By range.
    rig.palettes.KRemapColors(V{2, 253, 10, 12, 5});
    // Entries 10 to 12 are moved up by 5, giving 15 to 17, and 13 lies just past the range and
    // maps to itself.
    EXPECT_EQ(rig.palettes.remapTable(0)[10], 15);
    EXPECT_EQ(rig.palettes.remapTable(0)[12], 17);
    EXPECT_EQ(rig.palettes.remapTable(0)[13], 13);
    // Colour 252 has no table: nothing changes.
    const auto before = rig.palettes.remapTable(0);
    rig.palettes.KRemapColors(V{1, 252, 10});
    EXPECT_EQ(rig.palettes.remapTable(0), before);
    // A later submit rebuilds a percent table from the new colours.
    rig.palettes.KRemapColors(V{1, 253, 100});
    EXPECT_EQ(rig.palettes.remapTable(0)[2], 2);
    // Gives entry 2 the same red as entry 1. The percent table has to be worked out again after
    // the submit, since a table kept from before would still map 1 to itself.
    auto shift = PaletteRes(2, {{1, 200, 0, 0}});
    rig.palettes.SubmitPalette(shift);
    EXPECT_EQ(rig.palettes.remapTable(0)[2], 2);  // 200,0,0 now at 1 and 2: highest wins
    EXPECT_EQ(rig.palettes.remapTable(0)[1], 2);
}

// The sign of the delay gives the direction and its size the number of ticks between steps. The
// range 20 to 24 leaves out its end, so four entries rotate. A positive delay moves each colour
// one entry down and brings the first round to the end, and a negative one does the reverse.
TEST(PaletteCycling, RotatesByTheSignOfTheDelay) {
    struct Case {
        int16_t delay;
        std::vector<uint8_t> afterOne;  // red of entries 20..23 after one step
    } cases[] = {
        {5, {21, 22, 23, 20}},
        {-3, {23, 20, 21, 22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delay);
        Rig rig;
        auto res = PaletteRes(20, {{1, 20, 0, 0}, {1, 21, 0, 0}, {1, 22, 0, 0}, {1, 23, 0, 0}});
        rig.palettes.SubmitPalette(res);
        auto reds = [&] {
            std::vector<uint8_t> r;
            for (int i = 20; i < 24; ++i) r.push_back(EntryOf(rig, i)[1]);
            return r;
        };
        const int every = std::abs(c.delay);
        rig.Ticks(static_cast<uint32_t>(every));
        rig.palettes.KPalette(V{6, 20, 24, c.delay}, 0);
        EXPECT_EQ(reds(), c.afterOne);
        // One tick short of the delay, the same call must change nothing. The single tick that
        // follows completes the wait, which fixes the exact length of the interval.
        rig.Ticks(static_cast<uint32_t>(every - 1));
        rig.palettes.KPalette(V{6, 20, 24, c.delay}, 0);
        EXPECT_EQ(reds(), c.afterOne);  // too early
        rig.Ticks(1);
        rig.palettes.KPalette(V{6, 20, 24, c.delay}, 0);
        EXPECT_NE(reds(), c.afterOne);
        EXPECT_EQ(rig.video.calls().back().fn, video::Fn::SetPaletteNow);
    }
    // Ranges that run past the table are limited to it.
    Rig rig;
    rig.Ticks(2);
    rig.palettes.KPalette(V{6, 250, 900, 1}, 0);  // 250..255 rotate down
    // The white from 255 has moved to 254, and the unused entry from 250 has come round to 255.
    // The later checks depend on this, because 255 now starts with flag 0.
    EXPECT_EQ(EntryOf(rig, 254), (std::array<uint8_t, 4>{1, 255, 255, 255}));
    EXPECT_EQ(EntryOf(rig, 255), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // Subfunction 2 adds flag bits and limits the range to the table at both ends. Entry 255 goes
    // from 0 to 4, and entry 0 goes from 1 to 5, so the bit already there is kept.
    rig.palettes.KPalette(V{2, -5, 3000, 4}, 0);
    EXPECT_EQ(EntryOf(rig, 255)[0], 4);
    EXPECT_EQ(EntryOf(rig, 0)[0], 5);
    // Intensities are 16-bit words, one for each entry. Although the range given covers the whole
    // table, entries 0 and 255 keep their 100, while 254 takes the new 50.
    rig.palettes.KPalette(V{4, 0, 3000, 50}, 0);
    EXPECT_EQ(ReadU16(rig.palettes.sysPalette() + kPalIntensityAt + 2 * 254), 50);
    EXPECT_EQ(ReadU16(rig.palettes.sysPalette() + kPalIntensityAt + 2 * 255), 100);
    EXPECT_EQ(ReadU16(rig.palettes.sysPalette() + kPalIntensityAt), 100);
}

TEST(PaletteSaveRestore, OnlyBlocksHandedOutAreTakenBack) {
    Rig rig;
    const size_t ptrs = rig.memory.livePtrs();
    // Subfunction 7 copies the palette into a near block and returns its address, and subfunction
    // 8 takes it back and releases it. The address comes from the caller, so it has to be checked
    // against the blocks handed out; otherwise a foreign pointer would be released, or the same
    // one twice.
    const uint16_t block = rig.palettes.KPalette(V{7}, 0);
    ASSERT_NE(block, 0);
    EXPECT_EQ(rig.memory.livePtrs(), ptrs + 1);
    const uint16_t other = rig.memory.NewPtr(10);
    rig.palettes.KPalette(V{8, static_cast<int16_t>(other)}, 0);  // not a saved palette
    EXPECT_EQ(rig.memory.livePtrs(), ptrs + 2);
    rig.palettes.KPalette(V{8, static_cast<int16_t>(block)}, 0);
    EXPECT_EQ(rig.memory.livePtrs(), ptrs + 1);
    rig.palettes.KPalette(V{8, static_cast<int16_t>(block)}, 0);  // twice: ignored
    EXPECT_EQ(rig.memory.livePtrs(), ptrs + 1);
}

class PalVaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The target values suit a scale of 64 steps: red 64 equals the step number and green 128
        // is twice it, while 255 does not divide evenly and shows that results are rounded down.
        rig.resources.data[{kPaletteResType, 10}] = PaletteRes(1, {{1, 64, 128, 255}});
        handles = rig.memory.liveHandles();
    }
    // Runs the game loop for n ticks: each tick, the pending steps are applied.
    int Run(int n) {
        int updates = 0;
        for (int i = 0; i < n; ++i) {
            rig.Ticks(1);
            // Has to be read before PaletteCheck, which uses up the pending steps. The return
            // value is thus the number of ticks on which a step was due, not the number of ticks
            // run.
            if (rig.palettes.pendingSteps() != 0) ++updates;
            rig.palettes.PaletteCheck();
        }
        return updates;
    }
    Rig rig;
    size_t handles = 0;
};

TEST_F(PalVaryTest, TwoSecondsTakeSixtyThreeStepsOfTwoTicks) {
    EXPECT_EQ(rig.palettes.KPalVary(V{0, 10, 2}, 0), 1);
    EXPECT_EQ(rig.memory.liveHandles(), handles + 3);
    EXPECT_EQ(rig.palettes.palettePercent(), 1);
    // The change starts at 1, so 62 ticks at two ticks a step bring it to 32, half way. Blue is
    // then 255 * 32 / 64 = 127. The next 200 ticks give just 32 more steps, because stepping stops
    // at 64.
    EXPECT_EQ(Run(62), 31);
    EXPECT_EQ(rig.palettes.palettePercent(), 32);
    EXPECT_EQ(EntryOf(rig, 1), (std::array<uint8_t, 4>{1, 32, 64, 127}));
    EXPECT_EQ(Run(200), 32);
    EXPECT_EQ(rig.palettes.palettePercent(), 64);
    EXPECT_EQ(EntryOf(rig, 1), (std::array<uint8_t, 4>{1, 64, 128, 255}));
    EXPECT_EQ(static_cast<int16_t>(rig.palettes.KPalVary(V{2}, 0)), 64);

    // Reverse to the start: the answer carries the sign of the direction.
    EXPECT_EQ(static_cast<int16_t>(rig.palettes.KPalVary(V{1}, 0)), -64);
    EXPECT_EQ(static_cast<int16_t>(rig.palettes.KPalVary(V{2}, 0)), -64);
    Run(10);
    // Ten ticks are five steps, so the position falls from 64 to 59. It is reported as a negative
    // number while running backwards.
    EXPECT_EQ(static_cast<int16_t>(rig.palettes.KPalVary(V{2}, 0)), -59);
    // Paused: no steps pile up.
    rig.palettes.KPalVary(V{6, 1}, 0);
    Run(20);
    EXPECT_EQ(static_cast<int16_t>(rig.palettes.KPalVary(V{2}, 0)), -59);
    rig.palettes.KPalVary(V{6, 0}, 0);
    // The remaining 59 steps need 118 ticks, so 200 are ample. Unlike the end at 64, where the
    // change stays active, reaching 0 stops it and releases its three handles.
    Run(200);
    // Back at 0 the vary ends by itself and gives its memory back.
    EXPECT_FALSE(rig.palettes.palVaryOn());
    EXPECT_EQ(rig.memory.liveHandles(), handles);
    EXPECT_EQ(EntryOf(rig, 1), (std::array<uint8_t, 4>{1, 0, 0, 0}));
}

TEST_F(PalVaryTest, TimeZeroJumpsInOneStep) {
    EXPECT_EQ(rig.palettes.KPalVary(V{0, 10, 0}, 0), 1);
    EXPECT_EQ(Run(1), 1);
    EXPECT_EQ(rig.palettes.palettePercent(), 64);
    EXPECT_EQ(EntryOf(rig, 1), (std::array<uint8_t, 4>{1, 64, 128, 255}));
    // Having reached the target does not end the change, so a second start is refused until
    // subfunction 3 stops the first and gives back its memory.
    EXPECT_EQ(rig.palettes.KPalVary(V{0, 10, 0}, 0), 0);  // one at a time
    rig.palettes.KPalVary(V{3}, 0);
    EXPECT_EQ(rig.memory.liveHandles(), handles);
}

TEST_F(PalVaryTest, MissingPaletteLeavesNothingBehind) {
    EXPECT_EQ(rig.palettes.KPalVary(V{0, 77, 2}, 0), 0);
    EXPECT_FALSE(rig.palettes.palVaryOn());
    EXPECT_EQ(rig.memory.liveHandles(), handles);
    // Asking for the position with no change active gives 0, so a failed start leaves no old value
    // to be read.
    EXPECT_EQ(rig.palettes.KPalVary(V{2}, 0), 0);
}

TEST_F(PalVaryTest, NewTimeNeverGivesAPeriodOfZero) {
    rig.palettes.KPalVary(V{0, 10, 10}, 0);
    // A new time of 0 must come out as a period of one tick, the shortest the timer slot is
    // expected to hold. The found flag keeps the loop from passing without having seen the server
    // at all.
    rig.palettes.KPalVary(V{5, 0}, 0);
    bool found = false;
    for (const auto &s : rig.chip.slots())
        if (s.inUse && s.fn == &Palettes::PaletteServer) {
            EXPECT_EQ(s.period, 1);
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(Run(1), 1);
}

TEST_F(PalVaryTest, ASavedVaryRestoresWhereItWas) {
    rig.palettes.KPalVary(V{0, 10, 2}, 0);
    Run(20);
    const Palettes::VaryRecord saved = rig.palettes.SavedVary();
    const std::span<const uint8_t> t = rig.palettes.VaryBlock(0), st = rig.palettes.VaryBlock(1);
    // The spans look into memory that StopVary releases, so the bytes are copied into vectors
    // first. Block 0 is the target palette and block 1 the starting one, and RestoreVary expects
    // them in that order.
    const std::vector<uint8_t> target(t.begin(), t.end()), start(st.begin(), st.end());
    ASSERT_TRUE(saved.on);
    ASSERT_EQ(target.size(), size_t(kPaletteBlock));
    EXPECT_EQ(saved.percent, 11);
    rig.palettes.StopVary();
    EXPECT_FALSE(rig.palettes.palVaryOn());
    EXPECT_EQ(rig.memory.liveHandles(), handles);
    EXPECT_TRUE(rig.palettes.VaryBlock(0).empty());
    // Back from the record: the same point, the server at two ticks a step.
    ASSERT_TRUE(rig.palettes.RestoreVary(saved, target, start));
    EXPECT_TRUE(rig.palettes.palVaryOn());
    EXPECT_EQ(rig.palettes.palettePercent(), 11);
    EXPECT_EQ(rig.memory.liveHandles(), handles + 3);
    // At step 11 the colours are 64 * 11 / 64 = 11, 128 * 11 / 64 = 22 and 255 * 11 / 64 = 43
    // after rounding down. They are right immediately after the restore, before any tick has
    // passed.
    EXPECT_EQ(EntryOf(rig, 1), (std::array<uint8_t, 4>{1, 11, 22, 43}));
    EXPECT_EQ(Run(20), 10);
    Run(200);
    EXPECT_EQ(rig.palettes.palettePercent(), 64);
    EXPECT_EQ(EntryOf(rig, 1), (std::array<uint8_t, 4>{1, 64, 128, 255}));
    // A record without a vary leaves none; blocks of the wrong size are
    // refused without leaving memory behind.
    rig.palettes.StopVary();
    EXPECT_TRUE(rig.palettes.RestoreVary({}, {}, {}));
    EXPECT_FALSE(rig.palettes.palVaryOn());
    // The target is cut to 100 bytes while the record and start block remain valid, so the refusal
    // comes from the length. The handle count below shows that a refused restore keeps no memory.
    EXPECT_FALSE(rig.palettes.RestoreVary(saved, std::span(target).first(100), start));
    EXPECT_FALSE(rig.palettes.palVaryOn());
    EXPECT_EQ(rig.memory.liveHandles(), handles);
}

TEST_F(PalVaryTest, NewTargetMergesIntoTheTarget) {
    rig.resources.data[{kPaletteResType, 11}] = PaletteRes(2, {{1, 0, 0, 128}});
    rig.palettes.KPalVary(V{0, 10, 0}, 0);
    Run(1);
    // The answer is the current position. As the change already stands at 64, the merged colour of
    // the new resource shows in entry 2 at once, without another tick.
    EXPECT_EQ(static_cast<int16_t>(rig.palettes.KPalVary(V{4, 11}, 0)), 64);
    EXPECT_EQ(EntryOf(rig, 2), (std::array<uint8_t, 4>{1, 0, 0, 128}));
}

}  // namespace
}  // namespace qel::interp

namespace qel::interp {
namespace {

TEST(AssertPalette, MergesTheViewPaletteEvenAtTheSameStamp) {
    testing::Rig rig;
    auto pal = PaletteRes(30, {{1, 9, 8, 7}});
    // With equal stamps an unforced AssertViewPalette would skip the merge, so the colour seen at
    // the end proves that KAssertPalette forces it.
    WriteU16(&pal[33], rig.palettes.palStamp);  // already merged once
    // An empty span stands for a view without a palette, and KAssertPalette must then leave the
    // system palette alone.
    rig.palettes.viewPalette = [&](int view) { return view == 5 ? std::span<uint8_t>(pal) : std::span<uint8_t>{}; };
    rig.palettes.KAssertPalette(4);  // no such view: nothing
    EXPECT_EQ(EntryOf(rig, 30)[0], 0);
    rig.palettes.KAssertPalette(5);
    EXPECT_EQ(EntryOf(rig, 30), (std::array<uint8_t, 4>{1, 9, 8, 7}));
}

// The palette resources the art library writes (the shared fixture set):
// the interpreter takes every used entry with its flag, skips the cycle
// records and leaves unused entries alone.
TEST(SubmitPalette, ReadsWhatTheArtLibraryWrites) {
    for (const auto &g : {qel::testing::GoldenForm1(), qel::testing::GoldenForm0()}) {
        Rig rig;
        // Submitting writes the stamp into the buffer, so the test works on a copy and leaves the
        // fixture's own bytes unchanged.
        std::vector<uint8_t> res = g.body;
        rig.palettes.SubmitPalette(res);
        for (const auto &e : g.entries)
            EXPECT_EQ(EntryOf(rig, e.index), (std::array<uint8_t, 4>{e.flag, e.r, e.g, e.b})) << e.index;
        for (int u : g.unused) EXPECT_EQ(EntryOf(rig, u)[0], 0) << u;
        EXPECT_EQ(ReadU16(&res[33]), rig.palettes.palStamp);  // the stamp lands in the record's stamp area
    }
}

}  // namespace
}  // namespace qel::interp
