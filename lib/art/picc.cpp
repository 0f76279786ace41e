/*
 * Holds a picture as a list of positioned cels that share one multi-palette, builds that list from
 * a drawn picture, and moves it to and from its file form. Build cuts a visual plane into at most
 * sixteen cels, using a priority plane of the same size. Save compresses the cels, then Write
 * works out every offset before it puts out a byte; Load checks the lead bytes and hands the body
 * to Read, which fills the cels from the blocks in the order Write laid them down. Free empties
 * the slot array, so AllocArray has to run before cels are stored again.
 */
#include "art/picc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "art/body.h"
#include "art/lzw.h"
#include "art/view.h"

namespace qel::art {

PicC::PicC(const ColorTag *tag) : Pic(tag) { AllocArray(kPicCCapacity); }

PicC::PicC(const PicC &other) : Pic(other) { *this = other; }

PicC &PicC::operator=(const PicC &other) {
    if (this == &other) return *this;
    // Free comes first because AllocArray below refuses to run while slots are held. AddCel then
    // copies the cels one by one and ties the copies to this picture's palette, not to the one in
    // other.
    Free();
    Pic::operator=(other);
    mspalette = *other.mspalette;  // a copy of its own
    AllocArray(other.Capacity());
    for (int i = 0; i < other.celCount; ++i) AddCel(*other.cels[static_cast<size_t>(i)]);
    return *this;
}

void PicC::Free() {
    Pic::Free();
    cels.clear();
    celCount = 0;
    // A new empty multi-palette: cels copied out of the picture keep theirs.
    mspalette = MultPalBShare();
}

// Makes n null slots, with a negative n taken as 0. The slots count as held even when no cel has
// been stored in them, so a second call needs Free before it.
void PicC::AllocArray(int n) {
    if (!cels.empty()) Fatal(kPicCArrayHeld);
    cels.resize(static_cast<size_t>(std::max(n, 0)));
    celCount = 0;
}

PicCel *PicC::GetCel(int i) const { return i >= 0 && i < celCount ? cels[static_cast<size_t>(i)].get() : nullptr; }

// Stores a copy, so the caller keeps its own cel; the returned pointer belongs to this picture.
// The array does not grow: a full one gives null and the cel is not added.
PicCel *PicC::AddCel(const PicCel &cel) {
    if (celCount >= Capacity()) return nullptr;
    auto c = std::make_unique<PicCel>(cel);
    c->Share(mspalette);
    cels[static_cast<size_t>(celCount)] = std::move(c);
    return cels[static_cast<size_t>(celCount++)].get();
}

const char *PicC::Build(Pic &picture, Cel &priority) {
    Cel *visual = picture.CelRef();
    if (!visual || !picture.CelCount()) return kPicCNoVisual;
    unsigned w = 0, h = 0, pw = 0, ph = 0;
    visual->GetDim(w, h);
    priority.GetDim(pw, ph);
    if (w != pw || h != ph) return kPicCPlanesDiffer;
    // Lines, tag and palette are copied out before Free runs, then put back into the emptied
    // picture.
    const std::vector<int> lines = picture.priLine;
    const ColorTag tag = picture.colortag;
    const MultPal *source = picture.MPalette();
    MultPalB palette;
    if (source) palette = *source;
    Free();
    colortag = tag;
    priLine = lines;
    *mspalette = palette;
    AllocArray(16);
    // A picture without area is no error: the result has its palette and lines but no cels.
    if (!w || !h) return nullptr;
    visual->ExpandToRead();
    priority.ExpandToRead();
    if (!visual->Buffer() || !priority.Buffer()) return nullptr;
    LineTable vis(*visual->Buffer(), false);
    LineTable pri(*priority.Buffer(), false);
    // One inclusive rectangle per priority value 0 to 15, grown pixel by pixel. One that is still
    // empty after the scan yields no cel.
    CelRect bounds[16];
    bool over = false;
    for (int y = 0; y < static_cast<int>(h); ++y)
        for (int x = 0; x < static_cast<int>(w); ++x) {
            const uint8_t p = pri[y][x];
            if (p > 15) {
                over = true;
                continue;
            }
            CelRect &r = bounds[p];
            if (r.Empty()) {
                r = {x, y, x, y};
                continue;
            }
            r.left = std::min(r.left, x), r.right = std::max(r.right, x);
            r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y);
        }
    if (over) std::fprintf(stderr, "Warning: priority values above 15 are left out of the cel-set picture\n");
    for (int p = 0; p < 16; ++p) {
        const CelRect &r = bounds[p];
        if (r.Empty()) continue;
        // Both edges are inside the rectangle, hence the + 1: pixels from x 10 to x 14 give a
        // width of 5.
        const int cw = r.right - r.left + 1, ch = r.bottom - r.top + 1;
        PicCel cel(static_cast<unsigned>(cw), static_cast<unsigned>(ch), 256);
        cel.SetSkip(255);
        {
            LineTable out(*cel.Buffer(), true);
            // Rectangles of different priorities may overlap, so a pixel is taken only where the
            // priority plane holds exactly p; the rest get the skip colour 255.
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    out[y][x] = pri[r.top + y][r.left + x] == p ? vis[r.top + y][r.left + x] : 255;
        }
        cel.SetHotXY(0, 0);
        cel.x = r.left;
        cel.y = r.top;
        // The cel carries the line of its band, not the band number: band 0 gives -1000 and band
        // 15 gives 1000.
        cel.priority = GetPriLine(p);
        AddCel(cel);
    }
    return nullptr;
}

