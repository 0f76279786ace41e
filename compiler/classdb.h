// The class database and the vocabularies the interpreter reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace qel::plaven {

// Takes the lock file "$$$sc.lck" in the current folder, waiting (one try
// a second) while another compiler holds it or, with -a, giving up. False
// when access was denied or the lock could not be made at all.
bool LockClassDB(Compiler &c, const std::function<void()> &sleepOneSecond);
// Removes the lock; false (with a message) when it could not be removed.
bool UnlockClassDB(Compiler &c);

std::string SelectorFileText(Compiler &c);
std::string ClassDefText(Compiler &c);
std::string ClassTreeText(Compiler &c);
std::vector<uint8_t> Vocab996(Compiler &c);
std::vector<uint8_t> Vocab997(Compiler &c);
// Vocabulary 994 from the lines of "offsets.txt"; false (errors printed)
// when a line names no class or no property of it.
bool Vocab994(Compiler &c, const std::string &offsetsText, std::vector<uint8_t> &out);

// After a source without errors: "selector" and 997 when a selector was
// added, "classdef" when a class was defined.
void WriteClassFiles(Compiler &c);
// At the end of the run: 996, "classes" and, with -O, 994.
void WriteRunFiles(Compiler &c);

}  // namespace qel::plaven
