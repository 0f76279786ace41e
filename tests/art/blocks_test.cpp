/*
 * Checks the blocks that keep their lines in expanded memory, in far memory or in whichever of the
 * two fits, against a simulated EMS driver and a far memory with a set budget. Most tests write a
 * seeded pattern through an iterator and read it back through a fresh one, which checks storage
 * and line addressing together. Drivers are installed by pointer, so a block has to be destroyed
 * while its driver is still there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "art/blocks.h"
#include "art_test.h"

namespace qel::art {
namespace {

using testing::FatalStop;

// Installs a simulated expanded memory (or none) and a far-memory budget
// for one test; Fatal throws.
class Blocks : public ::testing::Test {
protected:
    void UseEms(int pages, int handles = 64) {
        sim_ = std::make_unique<EmsSimulator>(pages, handles);
        SetEmsDriver(sim_.get());
    }
    void SetUp() override { old_ = SetFatalHook(testing::ThrowingFatal); }
    void TearDown() override {
        // The simulator is a member and dies after this call, so the driver pointer is dropped
        // first. Clearing here also covers tests that an ASSERT ends early.
        SetEmsDriver(nullptr);
        SetFarMemory(nullptr);
        SetFatalHook(old_);
    }
    std::unique_ptr<EmsSimulator> sim_;
    FatalHook old_ = nullptr;
};

void Fill(const BlkBase &b, int seed) {
    int x, y, el;
    b.GetSize(x, y, el);
    auto m = b.MakeMelA();
    for (int j = 0; j < y; ++j, m->Incy())
        for (int i = 0; i < x * el; ++i) m->Addr()[i] = static_cast<uint8_t>(seed + j * 31 + i);
}

// Compares against the pattern of Fill for the same seed; a null address before the last line
// counts as a mismatch.
bool Holds(const BlkBase &b, int seed) {
    int x, y, el;
    b.GetSize(x, y, el);
    auto m = b.MakeMelA();
    for (int j = 0; j < y; ++j, m->Incy()) {
        if (!m->Addr()) return false;
        for (int i = 0; i < x * el; ++i)
            if (m->Addr()[i] != static_cast<uint8_t>(seed + j * 31 + i)) return false;
    }
    return true;
}

TEST_F(Blocks, Placement) {
    struct Case {
        const char *what;
        int emsPages;  // -1: no EMS
        int x, y;
        int lines;
        bool inEms;
        int pagesTaken;
    };
    // Pages hold 16,384 bytes: 320 x 200 is 64,000 bytes and needs 4 of them, while one line of
    // 20,000 bytes cannot fit in a page.
    const std::vector<Case> cases = {
        {"320 x 200 takes 4 pages", 16, 320, 200, 200, true, 4},
        {"100 x 10 goes to far memory with EMS there", 16, 100, 10, 10, false, 0},
        {"2 free pages: EMS cannot hold it, far memory does", 2, 320, 200, 200, false, 0},
        {"no EMS", -1, 320, 200, 200, false, 0},
        {"a line wider than a page stays in far memory", 16, 20000, 4, 4, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.emsPages >= 0)
            UseEms(c.emsPages);
        else
            SetEmsDriver(nullptr);
        {
            // The inner scope destroys the block before the free pages are counted again, which
            // shows that its pages came back.
            EmsFarBlk b;
            EXPECT_EQ(b.Init(c.x, c.y, 1), c.lines);
            EXPECT_EQ(b.InEms(), c.inEms);
            if (sim_ && c.emsPages >= 0) {
                EXPECT_EQ(sim_->FreePages(), c.emsPages - c.pagesTaken);
            }
        }
        if (sim_ && c.emsPages >= 0) {
            EXPECT_EQ(sim_->FreePages(), c.emsPages);
        }
        SetEmsDriver(nullptr);
        sim_.reset();
    }
    // EmsBlk has no far memory to turn to, so it keeps only the lines that fit in the two pages.
    UseEms(2);
    EmsBlk e;
    EXPECT_EQ(e.Init(320, 200, 1), 102);  // 32768 / 320
}

TEST_F(Blocks, FarBuffersAndTheirLimits) {
    struct Case {
        const char *what;
        uint64_t budget, cap;
        long failAt;
        int x, y, lines, buffers;
    };
    // A buffer holds whole lines: 65,530 / 640 gives 102, so 480 lines take 5 buffers. With 6,400
    // bytes a buffer holds 10 lines, and the limit of ten buffers stops at 100. When memory runs
    // out, the block keeps the lines it already has.
    const std::vector<Case> cases = {
        {"one buffer when nothing caps it", 1 << 24, 0, 0, 640, 480, 480, 1},
        {"65,530-byte buffers", 1 << 24, 65530, 0, 640, 480, 480, 5},
        {"more than ten buffers are needed", 1 << 24, 6400, 0, 640, 480, 100, 10},
        {"the budget runs out", 64000, 65530, 0, 320, 400, 200, 1},
        {"an allocation fails although the count promised room", 1 << 24, 65530, 2, 640, 480, 102, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFarMemory far(c.budget, c.cap);
        far.failAt = c.failAt;
        SetFarMemory(&far);
        {
            FarBlk b;
            EXPECT_EQ(b.Init(c.x, c.y, 1), c.lines);
            EXPECT_EQ(b.numBuffers, c.buffers);
            EXPECT_EQ(b.Lines(), c.lines);
        }
        EXPECT_EQ(far.FreeBytes(), c.budget);  // everything given back
        SetFarMemory(nullptr);
    }
}

TEST_F(Blocks, FarIteratorWalksAcrossBuffers) {
    // Declared before the block, so it is still alive when the block's destructor gives its
    // buffers back.
    TestFarMemory far(1 << 20, 1000);  // 10 lines of 100 a buffer
    SetFarMemory(&far);
    FarBlk b;
    ASSERT_EQ(b.Init(100, 25, 1), 25);
    ASSERT_EQ(b.numBuffers, 3);
    Fill(b, 3);
    EXPECT_TRUE(Holds(b, 3));
    FarMel m(b);
    m.Set(5, 19);
    EXPECT_EQ(m.LinesLeft(), 1);
    EXPECT_EQ(m.Addr()[0], static_cast<uint8_t>(3 + 19 * 31 + 5));
    m.Incy();
    EXPECT_EQ(m.LinesLeft(), 5);
    EXPECT_EQ(m.Addr()[0], static_cast<uint8_t>(3 + 20 * 31 + 5));
    m.Decy();
    m.Decy();
    EXPECT_EQ(m.Addr()[0], static_cast<uint8_t>(3 + 18 * 31 + 5));
    // Stepping past either end gives a null address instead of a wrapped or stale one.
    m.Set(24);
    m.Incy();
    EXPECT_EQ(m.Addr(), nullptr);
    m.Reset();
    m.Decy();
    EXPECT_EQ(m.Addr(), nullptr);
}

TEST_F(Blocks, EmsLinesAcrossPageBoundaries) {
    UseEms(16);
    EmsBlk b;
    // 284-byte lines: line 57 starts at 16188, 196 bytes before page 1.
    ASSERT_EQ(b.Init(284, 200, 1), 200);
    // 284 x 200 is 56,800 bytes, a little under three and a half pages, rounded up to 4.
    ASSERT_EQ(b.pagesAlloced, 4);
    {
        auto m = b.MakeMelA();
        m->Set(57);
        uint8_t *line = m->Addr();
        for (int i = 0; i < 284; ++i) line[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(line[283], static_cast<uint8_t>(283));
    }
    // As stored: the first 196 bytes at the end of page 0, the rest at the
    // start of page 1.
    EXPECT_EQ(sim_->PageBytes(b.handle, 0)[16188], 0);
    EXPECT_EQ(sim_->PageBytes(b.handle, 0)[16383], 195);
    EXPECT_EQ(sim_->PageBytes(b.handle, 1)[0], 196);
    // Byte 283 lies 283 - 196 = 87 bytes into page 1.
    EXPECT_EQ(sim_->PageBytes(b.handle, 1)[87], static_cast<uint8_t>(283));

    Fill(b, 11);
    EXPECT_TRUE(Holds(b, 11));
    {
        SCOPED_TRACE("a sequential walk moves the window once a page");
        sim_->ResetMapCalls();
        auto m = b.MakeMelA();
        for (int y = 0; y < 200; ++y) m->Incy();
        EXPECT_EQ(m->Addr(), nullptr);
        // Allows two map calls for each of the 4 pages; mapping anew for each of the 200 lines
        // would go far beyond that.
        EXPECT_LE(sim_->MapCalls(), 2 * 4);
        m->Set(0);
        m->Decy();
        EXPECT_EQ(m->Addr(), nullptr);
        m->Set(199);
        m->Decy();
        EXPECT_EQ(m->Addr()[0], static_cast<uint8_t>(11 + 198 * 31));
    }
}

TEST_F(Blocks, CopiesBetweenEmsAndFarBlocks) {
    UseEms(32);
    EmsBlk a;
    ASSERT_EQ(a.Init(320, 200, 1), 200);
    Fill(a, 5);
    EmsBlk b;
    ASSERT_EQ(b.Init(320, 200, 1), 200);
    CopyLines(b, a);  // an A iterator on one block, a B iterator on the other
    EXPECT_TRUE(Holds(b, 5));
    EmsBlk copy(a);  // page by page
    EXPECT_TRUE(Holds(copy, 5));
    FarBlk far(a);
    EXPECT_TRUE(Holds(far, 5));
    EmsFarBlk ef(far);
    EXPECT_TRUE(ef.InEms());
    EXPECT_TRUE(Holds(ef, 5));
    // A new seed, so that the pattern already in the block cannot pass for a successful
    // assignment.
    Fill(far, 9);
    // The cast selects assignment from the common base, the path that works for any kind of source
    // block.
    a = static_cast<const BlkBase &>(far);
    EXPECT_TRUE(Holds(a, 9));
}

TEST_F(Blocks, AStaleIteratorIsCaught) {
    UseEms(32);
    EmsBlk a, b;
    ASSERT_EQ(a.Init(320, 200, 1), 200);
    ASSERT_EQ(b.Init(320, 200, 1), 200);
    auto first = a.MakeMelA();
    EXPECT_NE(first->Addr(), nullptr);
    {
        auto second = b.MakeMelA();  // the same physical pages
        // Taking this address maps the second block into the pages the first iterator was using,
        // so the first one's next access must stop instead of reading the wrong block.
        second->Addr();
        EXPECT_THROW(first->Addr(), FatalStop);
        // Maps the first block back in, which in turn makes the second iterator stale.
        first->ReActivate();
        EXPECT_NE(first->Addr(), nullptr);
        EXPECT_THROW(second->Addr(), FatalStop);
    }
    auto other = b.MakeMelB();  // pages 2 and 3 do not disturb it
    other->Addr();
    EXPECT_NE(first->Addr(), nullptr);
}

TEST_F(Blocks, HandleListReleasesAtExitAndNeverLosesAHandle) {
    UseEms(64, 64);
    std::vector<std::unique_ptr<EmsBlk>> blocks;
    // 100 x 100 bytes fit in one page, so each block costs one page and one handle.
    for (int i = 0; i < kEmsHandleSlots; ++i) {
        blocks.push_back(std::make_unique<EmsBlk>());
        ASSERT_EQ(blocks.back()->Init(100, 100, 1), 100);
    }
    EXPECT_EQ(Ems::HandlesListed(), kEmsHandleSlots);
    EmsBlk one_more;
    EXPECT_EQ(one_more.Init(100, 100, 1), 0);  // refused rather than untracked
    // The refused block must not leave a handle behind in the driver either.
    EXPECT_EQ(sim_->HandlesInUse(), kEmsHandleSlots);
    Ems::OnExit();
    EXPECT_EQ(sim_->HandlesInUse(), 0);
    // Marks the handles as gone, so that the destructors do not release them a second time.
    for (auto &b : blocks) b->handle = -1;  // released already
}

}  // namespace
}  // namespace qel::art
