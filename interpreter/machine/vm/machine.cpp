/*
 * Runs script bytecode on a stack kept in the near heap. PMachine sets up the stack and variable
 * bases and sends the first message; Send, Dispatch and DoCall each build a frame around Execute,
 * which runs decoded steps through a table of label addresses and hands over to RunBytes while
 * tracing or when code is too large to decode. Both loops share acc, sp, prev, the variable bases
 * and the countdown, which Execute keeps in locals and must write back before it calls out or
 * raises an error. Code may change during a call-out, so steps are looked up again afterwards.
 */
#include "vm/machine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "errors/errors.h"
#include "formats/arith16.h"
#include "formats/opcodes.h"
#include "vm/steps.h"

namespace qel::interp::vm {

namespace ar = formats::arith16;
namespace op = formats::op;
using namespace script;

namespace {

// Instruction lengths by byte, 0 for bytes that are no instruction.
struct Lengths {
    uint8_t len[256];
    constexpr Lengths() : len() {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int b = 0; b < 256; ++b) len[b] = uint8_t(formats::op::InstructionLength(uint8_t(b)));
    }
};
// Built at compile time. RunBytes checks this length against the bytes left before it reads an
// operand, so the operand macros there need no bounds test of their own.
constexpr Lengths kLen;

// Limit on the walk up the supers of an object. A chain that loops back on itself ends here as
// "selector not found" instead of hanging the interpreter.
constexpr int kMaxChain = 1000;
// Larger code is run from its bytes: a step's positions are words.
constexpr size_t kMaxStepsCode = 0xFFFF;

// A frame: counted, and its script resource pinned while it runs. A frame
// in the script of the frame it was called from is covered by that one's
// pin.
struct FrameGuard {
    Scripts &s;
    uint16_t h;
    int &frames;
    uint16_t &running;
    // The handle that was running before this frame. It is copied in the initializer list, before
    // the constructor body overwrites running, and put back on exit.
    uint16_t outer;
    bool pinned;
    // Frames whose handles run A, A, B, A pin at the first, third and fourth: the second runs in
    // its caller's script and the caller's pin holds for longer. n and run are still the caller's
    // values when pinned is computed, since the body changes them only afterwards.
    FrameGuard(Scripts &sc, uint16_t handle, int &n, uint16_t &run)
        : s(sc), h(handle), frames(n), running(run), outer(run), pinned(n == 0 || handle != run) {
        ++frames;
        running = handle;
        if (pinned) s.Pin(h);
    }
    // Also runs when an error unwinds the frame, so the frame count and the pins stay balanced.
    // The last Unpin of a disposed script's resource is what lets that resource go.
    ~FrameGuard() {
        if (pinned) s.Unpin(h);
        running = outer;
        --frames;
    }
    // A copy would unpin and count down a second time for the same frame.
    FrameGuard(const FrameGuard &) = delete;
    FrameGuard &operator=(const FrameGuard &) = delete;
};

// The procedure frames a loop still has when it is left by an exception.
struct CalledGuard {
    Machine::CalledStack &calls;
    size_t base;
    int &frames;
    // Made after the FrameGuard in Execute and so destroyed before it: first the procedure frames
    // of the loop are taken off the count, then the loop's own frame.
    CalledGuard(Machine::CalledStack &c, size_t b, int &n) : calls(c), base(b), frames(n) {}
    ~CalledGuard() {
        // On a normal return the loop has already cut the records back to base. After an exception
        // with 3 records above base and a count of 5, the count goes to 2 here and FrameGuard
        // brings it to 1.
        if (calls.size() == base) return;
        frames -= int(calls.size() - base);
        calls.resize(base);
    }
    CalledGuard(const CalledGuard &) = delete;
    CalledGuard &operator=(const CalledGuard &) = delete;
};

}  // namespace

// ----- argument blocks -----

uint16_t ArgBlock::Count() const { return m_.mem.Rm().Rd16(addr_); }

// Index 0 gives the count word itself and arguments start at 1. With a count of 2, index 2 reads
// addr_ + 4, while index 3 or a negative index gives 0, so a kernel routine sees an argument that
// was not passed as 0.
uint16_t ArgBlock::operator[](int i) const {
    if (i < 0 || i > Count()) return 0;
    return m_.mem.Rm().Rd16(uint16_t(addr_ + 2 * i));
}

// A missing argument reads as 0, which IsObject rejects, so it ends in the same error as a word
// that is no object.
uint16_t ArgBlock::Object(int i) const {
    uint16_t v = (*this)[i];
    if (!m_.scripts.IsObject(v)) m_.Error(kErrNotObject, v);
    return v;
}

// The argument is the address of the text. One that was not passed gives address 0, as operator[]
// returns 0 for it.
std::string ArgBlock::String(int i) const { return m_.mem.Rm().ReadString((*this)[i], 0x10000); }

// Shares its error code with Object, so the message alone does not tell a bad handle from a bad
// object.
uint16_t ArgBlock::Handle(int i) const {
    uint16_t v = (*this)[i];
    if (!m_.mem.IsHandle(v)) m_.Error(kErrNotObject, v);
    return v;
}

// ----- the machine -----

Machine::Machine(Scripts &s, SessionState &st) : scripts(s), mem(s.Mem()), state(st) {
    // Debug entries are added only below this depth, so adding one does not reallocate the stack.
    sendStack.reserve(kSendStackDepth);
    // The callback holds this, so the machine has to stay at its address for as long as the
    // scripts may report an error through it.
    scripts.runError = [this](int code, uint16_t a1, uint16_t a2) { Error(code, a1, a2); };
}

Machine::~Machine() {
    // Moved into a local first, so the callback runs from the local and not from a member of the
    // object being destroyed. Nothing is called when it was not set.
    if (auto gone = std::move(onGone)) gone();
}

// The three callbacks keep a reference to m and read it when an error is reported, so they give
// the script and position of that moment. m must outlive their use.
void ConnectErrorNames(Machine &m) {
    Errors &e = m.state.errors;
    e.selectorName = [&m](uint16_t sel) { return m.scripts.SelectorName(sel); };
    e.objectName = [&m](uint16_t obj) { return m.scripts.ObjectName(obj); };
    e.location = [&m] { return std::pair<uint16_t, uint16_t>{m.thisScript, m.Position()}; };
}

// Callers count on this not returning: Send, for one, goes on to use the receiver right after its
// check. It reports pos_ and sp as the members hold them, so Execute has to write its locals back
// first.
void Machine::Error(int code, uint16_t a1, uint16_t a2) { state.errors.PError(pos_, sp, code, a1, a2); }

// sp addresses the top word and a push moves it up by 2 before writing. The stack is therefore
// empty at sp == pStack, its first usable word is pStack + 2, and pStackEnd lies one past the last
// byte.
void Machine::InitStack() {
    pStack = mem.NeedPtr(kStackBytes);
    pStackEnd = uint16_t(pStack + kStackBytes);
    mem.FillPtr(pStack, kStackFill);
}

void Machine::PMachine(uint16_t selector) {
    // A start or a restore: no decoded code from before counts.
    scripts.CodeChanged();
    // Cleared until script 0 is loaded again, so an object address from the previous run is not
    // taken for the game.
    theGame = 0;
    // A restore or restart that leaves gameStarted set keeps its class table and stack block.
    // Allocating them here again would leave the machine with a second stack.
    if (!gameStarted) {
        scripts.LoadClassTbl();
        restArgs = 0;
        InitStack();
    }
    sendStack.clear();
    scriptHandle = 0;
    // Script 0 is loaded before anything is read from its node; its locals serve as the global
    // variables of the whole game.
    uint16_t node = scripts.ScriptPtr(0);
    // Entry 0 of script 0 is used as an object address here, while Dispatch runs an entry as a
    // code offset. theGame must be set before GetLanguage, whose callback writes a property of it.
    theGame = object = scripts.GetDispatchAddr(0, 0);
    scriptHandle = scripts.Node(node, kNodeHandle);
    globalVar = scripts.Node(node, kNodeLocals);
    localVar = globalVar;
    thisScript = 0;
    state.errors.GetLanguage(language, [this](uint16_t l) { scripts.SetProperty(theGame, kLanguageSelector, l); });
    // Both pointers start at the empty stack. InvokeMethod builds its message at pmsp, not at sp,
    // so pmsp has to be valid before the first message.
    sp = pmsp = pStack;
    // Set before the message is sent, because the message runs the game and may be left by an
    // exception; the next PMachine call then still skips the first-time setup.
    gameStarted = 1;
    InvokeMethod(theGame, selector);
}

// Sends one message from C++ code. The message is built above pmsp, which CallKernel sets to the
// top of its arguments, so a kernel routine can call this without overwriting them. Send leaves
// acc as the result, and self and sp are put back for the caller.
uint16_t Machine::InvokeMethod(uint16_t obj, uint16_t selector, std::initializer_list<uint16_t> args) {
    uint16_t savedObject = object, savedSp = sp;
    sp = pmsp;
    Push(selector);
    Push(uint16_t(args.size()));
    for (uint16_t a : args) Push(a);
    // The size covers the selector and count words too: two arguments make 4 + 4 = 8 bytes. The
    // count word itself holds 2.
    Send(obj, uint32_t(4 + 2 * args.size()), false);
    object = savedObject;
    sp = savedSp;
    return acc;
}

// Like InvokeMethod, but there is no selector word and self stays what it was. Dispatch takes the
// size of the arguments alone: two arguments give 4 bytes, and ArgBase finds the count word just
// below them.
uint16_t Machine::CallExport(uint16_t script, uint16_t index, std::initializer_list<uint16_t> args) {
    uint16_t savedSp = sp;
    sp = pmsp;
    Push(uint16_t(args.size()));
    for (uint16_t a : args) Push(a);
    Dispatch(script, index, uint32_t(2 * args.size()));
    sp = savedSp;
    return acc;
}

// Finds the count word of an argument block on top of the stack and adds any pending rest
// arguments to it. With one argument (2 bytes) and two rest words (restArgs 4), the base is sp - 6
// and the count goes from 1 to 3.
uint16_t Machine::ArgBase(uint32_t bytes) {
    uint32_t total = bytes + restArgs;
    // The count word must lie at pStack + 2 or above. The sum is made in 32 bits so that a large
    // size cannot wrap and pass the test.
    if (uint32_t(sp) < uint32_t(pStack) + 2 + total) Error(kErrStack);
    uint16_t base = uint16_t(sp - total);
    auto &rm = mem.Rm();
    rm.Wr16(base, uint16_t(rm.Rd16(base) + restArgs / 2));
    // Used up here: left standing, the same words would be counted again by the next call made
    // inside the callee.
    restArgs = 0;
    return base;
}

