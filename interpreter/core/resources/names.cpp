/*
 * Turns resource types and numbers into file names and search paths. ResNameMake builds
 * number-and-extension names from the type table, MakeName36 packs five numbers into one name, and
 * BuildResPath fits either sort into a directory template. Unknown types give empty strings or 0
 * instead of failing.
 */
#include "errors/errors.h"
#include "resources/resource.h"
#include "runtime/format.h"

namespace qel::interp {

std::string ResName(uint8_t type) {
    auto t = formats::FindResType(type);
    return t ? std::string(t->name) : std::string();
}

std::string ResNameMakeWildCard(uint8_t type) {
    auto t = formats::FindResType(type);
    return t ? std::string(t->wildcard) : std::string();
}

std::string ResNameMake(uint8_t type, uint16_t number) {
    std::string w = ResNameMakeWildCard(type);
    // Drops the leading "*." of the wildcard, leaving the extension.
    std::string ext = w.size() > 2 ? w.substr(2) : std::string();
    return rtl::Sprintf("%u.%s", {number, ext});
}

uint8_t ResNameMatch(std::string_view name) {
    for (const auto &t : formats::kResTypes)
        if (t.name == name) return t.type;
    return 0;
}

char GetDigit36(unsigned v) { return char(v < 10 ? '0' + v : v + 55); }

// Module 100, noun 5, verb 40, cond 0, seq 1 give "@02S0514.001". Digits stay within 0-9 and A-Z
// only for a module below 46,656, pairs below 1,296 and seq below 36.
std::string MakeName36(uint8_t type, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond, uint16_t seq) {
    std::string s;
    s += type == formats::RES_SYNC ? '#' : '@';
    s += GetDigit36(module / 1296u);
    s += GetDigit36(module / 36u % 36u);
    s += GetDigit36(module % 36u);
    for (uint16_t v : {noun, verb}) {
        s += GetDigit36(v / 36u);
        s += GetDigit36(v % 36u);
    }
    s += '.';
    s += GetDigit36(cond / 36u);
    s += GetDigit36(cond % 36u);
    s += GetDigit36(seq);
    return s;
}

std::string AddSlash(std::string p) {
    if (!p.empty() && p.back() != '/' && p.back() != ':' && p.back() != '\\') p += '\\';
    return p;
}

// A name with a drive letter bypasses the template; any other name replaces everything from the
// star on.
std::string BuildResPath(const std::string &tmpl, uint16_t number, const std::string &name) {
    if (name.size() >= 2 && name[1] == ':') return name;
    size_t star = tmpl.find('*');
    if (star == std::string::npos) Err().Panic(kPanicDirectoryEntry, {'*', tmpl});
    if (!name.empty()) return tmpl.substr(0, star) + name;
    std::string rest = tmpl.substr(star + 1);
    if (rest.empty() || rest[0] != '.') Err().Panic(kPanicDirectoryEntry, {'.', tmpl});
    return tmpl.substr(0, star) + std::to_string(number) + rest;
}

}  // namespace qel::interp
