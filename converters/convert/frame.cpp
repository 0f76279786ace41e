#include "convert/frame.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "art/file.h"
#include "art/palette.h"
#include "convert/names.h"
#include "support/argparse.h"

namespace qel::convert {

namespace {

class Words : public support::ArgParser {
public:
    Words(const char *program, void (*usage)(FILE *))
        : ArgParser(program, program, 1000, __DATE__, kAuthor, kAuthor), usage_(usage) {}
    void Banner() override {}
    void Usage() override { usage_(Out()); }
    int DoArg(const char *word, int *, const char *) override {
        words.emplace_back(word);
        return 1;
    }
    std::vector<std::string> words;

private:
    static constexpr const char *kAuthor = "qelkit developers";
    void (*usage_)(FILE *);
};

// Words, and the flags of the given letters with their values (the rest
// of the flag's word).
class FlagWords : public Words {
public:
    FlagWords(const char *program, void (*usage)(FILE *), const char *letters)
        : Words(program, usage), letters_(letters) {}
    int DoFlag(const char **cursor, int *errorFlag) override {
        const char c = **cursor;
        if (c && std::strchr(letters_, c)) {
            flags[c] = *cursor + 1;
            *cursor += std::strlen(*cursor) - 1;
            return 1;
        }
        return Words::DoFlag(cursor, errorFlag);
    }
    std::map<char, std::string> flags;

private:
    const char *letters_;
};

const ConverterInfo *current = nullptr;

void InfoUsage(FILE *out) { std::fprintf(out, "%s\n\n%s\n", current->title, current->requirement); }

}  // namespace

bool CommandWords(const char *program, void (*usage)(FILE *), int argc, char **argv, std::vector<std::string> &words,
                  int &status) {
    Words w(program, usage);
    if (!w.Parse(argc, argv)) {
        status = w.HelpShown() ? 0 : 1;
        return false;
    }
    words = std::move(w.words);
    return true;
}

bool CommandFlags(const char *program, void (*usage)(FILE *), const char *letters, int argc, char **argv,
                  std::vector<std::string> &words, std::map<char, std::string> &flags, int &status) {
    FlagWords w(program, usage, letters);
    if (!w.Parse(argc, argv)) {
        status = w.HelpShown() ? 0 : 1;
        return false;
    }
    words = std::move(w.words);
    flags = std::move(w.flags);
    return true;
}

bool ConverterNames(const ConverterInfo &info, int argc, char **argv, std::string &in, std::string &out, int &status) {
    current = &info;
    std::vector<std::string> words;
    if (!CommandWords(info.program, InfoUsage, argc, argv, words, status)) return false;
    if (words.empty()) {
        InfoUsage(stdout);
        status = 0;
        return false;
    }
    if (words.size() > 2) {
        InfoUsage(stderr);
        status = 1;
        return false;
    }
    in = words[0];
    if (words.size() > 1) {
        out = words[1];
    } else if (info.firstDot) {
        out = CutAtFirstDot(in) + info.outExt;
    } else {
        out = in;
        ReplaceExt(out, info.outExt);
    }
    if (FindExt(in) == std::string::npos) ReplaceExt(in, info.inExt);
    if (FindExt(out) == std::string::npos) ReplaceExt(out, info.outExt);
    return true;
}

void FailFile(const std::string &name, const char *text) {
    static std::string message;
    message = name + ": " + text;
    art::Fatal(message.c_str(), 0);
}

void MergeOntoGamePalette(art::MultPal &list) {
    art::MultPalB game;
    std::string gameName;
    if (const char *t = game.LoadUserGamePalette(gameName)) art::Fatal(t, 0);
    const art::Palette *base = game.Get(0);
    if (!base) FailFile(gameName + ".pal", "the game palette file holds no palette");
    MergeOnto(*base, list);
}

void MergeOnto(const art::Palette &game, art::MultPal &list) {
    art::PaletteB merged(game);
    if (const art::Palette *own = list.Get(0)) merged.Overlay(*own);
    if (list.Count())
        list[0] = merged;
    else
        list.Add(merged);
}

const char *LoadGamePalette(art::PaletteB &game) {
    art::MultPalB list;
    std::string gameName;
    if (const char *t = list.LoadUserGamePalette(gameName)) return t;
    const art::PaletteB *base = list.Get(0);
    if (!base) return "the game palette file holds no palette";
    game = *base;
    return nullptr;
}

void SheetSizeOf(const std::string &viewName, art::ViewB &view, unsigned &width, unsigned &height) {
    ViewSheetSize(view, width, height);
    if (width == 0 || height == 0) FailFile(viewName, "the view has no cels to convert");
}

void ViewIntoSheet(art::ViewB &view, art::Cel &image) {
    const art::BlkBase *block = image.Buffer();
    if (!block) return;
    FillBlk(*block, kSheetSkip);
    if (art::MultPal *own = image.MPalette())
        if (const art::MultPal *m = view.MPalette()) *own = *m;
    WriteSheet(view, *block);
}

void SheetIntoView(const std::string &imageName, art::Cel &image, art::ViewB &view, SheetRule rule) {
    unsigned need = 0, needH = 0, w = 0, h = 0;
    ViewSheetSize(view, need, needH);
    image.GetDim(w, h);
    if (w < need || h < needH) {
        static std::string text;
        text = "the image is " + std::to_string(w) + " x " + std::to_string(h) + ", smaller than the view's sheet (" +
               std::to_string(need) + " x " + std::to_string(needH) + ")";
        FailFile(imageName, text.c_str());
    }
    if (const art::MultPal *m = image.MPalette(); m && m->Count()) view.MPaletteShr() = *m;
    if (const art::BlkBase *b = image.Buffer()) ReadSheet(view, *b, rule);
}

}  // namespace qel::convert
