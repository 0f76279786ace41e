// Symbol tables, the scope chain, the keyword and operator table, the
// define and enum forms and the small token readers the parser uses.
#include <algorithm>
#include <cctype>

#include "compiler/compiler.h"

namespace qel::plaven {

// Keeps the compiler's symbols in a stack of tables and classifies scanned tokens for the parser.
// Each spelling is interned as one Name, and a symbol is linked twice: into a bucket of its table
// and onto its Name's shadow chain, which lookups walk instead of the bucket. Init has to run
// before other scopes are opened, since its three permanent tables must take depths 0 to 2. The
// token readers share one current token and overwrite its kind, value and symbol, while the define
// and enum forms install symbols that carry replacement text.
std::string Lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns the slot holding the text, or the free slot where it belongs. The loop has no other
// exit, so the table must keep at least one free slot, which growing at half full ensures.
size_t Names::Probe(std::string_view text, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
        const Slot &s = slots_[i];
        if (!s.name || (s.hash == h && Same(s.name->text, text))) return i;
    }
}

void Names::Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot &s : old) {
        if (!s.name) continue;
        size_t i = size_t(s.hash) & mask;
        while (slots_[i].name) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// The slot must come from Probe for this same text, with no Grow in between. Slots keep the
// record's address, so records must not move when more are added.
Name *Names::Add(size_t slot, std::string_view text, uint64_t h) {
    Name &n = records_.emplace_back();
    n.text = std::string(text);
    slots_[slot] = {h, &n};
    if (++count_ * 2 > slots_.size()) Grow();  // at most half full
    return &n;
}

Name *Names::Find(std::string_view text) const { return slots_[Probe(text, Hash(text))].name; }

// Sums the character codes, so letter order has no effect: "ab" and "ba" both give 195, which is
// bucket 5 of 19.
size_t SymTbl::Bucket(const std::string &name) const {
    unsigned sum = 0;
    for (unsigned char c : name) sum += c;
    return sum % heads_.size();
}

// Does not look for an existing symbol of the same name. The new one goes to the front of both its
// bucket and its name chain, so within this table it hides older duplicates.
Symbol *SymTbl::Install(const std::string &name, int type) {
    Symbol *s = &owned_.Add();
    s->name = name;
    s->type = type;
    size_t b = Bucket(name);
    s->next = heads_[b];
    if (s->next) s->next->prev = s;
    heads_[b] = s;
    s->nm = names_.Intern(name);
    s->table = this;
    s->shadow = s->nm->top;
    s->nm->top = s;
    s->bound = true;
    return s;
}

// The symbol must not be the bucket's head already, because its prev link is followed without a
// test.
void SymTbl::MoveToFront(Symbol *s) {
    size_t b = Bucket(s->name);
    s->prev->next = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = nullptr;
    s->next = heads_[b];
    heads_[b]->prev = s;
    heads_[b] = s;
}

Symbol *SymTbl::Lookup(const Name *name) {
    if (!name) return nullptr;
    for (Symbol *s = name->top; s; s = s->shadow)
        if (s->table == this) {
            Touch(s);  // move to the front of its bucket
            return s;
        }
    return nullptr;
}

Symbol *SymTbl::Lookup(const std::string &name) { return Lookup(names_.Find(name)); }

// Takes the symbol off its name chain only; its bucket links stay. The bound flag makes a second
// call do nothing.
void SymTbl::Unbind(Symbol *s) {
    if (!s->bound) return;
    Symbol **at = &s->nm->top;
    while (*at && *at != s) at = &(*at)->shadow;
    if (*at) *at = s->shadow;
    s->shadow = nullptr;
    s->bound = false;
}

void SymTbl::Detach() {
    // Newest first: a closing table's symbols sit at the front of their
    // chains.
    owned_.ForEachNewestFirst([](Symbol *s) { Unbind(s); });
}

bool SymTbl::Remove(const std::string &name) {
    Name *n = names_.Find(name);
    Symbol *s = nullptr;
    // The first match is the newest symbol of that name in this table. An older duplicate becomes
    // visible again once this one is gone.
    for (Symbol *x = n ? n->top : nullptr; x; x = x->shadow)
        if (x->table == this) {
            s = x;
            break;
        }
    if (!s) return false;
    Unbind(s);
    size_t b = Bucket(name);
    if (s->prev)
        s->prev->next = s->next;
    else
        heads_[b] = s->next;
    if (s->next) s->next->prev = s->prev;
    s->next = s->prev = nullptr;
    // The record stays owned by the table (nodes may still point at it).
    s->name.clear();
    return true;
}

SymTbl *Symbols::Push(int buckets, bool permanent) {
    // The depth is the number of scopes before the push, so the outermost table has depth 0.
    scopes_.push_back(std::make_unique<SymTbl>(names, int(scopes_.size()), buckets, permanent));
    return scopes_.back().get();
}

void Symbols::Init() {
    scopes_.clear();
    // This order fixes the depths at 0, 1 and 2. SourceTbl relies on it when it takes scopes_[3]
    // as the first table opened afterwards.
    selectorTbl = Push(89, true);
    classTbl = Push(19, true);
    generalTbl = Push(253, true);
    InstallKeywords();
}

SymTbl *Symbols::SourceTbl() { return scopes_.size() > 3 ? scopes_[3].get() : generalTbl; }

SymTbl *Symbols::OpenSymTbl(int buckets) { return Push(buckets, false); }

void Symbols::CloseSymTbl(bool release) {
    if (scopes_.empty() || scopes_.back()->Permanent()) return;
    SymTbl *t = scopes_.back().get();
    // Detaching comes first so that names stop resolving to this scope even when the table itself
    // is kept in closed_.
    t->Detach();
    // Only parameters and temporaries go at once: anything else a body
    // declared may still be named by a node or the scanner.
    bool onlyVariables = true;
    t->ForEach([&](Symbol *x) {
        onlyVariables = onlyVariables && (x->type == T_TMP || x->type == T_PARM || x->type == T_REST);
    });
    // An empty table also counts as only variables. When the table is moved to closed_, the pop
    // below removes just the emptied pointer; otherwise it destroys the table and its symbols.
    if (!release || !onlyVariables) closed_.push_back(std::move(scopes_.back()));
    scopes_.pop_back();
}

void Symbols::FreeSymTbls() {
    while (!scopes_.empty() && !scopes_.back()->Permanent()) scopes_.pop_back();
    // Symbols of the kept tables live until here, so no node may be used for its symbol after this
    // call.
    closed_.clear();
}

Symbol *Symbols::InstallSym(const std::string &name, int type) {
    // Selectors, classes and keywords go to their permanent tables whatever scope is open, so they
    // outlive the scope that declared them. All other types go to the innermost table.
    if (type == T_SEL) return selectorTbl->Install(name, type);
    if (type == T_CLASS) return classTbl->Install(name, type);
    if (type == T_KEYWORD) return generalTbl->Install(name, type);
    return scopes_.back()->Install(name, type);
}

Symbol *Symbols::LookupShadowed(const Name *name) {
    if (!name) return nullptr;
    // The symbol of the innermost table; within a table the newest.
    Symbol *best = nullptr;
    // Chain order is order of installation, not of nesting: a selector installed while a local of
    // the same name is open sits in front of it, yet the local's table is deeper and wins. The
    // strict comparison keeps the first, newest symbol when depths are equal.
    for (Symbol *s = name->top; s; s = s->shadow)
        if (!best || s->table->Depth() > best->table->Depth()) best = s;
    if (best) best->table->Touch(best);
    return best;
}

Symbol *Symbols::LookupSym(const std::string &name) { return LookupSym(names.Find(name)); }

void Symbols::InstallKeywords() {
    // ClassifyTok copies type and value straight into the token, so TRUE reads as the number 1.
    // Keyword values must agree with the K_ constants passed to GetKeyword. Spellings with one
    // value are synonyms, such as "of", "kindof" and "kind-of" with 18.
    static const struct {
        const char *name;
        int type, val;
    } kTable[] = {
        {"include", T_KEYWORD, 2},    {"synonyms", T_KEYWORD, 3},    {"public", T_KEYWORD, 4},
        {"extern", T_KEYWORD, 5},     {"global", T_KEYWORD, 6},      {"local", T_KEYWORD, 7},
        {"define", T_KEYWORD, 9},     {"enum", T_KEYWORD, 19},       {"procedure", T_KEYWORD, 20},
        {"selectors", T_KEYWORD, 36}, {"class-def", T_KEYWORD, 10},  {"classdef", T_KEYWORD, 10},
        {"script#", T_KEYWORD, 11},   {"class#", T_KEYWORD, 12},     {"super#", T_KEYWORD, 41},
        {"class", T_KEYWORD, 13},     {"properties", T_KEYWORD, 14}, {"methods", T_KEYWORD, 15},
        {"method", T_KEYWORD, 16},    {"instance", T_KEYWORD, 17},   {"of", T_KEYWORD, 18},
        {"kindof", T_KEYWORD, 18},    {"kind-of", T_KEYWORD, 18},    {"&tmp", T_KEYWORD, 8},
        {"return", T_KEYWORD, 30},    {"break", T_KEYWORD, 21},      {"breakif", T_KEYWORD, 34},
        {"continue", T_KEYWORD, 22},  {"contif", T_KEYWORD, 35},     {"while", T_KEYWORD, 23},
        {"repeat", T_KEYWORD, 24},    {"for", T_KEYWORD, 33},        {"if", T_KEYWORD, 25},
        {"else", T_KEYWORD, 26},      {"cond", T_KEYWORD, 27},       {"switch", T_KEYWORD, 28},
        {"++", T_KEYWORD, 31},        {"--", T_KEYWORD, 32},         {"&rest", T_KEYWORD, 42},
        {"#if", T_KEYWORD, 37},       {"#else", T_KEYWORD, 38},      {"#elif", T_KEYWORD, 39},
        {"#end", T_KEYWORD, 40},      {"file#", T_KEYWORD, 44},      {"switchto", T_KEYWORD, 45},
        {"IF", T_KEYWORD, 46},        {"ELIF", T_KEYWORD, 47},       {"ELSE", T_KEYWORD, 48},
        {"ENDIF", T_KEYWORD, 49},     {"+", T_NARY, O_ADD},          {"*", T_NARY, O_MUL},
        {"^", T_NARY, O_XOR},         {"&", T_NARY, O_AND},          {"|", T_NARY, O_OR},
        {"and", T_NARY, O_LAND},      {"or", T_NARY, O_LOR},         {"-", T_BINARY, O_SUB},
        {"/", T_BINARY, O_DIV},       {"mod", T_BINARY, O_MOD},      {"<<", T_BINARY, O_SHL},
        {">>", T_BINARY, O_SHR},      {"=", T_ASSIGN, O_ASSIGN},     {"+=", T_ASSIGN, O_ADDTO},
        {"*=", T_ASSIGN, O_MULTO},    {"-=", T_ASSIGN, O_SUBTO},     {"/=", T_ASSIGN, O_DIVTO},
        {"<<=", T_ASSIGN, O_SHLTO},   {">>=", T_ASSIGN, O_SHRTO},    {"^=", T_ASSIGN, O_XORTO},
        {"&=", T_ASSIGN, O_ANDTO},    {"|=", T_ASSIGN, O_ORTO},      {"~", T_UNARY, O_BNOT},
        {"not", T_UNARY, O_NOT},      {"neg", T_UNARY, O_NEG},       {">", T_COMP, O_GT},
        {">=", T_COMP, O_GE},         {"<", T_COMP, O_LT},           {"<=", T_COMP, O_LE},
        {"u>", T_COMP, O_UGT},        {"u>=", T_COMP, O_UGE},        {"u<", T_COMP, O_ULT},
        {"u<=", T_COMP, O_ULE},       {"==", T_COMP, O_EQ},          {"!=", T_COMP, O_NE},
        {"TRUE", T_NUM, 1},           {"FALSE", T_NUM, 0},           {"argc", T_PARM, 0},
    };
    for (auto &k : kTable) generalTbl->Install(k.name, k.type)->val = k.val;
}

// ---- token readers ----

int Parser::LookupTok() {
    scan_.GetToken();
    return ClassifyTok();
}

int Parser::ClassifyTok() {
    // The call rewrites the token on success and on failure, so the kind returned is T_NUM in both
    // cases.
    if (tok.kind == '#') return GetSelectorLit() ? tok.kind : tok.kind;
    if (tok.kind != T_IDENT) return tok.kind;
    Symbol *s = tok.sym ? tok.sym : syms_.LookupSym(tok);
    if (!s) return tok.kind;
    tok.sym = s;
    tok.kind = s->type;
    tok.val = s->val;
    // Inside a class or object, a selector that names one of its properties becomes T_PROP with
    // the property's offset. Its other selectors stay T_SEL, and one it lacks is an error except
    // in a parameter list.
    if (s->type == T_SEL && curObj_) {
        SelEntry *e = curObj_->Find(s);
        if (e && IsProperty(e->kind)) {
            tok.kind = T_PROP;
            tok.val = e->offset;
        } else if (!e && !inParmList_) {
            diag_.Error("Not a selector for current class/object: %s", tok.Text().c_str());
        }
    }
    return tok.kind;
}

bool Parser::GetSelectorLit() {
    scan_.GetToken();
    Symbol *s = tok.kind == T_IDENT ? syms_.LookupSym(tok) : nullptr;
    // A variable or other symbol of the same name may hide the selector in the normal lookup, so
    // the selector table is asked directly.
    if (!s || s->type != T_SEL) s = tok.kind == T_IDENT ? syms_.selectorTbl->Lookup(tok.Text()) : nullptr;
    if (!s) {
        diag_.Error("Selector required: %s", tok.Text().c_str());
        tok.kind = T_NUM;
        tok.val = 0;
        return false;
    }
    tok.kind = T_NUM;
    tok.val = s->val;
    // The token is now a plain number; clearing the symbol keeps a later ClassifyTok from using
    // it.
    tok.sym = nullptr;
    return true;
}

Symbol *Parser::GetIdent() {
    // A name being declared is not expanded, even when it names a define.
    scan_.GetUnexpandedToken();
    if (tok.kind != T_IDENT && tok.kind != T_KEYWORD) {
        Severe("Identifier required: %s", tok.Text().c_str());
        return nullptr;
    }
    Symbol *s = syms_.LookupSym(tok);
    if (s) diag_.Warning("Redefinition of %s.", tok.Text().c_str());
    // The T_IDENT type is provisional and the caller may change it, as Define does. A redefinition
    // only warns: the old symbol stays and is hidden if it lies in the same or an outer table.
    return syms_.InstallSym(tok.Text(), T_IDENT);
}

Symbol *Parser::GetDefined() {
    scan_.GetToken();
    Symbol *s = tok.kind == T_IDENT || tok.kind == T_KEYWORD ? syms_.LookupSym(tok) : nullptr;
    if (!s) {
        Severe("%s not defined.", tok.Text().c_str());
        return nullptr;
    }
    return s;
}

bool Parser::GetString(const char *desc) {
    scan_.GetToken();
    if (tok.kind == T_STRING || tok.kind == T_NEAR) return true;
    Severe("%s required: %s", desc, tok.Text().c_str());
    return false;
}

// Zero can stand for "not a keyword" because the values in the keyword table start at 2.
int Parser::Keyword() const {
    if (tok.kind == T_KEYWORD) return tok.val;
    return 0;
}

bool Parser::GetKeyword(int k) {
    scan_.GetToken();
    if (tok.kind == T_KEYWORD && tok.val == k) return true;
    const char *name = k == K_OF          ? "of"
                       : k == K_SCRIPTNUM ? "script#"
                       : k == K_CLASSNUM  ? "class#"
                       : k == K_SUPERNUM  ? "super#"
                       : k == K_FILENUM   ? "file#"
                                          : "?";
    diag_.Error("%s keyword missing.", name);
    // The unexpected token is put back, so the caller can carry on as if the keyword had merely
    // been left out.
    scan_.UnGetToken();
    return false;
}

// Parses a whole expression and accepts it only if it comes out as a single constant node, whose
// kind and value are then written to the token. A far text counts only when farOk is set.
bool Parser::GetConstant(const char *desc, bool farOk, bool nearStrings) {
    bool oldNear = nearContext_;
    nearContext_ = nearStrings;
    NodeP n = GetExpression();
    // The previous setting is restored rather than cleared, so a nested call leaves the outer
    // one's context intact.
    nearContext_ = oldNear;
    if (n) {
        switch (n->kind) {
            case N_NUM:
                tok.kind = T_NUM;
                tok.val = n->val;
                return true;
            case N_NEAR:
                tok.kind = T_NEAR;
                tok.val = n->val;
                return true;
            case N_SAID:
                tok.kind = T_SAID;
                tok.val = n->val;
                return true;
            case N_FAR:
                if (farOk) {
                    tok.kind = T_STRING;
                    tok.val = n->val;
                    return true;
                }
                break;
            default: break;
        }
    }
    // Inside a conditional expression a missing result fails without a message here; elsewhere it
    // is reported.
    if (!n && scan_.InCondExpr()) return false;
    diag_.Error("%s required.", desc);
    return false;
}

void Parser::SkipForm() {
    // The form being skipped is already open, and a current '(' has opened a second one inside it.
    // From the '(' of "(a b) c)" the depth goes 2, 1, 0 and reading stops after the last
    // parenthesis.
    int depth = tok.kind == '(' ? 2 : 1;
    while (depth > 0) {
        int k = scan_.GetTokenOrEnd();
        if (k == T_END) return;
        if (k == '(') ++depth;
        if (k == ')') --depth;
    }
}

// (define NAME TEXT): the raw text up to the closing parenthesis.
void Parser::Define() {
    Symbol *s = GetIdent();
    if (!s) return;
    // GetIdent installed the name as a T_IDENT in the innermost table; the new type and the text
    // below turn it into a define.
    s->type = T_DEFINE;
    s->text = scan_.DefineText();
    scan_.GetToken();  // the closing ')'
}

// (enum [START] NAME NAME ...)
void Parser::Enum() {
    // Numbers may appear anywhere in the list and restart the count: (enum 5 A B 9 C) gives A 5, B
    // 6 and C 9.
    int value = 0;
    for (;;) {
        // Reading unexpanded lets a name that is already a define be declared again instead of
        // being replaced by its text.
        scan_.GetUnexpandedToken();
        if (tok.kind == ')') return;
        if (tok.kind == T_NUM) {
            value = tok.val;
            continue;
        }
        if (tok.kind != T_IDENT && tok.kind != T_KEYWORD) {
            // A define that names a number expands to it; anything else is wrong.
            Severe("Identifier required: %s", tok.Text().c_str());
            return;
        }
        if (syms_.LookupSym(tok)) diag_.Warning("Redefinition of %s.", tok.Text().c_str());
        Symbol *s = syms_.InstallSym(tok.Text(), T_DEFINE);
        // The value is stored as text, like any define, and wrapped to signed 16 bits: 65535
        // becomes "-1". The counter itself is not wrapped.
        s->text = std::to_string(int16_t(value));
        ++value;
    }
}

}  // namespace qel::plaven
