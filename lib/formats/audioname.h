// Names of speech audio and sync patch files: "@" (audio) or "#" (sync),
// the room in 3 base-36 digits, noun 2, verb 2, ".", case 2, sequence 1,
// digits 0-9 then A-Z, upper case ("@0010203.045").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::formats {

struct MessageKey {
    uint32_t room = 0, noun = 0, verb = 0, cond = 0, seq = 0;
};

// Largest values the name's digits hold.
constexpr uint32_t kMaxNameRoom = 36 * 36 * 36 - 1;  // 46655
constexpr uint32_t kMaxNamePair = 36 * 36 - 1;       // 1295
constexpr uint32_t kMaxNameSeq = 35;

inline void AppendBase36(std::string &out, uint32_t value, int digits) {
    std::string d(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        uint32_t r = value % 36;
        d[size_t(i)] = char(r < 10 ? '0' + r : 'A' + (r - 10));
        value /= 36;
    }
    out += d;
}

// The file name of a message key; nullopt when a component does not fit
// its digits. `lead` is '@' for audio and '#' for sync files.
inline std::optional<std::string> MessageFileName(const MessageKey &k, char lead = '@') {
    if (k.room > kMaxNameRoom || k.noun > kMaxNamePair || k.verb > kMaxNamePair || k.cond > kMaxNamePair ||
        k.seq > kMaxNameSeq)
        return std::nullopt;
    std::string s(1, lead);
    AppendBase36(s, k.room, 3);
    AppendBase36(s, k.noun, 2);
    AppendBase36(s, k.verb, 2);
    s += '.';
    AppendBase36(s, k.cond, 2);
    AppendBase36(s, k.seq, 1);
    return s;
}

// Parses a name made by MessageFileName (either case, '@' or '#' lead).
inline std::optional<MessageKey> ParseMessageFileName(std::string_view name) {
    if (name.size() != 12 || (name[0] != '@' && name[0] != '#') || name[8] != '.') return std::nullopt;
    auto digits = [&](size_t at, size_t n, uint32_t &v) {
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            char c = name[i];
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = uint32_t(c - '0');
            else if (c >= 'A' && c <= 'Z')
                d = uint32_t(c - 'A' + 10);
            else if (c >= 'a' && c <= 'z')
                d = uint32_t(c - 'a' + 10);
            else
                return false;
            v = v * 36 + d;
        }
        return true;
    };
    MessageKey k;
    if (!digits(1, 3, k.room) || !digits(4, 2, k.noun) || !digits(6, 2, k.verb) || !digits(9, 2, k.cond) ||
        !digits(11, 1, k.seq))
        return std::nullopt;
    return k;
}

}  // namespace qel::formats
