// The compiler's back end: generated code, the optimiser's patterns and
// the bytes of the script resource.
#include <gtest/gtest.h>

#include "compiler/assembler.h"
#include "harness.h"
#include "hunks.h"

namespace qel::plaven::test {
namespace {

// Compiles short sources and checks the code bytes, the optimiser's pattern counts and the hunks
// of the resulting script. Build runs a source through a Harness, copies the assembler's results
// out when the source ends and has ReadScript split the file into hunks, and Code then gives the
// first code hunk as hex for the tables. Other tests skip that path and drive ScriptState, the
// instruction encoder or the packed list directly. In the hunk checks, offsets count from the
// start of the file and point at a hunk's four-byte header, so its body lies at offset + 4.
struct Compiled {
    bool ok = false;
    std::vector<uint8_t> file;
    Script script;
    std::array<int, 14> patterns{};
    int optPasses = 0;
    std::string out;
};

Compiled Build(const std::string &src, bool optimize, bool highByteFirst = false) {
    Harness h;
    h.c.generateCode = true;
    h.c.opt.noOptimize = !optimize;
    h.c.opt.highByteFirst = highByteFirst;
    Compiled r;
    // The results are copied in this callback, where the assembler is at hand. With no assembler
    // the file stays empty and the script is not read, so a failed build returns default values.
    h.c.onSourceEnd = [&](Compiler &c) {
        if (c.as) {
            r.file = c.as->bytes;
            r.patterns = c.as->patterns;
            r.optPasses = c.as->optPasses;
        }
    };
    r.ok = h.Source(src);
    r.out = h.out;
    // The reader has to be told the same byte order the file was written in.
    if (!r.file.empty()) r.script = ReadScript(r.file, highByteFirst);
    return r;
}

// The first code hunk's bytes up to its last `ret`.
std::string Code(const Compiled &r) {
    const Hunk *h = r.script.First(2);
    if (!h) return "<no code>";
    // Bytes after the last 0x48, such as padding, are dropped so that the tables can end at the
    // return. A body without that byte gives an empty string.
    std::vector<uint8_t> b = h->body;
    while (!b.empty() && b.back() != 0x48) b.pop_back();
    return Hex(b);
}

TEST(CodeGen, GoldenTable) {
    // In the first row 35 05 loads 5, a3 03 stores it in x, the local at index 3, and 48 returns.
    // The byte form of a load covers -127 to 127, so -128 takes the three-byte form 34 80 ff.
    // Branch operands count from the next instruction: in the for row, 32 ef ff goes back 17 bytes
    // to 85 00, where the test starts, and the continue is 32 00 00, a jump to the step right
    // after it.
    struct Row {
        const char *decls;
        const char *body;
        const char *code;
    } rows[] = {
        {"(local a b c x)", "(= x 5)", "35 05 a3 03 48"},
        {"", "127", "35 7f 48"},
        {"", "-127", "35 81 48"},
        {"", "128", "34 80 00 48"},
        {"", "-128", "34 80 ff 48"},
        {"(procedure g)", "(g \"text\" 2))\n(procedure (g a b) 0",
         "39 03 39 01 35 00 36 35 02 36 40 01 00 06 48 35 00 48"},
        {"(class C of RootObj (methods foo bar))", "(C foo: 1 bar:)",
         "35 1a 36 39 01 35 01 36 35 1b 36 39 00 51 00 4a 0a 48"},
        {"(extern Far 300 2 B0 0 3)", "(Far) (B0) (Printf 1)",
         "39 00 46 2c 01 02 00 00 39 00 45 03 00 39 01 35 01 36 43 0a 02 48"},
        {"", "(switch a (1 10) (else 20))", "87 01 36 3c 35 01 1a 30 05 00 35 0a 32 02 00 35 14 3a 48"},
        {"", "(for ((= t 0)) (< t 3) ((++ t)) (continue))",
         "3f 01 35 00 a5 00 85 00 36 35 03 22 30 08 00 32 00 00 c5 00 32 ef ff 48"},
        {"(local [arr 4])", "@[arr a]", "87 01 5b 12 00 48"},
        {"(local q)", "(+= q 2) (-- q) (= q (mod q 3))", "83 00 36 35 02 02 a3 00 e3 00 83 00 36 35 03 0a a3 00 48"},
        {"(local [arr 2])", "(= [arr 1] a)", "87 01 36 35 01 b3 00 48"},
        {"", "(and a 0 a)", "87 01 30 07 00 35 00 30 02 00 87 01 48"},
        {"", "(< a 1 2)", "87 01 36 35 01 22 30 04 00 60 35 02 22 48"},
    };
    for (auto &r : rows) {
        // A row's body may close f and open another procedure, as the one with g does; the last
        // parenthesis added here then closes that one.
        std::string src = std::string("(script# 1)\n") + r.decls + "\n(procedure (f a &tmp t)\n" + r.body + ")\n";
        Compiled c = Build(src, false);
        ASSERT_TRUE(c.ok) << src << "\n" << c.out;
        EXPECT_EQ(c.script.error, "") << src;
        // The template gives each f a temporary t, so its code can start with the link 3f 01. That
        // prefix, six characters of hex, is cut unless the row expects it.
        std::string code = Code(c);
        // Procedures with no temporaries have no link.
        if (code.rfind("3f 01 ", 0) == 0 && std::string(r.code).rfind("3f", 0) != 0) code = code.substr(6);
        EXPECT_EQ(code, r.code) << src;
    }
}

TEST(CodeGen, SelfAndSuperSends) {
    Compiled c = Build(
        "(script# 1)\n(class C of RootObj (methods foo))\n(class D of C (method (foo) (self foo: 1) (super foo: 1)))\n",
        false);
    ASSERT_TRUE(c.ok) << c.out;
    // Selector, argument count and argument are three pushed words, hence the 06 that ends both
    // sends. The super send has one more operand byte before that count. C only declares foo, so
    // the first code hunk holds D's method.
    EXPECT_EQ(Code(c), "35 1a 36 39 01 35 01 36 54 06 35 1a 36 39 01 35 01 36 57 00 06 48");
}

TEST(CodeGen, TooManyArguments) {
    std::string args;
    // A call such as 43 0a 02 ends in a one-byte count of argument bytes, two for each argument.
    // 128 arguments would need 256, which does not fit.
    for (int i = 0; i < 128; ++i) args += " 1";
    Compiled c = Build("(script# 1)\n(procedure (f) (Printf" + args + "))\n", false);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.out.find("Too many arguments."), std::string::npos);
}

TEST(Optimizer, PatternTable) {
    // A row checks just the patterns it lists, and a count of 0 says that a pattern must stay out.
    // After (= q 1) the value is still loaded, so (return q) needs no 83 00. In the nested if, the
    // inner jump 32 07 00 goes straight to the return instead of to another jump. (repeat) jumps
    // to itself with 32 fd ff, three bytes back, and is left alone.
    struct Row {
        const char *body;
        const char *code;
        std::vector<std::pair<int, int>> counts;  // pattern, count
    } rows[] = {
        {"(return (return q))", "83 00 48", {{0, 2}}},
        {"(Printf 5)", "78 39 05 43 0a 02 48", {{2, 1}, {10, 1}}},
        {"1 1", "35 01 48", {{4, 1}}},
        {"(= q 1) (= r 1)", "35 01 a3 00 35 01 a3 01 48", {{4, 0}}},
        {"(= q 1) (return q)", "35 01 a3 00 48", {{5, 1}}},
        {"(Printf 0 1 2)", "39 03 76 78 7a 43 0a 06 48", {{2, 3}, {9, 1}, {10, 1}, {11, 1}}},
        {"(Printf q)", "78 8b 00 43 0a 02 48", {{1, 1}}},
        {"(Printf q q)", "7a 8b 00 3c 43 0a 04 48", {{1, 2}, {8, 1}}},
        {"(if q (if r 1 else 2) else 3)",
         "83 00 30 0f 00 83 01 30 05 00 35 01 32 07 00 35 02 32 02 00 35 03 48",
         {{3, 1}}},
        {"(repeat)", "32 fd ff 48", {{3, 0}}},
        {"(Printf 300 300)", "7a 38 2c 01 3c 43 0a 04 48", {{7, 1}}},
    };
    for (auto &r : rows) {
        std::string src = std::string("(script# 1)\n(local q r)\n(procedure (f)\n") + r.body + ")\n";
        Compiled c = Build(src, true);
        ASSERT_TRUE(c.ok) << src << c.out;
        EXPECT_EQ(Code(c), r.code) << r.body;
        for (auto &[p, n] : r.counts) EXPECT_EQ(c.patterns[size_t(p)], n) << r.body << " pattern " << p;
    }
    // The same source as the first row, unoptimised: two written returns and the one that ends the
    // procedure make three 48 bytes, of which the optimiser removed two.
    Compiled z = Build("(script# 1)\n(local q)\n(procedure (f) (return (return q)))\n", false);
    EXPECT_EQ(Code(z), "83 00 48 48 48");
    EXPECT_EQ(z.optPasses, 0);
    for (int n : z.patterns) EXPECT_EQ(n, 0);
}

TEST(Optimizer, SelfIdPush) {
    Compiled c =
        Build("(script# 1)\n(class C of RootObj (methods foo))\n(class D of C (method (foo) (Printf self)))\n", true);
    ASSERT_TRUE(c.ok) << c.out;
    // 78 pushes the argument count 1 and 7c pushes self in a single byte.
    EXPECT_EQ(Code(c), "78 7c 43 0a 02 48");
    EXPECT_EQ(c.patterns[12], 1);
}

TEST(Writer, ObjectAndClassHunks) {
    Compiled c = Build(
        "(script# 1)\n(class C of RootObj (methods foo bar))\n"
        "(instance o of C (method (foo) 1) (method (bar) 2))\n",
        false);
    ASSERT_TRUE(c.ok) << c.out;
    ASSERT_EQ(c.script.error, "");
    ASSERT_EQ(c.script.hunks.size(), 4u);
    EXPECT_EQ(c.script.hunks[0].type, 6);
    EXPECT_EQ(Hex(c.script.hunks[0].body), "34 12 00 00 0e 00 03 00 00 00 ff ff 00 80 00 00 01 00 02 00 00 00 00 00");
    EXPECT_EQ(c.script.hunks[1].type, 2);
    // The class hunk takes 4 header bytes and 24 of body, so the code hunk starts at 28 and its
    // bytes at 32. The object's last two words are the method addresses, 0x20 for foo and 0x23 for
    // bar, as foo's code is three bytes long.
    EXPECT_EQ(c.script.hunks[1].offset, 28);
    EXPECT_EQ(Hex(c.script.hunks[1].body), "35 01 48 35 02 48");
    EXPECT_EQ(c.script.hunks[2].type, 1);
    EXPECT_EQ(Hex(c.script.hunks[2].body),
              "34 12 00 00 08 00 03 00 00 00 00 00 00 00 02 00 1a 00 1b 00 00 00 20 00 23 00");
    EXPECT_EQ(c.script.hunks[3].type, 0);
}

TEST(Writer, TextPaddingFixupsVariablesAndHighByteFirst) {
    Compiled c = Build("(script# 1)\n(local v = {xy} w = 7)\n(procedure (f) {ab})\n", false);
    ASSERT_TRUE(c.ok) << c.out;
    ASSERT_EQ(c.script.error, "");
    const Hunk *text = c.script.First(5);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size, 10);  // "xy\0ab\0" and no pad (even)
    const Hunk *vars = c.script.First(10);
    ASSERT_TRUE(vars);
    // The first word is the address of "xy", the first text in its hunk, and the second is w's 7.
    // The pattern prints the address as one byte and a zero, so it holds only while the address is
    // below 256.
    EXPECT_EQ(Hex(vars->body), Fmt("%02x 00 07 00", text->offset + 4));
    const Hunk *fix = c.script.First(8);
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->body[0], 2);  // the lofsa operand and the variable
    Compiled odd = Build("(script# 1)\n(procedure (f) {abc} {d})\n", false);
    const Hunk *t2 = odd.script.First(5);
    ASSERT_TRUE(t2);
    EXPECT_EQ(Hex(t2->body), "61 62 63 00 64 00");
    Compiled pad = Build("(script# 1)\n(procedure (f) {ab})\n", false);
    const Hunk *t3 = pad.script.First(5);
    ASSERT_TRUE(t3);
    EXPECT_EQ(t3->size, 8);  // 3 bytes and a pad
    EXPECT_EQ(pad.script.error, "");
    Compiled hi = Build("(script# 1)\n(procedure (f) 1)\n", false, true);
    ASSERT_EQ(hi.script.error, "");
    // The last two bytes are hunk type 2, the code, with its high byte first.
    EXPECT_EQ(Hex(std::vector<uint8_t>(hi.file.begin(), hi.file.begin() + 4)), "82 00 00 02");
    EXPECT_EQ(Hex(std::vector<uint8_t>(hi.file.end() - 2, hi.file.end())), "00 00");
    // No variables and no relocations: the code hunk, then the end.
    Compiled plain = Build("(script# 1)\n(procedure (f) 1)\n", false);
    ASSERT_EQ(plain.script.hunks.size(), 2u);
    EXPECT_EQ(plain.script.hunks[1].type, 0);
}

