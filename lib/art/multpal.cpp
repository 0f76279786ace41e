/*
 * Stores, compares, merges, loads and saves a named set of palettes in two forms: MultPalB holds
 * up to kMaxPalettes separately allocated palettes, MultPalA at most one. In MultPalB the first
 * nPalettes slots of dpArray are filled; copying, merging and writing dereference them without a
 * test, so each change must keep the array packed. Load opens a file and LoadOpenedFile picks the
 * format from its leading bytes. Loading and saving return an error text, or null on success.
 */
#include "art/multpal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "art/body.h"
#include "dos/file.h"
#include "support/alloc.h"

namespace qel::art {

using detail::TakeError;

// ---- MultPal ------------------------------------------------------------

MultPal &MultPal::operator=(const MultPal &other) {
    // Only the name is copied here; the derived classes copy their palettes themselves.
    if (&other != this) std::memcpy(sysPalName, other.sysPalName, sizeof sysPalName);
    return *this;
}

// The names are not compared. Two empty sets are equal, and a palette missing on either side makes
// the sets unequal.
int MultPal::operator==(const MultPal &other) const {
    if (Count() != other.Count()) return 0;
    for (int i = 0; i < Count(); ++i) {
        const Palette *a = Get(i);
        const Palette *b = other.Get(i);
        if (!a || !b || !(*a == *b)) return 0;
    }
    return 1;
}

void MultPal::GetSysPalName(char *buf) const { std::memcpy(buf, sysPalName, sizeof sysPalName); }

void MultPal::SetSysPalName(const char *s) {
    // Clearing the whole field pads short names with zeros, and the limit of 8 keeps a final zero:
    // "MAINMENUS" is stored as "MAINMENU". A null s leaves the name empty.
    std::memset(sysPalName, 0, sizeof sysPalName);
    if (!s) return;
    for (int i = 0; i < 8 && s[i]; ++i) sysPalName[i] = s[i];
}

// ---- MultPalB -----------------------------------------------------------

MultPalB::MultPalB(const MultPalB &other) : MultPal(other) {
    for (int i = 0; i < other.nPalettes; ++i)
        dpArray[static_cast<size_t>(i)] = std::make_unique<PaletteB>(*other.dpArray[static_cast<size_t>(i)]);
    nPalettes = other.nPalettes;
}

MultPalB::MultPalB(const MultPal &other) : MultPal(other) {
    // Missing palettes are passed over and the copies close up, so a palette may get a lower index
    // than it had in other.
    for (int i = 0; i < other.Count() && i < kMaxPalettes; ++i)
        if (const Palette *p = other.Get(i)) dpArray[static_cast<size_t>(nPalettes++)] = std::make_unique<PaletteB>(*p);
}

MultPalB &MultPalB::operator=(const MultPalB &other) {
    // Without this test Free would destroy the very palettes about to be copied.
    if (&other == this) return *this;
    MultPal::operator=(other);
    Free();
    for (int i = 0; i < other.nPalettes; ++i)
        dpArray[static_cast<size_t>(i)] = std::make_unique<PaletteB>(*other.dpArray[static_cast<size_t>(i)]);
    nPalettes = other.nPalettes;
    return *this;
}

MultPalB &MultPalB::operator=(const MultPal &other) {
    if (&other == this) return *this;
    if (auto *b = dynamic_cast<const MultPalB *>(&other)) return *this = *b;
    MultPal::operator=(other);
    Free();
    for (int i = 0; i < other.Count() && i < kMaxPalettes; ++i)
        if (const Palette *p = other.Get(i)) dpArray[static_cast<size_t>(nPalettes++)] = std::make_unique<PaletteB>(*p);
    return *this;
}

void MultPalB::Free() {
    for (auto &p : dpArray) p.reset();
    nPalettes = 0;
}

void MultPalB::Add(const Palette &p) {
    if (nPalettes >= kMaxPalettes) return;
    dpArray[static_cast<size_t>(nPalettes++)] = std::make_unique<PaletteB>(p);
}

void MultPalB::Delete(int i) {
    if (i < 0 || i >= nPalettes) return;
    // Later palettes move down to keep the array packed, so their indexes change: after Delete(0)
    // on three palettes, the old 1 and 2 are 0 and 1.
    for (int k = i; k + 1 < nPalettes; ++k)
        dpArray[static_cast<size_t>(k)] = std::move(dpArray[static_cast<size_t>(k + 1)]);
    dpArray[static_cast<size_t>(nPalettes - 1)].reset();
    --nPalettes;
}

// Index nPalettes appends an empty palette, so a set can be filled in order; a gap, a negative
// index or one at kMaxPalettes ends the program. Each palette is allocated on its own, so a
// returned reference survives later additions.
PaletteB &MultPalB::operator[](int i) {
    if (i >= 0 && i < nPalettes) return *dpArray[static_cast<size_t>(i)];
    if (i != nPalettes || i >= kMaxPalettes) {
        support::Abort("%s", kSkipPalette);
        std::exit(support::AbortExitCode);
    }
    dpArray[static_cast<size_t>(nPalettes++)] = std::make_unique<PaletteB>(nullptr, 0);
    return *dpArray[static_cast<size_t>(i)];
}

const PaletteB *MultPalB::Get(int i) const {
    return i >= 0 && i < nPalettes ? dpArray[static_cast<size_t>(i)].get() : nullptr;
}

// Palettes are paired by index; those of other beyond this set's count are copied to the end until
// the array is full.
void MultPalB::Merge(const MultPal &other) {
    const int n = other.Count();
    for (int i = 0; i < n && i < nPalettes; ++i)
        if (const Palette *p = other.Get(i)) dpArray[static_cast<size_t>(i)]->Merge(*p);
    for (int i = nPalettes; i < n && i < kMaxPalettes; ++i)
        if (const Palette *p = other.Get(i)) dpArray[static_cast<size_t>(nPalettes++)] = std::make_unique<PaletteB>(*p);
}

unsigned MultPalB::SizeOfWrite() const {
    // The 13 bytes are the length byte, 9 of name, the count and a 16-bit zero; each palette adds
    // a 2-byte size. Two palettes of 100 and 60 bytes give 13 + 4 + 160 = 177.
    unsigned n = 13 + 2 * unsigned(nPalettes);
    for (int i = 0; i < nPalettes; ++i) n += dpArray[static_cast<size_t>(i)]->SizeOfWrite();
    return n;
}

void MultPalB::Write(File &f) const {
    f.WriteCh(static_cast<uint8_t>(kMultPalHdSize + 2 * nPalettes));
    f.Write(sysPalName, 9);
    f.WriteCh(static_cast<uint8_t>(nPalettes));
    f.WriteU16(0);
    // The sizes come before the palette data so that Read can pass over palettes it has no slot
    // for.
    for (int i = 0; i < nPalettes; ++i)
        f.WriteU16(static_cast<uint16_t>(dpArray[static_cast<size_t>(i)]->SizeOfWrite()));
    for (int i = 0; i < nPalettes; ++i) dpArray[static_cast<size_t>(i)]->Write(f);
}

void MultPalB::Read(File &f) {
    Free();
    f.ReadCh();
    char name[9];
    f.Read(name, 9);
    // The ninth byte from the file is dropped for a 0, so the name is terminated whatever the file
    // holds.
    std::memcpy(sysPalName, name, 8);
    sysPalName[8] = 0;
    const int n = f.ReadCh();
    f.Skip(2);
    // The count is a single byte, so 256 entries cover any value it can have.
    std::array<uint16_t, 256> sizes{};
    for (int i = 0; i < n; ++i) sizes[static_cast<size_t>(i)] = f.ReadU16();
    for (int i = 0; i < n; ++i) {
        if (i >= kMaxPalettes) {
            // More palettes than a multi-palette holds: the rest is passed
            // over and the load reports the record as unusable.
            f.Skip(sizes[static_cast<size_t>(i)]);
            f.error.Set("Not a palette resource");
            continue;
        }
        auto p = std::make_unique<PaletteB>(nullptr, 0);
        p->Read(f);
        dpArray[static_cast<size_t>(nPalettes++)] = std::move(p);
    }
}

const char *MultPalB::Save(const char *name) {
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File Creation error";
    }
    // LoadOpenedFile checks the first two bytes, passes over the third and takes the fourth as the
    // number of bytes to skip before the record, here none.
    const uint8_t head[4] = {0x8B, 0x80, 0, 0};
    f.Write(head, 4);
    Write(f);
    f.Close();
    // Taken after Close, so that an error recorded while closing is reported too.
    return TakeError(f);
}

