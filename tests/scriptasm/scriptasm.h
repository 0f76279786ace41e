// A small assembler for test games: it writes script (.scr) and heap
// (.hep) resources, the class table (996.voc), the selector names
// (997.voc) and the property offsets (994.voc) as patch files, from a
// readable text form:
//
//   ; comment
//   selector NAME NUMBER          names a selector (for 997 and operands)
//   propofs N N ...               the 55 words of vocabulary 994 (rest 0)
//   script NUMBER                 starts (or continues) a script
//   locals V V ...                its local variables
//   export NAME ...               dispatch table: objects or code labels
//   class NAME NUMBER [SUPER]     a class (SUPER: a class name, or none)
//   object NAME CLASS             an instance of a class
//     prop SEL VALUE              a property (a class adds it, an instance
//                                 changes its class's value); VALUE is a
//                                 number, "text" or an object of the script
//     method SEL LABEL            a method
//   end
//   string NAME "text"            a string in the heap
//   LABEL:                        a code label
//   OP OPERANDS                   an instruction; OP.b selects the byte form
//   db N N ...                    raw code bytes
//
// Operands are numbers, labels (branch and call targets), selector names
// (#name), class names (class, super), kernel names (callk), objects and
// strings of the script (lofsa, lofss). Variable operations are written
// l|s|+|- (load, store, increment, decrement), a|s (accumulator or
// stack), g|l|t|p (the area), then i when indexed: `lal 0` loads local 0
// into acc, `sag 2` stores acc into global 2, `lspi 1` pushes parameter
// 1 + acc.
#pragma once

#include <map>
#include <string>

namespace qel::scriptasm {

// File name -> file bytes.
using Files = std::map<std::string, std::string>;

// Assembles a game; false with a message ("line N: ...") on error.
bool Assemble(const std::string &text, Files &out, std::string &error);

// Writes the files into a directory; false on an I/O error.
bool WriteFiles(const Files &files, const std::string &dir, std::string &error);

}  // namespace qel::scriptasm