// Texts are numbered in the order first used, a repeat gets its first
// number (and a near text its first offset), through many texts (the
// index grows several times) and after a source is forgotten.
TEST(Writer, TextNumbersAndOffsets) {
    ScriptState st;
    // The second round uses new texts, apart from the empty one, and must count from 0 again,
    // which fails if ResetSource leaves entries behind.
    for (int round = 0; round < 2; ++round) {
        std::vector<int> offsets;
        int size = 0;
        for (int i = 0; i < 1000; ++i) {
            // "" takes two bytes, any other text its length and a NUL.
            const std::string t = i == 0 ? "" : std::to_string(round) + "t" + std::to_string(i);
            ASSERT_EQ(st.FarText(t), i);
            offsets.push_back(st.NearText(t));
            // The empty text is at 0 and takes two bytes, so "0t1" starts at 2 and, with four
            // bytes, puts "0t2" at 6.
            ASSERT_EQ(offsets.back(), size);
            size += t.empty() ? 2 : int(t.size()) + 1;
        }
        // Asking again, out of order, must find the old entries; the size checks below fail if a
        // repeat is added.
        for (int i : {999, 0, 1, 500, 64, 33}) {
            const std::string t = i == 0 ? "" : std::to_string(round) + "t" + std::to_string(i);
            EXPECT_EQ(st.FarText(t), i);
            EXPECT_EQ(st.NearText(t), offsets[size_t(i)]);
        }
        EXPECT_EQ(st.farTexts.size(), 1000u);
        EXPECT_EQ(st.nearTexts.size(), 1000u);
        EXPECT_EQ(st.nearSize, size);
        EXPECT_EQ(st.farTexts[500], std::to_string(round) + "t500");
        st.ResetSource();
        EXPECT_TRUE(st.farTexts.empty());
        EXPECT_EQ(st.nearSize, 0);
    }
}

