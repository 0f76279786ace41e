// Expressions and statements into parse nodes, with constant folding in
// the script machine's own 16-bit arithmetic.
#include "formats/arith16.h"

#include <memory>
#include <vector>

#include "compiler/compiler.h"

namespace qel::plaven {

namespace {

// The free list behind Node's allocation: blocks of nodes, kept for the
// thread's life (a body's tree is the most that is alive at a time).
// Sanitizer builds use the general heap, so use after free is still found.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_NODE_POOL 0
#endif
#endif
#ifndef QEL_NODE_POOL
#define QEL_NODE_POOL 1
#endif
// A constant instead of a macro test at each use, so the pooled and the heap branches are both
// compiled whichever way the switch is set.
constexpr bool kPoolNodes = QEL_NODE_POOL;

struct NodePool {
    // A free slot keeps the link to the next free one in the same bytes that later hold the node,
    // so the list needs no memory of its own. The alignas makes the raw bytes fit for a Node.
    union Slot {
        Slot *next;
        alignas(Node) unsigned char bytes[sizeof(Node)];
    };
    std::vector<std::unique_ptr<Slot[]>> blocks;
};

// The free list head is a plain thread-local pointer (no guard on each
// access); the blocks behind it are reached only to add one.
thread_local NodePool::Slot *tNodeFree = nullptr;

// The blocks are released when the thread ends, and a deleted node joins the free list of the
// thread that deletes it. Nodes must therefore be created and deleted on one thread and must not
// outlive it.
NodePool &Pool() {
    thread_local NodePool pool;
    return pool;
}

// Adds 512 slots while the free list is empty, kept out of line so that TakeNode stays small where
// it is inlined. Slot 0 is pushed first and gets the null link, slot 511 last, so nodes are handed
// out from 511 downwards and the null after slot 0 makes TakeNode call here again.
[[gnu::noinline]] void MoreNodes() {
    constexpr size_t kBlock = 512;
    NodePool &pool = Pool();
    pool.blocks.push_back(std::make_unique<NodePool::Slot[]>(kBlock));
    NodePool::Slot *b = pool.blocks.back().get();
    for (size_t i = 0; i < kBlock; ++i) {
        b[i].next = tNodeFree;
        tNodeFree = &b[i];
    }
}

inline void *TakeNode() {
    if (!tNodeFree) MoreNodes();
    NodePool::Slot *s = tNodeFree;
    tNodeFree = s->next;
    return s;
}

// The node's destructor has already run, so its bytes are free to be overwritten with the link.
void GiveNode(void *p) {
    auto *s = static_cast<NodePool::Slot *>(p);
    s->next = tNodeFree;
    tNodeFree = s;
}

// Blocks of four child pointers, the same way.
struct KidPool {
    union Slot {
        Slot *next;
        alignas(NodeP) unsigned char bytes[sizeof(NodeP) * KidAlloc<NodeP>::kPooled];
    };
    std::vector<std::unique_ptr<Slot[]>> blocks;
};

thread_local KidPool::Slot *tKidFree = nullptr;

// The same thread rule holds as for nodes: a block must go back on the thread that took it.
KidPool &Kids() {
    thread_local KidPool pool;
    return pool;
}

[[gnu::noinline]] void MoreKidBlocks() {
    constexpr size_t kBlock = 512;
    KidPool &k = Kids();
    k.blocks.push_back(std::make_unique<KidPool::Slot[]>(kBlock));
    KidPool::Slot *b = k.blocks.back().get();
    for (size_t i = 0; i < kBlock; ++i) {
        b[i].next = tKidFree;
        tKidFree = &b[i];
    }
}

}  // namespace

// Hands out raw memory for a block of child pointers; the caller constructs and destroys the
// pointers in it. The block has to go back through GiveKidBlock, which makes the same choice
// between pool and heap.
void *TakeKidBlock() {
    if (!kPoolNodes) return ::operator new(sizeof(KidPool::Slot));
    if (!tKidFree) MoreKidBlocks();
    KidPool::Slot *s = tKidFree;
    tKidFree = s->next;
    return s;
}

void GiveKidBlock(void *p) noexcept {
    if (!kPoolNodes) return ::operator delete(p);
    auto *s = static_cast<KidPool::Slot *>(p);
    s->next = tKidFree;
    tKidFree = s;
}

void *Node::operator new(size_t size) {
    // An object of another size, such as one of a larger derived class, does not fit a slot and
    // goes to the general heap. The delete below makes the same test, so memory returns to where
    // it came from.
    if (!kPoolNodes || size != sizeof(Node)) return ::operator new(size);
    return TakeNode();
}

void Node::operator delete(void *p, size_t size) {
    if (!p) return;
    if (!kPoolNodes || size != sizeof(Node)) return ::operator delete(p);
    GiveNode(p);
}

namespace ar = formats::arith16;

namespace {

// Wraps the value to signed 16 bits, the range in which the script machine calculates: 40000 is
// stored as -25536 and 0xFFFF as -1.
NodeP Num(int v) { return std::make_unique<Node>(N_NUM, int(int16_t(uint16_t(v)))); }

// Puts a 0 in the place of an expression that gave no node. Forms such as N_IF and N_WHILE are
// told apart into their parts by child position, so leaving one out would make the next child take
// its role.
NodeP Need(NodeP n) { return n ? std::move(n) : Num(0); }

// Relies on the token kinds from T_GLOBAL to T_PARM being consecutive, with no other kind between
// them.
bool IsVarKind(int k) { return k >= T_GLOBAL && k <= T_PARM; }

uint16_t W(int v) { return uint16_t(v); }

// Combines two numbers with an n-ary operator.
int Combine(int op, int a, int b) {
    // Callers narrow the result through W and int16_t, so 32767 + 1 is stored as -32768. The
    // logical operators yield 1 or 0, not one of the operands.
    switch (op) {
        case O_ADD: return ar::Add(W(a), W(b));
        case O_MUL: return ar::Mul(W(a), W(b));
        case O_XOR: return ar::Xor(W(a), W(b));
        case O_AND: return ar::And(W(a), W(b));
        case O_OR: return ar::Or(W(a), W(b));
        case O_LAND: return (a != 0 && b != 0) ? 1 : 0;
        case O_LOR: return (a != 0 || b != 0) ? 1 : 0;
    }
    return 0;
}

}  // namespace

// Stores the current token's text and makes a node with the number it got. A plain string goes to
// near text while nearContext_ is set, which the code below does for message arguments and
// assigned values, and otherwise to far text. T_NEAR asks for near text in either case. A negative
// offset for a said string is replaced by 0.
NodeP Parser::StringNode(int kind) {
    if (kind == T_NEAR || (kind == T_STRING && nearContext_))
        return std::make_unique<Node>(N_NEAR, script_.NearText(tok.Text()));
    if (kind == T_STRING) return std::make_unique<Node>(N_FAR, script_.FarText(tok.Text()));
    int off = vocab_.SaidSpec(tok.Text());
    return std::make_unique<Node>(N_SAID, off < 0 ? 0 : off);
}

// Collects expressions up to and including the next ')'; the caller has already read the matching
// '('. An expression that gives no node, such as a define or one with an error, is left out, so an
// empty list is a normal result.
NodeP Parser::ExprList(bool untilClose) {
    (void)untilClose;
    auto list = std::make_unique<Node>(N_LIST);
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') break;
        if (NodeP n = ExpressionFromTok()) list->Add(std::move(n));
    }
    return list;
}

