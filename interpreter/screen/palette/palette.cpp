/*
 * Keeps the system palette `sys_`, merges palette resources into it and loads it into the video
 * driver through SetCLUT, in most cases only while `picNotValid` is 0. A vary blends the `start_`
 * block towards `target_` by `percent_` 64ths, building the result in `new_` and copying it to
 * `sys_`. Its timer server just counts ticks in `signal_`; PaletteCheck collects them and
 * PaletteUpdate does the blending. Stamps in blocks and resources tell whether a palette has been
 * merged already. The two remap tables are computed from the colours in `sys_`, so SubmitPalette
 * rebuilds them after a change.
 */
#include "palette/palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qel::interp {

namespace {

// An entry is four bytes: a flag, then red, green and blue. Bit 0 of the flag marks a colour in
// use.
uint8_t *Entry(uint8_t *block, int i) { return block + kPalColoursAt + 4 * i; }
const uint8_t *Entry(const uint8_t *block, int i) { return block + kPalColoursAt + 4 * i; }
uint32_t Stamp(const uint8_t *b) {
    return b[kPalStampAt] | (b[kPalStampAt + 1] << 8) | (b[kPalStampAt + 2] << 16) |
           (static_cast<uint32_t>(b[kPalStampAt + 3]) << 24);
}
void SetStamp(uint8_t *b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[kPalStampAt + i] = static_cast<uint8_t>(v >> (8 * i));
}
int Clamp256(int v) { return std::clamp(v, 0, 256); }

// Walks the colours of a palette resource: fn(index, flag, r, g, b). The
// walk stops at index 255, after the count, or at the end of the bytes.
template <typename Fn>
void ForEachColour(std::span<const uint8_t> res, Fn fn) {
    // The fixed header is 37 bytes, so a shorter resource has no colours to walk.
    if (res.size() < 37 || res[10] == 0) return;
    // Three-byte colours carry no flag of their own and share the one in byte 31.
    const bool threeByte = res[32] == 1;
    const size_t size = threeByte ? 3 : 4;
    size_t at = 37 + 4 * size_t{res[26]};
    const int count = formats::ByteReader(res).U16At(29);
    int i = res[25];
    // A resource starting at 250 with 10 colours delivers 250 to 254; entry 255 is out of a
    // resource's reach.
    for (int k = 0; k < count && i < 255 && at + size <= res.size(); ++k, ++i, at += size) {
        if (threeByte)
            fn(i, res[31], res[at], res[at + 1], res[at + 2]);
        else
            fn(i, res[at], res[at + 1], res[at + 2], res[at + 3]);
    }
}

}  // namespace

Palettes::Palettes(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Events &events, timer::Pump &pump,
                   Resources &resources)
    : memory_(memory), faults_(faults), graphics_(graphics), events_(events), pump_(pump), resources_(resources) {
    // Both tables start as the identity, so an index maps to itself until KRemapColors changes it.
    for (auto &t : remap_)
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    graphics_.setSystemPalette = [this] { SetCLUT(sys_.data(), false); };
}

Palettes::~Palettes() {
    pump_.chip().DisposeServer(&Palettes::PaletteServer, this);
    // The callback captures this object and must not outlive it.
    graphics_.setSystemPalette = nullptr;
}

// Null when the handle's data are too small for a whole palette block, which callers use to detect
// a failed allocation.
uint8_t *Palettes::Block(uint16_t handle) {
    std::span<uint8_t> d = memory_.HandleData(handle);
    return d.size() >= kPaletteBlock ? d.data() : nullptr;
}

void Palettes::InitPalette() {
    sys_.fill(0);
    for (int i = 0; i < 256; ++i) WriteU16(&sys_[kPalIntensityAt + 2 * i], 100);
    uint8_t *e0 = Entry(sys_.data(), 0);
    e0[0] = 1;
    uint8_t *e255 = Entry(sys_.data(), 255);
    e255[0] = 1;
    e255[1] = e255[2] = e255[3] = 255;
    SetResPalette(999);
}

void Palettes::SetResPalette(int number) {
    std::span<uint8_t> res = resources_.Load(kPaletteResType, static_cast<uint16_t>(number));
    if (res.empty()) return;
    SetStamp(sys_.data(), Ticks());
    RSetNewPalette(res);
}

