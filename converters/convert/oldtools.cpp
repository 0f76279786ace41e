// PERVAL, DESKO, TIRSEN, ZARPE, HULMO and FARNEL.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "art/body.h"
#include "art/celb.h"
#include "art/pic.h"
#include "art/view.h"
#include "convert/frame.h"
#include "convert/lbm.h"
#include "convert/movie.h"
#include "convert/names.h"
#include "convert/olda256.h"
#include "convert/pica256.h"
#include "convert/tools.h"
#include "convert/vectors.h"

namespace qel::convert {

namespace {

void PervalUsage(FILE *out) {
    std::fputs("PERVAL  -  Converts old 256 color views to the new view format\nUsage:  PERVAL view files...\n", out);
}
void DeskoUsage(FILE *out) {
    std::fputs("Conversion of New View Format to Old View Format\nUsage:  DESKO view files...\n", out);
}
void TirsenUsage(FILE *out) {
    std::fputs("TIRSEN  -  Converts old 256 color cels to the new cel format\nUsage:  TIRSEN cel files...\n", out);
}
void ZarpeUsage(FILE *out) {
    std::fputs("ZARPE  -  Converts old 256 color pictures to the new picture format\nUsage:  ZARPE pic files...\n",
               out);
}
void HulmoUsage(FILE *out) { std::fputs("Usage:  HULMO <FILE>\n", out); }
void FarnelUsage(FILE *out) {
    std::fputs("Farnel  -  Makes video sequence file from 'old' LBM files\n\nUseage: farnel destfile <wild>.lbm\n",
               out);
}

// The words of a batch tool; without names the usage is shown (exit 0).
bool BatchNames(const char *program, void (*usage)(FILE *), int argc, char **argv, std::vector<std::string> &names,
                int &status) {
    // A false return means the tool must return status at once, even when status is 0: either
    // CommandWords stopped it, or there was nothing to convert. A true return guarantees at least
    // one name, which FARNEL relies on when it takes words[0].
    if (!CommandWords(program, usage, argc, argv, names, status)) return false;
    if (names.empty()) {
        usage(stdout);
        status = 0;
        return false;
    }
    return true;
}

void Report(const std::string &name, const char *text) { std::fprintf(stderr, "%s: %s\n", name.c_str(), text); }

// The name is taken by value, so the caller's copy keeps its extension and can still be used in
// messages about the source file.
std::string WithExt(std::string name, const char *ext) {
    ReplaceExt(name, ext);
    return name;
}

// The game palette, or the end of the tool (exit 1).
bool GamePalette(art::PaletteB &game) {
    // LoadGamePalette returns null on success and the reason on failure. PERVAL and ZARPE call
    // this once, before their first file, since each result needs the same palette.
    if (const char *t = LoadGamePalette(game)) {
        std::printf("Error Loading Game Palette: %s\n", t);
        return false;
    }
    return true;
}

}  // namespace

int PervalMain(int argc, char **argv) {
    std::vector<std::string> names;
    int status = 0;
    if (!BatchNames("PERVAL", PervalUsage, argc, argv, names, status)) return status;
    art::PaletteB game;
    if (!GamePalette(game)) return 1;
    bool failed = false;
    for (const std::string &name : names) {
        std::printf("Now Converting: %s\n", name.c_str());
        ViewA256 old;
        // A file that does not load costs only itself: it is reported and the batch goes on, but
        // failed makes the exit status 1 even when the other files were converted.
        if (const char *t = old.Load(name.c_str())) {
            Report(name, t);
            failed = true;
            continue;
        }
        art::ViewB view(old);
        // The merge works on the new view's own palette and has to come before Save, or the file
        // would be written without the game colours.
        MergeOnto(game, *view.MPalette());
        view.Compress(1);
        const std::string out = WithExt(name, "vn");
        FailIf(out, view.Save(out.c_str()));
    }
    return failed ? 1 : 0;
}

int DeskoMain(int argc, char **argv) {
    std::vector<std::string> names;
    int status = 0;
    if (!BatchNames("DESKO", DeskoUsage, argc, argv, names, status)) return status;
    std::printf("Conversion of New View Format to Old View Format\n");
    bool failed = false;
    for (const std::string &name : names) {
        std::printf("Now Converting: %s\n", name.c_str());
        art::ViewB view;
        // The view is read from and saved under the same name, so the result takes the place of
        // its source. That is why the origins are checked before anything is written.
        FailIf(name, view.Load(name.c_str()));
        // The old format holds origins of one signed byte: a view with a
        // cel outside that range is left as it is.
        bool fits = true;
        // The scan does not stop at the first bad cel, so one run lists each origin that has to be
        // changed. An x of 127 passes, 128 does not.
        for (int i = 0; i < view.LoopCount(); ++i)
            for (int j = 0; j < view.RefLoop(i).CelCount(); ++j) {
                int x = 0, y = 0;
                view.RefLoop(i).RefCel(j).GetOrg(x, y);
                if (x < -128 || x > 127 || y < -128 || y > 127) {
                    std::fprintf(stderr, "%s: loop %d cel %d: origin (%d, %d) is outside -128..127\n", name.c_str(), i,
                                 j, x, y);
                    fits = false;
                }
            }
        if (!fits) {
            Report(name, "not converted");
            failed = true;
            continue;
        }
        ViewA256 old;
        // ViewA256 has no constructor from a general view, only this assignment, so the object is
        // made empty first and then filled.
        old = view;
        old.Compress(1);
        FailIf(name, old.Save(name.c_str()));
    }
    return failed ? 1 : 0;
}

int TirsenMain(int argc, char **argv) {
    std::vector<std::string> names;
    int status = 0;
    if (!BatchNames("TIRSEN", TirsenUsage, argc, argv, names, status)) return status;
    bool failed = false;
    for (const std::string &name : names) {
        std::printf("Now Converting: %s\n", name.c_str());
        CelA256 old;
        // Load can also fail over the default palette file, which an old cel without entries 0-63
        // needs, so the text reported may concern that file and not the cel named.
        if (const char *t = old.Load(name.c_str())) {
            Report(name, t);
            failed = true;
            continue;
        }
        art::CelB cel(old);
        cel.Compress(1);
        const std::string out = WithExt(name, "cn");
        FailIf(out, cel.Save(out.c_str()));
    }
    return failed ? 1 : 0;
}

int ZarpeMain(int argc, char **argv) {
    std::vector<std::string> names;
    int status = 0;
    if (!BatchNames("ZARPE", ZarpeUsage, argc, argv, names, status)) return status;
    art::PaletteB game;
    if (!GamePalette(game)) return 1;
    bool failed = false;
    for (const std::string &name : names) {
        std::printf("Now Converting: %s\n", name.c_str());
        PicA256 old;
        if (const char *t = old.Load(name.c_str())) {
            Report(name, t);
            failed = true;
            continue;
        }
        art::PicB pic(old);
        MergeOnto(game, *pic.MPalette());
        // BkgCel may return null; a picture without a background cel is then saved with nothing to
        // compress.
        if (art::CelB *cel = pic.BkgCel()) cel->Compress(1);
        const std::string out = WithExt(name, "pn");
        FailIf(out, pic.Save(out.c_str(), 0));
    }
    return failed ? 1 : 0;
}

int HulmoMain(int argc, char **argv) {
    std::vector<std::string> names;
    int status = 0;
    if (!BatchNames("HULMO", HulmoUsage, argc, argv, names, status)) return status;
    bool failed = false;
    // The loop takes a copy of each name because the next line may add the extension p56 to it.
    for (std::string name : names) {
        if (FindExt(name) == std::string::npos) ReplaceExt(name, "p56");
        art::PicB pic;
        if (const char *t = pic.Load(name.c_str())) {
            Report(name, t);
            failed = true;
            continue;
        }
        PicVectors run;
        // A failed run does not skip the check below: control drawing met before the failure is
        // still reported.
        if (const char *t = run.Run(pic)) {
            Report(name, t);
            failed = true;
        }
        if (run.drewControl) std::printf("%s has control!\n", name.c_str());
    }
    return failed ? 1 : 0;
}

namespace {

constexpr int kSkipShare = 15;   // per cent of skip pixels up to which a frame is stored plain
constexpr int kShortestGap = 8;  // skip runs shorter than this are filled back

}  // namespace

// Returns the area r of current as a cel to lay over previous: with unchanged stretches turned
// into skip pixels when that covers enough of the area, else as a plain crop. Both cels must have
// the same size and r must lie inside them, since rows are read at the same coordinates in both.
art::CelB DifferenceFrame(art::CelB &current, art::CelB &previous, const art::CelRect &r, long *skipShare) {
    if (skipShare) *skipShare = 0;
    art::CelB plain;
    plain.Crop(current, r);
    // The origin records where the crop lies in the full frame; without it the area could not be
    // put back in its place.
    plain.SetOrg(r.left, r.top);
    unsigned w = 0, h = 0;
    plain.GetDim(w, h);
    // A skip index no changed pixel uses.
    bool used[256] = {};
    std::vector<std::vector<bool>> changed(h, std::vector<bool>(w, false));
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t *now = current[r.top + static_cast<int>(y)];
        // The row is copied so that the comparison does not depend on the pointer staying valid
        // while previous fetches its own row.
        const std::vector<uint8_t> cur(now + r.left, now + r.left + w);
        const uint8_t *was = previous[r.top + static_cast<int>(y)];
        for (unsigned x = 0; x < w; ++x)
            if (cur[x] != was[r.left + static_cast<int>(x)]) {
                changed[y][x] = true;
                used[cur[x]] = true;
            }
    }
    int skip = -1;
    // The highest free index wins. Only changed pixels count as used: an unchanged pixel of that
    // colour, left in a short gap, may be skipped too, because previous already shows the same
    // colour there. When changed pixels use all 256 values no index is free and the plain crop is
    // returned.
    for (int c = 255; c >= 0 && skip < 0; --c)
        if (!used[c]) skip = c;
    if (skip < 0) return plain;
    art::CelB diff(plain);
    diff.SetSkip(static_cast<uint8_t>(skip));
    long skipped = 0;
    for (unsigned y = 0; y < h; ++y) {
        uint8_t *row = diff[static_cast<int>(y)];
        unsigned x = 0;
        // Each row is split into changed pixels and gaps. In a row of 20 with changes at 0 and 12,
        // the gap 1-11 is 11 long and becomes skip pixels, while 13-19 is 7 long and keeps its
        // colours; skipped grows by 11.
        while (x < w) {
            if (changed[y][x]) {
                ++x;
                continue;
            }
            unsigned end = x;
            while (end < w && !changed[y][end]) ++end;
            // Short gaps keep their pixels (they cost more than they save).
            if (end - x >= static_cast<unsigned>(kShortestGap)) {
                for (unsigned i = x; i < end; ++i) row[i] = static_cast<uint8_t>(skip);
                skipped += end - x;
            }
            x = end;
        }
    }
    // The division rounds down: of 1,000 pixels, 159 skipped give 15 and the plain cel, 160 give
    // 16 and the skip cel. An empty area gives 0 instead of dividing by zero.
    const long share = w && h ? skipped * 100 / (static_cast<long>(w) * h) : 0;
    // The share is handed out before the choice, so a nonzero value may belong to a frame that is
    // stored plain.
    if (skipShare) *skipShare = share;
    if (share <= kSkipShare) return plain;
    diff.Compress(2);
    return diff;
}

