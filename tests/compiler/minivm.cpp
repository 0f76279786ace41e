/*
 * Interprets compiled script code on a 16-bit accumulator and one shared stack, so tests can check
 * what the code computes. The constructor validates the file and loads the local variables; Call
 * lays out the arguments and Run executes until a return, recursing for nested calls. The first
 * failure is kept in error, which stops every running level and makes later calls answer 0, so
 * check it before relying on a result. Locals keep their values from one Call to the next.
 */
#include "minivm.h"

#include "formats/arith16.h"
#include "formats/opcodes.h"

namespace qel::plaven::test {

namespace ar = formats::arith16;
namespace op = formats::op;

MiniVm::MiniVm(const std::vector<uint8_t> &file) : file_(file) {
    Script s = ReadScript(file);
    if (!s.error.empty()) {
        error = s.error;
        return;
    }
    if (const Hunk *v = s.First(10))
        for (size_t i = 0; i + 1 < v->body.size(); i += 2)
            locals.push_back(uint16_t(v->body[i] | (v->body[i + 1] << 8)));
    // The extra 64 zero cells give locals a place even when the script has no type 10 hunk.
    locals.resize(locals.size() + 64);
}

// Answers a reference, so loads, stores and increments share one lookup. An index past the end of
// its area's vector lands in a common scratch cell instead of outside memory. References to temps
// and parameters point into stack_ and hold only until it is resized.
uint16_t &MiniVm::Var(int area, int n, int parmBase) {
    static uint16_t junk;
    size_t i = size_t(n);
    switch (area) {
        case op::V_GLOBAL: return i < globals_.size() ? globals_[i] : junk;
        case op::V_LOCAL: return i < locals.size() ? locals[i] : junk;
        case op::V_TEMP: return size_t(tempBase_) + i < stack_.size() ? stack_[size_t(tempBase_) + i] : junk;
        default: return size_t(parmBase) + i < stack_.size() ? stack_[size_t(parmBase) + i] : junk;
    }
}

int MiniVm::Call(int offset, const std::vector<int> &args) {
    if (!error.empty()) return 0;
    stack_.clear();
    // Parameter 0 is the argument count and the arguments follow from 1: calling with 7 and 9
    // leaves 2, 7, 9 on the stack.
    stack_.push_back(uint16_t(args.size()));
    for (int a : args) stack_.push_back(uint16_t(a));
    Run(offset, 0, 0);
    return int16_t(acc_);
}

void MiniVm::Run(int pc, int parmBase, int depth) {
    if (depth > 100) {
        error = "calls nested too deeply";
        return;
    }
    // The callee's LINK moves tempBase_, so RET puts this value back for the caller's temps to be
    // found again.
    int savedTemp = tempBase_;
    auto push = [&](uint16_t v) { stack_.push_back(v); };
    auto pop = [&]() -> uint16_t {
        if (stack_.empty()) {
            error = "stack underflow";
            return 0;
        }
        uint16_t v = stack_.back();
        stack_.pop_back();
        return v;
    };
    while (error.empty()) {
        // Call does not reset the counter, so the limit covers all calls on one machine together;
        // it ends code that loops forever.
        if (++steps_ > 1000000) {
            error = "too many steps";
            return;
        }
        int b = Byte(pc);
        // The low bit of the opcode selects one-byte operands over two-byte ones; the remaining
        // bits name the operation.
        bool byteForm = b & 1;
        int o = b & ~1;
        auto operand = [&](int at) { return byteForm ? Byte(at) : Word(at); };
        auto soperand = [&](int at) { return byteForm ? int(int8_t(Byte(at))) : int(int16_t(Word(at))); };
        int n1 = byteForm ? 1 : 2;
        if (op::IsVarOp(uint8_t(b))) {
            // Indexed forms add the accumulator to the operand: operand 3 with 2 in the
            // accumulator reaches variable 5.
            int n = operand(pc + 1) + (op::VarOpIndexed(uint8_t(b)) ? acc_ : 0);
            uint16_t &v = Var(op::VarOpArea(uint8_t(b)), n, parmBase);
            bool stack = op::VarOpStack(uint8_t(b));
            switch (op::VarOpAccess(uint8_t(b))) {
                case op::V_LOAD:
                    if (stack)
                        push(v);
                    else
                        acc_ = v;
                    break;
                case op::V_STORE:
                    // The accumulator already holds the index here, so the value to store must
                    // come from the stack. The accumulator form then leaves the stored value in
                    // acc_.
                    if (op::VarOpIndexed(uint8_t(b))) {
                        v = pop();
                        if (!stack) acc_ = v;
                    } else {
                        v = stack ? pop() : acc_;
                    }
                    break;
                default: {
                    // The variable is changed first, and the new value is what gets pushed or
                    // loaded.
                    v = op::VarOpAccess(uint8_t(b)) == op::V_INC ? ar::Add(v, 1) : ar::Sub(v, 1);
                    if (stack)
                        push(v);
                    else
                        acc_ = v;
                }
            }
            pc += 1 + n1;
            continue;
        }
        // The left operand is on the stack and the right one in the accumulator, so 9 pushed and 4
        // loaded make SUB give 5.
        auto binary = [&](uint16_t (*f)(uint16_t, uint16_t)) { acc_ = f(pop(), acc_); };
        auto compare = [&](uint16_t (*f)(uint16_t, uint16_t)) {
            uint16_t left = pop();
            // Keeps the right operand before the result overwrites it, so PPREV can push it as the
            // left side of a chained comparison: in 1 < 5 < 9 the 5 is reused.
            prev_ = acc_;
            acc_ = f(left, acc_);
        };
        switch (o) {
            case op::BNOT: acc_ = ar::BitNot(acc_); break;
            case op::ADD: binary(ar::Add); break;
            case op::SUB: binary(ar::Sub); break;
            case op::MUL: binary(ar::Mul); break;
            case op::DIV:
            case op::MOD: {
                uint16_t a = pop();
                auto r = o == op::DIV ? ar::Div(a, acc_) : ar::Mod(a, acc_);
                if (!r) error = "division by zero";
                acc_ = r ? *r : 0;
                break;
            }
            case op::SHR: binary(ar::Shr); break;
            case op::SHL: binary(ar::Shl); break;
            case op::XOR: binary(ar::Xor); break;
            case op::AND: binary(ar::And); break;
            case op::OR: binary(ar::Or); break;
            case op::NEG: acc_ = ar::Neg(acc_); break;
            case op::NOT: acc_ = ar::Not(acc_); break;
            case op::EQ: compare(ar::Eq); break;
            case op::NE: compare(ar::Ne); break;
            case op::GT: compare(ar::Gt); break;
            case op::GE: compare(ar::Ge); break;
            case op::LT: compare(ar::Lt); break;
            case op::LE: compare(ar::Le); break;
            case op::UGT: compare(ar::Ugt); break;
            case op::UGE: compare(ar::Uge); break;
            case op::ULT: compare(ar::Ult); break;
            case op::ULE: compare(ar::Ule); break;
            case op::BT:
            case op::BNT:
            case op::JMP: {
                int d = soperand(pc + 1);
                // Displacements count from the next instruction: a byte-form jump at 10 with
                // displacement 4 goes to 16. BT jumps on a nonzero accumulator, BNT on zero.
                pc += 1 + n1;
                if (o == op::JMP || (o == op::BT) == (acc_ != 0)) pc += d;
                continue;
            }
            case op::LDI:
                acc_ = uint16_t(soperand(pc + 1));
                pc += 1 + n1;
                continue;
            case op::PUSH: push(acc_); break;
            case op::PUSHI:
                push(uint16_t(soperand(pc + 1)));
                pc += 1 + n1;
                continue;
            case op::TOSS: pop(); break;
            case op::DUP: push(stack_.empty() ? 0 : stack_.back()); break;
            case op::LINK:
                // Temps begin at the current top of the stack and start at zero; later pushes go
                // above them.
                tempBase_ = int(stack_.size());
                stack_.resize(stack_.size() + size_t(operand(pc + 1)), 0);
                pc += 1 + n1;
                continue;
            case op::CALL: {
                int d = soperand(pc + 1);
                int frame = Byte(pc + 1 + n1);
                int next = pc + 2 + n1;
                // The frame byte counts argument bytes without the count word. With ten cells on
                // the stack and a frame of 4, base is 7: the count is at 7 and the arguments at 8
                // and 9.
                int base = int(stack_.size()) - frame / 2 - 1;
                if (base < 0) {
                    error = "bad frame";
                    return;
                }
                Run(next + d, base, depth + 1);
                // Cutting back to base drops the count, the arguments and whatever the callee left
                // above them; the result stays in the accumulator.
                stack_.resize(size_t(base));
                pc = next;
                continue;
            }
            case op::CALLK: {
                // Kernel calls are only recorded, not carried out. Their frame is dropped and the
                // accumulator keeps its earlier value.
                kernelCalls.push_back(operand(pc + 1));
                int frame = Byte(pc + 1 + n1);
                size_t drop = size_t(frame / 2 + 1);
                stack_.resize(stack_.size() >= drop ? stack_.size() - drop : 0);
                pc += 2 + n1;
                continue;
            }
            case op::RET: tempBase_ = savedTemp; return;
            case op::PPREV: push(prev_); break;
            case op::PUSH0: push(0); break;
            case op::PUSH1: push(1); break;
            case op::PUSH2: push(2); break;
            case op::LOFSA:
                // The operand is a full word whatever the low bit says, and is loaded as it
                // stands, with no program counter added.
                acc_ = uint16_t(Word(pc + 1));
                pc += 3;
                continue;
            default: error = "unsupported instruction " + std::to_string(b); return;
        }
        // Reached only by instructions without operands; the others advance pc themselves and
        // continue.
        ++pc;
    }
}

}  // namespace qel::plaven::test