const char *MultPalB::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    return LoadOpenedFile(f);
}

const char *MultPalB::LoadOpenedFile(File &f) {
    const uint8_t type = f.ReadCh();
    if (type == 0x80 || type == 0x81) {
        detail::Body body(f);
        bool bad = false;
        // When bad is set, the palettes held before are kept. An error recorded by body is
        // returned ahead of the one for bad.
        if (detail::ToBodyPalette(body, type == 0x80 ? 8 : 28, &bad))
            Read(body.src());
        else if (!bad)
            Free();  // no palette in the file: an empty multi-palette
        const char *e = body.TakeError();
        if (e) return e;
        return bad ? "Not a palette resource" : nullptr;
    }
    if (type != 0x8B) {
        f.error.Clear();
        return "Not a palette resource";
    }
    if (f.ReadCh() != 0x80) {
        f.error.Clear();
        return "Not a new palette resource";
    }
    f.ReadCh();
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    // Byte 4 tells the two palette files apart: 0 in the single-palette
    // file, the header length (12 or more) in the multi-palette file.
    const long at = f.Tell();
    const uint8_t b4 = f.ReadCh();
    if (b4 == 0) {
        Free();
        SetSysPalName("");
        // A zero here means that no palette follows, and the set stays empty.
        if (f.ReadCh() != 0) {
            f.Skip(2);
            auto p = std::make_unique<PaletteB>(nullptr, 0);
            p->Read(f);
            dpArray[static_cast<size_t>(nPalettes++)] = std::move(p);
        }
    } else {
        // The byte just tested is the first of the record, which Read consumes itself, so the
        // position goes back.
        f.Seek(at);
        Read(f);
    }
    return TakeError(f);
}