// While a vary runs, the colours go into `start_` as well as `sys_`; otherwise the next blend,
// computed from `start_`, would overwrite them. `new_` is just scratch space here, since
// PaletteUpdate rebuilds it. This path loads nothing into the driver.
void Palettes::RSetNewPalette(std::span<uint8_t> res) {
    uint8_t *nb = varyOn_ ? Block(new_) : nullptr;
    uint8_t *sb = varyOn_ ? Block(start_) : nullptr;
    if (nb == nullptr || sb == nullptr) {
        SubmitPalette(res);
        return;
    }
    CopyNew2OldPalette(nb, res);
    InsertPalette(nb, sys_.data());
    InsertPalette(nb, sb);
    SetStamp(sys_.data(), Ticks());
    if (res.size() >= 37) {
        WriteU16(&res[33], palStamp);
        WriteU16(&res[35], 0);
    }
}

void Palettes::SubmitPalette(std::span<uint8_t> res) {
    bool changed = false;
    ForEachColour(res, [&](int i, uint8_t flag, uint8_t r, uint8_t g, uint8_t b) {
        if (flag == 0) return;
        uint8_t *e = Entry(sys_.data(), i);
        e[0] = flag;
        e[1] = r;
        e[2] = g;
        e[3] = b;
        changed = true;
    });
    // Past this point at least one colour was delivered, which also proves that the resource has
    // the 37 bytes the stamp below needs.
    if (!changed) return;
    if (graphics_.picNotValid == 0) SetCLUT(sys_.data(), false);
    WriteU16(&res[33], palStamp);
    WriteU16(&res[35], 0);
    SetStamp(sys_.data(), palStamp);
    RebuildRemaps();
}

void Palettes::CopyNew2OldPalette(uint8_t *block, std::span<const uint8_t> res) {
    // All 256 entries are cleared first, so colours the resource lacks end up with flag 0 and
    // InsertPalette skips them.
    std::memset(block + kPalColoursAt, 0, 1024);
    // Start 250 with 10 colours makes 260 and raises the alert. The walk below has its own limit
    // and cannot run past the block.
    if (res.size() >= 37 && res[10] != 0 && res[25] + formats::ByteReader(res).U16At(29) > 256)
        faults_.Alert(kAlertPaletteRange);
    ForEachColour(res, [&](int i, uint8_t flag, uint8_t r, uint8_t g, uint8_t b) {
        if (flag == 0) return;
        uint8_t *e = Entry(block, i);
        e[0] = flag;
        e[1] = r;
        e[2] = g;
        e[3] = b;
    });
}

// Copies the used colours of `src` over `dst`, leaving entries 0 and 255 alone. It also writes the
// identity into the index map of `src`. `dst` gets a new stamp only when something is copied, and
// RSetPalette relies on that to decide whether to load the driver.
void Palettes::InsertPalette(uint8_t *src, uint8_t *dst) {
    for (int i = 1; i < 255; ++i) {
        src[i] = static_cast<uint8_t>(i);
        const uint8_t *e = Entry(src, i);
        if ((e[0] & 1) == 0) continue;
        std::memcpy(Entry(dst, i), e, 4);
        SetStamp(dst, Ticks());
    }
}

void Palettes::RSetPalette(uint8_t *block, int mode) {
    // Equal stamps mean the block is already merged; mode 2 merges it regardless.
    if (mode != 2 && Stamp(block) == Stamp(sys_.data())) return;
    SetStamp(block, Stamp(sys_.data()));
    // During a vary the colours join the starting palette and reach the screen through the blend,
    // which also advances by one step.
    if (varyOn_ && Block(start_) != nullptr) {
        InsertPalette(block, Block(start_));
        PaletteUpdate(true, 1);
        return;
    }
    const uint32_t before = Stamp(sys_.data());
    InsertPalette(block, sys_.data());
    SetStamp(block, Stamp(sys_.data()));
    if (Stamp(sys_.data()) != before && graphics_.picNotValid == 0) SetCLUT(sys_.data(), false);
}

void Palettes::SetCLUT(const uint8_t *block, bool now) {
    video::VideoDriver *d = graphics_.driver();
    if (d == nullptr) return;
    if (now)
        d->SetPaletteNow(block);
    else
        d->SetPalette(block);
}

void Palettes::GetCLUT(uint8_t *block) {
    if (video::VideoDriver *d = graphics_.driver(); d != nullptr) d->GetPalette(block);
}

