/*
 * Keeps 16-colour loops and views, converts them from other kinds, and stores views in a file
 * whose 16-bit offsets count from the start of the body. Save turns a loop that shows its direct
 * predecessor into a bit in one of two masks and writes the others as records of cels; Load does
 * the reverse. Records carry no length, so the end of one is found from the start of the next. The
 * palette handle is passed from the view to its loops and from each loop that owns its cels to
 * those cels.
 */
#include "art/viewa16.h"

#include <vector>

#include "art/body.h"

namespace qel::art {

// ---------------------------------------------------------------- LoopA16

LoopA16::LoopA16(const LoopA16 &other) : Loop() { *this = other; }

LoopA16::LoopA16(Loop &other) { CopyFrom(other); }

LoopA16 &LoopA16::operator=(const LoopA16 &other) {
    if (this == &other) return *this;
    Free();
    mpaletteShr = other.mpaletteShr;
    celCount = other.celCount;
    altLoopNum = other.altLoopNum;
    altFlags = other.altFlags;
    for (int i = 0; i < celCount; ++i) {
        auto c = std::make_unique<CelA16>(*other.cels[static_cast<size_t>(i)]);
        c->SharePalette(mpaletteShr);
        cels[static_cast<size_t>(i)] = std::move(c);
    }
    return *this;
}

LoopA16 &LoopA16::operator=(Loop &other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

// Frees this loop before reading the other, so callers must rule out self-assignment first. Cels
// beyond MAXCELS1 are left out.
void LoopA16::CopyFrom(Loop &other) {
    Free();
    if (const MultPal *m = other.MPalette()) mpaletteShr = *m;
    altLoopNum = other.AltLoopNum();
    altFlags = other.AltFlags();
    const int n = other.CelCount() < MAXCELS1 ? other.CelCount() : MAXCELS1;
    for (int i = 0; i < n; ++i) {
        auto c = std::make_unique<CelA16>(other.RefCel(i));
        c->SharePalette(mpaletteShr);
        cels[static_cast<size_t>(i)] = std::move(c);
    }
    celCount = n;
}

// Also turns an alternate loop back into one that owns its cels; the palette handle stays.
void LoopA16::Free() {
    for (auto &c : cels) c.reset();
    celCount = 0;
    altLoopNum = kOwnCels;
    altFlags = 0;
}

void LoopA16::AddCel(const CelA16 &cel) {
    if (celCount >= MAXCELS1) Fatal("LoopA16::AddCel - Cannot add cel");
    auto c = std::make_unique<CelA16>(cel);
    c->SharePalette(mpaletteShr);
    cels[static_cast<size_t>(celCount++)] = std::move(c);
}

void LoopA16::SharePalette() {
    if (altLoopNum != kOwnCels) return;
    for (int i = 0; i < celCount; ++i) cels[static_cast<size_t>(i)]->SharePalette(mpaletteShr);
}

// Must equal what Write emits, because Save derives the loop offsets from it. The 4 is the count
// and a zero word; the 10 is a cel's offset word and header. Cels of 30 and 40 data bytes give 4 +
// 40 + 50 = 94.
uint32_t LoopA16::SizeOfWrite() {
    uint32_t n = 4;
    for (int i = 0; i < celCount; ++i) n += 10 + cels[static_cast<size_t>(i)]->GetSmallSize();
    return n;
}

void LoopA16::Write(File &f, long bodyStart) {
    f.WriteU16(static_cast<uint16_t>(celCount));
    f.WriteU16(0);
    // The first cel follows the offset table: for a record at body offset 20 with 2 cels, the
    // position is now 24 and the first cel lands at 28.
    uint32_t at = static_cast<uint32_t>(f.Tell() - bodyStart) + 2u * static_cast<uint32_t>(celCount);
    for (int i = 0; i < celCount; ++i) {
        f.WriteU16(static_cast<uint16_t>(at));
        at += kCelAHdSize + cels[static_cast<size_t>(i)]->GetSmallSize();
    }
    for (int i = 0; i < celCount; ++i) cels[static_cast<size_t>(i)]->Write(f);
}

// end is the body offset where this record stops. On an error the cels already read stay;
// ViewA16::Load then frees the whole view.
void LoopA16::Read(File &f, uint32_t end, long bodyStart) {
    for (auto &c : cels) c.reset();
    const uint16_t count = f.ReadU16();
    f.Skip(2);
    if (count > MAXCELS1) {
        f.error.Set(kTooManyCels);
        celCount = 0;
        return;
    }
    std::vector<uint32_t> offsets(count);
    for (auto &o : offsets) o = f.ReadU16();
    celCount = 0;
    for (size_t i = 0; i < count && !f.error.Test(); ++i) {
        const uint32_t next = i + 1 < count ? offsets[i + 1] : end;
        const long here = f.Tell() - bodyStart;
        // Cels must lie back to back: each offset has to match the read position. The second test
        // keeps the data length below from going negative, and the third keeps a cel inside its
        // record.
        if (offsets[i] != static_cast<uint32_t>(here) || next < offsets[i] + kCelAHdSize || next > end) {
            f.error.Set(kLoopA16BadOffsets);
            break;
        }
        auto c = std::make_unique<CelA16>();
        c->ReadHeader(f);
        c->ReadData(f, static_cast<long>(next - offsets[i] - kCelAHdSize));
        c->SharePalette(mpaletteShr);
        cels[static_cast<size_t>(celCount++)] = std::move(c);
    }
}

// ---------------------------------------------------------------- ViewA16

ViewA16::ViewA16(const ViewA16 &other) : View() { *this = other; }

ViewA16 &ViewA16::operator=(const ViewA16 &other) {
    if (this == &other) return *this;
    Free();
    mpaletteShr = *other.mpaletteShr;
    for (int i = 0; i < other.loopCount; ++i) AddLoop(*other.loops[static_cast<size_t>(i)]);
    return *this;
}

ViewA16 &ViewA16::operator=(View &other) {
    if (this == &other) return *this;
    Free();
    if (const MultPal *m = other.MPalette()) mpaletteShr = *m;
    const int n = other.LoopCount() < MAXLOOPS1 ? other.LoopCount() : MAXLOOPS1;
    for (int i = 0; i < n; ++i) {
        LoopA16 l(other.RefLoop(i));
        l.mpaletteShr = mpaletteShr;
        AddLoop(l);
    }
    return *this;
}

// Built afresh on each call, since Save writes no colour tag and Load reads none.
ColorTag ViewA16::GetColorTag() const {
    ColorTag t;
    t.numColors = 16;
    return t;
}

// Leaves the multi-palette handle alone; Load gives that same handle to the loops it creates.
void ViewA16::Free() {
    for (auto &l : loops) l.reset();
    loopCount = 0;
}

void ViewA16::AddLoop(const LoopA16 &loop) {
    if (loopCount >= MAXLOOPS1) Fatal("ViewA16::AddLoop - Cannot add loop");
    auto l = std::make_unique<LoopA16>(loop);
    l->mpaletteShr = mpaletteShr;
    l->SharePalette();
    loops[static_cast<size_t>(loopCount++)] = std::move(l);
}

void ViewA16::Compress(int method) {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->Compress(method);
}
void ViewA16::Expand() {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->Expand();
}
void ViewA16::FreeExpand() {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->FreeExpand();
}

const char *ViewA16::Save(const char *name) {
    // What each loop becomes in the file: marked (no record) or a record of
    // its own cels, or of the cels it shows when the masks cannot say which.
    std::vector<LoopA16> records;
    std::vector<int> recordOf(static_cast<size_t>(loopCount), -1);
    uint16_t mask1 = 0, mask2 = 0;
    for (int k = 0; k < loopCount; ++k) {
        LoopA16 &l = *loops[static_cast<size_t>(k)];
        // A mask bit can only say that a loop shows the one just before it. Loop 3 mirroring loop
        // 2 sets bit 3 of mask1, value 8; a loop showing one further away needs a record with
        // copied cels.
        if (l.altLoopNum != kOwnCels && k > 0 && l.altLoopNum == k - 1) {
            (l.altFlags & MirrorFlag ? mask1 : mask2) |= static_cast<uint16_t>(1u << k);
            continue;
        }
        LoopA16 rec;
        if (l.altLoopNum == kOwnCels) {
            rec = l;
        } else {
            // Follow the chain to the loop that owns the cels.
            int src = k;
            bool mirror = false;
            // The step limit ends a ring of loops that show each other: src becomes -1 and the
            // record stays without cels. An alternate number beyond the last loop ends the same
            // way.
            for (int step = 0; step <= MAXLOOPS1 && src >= 0; ++step) {
                const LoopA16 &s = *loops[static_cast<size_t>(src)];
                if (s.altLoopNum == kOwnCels) break;
                // Two mirrors along the chain cancel out, hence the exclusive or.
                mirror ^= (s.altFlags & MirrorFlag) != 0;
                src = s.altLoopNum < loopCount && step < MAXLOOPS1 ? s.altLoopNum : -1;
            }
            if (src >= 0) {
                LoopA16 &owner = *loops[static_cast<size_t>(src)];
                for (int i = 0; i < owner.celCount; ++i) {
                    // Works on a copy, because the flip must not reach the owner's cel.
                    CelA16 c(owner[i]);
                    if (mirror) c.FlipHorz();
                    rec.AddCel(c);
                }
            }
        }
        // Checked before the file is created, so a refused view does not touch an existing file of
        // that name.
        for (int i = 0; i < rec.celCount; ++i)
            if (rec[i].HasWideColour()) return kCelA16BadColour;
        recordOf[static_cast<size_t>(k)] = static_cast<int>(records.size());
        records.push_back(std::move(rec));
    }

    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File Creation error!";
    }
    f.WriteCh(kViewType);
    f.WriteCh(0);
    f.WriteU16(static_cast<uint16_t>(loopCount));
    f.WriteU16(mask1);
    f.WriteU16(mask2);
    f.WriteU16(0);
    // Three loops with the middle one marked and records of 94 and 50 bytes: the start is 8 + 6 =
    // 14 and the offsets written are 14, 14 and 108. A marked loop repeats the previous record's
    // offset, and loop 0 always has a record to repeat.
    uint32_t total = 8 + 2u * static_cast<uint32_t>(loopCount), previous = total;
    for (int k = 0; k < loopCount; ++k) {
        const int r = recordOf[static_cast<size_t>(k)];
        if (r >= 0) {
            previous = total;
            total += records[static_cast<size_t>(r)].SizeOfWrite();
        }
        f.WriteU16(static_cast<uint16_t>(previous));
    }
    // The body begins at byte 2, after the type byte and the zero length byte.
    for (LoopA16 &rec : records) rec.Write(f, 2);
    f.Close();
    return detail::TakeError(f);
}

const char *ViewA16::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    // Comes after the open, so a file that cannot be opened leaves the view intact, while a wrong
    // type byte leaves it empty.
    Free();
    if (f.ReadCh() != kViewType) {
        f.Close();
        f.error.Clear();
        return "Not a 16 color view file";
    }
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    const long body = f.Tell();
    const uint16_t count = f.ReadU16();
    const uint16_t mask1 = f.ReadU16();
    const uint16_t mask2 = f.ReadU16();
    f.ReadU16();
    if (count > MAXLOOPS1) f.error.Set(kTooManyLoops);
    std::vector<uint32_t> offsets;
    for (int k = 0; k < count && !f.error.Test(); ++k) offsets.push_back(f.ReadU16());
    const long eof = f.GetEOFPos();
    const uint32_t fileEnd = eof > body ? static_cast<uint32_t>(eof - body) : 0;
    for (int k = 0; k < count && !f.error.Test(); ++k) {
        auto l = std::make_unique<LoopA16>(mpaletteShr);
        const bool marked = ((mask1 | mask2) >> k) & 1;
        // Loop 0 has no predecessor, so it is read as a record even if its bit is set. When both
        // masks hold a bit, the mirror wins.
        if (marked && k > 0) {
            l->altLoopNum = static_cast<uint8_t>(k - 1);
            l->altFlags = (mask1 >> k) & 1 ? MirrorFlag : ShareFlag;
        } else {
            // An owner's data end where the next owner's begin.
            uint32_t end = fileEnd;
            // Marked loops are passed over because their offsets repeat an earlier record. With
            // offsets 14, 14 and 108, loop 0 ends at 108 and loop 2 at the end of the file. The
            // offsets serve only as ends; the file is read straight on without seeking.
            for (int j = k + 1; j < count; ++j)
                if (!(((mask1 | mask2) >> j) & 1)) {
                    end = offsets[static_cast<size_t>(j)];
                    break;
                }
            l->Read(f, end, body);
        }
        loops[static_cast<size_t>(loopCount++)] = std::move(l);
    }
    f.Close();
    if (f.error.Test()) {
        const char *e = detail::TakeError(f);
        Free();
        return e;
    }
    return nullptr;
}

}  // namespace qel::art
