/*
 * Keeps 256-colour palettes in which a flag beside each colour says whether the entry counts: 0 is
 * unused, 1 is the user's, 2 and 3 belong to the system. Merging, matching and writing the
 * registers go by these flags, not by the colours alone. In both subclasses Save and Load deal
 * with the file around the record and call Write and Read for the record itself. Errors gather in
 * the File meanwhile, and TakeError turns them into the returned message, where null means
 * success.
 */
#include "art/palette.h"

#include <cstdlib>
#include <cstring>

#include "art/body.h"
#include "vga/dac.h"

namespace qel::art {

namespace detail {

const char *TakeError(File &f) {
    if (!f.error.Test()) return nullptr;
    const char *t = f.error.str;
    f.error.Clear();
    return t;
}

const char *Body::TakeError() {
    const char *t = lz ? detail::TakeError(*lz) : nullptr;
    const char *u = detail::TakeError(*f);
    return t ? t : u;
}

// Moves b.src() to the palette whose offset is the u32 at offsetAt in the body. The type byte must
// have been read already, and offsets count from the first byte of the decoded body. False with
// bad unset means that there is no palette.
bool ToBodyPalette(Body &b, long offsetAt, bool *bad) {
    *bad = false;
    File &f = *b.f;
    const uint8_t form = f.ReadCh();
    f.ReadCh();
    const uint8_t n = f.ReadCh();
    f.Skip(long{n} + 22);
    if (form == 0xC0) b.lz = std::make_unique<LzInputFile>(f);
    File &s = b.src();
    s.Skip(offsetAt);
    const uint32_t o = s.ReadU32();
    if (o == 0) return false;
    // The u32 has been read, so the position is offsetAt + 4 and the source moves forward from
    // there. With offsetAt 8, an offset of 40 skips 28 bytes; one below 12 would lie behind the
    // position and is refused.
    if (o < uint32_t(offsetAt + 4)) {
        *bad = true;
        return false;
    }
    s.Skip(static_cast<long>(o - uint32_t(offsetAt + 4)));
    return true;
}

}  // namespace detail

using detail::TakeError;

const std::array<Rgb24, 16> kEgaColours = {{
    {0, 0, 0},
    {0, 0, 171},
    {0, 171, 0},
    {0, 171, 171},
    {171, 0, 0},
    {171, 0, 171},
    {171, 87, 0},
    {171, 171, 171},
    {87, 87, 87},
    {87, 87, 255},
    {87, 255, 87},
    {87, 255, 255},
    {255, 87, 87},
    {255, 87, 255},
    {255, 255, 87},
    {255, 255, 255},
}};

// ---- Palette ------------------------------------------------------------

Palette::Palette() : rawpal(std::make_unique<RawPalette>()) {}

Palette::Palette(const Palette &other) : rawpal(std::make_unique<RawPalette>(*other.rawpal)) {
    std::memcpy(title, other.title, sizeof title);
}

Palette &Palette::operator=(const Palette &other) {
    if (&other == this) return *this;
    std::memcpy(title, other.title, sizeof title);
    *rawpal = *other.rawpal;
    return *this;
}

int Palette::IsSysMerged() const {
    for (int i = 0; i < 256; ++i)
        if (Flag(i) > 1) return 1;
    return 0;
}

// Counts the unbroken run of system entries from entry 0, not all of them: flags 2, 2, 0, 2 give
// 2. Entry 255 is not looked at.
int Palette::NSysColors() const {
    int n = 0;
    while (n < 255 && Flag(n) > 1) ++n;
    return n;
}

int Palette::NColors() const {
    int n = 0;
    while (n < 255 && Flag(n) != 0) ++n;
    return n;
}

void Palette::Clear() { rawpal->flags.fill(0); }

void Palette::SetFlags(int value, int first, int last) {
    if (last == -1) last = first;
    for (int i = std::max(first, 0); i <= last && i < 256; ++i) Flag(i) = static_cast<uint8_t>(value);
}

void Palette::GetTitle(char *buf) const {
    std::memcpy(buf, title, 8);
    buf[8] = 0;
}

void Palette::SetTitle(const char *s) {
    std::memset(title, 0, sizeof title);
    if (!s) return;
    for (int i = 0; i < 8 && s[i]; ++i) title[i] = s[i];
}

void Palette::MakeEga(uint8_t flag) {
    Clear();
    for (int i = 0; i < 16; ++i) {
        (*this)[i] = kEgaColours[static_cast<size_t>(i)];
        Flag(i) = flag;
    }
}

void Palette::RemoveSys() {
    for (auto &f : rawpal->flags)
        if (f > 1) f = 0;
}

// The higher flag wins and a tie keeps the entry already here, so a system colour with flag 2
// replaces a user colour with flag 1.
void Palette::Merge(const Palette &other) {
    for (int i = 0; i < 256; ++i)
        if (other.Flag(i) > Flag(i)) {
            Flag(i) = other.Flag(i);
            (*this)[i] = other[i];
        }
}

// Unlike in Merge, a used entry of other replaces this one whatever the flags: 1 over 3 leaves 1.
void Palette::Overlay(const Palette &other) {
    for (int i = 0; i < 256; ++i)
        if (other.Flag(i) != 0) {
            Flag(i) = other.Flag(i);
            (*this)[i] = other[i];
        }
}

// Frees repeated black: a run of two or more used entries holding the video value of black becomes
// unused, while a single black stays. Used blacks at 0 and at 10 to 12 leave entry 0 alone and
// free 10 to 12. Entry 255 is freed in any case.
void Palette::CorrectFlags() {
    const uint8_t k = ColourGamma().toVideo()[0];
    auto black = [&](int i) {
        const Rgb24 &c = (*this)[i];
        return c.red == k && c.green == k && c.blue == k;
    };
    int i = 0;
    while (i < 255) {
        int j = i;
        while (j < 255 && !(Flag(j) != 0 && black(j))) ++j;
        if (j >= 255) break;
        int e = j + 1;
        while (e < 255 && Flag(e) != 0 && black(e)) ++e;
        if (e - j >= 2)
            for (int m = j; m < e; ++m) Flag(m) = 0;
        i = e + 1;
    }
    Flag(255) = 0;
}

void Palette::SetHardware() const {
    uint8_t dac[768];
    for (int i = 0; i < 256; ++i) {
        const bool used = Flag(i) != 0;
        const Rgb24 &c = (*this)[i];
        dac[3 * i] = used ? c.red >> 2 : 0;
        dac[3 * i + 1] = used ? c.green >> 2 : 0;
        dac[3 * i + 2] = used ? c.blue >> 2 : 0;
    }
    // Registers 0 and 255 are black and full white whatever the palette holds, so this must follow
    // the loop.
    dac[0] = dac[1] = dac[2] = 0;
    dac[765] = dac[766] = dac[767] = 63;
    vga::Dac().WaitRetrace(1);
    vga::Dac().Write(0, 256, dac);
}

// The registers hold 6 bits a channel, so a trip through SetHardware is not exact: 171 goes out as
// 42 and comes back as 168. They carry no flags either, so each entry starts as a user colour
// before CorrectFlags.
void Palette::GetHardware() {
    uint8_t dac[768];
    vga::Dac().WaitRetrace(1);
    vga::Dac().Read(0, 256, dac);
    for (int i = 0; i < 256; ++i) {
        (*this)[i] = Rgb24(static_cast<uint8_t>(dac[3 * i] << 2), static_cast<uint8_t>(dac[3 * i + 1] << 2),
                           static_cast<uint8_t>(dac[3 * i + 2] << 2));
        Flag(i) = 1;
    }
    CorrectFlags();
}

namespace {
int Lum(const Rgb24 &c) { return (77 * c.red + 150 * c.green + 28 * c.blue) >> 8; }
}  // namespace

// Adds twice the difference in brightness to the differences, channel by channel, in distance from
// the colour's own brightness. Grey 100 against grey 110 has brightness 99 and 109, so 2 x 10 + 0
// = 20. Ties go to the lowest index, and -1 means that no entry from 0 to 254 is used.
int Palette::FindMatch2(const Rgb24 &c) const {
    const int lc = Lum(c);
    int best = -1, bestD = 0;
    for (int i = 0; i < 255; ++i) {
        if (Flag(i) == 0) continue;
        const Rgb24 &e = (*this)[i];
        const int le = Lum(e);
        const int d = 2 * std::abs(lc - le) + std::abs((le - e.red) - (lc - c.red)) +
                      std::abs((le - e.green) - (lc - c.green)) + std::abs((le - e.blue) - (lc - c.blue));
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

int Palette::FindMatch3(const Rgb24 &c) const {
    int best = -1, bestD = 0;
    for (int i = 0; i < 255; ++i) {
        if (Flag(i) == 0) continue;
        const Rgb24 &e = (*this)[i];
        const int d = std::abs(c.red - e.red) + std::abs(c.green - e.green) + std::abs(c.blue - e.blue);
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

// table[i] becomes the entry of this palette nearest to colour i of other. Entries unused in other
// map to themselves, as does everything when this palette has no used entry to match. table[255]
// is not written.
void Palette::Match3Remap(uint8_t *table, const Palette &other) const {
    for (int i = 0; i < 255; ++i) {
        table[i] = static_cast<uint8_t>(i);
        if (other.Flag(i) == 0) continue;
        const Rgb24 &c = other[i];  // palettes hold video values; nothing to carry over
        const int m = FindMatch3(c);
        if (m >= 0) table[i] = static_cast<uint8_t>(m);
    }
}

void Palette::Match2Remap(uint8_t *table, const Palette &other) const { Match3Remap(table, other); }

// Colours are compared in unused entries too, while the title and the colour cycles take no part.
int Palette::operator==(const Palette &other) const {
    for (int i = 0; i < 256; ++i)
        if (!((*this)[i] == other[i]) || Flag(i) != other.Flag(i)) return 0;
    return 1;
}

namespace {
std::string SysPath(const char *dir, const char *title) {
    std::string path = dir ? dir : "";
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + title;
}
}  // namespace

const char *Palette::MergeWithSys(const char *dir) {
    if (title[0] == 0) return nullptr;
    PaletteB sys(nullptr, 0);
    if (const char *e = sys.Load(SysPath(dir, title).c_str())) return e;
    Merge(sys);
    return nullptr;
}

// ---- PaletteA -----------------------------------------------------------

PaletteA::PaletteA() { SetTitle("999"); }

PaletteA::PaletteA(const Palette &other) : Palette(other) {}

PaletteA &PaletteA::operator=(const Palette &other) {
    Palette::operator=(other);
    return *this;
}

// Goes through LoadSys because the old record is written with just used or unused: system colours
// read with flag 1 would not replace user colours in Merge, which needs a higher flag.
const char *PaletteA::MergeWithSys(const char *dir) {
    if (title[0] == 0) return nullptr;
    PaletteA sys;
    if (const char *e = sys.LoadSys(SysPath(dir, title).c_str())) return e;
    Merge(sys);
    return nullptr;
}

// The record is 256 + 4 + 1024 = 1284 bytes. Flags 2 and 3 are written as 1, so system entries
// come back as user entries.
void PaletteA::Write(File &f) const {
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
    f.Write(map, 256);
    f.WriteU32(0);
    uint8_t e[1024];
    for (int i = 0; i < 256; ++i) {
        const Rgb24 &c = (*this)[i];
        e[4 * i] = Flag(i) != 0 ? 1 : 0;
        e[4 * i + 1] = c.red;
        e[4 * i + 2] = c.green;
        e[4 * i + 3] = c.blue;
    }
    f.Write(e, 1024);
}

void PaletteA::Read(File &f) {
    f.Skip(260);
    uint8_t e[1024];
    f.Read(e, 1024);
    for (int i = 0; i < 256; ++i) {
        Flag(i) = e[4 * i];
        (*this)[i] = Rgb24(e[4 * i + 1], e[4 * i + 2], e[4 * i + 3]);
    }
    CorrectFlags();
}

const char *PaletteA::Save(const char *name) {
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File Creation error";
    }
    f.WriteCh(0x8B);
    f.WriteCh(0);
    Write(f);
    f.Close();
    return TakeError(f);
}

const char *PaletteA::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    const uint8_t type = f.ReadCh();
    switch (type) {
        case 0x8B:
        case 0x8A: {
            const uint8_t n = f.ReadCh();
            f.Skip(n);
            Read(f);
            break;
        }
        case 0x81: {
            const uint8_t n = f.ReadCh();
            f.Skip(n);
            const uint8_t op = f.ReadCh();
            const uint8_t sub = f.ReadCh();
            if (op != 0xFE || sub != 2) {
                f.error.Clear();
                return "Palette not found in normal position";
            }
            Read(f);
            break;
        }
        case 0x80: {
            const uint8_t n = f.ReadCh();
            f.Skip(n);
            // The offset word at p + 6 counts from p, the first byte behind the n extra header
            // bytes. With p at 6, an offset of 300 puts the record at 306.
            const long p = f.Tell();
            f.Skip(6);
            const uint16_t o = f.ReadU16();
            if (o == 0) {
                f.error.Clear();
                return "Has no palette";
            }
            f.Seek(p + o);
            Read(f);
            break;
        }
        default: f.error.Clear(); return "Has no palette";
    }
    return TakeError(f);
}

const char *PaletteA::LoadSys(const char *name) {
    if (const char *e = Load(name)) return e;
    for (int i = 0; i < 255; ++i)
        if (Flag(i) == PalUser) Flag(i) = PalSys;
    // Read freed entry 255 through CorrectFlags, so the white has to be set afterwards. Its flag 3
    // wins over flags 0 to 2 in Merge.
    Flag(255) = PalSysFix;
    (*this)[255] = Rgb24(255, 255, 255);
    return nullptr;
}

// ---- PaletteB -----------------------------------------------------------

PaletteB::PaletteB(const char *t, int sys) : sysPalNum(static_cast<int8_t>(sys)) { SetTitle(t); }

// A PaletteA reports 0 cycles and so gives none. palcy is cleared before other is read, so other
// must not be this palette; operator= tests for that first.
void PaletteB::TakeCycles(const Palette &other) {
    const int n = other.Ncycles();
    nCycles = static_cast<uint8_t>(n < 0 ? 0 : n > kMaxCycles ? kMaxCycles : n);
    palcy = {};
    for (int i = 0; i < nCycles; ++i) palcy[static_cast<size_t>(i)] = *other.QPalCycle(i);
}

PaletteB::PaletteB(const Palette &other) : Palette(other) { TakeCycles(other); }

PaletteB &PaletteB::operator=(const PaletteB &other) {
    if (&other == this) return *this;
    Palette::operator=(other);
    sysPalNum = other.sysPalNum;
    nCycles = other.nCycles;
    palcy = other.palcy;
    return *this;
}

PaletteB &PaletteB::operator=(const Palette &other) {
    if (&other == this) return *this;
    Palette::operator=(other);
    sysPalNum = 0;
    paletteNum = 0;
    TakeCycles(other);
    return *this;
}

namespace {
struct Range {
    int first = 0, count = 0, form = 1;
    uint8_t shared = 0;
};

// A gap inside the range counts as a differing flag and forces form 0. Flags 1, 0, 1 at 10 to 12
// give first 10, count 3 and form 0, so 12 bytes of entries; three flags of 1 would take 9.
Range RangeOf(const Palette &p) {
    Range r;
    int first = -1, last = -1;
    for (int i = 0; i < 256; ++i)
        if (p.Flag(i) != 0) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return r;
    r.first = first;
    r.count = last - first + 1;
    r.shared = p.Flag(first);
    for (int i = first; i <= last; ++i)
        if (p.Flag(i) != r.shared) r.form = 0;
    return r;
}
}  // namespace

// Must agree with what Write puts out, so both take their range from RangeOf. Two cycles and 16
// entries with one flag take 22 + 8 + 48 = 78 bytes.
unsigned PaletteB::SizeOfWrite() const {
    const Range r = RangeOf(*this);
    return unsigned(kPalHdSize + 4 * nCycles + (r.form ? 3 : 4) * r.count);
}

void PaletteB::Write(File &f) const {
    const Range r = RangeOf(*this);
    f.Write(title, 8);
    f.WriteCh(0);
    f.WriteCh(static_cast<uint8_t>(sysPalNum));
    f.WriteCh(static_cast<uint8_t>(r.first));
    f.WriteCh(nCycles);
    f.WriteU16(0);
    f.WriteU16(static_cast<uint16_t>(r.count));
    f.WriteCh(r.shared);
    f.WriteCh(static_cast<uint8_t>(r.form));
    f.WriteU32(0);
    for (int i = 0; i < nCycles; ++i) {
        const PalCycle &c = palcy[static_cast<size_t>(i)];
        const uint8_t b[4] = {static_cast<uint8_t>(c.cycleStart), static_cast<uint8_t>(c.cycleEnd),
                              static_cast<uint8_t>(c.cycleDir), static_cast<uint8_t>(c.cycleSpeed)};
        f.Write(b, 4);
    }
    for (int i = r.first; i < r.first + r.count; ++i) {
        const Rgb24 &c = (*this)[i];
        if (r.form == 0) f.WriteCh(Flag(i));
        const uint8_t b[3] = {c.red, c.green, c.blue};
        f.Write(b, 3);
    }
}

void PaletteB::Read(File &f) {
    Clear();
    uint8_t t[9];
    f.Read(t, 9);
    std::memcpy(title, t, 8);
    title[8] = 0;
    sysPalNum = static_cast<int8_t>(f.ReadCh());
    const int first = f.ReadCh();
    const int cycles = f.ReadCh();
    f.Skip(2);
    const int count = f.ReadU16();
    const uint8_t shared = f.ReadCh();
    const uint8_t form = f.ReadCh();
    f.Skip(4);
    // Counts beyond the arrays are read past, never stored.
    nCycles = static_cast<uint8_t>(cycles > kMaxCycles ? kMaxCycles : cycles);
    palcy = {};
    for (int i = 0; i < cycles; ++i) {
        uint8_t b[4];
        f.Read(b, 4);
        if (i < kMaxCycles)
            palcy[static_cast<size_t>(i)] = PalCycle{static_cast<int8_t>(b[0]), static_cast<int8_t>(b[1]),
                                                     static_cast<int8_t>(b[2]), static_cast<int8_t>(b[3])};
    }
    for (int k = 0; k < count; ++k) {
        uint8_t flag = shared;
        if (form != 1) flag = f.ReadCh();
        uint8_t b[3];
        f.Read(b, 3);
        const int i = first + k;
        // The entry has been read by now, so the position stays right for whatever follows: first
        // 250 and count 10 store six entries and drop four.
        if (i > 255) continue;
        Flag(i) = flag;
        (*this)[i] = Rgb24(b[0], b[1], b[2]);
    }
}

const char *PaletteB::Save(const char *name) {
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File Creation error";
    }
    paletteNum = 0;
    const uint8_t head[6] = {0x8B, 0x80, 0, 0, 0, 1};
    f.Write(head, 6);
    // A 0 holds the place of the length until the record is written. With the word at 6, a 78-byte
    // record ends at 86, and 86 - 6 - 2 = 78.
    const long at = f.Tell();
    f.WriteU16(0);
    Write(f);
    const long end = f.Tell();
    f.Seek(at);
    f.WriteU16(static_cast<uint16_t>(end - at - 2));
    f.Seek(end);
    f.Close();
    return TakeError(f);
}

// A file without a palette, such as a view whose offset is 0 or a record whose count is 0, gives
// null and leaves the colours as they were.
const char *PaletteB::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    const uint8_t type = f.ReadCh();
    if (type == 0x80) {
        detail::Body body(f);
        bool bad = false;
        if (detail::ToBodyPalette(body, 8, &bad)) {
            // The view's palette is a multi-palette record: its palette 0.
            File &s = body.src();
            const uint8_t h = s.ReadCh();
            s.Skip(9);
            const uint8_t n = s.ReadCh();
            // h counts the bytes after itself, and 10 of them, the name and n, have been read.
            // With one palette h is 14, so 4 more are skipped and the record starts at 15.
            if (h < 10) {
                bad = true;
            } else if (n > 0) {
                s.Skip(h - 10);
                Read(s);
            }
        }
        const char *e = body.TakeError();
        if (e) return e;
        return bad ? "Not a palette resource file" : nullptr;
    }
    if (type != 0x8B) {
        f.error.Clear();
        return "Not a palette resource file";
    }
    if (f.ReadCh() != 0x80) {
        f.error.Clear();
        return "Incorrect load for this type of palette";
    }
    f.Skip(1);
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    // 0 marks the single-palette file that Save writes; a multi-palette record begins with its
    // header length instead.
    const uint8_t b4 = f.ReadCh();
    if (b4 == 0) {
        // The single-palette file.
        if (f.ReadCh() == 0) return TakeError(f);
        f.Skip(2);
        Read(f);
    } else {
        // A multi-palette file: b4 is its header length; take palette 0.
        f.Skip(9);
        const uint8_t count = f.ReadCh();
        if (b4 < 10) {
            f.error.Clear();
            return "Not a palette resource file";
        }
        if (count == 0) return TakeError(f);
        f.Skip(b4 - 10);
        Read(f);
    }
    paletteNum = 0;
    return TakeError(f);
}

}  // namespace qel::art
