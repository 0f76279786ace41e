// The script compiler's front end, one object per phase: diagnostics, the
// scanner, the symbol tables, the class database, the vocabulary, what a
// source declares and the parser. A Compiler object owns them for a whole
// run, so tests and the fuzz target can drive the compiler in-process.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/replace.h"

namespace qel::plaven {

// Token kinds; also the symbol types.
enum Tok : int {
    T_END = 0x80,
    T_KEYWORD = 0x81,
    T_DEFINE = 0x82,
    T_IDENT = 0x83,
    T_GLOBAL = 0x85,
    T_LOCAL = 0x86,
    T_TMP = 0x87,
    T_PARM = 0x88,
    T_PROC = 0x89,
    T_EXTERN = 0x8A,
    T_ASSIGN = 0x8B,
    T_NARY = 0x8C,
    T_BINARY = 0x8D,
    T_UNARY = 0x8E,
    T_COMP = 0x8F,
    T_NUM = 0x90,
    T_NEAR = 0x91,
    T_CLASS = 0x92,
    T_OBJ = 0x93,
    T_SEL = 0x94,
    T_SAID = 0x95,
    T_REST = 0x97,
    T_STRING = 0x98,
    T_PROP = 0x99,
};

// Keyword numbers.
enum Kw : int {
    K_INCLUDE = 2,
    K_SYNONYMS = 3,
    K_PUBLIC = 4,
    K_EXTERN = 5,
    K_GLOBAL = 6,
    K_LOCAL = 7,
    K_TMP = 8,
    K_DEFINE = 9,
    K_CLASSDEF = 10,
    K_SCRIPTNUM = 11,
    K_CLASSNUM = 12,
    K_CLASS = 13,
    K_PROPERTIES = 14,
    K_METHODS = 15,
    K_METHOD = 16,
    K_INSTANCE = 17,
    K_OF = 18,
    K_ENUM = 19,
    K_PROCEDURE = 20,
    K_BREAK = 21,
    K_CONTINUE = 22,
    K_WHILE = 23,
    K_REPEAT = 24,
    K_IF = 25,
    K_ELSE = 26,
    K_COND = 27,
    K_SWITCH = 28,
    K_RETURN = 30,
    K_INC = 31,
    K_DEC = 32,
    K_FOR = 33,
    K_BREAKIF = 34,
    K_CONTIF = 35,
    K_SELECTORS = 36,
    K_HIF = 37,
    K_HELSE = 38,
    K_HELIF = 39,
    K_HEND = 40,
    K_SUPERNUM = 41,
    K_REST = 42,
    K_FILENUM = 44,
    K_SWITCHTO = 45,
    K_CIF = 46,
    K_CELIF = 47,
    K_CELSE = 48,
    K_CENDIF = 49,
};

// Operator values.
enum Op : int {
    O_ADD = 0,
    O_MUL = 1,
    O_SUB = 2,
    O_DIV = 3,
    O_SHL = 4,
    O_SHR = 5,
    O_XOR = 6,
    O_AND = 7,
    O_OR = 8,
    O_NOT = 9,
    O_NEG = 10,
    O_GT = 11,
    O_GE = 12,
    O_LT = 13,
    O_LE = 14,
    O_EQ = 15,
    O_NE = 16,
    O_LAND = 17,
    O_LOR = 18,
    O_ASSIGN = 19,
    O_ADDTO = 20,
    O_MULTO = 21,
    O_SUBTO = 22,
    O_DIVTO = 23,
    O_SHLTO = 24,
    O_SHRTO = 25,
    O_XORTO = 26,
    O_ANDTO = 27,
    O_ORTO = 28,
    O_BNOT = 29,
    O_MOD = 30,
    O_UGT = 31,
    O_UGE = 32,
    O_ULT = 33,
    O_ULE = 34,
};

// Parse node kinds (the ones that are not token kinds).
enum NodeKind : int {
    N_GLOBAL = 0x85,
    N_LOCAL = 0x86,
    N_TMP = 0x87,
    N_PARM = 0x88,
    N_PROCDEF = 0x89,
    N_CALLE = 0x8A,
    N_ASSIGN = 0x8B,
    N_NARY = 0x8C,
    N_BINARY = 0x8D,
    N_UNARY = 0x8E,
    N_COMP = 0x8F,
    N_NUM = 0x90,
    N_NEAR = 0x91,
    N_CLASS = 0x92,
    N_OBJ = 0x93,
    N_SEL = 0x94,
    N_METHDEF = 0x96,
    N_LIST = 0x99,
    N_CONST = 0x9A,
    N_ELEM = 0x9B,
    N_SEND = 0x9C,
    N_CALL = 0x9D,
    N_FOR = 0x9F,
    N_WHILE = 0xA0,
    N_REPEAT = 0xA1,
    N_BREAK = 0xA2,
    N_BREAKIF = 0xA3,
    N_CONT = 0xA4,
    N_CONTIF = 0xA5,
    N_IF = 0xA6,
    N_COND = 0xA7,
    N_SWITCH = 0xA8,
    N_ELSE = 0xA9,
    N_INCDEC = 0xAA,
    N_RETURN = 0xAB,
    N_ADDROF = 0xAC,
    N_SUPER = 0xAD,
    N_SAID = 0xAE,
    N_REST = 0xAF,
    N_FAR = 0xB0,
    N_PROP = 0xB1,
    N_MSG = 0xB3,
    N_SWITCHTO = 0xB4,
};

// Selector list entry kinds.
enum SelKind : int { S_PROPNUM = 0x80, S_PROPTEXT = 0x81, S_PROPSAID = 0x84, S_METHOD = 2, S_METHODINH = 3 };

inline bool IsProperty(int kind) { return kind & 0x80; }

struct Symbol;
struct ObjRec;
class Assembler;

struct Extern {
    int script = 0;
    int entry = 0;
};

class SymTbl;

// One record per distinct name of the run, found with one hash. It chains
// the symbols of that name in the open tables, newest first, so a lookup
// through the scope chain hashes the name once (in the scanner) and then
// follows pointers.
struct Name {
    std::string text;
    Symbol *top = nullptr;
};

class Names {
public:
    Names() = default;
    Names(const Names &) = delete;
    Names &operator=(const Names &) = delete;
    Name *Intern(std::string_view text) { return Intern(text, Hash(text)); }
    // hash: Hash(text). A name already seen is found here, inline.
    Name *Intern(std::string_view text, uint64_t hash) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            const Slot &s = slots_[i];
            if (!s.name) return Add(i, text, hash);
            if (s.hash == hash && Same(s.name->text, text)) return s.name;
        }
    }
    Name *Find(std::string_view text) const;  // null for a name never seen
    // FNV-1a, folded; the steps are open so a reader can hash a word as it reads it.
    static constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;
    static uint64_t HashStep(uint64_t h, unsigned char c) { return (h ^ c) * 0x100000001b3ull; }
    static uint64_t HashEnd(uint64_t h) { return h ^ (h >> 29); }
    static uint64_t Hash(std::string_view text) {
        uint64_t h = kHashStart;
        for (unsigned char c : text) h = HashStep(h, c);
        return HashEnd(h);
    }

