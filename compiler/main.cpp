// PLAVEN: the script compiler.
#include <string>
#include <vector>

#include "compiler/driver.h"

// Hands the arguments, program name included, to RunCompiler and returns its result.
int main(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    return qel::plaven::RunCompiler(args);
}
