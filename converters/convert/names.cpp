/*
 * Handles extensions by position: the index FindExt returns, just past the dot, tells ReplaceExt
 * where to overwrite.
 */
#include "convert/names.h"

namespace qel::convert {

namespace {

bool LetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

size_t FindExt(const std::string &name) {
    size_t i = name.size();
    while (i > 0 && LetterOrDigit(name[i - 1])) --i;
    // For "a.b" the scan stops at i = 2 and returns 2; for "a-b" it stops at the '-' and gives
    // npos.
    if (i > 0 && name[i - 1] == '.') return i;
    return std::string::npos;
}

void ReplaceExt(std::string &name, const char *ext) {
    const size_t at = FindExt(name);
    if (at != std::string::npos) {
        name.replace(at, std::string::npos, ext);
        return;
    }
    if (name.empty() || name.back() != '.') name += '.';
    name += ext;
}

std::string CutAtFirstDot(const std::string &name) {
    const size_t part = name.find_last_of("\\/:");
    const size_t start = part == std::string::npos ? 0 : part + 1;
    const size_t dot = name.find('.', start);
    if (dot == std::string::npos) return name + '.';
    return name.substr(0, dot + 1);
}

}  // namespace qel::convert
