// The compiler's front end: tokens, conditional compilation, defines,
// folding, declarations, said specifications and diagnostics.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "compiler/driver.h"
#include "formats/arith16.h"
#include "harness.h"

namespace qel::plaven::test {
namespace {

namespace ar = formats::arith16;

// Renders every token of a text.
std::string Scan(Harness &h, const std::string &text) {
    // Input left by an earlier source would be scanned first, so the stack is emptied here and
    // again before returning.
    h.c.scan.ResetInput();
    h.c.scan.PushFileText("scan", text);
    std::string out;
    for (;;) {
        // This call reports the end of the text as T_END, so a text may stop after any token
        // without ending the run.
        int k = h.c.scan.GetTokenOrEnd();
        if (k == T_END) break;
        if (!out.empty()) out += ' ';
        switch (k) {
            case T_NUM: out += "num:" + std::to_string(h.c.scan.tok.val); break;
            case T_IDENT: out += "id:" + h.c.scan.tok.Text(); break;
            case T_KEYWORD: out += "kw:" + std::to_string(h.c.scan.tok.val); break;
            case T_STRING: out += "str:" + h.c.scan.tok.Text(); break;
            case T_NEAR: out += "near:" + h.c.scan.tok.Text(); break;
            case T_SAID: out += "said:" + h.c.scan.tok.Text(); break;
            // Punctuation has its own character as token code, so it is rendered as itself.
            default: out += std::string(1, char(k)); break;
        }
    }
    h.c.scan.ResetInput();
    return out;
}

// Rows come in near pairs that mark where a rule changes. "-5" is one number but "- 5" an
// identifier and a number. $10000 is 65536 and wraps to 0. In strings an underscore becomes a
// blank, \41 is the hexadecimal code of A, and a run of blanks shrinks to one. A line end alone
// joins the text directly, while a line end with blanks beside it leaves one blank, except before
// %j.
TEST(Scanner, TokenTable) {
    struct Row {
        const char *text;
        const char *tokens;
        const char *diag;  // expected fragment of the output, or ""
    } rows[] = {
        {"a:b", "id:a id:b", ""},
        {"x?", "id:x", ""},
        {"-5", "num:-5", ""},
        {"- 5", "id:- num:5", ""},
        {"$FF %101 $10000", "num:255 num:5 num:0", ""},
        {"12ab", "num:12", "Invalid character in number: a.  Number = 12"},
        {"12ab (", "num:12 (", ""},
        {"`^a `@z `#10 `#1 `a", "num:1 num:11264 num:17408 num:15104 num:97", ""},
        {"`^1", "num:0", "Not a valid control key: ^1"},
        {"`@1", "num:0", "Not a valid alt key: @1"},
        {"(a,b)[c]#d.e@f", "( id:a , id:b ) [ id:c ] # id:d.e@f", ""},
        {"\"a_b\"", "str:a b", ""},
        {"\"a\\nb\\tc\"", "str:a\nb\tc", ""},
        {"\"\\r\"", "str:\r\n", ""},
        {"\"\\41\\\"\\\\\"", "str:A\"\\", ""},
        {"\"a   \t b\"", "str:a b", ""},
        {"\"a\\n  b\"", "str:a\nb", ""},
        {"\"ab \ncd\"", "str:ab cd", ""},
        {"\"ab\n cd\"", "str:ab cd", ""},
        {"\"ab \n  cd\"", "str:ab cd", ""},
        {"\"ab\ncd\"", "str:abcd", ""},
        {"\"ab\n   %jcd\"", "str:ab%jcd", ""},
        {"\"a\r\nb\"", "str:ab", ""},
        {"\"a\\00b\"", "str:ab", "NUL byte not allowed in string."},
        {"{near} 'look'", "near:near said:look", ""},
        {"; comment\nfoo ; more\nbar", "id:foo id:bar", ""},
        {"if else IF_NOT", "kw:25 kw:26 id:IF_NOT", ""},
        {"abc\x1A garbage", "id:abc", ""},
        // the last token of the input, with nothing after it
        {"foo", "id:foo", ""},
        {"foo:", "id:foo", ""},
        {"12", "num:12", ""},
        {"$", "num:0", ""},
        {"-", "id:-", ""},
        {"(", "(", ""},
        {"x ;c", "id:x", ""},
        {"a : b ? c:", "id:a id:b id:c", ""},
    };
    for (auto &r : rows) {
        Harness h;
        EXPECT_EQ(Scan(h, r.text), r.tokens) << r.text;
        // An empty fragment means that messages are not checked, not that there are none: "12ab ("
        // has the same bad number as the row before it.
        if (*r.diag) {
            EXPECT_NE(h.out.find(r.diag), std::string::npos) << r.text << "\n" << h.out;
        }
    }
}

TEST(Scanner, ShiftJisPairsAndLongStrings) {
    Harness h;
    h.c.opt.japanese = true;
    // The two bytes form one Shift-JIS character. Blanks after it vanish completely, whereas after
    // a plain letter one blank would remain.
    EXPECT_EQ(Scan(h, "\"\x82\xa0   x\""), "str:\x82\xa0x");
    EXPECT_EQ(Scan(h, "\"\x82\xa0\n   x\""), "str:\x82\xa0x");
    Harness h2;
    std::string big = "\"" + std::string(3000, 'q') + "\"";
    std::string toks = Scan(h2, big);
    // The four characters of "str:" plus the 2047 that a string may hold; the other 953 are
    // dropped with one error.
    EXPECT_EQ(toks.size(), 4 + 2047u);
    EXPECT_EQ(h2.c.diag.errors, 1);
    EXPECT_NE(h2.out.find("String too large."), std::string::npos);
}

// Skipped text is still scanned for structure: a nested IF keeps its own ELSE and ENDIF, and an
// "ENDIF" inside a string closes nothing. An undefined name counts as false with a message, and a
// parenthesised condition is refused even though its value could be folded.
TEST(Scanner, ConditionalCompilation) {
    struct Row {
        const char *body;
        const char *result;  // the rendered return value
        const char *diag;
    } rows[] = {
        {"IF 0 1 ELIF 1 2 ELSE 3 ENDIF", "2", ""},
        {"IF 0 1 ELIF 0 2 ELSE 3 ENDIF", "3", ""},
        {"IF 1 1 ELIF 1 2 ELSE 3 ENDIF", "1", ""},
        {"IF NOPE 1 ELSE 2 ENDIF", "2", "NOPE defined as FALSE"},
        {"IF TEST 7 ENDIF", "7", ""},
        {"IF TWO 8 ELSE 9 ENDIF", "8", ""},
        {"IF (== TWO 2) 8 ELSE 9 ENDIF", "9", "Conditional compile, constant expression required."},
        {"IF 0 IF 1 1 ELSE 2 ENDIF 3 ELSE 4 ENDIF", "4", ""},
        {"IF 0 \"ENDIF\" 1 ENDIF 5", "5", ""},
        {"5 ELSE", "5", "ELSE without corresponding IF"},
        {"5 ENDIF", "5", "ENDIF without corresponding IF"},
    };
    for (auto &r : rows) {
        Harness h;
        EXPECT_EQ(h.Expr(r.body), r.result) << r.body << "\n" << h.out;
        if (*r.diag) {
            EXPECT_NE(h.out.find(r.diag), std::string::npos) << r.body << "\n" << h.out;
        }
    }
    Harness h;
    h.Source("(script# 1)\nIF 1\n(procedure (f) 1)\n");
    EXPECT_NE(h.out.find("Warning: t.sc, line 4\n\tIF without corresponding ENDIF"), std::string::npos) << h.out;
}

// A define is expanded where it is used, so X may refer to a Y that is defined after it. An enum
// counts up from 0 or from the last number given: in (enum A 5 B), A is 0 and B is 5.
TEST(Scanner, DefinesAndEnums) {
    struct Row {
        const char *decls;
        const char *expr;
        const char *result;
    } rows[] = {
        {"(define X (+ 1 2))", "X", "3"},
        {"(define X (+ 1\n 2\n))", "X", "3"},
        {"(define X (+ Y 1)) (define Y 10)", "X", "11"},
        {"(enum 10 A B C)", "(+ (* A 10000) (* B 100) C)", "-29960"},  // 10*10000+11*100+12 wraps
        {"(enum A 5 B)", "(+ (* A 100) B)", "5"},
        {"(define TEST 5)", "TEST", "5"},
    };
    for (auto &r : rows) {
        Harness h;
        // The wrapper supplies two parameters and the temporaries t, u and arr. They take 1 + 1 +
        // 3 = 5 slots, which is the 5 expected after the procedure's name below.
        h.Source(std::string("(script# 1)\n") + r.decls + "\n(procedure (f a b &tmp t u [arr 3]) (return " + r.expr +
                 "))");
        EXPECT_EQ(h.Body("f"), std::string("(procedure f 5 (list (return ") + r.result + ")))") << r.decls << h.out;
    }
    // A source's define hides the header's only until the source ends.
    Harness h;
    h.Source("(script# 1)\n(define TEST 5)\n(procedure (f) (return TEST))");
    EXPECT_NE(h.out.find("Redefinition of TEST."), std::string::npos);
    EXPECT_EQ(h.Expr("TEST"), "1");
    // Redefining a keyword warns.
    h.Source("(script# 1)\n(define while 3)\n");
    EXPECT_NE(h.out.find("Redefinition of while."), std::string::npos);
}

TEST(Scanner, DefineTextIsReadRawToItsParenthesis) {
    // A text longer than the limit keeps its first 2047 characters (here
    // "7" and blanks, so the "8" after them is cut) with one warning.
    Harness h;
    h.Source("(script# 1)\n(define L 7" + std::string(3000, ' ') + "8)\n(procedure (f) (return L))");
    EXPECT_EQ(h.Body("f"), "(procedure f 0 (list (return 7)))") << h.out;
    size_t first = h.out.find("Define too long.  Truncated.");
    ASSERT_NE(first, std::string::npos) << h.out;
    EXPECT_EQ(h.out.find("Define too long.", first + 1), std::string::npos) << h.out;
    // Line ends inside the text count for later messages.
    Harness lines;
    lines.Source("(script# 1)\n(define X (+ 1\n\n 2))\n(while)\n");
    EXPECT_NE(lines.out.find("Error: t.sc, line 5\n\tNot a top-level keyword: while."), std::string::npos) << lines.out;
    // A text without its closing parenthesis ends the run.
    Harness open;
    // A fatal error leaves Source as an exception, but its message has already been written and
    // can be checked afterwards.
    EXPECT_THROW(open.Source("(script# 1)\n(define X (+ 1 2)"), FatalError);
    EXPECT_NE(open.out.find("Fatal: t.sc, line 2\n\tUnexpected end of input."), std::string::npos) << open.out;
}

TEST(Scanner, RecursiveDefinesAndIncludesEnd) {
    Harness h;
    EXPECT_FALSE(h.Source("(script# 1)\n(define A (+ A 1))\n(procedure (f) (return A))"));
    EXPECT_NE(h.out.find("Define nested too deeply: A"), std::string::npos);
    Harness h2;
    // Here the cycle runs through two names, so a check that compares a define only with itself
    // would miss it. The test needs Source to come back at all, and to come back as failed.
    EXPECT_FALSE(h2.Source("(script# 1)\n(define A B) (define B A)\n(procedure (f) (return A))"));
    // A file including itself.
    char tmpl[] = "/tmp/plaventestXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    // The absolute path lets the file find itself from any working directory, so the nesting limit
    // is reached and not a missing file.
    std::ofstream(dir + "/self.sh") << "(include \"" + dir + "/self.sh\")\n";
    Harness h3;
    EXPECT_FALSE(h3.Source("(script# 1)\n(include \"" + dir + "/self.sh\")\n"));
    EXPECT_NE(h3.out.find("Includes nested too deeply"), std::string::npos);
    std::system(("rm -rf " + dir).c_str());
}

// A define that refers to itself (directly, twice per level, or through
// another) is reported once and stands for 0; the source stays quick.
TEST(Scanner, SelfReferringDefineIsReportedOnce) {
    const char *cases[] = {
        "(define A (+ A A))\n(procedure (f) (return A) (return A))",
        "(define A (+ B B B))\n(define B (* A A))\n(procedure (f) (return (+ A B)))",
        "(define A (if A A A))\n(procedure (f) A (return A))",
    };
    for (const char *src : cases) {
        SCOPED_TRACE(src);
        Harness h;
        EXPECT_FALSE(h.Source(std::string("(script# 1)\n") + src));
        size_t at = h.out.find("Define nested too deeply: ");
        ASSERT_NE(at, std::string::npos) << h.out.substr(0, 2000);
        // Searching again from just behind the first hit proves that there is no second report.
        EXPECT_EQ(h.out.find("Define nested too deeply: ", at + 1), std::string::npos) << h.out.substr(0, 2000);
        // The size bound catches growth that the single report would not: a define naming itself
        // twice doubles its expansions at every level.
        EXPECT_LT(h.out.size(), 2000u) << h.out.substr(0, 2000);
    }
}

// A source with many errors reports the first ones, says the rest is
// skipped, and counts it as failed.
TEST(Diagnostics, ErrorsPerSourceAreBounded) {
    std::string src = "(script# 1)\n";
    for (int i = 0; i < 300; ++i) src += "(bogus" + std::to_string(i) + ")\n";
    // This procedure would add an error of its own; it comes after the limit is reached and so
    // must not be counted.
    src += "(procedure (f) (return (+ 1)))\n";
    Harness h;
    EXPECT_FALSE(h.Source(src));
    // Counts the occurrences of a text in the messages. The leading line end in "\nError: " ties a
    // match to the start of a line.
    auto count = [&](const std::string &what) {
        int n = 0;
        for (size_t at = h.out.find(what); at != std::string::npos; at = h.out.find(what, at + 1)) ++n;
        return n;
    };
    // With the limit at 100, bogus0 to bogus99 are reported, and the notice makes 101.
    EXPECT_EQ(count("\nError: "), kMaxErrors + 1) << h.out;  // the last one is the notice
    EXPECT_EQ(count("Too many errors (100); the rest of the source is skipped."), 1) << h.out;
    EXPECT_NE(h.out.find("bogus99\n"), std::string::npos);
    EXPECT_EQ(h.out.find("bogus100\n"), std::string::npos);
    // The next source starts with a clean count.
    EXPECT_TRUE(h.Source("(script# 2)\n(procedure (g) (return 1))"));
}

TEST(Scanner, IncludesResumeOnTheSameLineAndNameTheirFile) {
    char tmpl[] = "/tmp/plaventestXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    std::ofstream(dir + "/a.sh") << "(define AA 1)\n";
    // The name on disk is in upper case while the source asks for b.sh, so the file is found
    // whatever its case. Its third line holds a deliberate error, which is why the result of
    // Source is not asserted below.
    std::ofstream(dir + "/B.SH") << "(define BB 2)\n\n(bogus)\n";
    mkdir((dir + "/inc").c_str(), 0755);
    std::ofstream(dir + "/inc/c.sh") << "(define CC 3)\n";
    Harness h;
    // Only c.sh is included by bare name and needs this search path; the other two are given in
    // full.
    h.c.scan.InitIncludePath((dir + "/inc").c_str());
    // Two more includes follow the first on its line. If the scanner dropped the rest of a line
    // after an include, BB and CC would be undefined and the sum would not be 100 + 20 + 3.
    h.Source("(script# 1)\n(include \"" + dir + "/a.sh\") (include \"" + dir + "/b.sh\") (include c.sh)\n" +
             "(procedure (f) (return (+ (* AA 100) (* BB 10) CC)))\n");
    EXPECT_EQ(h.Body("f"), "(procedure f 0 (list (return 123)))") << h.out;
    // The error in the included file names that file and its line.
    EXPECT_NE(h.out.find("Error: " + Lower(dir) + "/b.sh, line 3\n\tKeyword required: bogus"), std::string::npos)
        << h.out;
    std::system(("rm -rf " + dir).c_str());
}

// ---- folding ----

TEST(Folding, FormsTable) {
    // Expressions are compiled inside a procedure with the parameters a and b, shown as parm:1 and
    // parm:2, and the temporary t, shown as temp:0. Sums and products gather their numbers at the
    // place of the first one: (+ a 1 b 2 3 a) has 1 + 2 + 3 = 6 after a. "and" and "or" may not do
    // so, since moving a number across a call could change whether the call is made. Comparisons
    // are left unfolded.
    struct Row {
        const char *expr;
        const char *result;
    } rows[] = {
        {"(+ 1 a 2)", "(+ 3 parm:1)"},
        {"(+ 1 2)", "3"},
        {"(* 3 a 2 b)", "(* 6 parm:1 parm:2)"},
        {"(- 5)", "-5"},
        {"(- a)", "(neg parm:1)"},
        {"(neg 5)", "-5"},
        {"(not 0)", "1"},
        {"(not 7)", "0"},
        {"(~ 0)", "-1"},
        {"(- a 1)", "(- parm:1 1)"},
        {"(and 1 2)", "1"},
        {"(or 0 0)", "0"},
        // and/or combine only neighbouring numbers: the call stays between them
        {"(and 1 (f) 0)", "(and 1 (call f) 0)"},
        {"(or 0 (f) 1)", "(or 0 (call f) 1)"},
        {"(and 1 2 (f))", "(and 1 (call f))"},
        {"(< a b t)", "(< parm:1 parm:2 temp:0)"},
        {"(< 1 2)", "(< 1 2)"},
        // numbers folded into the first one, the rest kept in order
        {"(+ a 1 b 2 3 a)", "(+ parm:1 6 parm:2 parm:1)"},
        {"(| 1 2 4 8 16 32)", "63"},
        {"(and a 1 2 b 0 0 (f) 3)", "(and parm:1 1 parm:2 0 (call f) 3)"},
    };
    for (auto &r : rows) {
        Harness h;
        EXPECT_EQ(h.Expr(r.expr), r.result) << r.expr << "\n" << h.out;
    }
}

TEST(Folding, EqualsTheMachineArithmetic) {
    // Values on both sides of each limit: the ends of the signed range, zero and the signs for
    // division, and the shift counts around 16 and 32.
    const int operands[] = {-32768, -7, -1, 0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 255, 32767};
    struct Op {
        const char *name;
        // An empty result stands for a division by zero. Operations that cannot fail are wrapped
        // to the same signature, so one loop serves them all.
        std::optional<uint16_t> (*fn)(uint16_t, uint16_t);
    } ops[] = {
        {"+", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::Add(a, b); }},
        {"*", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::Mul(a, b); }},
        {"-", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::Sub(a, b); }},
        {"^", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::Xor(a, b); }},
        {"&", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::And(a, b); }},
        {"|", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::Or(a, b); }},
        {"/", [](uint16_t a, uint16_t b) { return ar::Div(a, b); }},
        {"mod", [](uint16_t a, uint16_t b) { return ar::Mod(a, b); }},
        {"<<", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::Shl(a, b); }},
        {">>", [](uint16_t a, uint16_t b) -> std::optional<uint16_t> { return ar::Shr(a, b); }},
    };
    Harness h;
    for (auto &op : ops) {
        std::string exprs, expect;
        // The 16 operands give 256 pairs, compiled as the statements of one procedure. For "/" and
        // "mod", 16 pairs divide by zero and each is an error, so the number of operands must stay
        // under the limit of errors per source; beyond it the rest would be skipped.
        for (int a : operands)
            for (int b : operands) {
                exprs += Fmt(" (%s %d %d)", op.name, a, b);
                auto r = op.fn(uint16_t(a), uint16_t(b));
                // A division by zero leaves no node in the compiled list, so nothing is added to
                // the expected text. The numbers are shown signed: 65535 appears as -1.
                if (r) expect += " " + std::to_string(int16_t(*r));
            }
        h.Source("(script# 1)\n(procedure (f) " + exprs + ")");
        std::string body = h.Body("f");
        EXPECT_EQ(body, "(procedure f 0 (list" + expect + "))") << op.name;
        if (std::string(op.name) == "/" || std::string(op.name) == "mod") {
            EXPECT_NE(h.out.find("division by zero."), std::string::npos);
        }
    }
    // A few values spelled out.
    EXPECT_EQ(h.Expr("(mod -7 3)"), "2");
    EXPECT_EQ(h.Expr("(mod 7 -3)"), "1");
    EXPECT_EQ(h.Expr("(/ -7 2)"), "-3");
    EXPECT_EQ(h.Expr("(/ -32768 -1)"), "-32768");
    // The shift to the right is unsigned: -2 is 0xFFFE, and half of it is 0x7FFF.
    EXPECT_EQ(h.Expr("(>> -2 1)"), "32767");
    // Shift counts are taken modulo 32, not 16: a count of 16 pushes the bit out, while 33 acts as
    // 1 and gives 2.
    EXPECT_EQ(h.Expr("(<< 1 16)"), "0");
    EXPECT_EQ(h.Expr("(<< 1 33)"), "2");
}