private:
    // Open addressing over a power-of-two table, the hash kept beside each
    // record so a probe compares text only on a full hash match.
    struct Slot {
        uint64_t hash = 0;
        Name *name = nullptr;
    };
    size_t Probe(std::string_view text, uint64_t h) const;  // the slot holding it, or the empty one
    Name *Add(size_t slot, std::string_view text, uint64_t h);
    // Names are short: a loop beats a call of memcmp.
    static bool Same(const std::string &a, std::string_view b) {
        if (a.size() != b.size()) return false;
        const char *p = a.data();
        for (size_t i = 0; i < b.size(); ++i)
            if (p[i] != b[i]) return false;
        return true;
    }
    void Grow();
    std::vector<Slot> slots_ = std::vector<Slot>(1024);
    size_t count_ = 0;
    std::deque<Name> records_;
};

struct Symbol {
    std::string name;
    int type = T_IDENT;
    int val = 0;
    std::string text;             // a define's text
    std::unique_ptr<Extern> ext;  // an extern's record
    ObjRec *obj = nullptr;        // an object's or class's record
    void *ref = nullptr;          // code generation: label or pending references
    Symbol *next = nullptr;       // bucket chain
    Symbol *prev = nullptr;
    Name *nm = nullptr;        // the interned name
    Symbol *shadow = nullptr;  // the next older symbol of the same name
    SymTbl *table = nullptr;   // the table that holds it
    bool bound = false;        // on its name's chain
    std::string file;          // where a forward object was first named
    int line = 0;
};