void Palettes::SetPalIntensity(uint8_t *block, int first, int last, int percent) {
    // Entries 0 and 255 keep their intensity, even when the caller asks for 0 to 256.
    first = std::max(first, 1);
    last = std::min(last, 255);
    for (int i = first; i < last; ++i) WriteU16(block + kPalIntensityAt + 2 * i, static_cast<uint16_t>(percent));
}

// Finds the used entry from 0 to 235 with the smallest sum of squared differences; (10, 20, 30)
// against (13, 24, 30) scores 9 + 16 = 25. On a tie the higher index wins. With no used entry the
// answer is 256, which the remap tables, holding bytes, store as 0.
uint16_t Palettes::PalMatch(int r, int g, int b) const {
    uint16_t best = 256;
    uint32_t bestSum = UINT32_MAX;
    for (int i = 0; i < 236; ++i) {
        const uint8_t *e = Entry(sys_.data(), i);
        if ((e[0] & 1) == 0) continue;
        const int dr = e[1] - r, dg = e[2] - g, db = e[3] - b;
        const uint32_t sum = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
        if (sum <= bestSum) {
            bestSum = sum;
            best = static_cast<uint16_t>(i);
        }
    }
    return best;
}

// Marks all entries used, fixes 0 as black and 255 as white and resets the intensities. Colours 1
// to 254 keep their values.
void Palettes::PaletteShell(uint8_t *block) {
    uint8_t *e0 = Entry(block, 0);
    e0[0] = 1;
    e0[1] = e0[2] = e0[3] = 0;
    for (int i = 1; i < 255; ++i) Entry(block, i)[0] = 1;
    uint8_t *e255 = Entry(block, 255);
    e255[0] = 1;
    e255[1] = e255[2] = e255[3] = 255;
    for (int i = 0; i < 256; ++i) WriteU16(block + kPalIntensityAt + 2 * i, 100);
}

void Palettes::AssertViewPalette(std::span<uint8_t> res, bool force) {
    if (res.size() < 37 || res[10] == 0) return;
    if (!force && formats::ByteReader(res).U16At(33) == palStamp) return;
    // Stamped before merging, because SubmitPalette does not stamp a resource without usable
    // colours, and it would be tried again each time.
    WriteU16(&res[33], palStamp);
    RSetNewPalette(res);
    // Zero steps: the blend is recomputed from the changed `start_` without advancing the vary or
    // loading the driver.
    if (varyOn_) PaletteUpdate(false, 0);
    if (graphics_.picNotValid == 0 && graphics_.numberColors == 16) SetCLUT(sys_.data(), false);
}

// ----- vary -----

void Palettes::PaletteServer(void *self) {
    auto *p = static_cast<Palettes *>(self);
    // Only counts, leaving the work to PaletteCheck. Ticks during a pause are dropped, so the vary
    // does not jump ahead when it resumes.
    if (p->varyPause_ == 0) ++p->signal_;
}

void Palettes::KillPalServer() {
    events_.DisposeServer(&Palettes::PaletteServer, this);
    // Ticks already counted must go too, or PaletteCheck would apply them to a later vary.
    signal_ = 0;
}

void Palettes::StartServer(int period) {
    // Removing the old entry first means a restart changes the period instead of adding a second
    // server.
    events_.DisposeServer(&Palettes::PaletteServer, this);
    events_.InstallServer(&Palettes::PaletteServer, this, static_cast<uint16_t>(std::max(period, 1)));
}

void Palettes::PaletteCheck() {
    const uint16_t n = signal_;
    // Cleared before the update, so ticks arriving meanwhile count for the next check. Late ticks
    // are made up in one go: 3 of them with direction 1 move the vary by 3.
    signal_ = 0;
    if (n != 0) PaletteUpdate(true, n);
}

// Skips handles that are 0, so it also serves a vary whose allocation failed part way. The timer
// server is left to the caller.
void Palettes::ReleaseVary() {
    for (uint16_t *h : {&start_, &target_, &new_}) {
        if (*h != 0) memory_.DisposeHandle(*h);
        *h = 0;
    }
    varyOn_ = false;
}

Palettes::VaryRecord Palettes::SavedVary() const {
    VaryRecord r;
    r.on = varyOn_;
    r.pause = varyPause_;
    r.percent = percent_;
    r.dir = dir_;
    r.time = time_;
    r.stop = stop_;
    r.res = varyRes_;
    r.signal = signal_;
    return r;
}