TEST(Folding, DivisionByZeroYieldsNoCode) {
    Harness h;
    EXPECT_FALSE(h.Source("(script# 1)\n(procedure (f a) (return (/ 7 0)) (return (mod a 0)))"));
    // The failed operand vanishes and the return stays without a value. The second division has a
    // variable dividend, so the zero divisor alone is enough for the error.
    EXPECT_EQ(h.Body("f"), "(procedure f 0 (list (return) (return)))");
    EXPECT_EQ(h.c.diag.errors, 2);
}

// ---- statements ----

TEST(Statements, FormsTable) {
    // Defaults are written out in the rendered tree: a plain break or continue has level 1. &rest
    // gives the number of the first parameter it passes on, which is 1 for (&rest a) and 3 when it
    // stands alone in a procedure with two parameters.
    struct Row {
        const char *expr;
        const char *result;
    } rows[] = {
        {"(= a 5)", "(= parm:1 5)"},
        {"(+= [arr 2] 1)", "(+= (elem temp:2 2) 1)"},
        {"(++ t)", "(++ temp:0)"},
        {"@arr", "(@ temp:2)"},
        {"@[arr a]", "(@ (elem temp:2 parm:1))"},
        {"(if a 1 else 2)", "(if parm:1 (list 1) (list 2))"},
        {"(cond (a 1) ((== b 2) 2) (else 3))", "(cond parm:1 (list 1) (== parm:2 2) (list 2) else (list 3))"},
        {"(switch a (1 10) (else 20))", "(switch parm:1 1 (list 10) else (list 20))"},
        {"(switchto a ((f)) ((f) 1))", "(switchto parm:1 (list (call f)) (list (call f) 1))"},
        {"(while (< t 3) (++ t) (break))", "(while (< temp:0 3) (list (++ temp:0) (break 1)))"},
        {"(repeat (breakif a) (contif b))", "(repeat (list (breakif 1 parm:1) (contif 1 parm:2)))"},
        {"(for ((= t 0)) (< t 9) ((++ t)) (continue))",
         "(for (list (= temp:0 0)) (< temp:0 9) (list (++ temp:0)) (list (continue 1)))"},
        {"(while 1 (repeat (break 2)))", "(while 1 (list (repeat (list (break 2)))))"},
        {"(Printf \"x\" a)", "(calle Printf far:0 parm:1)"},
        {"(&rest a)", "&rest:1"},
        {"(f &rest)", "(call f &rest:3)"},
        {"#doit", "22"},
    };
    for (auto &r : rows) {
        Harness h;
        EXPECT_EQ(h.Expr(r.expr), r.result) << r.expr << "\n" << h.out;
        EXPECT_EQ(h.c.diag.errors, 0) << r.expr << "\n" << h.out;
    }
}