// A table's symbols, in chunks that never move (nodes point at them):
// eight in the first chunk, the size of a body's table, then 64 a chunk.
class SymbolStore {
public:
    SymbolStore() = default;
    SymbolStore(const SymbolStore &) = delete;
    SymbolStore &operator=(const SymbolStore &) = delete;
    ~SymbolStore() {
        for (Chunk &c : chunks_) {
            for (size_t i = 0; i < c.used; ++i) c.items[i].~Symbol();
            ::operator delete(static_cast<void *>(c.items), std::align_val_t(alignof(Symbol)));
        }
    }
    Symbol &Add() {
        if (chunks_.empty() || chunks_.back().used == chunks_.back().cap) {
            const size_t cap = chunks_.empty() ? 8 : 64;
            void *raw = ::operator new(cap * sizeof(Symbol), std::align_val_t(alignof(Symbol)));
            chunks_.push_back({static_cast<Symbol *>(raw), cap, 0});
        }
        Chunk &c = chunks_.back();
        Symbol *s = new (c.items + c.used) Symbol();
        ++c.used;
        return *s;
    }
    // Newest first.
    template <class F>
    void ForEachNewestFirst(F f) {
        for (size_t k = chunks_.size(); k-- > 0;)
            for (size_t i = chunks_[k].used; i-- > 0;) f(&chunks_[k].items[i]);
    }

private:
    struct Chunk {
        Symbol *items;
        size_t cap, used;
    };
    std::vector<Chunk> chunks_;
};

class SymTbl {
public:
    // `depth`: the table's place in the scope chain (0 outermost).
    SymTbl(Names &names, int depth, int buckets, bool permanent = false)
        : heads_(size_t(buckets), nullptr), names_(names), depth_(depth), permanent_(permanent) {}
    ~SymTbl() { Detach(); }
    SymTbl(const SymTbl &) = delete;
    SymTbl &operator=(const SymTbl &) = delete;
    Symbol *Install(const std::string &name, int type);
    Symbol *Lookup(const std::string &name);  // moves a hit to the front of its bucket
    Symbol *Lookup(const Name *name);
    bool Remove(const std::string &name);
    bool Permanent() const { return permanent_; }
    int Depth() const { return depth_; }
    // Moves a symbol of this table to the front of its bucket.
    void Touch(Symbol *s) {
        if (s->prev) MoveToFront(s);
    }
    // Takes the table's symbols off their names' chains (the table leaves
    // the scope chain; its records stay for the nodes that point at them).
    void Detach();
    // Every symbol, bucket by bucket, each bucket front to back.
    template <class F>
    void ForEach(F f) const {
        for (Symbol *h : heads_)
            for (Symbol *s = h; s; s = s->next) f(s);
    }

private:
    size_t Bucket(const std::string &name) const;
    void MoveToFront(Symbol *s);
    static void Unbind(Symbol *s);
    // The byte-sum buckets keep the iteration order; lookups go through
    // the interned names instead of walking them (the byte-sum hash puts
    // names like proc1..proc9999 into a few dozen buckets).
    std::vector<Symbol *> heads_;
    SymbolStore owned_;
    Names &names_;
    int depth_;
    bool permanent_;
};

struct SelEntry {
    Symbol *sel = nullptr;  // the selector symbol
    int val = 0;            // a property's value
    int kind = S_PROPNUM;
    int offset = 0;         // a property's byte offset
    void *label = nullptr;  // a method's code label (code generation)
};

