/*
 * Stops the interpreted program between instructions and lets a user inspect and change its state
 * through text windows. While a step, breakpoint or watch is armed, UpdateHook keeps this object
 * installed as the machine's tracer. BeforeInstruction then asks ShouldStop, and a hit leads
 * through Stop into the Commands loop, which handles one key at a time until a key resumes the
 * program. Code that arms or clears a condition must call UpdateHook afterwards, or the tracer
 * will not match it. The flag inside_ marks that windows are open and keeps the debugger from
 * entering itself again.
 */
#include "debugger/debugger.h"

#include <cstdlib>

#include "debugger/disasm.h"
#include "dos/whole.h"
#include "formats/opcodes.h"
#include "formats/restypes.h"
#include "runtime/format.h"

namespace qel::interp::debugger {

namespace op = formats::op;
using namespace script;

namespace {

// Positions of the status window that the 'w' key cycles through; the modulus 3 used there must
// match the number of entries.
constexpr Place kPlaces[] = {{10, 179}, {139, 179}, {139, 0}};
// The first inspector window is depth 1, so at most two more can be nested on top of it.
constexpr int kMaxInspectDepth = 3;
constexpr size_t kSendLines = 20;
constexpr uint16_t kElementsSelector = 24;
// Bounds the walk over a collection's nodes, so a list whose links form a circle still ends.
constexpr int kMaxListWalk = 1000;
// Must equal the byte the processor stack area is filled with at start-up, since StackUsage takes
// bytes of this value as never used.
constexpr uint16_t kStackFill73 = 0x73;
constexpr uint16_t kProcessorStack = 8192;
constexpr size_t kHelpFileLimit = 1 << 20;  // read at most; the window shows kTextBuffer

// Decides whether Tab steps over an instruction. The low bit of an opcode only selects the operand
// width, so it is masked off before the comparison; variable opcodes are ruled out first.
bool IsCallLike(uint8_t b) {
    if (op::IsVarOp(b)) return false;
    switch (uint8_t(b & ~1)) {
        case op::CALL:
        case op::CALLB:
        case op::CALLE:
        case op::SUPER:
        case op::SEND:
        case op::SELF: return true;
        default: return false;
    }
}

// A number as typed at a prompt: decimal, or hexadecimal after '$'.
std::optional<int> Number(const std::string &t) {
    if (t.empty()) return std::nullopt;
    char *end = nullptr;
    long v = t[0] == '$' ? std::strtol(t.c_str() + 1, &end, 16) : std::strtol(t.c_str(), &end, 10);
    // The whole text must be consumed, so "12x" is refused. A lone "$" needs its own test, because
    // strtol stops at the terminator of the empty rest and would pass as 0. "$1F" gives 31, and
    // "-1" gives -1, which callers narrow to 0xFFFF.
    if (end == nullptr || *end != 0 || (t[0] == '$' && t.size() == 1)) return std::nullopt;
    return int(v);
}

}  // namespace

// Room for the clip mark is taken out of the limit, so a clipped result is exactly kTextBuffer
// long. Text of exactly that length passes unchanged.
std::string Bounded(std::string text) {
    if (text.size() <= kTextBuffer) return text;
    const size_t keep = kTextBuffer - std::string(kClipped).size();
    text.resize(keep);
    return text + kClipped;
}

// The directory is captured by value, so the reader may outlive the argument. Page 1 becomes
// "DBGHELP.001", tried first as a bare name and then under programDir when that is not empty.
HelpReader HelpFiles(const std::string &programDir) {
    return [programDir](int page) -> std::optional<std::string> {
        const std::string name = rtl::Sprintf("DBGHELP.%03d", {page});
        std::string bytes;
        if (dos::ReadWholeFile(name, bytes, kHelpFileLimit) == dos::Err::None) return bytes;
        if (!programDir.empty() && dos::ReadWholeFile(programDir + "/" + name, bytes, kHelpFileLimit) == dos::Err::None)
            return bytes;
        return std::nullopt;
    };
}

// Only references to the machine and the screen are kept, and the destructor still uses the
// machine, so it must outlive the debugger.
Debugger::Debugger(vm::Machine &m, DebugScreen &screen, HelpReader help)
    : machine_(m), screen_(screen), help_(std::move(help)) {}

// Detaches only if this object is the tracer, so another tracer stays in place, and ends a sound
// pause that is still held.
Debugger::~Debugger() {
    if (machine_.tracer == this) machine_.tracer = nullptr;
    Pause(false);
}

void Debugger::UpdateHook() {
    const bool need = trace_ || methodOnce_.on || methodSticky_.on || scriptOnce_.on || scriptSticky_.on ||
                      kernelOnce_.on || kernelSticky_.on || nearWatch_.on || farWatch_.on || findReturn_ ||
                      stepOver_.on;
    if (need) {
        // The last entry count and script are tracked only while hooked. Without this fresh
        // snapshot on attaching, the first traced instruction would be compared with old values
        // and look like a method entry or a script change.
        if (machine_.tracer != this) {
            lastEntries_ = machine_.methodEntries;
            lastScript_ = machine_.thisScript;
        }
        machine_.tracer = this;
    } else if (machine_.tracer == this) {
        machine_.tracer = nullptr;
    }
}

// Does not open the command loop itself: the stop comes at the next instruction, through the
// tracer that UpdateHook installs.
void Debugger::Break() {
    trace_ = true;
    Pause(true);
    UpdateHook();
}

void Debugger::Toggle() {
    trace_ = !trace_;
    Pause(trace_);
    UpdateHook();
}

void Debugger::Pause(bool pause) {
    // The sound's pauses count: one pause while stopped, one resume.
    if (pause == soundPaused_) return;
    soundPaused_ = pause;
    if (pauseSound) pauseSound(pause);
}

// Opens the loop at once instead of waiting for the next instruction. Passing true marks a
// failure, which makes Tab single-step rather than step over.
void Debugger::EnterNow() {
    if (inside_) return;
    Commands(true);
}

// Borrows the bytes of the script the machine is running; Position() is an index into this span.
std::span<const uint8_t> Debugger::Code() const {
    auto s = machine_.scripts.Code(machine_.scriptHandle);
    return {s.data(), s.size()};
}

// A position at or past the end of the code yields 0 instead of an outside read.
uint8_t Debugger::CurrentByte() const {
    auto c = Code();
    return machine_.Position() < c.size() ? c[machine_.Position()] : 0;
}

uint16_t Debugger::NearWord(uint16_t addr) const { return machine_.mem.Rm().Rd16(addr); }

// An unmapped address reads as 0, just like a real zero byte; pass `mapped` to tell the two apart,
// or null if it does not matter.
uint8_t Debugger::FarByte(uint16_t seg, uint16_t off, bool *mapped) const {
    std::span<uint8_t> s = machine_.mem.Rm().FarSpan(memory::FarPtr{off, seg}, 1);
    if (mapped != nullptr) *mapped = !s.empty();
    return s.empty() ? 0 : s[0];
}

// Checks every condition without returning early, because several of them disarm themselves on a
// hit and the last-seen values have to be refreshed on each instruction.
bool Debugger::ShouldStop() {
    vm::Machine &m = machine_;
    const uint16_t pos = m.Position(), script = m.thisScript;
    const uint8_t b = CurrentByte();
    // The opcode without its width bit. Variable opcodes are turned into 0 so that they are not
    // taken for CALLK or RET below.
    const uint8_t word = op::IsVarOp(b) ? 0 : uint8_t(b & ~1);
    bool stop = trace_;
    const bool newScript = script != lastScript_;
    // Without an offset, the break fires on the first instruction after the running script
    // changed, which includes returning into it from another script. With an offset, it fires each
    // time that position is reached.
    for (ScriptBreak *s : {&scriptOnce_, &scriptSticky_})
        if (s->on && script == s->script && (s->anyOffset ? newScript : pos == s->offset)) stop = true;
    // A changed entry count means a method was entered since the last instruction, so the break
    // fires on entry and not throughout the body. The innermost send then names the receiver and
    // selector; the receiver must be the very object chosen.
    if (m.methodEntries != lastEntries_ && !m.sendStack.empty()) {
        const auto [obj, sel] = m.sendStack.back();
        for (MethodBreak *mb : {&methodOnce_, &methodSticky_})
            if (mb->on && obj == mb->object && (mb->anySelector || sel == mb->selector)) {
                stop = true;
                Pause(true);
            }
    }
    lastEntries_ = m.methodEntries;
    lastScript_ = script;
    // The check runs before each instruction, so the program stops just after the one that changed
    // the word. The watch then disarms itself, as its stored value is out of date.
    if (nearWatch_.on && NearWord(nearWatch_.off) != nearWatch_.value) {
        nearWatch_.on = false;
        stop = true;
    }
    if (farWatch_.on && FarByte(farWatch_.seg, farWatch_.off, nullptr) != farWatch_.value) {
        farWatch_.on = false;
        stop = true;
    }
    if (word == op::CALLK && (kernelOnce_.on || kernelSticky_.on)) {
        auto c = Code();
        // An odd opcode carries a one-byte kernel number, an even one a two-byte number with the
        // low byte first: bytes 05 01 give 0x0105.
        const uint16_t k = (b & 1) ? c[pos + 1u] : uint16_t(c[pos + 1u] | c[pos + 2u] << 8);
        if (kernelSticky_.on && k == kernelSticky_.number) stop = true;
        if (kernelOnce_.on && k == kernelOnce_.number) {
            kernelOnce_.on = false;
            stop = true;
        }
    }
    // Takes the next RET met, at whatever call depth, and stops before it executes.
    if (findReturn_ && word == op::RET) {
        findReturn_ = false;
        stop = true;
    }
    // The depth test keeps a recursive call from ending the step early: for a call stepped over at
    // depth 3, reaching the same position at depth 4 runs on, while depth 3 or less stops.
    if (stepOver_.on && script == stepOver_.script && pos == stepOver_.pos && m.Depth() <= stepOver_.depth) {
        stepOver_.on = false;
        stop = true;
    }
    return stop;
}

void Debugger::BeforeInstruction(vm::Machine &m) {
    // inside_ is tested first, so instructions run while windows are open neither stop nor use up
    // a one-shot condition.
    if (inside_ || !ShouldStop()) return;
    Stop();
}

void Debugger::Stop() {
    // One-shot method and script breaks are dropped at any stop, even one with another cause. A
    // one-shot kernel break is cleared only by its own match in ShouldStop.
    methodOnce_.on = false;
    scriptOnce_.on = false;
    Commands(false);
}

// ----- windows -----

void Debugger::Message(const std::string &title, const std::string &text) {
    // Blocks until a key is pressed and discards that key.
    const int w = screen_.Open(title, Bounded(text), {});
    screen_.ReadKey();
    screen_.Close(w);
}

// Gives an empty string for anything without a usable name: not an object, no name property, a
// null pointer, or text with a character outside printable ASCII. Callers treat the empty string
// as "nameless".
std::string Debugger::NameOf(uint16_t obj) const {
    if (!machine_.scripts.IsObject(obj)) return "";
    const uint16_t a = machine_.scripts.GetPropAddr(obj, kNameSelector);
    const uint16_t s = a ? NearWord(a) : 0;
    if (s == 0) return "";
    std::string n = machine_.mem.Rm().ReadString(s, 64);
    for (char c : n)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return "";
    return n;
}

std::string Debugger::Value(uint16_t v) const {
    // Small signed values read best in decimal, others are likely addresses or flags: 0xFFFF shows
    // as -1, 1000 as 1000, and 1001 as $3e9.
    const int s = int16_t(v);
    return s < -100 || s > 1000 ? rtl::Sprintf("$%x", {v}) : rtl::Sprintf("%d", {s});
}

std::string Debugger::StatusText() const {
    const vm::Machine &m = machine_;
    std::string t = NameOf(m.object) + "\n";
    t += Disassemble(Code(), m.Position(), m.acc) + "\n";
    t += rtl::Sprintf("acc:%04x sp:%04x pp:%04x", {m.acc, m.sp, m.parmVar}) + "\n";
    // An asterisk after the handle marks a script that the script store reports as orphaned.
    const bool gone = m.scripts.Orphaned(m.scriptHandle);
    t += rtl::Sprintf("es:%04x%s si:%04x sn:%04u",
                      {m.scriptHandle, std::string(gone ? "*" : " "), m.Position(), m.thisScript}) +
         "\n";
    t += rtl::Sprintf("G:%04x L:%04x T:%04x", {m.globalVar, m.localVar, m.tempVar}) + "\n";
    t += rtl::Sprintf("QEL Version %s", {version});
    return t;
}

void Debugger::ShowStatus() {
    // The loop calls this after every command, so the old windows have to be closed first or they
    // would pile up.
    CloseStatus();
    statusWin_ = screen_.Open("Debug", StatusText(), kPlaces[placeIndex_]);
    if (showSends_) sendsWin_ = screen_.Open("Send Stack", SendStackText(), {});
}

// Closes in the reverse order of opening. The value -1 means "not open", so calling this twice
// does no harm.
void Debugger::CloseStatus() {
    if (sendsWin_ >= 0) screen_.Close(sendsWin_);
    if (statusWin_ >= 0) screen_.Close(statusWin_);
    statusWin_ = sendsWin_ = -1;
}

std::string Debugger::SendStackText() const {
    const auto &st = machine_.sendStack;
    if (st.empty()) return "No send stack.";
    std::string t;
    size_t shown = 0;
    // Walks from the newest send to the oldest, so a clipped listing keeps the innermost calls. A
    // nameless receiver is shown by address, as in "($1a2c init:)".
    for (auto it = st.rbegin(); it != st.rend() && shown < kSendLines; ++it, ++shown) {
        std::string name = NameOf(it->first);
        if (name.empty()) name = rtl::Sprintf("$%04x", {it->first});
        t += "(" + name + " " + machine_.scripts.SelectorName(it->second) + ":)\n";
    }
    // The machine keeps the innermost 50; deeper sends count as clipped.
    if (st.size() > kSendLines || machine_.Depth() > int(vm::kSendStackDepth)) t += "*** Stack clipped. ***\n";
    // Removes the last newline; the text cannot be empty here, because an empty stack returned
    // earlier.
    t.pop_back();
    return Bounded(t);
}

void Debugger::ShowSends(bool wait) {
    const int w = screen_.Open("Send Stack", SendStackText(), {});
    if (wait) screen_.ReadKey();
    screen_.Close(w);
}

std::string Debugger::FreeText() const {
    std::string t;
    for (const memory::FreeSpan &f : machine_.mem.FreeList())
        t += rtl::Sprintf("%5u bytes at $%04x", {f.size, f.addr}) + "\n";
    if (t.empty()) t = "none\n";
    t.pop_back();
    return Bounded(t);
}

void Debugger::ShowFree() { Message("Free Heap", FreeText()); }

// Kinds 0 to 2 are size, deepest use and current use of the processor stack, and 3 to 5 the same
// for the machine's stack. StackText relies on this order.
uint16_t Debugger::StackUsage(int kind) const {
    const vm::Machine &m = machine_;
    auto &rm = m.mem.Rm();
    switch (kind) {
        case 0: return kProcessorStack;
        case 1: {
            // The processor stack area of the model: bytes no longer the
            // start-up fill, counted from the bottom.
            uint32_t a = memory::kStackBase;
            while (a < 0x10000 && rm.Rd8(uint16_t(a)) == kStackFill73) ++a;
            // `a` is 32 bits wide so that it can reach 0x10000 and end the scan; an untouched area
            // then gives 0.
            return uint16_t(0x10000 - a);
        }
        case 2: return 0;  // the machine runs on the host's stack
        case 3: return vm::kStackBytes;
        case 4: {
            if (m.pStack == 0) return 0;
            // This stack grows upward, so the scan runs down from the end until a byte differs
            // from the fill. Pushed bytes that equal the fill at the very top count as unused,
            // which makes the result a lower bound.
            uint32_t a = m.pStackEnd;
            while (a > m.pStack && rm.Rd8(uint16_t(a - 1)) == vm::kStackFill) --a;
            return uint16_t(a - m.pStack);
        }
        case 5: return m.pStack == 0 ? 0 : uint16_t(m.sp - m.pStack);
        default: return 0;
    }
}

std::string Debugger::StackText() const {
    return rtl::Sprintf("processor: %u size, %u deepest, %u now\nmachine: %u size, %u deepest, %u now",
                        {StackUsage(0), StackUsage(1), StackUsage(2), StackUsage(3), StackUsage(4), StackUsage(5)});
}

std::optional<uint16_t> Debugger::ObjectByName(const std::string &text) const {
    // A number is taken as an address without checking that an object lies there; a caller that
    // needs an object must test it, as AskMethodBreak does.
    if (auto n = Number(text)) return uint16_t(*n);
    if (text.empty()) return std::nullopt;
    const Scripts &s = machine_.scripts;
    // Scans the heap in steps of one word, stopping while the fixed words of an object still fit
    // below the stack base. The first match in address order wins.
    for (uint32_t a = machine_.mem.HeapBase(); a + 2 * kObjFixedWords < memory::kStackBase; a += 2) {
        // The size test drops places that pass as an object but are too small to hold the fixed
        // words.
        if (!s.IsObject(uint16_t(a)) || s.Obj(uint16_t(a), kObjSize) < kObjFixedWords) continue;
        if (NameOf(uint16_t(a)) == text) return uint16_t(a);
    }
    return std::nullopt;
}

std::string Debugger::InspectText(uint16_t obj) const {
    Scripts &s = machine_.scripts;
    std::string t;
    if (!s.IsObject(obj)) {
        // 64 bytes, 16 a line, as hexadecimal and as characters.
        for (int line = 0; line < 4; ++line) {
            const uint16_t at = uint16_t(obj + 16 * line);
            std::string hex, chars;
            for (int i = 0; i < 16; ++i) {
                const uint8_t c = machine_.mem.Rm().Rd8(uint16_t(at + i));
                hex += rtl::Sprintf("%02x ", {c});
                chars += c < 32 || c > 126 || c == '|' ? '.' : char(c);
            }
            t += rtl::Sprintf("%04x: ", {at}) + hex + chars + "\n";
        }
        t.pop_back();
        return t;
    }
    // A superclass that is no object, or has no readable name, is shown as "RootObj".
    const uint16_t super = s.Obj(obj, kObjSuper);
    const std::string superName = s.IsObject(super) ? NameOf(super) : std::string();
    t += "super: " + (superName.empty() ? std::string("RootObj") : superName) + "\n";
    // Selector i of this table names word i of the object, so both are walked with one index,
    // starting after the fixed words.
    auto tbl = s.Code(s.Node(s.Obj(obj, kObjSelNode), kNodeHandle));
    const uint32_t at = s.Obj(obj, kObjSelectors);
    // The object's size is cut to what the table can really supply. With 20 bytes left after `at`,
    // only 10 selectors are read, even if the object claims 14 words.
    uint32_t n = s.Obj(obj, kObjSize);
    if (at < tbl.size())
        n = std::min<uint32_t>(n, uint32_t(tbl.size() - at) / 2);
    else
        n = 0;
    for (uint32_t i = kObjFixedWords; i < n; ++i) {
        const uint16_t sel = uint16_t(tbl[at + 2 * i] | tbl[at + 2 * i + 1] << 8);
        t += s.SelectorName(sel) + ": " + Value(s.Obj(obj, uint16_t(i))) + "\n";
    }
    t.pop_back();
    return Bounded(t);
}

void Debugger::Inspect(uint16_t address) {
    bool closeAll = false;
    // The old flag is restored rather than cleared, because this is called from the command loop,
    // where it is already set, as well as on its own.
    const bool was = inside_;
    inside_ = true;
    InspectLoop(address, 1, closeAll);
    inside_ = was;
}

// Each nested window is one recursive call. Enter closes one level; Esc sets closeAll, which every
// outer level checks after its nested call so that the whole chain unwinds.
void Debugger::InspectLoop(uint16_t obj, int depth, bool &closeAll) {
    Scripts &s = machine_.scripts;
    const bool isObject = s.IsObject(obj);
    // A plain address gets the memory window instead. Leaving that window does not set closeAll,
    // so the object window below it returns.
    if (!isObject) {
        HexLoop(memory::kDsSegment, obj, "");
        return;
    }
    for (;;) {
        const std::string title = rtl::Sprintf("Inspect :: %s ($%x)", {machine_.scripts.ObjectName(obj), obj});
        const int w = screen_.Open(title, InspectText(obj), {});
        const int k = screen_.ReadKey();
        screen_.Close(w);
        if (k == kNoInput || k == kKeyEnter) return;
        if (k == kKeyEsc) {
            closeAll = true;
            return;
        }
        if (k == '?') Help(2);
        if (k == '[' || k == ']') {
            // '[' follows the first word at the address and ']' the second.
            const uint16_t v = NearWord(uint16_t(obj + (k == '[' ? 0 : 2)));
            if (depth < kMaxInspectDepth) InspectLoop(v, depth + 1, closeAll);
            if (closeAll) return;
        }
        if (k == 'c') {
            const std::string name = NameOf(obj);
            const uint16_t a = s.GetPropAddr(obj, kElementsSelector);
            if (a == 0) {
                Message("Inspect", name + " not a Collection.");
                continue;
            }
            const uint16_t list = NearWord(a);
            // The property holds the address of a list whose first word is its first node. In a
            // node, the first word links to the next node and the word at offset 6 is the element;
            // 0 ends the chain.
            uint16_t node = list != 0 ? NearWord(list) : 0;
            if (node == 0) Message("Inspect", name + " is empty.");
            for (int i = 0; node != 0 && i < kMaxListWalk && !closeAll; ++i) {
                if (depth < kMaxInspectDepth) InspectLoop(NearWord(uint16_t(node + 6)), depth + 1, closeAll);
                // The link is read after the nested window has closed, so a change made there is
                // taken into account.
                node = NearWord(node);
            }
            if (closeAll) return;
        }
        if (k == 'e' || k == 'i' || k == 't') {
            auto sel = Prompt("Selector");
            if (!sel) continue;
            uint16_t number = 0;
            // A separate flag is needed because 0 can itself be a selector number.
            bool found = false;
            if (auto n = Number(*sel)) {
                number = uint16_t(*n);
                found = true;
            } else {
                // By name: the selector names of vocabulary 997.
                auto tbl = s.Code(s.Node(s.Obj(obj, kObjSelNode), kNodeHandle));
                // Only selectors in this object's own table are searched, with both the object
                // size and the table's end as limits.
                const uint32_t at = s.Obj(obj, kObjSelectors), size = s.Obj(obj, kObjSize);
                for (uint32_t i = 0; i < size && at + 2 * i + 1 < tbl.size(); ++i) {
                    const uint16_t v = uint16_t(tbl[at + 2 * i] | tbl[at + 2 * i + 1] << 8);
                    if (s.SelectorName(v) == *sel) {
                        number = v;
                        found = true;
                        break;
                    }
                }
            }
            // An address of 0 stands for "no such property" and must not be read or written.
            const uint16_t a = found ? s.GetPropAddr(obj, number) : 0;
            if (a == 0) {
                Message("Inspect", rtl::Sprintf("%s: not selector for %s.", {*sel, NameOf(obj)}));
                continue;
            }
            if (k == 'e') {
                // Cancelling the prompt leaves the property as it was; an object's name may be
                // typed in place of its address.
                if (auto v = PromptNumber(*sel, true)) machine_.mem.Rm().Wr16(a, *v);
            } else if (k == 'i') {
                const uint16_t v = NearWord(a);
                if (depth < kMaxInspectDepth) InspectLoop(v, depth + 1, closeAll);
                if (closeAll) return;
            } else {
                // Replaces any earlier near watch. The hook is updated here because the inspector
                // can also run outside the command loop, which would otherwise do it.
                nearWatch_ = {true, memory::kDsSegment, a, NearWord(a)};
                UpdateHook();
                Message("Inspect", "Setting Watch word breakpoint on property");
            }
        }
    }
}

// Shows 64 bytes at a time and moves by a word, a line or a full window. Offsets wrap within the
// segment: from 0x0000, Left goes to 0xFFFE. Any other key closes it.
void Debugger::HexLoop(uint16_t seg, uint16_t off, const std::string &title) {
    for (;;) {
        std::string t;
        bool anyMapped = false;
        for (int line = 0; line < 4; ++line) {
            const uint16_t at = uint16_t(off + 16 * line);
            std::string hex, chars;
            for (int i = 0; i < 16; ++i) {
                bool mapped = false;
                const uint8_t c = FarByte(seg, uint16_t(at + i), &mapped);
                anyMapped = anyMapped || mapped;
                hex += rtl::Sprintf("%02x ", {c});
                chars += c < 32 || c > 126 || c == '|' ? '.' : char(c);
            }
            t += rtl::Sprintf("%04x: ", {at}) + hex + chars + "\n";
        }
        // Segments the model does not map read as 0; the window says so.
        if (!anyMapped) t += "(no memory here: shown as 0)\n";
        t.pop_back();
        const std::string name = title.empty() ? rtl::Sprintf("Inspect :: $%04x", {off}) : title;
        const int w = screen_.Open(name, t, {});
        const int k = screen_.ReadKey();
        screen_.Close(w);
        switch (k) {
            case kArrowLeft: off = uint16_t(off - 2); break;
            case kArrowRight: off = uint16_t(off + 2); break;
            case kArrowUp: off = uint16_t(off - 16); break;
            case kArrowDown: off = uint16_t(off + 16); break;
            case kKeyPageUp: off = uint16_t(off - 64); break;
            case kKeyPageDown: off = uint16_t(off + 64); break;
            default: return;
        }
    }
}

void Debugger::Help(int page) {
    for (;;) {
        // The reader may be unset, which is handled like a missing page.
        std::optional<std::string> text = help_ ? help_(page) : std::nullopt;
        if (!text) {
            Message("Help", rtl::Sprintf("Could not find help file %s", {rtl::Sprintf("DBGHELP.%03d", {page})}));
            return;
        }
        const int w = screen_.Open("Help", Bounded(*text), {});
        const int k = screen_.ReadKey();
        screen_.Close(w);
        // Page 0 leads on to page 1 unless the user cancels; every other page closes after one
        // key.
        if (page != 0 || k == kKeyEsc || k == kNoInput) return;
        page = 1;
    }
}

void Debugger::ObjectList(bool addresses) {
    const Scripts &s = machine_.scripts;
    std::string t;
    int count = 0, onPage = 0;
    // Shows one page and empties it, while `count` runs on for the final total. Returns false when
    // the user cancels.
    auto flush = [&](bool last) {
        const int w =
            screen_.Open("Objects", Bounded(t + (last ? rtl::Sprintf("Objects: %d", {count}) : " . . .")), {});
        const int k = screen_.ReadKey();
        screen_.Close(w);
        t.clear();
        onPage = 0;
        return k != kKeyEsc && k != kNoInput;
    };
    for (uint32_t a = machine_.mem.HeapBase(); a + 2 * kObjFixedWords < memory::kStackBase; a += 2) {
        if (!s.IsObject(uint16_t(a)) || s.Obj(uint16_t(a), kObjSize) < kObjFixedWords) continue;
        const uint16_t info = s.Obj(uint16_t(a), kObjInfo);
        // Hidden and nameless objects are neither listed nor counted; clones get an asterisk.
        if (info & kInfoHidden) continue;
        const std::string name = NameOf(uint16_t(a));
        if (name.empty()) continue;
        ++count;
        t += name + (info & kInfoClone ? "*" : "");
        if (addresses) t += rtl::Sprintf(" $%04x", {uint16_t(a)});
        t += "\n";
        if (++onPage == 50 && !flush(false)) return;
    }
    flush(true);
}

std::string Debugger::ResourceText() const {
    ResourceManager &res = machine_.scripts.Res();
    memory::Memory &mem = machine_.mem;
    std::string t;
    for (uint16_t n : res.LoadList()) {
        // Each entry is the first letter of the resource type and a number of at least three
        // digits, with '?' for an unknown type: number 5 of a type starting with 'v' gives "v005".
        auto info = formats::FindResType(mem.Rd8({n, uint16_t(qel::interp::kNodeType)}));
        const char letter = info ? char(info->name[0]) : '?';
        t += std::string(1, letter) + rtl::Sprintf("%03u ", {int(mem.Rd16({n, uint16_t(qel::interp::kNodeNumber)}))});
    }
    t += "\n";
    // Hunk sizes are counted in 16-byte paragraphs, so 64 of them make 1K: 2560 paragraphs show as
    // 40K.
    t += rtl::Sprintf(" %4uK hunk:  %uK free", {unsigned(mem.HunkAvail() / 64), unsigned(mem.FreeHunk() / 64)}) + "\n";
    t += rtl::Sprintf(" %5u heap:  %u free", {mem.HeapAvail(), mem.FreeHeap()});
    return Bounded(t);
}

// ----- prompts -----

std::optional<std::string> Debugger::Prompt(const std::string &text) {
    // The window is reopened for each key to show the typed text. Enter on an empty line returns
    // an empty string, which is distinct from the null result of a cancel. Input stops growing at
    // 40 characters.
    std::string typed;
    for (;;) {
        const int w = screen_.Open("", text + ": " + typed, {});
        const int k = screen_.ReadKey();
        screen_.Close(w);
        if (k == kNoInput || k == kKeyEsc) return std::nullopt;
        if (k == kKeyEnter) return typed;
        if (k == kKeyBackspace) {
            if (!typed.empty()) typed.pop_back();
        } else if (k >= 32 && k < 127 && typed.size() < 40) {
            typed += char(k);
        }
    }
}

// A null result covers both a cancel and text that could not be understood. Numbers are narrowed
// to 16 bits, so -1 becomes 0xFFFF.
std::optional<uint16_t> Debugger::PromptNumber(const std::string &text, bool objects) {
    auto t = Prompt(text);
    if (!t) return std::nullopt;
    if (auto n = Number(*t)) return uint16_t(*n);
    if (objects) {
        if (auto o = ObjectByName(*t)) return *o;
        Message("Debug", "Object not found");
    }
    return std::nullopt;
}

bool Debugger::AskMethodBreak(MethodBreak &b) {
    auto obj = Prompt("Break in");
    if (!obj) return false;
    auto o = ObjectByName(*obj);
    if (!o || !machine_.scripts.IsObject(*o)) {
        Message("Debug", "Object not found");
        return false;
    }
    // Built in a local copy and stored only at the end, so a cancel or a bad entry leaves the
    // existing breakpoint untouched. Cancelling just the second prompt keeps anySelector, which
    // breaks on any method of the object.
    MethodBreak nb{true, *o, 0, true};
    if (auto sel = Prompt("on method")) {
        bool found = false;
        if (auto n = Number(*sel)) {
            nb.selector = uint16_t(*n);
            found = true;
        } else {
            // Names are matched against selector numbers from 0 up to 0x1FFF, and the lowest match
            // is used.
            for (uint16_t v = 0; v < 0x2000 && !found; ++v)
                if (machine_.scripts.SelectorName(v) == *sel) {
                    nb.selector = v;
                    found = true;
                }
        }
        uint16_t offset = 0;
        // A selector the object cannot answer is refused, since such a break would have nothing to
        // match.
        if (!found ||
            (!machine_.scripts.RespondsTo(*o, nb.selector) && !machine_.scripts.FindMethod(*o, nb.selector, offset))) {
            Message("Debug", "not selector for object");
            return false;
        }
        nb.anySelector = false;
    }
    b = nb;
    return true;
}

bool Debugger::AskScriptBreak(ScriptBreak &b) {
    auto n = PromptNumber("Script number", false);
    if (!n) return false;
    ScriptBreak nb{true, *n, 0, true};
    // Without a valid offset, the break applies to entering the script at any position.
    if (auto off = PromptNumber("Script offset", false)) {
        nb.offset = *off;
        nb.anyOffset = false;
    }
    b = nb;
    return true;
}

// ----- the command loop -----

void Debugger::Commands(bool fromFailure) {
    inside_ = true;
    // Clears inside_ on every way out of the loop, including an exception; if it stayed set, the
    // debugger would not stop again.
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{inside_};
    vm::Machine &m = machine_;
    // Back to the program: `stepping` keeps the single-step on.
    auto go = [&](bool stepping) {
        // When stepping, the windows and the sound pause are kept, because the loop is about to
        // open again at the next instruction.
        trace_ = stepping;
        if (!stepping) {
            CloseStatus();
            Pause(false);
        }
        UpdateHook();
    };
    ShowStatus();
    for (;;) {
        const int k = screen_.ReadKey();
        switch (k) {
            // A missing input source resumes the program, so the loop cannot spin forever without
            // keys.
            case kNoInput:
            case 'D': go(false); return;
            case kKeyEnter: go(true); return;
            case kKeyTab: {
                const uint8_t b = CurrentByte();
                if (IsCallLike(b) && !fromFailure) {
                    // Arms a stop at the instruction after the call: a 4-byte call at 0x120 arms
                    // 0x124. Script and depth are stored too, so the same offset elsewhere does
                    // not match.
                    stepOver_ = {true, m.thisScript, uint16_t(m.Position() + LengthAt(Code(), m.Position())),
                                 m.Depth()};
                    trace_ = false;
                    CloseStatus();
                    UpdateHook();
                } else {
                    go(true);
                }
                return;
            }
            case 'R':
                // Set before go(), whose UpdateHook call must already see it to keep the tracer
                // installed.
                findReturn_ = true;
                go(false);
                return;
            case 'C':
                methodSticky_.on = scriptSticky_.on = kernelSticky_.on = nearWatch_.on = farWatch_.on = false;
                go(false);
                return;
            case 'q':
                CloseStatus();
                // The host's callback takes precedence over ending the process directly; if it
                // returns, the loop is left as well.
                if (quit)
                    quit(0);
                else
                    m.state.process.Exit(0);
                return;
            // Capital letters set a sticky breakpoint and stay in the loop; small letters set a
            // one-shot one and, if the prompts succeed, resume at once.
            case 'B': AskMethodBreak(methodSticky_); break;
            case 'b':
                if (AskMethodBreak(methodOnce_)) {
                    go(false);
                    return;
                }
                break;
            case 'K':
            case 'k':
                if (auto n = PromptNumber("K-Numb", false)) {
                    (k == 'K' ? kernelSticky_ : kernelOnce_) = {true, *n};
                    if (k == 'k') {
                        go(false);
                        return;
                    }
                }
                break;
            case 'N': AskScriptBreak(scriptSticky_); break;
            case 'n':
                if (AskScriptBreak(scriptOnce_)) {
                    go(false);
                    return;
                }
                break;
            case 'O':
            case 'o': ObjectList(k == 'O'); break;
            case 'S': Message("Stack", StackText()); break;
            case 'T': {
                auto seg = PromptNumber("T-Seg", false);
                auto off = seg ? PromptNumber("T-Off", false) : std::nullopt;
                // Both prompts must succeed, otherwise the earlier watch stays. The current byte
                // is stored as the value to compare with.
                if (off) farWatch_ = {true, *seg, *off, FarByte(*seg, *off, nullptr)};
                break;
            }
            case 't':
                if (auto a = PromptNumber("T-Addr", false)) nearWatch_ = {true, memory::kDsSegment, *a, NearWord(*a)};
                break;
            case 'a': Inspect(m.acc); break;
            case 'c': Inspect(m.object); break;
            case 'i':
                if (auto o = PromptNumber("Inspect", true)) Inspect(*o);
                break;
            case 'd': {
                auto seg = PromptNumber(" es ", false);
                auto off = seg ? PromptNumber("si", false) : std::nullopt;
                if (off) HexLoop(*seg, *off, rtl::Sprintf("Hunk at %04x:%04x", {*seg, *off}));
                break;
            }
            case 'e':
                if (auto a = PromptNumber("addr", false)) {
                    if (auto v = PromptNumber(rtl::Sprintf("HEAP at $%04x", {*a}), true)) m.mem.Rm().Wr16(*a, *v);
                }
                break;
            case 'f': ShowFree(); break;
            case 'g':
            case 'l':
                if (auto n = PromptNumber("Variable number", false)) {
                    const uint16_t base = k == 'g' ? m.globalVar : m.localVar;
                    // Variables are words, so number 5 at base 0x2000 lies at 0x200A. The next
                    // prompt shows the present value, and cancelling it writes nothing.
                    const uint16_t at = uint16_t(base + 2 * *n);
                    if (auto v = PromptNumber(Value(NearWord(at)), true)) m.mem.Rm().Wr16(at, *v);
                }
                break;
            case 'r': Message("Resources", ResourceText()); break;
            case 's': showSends_ = !showSends_; break;
            case 'v': Message("Version Info", rtl::Sprintf("Version %s", {version})); break;
            case 'w': placeIndex_ = (placeIndex_ + 1) % 3; break;
            case '?': Help(0); break;
            case kKeyCtrlB:
                methodSticky_.on = false;
                Message("Debug", "Clearing sticky object/method breakpoint");
                break;
            case kKeyCtrlK:
                kernelSticky_.on = false;
                Message("Debug", "Clearing sticky kernel breakpoint");
                break;
            case kKeyCtrlN:
                scriptSticky_.on = false;
                Message("Debug", "Clearing sticky script/offset breakpoint");
                break;
            case kKeyCtrlT:
                nearWatch_.on = farWatch_.on = false;
                Message("Debug", "Clearing trace words for HEAP and HUNK");
                break;
            default: break;
        }
        // Reached by commands that stay in the loop: the hook is matched to what was armed or
        // cleared, and the status is redrawn to show edited values.
        UpdateHook();
        ShowStatus();
    }
}

}  // namespace qel::interp::debugger