// The same text can be stored twice, because its place decides the kind. Quoted text directly in a
// Printf call is far; the same text in an assignment or a send is near, and so is text in braces.
// The near offsets count the closing NUL: "far" at 0, "msg" at 4, the braces at 8.
TEST(Statements, StringPlacement) {
    Harness h;
    h.Source(
        "(script# 1)\n(instance o of RootObj)\n(procedure (f a) (Printf \"far\") (= a \"far\") (o name: \"msg\" 3) "
        "(Printf {brace}) (= a (Printf \"far\")))");
    EXPECT_EQ(h.Body("f"),
              "(procedure f 0 (list (calle Printf far:0) (= parm:1 near:0) (send o (msg #name near:4 3)) "
              "(calle Printf near:8) (= parm:1 (calle Printf far:0))))")
        << h.out;
    // Both Printf calls share one far text, although the second call stands inside an assignment.
    EXPECT_EQ(h.c.script.farTexts.size(), 1u);
}

TEST(Statements, Sends) {
    Harness h;
    // Properties are named by byte offset: three built-in ones fill 0 to 4, so x is prop:6 and y
    // prop:8. "x?" and a selector without arguments both give a message with none, and the comma
    // ends the arguments of doit. thing2 is used in a method before its instance is declared.
    bool ok = h.Source(R"((script# 1)
(class Base of RootObj (methods init doit))
(class Thing of Base
  (properties x 0 y 0)
  (methods init doit)
  (method (init a)
    (self doit: x, y: 3)
    (super init: a)
    (= x (+ x 1))
    (thing2 x: y init:)
    (return (self x?))))
(instance thing2 of Thing)
)");
    EXPECT_TRUE(ok) << h.out;
    EXPECT_EQ(h.Body("init"),
              "(method init 0 (list (send self (msg #doit prop:6) (msg #y 3)) (send super (msg #init parm:1)) "
              "(= prop:6 (+ prop:6 1)) (send thing2 (msg #x prop:8) (msg #init)) (return (send self (msg #x)))))")
        << h.out;
}

