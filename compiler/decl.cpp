// Declarations: the top-level parser and every declaration form.
#include <algorithm>

#include "compiler/assembler.h"

namespace qel::plaven {

namespace {
// Inclusive limit: PublicForm rejects values above it, so entry 1000 itself is accepted.
constexpr int kMaxEntry = 1000;
}

// Clears only the parser's own state; symbols, diagnostics counts and script data stay as they
// are.
void Parser::ResetSource() {
    curObj_ = nullptr;
    loopNesting_ = 0;
    includeCloses_ = 0;
}

// Reports an error and gives up on the current form. Callers return or resume their loop
// afterwards without a second message.
void Parser::Severe(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = Format(fmt, ap);
    va_end(ap);
    diag_.Error("%s", msg.c_str());
    // A current ')' already ends the form, so skipping from here would swallow text that belongs
    // to what follows.
    if (tok.kind != ')') SkipForm();
}

// Handles a define or enum nested in another form's list. On false the error has already been
// reported, so the calling form just leaves its loop.
bool Parser::SubDefine() {
    // The '(' is the current token.
    scan_.GetToken();
    if (tok.kind == T_KEYWORD && tok.val == K_DEFINE) {
        Define();
        return true;
    }
    if (tok.kind == T_KEYWORD && tok.val == K_ENUM) {
        Enum();
        return true;
    }
    Severe("Only define or enum allowed here: %s", tok.Text().c_str());
    return false;
}

// Reads top-level forms until the end of input or too many errors. Errors are compared with the
// count at entry, so earlier errors do not make this call return false.
bool Parser::Parse() {
    int startErrors = diag_.errors;
    int pendingKw = 0;
    size_t baseScopes = syms_.Depth();
    for (;;) {
        if (diag_.TooManyErrors()) break;
        // A keyword carried over by Recover is used once. Its '(' and the keyword itself have
        // already been read, so the loop goes straight to TopForm instead of fetching tokens.
        int kw = pendingKw;
        pendingKw = 0;
        try {
            if (!kw) {
                scan_.GetTokenOrEnd();
                if (tok.kind == T_END) break;
                // This is the real ')' of an include form, met after the included text. Without
                // the count it would be reported as a stray parenthesis.
                if (tok.kind == ')' && includeCloses_ > 0) {
                    --includeCloses_;
                    continue;
                }
                if (tok.kind != '(') {
                    // One message covers the whole run of stray tokens up to the next '('.
                    diag_.Error("Opening parenthesis expected: %s", tok.Text().c_str());
                    while (tok.kind != '(' && tok.kind != T_END) scan_.GetTokenOrEnd();
                    if (tok.kind == T_END) break;
                }
                scan_.GetTokenOrEnd();
                if (tok.kind == T_END) break;
                if (tok.kind != T_KEYWORD) {
                    Severe("Keyword required: %s", tok.Text().c_str());
                    continue;
                }
                kw = tok.val;
            }
            TopForm(kw);
            // Each form must finish with its ')' as the current token; IncludeForm sets one
            // artificially to satisfy this check.
            if (tok.kind != ')') Severe("Expected closing parenthesis: %s", tok.Text().c_str());
        } catch (const Recover &r) {
            while (syms_.Depth() > baseScopes) syms_.CloseSymTbl();
            // The throw bypasses the normal exits of ObjBody and ProcHead, so the state they would
            // have restored is reset here, after the scopes they left open are closed.
            curObj_ = nullptr;
            inParmList_ = false;
            nearContext_ = false;
            scan_.AbandonCondExpr();
            loopNesting_ = 0;
            pendingKw = r.kw;
        }
    }
    // However many include forms remain unclosed, they produce a single error.
    if (includeCloses_ > 0) {
        diag_.Error("Expected closing parenthesis: %s", "include");
        includeCloses_ = 0;
    }
    scan_.CloseConditionals();
    return diag_.errors == startErrors;
}

// Runs the form for a keyword already read. The keyword may come from Recover, so the choice rests
// on kw and not on the current token.
void Parser::TopForm(int kw) {
    switch (kw) {
        case K_SCRIPTNUM: ScriptNumForm(); break;
        case K_INCLUDE: IncludeForm(); break;
        case K_PUBLIC: PublicForm(); break;
        case K_EXTERN: ExternForm(); break;
        case K_GLOBAL: GlobalForm(); break;
        case K_LOCAL: LocalForm(); break;
        case K_DEFINE: Define(); break;
        case K_ENUM: Enum(); break;
        case K_CLASSDEF: ClassDefForm(); break;
        case K_CLASS: ClassForm(false); break;
        case K_INSTANCE: ClassForm(true); break;
        case K_PROCEDURE: ProcedureForm(); break;
        case K_SELECTORS: SelectorsForm(); break;
        case K_SYNONYMS: SynonymsForm(); break;
        default: Severe("Not a top-level keyword: %s.", tok.Text().c_str()); break;
    }
}

// Sets the script number once; -1 marks it as not yet set. A negative number or a second
// definition is an error, but the form is still read to its end.
void Parser::ScriptNumForm() {
    if (!GetConstant("Script #")) {
        SkipForm();
        return;
    }
    int n = tok.val;
    // Fatal throws, so the tests below only see numbers up to 999.
    if (n > 999) diag_.Fatal("Script # larger than 999.");
    if (n < 0) {
        diag_.Error("Script # out of range: %d", n);
    } else if (script_.scriptNum != -1) {
        diag_.Error("Script # already defined to be %d.", script_.scriptNum);
    } else {
        script_.scriptNum = n;
        // Globals belong to script 0 only.
        if (n != 0) script_.vars.clear();
    }
    scan_.GetToken();
}

void Parser::IncludeForm() {
    // The file is opened as soon as its name is read; the form's ')'
    // follows the included text.
    scan_.RawToken();
    if (tok.kind == T_END) diag_.EarlyEnd();
    std::string name = tok.Text();
    if (tok.kind != T_IDENT && tok.kind != T_STRING && tok.kind != T_NEAR) {
        Severe("File name required: %s", tok.Text().c_str());
        return;
    }
    scan_.OpenInput(Lower(name), true);
    // Parse takes one off this count when it meets the matching ')', so nested includes close
    // correctly in turn.
    ++includeCloses_;
    // Pretends that the form has ended, because Parse checks for ')' before it reads the first
    // token of the included file.
    tok.kind = ')';
}

// Reads pairs of name and entry number. A name not yet defined gets a placeholder: a T_OBJ symbol
// without an object, which ClassForm or ProcedureForm later recognizes and takes over.
void Parser::PublicForm() {
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') break;
        if (tok.kind != T_IDENT) {
            Severe("Identifier required: %s", tok.Text().c_str());
            return;
        }
        Symbol *s = syms_.LookupSym(tok);
        // Externs, plain identifiers and selectors do not count as definitions here, so such a
        // name gets a new symbol in the source table. Known objects, procedures and classes are
        // used as they are.
        if (!s || s->type == T_EXTERN || s->type == T_IDENT || s->type == T_SEL) {
            s = syms_.SourceTbl()->Install(tok.Text(), T_OBJ);
            s->file = scan_.CurFile();
            s->line = scan_.CurLine();
        } else if (s->type != T_OBJ && s->type != T_PROC && s->type != T_CLASS) {
            Severe("Not a procedure or object: %s", tok.Text().c_str());
            return;
        }
        if (!GetConstant("Entry #")) {
            SkipForm();
            return;
        }
        if (tok.val < 0 || tok.val > kMaxEntry) {
            Severe("Entry # out of range: %d", tok.val);
            return;
        }
        script_.publics.push_back({s, tok.val});
        // The maximum runs across all public forms. If the first form reaches 3 and the next only
        // 1, both push 3 below, provided nothing higher came before.
        script_.maxEntry = std::max(script_.maxEntry, tok.val);
    }
    script_.dispatchHunks.push_back(script_.maxEntry);
    // The assembler is optional; without one the form only updates the script's tables.
    if (as) as->Dispatch();
}

