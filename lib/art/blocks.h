// Image line blocks: a block of y lines of x elements (el bytes each), held
// in expanded memory (EmsBlk, 16 KB pages seen through the page frame), in
// up to ten far buffers (FarBlk) or in whichever of the two has room
// (EmsFarBlk). Line iterators (Mel) hand out one address per line from
// which the whole line can be read and written.
//
// An EMS line is seen through a window of two physical pages: EmsMelA uses
// physical pages 0 and 1, EmsMelB pages 2 and 3, so an A and a B iterator
// (a source and a destination) can be active at once. Two A iterators (or
// an A iterator and a block copy, which uses pages 0 and 1) cannot: the
// second remaps the first one's pages. Iterators notice it: Addr() of an
// iterator whose physical pages no longer show its lines stops the program
// (kStaleIterator) unless it is ReActivate()d first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "art/ems.h"

namespace qel::art {

inline constexpr int kMaxFarBuffers = 10;
inline constexpr int kEmsHandleSlots = 30;
inline constexpr uint32_t kSmallBlock = 2048;  // smaller blocks try far memory first
inline constexpr const char *kStaleIterator = "EmsMel - line address used after its pages were remapped";

class Mel;

class BlkBase {
public:
    virtual ~BlkBase() = default;
    // Room for y lines of x elements of el bytes; returns the lines
    // obtained (flag is not used).
    virtual int Init(int x, int y, int el, int flag = 1) = 0;
    virtual void GetSize(int &x, int &y, int &el) const = 0;
    virtual int HasMem() const = 0;
    virtual void Free() = 0;
    virtual std::unique_ptr<Mel> MakeMelA() const = 0;
    virtual std::unique_ptr<Mel> MakeMelB() const = 0;
};

// Copies every line of src into dst (both of the same size).
void CopyLines(const BlkBase &dst, const BlkBase &src);

// The EMS page manager. One shared record per program (whether EMS is
// there, the frame, the mapping of the four physical pages, the list of
// handles the program holds); each object remembers the mapping it found
// and puts it back when destroyed.
class Ems {
public:
    Ems();
    ~Ems();
    Ems(const Ems &) : Ems() {}
    Ems &operator=(const Ems &) { return *this; }

    static bool Present();
    static int NumPages();  // free pages, 0 without EMS
    // A handle for n pages, entered in the handle list; -1 when the driver
    // refuses or when all list slots are taken (so that every handle the
    // program holds is released at exit).
    static int Alloc(int n);
    void Free(int handle);
    // Maps and records; answers the physical page's address, or null.
    static uint8_t *Map(int handle, int page, int physical);
    static uint8_t *Frame();
    // Releases every handle still listed.
    static void OnExit();
    // OnExit and forgetting the shared record (a new driver was installed).
    static void Restart();
    // For iterators: a count that changes whenever a physical page is mapped.
    static uint32_t Generation(int physical);
    static void CurrentMapping(int physical, int &page, int &handle);
    static int HandlesListed();

    std::array<int, kEmsPhysicalPages> orgPage{-1, -1, -1, -1};
    std::array<int, kEmsPhysicalPages> orgHandle{-1, -1, -1, -1};
};

class EmsBlk : public BlkBase {
public:
    EmsBlk() = default;
    EmsBlk(const EmsBlk &other);
    explicit EmsBlk(const BlkBase &other);
    EmsBlk &operator=(const EmsBlk &other);
    EmsBlk &operator=(const BlkBase &other);
    ~EmsBlk() override;

    int Init(int x, int y, int el, int flag = 1) override;
    void GetSize(int &x, int &y, int &el) const override;
    int HasMem() const override { return xSize && ySize && elSize && handle >= 0; }
    void Free() override;
    std::unique_ptr<Mel> MakeMelA() const override;
    std::unique_ptr<Mel> MakeMelB() const override;
    int Assign(const EmsBlk &other);
    int Assign(const BlkBase &other);
    size_t LineBytes() const { return size_t{xSize} * elSize; }

    unsigned elSize = 1, xSize = 0, ySize = 0;
    int totalLines = 0;
    Ems ems;
    int handle = -1;
    int pagesAlloced = 0;
};

class FarBlk : public BlkBase {
public:
    FarBlk() = default;
    FarBlk(const FarBlk &other);
    explicit FarBlk(const BlkBase &other);
    FarBlk &operator=(const FarBlk &other);
    FarBlk &operator=(const BlkBase &other);
    ~FarBlk() override;