TEST(Writer, FarTextsAndDispatch) {
    Harness h;
    h.c.generateCode = true;
    h.Source(
        "(script# 2)\n(public f 0 o 2)\n(instance o of RootObj)\n(procedure (f) (Printf \"x\") (Printf \"x\") (Printf "
        "\"y\"))\n");
    // Three calls but two different texts, so the second "x" reuses the first one's entry.
    EXPECT_EQ(h.c.script.farTexts.size(), 2u);
    Compiled c =
        Build("(script# 2)\n(public f 0 o 2)\n(instance o of RootObj)\n(procedure (f) (Printf \"x\"))\n", false);
    ASSERT_TRUE(c.ok) << c.out;
    ASSERT_EQ(c.script.error, "");
    const Hunk *d = c.script.First(7);
    ASSERT_TRUE(d);
    const Hunk *obj = c.script.First(1);
    const Hunk *code = c.script.First(2);
    ASSERT_TRUE(obj && code);
    // 3 entries: f's code, a hole, o's address (its first property word).
    EXPECT_EQ(Hex(d->body),
              Fmt("03 00 %02x 00 00 00 00 00 00 00 %02x 00 00 00", code->offset + 4, obj->offset + 4 + 8));
    EXPECT_TRUE(c.script.First(9));
}