// Reads triples of name, script number and entry number, with define and enum forms allowed
// between them.
void Parser::ExternForm() {
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') return;
        if (tok.kind == '(') {
            if (!SubDefine()) return;
            continue;
        }
        if (tok.kind != T_IDENT) {
            Severe("Identifier required: %s", tok.Text().c_str());
            return;
        }
        // The name is copied and looked up now because GetConstant replaces the current token.
        std::string name = tok.Text();
        Symbol *known = syms_.LookupSym(name);
        if (!GetConstant("Script #")) {
            SkipForm();
            return;
        }
        int script = tok.val;
        if (!GetConstant("Entry #")) {
            SkipForm();
            return;
        }
        int entry = tok.val;
        // This test comes after both numbers are read, so that the next pass starts at the next
        // name and not in the middle of a triple.
        if (known) continue;  // keeps its earlier meaning
        Symbol *s = syms_.InstallSym(name, T_EXTERN);
        s->ext = std::make_unique<Extern>();
        // Keeps the low 16 bits: the mask turns -1 into 65535.
        s->ext->script = script & 0xFFFF;
        s->ext->entry = entry;
    }
}

// Reads what follows '=': one value, or a list in brackets, stored from slot at onwards. The
// result is true even after an error, which is reported through diag_.
bool Parser::InitialValue(std::vector<VarSlot> &v, int at, int size) {
    auto put = [&](int i, int kind, int val) {
        // Slots at or beyond the configured maximum are not stored; below it the table grows on
        // demand.
        if (i >= opt_.maxGlobals) return;
        if (size_t(i) >= v.size()) v.resize(size_t(i) + 1);
        v[size_t(i)] = {kind, val};
    };
    // Reads one value and returns how many slots it used, which is how far the list index moves.
    // It returns 0 if no constant could be read, and the slot then keeps its content.
    auto one = [&](int i) -> int {
        if (!GetConstant("Initial value", true)) return 0;
        if (tok.kind == T_STRING) {
            // A string takes two slots, script number first and then its value; an unset script
            // number is written as 0. With at = 10, the list 1, "a", 5 fills slot 10, slots 11 and
            // 12, and slot 13, so it needs a size of 4.
            put(i, T_NUM, script_.scriptNum < 0 ? 0 : script_.scriptNum);
            put(i + 1, T_NUM, tok.val);
            return 2;
        }
        put(i, tok.kind, tok.val);
        return 1;
    };
    scan_.GetToken();
    if (tok.kind == '[') {
        int i = at;
        for (;;) {
            scan_.GetToken();
            if (tok.kind == ']') break;
            // The token goes back because GetConstant has to read the value itself. tok still
            // shows it, which lets the next test spot the form's ')' while leaving it for the
            // caller to read.
            scan_.UnGetToken();
            if (tok.kind == ')') {  // the form ends inside the list
                diag_.Error("Expected closing ']': %s.", tok.Text().c_str());
                break;
            }
            if (i >= at + size) {
                // The surplus is skipped up to ']'. If ')' comes first it is put back, since the
                // calling form needs it to end its own loop.
                diag_.Error("Too many initial values.");
                while (tok.kind != ']' && tok.kind != ')') scan_.GetToken();
                if (tok.kind == ')') scan_.UnGetToken();
                break;
            }
            i += one(i);
        }
        return true;
    }
    scan_.UnGetToken();
    one(at);
    return true;
}

