// In-process compiler harness for the tests: a fixture vocabulary, a
// selector file and a header, then sources given as text. Procedure and
// method bodies are captured as rendered parse trees.
#pragma once

#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace qel::plaven::test {

struct VocabWord {
    std::string word;
    int wordClass;
    int group;
};

// A vocabulary 900 resource (with its two-byte header) holding the words.
std::vector<uint8_t> MakeVocab(std::vector<VocabWord> words);

// The fixture's standard vocabulary: look 0x123, door 0x234, open 0x300,
// and "bank" twice (homonyms 0x401, 0x402).
std::vector<uint8_t> StandardVocab();

extern const char *kSelectors;
extern const char *kHeader;

class Harness {
public:
    explicit Harness(const std::string &header = kHeader, const std::string &selectors = kSelectors);
    // Compiles a source; true when it had no errors.
    bool Source(const std::string &text);
    // The rendered body of the procedure or method called `name`.
    std::string Body(const std::string &name) const;
    // Compiles `(procedure (f a b &tmp t u [arr 3]) (return EXPR))` and answers
    // the rendered value of the return.
    std::string Expr(const std::string &expr);
    Compiler c;
    std::string out;
    std::vector<std::pair<std::string, std::string>> bodies;
};

}  // namespace qel::plaven::test