TEST(Writer, UndefinedProcedureWritesNothing) {
    // The line (procedure g) only announces g, which lets a call come before the body, so the lack
    // of a body shows only once the whole source has been read.
    Compiled c = Build("(script# 1)\n(procedure g)\n(procedure (f) (g))\n", false);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.out.find("Undefined procedure: g"), std::string::npos) << c.out;
}

// A finished body's code is kept packed and its parameter table may go:
// the listing made at the end of the source still names every variable,
// label and branch target of earlier bodies, with and without the
// optimiser, also those a node that stays (an address load) points at.
TEST(Writer, ListingOfFinishedBodiesNamesTheirVariables) {
    const std::string src =
        "(script# 1)\n(local n)\n"
        "(procedure (f a &tmp t)\n\t(= t @a)\n\t(while (< t 9) (++ t) (if (== t a) (break)))\n\t(return t))\n"
        "(procedure (g b &tmp u v) (= u b) (= v (f u)) (= n v))\n";
    for (bool optimize : {true, false}) {
        Harness h;
        h.c.generateCode = true;
        h.c.opt.noOptimize = !optimize;
        std::string listing;
        h.c.onSourceEnd = [&](Compiler &c) {
            if (c.as) listing = c.as->Listing();
        };
        ASSERT_TRUE(h.Source(src)) << h.out;
        for (const char *want : {"(a)", "(t)", "(b)", "(u)", "(v)", "(n)", "lea", "Procedure: f", "Procedure: g"})
            EXPECT_NE(listing.find(want), std::string::npos) << want << "\n" << listing;
        // Every branch names a label the listing shows.
        for (size_t at = listing.find("(."); at != std::string::npos; at = listing.find("(.", at + 1)) {
            // The label is searched for as a whole line, with a newline on both sides, so that one
            // that merely begins with the same characters does not count.
            std::string label = "\n" + listing.substr(at + 1, listing.find(')', at) - at - 1) + "\n";
            EXPECT_NE(listing.find(label), std::string::npos) << label << "\n" << listing;
        }
    }
}