// Reads something that can be assigned to: a variable, a property or, if arrayOk is set, an array
// element in brackets. Null means that an error was reported.
NodeP Parser::Variable(bool arrayOk) {
    LookupTok();
    if (IsVarKind(tok.kind)) return std::make_unique<Node>(tok.kind, tok.val, tok.sym);
    if (tok.kind == T_PROP) return std::make_unique<Node>(N_PROP, tok.val, tok.sym);
    if (tok.kind == '[' && arrayOk) {
        // Errors inside brackets skip to the ']' so the form goes on.
        auto skipToClose = [&]() {
            while (tok.kind != ']' && tok.kind != ')') scan_.GetToken();
            // The ')' belongs to the form around the bracket, so it is given back for that form to
            // end on.
            if (tok.kind == ')') scan_.UnGetToken();
        };
        LookupTok();
        if (!IsVarKind(tok.kind)) {
            diag_.Error("Array name expected: %s.", tok.Text().c_str());
            skipToClose();
            return nullptr;
        }
        // Child 0 is the array and child 1 the index, so [buf 3] holds buf and 3. nearContext_ is
        // off while the index is read, because the setting is meant for the element as a whole and
        // not for strings inside the brackets.
        auto elem = std::make_unique<Node>(N_ELEM);
        elem->Add(std::make_unique<Node>(tok.kind, tok.val, tok.sym));
        bool old = nearContext_;
        nearContext_ = false;
        elem->Add(Need(GetExpression()));
        nearContext_ = old;
        scan_.GetToken();
        if (tok.kind != ']') {
            diag_.Error("Expected closing ']': %s.", tok.Text().c_str());
            skipToClose();
            return nullptr;
        }
        return elem;
    }
    Severe("Variable name expected: %s.", tok.Text().c_str());
    return nullptr;
}

NodeP Parser::GetExpression() {
    LookupTok();
    return ExpressionAtTok();
}

// The expression whose first token GetToken has just read (instead of
// giving it back for GetExpression to read again).
NodeP Parser::ExpressionFromTok() {
    ClassifyTok();
    return ExpressionAtTok();
}

