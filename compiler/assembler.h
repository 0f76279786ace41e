// The back end of one script: the assembly list built while the source is
// parsed, the peephole optimiser, branch resolution and the writer of the
// script resource (typed hunks).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "compiler/compiler.h"
#include "formats/opcodes.h"

namespace qel::plaven {

enum AsmKind : int {
    A_INSTR = 0,
    A_LABEL = 1,
    A_PROC = 4,
    A_DISPATCH = 5,
    A_DATA = 6,
    A_PROPWORD = 7,
    A_METHOD = 8,
    A_HUNK = 9,
    A_OBJPART = 10,
    A_SAID = 11,
    A_SYN = 12,
    A_TEXT = 13,
    A_LOFS = 14,
    A_RUN = 15,  // a run of plain instructions, kept packed (see Assembler::Pack)
};

enum HunkType : int {
    H_END = 0,
    H_OBJECT = 1,
    H_CODE = 2,
    H_SYNONYMS = 3,
    H_SAID = 4,
    H_TEXT = 5,
    H_CLASS = 6,
    H_DISPATCH = 7,
    H_FIXUPS = 8,
    H_FARTEXT = 9,
    H_VARS = 10,
};

// A value most nodes do not have, kept out of line: the list holds a
// node or so per byte of code, and the passes walk all of them.
template <class T>
class OutOfLine {
public:
    OutOfLine() = default;
    OutOfLine(const OutOfLine &o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    OutOfLine(OutOfLine &&) noexcept = default;
    OutOfLine &operator=(const OutOfLine &o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    OutOfLine &operator=(OutOfLine &&) noexcept = default;
    OutOfLine &operator=(T v) {
        if (v.empty())
            p_.reset();
        else
            p_ = std::make_unique<T>(std::move(v));
        return *this;
    }
    const T &get() const {
        static const T kEmpty{};
        return p_ ? *p_ : kEmpty;
    }
    operator const T &() const { return get(); }
    bool empty() const { return !p_; }
    size_t size() const { return p_ ? p_->size() : 0; }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    const char *c_str() const requires std::is_same_v<T, std::string> { return get().c_str(); }
    friend bool operator==(const OutOfLine &a, const T &b) { return a.get() == b; }

private:
    std::unique_ptr<T> p_;
};

struct Asm;

// The fields of an assembly node that copy as plain bytes.
struct AsmFields {
    uint8_t kind = A_INSTR;
    bool byteForm = false;
    bool dead = false;    // removed by the optimiser
    uint8_t relKind = 0;  // address loads and property words: 0 object, S_PROPTEXT near text, S_PROPSAID said
    int16_t op = 0;       // instruction: opcode byte (word form); hunk: type; object part: subtype
    int16_t frame = -1;   // frame-size byte of calls and sends
    int a1 = 0, a2 = 0;   // operands; data: value; property word: value
    int size = 0;
    int offset = 0;
    int number = 0;         // labels: number for the listing
    int mark = -1;          // scratch index of the optimiser and layout passes (checked before use)
    Symbol *sym = nullptr;  // calls, address loads of objects, dispatch entries, listing names
    Asm *target = nullptr;  // branches and calls: the label; method offsets: the method entry
    ObjRec *obj = nullptr;  // object marker: the object
};

struct Asm : AsmFields {
    OutOfLine<std::string> text;            // near text; listing name
    OutOfLine<std::vector<uint8_t>> bytes;  // said specification
    // Back to a fresh node (for a node made again): the plain fields are
    // stored at once, the out-of-line values only freed when there are any.
    void Clear() {
        static_cast<AsmFields &>(*this) = AsmFields{};
        if (!text.empty()) text = std::string();
        if (!bytes.empty()) bytes = std::vector<uint8_t>();
    }
};

// An instruction that neither branches nor calls nor is a target, as a
// finished body keeps it: the fields its bytes and its listing line need.
struct Packed {
    enum What : uint8_t { Instr, Label, Branch };
    // The name the listing shows (the symbol's; for a symbol of the body's
    // own table its interned name, which outlives the table).
    const std::string *shown = nullptr;
    int a1 = 0;  // the operand; a label and a branch: the label's number in Assembler::labels_
    int16_t frame = -1;
    uint8_t op = 0;
    bool byteForm : 1 = false;
    What what : 2 = Instr;
    uint8_t size : 3 = 0;  // bytes (a packed instruction has at most four, a branch three)
};
static_assert(sizeof(Packed) <= 16, "the finished code of a script is held in these");

// The packed entries of a script, in blocks of a fixed size: an entry is
// found by a shift and a mask, and growing never holds two copies.
class PackedList {
public:
    Packed &operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const Packed &operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    size_t size() const { return size_; }
    void push_back(const Packed &p) {
        if (tail_ == end_) {
            blocks_.push_back(std::make_unique<Packed[]>(kBlock));
            tail_ = blocks_.back().get();
            end_ = tail_ + kBlock;
        }
        *tail_++ = p;
        ++size_;
    }
    // Calls f(entry) for the `count` entries from `first` on, in order.
    template <class F>
    void ForEach(size_t first, size_t count, F &&f) const {
        size_t end = first + count;
        while (first < end) {
            const Packed *b = blocks_[first >> kShift].get();
            size_t stop = std::min(end, (first | kMask) + 1);
            for (size_t i = first & kMask, e = i + (stop - first); i < e; ++i) f(b[i]);
            first = stop;
        }
    }

private:
    static constexpr size_t kShift = 12, kBlock = size_t(1) << kShift, kMask = kBlock - 1;
    std::vector<std::unique_ptr<Packed[]>> blocks_;
    Packed *tail_ = nullptr, *end_ = nullptr;  // the room left in the last block
    size_t size_ = 0;
};

// Every opcode byte's size in both operand forms (`size[op][1]`: the byte
// form), branches and calls in their word form.
struct InstrSizeTable {
    uint8_t size[256][2];
};
extern const InstrSizeTable kInstrSizes;
// The size of a value that is no opcode byte.
int NonOpcodeSize(int op, bool byteForm);
// The size of an instruction from its opcode and operand form; with
// `branchShort`, branches and calls in their short form.
inline int InstrSize(int op, bool byteForm, bool branchShort = false) {
    namespace op_ = formats::op;
    if (op < 0 || op > 0xFF) return NonOpcodeSize(op, byteForm);
    int size = kInstrSizes.size[op][byteForm ? 1 : 0];
    if (branchShort && (op == op_::BT || op == op_::BNT || op == op_::JMP || op == op_::CALL)) --size;
    return size;
}
inline int InstrSize(const Asm &a, bool branchShort = false) { return InstrSize(a.op, a.byteForm, branchShort); }
// Appends an instruction's bytes; `disp` is the branch or call displacement.
void EncodeInstr(const Asm &a, int disp, bool highByteFirst, std::vector<uint8_t> &out);

class Assembler {
public:
    // The back end reads what the source declared and the class table,
    // and reports through the diagnostics.
    explicit Assembler(Compiler &c)
        : diag_(c.diag), syms_(c.syms), script_(c.script), vocab_(c.vocab), classes_(c.classes), opt_(c.opt) {}

    // Built while parsing.
    void Dispatch();
    void Body(Node &def, Symbol *name, ObjRec *obj);
    // After Body: no node of the body points into its own symbol table
    // (parameters and temporaries), so the table may go.
    bool BodyTableFree() const { return bodyTableFree_; }
    void Object(ObjRec *obj);

    // At the end of the source: the closing hunks, optimiser, resolver; then
    // the bytes of the script resource. False (with errors reported) when
    // the script cannot be written.
    bool Assemble();
    std::vector<uint8_t> bytes;      // the hunk form
    std::vector<uint8_t> heapBytes;  // with -H: bytes is the script resource, this the heap

    // Statistics for the listing and -v.
    std::array<int, 14> patterns{};
    int optPasses = 0, resolvePasses = 0;
    int codeBytes = 0, objectBytes = 0, synonymBytes = 0;

    std::vector<Asm *> list;         // in order; nodes owned by the pool
    int textBody = 0, saidBody = 0;  // offsets of the near-text and meta-strings bodies

    // The listing of the written script.
    std::string Listing() const;

private:
    Asm *Add(int kind, int op = 0);
    Asm *Instr(int op, int a1 = 0, bool byteForm = false);
    Asm *NewLabel();
    void Place(Asm *label);
    void Hunk(int type);
    void Branch(int op, Asm *label);
    void Ldi(int v);
    void Pushi(int v, bool forceByte = false);
    void VarOp(int access, const Node &var, bool indexed, bool stack);

    void Expr(const Node &n);
    void Statement(const Node &n) { Expr(n); }
    void List(const Node &n);
    int Args(const Node &n, size_t first);
    void Call(const Node &n);
    void Send(const Node &n);
    void Assign(const Node &n);
    void IncDec(const Node &n);
    void Compare(const Node &n);
    void Loop(const Node &n);

    // Optimises the nodes from `first` on: one body, whose branches stay
    // inside it and whose neighbours are no instructions, so each body is
    // optimised on its own as soon as it is generated. The passes over the
    // whole script are as many as its most changed body needs.
    void Optimize(size_t first);
    struct OptScratch;
    struct OptScratchFree {
        void operator()(OptScratch *p) const;
    };
    std::unique_ptr<OptScratch, OptScratchFree> scratch_;
    std::vector<Asm *> packLabels_;  // Pack's scratch: the body's labels
    bool bodyTableFree_ = false;
    size_t packedBranches_ = 0;  // branches in packed runs (sizes the layout table)
    // Replaces each run of the nodes from `first` on that only the body
    // itself refers to (one-operand instructions, labels and the branches
    // to them) by one A_RUN node: a1 the run's first entry in `packed_`,
    // a2 the count, size the bytes (branches in their word form). The
    // nodes that stay are those others point at or that carry more
    // (procedure entries, calls, address loads): a few per body.
    void Pack(size_t first);
    Asm Unpack(const Packed &p) const;
    // Unpack into a scratch node that only ever receives these fields
    // (the encoding loops reuse one node instead of making one per entry).
    void UnpackInto(const Packed &p, Asm &a) const {
        a.a1 = p.a1;
        a.frame = p.frame;
        a.op = p.op;
        a.byteForm = p.byteForm;
        a.size = p.size;  // a label's is 0
    }
    PackedList packed_;
    // The packed labels: where the layout put them, their listing numbers,
    // their offsets in the heap form's script and their layout cells.
    struct LabelAt {
        int offset = 0, number = 0, heapOffset = 0, cell = -1;
        bool targeted = false;  // a packed branch goes to it
    };
    std::vector<LabelAt> labels_;
    // Branch resolution; the script's size.
    // The layout gathers, once, what a pass needs (the
    // sizes between branches, calls, hunks and branch targets) into a
    // compact table; each pass then lays the script out from the table
    // alone, and Store writes the last pass's offsets, sizes and forms
    // back into the list.
    int LayOut();
    struct Layout;
    Layout BuildLayout();
    int Resolve(Layout &lay, bool shortForms);
    void Store(const Layout &lay);
    bool Write();
    bool WriteHeapForm();
    int Prop(int offset) const;

    struct LoopRec {
        Asm *start, *exit, *cont;
    };
    std::vector<LoopRec> loops_;
    // Nodes in blocks, in the order they are made: the passes walk the list
    // front to back, and so walk memory front to back.
    Asm *NewNode() {
        if (free_.empty()) return PoolNode();
        Asm *a = free_.back();
        free_.pop_back();
        return a;
    }
    Asm *PoolNode();  // a node of the pool never used yet
    std::vector<std::unique_ptr<Asm[]>> pool_;
    size_t poolUsed_ = 0;
    std::vector<Asm *> free_;  // nodes the optimiser removed, to be made again
    Diagnostics &diag_;
    const Symbols &syms_;  // the body's own table, while a body is packed
    const ScriptState &script_;
    const Vocabulary &vocab_;
    const ClassDatabase &classes_;
    const Options &opt_;
    int lastHunk_ = -1;
    int fixupCount_ = 0;
};

// Writes the outputs of a compiled source (script and text resources) and
// removes those of a failed one.
void WriteScriptOutputs(Compiler &c, Assembler *as);

// The resource file name of a type and number ("5.scr", or "script.005" with -N).
std::string ResourceName(const Compiler &c, int type, int num);

}  // namespace qel::plaven
