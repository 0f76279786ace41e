/*
 * Loads and saves the old 256-colour picture. Load reads everything after the extra header into
 * memory, and PicToComponents splits it in file order: palette, bands, bitmap with its prefix,
 * then vectors. Write puts the parts out in that order too, and Save adds the two opening bytes.
 * The palette object is shared with the background cel, so it is filled in place and not replaced.
 * When the split fails, Load frees what had been taken so far.
 */
#include "convert/pica256.h"

#include "art/body.h"
#include "art/bufferfile.h"

namespace qel::convert {

using art::File;

// The palette is emptied through the shared pointer and the pointer itself stays, since the next
// load fills the same object. The numbers in horizon are left as they were; hasHorizon tells
// whether they count.
void PicA256::Free() {
    Pic::Free();
    bkg.reset();
    mpaletteShr->Free();
    visualValue = priorityValue = controlValue = -1;
    hasHorizon = false;
}

// The picture keeps its own converted cel, then points it at the shared palette, so that the cel
// and MPalette speak of the same colours.
void PicA256::SetCel(art::Cel &cel) {
    bkg = std::make_unique<CelA256>(cel);
    bkg->SharePalette(mpaletteShr);
}

const char *PicA256::PicToComponents(const uint8_t *d, size_t n) {
    size_t p = 0;
    // Tests for a two-byte code without reading past the end: with one byte left it is simply
    // false.
    auto at = [&](size_t k, uint8_t a, uint8_t b) { return k + 1 < n && d[k] == a && d[k + 1] == b; };
    // The palette.
    if (at(p, art::SPECIAL, art::RGBPALETTE_256)) {
        p += 2;
        if (n - p < static_cast<size_t>(art::kPaletteARecord)) return art::kReadEof;
        art::MemoryFile m(d + p, art::kPaletteARecord);
        mpaletteShr->palette.Read(m);
        mpaletteShr->nPalettes = 1;
        p += art::kPaletteARecord;
    }
    // The bands.
    if (at(p, art::SPECIAL, art::PRIBANDS_256)) {
        p += 2;
        if (n - p < static_cast<size_t>(art::PRIBANDS)) return art::kReadEof;
        priLine.assign(d + p, d + p + art::PRIBANDS);
        p += art::PRIBANDS;
    }
    // The prefix and the bitmap; without a bitmap the prefix is vectors.
    const size_t vectorStart = p;
    int visual = -1, pri = -1, cont = -1;
    bool bitmap = false;
    while (p < n && !bitmap) {
        const uint8_t op = d[p];
        if ((op == art::SETCOLOR || op == art::SETPRI || op == art::SETCONT) && p + 1 < n) {
            (op == art::SETCOLOR ? visual : op == art::SETPRI ? pri : cont) = d[p + 1];
            p += 2;
        } else if (op == art::CLRCOLOR || op == art::CLRPRI || op == art::CLRCONT) {
            (op == art::CLRCOLOR ? visual : op == art::CLRPRI ? pri : cont) = -1;
            ++p;
        } else if (at(p, art::SPECIAL, art::BITMAPDATA_256)) {
            p += 2;
            // Five bytes are the 3-byte point and the 16-bit size. The size counts the cel header
            // too, so with a header of 8 a size of 108 leaves 100 bytes for ReadData.
            if (n - p < 5) return kPicBadBitmap;
            p += 3;  // the long point
            const uint32_t size = d[p] | (d[p + 1] << 8);
            p += 2;
            if (size < static_cast<uint32_t>(art::kCelAHdSize) || n - p < size) return kPicBadBitmap;
            art::MemoryFile m(d + p, size);
            auto cel = std::make_unique<CelA256>(mpaletteShr);
            cel->ReadHeader(m);
            cel->ReadData(m, static_cast<long>(size) - art::kCelAHdSize);
            if (!cel->DataValid()) return k256ACorrupt;
            bkg = std::move(cel);
            p += size;
            // The prefix values are stored only once the bitmap has been accepted; -1 means that
            // the code was cleared or never given.
            visualValue = visual;
            priorityValue = pri;
            controlValue = cont;
            bitmap = true;
        } else {
            break;
        }
    }
    if (!bitmap) p = vectorStart;
    // The vectors, code by code.
    std::vector<uint8_t> out;
    // Handles the coordinates after a drawing code: first bytes for the opening point, then groups
    // of step bytes until a byte of FUNCODES or more. Only the first byte of a group is tested, so
    // with step 3 the bytes 10 F5 20 are one whole point. With keep false the bytes are passed
    // over but not copied. An opening point cut short moves p to the end, which leads to
    // kPicNoEnd.
    auto run = [&](size_t first, size_t step, bool keep) {
        if (p < n && d[p] >= art::FUNCODES) return;  // no points
        if (n - p < first) {
            p = n;
            return;
        }
        if (keep) out.insert(out.end(), d + p, d + p + first);
        p += first;
        while (p < n && d[p] < art::FUNCODES) {
            // A last group cut off by the end of the data is taken as short as it is, so p never
            // passes n.
            const size_t k = n - p < step ? n - p : step;
            if (keep) out.insert(out.end(), d + p, d + p + k);
            p += k;
        }
    };
    while (p < n) {
        const uint8_t op = d[p++];
        switch (op) {
            case art::ENDCODE:
                out.push_back(op);
                vectorData = out;
                // vectorSize counts the end code just copied. The one added next lies beyond that
                // count, so Write does not put it in the file.
                vectorSize = static_cast<uint32_t>(out.size());
                vectorData.push_back(art::ENDCODE);
                return nullptr;
            case art::SETCOLOR:
            case art::SETPRI:
            case art::SETCONT:
                out.push_back(op);
                // The value is taken only if it is below FUNCODES; a larger byte is left to be
                // read as the next code.
                if (p < n && d[p] < art::FUNCODES) out.push_back(d[p++]);
                break;
            case art::CLRCOLOR:
            case art::CLRPRI:
            case art::CLRCONT: out.push_back(op); break;
            case art::SHORTPOINT: run(3, 1, false); break;
            case art::MEDIUMPOINT: run(3, 2, false); break;
            case art::LONGPOINT: run(3, 3, false); break;
            case art::MEDIUMLINE:
                out.push_back(op);
                run(3, 2, true);
                break;
            case art::LONGLINE:
            case art::FILLPT:
                out.push_back(op);
                run(3, 3, true);
                break;
            case art::SHORTLINE:
                out.push_back(op);
                run(3, 1, true);
                break;
            case art::BRUSHSIZE:
                out.push_back(op);
                if (p < n && d[p] < art::FUNCODES) ++p;
                break;
            case art::SPECIAL: {
                if (p >= n) break;
                const uint8_t sub = d[p++];
                if (sub == art::BITMAPDATA_256) return "BitMap Found in wrong spot";
                if (sub == art::RGBPALETTE_256) return "Palette Found in wrong spot";
                if (sub == art::PRIBANDS_256) return "Pribands Found in wrong spot";
                if (sub == art::CHANGEPAL_256) {
                    while (p + 1 < n && d[p] < art::FUNCODES) p += 2;
                } else if (sub == art::HORIZONBASE_256) {
                    if (n - p < 4) return art::kReadEof;
                    // Both values are signed and little-endian: the bytes F6 FF give -10.
                    horizon[0] = static_cast<int16_t>(d[p] | (d[p + 1] << 8));
                    horizon[1] = static_cast<int16_t>(d[p + 2] | (d[p + 3] << 8));
                    hasHorizon = true;
                    p += 4;
                }
                break;
            }
            default: break;  // a stray byte below F0 carries nothing
        }
    }
    return kPicNoEnd;
}

const char *PicA256::Load(const char *name) {
    Free();
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "Could not open file";
    }
    if (f.ReadCh() != art::kPicType || f.error.Test()) {
        f.Close();
        f.error.Clear();
        return kNotAPic;
    }
    const uint8_t extra = f.ReadCh();
    f.Skip(extra);
    // The rest of the file is measured from the place after the extra header, and a header length
    // that reaches beyond the end gives an empty buffer.
    const long here = f.Tell(), end = f.GetEOFPos();
    std::vector<uint8_t> bytes(end > here ? static_cast<size_t>(end - here) : 0);
    if (!bytes.empty()) f.Read(bytes.data(), bytes.size());
    f.Close();
    if (f.error.Test()) return art::detail::TakeError(f);
    const char *e = PicToComponents(bytes.data(), bytes.size());
    if (e) Free();
    if (!e) {
        // A priority or control value from the prefix becomes entry 0 of the picture's cel lists;
        // at -1 the entry is left alone.
        if (priorityValue >= 0) celPriority[0] = priorityValue;
        if (controlValue >= 0) celControl[0] = controlValue;
    }
    return e;
}