void Parser::GlobalForm() {
    // Globals live in script 0; elsewhere the form only names them.
    std::vector<VarSlot> scratch;
    // Header globals go to their own table. A script number of 0 or still unset writes to the
    // script's variables, which ScriptNumForm clears if a nonzero number follows. In other scripts
    // the values are parsed into scratch and dropped.
    std::vector<VarSlot> &table = !script_.inSource        ? script_.headerGlobals
                                  : script_.scriptNum <= 0 ? script_.vars
                                                           : scratch;
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') return;
        if (tok.kind == '(') {
            if (!SubDefine()) return;
            continue;
        }
        if (tok.kind != T_IDENT) {
            Severe("Identifier required: %s", tok.Text().c_str());
            return;
        }
        std::string name = tok.Text();
        if (syms_.LookupSym(name)) diag_.Warning("Redefinition of %s.", name.c_str());
        if (!GetConstant("Variable #")) {
            SkipForm();
            return;
        }
        int n = tok.val;
        // The limit is exclusive: with a maximum of 750, the highest usable number is 749.
        if (n >= opt_.maxGlobals) {
            Severe("Too many variables. Max is %d.\n", opt_.maxGlobals);
            return;
        }
        if (n < 0) {
            Severe("Variable # out of range: %d", n);
            return;
        }
        Symbol *s = syms_.InstallSym(name, T_GLOBAL);
        s->val = n;
        // Creates the slot even when no initial value follows, along with any gap below it.
        if (size_t(n) >= table.size()) table.resize(size_t(n) + 1);
        script_.maxGlobalDeclared = std::max(script_.maxGlobalDeclared, n);
        // Looks one token ahead for '='; anything else is put back as the start of the next entry.
        scan_.GetToken();
        if (tok.kind == T_IDENT && tok.Text() == "=")
            InitialValue(table, n, 1);
        else
            scan_.UnGetToken();
    }
}