struct ObjRec {
    Symbol *sym = nullptr;
    std::string name;
    int num = -1;    // class number; -1 for an instance
    int super = -1;  // super class number (an instance: its class)
    int script = -1;
    std::vector<SelEntry> sels;
    std::string file;
    bool isClass = false;
    bool fromSource = false;  // defined by a class form of this run (not only classdef)
    void *label = nullptr;    // code generation: the object's place
    SelEntry *Find(const Symbol *sel) {
        for (auto &e : sels)
            if (e.sel == sel) return &e;
        return nullptr;
    }
    SelEntry *FindNum(int num) {
        for (auto &e : sels)
            if (e.sel && e.sel->val == num) return &e;
        return nullptr;
    }
    // Takes the selectors of the super class, its methods as inherited ones.
    void Inherit(const ObjRec &from) {
        sels = from.sels;
        for (auto &e : sels)
            if (e.kind == S_METHOD) e.kind = S_METHODINH;
    }
    // Sets a property given by selector number, when the object has it.
    void SetProp(int selNum, int value) {
        if (SelEntry *e = FindNum(selNum)) {
            e->kind = S_PROPNUM;
            e->val = value;
        }
    }
    int NumProps() const {
        int n = 0;
        for (auto &e : sels) n += IsProperty(e.kind) ? 1 : 0;
        return n;
    }
};

struct Node;
using NodeP = std::unique_ptr<Node>;

// Room for four children, the size most forms take, comes from a free list
// of this thread; other sizes from the general heap.
void *TakeKidBlock();
void GiveKidBlock(void *p) noexcept;
template <class T>
struct KidAlloc {
    using value_type = T;
    static constexpr size_t kPooled = 4;
    KidAlloc() noexcept = default;
    template <class U>
    KidAlloc(const KidAlloc<U> &) noexcept {}
    T *allocate(size_t n) {
        if (n == kPooled && sizeof(T) == sizeof(void *)) return static_cast<T *>(TakeKidBlock());
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n) noexcept {
        if (n == kPooled && sizeof(T) == sizeof(void *)) return GiveKidBlock(p);
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const KidAlloc<U> &) const noexcept {
        return true;
    }
};
using NodeList = std::vector<NodeP, KidAlloc<NodeP>>;

struct Node {
    int kind = N_NUM;
    int val = 0;
    Symbol *sym = nullptr;
    NodeList kids;
    explicit Node(int k, int v = 0, Symbol *s = nullptr) : kind(k), val(v), sym(s) {}
    Node *Add(NodeP n) {
        if (kids.capacity() == 0) kids.reserve(KidAlloc<NodeP>::kPooled);  // one allocation for most forms
        kids.push_back(std::move(n));
        return kids.back().get();
    }
    // Trees live for one body and are made node by node: their nodes come
    // from a free list of this thread instead of the general heap.
    static void *operator new(size_t size);
    static void operator delete(void *p, size_t size);
};

struct VarSlot {
    int kind = 0;  // token kind of the initial value (0: none)
    int val = 0;
};

struct Public {
    Symbol *sym = nullptr;
    int entry = 0;
};

// A token but its text: what a pushed-back token keeps.
struct TokenState {
    int kind = T_END;
    int val = 0;
    Symbol *sym = nullptr;
    Name *name = nullptr;  // a word's interned name
    bool colon = false;    // a word ended by ':' or '?'
};

struct Token : TokenState {
    // The text of the token last read: a word's interned name or a
    // character's shared text, not copied; the text read for a string,
    // number or key.
    const std::string &Text() const { return view ? *view : own; }
    const std::string *view = nullptr;
    std::string own;
    template <class T>
    void SetText(T &&text) {
        own = std::forward<T>(text);
        view = nullptr;
    }
    void SetText() {
        own.clear();
        view = nullptr;
    }
};

struct Options {
    bool abortIfLocked = false;  // -a
    bool japanese = false;       // -j
    bool listing = false;        // -l
    bool noAutoName = false;     // -n
    bool oldNames = false;       // -N
    bool offsets = false;        // -O
    bool showFwdSel = false;     // -s
    bool verbose = false;        // -v
    bool highByteFirst = false;  // -w
    bool noOptimize = false;     // -z
    bool heapForm = false;       // -H
    int maxGlobals = 750;        // -g
    std::string outDir;          // -o
};

