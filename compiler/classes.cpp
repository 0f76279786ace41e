// Class and selector numbering and the class database entries.
#include <algorithm>

#include "compiler/compiler.h"

namespace qel::plaven {

// The set keeps one bit per selector in 16-bit words: 35 is bit 3 of word 2. The range test comes
// first because n indexes the words directly. Claiming a number twice changes nothing.
void ClassDatabase::ClaimSelector(int n) {
    if (n < 0 || n > kMaxSelector) diag_.Fatal("Attempt to claim illegal selector!");
    selBits_[size_t(n) / 16] |= uint16_t(1u << (n % 16));
    maxSelector = std::max(maxSelector, n);
}

// Answers the lowest free number, skipping full words whole, but does not claim it: two calls with
// no InstallSelector between them give the same number.
int ClassDatabase::NewSelectorNum() {
    for (size_t w = 0; w < selBits_.size(); ++w) {
        if (selBits_[w] == 0xFFFF) continue;
        for (int b = 0; b < 16; ++b)
            if (!(selBits_[w] & (1u << b))) return int(w * 16) + b;
    }
    diag_.Fatal("Out of selector numbers!");
}

// newSelectors is what later tells that the selector files have changed, so each addition must
// pass through here.
Symbol *ClassDatabase::InstallSelector(const std::string &name, int num) {
    ClaimSelector(num);
    Symbol *s = syms_.selectorTbl->Install(name, T_SEL);
    s->val = num;
    newSelectors = true;
    return s;
}

Symbol *ClassDatabase::NewSelector(const std::string &name) {
    int n = NewSelectorNum();
    if (opt_.showFwdSel) diag_.Info("%s is being installed as a selector.", name.c_str());
    return InstallSelector(name, n);
}

// Must run before other selectors are numbered, since it claims 0, 1 and 2 outright. ApplyClassDef
// relies on species being 0 and superClass 1.
void ClassDatabase::InitRootObj() {
    auto rec = std::make_unique<ObjRec>();
    rec->name = "RootObj";
    rec->isClass = true;
    rec->num = -1;
    rec->super = -1;
    static const char *kProps[] = {"species", "superClass", "-info-"};
    for (int i = 0; i < 3; ++i) {
        Symbol *sel = InstallSelector(kProps[i], i);
        SelEntry e;
        e.sel = sel;
        e.kind = S_PROPNUM;
        e.offset = 2 * i;
        e.val = i == 2 ? 0x8000 : 0;
        rec->sels.push_back(e);
    }
    // InstallSelector has just set the flag three times; the built-in selectors do not count as
    // additions.
    newSelectors = false;
    Symbol *s = syms_.classTbl->Install("RootObj", T_CLASS);
    s->val = -1;
    s->obj = rec.get();
    rec->sym = s;
    rootObj = rec.get();
    classRecs.push_back(std::move(rec));
    // The value -1 is how the code generator recognises self, both as an expression and as the
    // receiver of a send.
    syms_.generalTbl->Install("self", T_OBJ)->val = -1;
    syms_.generalTbl->Install("super", T_CLASS)->val = -2;
}

int ClassDatabase::NewClassNum() {
    for (int i = 0; i < kMaxClasses; ++i)
        if (!classTable[i]) return i;
    diag_.Fatal("Hey! Out of class numbers!!! (Max is %d).", kMaxClasses);
}

// Definitions may arrive in any order. One whose super has no record yet is queued; one that is
// applied may be the super others wait for, so the queue is tried again after it. A negative super
// means RootObj and never waits.
void ClassDatabase::AddClassDef(ClassDefEntry e) {
    if (e.super >= 0 && (e.super >= kMaxClasses || !classTable[e.super])) {
        pendingClassDefs_.push_back(std::move(e));  // its super may come later
        return;
    }
    if (ApplyClassDef(e, true)) ResolvePendingClassDefs(false);
}

// Builds the record from a copy of the super's selectors, then overlays the entry's own properties
// and methods. A bad selector is reported and skipped, and the class is still installed. False
// means that no class was made.
bool ClassDatabase::ApplyClassDef(const ClassDefEntry &e, bool report) {
    ObjRec *superRec = e.super < 0 ? rootObj : classTable[e.super];
    if (!superRec) return false;
    Symbol *old = syms_.LookupSym(e.name);
    void *pending = nullptr;
    if (old) {
        if (old->type == T_CLASS && old->obj && old != rootObj->sym) {
            // What hangs on the old symbol's ref is carried over to the new symbol installed at
            // the end.
            pending = old->ref;
            // The old slot is freed before the test for a taken number below, so a class can be
            // defined again under its own number.
            if (old->val >= 0 && old->val < kMaxClasses && classTable[old->val] == old->obj)
                classTable[old->val] = nullptr;
            syms_.classTbl->Remove(e.name);
        } else if (old->type == T_OBJ) {
            pending = old->ref;
        } else if (report) {
            diag_.Warning("Redefinition of %s.", e.name.c_str());
        }
    }
    if (classTable[e.num]) {
        diag_.Error("%s is already class #%d.", classTable[e.num]->name.c_str(), e.num);
        return false;
    }
    auto owned = std::make_unique<ObjRec>();
    ObjRec *rec = owned.get();
    rec->name = e.name;
    rec->isClass = true;
    rec->num = e.num;
    rec->super = e.super;
    rec->script = e.script;
    rec->file = e.file;
    rec->Inherit(*superRec);
    rec->SetProp(0, e.num);
    rec->SetProp(1, e.super);
    for (auto &[pn, val] : e.props) {
        Symbol *sel = syms_.selectorTbl->Lookup(pn);
        if (!sel) {
            diag_.Error("Not a selector: %s", pn.c_str());
            continue;
        }
        SelEntry *se = rec->Find(sel);
        if (se && !IsProperty(se->kind)) {
            diag_.Error("Already defined as %s: %s", "method", pn.c_str());
            continue;
        }
        if (!se) {
            SelEntry ne;
            ne.sel = sel;
            // The offset is taken before the entry is added: with three properties present the new
            // one gets 6.
            ne.offset = 2 * rec->NumProps();
            rec->sels.push_back(ne);
            se = &rec->sels.back();
        }
        se->kind = S_PROPNUM;
        se->val = val;
    }
    for (auto &mn : e.methods) {
        Symbol *sel = syms_.selectorTbl->Lookup(mn);
        if (!sel) {
            diag_.Error("Not a selector: %s", mn.c_str());
            continue;
        }
        SelEntry *se = rec->Find(sel);
        if (se && IsProperty(se->kind)) {
            diag_.Error("Already defined as %s: %s", "property", mn.c_str());
            continue;
        }
        if (!se) {
            SelEntry ne;
            ne.sel = sel;
            rec->sels.push_back(ne);
            se = &rec->sels.back();
        }
        se->kind = S_METHOD;
    }
    Symbol *s = syms_.classTbl->Install(e.name, T_CLASS);
    s->val = e.num;
    s->obj = rec;
    s->ref = pending;
    rec->sym = s;
    classTable[e.num] = rec;
    maxClass = std::max(maxClass, e.num);
    classRecs.push_back(std::move(owned));
    return true;
}

// Each pass applies one entry and starts over, because erasing shifts the queue and AddClassDef's
// order is arbitrary. With class 9 (super 7) queued before class 7 (super 5), the arrival of 5
// lets 7 in first and 9 on the next pass. An entry that fails still leaves the queue, so the loop
// ends.
void ClassDatabase::ResolvePendingClassDefs(bool final) {
    bool progress = true;
    while (progress && !pendingClassDefs_.empty()) {
        progress = false;
        for (size_t i = 0; i < pendingClassDefs_.size(); ++i) {
            auto &e = pendingClassDefs_[i];
            if (e.super < kMaxClasses && classTable[e.super]) {
                // Moved out first, as erase destroys the element e refers to.
                ClassDefEntry copy = std::move(e);
                pendingClassDefs_.erase(pendingClassDefs_.begin() + long(i));
                ApplyClassDef(copy, true);
                progress = true;
                break;
            }
        }
    }
    // Only the last call may report what is left; earlier ones leave it waiting for supers still
    // to be read.
    if (final) {
        for (auto &e : pendingClassDefs_) diag_.Error("Super # %d of %s not found", e.super, e.name.c_str());
        pendingClassDefs_.clear();
    }
}

}  // namespace qel::plaven