// Unlike globals, locals carry no number in the source: each takes the next free slots at the end
// of the script's variables. With 3 slots in use, an array of 4 gets number 3 and the following
// name gets 7.
void Parser::LocalForm() {
    if (script_.scriptNum == 0) {
        Severe("Only globals allowed in script 0.");
        return;
    }
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') return;
        if (tok.kind == '(') {
            if (!SubDefine()) return;
            continue;
        }
        int size = 1;
        std::string name;
        if (tok.kind == '[') {
            scan_.GetToken();
            if (tok.kind != T_IDENT) {
                Severe("Identifier required: %s", tok.Text().c_str());
                return;
            }
            name = tok.Text();
            if (!GetConstant("Array size")) {
                SkipForm();
                return;
            }
            size = tok.val;
            if (size < 1) {
                Severe("Array size out of range: %d", size);
                return;
            }
            scan_.GetToken();
            if (tok.kind != ']') {
                Severe("no closing ']' in array declaration");
                return;
            }
        } else if (tok.kind == T_IDENT) {
            name = tok.Text();
        } else {
            Severe("Identifier required: %s", tok.Text().c_str());
            return;
        }
        int n = int(script_.vars.size());
        // The whole array must fit, and the check comes before the symbol is installed, so a
        // rejected declaration leaves no symbol and no slots.
        if (n + size > opt_.maxGlobals) {
            Severe("Too many variables. Max is %d.\n", opt_.maxGlobals);
            return;
        }
        if (syms_.LookupSym(name)) diag_.Warning("Redefinition of %s.", name.c_str());
        Symbol *s = syms_.InstallSym(name, T_LOCAL);
        s->val = n;
        // Reserves all the elements before any initial value is read, since the next declaration
        // takes its number from the table size.
        script_.vars.resize(size_t(n + size));
        scan_.GetToken();
        if (tok.kind == T_IDENT && tok.Text() == "=")
            InitialValue(script_.vars, n, size);
        else
            scan_.UnGetToken();
    }
}

// Reads pairs of selector name and number. An existing selector is renumbered in its own symbol,
// so pointers to that symbol see the new number.
void Parser::SelectorsForm() {
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') break;
        if (tok.kind == '(') {
            if (!SubDefine()) return;
            continue;
        }
        if (tok.kind != T_IDENT) {
            Severe("Identifier required: %s", tok.Text().c_str());
            return;
        }
        std::string name = tok.Text();
        Symbol *sel = syms_.selectorTbl->Lookup(name);
        // The warning is for a name that has another meaning but is not yet a selector; giving a
        // known selector again is normal and silent.
        if (!sel) {
            Symbol *other = syms_.LookupSym(name);
            if (other) diag_.Warning("Redefinition of %s.", name.c_str());
        }
        if (!GetConstant("Selector number")) {
            SkipForm();
            return;
        }
        int n = tok.val;
        classes_.ClaimSelector(n);
        if (sel) {
            if (sel->val != n) classes_.newSelectors = true;
            sel->val = n;
        } else {
            classes_.InstallSelector(name, n);
        }
    }
    // Only a form read through to its ')' gets here; the early returns leave the flag as it
    // stands.
    classes_.newSelectors = false;  // the "selector" file itself is a selectors form
}

// ---- classes and instances ----

