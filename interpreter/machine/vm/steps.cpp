/*
 * Turns a script's bytes into decoded steps, each standing for one instruction or for a run of
 * them fused together. Translate walks from a byte position, has Decode build one step at a time
 * and follows the successor it reports until the path ends or meets code decoded before. `index`
 * ties byte positions to steps, which is how loops close on themselves. Step kinds are reached by
 * arithmetic on StepOp, so the order of its enumerators and the offsets used here must change
 * together. Handlers are filled in last, from the table given to the constructor.
 */
#include "vm/steps.h"

#include "formats/opcodes.h"

namespace qel::interp::vm {

namespace op = formats::op;

namespace {

// Instruction lengths for the 256 byte values, worked out at compile time so that Read needs only
// a lookup. A length of 0 marks a byte that starts no instruction, and Read turns it into a
// failure.
struct Lengths {
    uint8_t len[256];
    constexpr Lengths() : len() {
        for (int b = 0; b < 256; ++b) len[b] = uint8_t(op::InstructionLength(uint8_t(b)));
    }
};
constexpr Lengths kLen;

// One instruction with its operands as the machine reads them.
struct Ins {
    // `len` includes the opcode byte, so position plus `len` is the next instruction. Read writes
    // only the operands the form has: after a second Read into the same Ins, the other entries of
    // `v` can still hold old values.
    uint8_t b = 0, len = 0;
    uint16_t v[3] = {};
};

// The instruction at `pos`; false when none starts there or it does not
// fit in the code.
bool Read(const std::vector<uint8_t> &code, uint32_t pos, Ins &in) {
    if (pos >= code.size()) return false;
    const uint8_t b = code[pos];
    const uint32_t len = kLen.len[b];
    // The whole instruction must fit before an operand is touched, so the reads below need no
    // bounds test of their own. On failure `in` is left as it was.
    if (!len || pos + len > code.size()) return false;
    const op::Form f = op::FormOf(b);
    uint32_t p = pos + 1;
    in.b = b;
    in.len = uint8_t(len);
    for (int k = 0; k < f.count; ++k) {
        // A size operand is one byte in both forms; the others follow the low bit of the opcode.
        if (f.ops[k] == op::O_SIZE) {
            in.v[k] = code[p++];
        } else if (b & 1) {
            // In the one-byte form a value is sign-extended, so 0xFE becomes 0xFFFE (-2); other
            // operand kinds are zero-extended, and 0xFE stays 254.
            in.v[k] = f.ops[k] == op::O_VALUE ? uint16_t(int16_t(int8_t(code[p]))) : code[p];
            ++p;
        } else {
            // Low byte first: the bytes 34 12 give 0x1234.
            in.v[k] = uint16_t(code[p] | code[p + 1] << 8);
            p += 2;
        }
    }
    return true;
}

// The low bit only selects the operand width, so clearing it lets one comparison match both forms.
constexpr uint8_t Base(uint8_t b) { return uint8_t(b & ~1); }

// A non-indexed variable load (to the stack or to acc).
bool IsVarLoad(const Ins &i, bool toStack) {
    // Indexed loads are kept out because a fused step stores one fixed byte offset for its
    // variable.
    return op::IsVarOp(i.b) && op::VarOpAccess(i.b) == op::V_LOAD && !op::VarOpIndexed(i.b) &&
           op::VarOpStack(i.b) == toStack;
}
// An instruction that puts a constant in acc.
bool IsConstant(const Ins &i) { return !op::IsVarOp(i.b) && (Base(i.b) == op::LDI || i.b == op::LOFSA); }

// The first step kind of a two-operand operation (its P form), and whether
// it is a comparison; Count for none.
struct OpKind {
    StepOp first = StepOp::Count;
    bool compare = false;
    bool divide = false;
};
OpKind KindOf(const Ins &i) {
    // Variable instructions and odd opcode bytes give Count, which keeps them from being the
    // operation of a fused step.
    if (op::IsVarOp(i.b) || (i.b & 1)) return {};
    switch (i.b) {
#define QEL_VM_KIND(o, code) \
    case op::code: return {StepOp::o##P, false, false};
        QEL_VM_KIND(Add, ADD)
        QEL_VM_KIND(Sub, SUB)
        QEL_VM_KIND(Mul, MUL)
        QEL_VM_KIND(Shr, SHR)
        QEL_VM_KIND(Shl, SHL)
        QEL_VM_KIND(Xor, XOR)
        QEL_VM_KIND(And, AND)
        QEL_VM_KIND(Or, OR)
#undef QEL_VM_KIND
#define QEL_VM_KIND(o, code) \
    case op::code: return {StepOp::o##P, true, false};
        QEL_VM_KIND(Eq, EQ)
        QEL_VM_KIND(Ne, NE)
        QEL_VM_KIND(Gt, GT)
        QEL_VM_KIND(Ge, GE)
        QEL_VM_KIND(Lt, LT)
        QEL_VM_KIND(Le, LE)
        QEL_VM_KIND(Ugt, UGT)
        QEL_VM_KIND(Uge, UGE)
        QEL_VM_KIND(Ult, ULT)
        QEL_VM_KIND(Ule, ULE)
#undef QEL_VM_KIND
        case op::DIV: return {StepOp::DivP, false, true};
        case op::MOD: return {StepOp::ModP, false, true};
        default: return {};
    }
}

// Operand sources, in the order of the step kinds.
enum Source { kPopped = 0, kVarConst = 1, kAccVar = 2, kAccConst = 3, kPropVar = 4, kPropConst = 5 };

StepOp Kind(const OpKind &k, Source src, int branch, bool store) {
    // Divides have no form for acc with a variable, so their kinds run P, VK, AK, then VK and AK
    // with a store. kAccConst therefore moves from 3 to 2, and with a store it lands on 2 + 2 = 4.
    if (k.divide) {
        const int form = src == kAccConst ? 2 : src;  // P, VK, AK
        return StepOp(uint16_t(k.first) + form + (store ? 2 : 0));
    }
    // Each comparison has twelve kinds in three groups of four: no branch, bt, bnt. A variable
    // against a constant followed by bnt is 1 + 4 * 2 = 9, the offset IncrementedTest looks for.
    if (k.compare) return StepOp(uint16_t(k.first) + src + 4 * branch);
    // For the other operations, offsets 0 to 3 are the plain sources and 4 to 6 the fused ones
    // with a store, as a popped operation has no store form. Property sources take 7 and 8, or 9
    // and 10 with a store. Decode adds 11, 12 and 13 itself for a leading push or a trailing ret.
    if (src >= kPropVar) return StepOp(uint16_t(k.first) + 7 + (src - kPropVar) + (store ? 2 : 0));
    return StepOp(uint16_t(k.first) + src + (store ? 3 : 0));
}

// A compare-and-branch: its kind with the sense turned; Count for none.
StepOp Turned(StepOp o) {
    if (o == StepOp::Bt) return StepOp::Bnt;
    if (o == StepOp::Bnt) return StepOp::Bt;
    const uint16_t first = uint16_t(StepOp::EqP), last = uint16_t(StepOp::UleAKF);
    const uint16_t v = uint16_t(o);
    if (v < first || v > last) return StepOp::Count;
    // The bt and bnt groups lie four apart, so offset 5 (VKT) turns into 9 (VKF) and back. Offsets
    // below 4 have no branch to turn.
    const uint16_t k = uint16_t((v - first) % 12);  // P VK AV AK, then T, then F
    if (k < 4) return StepOp::Count;
    return StepOp(uint16_t(k < 8 ? v + 4 : v - 4));
}

// Steps that leave by a call, a return or a branch: no jmp is folded in.
bool Leaves(StepOp o) {
    switch (o) {
        case StepOp::Call:
        case StepOp::CallK:
        case StepOp::CallB:
        case StepOp::CallE:
        case StepOp::Ret:
        case StepOp::RetV:
        case StepOp::CallP:
        case StepOp::Send:
        case StepOp::SendK:
        case StepOp::Class:
        case StepOp::Self:
        case StepOp::Super:
        case StepOp::Bt:
        case StepOp::Bnt:
        case StepOp::Jmp:
        case StepOp::BranchOut:
        case StepOp::Bad:
        case StepOp::End: return true;
        // Having a turned form is what marks a fused compare-and-branch. A plain comparison has
        // none, so a jmp can still be folded into it.
        default: return Turned(o) != StepOp::Count;
    }
}

// Decodes the step at `pos` into `s`: `succ` the position of the step that
// follows it, `ends` true when none does.
void Decode(const Steps &t, uint32_t pos, Step &s, uint32_t &succ, bool &ends) {
    s = Step{};
    s.pos = uint16_t(pos);
    ends = false;
    const std::vector<uint8_t> &code = t.code;
    const uint32_t size = t.Size();
    if (pos >= size) {
        s.op = StepOp::End;
        ends = true;
        return;
    }
    Ins i;
    // Covers both a byte that starts no instruction and an instruction cut off by the end of the
    // code. `x` keeps the byte itself.
    if (!Read(code, pos, i)) {
        s.op = StepOp::Bad;
        s.x = code[pos];
        ends = true;
        return;
    }
    uint32_t after = pos + i.len;
    s.n = 1;
    // Offsets count from the end of the instruction and wrap at 16 bits, which is how they go
    // backwards: 0x0120 plus 0xFFF0 gives 0x0110.
    auto target = [&](uint32_t from, uint16_t off) { return uint16_t(from + off); };
    // A bt or bnt at `at` with its target in the code: 1 or 2; 0 for none.
    auto branchAt = [&](uint32_t at, uint16_t &to, uint32_t &past) {
        Ins j;
        if (!Read(code, at, j) || op::IsVarOp(j.b) || (Base(j.b) != op::BT && Base(j.b) != op::BNT)) return 0;
        past = at + j.len;
        to = target(past, j.v[0]);
        // A branch that leaves the code is not fused. The comparison then stands alone, and the
        // branch is decoded next as a BranchOut step.
        if (to >= size) return 0;
        return Base(j.b) == op::BT ? 1 : 2;
    };

    const OpKind alone = KindOf(i);
    Ins i2, i3;
    OpKind k3;
    const bool three =
        Read(code, after, i2) && Read(code, after + i2.len, i3) && (k3 = KindOf(i3)).first != StepOp::Count;
    Source src = kPopped;
    OpKind kind = alone;
    if (three && IsVarLoad(i, true) && IsConstant(i2) && !(k3.divide && i2.v[0] == 0)) {
        // ls<var>; ldi K; OP. Variable numbers count words, so variable 5 is stored as byte offset
        // 10. A divide by a constant 0 is not matched and stays with the popped form.
        src = kVarConst;
        s.x = uint8_t(op::VarOpArea(i.b));
        s.a = uint16_t(2 * i.v[0]);
        s.b = i2.v[0];
    } else if (three && i.b == op::PUSH && IsVarLoad(i2, false) && !k3.divide) {
        // push; la<var>; OP. Divides are excluded because Kind has no offset for this source.
        src = kAccVar;
        s.x = uint8_t(op::VarOpArea(i2.b));
        s.a = uint16_t(2 * i2.v[0]);
    } else if (three && i.b == op::PUSH && IsConstant(i2) && !(k3.divide && i2.v[0] == 0)) {
        src = kAccConst;
        s.b = i2.v[0];
    } else if (three && !op::IsVarOp(i.b) && Base(i.b) == op::PTOS && !k3.compare && !k3.divide &&
               (IsVarLoad(i2, false) || IsConstant(i2))) {
        // ptos; then la<var> or a constant; then OP. `c` holds the property operand. Comparisons
        // and divides have no property kinds, so they are left out of this match.
        s.c = i.v[0];
        if (IsConstant(i2)) {
            src = kPropConst;
            s.b = i2.v[0];
        } else {
            src = kPropVar;
            s.x = uint8_t(op::VarOpArea(i2.b));
            s.a = uint16_t(2 * i2.v[0]);
        }
    }
    if (src != kPopped) {
        // From here `kind` and `after` describe the whole run of three; without a match they still
        // describe the first instruction alone.
        kind = k3;
        after = after + i2.len + i3.len;
        s.n = 3;
    }
    succ = after;
    // An instruction that pushes a constant: its value.
    auto pushed = [](const Ins &p, uint16_t &v) {
        if (op::IsVarOp(p.b)) return false;
        switch (p.b) {
            case op::PUSH0: v = 0; return true;
            case op::PUSH1: v = 1; return true;
            case op::PUSH2: v = 2; return true;
            case op::LOFSS: v = p.v[0]; return true;
            default:
                if (Base(p.b) != op::PUSHI) return false;
                v = p.v[0];
                return true;
        }
    };
    uint16_t v0 = 0, v1 = 0, v2 = 0;
    Ins p1, p2, p3, p4;
    OpKind k4;
    if (kind.first == StepOp::Count && pushed(i, v0) && Read(code, after, p1) && IsVarLoad(p1, true) &&
        Read(code, after + p1.len, p2) && IsConstant(p2) && Read(code, after + p1.len + p2.len, p3) &&
        (k4 = KindOf(p3)).first != StepOp::Count && !k4.compare && !k4.divide) {
        // A pushed constant, then ls<var>; ldi K; OP. `c` is the pushed value and `y` the length
        // of its push, so the step's position plus `y` is where the ls begins.
        s.op = StepOp(uint16_t(k4.first) + 11);
        s.c = v0;
        s.y = i.len;
        s.x = uint8_t(op::VarOpArea(p1.b));
        s.a = uint16_t(2 * p1.v[0]);
        s.b = p2.v[0];
        s.n = 4;
        after += p1.len + p2.len + p3.len;
        succ = after;
    } else if (kind.first == StepOp::Count && pushed(i, v0) && Read(code, after, p1) && pushed(p1, v1)) {
        // The two lengths let the positions of the later pushes be worked out: with the step at
        // 100, `x` = 2 and `y` = 1, the second push is at 102 and a third at 103.
        s.a = v0;
        s.b = v1;
        s.x = i.len;
        s.y = p1.len;
        s.n = 2;
        after += p1.len;
        s.op = StepOp::Push2I;
        if (Read(code, after, p2) && pushed(p2, v2)) {
            s.c = v2;
            s.n = 3;
            after += p2.len;
            s.op = StepOp::Push3I;
        }
        succ = after;
    } else if (kind.first == StepOp::Count && i.b == op::PUSH && i.len == 1 && Read(code, after, p1) &&
               pushed(p1, v1) && Read(code, after + p1.len, p2) && IsVarLoad(p2, true) &&
               Read(code, after + p1.len + p2.len, p3) && IsConstant(p3) &&
               Read(code, after + p1.len + p2.len + p3.len, p4) && (k4 = KindOf(p4)).first != StepOp::Count &&
               !k4.compare && !k4.divide) {
        // push; a push of a constant; ls<var>; ldi K; OP.
        s.op = StepOp(uint16_t(k4.first) + 12);
        // `x` is needed for the variable's area here, so the length of the first push has no
        // field. That is why the match insists on its being 1.
        s.c = v1;
        s.y = p1.len;
        s.x = uint8_t(op::VarOpArea(p2.b));
        s.a = uint16_t(2 * p2.v[0]);
        s.b = p3.v[0];
        s.n = 5;
        after += p1.len + p2.len + p3.len + p4.len;
        succ = after;
    } else if (i.b == op::PUSH && Read(code, after, p1) && pushed(p1, v1)) {
        s.a = v1;
        s.x = i.len;
        s.y = p1.len;
        s.n = 2;
        after += p1.len;
        s.op = StepOp::PushAI;
        if (Read(code, after, p2) && pushed(p2, v2)) {
            s.b = v2;
            s.n = 3;
            after += p2.len;
            s.op = StepOp::PushAII;
        }
        succ = after;
    } else if (i.b == op::PUSH && Read(code, after, p1) && Base(p1.b) == op::CALL && !op::IsVarOp(p1.b)) {
        s.op = StepOp::CallP;
        s.y = i.len;
        s.n = 2;
        after += p1.len;
        // The target counts from the end of the call, not of the push, so `after` must be advanced
        // first. `d` is where the caller goes on. Returning here keeps a jmp behind the call out
        // of the step, since the callee runs in between.
        s.c = target(after, p1.v[0]);
        s.x = uint8_t(p1.v[1]);
        s.d = uint16_t(after);
        succ = after;
        return;
    } else if (IsVarLoad(i, false) && Read(code, after, p1) && p1.b == op::RET) {
        // Loading acc and returning in one step. As the path ends, `succ` is not set, and
        // Translate stops before reading it.
        s.op = StepOp::RetV;
        s.x = uint8_t(op::VarOpArea(i.b));
        s.a = uint16_t(2 * i.v[0]);
        s.n = 2;
        ends = true;
        return;
    } else if (i.b == op::LOFSA && Read(code, after, p1) && p1.b == op::SEND) {
        s.op = StepOp::SendK;
        s.a = i.v[0];
        s.x = uint8_t(p1.v[0]);
        s.y = i.len;
        s.n = 2;
        after += p1.len;
        s.d = uint16_t(after);
        succ = after;
        return;
    } else if (src == kPopped && kind.first != StepOp::Count && !kind.compare && !kind.divide &&
               Read(code, after, p1) && p1.b == op::RET) {
        // A popped operation whose result is returned at once. Only the plain kinds have this
        // form; comparisons and divides fall through to the next case.
        s.op = StepOp(uint16_t(kind.first) + 13);
        s.n = 2;
        ends = true;
        return;
    } else if (kind.first != StepOp::Count) {
        int branch = 0;
        bool store = false, chain = false;
        OpKind k2;
        uint16_t to = 0;
        uint32_t past = 0;
        Ins j;
        if (kind.compare && (branch = branchAt(after, to, past)) != 0) {
            // `c` is where the branch goes when taken and `d` where it falls through. Translate
            // swaps the two when it makes a turned copy. The step counts 4 instructions with a
            // fused source, 2 with popped operands.
            s.c = to;
            after = past;
            s.d = uint16_t(after);
            ++s.n;
        } else if (src >= kPropVar && Read(code, after, j) && !op::IsVarOp(j.b) && Base(j.b) == op::ATOP) {
            // The result goes back to a property: `d` is the atop operand, unlike the variable
            // store below, where `y` and `d` name an area and a byte offset.
            store = true;
            s.d = j.v[0];
            after += j.len;
            ++s.n;
        } else if (!kind.compare && src != kPopped && src < kPropVar && Read(code, after, j) && op::IsVarOp(j.b) &&
                   op::VarOpAccess(j.b) == op::V_STORE && !op::VarOpIndexed(j.b) && !op::VarOpStack(j.b)) {
            store = true;
            s.y = uint8_t(op::VarOpArea(j.b));
            s.d = uint16_t(2 * j.v[0]);
            after += j.len;
            ++s.n;
        } else if (src == kVarConst && !kind.compare && !kind.divide && Read(code, after, j) && j.b == op::PUSH &&
                   Read(code, after + j.len, p1) && IsVarLoad(p1, false) && Read(code, after + j.len + p1.len, p2) &&
                   (k2 = KindOf(p2)).first != StepOp::Count && !k2.compare && !k2.divide) {
            // The result pushed and a second operation of it and a variable.
            chain = true;
            // The distance between two operations' first kinds, so dividing by it gives an
            // operation's number. Sub followed by Add gives o1 = 1 and o2 = 0, which is 8 past
            // AddVKAddAV. This holds only while the eight operations keep equal numbers of kinds
            // and the chained kinds follow the same order.
            constexpr uint16_t kBinKinds = uint16_t(StepOp::SubP) - uint16_t(StepOp::AddP);
            const uint16_t o1 = uint16_t((uint16_t(kind.first) - uint16_t(StepOp::AddP)) / kBinKinds);
            const uint16_t o2 = uint16_t((uint16_t(k2.first) - uint16_t(StepOp::AddP)) / kBinKinds);
            s.op = StepOp(uint16_t(StepOp::AddVKAddAV) + 8 * o1 + o2);
            s.y = uint8_t(op::VarOpArea(p1.b));
            s.d = uint16_t(2 * p1.v[0]);
            s.n = 6;
            after += j.len + p1.len + p2.len;
        }
        if (!chain) s.op = Kind(kind, src, branch, store);
        if (kind.divide && src != kPopped) {
            // The reciprocal of the constant divisor.
            const int32_t k = int16_t(s.b);
            const uint32_t d = uint32_t(k < 0 ? -k : k);
            // For a divisor of 10, `tgt` is 429496729 + 1 = 429496730; 57 times that, shifted
            // right by 32, is 5. The magnitude goes to `c`, and the sign remains in `b`. A
            // magnitude of 1 is left out because 2^32 + 1 does not fit in 32 bits and would be cut
            // to 1.
            if (d >= 2) {
                s.tgt = uint32_t((uint64_t(1) << 32) / d + 1);
                s.c = uint16_t(d);
            }
        }
        succ = after;
    } else {
        const uint8_t b = i.b;
        if (op::IsVarOp(b)) {
            if (op::VarOpIndexed(b)) {
                s.op = StepOp::VarI;
                // An indexed access keeps its whole opcode byte in `x`, and `a` is the plain
                // variable number, not doubled as in the other variable steps.
                s.x = b;
                s.a = i.v[0];
            } else {
                static constexpr StepOp kVar[4][2] = {{StepOp::LdA, StepOp::LdS},
                                                      {StepOp::StA, StepOp::StS},
                                                      {StepOp::IncA, StepOp::IncS},
                                                      {StepOp::DecA, StepOp::DecS}};
                // The access number picks the row, so the rows must stay in the numeric order of
                // the access constants.
                s.op = kVar[op::VarOpAccess(b)][op::VarOpStack(b) ? 1 : 0];
                s.x = uint8_t(op::VarOpArea(b));
                s.a = uint16_t(2 * i.v[0]);
            }
        } else {
            switch (Base(b)) {
                case op::BNOT: s.op = StepOp::BNot; break;
                case op::NEG: s.op = StepOp::Neg; break;
                case op::NOT: s.op = StepOp::Not; break;
                case op::BT:
                case op::BNT:
                case op::JMP: {
                    const int k = Base(b) == op::BT ? 0 : Base(b) == op::BNT ? 1 : 2;
                    s.c = target(after, i.v[0]);
                    s.d = uint16_t(after);
                    // `x` tells which branch it was: 0 for bt, 1 for bnt, 2 for jmp. Only the jmp
                    // ends the path, because the other two may still fall through.
                    if (s.c >= size) {
                        s.op = StepOp::BranchOut;
                        s.x = uint8_t(k);
                        ends = k == 2;
                    } else if (k == 2) {
                        s.op = StepOp::Jmp;
                        // Decoding carries on at the target, so the code there is laid out right
                        // behind the jump unless it was decoded already.
                        succ = s.c;
                    } else {
                        s.op = k == 0 ? StepOp::Bt : StepOp::Bnt;
                    }
                    return;
                }
                case op::LDI: s.op = StepOp::Ldi, s.a = i.v[0]; break;
                case op::PUSH: s.op = StepOp::Push; break;
                case op::PUSHI: s.op = StepOp::PushI, s.a = i.v[0]; break;
                case op::TOSS: s.op = StepOp::Toss; break;
                case op::DUP: s.op = StepOp::Dup; break;
                case op::LINK: s.op = StepOp::Link, s.a = i.v[0]; break;
                case op::CALL: s.op = StepOp::Call, s.c = target(after, i.v[0]), s.x = uint8_t(i.v[1]); break;
                case op::CALLK: s.op = StepOp::CallK, s.a = i.v[0], s.x = uint8_t(i.v[1]); break;
                case op::CALLB: s.op = StepOp::CallB, s.a = i.v[0], s.x = uint8_t(i.v[1]); break;
                case op::CALLE: s.op = StepOp::CallE, s.a = i.v[0], s.b = i.v[1], s.x = uint8_t(i.v[2]); break;
                case op::RET:
                    s.op = StepOp::Ret;
                    ends = true;
                    return;
                case op::SEND: s.op = StepOp::Send, s.x = uint8_t(i.v[0]); break;
                case op::CLASS: s.op = StepOp::Class, s.a = i.v[0]; break;
                case op::SELF: s.op = StepOp::Self, s.x = uint8_t(i.v[0]); break;
                case op::SUPER: s.op = StepOp::Super, s.a = i.v[0], s.x = uint8_t(i.v[1]); break;
                case op::REST: s.op = StepOp::Rest, s.a = i.v[0]; break;
                case op::LEA: s.op = StepOp::Lea, s.a = i.v[0], s.b = i.v[1]; break;
                case op::SELFID: s.op = StepOp::SelfId; break;
                case op::PPREV: s.op = StepOp::PPrev; break;
                case op::PTOA: s.op = StepOp::PToA, s.a = i.v[0]; break;
                case op::ATOP: s.op = StepOp::AToP, s.a = i.v[0]; break;
                case op::PTOS: s.op = StepOp::PToS, s.a = i.v[0]; break;
                case op::STOP: s.op = StepOp::SToP, s.a = i.v[0]; break;
                case op::IPTOA: s.op = StepOp::IPToA, s.a = i.v[0]; break;
                case op::DPTOA: s.op = StepOp::DPToA, s.a = i.v[0]; break;
                case op::IPTOS: s.op = StepOp::IPToS, s.a = i.v[0]; break;
                case op::DPTOS: s.op = StepOp::DPToS, s.a = i.v[0]; break;
                // The operand is used as it stands, so these two need no kinds of their own and
                // share those of ldi and pushi. The fixed pushes below do the same with their
                // value filled in.
                case op::LOFSA: s.op = StepOp::Ldi, s.a = i.v[0]; break;
                case op::LOFSS: s.op = StepOp::PushI, s.a = i.v[0]; break;
                case op::PUSH0: s.op = StepOp::PushI, s.a = 0; break;
                case op::PUSH1: s.op = StepOp::PushI, s.a = 1; break;
                case op::PUSH2: s.op = StepOp::PushI, s.a = 2; break;
                case op::PUSHSELF: s.op = StepOp::PushSelf; break;
                default:  // every other byte has no length
                    s.op = StepOp::Bad;
                    s.x = b;
                    s.n = 0;
                    ends = true;
                    return;
            }
        }
    }
    if (Leaves(s.op)) {
        s.d = uint16_t(after);  // where a call goes on
        return;
    }
    // A step that calls and branches nowhere and is followed by a jmp goes
    // on at the jump's target.
    Ins j;
    // The jump costs no step of its own but still counts in `n`. Only one is folded: a jmp found
    // at the target becomes its own step. If the target lies outside the code, nothing is folded
    // and the jmp is decoded next as a BranchOut.
    if (Read(code, succ, j) && !op::IsVarOp(j.b) && Base(j.b) == op::JMP) {
        const uint16_t to = target(succ + j.len, j.v[0]);
        if (to < size) {
            succ = to;
            ++s.n;
        }
    }
}

}  // namespace

// The bytes are copied, so decoding reads this object's own code. `index` has one entry more than
// there are bytes because a path can run to the position just past the end, where the End step is
// recorded.
Steps::Steps(const uint8_t *bytes, size_t size, const void *const *handlers)
    : code(bytes, bytes + size), index(size + 1, 0), handlers_(handlers) {
    steps.reserve(64);
}

namespace {
// A loop's test of a variable against a constant with its bnt (the test
// kind's VKF form, whose copy is VKT): the IVKT kind of that comparison;
// Count for none.
StepOp IncrementedTest(StepOp o) {
    // Offset 9 of twelve is the VKF kind. For the third comparison that is 2 * 12 + 9 = 33, and 33
    // / 12 = 2 selects the third IVKT kind.
    const uint16_t first = uint16_t(StepOp::EqP), last = uint16_t(StepOp::UleAKF);
    const uint16_t v = uint16_t(o);
    if (v < first || v > last || (v - first) % 12 != 9) return StepOp::Count;
    return StepOp(uint16_t(StepOp::EqIVKT) + (v - first) / 12);
}
}  // namespace

// Decodes the path from `pos`, which must not exceed the code size, and returns the number of its
// first new step. It ends because each decoded step fills an `index` entry that was 0 and an entry
// already filled stops the walk. If `pos` itself was decoded before, the result is a single Goto.
uint32_t Steps::Translate(uint32_t pos) {
    const uint32_t first = uint32_t(steps.size());
    uint32_t p = pos;
    for (;;) {
        if (const uint32_t i = index[p]) {
            // Joins code decoded before.
            Step g;
            g.op = StepOp::Goto;
            g.pos = uint16_t(p);
            // This is the value as kept in `index`, one above the step's number.
            g.tgt = i;
            steps.push_back(g);
            break;
        }
        Step s;
        uint32_t succ = 0;
        bool ends = false;
        Decode(*this, p, s, succ, ends);
        // Stored plus one, so that 0 can mean not decoded. Only the first position of a fused run
        // is entered; a jump into its middle finds 0 there and gets steps of its own.
        index[p] = uint32_t(steps.size()) + 1;
        steps.push_back(s);
        if (ends) break;
        if (const uint32_t i = index[succ]) {
            // Taken by value: the push_back below may move the vector's storage and would leave a
            // reference dangling.
            const Step head = steps[i - 1];
            const StepOp turned = Turned(head.op);
            if (turned != StepOp::Count && head.c != head.d) {
                // Back at a loop's test: a copy of it that branches to
                // where the test falls through and falls through to where
                // it branches.
                Step copy = head;
                // If the test falls through to 17 and leaves the loop for 40, the copy branches to
                // 17 and falls through to 40. A turn of the loop then needs no Goto back to the
                // test.
                copy.op = turned;
                copy.c = head.d;
                copy.d = head.c;
                copy.tgt = 0;
                Step &last = steps.back();
                const StepOp inc = IncrementedTest(head.op);
                // Both must name the same variable, by area and by offset. The sum is checked
                // because `n` has only 8 bits.
                if (inc != StepOp::Count && last.op == StepOp::IncA && last.x == head.x && last.a == head.a &&
                    last.n + head.n <= 255) {
                    // The loop's variable incremented, then tested: one step.
                    copy.op = inc;
                    // The step now begins at the increment, while `e` keeps where the test begins.
                    // `y` is the increment's share of `n`: an increment with a folded jmp (2) and
                    // a four-instruction test give `y` = 2 and `n` = 6.
                    copy.pos = last.pos;
                    copy.y = last.n;
                    copy.n = uint8_t(last.n + head.n);
                    copy.e = head.pos;
                    last = copy;
                } else {
                    steps.push_back(copy);
                }
                // The walk goes on where the turned copy falls through. The copy is not entered in
                // `index`, so jumps to the test still find the first one.
                p = head.c;
                continue;
            }
        }
        p = succ;
    }
    // Left until the end because a step's kind can still change after it is pushed, as when an
    // increment is merged with a test. Steps before `first` got their handlers in earlier calls.
    for (size_t k = first; k < steps.size(); ++k) steps[k].h = handlers_[size_t(steps[k].op)];
    return first;
}

}  // namespace qel::interp::vm
