// qel-sasm: assembles a test game into patch files.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scriptasm/scriptasm.h"

int main(int argc, char **argv) {
    if (argc != 3 || std::string(argv[1]) == "-h") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: qel-sasm SOURCE DIRECTORY\n"
                     "Writes N.scr, N.hep, 994.voc, 996.voc and 997.voc into DIRECTORY.\n");
        return argc == 2 ? 0 : 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qel-sasm: can't open %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    qel::scriptasm::Files files;
    std::string error;
    if (!qel::scriptasm::Assemble(text.str(), files, error) || !qel::scriptasm::WriteFiles(files, argv[2], error)) {
        std::fprintf(stderr, "qel-sasm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