void PicC::Write(File &f) {
    const int n = celCount;
    bool split = n > 0;
    bool remaps = false;
    for (int i = 0; i < n; ++i) {
        PicCel &c = *cels[static_cast<size_t>(i)];
        // The mask drops the high bit, so type 138 counts as type 10 here (138 & 0x7F = 10). A
        // single cel of another type turns the split layout off for the whole picture.
        if ((c.compressType & 0x7F) != kSplit256) split = false;
        // Has to come before the sizes are summed, since the table offsets below depend on
        // TableEntries.
        if (c.compressType == kSplit256Table) c.EnsureTables();
        if (c.SizeRemapWrite()) remaps = true;
    }
    const bool tables = n > 0 && cels[0]->compressType == kSplit256Table;
    struct Offsets {
        uint32_t data = 0, colour = 0, table = 0;
    };
    std::vector<Offsets> off(static_cast<size_t>(n));
    // From here e runs as the offset from the resource's first byte. It must advance by exactly
    // what the writing half puts out, in the same order, or the stored offsets point at the wrong
    // bytes.
    uint32_t e = kPicCHdSize + static_cast<uint32_t>(kPicCelHdSize) * static_cast<uint32_t>(n);
    const bool palette = mspalette->Count() > 0;
    // The 6 steps over the block's u16 id and u32 length, so the offset names the data itself.
    const uint32_t palOff = palette ? e + 6 : 0;
    if (palette) e += 6 + mspalette->SizeOfWrite();
    e += 6;
    const uint32_t dataStart = e;
    // All control streams come first, then all colour streams. With control sizes 100 and 50 and
    // colour sizes 30 and 20, the data offsets are dataStart and +100, the colour offsets +150 and
    // +180, and the block length is 200.
    if (split) {
        for (int i = 0; i < n; ++i) {
            off[static_cast<size_t>(i)].data = e;
            e += cels[static_cast<size_t>(i)]->controlSize;
        }
        for (int i = 0; i < n; ++i) {
            const PicCel &c = *cels[static_cast<size_t>(i)];
            off[static_cast<size_t>(i)].colour = e;
            e += c.SizeDataWrite() - c.controlSize;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const PicCel &c = *cels[static_cast<size_t>(i)];
            off[static_cast<size_t>(i)].data = e;
            // A split cel among others keeps its two streams back to back.
            if ((c.compressType & 0x7F) == kSplit256 && c.HasCompressed())
                off[static_cast<size_t>(i)].colour = e + c.controlSize;
            e += c.SizeDataWrite();
        }
    }
    const uint32_t dataLength = e - dataStart;
    if (tables) {
        e += 6;
        // Every type-138 cel has its pair of tables here, as the reader
        // takes them; one without tables (no columns) gets zeros.
        for (int i = 0; i < n; ++i) {
            const PicCel &c = *cels[static_cast<size_t>(i)];
            if (c.compressType != kSplit256Table) continue;
            off[static_cast<size_t>(i)].table = e;
            // Two tables of u32 per cel make 8 bytes an entry: 40 entries take 320 bytes, the same
            // as the 2 x 40 zeros written below for a cel without tables.
            e += 8u * static_cast<uint32_t>(c.TableEntries());
        }
    }

    f.WriteU16(kPicCHdSize);
    f.WriteCh(static_cast<uint8_t>(n));
    // Read picks the order of the streams in the 0x400 block by this byte.
    f.WriteCh(split ? 1 : 0);
    f.WriteU16(kPicCelHdSize);
    f.WriteU32(palOff);
    f.WriteU32(0);
    for (int i = 0; i < n; ++i) {
        const Offsets &o = off[static_cast<size_t>(i)];
        cels[static_cast<size_t>(i)]->WriteHeader(f, 0, o.data, o.colour, o.table);
    }
    if (palette) {
        f.WriteU16(0x300);
        f.WriteU32(mspalette->SizeOfWrite());
        mspalette->Write(f);
    }
    f.WriteU16(0x400);
    f.WriteU32(dataLength);
    if (split) {
        for (int i = 0; i < n; ++i) cels[static_cast<size_t>(i)]->WriteControl(f);
        for (int i = 0; i < n; ++i) cels[static_cast<size_t>(i)]->WriteColor(f);
    } else {
        for (int i = 0; i < n; ++i) cels[static_cast<size_t>(i)]->WriteData(f);
    }
    if (tables) {
        f.WriteU16(0x500);
        // The length is left at 0; Read skips the length field of every block.
        f.WriteU32(0);
        for (int i = 0; i < n; ++i) {
            const PicCel &c = *cels[static_cast<size_t>(i)];
            if (!off[static_cast<size_t>(i)].table) continue;
            if (c.hasTables)
                c.WriteTables(f);
            else
                for (size_t k = 0; k < 2 * c.TableEntries(); ++k) f.WriteU32(0);
        }
    }
    // Behind everything the offsets name, so they stay as above.
    if (remaps) {
        uint32_t length = 0;
        for (int i = 0; i < n; ++i) length += cels[static_cast<size_t>(i)]->SizeRemapWrite();
        f.WriteU16(0x200);
        f.WriteU32(length);
        for (int i = 0; i < n; ++i) cels[static_cast<size_t>(i)]->WriteRemap(f);
    }
}

