// The peephole optimiser and branch resolution.
#include <algorithm>
#include <unordered_set>

#include "formats/opcodes.h"

#include "compiler/assembler.h"

namespace qel::plaven {

namespace op = formats::op;

namespace {

// What the accumulator or the stack top is known to hold.
struct State {
    enum Kind { Unknown, Imm, Var, Prop, Self } kind = Unknown;
    int area = 0, value = 0;
    bool operator==(const State &o) const {
        return kind == o.kind && (kind == Unknown || kind == Self || (area == o.area && value == o.value));
    }
};

State Imm(int v) { return {State::Imm, 0, int(int16_t(uint16_t(v)))}; }
State VarState(int area, int n) { return {State::Var, area, n}; }
State PropState(int off) { return {State::Prop, 0, off}; }

bool IsBranch(int o) { return o == op::BT || o == op::BNT || o == op::JMP; }

// The labels met while following one chain of jumps. Chains are short: a
// few entries are searched in place, a long chain also gets a hash set.
class LabelSet {
public:
    void Clear() {
        few_.clear();
        many_.clear();
    }
    bool Has(const Asm *t) const {
        if (few_.size() < kFew) return std::find(few_.begin(), few_.end(), t) != few_.end();
        return many_.count(t) != 0;
    }
    // False when `t` was there already.
    bool Insert(const Asm *t) {
        if (Has(t)) return false;
        few_.push_back(t);
        if (few_.size() == kFew)
            many_.insert(few_.begin(), few_.end());
        else if (few_.size() > kFew)
            many_.insert(t);
        return true;
    }

private:
    static constexpr size_t kFew = 16;
    std::vector<const Asm *> few_;
    std::unordered_set<const Asm *> many_;
};

}  // namespace

struct Assembler::OptScratch {
    std::vector<Asm *> labels;
    std::vector<size_t> labelAt;
};

void Assembler::OptScratchFree::operator()(OptScratch *p) const { delete p; }

void Assembler::Optimize(size_t first) {
    LabelSet seen;
    int passes = 0;
    // The passes read the body's part of the list, skipping the nodes
    // earlier passes removed (marked dead; Pack, which follows, drops
    // them). Labels get ids (in their marks); `labelAt` holds each label's
    // place in the body (the last one, for a label placed twice): labels
    // are never removed, so their places hold for every pass. The vectors
    // are kept from body to body.
    if (!scratch_) scratch_.reset(new OptScratch);
    std::vector<Asm *> &labels = scratch_->labels;
    std::vector<size_t> &labelAt = scratch_->labelAt;
    labels.clear();
    labelAt.clear();
    Asm *const *live = list.data() + first;
    const size_t count = list.size() - first;
    for (size_t i = 0; i < count; ++i) {
        Asm *a = live[i];
        if (a->kind != A_LABEL || a->dead) continue;
        if (!(a->mark >= 0 && size_t(a->mark) < labels.size() && labels[size_t(a->mark)] == a)) {
            a->mark = int(labels.size());
            labels.push_back(a);
            labelAt.push_back(0);
        }
        labelAt[size_t(a->mark)] = i;
    }
    auto placeOf = [&](const Asm *t) -> size_t {
        if (t->kind != A_LABEL || t->mark < 0 || size_t(t->mark) >= labels.size() || labels[size_t(t->mark)] != t)
            return count;
        return labelAt[size_t(t->mark)];
    };
    for (;;) {
        bool changed = false;
        ++passes;
        State acc, top;
        auto found = [&](int p) {
            ++patterns[size_t(p)];
            changed = true;
        };
        for (size_t i = 0; i < count; ++i) {
            Asm *a = live[i];
            if (a->dead) continue;
            if (a->kind != A_INSTR) {
                if (a->kind == A_DATA) continue;
                if (a->kind == A_LOFS) {
                    acc = State{};
                    continue;
                }
                acc = top = State{};
                continue;
            }
            // The next live node, found when a pattern asks for it.
            Asm *next = nullptr;
            bool nextFound = false;
            auto nextIs = [&](int o) {
                if (!nextFound) {
                    nextFound = true;
                    for (size_t j = i + 1; j < count; ++j)
                        if (!live[j]->dead) {
                            next = live[j];
                            break;
                        }
                }
                return next && next->kind == A_INSTR && next->op == o;
            };
            auto killNext = [&]() { next->dead = true; };
            int o = a->op;
            if (op::IsVarOp(uint8_t(o))) {
                int access = op::VarOpAccess(uint8_t(o));
                bool indexed = op::VarOpIndexed(uint8_t(o)), stack = op::VarOpStack(uint8_t(o));
                State v = VarState(op::VarOpArea(uint8_t(o)), a->a1);
                if (indexed) {
                    // Any variable of the area may have changed.
                    acc = top = State{};
                    continue;
                }
                if (access == op::V_LOAD && !stack) {
                    if (acc == v) {
                        a->dead = true;
                        found(5);
                    } else if (nextIs(op::PUSH)) {
                        a->op = o | 0x08;
                        killNext();
                        found(1);
                        top = v;
                    } else {
                        acc = v;
                    }
                } else if (access == op::V_LOAD) {
                    if (top == v) {
                        a->op = op::DUP;
                        found(8);
                    } else if (acc == v) {
                        a->op = op::PUSH;
                        found(8);
                    }
                    top = v;
                } else if (!stack) {  // store, increment or decrement into the accumulator
                    if (top == v) top = State{};
                    acc = v;
                } else {
                    if (acc == v) acc = State{};
                    top = access == op::V_STORE ? State{} : v;
                }
                continue;
            }
            switch (o) {
                case op::RET:
                    if (nextIs(op::RET)) {
                        killNext();
                        found(0);
                    }
                    acc = top = State{};
                    break;
                case op::LDI:
                    if (nextIs(op::PUSH)) {
                        a->op = op::PUSHI;
                        killNext();
                        found(2);
                        top = Imm(a->a1);
                    } else if (acc == Imm(a->a1)) {
                        a->dead = true;
                        found(4);
                    } else {
                        acc = Imm(a->a1);
                    }
                    break;
                case op::PUSHI: {
                    int v = int16_t(uint16_t(a->a1));
                    if (v >= 0 && v <= 2) {
                        a->op = op::PUSH0 + 2 * v;
                        a->byteForm = false;
                        found(9 + v);
                    } else if (acc == Imm(v)) {
                        a->op = op::PUSH;
                        found(6);
                    } else if (top == Imm(v)) {
                        a->op = op::DUP;
                        found(7);
                    }
                    top = Imm(v);
                    break;
                }
                case op::PUSH: top = acc; break;
                case op::PUSH0: top = Imm(0); break;
                case op::PUSH1: top = Imm(1); break;
                case op::PUSH2: top = Imm(2); break;
                case op::PUSHSELF: top = State{State::Self}; break;
                case op::DUP: break;
                case op::SELFID:
                    if (nextIs(op::PUSH)) {
                        a->op = op::PUSHSELF;
                        killNext();
                        found(12);
                        top = State{State::Self};
                    } else if (nextIs(op::SEND)) {
                        a->op = op::SELF;
                        a->frame = next->frame;
                        killNext();
                        found(13);
                        acc = top = State{};
                    } else {
                        acc = top = State{};
                    }
                    break;
                case op::PTOA: {
                    State p = PropState(a->a1);
                    if (acc == p) {
                        a->dead = true;
                        found(5);
                    } else if (nextIs(op::PUSH)) {
                        a->op = op::PTOS;
                        killNext();
                        found(1);
                        top = p;
                    } else {
                        acc = p;
                    }
                    break;
                }
                case op::PTOS: {
                    State p = PropState(a->a1);
                    if (top == p) {
                        a->op = op::DUP;
                        found(8);
                    } else if (acc == p) {
                        a->op = op::PUSH;
                        found(8);
                    }
                    top = p;
                    break;
                }
                case op::ATOP:
                case op::IPTOA:
                case op::DPTOA: {
                    State p = PropState(a->a1);
                    if (top == p) top = State{};
                    acc = p;
                    break;
                }
                case op::STOP: {
                    State p = PropState(a->a1);
                    if (acc == p) acc = State{};
                    top = State{};
                    break;
                }
                case op::IPTOS:
                case op::DPTOS: {
                    State p = PropState(a->a1);
                    if (acc == p) acc = State{};
                    top = p;
                    break;
                }
                case op::TOSS:
                case op::LINK: top = State{}; break;
                case op::BT:
                case op::BNT:
                case op::JMP: {
                    seen.Clear();
                    Asm *t = a->target;
                    while (t && seen.Insert(t)) {
                        size_t at = placeOf(t);
                        if (at == count) break;
                        Asm *after = nullptr;
                        for (size_t j = at + 1; j < count; ++j) {
                            Asm *x = live[j];
                            if (x->dead || (x->kind != A_INSTR && x->kind != A_LOFS && x->kind != A_DATA)) continue;
                            after = x;
                            break;
                        }
                        if (!after || after->kind != A_INSTR ||
                            !(after->op == op::JMP || (after->op == o && o != op::JMP)))
                            break;
                        if (!after->target || after->target == t || seen.Has(after->target)) break;
                        t = after->target;
                        a->target = t;
                        found(3);
                    }
                    break;
                }
                default: acc = top = State{}; break;
            }
        }
        if (!changed) break;
        if (passes > 1000) break;  // every pass shortens the list; this only guards
    }
    optPasses = std::max(optPasses, passes);
}

namespace {

constexpr int OperandBytes(bool byteForm) { return byteForm ? 1 : 2; }

constexpr int ComputeSize(int o, bool byteForm) {
    if (op::IsVarOp(uint8_t(o))) return 1 + OperandBytes(byteForm);
    switch (o) {
        case op::BT:
        case op::BNT:
        case op::JMP: return 3;
        case op::CALL: return 4;
        case op::CALLK:
        case op::CALLB:
        case op::SUPER: return 2 + OperandBytes(byteForm);
        case op::CALLE: return 2 + 2 * OperandBytes(byteForm);
        case op::SEND:
        case op::SELF: return 2;
        case op::REST: return 2;
        case op::LEA: return 1 + 2 * OperandBytes(byteForm);
        default:
            if (formats::op::kTable[o >> 1].flags & 1) return 1 + OperandBytes(byteForm);
            return 1;
    }
}

constexpr InstrSizeTable MakeSizes() {
    InstrSizeTable t{};
    for (int o = 0; o < 256; ++o)
        for (int f = 0; f < 2; ++f) t.size[o][f] = uint8_t(ComputeSize(o, f != 0));
    return t;
}

}  // namespace

constinit const InstrSizeTable kInstrSizes = MakeSizes();

int NonOpcodeSize(int o, bool byteForm) {
    // Its low byte tells a variable access apart.
    if (op::IsVarOp(uint8_t(o))) return 1 + OperandBytes(byteForm);
    return 1;
}

// One entry of the layout table: a node whose size or offset a pass needs,
// after `gap` bytes of nodes of fixed size that no branch or call targets.
struct Assembler::Layout {
    enum Class : uint8_t { Fixed, Branch, Hunk, Bad };
    struct Entry {
        int gap = 0;
        int size = 0;      // branches and calls: the word-form size
        int cell = -1;     // where the node's offset is kept, when something targets it
        int target = -1;   // branches and calls: the target's cell (-1: none)
        uint8_t kind = 0;  // bad nodes: the kind, for the error
        Class cls = Fixed;
        bool shortForm = false;
    };
    std::vector<Entry> entries;
    int tail = 0;              // fixed bytes after the last entry
    std::vector<Asm *> owner;  // per cell: the node
    std::vector<int> offset;   // per cell: the node's latest offset
    bool bad = false;          // an entry of a kind the layout does not know
};

namespace {

bool IsJump(const Asm &a) { return a.kind == A_INSTR && (IsBranch(a.op) || a.op == op::CALL); }

Asm *JumpTarget(const Asm &a) {
    if (a.op == op::CALL) return a.sym ? static_cast<Asm *>(a.sym->ref) : nullptr;
    return a.target;
}

// The size of a node that is neither a branch, a call nor a hunk; -1 for
// a kind the layout does not know.
int FixedSize(const Asm &a) {
    switch (a.kind) {
        case A_INSTR: return InstrSize(a, false);
        case A_LABEL:
        case A_PROC:
        case A_METHOD: return 0;
        case A_DISPATCH:
        case A_DATA:
        case A_PROPWORD: return 2;
        case A_OBJPART: return a.op == 0 ? 2 : 0;
        case A_SAID: return a.bytes.size() == 1 ? 2 : int(a.bytes.size());
        case A_SYN: return 4;
        case A_TEXT: return a.text.empty() ? 2 : int(a.text.size()) + 1;
        case A_LOFS: return 3;
        case A_RUN: return a.size;
        default: return -1;
    }
}

}  // namespace

Assembler::Layout Assembler::BuildLayout() {
    Layout lay;
    // Room for every entry at once: the table is the largest thing the
    // layout makes, and growing it by doubling would hold two copies.
    size_t jumps = 0, others = 0;
    for (const Asm *a : list) {
        if (a->dead) continue;
        if (a->kind == A_RUN) {
            continue;  // its branches are counted in packedBranches_
        } else if (IsJump(*a)) {
            ++jumps;
        } else if (a->kind == A_HUNK || FixedSize(*a) < 0) {
            ++others;
        }
    }
    jumps += packedBranches_;
    for (LabelAt &l : labels_) l.cell = -1;
    lay.owner.reserve(jumps);
    lay.offset.reserve(jumps);
    lay.entries.reserve(2 * jumps + others);
    auto cellOf = [&](Asm *n) {
        if (n->mark >= 0 && size_t(n->mark) < lay.owner.size() && lay.owner[size_t(n->mark)] == n) return n->mark;
        return -1;
    };
    // Every target gets a cell holding its offset as a pass last set it;
    // a target outside the live list keeps the offset it has.
    for (Asm *a : list) {
        // Packed labels get theirs as the entries are made below.
        if (a->dead || !IsJump(*a)) continue;
        Asm *t = JumpTarget(*a);
        if (!t || cellOf(t) >= 0) continue;
        t->mark = int(lay.owner.size());
        lay.owner.push_back(t);
        lay.offset.push_back(t->offset);
    }
    int gap = 0;
    for (Asm *a : list) {
        if (a->dead) continue;
        if (a->kind == A_RUN) {
            // As the nodes it stands for: instructions add to the gap, a
            // label that is a target and a branch are entries.
            packed_.ForEach(size_t(a->a1), size_t(a->a2), [&](const Packed &p) {
                if (p.what == Packed::Instr) {
                    gap += p.size;
                    return;
                }
                Layout::Entry e;
                LabelAt &l = labels_[size_t(p.a1)];
                if (p.what == Packed::Label && !l.targeted) return;
                if (l.cell < 0) {
                    // A packed label's cell has no node.
                    l.cell = int(lay.owner.size());
                    lay.owner.push_back(nullptr);
                    lay.offset.push_back(l.offset);
                }
                if (p.what == Packed::Label) {
                    e.cell = l.cell;
                } else {
                    e.cls = Layout::Branch;
                    e.size = 3;
                    e.target = l.cell;
                }
                e.gap = gap;
                gap = 0;
                lay.entries.push_back(e);
            });
            continue;
        }
        Layout::Entry e;
        e.cell = cellOf(a);
        if (IsJump(*a)) {
            e.cls = Layout::Branch;
            e.size = a->op == op::CALL ? 4 : 3;
            Asm *t = JumpTarget(*a);
            e.target = t ? cellOf(t) : -1;
        } else if (a->kind == A_HUNK) {
            e.cls = Layout::Hunk;
            e.size = a->op == H_END ? 2 : 4;
        } else {
            int size = FixedSize(*a);
            if (size < 0) {
                e.cls = Layout::Bad;
                lay.bad = true;
                e.kind = a->kind;
                e.size = a->size;
            } else if (e.cell < 0) {
                gap += size;
                continue;
            } else {
                e.size = size;
            }
        }
        e.gap = gap;
        gap = 0;
        lay.entries.push_back(e);
    }
    lay.tail = gap;
    return lay;
}

int Assembler::Resolve(Layout &lay, bool shortForms) {
    ++resolvePasses;
    int off = 0;
    for (auto &e : lay.entries) {
        off += e.gap;
        if (e.cls == Layout::Hunk && (off & 1)) ++off;
        if (e.cell >= 0 && e.cls != Layout::Bad) lay.offset[size_t(e.cell)] = off;
        int size = e.size;
        if (e.cls == Layout::Branch) {
            bool shortForm = false;
            if (shortForms) {
                int d = e.target >= 0 ? lay.offset[size_t(e.target)] - (off + e.size) : 0;
                shortForm = d > -128 && d < 128;
            }
            e.shortForm = shortForm;
            if (shortForm) --size;
        } else if (e.cls == Layout::Bad) {
            diag_.Error("ResolveOffsets: bad AsmNode type: %x", e.kind);
        }
        off += size;
    }
    return off + lay.tail;
}

void Assembler::Store(const Layout &lay) {
    int off = 0;
    Asm *prevHunk = nullptr;
    int labelNo = 0;
    size_t next = 0;  // the next entry of the table
    for (Asm *p : list) {
        Asm &a = *p;
        if (a.dead) continue;
        if (a.kind == A_RUN) {
            a.offset = off;
            packed_.ForEach(size_t(a.a1), size_t(a.a2), [&](const Packed &q) {
                if (q.what == Packed::Instr) {
                    off += q.size;
                } else if (q.what == Packed::Label) {
                    LabelAt &l = labels_[size_t(q.a1)];
                    l.number = labelNo++;
                    l.offset = off;
                    if (l.cell >= 0) ++next;
                } else {
                    const Layout::Entry &b = lay.entries[next++];
                    off += b.size - (b.shortForm ? 1 : 0);
                }
            });
            a.size = off - a.offset;
            continue;
        }
        const Layout::Entry *e = nullptr;
        int size = FixedSize(a);
        if (IsJump(a) || a.kind == A_HUNK || size < 0 ||
            (a.mark >= 0 && size_t(a.mark) < lay.owner.size() && lay.owner[size_t(a.mark)] == &a))
            e = &lay.entries[next++];
        if (a.kind == A_HUNK) {
            if (off & 1) ++off;
            if (prevHunk) prevHunk->a1 = off - prevHunk->offset;
            if (a.op == H_SAID) saidBody = off + 4;
            if (a.op == H_TEXT) textBody = off + 4;
            prevHunk = &a;
            size = e->size;
        } else if (IsJump(a)) {
            a.byteForm = e->shortForm;
            size = e->size - (e->shortForm ? 1 : 0);
        } else if (size < 0) {
            off += a.size;  // reported by the passes; left as it is
            continue;
        }
        if (a.kind == A_LABEL) a.number = labelNo++;
        a.offset = off;
        a.size = size;
        off += size;
    }
    if (prevHunk) prevHunk->a1 = off - prevHunk->offset;
}

int Assembler::LayOut() {
    // Short forms while the size shrinks, then word forms until stable: the
    // written code carries every branch and call in its word form.
    // The short-form passes decide nothing that is written; on very long
    // scripts they would shrink a little per pass for hundreds of passes,
    // so they stop after a few.
    Layout lay = BuildLayout();
    int size = Resolve(lay, true);
    for (int pass = 1; pass < 8; ++pass) {
        int s = Resolve(lay, true);
        if (s >= size) break;
        size = s;
    }
    size = Resolve(lay, false);
    if (lay.bad) {
        // Each pass reports the bad nodes.
        for (;;) {
            int s = Resolve(lay, false);
            if (s == size) break;
            size = s;
        }
    } else {
        // With every branch and call in its word form no size depends on
        // an offset: the pass that finds the size unchanged would be this
        // one again. It is counted, not made.
        ++resolvePasses;
    }
    Store(lay);
    return size;
}

}  // namespace qel::plaven