// ---- declarations ----

TEST(Declarations, Numbering) {
    Harness h;
    ASSERT_TRUE(
        h.Source("(script# 3)\n(local a [b 3] c)\n(procedure (f x y &tmp t [buf 4]) (return (+ a [b 2] c x y t [buf 1] "
                 "&rest)))"))
        << h.out;
    // An array takes one number for each element: b covers local 1 to 3, which puts c at 4 and
    // makes five variables. Parameters count from 1, temporaries from 0, and t with buf needs 1 +
    // 4 = 5 slots. With two parameters &rest starts at 3.
    EXPECT_EQ(h.Body("f"),
              "(procedure f 5 (list (return (+ local:0 (elem local:1 2) local:4 parm:1 parm:2 temp:0 (elem temp:1 1) "
              "&rest:3))))");
    EXPECT_EQ(h.c.script.vars.size(), 5u);
    // Globals declared in another script only name script 0's variables.
    ASSERT_TRUE(h.Source("(script# 3)\n(global late 40)\n(local a)\n(procedure (f) (return (+ late a)))")) << h.out;
    EXPECT_EQ(h.Body("f"), "(procedure f 0 (list (return (+ global:40 local:0))))");
    EXPECT_EQ(h.c.script.vars.size(), 1u);
}

TEST(Declarations, ClassNumbersAndSelectors) {
    std::string defs;
    // Number 5 is left out on purpose. New must fill that gap and not go on after 6.
    for (int n : {0, 1, 2, 3, 4, 6})
        defs +=
            Fmt("(classdef C%d script# 10 class# %d super# -1 file# \"c.sc\" (properties x 5) (methods init))\n", n, n);
    Harness h(std::string(kHeader) + defs);
    ASSERT_TRUE(h.Source("(script# 11)\n(class New of C6 (properties y 2))\n(class C2 of C1)\n(selectors z 8095)\n"))
        << h.out;
    EXPECT_EQ(h.c.syms.LookupSym("New")->val, 5);
    EXPECT_EQ(h.c.syms.LookupSym("C2")->val, 2);  // keeps its number
    ObjRec *rec = h.c.classes.classTable[5];
    ASSERT_TRUE(rec);
    // species superClass -info- x init y: properties at 0 2 4 6, y at 8
    ASSERT_EQ(rec->sels.size(), 6u);
    // Each property takes two bytes, so index 3 lies at offset 6. The method init stands between x
    // and y in the list but takes no room, which puts y at 8.
    EXPECT_EQ(rec->sels[3].sel->name, "x");
    EXPECT_EQ(rec->sels[3].offset, 6);
    EXPECT_EQ(rec->sels[3].val, 5);
    EXPECT_EQ(rec->sels[4].kind, S_METHODINH);
    EXPECT_EQ(rec->sels[5].offset, 8);
    EXPECT_EQ(rec->sels[1].val, 6);  // superClass
    // One above the 8095 accepted earlier, so the two sources together fix the highest selector
    // number.
    EXPECT_THROW(h.Source("(script# 11)\n(selectors q 8096)\n"), FatalError);
    EXPECT_NE(h.out.find("Attempt to claim illegal selector!"), std::string::npos);
}

