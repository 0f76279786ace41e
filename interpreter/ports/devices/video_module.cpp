/*
 * Both ends of a register-call protocol: DriverCallVideo packs typed arguments into a Regs and
 * sends it to a loaded image, and VideoModule unpacks the same registers for a typed driver.
 * Buffers cross as segment and offset, so Far either works out the emulated address of a host
 * pointer or copies the bytes to a scratch handle. Scratch handles are kept between calls and
 * freed by the destructor unless Detach has zeroed them. The cursor record is owned by the module
 * instead: Init allocates it, the caller fills it through CursorBuffer, and ShowCursor copies it
 * to the device.
 */
#include "devices/video_module.h"

#include <cstring>

namespace qel::interp {

using drivers::Regs;
using memory::FarPtr;
using video::Fn;

namespace {
constexpr size_t kCursorBytes = video::kCursorHeaderBytes + video::kCursorMaxPixels;
FarPtr At(uint16_t seg, uint16_t off) { return FarPtr{off, seg}; }
}  // namespace

// ----- the native module -----

uint16_t VideoModule::Call(Regs &r, memory::Memory &mem) {
    // With no device, Init answers 0xFFFF, which the interpreter's side reads as -1 after its
    // int16_t cast. The other functions do nothing and answer 0.
    if (!driver_) {
        r.ax = r.bp == uint16_t(Fn::Init) ? 0xFFFF : 0;
        return r.ax;
    }
    video::VideoDriver &d = *driver_;
    auto bytes = [&](FarPtr p, size_t n) { return mem.Rm().FarSpan(p, n); };
    switch (static_cast<Fn>(r.bp)) {
        case Fn::Query: r.ax = static_cast<uint16_t>(d.Query()); break;
        case Fn::Init: {
            r.ax = static_cast<uint16_t>(d.Init(nullptr));
            // The test for 0 keeps a second Init from allocating another record. If the allocation
            // fails, Init still succeeds and function 14 answers a null address.
            if (r.ax != 0xFFFF && cursorHandle_ == 0) {
                cursorHandle_ = mem.RNewHandle(kCursorBytes);
                if (cursorHandle_ != 0) {
                    // Locked because function 14 hands out the record's far address and the caller
                    // writes through it later.
                    mem.LockHandle(cursorHandle_);
                    mem.ClearHandle(cursorHandle_);
                }
            }
            break;
        }
        case Fn::Terminate:
            d.Terminate(static_cast<int16_t>(r.ax));
            // The handle is zeroed even when the memory manager no longer knows it, so that a
            // later Init allocates a new record.
            if (cursorHandle_ != 0 && mem.IsHandle(cursorHandle_)) mem.DisposeHandle(cursorHandle_);
            cursorHandle_ = 0;
            break;
        case Fn::ShowBits: {
            std::span<uint8_t> map = bytes(At(r.si, 0), video::kMapBytes);
            if (!map.empty())
                d.ShowBits(static_cast<int16_t>(r.ax), static_cast<int16_t>(r.bx), static_cast<int16_t>(r.cx),
                           static_cast<int16_t>(r.dx), map.data(), r.di);
            break;
        }
        case Fn::ShowCursor: {
            // The record the interpreter filled goes to the device, then shows.
            std::span<uint8_t> rec = cursorHandle_ ? mem.HandleSpan(cursorHandle_) : std::span<uint8_t>{};
            // The copy is capped at the device's own buffer size. Without a full record the copy
            // is skipped, and the cursor shows with what the device already holds.
            if (rec.size() >= kCursorBytes)
                std::memcpy(d.CursorBuffer(), rec.data(),
                            std::min<size_t>(kCursorBytes, static_cast<size_t>(d.CursorBufferBytes())));
            d.ShowCursor();
            break;
        }
        case Fn::HideCursor: d.HideCursor(); break;
        case Fn::MoveCursor: d.MoveCursor(static_cast<int16_t>(r.ax), static_cast<int16_t>(r.bx)); break;
        case Fn::CursorBuffer: {
            // The address is split over AX and DX; without a record both come from a default
            // FarPtr, which the other side has to recognise.
            const FarPtr p = cursorHandle_ ? mem.Deref(cursorHandle_) : FarPtr{};
            r.ax = p.off;
            r.dx = p.seg;
            break;
        }
        case Fn::Shake: d.Shake(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx)); break;
        case Fn::Shift: {
            std::span<uint8_t> map = bytes(At(r.di, 0), video::kMapBytes);
            if (!map.empty())
                d.Shift(static_cast<int16_t>(r.ax), static_cast<int16_t>(r.bx), static_cast<int16_t>(r.cx),
                        static_cast<int16_t>(r.dx), static_cast<int16_t>(r.si), map.data());
            break;
        }
        case Fn::SetPalette:
        case Fn::GetPalette:
        case Fn::SetPaletteNow: {
            // The three palette calls share one block address. Only GetPalette writes to the
            // block, and the caller fetches the result from there.
            std::span<uint8_t> block = bytes(At(r.ax, r.si), video::kPaletteBlockBytes);
            if (block.empty()) break;
            if (r.bp == 20) d.SetPalette(block.data());
            if (r.bp == 22) d.GetPalette(block.data());
            if (r.bp == 24) d.SetPaletteNow(block.data());
            break;
        }
        case Fn::UnpackFrame: {
            // DX:AX: the frame block (video_module.h).
            std::span<uint8_t> block = bytes(At(r.dx, r.ax), kFrameBlockBytes);
            if (block.empty()) break;
            // Words are stored low byte first: bytes 0x34, 0x12 read as 0x1234.
            auto word = [&](size_t at) { return uint16_t(block[at] | block[at + 1] << 8); };
            video::FrameCel cel;
            cel.page = word(0);
            cel.x = static_cast<int16_t>(word(8));
            cel.y = static_cast<int16_t>(word(10));
            cel.width = static_cast<int16_t>(word(12));
            cel.height = static_cast<int16_t>(word(14));
            cel.type = block[16];
            // The subtraction below is done in 16 bits, so it also undoes a sum that wrapped on
            // the sending side: 0xFFF0 + 0x20 arrives as 0x0010, and 0x0010 - 0xFFF0 gives 0x20
            // again.
            const uint16_t size = word(18), off = word(2), colours = word(6);
            std::span<uint8_t> data = bytes(At(word(4), off), size);
            // An empty span is accepted only for a frame that declares no data; otherwise the
            // frame is dropped.
            if (data.empty() && size != 0) break;
            cel.data = data.data();
            cel.size = data.size();
            // The colour stream's address is given; the decoder wants its
            // place in the data.
            cel.colours = uint16_t(colours - off);
            d.UnpackFrame(cel);
            break;
        }
        case Fn::SetMode: d.SetMode(static_cast<int16_t>(r.dx)); break;
        case Fn::ShowPage: d.ShowPage(r.bx); break;
        case Fn::CopyPage: d.CopyPage(r.di, r.si); break;
        case Fn::PageToVisual: {
            std::span<uint8_t> map = bytes(At(r.dx, 0), video::kMapBytes);
            // Unlike the other map calls, this one still reaches the device when the map has no
            // usable address, with a null pointer in its place.
            d.PageToVisual(r.bx, map.empty() ? nullptr : map.data());
            break;
        }
        case Fn::ShiftPages: d.ShiftPages(static_cast<int16_t>(r.dx)); break;
        case Fn::SetOutputPage: d.SetOutputPage(r.ax); break;
        case Fn::GetOutputPage: r.ax = d.GetOutputPage(); break;
        case Fn::ClearPages: d.ClearPages(); break;
        default: break;
    }
    // Functions without an answer return AX as it came in, and so does an unknown function number.
    return r.ax;
}