void Parser::ClassForm(bool isInstance) {
    // Classes and instances share this path: settle what an earlier symbol of the name means,
    // inherit from the super class, register the record, then read the body. Registration comes
    // first so that the body can already refer to the object by name.
    scan_.GetToken();
    if (tok.kind != T_IDENT) {
        Severe("Identifier required: %s", tok.Text().c_str());
        return;
    }
    std::string name = tok.Text();
    Symbol *old = syms_.LookupSym(name);
    int keptNum = -1;
    void *pending = nullptr;
    if (old) {
        // Redefining a class other than the root keeps its number: class 12 becomes 12 again, so
        // records that name it by number still match. Its pending references move to the new
        // symbol.
        if (!isInstance && old->type == T_CLASS && old->obj && old != classes_.rootObj->sym && old->val >= 0) {
            keptNum = old->val;
            pending = old->ref;
            // The slot is cleared only if it still holds the old record; another class may have
            // taken it.
            if (classes_.classTable[keptNum] == old->obj) classes_.classTable[keptNum] = nullptr;
            syms_.classTbl->Remove(name);
        } else if (old->type == T_OBJ && !old->obj) {
            // A placeholder left by an earlier reference; its pending references are carried over
            // without a warning.
            pending = old->ref;
        } else if (old->type == T_OBJ && old->obj && !isInstance) {
            pending = old->ref;
        } else {
            diag_.Warning("Redefinition of %s.", name.c_str());
        }
    }
    if (!GetKeyword(K_OF)) {
        // Go on: the token after the name is taken as the super class.
    }
    scan_.GetToken();
    Symbol *sup = tok.kind == T_IDENT ? syms_.LookupSym(tok) : nullptr;
    // The super class needs a record to inherit from, so it must be defined before this form.
    if (!sup || sup->type != T_CLASS || !sup->obj) {
        Severe("%s is not a class.", tok.Text().c_str());
        return;
    }
    ObjRec *superRec = sup->obj;
    ObjRec *rec;
    std::unique_ptr<ObjRec> owned = std::make_unique<ObjRec>();
    // rec stays valid after owned is moved into a list below, because the move transfers ownership
    // and leaves the record where it is.
    rec = owned.get();
    rec->name = name;
    rec->Inherit(*superRec);
    rec->script = script_.scriptNum;
    rec->file = script_.sourceName;
    Symbol *s;
    if (isInstance) {
        rec->isClass = false;
        rec->num = -1;
        rec->super = superRec->num;
        if (old && old->type == T_OBJ && !old->obj) {
            // Reusing the symbol keeps earlier pointers to it valid, such as those stored in the
            // script's publics.
            s = old;  // the forward reference becomes the instance
        } else {
            s = syms_.SourceTbl()->Install(name, T_OBJ);
            s->ref = pending;
        }
        s->type = T_OBJ;
        s->obj = rec;
        rec->sym = s;
        // An instance holds its class's number in both properties, while a class holds its own
        // number and then its super's. For class 12 derived from 5 that is 12 and 5; an instance
        // of 12 gets 12 and 12.
        rec->SetProp(0, superRec->num);
        rec->SetProp(1, superRec->num);
        script_.instances.push_back(std::move(owned));
    } else {
        rec->isClass = true;
        rec->fromSource = true;
        // A new number is drawn only when no earlier definition supplied one.
        rec->num = keptNum >= 0 ? keptNum : classes_.NewClassNum();
        rec->super = superRec->num;
        if (old && old->type == T_OBJ) {
            // Earlier references (publics, address loads) now mean the class.
            old->obj = rec;
            syms_.SourceTbl()->Remove(name);
        }
        s = syms_.classTbl->Install(name, T_CLASS);
        s->val = rec->num;
        s->obj = rec;
        s->ref = pending;
        rec->sym = s;
        classes_.classTable[rec->num] = rec;
        classes_.maxClass = std::max(classes_.maxClass, rec->num);
        classes_.classesChanged = true;
        rec->SetProp(0, rec->num);
        rec->SetProp(1, superRec->num);
        classes_.classRecs.push_back(std::move(owned));
    }
    ObjBody(rec);
    if (isInstance) {
        // Clears bit 15 of the value inherited from the class, for example 0x8004 to 0x0004, and
        // leaves the lower bits.
        if (SelEntry *info = rec->FindNum(2)) info->val &= 0x7FFF;
    }
    // Comes after the body, when the property values and the method kinds are settled.
    if (as) as->Object(rec);
}