void PicA256::Write(File &f) {
    if (mpaletteShr->Count()) {
        f.WriteCh(art::SPECIAL);
        f.WriteCh(art::RGBPALETTE_256);
        mpaletteShr->palette.Write(f);
    }
    f.WriteCh(art::SPECIAL);
    f.WriteCh(art::PRIBANDS_256);
    // The band record has a fixed length, so a short priLine is filled up with zeros and a longer
    // one is cut.
    for (int i = 0; i < art::PRIBANDS; ++i)
        f.WriteCh(static_cast<uint8_t>(i < static_cast<int>(priLine.size()) ? priLine[static_cast<size_t>(i)] : 0));
    if (bkg) {
        // Priority and control go out as a set code with its value only from 0 to 15; anything
        // else becomes the one-byte clear code. The visual value below has no such upper limit.
        auto value = [&](int v, uint8_t set, uint8_t clear) {
            if (v < 0 || v > 15) {
                f.WriteCh(clear);
            } else {
                f.WriteCh(set);
                f.WriteCh(static_cast<uint8_t>(v));
            }
        };
        value(priorityValue, art::SETPRI, art::CLRPRI);
        value(controlValue, art::SETCONT, art::CLRCONT);
        if (visualValue < 0) {
            f.WriteCh(art::CLRCOLOR);
        } else {
            f.WriteCh(art::SETCOLOR);
            f.WriteCh(static_cast<uint8_t>(visualValue));
        }
        // The compression is done on a copy, which leaves the picture's own cel as it was.
        CelA256 coded(*bkg);
        coded.Compress(1);
        f.WriteCh(art::SPECIAL);
        f.WriteCh(art::BITMAPDATA_256);
        f.WriteCh(0);
        f.WriteCh(0);
        f.WriteCh(0);
        // The size field has 16 bits and includes the cel header. Write does not test the range;
        // Save does so before it calls Write.
        f.WriteU16(static_cast<uint16_t>(coded.compressCel.size() + art::kCelAHdSize));
        coded.Write(f);
    }
    if (vectorSize)
        f.Write(vectorData.data(), vectorSize);
    else
        f.WriteCh(art::ENDCODE);
}

const char *PicA256::Save(const char *name, int) {
    // This stands before Create, so a picture that is refused leaves a file of the same name
    // untouched.
    if (bkg && bkg->GetSmallSize() + art::kCelAHdSize > 0xFFFF) return "Old picture: the bitmap is over 64 KB";
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File Creation error!";
    }
    f.WriteCh(art::kPicType);
    f.WriteCh(0);
    Write(f);
    f.Close();
    return art::detail::TakeError(f);
}

}  // namespace qel::convert
