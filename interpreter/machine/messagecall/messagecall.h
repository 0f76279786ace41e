// Dialogue and narration: the Message kernel call. A message state walks a
// module's message resource key by key (noun, verb, case, sequence),
// following entries that refer to other keys on a small key stack, and
// copies each text into the script's buffer with its escapes resolved and
// its stage directions removed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::formats {
class MessageResource;
struct MessageEntry;
}  // namespace qel::formats

namespace qel::interp {
class SessionState;
}  // namespace qel::interp

namespace qel::interp::vm {
class Machine;
class ArgBlock;
}  // namespace qel::interp::vm

namespace qel::interp::messagecall {

inline constexpr int kMaxFrames = 10;
inline constexpr int kMaxSaved = 5;

struct Key {
    uint8_t noun = 0, verb = 0, cond = 0, seq = 0;
};

struct State {
    uint16_t module = 0;
    std::array<Key, kMaxFrames> frames{};
    int top = -1;  // index of the top frame; -1: no frame left
};

// The text as the script receives it: "\41" gives the byte 0x41, "\x"
// gives x, and a parenthesised part with neither lower-case letters nor
// digits (a stage direction) goes with the blanks behind it.
std::string CleanText(std::string_view raw);

// What the Message call keeps for its session between calls: the walk
// under way, the walks saved by sub-function 3, and the last message's key.
struct Messages {
    State current;
    std::vector<State> saved;
    uint16_t last[5] = {};  // module, noun, verb, case, sequence
    // The debugger's translation view (see SetTranslationView).
    std::function<void(const std::string &)> translationView;
};

// The next message of `s` in `r` with references followed, the state moved
// to it (its top frame is the message's key); none when the state has run
// out, and then the state holds no frame. A walk deeper than the key stack
// or one that goes round without end is Panic 114.
const formats::MessageEntry *Next(State &s, const formats::MessageResource &r);

// The kernel call: Message(sub-function, ...).
void KMessage(vm::Machine &m, const vm::ArgBlock &a);

// The debugger's translation view: while set, each fetched message's key
// is looked up in the module's translation resource (0x94) and its
// cleaned text, or "(translation not found)", handed to `show` (the
// monochrome debug screen). Null switches the view off.
void SetTranslationView(SessionState &state, std::function<void(const std::string &)> show);

// Forgets the session's current state, saved states and last message;
// each new script machine (start, restart) starts with none.
void ResetMessages(SessionState &state);

}  // namespace qel::interp::messagecall