// ----- the interpreter's side -----

DriverCallVideo::~DriverCallVideo() {
    // This uses mem_, so the memory manager must still exist here. If it goes first, Detach has to
    // be called before, which makes every handle 0 and skips the loop body.
    for (uint16_t h : {scratchPalette_, scratchMap_, scratchFrame_, scratchFrameData_})
        if (h != 0 && mem_.IsHandle(h)) mem_.DisposeHandle(h);
}

uint16_t DriverCallVideo::Call(Fn fn) {
    Regs r;
    return Call(fn, r);
}

uint16_t DriverCallVideo::Call(Fn fn, Regs &r) { return drivers::CallFn(mem_, image_, uint16_t(fn), r); }

// Tries the data segment, then the hunk, then a scratch copy; the whole range of n bytes must lie
// inside a region for it to be used in place. A null result means that no address could be made,
// and the callers then drop the call.
FarPtr DriverCallVideo::Far(const uint8_t *p, size_t n, uint16_t *scratch) {
    std::span<uint8_t> ds = mem_.Rm().Ds();
    if (p >= ds.data() && p + n <= ds.data() + ds.size())
        return At(memory::kDsSegment, static_cast<uint16_t>(p - ds.data()));
    memory::RealModeMemory &rm = mem_.Rm();
    const uint8_t *hunk = rm.HunkBytes(rm.HunkStart());
    const size_t hunkBytes = size_t{rm.HunkParagraphs()} << 4;
    if (p >= hunk && p + n <= hunk + hunkBytes) {
        // A hunk address is split into paragraph and remainder: at 0x1234 gives segment HunkStart
        // + 0x123 and offset 4.
        const size_t at = static_cast<size_t>(p - hunk);
        return At(static_cast<uint16_t>(rm.HunkStart() + (at >> 4)), static_cast<uint16_t>(at & 15));
    }
    // The block is allocated with the size of the first request and never grown here, so each
    // scratch handle serves one kind of buffer.
    if (*scratch == 0) {
        *scratch = mem_.RNewHandle(static_cast<uint32_t>(n));
        if (*scratch == 0) return FarPtr{};
        mem_.LockHandle(*scratch);
    }
    std::span<uint8_t> s = mem_.HandleSpan(*scratch);
    if (s.size() < n) return FarPtr{};
    // The bytes are copied in even for calls that only read back, so whatever the driver leaves
    // untouched returns to the caller unchanged.
    std::memcpy(s.data(), p, n);
    return mem_.Deref(*scratch);
}