NodeP Parser::ExpressionAtTok() {
    // Every nested form passes through here; the bound keeps the parser
    // and the code generator, which walk the tree recursively, off the
    // end of the stack.
    struct Level {
        int &depth;
        explicit Level(int &d) : depth(++d) {}
        ~Level() { --depth; }
    } level(exprDepth_);
    // At the limit just forms and brackets are refused. A plain number or variable is still read,
    // since it leads no deeper.
    if (exprDepth_ > kMaxExpressionDepth && (tok.kind == '(' || tok.kind == '[')) {
        diag_.Error("Expression too deeply nested (more than %d levels).", kMaxExpressionDepth);
        // Skip this form (or bracket) whole, without descending into it.
        int open = 0;
        // Counts brackets of both sorts to find the end of the refused form: (a (b) c) runs 1, 2,
        // 1, 0 and stops at its last ')'. That token is used up, as it would be after a normal
        // parse.
        for (;;) {
            if (tok.kind == '(' || tok.kind == '[') ++open;
            if (tok.kind == ')' || tok.kind == ']') --open;
            if (open <= 0) break;
            if (scan_.GetTokenOrEnd() == T_END) diag_.EarlyEnd();
        }
        return Num(0);  // stands in for the form, so the enclosing ones report nothing more
    }
    switch (tok.kind) {
        // Relies on EarlyEnd not returning; otherwise control would run on into the number case.
        case T_END: diag_.EarlyEnd();
        case T_NUM: return Num(tok.val);
        case T_STRING:
        case T_NEAR:
        case T_SAID: return StringNode(tok.kind);
        case T_GLOBAL:
        case T_LOCAL:
        case T_TMP:
        case T_PARM: return std::make_unique<Node>(tok.kind, tok.val, tok.sym);
        case T_PROP: return std::make_unique<Node>(N_PROP, tok.val, tok.sym);
        case T_OBJ: return std::make_unique<Node>(N_OBJ, tok.val, tok.sym);
        case T_CLASS:
            // The value -2 marks super. The node gets the number of the current object's super, or
            // -1 where there is no current object, so SendForm checks the range before it indexes
            // the class table.
            if (tok.val == -2) return std::make_unique<Node>(N_SUPER, curObj_ ? curObj_->super : -1, tok.sym);
            return std::make_unique<Node>(N_CLASS, tok.val, tok.sym);
        case T_SEL: return std::make_unique<Node>(N_SEL, tok.val, tok.sym);
        case T_REST: return std::make_unique<Node>(N_REST, tok.val);
        case T_IDENT: {
            // An unknown name in a conditional compile counts as false. Installing it as a define
            // with the text FALSE means a later use finds a definition instead of an unknown name.
            if (scan_.InCondExpr()) {
                diag_.Info("%s defined as FALSE", tok.Text().c_str());
                syms_.SourceTbl()->Install(tok.Text(), T_DEFINE)->text = "FALSE";
                return Num(0);
            }
            // Taken as an object defined later in the source.
            Symbol *s = syms_.SourceTbl()->Install(tok.Text(), T_OBJ);
            s->val = 0;
            // The place of this use is kept for Compiler::CheckUndefined, which reports it if the
            // symbol still has no obj at the end of the source.
            s->file = scan_.CurFile();
            s->line = scan_.CurLine();
            return std::make_unique<Node>(N_OBJ, 0, s);
        }
        case '@': {
            NodeP v = Variable(true);
            if (!v) return nullptr;
            // Variable accepts a property, which suits assignments and increments, but @ takes
            // variables and array elements only.
            if (v->kind == N_PROP) {
                diag_.Error("Variable name expected: %s.", tok.Text().c_str());
                return nullptr;
            }
            auto n = std::make_unique<Node>(N_ADDROF);
            n->Add(std::move(v));
            return n;
        }
        case '[': {
            scan_.UnGetToken();
            return Variable(true);
        }
        case '(': return Expression();
        case T_KEYWORD:
            // One of these words inside an expression means that a ')' is missing further up.
            // Recover carries the keyword out through the nested calls, so that parsing can resume
            // with the definition it begins. During a conditional compile null is returned
            // instead.
            if (tok.val == K_CLASS || tok.val == K_INSTANCE || tok.val == K_METHOD || tok.val == K_PROCEDURE) {
                diag_.Error("Mismatched parentheses!");
                if (scan_.InCondExpr()) return nullptr;
                throw Recover{tok.val};
            }
            diag_.Error("Expression required: %s", tok.Text().c_str());
            return nullptr;
        case ')':
            diag_.Error("Expression required: %s", tok.Text().c_str());
            // The ')' ends the form in which the expression is missing. Giving it back lets that
            // form find its end, so one omission does not upset the brackets after it.
            scan_.UnGetToken();
            return nullptr;
        default: diag_.Error("Expression required: %s", tok.Text().c_str()); return nullptr;
    }
}

