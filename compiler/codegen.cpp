// Code generation: parse trees into the assembly list of the script.
#include "formats/opcodes.h"

#include "compiler/assembler.h"

namespace qel::plaven {

namespace op = formats::op;

namespace {

// Parameters are the default, so a node of another kind would also be addressed as one.
int AreaOf(int kind) {
    switch (kind) {
        case N_GLOBAL: return op::V_GLOBAL;
        case N_LOCAL: return op::V_LOCAL;
        case N_TMP: return op::V_TEMP;
        default: return op::V_PARM;
    }
}

// The plain and the assigning form of an operator share an opcode; Assign does the loading and
// storing around it.
int ArithOp(int o) {
    switch (o) {
        case O_ADD:
        case O_ADDTO: return op::ADD;
        case O_MUL:
        case O_MULTO: return op::MUL;
        case O_SUB:
        case O_SUBTO: return op::SUB;
        case O_DIV:
        case O_DIVTO: return op::DIV;
        case O_MOD: return op::MOD;
        case O_SHL:
        case O_SHLTO: return op::SHL;
        case O_SHR:
        case O_SHRTO: return op::SHR;
        case O_XOR:
        case O_XORTO: return op::XOR;
        case O_AND:
        case O_ANDTO: return op::AND;
        case O_OR:
        case O_ORTO: return op::OR;
    }
    return op::ADD;
}

// Signed and unsigned comparisons have opcodes of their own, so the choice is made here and not
// from the operands.
int CompareOp(int o) {
    switch (o) {
        case O_GT: return op::GT;
        case O_GE: return op::GE;
        case O_LT: return op::LT;
        case O_LE: return op::LE;
        case O_EQ: return op::EQ;
        case O_NE: return op::NE;
        case O_UGT: return op::UGT;
        case O_UGE: return op::UGE;
        case O_ULT: return op::ULT;
        case O_ULE: return op::ULE;
    }
    return op::EQ;
}

}  // namespace

// Nodes are handed out from blocks of 1024 that are never moved: when pool_ grows, only the
// pointers to the blocks move. Labels, branches and symbols can therefore hold plain node
// pointers.
Asm *Assembler::PoolNode() {
    constexpr size_t kBlock = 1024;
    if (pool_.empty() || poolUsed_ == kBlock) {
        pool_.push_back(std::make_unique<Asm[]>(kBlock));
        poolUsed_ = 0;
    }
    return &pool_.back()[poolUsed_++];
}

// Appends at once, so the order of calls is the order of the code.
Asm *Assembler::Add(int kind, int opcode) {
    Asm *a = NewNode();
    list.push_back(a);
    a->kind = kind;
    a->op = opcode;
    return a;
}

Asm *Assembler::Instr(int opcode, int a1, bool byteForm) {
    Asm *a = Add(A_INSTR, opcode);
    a->a1 = a1;
    a->byteForm = byteForm;
    return a;
}

// The label is not in the list yet. Branches may point at it beforehand, and Place decides where
// it stands.
Asm *Assembler::NewLabel() {
    Asm *a = NewNode();
    a->kind = A_LABEL;
    return a;
}

// Property operands: the interpreter's objects carry five header words
// before the first property.
int Assembler::Prop(int offset) const { return offset + (opt_.heapForm ? 10 : 0); }

void Assembler::Place(Asm *label) { list.push_back(label); }

// The type is remembered so that Body can add to an open code hunk.
void Assembler::Hunk(int type) {
    Add(A_HUNK, type);
    lastHunk_ = type;
}

void Assembler::Branch(int opcode, Asm *label) {
    Asm *b = Instr(opcode);
    b->target = label;
}

// The value is cut to 16 signed bits before the form is chosen: 0xFFFF becomes -1 and takes the
// byte form, while 200 and -128 take the word form.
void Assembler::Ldi(int v) {
    int16_t s = int16_t(uint16_t(v));
    Instr(op::LDI, s, s >= -127 && s <= 127);
}

// With forceByte the caller answers for the value fitting a signed byte; Call and Send do so by
// limiting their counts to 127.
void Assembler::Pushi(int v, bool forceByte) {
    int16_t s = int16_t(uint16_t(v));
    Instr(op::PUSHI, s, forceByte || (s >= -127 && s <= 127));
}

// Access, indexing, stack use and area are all folded into the opcode, leaving the variable's
// number as the one operand. Numbers from 0 to 255 take the byte form.
void Assembler::VarOp(int access, const Node &var, bool indexed, bool stack) {
    Asm *a = Instr(op::VarOp(access, indexed, stack, AreaOf(var.kind)), var.val, var.val >= 0 && var.val < 256);
    a->sym = var.sym;
}

// ---- hunks built while parsing ----

void Assembler::Dispatch() {
    // The table is sized by the last entry number, not by how many publics there are: a last entry
    // of 4 gives five slots, 0 to 4. Slots that no public claims stay in place, so the later ones
    // keep their numbers.
    int n = script_.dispatchHunks.empty() ? 0 : script_.dispatchHunks.back() + 1;
    Hunk(H_DISPATCH);
    Add(A_DATA)->a1 = n;
    for (int e = 0; e < n; ++e) {
        Asm *d = Add(A_DISPATCH);
        for (auto &p : script_.publics)
            if (p.entry == e) d->sym = p.sym;
        Add(A_DATA)->a1 = 0;
    }
}

// Emits one procedure or method: entry node, frame, statements and a closing return, then
// optimises and packs just that stretch. Bodies that follow each other share one code hunk.
void Assembler::Body(Node &def, Symbol *name, ObjRec *obj) {
    if (lastHunk_ != H_CODE) Hunk(H_CODE);
    const size_t first = list.size();
    Asm *entry = Add(def.kind == N_METHDEF ? A_METHOD : A_PROC);
    entry->sym = name;
    entry->text = name ? name->name : "";
    if (def.kind == N_METHDEF && obj) {
        // Object reads this label when it lays out the method addresses, so a method's body has to
        // be generated before its object.
        if (SelEntry *e = obj->Find(name)) e->label = entry;
    } else if (name) {
        // The entry node is left in the procedure's symbol, which is also what a local call keeps.
        name->ref = entry;
    }
    if (def.val) Instr(op::LINK, def.val, def.val < 256);
    // Loops do not reach across bodies, so break and continue start with none open.
    loops_.clear();
    List(*def.kids[0]);
    // Added even after an explicit return, so that control cannot run on into the next body.
    Instr(op::RET);
    // The optimiser works on nodes and must come before Pack, which turns most of them into packed
    // records.
    if (!opt_.noOptimize) Optimize(first);
    Pack(first);
}

// Packed instructions have one operand and a frame byte: the two-operand
// ones (lea, calle) stay nodes, as do branches and calls.
void Assembler::Pack(size_t first) {
    // The body's own table (parameters and temporaries) is dropped when the
    // body ends; nothing packed points into it.
    const SymTbl *own = syms_.Innermost();
    // Only a table that is not permanent and lies deeper than level 3 counts as the body's own. It
    // is taken as free to go until a node that stays is found to name a symbol in it.
    if (own && (own->Permanent() || own->Depth() <= 3)) own = nullptr;
    bodyTableFree_ = own != nullptr;
    // The body's labels get numbers first (in their marks), so a branch
    // finds its label's before or after it; only a branch to a label of
    // this body is packed.
    // A label placed twice keeps its nodes (and so do its branches).
    const size_t firstLabel = labels_.size();
    // Kept as a member so that its storage serves one body after another. Entry i is the label
    // numbered firstLabel + i, which lets a mark be checked against the node itself.
    std::vector<Asm *> &bodyLabels = packLabels_;
    bodyLabels.clear();
    bool labelsOk = true;
    Asm **v = list.data() + first;
    const size_t count = list.size() - first;
    for (size_t k = 0; k < count; ++k) {
        Asm *a = v[k];
        if (a->kind != A_LABEL) continue;
        const size_t m = size_t(a->mark) - firstLabel;  // a mark of another pass or body reads as unseen
        if (a->mark >= int(firstLabel) && m < bodyLabels.size() && bodyLabels[m] == a) labelsOk = false;
        a->mark = int(labels_.size());
        labels_.emplace_back();
        bodyLabels.push_back(a);
    }
    // Gives back the numbers just handed out. With labelsOk false, labelOf answers -1 throughout,
    // so labels and branches both stay nodes.
    if (!labelsOk) labels_.resize(firstLabel);
    // A packed label keeps its kind and mark until the body is packed (a
    // branch after it still finds it); the run a label begins keeps the
    // label's mark as long.
    auto labelOf = [&](const Asm *t) {
        // A mark alone proves nothing, as it may be left from elsewhere; the label counts only if
        // the table holds this very node at that place.
        if (!labelsOk || !t) return -1;
        const size_t m = size_t(t->mark) - firstLabel;
        return m < bodyLabels.size() && bodyLabels[m] == t ? t->mark : -1;
    };
    size_t n = 0, branches = 0;
    // The run being made; its count and size are kept here and stored
    // when it ends.
    Asm *run = nullptr;
    int runCount = 0, runSize = 0;
    // Does nothing when no run is open, so it may be called before each node that stays and once
    // more at the end.
    auto endRun = [&]() {
        if (!run) return;
        run->a2 = runCount;
        run->size = runSize;
        run = nullptr;
    };
    // Compacts the list in place. Since n never passes k, no node is overwritten before it has
    // been read. For example push, lofsa, push, push becomes run, lofsa, run: three nodes, with
    // three records in packed_.
    for (size_t k = 0; k < count; ++k) {
        Asm *a = v[k];
        if (a->dead) {
            // Removed by the optimiser (nothing points at an instruction):
            // made again as a later node.
            a->Clear();
            free_.push_back(a);
            continue;
        }
        const int o = a->op;
        Packed p;
        if (a->kind == A_INSTR && !a->target && o >= 0 && o <= 0xFF && o != op::CALL && o != op::BT && o != op::BNT &&
            o != op::JMP && o != op::LEA && o != op::CALLE) {
            // A plain instruction: one operand and a frame byte.
            p.what = Packed::Instr;
            // A temporary or parameter is named by its interned name (which
            // outlives the body's table); anything else by its symbol's, as
            // the listing shows it. No symbol is read but the name's.
            if (a->sym) {
                const bool bodyVar = op::IsVarOp(uint8_t(o)) && op::VarOpArea(uint8_t(o)) >= op::V_TEMP;
                p.shown = bodyVar ? &a->sym->nm->text : &a->sym->name;
            }
            p.a1 = a->a1;
            p.frame = a->frame;
            p.op = uint8_t(o);
            p.byteForm = a->byteForm;
            p.size = uint8_t(InstrSize(o, a->byteForm));  // at most four bytes: opcode, a word, a frame byte
        } else if (a->kind == A_LABEL && labelsOk) {
            p.what = Packed::Label;
            p.a1 = a->mark;
        } else if (int t =
                       a->kind == A_INSTR && (o == op::BT || o == op::BNT || o == op::JMP) ? labelOf(a->target) : -1;
                   t >= 0) {
            p.what = Packed::Branch;
            p.a1 = t;
            // Notes on the label's record that some packed branch leads to it.
            labels_[size_t(t)].targeted = true;
            ++branches;
            p.op = uint8_t(o);
            p.size = 3;  // the word form
        } else {
            // A node that stays and names a parameter or temporary (lea of
            // one) keeps the body's table alive.
            if (own && a->sym && a->sym->table == own) bodyTableFree_ = false;
            // A node that stays must end the run, because a run stands for neighbouring records
            // and code order would be lost if it went on past the node.
            endRun();
            v[n++] = a;
            continue;
        }
        if (!run) {
            // The run's first node becomes the run.
            run = a;
            v[n++] = run;
            const int mark = a->kind == A_LABEL ? a->mark : -1;
            a->Clear();
            run->kind = A_RUN;
            run->mark = mark;
            // A run is the index of its first record plus a count, so nothing else may add to
            // packed_ while it is open.
            run->a1 = int(packed_.size());
            runCount = runSize = 0;
        } else {
            // A label is put on the free list uncleared, since later branches still compare
            // against it. That holds because no node is made before the loop at the end clears it.
            free_.push_back(a);
            if (a->kind != A_LABEL) a->Clear();
        }
        packed_.push_back(p);
        ++runCount;
        runSize += p.size;
    }
    endRun();
    packedBranches_ += branches;
    list.resize(first + n);
    // Labels that became runs lose only their mark, as the node is now live in the list as a run;
    // the others are wiped for reuse.
    if (labelsOk)
        for (Asm *l : bodyLabels) {
            if (l->kind == A_LABEL)
                l->Clear();
            else
                l->mark = -1;
        }
}

Asm Assembler::Unpack(const Packed &p) const {
    Asm a;
    UnpackInto(p, a);
    return a;
}

// Lays out an object or class: sizes, property values, for a class also the property selectors,
// then the method selectors and method addresses. Parallel tables are matched by position only, so
// every loop must walk sels in the same order with the same test.
void Assembler::Object(ObjRec *obj) {
    bool isClass = obj->isClass;
    Hunk(isClass ? H_CLASS : H_OBJECT);
    int P = obj->NumProps();
    int M = 0;
    for (auto &e : obj->sels) M += e.kind == S_METHOD ? 1 : 0;
    Asm *mark = Add(A_OBJPART, 0);
    mark->text = obj->name;
    mark->obj = obj;
    Add(A_DATA)->a1 = 0;
    // Bytes from the first property to the first method selector: the property values, a class's
    // selector list and the method count. With four properties that is (4 + 0 + 1) * 2 = 10 for an
    // object and (4 + 4 + 1) * 2 = 18 for a class.
    Add(A_DATA)->a1 = (P + (isClass ? P : 0) + 1) * 2;
    Add(A_DATA)->a1 = P;
    Asm *addr = Add(A_OBJPART, 1);
    addr->text = obj->name;
    // The label marks the first property, not the start of the hunk, so references to the object
    // lead there.
    obj->label = addr;
    for (auto &e : obj->sels) {
        if (!IsProperty(e.kind)) continue;
        // Plain numbers are final as they stand; the other kinds go out as property words that
        // carry their kind in relKind.
        Asm *w = Add(e.kind == S_PROPNUM ? A_DATA : A_PROPWORD);
        w->a1 = e.val;
        w->relKind = e.kind;
        w->sym = e.sel;
        w->text = "prop";
    }
    if (isClass) {
        Add(A_OBJPART, 2);
        for (auto &e : obj->sels)
            if (IsProperty(e.kind)) Add(A_DATA)->a1 = e.sel->val;
    }
    Add(A_OBJPART, 3);
    // With two methods the words are 2, both selectors, 0, then both addresses.
    Add(A_DATA)->a1 = M;
    for (auto &e : obj->sels)
        if (e.kind == S_METHOD) Add(A_DATA)->a1 = e.sel->val;
    Add(A_DATA)->a1 = 0;
    Add(A_OBJPART, 4);
    for (auto &e : obj->sels) {
        if (e.kind != S_METHOD) continue;
        Asm *m = Add(A_DATA);
        // The pointer is copied now, so a label that Body sets later would not reach this word.
        m->target = static_cast<Asm *>(e.label);
        m->sym = e.sel;
        m->text = "local";
    }
}

// ---- expressions ----

void Assembler::List(const Node &n) {
    for (auto &k : n.kids) Statement(*k);
}

// The result is left in the accumulator, and operands that must wait are pushed on the stack. Code
// for nested nodes may overwrite the accumulator, which is why each value still needed is pushed
// before the next is computed.
void Assembler::Expr(const Node &n) {
    switch (n.kind) {
        case N_NUM: Ldi(n.val); break;
        case N_SEL: Ldi(n.val); break;
        case N_GLOBAL:
        case N_LOCAL:
        case N_TMP:
        case N_PARM: VarOp(op::V_LOAD, n, false, false); break;
        case N_ELEM:
            // The index goes into the accumulator, where the indexed load takes it from.
            Expr(*n.kids[1]);
            VarOp(op::V_LOAD, *n.kids[0], true, false);
            break;
        case N_PROP: Instr(op::PTOA, Prop(n.val), Prop(n.val) < 256)->sym = n.sym; break;
        case N_NEAR:
        case N_SAID: {
            Asm *a = Add(A_LOFS, op::LOFSA);
            a->relKind = n.kind == N_NEAR ? S_PROPTEXT : S_PROPSAID;
            a->a1 = n.val;
            break;
        }
        case N_FAR:
            // A far reference is two words: the script number goes on the stack here and the other
            // stays in the accumulator, for Args to push. This is why such arguments count as 2.
            Pushi(script_.scriptNum, script_.scriptNum >= 0 && script_.scriptNum < 128);
            Ldi(n.val);
            break;
        case N_OBJ:
            if (n.val == -1) {
                Instr(op::SELFID);
            } else {
                Asm *a = Add(A_LOFS, op::LOFSA);
                a->sym = n.sym;
            }
            break;
        case N_CLASS:
        case N_SUPER: Instr(op::CLASS, n.val, n.val >= 0 && n.val < 256)->sym = n.sym; break;
        case N_ADDROF: {
            const Node &v = *n.kids[0];
            bool indexed = v.kind == N_ELEM;
            const Node &var = indexed ? *v.kids[0] : v;
            if (indexed) Expr(*v.kids[1]);
            // The first operand describes the variable: twice its area, plus 0x10 when indexed, so
            // area 1 with an index gives 18. The number itself goes in a2, and it alone decides
            // the form.
            Asm *a = Instr(op::LEA, AreaOf(var.kind) * 2 + (indexed ? 0x10 : 0), var.val >= 0 && var.val < 256);
            a->a2 = var.val;
            a->sym = var.sym;
            break;
        }
        case N_UNARY:
            Expr(*n.kids[0]);
            Instr(n.val == O_NOT ? op::NOT : n.val == O_NEG ? op::NEG : op::BNOT);
            break;
        case N_BINARY:
            Expr(*n.kids[0]);
            Instr(op::PUSH);
            Expr(*n.kids[1]);
            Instr(ArithOp(n.val));
            break;
        case N_NARY:
            // Evaluation stops at the first operand that settles the result, and that operand's
            // value stays in the accumulator as the value of the whole. The last operand needs no
            // branch, as the exit follows it.
            if (n.val == O_LAND || n.val == O_LOR) {
                Asm *exit = NewLabel();
                for (size_t i = 0; i < n.kids.size(); ++i) {
                    Expr(*n.kids[i]);
                    if (i + 1 < n.kids.size()) Branch(n.val == O_LAND ? op::BNT : op::BT, exit);
                }
                Place(exit);
                break;
            }
            // Folds from the left: 10, 3 and 2 under minus give 7 and then 5. A single operand
            // yields just its own value.
            Expr(*n.kids[0]);
            for (size_t i = 1; i < n.kids.size(); ++i) {
                Instr(op::PUSH);
                Expr(*n.kids[i]);
                Instr(ArithOp(n.val));
            }
            break;
        case N_COMP: Compare(n); break;
        case N_ASSIGN: Assign(n); break;
        case N_INCDEC: IncDec(n); break;
        case N_RETURN:
            // Without an operand the accumulator is returned as it happens to be.
            if (!n.kids.empty()) Expr(*n.kids[0]);
            Instr(op::RET);
            break;
        case N_CALL:
        case N_CALLE: Call(n); break;
        case N_SEND: Send(n); break;
        case N_LIST: List(n); break;
        case N_REST: Instr(op::REST, n.val, true); break;
        case N_IF: {
            Asm *elseL = NewLabel();
            Expr(*n.kids[0]);
            Branch(op::BNT, elseL);
            List(*n.kids[1]);
            if (n.kids.size() > 2) {
                Asm *end = NewLabel();
                Branch(op::JMP, end);
                Place(elseL);
                List(*n.kids[2]);
                Place(end);
            } else {
                Place(elseL);
            }
            break;
        }
        case N_COND: {
            Asm *end = NewLabel();
            // The children come in pairs of test and body. The last clause has no jump, because
            // the end label follows it directly.
            for (size_t i = 0; i + 1 < n.kids.size(); i += 2) {
                bool last = i + 2 >= n.kids.size();
                if (n.kids[i]->kind == N_ELSE) {
                    List(*n.kids[i + 1]);
                    continue;
                }
                Asm *next = NewLabel();
                Expr(*n.kids[i]);
                Branch(op::BNT, next);
                List(*n.kids[i + 1]);
                if (!last) Branch(op::JMP, end);
                Place(next);
            }
            Place(end);
            break;
        }
        case N_SWITCH:
        case N_SWITCHTO: {
            Asm *end = NewLabel();
            Expr(*n.kids[0]);
            // The switch value stays on the stack throughout. Each case compares a duplicate,
            // since the comparison uses up its stack operand, and the TOSS after the end label
            // drops the original whether or not a case matched.
            Instr(op::PUSH);
            if (n.kind == N_SWITCH) {
                for (size_t i = 1; i + 1 < n.kids.size(); i += 2) {
                    if (n.kids[i]->kind == N_ELSE) {
                        List(*n.kids[i + 1]);
                        continue;
                    }
                    Asm *next = NewLabel();
                    Instr(op::DUP);
                    Expr(*n.kids[i]);
                    Instr(op::EQ);
                    Branch(op::BNT, next);
                    List(*n.kids[i + 1]);
                    Branch(op::JMP, end);
                    Place(next);
                }
            } else {
                // The cases carry no values: child i is compared with i - 1, so the first case
                // answers to 0.
                for (size_t i = 1; i < n.kids.size(); ++i) {
                    Asm *next = NewLabel();
                    Instr(op::DUP);
                    Ldi(int(i - 1));
                    Instr(op::EQ);
                    Branch(op::BNT, next);
                    List(*n.kids[i]);
                    Branch(op::JMP, end);
                    Place(next);
                }
            }
            Place(end);
            Instr(op::TOSS);
            break;
        }
        case N_WHILE:
        case N_REPEAT:
        case N_FOR: Loop(n); break;
        case N_BREAK:
        case N_BREAKIF:
        case N_CONT:
        case N_CONTIF: {
            if (loops_.empty()) break;  // reported by the parser
            // Level 1 is the innermost loop. With three loops open, level 2 picks index 1; a level
            // below 1 counts as 1, and one beyond the outermost is cut to it.
            size_t level = size_t(n.val < 1 ? 1 : n.val);
            if (level > loops_.size()) level = loops_.size();
            LoopRec &l = loops_[loops_.size() - level];
            bool isBreak = n.kind == N_BREAK || n.kind == N_BREAKIF;
            Asm *to = isBreak ? l.exit : l.cont;
            if (n.kind == N_BREAKIF || n.kind == N_CONTIF) {
                Expr(*n.kids[0]);
                Branch(op::BT, to);
            } else {
                Branch(op::JMP, to);
            }
            break;
        }
        default: break;
    }
}

// The order of emission is not the order of the children: in a for loop the body (child 3) comes
// before the step (child 2).
void Assembler::Loop(const Node &n) {
    LoopRec l{NewLabel(), NewLabel(), nullptr};
    if (n.kind == N_FOR) {
        // The loop is not open yet, so a break in the initial part would refer to the loop around
        // it.
        List(*n.kids[0]);
        l.cont = NewLabel();
        loops_.push_back(l);
        Place(l.start);
        Expr(*n.kids[1]);
        Branch(op::BNT, l.exit);
        List(*n.kids[3]);
        // Continue must land on the step and not on the test, or the step would be skipped.
        Place(l.cont);
        List(*n.kids[2]);
        Branch(op::JMP, l.start);
        Place(l.exit);
    } else {
        // With no step to run, continue goes straight back to the top: to the test of a while, or
        // to the body of a repeat, which has no test and ends only by a jump out.
        l.cont = l.start;
        loops_.push_back(l);
        Place(l.start);
        if (n.kind == N_WHILE) {
            Expr(*n.kids[0]);
            Branch(op::BNT, l.exit);
            List(*n.kids[1]);
        } else {
            List(*n.kids[0]);
        }
        Branch(op::JMP, l.start);
        Place(l.exit);
    }
    loops_.pop_back();
}

// A chain such as a < b < c compares neighbours and leaves at the first false one, with that
// result in the accumulator. PPREV pushes the right operand of the comparison just made, so b is
// evaluated once although it is used twice.
void Assembler::Compare(const Node &n) {
    Asm *exit = n.kids.size() > 2 ? NewLabel() : nullptr;
    Expr(*n.kids[0]);
    Instr(op::PUSH);
    Expr(*n.kids[1]);
    Instr(CompareOp(n.val));
    for (size_t i = 2; i < n.kids.size(); ++i) {
        Branch(op::BNT, exit);
        Instr(op::PPREV);
        Expr(*n.kids[i]);
        Instr(CompareOp(n.val));
    }
    if (exit) Place(exit);
}

// The new value is computed first and stored after. A compound assignment loads the old value and
// pushes it as the left operand, so x -= 3 computes x - 3.
void Assembler::Assign(const Node &n) {
    const Node &t = *n.kids[0];
    const Node &v = *n.kids[1];
    bool compound = n.val != O_ASSIGN;
    auto loadTarget = [&]() {
        if (t.kind == N_ELEM) {
            Expr(*t.kids[1]);
            VarOp(op::V_LOAD, *t.kids[0], true, false);
        } else {
            Expr(t);
        }
    };
    auto value = [&]() {
        if (compound) {
            loadTarget();
            Instr(op::PUSH);
            Expr(v);
            Instr(ArithOp(n.val));
        } else {
            Expr(v);
        }
    };
    value();
    if (t.kind == N_ELEM) {
        // The value has to move to the stack, because the index is about to take the accumulator.
        Instr(op::PUSH);
        Expr(*t.kids[1]);
        VarOp(op::V_STORE, *t.kids[0], true, false);
    } else if (t.kind == N_PROP) {
        Instr(op::ATOP, Prop(t.val), Prop(t.val) < 256)->sym = t.sym;
    } else {
        VarOp(op::V_STORE, t, false, false);
    }
}

void Assembler::IncDec(const Node &n) {
    const Node &t = *n.kids[0];
    // Anything other than K_INC counts as a decrement.
    int access = n.val == K_INC ? op::V_INC : op::V_DEC;
    if (t.kind == N_ELEM) {
        Expr(*t.kids[1]);
        VarOp(access, *t.kids[0], true, false);
    } else if (t.kind == N_PROP) {
        Instr(access == op::V_INC ? op::IPTOA : op::DPTOA, Prop(t.val), Prop(t.val) < 256)->sym = t.sym;
    } else {
        VarOp(access, t, false, false);
    }
}

// Pushes the arguments from kids[first] on; answers the number of words.
int Assembler::Args(const Node &n, size_t first) {
    int words = 0;
    for (size_t i = first; i < n.kids.size(); ++i) {
        const Node &a = *n.kids[i];
        if (a.kind == N_REST) {
            // The words &rest pushes are known only at run time, so they are left out of the
            // count.
            Instr(op::REST, a.val, true);
        } else if (a.kind == N_FAR) {
            Expr(a);
            Instr(op::PUSH);
            words += 2;
        } else {
            Expr(a);
            Instr(op::PUSH);
            ++words;
        }
    }
    return words;
}

// The argument count goes on the stack ahead of the arguments, so it must be worked out before
// Args runs. One far argument and two plain ones make 4 words and a frame of 8.
void Assembler::Call(const Node &n) {
    int words = 0;
    for (auto &a : n.kids) words += a->kind == N_REST ? 0 : a->kind == N_FAR ? 2 : 1;
    // 127 is the largest count a signed byte holds, and it keeps the frame at 254 bytes, within
    // one byte.
    if (words > 127) {
        diag_.Error("Too many arguments.");
        return;
    }
    Pushi(words, true);
    Args(n, 0);
    Symbol *s = n.sym;
    if (n.kind == N_CALL) {
        Asm *a = Instr(op::CALL);
        a->sym = s;
        a->frame = 2 * words;
        return;
    }
    Extern *e = s->ext.get();
    int script = e ? e->script : 0, entry = e ? e->entry : 0;
    Asm *a;
    // Script 0xFFFF stands for the kernel and script 0 has a short call of its own; both need only
    // the entry number. Other scripts need two operands, and the byte form is used only when both
    // fit.
    if (script == 0xFFFF) {
        a = Instr(op::CALLK, entry, entry >= 0 && entry < 256);
    } else if (script == 0) {
        a = Instr(op::CALLB, entry, entry >= 0 && entry < 256);
    } else {
        a = Instr(op::CALLE, script, script < 256 && entry >= 0 && entry < 256);
        a->a2 = entry;
    }
    a->sym = s;
    a->frame = 2 * words;
}

// The messages are pushed in order and the receiver is evaluated last, so that it is in the
// accumulator when the send runs.
void Assembler::Send(const Node &n) {
    int total = 0;
    for (size_t m = 1; m < n.kids.size(); ++m) {
        const Node &msg = *n.kids[m];
        int words = 0;
        for (size_t i = 1; i < msg.kids.size(); ++i)
            words += msg.kids[i]->kind == N_REST ? 0 : msg.kids[i]->kind == N_FAR ? 2 : 1;
        // Each message costs two words besides its arguments, the selector and the count. One
        // message with one argument and one with none make 3 + 2 = 5 words, a frame of 10. The
        // limit applies to the whole send, because the frame covers all its messages.
        total += 2 + words;
    }
    if (total > 127) {
        diag_.Error("Too many arguments.");
        return;
    }
    if (opt_.heapForm) {
        // The machine adds the words &rest pushes to the first message only.
        for (size_t m = 2; m < n.kids.size(); ++m)
            for (auto &a : n.kids[m]->kids)
                if (a->kind == N_REST) diag_.Error("&rest allowed only in the first message of a send.");
    }
    for (size_t m = 1; m < n.kids.size(); ++m) {
        const Node &msg = *n.kids[m];
        Expr(*msg.kids[0]);
        Instr(op::PUSH);
        int words = 0;
        for (size_t i = 1; i < msg.kids.size(); ++i)
            words += msg.kids[i]->kind == N_REST ? 0 : msg.kids[i]->kind == N_FAR ? 2 : 1;
        Pushi(words, true);
        Args(msg, 1);
    }
    const Node &r = *n.kids[0];
    Asm *a;
    // Self and super have opcodes that imply the receiver, so no code is generated to load it.
    if (r.kind == N_OBJ && r.val == -1) {
        a = Instr(op::SELF);
    } else if (r.kind == N_SUPER) {
        a = Instr(op::SUPER, r.val, r.val >= 0 && r.val < 256);
    } else {
        Expr(r);
        a = Instr(op::SEND);
    }
    a->frame = 2 * total;
}

}  // namespace qel::plaven
