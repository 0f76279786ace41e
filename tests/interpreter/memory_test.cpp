/*
 * Checks the near heap, the movable far hunk with its handle table, and the linked lists built on
 * both, by driving a Memory object and comparing its free lists, sizes and bytes with worked-out
 * values. NearFixture calls InitHeap with a tiny heap so that snapshots are short, while
 * HunkFixture and the layout and restart tests run the full InitMem. Allocation, release and
 * packing go through Memory, and the fixtures' Free methods turn its free lists into offsets that
 * do not depend on base addresses. Errors are expected as MemoryFault exceptions, in several tests
 * after a hook has seen them first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "memory/memory.h"

using namespace qel::interp::memory;

namespace {

// A small heap at the start of the heap area makes free-list snapshots
// easy to read: tests use InitHeap directly.
struct NearFixture {
    // The default-built Memory is replaced in the constructor once the configuration is filled in,
    // and InitHeap must then run on that final object, because the assignment would discard an
    // earlier heap.
    Memory m;
    explicit NearFixture(uint16_t size = 0x200) {
        MemoryConfig c;
        c.numHandles = 4;
        c.hunkParagraphs = 0x100;
        m = Memory(c);
        // The size passed to InitHeap includes the handle table, 4 entries of 4 bytes. Adding 16
        // makes the heap proper exactly size bytes, which is why the tests can write 0x200 for the
        // whole free block. A change to numHandles has to change this 16 as well.
        m.InitHeap(kHeapBase, uint16_t(size + 16));  // 16 bytes of handle table
    }
    std::vector<std::pair<int, int>> Free() const {
        std::vector<std::pair<int, int>> out;
        for (auto f : m.FreeList()) out.push_back({f.addr - kHeapBase, f.size});
        return out;
    }
};

using Snapshot = std::vector<std::pair<int, int>>;  // (offset from heap base, size)

}  // namespace

// A block is a 2-byte header plus the request rounded up to even, and never less than 4 bytes.
// Requests of 3 and 5 become blocks of 6 and 8, so the remaining free block starts at 14. A
// remainder of 2 cannot form a block of its own and stays with the allocation, whereas a remainder
// of 4 can and is split off.
TEST(NearHeap, AllocationSizesAndSplitting) {
    struct Case {
        const char *name;
        std::vector<uint16_t> sizes;  // allocations in order
        Snapshot after;
    };
    // Heap of 0x200 bytes.
    const Case cases[] = {
        {"one byte takes four", {1}, {{4, 0x200 - 4}}},
        {"odd sizes round up", {3, 5}, {{6 + 8, 0x200 - 14}}},
        {"exact fit takes the block", {0x200 - 2}, {}},
        {"two spare bytes stay in the block", {0x200 - 4}, {}},
        {"four spare bytes are split off", {0x200 - 6}, {{0x200 - 4, 4}}},
    };
    for (const auto &c : cases) {
        NearFixture f;
        for (auto s : c.sizes) EXPECT_NE(f.m.RNewPtr(s), 0) << c.name;
        EXPECT_EQ(f.Free(), c.after) << c.name;
    }
    NearFixture f;
    // The request needs 0x200 - 2 bytes with its header, so 2 bytes are left over and go with the
    // block. PtrSize reports the block less its header, which is 2 more than was asked for, and
    // the heap is then completely used up.
    uint16_t p = f.m.RNewPtr(0x200 - 4);
    EXPECT_EQ(f.m.PtrSize(p), 0x200 - 2) << "whole block handed out keeps its full size";
    EXPECT_EQ(f.m.RNewPtr(2), 0);
    EXPECT_EQ(f.m.LargestPtr(), 0);
}

TEST(NearHeap, FreeingThreeNeighboursInAnyOrderLeavesOneBlock) {
    int order[3] = {0, 1, 2};
    do {
        NearFixture f;
        uint16_t p[3];
        for (auto &x : p) x = f.m.RNewPtr(10);
        uint16_t guard = f.m.RNewPtr(10);  // keeps the three away from the tail
        for (int i : order) f.m.DisposePtr(p[order[i] == i ? i : order[i]]);
        // Requests of 10 take 12 bytes each, so the three blocks cover offsets 0 to 35 and the
        // guard covers 36 to 47. The untouched tail begins at 48. A missed join would show up as
        // an extra entry in the list.
        Snapshot want = {{0, 36}, {48, 0x200 - 48}};
        EXPECT_EQ(f.Free(), want) << order[0] << order[1] << order[2];
        // The guard has a free block on both sides, so this release has to join in both directions
        // at once to give back the single original block.
        f.m.DisposePtr(guard);
        EXPECT_EQ(f.Free(), (Snapshot{{0, 0x200}}));
    } while (std::next_permutation(order, order + 3));
}

// Shrinking follows the same 4-byte minimum as splitting. The 20-byte allocation is a 22-byte
// block: a new size of 18 needs 20 and leaves a tail of 2, which stays, while 16 needs 18 and
// leaves 4, which is freed. Growing returns 0 and leaves the block as it was.
TEST(NearHeap, ReallocateShrinksAndKeepsSmallTails) {
    struct Case {
        uint16_t alloc, shrink;
        // Used as a flag: the test compares it with zero and does not check which address came
        // back.
        uint16_t result;   // 0: fails
        uint16_t newSize;  // PtrSize afterwards
    };
    const Case cases[] = {
        {20, 20, 1, 20},  // same size: no change
        {20, 18, 1, 20},  // 2-byte tail is kept
        {20, 17, 1, 20},  // odd size rounds up to 18: tail 2 kept
        {20, 16, 1, 16},  // 4-byte tail is freed
        {20, 22, 0, 20},  // growing fails
        {20, 0, 1, 2},    // down to the smallest block
    };
    for (const auto &c : cases) {
        NearFixture f;
        uint16_t p = f.m.RNewPtr(c.alloc);
        uint16_t q = f.m.RNewPtr(2);  // a neighbour, so a freed tail stays visible
        uint16_t r = f.m.ReallocatePtr(p, c.shrink);
        EXPECT_EQ(r != 0, c.result != 0) << c.shrink;
        EXPECT_EQ(f.m.PtrSize(p), c.newSize) << c.shrink;
        // The neighbour goes first and joins any freed tail in front of it, then p joins the rest.
        // Ending with one block of 0x200 shows that the shrink lost no bytes and left no overlap.
        f.m.DisposePtr(q);
        f.m.DisposePtr(p);
        EXPECT_EQ(f.Free(), (Snapshot{{0, 0x200}})) << c.shrink;
    }
}

// FreeHeap does more than count: it also clears the bodies of the free blocks. The sum includes
// headers, so with one 32-byte block still in use it is 0x200 - 32. The second allocation keeps
// the freed block apart from the tail, so LargestPtr sees the tail of 0x200 - 64 and subtracts the
// header of 2.
TEST(NearHeap, FreeHeapSumsAndZeroFillsFreeBodies) {
    NearFixture f;
    uint16_t a = f.m.RNewPtr(30);
    uint16_t b = f.m.RNewPtr(30);
    f.m.FillPtr(a, 0xAA);
    f.m.DisposePtr(a);
    // Disposing alone leaves the old bytes in place. This check must come before FreeHeap, which
    // is the call that clears them.
    EXPECT_EQ(f.m.Rm().Rd8(uint16_t(a + 10)), 0xAA);
    EXPECT_EQ(f.m.FreeHeap(), 0x200 - 32);
    EXPECT_EQ(f.m.Rm().Rd8(uint16_t(a + 10)), 0);
    EXPECT_EQ(f.m.Rm().Rd16(uint16_t(a - 2)), 32) << "the free header stays";
    EXPECT_EQ(f.m.LargestPtr(), 0x200 - 64 - 2);
    (void)b;
}

// A pointer that cannot be a live block must raise a fault carrying that pointer, and the free
// list must be the same afterwards. This means the checks have to finish before any list entry is
// changed. The two 12-byte blocks end at offset 24, so offset 0x100 lies inside the free tail.
TEST(NearHeap, BadReturnsAreReportedNotObeyed) {
    NearFixture f;
    uint16_t a = f.m.RNewPtr(10);
    uint16_t b = f.m.RNewPtr(10);
    f.m.DisposePtr(a);
    auto before = f.Free();
    struct Case {
        const char *name;
        uint16_t p;
    } cases[] = {
        {"freed twice", a},
        {"odd address", uint16_t(b + 1)},
        {"below the heap", 0x0100},
        {"in the handle table", f.m.HandleBase()},
        {"inside a free block", uint16_t(kHeapBase + 0x100)},
    };
    for (const auto &c : cases) {
        try {
            f.m.DisposePtr(c.p);
            // Reached when DisposePtr returns normally, so a bad pointer that is silently accepted
            // also fails the test.
            ADD_FAILURE() << c.name;
        } catch (const MemoryFault &e) {
            EXPECT_EQ(e.kind, MemoryFault::RunError) << c.name;
            EXPECT_EQ(e.number, kPErrBadPtr) << c.name;
            EXPECT_EQ(e.arg, c.p) << c.name;
        }
        EXPECT_EQ(f.Free(), before) << c.name;
    }
    EXPECT_THROW(f.m.RNewPtr(0), MemoryFault);
}

// NeedPtr differs from RNewPtr in how it fails: it calls the heapFull hook and then throws instead
// of returning 0. The first request takes 0x32 of the 0x40 bytes, so the second cannot fit. The
// hook receives the size as requested, without the header.
TEST(NearHeap, NeedPtrReportsFullHeap) {
    NearFixture f(0x40);
    int reported = -1;
    f.m.Hooks().heapFull = [&](uint16_t size) { reported = size; };
    EXPECT_NE(f.m.NeedPtr(0x30), 0);
    EXPECT_THROW(f.m.NeedPtr(0x30), MemoryFault);
    EXPECT_EQ(reported, 0x30);
}

// Random allocations and frees against a reference model of the blocks in
// use; after every step the free list must be ascending, have no adjacent
// blocks, and add up with the live blocks to the heap size.
TEST(NearHeap, RandomisedAgainstModel) {
    NearFixture f(0x2000);
    // The fixed seed makes a failing step reproducible, as the standard defines the output
    // sequence of this generator.
    std::mt19937 rng(1234);
    std::map<uint16_t, std::pair<uint16_t, uint8_t>> live;  // ptr -> (size, fill)
    for (int step = 0; step < 5000; ++step) {
        // About two steps in three allocate, so the heap fills up and later requests also meet a
        // full heap. A result of 0 is accepted there and leaves the model unchanged. An empty
        // model forces an allocation, as there would be nothing to pick for release.
        if (live.empty() || rng() % 3) {
            uint16_t size = uint16_t(1 + rng() % 200);
            uint16_t p = f.m.RNewPtr(size);
            if (p) {
                uint8_t fill = uint8_t(rng());
                ASSERT_GE(f.m.PtrSize(p), size);
                f.m.FillPtr(p, fill);
                live[p] = {size, fill};
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            // The fill is checked just before release. If a later allocation had overlapped this
            // block, its own fill would most likely have replaced some of these bytes.
            for (uint16_t i = 0; i < it->second.first; ++i)
                ASSERT_EQ(f.m.Rm().Rd8(uint16_t(it->first + i)), it->second.second);
            f.m.DisposePtr(it->first);
            live.erase(it);
        }
        auto list = f.m.FreeList();
        uint32_t sum = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            sum += list[i].size;
            if (i) {
                // The comparison is strict on purpose: equality would mean two touching free
                // blocks that should have been joined, and a smaller address would mean an overlap
                // or a list out of order.
                ASSERT_GT(list[i].addr, list[i - 1].addr + list[i - 1].size) << "adjacent or overlapping";
            }
        }
        // PtrSize leaves out the 2-byte header while the free sizes include it, so it is added
        // back here. Free and live blocks together must account for the whole heap after every
        // step.
        for (auto &[p, v] : live) sum += f.m.PtrSize(p) + 2;
        ASSERT_EQ(sum, 0x2000u);
    }
}

// SaveHeap marks the state after start-up, and RestartHeap returns to it without the later blocks
// being disposed one by one. The free space must again be one block from the saved list head up to
// the handle table, which lies directly above the heap.
TEST(NearHeap, RestartReleasesEverythingAfterTheSnapshot) {
    Memory m;
    m.InitMem(0xFFFF);
    uint16_t startup1 = m.NeedPtr(100);
    uint16_t startup2 = m.NeedPtr(50);
    m.SaveHeap();
    uint16_t head = m.FreeListHead();
    for (int i = 0; i < 20; ++i) m.NeedPtr(uint16_t(10 + i));
    m.DisposePtr(m.NeedPtr(7));
    m.RestartHeap();
    auto list = m.FreeList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].addr, head);
    EXPECT_EQ(list[0].addr + list[0].size, m.HandleBase());
    EXPECT_EQ(m.PtrSize(startup1), 100);
    EXPECT_EQ(m.PtrSize(startup2), 50);
}

// With a hole below a live start-up block, the saved state has two free blocks, so resetting
// everything from the first free address upwards would wipe out the window block. The restart has
// to bring back the saved list entry by entry and leave the window's size and contents alone.
TEST(NearHeap, RestartKeepsStartupBlocksAboveAHole) {
    Memory m;
    m.InitMem(0xFFFF);
    uint16_t a = m.NeedPtr(100);
    uint16_t window = m.NeedPtr(60);  // a start-up block above the hole
    m.DisposePtr(a);                  // start-up left a hole
    m.SaveHeap();
    auto saved = m.FreeList();
    m.Rm().Wr16(window, 0x5A5A);
    for (int i = 0; i < 30; ++i) m.NeedPtr(40);
    m.RestartHeap();
    auto list = m.FreeList();
    ASSERT_EQ(list.size(), saved.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].addr, saved[i].addr);
        EXPECT_EQ(list[i].size, saved[i].size);
    }
    EXPECT_EQ(m.PtrSize(window), 60);
    EXPECT_EQ(m.Rm().Rd16(window), 0x5A5A);
    // The window block can still be freed cleanly.
    m.DisposePtr(window);
    // Releasing the window joins the hole below it and the tail above it, which works only if the
    // restart restored the headers around it correctly.
    EXPECT_EQ(m.FreeList().size(), 1u);
}

// Pins the order of the areas in the segment: initialised data, zero-filled data, heap, handle
// table, stack. InitMem must not touch the first and must clear the second. The table ends at the
// stack base, so its start follows from the number of handles, 700 of 4 bytes by default.
TEST(NearHeap, LayoutOfTheDataSegment) {
    MemoryConfig c;
    Memory m(c);
    m.Rm().Wr8(kSaveDirAddr, 'x');
    m.Rm().Wr8(kBssStart, 0x55);
    m.InitMem(0xFFFF);
    EXPECT_EQ(m.Rm().Rd8(kSaveDirAddr), 'x') << "initialised data survives InitMem";
    EXPECT_EQ(m.Rm().Rd8(kBssStart), 0) << "zero-filled data is cleared";
    EXPECT_EQ(m.HandleBase(), kStackBase - 700 * 4);
    EXPECT_EQ(m.Rm().Rd8(kStackBase), kStackFill);
    EXPECT_EQ(m.Rm().Rd8(0xFFFF), kStackFill);
    EXPECT_GE(m.HeapBase(), 0x2000);
    MemoryConfig x;
    x.numHandles = 350;
    // Checking adds a mirror of equal length behind the handle table. With 350 handles that gives
    // 2 * 350 * 4 bytes, the same as 700 * 4 without a mirror, so both layouts start the table at
    // the same address.
    x.checkingLoadLinks = true;
    Memory mx(x);
    mx.InitMem(0xFFFF);
    EXPECT_EQ(mx.HandleBase(), m.HandleBase()) << "-X keeps the table size";
    // Near accesses wrap inside the segment.
    m.Rm().Wr16(0xFFFF, 0x1234);
    // Words are stored low byte first, so 0x34 lands at 0xFFFF and the high byte 0x12 wraps round
    // to address 0.
    EXPECT_EQ(m.Rm().Rd8(0xFFFF), 0x34);
    EXPECT_EQ(m.Rm().Rd8(0x0000), 0x12);
}

// ----- hunk -----

namespace {
struct HunkFixture {
    Memory m;
    explicit HunkFixture(uint16_t paragraphs = 0x100, uint16_t handles = 16, bool checking = false) {
        MemoryConfig c;
        c.numHandles = handles;
        c.checkingLoadLinks = checking;
        c.hunkParagraphs = paragraphs;
        m = Memory(c);
        m.InitMem(0xFFFF);
    }
    // Deref gives the data segment, which lies one paragraph behind the block's header. Going back
    // by one yields the block segment that BlockSize, BlockFlags and DisposeHunk work with.
    uint16_t Seg(uint16_t h) const { return uint16_t(m.Deref(h).seg - 1); }
    // (segment offset from the hunk start, size) of every free block.
    std::vector<std::pair<int, int>> Free() const {
        std::vector<std::pair<int, int>> out;
        for (uint16_t s = m.HunkFreeListHead(); s; s = m.BlockNext(s))
            out.push_back({s - m.HunkStart(), m.BlockSize(s)});
        return out;
    }
};
}  // namespace

TEST(Hunk, AllocationAndShrinking) {
    HunkFixture f(0x100);
    // The hunk is counted in paragraphs of 16 bytes. 0xF0 bytes are 0x0F paragraphs, and the
    // header makes 0x10, so the free block starts at offset 0x10 and has 0xF0 left of 0x100.
    uint16_t h = f.m.RNewHandle(16 * 0x10 - 16);  // 0x0F paragraphs of data + header
    EXPECT_EQ(f.Seg(h), f.m.HunkStart());
    EXPECT_EQ(f.m.Deref(h).off, 0);
    EXPECT_EQ(f.m.BlockFlags(f.Seg(h)), kInUse);
    EXPECT_EQ(f.m.HandleSize(h), 0xF0u);
    EXPECT_EQ(f.Free(), (std::vector<std::pair<int, int>>{{0x10, 0xF0}}));

    // A block of exactly the need plus one paragraph is handed out whole.
    HunkFixture g(0x12);
    uint16_t a = g.m.RNewHandle(0x100);  // needs 0x11 paragraphs, block has 0x12
    EXPECT_EQ(g.m.HandleSize(a), 0x110u);
    EXPECT_TRUE(g.Free().empty());

    // The block has 0x11 paragraphs with its header. Shrinking by 16 or 32 bytes would free 1 or 2
    // paragraphs, which stay in the block, so its size still reads 0x100. Shrinking by 48 needs
    // 0x0E and frees 3. Going to 0 leaves just the header and frees 16. Asking for the present
    // size returns 0, unlike ReallocatePtr on the near heap.
    struct Case {
        int delta;  // new size relative to the current data size
        bool ok;
        uint32_t size;  // HandleSize afterwards
        int freedTail;  // paragraphs freed behind the block
    } cases[] = {
        {0, false, 0x100, 0}, {-16, true, 0x100, 0}, {-32, true, 0x100, 0}, {-48, true, 0xD0, 3}, {-0x100, true, 0, 16},
    };
    for (const auto &c : cases) {
        HunkFixture k(0x100);
        uint16_t x = k.m.RNewHandle(0x100);
        uint16_t y = k.m.RNewHandle(16);  // neighbour keeps the tail separate
        uint16_t r = k.m.ReallocateHandle(x, uint32_t(0x100 + c.delta));
        EXPECT_EQ(r != 0, c.ok) << c.delta;
        EXPECT_EQ(k.m.HandleSize(x), c.size) << c.delta;
        auto fr = k.Free();
        if (c.freedTail) {
            ASSERT_EQ(fr.size(), 2u) << c.delta;
            EXPECT_EQ(fr[0].second, c.freedTail) << c.delta;
        } else {
            EXPECT_EQ(fr.size(), 1u) << c.delta;
        }
        (void)y;
    }
}

TEST(Hunk, FullHandleTableAndFatalErrors) {
    HunkFixture f(0x400, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NE(f.m.RNewHandle(16), 0);
    EXPECT_EQ(f.m.RNewHandle(16), 0) << "no entry left despite free memory";
    EXPECT_GT(f.m.FreeHunk(), 0x300u);

    struct Case {
        const char *name;
        std::function<void(HunkFixture &)> run;
        int number;
    } cases[] = {
        {"zero size", [](HunkFixture &k) { k.m.RNewHandle(0); }, kErrHunkSizeZero},
        {"need too much", [](HunkFixture &k) { k.m.NeedHandle(0x10000); }, kErrNeedHandle},
        {"freed twice",
         [](HunkFixture &k) {
             // DisposeHunk works on a block segment rather than a handle, so the segment is
             // fetched while the handle is still valid and then passed twice.
             uint16_t h = k.m.NeedHandle(32);
             uint16_t seg = k.Seg(h);
             k.m.DisposeHunk(seg);
             k.m.DisposeHunk(seg);
         },
         kErrHunkFreedTwice},
    };
    for (const auto &c : cases) {
        HunkFixture k(0x100);
        int seen = 0;
        // The fatal hook must have run by the time the exception arrives, so seen proves that the
        // error was reported as well as thrown.
        k.m.Hooks().fatal = [&](int n, uint32_t) { seen = n; };
        EXPECT_THROW(c.run(k), MemoryFault) << c.name;
        EXPECT_EQ(seen, c.number) << c.name;
    }
}

// 0x18000 bytes take 0x1801 paragraphs with the header, leaving 0x7FF. One of those would be the
// next header, so the largest handle is 0x7FE * 16 = 0x7FE0 bytes. A request whose paragraph count
// does not fit in 16 bits must be refused, since cutting it off could make it look small.
TEST(Hunk, SizesBeyondSixteenBits) {
    HunkFixture f(0x2000);
    uint16_t h = f.m.NeedHandle(0x18000);
    EXPECT_EQ(f.m.HandleSize(h), 0x18000u);
    EXPECT_EQ(f.m.LargestHandle(), (uint32_t(0x2000 - 0x1801) - 1) * 16);
    EXPECT_EQ(f.m.RNewHandle(0xFFFFFFFFu), 0) << "more than 0xFFFF paragraphs";
}

// The search for a free entry continues from the last one handed out instead of starting at the
// front. With entries 0 and 1 used and 0 released, the next handles are entries 2 and 3, and entry
// 0 is reused after the wrap. Entries are 4 bytes apart.
TEST(Hunk, GetHandleSearchesCircularly) {
    HunkFixture f(0x100, 4);
    uint16_t a = f.m.RNewHandle(16), b = f.m.RNewHandle(16);
    f.m.DisposeHandle(a);
    uint16_t c = f.m.RNewHandle(16);
    EXPECT_EQ(c, uint16_t(b + 4)) << "the entry after the last one handed out comes first";
    uint16_t d = f.m.RNewHandle(16);
    EXPECT_EQ(d, uint16_t(b + 8));
    EXPECT_EQ(f.m.RNewHandle(16), a) << "wraps to the first entry";
}

// A fragmented hunk with a locked block in the middle.
TEST(Hunk, CompactionMovesOnlyUnlockedBlocksAndKeepsData) {
    HunkFixture f(0x200, 32);
    std::vector<uint16_t> hs;
    for (int i = 0; i < 10; ++i) {
        // Sizes that are not whole paragraphs make the blocks i + 3 paragraphs long, header
        // included, so they all differ and a block moved by the wrong length would damage a
        // neighbour.
        uint16_t h = f.m.NeedHandle(uint32_t(16 * (i + 1) + 5));
        auto s = f.m.HandleSpan(h);
        for (size_t j = 0; j < s.size(); ++j) s[j] = uint8_t(i * 31 + j);
        hs.push_back(h);
    }
    f.m.LockHandle(hs[5]);
    uint16_t lockedSeg = f.Seg(hs[5]);
    std::vector<std::vector<uint8_t>> data;
    for (auto h : hs) {
        auto s = f.m.HandleSpan(h);
        data.emplace_back(s.begin(), s.end());
    }
    // Leaves holes on both sides of the locked block 5. Blocks 0 and 2 take 3 and 5 paragraphs and
    // pack down to offset 8, while block 5 stays at 25, so 17 paragraphs remain free in front of
    // it.
    for (int i : {1, 3, 4, 7, 9}) f.m.DisposeHandle(hs[i]);
    uint64_t gen = f.m.Generation();
    f.m.PackHandles();
    EXPECT_GT(f.m.Generation(), gen);
    EXPECT_EQ(f.Seg(hs[5]), lockedSeg);
    std::vector<uint16_t> order;
    for (int i : {0, 2, 5, 6, 8}) {
        auto s = f.m.HandleSpan(hs[i]);
        EXPECT_TRUE(std::equal(s.begin(), s.end(), data[i].begin(), data[i].end())) << i;
        order.push_back(f.Seg(hs[i]));
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "block order is kept";
    // Blocks 0 and 2 packed to the start, free space just before the locked
    // block, 6 and 8 packed behind it, one free block at the end.
    EXPECT_EQ(f.Seg(hs[0]), f.m.HunkStart());
    EXPECT_EQ(f.Seg(hs[2]), f.Seg(hs[0]) + f.m.BlockSize(f.Seg(hs[0])));
    EXPECT_EQ(f.Seg(hs[6]), lockedSeg + f.m.BlockSize(lockedSeg));
    auto fr = f.Free();
    ASSERT_EQ(fr.size(), 2u);
    uint16_t afterTwo = uint16_t(f.Seg(hs[2]) + f.m.BlockSize(f.Seg(hs[2])));
    EXPECT_EQ(fr[0].first + f.m.HunkStart(), afterTwo);
    EXPECT_EQ(fr[0].first + f.m.HunkStart() + fr[0].second, lockedSeg);
    EXPECT_EQ(fr[1].first + fr[1].second, 0x200);
}

TEST(Hunk, FailedAllocationCompactsOnce) {
    HunkFixture f(0x40, 16);
    uint16_t a = f.m.NeedHandle(0x100), b = f.m.NeedHandle(0x100), c = f.m.NeedHandle(0x100);
    f.m.DisposeHandle(a);
    f.m.DisposeHandle(c);
    // 0x11 paragraphs free at the start, 0x1E at the end: 0x21 fit only after packing.
    uint16_t d = f.m.RNewHandle(0x200);
    EXPECT_NE(d, 0);
    // RNewHandle packed the hunk by itself, which moved b to the start and joined the free space
    // into 0x2F paragraphs. The new block takes 0x21 of them, so 0x0E remain and the same request
    // fails even after packing.
    EXPECT_EQ(f.Seg(b), f.m.HunkStart());
    EXPECT_EQ(f.m.RNewHandle(0x200), 0);
}

TEST(Hunk, MirrorDifferenceIsReportedAtTheFirstByte) {
    HunkFixture f(0x100, 8, true);
    uint16_t h = f.m.NeedHandle(32);
    EXPECT_EQ(f.m.Rm().Rd16(uint16_t(h + 2 + 8 * 4)), f.m.Deref(h).seg) << "mirror follows the table";
    // Damages the high byte of the segment word in the mirror, which lies 8 entries of 4 bytes
    // behind the table. The fault must name the matching byte in the table itself, h + 3, rather
    // than the mirror's address.
    f.m.Rm().Wr8(uint16_t(h + 3 + 8 * 4), 0x77);
    try {
        f.m.PackHandles();
        ADD_FAILURE();
    } catch (const MemoryFault &e) {
        EXPECT_EQ(e.number, kPErrMirror);
        EXPECT_EQ(e.arg, uint32_t(h + 3));
    }
    EXPECT_FALSE(f.m.CheckingLoadLinks()) << "checking is switched off before reporting";

    HunkFixture g(0x100, 8, true);
    g.m.Hooks().checkLoadLinks = [] { return uint16_t(0x2345); };
    try {
        g.m.PackHandles();
        ADD_FAILURE();
    } catch (const MemoryFault &e) {
        EXPECT_EQ(e.number, kPErrLoadLinks);
        EXPECT_EQ(e.arg, 0x2345u);
    }
}

TEST(Hunk, MissingHandleForAMovedBlock) {
    HunkFixture f(0x100, 8);
    uint16_t a = f.m.NeedHandle(32), b = f.m.NeedHandle(32);
    f.m.DisposeHandle(a);
    // The second word of an entry holds the data segment. Packing has to find the entry of a block
    // it moves in order to update it, so with this word cleared the search fails and the fault
    // gives the block's old segment: a took 3 paragraphs, so b starts at 3.
    f.m.Rm().Wr16(uint16_t(b + 2), 0);  // the entry no longer names its block
    try {
        f.m.PackHandles();
        ADD_FAILURE();
    } catch (const MemoryFault &e) {
        EXPECT_EQ(e.number, kPErrNoHandle);
        EXPECT_EQ(e.arg, uint32_t(f.m.HunkStart() + 3));
    }
}

TEST(Hunk, ReferencesFollowMovedBlocks) {
    HunkFixture f(0x100, 8);
    uint16_t a = f.m.NeedHandle(64), b = f.m.NeedHandle(64);
    // A reference holds a handle and an offset instead of an address, so it is resolved again on
    // each access and still finds the word after b has moved. A FarPtr taken before PackHandles
    // would not, which is why p is fetched afterwards. The word at offset 63 would cross the end
    // of the 64-byte block and reads as 0.
    HunkRef r{b, 10};
    f.m.Wr16(r, 0xBEEF);
    f.m.DisposeHandle(a);
    f.m.PackHandles();
    EXPECT_EQ(f.m.Rd16(r), 0xBEEF);
    EXPECT_EQ(f.m.Rd16(HunkRef{b, 63}), 0) << "a reference past the block reads 0";
    FarPtr p = f.m.Deref(b);
    EXPECT_EQ(f.m.Rm().FarRd16({uint16_t(p.off + 10), p.seg}), 0xBEEF);
    EXPECT_EQ(f.m.Rm().FarRd8({0, 0xF000}), 0) << "unmapped far memory reads 0";
    f.m.Rm().FarWr8({0, 0xF000}, 1);  // and drops writes
    uint16_t near = f.m.CopyHandle(b, 0);
    EXPECT_EQ(f.m.PtrSize(near), 64);
    EXPECT_EQ(f.m.Rm().Rd16(uint16_t(near + 10)), 0xBEEF);
    f.m.Hunkcpy(near, {uint16_t(p.off + 10), p.seg}, 2);
    EXPECT_EQ(f.m.Rm().Rd16(near), 0xBEEF);
}

// ----- lists -----

TEST(Lists, NearListOperations) {
    NearFixture f;
    auto &m = f.m;
    uint16_t list = m.NeedPtr(4);
    m.Rm().Wr16(list, 0);
    m.Rm().Wr16(uint16_t(list + 2), 0);
    uint16_t n[4];
    for (auto &x : n) x = m.NeedPtr(6);
    // The first word of the list header points to the first node and the second to the last. In a
    // node, the next link is at 0, the previous link at 2 and the key at 4. Walking both ways and
    // comparing catches an operation that repairs one chain and forgets the other.
    auto keys = [&] {
        std::vector<int> out;
        for (uint16_t x = m.Rm().Rd16(list); x; x = m.Rm().Rd16(x)) out.push_back(m.Rm().Rd16(uint16_t(x + 4)));
        std::vector<int> back;
        for (uint16_t x = m.Rm().Rd16(uint16_t(list + 2)); x; x = m.Rm().Rd16(uint16_t(x + 2)))
            back.push_back(m.Rm().Rd16(uint16_t(x + 4)));
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(out, back) << "both directions agree";
        return out;
    };
    m.AddToEnd(list, n[0], 10);
    m.AddToFront(list, n[1], 11);
    m.AddAfter(list, n[0], n[2], 12);
    m.AddBefore(list, n[1], n[3], 13);
    EXPECT_EQ(keys(), (std::vector<int>{13, 11, 10, 12}));
    m.MoveToEnd(list, n[3]);
    EXPECT_EQ(keys(), (std::vector<int>{11, 10, 12, 13}));
    m.MoveToFront(list, n[2]);
    EXPECT_EQ(keys(), (std::vector<int>{12, 11, 10, 13}));
    EXPECT_EQ(m.FindKey(list, 10), n[0]);
    EXPECT_EQ(m.FindKey(list, 99), 0);
    EXPECT_EQ(m.FindKey(0, 10), 0);
    EXPECT_EQ(m.DeleteKey(list, 11), n[1]);
    EXPECT_EQ(keys(), (std::vector<int>{12, 10, 13}));
    EXPECT_TRUE(m.DeleteNode(list, n[0]));
    EXPECT_TRUE(m.DeleteNode(list, n[2]));
    // DeleteNode answers whether nodes remain, not whether the removal worked, so taking out the
    // last node returns false and leaves both header words at 0.
    EXPECT_FALSE(m.DeleteNode(list, n[3]));
    EXPECT_EQ(m.Rm().Rd16(list), 0);
    EXPECT_EQ(m.Rm().Rd16(uint16_t(list + 2)), 0);
}

TEST(Lists, FarListSurvivesCompaction) {
    HunkFixture f(0x100, 16);
    auto &m = f.m;
    uint16_t list = m.NeedPtr(4);
    m.Rm().Wr16(list, 0);
    m.Rm().Wr16(uint16_t(list + 2), 0);
    // Allocated ahead of the nodes so that releasing it leaves a hole in front of them and packing
    // really has to move them. The links hold handles, so the order must come out the same
    // afterwards without any link being rewritten.
    uint16_t gap = m.NeedHandle(100);
    uint16_t n[3];
    for (auto &x : n) {
        x = m.NeedHandle(16);
        m.FAddToFront(list, x);
    }
    auto order = [&] {
        std::vector<uint16_t> out;
        for (uint16_t x = m.FFirstNode(list); x; x = m.FNextNode(x)) out.push_back(x);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<uint16_t>{n[2], n[1], n[0]}));
    m.DisposeHandle(gap);
    m.PackHandles();
    EXPECT_EQ(order(), (std::vector<uint16_t>{n[2], n[1], n[0]}));
    EXPECT_EQ(m.FLastNode(list), n[0]);
    m.FMoveToFront(list, n[0]);
    EXPECT_EQ(order(), (std::vector<uint16_t>{n[0], n[2], n[1]}));
    EXPECT_TRUE(m.FIsFirstNode(n[0]));
    EXPECT_EQ(m.FPrevNode(n[1]), n[2]);
    EXPECT_TRUE(m.FDeleteNode(list, n[2]));
    EXPECT_EQ(order(), (std::vector<uint16_t>{n[0], n[1]}));
    EXPECT_TRUE(m.FDeleteNode(list, n[0]));
    EXPECT_FALSE(m.FDeleteNode(list, n[1]));
    EXPECT_EQ(m.FLastNode(list), 0);
}

TEST(Hunk, GuardedSpanCatchesUseAfterCompaction) {
    HunkFixture f(0x100, 8);
    uint16_t a = f.m.NeedHandle(64), b = f.m.NeedHandle(64), c = f.m.NeedHandle(64);
    f.m.LockHandle(c);
    GuardedSpan locked(f.m, c);
    GuardedSpan moving(f.m, b);
    EXPECT_EQ(moving.get().size(), 64u);
    // The hole left by a makes packing move b down, while the locked c stays where it is. The span
    // over c therefore remains usable, and the one over b now refers to an old place.
    f.m.DisposeHandle(a);
    f.m.PackHandles();
    EXPECT_EQ(locked.get().size(), 64u) << "a locked block's span stays good";
#ifndef NDEBUG
    // The check is compiled in for builds without NDEBUG. The death test runs the statement in a
    // child process and matches its error text, so the rest of the test program carries on.
    EXPECT_DEATH(moving.get(), "compaction");
#endif
}