// 0 asks for the target, any other value for the start. The result is empty without a vary.
// Together with SavedVary this yields what RestoreVary takes.
std::span<const uint8_t> Palettes::VaryBlock(int which) {
    if (!varyOn_) return {};
    const uint8_t *b = Block(which == 0 ? target_ : start_);
    return b != nullptr ? std::span<const uint8_t>(b, kPaletteBlock) : std::span<const uint8_t>{};
}

void Palettes::StopVary() {
    KillPalServer();
    ReleaseVary();
    percent_ = 0;
}

bool Palettes::RestoreVary(const VaryRecord &r, std::span<const uint8_t> target, std::span<const uint8_t> start) {
    // The running vary ends first, so it is gone even when the restore then fails. A record
    // without a vary counts as success.
    StopVary();
    if (!r.on) return true;
    if (target.size() != size_t(kPaletteBlock) || start.size() != size_t(kPaletteBlock)) return false;
    target_ = memory_.NewHandle(kPaletteBlock);
    start_ = memory_.NewHandle(kPaletteBlock);
    new_ = memory_.NewHandle(kPaletteBlock);
    varyOn_ = true;
    if (Block(target_) == nullptr || Block(start_) == nullptr || Block(new_) == nullptr) {
        ReleaseVary();
        return false;
    }
    std::memcpy(Block(target_), target.data(), kPaletteBlock);
    std::memcpy(Block(start_), start.data(), kPaletteBlock);
    std::memcpy(Block(new_), start.data(), kPaletteBlock);
    PaletteShell(Block(new_));
    varyPause_ = r.pause;
    percent_ = r.percent;
    dir_ = r.dir;
    time_ = r.time;
    stop_ = r.stop;
    varyRes_ = r.res;
    signal_ = 0;
    // Ticks for each of the 64 steps, rounded to the nearest: 10 seconds give 632 / 64 = 9.
    int period = std::abs(time_ * 60 + 32) / 64;
    if (period == 0 || graphics_.numberColors == 16) {
        dir_ = stop_;
        period = 1;
    }
    if (percent_ != stop_) StartServer(period);
    // Shows the restored blend without advancing it.
    PaletteUpdate(true, 0);
    return true;
}

// Moves the vary by `steps` and recomputes the blend. `steps` 0 keeps the position, for when a
// source palette has changed; `output` false updates `sys_` without loading the driver.
void Palettes::PaletteUpdate(bool output, int steps) {
    uint8_t *nb = Block(new_);
    uint8_t *sb = Block(start_);
    uint8_t *tb = Block(target_);
    if (!varyOn_ || nb == nullptr || sb == nullptr || tb == nullptr) return;
    PaletteShell(nb);
    const int move = dir_ * steps;
    percent_ += move;
    // Late ticks may overshoot, so the position is held at `stop_`: 62 plus 5 becomes 64 when
    // rising to 64, and 3 minus 5 becomes 0 when falling to 0.
    if (move > 0)
        percent_ = std::min(percent_, stop_);
    else if (percent_ < stop_ && steps != 0)
        percent_ = stop_;
    for (int i = 0; i < 256; ++i) {
        const uint8_t *s = Entry(sb, i);
        const uint8_t *t = Entry(tb, i);
        uint8_t *n = Entry(nb, i);
        // At 64 the result is exactly the target. From 100 towards 200 at 16 it is 100 + (1600 >>
        // 6) = 125.
        for (int c = 1; c < 4; ++c) n[c] = static_cast<uint8_t>(s[c] + (((t[c] - s[c]) * percent_) >> 6));
    }
    // Small steps often round to the same colours, and then the driver is left alone.
    if (std::memcmp(nb + kPalColoursAt, sys_.data() + kPalColoursAt, 1024) != 0) {
        std::memcpy(sys_.data() + kPalColoursAt, nb + kPalColoursAt, 1024);
        if (output && graphics_.picNotValid == 0) {
            SetCLUT(sys_.data(), true);
            if (graphics_.numberColors == 16) {
                SetCLUT(sys_.data(), false);
                graphics_.ShowBits(kScreenBounds, kMaskVisual);
            }
        }
    }
    // Back at 0 the starting colours are restored and the vary is over, so its blocks are
    // released. At any other stop only the timer ends: the vary stays on and can still be
    // reversed.
    if (percent_ == 0) {
        KillPalServer();
        if (varyRes_ >= 0) resources_.Unload(kPaletteResType, static_cast<uint16_t>(varyRes_));
        ReleaseVary();
    } else if (percent_ == stop_) {
        events_.DisposeServer(&Palettes::PaletteServer, this);
    }
}

