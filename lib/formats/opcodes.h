// The script machine's instruction set: one table shared by the
// interpreter, the compiler and the debugger's disassembler.
//
// An instruction byte is operation * 2 + width bit: bit 0 set selects the
// byte form of the operands, clear the word form. Operations 64-127 are
// the variable accesses, built from bits (see VarOp).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace qel::formats::op {

enum : uint8_t {
    BNOT = 0x00,
    ADD = 0x02,
    SUB = 0x04,
    MUL = 0x06,
    DIV = 0x08,
    MOD = 0x0A,
    SHR = 0x0C,
    SHL = 0x0E,
    XOR = 0x10,
    AND = 0x12,
    OR = 0x14,
    NEG = 0x16,
    NOT = 0x18,
    EQ = 0x1A,
    NE = 0x1C,
    GT = 0x1E,
    GE = 0x20,
    LT = 0x22,
    LE = 0x24,
    UGT = 0x26,
    UGE = 0x28,
    ULT = 0x2A,
    ULE = 0x2C,
    BT = 0x2E,
    BNT = 0x30,
    JMP = 0x32,
    LDI = 0x34,
    PUSH = 0x36,
    PUSHI = 0x38,
    TOSS = 0x3A,
    DUP = 0x3C,
    LINK = 0x3E,
    CALL = 0x40,
    CALLK = 0x42,
    CALLB = 0x44,
    CALLE = 0x46,
    RET = 0x48,
    SEND = 0x4A,
    CLASS = 0x50,
    SELF = 0x54,
    SUPER = 0x56,
    REST = 0x58,
    LEA = 0x5A,
    SELFID = 0x5C,
    PPREV = 0x60,
    PTOA = 0x62,
    ATOP = 0x64,
    PTOS = 0x66,
    STOP = 0x68,
    IPTOA = 0x6A,
    DPTOA = 0x6C,
    IPTOS = 0x6E,
    DPTOS = 0x70,
    LOFSA = 0x72,
    LOFSS = 0x74,
    PUSH0 = 0x76,
    PUSH1 = 0x78,
    PUSH2 = 0x7A,
    PUSHSELF = 0x7C,
};

// The byte form of an operation (its word form is the name itself).
constexpr uint8_t ByteForm(uint8_t op) { return uint8_t(op | 1); }

// Operand flags: bit 0 the instruction has an operand; bit 1 it has a byte
// and a word form.
struct Info {
    const char *name;
    uint8_t flags;
};

inline constexpr Info kTable[64] = {
    {"bnot", 0},  {"add", 0},   {"sub", 0},   {"mul", 0},   {"div", 0},   {"mod", 0},   {"shr", 0},      {"shl", 0},
    {"xor", 0},   {"and", 0},   {"or", 0},    {"neg", 0},   {"not", 0},   {"eq?", 0},   {"ne?", 0},      {"gt?", 0},
    {"ge?", 0},   {"lt?", 0},   {"le?", 0},   {"ugt?", 0},  {"uge?", 0},  {"ult?", 0},  {"ule?", 0},     {"bt", 3},
    {"bnt", 3},   {"jmp", 3},   {"ldi", 3},   {"push", 0},  {"pushi", 3}, {"toss", 0},  {"dup", 0},      {"link", 3},
    {"call", 3},  {"callk", 3}, {"callb", 3}, {"calle", 3}, {"ret", 0},   {"send", 0},  {"DUMMY", 0},    {"DUMMY", 0},
    {"class", 3}, {"DUMMY", 0}, {"self", 0},  {"super", 3}, {"&rest", 3}, {"lea", 3},   {"selfID", 0},   {"DUMMY", 0},
    {"pprev", 0}, {"pToa", 3},  {"aTop", 3},  {"pTos", 3},  {"sTop", 3},  {"ipToa", 3}, {"dpToa", 3},    {"ipTos", 3},
    {"dpTos", 3}, {"lofsa", 3}, {"lofss", 3}, {"push0", 0}, {"push1", 0}, {"push2", 0}, {"pushSelf", 0}, {"DUMMY", 0},
};