// Calls a procedure of the running script, so the script handle, number and locals stay and only
// the two frame bases are saved.
void Machine::DoCall(uint16_t target, uint32_t bytes) {
    uint16_t parm = ArgBase(bytes);
    uint16_t savedTemp = tempVar, savedParm = parmVar;
    parmVar = parm;
    Execute(target);
    tempVar = savedTemp;
    parmVar = savedParm;
    // parm is the address of the count word, so the word below it is the top of the stack as it
    // was before the arguments and their count were pushed.
    sp = pmsp = uint16_t(parm - 2);
}

// Calls an export of another script, or of the same one. The script may be loaded on the way. Its
// handle, number and locals replace the caller's for the call, while object is left alone, so the
// procedure runs with the caller's self.
void Machine::Dispatch(uint16_t script, uint16_t index, uint32_t bytes) {
    // The arguments are settled before the script is looked up, so no rest words are pending when
    // loading starts.
    uint16_t parm = ArgBase(bytes);
    uint16_t node = scripts.ScriptPtr(script);
    uint16_t entry = scripts.GetDispatchAddr(script, index);
    uint16_t savedHandle = scriptHandle, savedScript = thisScript, savedLocal = localVar;
    uint16_t savedTemp = tempVar, savedParm = parmVar;
    scriptHandle = scripts.Node(node, kNodeHandle);
    thisScript = script;
    localVar = scripts.Node(node, kNodeLocals);
    parmVar = parm;
    Execute(entry);
    scriptHandle = savedHandle;
    thisScript = savedScript;
    localVar = savedLocal;
    tempVar = savedTemp;
    parmVar = savedParm;
    sp = pmsp = uint16_t(parm - 2);
}

// Handles a block of messages to one receiver, each laid out as selector, count, arguments. The
// block for a read and then a write with one value is 4 + 6 = 10 bytes, and the loop visits it at
// first and first + 4. Properties are read or written in place and methods run through Execute.
void Machine::Send(uint16_t receiver, uint32_t bytes, bool keepSelf) {
    if (!scripts.IsObject(receiver)) Error(kErrNotObject, receiver);
    auto &rm = mem.Rm();
    uint32_t total = bytes + restArgs;
    // Same limit as in ArgBase, but total includes the selector and count words here: the first
    // selector must not lie below pStack + 2.
    if (uint32_t(sp) + 2 < uint32_t(pStack) + 2 + total) Error(kErrStack);
    const uint16_t top = sp;
    // Kept in 32 bits because end is one past the block and may go beyond 0xFFFF, where a word
    // would wrap and end the loop at once.
    const uint32_t first = uint32_t(sp) + 2 - total, end = uint32_t(sp) + 2;
    const uint16_t savedHandle = scriptHandle, savedScript = thisScript, savedLocal = localVar;
    const uint16_t savedTemp = tempVar, savedParm = parmVar, savedObject = object;
    const size_t depth = sendStack.size();
    for (uint32_t p = first; p + 4 <= end;) {
        uint16_t sel = rm.Rd16(uint16_t(p));
        // Pending rest words go to the first message's count only, since restArgs is 0 from then
        // on. cnt is a local copy, so a method that changes its own count word does not upset the
        // step to the next message.
        uint16_t cnt = uint16_t(rm.Rd16(uint16_t(p + 2)) + restArgs / 2);
        rm.Wr16(uint16_t(p + 2), cnt);
        restArgs = 0;
        uint16_t parm = uint16_t(p + 2);
        // Each message of the block replaces the entry of the one before it, so the debugger's
        // list grows by one entry for each nested Send and not for each message.
        if (debug && depth < kSendStackDepth) {
            sendStack.resize(depth + 1);
            sendStack[depth] = {receiver, sel};
        }
        // A count of 0 reads the property into acc. Any other count stores the first argument,
        // ignores the rest and leaves acc as it was.
        if (uint16_t a = scripts.GetPropAddr(receiver, sel)) {
            if (cnt == 0)
                acc = rm.Rd16(a);
            else
                rm.Wr16(a, rm.Rd16(uint16_t(parm + 2)));
        } else {
            // The search begins at the receiver and goes up through its supers, stopping at the
            // first dictionary that has the selector.
            uint16_t off = 0, o = receiver;
            int i = 0;
            for (; scripts.IsObject(o) && i < kMaxChain; ++i, o = scripts.Obj(o, kObjSuper))
                if (scripts.FindMethod(o, sel, off)) break;
            // Reached with no method found: the chain ended in a word that is no object, or it was
            // longer than the limit. The error names the original receiver, not the class where
            // the search stopped.
            if (!scripts.IsObject(o) || i == kMaxChain) Error(kErrSelector, sel, receiver);
            // The node belongs to the object that holds the method. An inherited method so runs
            // with the code and locals of the script that defines it, not with those of the
            // receiver's script.
            uint16_t node = scripts.Obj(o, kObjNode);
            scriptHandle = scripts.Node(node, kNodeHandle);
            thisScript = scripts.Node(node, script::kNodeNumber);
            localVar = scripts.Node(node, kNodeLocals);
            parmVar = parm;
            // For messages to self and super the current object stays. With super the receiver is
            // a class, yet the method must still work on the instance.
            if (!keepSelf) object = receiver;
            // Every method starts above the whole block. Starting lower would let its temporaries
            // and pushes overwrite messages that are still to be sent.
            sp = top;
            ++methodEntries;
            Execute(off);
            scriptHandle = savedHandle;
            thisScript = savedScript;
            localVar = savedLocal;
            tempVar = savedTemp;
            parmVar = savedParm;
            object = savedObject;
        }
        // Past selector and count (4 bytes) and the arguments. With one argument that is 6 bytes.
        p += 4 + 2u * cnt;
    }
    sendStack.resize(depth);
    // Drops the whole block, including rest words, in one go.
    sp = pmsp = uint16_t(first - 2);
}

// Runs a kernel routine on the argument block at the top of the stack. The block is dropped
// afterwards, and what the routine left in acc is the result.
void Machine::CallKernel(uint16_t k, uint32_t bytes) {
    if (k > formats::kernel::kMax) Error(kErrKernel, k);
    thisIP = pos_;
    kernelNumber = k;
    // Saved before it is moved up to sp. While the routine runs, pmsp marks the top of its
    // arguments, and messages it sends through InvokeMethod are built above that.
    uint16_t savedPmsp = pmsp;
    uint16_t args = ArgBase(bytes);
    pmsp = sp;
    // A missing table or an empty slot makes the call do nothing: the arguments are still dropped
    // and acc is unchanged.
    KernelFn fn = kernels ? (*kernels)[k] : nullptr;
    KernelSafePoint();
    if (fn) fn(*this, ArgBlock(*this, args));
    KernelSafePoint();
    sp = uint16_t(args - 2);
    pmsp = savedPmsp;
}

void Machine::ScriptGoneAlert() {
    state.errors.RAlert(kMsgScriptGone, {thisScript});
    // The debugger is entered only in debug mode and only when one is connected; otherwise the
    // alert is all that happens.
    if (debug && state.errors.enterDebugger) state.errors.enterDebugger(pos_);
}

// Returns the decoded steps of a script resource, decoding it when there are none or the kept ones
// no longer match. Null means the code is too large, and the caller has to run the bytes. The
// result is remembered with its handle, epoch and disposal count, which say how long it holds.
Steps *Machine::LookupSteps(uint16_t handle) {
    auto *t = static_cast<Steps *>(scripts.Translated(handle));
    const uint64_t disposals = mem.Disposals();
    if (t && t->checked != disposals) {
        // A hunk block went since it was made: it holds while the handle
        // still holds the bytes it was made from.
        auto s = mem.HandleSpan(handle);
        // Equal bytes prove the steps good, so just the disposal count is brought up to date and
        // the decoding is saved. The sizes are compared first because std::equal trusts the length
        // of the first range.
        if (s.size() == t->code.size() && std::equal(s.begin(), s.end(), t->code.begin()))
            t->checked = disposals;
        else
            t = nullptr;
    }
    if (!t) {
        auto s = mem.HandleSpan(handle);
        if (s.size() > kMaxStepsCode) return steps_ = nullptr;
        // The steps take their jump addresses from handlers_, so Execute has to set that table
        // before its first lookup.
        auto made = std::make_unique<Steps>(s.data(), s.size(), handlers_);
        made->checked = disposals;
        // This replaces the translation held for the handle and destroys it, so no pointer into
        // the old steps may be used afterwards. Execute reloads base and st for this reason.
        t = static_cast<Steps *>(scripts.SetTranslated(handle, std::move(made)));
    }
    steps_ = t;
    stepsHandle_ = handle;
    stepsEpoch_ = scripts.CodeEpoch();
    stepsDisposals_ = disposals;
    return t;
}