TEST(Declarations, ClassDefWithLaterSuperAndBadEntries) {
    Harness h(std::string(kHeader) +
              "(classdef Sub script# 1 class# 0 super# 1 file# \"a.sc\" (properties x 3))\n"
              "(classdef Base script# 1 class# 1 super# -1 file# \"a.sc\" (properties x 1 y 2))\n");
    // Sub names class 1 as its super before class 1 has been read, so its inheritance has to wait
    // until all definitions are known. Only after this call does the table hold the merged
    // properties.
    h.c.classes.ResolvePendingClassDefs(true);
    EXPECT_EQ(h.c.diag.errors, 0) << h.out;
    ASSERT_TRUE(h.c.classes.classTable[0]);
    // Sub's own value for x wins over the 1 of its super.
    EXPECT_EQ(h.c.classes.classTable[0]->FindNum(23)->val, 3);
    EXPECT_EQ(h.c.classes.classTable[0]->FindNum(24)->val, 2);  // y from the super
    // Three entries with different faults: a number out of range, a missing keyword and a super
    // that does not exist. Each must be reported, so one bad entry may not stop the reading of the
    // others.
    Harness bad(std::string(kHeader) +
                "(classdef X script# 1 class# 300 super# -1 file# \"a.sc\")\n"
                "(classdef Y script# 1 class# 3 file# \"a.sc\")\n"
                "(classdef Z script# 1 class# 4 super# 77 file# \"a.sc\")\n");
    bad.c.classes.ResolvePendingClassDefs(true);
    EXPECT_NE(bad.out.find("Class # out of range: 300"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("super# keyword missing."), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("Super # 77 of Z not found"), std::string::npos) << bad.out;
}

TEST(Declarations, ForwardReferences) {
    Harness h;
    // The public list names pf and obj before either is defined, and g uses both as well. Their
    // kinds are settled later, as the body of g shows: a send for obj, a call for pf.
    EXPECT_TRUE(
        h.Source("(script# 2)\n(class Base of RootObj (methods doit))\n(public pf 0 obj 1)\n"
                 "(procedure (g) (obj doit:) (pf))\n"
                 "(procedure (pf) (return 1))\n(instance obj of Base)\n"))
        << h.out;
    EXPECT_EQ(h.c.syms.LookupSym("pf"), nullptr);  // the source's table is gone
    EXPECT_EQ(h.Body("g"), "(procedure g 0 (list (send obj (msg #doit)) (call pf)))");
    Harness h2;
    EXPECT_FALSE(h2.Source("(script# 2)\n(procedure (g) (ghost doit:))\n"));
    EXPECT_NE(h2.out.find("Undefined object: ghost"), std::string::npos);
    // An object never defined is reported where it was first named (a
    // public entry or an expression), not after the end of the file.
    Harness h3;
    EXPECT_FALSE(
        h3.Source("(script# 2)\n(public\n\tspook 0\n)\n(procedure (g)\n\t(ghost doit:)\n\t(ghost doit:))\n\n\n"));
    EXPECT_NE(h3.out.find("Error: t.sc, line 3\n\tUndefined object: spook"), std::string::npos) << h3.out;
    EXPECT_NE(h3.out.find("Error: t.sc, line 6\n\tUndefined object: ghost"), std::string::npos) << h3.out;
}

TEST(Declarations, AutomaticNames) {
    Harness h;
    h.Source(
        "(script# 2)\n(class Named of RootObj (properties name 0))\n(instance inst of Named)\n"
        "(instance given of Named (properties name \"Given\"))\n");
    ObjRec *cls = h.c.classes.classTable[0];
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->FindNum(20)->kind, S_PROPNUM);  // the class set name itself
    // Two texts, not three: inst receives its own name, given keeps the one it sets, and the class
    // adds none because it sets name to 0.
    ASSERT_EQ(h.c.script.nearTexts.size(), 2u);
    EXPECT_EQ(h.c.script.nearTexts[0], "inst");
    EXPECT_EQ(h.c.script.nearTexts[1], "Given");
    Harness n;
    // With the option set, inst gets no text for its name, and nothing else in this source needs
    // one.
    n.c.opt.noAutoName = true;
    n.Source("(script# 2)\n(class Named of RootObj (properties name 0))\n(instance inst of Named)\n");
    EXPECT_TRUE(n.c.script.nearTexts.empty());
}