// Ends the run with exit status 3 (thrown by Fatal after the message).
struct FatalError {
    std::string text;
    int status = 3;
};

constexpr int kMaxClasses = 200;
constexpr int kMaxSelector = 8095;
constexpr int kMaxInputDepth = 64;
constexpr int kMaxExpressionDepth = 500;  // nested forms in one expression
constexpr int kMaxErrors = 100;           // errors reported per source; the rest of it is skipped
constexpr int kMaxDefineText = 2047;
constexpr int kMaxString = 2047;

class Scanner;

// Every message of the compiler: the console (or a test's capture), the
// "Info:/Warning:/Error:/Fatal:" form with the place in the input, the
// counts and the bell.
class Diagnostics {
public:
    Diagnostics();
    // Messages name the current file and line of this scanner.
    void SetPlace(const Scanner *scanner) { place_ = scanner; }

    std::string *capture = nullptr;  // tests: collect all output here instead of the console
    int errors = 0, warnings = 0;    // of the current source (or start-up phase)
    int totalErrors = 0;             // of the run
    int bells = 0;
    // After kMaxErrors errors in a source, one notice; later messages are
    // counted but not shown, and the parser stops at the next form.
    bool TooManyErrors() const { return errors > kMaxErrors; }
    std::function<void(const std::string &)> listingSink;  // lines copied to the listing
    std::function<void()> onFatal;                         // closes the listing, unlocks
    std::string progName = "plaven";
    // What messages name while no file is being read ("command line
    // define"); empty: the message names no place.
    std::string noPlace;

