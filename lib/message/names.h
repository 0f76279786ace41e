// How the message library spells names for display and comparison
// (never for opening: files are opened by their DOS path).
#pragma once

#include <string>
#include <string_view>

#include "dos/path.h"

namespace qel::message {

// '\' becomes '/'; nothing else changes.
inline std::string SlashPath(std::string_view path) {
    std::string s(path);
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// The upper-case spelling of a path, with '/' separators.
inline std::string UpperPath(std::string_view path) { return dos::Upper(SlashPath(path)); }

}  // namespace qel::message