void PicC::Read(File &f) {
    Free();
    f.Skip(2);
    const int n = f.ReadCh();
    const bool split = f.ReadCh() != 0;
    f.Skip(10);
    // Tested before the count is used, so a failed header read allocates nothing.
    if (f.error.Test()) return;
    AllocArray(n);
    for (int i = 0; i < n && !f.error.Test(); ++i) {
        auto c = std::make_unique<PicCel>();
        // The palette is shared while still empty; the 0x300 block later fills that same object,
        // so the cels see its colours.
        c->Share(mspalette);
        c->colortag = colortag;
        c->ReadHeader(f);
        cels[static_cast<size_t>(i)] = std::move(c);
        // The count follows the filled slots, so after a failed header the loops below do not
        // touch a null slot.
        celCount = i + 1;
    }
    // Once a read has failed, no more is read (nor room taken for it).
    auto each = [&](auto fn) {
        for (int i = 0; i < celCount && !f.error.Test(); ++i) fn(*cels[static_cast<size_t>(i)]);
    };
    while (!f.error.Test() && !f.Eof()) {
        const uint16_t id = f.ReadU16();
        // Block lengths are not used. The cel readers must consume precisely their block's data,
        // as the next id is read from wherever they stop.
        f.Skip(4);
        if (f.error.Test()) break;
        switch (id) {
            case 0x200: each([&](PicCel &c) { c.ReadRemap(f); }); break;
            case 0x300: mspalette->Read(f); break;
            case 0x400:
                if (split) {
                    each([&](PicCel &c) {
                        if (c.compressType != kRaw) c.ReadControl(f);
                    });
                    each([&](PicCel &c) {
                        if (c.compressType != kRaw) c.ReadColor(f);
                    });
                } else {
                    each([&](PicCel &c) { c.ReadData(f, -1, -1); });
                }
                break;
            case 0x500:
                each([&](PicCel &c) {
                    if (c.compressType == kSplit256Table) c.ReadTables(f);
                });
                break;
            // An unknown id ends the read with an error and an emptied picture.
            default:
                f.error.Set(kUnknownBlock);
                Free();
                return;
        }
    }
    // Cels read so far stay in place here; LoadOpenedFile frees them once it sees the error.
    if (f.error.Test()) return;
    // Every cel with pixels must have brought its data.
    bool missing = false;
    each([&](PicCel &c) {
        // A header may name a compressed type although no stream arrived. Such a cel goes back to
        // raw with zero sizes, and counts as missing below if it has area but no pixel buffer.
        if (c.compressType != kRaw && !c.HasCompressed()) c.compressType = kRaw, c.compressSize = c.controlSize = 0;
        if (c.xDim && c.yDim && !c.HasCompressed() && !c.Buffer()) missing = true;
        // A remap table the header declares but no block brought is none.
        if (c.compRemapLut.size() != c.compRemapCount) c.compRemapCount = static_cast<uint16_t>(c.compRemapLut.size());
        c.EnsureSplitTables();
    });
    if (missing) {
        f.error.Set(kPicPartMissing);
        Free();
    }
}

