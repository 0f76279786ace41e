// Assembling a script: the closing hunks, optimisation, resolution and
// the bytes of the script resource; the text resource; output files.
#include <algorithm>

#include "formats/opcodes.h"

#include "compiler/assembler.h"
#include "dos/dos.h"

namespace qel::plaven {

namespace op = formats::op;

namespace {

const char *kHunkNames[] = {"end",   "object",   "code",   "synonyms", "meta-strings", "text",
                            "class", "dispatch", "fixups", "far text", "variables"};

}  // namespace

void EncodeInstr(const Asm &a, int disp, bool hi, std::vector<uint8_t> &bytes) {
    auto word = [&](int v) {
        uint16_t w = uint16_t(v);
        bytes.push_back(hi ? uint8_t(w >> 8) : uint8_t(w));
        bytes.push_back(hi ? uint8_t(w) : uint8_t(w >> 8));
    };
    auto operand = [&](int v) {
        if (a.byteForm)
            bytes.push_back(uint8_t(v));
        else
            word(v);
    };
    int o = a.op;
    if (o == op::REST) {
        bytes.push_back(0x59);
        bytes.push_back(uint8_t(a.a1));
        return;
    }
    bool hasForms = op::IsVarOp(uint8_t(o)) || (op::kTable[o >> 1].flags & 2);
    bytes.push_back(uint8_t(o | (a.byteForm && hasForms ? 1 : 0)));
    switch (o) {
        case op::BT:
        case op::BNT:
        case op::JMP: operand(disp); break;
        case op::CALL:
            operand(disp);
            bytes.push_back(uint8_t(a.frame));
            break;
        case op::CALLK:
        case op::CALLB:
        case op::SUPER:
            operand(a.a1);
            bytes.push_back(uint8_t(a.frame));
            break;
        case op::CALLE:
            operand(a.a1);
            operand(a.a2);
            bytes.push_back(uint8_t(a.frame));
            break;
        case op::SEND:
        case op::SELF: bytes.push_back(uint8_t(a.frame)); break;
        case op::LEA:
            operand(a.a1);
            operand(a.a2);
            break;
        default:
            if (op::IsVarOp(uint8_t(o)) || (op::kTable[o >> 1].flags & 1)) operand(a.a1);
            break;
    }
}

std::string ResourceName(const Compiler &c, int type, int num) {
    static const char *kExt[] = {"v56", "p56", "scr", "tex", "snd", "mem", "voc", "fon", "cur",
                                 "pat", "bit", "pal", "cda", "aud", "syn", "",    "",    "hep"};
    static const char *kName[] = {"view",  "pic",    "script",  "text",    "sound", "memory", "vocab", "font", "cursor",
                                  "patch", "bitmap", "palette", "cdaudio", "audio", "sync",   "",      "",     "heap"};
    int i = type - 0x80;
    if (c.opt.oldNames) return c.opt.outDir + Fmt("%s.%03d", kName[i], num);
    return c.opt.outDir + Fmt("%d.%s", num, kExt[i]);
}

bool Assembler::Assemble() {
    // Closing hunks of the source.
    if (!vocab_.saids.empty()) {
        Hunk(H_SAID);
        for (auto &s : vocab_.saids) Add(A_SAID)->bytes = s.bytes;
    }
    if (!vocab_.synonyms.empty()) {
        Hunk(H_SYNONYMS);
        for (auto &[from, to] : vocab_.synonyms) {
            Asm *s = Add(A_SYN);
            s->a1 = from;
            s->a2 = to;
        }
        Add(A_DATA)->a1 = 0xFFFF;
    }
    if (!script_.nearTexts.empty()) {
        Hunk(H_TEXT);
        for (auto &t : script_.nearTexts) Add(A_TEXT)->text = t;
    }
    if (!script_.farTexts.empty()) Hunk(H_FARTEXT);

    // Script 0 holds the globals of the whole game: every global declared
    // anywhere in the run gets its slot, with the headers' initial values.
    std::vector<VarSlot> vars = script_.vars;
    if (script_.scriptNum == 0) {
        size_t n = std::max(vars.size(), script_.headerGlobals.size());
        if (script_.maxGlobalDeclared >= 0) n = std::max(n, size_t(script_.maxGlobalDeclared + 1));
        vars.resize(n);
        for (size_t i = 0; i < script_.headerGlobals.size(); ++i)
            if (vars[i].kind == 0) vars[i] = script_.headerGlobals[i];
    }
    if (!vars.empty()) {
        Hunk(H_VARS);
        for (auto &v : vars) {
            bool rel = v.kind == T_NEAR || v.kind == T_SAID;
            Asm *w = Add(rel ? A_PROPWORD : A_DATA);
            w->a1 = v.val;
            w->relKind = v.kind == T_NEAR ? S_PROPTEXT : S_PROPSAID;
        }
    }
    fixupCount_ = 0;
    for (auto &a : list)
        if (a->kind == A_LOFS || a->kind == A_PROPWORD) ++fixupCount_;
    if (fixupCount_) {
        Hunk(H_FIXUPS);
        Add(A_DATA)->a1 = fixupCount_;
        Add(A_DATA)->a1 = 0;
        for (int i = 0; i < fixupCount_; ++i) Add(A_DATA)->text = "fixup";
    }
    Hunk(H_END);

    // Each body was optimised as it was made; a script without one still
    // counts the pass that finds nothing to do.
    if (!opt_.noOptimize) optPasses = std::max(optPasses, 1);
    int size = LayOut();
    if (size > 0xFFFF) {
        diag_.Error("Script too large.");
        return false;
    }
    if (diag_.errors) return false;
    return opt_.heapForm ? WriteHeapForm() : Write();
}

bool Assembler::Write() {
    bytes.clear();
    bytes.push_back(0x82);
    bytes.push_back(0x00);
    bool hi = opt_.highByteFirst;
    auto word = [&](int v) {
        uint16_t w = uint16_t(v);
        if (hi) {
            bytes.push_back(uint8_t(w >> 8));
            bytes.push_back(uint8_t(w));
        } else {
            bytes.push_back(uint8_t(w));
            bytes.push_back(uint8_t(w >> 8));
        }
    };
    auto pos = [&]() { return int(bytes.size()) - 2; };
    std::vector<int> relocs;
    std::vector<Asm *> fixupSlots;
    codeBytes = objectBytes = synonymBytes = 0;
    int hunkType = -1, hunkStart = 0;
    auto closeHunk = [&]() {
        int n = pos() - hunkStart;
        if (hunkType == H_CODE) codeBytes += n;
        if (hunkType == H_OBJECT) objectBytes += n;
        if (hunkType == H_SYNONYMS) synonymBytes += n;
    };
    Asm x;  // the packed entry being encoded
    for (auto &p : list) {
        Asm &a = *p;
        if (a.dead) continue;
        if (a.kind == A_HUNK && (pos() & 1)) bytes.push_back(0);
        if (a.kind != A_LABEL && a.kind != A_PROC && a.kind != A_METHOD && pos() != a.offset) {
            diag_.Error("Assemble: internal offset mismatch at $%x", a.offset);
            return false;
        }
        switch (a.kind) {
            case A_HUNK:
                if (hunkType >= 0) closeHunk();
                hunkType = a.op;
                hunkStart = pos();
                word(a.op);
                if (a.op != H_END) word(a.a1);
                break;
            case A_INSTR: {
                int o = a.op;
                if (!op::IsVarOp(uint8_t(o)) && (op::IsDummy(uint8_t(o)) || o == op::LOFSA || o == op::LOFSS)) {
                    diag_.Error("Assemble: Hey! Bad opcode!: %x", o);
                    return false;
                }
                int disp = 0;
                if (o == op::CALL) {
                    Asm *t = a.sym ? static_cast<Asm *>(a.sym->ref) : nullptr;
                    if (!t) diag_.Error("Undefined procedure: %s", a.sym ? a.sym->name.c_str() : "?");
                    disp = t ? t->offset - (a.offset + a.size) : 0;
                } else if (a.target) {
                    disp = a.target->offset - (a.offset + a.size);
                }
                EncodeInstr(a, disp, hi, bytes);
                break;
            }
            case A_RUN:
                for (size_t i = size_t(a.a1); i < size_t(a.a1) + size_t(a.a2); ++i) {
                    const Packed &q = packed_[i];
                    if (q.what == Packed::Label) continue;
                    UnpackInto(q, x);
                    if (q.what == Packed::Branch) {
                        EncodeInstr(x, labels_[size_t(q.a1)].offset - (pos() + x.size), hi, bytes);
                        continue;
                    }
                    if (!op::IsVarOp(uint8_t(q.op)) &&
                        (op::IsDummy(uint8_t(q.op)) || q.op == op::LOFSA || q.op == op::LOFSS)) {
                        diag_.Error("Assemble: Hey! Bad opcode!: %x", int(q.op));
                        return false;
                    }
                    EncodeInstr(x, 0, hi, bytes);
                }
                break;
            case A_LOFS: {
                bytes.push_back(uint8_t(a.op));
                int v = 0;
                if (a.relKind == S_PROPTEXT) {
                    v = textBody + a.a1;
                } else if (a.relKind == S_PROPSAID) {
                    v = saidBody + a.a1;
                } else {
                    ObjRec *o = a.sym ? a.sym->obj : nullptr;
                    Asm *l = o ? static_cast<Asm *>(o->label) : nullptr;
                    if (!l) {
                        diag_.Error("Undefined object: %s", a.sym ? a.sym->name.c_str() : "?");
                        return false;
                    }
                    v = l->offset;
                }
                relocs.push_back(pos());
                word(v);
                break;
            }
            case A_DISPATCH: {
                int v = 0;
                if (a.sym) {
                    if (a.sym->type == T_PROC) {
                        Asm *t = static_cast<Asm *>(a.sym->ref);
                        if (!t) diag_.Error("Undefined procedure: %s", a.sym->name.c_str());
                        v = t ? t->offset : 0;
                    } else {
                        ObjRec *o = a.sym->obj;
                        Asm *l = o ? static_cast<Asm *>(o->label) : nullptr;
                        if (!l) {
                            diag_.Error("Undefined object: %s", a.sym->name.c_str());
                            return false;
                        }
                        v = l->offset;
                    }
                }
                word(v);
                break;
            }
            case A_DATA:
                if (a.text == "fixup") {
                    fixupSlots.push_back(&a);
                    word(0);
                } else if (a.target) {
                    word(a.target->offset);
                } else {
                    word(a.a1);
                }
                break;
            case A_PROPWORD:
                relocs.push_back(pos());
                word(a.a1 + (a.relKind == S_PROPTEXT ? textBody : saidBody));
                break;
            case A_OBJPART:
                if (a.op == 0) word(0x1234);
                break;
            case A_SAID:
                bytes.insert(bytes.end(), a.bytes.begin(), a.bytes.end());
                if (a.bytes.size() == 1) bytes.push_back(0);
                break;
            case A_SYN:
                word(a.a1);
                word(a.a2);
                break;
            case A_TEXT:
                bytes.insert(bytes.end(), a.text.begin(), a.text.end());
                bytes.push_back(0);
                if (a.text.empty()) bytes.push_back(0);
                break;
            default: break;
        }
    }
    closeHunk();
    // The fixup offsets, in writing order.
    for (size_t i = 0; i < fixupSlots.size() && i < relocs.size(); ++i) {
        size_t at = size_t(fixupSlots[i]->offset) + 2;
        uint16_t w = uint16_t(relocs[i]);
        bytes[at] = hi ? uint8_t(w >> 8) : uint8_t(w);
        bytes[at + 1] = hi ? uint8_t(w) : uint8_t(w >> 8);
    }
    return diag_.errors == 0;
}

void Compiler::RemoveStaleOutputTemporaries(const std::string &output) {
    // One scan of the output folder a run, not one per output.
    if (!outSweep || outSweepDir != opt.outDir) {
        outSweep = std::make_unique<dos::TemporarySweep>(opt.outDir);
        outSweepDir = opt.outDir;
    }
    outSweep->Remove(output.substr(opt.outDir.size()));
}

void WriteScriptOutputs(Compiler &c, Assembler *as) {
    if (c.script.scriptNum < 0) return;
    std::string scr = ResourceName(c, 0x82, c.script.scriptNum);
    std::string tex = ResourceName(c, 0x83, c.script.scriptNum);
    // Temporaries a killed run left beside these outputs go first.
    c.RemoveStaleOutputTemporaries(scr);
    c.RemoveStaleOutputTemporaries(tex);
    if (c.opt.heapForm) c.RemoveStaleOutputTemporaries(ResourceName(c, 0x91, c.script.scriptNum));
    bool ok = c.diag.errors == 0 && as && as->Assemble();
    if (!ok) {
        // A failed source leaves no outputs of its number behind.
        dos::Remove(scr);
        dos::Remove(tex);
        if (c.opt.heapForm) dos::Remove(ResourceName(c, 0x91, c.script.scriptNum));
        return;
    }
    // A script's resources (script, heap, far texts) only work together:
    // all of them are replaced, or none is.
    std::vector<dos::Staged> outputs;
    dos::SafeWriter scrOut, hepOut, texOut;
    auto stage = [&](dos::SafeWriter &w, const std::string &name, const std::vector<uint8_t> &bytes) {
        // A lost script output is made again by compiling its source: no
        // flush to disk before the rename.
        if (w.Open(name, {.sync = false, .removeStale = false, .seen = c.OutputNames()}) != dos::Err::None)
            c.diag.OutputFailure(name);
        w.Write(bytes.data(), bytes.size());
        outputs.push_back({&w, name});
    };
    stage(scrOut, scr, as->bytes);
    if (c.opt.heapForm) stage(hepOut, ResourceName(c, 0x91, c.script.scriptNum), as->heapBytes);
    if (c.script.farTexts.empty()) {
        if (dos::IsPlainFile(tex, c.OutputNames())) outputs.push_back({nullptr, tex});
    } else {
        std::vector<uint8_t> t = {0x83, 0x00};
        for (auto &s : c.script.farTexts) {
            t.insert(t.end(), s.begin(), s.end());
            t.push_back(0);
        }
        stage(texOut, tex, t);
    }
    size_t failed = 0;
    // No reader looks for a script's old resources set aside: they are
    // swapped with the new ones, the fewest changes to the folder.
    if (dos::CommitTogether(outputs, &failed, dos::KeepOld::Swapped) != dos::Err::None)
        c.diag.OutputFailure(outputs[failed].dosPath);
}

std::string Assembler::Listing() const {
    // The fixup entries hold the offsets of the words that hold offsets
    // (lofsa operands and text or said properties), in list order, as the
    // writer fills them.
    std::vector<int> relocs;
    for (auto &p : list) {
        if (p->dead) continue;
        if (p->kind == A_LOFS) relocs.push_back(p->offset + 1);
        if (p->kind == A_PROPWORD) relocs.push_back(p->offset);
    }
    size_t fixup = 0;
    std::string s;
    // One instruction's line; `shown` is the name it shows (its symbol's).
    auto instrLine = [&](const Asm &a, const std::string *shown) {
        int o = a.op;
        std::string name;
        if (op::IsVarOp(uint8_t(o))) {
            static const char kAcc[] = "ls+-";
            static const char kArea[] = "gltp";
            name += kAcc[op::VarOpAccess(uint8_t(o))];
            name += op::VarOpStack(uint8_t(o)) ? 's' : 'a';
            name += kArea[op::VarOpArea(uint8_t(o))];
            if (op::VarOpIndexed(uint8_t(o))) name += 'i';
        } else {
            name = op::kTable[o >> 1].name;
        }
        s += Fmt("\t\t%5x\t", a.offset);
        bool hasOperand = op::IsVarOp(uint8_t(o)) || (op::kTable[o >> 1].flags & 1);
        if (o == op::BT || o == op::BNT || o == op::JMP)
            s += Fmt("%-5s$%-4x\t(.%d)\n", name.c_str(), a.target ? a.target->offset : 0,
                     a.target ? a.target->number : 0);
        else if (o == op::CALLE)
            s += Fmt("%-5s$%x/$%x\t(%s)\n", name.c_str(), a.a1, a.a2, shown ? shown->c_str() : "");
        else if (o == op::CALL) {
            Asm *t = a.sym ? static_cast<Asm *>(a.sym->ref) : nullptr;
            s += Fmt("%-5s$%-4x\t(%s)\n", name.c_str(), t ? t->offset : 0, shown ? shown->c_str() : "");
        } else if (hasOperand && shown)
            s += Fmt("%-5s$%-4x\t(%s)\n", name.c_str(), uint16_t(a.a1), shown->c_str());
        else if (hasOperand)
            s += Fmt("%-5s$%-4x\n", name.c_str(), uint16_t(a.a1));
        else
            s += Fmt("%s\n", name.c_str());
    };
    for (auto &p : list) {
        const Asm &a = *p;
        if (a.dead) continue;
        switch (a.kind) {
            case A_HUNK:
                s += Fmt("\n\n\nHunk: %s  (%d bytes)\n", a.op <= 10 ? kHunkNames[a.op] : "?", a.op == H_END ? 2 : a.a1);
                break;
            case A_LABEL: s += Fmt(".%d\n", a.number); break;
            case A_PROC: s += Fmt("\n\n\nProcedure: %s\n", a.text.c_str()); break;
            case A_METHOD: s += Fmt("\n\n\nMethod: %s\n", a.text.c_str()); break;
            case A_OBJPART:
                if (a.op == 0)
                    s += Fmt("\nObject: %-20s\n", a.text.c_str());
                else {
                    static const char *kParts[] = {"", "(properties)", "(property dictionary)", "(method dictionary)",
                                                   "(methods)"};
                    s += Fmt("\t\t%s\n", kParts[a.op]);
                }
                break;
            case A_INSTR: instrLine(a, a.sym ? &a.sym->name : nullptr); break;
            case A_RUN: {
                int off = a.offset;
                for (size_t i = size_t(a.a1); i < size_t(a.a1) + size_t(a.a2); ++i) {
                    const Packed &q = packed_[i];
                    if (q.what == Packed::Label) {
                        s += Fmt(".%d\n", labels_[size_t(q.a1)].number);
                        continue;
                    }
                    Asm x = Unpack(q), label;
                    if (q.what == Packed::Branch) {
                        label.offset = labels_[size_t(q.a1)].offset;
                        label.number = labels_[size_t(q.a1)].number;
                        x.target = &label;
                    }
                    x.offset = off;
                    off += x.size;
                    instrLine(x, q.shown);
                }
                break;
            }
            case A_LOFS: {
                // The operand as written: the offset of the object, text or
                // said specification.
                const Asm *l = a.sym && a.sym->obj ? static_cast<const Asm *>(a.sym->obj->label) : nullptr;
                s += Fmt("\t\t%5x\t%-5s$%-4x\t(%s)\n", a.offset, "lofsa",
                         a.relKind == S_PROPTEXT   ? textBody + a.a1
                         : a.relKind == S_PROPSAID ? saidBody + a.a1
                         : l                       ? l->offset
                                                   : 0,
                         a.sym                     ? a.sym->name.c_str()
                         : a.relKind == S_PROPTEXT ? "text"
                                                   : "said");
                break;
            }
            case A_DATA: {
                int v = a.target ? a.target->offset : a.a1;
                if (a.text == "fixup") v = fixup < relocs.size() ? relocs[fixup++] : 0;
                s += Fmt("\t\t%5x\tword\t$%x\n", a.offset, uint16_t(v));
                break;
            }
            case A_PROPWORD:
                s += Fmt("\t\t%5x\t%-6s$%-4x\t(%s)\n", a.offset, a.relKind == S_PROPTEXT ? "text" : "meta",
                         uint16_t(a.a1 + (a.relKind == S_PROPTEXT ? textBody : saidBody)),
                         a.sym ? a.sym->name.c_str() : "");
                break;
            case A_DISPATCH:
                if (a.sym) {
                    const Asm *t = a.sym->type == T_PROC ? static_cast<const Asm *>(a.sym->ref)
                                   : a.sym->obj          ? static_cast<const Asm *>(a.sym->obj->label)
                                                         : nullptr;
                    s += Fmt("\t\t%5x\tdispatch\t$%-4x\t(%s)\n", a.offset, t ? t->offset : 0, a.sym->name.c_str());
                } else
                    s += Fmt("\t\t%5x\tdispatch\t----\n", a.offset);
                break;
            case A_TEXT: {
                s += Fmt("\t\t%5x\ttext\t\"", a.offset);
                int col = 0;
                for (char ch : a.text) {
                    if (++col > 80) {
                        s += "\n\t\t\t\t";
                        col = 0;
                    }
                    s += ch;
                }
                s += "\"\n";
                break;
            }
            case A_SAID: {
                s += Fmt("\t\t%5x\tmetaStr", a.offset);
                for (uint8_t b : a.bytes) s += Fmt(" %02x", b);
                s += "\n";
                break;
            }
            case A_SYN: s += Fmt("\t\t%5x\t%d -> %d\n", a.offset, a.a1, a.a2); break;
            default: break;
        }
    }
    return s;
}

}  // namespace qel::plaven