// Adds arguments up to and including the closing ')'. nearContext_ is set for each argument and
// put back afterwards, and a nested form turns it off for its own contents, so nearArgs governs
// the strings that stand directly in this list.
void Parser::AddArgs(Node *n, bool nearArgs) {
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') return;
        bool old = nearContext_;
        nearContext_ = nearArgs;
        NodeP a = ExpressionFromTok();
        nearContext_ = old;
        if (a) n->Add(std::move(a));
    }
}

NodeP Parser::Call(Symbol *proc) {
    auto n = std::make_unique<Node>(proc->type == T_EXTERN ? N_CALLE : N_CALL, 0, proc);
    // Strings passed to a procedure become far text, unlike those in a message.
    AddArgs(n.get(), false);
    return n;
}

// Combines the constant operands of an n-ary node. The arithmetic and bit operators give the same
// result in any order, so later numbers are merged into the first: (+ 2 x 3) becomes (+ 5 x). If a
// single number remains, it replaces the node, so (+ 2 3) becomes 5.
NodeP Parser::FoldNary(NodeP n) {
    int op = n->val;
    auto &k = n->kids;
    // The children are compacted in place; a number combined into an
    // earlier one is dropped.
    size_t w = 0;
    if (op == O_LAND || op == O_LOR) {
        // Only numbers that follow each other are combined, so no call
        // moves past a constant that decides the result.
        for (size_t r = 0; r < k.size(); ++r) {
            // Merges a number into the kept child just before it. (and 3 4 (f)) becomes (and 1
            // (f)), since Combine gives 1 for two nonzero values, while (and 3 (f) 4) stays as it
            // is.
            if (k[r]->kind == N_NUM && w > 0 && k[w - 1]->kind == N_NUM)
                k[w - 1]->val = int16_t(W(Combine(op, k[w - 1]->val, k[r]->val)));
            else if (w++ != r)
                k[w - 1] = std::move(k[r]);
        }
        k.resize(w);
        if (k.size() == 1 && k[0]->kind == N_NUM) return Num(k[0]->val != 0 ? 1 : 0);
        return n;
    }
    Node *first = nullptr;
    for (size_t r = 0; r < k.size(); ++r) {
        if (k[r]->kind == N_NUM) {
            if (first) {
                first->val = int16_t(W(Combine(op, first->val, k[r]->val)));
                continue;
            }
            first = k[r].get();
        }
        // w counts the kept children while r runs ahead. In (+ 2 x 3 y) the 3 is merged away and y
        // moves from index 3 to 2. Moving a pointer leaves its node in place, so first stays
        // valid.
        if (w++ != r) k[w - 1] = std::move(k[r]);
    }
    k.resize(w);
    if (k.size() == 1 && k[0]->kind == N_NUM) return Num(k[0]->val);
    return n;
}

