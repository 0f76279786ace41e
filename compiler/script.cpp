// What one source declares: its near and far texts, and the reset
// between sources.
#include "compiler/compiler.h"

namespace qel::plaven {

int ScriptState::NearText(const std::string &s) {
    auto it = nearIndex.find(s);
    if (it != nearIndex.end()) return nearOffsets[size_t(it->second)];
    int off = nearSize;
    nearIndex.emplace(s, int(nearTexts.size()));
    nearTexts.push_back(s);
    nearOffsets.push_back(off);
    nearSize += s.empty() ? 2 : int(s.size()) + 1;
    return off;
}

int ScriptState::FarText(const std::string &s) {
    auto it = farIndex.find(s);
    if (it != farIndex.end()) return it->second;
    int n = int(farTexts.size());
    farIndex.emplace(s, n);
    farTexts.push_back(s);
    return n;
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
    nearIndex.clear();
    nearSize = 0;
    farTexts.clear();
    farIndex.clear();
}

}  // namespace qel::plaven