namespace {
// Reads a little-endian word at any address, odd ones included, which is why it copies bytes. At
// 0xFFFF the high byte comes from address 0, as 16-bit addresses wrap, and the plain copy would
// run past the segment.
inline uint16_t Rd16(const uint8_t *ds, uint16_t a) {
    if constexpr (std::endian::native == std::endian::little) {
        if (a != 0xFFFF) [[likely]] {
            uint16_t v;
            std::memcpy(&v, ds + a, 2);
            return v;
        }
    }
    return uint16_t(ds[a] | ds[uint16_t(a + 1)] << 8);
}
// Division and modulo by a constant through the reciprocal the step was
// decoded with (`m`: 2^32 / |k| rounded down, plus one, for |k| >= 2; 0
// otherwise; `d`: |k|): exact for 16-bit operands, the results of ar::Div
// and ar::Mod.
inline uint16_t DivBy(uint16_t x, uint16_t k, uint32_t m, uint16_t) {
    // No reciprocal means |k| below 2. The result of ar::Div is used unchecked, so k must not be 0
    // here.
    if (!m) return *ar::Div(x, k);
    const int32_t sx = int16_t(x), sk = int16_t(k);
    const uint32_t ux = uint32_t(sx < 0 ? -sx : sx);
    // For x = -7 and k = 2, m is 2^31 + 1 and 7 * m >> 32 is 3. The signs differ, so the result is
    // -3: the quotient is cut toward zero.
    const uint32_t q = uint32_t((uint64_t(ux) * m) >> 32);
    return uint16_t((sx < 0) != (sk < 0) ? 0u - q : q);
}
inline uint16_t ModBy(uint16_t x, uint16_t k, uint32_t m, uint16_t d) {
    if (!m) return *ar::Mod(x, k);
    const int32_t sx = int16_t(x);
    const uint32_t ux = uint32_t(sx < 0 ? -sx : sx);
    const uint32_t r = ux - uint32_t((uint64_t(ux) * m) >> 32) * d;
    // The remainder is never negative. For x = -7 and d = 3, r is 7 - 2 * 3 = 1 and the result is
    // 3 - 1 = 2; for x = -6, r is 0 and stays 0, since d - r would give 3.
    return uint16_t(sx < 0 && r ? d - r : r);
}
inline uint64_t Rd64(const uint8_t *ds, uint16_t a) {  // a <= 0xFFF8
    uint64_t v;
    std::memcpy(&v, ds + a, 8);
    return v;
}
// The script resource handle of an object's node (its selector node's
// with kObjSelNode).
inline uint16_t NodeHandle(const uint8_t *ds, uint16_t obj, uint16_t word) {
    return Rd16(ds, uint16_t(Rd16(ds, uint16_t(obj + 2 * word)) + kNodeHandle));
}
// A send site still finds what it found (its stamp, receiver and selector
// compared by the caller).
inline bool SiteHolds(const uint8_t *ds, const SendSite &c) {
    const uint16_t r = c.receiver, h = c.holder;
    // The two 8-byte reads at 0 and 6 cover the first 14 bytes of the object, marker to super,
    // overlapping by one word. A read at 8 would take in the info word as well, and a change to
    // that word would then needlessly spoil the site.
    if (Rd64(ds, r) != c.words[0][0] || Rd64(ds, uint16_t(r + 6)) != c.words[0][1] ||
        NodeHandle(ds, r, kObjSelNode) != c.handles[0])
        return false;
    // Holder 0 marks a property. Its address depends on the selector table and size checked above,
    // not on any method dictionary.
    if (!h) return true;
    if (NodeHandle(ds, r, kObjNode) != c.handles[1]) return false;
    // When the method lies in the super, the super's own words are compared as well. Its address
    // needs no separate test, as the super word is part of the receiver's words.
    return h == r || (Rd64(ds, h) == c.words[1][0] && Rd64(ds, uint16_t(h + 6)) == c.words[1][1] &&
                      NodeHandle(ds, h, kObjNode) == c.handles[2]);
}
// The site of the send step at `at`, made when it has none.
inline SendSite *SiteOf(Steps *t, SendSite *site, uint32_t at) {
    if (site) return site;
    t->sites.emplace_back();
    // The place in the list plus one is kept, so 0 can mean that the step has no site yet.
    t->steps[at].tgt = uint32_t(t->sites.size());
    return &t->sites.back();
}
// What a send found, kept at its site: a property's address (holder 0) or
// a method in the receiver's or its super's dictionary.
inline void FillSite(const uint8_t *ds, SendSite &c, uint64_t stamp, uint16_t receiver, uint16_t sel, uint16_t holder,
                     uint16_t result, uint32_t step) {
    // No live stamp is 0, because the epoch starts at 1. The site is therefore dead while it is
    // being filled, and stays dead when the address test below gives up.
    c.stamp = 0;
    // The reads go up to 14 bytes past the address. Up to 0xFFF0 they end inside the segment;
    // above it Rd64 could read beyond.
    if (receiver > 0xFFF0 || holder > 0xFFF0) return;
    c.receiver = receiver;
    c.selector = sel;
    c.holder = holder;
    c.result = result;
    c.step = step;
    c.words[0][0] = Rd64(ds, receiver);
    c.words[0][1] = Rd64(ds, uint16_t(receiver + 6));
    c.handles[0] = NodeHandle(ds, receiver, kObjSelNode);
    if (holder) {
        c.handles[1] = NodeHandle(ds, receiver, kObjNode);
        c.words[1][0] = Rd64(ds, holder);
        c.words[1][1] = Rd64(ds, uint16_t(holder + 6));
        c.handles[2] = NodeHandle(ds, holder, kObjNode);
    }
    // Written last, once all the words it vouches for are in place.
    c.stamp = stamp;
}
inline void Wr16(uint8_t *ds, uint16_t a, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        if (a != 0xFFFF) [[likely]] {
            std::memcpy(ds + a, &v, 2);
            return;
        }
    }
    // Byte by byte for address 0xFFFF, whose high byte goes to address 0.
    ds[a] = uint8_t(v);
    ds[uint16_t(a + 1)] = uint8_t(v >> 8);
}
}  // namespace

// One frame. It runs the decoded steps: operands and targets taken from
// the step, the next step the one after it; acc, sp, prev, the variable
// bases and the countdown kept in locals and given back to the machine
// around everything that may look at them. With the trace hook set it runs
// the bytes instead (RunBytes) until the hook goes.
void Machine::Execute(uint16_t startIP) {
    // scriptHandle must already name the callee's script, since this is the handle that gets
    // pinned. Being declared first, the guard is released last.
    FrameGuard frame(scripts, scriptHandle, frames_, frameHandle_);
    // Tested after the guard has counted the frame, so the guard takes it off again when the error
    // unwinds.
    if (frames_ > kMaxFrames) Error(kErrStack);
    if (frames_ > deepest_) deepest_ = frames_;
    // calls_ is shared by nested Execute loops. Each one uses the part from its own callBase
    // upward and must leave the part below alone.
    const size_t callBase = calls_.size();
    CalledGuard called(calls_, callBase, frames_);
    // Keeps the warning about a disposed script to one for each frame; it is saved in the call
    // record and put back on return.
    bool alerted = false;
    uint8_t *const ds = mem.Rm().Ds().data();
    Steps *t = nullptr;
    const Step *base = nullptr;
    const Step *st = nullptr;
    // Each word read on its own: the caller has just written some of them
    // one by one, and a wider read of several would wait for those writes.
    auto word = [](const uint16_t &w) { return *static_cast<const volatile uint16_t *>(&w); };
    uint16_t a = word(acc), pv = word(prev);
    uint16_t self = word(object);
    uint32_t s = word(sp);
    uint16_t vb[4] = {word(globalVar), word(localVar), word(tempVar), word(parmVar)};
    uint16_t pm = word(pmsp);
    // cdIn - cd is the number of instructions run since the last write-back. With cdIn at 100 and
    // cd at 93, SYNC_OUT adds 7 to instructions and makes the two equal again.
    int32_t cd = countdown_, cdIn = cd;
    // s below stackLo means an empty stack. A push writes the word at s + 2, so it needs s + 4 to
    // be no greater than stackHi.
    const uint32_t stackLo = uint32_t(pStack) + 2, stackHi = pStackEnd;
    // The frames of this loop: the record above the last one, the first
    // one's place, and the frames running (given back to the machine with
    // the rest of its view).
    Called *const floor = calls_.Data() + callBase;
    // Records are written through this pointer with no size test. The comparison of depth with
    // kMaxFrames before each new record is what bounds them, and the storage must not move while
    // the loop runs.
    Called *top = floor;
    int depth = frames_;
    // Scripts::Stamp() as the steps last took it, or (when the running
    // script was disposed) a value no frame has: a return to the step
    // after the call compares the frame's stamp with it.
    uint64_t live = 0;
    // The byte position at which to enter the steps or RunBytes. While steps run, st is the real
    // position and ip is out of date, so it has to be set before any jump to resume or refetch.
    uint32_t ip = startIP;
    // Set by the send steps before they jump to the shared code at send, and read again at
    // send_all.
    uint16_t receiver = 0;
    bool keepSelf = false;

    // Indexed by StepOp, so the macro lists must expand in exactly the order of that enum. A step
    // holds the label address itself and jumps without a table lookup.
    static const void *const kLabels[] = {
#define QEL_VM_STEP_X(name) &&L_##name,
        QEL_VM_STEPS(QEL_VM_STEP_X)
#define QEL_VM_STEP_BIN_LABEL(o)        QEL_VM_BIN_STEPS(QEL_VM_STEP_X, o)
#define QEL_VM_STEP_CMP_LABEL(o)        QEL_VM_CMP_STEPS(QEL_VM_STEP_X, o)
#define QEL_VM_STEP_INC_LABEL(o)        QEL_VM_INC_STEPS(QEL_VM_STEP_X, o)
#define QEL_VM_STEP_CHAIN_LABEL(o1, o2) &&L_##o1##VK##o2##AV,
            QEL_VM_BINOPS(QEL_VM_STEP_BIN_LABEL) QEL_VM_CMPS(QEL_VM_STEP_CMP_LABEL) QEL_VM_CMPS(QEL_VM_STEP_INC_LABEL)
                QEL_VM_CHAINS(QEL_VM_STEP_CHAIN_LABEL)
#undef QEL_VM_STEP_CHAIN_LABEL
#undef QEL_VM_STEP_BIN_LABEL
#undef QEL_VM_STEP_CMP_LABEL
#undef QEL_VM_STEP_INC_LABEL
#undef QEL_VM_STEP_X
    };
    // Catches a missing or an extra label, but not two labels in the wrong order.
    static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == size_t(StepOp::Count));
    // The steps decoded from now on jump to these (each step keeps its own).
    handlers_ = kLabels;

// The machine's view made current (before anything that may look at it).
#define SYNC_OUT()                                     \
    do {                                               \
        acc = a;                                       \
        prev = pv;                                     \
        sp = uint16_t(s);                              \
        pos_ = st->pos;                                \
        instructions += uint32_t(cdIn - cd);           \
        countdown_ = cdIn = cd;                        \
        calls_.resize(size_t(top - floor) + callBase); \
        frames_ = depth;                               \
        tempVar = vb[2];                               \
        parmVar = vb[3];                               \
        pmsp = pm;                                     \
        object = self;                                 \
    } while (0)
// After a call: what the callee may have changed (the variable bases and
// self it restores). Each word is read on its own: the callee has just
// written them one by one.
#define SYNC_IN()                                      \
    do {                                               \
        a = *static_cast<volatile uint16_t *>(&acc);   \
        pv = *static_cast<volatile uint16_t *>(&prev); \
        s = *static_cast<volatile uint16_t *>(&sp);    \
        cd = cdIn = countdown_;                        \
        depth = frames_;                               \
        pm = pmsp;                                     \
    } while (0)
// An error at the step's first instruction: only that one counted.
#define FAIL(...)                       \
    do {                                \
        if (st->n > 1) cd += st->n - 1; \
        SYNC_OUT();                     \
        Error(__VA_ARGS__);             \
    } while (0)
