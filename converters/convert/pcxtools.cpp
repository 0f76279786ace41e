// FERRUP, GARLON, JOSTRA, RASKO and ULVERN.
#include <cstdio>
#include <cstring>
#include <string>

#include "art/celb.h"
#include "art/pic.h"
#include "art/view.h"
#include "convert/frame.h"
#include "convert/pcx.h"
#include "convert/sheet.h"
#include "convert/tools.h"
#include "convert/vectors.h"

namespace qel::convert {

// The sheet's size is worked out before the image exists, because the image is made at that size
// and ViewIntoSheet then fills it. A FailIf between the steps ends the tool on an error, so
// nothing is saved unless the view has loaded.
int FerrupMain(int argc, char **argv) {
    static const ConverterInfo info{"FERRUP", "FERRUP  -  Converts 256 color view to PCX file",
                                    "Requires view filename, then optional PCX file name", "v56", "pcx"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    art::ViewB view;
    FailIf(in, view.Load(in.c_str()));
    unsigned w = 0, h = 0;
    SheetSizeOf(in, view, w, h);
    Pcx image(w, h);
    ViewIntoSheet(view, image);
    FailIf(out, image.Save(out.c_str()));
    return 0;
}

// The view named as output must already exist and is loaded first: the sheet carries pixels but no
// record of how many loops and cels there are or how large each one is. The loaded view is changed
// in memory and then saved under the same name.
int GarlonMain(int argc, char **argv) {
    static const ConverterInfo info{"GARLON", "GARLON  -  Converts PCX file back to 256 color view file",
                                    "Requires PCX filename, then optional view file name", "pcx", "v56"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    art::ViewB view;
    FailIf(out, view.Load(out.c_str()));
    Pcx image;
    // A sheet without a palette of its own leaves the view's palette alone.
    image.palette.Free();
    FailIf(in, image.Load(in.c_str()));
    SheetIntoView(in, image, view, TakeSheetShape);
    FailIf(out, view.Save(out.c_str()));
    return 0;
}

// Takes one of two ways: a picture without vectors gives its cel at the cel's own size, one with
// vectors gives a full kPicWidth by kPicHeight screen. The palette is merged before the two ways
// part, so both copy the merged one.
int JostraMain(int argc, char **argv) {
    static const ConverterInfo info{"JOSTRA", "JOSTRA  -  Converts Pic to PCX file",
                                    "Requires Pic filename, then optional PCX name", "p56", "pcx"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    art::PicB pic;
    FailIf(in, pic.Load(in.c_str()));
    art::Cel *cel = pic.CelRef();
    const bool vectors = pic.vectorSize != 0;
    if (!cel && !vectors) FailFile(in, "the picture has no background cel");
    MergeOntoGamePalette(*pic.MPalette());
    if (!vectors) {
        // The background alone, at its own size.
        Pcx image(*cel);
        image.palette = *pic.MPalette();
        FailIf(out, image.Save(out.c_str()));
        return 0;
    }
    // The screen the game draws: the background at its place, the
    // vectors over it.
    PicVectors screen;
    if (cel) {
        int x = 0, y = 0;
        cel->GetOrg(x, y);
        screen.DrawCel(*cel, x, y);
    }
    // An error from the vectors is only reported; whatever was drawn up to then is still saved and
    // the tool returns 0.
    if (const char *e = screen.Run(pic)) std::fprintf(stderr, "%s: %s\n", in.c_str(), e);
    Pcx image(kPicWidth, kPicHeight);
    for (int row = 0; row < kPicHeight; ++row)
        std::memcpy(image[row], screen.visual.data() + static_cast<size_t>(row) * kPicWidth, kPicWidth);
    image.palette = *pic.MPalette();
    FailIf(out, image.Save(out.c_str()));
    return 0;
}

int RaskoMain(int argc, char **argv) {
    static const ConverterInfo info{"RASKO", "RASKO  -  Converts PCX to Cel file",
                                    "Requires PCX filename, then optional Cel name", "pcx", "c56"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    Pcx image;
    FailIf(in, image.Load(in.c_str()));
    art::CelB cel(image);
    // A Pcx has no origin of its own (its GetOrg gives 0, 0), and it reports 255 as transparent,
    // so the cel is given the same two values.
    cel.SetOrg(0, 0);
    cel.SetSkip(255);
    FailIf(out, cel.Save(out.c_str()));
    return 0;
}

int UlvernMain(int argc, char **argv) {
    static const ConverterInfo info{"ULVERN", "ULVERN  -  Converts Cel to PCX file",
                                    "Requires Cel filename, then optional PCX name", "c56", "pcx"};
    std::string in, out;
    int status = 0;
    if (!ConverterNames(info, argc, argv, in, out, status)) return status;
    art::CelB cel;
    FailIf(in, cel.Load(in.c_str()));
    // The merge comes before the image is built, so that whatever the image takes from the cel is
    // taken after it.
    MergeOntoGamePalette(*cel.MPalette());
    Pcx image(cel);
    FailIf(out, image.Save(out.c_str()));
    return 0;
}

}  // namespace qel::convert