int DriverCallVideo::Query() { return static_cast<int16_t>(Call(Fn::Query)); }

int DriverCallVideo::Init(const uint32_t *tickCounter) {
    // The session has already run the driver's init, so its stored answer is returned and no
    // second init is sent.
    if (sessionOwned_) return static_cast<int16_t>(initAnswer_);
    Regs r;
    // The driver gets the address of the counter in emulated memory; the host pointer tickCounter
    // is not used.
    r.dx = memory::kDsSegment;  // DX:AX: the tick counter
    r.ax = memory::kTickCountAddr;
    return static_cast<int16_t>(Call(Fn::Init, r));
}

void DriverCallVideo::Terminate(int kept) {
    // The session also terminates such an image, so a call from here would end it twice.
    if (sessionOwned_) return;
    Regs r;
    r.ax = static_cast<uint16_t>(kept);
    Call(Fn::Terminate, r);
}

// Only the map's segment fits in the registers. A map inside emulated memory must therefore have
// offset 0 in the address that Far returns, or the driver would read from the wrong place.
void DriverCallVideo::ShowBits(int top, int left, int bottom, int right, const uint8_t *map, int mask) {
    const FarPtr p = Far(map, video::kMapBytes, &scratchMap_);
    if (p.IsNull()) return;
    Regs r;
    r.ax = static_cast<uint16_t>(top);
    r.bx = static_cast<uint16_t>(left);
    r.cx = static_cast<uint16_t>(bottom);
    r.dx = static_cast<uint16_t>(right);
    r.si = p.seg;  // maps start at offset 0 of their block
    r.di = static_cast<uint16_t>(mask);
    Call(Fn::ShowBits, r);
}

void DriverCallVideo::MoveCursor(int x, int y) {
    Regs r;
    r.ax = static_cast<uint16_t>(x);
    r.bx = static_cast<uint16_t>(y);
    Call(Fn::MoveCursor, r);
}

// Returns a pointer straight into the driver's record in emulated memory, so the caller's writes
// need no copy back. They reach the device at the next ShowCursor.
uint8_t *DriverCallVideo::CursorBuffer() {
    Regs r;
    Call(Fn::CursorBuffer, r);
    std::span<uint8_t> rec = mem_.Rm().FarSpan(At(r.dx, r.ax), kCursorBytes);
    if (!rec.empty()) return rec.data();
    // A driver without a record: the caller's writes go nowhere.
    static uint8_t nowhere[kCursorBytes];
    return nowhere;
}

void DriverCallVideo::Shake(int times, int direction) {
    Regs r;
    r.cx = static_cast<uint16_t>(times);
    r.dx = static_cast<uint16_t>(direction);
    Call(Fn::Shake, r);
}

void DriverCallVideo::Shift(int top, int left, int bottom, int right, int direction, const uint8_t *visualMap) {
    const FarPtr p = Far(visualMap, video::kMapBytes, &scratchMap_);
    if (p.IsNull()) return;
    Regs r;
    r.ax = static_cast<uint16_t>(top);
    r.bx = static_cast<uint16_t>(left);
    r.cx = static_cast<uint16_t>(bottom);
    r.dx = static_cast<uint16_t>(right);
    r.si = static_cast<uint16_t>(direction);
    r.di = p.seg;
    Call(Fn::Shift, r);
}

