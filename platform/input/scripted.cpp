/*
 * Turns script text into a queue of timed entries and plays them into the keyboard, mouse and
 * joystick as the tick count grows. Parse cuts the text into lines and words, checks the numbers
 * and adds to entries_; Apply walks entries_ through next_, which moves forward and never back.
 * Apply stops at the first entry that is not yet due, so it depends on tick order. Parse checks
 * that order within one text; across several texts or calls of Add the caller has to keep it.
 */
#include "input/scripted.h"

#include <charconv>

namespace qel::input {

namespace {

// The words are views into `line`, so they live no longer than the script text. A carriage return
// counts as a blank, which lets text with CRLF line ends parse like any other.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool Number(std::string_view w, int64_t lo, int64_t hi, int64_t &out) {
    int base = 10;
    // A bare "0x" is too short for this branch; it is read as decimal, stops at the x and fails
    // the end test below.
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        base = 16;
        w.remove_prefix(2);
    }
    const auto r = std::from_chars(w.data(), w.data() + w.size(), out, base);
    // The end test refuses trailing characters: "12a" converts to 12 but stops short. `out` may
    // have been written even when the answer is false.
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && out >= lo && out <= hi;
}

}  // namespace

bool ScriptedInput::Parse(std::string_view text, std::string *error) {
    // Entries gather here first, so a bad line leaves entries_ as it was.
    std::vector<ScriptedEntry> parsed;
    int lineNo = 0;
    uint32_t last = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const auto w = Words(line);
        if (w.empty()) continue;
        auto bad = [&](const std::string &why) {
            if (error != nullptr) *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        int64_t tick = 0;
        if (!Number(w[0], 0, UINT32_MAX, tick)) return bad("bad tick");
        // Equal ticks pass: 5, 5 is accepted and 5, 4 is not. Entries of one tick are applied in
        // the order written.
        if (tick < last) return bad("ticks out of order");
        last = static_cast<uint32_t>(tick);
        if (w.size() < 2) return bad("missing action");
        ScriptedEntry e{ScriptedEntry::Key, last, 0, 0, 0};
        int64_t v[3] = {0, 0, 0};
        if (w[1] == "key") {
            if (w.size() < 3 || w.size() > 4) return bad("key takes a code and optional modifiers");
            if (!Number(w[2], 0, 0xFFFF, v[0])) return bad("bad key code");
            if (w.size() == 4 && !Number(w[3], 0, 0xFFFF, v[1])) return bad("bad modifiers");
        } else if (w[1] == "mods") {
            e.kind = ScriptedEntry::Mods;
            if (w.size() != 3 || !Number(w[2], 0, 0xFFFF, v[0])) return bad("mods takes one number");
        } else if (w[1] == "mouse") {
            e.kind = ScriptedEntry::Mouse;
            // The count is tested first because the later tests index w[2] to w[4].
            if (w.size() != 5 || !Number(w[2], 0, 319, v[0]) || !Number(w[3], 0, 199, v[1]) ||
                !Number(w[4], 0, 7, v[2]))
                return bad("mouse takes x (0-319), y (0-199) and buttons (0-7)");
        } else if (w[1] == "joy") {
            e.kind = ScriptedEntry::Joy;
            if (w.size() < 3 || w.size() > 4 || !Number(w[2], 0, 8, v[0]) ||
                (w.size() == 4 && !Number(w[3], 0, 255, v[1])))
                return bad("joy takes a direction (0-8) and optional buttons (0-255)");
        } else {
            return bad("unknown action");
        }
        e.a = static_cast<int>(v[0]);
        e.b = static_cast<int>(v[1]);
        e.c = static_cast<int>(v[2]);
        parsed.push_back(e);
    }
    entries_.insert(entries_.end(), parsed.begin(), parsed.end());
    return true;
}

void ScriptedInput::Apply(uint32_t ticks, HostKeyboard &keyboard, MouseDevice &mouse, HostJoystick *joystick) {
    // One call catches up on all that is due: with ticks 10, 10 and 12 queued, a call at 11
    // applies the first two and leaves the third.
    while (next_ < entries_.size() && entries_[next_].tick <= ticks) {
        const ScriptedEntry &e = entries_[next_++];
        switch (e.kind) {
            case ScriptedEntry::Key: keyboard.Press(static_cast<uint16_t>(e.a), static_cast<uint16_t>(e.b)); break;
            case ScriptedEntry::Mods: keyboard.SetModifiers(static_cast<uint16_t>(e.a)); break;
            case ScriptedEntry::Mouse: mouse.HostUpdate(e.a, e.b, static_cast<uint16_t>(e.c)); break;
            case ScriptedEntry::Joy:
                // Without a joystick the entry is still used up, so it does not hold back those
                // behind it.
                if (joystick != nullptr) joystick->Set({e.a, static_cast<uint16_t>(e.b)});
                break;
        }
    }
}

}  // namespace qel::input
