// The patch builders' text inputs and the two patch files they give:
// 4.PAT for the General MIDI driver (MERRIK) and 3.PAT for the FM driver
// (TOLLIK). Lines lose every white-space character and every "{...}"
// comment; a line empty after that is skipped; fields are signed decimal
// numbers separated by commas; line numbers count every line from 1.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::soundtools {

inline constexpr size_t kMidiPatchTables = 1157;  // 4.PAT without its MIDI data
inline constexpr size_t kFmPatchSize = 5384;
inline constexpr int kInsOperatorBytes = 28;

// The text a line becomes: white space and comments stripped; nullopt
// for an unclosed "{".
std::optional<std::string> CleanLine(std::string_view line);
// A list of numbers "n,n,...", exactly `count` of them; nullopt when the
// text is not that.
std::optional<std::vector<long>> ParseNumbers(std::string_view text, size_t count);

// A patch file, or the message that refused the input.
struct Built {
    std::vector<uint8_t> bytes;
    std::string error;  // empty on success
};

// 4.PAT from the text and the optional MIDI data sent at load time.
Built BuildMidiPatch(std::string_view text, std::span<const uint8_t> midi = {});

// Reads an INS file: false when it cannot be opened.
using InsReader = std::function<bool(const std::string &name, std::vector<uint8_t> &bytes)>;
// 3.PAT from the text, reading each instrument named through `read`.
Built BuildFmPatch(std::string_view text, const InsReader &read);

}  // namespace qel::soundtools