// Dispatches on the first argument. Calls without a result of their own hand back `acc` unchanged.
uint16_t Palettes::KPalVary(std::span<const int16_t> a, uint16_t acc) {
    if (a.empty()) return acc;
    const bool sixteen = graphics_.numberColors == 16;
    switch (a[0]) {
        case 0: {  // start: palette, seconds [, stop [, direction]]
            if (varyOn_ || a.size() < 3) return 0;
            target_ = memory_.NewHandle(kPaletteBlock);
            start_ = memory_.NewHandle(kPaletteBlock);
            new_ = memory_.NewHandle(kPaletteBlock);
            varyOn_ = true;
            if (target_ == 0 || start_ == 0 || new_ == 0) {
                ReleaseVary();
                return 0;
            }
            dir_ = 1;
            stop_ = 64;
            varyRes_ = a[1];
            time_ = a[2];
            std::span<uint8_t> res = resources_.Load(kPaletteResType, static_cast<uint16_t>(varyRes_));
            if (res.empty()) {
                // Nothing to vary towards: leave no half-started vary behind.
                ReleaseVary();
                percent_ = 0;
                signal_ = 0;
                return 0;
            }
            CopyNew2OldPalette(Block(target_), res);
            // Colours the resource lacks were cleared and are now marked used, so the vary takes
            // them to black.
            PaletteShell(Block(target_));
            std::memcpy(Block(start_), sys_.data(), kPaletteBlock);
            PaletteShell(Block(new_));
            // Starts at 1 because PaletteUpdate takes 0 for a finished vary and would release it.
            percent_ = 1;
            int period = TicksPerStep();
            if (a.size() > 3) stop_ = a[3];
            if (a.size() > 4) dir_ = a[4];
            // No time, or 16 colours, means a single step: with stop 64 the first tick makes 1 +
            // 64, which is held at 64.
            if (period == 0 || sixteen) {
                dir_ = stop_;
                period = 1;
            }
            StartServer(period);
            return 1;
        }
        case 1: {  // reverse [seconds [, stop [, direction]]]
            if (!varyOn_) return 0;
            percent_ = std::min(percent_, 64);
            events_.DisposeServer(&Palettes::PaletteServer, this);
            stop_ = a.size() > 2 ? a[2] : 0;
            if (a.size() > 1) time_ = a[1];
            // A direction passed in is negated as well: 2 makes the vary fall by 2 a step.
            dir_ = -(a.size() > 3 ? a[3] : dir_);
            int period = TicksPerStep();
            if (period == 0 || sixteen) {
                // One step covers the whole distance: from 40 to stop 0 the direction is -40, and
                // the first tick ends the vary.
                dir_ = stop_ - percent_;
                period = 1;
            }
            StartServer(period);
            // The sign tells the direction: position 40 while falling is returned as -40 in a
            // 16-bit word.
            return static_cast<uint16_t>(dir_ <= 0 ? -percent_ : percent_);
        }
        case 2: return static_cast<uint16_t>(VaryState());
        case 3:
            // Stops where it is: `sys_` keeps the colours blended so far.
            KillPalServer();
            ReleaseVary();
            return acc;
        case 4:
            if (varyOn_ && a.size() > 1) {
                std::span<uint8_t> res = resources_.Load(kPaletteResType, static_cast<uint16_t>(a[1]));
                if (!res.empty()) {
                    // `new_` is borrowed to unpack the resource, and only its used colours replace
                    // those of the target. The update then rebuilds `new_` at the current
                    // position.
                    CopyNew2OldPalette(Block(new_), res);
                    InsertPalette(Block(new_), Block(target_));
                    PaletteUpdate(true, 0);
                }
            }
            return static_cast<uint16_t>(VaryState());
        case 5:
            if (varyOn_ && a.size() > 1) {
                time_ = a[1];
                // The new time is spread over the distance still to go: 5 seconds for 20 steps
                // give (300 + 10) / 20 = 15 ticks each.
                const int n = std::abs(stop_ - percent_);
                // A period of 0 would make the 16-bit countdown wrap: at least 1.
                if (n != 0) StartServer((time_ * 60 + n / 2) / n);
            }
            return acc;
        case 6:
            if (varyOn_ && a.size() > 1) {
                // Pauses nest: after two of them, two resumes are needed before ticks count again.
                if (a[1] != 0)
                    ++varyPause_;
                else if (varyPause_ > 0)
                    --varyPause_;
            }
            return acc;
        default: return acc;
    }
}

