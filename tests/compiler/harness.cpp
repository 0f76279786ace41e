/*
 * Builds a vocabulary image in memory, feeds it with two header texts to a compiler, then compiles
 * test sources from strings. During a compile the onBody callback stores each rendered body under
 * its name in bodies, where Body looks it up; Expr wraps one expression in a fixed procedure and
 * strips that wrapper off again. The compiler keeps a pointer to out and the callback keeps this,
 * so a Harness must stay at one address.
 */
#include "harness.h"

#include <algorithm>

namespace qel::plaven::test {

const char *kSelectors = R"((selectors
  name 20 init 21 doit 22 x 23 y 24 z 25 foo 26 bar 27 dispose 28
))";

const char *kHeader = R"((define TEST 1)
(define TWO (+ 1 1))
(extern Printf -1 10 Random -1 11)
(global gGame 0 gRoom 2)
)";

std::vector<uint8_t> MakeVocab(std::vector<VocabWord> words) {
    // Sorting puts words with a common prefix side by side for the prefix compression; a stable
    // sort keeps homonyms in the order given.
    std::stable_sort(words.begin(), words.end(), [](auto &a, auto &b) { return a.word < b.word; });
    std::vector<uint8_t> entries;
    std::vector<int> offs(256, 0);
    std::string prev;
    for (auto &w : words) {
        unsigned first = static_cast<unsigned char>(w.word[0]);
        // Offsets count from the start of the 512-byte table, not from the two-byte header, so 0
        // is free to mean no word with this first byte.
        if (!offs[first]) offs[first] = 512 + int(entries.size());
        size_t shared = 0;
        while (shared < prev.size() && shared < w.word.size() && prev[shared] == w.word[shared]) ++shared;
        entries.push_back(uint8_t(shared));
        for (size_t i = shared; i < w.word.size(); ++i) entries.push_back(uint8_t(w.word[i]));
        entries.push_back(0);
        // Class and group share three bytes, high byte first: class 2 with group 0x402 gives 00 24
        // 02. The second "bank" is thus 04 00 00 24 02, sharing all four letters.
        int v = (w.wordClass << 12) | w.group;
        entries.push_back(uint8_t(v >> 16));
        entries.push_back(uint8_t(v >> 8));
        entries.push_back(uint8_t(v));
        prev = w.word;
    }
    std::vector<uint8_t> out = {0x86, 0x00};
    for (int o : offs) {
        out.push_back(uint8_t(o));
        out.push_back(uint8_t(o >> 8));
    }
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

std::vector<uint8_t> StandardVocab() {
    return MakeVocab(
        {{"look", 1, 0x123}, {"door", 1, 0x234}, {"open", 1, 0x300}, {"bank", 1, 0x401}, {"bank", 2, 0x402}});
}

Harness::Harness(const std::string &header, const std::string &selectors) {
    c.diag.capture = &out;
    auto v = StandardVocab();
    // The compiler's table starts at the letter offsets, so the two header bytes are dropped.
    c.vocab.bytes.assign(v.begin() + 2, v.end());
    c.InitTables();
    c.CompileHeaderText("selector", selectors);
    c.CompileHeaderText("system.sh", header);
    c.onBody = [this](Compiler &, Node &n, Symbol *s, ObjRec *) {
        bodies.push_back({s ? s->name : "", Parser::Dump(n)});
    };
}

bool Harness::Source(const std::string &text) {
    bodies.clear();
    return c.CompileFile("t.sc", &text);
}

std::string Harness::Body(const std::string &name) const {
    for (auto &[n, b] : bodies)
        if (n == name) return b;
    return "<none>";
}

std::string Harness::Expr(const std::string &expr) {
    Source("(script# 1)\n(procedure (f a b &tmp t u [arr 3])\n (return " + expr + "))\n");
    std::string b = Body("f");
    // "(procedure f 5 (list (return X)))" -> "X"
    const std::string head = "(procedure f 5 (list (return ";
    // The 5 in the head fits t, u and the three cells of arr, so a change to the temps must change
    // it too. The size test keeps the substr length from wrapping below zero; a body of another
    // shape is returned whole.
    if (b.rfind(head, 0) == 0 && b.size() >= head.size() + 3) return b.substr(head.size(), b.size() - head.size() - 3);
    if (b == "(procedure f 5 (list (return)))") return "";
    return b;
}

}  // namespace qel::plaven::test
