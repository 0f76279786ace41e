// The message resource (type 0x8F; the translation resource 0x94 has the
// same form) as the interpreter and the volume builder see it. Offsets are
// into the resource body, the bytes after the two patch-header bytes:
//
//    0  version, 32 bits (the interpreter wants at least 4000)
//    4  size, 16 bits: message bytes that follow the first 6 body bytes;
//       what lies behind size + 6 is the editor's comment blocks
//    8  entry count, 16 bits
//   10  entries, 11 bytes each: noun, verb, case, sequence, talker, 16-bit
//       text offset (from the body start), ref noun, ref verb, ref case,
//       one spare byte
//
// Texts are zero-terminated. An entry whose three reference bytes are 0
// holds its own text; otherwise it stands for (ref noun, ref verb, ref
// case, sequence 1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/bytes.h"

namespace qel::formats {

inline constexpr uint32_t kMinMessageVersion = 4000;
inline constexpr size_t kMessageHeadSize = 10;
inline constexpr size_t kMessageEntrySize = 11;

// The bytes of a message body the volume keeps (size word + 6), or nothing
// when the body is too short to hold them.
inline std::optional<size_t> MessageKeptSize(std::span<const uint8_t> body) {
    if (body.size() < 6) return std::nullopt;
    const size_t kept = size_t(ReadU16(&body[4])) + 6;
    if (kept > body.size()) return std::nullopt;
    return kept;
}

struct MessageEntry {
    uint8_t noun, verb, cond, seq, talker;
    uint16_t textOffset;
    uint8_t refNoun, refVerb, refCond;
    bool Refers() const { return refNoun || refVerb || refCond; }
};

// A checked view of a message body: every entry lies inside it, and every
// own-text offset points at a zero-terminated text inside it.
class MessageResource {
public:
    static std::optional<MessageResource> Parse(std::span<const uint8_t> body, std::string *error = nullptr) {
        auto fail = [&](const char *text) -> std::optional<MessageResource> {
            if (error) *error = text;
            return std::nullopt;
        };
        if (body.size() < kMessageHeadSize) return fail("message resource shorter than its header");
        MessageResource m;
        m.body_ = body;
        m.version = ReadU32(&body[0]);
        m.size = ReadU16(&body[4]);
        const size_t count = ReadU16(&body[8]);
        if (kMessageHeadSize + count * kMessageEntrySize > body.size())
            return fail("message entry count runs past the resource");
        for (size_t i = 0; i < count; ++i) {
            const uint8_t *p = &body[kMessageHeadSize + i * kMessageEntrySize];
            MessageEntry e{p[0], p[1], p[2], p[3], p[4], ReadU16(p + 5), p[7], p[8], p[9]};
            if (!e.Refers()) {
                size_t at = e.textOffset;
                while (at < body.size() && body[at] != 0) ++at;
                if (at >= body.size()) return fail("message text offset outside the resource");
            }
            m.entries.push_back(e);
        }
        return m;
    }

    // The zero-terminated text of an entry (its own text, not followed).
    std::string Text(const MessageEntry &e) const {
        std::string s;
        for (size_t at = e.textOffset; at < body_.size() && body_[at] != 0; ++at) s.push_back(char(body_[at]));
        return s;
    }

    uint32_t version = 0;
    uint16_t size = 0;
    std::vector<MessageEntry> entries;

private:
    std::span<const uint8_t> body_;
};

}  // namespace qel::formats