// ----- the Palette kernel -----

uint16_t Palettes::KPalette(std::span<const int16_t> a, uint16_t acc) {
    if (a.empty()) return acc;
    switch (a[0]) {
        case 1:
            if (a.size() > 1) SetResPalette(a[1]);
            return acc;
        case 2:
        case 3:
            if (a.size() > 3) {
                const int first = Clamp256(a[1]), last = Clamp256(a[2]);
                const uint8_t flags = static_cast<uint8_t>(a[3]);
                // `last` is exclusive. Only the flags in `sys_` change and nothing is loaded, but
                // PalMatch passes over an entry whose bit 0 is cleared.
                for (int i = first; i < last; ++i) {
                    uint8_t &f = Entry(sys_.data(), i)[0];
                    f = a[0] == 2 ? static_cast<uint8_t>(f | flags) : static_cast<uint8_t>(f & ~flags);
                }
            }
            return acc;
        case 4:
            if (a.size() > 3) {
                SetPalIntensity(sys_.data(), Clamp256(a[1]), Clamp256(a[2]), a[3]);
                // A nonzero fifth argument holds back the load, so several ranges can be changed
                // and shown together.
                if (a.size() < 5 || a[4] == 0) SetCLUT(sys_.data(), true);
            }
            return acc;
        case 5: return a.size() > 3 ? PalMatch(a[1], a[2], a[3]) : acc;
        case 6: {
            const uint32_t now = Ticks();
            for (size_t k = 1; k + 2 < a.size(); k += 3) {
                const int first = Clamp256(a[k]), last = Clamp256(a[k + 1]), delay = a[k + 2];
                CycleSlot *slot = nullptr;
                // A range is recognised by its first index alone. An unknown one takes over the
                // slot with the oldest tick and keeps that tick for the delay test.
                for (CycleSlot &s : cycle_)
                    if (s.first == first) {
                        slot = &s;
                        break;
                    }
                if (slot == nullptr) {
                    slot = &cycle_[0];
                    for (CycleSlot &s : cycle_)
                        if (s.tick < slot->tick) slot = &s;
                }
                slot->first = first;
                // The unsigned difference stays right when the tick counter wraps. The size of the
                // delay is the wait in ticks, its sign the direction.
                if (now - slot->tick < static_cast<uint32_t>(std::abs(delay))) continue;
                slot->tick = now;
                // Fewer than two entries cannot rotate, and a reversed range would turn the byte
                // count below into a huge unsigned number.
                if (last - first < 2) continue;
                uint8_t *base = Entry(sys_.data(), 0);
                uint8_t keep[4];
                // With first 10 and last 13, colours A B C become B C A for a positive delay and C
                // A B otherwise. Flags travel with the colours, intensities do not.
                if (delay > 0) {
                    std::memcpy(keep, base + 4 * first, 4);
                    std::memmove(base + 4 * first, base + 4 * (first + 1), 4 * size_t(last - first - 1));
                    std::memcpy(base + 4 * (last - 1), keep, 4);
                } else {
                    std::memcpy(keep, base + 4 * (last - 1), 4);
                    std::memmove(base + 4 * (first + 1), base + 4 * first, 4 * size_t(last - first - 1));
                    std::memcpy(base + 4 * first, keep, 4);
                }
            }
            SetCLUT(sys_.data(), true);
            return acc;
        }
        case 7: {
            const uint16_t p = memory_.NewPtr(kPaletteBlock);
            if (p == 0) return 0;
            // The copy is taken from the driver, not from `sys_`. The caller gets its near-heap
            // address and hands it back through Palette 8.
            GetCLUT(memory_.Near(p, kPaletteBlock));
            savedBlocks_.insert(p);
            return p;
        }
        case 8:
            if (a.size() > 1) {
                const uint16_t p = static_cast<uint16_t>(a[1]);
                // Only blocks handed out by Palette 7 are taken back.
                if (savedBlocks_.erase(p) != 0) {
                    // Mode 2 merges the block whatever its stamp says.
                    RSetPalette(memory_.Near(p, kPaletteBlock), 2);
                    memory_.DisposePtr(p);
                }
            }
            return acc;
        default: return acc;
    }
}