// The instructions of a step are charged before it runs. When that uses up the countdown,
// safe_point does its work and then starts the same step without charging it again.
#define DISPATCH()                \
    do {                          \
        cd -= st->n;              \
        if (cd <= 0) [[unlikely]] \
            goto safe_point;      \
        goto * st->h;             \
    } while (0)
// The step after this one: the countdown is looked at where control
// jumps and before calls and returns (CHECK), so that a straight run of
// steps pays nothing for it; such a run is as long as the code at most.
#define NEXT()        \
    do {              \
        ++st;         \
        cd -= st->n;  \
        goto * st->h; \
    } while (0)
// A detour through safe_point starts the step again from its label. CHECK must therefore stand
// before anything in the step that changes state, or that change would be made twice.
#define CHECK()                   \
    do {                          \
        if (cd <= 0) [[unlikely]] \
            goto safe_point;      \
    } while (0)
// Where the step after this one lies in the steps, as a byte offset (no
// division by the step size), and the step at such an offset.
#define AFTER()      uint32_t(reinterpret_cast<const char *>(st + 1) - reinterpret_cast<const char *>(base))
#define STEP_AT(off) reinterpret_cast<const Step *>(reinterpret_cast<const char *>(base) + (off))
// tgt holds the target's step index plus one. 0 means the branch has not been taken before, and
// resolve fills it in.
#define TAKE()                                        \
    do {                                              \
        if (const uint32_t i_ = st->tgt) [[likely]] { \
            st = base + (i_ - 1);                     \
            DISPATCH();                               \
        }                                             \
        goto resolve;                                 \
    } while (0)
#define BRANCH(taken) \
    do {              \
        if (taken)    \
            TAKE();   \
        else          \
            NEXT();   \
    } while (0)
// x selects the variable area and a is a byte offset into it, so no doubling is needed here,
// unlike in the indexed steps.
#define VAR()   uint16_t(vb[st->x] + st->a)
#define STORE() Wr16(ds, uint16_t(vb[st->y] + st->d), a)
// With stackHi at 1000, s = 996 still has room for the word at 998, and s = 998 fails. Fused steps
// test this even though they leave s where it is, because the separate push they stand for could
// have failed.
#define ROOM()                                \
    do {                                      \
        if (s + 4 > stackHi) FAIL(kErrStack); \
    } while (0)
// The value is worked out before the room is tested, and s moves only after the test, so a failed
// push is reported with the old stack pointer.
#define PUSHV(v)                     \
    do {                             \
        const uint16_t v_ = (v);     \
        ROOM();                      \
        s += 2;                      \
        std::memcpy(ds + s, &v_, 2); \
    } while (0)
// The word a fused push leaves above the top (room checked).
#define SLOT(v)                          \
    do {                                 \
        const uint16_t w_ = (v);         \
        std::memcpy(ds + s + 2, &w_, 2); \
    } while (0)
// The word is copied out after s has moved down, hence the read at s + 2. On an empty stack
// nothing is moved.
#define POPV(v)                           \
    do {                                  \
        if (s < stackLo) FAIL(kErrStack); \
        s -= 2;                           \
        std::memcpy(&v, ds + s + 2, 2);   \
    } while (0)

    t = StepsFor(scriptHandle);
    // The members were just read into the locals, so the entry skips the reload and the warning at
    // refetch.
    goto resume;

refetch:
    // After a call, send or kernel call: the code again (the callee may
    // have changed it), and a warning when the running script was disposed
    // meanwhile.
    SYNC_IN();
    t = StepsFor(scriptHandle);
alert:
    if (!alerted && scripts.Orphaned(scriptHandle)) {
        const auto code = t ? std::span<const uint8_t>(t->code) : std::span<const uint8_t>(scripts.Code(scriptHandle));
        // A frame whose next instruction is a ret gets no warning, as it runs no more of the
        // disposed script's code. The position is tested first because the code may be shorter
        // now.
        if (ip < code.size() && code[ip] != formats::op::RET) {
            alerted = true;
            ScriptGoneAlert();
        }
    }
resume:
    stamp_ = scripts.Stamp();
    // The all-ones value makes the quick return path fail for a disposed script, so a return goes
    // through called_ret and alert, where the warning is given.
    live = scripts.Orphaned(scriptHandle) ? ~uint64_t(0) : stamp_;
    if (!t || Tracing()) [[unlikely]] {
        // RunBytes works on the members and not on these locals, so each path to resume has to
        // have written them back. It moves ip on and returns true at a ret, or false when decoded
        // steps can take over at ip.
        const bool returned = RunBytes(ip, alerted);
        // Back from the bytes: everything as they left it.
        a = acc;
        pv = prev;
        self = object;
        s = sp;
        vb[0] = globalVar;
        vb[1] = localVar;
        vb[2] = tempVar;
        vb[3] = parmVar;
        pm = pmsp;
        cd = cdIn = countdown_;
        depth = frames_;
        if (returned) {
            // With no records left the ret ended the frame this loop was entered for. Otherwise it
            // ended a procedure called inside the loop, and its record has to be popped.
            if (top == floor) return;
            goto called_ret;
        }
        t = StepsFor(scriptHandle);
        goto resume;
    }
    // A position equal to the size is let through: running off the end is a step of its own, which
    // raises the error at L_End.
    if (ip > t->Size()) {
        // Written out by hand because SYNC_OUT takes the position from st, which points at no step
        // for this ip.
        pos_ = uint16_t(ip);
        sp = uint16_t(s);
        calls_.resize(size_t(top - floor) + callBase);
        frames_ = depth;
        tempVar = vb[2];
        parmVar = vb[3];
        pmsp = pm;
        object = self;
        Error(kErrBadOp, 0);
    }
    {
        const uint32_t i = t->At(ip);
        // Read after At, which may decode more code and so move the array of steps.
        base = t->steps.data();
        st = base + i;
    }
    DISPATCH();

resolve:
    // A branch taken for the first time: its target decoded and kept.
    {
        // The index is kept instead of st, since the pointer may be stale once At has decoded the
        // target.
        const uint32_t at = uint32_t(st - base);
        const uint32_t to = t->At(st->c);
        base = t->steps.data();
        t->steps[at].tgt = to + 1;
        st = base + to;
    }
    DISPATCH();

safe_point:
    SYNC_OUT();
    // The countdown is refilled before the call-out, so code run from within SafePoint starts with
    // a full one. cd may be below 0 after a long straight run, and that overrun is taken off the
    // next period.
    countdown_ = cdIn = cd = cd + kSafePointInstructions;
    SafePoint();
    stamp_ = scripts.Stamp();
    live = scripts.Orphaned(scriptHandle) ? ~uint64_t(0) : stamp_;
    depth = frames_;
    // The call-out may have switched tracing on. The step was already charged but has not run, so
    // its n instructions are taken back out of both counters; RunBytes counts them one at a time.
    if (Tracing()) {
        // The step runs instruction by instruction instead.
        instructions -= st->n;
        countdown_ = cdIn = cd = cd + st->n;
        ip = st->pos;
        goto resume;
    }
    goto * st->h;

// The target is used without a test for 0, so it must have been set when the step was made.
L_Goto:
    st = base + (st->tgt - 1);
    DISPATCH();
L_Bad:
    FAIL(kErrBadOp, st->x);
// Reports 0 as the bad byte, as there is no byte to show at the end of the code.
L_End:
    FAIL(kErrBadOp, 0);
L_BNot:
    a = ar::BitNot(a);
    NEXT();
L_Neg:
    a = ar::Neg(a);
    NEXT();
L_Not:
    a = ar::Not(a);
    NEXT();
L_Bt:
    BRANCH(a != 0);
L_Bnt:
    BRANCH(a == 0);
// Only counts the jump; the run goes on with the step laid out right after this one.
L_Jmp:
    NEXT();
L_BranchOut:
    // A branch whose target lies outside the code. x = 2 is taken whatever acc holds, x = 0 when
    // acc is not 0, and x = 1 when acc is 0. If it is not taken, the program goes on normally.
    if (st->x == 2 || (st->x == 0) == (a != 0)) {
        SYNC_OUT();
        // Set after SYNC_OUT, which would overwrite it with the position of the branch. The error
        // is reported at the target.
        pos_ = st->c;
        Error(kErrBadOp, 0);
    }
    NEXT();
L_Ldi:
    a = st->a;
    NEXT();
L_Push:
    PUSHV(a);
    NEXT();
L_PushI:
    PUSHV(st->a);
    NEXT();
L_Toss : {
    uint16_t v;
    POPV(v);
    (void)v;
    NEXT();
}
L_Dup:
    // Tested before the read, as an empty stack has no top word to copy.
    if (s < stackLo) FAIL(kErrStack);
    PUSHV(Rd16(ds, uint16_t(s)));
    NEXT();
L_Link:
    // Asks for one word more than the temporaries take. With s = 100 and 3 temporaries at 102, 104
    // and 106, stackHi must be at least 110, which leaves room for a push at 108. The temporaries
    // keep whatever the stack held there.
    if (s + 2 + 2u * st->a + 2 > stackHi) FAIL(kErrStack);
    vb[2] = tempVar = uint16_t(s + 2);
    s = uint16_t(s + 2 * st->a);
    NEXT();
L_CallP:
    CHECK();
    // The pushed word is the last of the call's block, so total at call already covers it.
    PUSHV(a);
    goto call;
L_Call:
    CHECK();
