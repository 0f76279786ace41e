// BRAKKA, DOLMER, MABREL, NIMBE and QUENDO.
#include <cstdio>
#include <string>
#include <vector>

#include "art/celb.h"
#include "art/cmap.h"
#include "art/view.h"
#include "convert/frame.h"
#include "convert/lbm.h"
#include "convert/names.h"
#include "convert/sheet.h"
#include "convert/tools.h"

namespace qel::convert {

int BrakkaMain(int argc, char **argv) {
    static const ConverterInfo info{"BRAKKA", "BRAKKA  -  Converts 256 color view to LBM file",
                                    "Requires view filename, then optional LBM file name", "v56", "lbm"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    art::ViewB view;
    FailIf(in, view.Load(in.c_str()));
    unsigned w = 0, h = 0;
    // The sheet size must be known before the image is made, as ViewIntoSheet needs an image at
    // least that large. Eight planes hold the view's 256 colours.
    SheetSizeOf(in, view, w, h);
    Lbm image(w, h, 8);
    ViewIntoSheet(view, image);
    FailIf(out, image.Save(out.c_str()));
    return 0;
}

int DolmerMain(int argc, char **argv) {
    static const ConverterInfo info{"DOLMER", "DOLMER  -  Converts LBM file back to 256 color view file",
                                    "Requires LBM filename, then optional view file name", "lbm", "v56"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    art::ViewB view;
    // The output view must already exist: it is loaded first and supplies the loops and cels whose
    // pixels are then replaced from the image, and the same file is rewritten at the end.
    FailIf(out, view.Load(out.c_str()));
    Lbm image;
    FailIf(in, image.Load(in.c_str()));
    SheetIntoView(in, image, view, KeepCelShape);
    FailIf(out, view.Save(out.c_str()));
    return 0;
}

int MabrelMain(int argc, char **argv) {
    static const ConverterInfo info{"MABREL", "MABREL  -  Converts Cel to LBM file",
                                    "Requires CEL filename, then optional LBM name", "c56", "lbm"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    art::CelB cel;
    FailIf(in, cel.Load(in.c_str()));
    // Done before the image is built, because the Lbm takes its palette from the cel at that
    // moment.
    MergeOntoGamePalette(*cel.MPalette());
    Lbm image(cel);
    FailIf(out, image.Save(out.c_str()));
    return 0;
}

int NimbeMain(int argc, char **argv) {
    // The last field asks for the cut at the first dot: hero.1.lbm becomes hero.c56, not
    // hero.1.c56.
    static const ConverterInfo info{"NIMBE",
                                    "NIMBE  -  Converts LBM file to Cel file",
                                    "Requires LBM filename, optional Cel Filename",
                                    "lbm",
                                    "c56",
                                    true};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    Lbm image;
    FailIf(in, image.Load(in.c_str()));
    art::CelB cel(image);
    // An image of 4 planes is a 16-colour cel; any other plane count
    // gives a 256-colour cel (the compressor knows only these two).
    if (cel.colortag.numColors != 16) cel.colortag.numColors = 256;
    // 255 becomes the skip colour whatever transparent colour the LBM header names, and it has to
    // be in place before the cel is compressed.
    cel.SetSkip(255);
    cel.Compress(1);
    FailIf(out, cel.Save(out.c_str()));
    return 0;
}

namespace {

void QuendoUsage(FILE *out) {
    std::fputs(
        "Quendo Utility  -  Creates new palette file from LBM file\n"
        "Use:  Quendo file  reads file.lbm, makes file.pal\n",
        out);
}

}  // namespace

int QuendoMain(int argc, char **argv) {
    std::vector<std::string> words;
    int status = 0;
    if (!CommandWords("QUENDO", QuendoUsage, argc, argv, words, status)) return status;
    if (words.empty()) {
        QuendoUsage(stdout);
        return 0;
    }
    if (words.size() > 2) {
        QuendoUsage(stderr);
        return 1;
    }
    // Both names start from the first word when there is no second, and both then get their fixed
    // extension: "sky" reads sky.lbm and writes sky.pal, and "sky.iff" does the same.
    std::string in = words[0], out = words.size() > 1 ? words[1] : words[0];
    ReplaceExt(in, "lbm");
    ReplaceExt(out, "pal");
    art::Cmap map;
    FailIf(in, map.Load(in.c_str()));
    // A file can load without giving any colours; stopping here keeps an empty palette from being
    // written.
    if (map.NColorsRead() == 0) FailFile(in, "the LBM file has no colour map");
    art::PaletteB palette;
    // The colour map is used through its Palette base, so the list receives an ordinary palette
    // with the map's colours.
    palette = static_cast<const art::Palette &>(map);
    art::MultPalB list;
    list.Add(palette);
    FailIf(out, list.Save(out.c_str()));
    return 0;
}

}  // namespace qel::convert