// Offsets are laid out from InstrSize and the bytes written by EncodeInstr:
// for every instruction byte in both operand forms the two agree, and a
// few sizes the machine's decoder relies on are as it reads them.
TEST(Assembler, InstructionSizesMatchTheEncodedBytes) {
    namespace op = formats::op;
    // The low bit of an instruction byte selects the byte form, as in 34 and 35, so stepping by
    // two visits each operation once and byteForm supplies the other half.
    for (int o = 0; o < 0x100; o += 2) {
        if (!op::IsVarOp(uint8_t(o)) && op::IsDummy(uint8_t(o))) continue;
        for (bool byteForm : {false, true}) {
            Asm a;
            a.op = int16_t(o);
            // Branches and calls are kept in their long form here; their size depends on
            // branchShort, which the table below covers.
            a.byteForm = byteForm && o != op::BT && o != op::BNT && o != op::JMP && o != op::CALL;
            a.frame = 4;
            std::vector<uint8_t> bytes;
            EncodeInstr(a, 0, false, bytes);
            EXPECT_EQ(InstrSize(a), int(bytes.size())) << std::hex << o << " byte form " << byteForm;
        }
    }
    // CALLE in the long form has the instruction byte, two words and a count byte, 6 in all, and 4
    // with byte operands. For LDI the short-branch flag makes no difference.
    struct Row {
        int op;
        bool byteForm, branchShort;
        int size;
    } rows[] = {
        {op::LDI, true, false, 2},    {op::LDI, false, false, 3},  {op::PUSH, false, false, 1},
        {op::BT, false, false, 3},    {op::JMP, false, true, 2},   {op::CALL, false, false, 4},
        {op::CALL, false, true, 3},   {op::CALLK, true, false, 3}, {op::CALLE, true, false, 4},
        {op::CALLE, false, false, 6}, {op::SEND, false, false, 2}, {op::LEA, false, false, 5},
        {op::REST, true, false, 2},   {op::LDI, true, true, 2},    {0x83, true, false, 2},
        {0x83, false, false, 3},
    };
    for (const Row &r : rows)
        EXPECT_EQ(InstrSize(r.op, r.byteForm, r.branchShort), r.size)
            << std::hex << r.op << " byte form " << r.byteForm << " short " << r.branchShort;
}

// The finished code of a long script spans many blocks of packed entries:
// indexing and walking a range give the entries in the order they were
// added, also where a range begins, ends or crosses a block's edge.
TEST(Assembler, PackedEntriesKeepTheirOrderAcrossBlocks) {
    PackedList list;
    const int n = 3 * 4096 + 100;
    for (int i = 0; i < n; ++i) {
        Packed p;
        // The index serves as a tag, so a lost, repeated or moved entry shows as a wrong number.
        p.a1 = i;
        p.size = uint8_t(i % 5);
        list.push_back(p);
    }
    ASSERT_EQ(list.size(), size_t(n));
    for (int i : {0, 4095, 4096, 8191, 8192, n - 1}) EXPECT_EQ(list[size_t(i)].a1, i);
    // {4090, 6} stops exactly at the first block's edge, {4095, 2} straddles it and {4096, 4096}
    // is one whole block. {100, 3 * 4096} starts inside a block and runs to the last entry, and
    // {0, 0} must not call back at all.
    struct Range {
        size_t first, count;
    } ranges[] = {{0, 0}, {5, 10}, {4090, 6}, {4096, 4096}, {4095, 2}, {100, 3 * 4096}, {0, size_t(n)}};
    for (const Range &r : ranges) {
        std::vector<int> seen;
        list.ForEach(r.first, r.count, [&](const Packed &p) { seen.push_back(p.a1); });
        ASSERT_EQ(seen.size(), r.count) << r.first;
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], int(r.first + i)) << r.first << "+" << i;
    }
}

}  // namespace
}  // namespace qel::plaven::test