// ---- said specifications ----

std::string Hex(const std::vector<uint8_t> &b) {
    std::string s;
    for (uint8_t x : b) s += Fmt("%s%02X", s.empty() ? "" : " ", x);
    return s;
}

TEST(Said, MetaStrings) {
    // A word becomes its group number, high byte first, and FF ends the string. The signs of the
    // seventh row map to F0 to F9 in order. Two words side by side are joined as if by "&" (F1),
    // but no F1 is put before a bracket. "bank" belongs to two groups, which are joined as
    // alternatives by the comma's F0. Case and leading blanks do not matter.
    struct Row {
        const char *said;
        const char *bytes;
    } rows[] = {
        {"look", "01 23 FF"},
        {"look/door", "01 23 F2 02 34 FF"},
        {"look door", "01 23 F1 02 34 FF"},
        {"  LOOK", "01 23 FF"},
        {"bank", "04 01 F0 04 02 FF"},
        {",&/()[]#<>", "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FF"},
        {"look [ /door ]", "01 23 F5 F2 02 34 F6 FF"},
        {"", "FF"},
    };
    for (auto &r : rows) {
        Harness h;
        ASSERT_TRUE(h.Source(std::string("(script# 1)\n(procedure (f) '") + r.said + "')")) << r.said << h.out;
        ASSERT_EQ(h.c.vocab.saids.size(), 1u) << r.said;
        EXPECT_EQ(Hex(h.c.vocab.saids[0].bytes), r.bytes) << r.said;
    }
}

