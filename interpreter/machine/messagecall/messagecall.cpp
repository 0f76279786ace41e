/*
 * Answers the Message kernel call by its sub-function number, with the walk's progress kept in the
 * session's Messages part. Starting a walk and asking for its next message both go through Fetch,
 * which loads the module's resource, moves a copy of the walk with Next and stores the copy back
 * only when the script gave a buffer for the text. The queries for a length or a reference leave
 * the stored walk alone. Whole walks can be pushed and popped, so a script can run one
 * conversation inside another.
 */
#include "messagecall/messagecall.h"

#include <optional>
#include <span>
#include <vector>

#include "errors/errors.h"
#include "formats/msgres.h"
#include "formats/restypes.h"
#include "memory/memory.h"
#include "resources/resource.h"
#include "runtime/format.h"
#include "script/scripts.h"
#include "vm/machine.h"

namespace qel::interp::messagecall {

namespace {

constexpr int kPanicSubFunction = 92;
constexpr int kPanicResource = 113;
constexpr int kPanicTooDeep = 114;
constexpr int kPanicSaveFull = 116;
constexpr int kPanicNoneSaved = 117;
constexpr int kMaxSteps = 1 << 16;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The module's message (or translation) resource, checked.
formats::MessageResource Load(vm::Machine &m, uint16_t module, uint8_t type = formats::RES_MESSAGE) {
    uint16_t h = m.scripts.Res().ResLoad(type, module);
    std::span<const uint8_t> body = m.mem.HandleSpan(h);
    std::string why;
    auto r = formats::MessageResource::Parse(body, &why);
    // The lines below dereference `r`, so this relies on Panic not coming back.
    if (!r) m.state.errors.Panic(kPanicResource, {module, why});
    if (r->version < formats::kMinMessageVersion)
        m.state.errors.Panic(kPanicResource,
                             {module, rtl::Sprintf("version %d is older than 4000", {int(r->version)})});
    return *r;
}

const formats::MessageEntry *Lookup(const formats::MessageResource &r, const Key &k) {
    for (const formats::MessageEntry &e : r.entries)
        if (e.noun == k.noun && e.verb == k.verb && e.cond == k.cond && e.seq == k.seq) return &e;
    return nullptr;
}

}  // namespace

// The referring frame's sequence is raised before the push, so the walk resumes behind the
// reference once the pushed frame runs out. If 1 2 0 3 refers to 5 0 0, frame 0 becomes 1 2 0 4
// and frame 1 starts at 5 0 0 1; when a sequence of 5 0 0 is missing, frame 1 is popped and 1 2 0
// 4 is looked up.
const formats::MessageEntry *Next(State &s, const formats::MessageResource &r) {
    // Sequences are bytes: a run of references that all lead nowhere can
    // wrap a frame's sequence round for ever, so the walk is bounded.
    for (int steps = 0; s.top >= 0; ++steps) {
        if (steps >= kMaxSteps) Err().Panic(kPanicTooDeep, {kMaxFrames});
        Key &k = s.frames[size_t(s.top)];
        const formats::MessageEntry *e = Lookup(r, k);
        if (e && !e->Refers()) return e;
        if (e) {
            if (s.top + 1 >= kMaxFrames) Err().Panic(kPanicTooDeep, {kMaxFrames});
            ++k.seq;
            s.frames[size_t(++s.top)] = Key{e->refNoun, e->refVerb, e->refCond, 1};
            continue;
        }
        --s.top;  // back to the frame below, or no frame at all
    }
    return nullptr;
}

namespace {

// The key is the one reached after references were followed in the message resource. An entry that
// itself refers elsewhere is not followed here and shows as not found. ResCheck comes first
// because Load is for a resource that must exist.
void ShowTranslation(vm::Machine &m, uint16_t module, const Key &k) {
    std::string shown = "(translation not found)";
    if (m.scripts.Res().ResCheck(formats::RES_XLATE, module)) {
        const formats::MessageResource r = Load(m, module, formats::RES_XLATE);
        const formats::MessageEntry *e = Lookup(r, k);
        if (e && !e->Refers()) shown = CleanText(r.Text(*e));
    }
    m.state.Part<Messages>().translationView(shown);
}

bool HasBuffer(const vm::ArgBlock &a, int i) { return a.Has(i) && a[i] != 0; }

// Sub-function 1 (and the rest of 0): the talker of the next message.
uint16_t Fetch(vm::Machine &m, Messages &s, const vm::ArgBlock &a, int bufferArg) {
    const bool buffer = HasBuffer(a, bufferArg);
    if (s.current.top < 0 && !buffer) return 0;
    // Working on a copy lets a call without a buffer look ahead: it returns the talker and leaves
    // the stored walk where it was, so a later call with a buffer still gets that same message.
    State work = s.current;
    // An ended (or never started) state reads no resource.
    std::optional<formats::MessageResource> r;
    const formats::MessageEntry *e = nullptr;
    if (work.top >= 0) {
        r = Load(m, work.module);
        e = Next(work, *r);
    }
    if (!buffer) return e ? e->talker : 0;
    const uint16_t dst = a[bufferArg];
    // The ended walk is stored, so further calls with a buffer write the same text again without
    // loading anything. With sequences 1 and 2 present, the third fetch fails on 3 and that is the
    // sequence named. The last message's key stays as it was.
    if (!e) {
        // The frames are gone; the text names the key the walk ended on.
        const Key k = work.frames[0];
        s.current = work;
        m.mem.Rm().WriteString(
            dst, rtl::Sprintf("Msg %d: %d %d %d %d not found", {work.module, k.noun, k.verb, k.cond, k.seq}));
        return 0;
    }
    Key &k = work.frames[size_t(work.top)];
    s.last[0] = work.module;
    s.last[1] = k.noun;
    s.last[2] = k.verb;
    s.last[3] = k.cond;
    s.last[4] = k.seq;
    const uint8_t talker = e->talker;
    const std::string text = CleanText(r->Text(*e));
    // Copied because `k` refers into `work` and its sequence moves on in the next line, while the
    // translation needs the key of this message.
    const Key fetched = k;
    ++k.seq;
    s.current = work;
    m.mem.Rm().WriteString(dst, text);
    if (s.translationView) ShowTranslation(m, work.module, fetched);
    return talker;
}

Key KeyAt(const vm::ArgBlock &a, int i) {
    // Only the low byte of each argument counts: 258 becomes 2.
    return Key{uint8_t(a[i]), uint8_t(a[i + 1]), uint8_t(a[i + 2]), uint8_t(a[i + 3])};
}

}  // namespace

// Each character put out uses up at least one of the input, so the result is never longer than
// `raw`; sub-function 2 relies on this for its size.
std::string CleanText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            if (i + 1 >= raw.size()) break;  // a backslash at the end goes
            const int hi = HexDigit(raw[i + 1]);
            // This is also how a literal parenthesis or backslash gets through: the escaped
            // character is copied here and never reaches the stage direction test.
            if (hi < 0) {
                out.push_back(raw[i + 1]);
                i += 2;
                continue;
            }
            const int lo = i + 2 < raw.size() ? HexDigit(raw[i + 2]) : -1;
            if (lo < 0) {
                i += 2;  // one digit: both go, the next character is read as usual
                continue;
            }
            out.push_back(char(hi * 16 + lo));
            i += 3;
            continue;
        }
        if (c == '(') {
            // The test reads the raw characters up to the first closing parenthesis. "(SIGHS) Yes"
            // gives "Yes", while "(Sighs) Yes" stays whole; an escape such as "\41" inside counts
            // as digits and so keeps the part too.
            size_t j = i + 1;
            bool direction = true;
            while (j < raw.size() && raw[j] != ')') {
                const char d = raw[j];
                if ((d >= 'a' && d <= 'z') || (d >= '0' && d <= '9')) {
                    direction = false;
                    break;
                }
                ++j;
            }
            if (direction) {
                if (j >= raw.size()) {  // never closed: only the parenthesis goes
                    ++i;
                    continue;
                }
                i = j + 1;
                while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\r' || raw[i] == '\n')) ++i;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

void SetTranslationView(SessionState &state, std::function<void(const std::string &)> show) {
    state.Part<Messages>().translationView = std::move(show);
}

void ResetMessages(SessionState &state) {
    Messages &s = state.Part<Messages>();
    // The view belongs to the debugger and not to the game, so it is carried over the reset that
    // clears everything else.
    auto view = std::move(s.translationView);
    s = Messages{};
    s.translationView = std::move(view);
}

void KMessage(vm::Machine &m, const vm::ArgBlock &a) {
    Messages &s = m.state.Part<Messages>();
    const uint16_t sub = a[1];
    switch (sub) {
        case 0:
            // The new walk is stored before the fetch, so without a buffer it stands ready on its
            // first key for sub-function 1.
            s.current = State{};
            s.current.module = a[2];
            s.current.frames[0] = KeyAt(a, 3);
            s.current.top = 0;
            m.acc = Fetch(m, s, a, 7);
            return;
        case 1: m.acc = Fetch(m, s, a, 2); return;
        case 2: {
            // A walk of its own, so asking for a size does not disturb the current one. The size
            // is the raw text's length plus one, and 0 means no message.
            State probe;
            probe.module = a[2];
            probe.frames[0] = KeyAt(a, 3);
            probe.top = 0;
            const formats::MessageResource r = Load(m, probe.module);
            const formats::MessageEntry *e = Next(probe, r);
            m.acc = e ? uint16_t(r.Text(*e).size() + 1) : 0;
            return;
        }
        case 3:
        case 4:
        case 5: {
            // Looks at exactly this key and follows nothing, since the reference itself is the
            // answer. 0xFFFF cannot be mistaken for a reference part, which is a byte.
            const formats::MessageResource r = Load(m, a[2]);
            const formats::MessageEntry *e = Lookup(r, KeyAt(a, 3));
            if (!e) {
                m.acc = 0xFFFF;
                return;
            }
            m.acc = sub == 3 ? e->refNoun : sub == 4 ? e->refVerb : e->refCond;
            return;
        }
        case 6:
            if (s.saved.size() >= size_t(kMaxSaved)) m.state.errors.Panic(kPanicSaveFull, {kMaxSaved});
            // The whole key stack is copied, references in progress included; the last message's
            // key is not part of it.
            s.saved.push_back(s.current);
            return;
        case 7:
            if (s.saved.empty()) m.state.errors.Panic(kPanicNoneSaved);
            s.current = s.saved.back();
            s.saved.pop_back();
            return;
        case 8: {
            const uint16_t at = a[2];
            // Fills five consecutive words, ten bytes from `at`, in the order module, noun, verb,
            // case, sequence.
            for (int i = 0; i < 5; ++i) m.mem.Rm().Wr16(uint16_t(at + 2 * i), s.last[i]);
            return;
        }
        default: m.state.errors.Panic(kPanicSubFunction, {sub});
    }
}

}  // namespace qel::interp::messagecall
