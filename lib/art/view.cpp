/*
 * Keeps a view as an array of loops under one multi-palette, edits that array and moves it to and
 * from the view file. Write goes over the cels twice: it first works out the offsets of headers
 * and blocks, then emits the bytes in that same order, so the two halves must change together.
 * Read takes the headers first, because they tell how much each cel takes from a block, and at the
 * end checks that cels with pixels received them. Loops in use fill slots 0 to loopCount - 1; one
 * whose altLoopNum is not kOwnCels shows the cels of another loop.
 */
#include "art/view.h"

#include <vector>

#include "art/body.h"

namespace qel::art {

ViewB::ViewB(const ViewB &other) : View() { *this = other; }

ViewB::ViewB(View &other) : View() {
    CopyLoops(other);
    stripPalFlag = 1;
}

// The self-check must come first, since Free would empty the source. Loops that own their cels are
// tied to this view's palette handle; alternate loops keep what the LoopB copy gave them.
ViewB &ViewB::operator=(const ViewB &other) {
    if (this == &other) return *this;
    Free();
    mpaletteShr = other.mpaletteShr;
    colortag = other.colortag;
    vFlag = other.vFlag;
    stripPalFlag = other.stripPalFlag;
    resMark = other.resMark;
    for (int i = 0; i < other.loopCount; ++i) {
        auto l = std::make_unique<LoopB>(*other.loops[static_cast<size_t>(i)]);
        if (l->altLoopNum == kOwnCels) {
            l->mpaletteShr = mpaletteShr;
            l->SharePalette();
        }
        loops[static_cast<size_t>(i)] = std::move(l);
    }
    loopCount = other.loopCount;
    return *this;
}

ViewB &ViewB::operator=(View &other) {
    if (this == &other) return *this;
    // A ViewB behind a View reference takes the full copy, which carries vFlag and resMark over.
    // The View interface offers neither, so CopyLoops zeroes vFlag and leaves resMark as it was.
    if (auto *b = dynamic_cast<ViewB *>(&other)) return *this = *b;
    Free();
    CopyLoops(other);
    return *this;
}

// Expects the loops to be freed already. Loops beyond the first MAXLOOPS1 are left out, and a
// source without a multi-palette leaves the current one in place.
void ViewB::CopyLoops(View &other) {
    if (const MultPal *m = other.MPalette()) mpaletteShr = *m;
    colortag = other.GetColorTag();
    vFlag = 0;
    const int n = std::min(other.LoopCount(), MAXLOOPS1);
    for (int i = 0; i < n; ++i) {
        auto l = std::make_unique<LoopB>(other.RefLoop(i));
        l->mpaletteShr = mpaletteShr;
        l->SharePalette();
        loops[static_cast<size_t>(i)] = std::move(l);
    }
    loopCount = static_cast<uint8_t>(n);
}

// The colour tag, vFlag and resMark survive this call.
void ViewB::Free() {
    for (auto &l : loops) l.reset();
    loopCount = 0;
    // A new empty multi-palette: views that share the old one keep theirs.
    mpaletteShr.Free();
}

void ViewB::Compress(int method) {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->Compress(method);
}
void ViewB::Expand() {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->Expand();
}
void ViewB::FreeExpand() {
    for (int i = 0; i < loopCount; ++i) loops[static_cast<size_t>(i)]->FreeExpand();
}

void ViewB::AddLoop(const LoopB &loop) {
    if (loopCount >= MAXLOOPS1) Fatal("ViewB::AddLoop - Cannot add loop");
    auto l = std::make_unique<LoopB>(loop);
    l->mpaletteShr = mpaletteShr;
    l->SharePalette();
    loops[loopCount++] = std::move(l);
}

void ViewB::InsertLoop(int index) {
    // A full view ignores the insert, where AddLoop calls Fatal. An index outside the range is
    // pulled to the nearest end.
    if (loopCount >= MAXLOOPS1) return;
    if (index < 0) index = 0;
    if (index > loopCount) index = loopCount;
    // Runs from the top down so that no loop is overwritten before it has moved: inserting at 1
    // among 3 loops moves 2 to 3, then 1 to 2.
    for (int i = loopCount; i > index; --i)
        loops[static_cast<size_t>(i)] = std::move(loops[static_cast<size_t>(i - 1)]);
    loops[static_cast<size_t>(index)] = std::make_unique<LoopB>();
    ++loopCount;
}

// Closes the gap but leaves the altLoopNum values as they are. DeleteLoop2 builds on this and does
// the renumbering itself.
void ViewB::DeleteLoop(int index) {
    if (index < 0 || index >= loopCount) Fatal("Delete loop index too large!");
    for (int i = index; i < MAXLOOPS1 - 1; ++i)
        loops[static_cast<size_t>(i)] = std::move(loops[static_cast<size_t>(i + 1)]);
    // For index 15 the shift above does nothing and this reset is what deletes the loop. For lower
    // indexes the slot is already empty.
    loops[MAXLOOPS1 - 1].reset();
    --loopCount;
}

// Example: loop 1 shows 0, loop 2 shows 1, loop 4 shows 3, and loop 0 is deleted. Loops 0, 1 and 2
// are marked, the table becomes -1, -1, -1, 0, 1, and old loop 4 ends as loop 1 showing loop 0.
void ViewB::DeleteLoop2(int index) {
    if (index < 0 || index >= loopCount) Fatal("Delete loop index too large!");
    std::array<bool, MAXLOOPS1> gone{};
    gone[static_cast<size_t>(index)] = true;
    // Loops that show a deleted loop go too, through any chain of them.
    for (bool changed = true; changed;) {
        // One pass is not enough, because a loop can show a higher-numbered one that is marked
        // only later in the same pass.
        changed = false;
        for (int i = 0; i < loopCount; ++i) {
            const uint8_t alt = loops[static_cast<size_t>(i)]->altLoopNum;
            if (!gone[static_cast<size_t>(i)] && alt < loopCount && gone[alt]) {
                gone[static_cast<size_t>(i)] = true;
                changed = true;
            }
        }
    }
    std::array<int, MAXLOOPS1> table{};
    int next = 0;
    for (int i = 0; i < loopCount; ++i) table[static_cast<size_t>(i)] = gone[static_cast<size_t>(i)] ? -1 : next++;
    // Deletes from the top down, so the indexes still to be visited do not shift.
    for (int i = loopCount - 1; i >= 0; --i)
        if (gone[static_cast<size_t>(i)]) DeleteLoop(i);
    for (int i = 0; i < loopCount; ++i) {
        LoopB &l = *loops[static_cast<size_t>(i)];
        if (l.altLoopNum != kOwnCels && l.altLoopNum < MAXLOOPS1 && table[l.altLoopNum] >= 0)
            l.altLoopNum = static_cast<uint8_t>(table[l.altLoopNum]);
    }
}

void ViewB::Set(int loop, int cel) {
    if (loop < 0) return;
    if (loop >= MAXLOOPS1) Fatal("ViewB::AddLoop - Cannot add loop");
    // Fills the gap with empty loops: loop 3 asked of a view with one loop appends loops 1, 2 and
    // 3. A negative loop number is ignored.
    while (loopCount < loop + 1) {
        auto l = std::make_unique<LoopB>(mpaletteShr);
        loops[loopCount++] = std::move(l);
    }
    loops[static_cast<size_t>(loop)]->Set(cel);
}

void ViewB::Strip() {
    for (int i = 0; i < loopCount; ++i) {
        LoopB &l = *loops[static_cast<size_t>(i)];
        // Only trailing cels without width or height go, so the numbers of the cels that stay do
        // not change. One cel is kept here even if it is empty; the loop pass below judges it.
        while (l.celCount > 1) {
            unsigned w = 0, h = 0;
            l[l.celCount - 1].GetDim(w, h);
            if (w && h) break;
            l.DeleteCel(l.celCount - 1);
        }
    }
    // Deleting the last loop also deletes the loops that show it, so the
    // next loop to look at is always the last one left.
    while (loopCount > 0) {
        const int i = loopCount - 1;
        LoopB &l = *loops[static_cast<size_t>(i)];
        bool empty = false;
        if (l.celCount == 1) {
            unsigned w = 0, h = 0;
            l[0].GetDim(w, h);
            empty = !w || !h;
        } else if (l.celCount == 0) {
            // A loop without cels still counts as content when it shows another loop.
            empty = l.altLoopNum == kOwnCels;
        }
        if (!empty) break;
        DeleteLoop2(i);
    }
}

void ViewB::Write(File &f, int writeAllCels, ArtGeneration gen) {
    const bool older = gen == ArtGeneration::Older;
    auto owns = [&](int i) { return loops[static_cast<size_t>(i)]->altLoopNum == kOwnCels; };
    auto forEach = [&](auto fn) {
        for (int i = 0; i < loopCount; ++i)
            for (int j = 0; j < loops[static_cast<size_t>(i)]->celCount; ++j)
                fn(i, (*loops[static_cast<size_t>(i)])[j]);
    };
    int n = 0;
    bool split = true;
    forEach([&](int i, CelB &c) {
        ++n;
        // The mask drops the table bit, so 138 counts as 10. A single cel of another type turns
        // the whole view to the unsplit layout; a view with no cels is written as split.
        if ((c.compressType & 0x7F) != kSplit256) split = false;
        // Tables are made before the layout, because hasTables decides further down between real
        // tables and zeros.
        if ((c.compressType == kSplit256Table && owns(i)) || (older && c.TableEntries())) c.EnsureTables();
    });
    // Bytes of line tables behind a cel header (older generation).
    auto tablesBehind = [&](const CelB &c) -> uint32_t {
        return older ? 8u * static_cast<uint32_t>(c.TableEntries()) : 0;
    };
    std::vector<uint32_t> loopOffset(loopCount);
    // 18 bytes of view header and 16 for each loop header. With two loops of 3 cels and 1 cel in
    // the current form, t starts at 50, the loops' cel headers begin at 50 and 158, and t ends at
    // 194.
    uint32_t t = 18 + 16u * loopCount;
    for (int i = 0; i < loopCount; ++i) {
        loopOffset[static_cast<size_t>(i)] = t;
        for (int j = 0; j < loops[static_cast<size_t>(i)]->celCount; ++j)
            t += 36u + tablesBehind((*loops[static_cast<size_t>(i)])[j]);
    }
    std::vector<uint32_t> remapOffset(static_cast<size_t>(n), 0);
    uint32_t remapLength = 0;
    if (older) {
        size_t r = 0;
        forEach([&](int, CelB &c) {
            if (c.compRemapCount) {
                // The 6 skips the block's own id and length, so the offset points at the cel's
                // table itself.
                remapOffset[r] = t + 6 + remapLength;
                remapLength += c.compRemapCount;
            }
            ++r;
        });
        if (remapLength) t += 6 + remapLength;
    }
    uint32_t palOffset = 0;
    if (mpaletteShr->Count()) {
        // Continuing from 194, the palette data would start at 200, behind its 6-byte block
        // header.
        palOffset = t + 6;
        t += mpaletteShr->SizeOfWrite() + 6;
    }
    struct Offsets {
        uint32_t control = 0, colour = 0, table = 0;
    };
    std::vector<Offsets> off(static_cast<size_t>(n));
    // The 0x400 block header is written even when no cel has data, so its 6 bytes are always
    // counted.
    t += 6;
    const uint32_t dataStart = t;
    size_t k = 0;
    // Two cels with control streams of 10 and 20 bytes and colour streams of 100 and 200, starting
    // at 206, get control offsets 206 and 216 and colour offsets 236 and 336, for a data length of
    // 330.
    if (split) {
        forEach([&](int i, CelB &c) {
            if (owns(i)) {
                off[k].control = t;
                t += c.controlSize;
            }
            // Advances for cels that are not written too, so that off stays parallel to the order
            // in which forEach visits cels.
            ++k;
        });
        k = 0;
        forEach([&](int i, CelB &c) {
            if (owns(i)) {
                off[k].colour = t;
                t += c.SizeDataWrite() - c.controlSize;
            }
            ++k;
        });
    } else {
        forEach([&](int i, CelB &c) {
            // writeAllCels has an effect only in this layout; a split view leaves out the data of
            // alternate loops whatever its value.
            if (owns(i) || writeAllCels) {
                off[k].control = t;
                t += c.SizeDataWrite();
            }
            ++k;
        });
    }
    const uint32_t dataLength = t - dataStart;
    t += 6;
    bool tables = false;
    k = 0;
    forEach([&](int i, CelB &c) {
        if (!older && c.compressType == kSplit256Table && owns(i)) {
            // A nonzero offset doubles as the mark that the cel has a place in the 0x500 block;
            // the writing pass below tests it.
            off[k].table = t;
            // Two u32 entries for each row, so a cel 50 rows high takes 400 bytes.
            t += 8u * c.yDim;
            tables = true;
        }
        ++k;
    });

    f.WriteU16(kViewBHdSize);
    f.WriteCh(loopCount);
    f.WriteCh(vFlag);
    f.WriteCh(split ? 1 : 0);
    f.WriteCh(older ? 0 : resMark);
    f.WriteU16(static_cast<uint16_t>(n));
    f.WriteU32(palOffset);
    f.WriteCh(kLoopBHdSize);
    f.WriteCh(kCelBHdSize);
    f.WriteU32(0);
    for (int i = 0; i < loopCount; ++i)
        loops[static_cast<size_t>(i)]->WriteHeader(f, loopOffset[static_cast<size_t>(i)]);
    k = 0;
    forEach([&](int, CelB &c) {
        const Offsets &o = off[k];
        c.WriteHeader(f, 0, o.control, o.colour, older ? remapOffset[k] : o.table);
        // The layout has already counted these bytes, so a cel without tables must still fill them
        // with zeros, or each later offset would be wrong.
        if (const uint32_t bytes = tablesBehind(c)) {
            if (c.hasTables)
                c.WriteTables(f);
            else
                for (uint32_t b = 0; b < bytes; ++b) f.WriteCh(0);
        }
        ++k;
    });
    if (older && remapLength) {
        f.WriteU16(0x200);
        f.WriteU32(remapLength);
        forEach([&](int, CelB &c) { c.WriteRemap(f); });
    }
    if (palOffset) {
        f.WriteU16(0x300);
        f.WriteU32(mpaletteShr->SizeOfWrite());
        mpaletteShr->Write(f);
    }
    f.WriteU16(0x400);
    f.WriteU32(dataLength);
    if (split) {
        forEach([&](int i, CelB &c) {
            if (owns(i)) c.WriteControl(f);
        });
        forEach([&](int i, CelB &c) {
            if (owns(i)) c.WriteColor(f);
        });
    } else {
        forEach([&](int i, CelB &c) {
            if (owns(i) || writeAllCels) c.WriteData(f);
        });
    }
    if (tables) {
        f.WriteU16(0x500);
        f.WriteU32(0);
        k = 0;
        // Every owned type-138 cel has its pair here, as the reader takes
        // them; one without tables (no columns) gets zeros.
        forEach([&](int, CelB &c) {
            if (!off[k++].table) return;
            if (c.hasTables)
                c.WriteTables(f);
            else
                for (size_t e = 0; e < 2u * c.yDim; ++e) f.WriteU32(0);
        });
    }
}

// Goes through the stream in order and uses none of the stored offsets. On a read error the loops
// read so far stay in place, and Load frees them.
void ViewB::Read(File &f, ArtGeneration gen) {
    const bool older = gen == ArtGeneration::Older;
    Free();
    f.Skip(2);
    const int nLoops = f.ReadCh();
    vFlag = f.ReadCh();
    const bool split = f.ReadCh() != 0;
    resMark = f.ReadCh();
    // The cel count, the palette offset, the two header sizes and the zero u32: 2 + 4 + 2 + 4
    // bytes.
    f.Skip(12);
    if (nLoops > MAXLOOPS1) {
        f.error.Set(kTooManyLoops);
        return;
    }
    for (int i = 0; i < nLoops; ++i) {
        loops[static_cast<size_t>(i)] = std::make_unique<LoopB>(mpaletteShr);
        loops[static_cast<size_t>(i)]->ReadHeader(f);
        loopCount = static_cast<uint8_t>(i + 1);
    }
    auto forEach = [&](bool ownersOnly, auto fn) {
        for (int i = 0; i < loopCount; ++i) {
            LoopB &l = *loops[static_cast<size_t>(i)];
            if (ownersOnly && l.altLoopNum != kOwnCels) continue;
            for (int j = 0; j < l.celCount; ++j) fn(l[j]);
        }
    };
    // Alternate loops are included, because Write gives each of their cels a header as well.
    forEach(false, [&](CelB &c) {
        c.ReadHeader(f);
        if (older && c.TableEntries() && !f.error.Test()) c.ReadTables(f);
    });
    while (!f.error.Test() && !f.Eof()) {
        const uint16_t id = f.ReadU16();
        // The block length is not used, as 0x500 stores 0 there. The cel headers tell how much to
        // take, so the reading of a block must match its writing byte for byte.
        f.Skip(4);
        if (f.error.Test()) break;
        switch (id) {
            case 0x200: forEach(false, [&](CelB &c) { c.ReadRemap(f); }); break;
            case 0x300: mpaletteShr->Read(f); break;
            case 0x400:
                if (split) {
                    forEach(true, [&](CelB &c) { c.ReadControl(f); });
                    forEach(true, [&](CelB &c) { c.ReadColor(f); });
                } else {
                    forEach(true, [&](CelB &c) { c.ReadData(f, -1, -1); });
                }
                break;
            case 0x500:
                forEach(false, [&](CelB &c) {
                    if (c.compressType == kSplit256Table) c.ReadTables(f);
                });
                break;
            default:
                f.error.Set(kUnknownBlock);
                Free();
                return;
        }
    }
    if (f.error.Test()) return;
    bool missing = false;
    for (int i = 0; i < loopCount; ++i) {
        LoopB &l = *loops[static_cast<size_t>(i)];
        // The cels of an alternate loop brought headers but no data through this reader, so they
        // are dropped and only altLoopNum remains.
        if (l.altLoopNum != kOwnCels) {
            while (l.celCount) l.DeleteCel(0);
        } else {
            for (int j = 0; j < l.celCount; ++j) {
                CelB &c = l[j];
                // A cel whose data never came is not a cel.
                if (c.compressType != kRaw && !c.HasCompressed())
                    c.compressType = kRaw, c.compressSize = c.controlSize = 0;
                // Every cel with pixels must have brought them.
                if (c.xDim && c.yDim && !c.HasCompressed() && !c.Buffer()) missing = true;
                // A remap table the header declares but no block brought is none.
                if (c.compRemapLut.size() != c.compRemapCount)
                    c.compRemapCount = static_cast<uint16_t>(c.compRemapLut.size());
                c.EnsureSplitTables();
            }
        }
    }
    // Acted on only after the walk, since Free destroys the loops being walked.
    if (missing) {
        f.error.Set(kViewPartMissing);
        Free();
    }
}

const char *ViewB::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "Could not find file";
    }
    if (f.ReadCh() != kViewType) {
        f.Close();
        f.error.Clear();
        return "Not a view file";
    }
    if (f.ReadCh() != kPlainBody) {
        f.Close();
        f.error.Clear();
        return "Not a new view file";
    }
    f.ReadCh();
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    // Up to this point a refused file leaves the view as it was. From here the tag is overwritten
    // and Read frees the old loops.
    colortag.Read(f);
    Read(f);
    f.Close();
    const char *t = detail::TakeError(f);
    if (t) Free();
    return t;
}

const char *ViewB::Save(const char *name) {
    // Strips the view in memory, not a copy of it.
    Strip();
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "Could not create file";
    }
    return SaveOpenedFile(f);
}

const char *ViewB::SaveOpenedFile(File &f) {
    f.WriteCh(kViewType);
    f.WriteCh(kPlainBody);
    f.WriteCh(0);
    f.WriteCh(0);
    colortag.Write(f);
    // This too edits the view being saved: alternate loops lose their cels for good, so no headers
    // are written for them. It has to come before Write, which counts cels as it finds them.
    for (int i = 0; i < loopCount; ++i) {
        LoopB &l = *loops[static_cast<size_t>(i)];
        if (l.altLoopNum != kOwnCels)
            while (l.celCount) l.DeleteCel(0);
    }
    Write(f, 0);
    f.Close();
    return detail::TakeError(f);
}

}  // namespace qel::art
