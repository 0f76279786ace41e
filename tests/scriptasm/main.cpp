// qel-sasm: assembles a test game into patch files.
#include <cstdio>
#include <string>

#include "dos/whole.h"
#include "scriptasm/scriptasm.h"

int main(int argc, char **argv) {
    if (argc != 3 || std::string(argv[1]) == "-h") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: qel-sasm SOURCE DIRECTORY\n"
                     "Writes N.scr, N.hep, 994.voc, 996.voc and 997.voc into DIRECTORY.\n");
        return argc == 2 ? 0 : 1;
    }
    std::string text;
    if (qel::dos::ReadWholeFile(argv[1], text) != qel::dos::Err::None) {
        std::fprintf(stderr, "qel-sasm: can't open %s\n", argv[1]);
        return 1;
    }
    qel::scriptasm::Files files;
    std::string error;
    if (!qel::scriptasm::Assemble(text, files, error) || !qel::scriptasm::WriteFiles(files, argv[2], error)) {
        std::fprintf(stderr, "qel-sasm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
