/*
 * Turns instruction bytes into the debugger's text, with the shared opcode table deciding operand
 * count and size. LengthAt comes first in Disassemble: a result of 0 ends the work before an
 * operand is read past the code. Branches and kernel calls get their own wording, and other
 * instructions print their operands in table order.
 */
#include "debugger/disasm.h"

#include "formats/kernels.h"
#include "formats/opcodes.h"
#include "runtime/format.h"

namespace qel::interp::debugger {

namespace op = formats::op;

std::string OpName(uint8_t b) {
    // The name is put together from the byte's fields, so "+sti" is access '+', stack 's', area
    // 't' and index 'i'.
    if (op::IsVarOp(b)) {
        static const char kAccess[] = {'l', 's', '+', '-'};
        static const char kArea[] = {'g', 'l', 't', 'p'};
        std::string n;
        n += kAccess[op::VarOpAccess(b)];
        n += op::VarOpStack(b) ? 's' : 'a';
        n += kArea[op::VarOpArea(b)];
        if (op::VarOpIndexed(b)) n += 'i';
        return n;
    }
    if (!op::FormOf(b).valid) return "?";
    return op::kTable[b >> 1].name;
}

int LengthAt(std::span<const uint8_t> code, uint32_t pos) {
    if (pos >= code.size()) return 0;
    const int len = op::InstructionLength(code[pos]);
    // A length of 3 at position 8 of 10 bytes would end at 11, so it gives 0.
    return pos + uint32_t(len) <= code.size() ? len : 0;
}

std::string Disassemble(std::span<const uint8_t> code, uint32_t pos, uint16_t acc) {
    const int len = LengthAt(code, pos);
    if (len == 0) return pos < code.size() ? rtl::Sprintf("?? $%02x", {code[pos]}) : std::string("??");
    const uint8_t b = code[pos];
    const op::Form f = op::FormOf(b);
    uint16_t v[3] = {};
    uint32_t at = pos + 1;
    // One-byte O_VALUE operands are sign-extended, so $FE prints as -2; other one-byte operands
    // stay $FE.
    for (int i = 0; i < f.count; ++i) {
        const int n = op::OperandSize(b, f.ops[i]);
        if (n == 1)
            v[i] = f.ops[i] == op::O_VALUE ? uint16_t(int16_t(int8_t(code[at]))) : code[at];
        else
            v[i] = uint16_t(code[at] | code[at + 1] << 8);
        at += uint32_t(n);
    }
    const std::string name = OpName(b);
    const uint8_t word = uint8_t(b & ~1);
    if (op::IsVarOp(b) == false && (word == op::BT || word == op::BNT)) {
        const bool taken = word == op::BT ? acc != 0 : acc == 0;
        // Offsets count from the next instruction and wrap at 16 bits: position $10, length 3 and
        // offset $FFFB give $000E.
        const uint16_t target = uint16_t(pos + uint32_t(len) + v[0]);
        return rtl::Sprintf("%s  $%-4x will %sbranch", {name, target, std::string(taken ? "" : "not ")});
    }
    if (op::IsVarOp(b) == false && word == op::CALLK) {
        const std::string kname = v[0] <= formats::kernel::kMax ? std::string(formats::kernel::kNames[v[0]]) : "?";
        return rtl::Sprintf("%s %s %d", {name, kname, v[1]});
    }
    std::string s = name;
    for (int i = 0; i < f.count; ++i) {
        if (f.ops[i] == op::O_VALUE)
            s += rtl::Sprintf(" %d", {int16_t(v[i])});
        else if (f.ops[i] == op::O_SIZE)
            s += rtl::Sprintf(" %d", {v[i]});
        else
            s += rtl::Sprintf(" $%x", {v[i]});
    }
    return s;
}

}  // namespace qel::interp::debugger