NodeP Parser::Expression() {
    // On entry the '(' has been read, and a form that parses well is used up to its ')'. Null
    // stands for a form that makes no node or that had an error. Near text is meant for strings
    // directly in a message or assignment, not for those in a form nested there, so it is turned
    // off here. Restore puts it back on a return as well as when Recover is thrown.
    bool oldNear = nearContext_;
    nearContext_ = false;
    struct Restore {
        bool &ref;
        bool val;
        ~Restore() { ref = val; }
    } restore{nearContext_, oldNear};

    LookupTok();
    // Copied because reading the operands overwrites tok.
    int kind = tok.kind, val = tok.val;
    Symbol *sym = tok.sym;
    auto closing = [&]() {
        scan_.GetToken();
        if (tok.kind != ')') Severe("Expected closing parenthesis: %s", tok.Text().c_str());
    };
    // Reads the optional level and stores it in the node; false means there is no loop to leave.
    // The level and the ')' are read before the nesting is checked, so the form is used up even if
    // it is refused. Inside two loops (break 5) warns and becomes level 2, and (break 0) becomes
    // level 1.
    auto loopLevel = [&](Node *n, bool isBreak) {
        // Optional level after the keyword or the condition.
        scan_.GetToken();
        int level = 1;
        if (tok.kind != ')') {
            NodeP l = ExpressionFromTok();
            if (l && l->kind == N_NUM)
                level = l->val;
            else
                diag_.Error("Constant expression required.");
            closing();
        }
        if (loopNesting_ == 0) {
            diag_.Error(isBreak ? "Break/Continue level greater than loop nesting count."
                                : "Break/Continue level greater than loop nesting count.");
            return false;
        }
        if (level < 1) level = 1;
        if (level > loopNesting_) {
            diag_.Warning(isBreak ? "Break level greater than loop nesting count."
                                  : "Continue level greater than loop nesting count.");
            level = loopNesting_;
        }
        n->val = level;
        return true;
    };

    switch (kind) {
        case T_KEYWORD:
            switch (val) {
                case K_RETURN: {
                    auto n = std::make_unique<Node>(N_RETURN);
                    scan_.GetToken();
                    if (tok.kind == ')') return n;
                    if (NodeP v = ExpressionFromTok()) n->Add(std::move(v));
                    closing();
                    return n;
                }
                case K_IF: {
                    auto n = std::make_unique<Node>(N_IF);
                    n->Add(Need(GetExpression()));
                    // The children are the condition, the then list and, if an else occurs, the
                    // else list. The raw pointers stay valid when children are added, because the
                    // owning pointers may move but the nodes do not.
                    Node *then = n->Add(std::make_unique<Node>(N_LIST));
                    Node *cur = then;
                    for (;;) {
                        scan_.GetToken();
                        if (tok.kind == ')') break;
                        // cur equals then up to the first else. A second else fails this test and
                        // goes on to ExpressionFromTok, which reports it.
                        if (tok.kind == T_KEYWORD && tok.val == K_ELSE && cur == then) {
                            cur = n->Add(std::make_unique<Node>(N_LIST));
                            continue;
                        }
                        if (NodeP e = ExpressionFromTok()) cur->Add(std::move(e));
                    }
                    return n;
                }
                case K_COND:
                case K_SWITCH: {
                    // Clauses lie flat, as pairs of test and body. (switch x (1 a) (else b)) gives
                    // x, 1, the list of a, N_ELSE, the list of b; a cond has the same pairs
                    // without the leading value. Need keeps the pairs aligned when a test gives no
                    // node.
                    auto n = std::make_unique<Node>(val == K_COND ? N_COND : N_SWITCH);
                    if (val == K_SWITCH) n->Add(Need(GetExpression()));
                    for (;;) {
                        scan_.GetToken();
                        if (tok.kind == ')') break;
                        if (tok.kind != '(') {
                            Severe("Opening parenthesis expected: %s", tok.Text().c_str());
                            return nullptr;
                        }
                        scan_.GetToken();
                        if (tok.kind == T_KEYWORD && tok.val == K_ELSE) {
                            n->Add(std::make_unique<Node>(N_ELSE));
                        } else {
                            n->Add(Need(ExpressionFromTok()));
                        }
                        n->Add(ExprList());
                    }
                    return n;
                }
                case K_SWITCHTO: {
                    // Clauses carry no test here. After the value in child 0 each clause adds one
                    // list, so a clause is identified by its position alone.
                    auto n = std::make_unique<Node>(N_SWITCHTO);
                    n->Add(Need(GetExpression()));
                    for (;;) {
                        scan_.GetToken();
                        if (tok.kind == ')') break;
                        if (tok.kind != '(') {
                            Severe("Opening parenthesis expected: %s", tok.Text().c_str());
                            return nullptr;
                        }
                        n->Add(ExprList());
                    }
                    return n;
                }
                case K_WHILE: {
                    auto n = std::make_unique<Node>(N_WHILE);
                    n->Add(Need(GetExpression()));
                    // The condition was read before the count went up, so a break inside it refers
                    // to an enclosing loop and not to this one.
                    ++loopNesting_;
                    n->Add(ExprList());
                    --loopNesting_;
                    return n;
                }
                case K_REPEAT: {
                    auto n = std::make_unique<Node>(N_REPEAT);
                    ++loopNesting_;
                    n->Add(ExprList());
                    --loopNesting_;
                    return n;
                }
                case K_FOR: {
                    auto n = std::make_unique<Node>(N_FOR);
                    scan_.GetToken();
                    if (tok.kind != '(') {
                        Severe("Need loop initialization.");
                        return nullptr;
                    }
                    n->Add(ExprList());
                    scan_.GetToken();
                    if (tok.kind == ')') {
                        diag_.Error("Need loop termination.");
                        return nullptr;
                    }
                    n->Add(Need(ExpressionFromTok()));
                    scan_.GetToken();
                    if (tok.kind != '(') {
                        Severe("Need loop re-initialization.");
                        return nullptr;
                    }
                    // The initialization and the condition are read outside the nesting, the rest
                    // inside. The first list is the re-initialization, ended by its own ')', and
                    // the second is the body, ended by the ')' of the for itself. The children are
                    // thus initialization, condition, re-initialization and body.
                    ++loopNesting_;
                    n->Add(ExprList());
                    n->Add(ExprList());
                    --loopNesting_;
                    return n;
                }
                case K_BREAK:
                case K_CONTINUE: {
                    auto n = std::make_unique<Node>(val == K_BREAK ? N_BREAK : N_CONT, 1);
                    if (!loopLevel(n.get(), val == K_BREAK)) return nullptr;
                    return n;
                }
                case K_BREAKIF:
                case K_CONTIF: {
                    auto n = std::make_unique<Node>(val == K_BREAKIF ? N_BREAKIF : N_CONTIF, 1);
                    scan_.GetToken();
                    if (tok.kind == ')') {
                        diag_.Error(val == K_BREAKIF ? "Conditional required in 'breakif'."
                                                     : "Conditional required in 'contif'.");
                        return nullptr;
                    }
                    // The condition is child 0, while the level goes into val: (breakif (> x 3) 2)
                    // has the comparison as its child and 2 as its level.
                    n->Add(Need(ExpressionFromTok()));
                    if (!loopLevel(n.get(), val == K_BREAKIF)) return nullptr;
                    return n;
                }
                case K_INC:
                case K_DEC: {
                    // val is the keyword here, not an operator number as in the other operator
                    // nodes; Dump compares it with K_INC.
                    auto n = std::make_unique<Node>(N_INCDEC, val);
                    NodeP v = Variable(true);
                    if (!v) return nullptr;
                    n->Add(std::move(v));
                    closing();
                    return n;
                }
                // A define or enum leaves no node. ExprList and AddArgs skip the null, so these
                // forms may stand among statements.
                case K_DEFINE: Define(); return nullptr;
                case K_ENUM: Enum(); return nullptr;
                case K_CLASS:
                case K_INSTANCE:
                case K_METHOD:
                case K_PROCEDURE:
                    diag_.Error("Mismatched parentheses!");
                    if (scan_.InCondExpr()) return nullptr;
                    throw Recover{val};
                default: Severe("Expected an expression here: %s", tok.Text().c_str()); return nullptr;
            }

        case T_ASSIGN: {
            auto n = std::make_unique<Node>(N_ASSIGN, val);
            NodeP target = Variable(true);
            if (!target) return nullptr;
            n->Add(std::move(target));
            // Set after the target has been read and just for the value itself: in (= s "abc") the
            // text is near, in (= s (f "abc")) the nested form makes it far again.
            nearContext_ = true;
            NodeP v = GetExpression();
            nearContext_ = false;
            n->Add(Need(std::move(v)));
            closing();
            return n;
        }

        case T_NARY:
        case T_COMP: {
            auto n = std::make_unique<Node>(kind == T_NARY ? N_NARY : N_COMP, val);
            AddArgs(n.get(), false);
            if (n->kids.size() < 2) {
                diag_.Error("Expression required: %s", tok.Text().c_str());
                return nullptr;
            }
            // Comparisons are returned as parsed, even between two numbers; FoldNary handles
            // N_NARY nodes alone.
            return kind == T_NARY ? FoldNary(std::move(n)) : std::move(n);
        }

        case T_BINARY: {
            auto n = std::make_unique<Node>(N_BINARY, val);
            AddArgs(n.get(), false);
            auto &k = n->kids;
            // With one operand the minus is a negation: (- 5) becomes the number -5 and (- x) a
            // unary node.
            if (val == O_SUB && k.size() == 1) {
                if (k[0]->kind == N_NUM) return Num(ar::Neg(W(k[0]->val)));
                auto neg = std::make_unique<Node>(N_UNARY, O_NEG);
                neg->Add(std::move(k[0]));
                return neg;
            }
            if (k.size() != 2) {
                diag_.Error("Expression required: %s", tok.Text().c_str());
                return nullptr;
            }
            // Two numbers are calculated at once, so (- 2 5) becomes -3. An operator without a
            // case in the switch keeps its node.
            if (k[0]->kind == N_NUM && k[1]->kind == N_NUM) {
                uint16_t a = W(k[0]->val), b = W(k[1]->val);
                switch (val) {
                    case O_SUB: return Num(ar::Sub(a, b));
                    case O_SHL: return Num(ar::Shl(a, b));
                    case O_SHR: return Num(ar::Shr(a, b));
                    case O_DIV:
                    case O_MOD: {
                        auto r = val == O_DIV ? ar::Div(a, b) : ar::Mod(a, b);
                        // Tests whether there is a result at all, not whether it is 0: (/ 0 5) is
                        // a valid 0, while (/ 5 0) has no result.
                        if (!r) {
                            diag_.Error("division by zero.");
                            return nullptr;
                        }
                        return Num(*r);
                    }
                }
            }
            // Catches a constant zero divisor when the other operand is not known until run time,
            // as in (/ x 0).
            if ((val == O_DIV || val == O_MOD) && k[1]->kind == N_NUM && k[1]->val == 0) {
                diag_.Error("division by zero.");
                return nullptr;
            }
            return n;
        }

        case T_UNARY: {
            auto n = std::make_unique<Node>(N_UNARY, val);
            AddArgs(n.get(), false);
            if (n->kids.size() != 1) {
                diag_.Error("Expression required: %s", tok.Text().c_str());
                return nullptr;
            }
            if (n->kids[0]->kind == N_NUM) {
                uint16_t a = W(n->kids[0]->val);
                // Anything other than O_NOT and O_BNOT is folded as a negation, so a new unary
                // operator needs a test of its own here.
                return Num(val == O_NOT ? ar::Not(a) : val == O_BNOT ? ar::BitNot(a) : ar::Neg(a));
            }
            return n;
        }

        case T_PROC:
        case T_EXTERN: return Call(sym);

        case T_REST: {
            auto n = std::make_unique<Node>(N_REST, val);
            scan_.GetToken();
            if (tok.kind == ')') return n;
            // GetToken was enough to see a closing ')', but names have to be looked up before a
            // parameter shows as T_PARM. The token is therefore given back and read again. The
            // parameter's number then replaces the keyword's own value.
            scan_.UnGetToken();
            LookupTok();
            if (tok.kind != T_PARM) {
                Severe("Variable name expected: %s.", tok.Text().c_str());
                return nullptr;
            }
            n->val = tok.val;
            closing();
            return n;
        }

        case T_OBJ:
        case T_CLASS:
        case T_GLOBAL:
        case T_LOCAL:
        case T_TMP:
        case T_PARM:
        case T_PROP:
        case T_IDENT:
        case '(':
        case '[': {
            NodeP recv;
            // Expression expects its '(' to have been read, whereas Variable reads the '[' itself,
            // so only the bracket is given back.
            if (kind == '(') {
                recv = Expression();
            } else if (kind == '[') {
                scan_.UnGetToken();
                recv = Variable(true);
            } else {
                recv = ExpressionFromTok();
            }
            if (!recv) return nullptr;
            return SendForm(std::move(recv));
        }

        default: Severe("Expected an expression here: %s", tok.Text().c_str()); return nullptr;
    }
}