namespace {

// The first white-space-delimited word of the file, or nullopt when it
// cannot be opened.
bool FirstWord(const char *name, std::string &word) {
    FILE *fp = dos::Fopen(name, "rb");
    if (!fp) return false;
    int c;
    while ((c = std::fgetc(fp)) != EOF && std::isspace(c)) {}
    // c already holds the first character of the word, so it is stored before the next read. A
    // blank file gives an empty word and still returns true.
    while (c != EOF && !std::isspace(c)) {
        word += static_cast<char>(c);
        c = std::fgetc(fp);
    }
    std::fclose(fp);
    return true;
}

}  // namespace

// palname.dat takes precedence over the GAME variable. The name ends at the first character that
// is not a letter or digit, apart from one dot: "main" loads main.pal, "main.p01" loads that file,
// and both give the game name "main". On an error gameName is left unchanged.
const char *MultPalB::LoadUserGamePalette(std::string &gameName) {
    std::string text;
    if (!dos::Exists("palname.dat")) {
        const char *env = std::getenv("GAME");
        if (!env) return "GAME environment variable not found and no palname.dat exists";
        text = env;
    } else if (!FirstWord("palname.dat", text)) {
        return "Unable to Open Game Palette File";
    }
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string name;
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) name += text[i++];
    const std::string base = name;
    if (i < text.size() && text[i] == '.') {
        name += text[i++];
        while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) name += text[i++];
    } else {
        name += ".pal";
    }
    if (const char *e = Load(name.c_str())) return e;
    // The name holds no drive or directory (letters and digits only), so
    // its file name is the part before the extension.
    gameName = base;
    SetSysPalName("");
    return nullptr;
}

// ---- MultPalA -----------------------------------------------------------

MultPalA::MultPalA(const MultPal &other) : MultPal(other) {
    // Only the first palette of other is taken; the rest are ignored.
    if (const Palette *p = other.Get(0)) {
        palette = *p;
        nPalettes = 1;
    }
}

MultPalA &MultPalA::operator=(const MultPalA &other) {
    if (&other == this) return *this;
    MultPal::operator=(other);
    palette = other.palette;
    nPalettes = other.nPalettes;
    return *this;
}

MultPalA &MultPalA::operator=(const MultPal &other) {
    if (&other == this) return *this;
    MultPal::operator=(other);
    if (const Palette *p = other.Get(0)) {
        palette = *p;
        nPalettes = 1;
    } else {
        // palette keeps its old contents; the count of 0 marks them as unused.
        nPalettes = 0;
    }
    return *this;
}

const char *MultPalA::Load(const char *name) {
    const char *e = palette.Load(name);
    // A failed load leaves the set empty even if it held a palette before.
    nPalettes = e ? 0 : 1;
    return e;
}

const char *MultPalA::Save(const char *name) { return palette.Save(name); }

void MultPalA::Read(File &f) {
    palette.Read(f);
    nPalettes = 1;
}

void MultPalA::Write(File &f) const {
    // Unlike MultPalB::Write, this puts no header or size table before the palette, and an empty
    // set writes nothing.
    if (nPalettes == 1) palette.Write(f);
}

void MultPalA::Add(const Palette &p) {
    // A set that already has its palette ignores further ones; Merge is the way to combine them.
    if (nPalettes) return;
    palette = p;
    nPalettes = 1;
}

void MultPalA::Merge(const MultPal &other) {
    const Palette *p = other.Get(0);
    if (!p) return;
    if (nPalettes) {
        palette.Merge(*p);
    } else {
        palette = *p;
        nPalettes = 1;
    }
}

}  // namespace qel::art