namespace {

// Ends the tool over a file being made: the old destination stays.
[[noreturn]] void Abandon(art::File &f, const std::string &name, const char *text) {
    // The error is set before Close so that the file is closed as a failed one, and cleared
    // afterwards because the text is passed on to FailFile, which ends the program.
    f.error.Set(text);
    f.Close();
    f.error.Clear();
    FailFile(name, text);
}

}  // namespace

int FarnelMain(int argc, char **argv) {
    std::vector<std::string> words;
    int status = 0;
    if (!BatchNames("FARNEL", FarnelUsage, argc, argv, words, status)) return status;
    const std::string dest = words[0];
    std::vector<std::string> frames(words.begin() + 1, words.end());
    // The order is by character code, not by number: F10.LBM comes before F2.LBM, so frame numbers
    // need leading zeros to play in sequence.
    std::sort(frames.begin(), frames.end());
    art::File f;
    if (f.Create(dest.c_str())) FailFile(dest, "Could not create file");
    // The count goes out before any image is loaded. A bad frame therefore cannot be left out
    // later, and each failure in the loop abandons the whole file.
    f.WriteU16(static_cast<uint16_t>(frames.size()));
    art::CelB previous;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::printf("File: %s     ", frames[i].c_str());
        Lbm image;
        if (const char *t = image.Load(frames[i].c_str())) Abandon(f, frames[i], t);
        art::CelB current(image);
        if (i == 0) {
            // Only the first frame carries the palette list, with its size in front, followed by
            // the complete cel. Later frames add just a cel each, so their own palettes are not
            // stored.
            art::MultPal &list = *current.MPalette();
            f.WriteU32(list.SizeOfWrite());
            list.Write(f);
            current.Write(f);
        } else {
            unsigned pw = 0, ph = 0, cw = 0, ch = 0;
            previous.GetDim(pw, ph);
            current.GetDim(cw, ch);
            // The sizes are compared first because AreaChanged and DifferenceFrame match the two
            // images pixel by pixel.
            if (pw != cw || ph != ch) Abandon(f, frames[i], art::kCelSizesDiffer);
            art::CelRect r = current.AreaChanged(previous);
            // A frame equal to the one before still has to store a cel, or the file would hold
            // fewer frames than its count says.
            if (r.Empty()) r = art::CelRect{0, 0, 0, 0};
            long share = 0;
            art::CelB stored = DifferenceFrame(current, previous, r, &share);
            std::printf("Skip: %ld", share);
            stored.Write(f);
        }
        std::printf("\n");
        // The full image is kept, not the stored difference, since the next frame is compared with
        // what is on screen by then.
        previous = current;
    }
    std::printf("\n");
    f.Close();
    // Write errors are collected in the file object and looked at once, after Close, so that an
    // error from closing is caught as well.
    if (const char *t = art::detail::TakeError(f)) FailFile(dest, t);
    return 0;
}

}  // namespace qel::convert