TEST(Said, DedupOffsetsSynonymsAndMissingWords) {
    Harness h;
    ASSERT_TRUE(
        h.Source("(script# 1)\n(synonyms (look open))\n(procedure (f) (return (+ '' 'look' 'door' 'look' 'open')))"))
        << h.out;
    // '' occupies two bytes; 'open' is look's synonym and so 'look' again.
    EXPECT_EQ(h.Body("f"), "(procedure f 0 (list (return (+ said:0 said:2 said:5 said:2 said:2))))");
    // Two bytes for '' and three each for 'look' and 'door'; the repeated and the synonymous text
    // add nothing.
    EXPECT_EQ(h.c.vocab.saidSize, 8);
    Harness m;
    // One unknown word discards the whole specification: 'look' is known, but no part of it is
    // stored.
    EXPECT_FALSE(m.Source("(script# 1)\n(procedure (f) (return 'look xyzzy'))"));
    EXPECT_NE(m.out.find("Word not in vocabulary: xyzzy"), std::string::npos);
    EXPECT_TRUE(m.c.vocab.saids.empty());
    EXPECT_FALSE(m.Source("(script# 1)\n(synonyms (look plugh))"));
    EXPECT_NE(m.out.find("Word not in vocabulary: plugh"), std::string::npos);
}

TEST(Said, DamagedVocabularyIsReadInsideItsBounds) {
    Harness h;
    std::vector<uint8_t> v = StandardVocab();
    // Cut inside the entries, and point 'z' past the end.
    v.resize(v.size() - 5);
    // Behind two leading bytes the vocabulary has a table of two-byte offsets indexed by letter,
    // so the entry for z is at 2 + 122 * 2 = 246. FFFF points far beyond the data, and the search
    // must notice that before following it.
    v[2 + 'z' * 2] = 0xFF;
    v[2 + 'z' * 2 + 1] = 0xFF;
    h.c.vocab.bytes.assign(v.begin() + 2, v.end());
    std::vector<int> g;
    EXPECT_FALSE(h.c.vocab.FindWord("zork", g));
    EXPECT_TRUE(h.c.vocab.FindWord("door", g));
    // The result is not checked, because the cut may or may not have reached this word; the lookup
    // only has to return.
    h.c.vocab.FindWord("open", g);
    // Now even the table is cut off: the entry for l would be at 216, outside the ten bytes left.
    h.c.vocab.bytes.resize(10);
    EXPECT_FALSE(h.c.vocab.FindWord("look", g));
}

// ---- diagnostics ----

TEST(Diagnostics, BadSourcesTable) {
    // The line is where the compiler notices the mistake, which need not be where it was made. A
    // missing parenthesis shows up at the next procedure, and a define with unsuitable text at its
    // use. Limits are tried with the first value outside them, such as variable 750 when 749 is
    // the last.
    struct Row {
        const char *source;
        int line;
        const char *message;
    } rows[] = {
        {"(script# 1)\n(foo)", 2, "Keyword required: foo"},
        {"(script# 1)\n(method)", 2, "Not a top-level keyword: method."},
        {"(script# 1)\nx (local y)", 2, "Opening parenthesis expected: x"},
        {"(script# 1)\n(script# 2)", 2, "Script # already defined to be 1."},
        {"(script# -3)", 1, "Script # out of range: -3"},
        {"(script# 1)\n(local [a 0])", 2, "Array size out of range: 0"},
        {"(script# 1)\n(public f -1)", 2, "Entry # out of range: -1"},
        {"(script# 1)\n(public f 5000)", 2, "Entry # out of range: 5000"},
        {"(script# 0)\n(global g -1)", 2, "Variable # out of range: -1"},
        {"(script# 0)\n(global g 750)", 2, "Too many variables. Max is 750.\n"},
        {"(script# 0)\n(local a)", 2, "Only globals allowed in script 0."},
        {"(script# 1)\n(procedure (f) (break))", 2, "Break/Continue level greater than loop nesting count."},
        {"(script# 1)\n(procedure (f) (= 5 1))", 2, "Variable name expected: 5."},
        {"(script# 1)\n(procedure (f) [f 1])", 2, "Array name expected: f."},
        {"(script# 1)\n(local [a 2])\n(procedure (f) [a 1 2])", 3, "Expected closing ']': 2."},
        {"(script# 1)\n(local [a 3] = [1 2)\n(procedure (f) 1)", 2, "Expected closing ']': )."},
        {"(script# 1)\n(procedure (f) (while 1 (breakif)))", 2, "Conditional required in 'breakif'."},
        {"(script# 1)\n(procedure (f) (for 1))", 2, "Need loop initialization."},
        {"(script# 1)\n(procedure (f) (return 'xyzzy'))", 2, "Word not in vocabulary: xyzzy"},
        {"(procedure (f))", 1, "No script number specified.  Can't write output files."},
        {"(script# 1)\n(class Foo of Bar)", 2, "Bar is not a class."},
        {"(script# 1)\n(class Foo RootObj)", 2, "of keyword missing."},
        {"(script# 1)\n(instance i of RootObj (properties q 1))", 2, "Can't declare property or method in instance."},
        {"(script# 1)\n(procedure (f) (return `^1))", 2, "Not a valid control key: ^1"},
        {"(script# 1)\n(procedure (f) (+ 1))", 2, "Expression required: )"},
        {"(script# 1)\n(procedure (f) (return else))", 2, "Expression required: else"},
        {"(script# 1)\n(define V foo)\n(procedure (f) (= V 1))", 3, "Variable name expected: foo."},
        {"(script# 1)\n(define V [)\n(procedure (f) (= V 1))", 3, "Array name expected: 1."},
        {"(script# 1)\n(procedure (f) (return 1)\n(procedure (g) 2)", 3, "Mismatched parentheses!"},
        {"(script# 1)\n(procedure (f) (return 1)) 5", 2, "Opening parenthesis expected: 5"},
        {"(script# 1)\n(procedure (f 5))", 2, "Non-identifier in parameter list: 5"},
        {"(script# 1)\n(procedure (f) 1)\n(procedure (f) 2)", 3, "f is already defined."},
        {"(script# 1)\n(class C of RootObj (method (zz) 1))", 2, "Not a method: zz"},
        {"(script# 1)\n(class C of RootObj (properties x 1) (methods x))", 2, "Not a method: x."},
        {"(script# 1)\n(class C of RootObj (properties x 1) (frob))", 2,
         "Only property and method definitions allowed: frob."},
        {"(script# 1)\n(instance o of RootObj)\n(procedure (f) (o frob:))", 3, "Not a selector for o: frob"},
        {"(script# 1)\n(procedure (f) (while 1 (break 3)))", 2, "Break level greater than loop nesting count."},
    };
    for (auto &r : rows) {
        Harness h;
        // These mistakes must be ones the compiler recovers from. Catching a fatal error here
        // marks its row as failed and lets the remaining rows run.
        try {
            h.Source(r.source);
        } catch (const FatalError &) {
            ADD_FAILURE() << "fatal: " << r.source << "\n" << h.out;
        }
        // Place and message are matched as one text, so the right message on the wrong line fails.
        // Severity and further messages are not checked.
        std::string want = Fmt("t.sc, line %d\n\t%s", r.line, r.message);
        EXPECT_NE(h.out.find(want), std::string::npos) << r.source << "\n--- got:\n" << h.out;
    }
}

