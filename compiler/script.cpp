// What one source declares: its near and far texts, and the reset
// between sources.
#include "compiler/compiler.h"

namespace qel::plaven {

// Gives each distinct text of a source a number, found through an open-addressed hash table whose
// slots hold a hash and an index into the caller's vector. Near texts also get a running byte
// offset, kept in step with that index, so a repeated text returns its first offset. Slots refer
// to vector positions, so ResetSource has to empty texts, offsets and indexes together.
int TextIndex::Place(std::vector<std::string> &texts, const std::string &s, bool &added) {
    if (slots_.empty()) slots_.resize(64);
    const uint64_t h = Names::Hash(s);
    const size_t mask = slots_.size() - 1;
    size_t i = size_t(h) & mask;
    for (; slots_[i].number >= 0; i = (i + 1) & mask) {
        const Slot &at = slots_[i];
        if (at.hash == h && texts[size_t(at.number)] == s) {
            added = false;
            return at.number;
        }
    }
    const int n = int(texts.size());
    slots_[i] = {h, n};
    texts.push_back(s);
    added = true;
    if (++count_ * 2 > slots_.size()) Grow();  // at most half full
    return n;
}

void TextIndex::Grow() {
    // After the swap the doubled table is empty. Entries are already distinct, so reinsertion
    // looks only for a free slot.
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot &s : old) {
        if (s.number < 0) continue;
        size_t i = size_t(s.hash) & mask;
        while (slots_[i].number >= 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void TextIndex::Clear() {
    slots_.clear();
    count_ = 0;
}

int ScriptState::NearText(const std::string &s) {
    bool added = false;
    const int n = nearIndex.Place(nearTexts, s, added);
    if (!added) return nearOffsets[size_t(n)];
    const int off = nearSize;
    nearOffsets.push_back(off);
    // An empty text takes 2 and others their length plus 1: "ab", "", "c" get offsets 0, 3, 5.
    nearSize += s.empty() ? 2 : int(s.size()) + 1;
    return off;
}

int ScriptState::FarText(const std::string &s) {
    bool added = false;
    return farIndex.Place(farTexts, s, added);
}

void ScriptState::ResetSource() {
    scriptNum = -1;
    vars.clear();
    publics.clear();
    maxEntry = -1;
    dispatchHunks.clear();
    instances.clear();
    nearTexts.clear();
    nearOffsets.clear();
    nearIndex.Clear();
    nearSize = 0;
    farTexts.clear();
    farIndex.Clear();
}

}  // namespace qel::plaven
