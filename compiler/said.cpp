// Vocabulary 900, said specifications and synonyms.
#include <cstring>

#include "compiler/compiler.h"
#include "dos/dos.h"

namespace qel::plaven {

// Turns words into vocabulary group numbers, and said texts into byte strings with offsets. Load
// fills the byte table that FindWord searches; SaidSpec and SynonymsForm both look words up
// through FindWord, which also applies the synonyms gathered so far. ResetSource drops what
// belongs to one source but keeps the loaded table, so Load has to come before any lookup but need
// not be repeated per source.
void Vocabulary::ResetSource() {
    saids.clear();
    saidSize = 0;
    synonyms.clear();
}

// Tries the bare name first, then each include directory in order; the directories must already
// end in a separator, since the name is simply appended. The first two bytes are dropped, so the
// offsets FindWord reads count from the third byte of the file.
bool Vocabulary::Load(const std::vector<std::string> &includePath) {
    std::string name = opt_.oldNames ? "vocab.900" : "900.voc";
    std::string data;
    bool ok = dos::ReadWholeFile(name, data) == dos::Err::None;
    for (size_t i = 0; !ok && i < includePath.size(); ++i)
        ok = dos::ReadWholeFile(includePath[i] + name, data) == dos::Err::None;
    if (!ok || data.size() < 2) diag_.Fatal("Can't open %s", name.c_str());
    bytes.assign(data.begin() + 2, data.end());
    return true;
}

// The table opens with a two-byte offset, low byte first, for each first character. Entries are
// prefix-compressed: a count of characters kept from the previous word, the new characters, a 0
// and three value bytes. After "look", the count 3 and "p" give "loop".
bool Vocabulary::FindWord(const std::string &wordIn, std::vector<int> &groups) {
    groups.clear();
    std::string word = Lower(wordIn);
    if (word.empty()) return false;
    const std::vector<uint8_t> &v = bytes;
    unsigned first = static_cast<unsigned char>(word[0]);
    if (first * 2 + 1 >= v.size()) return false;
    size_t pos = size_t(v[first * 2]) | (size_t(v[first * 2 + 1]) << 8);
    // Offset 0 means that no word starts with this character.
    if (pos == 0) return false;
    std::string cur;
    while (pos < v.size()) {
        size_t shared = v[pos++];
        if (shared > cur.size()) return false;  // a damaged entry
        cur.resize(shared);
        while (pos < v.size() && v[pos] != 0) cur += char(v[pos++]);
        if (pos + 4 > v.size()) return false;
        ++pos;  // the 0
        int value = (v[pos] << 16) | (v[pos + 1] << 8) | v[pos + 2];
        pos += 3;
        if (cur.empty() || cur[0] != word[0]) break;
        if (cur == word) {
            // The low 12 bits are the group: value bytes 12 34 56 (hex) give 0x456.
            int g = value & 0xFFF;
            for (auto &[from, to] : synonyms)
                if (from == g) {
                    g = to;
                    break;
                }
            groups.push_back(g);
        } else if (!groups.empty() || cur > word) {
            // Homonyms stand next to each other and the words are sorted, so the first different
            // word after a match, or a greater one, ends the search.
            break;
        }
    }
    return !groups.empty();
}

// Operators become 0xF0 plus their place in kOps, words a two-byte group with the high byte first,
// and 0xFF ends the spec. With groups 5 and 0x20, "look/door" gives 00 05 F2 00 20 FF. Returns the
// spec's offset, or -1 after an unknown word.
int Vocabulary::SaidSpec(const std::string &text) {
    static const char kOps[] = ",&/()[]#<>";
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool lastWord = false;
    bool failed = false;
    while (i < text.size()) {
        char c = text[i];
        // The test of c keeps a NUL from matching the terminator of kOps.
        if (const char *op = c ? std::strchr(kOps, c) : nullptr) {
            out.push_back(uint8_t(0xF0 + (op - kOps)));
            lastWord = false;
            ++i;
        } else {
            size_t j = i;
            while (j < text.size() && text[j] != ' ' && (text[j] == 0 || !std::strchr(kOps, text[j]))) ++j;
            std::string w = text.substr(i, j - i);
            i = j;
            // Two words with no operator between them are joined as if by '&'.
            if (lastWord) out.push_back(0xF1);
            lastWord = true;
            std::vector<int> groups;
            if (!FindWord(w, groups)) {
                diag_.Error("Word not in vocabulary: %s", w.c_str());
                // The scan goes on, so that every unknown word of the spec is reported.
                failed = true;
            } else {
                if (opt_.verbose && groups.size() > 1)
                    diag_.Info("\"%s\" has homonyms used in Said spec\n", w.c_str());
                else if (groups.size() > 10)
                    diag_.Warning("\"%s\" has more than %d homonyms\n", w.c_str(), 10);
                for (size_t g = 0; g < groups.size(); ++g) {
                    // Homonyms are listed as alternatives, joined by the byte of ','.
                    if (g) out.push_back(0xF0);
                    out.push_back(uint8_t(groups[g] >> 8));
                    out.push_back(uint8_t(groups[g]));
                }
            }
        }
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    }
    if (failed) return -1;
    out.push_back(0xFF);
    for (auto &s : saids)
        if (s.bytes == out) return s.offset;
    Said s;
    s.bytes = out;
    s.offset = saidSize;
    // A blank text leaves only the 0xFF and still takes two bytes, the size the layout gives such
    // a node.
    saidSize += out.size() == 1 ? 2 : int(out.size());
    saids.push_back(std::move(s));
    return saids.back().offset;
}

// Reads lists such as (look see watch) up to the closing parenthesis: the first word's group
// replaces those of the words after it. Of a word with homonyms only the first group is used.
void Parser::SynonymsForm() {
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') return;
        if (tok.kind != '(') {
            Severe("Expecting opening parenthesis");
            return;
        }
        scan_.GetToken();
        std::vector<int> groups;
        if (!vocab_.FindWord(tok.Text(), groups)) {
            diag_.Error("Word not in vocabulary: %s", tok.Text().c_str());
            while (tok.kind != ')') scan_.GetToken();
            continue;
        }
        int target = groups[0];
        for (;;) {
            scan_.GetToken();
            if (tok.kind == ')') break;
            std::vector<int> g2;
            if (!vocab_.FindWord(tok.Text(), g2)) {
                diag_.Error("Word not in vocabulary: %s", tok.Text().c_str());
                continue;
            }
            vocab_.synonyms.push_back({g2[0], target});
        }
    }
}

}  // namespace qel::plaven