const char *PicC::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "Could not open file";
    }
    const char *t = LoadOpenedFile(f);
    f.Close();
    return t;
}

const char *PicC::LoadOpenedFile(File &f) {
    if (f.ReadCh() != kPicType) {
        f.Close();
        f.error.Clear();
        return "Not a pic file";
    }
    const uint8_t form = f.ReadCh();
    // Bit 0 clear is the picture file of a background cel and vectors.
    if (!(form & 0x80) || !(form & 0x01)) {
        f.Close();
        f.error.Clear();
        return "Not a new pic file";
    }
    f.ReadCh();
    // A count byte followed by that many bytes to pass over; Save writes 0, so its body starts
    // right here.
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    detail::Body body(f);
    if (form & 0x40) body.lz = std::make_unique<LzInputFile>(f);
    if (!f.error.Test()) Read(body.src());
    const char *t = body.TakeError();
    if (t) Free();
    return t;
}

const char *PicC::Save(const char *name, int compress) {
    for (int i = 0; i < celCount; ++i) {
        PicCel &c = *cels[static_cast<size_t>(i)];
        // Saving changes the cels in memory, except those of type 138, which are written as they
        // are.
        if (c.compressType != kSplit256Table) c.Compress(7);
    }
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "Could not create file";
    }
    f.WriteCh(kPicType);
    f.WriteCh(compress ? kPicCLzwBody : kPicCPlainBody);
    f.WriteCh(0);
    f.WriteCh(0);
    const char *lzError = nullptr;
    if (compress) {
        LzOutputFile lz(f);
        Write(lz);
        // Flushed before the error is taken, so that a failure in the last output is caught too,
        // and while f is still open to receive it.
        lz.Flush();
        lzError = detail::TakeError(lz);
    } else {
        Write(f);
    }
    f.Close();
    const char *t = detail::TakeError(f);
    // An error of the file itself takes precedence over one of the LZW layer.
    return t ? t : lzError;
}

}  // namespace qel::art