// Reads the part of a class or instance after its head, up to the closing ')'. Methods and
// procedures inside see obj through curObj_, which is put back at the end.
void Parser::ObjBody(ObjRec *obj) {
    syms_.OpenSymTbl(5);
    ObjRec *outer = curObj_;
    curObj_ = obj;
    SelEntry *nameEntry = classes_.nameSel ? obj->Find(classes_.nameSel) : nullptr;
    bool nameGiven = false;
    // Drops the inherited name value first, so that the end of the body can tell whether this
    // object gave its own.
    if (nameEntry) {
        nameEntry->kind = S_PROPNUM;
        nameEntry->val = -1;
    }
    // Finds or creates the entry for a selector. A class may add selectors and entries; an
    // instance may only use those it inherits. Null means the error has been reported.
    auto selectorFor = [&](const std::string &n, bool method) -> SelEntry * {
        Symbol *sel = syms_.selectorTbl->Lookup(n);
        if (!sel && obj->isClass) sel = classes_.NewSelector(n);
        if (!sel) {
            diag_.Error("Can't declare property or method in instance.");
            return nullptr;
        }
        SelEntry *e = obj->Find(sel);
        if (!e) {
            if (!obj->isClass) {
                diag_.Error("Can't declare property or method in instance.");
                return nullptr;
            }
            SelEntry ne;
            ne.sel = sel;
            ne.kind = method ? S_METHODINH : S_PROPNUM;
            // Properties take two bytes each, so the offset comes from the count before the new
            // one is added: after three properties it is 6. A new method starts as S_METHODINH
            // until MethodForm supplies its code.
            ne.offset = method ? 0 : 2 * obj->NumProps();
            obj->sels.push_back(ne);
            e = &obj->sels.back();
            classes_.classesChanged = true;
        }
        // Equal values mean a mismatch: a property listed as a method, or a method listed as a
        // property.
        if (IsProperty(e->kind) == method) {
            diag_.Error("Not a %s: %s.", method ? "method" : "property", n.c_str());
            return nullptr;
        }
        return e;
    };
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') break;
        if (tok.kind != '(') {
            Severe("Only property and method definitions allowed: %s.", tok.Text().c_str());
            if (tok.kind == ')') break;
            continue;
        }
        scan_.GetToken();
        int kw = tok.kind == T_KEYWORD ? tok.val : 0;
        switch (kw) {
            case K_PROPERTIES:
                for (;;) {
                    scan_.GetToken();
                    if (tok.kind == ')') break;
                    if (tok.kind == '(') {
                        if (!SubDefine()) break;
                        continue;
                    }
                    // Keywords are accepted too, so a selector may share its spelling with one.
                    if (tok.kind != T_IDENT && tok.kind != T_KEYWORD) {
                        Severe("Selector required: %s", tok.Text().c_str());
                        break;
                    }
                    std::string pn = tok.Text();
                    SelEntry *e = selectorFor(pn, false);
                    Symbol *sel = e ? e->sel : nullptr;
                    std::string desc = Fmt("Property value for '%s'", pn.c_str());
                    // The value is read even if the selector was refused; otherwise it would be
                    // taken for the next property name.
                    if (!GetConstant(desc.c_str(), false, true)) continue;
                    if (!e) continue;
                    e = obj->Find(sel);  // the list may have grown
                    e->val = tok.val;
                    // The kind of the constant decides how the value is stored: text, said or
                    // plain number.
                    e->kind = tok.kind == T_NEAR ? S_PROPTEXT : tok.kind == T_SAID ? S_PROPSAID : S_PROPNUM;
                    if (sel == classes_.nameSel) nameGiven = true;
                }
                break;
            case K_METHODS:
                for (;;) {
                    scan_.GetToken();
                    if (tok.kind == ')') break;
                    if (tok.kind == '(') {
                        if (!SubDefine()) break;
                        continue;
                    }
                    if (tok.kind != T_IDENT && tok.kind != T_KEYWORD) {
                        Severe("Selector required: %s", tok.Text().c_str());
                        break;
                    }
                    // Only declares the name. The returned entry is not needed here, as MethodForm
                    // looks it up again.
                    selectorFor(tok.Text(), true);
                }
                break;
            case K_METHOD: MethodForm(obj); break;
            case K_DEFINE: Define(); break;
            case K_ENUM: Enum(); break;
            case K_PROCEDURE: ProcedureForm(); break;
            case K_CLASS:
            case K_INSTANCE:
                // A class or instance cannot start inside a body, so a ')' must be missing before
                // it. The throw hands the keyword to Parse, which starts the new form with it and
                // closes the scope opened here.
                diag_.Error("Mismatched parentheses!");
                curObj_ = outer;
                throw Recover{kw};
            default: Severe("Only property and method definitions allowed: %s.", tok.Text().c_str()); break;
        }
    }
    // nameEntry is only tested for null, since adding selectors may have moved the list; the entry
    // itself is searched for again.
    if (nameEntry && !nameGiven) {
        SelEntry *e = obj->Find(classes_.nameSel);
        if (e && !opt_.noAutoName) {
            e->kind = S_PROPTEXT;
            e->val = script_.NearText(obj->name);
        } else if (e) {
            e->val = -1;
        }
    }
    curObj_ = outer;
    syms_.CloseSymTbl();
}

