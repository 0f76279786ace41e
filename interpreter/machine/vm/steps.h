// The machine's decoded form of a script resource's code. Code is decoded
// in runs the first time control reaches a position: a run is a sequence
// of steps, each one followed by the step for the instruction after it, up
// to a return or a position decoded before (a Goto step there). A step has
// its operands decoded and its branch target resolved (on the first taken
// branch); a jmp is followed while decoding, and a jump back to a
// compare-and-branch (a loop's test) gets a copy of that test with the
// sense turned, so that a loop runs without a jump. Common sequences are
// fused into one step:
//   ls<var>; ldi K; OP          OP of a variable and a constant
//   push; la<var>; OP           OP of acc and a variable
//   push; ldi K; OP             OP of acc and a constant
//   any of these; sa<var>       ... and the result stored
//   pTos P; la<var> or ldi K; OP  OP of a property and a variable or a
//                               constant (a non-comparison), then perhaps
//   ...; aTop Q                 ... the result stored in a property
//   two or three pushes of constants, the first perhaps a push of acc
//   a push of a constant; ls<var>; ldi K; OP  (a call's count and its
//                               argument), perhaps after a push of acc
//   OP; ret                     a return of an operation's result
//   ls<var>; ldi K; OP; push; la<var>; OP2  two operations in a row
//   lofsa X; send               a send to a constant receiver
//   push; call                  a call of acc as one more argument
//   la<var>; ret                a return of a variable
//   a comparison; bt/bnt        compare and branch
//   +a<var>; jmp back to a loop's test of that variable against a
//                               constant: the increment, the test and its
//                               branch (the copy at the loop's end)
// A fused step does every store its instructions do (the pushed word is
// still written above the stack top) and counts all its instructions.
// Where one of them fails (a push with no room; a division by a constant 0
// is not fused), the error is reported at that instruction's position with
// the instructions up to it counted.
#pragma once

#include <cstdint>
#include <vector>

#include "script/scripts.h"