call : {
    // A procedure of this script: a frame of this loop (as DoCall and a
    // nested Execute would make one), popped by its ret.
    const uint32_t total = st->x + restArgs;
    // The depth test matches the one Execute makes on entry, so a procedure call fails at the same
    // depth whether it runs in this loop or in a nested one.
    if (s < stackLo + total || depth >= kMaxFrames) [[unlikely]] {
        SYNC_OUT();
        if (st->op == StepOp::CallP) pos_ = uint16_t(pos_ + st->y);  // the call's own position
        Error(kErrStack);
    }
    // The count word. With s = 210 and 4 bytes of arguments it lies at 206, the arguments at 208
    // and 210, and the record keeps 204 as the stack top for the return.
    const uint16_t parm = uint16_t(s - total);
    if (restArgs) {
        Wr16(ds, parm, uint16_t(Rd16(ds, parm) + restArgs / 2));
        restArgs = 0;
    }
    ++depth;
    *top++ = {st->d, AFTER(), stamp_, vb[2], vb[3], uint16_t(parm - 2), 0, Called::kNoSend, alerted};
    // The temporaries' base is left as the caller's until the procedure runs its own link step.
    vb[3] = parm;
    alerted = false;
    if (depth > deepest_) deepest_ = depth;
    // The trace hook is not looked at here: it changes only inside a
    // call-out, and the loop looks at it after every one (resume, the
    // safe point).
    if (const uint32_t i = st->tgt) [[likely]] {
        st = base + (i - 1);
        DISPATCH();
    }
    ip = st->c;
    // A target beyond the code has no step to go to. Everything but acc, prev and sp differs from
    // the members by now, and the bytes read the members.
    if (ip >= t->Size()) {
        // The bytes run it (and stop at its bad position): the machine's
        // view current for them.
        calls_.resize(size_t(top - floor) + callBase);
        frames_ = depth;
        tempVar = vb[2];
        parmVar = vb[3];
        pmsp = pm;
        object = self;
        goto resume;
    }
    {
        // The procedure's first step, found once.
        const uint32_t at = uint32_t(st - base);
        // Afterwards tgt is set and further calls from this step go straight to the procedure.
        const uint32_t to = t->At(ip);
        base = t->steps.data();
        t->steps[at].tgt = to + 1;
        st = base + to;
    }
    DISPATCH();
}
L_CallK : {
    CHECK();
    // Operands and the return position are copied out before the call, because the step itself may
    // be gone when the call comes back.
    const uint16_t k = st->a, bytes = st->x;
    ip = st->d;
    SYNC_OUT();
    CallKernel(k, bytes);
    goto refetch;
}
L_CallB : {
    CHECK();
    const uint16_t d = st->a, bytes = st->x;
    ip = st->d;
    SYNC_OUT();
    Dispatch(0, d, bytes);
    goto refetch;
}
L_CallE : {
    CHECK();
    // Script number, entry number and argument size. A call to an export goes through Dispatch
    // even when the script is the running one.
    const uint16_t sc = st->a, d = st->b, bytes = st->x;
    ip = st->d;
    SYNC_OUT();
    Dispatch(sc, d, bytes);
    goto refetch;
}
L_RetV:
    CHECK();
    a = Rd16(ds, VAR());
    goto ret;
L_Ret:
    CHECK();
ret:
    // No record is left, so this ret ends the frame Execute was entered for. SYNC_OUT also cuts
    // calls_ back to callBase, which CalledGuard then finds in order.
    if (top == floor) {
        SYNC_OUT();
        return;
    }
    // Fails when code changed or a hunk block went since the call, or when the script was
    // disposed. f.step is an offset into the decoded steps and may be used only while they are the
    // same ones.
    if (const Called &f = top[-1]; f.stamp == live) [[likely]] {
        // Back from a procedure or method of this loop whose code stands as
        // it was: the step after the call's.
        --depth;
        vb[2] = f.temp;
        vb[3] = f.parm;
        s = pm = f.spAfter;
        // A plain procedure call does not change self, so its record holds none. Only a message
        // restores self and the debugger's list.
        if (f.sendDepth != Called::kNoSend) {
            self = f.object;
            if (sendStack.size() > f.sendDepth) sendStack.resize(f.sendDepth);
        }
        alerted = f.alerted;
        st = STEP_AT(f.step);
        --top;
        DISPATCH();
    }
    // The code below also takes returns from RunBytes, which leaves the members current, so they
    // are made current here too.
    SYNC_OUT();
called_ret : {
    // Back from a procedure of this loop, as from DoCall.
    const Called f = *--top;
    calls_.resize(size_t(top - floor) + callBase);
    frames_ = --depth;
    vb[2] = tempVar = f.temp;
    vb[3] = parmVar = f.parm;
    s = sp = pm = pmsp = f.spAfter;
    if (f.sendDepth != Called::kNoSend) {
        self = f.object;
        if (sendStack.size() > f.sendDepth) sendStack.resize(f.sendDepth);
    }
    object = self;
    alerted = f.alerted;
    ip = f.ret;
    t = StepsFor(scriptHandle);
    // The stamps are compared again after the lookup. A return from traced code can reach this
    // with steps that still hold, and then no search by position is needed.
    if (t && t == steps_ && f.stamp == scripts.Stamp() && !Tracing() && !scripts.Orphaned(scriptHandle)) [[likely]] {
        // The code is as it was at the call: the step after the call's.
        stamp_ = live = f.stamp;
        base = t->steps.data();
        st = STEP_AT(f.step);
        DISPATCH();
    }
    // The steps can no longer be trusted to be the same, so the caller goes on from the byte
    // position f.ret, after a warning if its script is gone.
    goto alert;
}
L_Send:
    CHECK();
    receiver = a;
    keepSelf = false;
    goto send;
L_SendK:
    CHECK();
    // The address of an object in the script, loaded and sent to in one step. acc gets it as well,
    // because a property write leaves acc unchanged and the script may read it afterwards.
    a = st->a;  // lofsa
    receiver = a;
    keepSelf = false;
    goto send;
L_Push2I:
    // One test for both words. If it fails, pushes_fail does them singly, so that the error shows
    // the stack and position of the push that really failed.
    if (s + 6 > stackHi) goto pushes_fail;
    std::memcpy(ds + s + 2, &st->a, 2);
    std::memcpy(ds + s + 4, &st->b, 2);
    s += 4;
    NEXT();
L_Push3I:
    if (s + 8 > stackHi) goto pushes_fail;
    std::memcpy(ds + s + 2, &st->a, 2);
    std::memcpy(ds + s + 4, &st->b, 2);
    std::memcpy(ds + s + 6, &st->c, 2);
    s += 6;
    NEXT();
pushed_fail:
    // A constant pushed, then a variable: the error at whichever push
    // finds no room.
    if (s + 4 > stackHi) FAIL(kErrStack);
    // Two instructions count, the push that worked and the one that failed, and the other n - 2
    // are given back.
    cd += st->n - 2;
    std::memcpy(ds + s + 2, &st->c, 2);
    s += 2;
    SYNC_OUT();
    pos_ = uint16_t(pos_ + st->y);
    Error(kErrStack);
acc_pushed_fail : {
    // acc and a constant pushed, then a variable: the error at whichever
    // push finds no room.
    const uint16_t v[3] = {a, st->c, 0};
    const uint16_t at[3] = {st->pos, uint16_t(st->pos + 1), uint16_t(st->pos + 1 + st->y)};
    // The jump here means there is no room for three words, so the loop ends in the error by the
    // third round at the latest and the 0 in v is not stored.
    for (int j = 0;; ++j) {
        if (s + 4 > stackHi) {
            cd += st->n - (j + 1);
            SYNC_OUT();
            pos_ = at[j];
            Error(kErrStack);
        }
        s += 2;
        std::memcpy(ds + s, &v[j], 2);
    }
}
L_PushAI:
    if (s + 6 > stackHi) goto pushes_fail;
    std::memcpy(ds + s + 2, &a, 2);
    std::memcpy(ds + s + 4, &st->a, 2);
    s += 4;
    NEXT();
L_PushAII:
    if (s + 8 > stackHi) goto pushes_fail;
    std::memcpy(ds + s + 2, &a, 2);
    std::memcpy(ds + s + 4, &st->a, 2);
    std::memcpy(ds + s + 6, &st->b, 2);
    s += 6;
    NEXT();
pushes_fail : {
    // One by one: the error at the push that finds no room.
    const bool withAcc = st->op == StepOp::PushAI || st->op == StepOp::PushAII;
    // With two values the room test already failed for the second one, so v[2] is not reached. x
    // and y are the lengths of the first and second push.
    const uint16_t v[3] = {withAcc ? a : st->a, withAcc ? st->a : st->b, withAcc ? st->b : st->c};
    const uint16_t at[3] = {st->pos, uint16_t(st->pos + st->x), uint16_t(st->pos + st->x + st->y)};
    for (int j = 0;; ++j) {
        if (s + 4 > stackHi) {
            // Gives back the instructions that did not run. If the second of 3 pushes fails, j is
            // 1 and one instruction is returned.
            cd += st->n - (j + 1);
            SYNC_OUT();
            pos_ = at[j];
            Error(kErrStack);
        }
        s += 2;
        std::memcpy(ds + s, &v[j], 2);
    }
}
L_Class : {
    CHECK();
    const uint16_t c = st->a;
    ip = st->d;
    SYNC_OUT();
    // Written to the member, since SYNC_IN reads acc back from there. Getting a class may load its
    // script, so the steps are looked up again, but no warning is given here.
    acc = scripts.GetClass(c);
    SYNC_IN();
    t = StepsFor(scriptHandle);
    goto resume;
}
L_Self:
    CHECK();
    receiver = self;
    keepSelf = true;
    goto send;