    void Output(const std::string &s);
    void ErrPrintf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void Info(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void Error(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // An error reported at a given place rather than the scanner's.
    void ErrorAt(const std::string &file, int line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
    [[noreturn]] void Fatal(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void EarlyEnd() { Fatal("Unexpected end of input."); }
    // An output file that cannot be written: the message, unlock, status 1.
    [[noreturn]] void OutputFailure(const std::string &path, bool message = true);

private:
    void Report(const char *kind, const std::string &msg);
    void ReportAt(const char *kind, const std::string &file, int line, const std::string &msg);
    bool CountError();  // false once the message is not to be shown
    void Bell();
    const Scanner *place_ = nullptr;
    bool stdoutTty_ = true, stderrTty_ = true;
};

// The symbol tables: the three permanent ones (selectors, classes, the
// general table with the keywords) and the scope chain above them.
class Symbols {
public:
    // The permanent tables with the keywords installed.
    void Init();
    SymTbl *selectorTbl = nullptr, *classTbl = nullptr, *generalTbl = nullptr;
    SymTbl *OpenSymTbl(int buckets);
    // Closes the innermost table. Its records are kept until the source
    // ends (nodes may point at them), or, with `release`, dropped at once
    // (a finished body whose nodes point at none of them).
    void CloseSymTbl(bool release = false);
    const SymTbl *Innermost() const { return scopes_.empty() ? nullptr : scopes_.back().get(); }
    // Drops the tables of a finished source.
    void FreeSymTbls();
    Symbol *InstallSym(const std::string &name, int type);
    Symbol *LookupSym(const std::string &name);
    // The innermost table's newest symbol of the name; a name with one
    // symbol, the common case, inline.
    Symbol *LookupSym(const Name *name) {
        Symbol *s = name ? name->top : nullptr;
        if (!s || s->shadow) return LookupShadowed(name);
        s->table->Touch(s);
        return s;
    }
    Symbol *LookupSym(const Token &t) { return t.name ? LookupSym(t.name) : LookupSym(t.Text()); }
    Names names;          // every name of the run (outlives the tables)
    SymTbl *SourceTbl();  // the source's table (the general table outside a source)
    size_t Depth() const { return scopes_.size(); }

private:
    void InstallKeywords();
    Symbol *LookupShadowed(const Name *name);
    SymTbl *Push(int buckets, bool permanent);
    std::vector<std::unique_ptr<SymTbl>> scopes_;  // innermost last
    std::vector<std::unique_ptr<SymTbl>> closed_;  // closed body tables kept until the source ends
};

// The scanner: the input stack (files, define texts), the include path,
// the current token, define expansion and conditional compilation.
class Scanner {
public:
    Scanner(Diagnostics &diag, Symbols &syms, const Options &opt) : diag_(diag), syms_(syms), opt_(opt) {}

    Token tok;  // the current token
    long maxExpansion = 16L << 20;
    // Reads the constant expression of an IF or ELIF (true when one was read; the value in `tok`).
    std::function<bool()> readConstant;

    std::string CurFile() const;
    int CurLine() const;
    void InitIncludePath(const char *env);
    const std::vector<std::string> &IncludePath() const { return includePath_; }
    bool OpenInput(const std::string &name, bool required);
    void PushFileText(const std::string &name, std::string data);
    void PushStringInput(const std::string &text);
    void ResetInput();
    int RawToken();
    int GetToken();       // fatal at end of input
    int GetTokenOrEnd();  // end of input gives T_END
    // The next token without define expansion (a name being declared); fatal at end of input.
    int GetUnexpandedToken();
    void UnGetToken() { pushedBack_ = true; }
    // The raw text of a define up to its closing parenthesis (not read).
    std::string DefineText();

    // Conditional compilation.
    bool InCondExpr() const { return inCondExpr_; }
    void AbandonCondExpr() { inCondExpr_ = false; }
    // Reports an IF left open and forgets the open ones.
    void CloseConditionals();
    void ResetConditionals() { condNesting_ = 0; }

private:
    struct Input {
        bool isFile = false;
        std::string name;  // file name (display form)
        std::string data;
        size_t pos = 0;
        int line = 1;
    };
    void PopInput();
    int Lex();              // the next token of the input (no pushed-back one)
    int Next(bool expand);  // the next token, words classified, defines expanded with `expand`
    void Restore();         // the pushed-back token
    [[gnu::noinline]] bool Expand(const Symbol *define);  // false: a runaway define, the token is 0
    int ReadQuoted(Input *in, int c);
    int ReadKey(Input *in);
    int ReadNumber(Input *in, int c);
    [[gnu::noinline, gnu::cold]] void BadDigit(char c, int value);
    void Conditional(int kw);

    Diagnostics &diag_;
    Symbols &syms_;
    const Options &opt_;
    std::vector<std::unique_ptr<Input>> inputs_;
    std::vector<std::string> includePath_;
    // The current token as GetToken returned it, for UnGetToken: all but
    // its text, which only reading a token changes and no reader of a
    // token does between getting it and giving it back.
    TokenState saved_;
    void Save() { saved_ = tok; }
    bool pushedBack_ = false;
    int condNesting_ = 0;
    bool inCondExpr_ = false;
    long expansions_ = 0;  // characters of define text expanded in this input session
    bool expansionReported_ = false;
    std::unordered_set<const Symbol *> runaway_;  // defines that hit the bound: 0, without another message
    std::string lastFile_;
    int lastLine_ = 0;
};

// Class and selector numbering: the selector numbers in use, the class
// table, every class record of the run and the class database entries
// waiting for their super class.
class ClassDatabase {
public:
    ClassDatabase(Diagnostics &diag, Symbols &syms, const Options &opt) : diag_(diag), syms_(syms), opt_(opt) {}

    int maxSelector = -1;
    bool newSelectors = false;
    bool classesChanged = false;
    ObjRec *classTable[kMaxClasses] = {};
    int maxClass = -1;
    std::deque<std::unique_ptr<ObjRec>> classRecs;  // every class of the run
    ObjRec *rootObj = nullptr;
    Symbol *nameSel = nullptr;
    void ClaimSelector(int n);
    Symbol *InstallSelector(const std::string &name, int num);
    Symbol *NewSelector(const std::string &name);
    void InitRootObj();
    int NewClassNum();

    struct ClassDefEntry {
        std::string name, file;
        int script = 0, num = -1, super = -1;
        int line = 0;
        std::vector<std::pair<std::string, int>> props;
        std::vector<std::string> methods;
    };
    // Applies an entry of the class database, or keeps it until its super class is known.
    void AddClassDef(ClassDefEntry e);
    // Applies the kept entries whose super class is now known; final: the
    // others are errors.
    void ResolvePendingClassDefs(bool final);

private:
    int NewSelectorNum();
    bool ApplyClassDef(const ClassDefEntry &e, bool report);
    std::vector<uint16_t> selBits_ = std::vector<uint16_t>(506, 0);
    std::vector<ClassDefEntry> pendingClassDefs_;
    Diagnostics &diag_;
    Symbols &syms_;
    const Options &opt_;
};

// Vocabulary 900, and the said specifications and synonyms of the current
// source.
class Vocabulary {
public:
    Vocabulary(Diagnostics &diag, const Options &opt) : diag_(diag), opt_(opt) {}

    std::vector<uint8_t> bytes;  // vocabulary 900 without its header
    struct Said {
        std::vector<uint8_t> bytes;
        int offset = 0;
    };
    std::vector<Said> saids;
    int saidSize = 0;
    std::vector<std::pair<int, int>> synonyms;
    // Reads vocabulary 900 from the current folder or the include path.
    bool Load(const std::vector<std::string> &includePath);
    bool FindWord(const std::string &word, std::vector<int> &groups);
    int SaidSpec(const std::string &text);  // offset, or -1
    void ResetSource();

private:
    Diagnostics &diag_;
    const Options &opt_;
};

// What one source declares: its number, variables, publics, objects and
// texts. The globals declared before any source belong to the run.
//
// A script's texts are numbered in the order first used; TextIndex finds a
// text's number with one hash (open addressing over hash and number pairs,
// the texts themselves kept in the caller's list).
class TextIndex {
public:
    // The number of s in texts; a text not there yet is appended and
    // `added` is set.
    int Place(std::vector<std::string> &texts, const std::string &s, bool &added);
    void Clear();

private:
    struct Slot {
        uint64_t hash = 0;
        int number = -1;
    };
    void Grow();
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

struct ScriptState {
    int scriptNum = -1;
    std::vector<VarSlot> vars;           // globals in script 0, else the locals
    std::vector<VarSlot> headerGlobals;  // globals declared before any source (run-wide)
    int maxGlobalDeclared = -1;          // run-wide
    bool inSource = false;
    std::string sourceName;
    std::vector<Public> publics;
    int maxEntry = -1;
    std::vector<int> dispatchHunks;  // highest entry of each public form
    std::vector<std::unique_ptr<ObjRec>> instances;

    // near and far texts of the script
    std::vector<std::string> nearTexts;
    std::vector<int> nearOffsets;
    TextIndex nearIndex;
    int nearSize = 0;
    std::vector<std::string> farTexts;
    TextIndex farIndex;
    int NearText(const std::string &s);  // offset in the near text
    int FarText(const std::string &s);   // string number in the text resource

    // Forgets what the last source declared (not the run-wide globals).
    void ResetSource();
};

// The parser: the top-level declaration forms and the expressions, with
// the state of the body being read. It hands every procedure and method
// body to the code generator as soon as it is parsed.
class Parser {
public:
    Parser(Diagnostics &diag, Scanner &scan, Symbols &syms, ClassDatabase &classes, Vocabulary &vocab,
           ScriptState &script, const Options &opt)
        : diag_(diag),
          scan_(scan),
          syms_(syms),
          classes_(classes),
          vocab_(vocab),
          script_(script),
          opt_(opt),
          tok(scan.tok) {}

    // Called with every procedure or method body as it is parsed.
    std::function<void(Node &, Symbol *, ObjRec *)> onBody;
    Assembler *as = nullptr;  // the current source's back end (none: parse only)

    bool Parse();  // parses the whole current input; true when no errors
    void Define();
    bool GetConstant(const char *desc, bool farOk = false, bool nearStrings = false);
    void ResetSource();

    // tests: renders a parse tree
    static std::string Dump(const Node &n);

private:
    // For the "Mismatched parentheses!" return to the top level.
    struct Recover {
        int kw;
    };

    void Severe(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    int LookupTok();
    int ClassifyTok();  // LookupTok for the token just read
    bool GetSelectorLit();
    Symbol *GetIdent();
    Symbol *GetDefined();
    bool GetString(const char *desc);
    int Keyword() const;
    bool GetKeyword(int k);
    void Enum();
    void SkipForm();   // skips to the end of the current form
    bool SubDefine();  // a (define ...) or (enum ...) inside a declaration form

    void TopForm(int kw);
    void ScriptNumForm();
    void IncludeForm();
    void PublicForm();
    void ExternForm();
    void GlobalForm();
    void LocalForm();
    void ClassDefForm();
    void ClassForm(bool isInstance);
    void ObjBody(ObjRec *obj);
    void ProcedureForm();
    void MethodForm(ObjRec *obj);
    void SelectorsForm();
    void SynonymsForm();
    bool InitialValue(std::vector<VarSlot> &v, int at, int size);
    NodeP ProcHead(Symbol *&name, int &ntemps, bool isMethod, ObjRec *obj);

    NodeP ExprList(bool untilClose = true);
    NodeP GetExpression();
    NodeP ExpressionFromTok();  // GetExpression from the token just read
    NodeP ExpressionAtTok();    // the expression at the classified current token
    NodeP Expression();
    NodeP SendForm(NodeP receiver);
    NodeP Call(Symbol *proc);
    NodeP FoldNary(NodeP n);
    NodeP Variable(bool arrayOk = true);
    NodeP StringNode(int kind);
    void AddArgs(Node *n, bool nearArgs);

    Diagnostics &diag_;
    Scanner &scan_;
    Symbols &syms_;
    ClassDatabase &classes_;
    Vocabulary &vocab_;
    ScriptState &script_;
    const Options &opt_;
    Token &tok;  // the scanner's current token

    ObjRec *curObj_ = nullptr;  // the class or instance whose body is being read
    int exprDepth_ = 0;         // forms open in the expression being read
    bool inParmList_ = false;
    int loopNesting_ = 0;
    bool nearContext_ = false;
    int includeCloses_ = 0;  // included files whose form's ')' is still to come
};

// A run of the compiler: the options, the file access and the state of
// each phase, and the steps that drive them over a header or a source.
class Compiler {
public:
    Compiler();
    ~Compiler();

    Options opt;
    Diagnostics diag;
    Symbols syms;
    Scanner scan{diag, syms, opt};
    ClassDatabase classes{diag, syms, opt};
    Vocabulary vocab{diag, opt};
    ScriptState script;
    Parser parser{diag, scan, syms, classes, vocab, script, opt};

    // Called with every procedure or method body as it is parsed; the
    // code generator compiles it at once. Tests install their own.
    std::function<void(Compiler &, Node &, Symbol *, ObjRec *)> onBody;
    bool generateCode = false;                    // assemble each source
    bool writeFiles = false;                      // PLAVEN: write the outputs and the class database
    std::unique_ptr<Assembler> as;                // the current source's back end
    std::function<void(Compiler &)> onSourceEnd;  // code generation and writers
    int startupErrors = 0;
    // The temporaries found in the output folder, in one scan a run; each
    // output's abandoned ones go before it is written or removed.
    std::unique_ptr<dos::TemporarySweep> outSweep;
    std::string outSweepDir;
    void RemoveStaleOutputTemporaries(const std::string &output);
    // The names that scan saw (null before it): new outputs are not
    // searched for in another case.
    const dos::FolderNames *OutputNames() const { return outSweep ? &outSweep->Names() : nullptr; }

    void ResetSource();
    // Start-up steps 3-5: the permanent tables, keywords and RootObj.
    void InitTables();
    // Parses a header (into the permanent tables) or a source given as text.
    bool CompileHeaderText(const std::string &name, const std::string &text);
    bool CompileFile(const std::string &path, const std::string *text = nullptr);
    void CheckUndefined();
};

std::string Format(const char *fmt, va_list ap);
std::string Fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Lower(std::string s);

}  // namespace qel::plaven