// The setters cast away const to share this path; they pass readBack as false, so their block is
// not written from here.
void DriverCallVideo::PaletteCall(Fn fn, uint8_t *block, bool readBack) {
    const FarPtr p = Far(block, video::kPaletteBlockBytes, &scratchPalette_);
    if (p.IsNull()) return;
    Regs r;
    r.ax = p.seg;
    r.si = p.off;
    Call(fn, r);
    if (readBack) {
        std::span<uint8_t> s = mem_.Rm().FarSpan(p, video::kPaletteBlockBytes);
        // When the block already lies in emulated memory, the driver has written it in place and
        // there is nothing to copy.
        if (!s.empty() && s.data() != block) std::memcpy(block, s.data(), video::kPaletteBlockBytes);
    }
}

// The size and the colour offset are checked first because both travel as 16-bit words, and the
// colour stream has to start inside the data or at its end.
void DriverCallVideo::UnpackFrame(const video::FrameCel &cel) {
    // The data where the driver can reach them: in place when they are in
    // the emulated memory, else in a scratch block as large as they are.
    if (cel.size > 0xFFFF || cel.colours > cel.size) return;
    // Far does not enlarge a scratch block, so one too small for this frame is freed here and Far
    // allocates another. A larger block is kept.
    if (scratchFrameData_ != 0 && mem_.IsHandle(scratchFrameData_) &&
        mem_.HandleSpan(scratchFrameData_).size() < cel.size) {
        mem_.DisposeHandle(scratchFrameData_);
        scratchFrameData_ = 0;
    }
    const FarPtr data = cel.size != 0 ? Far(cel.data, cel.size, &scratchFrameData_) : FarPtr{};
    if (cel.size != 0 && data.IsNull()) return;
    uint8_t block[kFrameBlockBytes] = {};
    auto put = [&](size_t at, uint16_t v) {
        block[at] = uint8_t(v);
        block[at + 1] = uint8_t(v >> 8);
    };
    put(0, cel.page);
    put(2, data.off);
    put(4, data.seg);
    // The stream's place becomes a full offset in the data's segment: data at offset 4 with
    // colours 0x80 is sent as 0x84.
    put(6, uint16_t(data.off + cel.colours));
    put(8, uint16_t(cel.x));
    put(10, uint16_t(cel.y));
    put(12, uint16_t(cel.width));
    put(14, uint16_t(cel.height));
    block[16] = cel.type;
    put(18, uint16_t(cel.size));
    // The parameter block needs a scratch handle of its own, because the driver reads it and the
    // frame data during the same call.
    const FarPtr b = Far(block, kFrameBlockBytes, &scratchFrame_);
    if (b.IsNull()) return;
    Regs r;
    r.dx = b.seg;
    r.ax = b.off;
    Call(Fn::UnpackFrame, r);
}

void DriverCallVideo::SetMode(int mode) {
    Regs r;
    r.dx = static_cast<uint16_t>(mode);
    Call(Fn::SetMode, r);
}

void DriverCallVideo::ShowPage(uint16_t page) {
    Regs r;
    r.bx = page;
    Call(Fn::ShowPage, r);
}

void DriverCallVideo::CopyPage(uint16_t destination, uint16_t source) {
    Regs r;
    r.di = destination;
    r.si = source;
    Call(Fn::CopyPage, r);
}

// The map goes both ways: it is copied in if it lies outside emulated memory, and the driver's
// result is copied back after the call.
void DriverCallVideo::PageToVisual(uint16_t page, uint8_t *visualMap) {
    const FarPtr p = Far(visualMap, video::kMapBytes, &scratchMap_);
    if (p.IsNull()) return;
    Regs r;
    r.bx = page;
    r.dx = p.seg;
    Call(Fn::PageToVisual, r);
    std::span<uint8_t> s = mem_.Rm().FarSpan(p, video::kMapBytes);
    if (!s.empty() && s.data() != visualMap) std::memcpy(visualMap, s.data(), video::kMapBytes);
}

// A negative direction keeps its bit pattern in the register: -1 goes as 0xFFFF and the module's
// int16_t cast makes it -1 again.
void DriverCallVideo::ShiftPages(int direction) {
    Regs r;
    r.dx = static_cast<uint16_t>(direction);
    Call(Fn::ShiftPages, r);
}

void DriverCallVideo::SetOutputPage(uint16_t offset) {
    Regs r;
    r.ax = offset;
    Call(Fn::SetOutputPage, r);
}

}  // namespace qel::interp