L_Super : {
    CHECK();
    const uint16_t c = st->a, bytes = st->x;
    ip = st->d;
    SYNC_OUT();
    // The class is resolved before the send because it may have to be loaded. Send then searches
    // from the class, while keepSelf leaves the instance as self.
    const uint16_t cls = scripts.GetClass(c);
    Send(cls, bytes, true);
    goto refetch;
}
send : {
    // One message to a property, or to a method of this script: done here,
    // the method as a frame of this loop (as Send and a nested Execute
    // would run it). Anything else goes through Send.
    const uint32_t bytes = st->x;
    // Pending rest words change the count and the size of the block, and a block under 4 bytes has
    // no whole message. Send deals with both, and with the error for a stack that is too short.
    if (restArgs || s + 2 < stackLo + bytes || bytes < 4) goto send_all;
    const uint32_t first = s + 2 - bytes, end = s + 2;
    const uint16_t sel = Rd16(ds, uint16_t(first)), cnt = Rd16(ds, uint16_t(first + 2));
    // True when the block has room for another selector and count after this message. With 10
    // bytes and a count of 0, first + 8 lies within first + 10 and Send takes over; 6 bytes with
    // one argument is a single message.
    if (first + 8 + 2u * cnt <= end) goto send_all;
    const uint16_t parm = uint16_t(first + 2);
    // The send step's index, kept because decoding the method can move the steps.
    const uint32_t sendAt = uint32_t(st - base);
    SendSite *site = st->tgt ? &t->sites[st->tgt - 1] : nullptr;
    uint16_t off = 0, o = receiver;
    uint32_t to = 0;
    // The quick path: same receiver and selector as last time, nothing loaded or released since,
    // and the object words still equal. SiteHolds comes last because it reads memory.
    if (site && site->stamp == stamp_ && site->receiver == receiver && site->selector == sel && SiteHolds(ds, *site))
        [[likely]] {
        if (!site->holder) {
            if (cnt == 0)
                a = Rd16(ds, site->result);
            else
                Wr16(ds, site->result, Rd16(ds, uint16_t(parm + 2)));
            // A property needs no frame: the block is dropped at once and the run goes straight
            // on.
            s = pm = uint16_t(first - 2);
            NEXT();
        }
        o = site->holder;
        off = site->result;
        to = site->step;
    } else {
        if (const uint16_t prop = scripts.GetPropAddr(receiver, sel, stamp_)) {  // 0 too for no object
            if (cnt == 0)
                a = Rd16(ds, prop);
            else
                Wr16(ds, prop, Rd16(ds, uint16_t(parm + 2)));
            s = pm = uint16_t(first - 2);
            FillSite(ds, *SiteOf(t, site, uint32_t(st - base)), stamp_, receiver, sel, 0, prop, 0);
            NEXT();
        }
        int i = 0;
        for (;; ++i, o = scripts.Obj(o, kObjSuper)) {
            // Nothing has been changed up to this point, so Send can repeat the search from the
            // start and raise the proper error.
            if (!scripts.IsObject(o) || i == kMaxChain) goto send_all;
            if (scripts.FindMethod(o, sel, off, stamp_)) break;
        }
        const uint16_t node = scripts.Obj(o, kObjNode);
        // A frame of this loop keeps neither the script handle nor the locals, so methods of other
        // scripts have to go through Send, which saves them.
        if (scripts.Node(node, kNodeHandle) != scriptHandle || off >= t->Size()) goto send_all;
        to = t->At(off);
        base = t->steps.data();
        // st is needed again as the send step for FillSite and for the return record, so it is
        // rebuilt on the new base.
        st = base + sendAt;
        // Only a method of the receiver or of its direct super is kept, since SiteHolds compares
        // no more than those two objects. One found higher up is searched for each time.
        if (i < 2) FillSite(ds, *SiteOf(t, site, sendAt), stamp_, receiver, sel, o, off, to);
    }
    {
        const uint16_t node = Rd16(ds, uint16_t(o + 2 * kObjNode));
        // The node's number and locals are not among the words a site compares, so they are
        // checked on this path as well. At the frame limit Send is left to raise the stack error.
        if (Rd16(ds, uint16_t(node + script::kNodeNumber)) != thisScript ||
            Rd16(ds, uint16_t(node + kNodeLocals)) != localVar || depth >= kMaxFrames)
            goto send_all;
    }
    // The length before this message, which the return cuts the list back to. It is recorded even
    // when debug is off and no entry is added.
    const size_t sends = sendStack.size();
    if (debug && sends < kSendStackDepth) sendStack.push_back({receiver, sel});
    ++depth;
    if (depth > deepest_) deepest_ = depth;
    ++methodEntries;
    *top++ = {st->d, AFTER(), stamp_, vb[2], vb[3], uint16_t(first - 2), self, uint16_t(sends), alerted};
    vb[3] = parm;
    if (!keepSelf) self = receiver;
    alerted = false;
    // Changed only after the record is written, because AFTER works out the return step from st.
    st = base + to;
    DISPATCH();
}
send_all:
    ip = st->d;
    SYNC_OUT();
    if (st->op == StepOp::SendK) pos_ = uint16_t(pos_ + st->y);  // the send's own position
    Send(receiver, st->x, keepSelf);
    goto refetch;
L_Rest : {
    const uint16_t parm = vb[3];
    const uint16_t cnt = Rd16(ds, parm);
    // With st->a at 2 and 4 arguments, the words 2, 3 and 4 are pushed and restArgs grows by 6, so
    // the next call's count rises by 3. A start beyond the count pushes nothing. i is wider than a
    // word so that it can pass a count of 0xFFFF.
    for (uint32_t i = st->a; i <= cnt; ++i) {
        PUSHV(Rd16(ds, uint16_t(parm + 2 * i)));
        restArgs = uint16_t(restArgs + 2);
    }
    NEXT();
}
L_Lea : {
    const uint8_t type = uint8_t(st->a);
    uint16_t n = st->b;
    if (op::VarOpIndexed(type)) n = uint16_t(n + a);
    // n counts words, hence the doubling. The sum wraps at 16 bits like other addresses.
    a = uint16_t(vb[op::VarOpArea(type)] + 2 * n);
    NEXT();
}
L_SelfId:
    a = self;
    NEXT();
L_PPrev:
    // prev holds the right operand of the last comparison. After a test of x < y it gives y back,
    // so that y < z can follow without y being worked out again.
    PUSHV(pv);
    NEXT();
L_PToA:
    a = Rd16(ds, uint16_t(self + st->a));
    NEXT();
L_AToP:
    Wr16(ds, uint16_t(self + st->a), a);
    NEXT();
L_PToS:
    PUSHV(Rd16(ds, uint16_t(self + st->a)));
    NEXT();
L_SToP : {
    uint16_t v;
    POPV(v);
    Wr16(ds, uint16_t(self + st->a), v);
    NEXT();
}
L_IPToA:
    a = uint16_t(Rd16(ds, uint16_t(self + st->a)) + 1);
    Wr16(ds, uint16_t(self + st->a), a);
    NEXT();
L_DPToA:
    a = uint16_t(Rd16(ds, uint16_t(self + st->a)) - 1);
    Wr16(ds, uint16_t(self + st->a), a);
    NEXT();
L_IPToS : {
    const uint16_t v = uint16_t(Rd16(ds, uint16_t(self + st->a)) + 1);
    Wr16(ds, uint16_t(self + st->a), v);
    PUSHV(v);
    NEXT();
}
L_DPToS : {
    const uint16_t v = uint16_t(Rd16(ds, uint16_t(self + st->a)) - 1);
    Wr16(ds, uint16_t(self + st->a), v);
    PUSHV(v);
    NEXT();
}
L_PushSelf:
    PUSHV(self);
    NEXT();
L_LdA:
    a = Rd16(ds, VAR());
    NEXT();
L_LdS:
    PUSHV(Rd16(ds, VAR()));
    NEXT();
L_StA:
    Wr16(ds, VAR(), a);
    NEXT();
L_StS : {
    uint16_t v;
    POPV(v);
    Wr16(ds, VAR(), v);
    NEXT();
}
L_IncA:
    a = uint16_t(Rd16(ds, VAR()) + 1);
    Wr16(ds, VAR(), a);
    NEXT();
L_IncS : {
    const uint16_t v = uint16_t(Rd16(ds, VAR()) + 1);
    Wr16(ds, VAR(), v);
    PUSHV(v);
    NEXT();
}
L_DecA:
    a = uint16_t(Rd16(ds, VAR()) - 1);
    Wr16(ds, VAR(), a);
    NEXT();
L_DecS : {
    const uint16_t v = uint16_t(Rd16(ds, VAR()) - 1);
    Wr16(ds, VAR(), v);
    PUSHV(v);
    NEXT();
}
L_VarI : {
    // Indexed: the variable number plus acc.
    const uint8_t b = st->x;
    // The index is added to the variable number before doubling, and both wrap at 16 bits. With
    // number 3 and acc 2 the word at base + 10 is used.
    const uint16_t addr = uint16_t(vb[op::VarOpArea(b)] + 2 * uint16_t(st->a + a));
    const bool toStack = op::VarOpStack(b);
    switch (op::VarOpAccess(b)) {
        case op::V_LOAD:
            if (toStack)
                PUSHV(Rd16(ds, addr));
            else
                a = Rd16(ds, addr);
            break;
        // acc holds the index, so the value to store comes from the stack in both forms. The form
        // that does not work on the stack leaves the stored value in acc.
        case op::V_STORE: {
            uint16_t v;
            POPV(v);
            if (!toStack) a = v;
            Wr16(ds, addr, v);
            break;
        }
        default: {
            const uint16_t v = uint16_t(Rd16(ds, addr) + (op::VarOpAccess(b) == op::V_INC ? 1 : -1));
            Wr16(ds, addr, v);
            if (toStack)
                PUSHV(v);
            else
                a = v;
            break;
        }
    }
    NEXT();
}

// Division and modulo: by a popped word (0 fails), by a constant
// (never 0 when fused).
#define QEL_VM_DIV_HANDLERS(o, err)          \
    L_##o##P : {                             \
        uint16_t l;                          \
        POPV(l);                             \
        const auto q = ar::o(l, a);          \
        if (!q) FAIL(err);                   \
        a = *q;                              \
        NEXT();                              \
    }                                        \
    L_##o##VK : {                            \
        ROOM();                              \
        const uint16_t l = Rd16(ds, VAR());  \
        SLOT(l);                             \
        a = o##By(l, st->b, st->tgt, st->c); \
        NEXT();                              \
    }                                        \
    L_##o##AK : ROOM();                      \
    SLOT(a);                                 \
    a = o##By(a, st->b, st->tgt, st->c);     \
    NEXT();                                  \
    L_##o##VKS : {                           \
        ROOM();                              \
        const uint16_t l = Rd16(ds, VAR());  \
        SLOT(l);                             \
        a = o##By(l, st->b, st->tgt, st->c); \
        STORE();                             \
        NEXT();                              \
    }                                        \
    L_##o##AKS : ROOM();                     \
    SLOT(a);                                 \
    a = o##By(a, st->b, st->tgt, st->c);     \
    STORE();                                 \
    NEXT();
    // In the fused forms tgt holds the reciprocal and c holds |k|, so tgt is no step index here.
    // For k = 10 they are 429496730 and 10. Only the popped form can meet a divisor of 0, which is
    // why it alone tests the result.
    QEL_VM_DIV_HANDLERS(Div, kErrDivide)
    QEL_VM_DIV_HANDLERS(Mod, kErrModulo)
#undef QEL_VM_DIV_HANDLERS

    // Two-operand operations: the popped word, a variable and a constant
    // (the variable is written where its push would have put it), acc and
    // a variable, acc and a constant; and each of the last three with the
    // result stored.