// The head of a procedure or method after its '(' : NAME PARMS ')'.
// Opens the body's scope (closed by the caller).
NodeP Parser::ProcHead(Symbol *&name, int &ntemps, bool isMethod, ObjRec *obj) {
    (void)name;
    (void)isMethod;
    // Parameters are numbered from 1 and temporaries from 0, arrays taking one number per element.
    // For a, b, then K_TMP, c, [d 3], e: a is 1, b is 2, c is 0, d is 1, e is 4, and ntemps ends
    // as 5. The names go into the scope that the caller opened before this call.
    int nparms = 0;
    bool temps = false;
    ntemps = 0;
    // Each error exit below has to clear this flag again.
    inParmList_ = true;
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') break;
        int size = 1;
        std::string pn;
        const Name *pname = nullptr;  // the word's interned name
        if (tok.kind == T_KEYWORD && tok.val == K_TMP) {
            // Applies to the whole rest of the list; nothing switches back to parameters.
            temps = true;
            continue;
        }
        if (tok.kind == '[') {
            scan_.GetToken();
            pn = tok.Text();
            // Taken before GetConstant reads the size and overwrites the token.
            pname = tok.name;
            if (tok.kind != T_IDENT) {
                inParmList_ = false;
                Severe("Non-identifier in parameter list: %s", tok.Text().c_str());
                return nullptr;
            }
            if (!GetConstant("array size")) {
                inParmList_ = false;
                SkipForm();
                return nullptr;
            }
            size = tok.val;
            if (size < 1) {
                inParmList_ = false;
                Severe("Array size out of range: %d", size);
                return nullptr;
            }
            scan_.GetToken();
            if (tok.kind != ']') {
                inParmList_ = false;
                Severe("expecting closing ']': %s.", tok.Text().c_str());
                return nullptr;
            }
        } else if (tok.kind == T_IDENT) {
            pn = tok.Text();
            pname = tok.name;
        } else {
            inParmList_ = false;
            Severe("Non-identifier in parameter list: %s", tok.Text().c_str());
            return nullptr;
        }
        Symbol *selSym = pname ? syms_.selectorTbl->Lookup(pname) : syms_.selectorTbl->Lookup(pn);
        // The name would hide one of the object's own selectors. It is not installed and uses up
        // no number, but the rest of the list is still checked.
        if (obj && selSym && obj->Find(selSym)) {
            diag_.Error("%s is a selector for current object.", pn.c_str());
            continue;
        }
        if (pname ? syms_.LookupSym(pname) : syms_.LookupSym(pn)) diag_.Warning("Redefinition of '%s'.", pn.c_str());
        Symbol *s = syms_.InstallSym(pn, temps ? T_TMP : T_PARM);
        if (temps) {
            s->val = ntemps;
            ntemps += size;
        } else {
            s->val = nparms + 1;
            nparms += size;
        }
    }
    inParmList_ = false;
    // The rest symbol gets the number after the last parameter, so 3 for a procedure with two.
    syms_.InstallSym("&rest", T_REST)->val = nparms + 1;
    // The empty list only signals success; a null result tells the caller to close the scope and
    // stop.
    return std::make_unique<Node>(N_LIST);
}

// Without a '(' the form is a list of forward declarations, otherwise a definition. In the symbol,
// val 0 means declared and 1 means defined.
void Parser::ProcedureForm() {
    scan_.GetToken();
    if (tok.kind != '(') {
        // Forward declarations.
        for (;;) {
            // Tests before reading, because the first name is already the current token. An empty
            // list ends here at once.
            if (tok.kind == ')') return;
            if (tok.kind != T_IDENT) {
                Severe("Identifier required: %s", tok.Text().c_str());
                return;
            }
            Symbol *s = syms_.LookupSym(tok);
            // Names with another established meaning are passed over without a message and keep
            // it.
            if (!s || s->type == T_IDENT) {
                s = syms_.SourceTbl()->Install(tok.Text(), T_PROC);
                s->val = 0;
            } else if (s->type == T_OBJ && !s->obj) {
                s->type = T_PROC;
                s->val = 0;
            }
            scan_.GetToken();
        }
    }
    scan_.GetToken();
    if (tok.kind != T_IDENT) {
        Severe("Identifier required: %s", tok.Text().c_str());
        return;
    }
    std::string name = tok.Text();
    Symbol *s = syms_.LookupSym(name);
    if (s && s->type == T_PROC && s->val == 1) {
        Severe("%s is already defined.", name.c_str());
        return;
    }
    if (s && s->type == T_OBJ && !s->obj) {
        s->type = T_PROC;  // a public declared before its procedure
    } else if (!s || s->type != T_PROC) {
        if (s && s->type != T_IDENT) diag_.Warning("Redefinition of %s.", name.c_str());
        s = syms_.SourceTbl()->Install(name, T_PROC);
    }
    // Marked as defined before the body is read, so the body already finds its own name as a
    // procedure.
    s->val = 1;
    syms_.OpenSymTbl(5);
    int ntemps = 0;
    NodeP head = ProcHead(s, ntemps, false, curObj_);
    if (!head) {
        syms_.CloseSymTbl();
        return;
    }
    ObjRec *outer = curObj_;
    NodeP body = ExprList();
    auto def = std::make_unique<Node>(N_PROCDEF, ntemps, s);
    def->Add(std::move(body));
    // The hook and the assembler both need the finished tree, so they run before it and its scope
    // are released.
    if (onBody) onBody(*def, s, nullptr);
    if (as) as->Body(*def, s, nullptr);
    curObj_ = outer;
    // def owns the body's nodes, so this frees the whole tree while the symbols of the scope still
    // exist.
    def.reset();
    body.reset();
    syms_.CloseSymTbl(as && as->BodyTableFree());  // no node points into the table
}

