// The classic toolkit's heap and far memory. Every step is followed by the
// heap walk (Heap::Check).
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "classic/memory.h"
#include "dos/file.h"

namespace qel::classic {
namespace {

// A macro rather than a function, so that a failure names the line of the step that broke the
// heap. Check returns an empty string when it finds nothing wrong.
#define CHECK_HEAP(h) EXPECT_EQ((h).Check(), "")

// Collects the heap's messages in order. The function from fn() holds this, so a Reports must
// outlive the heap it is given to and is declared before it.
struct Reports {
    std::vector<std::string> said;
    Heap::Report fn() {
        return [this](const std::string &m) { said.push_back(m); };
    }
};

TEST(ClassicHeap, AllocatorTakesSplitsMergesAndReports) {
    Reports r;
    Heap h(1000, r.fn());
    const uint16_t a = h.NewPtr(100), b = h.NewPtr(200), c = h.NewPtr(100);
    ASSERT_TRUE(a && b && c);
    CHECK_HEAP(h);
    // A pointer is the address of the data, with the header below it. 100 bytes of data take 106
    // with the header, so the mark stands right after c.
    EXPECT_EQ(h.highWater(), c - kHeaderBytes + 106);
    h.DisposePtr(b);  // a free block of 206 between a and c
    CHECK_HEAP(h);
    // A rest of exactly 64 goes with the block; 66 splits it.
    struct Case {
        int size, dataSize, freeBlocksAfter;
    } cases[] = {{136, 200, 1}, {134, 134, 2}};
    // The hole left by gb is 206 bytes. A request for 136 needs 142 and leaves 64, too little to
    // split, so the caller gets all 200 data bytes. A request for 134 needs 140, and the 66 left
    // over become a free block. The other block counted is the space above gc.
    for (const auto &k : cases) {
        Heap g(1000);
        const uint16_t ga = g.NewPtr(100), gb = g.NewPtr(200), gc = g.NewPtr(100);
        g.DisposePtr(gb);
        const uint16_t p = g.NewPtr(k.size);
        EXPECT_EQ(p, gb) << k.size;
        EXPECT_EQ(g.DataSize(p), k.dataSize) << k.size;
        int blocks = 0;
        // The first word of a free block is the address of the next one, and 0 ends the list.
        for (uint16_t f = g.freeHead(); f != 0; f = g.Word(f)) ++blocks;
        EXPECT_EQ(blocks, k.freeBlocksAfter) << k.size;
        EXPECT_EQ(g.Check(), "") << k.size;
        (void)ga, (void)gc;
    }
    // Freeing a between the two free neighbours leaves one block.
    const uint16_t top = h.highWater();
    h.DisposePtr(c);
    EXPECT_LT(h.highWater(), top) << "the mark drops with the top block";
    h.DisposePtr(a);
    CHECK_HEAP(h);
    EXPECT_EQ(h.Word(h.freeHead()), 0) << "one free block";
    EXPECT_EQ(h.highWater(), h.start());
    // Bad and null pointers are reported and change nothing.
    const uint16_t d = h.NeedPtr(50);
    h.DisposePtr(d);
    // d was released by the line before, so this is the first bad pointer. The null and d + 2,
    // which is no block's data address, give the other two messages.
    h.DisposePtr(d);
    h.DisposePtr(0);
    h.DisposePtr(static_cast<uint16_t>(d + 2));
    CHECK_HEAP(h);
    EXPECT_EQ(r.said,
              (std::vector<std::string>{"Released bad pointer.", "Released null pointer.", "Released bad pointer."}));
    // NeedPtr reports a failure and still returns 0, so the caller must test the result. NewPtr
    // returns 0 without a report.
    EXPECT_EQ(h.NeedPtr(5000), 0);
    EXPECT_EQ(r.said.back(), "Could not get pointer.");
}

TEST(ClassicHeap, HandleAllocationCompactsAroundLockedBlocks) {
    Reports r;
    Heap h(1600, r.fn());
    uint16_t hs[5];
    hs[0] = h.NewHandle(200);
    hs[1] = h.NewHandle(200);
    const uint16_t locked = h.NewPtr(100);
    hs[2] = h.NewHandle(200);
    hs[3] = h.NewHandle(200);
    hs[4] = h.NewHandle(200);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(hs[i], 0);
        // A different fill for each block shows later whether its bytes travelled with it.
        h.FillHandle(hs[i], static_cast<uint8_t>(0x10 + i));
    }
    h.FillPtr(locked, 0xEE);
    h.DisposeHandle(hs[1]);
    h.DisposeHandle(hs[3]);
    CHECK_HEAP(h);
    // The blocks take at least 1106 of the 1600 bytes, leaving at most 494 at the top, and the two
    // holes are far smaller. Room for 500 exists only once blocks are moved together.
    EXPECT_EQ(h.NewPtr(500), 0) << "a pointer allocation never compacts";
    const uint16_t moved = h.Deref(hs[4]);
    const uint16_t big = h.NewHandle(500);
    ASSERT_NE(big, 0);
    CHECK_HEAP(h);
    EXPECT_NE(h.Deref(hs[4]), moved) << "the unlocked block moved down";
    for (int i : {0, 2, 4}) {
        // The address is fetched again through the handle, since one taken before the allocation
        // may be stale. The pointer block below is read at its old address because it must not
        // move.
        const uint8_t *p = h.At(h.Deref(hs[i]));
        for (int k = 0; k < 200; ++k) ASSERT_EQ(p[k], 0x10 + i) << i;
    }
    for (int k = 0; k < 100; ++k) ASSERT_EQ(h.At(locked)[k], 0xEE);
    EXPECT_TRUE(r.said.empty());
    // A locked handle stays put through the next compaction.
    h.HLock(hs[4]);
    const uint16_t pinned = h.Deref(hs[4]);
    // Opens a new gap, so that hs[4] would have somewhere to go if the lock did not hold it.
    h.DisposeHandle(hs[2]);
    h.NewHandle(300);
    EXPECT_EQ(h.Deref(hs[4]), pinned);
    CHECK_HEAP(h);
}

TEST(ClassicHeap, HandleTableShrinksAndCollidesCleanly) {
    Heap h(600);
    const uint16_t a = h.NewHandle(10), b = h.NewHandle(10), c = h.NewHandle(10);
    // The table grows down from the end of the heap, so the newest handle is the lowest.
    EXPECT_EQ(h.tableLow(), c);
    h.DisposeHandle(c);
    EXPECT_EQ(h.tableLow(), b);
    h.DisposeHandle(a);
    // a lies above b, which is still in use, so its slot becomes a gap and the table keeps its
    // size. Once b goes too, both slots are given back and the table is empty.
    EXPECT_EQ(h.tableLow(), b);
    h.DisposeHandle(b);
    EXPECT_EQ(h.tableLow(), h.end());
    CHECK_HEAP(h);
    // Fill the heap with handles until the mark meets the table.
    std::vector<uint16_t> all;
    for (;;) {
        // A handle costs space at both ends: a block from below and a table slot from above.
        const uint16_t x = h.NewHandle(20);
        if (x == 0) break;
        all.push_back(x);
        ASSERT_EQ(h.Check(), "") << all.size();
    }
    EXPECT_GT(all.size(), 10u);
    EXPECT_EQ(h.NewPtr(20), 0);
    EXPECT_EQ(h.NewPtr(2), 0);
    CHECK_HEAP(h);
    for (uint16_t x : all) h.DisposeHandle(x);
    CHECK_HEAP(h);
    // The freed blocks were about 20 bytes each and a pointer allocation does not compact, so 400
    // bytes fit only if the neighbours were merged as they were freed.
    EXPECT_NE(h.NewPtr(400), 0);
}

TEST(ClassicHeap, ShakingMovesEveryUnlockedBlockOnAHandleAllocation) {
    Heap h(4000);
    h.SetShake(true);
    const uint16_t a = h.NewHandle(100), b = h.NewHandle(100);
    h.FillHandle(a, 0xA1);
    h.FillHandle(b, 0xB2);
    h.HLock(b);
    const uint16_t pa = h.Deref(a), pb = h.Deref(b);
    // The heap has ample room for 50 bytes, so the shake setting is what forces the move, not a
    // shortage.
    ASSERT_NE(h.NewHandle(50), 0);
    EXPECT_NE(h.Deref(a), pa);
    EXPECT_EQ(h.Deref(b), pb) << "locked blocks stay";
    EXPECT_EQ(h.At(h.Deref(a))[99], 0xA1);
    EXPECT_EQ(h.At(h.Deref(b))[0], 0xB2);
    CHECK_HEAP(h);
}

TEST(ClassicHeap, AFailureReportCanAllocateAndDoesNotRecurse) {
    Heap *heap = nullptr;
    int reports = 0;
    uint16_t alertBlock = 0;
    Heap h(400, [&](const std::string &) {
        ++reports;
        // The report opens an alert, which allocates from the same heap.
        alertBlock = heap->NeedPtr(150);
        heap->NeedPtr(5000);  // fails again: not reported a second time
    });
    // The report needs the heap it is passed to, so the pointer is filled in after construction
    // and before the first allocation that can fail.
    heap = &h;
    h.SetReserve(200);
    // Uses up the heap until not even 30 bytes fit. The 150 for the alert can then come only from
    // the reserve of 200.
    while (h.NewPtr(30) != 0) {}
    // The request that failed still returns 0, although its report freed memory.
    EXPECT_EQ(h.NeedPtr(100), 0);
    EXPECT_EQ(reports, 1);
    EXPECT_NE(alertBlock, 0) << "the reserve was freed for the report";
    CHECK_HEAP(h);
}

TEST(ClassicFarMemory, BudgetFreeTextAndTheFatalPath) {
    FarMemory far(4096);
    const uint16_t a = far.NewFarPtr(1000);  // 63 paragraphs
    ASSERT_NE(a, 0);
    // Sizes round up to whole paragraphs of 16 bytes: 63 of them make 1008, which leaves 3088 of
    // the 4096.
    EXPECT_EQ(far.SizeOf(a), 1008u);
    EXPECT_EQ(far.Largest(), 4096u - 1008u);
    EXPECT_EQ(far.NewFarPtr(4000), 0);
    std::string text;
    far.ShowFarFree(&text);
    EXPECT_EQ(text, "3088 bytes available.");
    std::vector<std::string> order;
    far.alert = [&](const std::string &t) { order.push_back("alert:" + t); };
    far.salvage = [&] { order.push_back("salvage"); };
    far.endGraf = [&] { order.push_back("endGraf"); };
    // With a string the text goes there; with null it goes to the alert routine.
    far.ShowFarFree(nullptr);
    try {
        // Failure here does not return: the alert, the salvage and the end of graphics run in that
        // order, and then ClassicExit is thrown with status 1.
        far.NeedFarPtr(5000);
        FAIL() << "no exit";
    } catch (const ClassicExit &e) {
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"alert:3088 bytes available.",
                                        "alert:\rCan't get far pointer!\r\r3088 available", "salvage", "endGraf"}));
    far.DisposeFarPtr(a);
    EXPECT_EQ(far.Largest(), 4096u);
}

TEST(ClassicFarMemory, ReadAndWriteFarMoveWholeBuffersAndReportShortCounts) {
    // mkdtemp writes the finished name over the X's, so this must be a writable array.
    char dir[] = "/tmp/classic_far_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/data.bin";
    // More than a 16-bit count can express, so the full 70000 must come back as the result.
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    int fd = dos::Open(path, O_CREAT | O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteFar(fd, data.data(), 70000), 70000u);
    dos::Close(fd);
    std::vector<uint8_t> back(80000);
    fd = dos::Open(path, O_RDONLY);
    EXPECT_EQ(ReadFar(fd, back.data(), 80000), 70000u) << "a short count at the end of the file";
    dos::Close(fd);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    // A bad descriptor gives a count of 0, not a negative value.
    EXPECT_EQ(ReadFar(-1, back.data(), 10), 0u);
    // rmdir removes only an empty directory, so the file goes first.
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace qel::classic
