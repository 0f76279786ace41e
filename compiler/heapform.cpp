// The two-resource form the interpreter loads: a script resource (code,
// dispatch table, method dictionaries, selector tables, script fixups) and
// a heap resource (variables, objects, strings, heap fixups). It is laid
// out from the same assembly list as the hunk form; property operands
// were already biased by the five object header words in code generation.
#include <algorithm>
#include <unordered_map>

#include "formats/opcodes.h"

#include "compiler/assembler.h"

namespace qel::plaven {

namespace op = formats::op;

namespace {

// Appends v as a 16-bit little-endian word, so 0x1234 goes out as 34 12. Anything above 16 bits is
// dropped and -1 becomes FF FF; the size checks at the end of WriteHeapForm keep offsets within
// range.
void Put(std::vector<uint8_t> &b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(uint16_t(v) >> 8));
}

}  // namespace

// Works in two passes. The first assigns every offset in both resources; the second emits bytes in
// exactly the same order, so a forward reference is already known when it is written. A change to
// the size or order of anything emitted needs the matching change in the layout pass. An early
// false return leaves bytes and heapBytes untouched.
bool Assembler::WriteHeapForm() {
    // Objects in the order the source built them, then each class before
    // any subclass or instance of it in the same script.
    std::vector<ObjRec *> objs;
    for (Asm *a : list)
        if (a->kind == A_OBJPART && a->op == 0 && a->obj) objs.push_back(a->obj);
    // Counts how many superclasses of o are in this script's own list. A superclass from another
    // script ends the walk, so its direct subclass here has depth 0. The guard bounds the loop if
    // the superclass links form a cycle.
    auto depth = [&](ObjRec *o) {
        int d = 0;
        int sup = o->super;
        for (int guard = 0; sup >= 0 && sup < kMaxClasses && guard < kMaxClasses; ++guard) {
            ObjRec *s = classes_.classTable[sup];
            if (!s || s->script != script_.scriptNum || std::find(objs.begin(), objs.end(), s) == objs.end()) break;
            ++d;
            sup = s->super;
        }
        return d;
    };
    std::stable_sort(objs.begin(), objs.end(), [&](ObjRec *a, ObjRec *b) { return depth(a) < depth(b); });

    // Script resource layout.
    int ndisp = script_.maxEntry + 1;
    // Four header words (8 bytes) precede the dispatch table. Offsets leave out the two-byte
    // resource prefix, so with 3 dispatch entries the code starts at 14.
    int off = 8 + 2 * ndisp;
    // Each code node's offset in this form is kept in its scratch mark
    // (the layout is done with it); other nodes read as offset 0.
    auto at = [](const Asm *a) { return a && a->mark >= 0 ? a->mark : 0; };
    int hunk = -1;
    for (Asm *a : list) {
        // Cleared before the dead and hunk tests, so a node that gets no offset here cannot keep
        // an old mark.
        a->mark = -1;
        if (a->dead) continue;
        if (a->kind == A_HUNK) {
            hunk = a->op;
            continue;
        }
        if (hunk != H_CODE) continue;
        a->mark = off;
        if (a->kind == A_INSTR)
            off += InstrSize(*a);
        else if (a->kind == A_LOFS)
            off += 3;
        else if (a->kind == A_RUN)
            packed_.ForEach(size_t(a->a1), size_t(a->a2), [&](const Packed &q) {
                // A label takes no space. It records the offset of whatever follows it, which the
                // emitting pass needs for forward branches.
                if (q.what == Packed::Label)
                    labels_[size_t(q.a1)].heapOffset = off;
                else
                    off += q.size;
            });
    }
    std::unordered_map<const ObjRec *, int> dictAt, selAt, heapAt;
    for (ObjRec *o : objs) {
        // A dictionary is a count word and then a selector and code offset per method, so three
        // methods take 14 bytes.
        dictAt[o] = off;
        int m = 0;
        for (auto &e : o->sels) m += e.kind == S_METHOD ? 1 : 0;
        off += 2 + 4 * m;
    }
    for (ObjRec *o : objs) {
        if (!o->isClass) continue;
        selAt[o] = off;
        off += 2 * (o->NumProps() + 5);
    }
    // Code can end on an odd byte, but the fixup table starts on an even one. The same padding is
    // emitted just before the table.
    if (off & 1) ++off;
    int scriptFixups = off;

    // Heap layout.
    std::vector<VarSlot> vars = script_.vars;
    // Script 0 also holds the globals declared in headers. The table grows to the largest of the
    // three counts, and a header value fills only slots whose kind is still 0, so the script's own
    // typed entries win.
    if (script_.scriptNum == 0) {
        size_t n = std::max(vars.size(), script_.headerGlobals.size());
        if (script_.maxGlobalDeclared >= 0) n = std::max(n, size_t(script_.maxGlobalDeclared + 1));
        vars.resize(n);
        for (size_t i = 0; i < script_.headerGlobals.size(); ++i)
            if (vars[i].kind == 0) vars[i] = script_.headerGlobals[i];
    }
    // Two header words come before the variables. With 10 variables the first object is at 24; if
    // it has 8 properties it takes 26 bytes and the next one starts at 50.
    int hoff = 4 + 2 * int(vars.size());
    for (ObjRec *o : objs) {
        heapAt[o] = hoff;
        hoff += 2 * (o->NumProps() + 5);
    }
    hoff += 2;  // the word that ends the object list
    int textAt = hoff;
    hoff += script_.nearSize;
    int saidAt = hoff;
    hoff += vocab_.saidSize;
    if (hoff & 1) ++hoff;
    int heapLen = hoff;

    // The script resource.
    std::vector<uint8_t> s;
    s.reserve(size_t(scriptFixups) + 4);
    // Positions of the words in the script resource that hold heap offsets. Each is noted just
    // before its word is written.
    std::vector<int> sfix;
    s.push_back(0x82);
    s.push_back(0x00);
    auto spos = [&]() { return int(s.size()) - 2; };
    Put(s, scriptFixups);
    Put(s, 0);
    Put(s, script_.farTexts.empty() ? 0 : 1);
    Put(s, ndisp);
    for (int e = 0; e < ndisp; ++e) {
        Symbol *sym = nullptr;
        // No break, so if two publics share an entry number the later one is used. An entry
        // without a public stays 0.
        for (auto &p : script_.publics)
            if (p.entry == e) sym = p.sym;
        int v = 0;
        if (sym && sym->type == T_PROC) {
            Asm *t = static_cast<Asm *>(sym->ref);
            // An undefined procedure is reported and written as 0 so that later errors still show
            // up; the error count makes the final result false. An undefined object ends the run
            // at once.
            if (!t) diag_.Error("Undefined procedure: %s", sym->name.c_str());
            v = t ? at(t) : 0;
        } else if (sym) {
            auto it = sym->obj ? heapAt.find(sym->obj) : heapAt.end();
            if (it == heapAt.end()) {
                diag_.Error("Undefined object: %s", sym->name.c_str());
                return false;
            }
            sfix.push_back(spos());
            v = it->second;
        }
        Put(s, v);
    }
    hunk = -1;
    Asm x;  // the packed entry being encoded
    for (Asm *a : list) {
        if (a->dead) continue;
        if (a->kind == A_HUNK) {
            hunk = a->op;
            continue;
        }
        if (hunk != H_CODE) continue;
        // Catches any disagreement between InstrSize and the bytes really encoded. An error inside
        // a packed run shows up at the next live code node.
        if (spos() != at(a)) {
            diag_.Error("Assemble: internal offset mismatch at $%x", at(a));
            return false;
        }
        if (a->kind == A_INSTR) {
            int o = a->op;
            // LOFSA and LOFSS are accepted only as A_LOFS nodes, because that branch records the
            // fixup their operand needs.
            if (!op::IsVarOp(uint8_t(o)) && (op::IsDummy(uint8_t(o)) || o == op::LOFSA || o == op::LOFSS)) {
                diag_.Error("Assemble: Hey! Bad opcode!: %x", o);
                return false;
            }
            // The copy lets branches and calls be forced to their word form without altering the
            // list node. Displacements count from the end of the instruction: a three-byte jump at
            // 100 to 120 holds 120 - 103 = 17.
            Asm sized = *a;
            sized.byteForm = (o == op::BT || o == op::BNT || o == op::JMP || o == op::CALL) ? false : a->byteForm;
            int end = at(a) + InstrSize(sized);
            int disp = 0;
            if (o == op::CALL) {
                Asm *t = a->sym ? static_cast<Asm *>(a->sym->ref) : nullptr;
                if (!t) diag_.Error("Undefined procedure: %s", a->sym ? a->sym->name.c_str() : "?");
                disp = t ? at(t) - end : 0;
            } else if (a->target) {
                disp = at(a->target) - end;
            }
            EncodeInstr(sized, disp, false, s);
        } else if (a->kind == A_RUN) {
            // The callback cannot return from the outer function, so this flag makes it skip the
            // remaining entries and is tested after the walk.
            bool bad = false;
            packed_.ForEach(size_t(a->a1), size_t(a->a2), [&](const Packed &q) {
                if (q.what == Packed::Label || bad) return;
                UnpackInto(q, x);
                if (q.what == Packed::Branch) {
                    EncodeInstr(x, labels_[size_t(q.a1)].heapOffset - (spos() + x.size), false, s);
                    return;
                }
                if (!op::IsVarOp(uint8_t(q.op)) &&
                    (op::IsDummy(uint8_t(q.op)) || q.op == op::LOFSA || q.op == op::LOFSS)) {
                    diag_.Error("Assemble: Hey! Bad opcode!: %x", int(q.op));
                    bad = true;
                    return;
                }
                EncodeInstr(x, 0, false, s);
            });
            if (bad) return false;
        } else if (a->kind == A_LOFS) {
            s.push_back(uint8_t(a->op));
            int v = 0;
            if (a->relKind == S_PROPTEXT) {
                v = textAt + a->a1;
            } else if (a->relKind == S_PROPSAID) {
                v = saidAt + a->a1;
            } else {
                auto it = a->sym && a->sym->obj ? heapAt.find(a->sym->obj) : heapAt.end();
                if (it == heapAt.end()) {
                    diag_.Error("Undefined object: %s", a->sym ? a->sym->name.c_str() : "?");
                    return false;
                }
                v = it->second;
            }
            // The opcode byte is already out, so this is the position of the operand word and not
            // of the instruction.
            sfix.push_back(spos());
            Put(s, v);
        }
    }
    for (ObjRec *o : objs) {
        int m = 0;
        for (auto &e : o->sels) m += e.kind == S_METHOD ? 1 : 0;
        Put(s, m);
        for (auto &e : o->sels) {
            if (e.kind != S_METHOD) continue;
            Put(s, e.sel->val);
            Asm *t = static_cast<Asm *>(e.label);
            Put(s, t ? at(t) : 0);
        }
    }
    for (ObjRec *o : objs) {
        if (!o->isClass) continue;
        // Five filler words stand opposite the object's header words, so entry n of this table
        // names the selector of word n in the object.
        for (int i = 0; i < 5; ++i) Put(s, 0xFFFF);
        for (auto &e : o->sels)
            if (IsProperty(e.kind)) Put(s, e.sel->val);
    }
    if (spos() & 1) s.push_back(0);
    Put(s, int(sfix.size()));
    for (int f : sfix) Put(s, f);

    // The heap resource.
    std::vector<uint8_t> h;
    std::vector<int> hfix;
    h.push_back(0x91);
    h.push_back(0x00);
    auto hpos = [&]() { return int(h.size()) - 2; };
    Put(h, heapLen);
    Put(h, int(vars.size()));
    // Text and said values are relative to the start of their own area. They are turned into heap
    // offsets and noted for fixup, while other kinds are written unchanged.
    auto value = [&](int kind, int v) {
        if (kind == S_PROPTEXT || kind == T_NEAR) {
            hfix.push_back(hpos());
            Put(h, textAt + v);
        } else if (kind == S_PROPSAID || kind == T_SAID) {
            hfix.push_back(hpos());
            Put(h, saidAt + v);
        } else {
            Put(h, v);
        }
    };
    for (auto &v : vars) value(v.kind, v.val);
    for (ObjRec *o : objs) {
        int p = o->NumProps();
        Put(h, 0x1234);
        Put(h, p + 5);
        // This word and the next are offsets into the script resource, so they are not added to
        // the heap fixups. Instances have no selector table and get 0.
        Put(h, o->isClass ? selAt[o] : 0);
        Put(h, dictAt[o]);
        Put(h, 0);
        // This word is property 0, which is why the loop below writes nothing for index 0. Six
        // words here plus p - 1 properties give the p + 5 words reserved in the layout.
        Put(h, o->isClass ? o->num : 0xFFFF);
        int idx = 0;
        for (auto &e : o->sels) {
            if (!IsProperty(e.kind)) continue;
            if (idx == 1)
                Put(h, e.val);  // superClass
            else if (idx == 2)
                Put(h, e.val);  // -info-
            else if (idx > 2)
                value(e.kind, e.val);
            ++idx;
        }
    }
    // Stands where the next object's 0x1234 would be, which ends the list.
    Put(h, 0);
    for (size_t i = 0; i < script_.nearTexts.size(); ++i) {
        const std::string &t = script_.nearTexts[i];
        h.insert(h.end(), t.begin(), t.end());
        h.push_back(0);
        // An empty text takes two zero bytes. nearSize has to count it that way or the length
        // check below fails.
        if (t.empty()) h.push_back(0);
    }
    for (auto &sd : vocab_.saids) {
        h.insert(h.end(), sd.bytes.begin(), sd.bytes.end());
        if (sd.bytes.size() == 1) h.push_back(0);
    }
    if (hpos() & 1) h.push_back(0);
    if (hpos() != heapLen) {
        diag_.Error("Assemble: internal heap size mismatch");
        return false;
    }
    Put(h, int(hfix.size()));
    for (int f : hfix) Put(h, f);

    // The limit is 65535 bytes after the two-byte prefix, fixup table included, so every offset
    // fits in a word.
    if (s.size() > 0x10001 || h.size() > 0x10001) {
        diag_.Error("Script too large.");
        return false;
    }
    if (heapLen > 0x8000) diag_.Warning("Heap of script %d is %d bytes.", script_.scriptNum, heapLen);
    bytes = std::move(s);
    heapBytes = std::move(h);
    // The buffers have been handed over even if errors were counted, so the caller must go by this
    // result.
    return diag_.errors == 0;
}

}  // namespace qel::plaven