NodeP Parser::SendForm(NodeP recv) {
    // The record whose selector list the messages must come from.
    ObjRec *known = nullptr;
    // A receiver of value -1 is self and is checked against the object being compiled; other
    // objects and classes use their own record. known stays null for variables, nested forms and
    // objects not yet defined, and then selectors go unchecked.
    if (recv->kind == N_OBJ && recv->val == -1)
        known = curObj_;
    else if ((recv->kind == N_OBJ || recv->kind == N_CLASS) && recv->sym)
        known = recv->sym->obj;
    else if (recv->kind == N_SUPER) {
        if (!curObj_) {
            diag_.Error("RootObj has no super.");
        } else {
            // A super number outside the class table, such as -1, is checked against the root
            // object.
            known = recv->val >= 0 && recv->val < kMaxClasses ? classes_.classTable[recv->val] : classes_.rootObj;
        }
    }
    std::string recvName = known ? known->name : "";
    auto send = std::make_unique<Node>(N_SEND);
    send->Add(std::move(recv));
    Node *msg = nullptr;
    for (;;) {
        scan_.GetToken();
        if (tok.kind == ')') break;
        // A comma ends the message, so the next token must begin a new one even if it could have
        // been an argument.
        if (tok.kind == ',') {
            msg = nullptr;
            continue;
        }
        bool startsMessage = msg == nullptr;
        Symbol *sel = nullptr, *var = nullptr;
        // The name is looked up here as a selector and as a symbol, because the same word may be a
        // message, a variable or a property. A symbol that is not a variable does not count.
        if (tok.kind == T_IDENT) {
            sel = syms_.selectorTbl->Lookup(tok.Text());
            var = syms_.LookupSym(tok);
            if (var && !IsVarKind(var->type)) var = nullptr;
            if (!startsMessage) {
                bool isProp = false;
                if (sel && curObj_) {
                    SelEntry *e = curObj_->Find(sel);
                    isProp = e && IsProperty(e->kind);
                }
                // Within a message a name begins the next one if it has a colon, or if it is a
                // selector and neither a variable nor a property of the current object. In (obj x:
                // 3 y: n) the y begins a second message, while the variable n is an argument of
                // it.
                startsMessage = tok.colon || (sel && !isProp && !var);
            }
        }
        if (!startsMessage) {
            bool old = nearContext_;
            nearContext_ = true;
            NodeP a = ExpressionFromTok();
            nearContext_ = old;
            if (a) msg->Add(std::move(a));
            continue;
        }
        if (tok.kind != T_IDENT) {
            Severe("Selector required: %s", tok.Text().c_str());
            return nullptr;
        }
        NodeP selNode;
        if (sel && var) {
            diag_.Error("%s is both a selector and a variable.", tok.Text().c_str());
            selNode = std::make_unique<Node>(N_SEL, sel->val, sel);
        } else if (var) {
            // The selector comes from a variable, so it is known at run time only and cannot be
            // checked against the receiver.
            selNode = std::make_unique<Node>(var->type, var->val, var);
        } else {
            // An unknown name becomes a new selector, so a message may be written before the
            // method it names. If the receiver's record is known and lacks the selector, the error
            // is still reported, but the node is built and parsing goes on.
            if (!sel) sel = classes_.NewSelector(tok.Text());
            if (known && !known->Find(sel))
                diag_.Error("Not a selector for %s: %s", recvName.c_str(), tok.Text().c_str());
            selNode = std::make_unique<Node>(N_SEL, sel->val, sel);
        }
        msg = send->Add(std::make_unique<Node>(N_MSG));
        msg->Add(std::move(selNode));
    }
    // Applies to (foo) with no message, where foo has no object record yet. Changing the shared
    // symbol to T_PROC also keeps Compiler::CheckUndefined from reporting foo as an undefined
    // object.
    if (send->kids.size() < 2 && send->kids[0]->kind == N_OBJ && send->kids[0]->sym && !send->kids[0]->sym->obj &&
        send->kids[0]->val != -1) {
        // A public name used before its procedure is defined: a call.
        Symbol *s = send->kids[0]->sym;
        s->type = T_PROC;
        s->val = 0;
        return std::make_unique<Node>(N_CALL, 0, s);
    }
    if (send->kids.size() < 2) {
        diag_.Error("Selector required: %s", tok.Text().c_str());
        return nullptr;
    }
    return send;
}