namespace qel::interp::vm {

// The two-operand operations, then the comparisons (which also set prev).
#define QEL_VM_BINOPS(X) X(Add) X(Sub) X(Mul) X(Shr) X(Shl) X(Xor) X(And) X(Or)
#define QEL_VM_CMPS(X)   X(Eq) X(Ne) X(Gt) X(Ge) X(Lt) X(Le) X(Ugt) X(Uge) X(Ult) X(Ule)

// Step kinds. Suffixes: P the left operand popped, VK a variable and a
// constant, AV acc and a variable, AK acc and a constant, RV a property
// and a variable, RK a property and a constant, CVK a constant pushed and
// then VK, ACVK acc and a constant pushed and then VK; S the result stored
// in a variable, W in a property; PR the popped form and a ret; T/F a
// fused bt/bnt; IVKT a variable incremented, then VK and a bt; o1VKo2AV
// (QEL_VM_CHAINS) two operations in a row.
// clang-format off
#define QEL_VM_BIN_STEPS(X, o) \
    X(o##P) X(o##VK) X(o##AV) X(o##AK) X(o##VKS) X(o##AVS) X(o##AKS) X(o##RV) X(o##RK) X(o##RVW) X(o##RKW) \
    X(o##CVK) X(o##ACVK) X(o##PR)
// clang-format on
#define QEL_VM_CMP_STEPS(X, o) \
    X(o##P) X(o##VK) X(o##AV) X(o##AK) X(o##PT) X(o##VKT) X(o##AVT) X(o##AKT) X(o##PF) X(o##VKF) X(o##AVF) X(o##AKF)
#define QEL_VM_INC_STEPS(X, o) X(o##IVKT)
// Two operations in a row, the first of a variable and a constant, the
// second of its result and a variable (o1 VK, then push; la<var>; o2): one
// kind for each pair, X(o1, o2).
// clang-format off
#define QEL_VM_CHAIN_OF(X, o1) \
    X(o1, Add) X(o1, Sub) X(o1, Mul) X(o1, Shr) X(o1, Shl) X(o1, Xor) X(o1, And) X(o1, Or)
#define QEL_VM_CHAINS(X) \
    QEL_VM_CHAIN_OF(X, Add) QEL_VM_CHAIN_OF(X, Sub) QEL_VM_CHAIN_OF(X, Mul) QEL_VM_CHAIN_OF(X, Shr) \
    QEL_VM_CHAIN_OF(X, Shl) QEL_VM_CHAIN_OF(X, Xor) QEL_VM_CHAIN_OF(X, And) QEL_VM_CHAIN_OF(X, Or)
// clang-format on
// clang-format off
#define QEL_VM_STEPS(X) \
    X(Goto) X(Bad) X(End) X(BNot) X(Neg) X(Not) X(Bt) X(Bnt) X(Jmp) X(BranchOut) X(Ldi) X(Push) \
    X(PushI) X(Toss) X(Dup) X(Link) X(Call) X(CallK) X(CallB) X(CallE) X(Ret) X(Send) X(Class) \
    X(Self) X(Super) X(Rest) X(Lea) X(SelfId) X(PPrev) X(PToA) X(AToP) X(PToS) X(SToP) X(IPToA) \
    X(DPToA) X(IPToS) X(DPToS) X(PushSelf) X(LdA) X(LdS) X(StA) X(StS) X(IncA) X(IncS) X(DecA) \
    X(DecS) X(VarI) X(DivP) X(DivVK) X(DivAK) X(DivVKS) X(DivAKS) X(ModP) X(ModVK) X(ModAK) \
    X(ModVKS) X(ModAKS) X(Push2I) X(Push3I) X(SendK) X(CallP) X(RetV) X(PushAI) X(PushAII)
// clang-format on

enum class StepOp : uint16_t {
#define QEL_VM_STEP_X(name) name,
    QEL_VM_STEPS(QEL_VM_STEP_X)
#define QEL_VM_STEP_BIN_ENUM(o)        QEL_VM_BIN_STEPS(QEL_VM_STEP_X, o)
#define QEL_VM_STEP_CMP_ENUM(o)        QEL_VM_CMP_STEPS(QEL_VM_STEP_X, o)
#define QEL_VM_STEP_INC_ENUM(o)        QEL_VM_INC_STEPS(QEL_VM_STEP_X, o)
#define QEL_VM_STEP_CHAIN_ENUM(o1, o2) o1##VK##o2##AV,
        QEL_VM_BINOPS(QEL_VM_STEP_BIN_ENUM) QEL_VM_CMPS(QEL_VM_STEP_CMP_ENUM) QEL_VM_CMPS(QEL_VM_STEP_INC_ENUM)
            QEL_VM_CHAINS(QEL_VM_STEP_CHAIN_ENUM)
#undef QEL_VM_STEP_CHAIN_ENUM
#undef QEL_VM_STEP_BIN_ENUM
#undef QEL_VM_STEP_CMP_ENUM
#undef QEL_VM_STEP_INC_ENUM
#undef QEL_VM_STEP_X
                Count
};

// One decoded step. `x`: a variable area, an argument byte count, the raw
// instruction byte (Bad, VarI), the branch kind (BranchOut) or the length
// of a push (Push2I, Push3I); `y`: the area of the variable an S step
// stores to or the second operation's variable's (o1VKo2AV), the length of
// the instruction before the last, or (IVKT) the instructions before the
// test; `a`, `b`: operands (a variable's byte offset 2n, a constant); `c`:
// a branch or call target, a property's offset (R), a third constant or a
// constant divisor's magnitude; `d`: the stored variable's or property's
// offset (S, W) or the second operation's variable's (o1VKo2AV), the
// position a call goes on at, or where a compare-and-branch falls through
// to; `e`: the position of the test (IVKT); `tgt`: the step `c` leads to,
// plus one (0 until known), or for a send its SendSite plus one; `h`: the
// machine's code for `op`.
struct Step {
    const void *h = nullptr;
    StepOp op = StepOp::End;
    uint8_t n = 0;  // instructions the step covers
    uint8_t x = 0;
    uint16_t a = 0, b = 0, c = 0, d = 0;
    uint16_t pos = 0;  // position of its first instruction
    uint8_t y = 0;
    uint8_t spare = 0;
    uint32_t tgt = 0;
    uint16_t e = 0;
};
static_assert(sizeof(Step) == 32);

// What a send step found the last time it ran a one-message send inline:
// the receiver and selector, and the property's address or the method (in
// the receiver's dictionary or its super's: `holder`) with its first step.
// It holds at the stamp it was made (the script resources' bytes as they
// were) while the words the lookup read stand as they were: the
// receiver's and the holder's object words 0-6 (`words`, bytes 0-7 and
// 6-13) and the script resource handles of their nodes (`handles`: the
// receiver's selector node's and node's, the holder's node's).
struct SendSite {
    uint64_t stamp = 0;  // 0: nothing found yet
    uint16_t receiver = 0, selector = 0;
    uint16_t holder = 0;  // 0: a property
    uint16_t result = 0;  // the property's address or the method's code offset
    uint32_t step = 0;    // the method's first step
    uint16_t handles[3] = {};
    uint64_t words[2][2] = {};
};

// The translation of one script resource: its bytes as they were
// translated, the steps decoded so far and, for each position (and the one
// past the end), the step that starts there plus one, 0 when none yet.
// `handlers`: the machine's code for each step kind, by StepOp.
struct Steps final : script::Translation {
    Steps(const uint8_t *bytes, size_t size, const void *const *handlers);
    std::vector<uint8_t> code;
    std::vector<Step> steps;
    std::vector<uint32_t> index;
    std::vector<SendSite> sites;  // a send step's `tgt` is its site plus one
    uint64_t checked = 0;         // Memory::Disposals() when `code` was last the resource's
    uint32_t Size() const { return uint32_t(code.size()); }
    // The step for position `pos` (at most the size), decoding its run
    // first when there is none. Steps may move: take `steps.data()` again.
    uint32_t At(uint32_t pos) {
        const uint32_t i = index[pos];
        return i ? i - 1 : Translate(pos);
    }

private:
    const void *const *handlers_;
    uint32_t Translate(uint32_t pos);
};

}  // namespace qel::interp::vm