// Compiles the code of a method. The selector must already be a method entry of obj, either
// inherited or declared in an earlier methods list.
void Parser::MethodForm(ObjRec *obj) {
    scan_.GetToken();
    if (tok.kind != '(') {
        Severe("expected opening parenthesis or brace.");
        return;
    }
    scan_.GetToken();
    std::string name = tok.Text();
    Symbol *sel = tok.kind == T_IDENT || tok.kind == T_KEYWORD ? syms_.selectorTbl->Lookup(name) : nullptr;
    SelEntry *e = sel ? obj->Find(sel) : nullptr;
    if (!e || IsProperty(e->kind)) {
        if (sel && !e)
            Severe("%s is not a method for class %s", name.c_str(), obj->name.c_str());
        else
            Severe("Not a method: %s", name.c_str());
        return;
    }
    syms_.OpenSymTbl(5);
    int ntemps = 0;
    NodeP head = ProcHead(sel, ntemps, true, obj);
    if (!head) {
        syms_.CloseSymTbl();
        return;
    }
    NodeP body = ExprList();
    auto def = std::make_unique<Node>(N_METHDEF, ntemps, sel);
    def->Add(std::move(body));
    // The entry is looked up again once the body has been read. Setting the kind only now means
    // that a method whose head fails keeps its earlier kind.
    e = obj->Find(sel);
    e->kind = S_METHOD;
    if (onBody) onBody(*def, sel, obj);
    if (as) as->Body(*def, sel, obj);
    def.reset();
    syms_.CloseSymTbl(as && as->BodyTableFree());  // no node points into the table
}

// ---- class database entries ----

void Parser::ClassDefForm() {
    // Collected locally and handed over in the last line, so a form that fails partway adds
    // nothing to the class database.
    ClassDatabase::ClassDefEntry e;
    e.line = scan_.CurLine();
    scan_.GetToken();
    if (tok.kind != T_IDENT) {
        Severe("Identifier required: %s", tok.Text().c_str());
        return;
    }
    e.name = tok.Text();
    bool ok = true;
    // After the first failure the remaining calls do nothing. The four fields must come in this
    // fixed order, and a broken one leads to a single skip of the form.
    auto number = [&](int kw, const char *desc, int &out) {
        if (!ok) return;
        if (!GetKeyword(kw)) {
            ok = false;
            return;
        }
        if (!GetConstant(desc)) {
            ok = false;
            return;
        }
        out = tok.val;
    };
    number(K_SCRIPTNUM, "Script #", e.script);
    number(K_CLASSNUM, "Class #", e.num);
    number(K_SUPERNUM, "Super #", e.super);
    if (ok && GetKeyword(K_FILENUM)) {
        if (GetString("File name"))
            e.file = tok.Text();
        else
            return;
    } else {
        ok = false;
    }
    if (!ok) {
        SkipForm();
        return;
    }
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') break;
        if (tok.kind != '(') {
            Severe("Only properties or methods allowed in 'class': %s", tok.Text().c_str());
            return;
        }
        scan_.GetToken();
        int kw = tok.kind == T_KEYWORD ? tok.val : 0;
        if (kw == K_DEFINE) {
            Define();
            continue;
        }
        if (kw == K_ENUM) {
            Enum();
            continue;
        }
        if (kw != K_PROPERTIES && kw != K_METHODS) {
            Severe("Only properties or methods allowed in 'class': %s", tok.Text().c_str());
            return;
        }
        for (;;) {
            scan_.GetToken();
            if (tok.kind == ')') break;
            if (tok.kind != T_IDENT && tok.kind != T_KEYWORD) {
                Severe("Selector required: %s", tok.Text().c_str());
                return;
            }
            std::string pn = tok.Text();
            // Methods are bare names, while each property is followed by its value; a property
            // without a readable value is not added.
            if (kw == K_METHODS) {
                e.methods.push_back(pn);
                continue;
            }
            if (!GetConstant("initial selector value")) continue;
            e.props.push_back({pn, tok.val});
        }
    }
    // Valid numbers run from 0 to kMaxClasses - 1. The test waits until the form is fully read, so
    // Parse still finds the closing ')'.
    if (e.num < 0 || e.num >= kMaxClasses) {
        diag_.Error("Class # out of range: %d", e.num);
        return;
    }
    classes_.AddClassDef(std::move(e));
}

}  // namespace qel::plaven
