// ANVELT, ORVIL, TRIVON, NIMBE2 and WENDLE (docs/converter-notes.md).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "art/celb.h"
#include "art/cube.h"
#include "art/multpal.h"
#include "art/palette.h"
#include "art/pic.h"
#include "art/view.h"
#include "convert/frame.h"
#include "convert/lbm.h"
#include "convert/names.h"
#include "convert/olda256.h"
#include "convert/targa.h"
#include "convert/tools.h"
#include "convert/vectors.h"

namespace qel::convert {

namespace {

void AnveltUsage(FILE *out) {
    std::fputs("ANVELT  -  Converts old format palettes to the new format\nUsage:  ANVELT palette files...\n", out);
}
void OrvilUsage(FILE *out) {
    std::fputs(
        "ORVIL  -  Remaps a view to a new palette\nUsage:  ORVIL view palette [new view]\n"
        "Every colour of the view becomes the closest colour of the palette.\n",
        out);
}
void TrivonUsage(FILE *out) {
    std::fputs(
        "TRIVON  -  Redefines the standard palette in pictures\nUsage:  TRIVON palette pictures...\n"
        "Entries the picture does not use itself take the palette's colours.\n",
        out);
}
void Nimbe2Usage(FILE *out) {
    std::fputs(
        "NIMBE2  -  Converts LBM file to Cel file with colour adjust\n"
        "Usage:  NIMBE2 [-gGAMMA] [-aR,G,B] [-i] LBM file [Cel file]\n"
        "  -g  gamma of the colours (1.0: none)\n"
        "  -a  red, green and blue in per cent (100,100,100: none)\n"
        "  -i  halves the image, each pixel the closest colour of the mean of 2 x 2\n",
        out);
}
void WendleUsage(FILE *out) {
    std::fputs(
        "WENDLE  -  Makes cels from master Targa images\n"
        "Usage:  WENDLE [-rX,Y,W,H] Targa file [Cel file]\n"
        "  -r  the rectangle of the master to cut (default: all of it)\n"
        "Colours become the closest of the game palette; transparent pixels the skip colour.\n",
        out);
}

void Wendle2Usage(FILE *out) {
    std::fputs(
        "WENDLE2  -  Extra palette colours for a set of pictures\n"
        "Usage:  WENDLE2 [-nCOLOURS] palette pictures...\n"
        "  -n  how many free entries of the palette to fill (default: all)\n"
        "The palette's free entries take the colours the pictures miss most (colour cube);\n"
        "the palette and the pictures, remapped to it, are rewritten.\n",
        out);
}

// For errors that cost one file: the caller notes the failure and goes on to the next name,
// whereas FailFile ends the tool.
void Report(const std::string &name, const char *text) { std::fprintf(stderr, "%s: %s\n", name.c_str(), text); }

// The first palette of a palette file of either layout, or the end of the
// tool.
art::PaletteB PaletteOf(const std::string &name) {
    // LoadAnyPalette fills the general palette type whichever layout the file has; callers get a
    // PaletteB copy to change as they like.
    art::PaletteA any;
    if (!LoadAnyPalette(name.c_str(), any)) FailFile(name, "Could not load palette file!");
    return art::PaletteB(any);
}

// Numbers separated by commas; false when the text is not that many.
bool Numbers(const std::string &text, size_t count, std::vector<double> &out) {
    // Earlier contents are dropped even when the text turns out to be bad, so a caller's defaults
    // survive only if this is not called. Empty text gives no numbers and fails for any count
    // above 0.
    out.clear();
    const char *p = text.c_str();
    while (*p) {
        char *end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod moved nowhere, so there is no number here; without this return the loop would
        // never end.
        if (end == p) return false;
        out.push_back(v);
        p = end;
        // "100,90,80" gives three numbers. The comma is optional, and since strtod skips leading
        // blanks, numbers separated by blanks are read as well.
        if (*p == ',') ++p;
    }
    return out.size() == count;
}

// Limits the value before rounding, so the cast cannot wrap: 300 gives 255, and 127.75 gives 128.
uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

// Converts each named file in place. A file that cannot be opened, is of the wrong kind or does
// not load is reported and passed over, and the exit status is 1 at the end; an error while saving
// ends the tool at once.
int AnveltMain(int argc, char **argv) {
    std::vector<std::string> names;
    int status = 0;
    if (!CommandWords("ANVELT", AnveltUsage, argc, argv, names, status)) return status;
    if (names.empty()) {
        AnveltUsage(stdout);
        return 0;
    }
    bool failed = false;
    for (const std::string &name : names) {
        std::printf("Now Converting: %s\n", name.c_str());
        art::File probe;
        // Starts as zeros, so an empty file does not match the first byte tested below.
        uint8_t head[2] = {0, 0};
        if (probe.Open(name.c_str())) {
            probe.error.Clear();
            Report(name, "File not found");
            failed = true;
            continue;
        }
        probe.Read(head, 2);
        probe.Close();
        // A failed read of the two bytes is not reported as such; the bytes themselves decide what
        // follows.
        probe.error.Clear();
        // Both layouts can start with 0x8B, and the second byte tells them apart: 0 is the old
        // one, anything else counts as already converted. Running the tool twice over a file is
        // therefore refused instead of converting it again.
        if (head[0] != 0x8B || head[1] != 0) {
            Report(name, head[0] == 0x8B ? "already a new format palette" : "Not an old format palette file");
            failed = true;
            continue;
        }
        art::PaletteA old;
        if (const char *t = old.Load(name.c_str())) {
            Report(name, t);
            failed = true;
            continue;
        }
        art::MultPalB list;
        // The new file is a palette list with this one palette in it.
        list.Add(art::PaletteB(old));
        FailIf(name, list.Save(name.c_str()));
    }
    return failed ? 1 : 0;
}

int OrvilMain(int argc, char **argv) {
    std::vector<std::string> words;
    int status = 0;
    if (!CommandWords("ORVIL", OrvilUsage, argc, argv, words, status)) return status;
    if (words.empty()) {
        OrvilUsage(stdout);
        return 0;
    }
    if (words.size() < 2 || words.size() > 3) {
        OrvilUsage(stderr);
        return 1;
    }
    std::string in = words[0];
    if (FindExt(in) == std::string::npos) ReplaceExt(in, "v56");
    // Without a third word the view is written back over its own file. A third word is used
    // exactly as typed and gets no default extension.
    const std::string out = words.size() > 2 ? words[2] : in;
    const art::PaletteB target = PaletteOf(words[1]);
    art::ViewB view;
    FailIf(in, view.Load(in.c_str()));
    const art::Palette *own = view.MPalette()->Get(0);
    if (!own) FailFile(in, "the view has no palette to remap from");
    // A copy, because the tables below need the old colours and the view's own list is overwritten
    // with the target further down.
    const art::PaletteB source(*own);
    // One table per skip colour: the skip colour stays, and no other
    // colour is matched onto it (it would turn transparent).
    std::map<int, std::vector<uint8_t>> tables;
    // Builds a table the first time a skip colour is met and returns the stored one afterwards.
    // References into a std::map stay valid when more tables are added.
    auto table = [&](uint8_t skip) -> const std::vector<uint8_t> & {
        auto it = tables.find(skip);
        if (it != tables.end()) return it->second;
        std::vector<uint8_t> t(256);
        // Starts with every index mapped to itself. The skip colour, entries the view's palette
        // does not use and colours with no match keep that value.
        for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        art::PaletteB without(target);
        // Marking the skip index unused in a copy takes it out of the matching for this table
        // without changing the target. With skip 255, a colour equal to entry 255 goes to the
        // nearest other entry.
        without.Flag(skip) = art::PalNotUsed;
        for (int i = 0; i < 256; ++i) {
            if (i == skip || source.Flag(i) == art::PalNotUsed) continue;
            const int m = without.FindMatch3(source[i]);
            if (m >= 0) t[static_cast<size_t>(i)] = static_cast<uint8_t>(m);
        }
        return tables.emplace(skip, std::move(t)).first->second;
    };
    for (int i = 0; i < view.LoopCount(); ++i) {
        art::LoopB &loop = view[i];
        // Loops that are not marked as having their own cels are passed over. Pixels must go
        // through a table once only, since a second pass would treat new indices as old ones.
        if (loop.AltLoopNum() != art::kOwnCels) continue;
        for (int j = 0; j < loop.CelCount(); ++j) {
            art::CelB &cel = loop[j];
            // The order matters: the pixels are unpacked, remapped in place and packed again. The
            // table is chosen by the cel's own skip colour, which the remapping leaves alone.
            cel.Expand();
            cel.RemapData(table(cel.GetSkip()).data());
            cel.Compress(1);
        }
    }
    art::MultPal &list = *view.MPalette();
    // Comes after the cels, as the pixel indices refer to the new palette from here on.
    list[0] = target;
    FailIf(out, view.Save(out.c_str()));
    return 0;
}

// Gives each picture the standard palette's colours and leaves its pixel indices untouched. A
// picture that fails to load is reported and skipped, with exit status 1 at the end; a failed save
// ends the tool.
int TrivonMain(int argc, char **argv) {
    std::vector<std::string> words;
    int status = 0;
    if (!CommandWords("TRIVON", TrivonUsage, argc, argv, words, status)) return status;
    if (words.empty()) {
        TrivonUsage(stdout);
        return 0;
    }
    if (words.size() < 2) {
        TrivonUsage(stderr);
        return 1;
    }
    const art::PaletteB standard = PaletteOf(words[0]);
    bool failed = false;
    for (size_t k = 1; k < words.size(); ++k) {
        std::string name = words[k];
        if (FindExt(name) == std::string::npos) ReplaceExt(name, "p56");
        std::printf("Now Converting: %s\n", name.c_str());
        art::PicB pic;
        if (const char *t = pic.Load(name.c_str())) {
            Report(name, t);
            failed = true;
            continue;
        }
        art::MultPal &list = *pic.MPalette();
        // Works on a copy, or on a default palette when the picture has none; the result is stored
        // or added below.
        art::PaletteB mine = list.Get(0) ? art::PaletteB(*list.Get(0)) : art::PaletteB();
        for (int i = 0; i < 256; ++i) {
            // An entry the picture flags as PalUser keeps its colour, and an entry the standard
            // palette does not use overwrites nothing. The others take both colour and flag, so
            // the flags go on describing the colours beside them.
            if (mine.Flag(i) == art::PalUser || standard.Flag(i) == art::PalNotUsed) continue;
            mine[i] = standard[i];
            mine.Flag(i) = standard.Flag(i);
        }
        if (list.Count())
            list[0] = mine;
        else
            list.Add(mine);
        FailIf(name, pic.Save(name.c_str(), 0));
    }
    return failed ? 1 : 0;
}

int Nimbe2Main(int argc, char **argv) {
    std::vector<std::string> words;
    std::map<char, std::string> flags;
    int status = 0;
    if (!CommandFlags("NIMBE2", Nimbe2Usage, "gai", argc, argv, words, flags, status)) return status;
    if (words.empty()) {
        Nimbe2Usage(stdout);
        return 0;
    }
    double gamma = 1.0;
    std::vector<double> adjust{100, 100, 100};
    if (flags.count('g')) {
        std::vector<double> g;
        // The gamma is used as a divisor below, so zero and negative values are refused along with
        // text that is not one number.
        if (!Numbers(flags['g'], 1, g) || g[0] <= 0) {
            Nimbe2Usage(stderr);
            return 1;
        }
        gamma = g[0];
    }
    // Numbers runs only when -a was given, so the 100 per cent defaults hold otherwise.
    // Percentages above 100 are allowed and the result is limited later.
    if (flags.count('a') && (!Numbers(flags['a'], 3, adjust) || adjust[0] < 0 || adjust[1] < 0 || adjust[2] < 0)) {
        Nimbe2Usage(stderr);
        return 1;
    }
    const bool halve = flags.count('i') != 0;
    if (words.size() > 2) {
        Nimbe2Usage(stderr);
        return 1;
    }
    std::string in = words[0];
    // The default output name comes from the input name as typed, before the lbm extension is
    // added to it.
    const std::string out = words.size() > 1 ? words[1] : CutAtFirstDot(in) + "c56";
    if (FindExt(in) == std::string::npos) ReplaceExt(in, "lbm");
    Lbm image;
    FailIf(in, image.Load(in.c_str()));
    art::CelB cel(image);
    // The colour adjust and the gamma go into the palette.
    if (cel.MPalette()->Count()) {
        // The cast gives write access to the palette as a PaletteB; it relies on a CelB keeping
        // its palettes in a MultPalB.
        art::PaletteB &p = static_cast<art::MultPalB &>(*cel.MPalette())[0];
        for (int i = 0; i < 256; ++i) {
            if (p.Flag(i) == art::PalNotUsed) continue;
            auto one = [&](uint8_t v, double percent) {
                // The channel is scaled to 0..1, raised to 1 / gamma and scaled back, so 0 and 255
                // stay put. With gamma 2 a value of 64 becomes 127.75; at 100 per cent that rounds
                // to 128, at 50 per cent to 64.
                const double g = 255.0 * std::pow(v / 255.0, 1.0 / gamma);
                return Clamp255(g * percent / 100.0);
            };
            p[i] = art::Rgb24(one(p[i].red, adjust[0]), one(p[i].green, adjust[1]), one(p[i].blue, adjust[2]));
        }
    }
    if (halve) {
        unsigned w = 0, h = 0;
        cel.GetDim(w, h);
        // Rounds down, so an odd last column or row is dropped: 5 pixels become 2. A side of 1
        // stays 1 instead of becoming 0.
        const unsigned hw = std::max(1u, w / 2), hh = std::max(1u, h / 2);
        const art::Palette *p = cel.MPalette()->Get(0);
        const uint8_t skip = cel.GetSkip();
        art::CelB half(hw, hh, 256);
        half.SetSkip(skip);
        for (unsigned y = 0; y < hh; ++y)
            for (unsigned x = 0; x < hw; ++x) {
                int r = 0, g = 0, b = 0, n = 0, skips = 0;
                for (unsigned dy = 0; dy < 2; ++dy)
                    for (unsigned dx = 0; dx < 2; ++dx) {
                        // Limiting the source position matters for a side of 1, where the second
                        // sample would lie outside; the same pixel is then counted twice.
                        const unsigned sx = std::min(w - 1, 2 * x + dx), sy = std::min(h - 1, 2 * y + dy);
                        const uint8_t v = cel[static_cast<int>(sy)][sx];
                        // Skip pixels are counted but kept out of the sums, so their palette
                        // colour does not tint the edges of the shape.
                        if (v == skip) {
                            ++skips;
                            continue;
                        }
                        if (p) {
                            r += (*p)[v].red;
                            g += (*p)[v].green;
                            b += (*p)[v].blue;
                        }
                        ++n;
                    }
                uint8_t value = skip;
                // With two or more skip pixels out of four the result is the skip colour. With
                // one, the mean is taken over the other three.
                if (skips < 2 && n > 0) {
                    // Whole-number division rounds down: reds of 10, 11, 11 and 11 sum to 43 and
                    // give 10.
                    const art::Rgb24 mean(static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n),
                                          static_cast<uint8_t>(b / n));
                    const int m = p ? p->FindMatch3(mean) : -1;
                    // A match on the skip index would punch a hole into a solid area, so it is
                    // refused like no match at all, and the top left pixel of the four is used. A
                    // cel without a palette takes this path for its solid pixels too.
                    value = m >= 0 && m != skip ? static_cast<uint8_t>(m) : cel[static_cast<int>(2 * y)][2 * x];
                }
                half[static_cast<int>(y)][x] = value;
            }
        *half.MPalette() = *cel.MPalette();
        // p points into the old cel's palette, so the cel is replaced only after the loop is done
        // with it.
        cel = half;
    }
    cel.SetOrg(0, 0);
    cel.Compress(1);
    FailIf(out, cel.Save(out.c_str()));
    return 0;
}

// Cuts a rectangle out of the master and matches its pixels to the game palette. The palette is
// loaded first, so the tool ends before touching the image when there is none.
int WendleMain(int argc, char **argv) {
    std::vector<std::string> words;
    std::map<char, std::string> flags;
    int status = 0;
    if (!CommandFlags("WENDLE", WendleUsage, "r", argc, argv, words, flags, status)) return status;
    if (words.empty()) {
        WendleUsage(stdout);
        return 0;
    }
    if (words.size() > 2) {
        WendleUsage(stderr);
        return 1;
    }
    std::string in = words[0];
    if (FindExt(in) == std::string::npos) ReplaceExt(in, "tga");
    std::string out = words.size() > 1 ? words[1] : in;
    if (words.size() < 2) ReplaceExt(out, "c56");
    art::PaletteB game;
    if (const char *t = LoadGamePalette(game)) FailFile("game palette", t);
    Targa master;
    FailIf(in, master.Load(in.c_str()));
    unsigned x0 = 0, y0 = 0, w = master.width, h = master.height;
    if (flags.count('r')) {
        std::vector<double> r;
        // X and Y may be 0, but width and height must be at least 1. Fractions are cut off below:
        // 10.9 becomes 10.
        if (!Numbers(flags['r'], 4, r) || r[0] < 0 || r[1] < 0 || r[2] < 1 || r[3] < 1) {
            WendleUsage(stderr);
            return 1;
        }
        x0 = static_cast<unsigned>(r[0]);
        y0 = static_cast<unsigned>(r[1]);
        w = static_cast<unsigned>(r[2]);
        h = static_cast<unsigned>(r[3]);
        // The far edge may touch the image's border: in a master 320 wide, X 300 with W 20 is
        // accepted and W 21 ends the tool.
        if (x0 + w > master.width || y0 + h > master.height) FailFile(in, "the rectangle lies outside the image");
    }
    art::CelB cel(w, h, 256);
    cel.SetSkip(255);
    // Remembers the palette index for each distinct colour, so the search through the palette runs
    // once per colour and not once per pixel.
    std::map<uint32_t, uint8_t> matched;
    for (unsigned y = 0; y < h; ++y) {
        uint8_t *row = cel[static_cast<int>(y)];
        for (unsigned x = 0; x < w; ++x) {
            // The master is one run of pixels, row after row, so the step between rows is the
            // master's width and not the rectangle's. With width 320, x0 = 10 and y0 = 2, the
            // first pixel read is 650.
            const size_t at = static_cast<size_t>(y0 + y) * master.width + x0 + x;
            if (master.transparent[at]) {
                // 255 is the skip colour set on the cel above; the two must stay the same for
                // these pixels to be transparent.
                row[x] = 255;
                continue;
            }
            const art::Rgb24 &c = master.pixels[at];
            // Packs the three channels into one number without overlap: red 1, green 2, blue 3
            // gives 0x010203.
            const uint32_t key = (static_cast<uint32_t>(c.red) << 16) | (c.green << 8) | c.blue;
            auto it = matched.find(key);
            if (it == matched.end()) {
                const int m = game.FindMatch3(c);
                // A colour without a match is stored as index 0, since the negative result has no
                // meaning as a pixel.
                it = matched.emplace(key, static_cast<uint8_t>(m < 0 ? 0 : m)).first;
            }
            row[x] = it->second;
        }
    }
    cel.MPalette()->Add(game);
    cel.Compress(1);
    FailIf(out, cel.Save(out.c_str()));
    return 0;
}

// Goes through the pictures twice. The first pass counts the colours the palette lacks, which are
// then reduced to fit its free entries; the second remaps each picture to the extended palette.
// The second pass needs the final palette, so the two cannot be merged.
int Wendle2Main(int argc, char **argv) {
    std::vector<std::string> words;
    std::map<char, std::string> flags;
    int status = 0;
    if (!CommandFlags("WENDLE2", Wendle2Usage, "n", argc, argv, words, flags, status)) return status;
    if (words.empty()) {
        Wendle2Usage(stdout);
        return 0;
    }
    if (words.size() < 2) {
        Wendle2Usage(stderr);
        return 1;
    }
    const std::string palName = words[0];
    art::PaletteB base = PaletteOf(palName);
    std::vector<int> freeEntries;
    // Stops before 255, so that entry is never filled even when it is marked unused.
    for (int i = 0; i < 255; ++i)
        if (base.Flag(i) == art::PalNotUsed) freeEntries.push_back(i);
    int wanted = static_cast<int>(freeEntries.size());
    if (flags.count('n')) {
        std::vector<double> n;
        if (!Numbers(flags['n'], 1, n) || n[0] < 0) {
            Wendle2Usage(stderr);
            return 1;
        }
        // -n can only lower the number: with 12 free entries, -n20 still asks for 12 and -n5 for
        // 5.
        wanted = std::min(wanted, static_cast<int>(n[0]));
    }
    std::vector<std::string> names;
    for (size_t k = 1; k < words.size(); ++k) {
        std::string name = words[k];
        if (FindExt(name) == std::string::npos) ReplaceExt(name, "p56");
        names.push_back(name);
    }
    // The histogram of the colours the pictures show and the palette lacks.
    art::Histogram histogram;
    size_t missing = 0;
    for (const std::string &name : names) {
        art::PicB pic;
        FailIf(name, pic.Load(name.c_str()));
        art::Cel *cel = pic.CelRef();
        const art::Palette *own = pic.MPalette()->Get(0);
        // A picture without a cel or without a palette adds nothing to the count, but it still
        // goes through the second pass.
        if (!cel || !own) continue;
        unsigned w = 0, h = 0;
        cel->GetDim(w, h);
        const uint8_t skip = cel->GetSkip();
        std::vector<uint16_t> codes;
        for (unsigned y = 0; y < h; ++y) {
            const uint8_t *row = (*cel)[static_cast<int>(y)];
            codes.clear();
            for (unsigned x = 0; x < w; ++x) {
                if (row[x] == skip) continue;
                const art::Rgb24 &c = (*own)[row[x]];
                const int m = base.FindMatch3(c);
                // Only an identical colour counts as present. One that merely has a near neighbour
                // is sampled as missing.
                if (m >= 0 && base[m] == c) continue;
                // The histogram takes 16-bit colour codes. A code is added for each pixel, not for
                // each distinct colour, so large areas weigh more.
                codes.push_back(static_cast<uint16_t>(c.ToT16()));
            }
            histogram.Sample(codes.data(), codes.size());
            missing += codes.size();
        }
    }
    // MedianCut is called only when there are entries to fill and colours to fill them with;
    // otherwise the palette stays as it was and the pictures are still remapped.
    const std::vector<art::Rgb24> extra =
        wanted > 0 && missing > 0 ? art::MedianCut(histogram, std::min(wanted, 255)) : std::vector<art::Rgb24>{};
    for (size_t i = 0; i < extra.size(); ++i) {
        // The new colours go into the free entries in ascending order. No more are requested than
        // there are free entries, which keeps this index within the list.
        base[freeEntries[i]] = extra[i];
        // The entry was flagged unused until now; the new flag makes it count as a used colour in
        // the matching below.
        base.Flag(freeEntries[i]) = art::PalUser;
    }
    std::printf("%zu colours added to %s\n", extra.size(), palName.c_str());
    // Every picture remapped to the extended palette.
    for (const std::string &name : names) {
        art::PicB pic;
        FailIf(name, pic.Load(name.c_str()));
        const art::Palette *ownPtr = pic.MPalette()->Get(0);
        const art::PaletteB own = ownPtr ? art::PaletteB(*ownPtr) : art::PaletteB();
        art::Cel *cel = pic.CelRef();
        // -1 stands for no cel. It equals no palette index, so the tests on skip below then leave
        // nothing out.
        const int skip = cel ? cel->GetSkip() : -1;
        art::PaletteB without(base);
        // The picture's skip index is taken out of a copy made for this picture, so no solid
        // colour becomes transparent and the shared palette stays complete for the next one.
        if (skip >= 0) without.Flag(skip) = art::PalNotUsed;
        uint8_t table[256];
        for (int i = 0; i < 256; ++i) {
            table[i] = static_cast<uint8_t>(i);
            // The skip colour and entries the picture's palette does not use keep their index from
            // the line above.
            if (i == skip || own.Flag(i) == art::PalNotUsed) continue;
            const int m = without.FindMatch3(own[i]);
            if (m >= 0) table[i] = static_cast<uint8_t>(m);
        }
        if (cel) {
            cel->Expand();
            cel->RemapData(table);
            cel->Compress(1);
        }
        // The drawing data names colours by index as well, so it has to go through the same table
        // as the cel before the palette is exchanged.
        if (pic.vectorSize) RemapVectorColours(pic.vectorData.data(), pic.vectorSize, table);
        art::MultPal &list = *pic.MPalette();
        if (list.Count())
            list[0] = base;
        else
            list.Add(base);
        FailIf(name, pic.Save(name.c_str(), 0));
    }
    // The palette file is written last, as a list with one palette, after the pictures have been
    // saved. An error in any picture ends the tool before this point.
    art::MultPalB out;
    out.Add(base);
    FailIf(palName, out.Save(palName.c_str()));
    return 0;
}

}  // namespace qel::convert