// Bytes that are no instruction of the machine in any form.
constexpr bool IsDummy(uint8_t op) { return op < 0x80 && kTable[op >> 1].name[0] == 'D'; }

// Variable access: 0x80 + 32 * access + 16 * indexed + 8 * stack + 2 * area.
enum VarAccess : uint8_t { V_LOAD = 0, V_STORE = 1, V_INC = 2, V_DEC = 3 };
enum VarArea : uint8_t { V_GLOBAL = 0, V_LOCAL = 1, V_TEMP = 2, V_PARM = 3 };

constexpr uint8_t VarOp(int access, bool indexed, bool stack, int area) {
    return uint8_t(0x80 | (access << 5) | (indexed ? 0x10 : 0) | (stack ? 0x08 : 0) | (area << 1));
}
constexpr bool IsVarOp(uint8_t op) { return op & 0x80; }
constexpr int VarOpAccess(uint8_t op) { return (op >> 5) & 3; }
constexpr bool VarOpIndexed(uint8_t op) { return op & 0x10; }
constexpr bool VarOpStack(uint8_t op) { return op & 0x08; }
constexpr int VarOpArea(uint8_t op) { return (op >> 1) & 3; }

// Operand forms, by instruction byte. A value operand (offsets, ldi and
// pushi values) is sign-extended in the byte form; a number operand
// (kernel, class, dispatch, variable, property, link size, addresses) is
// unsigned; an argument-size operand is one unsigned byte in both forms.
enum Operand : uint8_t { O_VALUE = 1, O_NUMBER = 2, O_SIZE = 3 };

struct Form {
    bool valid = false;
    uint8_t count = 0;
    Operand ops[3] = {};
};

constexpr Form FormOf(uint8_t b) {
    const bool byteForm = b & 1;
    Form f;
    auto set = [&f](std::initializer_list<Operand> l) {
        f.valid = true;
        for (Operand o : l) f.ops[f.count++] = o;
    };
    if (IsVarOp(b)) {
        set({O_NUMBER});
        return f;
    }
    if (IsDummy(b)) return f;
    switch (uint8_t(b & ~1)) {
        case BT:
        case BNT:
        case JMP:
        case LDI:
        case PUSHI: set({O_VALUE}); break;
        case LINK:
        case CLASS:
        case PTOA:
        case ATOP:
        case PTOS:
        case STOP:
        case IPTOA:
        case DPTOA:
        case IPTOS:
        case DPTOS: set({O_NUMBER}); break;
        case CALL: set({O_VALUE, O_SIZE}); break;
        case CALLK:
        case CALLB:
        case SUPER: set({O_NUMBER, O_SIZE}); break;
        case CALLE: set({O_NUMBER, O_NUMBER, O_SIZE}); break;
        case SELF: set({O_SIZE}); break;
        case REST:  // byte form only
            if (byteForm) set({O_NUMBER});
            break;
        case LEA: set({O_NUMBER, O_NUMBER}); break;
        case LOFSA:
        case LOFSS:  // word form only
            if (!byteForm) set({O_NUMBER});
            break;
        case SEND:  // word form only
            if (!byteForm) set({O_SIZE});
            break;
        default:  // no operands, word form only
            if (!byteForm) f.valid = true;
            break;
    }
    return f;
}

// Bytes an operand takes in the instruction `b`.
constexpr int OperandSize(uint8_t b, Operand o) { return o == O_SIZE || (b & 1) ? 1 : 2; }

// Length of the whole instruction, 0 for a byte that is no instruction.
constexpr int InstructionLength(uint8_t b) {
    Form f = FormOf(b);
    if (!f.valid) return 0;
    int n = 1;
    for (int i = 0; i < f.count; ++i) n += OperandSize(b, f.ops[i]);
    return n;
}

static_assert(!FormOf(0x01).valid && FormOf(0x00).valid && !FormOf(0x58).valid && FormOf(0x59).valid);
static_assert(InstructionLength(0x46) == 6 && InstructionLength(0x47) == 4 && InstructionLength(0x54) == 2);
static_assert(InstructionLength(0x55) == 2 && !FormOf(0x73).valid && !FormOf(0x4B).valid);

}  // namespace qel::formats::op