    // Allocates buffers while lines remain and fewer than ten are held; an
    // allocation that fails although the budget promised room ends the
    // loop, and the lines obtained are answered.
    int Init(int x, int y, int el, int flag = 1) override;
    void GetSize(int &x, int &y, int &el) const override;
    int HasMem() const override { return xSize && ySize && elSize; }
    void Free() override;
    std::unique_ptr<Mel> MakeMelA() const override;
    std::unique_ptr<Mel> MakeMelB() const override;
    int Assign(const BlkBase &other);
    int Lines() const;

    unsigned elSize = 1, xSize = 0, ySize = 0;
    int lineSize = 0;
    std::array<uint8_t *, kMaxFarBuffers> buffers{};
    std::array<unsigned, kMaxFarBuffers> nlinesBuff{};
    int numBuffers = 0;
};

class EmsFarBlk : public BlkBase {
public:
    EmsFarBlk() = default;
    EmsFarBlk(const EmsFarBlk &other);
    explicit EmsFarBlk(const BlkBase &other);
    EmsFarBlk &operator=(const EmsFarBlk &other);
    EmsFarBlk &operator=(const BlkBase &other);

    int Init(int x, int y, int el, int flag = 1) override;
    void GetSize(int &x, int &y, int &el) const override { Part().GetSize(x, y, el); }
    int HasMem() const override { return Part().HasMem(); }
    void Free() override;
    std::unique_ptr<Mel> MakeMelA() const override { return Part().MakeMelA(); }
    std::unique_ptr<Mel> MakeMelB() const override { return Part().MakeMelB(); }
    bool InEms() const { return blkbase == &emsblk; }

    EmsBlk emsblk;
    FarBlk farblk;
    BlkBase *blkbase = &farblk;

private:
    const BlkBase &Part() const { return *blkbase; }
    void Take(const BlkBase &other, const char *failure);
};

// A line iterator. Addr() is the current line's address (offset by the x
// of Set(x, y)), null once the iterator has run off either end.
class Mel {
public:
    virtual ~Mel() = default;
    virtual void Set(int y) = 0;
    virtual void Set(int x, int y) = 0;
    virtual void Incy() = 0;
    virtual void Decy() = 0;
    virtual void Reset() = 0;
    virtual void ReActivate() = 0;
    virtual int LinesLeft() const = 0;
    virtual uint8_t *Addr() = 0;
};

// The EMS iterator over physical pages base and base + 1.
class EmsMel : public Mel {
public:
    EmsMel(const EmsBlk &block, int basePage);
    ~EmsMel() override;
    EmsMel(const EmsMel &) = delete;
    EmsMel &operator=(const EmsMel &) = delete;

    void Set(int y) override;
    void Set(int x, int y) override;
    void Incy() override;
    void Decy() override;
    void Reset() override;
    void ReActivate() override;
    int LinesLeft() const override { return linesLeftInBuff; }
    uint8_t *Addr() override;
    // True when another user remapped this iterator's pages.
    bool Stale() const;

    const EmsBlk *eb;
    uint8_t *startAddr = nullptr;
    int startLine = 0, lastLine = -1, linesLeftInBuff = 0, currLine = 0;
    size_t xOffset = 0;
    int orgPage0 = -1, orgPage1 = -1, orgHandle0 = -1, orgHandle1 = -1;
    int currPage0 = -1, currPage1 = -1;
    uint8_t *currAddr = nullptr;

private:
    void MapWindow(int page);
    void Place(int y);
    int phys0_, phys1_;
};

class EmsMelA : public EmsMel {
public:
    explicit EmsMelA(const EmsBlk &block) : EmsMel(block, 0) {}
};
class EmsMelB : public EmsMel {
public:
    explicit EmsMelB(const EmsBlk &block) : EmsMel(block, 2) {}
};

class FarMel : public Mel {
public:
    explicit FarMel(const FarBlk &block);
    void Set(int y) override;
    void Set(int x, int y) override;
    void Incy() override;
    void Decy() override;
    void Reset() override;
    void ReActivate() override {}
    int LinesLeft() const override { return static_cast<int>(linesLeftInBuff); }
    uint8_t *Addr() override { return currAddr; }

    int currIndex = 0;
    unsigned currSubIndex = 0, linesLeftInBuff = 0;
    size_t xOffset = 0;
    uint8_t *currAddr = nullptr;
    const FarBlk *fb;

private:
    void Zero();
};

}  // namespace qel::art
