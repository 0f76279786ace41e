// PLAVEN's command line and its run: switches, command files, wildcards,
// the fixed start-up order and the loop over the sources.
#pragma once

#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace qel::plaven {

// Runs the compiler over an argument vector (argument 0 the program name)
// and answers the exit status: 0 clean, 1 errors or usage, 3 fatal.
int RunCompiler(const std::vector<std::string> &args);

// The define-table entry a -D switch value makes ("NAME VALUE)"), with the
// warnings it gives appended to `warnings`.
std::string CommandLineDefine(const std::string &value, std::vector<std::string> &warnings);

// Splits the text of a command file into words (double quotes group, '\'
// hides the next character).
std::vector<std::string> CommandFileWords(const std::string &text);

// The source path for an argument: ".sc" added when the file-name part
// has no extension.
std::string SourcePath(const std::string &arg);

}  // namespace qel::plaven
