/*
 * Moves the palette's colours to and from a CMAP chunk. Load walks the chunks of a FORM file up to
 * the first CMAP and hands over to Read, which sets both the colours and their flags; Save writes
 * a bare chunk through Write. They share entrys, which counts the colours and so fixes the length
 * of the chunk.
 */
#include "art/cmap.h"

#include <cstring>

#include "art/body.h"

namespace qel::art {

Cmap::Cmap() { MakeEga(1); }

Cmap::Cmap(int n) : entrys(n) {}

Cmap::Cmap(const Palette &other) : Palette(other), entrys(256) {}

Cmap &Cmap::operator=(const Palette &other) {
    if (this != &other) Palette::operator=(other);
    entrys = 256;
    return *this;
}

void Cmap::Init(int n) {
    entrys = n;
    Clear();
}

void Cmap::Read(File &f) {
    const uint32_t length = f.Read68U32();
    const uint32_t n = length / 3;
    // Rounded down to whole triples: a length of 50 gives 16 colours, and the 2 bytes left over
    // are skipped after the loop.
    entrys = n > 256 ? 256 : static_cast<int>(n);
    for (int i = 0; i < 256; ++i) Flag(i) = PalNotUsed;
    for (int i = 0; i < entrys; ++i) {
        const uint8_t r = f.ReadCh(), g = f.ReadCh(), b = f.ReadCh();
        (*this)[i] = Rgb24(r, g, b);
        Flag(i) = PalUser;
    }
    if (length > 3u * static_cast<uint32_t>(entrys))
        f.Skip(static_cast<long>(length - 3u * static_cast<uint32_t>(entrys)));
    CorrectFlags();
}

void Cmap::Write(File &f) const {
    f.Write("CMAP");
    const uint32_t length = 3u * static_cast<uint32_t>(entrys);
    f.Write68U32(length);
    for (int i = 0; i < entrys; ++i) {
        // Entries with flag 0 go out as black, so the colours after them keep their index.
        const Rgb24 c = Flag(i) ? (*this)[i] : Rgb24(0, 0, 0);
        f.WriteCh(c.red);
        f.WriteCh(c.green);
        f.WriteCh(c.blue);
    }
    if (length & 1) f.WriteCh(0);
}

// Must agree with Write, id and length field included: 255 entries give 765 + 1 + 8 = 774.
unsigned Cmap::SizeOfWrite() const {
    const unsigned l = 3u * static_cast<unsigned>(entrys);
    return l + (l & 1) + 8;
}

const char *Cmap::Save(const char *name) {
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File Creation error";
    }
    Write(f);
    f.Close();
    return detail::TakeError(f);
}

const char *Cmap::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    char id[4] = {};
    f.Read(id, 4);
    if (f.error.Test() || std::memcmp(id, "FORM", 4) != 0) {
        f.Close();
        f.error.Clear();
        return "Not a known LBM file";
    }
    f.Skip(8);
    const long end = f.GetEOFPos();
    bool found = false;
    while (!f.error.Test() && f.Tell() + 8 <= end) {
        f.Read(id, 4);
        if (std::memcmp(id, "CMAP", 4) == 0) {
            Read(f);
            found = true;
            break;
        }
        // Stepping over the pad byte too keeps the next id aligned.
        const uint32_t length = f.Read68U32();
        f.Skip(static_cast<long>(static_cast<uint64_t>(length) + (length & 1)));
    }
    if (!found) entrys = 0;
    f.Close();
    return detail::TakeError(f);
}

}  // namespace qel::art