TEST(Diagnostics, RecoveryReportsEveryBadForm) {
    Harness h;
    EXPECT_FALSE(
        h.Source("(script# 1)\n(foo)\n(local [a 0])\n(public f -1)\n(procedure (f) (= 5 1))\n(class X of Nope)\n"
                 "(procedure (g) (return 1))\n"));
    // One error for each of the five bad forms: a mistake may neither hide the next one nor cause
    // others, and g after them still compiles.
    EXPECT_EQ(h.c.diag.errors, 5) << h.out;
    EXPECT_EQ(h.Body("g"), "(procedure g 0 (list (return 1)))");
    EXPECT_EQ(h.c.diag.totalErrors, 5);
}

TEST(Diagnostics, BellOnceAndSevereAtEndOfInput) {
    Harness h;
    h.Source("(script# 1)\n5 ELSE ENDIF\n");
    // The stray ELSE and ENDIF give a warning each, but the bell is counted once for both.
    EXPECT_EQ(h.c.diag.warnings, 2);
    EXPECT_EQ(h.c.diag.bells, 1);
    Harness e;
    EXPECT_THROW(e.Source("(script# 1)\n(procedure (f) (= 5"), FatalError);
    EXPECT_NE(e.out.find("Fatal: t.sc, line 2\n\tUnexpected end of input."), std::string::npos) << e.out;
}

}  // namespace
}  // namespace qel::plaven::test

namespace qel::plaven::test {
namespace {

TEST(Driver, SourcePathsAndDefineEntries) {
    // The extension is added only when the last part of the path has no dot. The dots in "./" and
    // "v1.2/" belong to directories and do not count, a backslash separates like a slash, and
    // "a.b.c" stays as it is.
    struct {
        const char *arg, *path;
    } paths[] = {{"rm1", "rm1.sc"},
                 {"rm1.sc", "rm1.sc"},
                 {"./rm1", "./rm1.sc"},
                 {"v1.2/rm1", "v1.2/rm1.sc"},
                 {"..\\src\\rm1", "..\\src\\rm1.sc"},
                 {"a.b.c", "a.b.c"}};
    for (auto &p : paths) EXPECT_EQ(SourcePath(p.arg), p.path) << p.arg;
    // An entry is the name, a blank and the raw text up to and including the closing parenthesis,
    // the form in which a define's text ends in a source. Names are cut to nine characters; in
    // DEBUGLEVEL=2 the "=" is then no longer next, so the value falls back to 1 with a warning. A
    // second "=" is dropped with a warning, and a blank ends the value.
    struct {
        const char *value, *entry;
        size_t warnings;
    } defs[] = {{"NAME", "NAME 1)", 0},
                {"NAME=5", "NAME 5)", 0},
                {"ABCDEFGHIJKL", "ABCDEFGHI 1)", 0},
                {"DEBUGLEVEL=2", "DEBUGLEVE 1)", 1},
                {"A=1=2", "A 12)", 1},
                {"X=1 Y", "X 1)", 0}};
    for (auto &d : defs) {
        // The list is new for each row because the warnings are appended to it and then counted.
        std::vector<std::string> w;
        EXPECT_EQ(CommandLineDefine(d.value, w), d.entry) << d.value;
        EXPECT_EQ(w.size(), d.warnings) << d.value;
    }
    // Words end at blanks, tabs and line ends; double quotes or a backslash before the blank keep
    // it inside a word.
    EXPECT_EQ(CommandFileWords("a \"b c\" d\\ e\n\tf"), (std::vector<std::string>{"a", "b c", "d e", "f"}));
}

}  // namespace
}  // namespace qel::plaven::test
