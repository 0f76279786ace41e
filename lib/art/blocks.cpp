/*
 * Keeps two-dimensional blocks of elements in EMS pages, in a set of far buffers, or in whichever
 * of the two has room, and walks them line by line. One static record holds the listed handles and
 * what each physical page maps; mapping goes through Ems::Map, which keeps that record current.
 * Blocks own their storage, while iterators only point at a block. An EMS address holds only while
 * its pages stay mapped, so EMS iterators compare themselves with the record before giving one
 * out. Init may return fewer lines than asked, which the copying code treats as failure.
 */
#include "art/blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "art/file.h"

namespace qel::art {

// ---- the EMS page manager ---------------------------------------------

namespace {

// The process-wide record of EMS use. In page, handle and handles, -1 means nothing is there;
// handles starts as zeros and gets its -1 values in Started, before the first search for an empty
// slot.
struct EmsState {
    bool started = false;
    bool present = false;
    bool exitHooked = false;
    uint8_t *frame = nullptr;
    int totalPages = 0;
    std::array<int, kEmsPhysicalPages> page{-1, -1, -1, -1};
    std::array<int, kEmsPhysicalPages> handle{-1, -1, -1, -1};
    std::array<uint32_t, kEmsPhysicalPages> generation{};
    std::array<int, kEmsHandleSlots> handles{};
};

EmsState &State() {
    static EmsState s;
    return s;
}

void AtExit() { Ems::OnExit(); }

// Probes the driver on the first call and afterwards returns the same state. EMS counts as present
// only if the driver is there, its status is 0 and it gives a page frame.
EmsState &Started() {
    EmsState &s = State();
    if (s.started) return s;
    s.started = true;
    EmsDriver &d = TheEmsDriver();
    s.present = d.Present() && d.Status() == 0;
    s.totalPages = s.present ? d.TotalPages() : 0;
    s.frame = s.present ? d.PageFrame() : nullptr;
    if (!s.frame) s.present = false;
    s.page.fill(-1);
    s.handle.fill(-1);
    s.handles.fill(-1);
    // This flag survives Restart, so a later probe does not register the exit handler a second
    // time.
    if (!s.exitHooked) {
        s.exitHooked = true;
        std::atexit(AtExit);
    }
    return s;
}

}  // namespace

// Remembers the mapping of every physical page, so that the destructor can put it back.
Ems::Ems() {
    EmsState &s = Started();
    if (!s.present) return;
    orgPage = s.page;
    orgHandle = s.handle;
}

// Uses State, not Started, so that destroying an object never starts the driver. Only pages whose
// mapping has changed are mapped again; a page that had no mapping at construction is left as it
// stands.
Ems::~Ems() {
    EmsState &s = State();
    if (!s.started || !s.present) return;
    for (int p = 0; p < kEmsPhysicalPages; ++p) {
        const auto i = static_cast<size_t>(p);
        if (orgHandle[i] < 0) continue;
        if (orgHandle[i] != s.handle[i] || orgPage[i] != s.page[i]) Map(orgHandle[i], orgPage[i], p);
    }
}

bool Ems::Present() { return Started().present; }

int Ems::NumPages() {
    if (!Present()) return 0;
    const int n = TheEmsDriver().FreePages();
    return n < 0 ? 0 : n;
}

// The empty slot is found before the driver is asked, so a handle is never allocated without a
// place in the list that OnExit releases. Returns -1 without EMS, without a slot, or when the
// driver refuses.
int Ems::Alloc(int n) {
    EmsState &s = Started();
    if (!s.present) return -1;
    auto slot = std::find(s.handles.begin(), s.handles.end(), -1);
    if (slot == s.handles.end()) return -1;
    const int h = TheEmsDriver().Allocate(n);
    if (h < 0) return -1;
    *slot = h;
    return h;
}

// The handle is forgotten before the driver releases it: in the list, in this object's saved
// mapping, so the destructor will not map a dead handle, and in the shared record, where iterators
// will notice the change.
void Ems::Free(int h) {
    EmsState &s = Started();
    if (!s.present || h < 0) return;
    auto slot = std::find(s.handles.begin(), s.handles.end(), h);
    if (slot != s.handles.end()) *slot = -1;
    for (size_t p = 0; p < orgHandle.size(); ++p)
        if (orgHandle[p] == h) orgHandle[p] = orgPage[p] = -1;
    for (size_t p = 0; p < s.handle.size(); ++p)
        if (s.handle[p] == h) {
            s.handle[p] = s.page[p] = -1;
            ++s.generation[p];
        }
    TheEmsDriver().Release(h);
}

// Maps one logical page of a handle into the frame and returns its address, or null on failure.
// The generation goes up even if the driver fails, because the old contents can no longer be
// relied on, and the record then shows the page as unmapped.
uint8_t *Ems::Map(int h, int page, int physical) {
    EmsState &s = Started();
    if (!s.present || physical < 0 || physical >= kEmsPhysicalPages) return nullptr;
    const auto p = static_cast<size_t>(physical);
    ++s.generation[p];
    if (TheEmsDriver().Map(h, page, physical) != 0) {
        s.handle[p] = s.page[p] = -1;
        return nullptr;
    }
    s.handle[p] = h;
    s.page[p] = page;
    return s.frame + physical * kEmsPage;
}

uint8_t *Ems::Frame() { return Started().frame; }

// Runs at process exit and from Restart. Each slot is set to -1 after its release, so a second run
// releases nothing twice.
void Ems::OnExit() {
    EmsState &s = State();
    if (!s.started) return;
    for (int &h : s.handles) {
        if (h >= 0 && s.present) TheEmsDriver().Release(h);
        h = -1;
    }
    s.page.fill(-1);
    s.handle.fill(-1);
}

// Releases everything and forgets the probe, so the next call through Started asks the driver
// again. Handles held by existing blocks are no longer valid after this.
void Ems::Restart() {
    OnExit();
    EmsState &s = State();
    s.started = false;
    s.present = false;
    s.frame = nullptr;
}

// The mask brings any number into 0-3, so 5 reads page 1.
uint32_t Ems::Generation(int physical) { return State().generation[static_cast<size_t>(physical & 3)]; }

void Ems::CurrentMapping(int physical, int &page, int &h) {
    const EmsState &s = State();
    page = s.page[static_cast<size_t>(physical & 3)];
    h = s.handle[static_cast<size_t>(physical & 3)];
}

int Ems::HandlesListed() {
    const EmsState &s = State();
    return static_cast<int>(std::count_if(s.handles.begin(), s.handles.end(), [](int h) { return h >= 0; }));
}

// ---- copying ------------------------------------------------------------

void CopyLines(const BlkBase &dst, const BlkBase &src) {
    // The line count and width come from the source, so the destination must have the same shape.
    // Source and destination take different iterators (A and B), because two EMS iterators on the
    // same physical pages would make each other stale, and Addr would then call Fatal.
    int x, y, el;
    src.GetSize(x, y, el);
    const size_t bytes = size_t(x) * size_t(el);
    auto s = src.MakeMelA();
    auto d = dst.MakeMelB();
    for (int i = 0; i < y; ++i) {
        uint8_t *from = s->Addr();
        uint8_t *to = d->Addr();
        // A null address means one of the blocks has run out of lines, as when only part of it
        // could be allocated.
        if (!from || !to) break;
        std::memmove(to, from, bytes);
        s->Incy();
        d->Incy();
    }
}

// ---- EmsBlk -------------------------------------------------------------

EmsBlk::~EmsBlk() { Free(); }

// Returns how many lines got memory, which may be fewer than y, or 0. With 16 KB pages, 100 lines
// of 320 bytes take 32000 bytes, rounded up to 2 pages; if only one page is free, 51 whole lines
// fit and 51 is returned.
int EmsBlk::Init(int x, int y, int el, int) {
    if (!Ems::Present()) return 0;
    Free();
    if (x <= 0 || y <= 0 || el <= 0) return 0;
    xSize = static_cast<unsigned>(x);
    ySize = static_cast<unsigned>(y);
    elSize = static_cast<unsigned>(el);
    const uint64_t lineBytes = LineBytes();
    // A line must fit the two-page window of an iterator.
    if (lineBytes > kEmsPage) {
        Free();
        return 0;
    }
    int pages = static_cast<int>((uint64_t(y) * lineBytes + kEmsPage - 1) / kEmsPage);
    pages = std::min(pages, Ems::NumPages());
    if (pages <= 0) {
        Free();
        return 0;
    }
    handle = Ems::Alloc(pages);
    if (handle < 0) {
        Free();
        return 0;
    }
    pagesAlloced = pages;
    totalLines = static_cast<int>(std::min<uint64_t>(uint64_t(y), uint64_t(pages) * kEmsPage / lineBytes));
    return totalLines;
}

void EmsBlk::GetSize(int &x, int &y, int &el) const {
    x = static_cast<int>(xSize);
    y = static_cast<int>(ySize);
    el = static_cast<int>(elSize);
}

// Leaves an empty block of zero size. With handle already -1 nothing is released, so it can be
// called repeatedly, and Init calls it on each failure after the sizes are set.
void EmsBlk::Free() {
    if (handle >= 0) ems.Free(handle);
    handle = -1;
    pagesAlloced = 0;
    totalLines = 0;
    xSize = ySize = 0;
    elSize = 1;
}

namespace {
// Copies the pages of one EMS block into another through physical pages 0
// and 1; the mapping found is put back afterwards.
void CopyPages(const EmsBlk &dst, const EmsBlk &src) {
    // Not used by name: its constructor records the mapping and its destructor restores it when
    // the copy ends.
    Ems keep;
    for (int pg = 0; pg < src.pagesAlloced && pg < dst.pagesAlloced; ++pg) {
        uint8_t *from = Ems::Map(src.handle, pg, 0);
        uint8_t *to = Ems::Map(dst.handle, pg, 1);
        if (from && to) std::memcpy(to, from, kEmsPage);
    }
}
}  // namespace

// Copies page by page, keeping the source's line count even if that block was only partly
// allocated. Too few pages or no handle ends in Fatal, since a constructor has no result to
// return.
EmsBlk::EmsBlk(const EmsBlk &other) : BlkBase() {
    if (!other.HasMem()) return;
    if (Ems::NumPages() < other.pagesAlloced) Fatal("EmsBlk Copy Init");
    handle = Ems::Alloc(other.pagesAlloced);
    if (handle < 0) Fatal("EmsBlk Copy Init - Out of handles!");
    pagesAlloced = other.pagesAlloced;
    xSize = other.xSize;
    ySize = other.ySize;
    elSize = other.elSize;
    totalLines = other.totalLines;
    CopyPages(*this, other);
}

EmsBlk::EmsBlk(const BlkBase &other) : BlkBase() {
    if (!other.HasMem()) return;
    int x, y, el;
    other.GetSize(x, y, el);
    if (Init(x, y, el) < y) Fatal("EmsBlk Constr");
    CopyLines(*this, other);
}

// Returns 1 on success and 0 when memory or handles run out. A block of the same shape and page
// count is reused. Otherwise the old pages are freed before the free ones are counted, so they can
// serve again, and a failure leaves this block empty.
int EmsBlk::Assign(const EmsBlk &other) {
    if (&other == this) return 1;
    if (!other.HasMem()) {
        Free();
        return 1;
    }
    if (!HasMem() || xSize != other.xSize || ySize != other.ySize || elSize != other.elSize ||
        pagesAlloced != other.pagesAlloced) {
        Free();
        if (Ems::NumPages() < other.pagesAlloced) return 0;
        handle = Ems::Alloc(other.pagesAlloced);
        if (handle < 0) {
            Free();
            return 0;
        }
        pagesAlloced = other.pagesAlloced;
        xSize = other.xSize;
        ySize = other.ySize;
        elSize = other.elSize;
        totalLines = other.totalLines;
    }
    CopyPages(*this, other);
    return 1;
}

int EmsBlk::Assign(const BlkBase &other) {
    if (&other == this) return 1;
    // Another EMS block can be copied by whole pages; other kinds go line by line through
    // iterators.
    if (auto *e = dynamic_cast<const EmsBlk *>(&other)) return Assign(*e);
    if (!other.HasMem()) {
        Free();
        return 1;
    }
    int x, y, el;
    other.GetSize(x, y, el);
    if (!HasMem() || int(xSize) != x || int(ySize) != y || int(elSize) != el || totalLines < y) {
        if (Init(x, y, el) < y) {
            Free();
            return 0;
        }
    }
    CopyLines(*this, other);
    return 1;
}

EmsBlk &EmsBlk::operator=(const EmsBlk &other) {
    if (!Assign(other)) Fatal("Not enough Ems memory or handles");
    return *this;
}

EmsBlk &EmsBlk::operator=(const BlkBase &other) {
    if (!Assign(other)) Fatal("Out of Ems memory or handles");
    return *this;
}

std::unique_ptr<Mel> EmsBlk::MakeMelA() const { return std::make_unique<EmsMelA>(*this); }
std::unique_ptr<Mel> EmsBlk::MakeMelB() const { return std::make_unique<EmsMelB>(*this); }

// ---- FarBlk -------------------------------------------------------------

FarBlk::~FarBlk() { Free(); }

// Spreads the lines over as many buffers as needed, never splitting a line. With lines of 320
// bytes and a cap of 64000, 450 lines become buffers of 200, 200 and 50. If memory or buffer slots
// run out, the lines already obtained are kept and their number returned.
int FarBlk::Init(int x, int y, int el, int) {
    Free();
    if (x <= 0 || y <= 0 || el <= 0) return 0;
    xSize = static_cast<unsigned>(x);
    ySize = static_cast<unsigned>(y);
    elSize = static_cast<unsigned>(el);
    lineSize = x * el;
    FarMemoryBudget &far = TheFarMemory();
    int got = 0;
    while (got < y && numBuffers < kMaxFarBuffers) {
        uint64_t room = far.FreeBytes();
        const uint64_t cap = far.BufferCap();
        // A cap of 0 means that the size of a buffer is not limited.
        if (cap && room > cap) room = cap;
        const uint64_t n = std::min<uint64_t>(room / uint64_t(lineSize), uint64_t(y - got));
        if (n == 0) break;
        uint8_t *b = far.Allocate(static_cast<size_t>(n * uint64_t(lineSize)));
        if (!b) break;
        buffers[static_cast<size_t>(numBuffers)] = b;
        nlinesBuff[static_cast<size_t>(numBuffers)] = static_cast<unsigned>(n);
        ++numBuffers;
        got += static_cast<int>(n);
    }
    return got;
}

int FarBlk::Lines() const {
    int n = 0;
    for (int i = 0; i < numBuffers; ++i) n += static_cast<int>(nlinesBuff[static_cast<size_t>(i)]);
    return n;
}

void FarBlk::GetSize(int &x, int &y, int &el) const {
    x = static_cast<int>(xSize);
    y = static_cast<int>(ySize);
    el = static_cast<int>(elSize);
}

// The buffers are released before lineSize is cleared, because the size handed back to the budget
// is worked out from it.
void FarBlk::Free() {
    FarMemoryBudget &far = TheFarMemory();
    for (int i = 0; i < numBuffers; ++i) {
        const auto k = static_cast<size_t>(i);
        far.Release(buffers[k], size_t(nlinesBuff[k]) * size_t(lineSize));
        buffers[k] = nullptr;
        nlinesBuff[k] = 0;
    }
    numBuffers = 0;
    xSize = ySize = 0;
    lineSize = 0;
    elSize = 1;
}

// Goes through the general constructor, so the copy chooses its own split into buffers and need
// not match the source's.
FarBlk::FarBlk(const FarBlk &other) : FarBlk(static_cast<const BlkBase &>(other)) {}

FarBlk::FarBlk(const BlkBase &other) : BlkBase() {
    if (!other.HasMem()) return;
    int x, y, el;
    other.GetSize(x, y, el);
    if (Init(x, y, el) < y) Fatal("FarBlk Constr");
    CopyLines(*this, other);
}

// Memory is reused when the shape matches and all y lines are present. Otherwise Init frees the
// old lines first, so a failure returns 0 with the block empty.
int FarBlk::Assign(const BlkBase &other) {
    if (&other == this) return 1;
    if (!other.HasMem()) {
        Free();
        return 1;
    }
    int x, y, el;
    other.GetSize(x, y, el);
    if (!HasMem() || int(xSize) != x || int(ySize) != y || int(elSize) != el || Lines() < y) {
        if (Init(x, y, el) < y) {
            Free();
            return 0;
        }
    }
    CopyLines(*this, other);
    return 1;
}

FarBlk &FarBlk::operator=(const FarBlk &other) { return *this = static_cast<const BlkBase &>(other); }

FarBlk &FarBlk::operator=(const BlkBase &other) {
    if (!Assign(other)) Fatal("FarBlk Assign");
    return *this;
}

std::unique_ptr<Mel> FarBlk::MakeMelA() const { return std::make_unique<FarMel>(*this); }
std::unique_ptr<Mel> FarBlk::MakeMelB() const { return std::make_unique<FarMel>(*this); }

// ---- EmsFarBlk ----------------------------------------------------------

int EmsFarBlk::Init(int x, int y, int el, int flag) {
    // A block below kSmallBlock bytes tries far memory first; larger ones start with EMS. Either
    // is accepted only if all y lines fit. The last attempt, in far memory, may return fewer, and
    // the caller must compare the result with y.
    Free();
    if (uint64_t(x) * uint64_t(y) * uint64_t(el) < kSmallBlock) {
        if (farblk.Init(x, y, el, flag) == y) {
            blkbase = &farblk;
            return y;
        }
        farblk.Free();
    }
    if (emsblk.Init(x, y, el, flag) == y) {
        blkbase = &emsblk;
        return y;
    }
    emsblk.Free();
    blkbase = &farblk;
    return farblk.Init(x, y, el, flag);
}

void EmsFarBlk::Free() {
    emsblk.Free();
    farblk.Free();
    blkbase = &farblk;
}

// A source of this same class is replaced by the block it really holds, so the copy sees its true
// kind. If that is the block already in use here, returning early matters: Init would free the
// data about to be copied.
void EmsFarBlk::Take(const BlkBase &other, const char *failure) {
    const BlkBase *src = &other;
    if (auto *ef = dynamic_cast<const EmsFarBlk *>(&other)) src = ef->blkbase;
    if (src == blkbase) return;
    if (!src->HasMem()) {
        Free();
        return;
    }
    int x, y, el;
    src->GetSize(x, y, el);
    if (Init(x, y, el) < y) Fatal(failure);
    if (blkbase == &emsblk) {
        if (!emsblk.Assign(*src)) Fatal(failure);
    } else if (!farblk.Assign(*src)) {
        Fatal(failure);
    }
}

EmsFarBlk::EmsFarBlk(const EmsFarBlk &other) : BlkBase() { Take(other, "EmsFarBlk Constr"); }
EmsFarBlk::EmsFarBlk(const BlkBase &other) : BlkBase() { Take(other, "EmsFarBlk Constr"); }

EmsFarBlk &EmsFarBlk::operator=(const EmsFarBlk &other) {
    if (&other != this) Take(other, "EmsFarBlk Assign");
    return *this;
}

EmsFarBlk &EmsFarBlk::operator=(const BlkBase &other) {
    if (&other != this) Take(other, "EmsFarBlk Assign");
    return *this;
}

// ---- EMS iterators ------------------------------------------------------

EmsMel::EmsMel(const EmsBlk &block, int basePage) : eb(&block), phys0_(basePage), phys1_(basePage + 1) {
    // Saves what the two pages hold for the destructor. If they already show this block, those
    // page numbers become the starting window, which may spare Set a mapping.
    Ems::CurrentMapping(phys0_, orgPage0, orgHandle0);
    Ems::CurrentMapping(phys1_, orgPage1, orgHandle1);
    currPage0 = orgHandle0 == eb->handle ? orgPage0 : -1;
    currPage1 = orgHandle1 == eb->handle ? orgPage1 : -1;
    Set(0);
}

// Puts back the mapping found at construction. Iterators sharing physical pages must therefore be
// destroyed in the reverse order of their creation, or an older mapping is restored too late.
EmsMel::~EmsMel() {
    if (orgHandle0 >= 0) Ems::Map(orgHandle0, orgPage0, phys0_);
    if (orgHandle1 >= 0) Ems::Map(orgHandle1, orgPage1, phys1_);
}

// Tells whether the window has been mapped away by someone else. It compares handle and page, so
// another iterator that mapped the very same page here does no harm.
bool EmsMel::Stale() const {
    int page, h;
    if (currPage0 >= 0) {
        Ems::CurrentMapping(phys0_, page, h);
        if (h != eb->handle || page != currPage0) return true;
    }
    if (currPage1 >= 0) {
        Ems::CurrentMapping(phys1_, page, h);
        if (h != eb->handle || page != currPage1) return true;
    }
    return false;
}

// Maps two pages in a row, so a line that crosses a page boundary is contiguous in memory. The
// block's last page has no successor and is mapped alone.
void EmsMel::MapWindow(int page) {
    currPage0 = page;
    Ems::Map(eb->handle, page, phys0_);
    if (page + 1 < eb->pagesAlloced) {
        currPage1 = page + 1;
        Ems::Map(eb->handle, page + 1, phys1_);
    } else {
        currPage1 = -1;
    }
}

// The window's lines and the address of line y (the window is mapped).
void EmsMel::Place(int y) {
    const uint64_t lb = eb->LineBytes();
    const uint64_t winStart = uint64_t(currPage0) * kEmsPage;
    const uint64_t winEnd = winStart + uint64_t(currPage1 >= 0 ? 2 : 1) * kEmsPage;
    uint8_t *base = Ems::Frame() + phys0_ * kEmsPage;
    startLine = static_cast<int>((winStart + lb - 1) / lb);
    lastLine = std::min(eb->totalLines - 1, static_cast<int>(winEnd / lb) - 1);
    startAddr = base + (uint64_t(startLine) * lb - winStart);
    currLine = y;
    linesLeftInBuff = lastLine - y + 1;
    currAddr = base + (uint64_t(y) * lb - winStart) + xOffset;
}

void EmsMel::Set(int y) {
    if (!eb->HasMem() || y < 0 || y >= eb->totalLines) {
        currAddr = nullptr;
        linesLeftInBuff = 0;
        // Parks just outside the block, so a following Incy from -1 or Decy from totalLines comes
        // back to a real line.
        currLine = y < 0 ? -1 : eb->totalLines;
        return;
    }
    const uint64_t lb = eb->LineBytes();
    const uint64_t offset = uint64_t(y) * lb;
    const int p = static_cast<int>(offset / kEmsPage);
    const int endPage = static_cast<int>((offset + lb - 1) / kEmsPage);
    // The mapping is kept only for a line that crosses from p into p + 1 while both are still in
    // place. In other cases the window is mapped again to start at p, which also renews a stale
    // one.
    const bool keep = currPage0 == p && endPage == p + 1 && currPage1 == p + 1 && !Stale();
    if (!keep) MapWindow(p);
    Place(y);
}

void EmsMel::Set(int x, int y) {
    // Counted in elements, with a negative x taken as 0. The offset stays in force for later line
    // moves.
    xOffset = size_t(x < 0 ? 0 : x) * eb->elSize;
    Set(y);
}

void EmsMel::Incy() {
    const int y = currLine + 1;
    if (y >= eb->totalLines) {
        currLine = eb->totalLines;
        currAddr = nullptr;
        linesLeftInBuff = 0;
        return;
    }
    // Within the window a step is plain pointer arithmetic with no driver call. Outside it, or
    // coming from a null address, Set finds the line.
    if (currAddr && y >= startLine && y <= lastLine) {
        currAddr += eb->LineBytes();
        currLine = y;
        --linesLeftInBuff;
        return;
    }
    Set(y);
}

void EmsMel::Decy() {
    const int y = currLine - 1;
    if (y < 0) {
        currLine = -1;
        currAddr = nullptr;
        linesLeftInBuff = 0;
        return;
    }
    if (currAddr && y >= startLine && y <= lastLine) {
        currAddr -= eb->LineBytes();
        currLine = y;
        ++linesLeftInBuff;
        return;
    }
    Set(y);
}

void EmsMel::Reset() {
    if (!eb->HasMem()) {
        currAddr = nullptr;
        return;
    }
    // Maps page 0 without asking whether it is already there; the x offset is kept.
    MapWindow(0);
    Place(0);
}

// Maps the window again after others have used its pages. currAddr stays correct, because the same
// logical pages return to the same physical ones.
void EmsMel::ReActivate() {
    if (currPage0 >= 0) Ems::Map(eb->handle, currPage0, phys0_);
    if (currPage1 >= 0) Ems::Map(eb->handle, currPage1, phys1_);
}

uint8_t *EmsMel::Addr() {
    // Stops the program rather than hand out an address that now shows another page's data.
    if (currAddr && Stale()) Fatal(kStaleIterator);
    return currAddr;
}

// ---- far iterator -------------------------------------------------------

FarMel::FarMel(const FarBlk &block) : fb(&block) { Reset(); }

// A null address marks the end. Unlike the EMS iterator, Incy and Decy then do nothing until Set
// finds a line or Reset is called.
void FarMel::Zero() {
    currIndex = 0;
    currSubIndex = 0;
    linesLeftInBuff = 0;
    currAddr = nullptr;
}

void FarMel::Set(int y) {
    if (y < 0) return;
    unsigned first = 0;
    for (int i = 0; i < fb->numBuffers; ++i) {
        const unsigned n = fb->nlinesBuff[static_cast<size_t>(i)];
        if (unsigned(y) < first + n) {
            currIndex = i;
            currSubIndex = unsigned(y) - first;
            linesLeftInBuff = n - currSubIndex;
            currAddr = fb->buffers[static_cast<size_t>(i)] + size_t(currSubIndex) * size_t(fb->lineSize) + xOffset;
            return;
        }
        first += n;
    }
}

void FarMel::Set(int x, int y) {
    xOffset = size_t(x < 0 ? 0 : x) * fb->elSize;
    Set(y);
}

void FarMel::Incy() {
    if (!currAddr) return;
    // linesLeftInBuff counts the current line too, so 1 means this is the buffer's last. The
    // buffers are separate allocations, so the next address comes from the table and not by adding
    // lineSize.
    if (linesLeftInBuff > 1) {
        currAddr += fb->lineSize;
        ++currSubIndex;
        --linesLeftInBuff;
        return;
    }
    if (currIndex + 1 < fb->numBuffers) {
        ++currIndex;
        currSubIndex = 0;
        linesLeftInBuff = fb->nlinesBuff[static_cast<size_t>(currIndex)];
        currAddr = fb->buffers[static_cast<size_t>(currIndex)] + xOffset;
        return;
    }
    Zero();
}

void FarMel::Decy() {
    if (!currAddr) return;
    if (currSubIndex > 0) {
        currAddr -= fb->lineSize;
        --currSubIndex;
        ++linesLeftInBuff;
        return;
    }
    // Stepping back over a buffer's start lands on the last line of the one before, hence a single
    // line left.
    if (currIndex > 0) {
        --currIndex;
        const unsigned n = fb->nlinesBuff[static_cast<size_t>(currIndex)];
        currSubIndex = n - 1;
        linesLeftInBuff = 1;
        currAddr = fb->buffers[static_cast<size_t>(currIndex)] + size_t(currSubIndex) * size_t(fb->lineSize) + xOffset;
        return;
    }
    Zero();
}

void FarMel::Reset() {
    // A block without buffers gives a null address at once, so loops that test Addr do not run.
    if (fb->numBuffers == 0) {
        Zero();
        return;
    }
    currIndex = 0;
    currSubIndex = 0;
    linesLeftInBuff = fb->nlinesBuff[0];
    currAddr = fb->buffers[0] + xOffset;
}

}  // namespace qel::art
