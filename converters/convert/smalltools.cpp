// TESSEN, MOLBRE and REDDIX.
#include <cstdio>
#include <string>
#include <vector>

#include "art/multpal.h"
#include "art/palette.h"
#include "art/view.h"
#include "convert/frame.h"
#include "convert/tools.h"
#include "support/argparse.h"

namespace qel::convert {

namespace {

// The stream is a parameter because the same text serves a request for help and a wrong command
// line, which goes to stderr.
void TessenUsage(FILE *out) {
    std::fputs(
        "Usage:  TESSEN num filename/wildcard\n"
        "Where num = one of the following:\n"
        "\t0 = 320x200\n"
        "\t1 = 640x480\n"
        "\t2 = 640x400\n"
        "\n\n\"TESSEN ?\" shows the current view attribute\n",
        out);
}

void MolbreUsage(FILE *out) { std::fputs("Conversion of New Palette to Old\nUsage:  MOLBRE palette files...\n", out); }

void ReddixUsage(FILE *out) {
    std::fputs("Usage:  REDDIX palette file\nLists the used entries of the palette.\n", out);
}

// The first palette of a palette file, or the end of the tool.
art::PaletteB FirstPalette(const std::string &name) {
    // The list lives only in this function, so the palette is returned as a copy. FailFile ends
    // the tool, which is why p can be used after the test.
    art::MultPalB list;
    FailIf(name, list.Load(name.c_str()));
    const art::PaletteB *p = list.Get(0);
    if (!p) FailFile(name, "the file holds no palette");
    return *p;
}

}  // namespace

// Shows or sets the resolution mark of each view that the names match. The whole first word is
// checked before a file is touched. A name without a match or a view that does not load is
// reported, the rest are still handled, and the result is then 1; a failed save ends the tool at
// once.
int TessenMain(int argc, char **argv) {
    std::vector<std::string> words;
    int status = 0;
    if (!CommandWords("TESSEN", TessenUsage, argc, argv, words, status)) return status;
    // The mark: "?" to show, or one of the three marks.
    bool show = false;
    int mark = 0;
    const bool good =
        words.size() >= 2 && (words[0] == "?" || (words[0].size() == 1 && words[0][0] >= '0' && words[0][0] <= '2'));
    if (!good) {
        TessenUsage(stderr);
        return 1;
    }
    if (words[0] == "?")
        show = true;
    else
        mark = words[0][0] - '0';
    bool failed = false;
    for (size_t i = 1; i < words.size(); ++i) {
        support::FileList files;
        if (files.addMatches(words[i].c_str()) == 0) {
            std::fprintf(stderr, "%s: Could not find file\n", words[i].c_str());
            failed = true;
            continue;
        }
        for (void *item = files.first(); item; item = files.next()) {
            const std::string name = static_cast<const char *>(item);
            art::ViewB view;
            // A view that does not load is reported and left as it is.
            if (const char *t = view.Load(name.c_str())) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), t);
                failed = true;
                continue;
            }
            // Showing goes on to the next file before the mark is set, so it never writes a view.
            if (show) {
                std::printf("View: %s = %d\n", name.c_str(), view.resMark);
                continue;
            }
            std::printf("Now Marking: %s\n", name.c_str());
            // Flushed so that the name is out before a message about the same file appears on
            // stderr.
            std::fflush(stdout);
            view.resMark = static_cast<uint8_t>(mark);
            FailIf(name, view.Save(name.c_str()));
        }
    }
    return failed ? 1 : 0;
}

// Each file is replaced under its own name by the old form of its first palette; further palettes
// in it are not carried over. An error ends the tool, and the files done before it stay converted.
int MolbreMain(int argc, char **argv) {
    std::vector<std::string> words;
    int status = 0;
    if (!CommandWords("MOLBRE", MolbreUsage, argc, argv, words, status)) return status;
    std::puts("Conversion of New Palette to Old");
    for (const std::string &name : words) {
        std::printf("Now Converting: %s\n", name.c_str());
        std::fflush(stdout);
        art::PaletteA old(FirstPalette(name));
        // Saved through a temporary file renamed over the old one.
        FailIf(name, old.Save(name.c_str()));
    }
    return 0;
}

int ReddixMain(int argc, char **argv) {
    std::vector<std::string> words;
    int status = 0;
    if (!CommandWords("REDDIX", ReddixUsage, argc, argv, words, status)) return status;
    if (words.size() != 1) {
        ReddixUsage(stderr);
        return 1;
    }
    const art::PaletteB palette = FirstPalette(words[0]);
    // The loop has no step of its own: i moves by one over an unused entry and past the end of a
    // run after printing. With entries 0, 5, 6 and 7 used, the lines show 0 alone and then 5 - 7.
    for (int i = 0; i < 256;) {
        if (!palette.Flag(i)) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < 256 && palette.Flag(last + 1)) ++last;
        if (last == i)
            std::printf("%3d used\n", i);
        else
            std::printf("%3d - %3d used\n", i, last);
        i = last + 1;
    }
    return 0;
}

}  // namespace qel::convert
