#include "vm/machine.h"

#include "errors/errors.h"
#include "formats/arith16.h"
#include "formats/opcodes.h"

namespace qel::interp::vm {

namespace ar = formats::arith16;
namespace op = formats::op;
using namespace script;

namespace {

// Instruction lengths by byte, 0 for bytes that are no instruction.
struct Lengths {
    uint8_t len[256];
    constexpr Lengths() : len() {
        for (int b = 0; b < 256; ++b) len[b] = uint8_t(formats::op::InstructionLength(uint8_t(b)));
    }
};
constexpr Lengths kLen;

constexpr int kMaxChain = 1000;

// A frame: counted, and its script resource pinned while it runs.
struct FrameGuard {
    Scripts &s;
    uint16_t h;
    int &frames;
    FrameGuard(Scripts &sc, uint16_t handle, int &n) : s(sc), h(handle), frames(n) {
        ++frames;
        s.Pin(h);
    }
    ~FrameGuard() {
        s.Unpin(h);
        --frames;
    }
    FrameGuard(const FrameGuard &) = delete;
    FrameGuard &operator=(const FrameGuard &) = delete;
};

}  // namespace

// ----- argument blocks -----

uint16_t ArgBlock::Count() const { return m_.mem.Rm().Rd16(addr_); }

uint16_t ArgBlock::operator[](int i) const {
    if (i < 0 || i > Count()) return 0;
    return m_.mem.Rm().Rd16(uint16_t(addr_ + 2 * i));
}

uint16_t ArgBlock::Object(int i) const {
    uint16_t v = (*this)[i];
    if (!m_.scripts.IsObject(v)) m_.Error(kErrNotObject, v);
    return v;
}

std::string ArgBlock::String(int i) const { return m_.mem.Rm().ReadString((*this)[i], 0x10000); }

uint16_t ArgBlock::Handle(int i) const {
    uint16_t v = (*this)[i];
    if (!m_.mem.IsHandle(v)) m_.Error(kErrNotObject, v);
    return v;
}

// ----- the machine -----

Machine::Machine(Scripts &s, SessionState &st) : scripts(s), mem(s.Mem()), state(st) {
    scripts.runError = [this](int code, uint16_t a1, uint16_t a2) { Error(code, a1, a2); };
}

void ConnectErrorNames(Machine &m) {
    Errors &e = m.state.errors;
    e.selectorName = [&m](uint16_t sel) { return m.scripts.SelectorName(sel); };
    e.objectName = [&m](uint16_t obj) { return m.scripts.ObjectName(obj); };
    e.location = [&m] { return std::pair<uint16_t, uint16_t>{m.thisScript, m.Position()}; };
}

void Machine::Error(int code, uint16_t a1, uint16_t a2) { state.errors.PError(pos_, sp, code, a1, a2); }

void Machine::InitStack() {
    pStack = mem.NeedPtr(kStackBytes);
    pStackEnd = uint16_t(pStack + kStackBytes);
    mem.FillPtr(pStack, kStackFill);
}

void Machine::PMachine(uint16_t selector) {
    theGame = 0;
    if (!gameStarted) {
        scripts.LoadClassTbl();
        restArgs = 0;
        InitStack();
    }
    sendStack.clear();
    scriptHandle = 0;
    uint16_t node = scripts.ScriptPtr(0);
    theGame = object = scripts.GetDispatchAddr(0, 0);
    scriptHandle = scripts.Node(node, kNodeHandle);
    globalVar = scripts.Node(node, kNodeLocals);
    localVar = globalVar;
    thisScript = 0;
    state.errors.GetLanguage(language, [this](uint16_t l) { scripts.SetProperty(theGame, kLanguageSelector, l); });
    sp = pmsp = pStack;
    gameStarted = 1;
    InvokeMethod(theGame, selector);
}

uint16_t Machine::InvokeMethod(uint16_t obj, uint16_t selector, std::initializer_list<uint16_t> args) {
    uint16_t savedObject = object, savedSp = sp;
    sp = pmsp;
    Push(selector);
    Push(uint16_t(args.size()));
    for (uint16_t a : args) Push(a);
    Send(obj, uint32_t(4 + 2 * args.size()), false);
    object = savedObject;
    sp = savedSp;
    return acc;
}

uint16_t Machine::CallExport(uint16_t script, uint16_t index, std::initializer_list<uint16_t> args) {
    uint16_t savedSp = sp;
    sp = pmsp;
    Push(uint16_t(args.size()));
    for (uint16_t a : args) Push(a);
    Dispatch(script, index, uint32_t(2 * args.size()));
    sp = savedSp;
    return acc;
}

uint16_t Machine::ArgBase(uint32_t bytes) {
    uint32_t total = bytes + restArgs;
    if (uint32_t(sp) < uint32_t(pStack) + 2 + total) Error(kErrStack);
    uint16_t base = uint16_t(sp - total);
    auto &rm = mem.Rm();
    rm.Wr16(base, uint16_t(rm.Rd16(base) + restArgs / 2));
    restArgs = 0;
    return base;
}

void Machine::DoCall(uint16_t target, uint32_t bytes) {
    uint16_t parm = ArgBase(bytes);
    uint16_t savedTemp = tempVar, savedParm = parmVar;
    parmVar = parm;
    Execute(target);
    tempVar = savedTemp;
    parmVar = savedParm;
    sp = pmsp = uint16_t(parm - 2);
}

void Machine::Dispatch(uint16_t script, uint16_t index, uint32_t bytes) {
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

void Machine::Send(uint16_t receiver, uint32_t bytes, bool keepSelf) {
    if (!scripts.IsObject(receiver)) Error(kErrNotObject, receiver);
    auto &rm = mem.Rm();
    uint32_t total = bytes + restArgs;
    if (uint32_t(sp) + 2 < uint32_t(pStack) + 2 + total) Error(kErrStack);
    const uint16_t top = sp;
    const uint32_t first = uint32_t(sp) + 2 - total, end = uint32_t(sp) + 2;
    const uint16_t savedHandle = scriptHandle, savedScript = thisScript, savedLocal = localVar;
    const uint16_t savedTemp = tempVar, savedParm = parmVar, savedObject = object;
    const size_t depth = sendStack.size();
    for (uint32_t p = first; p + 4 <= end;) {
        uint16_t sel = rm.Rd16(uint16_t(p));
        uint16_t cnt = uint16_t(rm.Rd16(uint16_t(p + 2)) + restArgs / 2);
        rm.Wr16(uint16_t(p + 2), cnt);
        restArgs = 0;
        uint16_t parm = uint16_t(p + 2);
        if (debug && depth < kSendStackDepth) {
            sendStack.resize(depth + 1);
            sendStack[depth] = {receiver, sel};
        }
        if (uint16_t a = scripts.GetPropAddr(receiver, sel)) {
            if (cnt == 0)
                acc = rm.Rd16(a);
            else
                rm.Wr16(a, rm.Rd16(uint16_t(parm + 2)));
        } else {
            uint16_t off = 0, o = receiver;
            int i = 0;
            for (; scripts.IsObject(o) && i < kMaxChain; ++i, o = scripts.Obj(o, kObjSuper))
                if (scripts.FindMethod(o, sel, off)) break;
            if (!scripts.IsObject(o) || i == kMaxChain) Error(kErrSelector, sel, receiver);
            uint16_t node = scripts.Obj(o, kObjNode);
            scriptHandle = scripts.Node(node, kNodeHandle);
            thisScript = scripts.Node(node, script::kNodeNumber);
            localVar = scripts.Node(node, kNodeLocals);
            parmVar = parm;
            if (!keepSelf) object = receiver;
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
        p += 4 + 2u * cnt;
    }
    sendStack.resize(depth);
    sp = pmsp = uint16_t(first - 2);
}

void Machine::CallKernel(uint16_t k, uint32_t bytes) {
    if (k > formats::kernel::kMax) Error(kErrKernel, k);
    thisIP = pos_;
    kernelNumber = k;
    uint16_t savedPmsp = pmsp;
    uint16_t args = ArgBase(bytes);
    pmsp = sp;
    KernelFn fn = kernels ? (*kernels)[k] : nullptr;
    KernelSafePoint();
    if (fn) fn(*this, ArgBlock(*this, args));
    KernelSafePoint();
    sp = uint16_t(args - 2);
    pmsp = savedPmsp;
}

void Machine::Execute(uint16_t startIP) {
    FrameGuard frame(scripts, scriptHandle, frames_);
    if (frames_ > kMaxFrames) Error(kErrStack);
    if (frames_ > deepest_) deepest_ = frames_;
    auto &rm = mem.Rm();
    uint8_t *ds = rm.Ds().data();
    const uint8_t *code;
    uint32_t size;
    uint32_t ip = startIP;
    bool alerted = false;
    auto fetch = [&] {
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
            state.errors.RAlert(kMsgScriptGone, {thisScript});
            if (debug && state.errors.enterDebugger) state.errors.enterDebugger(pos_);
        }
    };
    fetch();

#define RD(a) uint16_t(ds[uint16_t(a)] | ds[uint16_t((a) + 1)] << 8)
#define WR(a, v)                                     \
    do {                                             \
        uint16_t a_ = uint16_t(a), v_ = uint16_t(v); \
        ds[a_] = uint8_t(v_);                        \
        ds[uint16_t(a_ + 1)] = uint8_t(v_ >> 8);     \
    } while (0)
#define OPW()   (ip += 2, uint16_t(code[ip - 2] | code[ip - 1] << 8))
#define OPB()   uint16_t(code[ip++])
#define OPS()   uint16_t(int16_t(int8_t(code[ip++])))
#define POP()   (sp < uint32_t(pStack) + 2 ? (Error(kErrStack), uint16_t(0)) : (sp = uint16_t(sp - 2), RD(sp + 2)))
#define PUSH(v) Push(uint16_t(v))
#define BIN(fn)                \
    {                          \
        uint16_t l_ = POP();   \
        acc = ar::fn(l_, acc); \
        break;                 \
    }
#define CMP(fn)                \
    {                          \
        uint16_t l_ = POP();   \
        prev = acc;            \
        acc = ar::fn(l_, acc); \
        break;                 \
    }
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
#define PROP(w, ...) BOTH(w, OPW, OPB, uint16_t pa = uint16_t(object + v); __VA_ARGS__)

    for (;;) {
        pos_ = uint16_t(ip);
        if (ip >= size) Error(kErrBadOp, ip < size ? code[ip] : 0);
        const uint8_t b = code[ip];
        const uint8_t len = kLen.len[b];
        if (!len) Error(kErrBadOp, b);
        if (ip + len > size) Error(kErrBadOp, b);
        if (tracer) [[unlikely]] {
            tracer->BeforeInstruction(*this);
            fetch();  // the debugger may have loaded or moved code
        }
        ++ip;
        ++instructions;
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
            case op::RET: return;
            case op::SEND: {
                uint8_t n = code[ip++];
                Send(acc, n, false);
                refetch();
                break;
            }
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