// ---- rendering for tests and the listing ----

std::string Parser::Dump(const Node &n) {
    // Indexed by the val of operator and assignment nodes, so the order must follow the O_
    // numbers, and the bound of 34 below has to grow with the table.
    static const char *kOps[] = {
        "+",  "*", "-",  "/",  "<<", ">>", "^",   "&",   "|",  "not", "neg", ">", ">=",  "<",  "<=",  "==", "!=", "and",
        "or", "=", "+=", "*=", "-=", "/=", "<<=", ">>=", "^=", "&=",  "|=",  "~", "mod", "u>", "u>=", "u<", "u<="};
    auto op = [&](int v) -> std::string { return v >= 0 && v <= 34 ? kOps[v] : std::to_string(v); };
    // Writes a node in prefix form with its children nested: adding the number 1 to global 3 gives
    // (+ global:3 1).
    auto kids = [&](std::string head) {
        std::string s = "(" + head;
        for (auto &k : n.kids) s += " " + Dump(*k);
        return s + ")";
    };
    auto name = [&]() { return n.sym ? n.sym->name : std::to_string(n.val); };
    switch (n.kind) {
        case N_NUM: return std::to_string(n.val);
        case N_NEAR: return "near:" + std::to_string(n.val);
        case N_FAR: return "far:" + std::to_string(n.val);
        case N_SAID: return "said:" + std::to_string(n.val);
        case N_GLOBAL: return "global:" + std::to_string(n.val);
        case N_LOCAL: return "local:" + std::to_string(n.val);
        case N_TMP: return "temp:" + std::to_string(n.val);
        case N_PARM: return "parm:" + std::to_string(n.val);
        case N_PROP: return "prop:" + std::to_string(n.val);
        case N_OBJ: return n.val == -1 ? "self" : name();
        case N_CLASS: return name();
        case N_SUPER: return "super";
        case N_SEL: return "#" + name();
        case N_REST: return "&rest:" + std::to_string(n.val);
        case N_ELSE: return "else";
        case N_NARY:
        case N_BINARY:
        case N_UNARY:
        case N_COMP:
        case N_ASSIGN: return kids(op(n.val));
        case N_INCDEC: return kids(n.val == K_INC ? "++" : "--");
        case N_LIST: return kids("list");
        case N_CALL: return kids("call " + name());
        case N_CALLE: return kids("calle " + name());
        case N_SEND: return kids("send");
        case N_MSG: return kids("msg");
        case N_ELEM: return kids("elem");
        case N_ADDROF: return kids("@");
        case N_IF: return kids("if");
        case N_COND: return kids("cond");
        case N_SWITCH: return kids("switch");
        case N_SWITCHTO: return kids("switchto");
        case N_WHILE: return kids("while");
        case N_REPEAT: return kids("repeat");
        case N_FOR: return kids("for");
        case N_BREAK: return kids("break " + std::to_string(n.val));
        case N_BREAKIF: return kids("breakif " + std::to_string(n.val));
        case N_CONT: return kids("continue " + std::to_string(n.val));
        case N_CONTIF: return kids("contif " + std::to_string(n.val));
        case N_RETURN: return kids("return");
        case N_PROCDEF: return kids("procedure " + name() + " " + std::to_string(n.val));
        case N_METHDEF: return kids("method " + name() + " " + std::to_string(n.val));
        // A kind without a case is printed by number together with its children, so a new kind
        // still shows up in the dump.
        default: return kids("node" + std::to_string(n.kind));
    }
}

}  // namespace qel::plaven