#define QEL_VM_BIN_HANDLERS(o)                               \
    L_##o##P : {                                             \
        uint16_t l;                                          \
        POPV(l);                                             \
        a = ar::o(l, a);                                     \
        NEXT();                                              \
    }                                                        \
    L_##o##VK : {                                            \
        ROOM();                                              \
        const uint16_t l = Rd16(ds, VAR());                  \
        SLOT(l);                                             \
        a = ar::o(l, st->b);                                 \
        NEXT();                                              \
    }                                                        \
    L_##o##AV : ROOM();                                      \
    SLOT(a);                                                 \
    a = ar::o(a, Rd16(ds, VAR()));                           \
    NEXT();                                                  \
    L_##o##AK : ROOM();                                      \
    SLOT(a);                                                 \
    a = ar::o(a, st->b);                                     \
    NEXT();                                                  \
    L_##o##VKS : {                                           \
        ROOM();                                              \
        const uint16_t l = Rd16(ds, VAR());                  \
        SLOT(l);                                             \
        a = ar::o(l, st->b);                                 \
        STORE();                                             \
        NEXT();                                              \
    }                                                        \
    L_##o##AVS : ROOM();                                     \
    SLOT(a);                                                 \
    a = ar::o(a, Rd16(ds, VAR()));                           \
    STORE();                                                 \
    NEXT();                                                  \
    L_##o##AKS : ROOM();                                     \
    SLOT(a);                                                 \
    a = ar::o(a, st->b);                                     \
    STORE();                                                 \
    NEXT();                                                  \
    L_##o##RV : {                                            \
        ROOM();                                              \
        const uint16_t l = Rd16(ds, uint16_t(self + st->c)); \
        SLOT(l);                                             \
        a = ar::o(l, Rd16(ds, VAR()));                       \
        NEXT();                                              \
    }                                                        \
    L_##o##RK : {                                            \
        ROOM();                                              \
        const uint16_t l = Rd16(ds, uint16_t(self + st->c)); \
        SLOT(l);                                             \
        a = ar::o(l, st->b);                                 \
        NEXT();                                              \
    }                                                        \
    L_##o##RVW : {                                           \
        ROOM();                                              \
        const uint16_t l = Rd16(ds, uint16_t(self + st->c)); \
        SLOT(l);                                             \
        a = ar::o(l, Rd16(ds, VAR()));                       \
        Wr16(ds, uint16_t(self + st->d), a);                 \
        NEXT();                                              \
    }                                                        \
    L_##o##RKW : {                                           \
        ROOM();                                              \
        const uint16_t l = Rd16(ds, uint16_t(self + st->c)); \
        SLOT(l);                                             \
        a = ar::o(l, st->b);                                 \
        Wr16(ds, uint16_t(self + st->d), a);                 \
        NEXT();                                              \
    }                                                        \
    L_##o##CVK : {                                           \
        if (s + 6 > stackHi) goto pushed_fail;               \
        std::memcpy(ds + s + 2, &st->c, 2);                  \
        s += 2;                                              \
        const uint16_t l = Rd16(ds, VAR());                  \
        SLOT(l);                                             \
        a = ar::o(l, st->b);                                 \
        NEXT();                                              \
    }                                                        \
    L_##o##ACVK : {                                          \
        if (s + 8 > stackHi) goto acc_pushed_fail;           \
        std::memcpy(ds + s + 2, &a, 2);                      \
        std::memcpy(ds + s + 4, &st->c, 2);                  \
        s += 4;                                              \
        const uint16_t l = Rd16(ds, VAR());                  \
        SLOT(l);                                             \
        a = ar::o(l, st->b);                                 \
        NEXT();                                              \
    }                                                        \
    L_##o##PR : {                                            \
        CHECK();                                             \
        uint16_t l;                                          \
        POPV(l);                                             \
        a = ar::o(l, a);                                     \
        goto ret;                                            \
    }
    QEL_VM_BINOPS(QEL_VM_BIN_HANDLERS)
#undef QEL_VM_BIN_HANDLERS

    // Comparisons, alone (acc the result) and with a bt (T) or bnt (F).
#define QEL_VM_CMP_FORMS(o, sfx, then)      \
    L_##o##P##sfx : {                       \
        uint16_t l;                         \
        POPV(l);                            \
        pv = a;                             \
        a = ar::o(l, a);                    \
        then;                               \
    }                                       \
    L_##o##VK##sfx : {                      \
        ROOM();                             \
        const uint16_t l = Rd16(ds, VAR()); \
        SLOT(l);                            \
        pv = st->b;                         \
        a = ar::o(l, pv);                   \
        then;                               \
    }                                       \
    L_##o##AV##sfx : ROOM();                \
    SLOT(a);                                \
    pv = Rd16(ds, VAR());                   \
    a = ar::o(a, pv);                       \
    then;                                   \
    L_##o##AK##sfx : ROOM();                \
    SLOT(a);                                \
    pv = st->b;                             \
    a = ar::o(a, pv);                       \
    then;
#define QEL_VM_CMP_HANDLERS(o)             \
    QEL_VM_CMP_FORMS(o, , NEXT())          \
    QEL_VM_CMP_FORMS(o, T, BRANCH(a != 0)) \
    QEL_VM_CMP_FORMS(o, F, BRANCH(a == 0))
    QEL_VM_CMPS(QEL_VM_CMP_HANDLERS)
#undef QEL_VM_CMP_HANDLERS
#undef QEL_VM_CMP_FORMS

    // A loop's variable incremented, then tested against a constant with a
    // bt. The increment cannot fail; the test's push can (at its own
    // position, the increment done).
#define QEL_VM_INC_HANDLERS(o)                           \
    L_##o##IVKT : {                                      \
        const uint16_t at_ = VAR();                      \
        const uint16_t v_ = uint16_t(Rd16(ds, at_) + 1); \
        Wr16(ds, at_, v_);                               \
        if (s + 4 > stackHi) {                           \
            a = v_;                                      \
            goto incremented_fail;                       \
        }                                                \
        SLOT(v_);                                        \
        pv = st->b;                                      \
        a = ar::o(v_, pv);                               \
        BRANCH(a != 0);                                  \
    }
    QEL_VM_CMPS(QEL_VM_INC_HANDLERS)
#undef QEL_VM_INC_HANDLERS

    // Two operations in a row: of a variable and a constant, then of that
    // result (pushed where the variable was) and a variable. The second
    // push finds the room the first did.
#define QEL_VM_CHAIN_HANDLERS(o1, o2)                         \
    L_##o1##VK##o2##AV : {                                    \
        ROOM();                                               \
        const uint16_t l = ar::o1(Rd16(ds, VAR()), st->b);    \
        SLOT(l);                                              \
        a = ar::o2(l, Rd16(ds, uint16_t(vb[st->y] + st->d))); \
        NEXT();                                               \
    }
    QEL_VM_CHAINS(QEL_VM_CHAIN_HANDLERS)
#undef QEL_VM_CHAIN_HANDLERS
incremented_fail:
    // y instructions came before the failing push, so y + 1 count and the rest are given back.
    // With n = 4 and y = 1, two are returned.
    cd += st->n - (st->y + 1);
    SYNC_OUT();
    pos_ = st->e;
    Error(kErrStack);

#undef SYNC_OUT
#undef SYNC_IN
#undef FAIL
#undef DISPATCH
#undef NEXT
#undef CHECK
#undef TAKE
#undef AFTER
#undef STEP_AT
#undef BRANCH
#undef VAR
#undef STORE
#undef ROOM
#undef PUSHV
#undef SLOT
#undef POPV
}