// ----- remapping -----

void Palettes::RemapByPercent(int n, int p) {
    // Indices 0 and 236 to 255 keep the identity. At 50 percent, (200, 100, 40) looks for (100,
    // 50, 20); above 100 percent the components are capped at 255.
    for (int i = 1; i <= 235; ++i) {
        const uint8_t *e = Entry(sys_.data(), i);
        remap_[n][i] = static_cast<uint8_t>(
            PalMatch(std::min(255, e[1] * p / 100), std::min(255, e[2] * p / 100), std::min(255, e[3] * p / 100)));
    }
}

void Palettes::RemapToGrey(int n, int q) {
    for (int i = 1; i <= 235; ++i) {
        const uint8_t *e = Entry(sys_.data(), i);
        // The weights add up to 256, so the shift yields a grey of 0 to 255. (100, 200, 50) has
        // grey 153, and q 50 moves it about halfway there, to (126, 177, 101).
        const int grey = (77 * e[1] + 151 * e[2] + 28 * e[3]) >> 8;
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = e[k + 1] - q * (e[k + 1] - grey) / 100;
        remap_[n][i] = static_cast<uint8_t>(PalMatch(c[0], c[1], c[2]));
    }
}

void Palettes::RemapToPercentGrey(int n, int q, int p) {
    for (int i = 1; i <= 235; ++i) {
        const uint8_t *e = Entry(sys_.data(), i);
        // The grey itself is scaled by p before the colour moves towards it: 153 at 50 percent is
        // 76, and q 100 turns all three components into 76.
        const int grey = (77 * e[1] + 151 * e[2] + 28 * e[3]) / 256 * p / 100;
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = std::min(255, e[k + 1] - q * (e[k + 1] - grey) / 100);
        remap_[n][i] = static_cast<uint8_t>(PalMatch(c[0], c[1], c[2]));
    }
}

// Mode 2 is missing because it shifts indices and does not depend on the colours.
void Palettes::RebuildRemaps() {
    for (int n = 0; n < 2; ++n) {
        if (remapOn_[n] == 3) RemapToGrey(n, remapGrey_[n]);
        if (remapOn_[n] == 4) RemapToPercentGrey(n, remapGrey_[n], remapBright_[n]);
        if (remapOn_[n] == 1) RemapByPercent(n, remapPercent_[n]);
    }
}

void Palettes::KRemapColors(std::span<const int16_t> a) {
    if (a.size() < 2 || (a[1] != 253 && a[1] != 254)) return;
    const int n = a[1] - 253;
    // The table is reset and the mode switched off first, so an unknown mode or too few arguments
    // leave the remap off.
    for (int i = 0; i < 256; ++i) remap_[n][i] = static_cast<uint8_t>(i);
    auto depth = [&](size_t at) { remapDepth_[n] = a.size() > at ? a[at] << 4 : 0; };
    remapOn_[n] = 0;
    switch (a[0]) {
        case 1:
            if (a.size() < 3) return;
            remapOn_[n] = 1;
            // The arguments are kept because RebuildRemaps needs them when the system palette
            // changes.
            remapPercent_[n] = a[2];
            RemapByPercent(n, a[2]);
            depth(3);
            break;
        case 2: {
            if (a.size() < 5) return;
            remapOn_[n] = 2;
            const int first = std::max<int>(a[2], 1), last = std::min<int>(a[3], 235);
            // Here `last` is inclusive, and the shifted index wraps as a byte: with offset 16,
            // index 20 maps to 36.
            for (int i = first; i <= last; ++i) remap_[n][i] = static_cast<uint8_t>(a[4] + i);
            depth(5);
            break;
        }
        case 3:
            if (a.size() < 3) return;
            remapOn_[n] = 3;
            remapGrey_[n] = a[2];
            RemapToGrey(n, a[2]);
            depth(3);
            break;
        case 4:
            if (a.size() < 4) return;
            remapOn_[n] = 4;
            remapGrey_[n] = a[2];
            remapBright_[n] = a[3];
            RemapToPercentGrey(n, a[2], a[3]);
            depth(4);
            break;
        default: break;
    }
}

}  // namespace qel::interp
