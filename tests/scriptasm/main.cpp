// qel-sasm: assembles a test game into patch files.
#include <cstdio>
#include <string>
#include <vector>

#include "dos/whole.h"
#include "scriptasm/scriptasm.h"
#include "support/argparse.h"

namespace {

// The command line: a source and a folder, no switches but the help.
class Args : public qel::support::ArgParser {
public:
    Args() : ArgParser("qel-sasm", "Test game assembler", 0, "", "", "") {}
    void Banner() override {}
    void Usage() override {
        std::fputs(
            "usage: qel-sasm SOURCE DIRECTORY\n"
            "Writes N.scr, N.hep, 994.voc, 996.voc and 997.voc into DIRECTORY.\n",
            Out());
    }
    // The words are gathered in the order given; main takes the first as the source and the second
    // as the folder, and checks the count once parsing is over.
    int DoArg(const char *word, int *, const char *) override {
        words.push_back(word);
        return 1;
    }
    // Hands h and ? to the base class and returns 0 for all other letters, since the program has
    // no switches of its own.
    int DoFlag(const char **cursor, int *errorFlag) override {
        if (**cursor == 'h' || **cursor == '?') return ArgParser::DoFlag(cursor, errorFlag);
        return 0;
    }
    std::vector<std::string> words;
};

}  // namespace

int main(int argc, char **argv) {
    Args args;
    const bool parsed = args.Parse(argc, argv) != 0;
    // Help is looked at before the word count, so asking for it alone ends with 0 rather than 1.
    if (args.HelpShown()) return 0;
    if (!parsed || args.words.size() != 2) {
        args.Usage();
        return 1;
    }
    const std::string source = args.words[0], folder = args.words[1];
    std::string text;
    if (qel::dos::ReadWholeFile(source, text) != qel::dos::Err::None) {
        std::fprintf(stderr, "qel-sasm: can't open %s\n", source.c_str());
        return 1;
    }
    qel::scriptasm::Files files;
    std::string error;
    // WriteFiles runs just when Assemble has succeeded, so a source with an error leaves the
    // folder untouched.
    if (!qel::scriptasm::Assemble(text, files, error) || !qel::scriptasm::WriteFiles(files, folder, error)) {
        std::fprintf(stderr, "qel-sasm: %s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