// Instruction by instruction from the script's bytes: the debugger's way.
bool Machine::RunBytes(uint32_t &ip, bool &alerted) {
    // ip and alerted belong to the calling Execute and are changed in place, so either loop can go
    // on where the other stopped. The rest of the state is read and written in the members.
    auto &rm = mem.Rm();
    uint8_t *ds = rm.Ds().data();
    const uint8_t *code;
    uint32_t size;
    auto fetch = [&] {
        // code and size go stale whenever a script may have been loaded, moved or released, so
        // this has to follow each call-out of that kind before the next byte is read.
        auto s = scripts.Code(scriptHandle);
        code = s.data();
        size = uint32_t(s.size());
    };
    // After a call, send or kernel call: the code again from the handle,
    // and a warning when the running script was disposed meanwhile.
    auto refetch = [&] {
        fetch();
        if (!alerted && scripts.Orphaned(scriptHandle) && ip < size && code[ip] != formats::op::RET) {
            alerted = true;
            ScriptGoneAlert();
        }
    };
    fetch();

// The argument is expanded twice, so it must not have side effects. Both byte addresses wrap at 16
// bits.
#define RD(a) uint16_t(ds[uint16_t(a)] | ds[uint16_t((a) + 1)] << 8)
#define WR(a, v)                                     \
    do {                                             \
        uint16_t a_ = uint16_t(a), v_ = uint16_t(v); \
        ds[a_] = uint8_t(v_);                        \
        ds[uint16_t(a_ + 1)] = uint8_t(v_ >> 8);     \
    } while (0)
// ip is advanced first and the operand read behind it, low byte first. The caller has already
// checked that the whole instruction lies inside the code.
#define OPW()   (ip += 2, uint16_t(code[ip - 2] | code[ip - 1] << 8))
#define OPB()   uint16_t(code[ip++])
// Sign-extends the byte, so 0xFC becomes 0xFFFC, or -4. A short branch at 100 has ip at 102 once
// its operand is read, and taking it leads to 98.
#define OPS()   uint16_t(int16_t(int8_t(code[ip++])))
// One expression, so it can stand in an initializer. The 0 after Error only gives both arms the
// same type.
#define POP()   (sp < uint32_t(pStack) + 2 ? (Error(kErrStack), uint16_t(0)) : (sp = uint16_t(sp - 2), RD(sp + 2)))
#define PUSH(v) Push(uint16_t(v))
// Contains the break, so a case that uses it needs none. The popped word is the left operand and
// acc the right one.
#define BIN(fn)                \
    {                          \
        uint16_t l_ = POP();   \
        acc = ar::fn(l_, acc); \
        break;                 \
    }
// prev takes the right operand before acc is overwritten with the result.
#define CMP(fn)                \
    {                          \
        uint16_t l_ = POP();   \
        prev = acc;            \
        acc = ar::fn(l_, acc); \
        break;                 \
    }
// Makes the word and the byte case of an instruction from one body, which finds its operand in v.
// The body is variadic because it may contain commas.
#define BOTH(w, rdw, rdb, ...) \
    case w: {                  \
        uint16_t v = rdw();    \
        __VA_ARGS__;           \
        break;                 \
    }                          \
    case op::ByteForm(w): {    \
        uint16_t v = rdb();    \
        __VA_ARGS__;           \
        break;                 \
    }
// The operand is a byte offset from the current object, not a selector, so no search is made.
#define PROP(w, ...) BOTH(w, OPW, OPB, uint16_t pa = uint16_t(object + v); __VA_ARGS__)

    for (;;) {
        // Set before the hooks and the operand reads, so that the debugger and any error see the
        // start of the instruction.
        pos_ = uint16_t(ip);
        if (!Tracing()) {
            // Leaves before the instruction at ip is touched, so Execute can run it as a step.
            // Code too large to decode gives null and stays in this loop, traced or not.
            if (StepsFor(scriptHandle)) return false;
        } else {
            if (tracer) {
                tracer->BeforeInstruction(*this);
                fetch();  // the debugger may have loaded or moved code
            }
            if (traceHook) traceHook();
        }
        if (ip >= size) Error(kErrBadOp, ip < size ? code[ip] : 0);
        const uint8_t b = code[ip];
        const uint8_t len = kLen.len[b];
        if (!len) Error(kErrBadOp, b);
        // An instruction cut off by the end of the code is an error. Without this the operand
        // reads would go past the buffer.
        if (ip + len > size) Error(kErrBadOp, b);
        ++ip;
        ++instructions;
        // Counted for each instruction, so unlike in the decoded steps a straight run without
        // jumps also reaches its safe point on time.
        if (--countdown_ <= 0) {
            countdown_ = kSafePointInstructions;
            SafePoint();
        }
        switch (b) {
            case op::BNOT: acc = ar::BitNot(acc); break;
            case op::ADD: BIN(Add)
            case op::SUB: BIN(Sub)
            case op::MUL: BIN(Mul)
            case op::DIV: {
                uint16_t l = POP();
                auto q = ar::Div(l, acc);
                // No result means a divisor of 0. Error does not return, so the value is read only
                // when there is one.
                if (!q) Error(kErrDivide);
                acc = *q;
                break;
            }
            case op::MOD: {
                uint16_t l = POP();
                auto q = ar::Mod(l, acc);
                if (!q) Error(kErrModulo);
                acc = *q;
                break;
            }
            case op::SHR: BIN(Shr)
            case op::SHL: BIN(Shl)
            case op::XOR: BIN(Xor)
            case op::AND: BIN(And)
            case op::OR: BIN(Or)
            case op::NEG: acc = ar::Neg(acc); break;
            case op::NOT: acc = ar::Not(acc); break;
            case op::EQ: CMP(Eq)
            case op::NE: CMP(Ne)
            case op::GT: CMP(Gt)
            case op::GE: CMP(Ge)
            case op::LT: CMP(Lt)
            case op::LE: CMP(Le)
            case op::UGT: CMP(Ugt)
            case op::UGE: CMP(Uge)
            case op::ULT: CMP(Ult)
            case op::ULE:
                CMP(Ule)
                BOTH(op::BT, OPW, OPS, if (acc) ip = uint16_t(ip + v))
                BOTH(op::BNT, OPW, OPS, if (!acc) ip = uint16_t(ip + v))
                BOTH(op::JMP, OPW, OPS, ip = uint16_t(ip + v))
                BOTH(op::LDI, OPW, OPS, acc = v)
            case op::PUSH:
                PUSH(acc);
                break;
                BOTH(op::PUSHI, OPW, OPS, PUSH(v))
            case op::TOSS: (void)POP(); break;
            case op::DUP: {
                if (sp < uint32_t(pStack) + 2) Error(kErrStack);
                PUSH(RD(sp));
                break;
            }
                BOTH(op::LINK, OPW, OPB, {
                    if (uint32_t(sp) + 2 + 2u * v + 2 > pStackEnd) Error(kErrStack);
                    tempVar = uint16_t(sp + 2);
                    sp = uint16_t(sp + 2 * v);
                })
            case op::CALL: {
                uint16_t off = OPW();
                uint8_t n = code[ip++];
                // The offset counts from the end of the instruction, which ip has reached now. A
                // word-form call at 100 takes 4 bytes, so an offset of 16 leads to 120. The
                // procedure gets an Execute of its own here, not a record in calls_.
                DoCall(uint16_t(ip + off), n);
                refetch();
                break;
            }
            case op::ByteForm(op::CALL): {
                uint16_t off = OPS();
                uint8_t n = code[ip++];
                DoCall(uint16_t(ip + off), n);
                refetch();
                break;
            }
            case op::CALLK: {
                uint16_t k = OPW();
                uint8_t n = code[ip++];
                CallKernel(k, n);
                refetch();
                break;
            }
            case op::ByteForm(op::CALLK): {
                uint16_t k = OPB();
                uint8_t n = code[ip++];
                CallKernel(k, n);
                refetch();
                break;
            }
            case op::CALLB: {
                uint16_t d = OPW();
                uint8_t n = code[ip++];
                Dispatch(0, d, n);
                refetch();
                break;
            }
            case op::ByteForm(op::CALLB): {
                uint16_t d = OPB();
                uint8_t n = code[ip++];
                Dispatch(0, d, n);
                refetch();
                break;
            }
            case op::CALLE: {
                // The two reads depend on their order, script first and entry second. Declarators
                // in one declaration are evaluated left to right, so this holds.
                uint16_t s = OPW(), d = OPW();
                uint8_t n = code[ip++];
                Dispatch(s, d, n);
                refetch();
                break;
            }
            case op::ByteForm(op::CALLE): {
                uint16_t s = OPB(), d = OPB();
                uint8_t n = code[ip++];
                Dispatch(s, d, n);
                refetch();
                break;
            }
            // Does not pop anything itself: Execute decides whether this ends a recorded procedure
            // or the whole frame.
            case op::RET: return true;
            case op::SEND: {
                uint8_t n = code[ip++];
                Send(acc, n, false);
                refetch();
                break;
            }
                // Only fetch is needed: loading a class may move code, but the warning about a
                // disposed script is left to calls and sends, as in the decoded step.
                BOTH(op::CLASS, OPW, OPB, {
                    acc = scripts.GetClass(v);
                    fetch();
                })
            case op::SELF:
            case op::ByteForm(op::SELF): {
                uint8_t n = code[ip++];
                Send(object, n, true);
                refetch();
                break;
            }
            case op::SUPER:
            case op::ByteForm(op::SUPER): {
                // The low bit of the instruction byte marks the byte form, so it chooses the
                // operand's width.
                uint16_t c = b & 1 ? OPB() : OPW();
                uint8_t n = code[ip++];
                uint16_t cls = scripts.GetClass(c);
                Send(cls, n, true);
                refetch();
                break;
            }
            case op::ByteForm(op::REST): {
                uint16_t p = OPB();
                uint16_t cnt = RD(parmVar);
                // Same rule as the decoded step: restArgs counts bytes, and the next call or send
                // adds half of it to its count.
                for (uint32_t i = p; i <= cnt; ++i) {
                    PUSH(RD(parmVar + 2 * i));
                    restArgs = uint16_t(restArgs + 2);
                }
                break;
            }
            case op::LEA:
            case op::ByteForm(op::LEA): {
                uint16_t t = b & 1 ? OPB() : OPW();
                uint16_t n = b & 1 ? OPB() : OPW();
                // The index is added before the area is chosen and counts words, not bytes.
                if (op::VarOpIndexed(uint8_t(t))) n = uint16_t(n + acc);
                uint16_t base = 0;
                switch (op::VarOpArea(uint8_t(t))) {
                    case op::V_GLOBAL: base = globalVar; break;
                    case op::V_LOCAL: base = localVar; break;
                    case op::V_TEMP: base = tempVar; break;
                    default: base = parmVar; break;
                }
                acc = uint16_t(base + 2 * n);
                break;
            }
            case op::SELFID: acc = object; break;
            case op::PPREV:
                PUSH(prev);
                break;
                PROP(op::PTOA, acc = RD(pa))
                PROP(op::ATOP, WR(pa, acc))
                PROP(op::PTOS, PUSH(RD(pa)))
                PROP(op::STOP, {
                    uint16_t x = POP();
                    WR(pa, x);
                })
                PROP(op::IPTOA, {
                    acc = uint16_t(RD(pa) + 1);
                    WR(pa, acc);
                })
                PROP(op::DPTOA, {
                    acc = uint16_t(RD(pa) - 1);
                    WR(pa, acc);
                })
                PROP(op::IPTOS, {
                    uint16_t x = uint16_t(RD(pa) + 1);
                    WR(pa, x);
                    PUSH(x);
                })
                PROP(op::DPTOS, {
                    uint16_t x = uint16_t(RD(pa) - 1);
                    WR(pa, x);
                    PUSH(x);
                })
            case op::LOFSA: acc = OPW(); break;
            case op::LOFSS: PUSH(OPW()); break;
            case op::PUSH0: PUSH(0); break;
            case op::PUSH1: PUSH(1); break;
            case op::PUSH2: PUSH(2); break;
            case op::PUSHSELF: PUSH(object); break;
            default: {
                // The variable accesses (every other byte was rejected above).
                uint16_t n = b & 1 ? OPB() : OPW();
                const bool indexed = op::VarOpIndexed(b);
                if (indexed) n = uint16_t(n + acc);
                uint16_t base;
                switch (op::VarOpArea(b)) {
                    case op::V_GLOBAL: base = globalVar; break;
                    case op::V_LOCAL: base = localVar; break;
                    case op::V_TEMP: base = tempVar; break;
                    default: base = parmVar; break;
                }
                const uint16_t a = uint16_t(base + 2 * n);
                const bool toStack = op::VarOpStack(b);
                const int access = op::VarOpAccess(b);
                switch (access) {
                    case op::V_LOAD:
                        if (toStack)
                            PUSH(RD(a));
                        else
                            acc = RD(a);
                        break;
                    case op::V_STORE: {
                        uint16_t v;
                        // With an index, acc is taken up by it, so the value is popped in both
                        // forms. Without one, the stack form pops the value and the other stores
                        // acc and leaves it unchanged.
                        if (indexed) {
                            v = POP();
                            if (!toStack) acc = v;
                        } else {
                            v = toStack ? POP() : acc;
                        }
                        WR(a, v);
                        break;
                    }
                    default: {
                        // Load and store are handled above, so what is left is an increment or a
                        // decrement. The result wraps at 16 bits and is written back before the
                        // push, which may still fail.
                        uint16_t v = uint16_t(RD(a) + (access == op::V_INC ? 1 : -1));
                        WR(a, v);
                        if (toStack)
                            PUSH(v);
                        else
                            acc = v;
                        break;
                    }
                }
                break;
            }
        }
    }
#undef RD
#undef WR
#undef OPW
#undef OPB
#undef OPS
#undef POP
#undef PUSH
#undef BIN
#undef CMP
#undef BOTH
#undef PROP
}

}  // namespace qel::interp::vm
