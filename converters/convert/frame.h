// The command-line frame every converter shares.
//
// A converter takes an input name and an optional output name:
// - "-h", "-?" and "/?" print its three usage lines on standard output
//   (exit 0); so does a command line with no name (also exit 0, which
//   batch files may rely on);
// - the output name is the second name, else the input name with the
//   output's default extension (ReplaceExt);
// - a name without an extension (FindExt) gets its default one;
// - every load and save error ends the tool through art::Fatal: the file's
//   name and the error text on standard error, a key when standard input is
//   a terminal, exit status 1.
// Names are std::strings: any length.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "art/multpal.h"
#include "art/view.h"
#include "convert/sheet.h"

namespace qel::convert {

struct ConverterInfo {
    const char *program;      // "FERRUP"
    const char *title;        // "FERRUP  -  Converts 256 color view to PCX file"
    const char *requirement;  // "Requires view filename, then optional PCX file name"
    const char *inExt;        // "v56"
    const char *outExt;       // "pcx"
    // Without an output name, the input name cut at the first dot of its
    // file-name part takes the output extension (instead of ReplaceExt).
    bool firstDot = false;
};

// The names of a converter's command line. False when the tool is done
// (usage shown, or a bad command line) with status set.
bool ConverterNames(const ConverterInfo &info, int argc, char **argv, std::string &in, std::string &out, int &status);

// The words of a command line through the shared parser (help words shown
// with usage, no flags taken). False when the tool is done, with status.
bool CommandWords(const char *program, void (*usage)(FILE *), int argc, char **argv, std::vector<std::string> &words,
                  int &status);

// The same, with flags: a letter of `letters` takes the rest of its word
// as its value ("-g1.5"); another letter ends the tool (usage, status 1).
bool CommandFlags(const char *program, void (*usage)(FILE *), const char *letters, int argc, char **argv,
                  std::vector<std::string> &words, std::map<char, std::string> &flags, int &status);

// Ends the tool with "name: text" through art::Fatal.
[[noreturn]] void FailFile(const std::string &name, const char *text);
// FailFile when text is not null.
inline void FailIf(const std::string &name, const char *text) {
    if (text) FailFile(name, text);
}

// Loads the user's game palette and overlays on its palette 0 every used
// entry of the list's palette 0, then stores the result as the list's
// palette 0 (a list without palettes gets it as its first).
void MergeOntoGamePalette(art::MultPal &list);
// The same with a game palette already loaded.
void MergeOnto(const art::Palette &game, art::MultPal &list);
// Loads the user's game palette's first palette; null or the error text.
const char *LoadGamePalette(art::PaletteB &game);

// The sheet size of a view; a view without cels ends the tool.
void SheetSizeOf(const std::string &viewName, art::ViewB &view, unsigned &width, unsigned &height);
// Fills the image (at least the sheet size) with 255, gives it the view's
// palette and writes the view's cels into it.
void ViewIntoSheet(art::ViewB &view, art::Cel &image);
// Reads the view's cels back from the image through rule, after giving the
// view the image's palette; an image smaller than the view's sheet ends
// the tool (nothing is read outside it).
void SheetIntoView(const std::string &imageName, art::Cel &image, art::ViewB &view, SheetRule rule);

}  // namespace qel::convert
