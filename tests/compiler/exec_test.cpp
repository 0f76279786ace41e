// Compiled procedures run on a small evaluator: results equal the
// expected values, with the optimiser on and off.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "compiler/assembler.h"
#include "harness.h"
#include "minivm.h"

namespace qel::plaven::test {
namespace {

// Procedures that write variables inside expressions give an order-of-evaluation mistake a visible
// result. In loops, i = 1, 2 and 3 each add 10 to s, while "continue 2" at j = 2 moves on to the
// next i, so it returns 30 + 4 = 34. In shortcut, cnt counts the operands really evaluated: "and"
// stops after (side 0) and "or" after (side 1), which leaves 2.
const char *kCorpus = R"((script# 1)
(local [arr 5] cnt)
(procedure (side v) (++ cnt) (return v))
(procedure (chain a b c) (return (< a b c)))
(procedure (jump x) (return (switchto x (10) (20) (30))))
(procedure (pick x) (switch x (1 (return 11)) (2 (return 22)) (else (return 99))))
(procedure (loops &tmp i j s)
  (= s 0)
  (for ((= i 0)) (< i 4) ((++ i))
    (= j 0)
    (while 1
      (++ j)
      (if (> j i) (break))
      (if (== j 2) (continue 2))
      (+= s (* 10 j))))
  (return (+ s i)))
(procedure (shortcut)
  (= cnt 0)
  (and 1 (side 0) (side 1))
  (or 0 (side 1) (side 5))
  (return cnt))
(procedure (arrays &tmp i)
  (for ((= i 0)) (< i 5) ((++ i)) (= [arr i] (* i i)))
  (+= [arr 2] 10)
  (-- [arr 3])
  (return (+ [arr 2] [arr 3])))
(procedure (classify a) (return (cond ((< a 0) -1) ((== a 0) 0) (else (mod a 3)))))
(procedure (arith a b)
  (return (+ (/ a b) (* 100 (mod a b)) (<< a 2) (>> a 1) (- a) (~ a) (not a) (^ a b) (& a b) (| a b))))
(procedure (fact n) (if (<= n 1) (return 1)) (return (* n (fact (- n 1)))))
(procedure (repeats &tmp k) (= k 0) (repeat (++ k) (breakif (>= k 7))) (return k))
(procedure (stack a &tmp t) (= t a) (Printf t t (= t 5) t) (return (+ t a)))
(procedure (temps a b &tmp [buf 3] x)
  (= [buf 0] a) (= [buf 1] b) (= [buf 2] (+ [buf 0] [buf 1]))
  (= x [buf 2])
  (return (+ x [buf 2] (- [buf 1] [buf 0]))))
)";

// What one compilation leaves for the evaluator: the assembled bytes, the offset in them of each
// procedure by name, and the compiler's messages.
struct Built {
    std::vector<uint8_t> file;
    std::map<std::string, int> procs;
    std::string out;
};

Built Build(bool optimize) {
    Harness h;
    h.c.generateCode = true;
    h.c.opt.noOptimize = !optimize;
    Built b;
    // The assembler's bytes and offsets are copied out in this callback, so they outlast the
    // harness. Without an assembler the file stays empty, which the caller asserts against.
    h.c.onSourceEnd = [&](Compiler &c) {
        if (!c.as) return;
        b.file = c.as->bytes;
        for (Asm *a : c.as->list)
            if (a->kind == A_PROC) b.procs[a->text] = a->offset;
    };
    EXPECT_TRUE(h.Source(kCorpus)) << h.out;
    b.out = h.out;
    return b;
}

TEST(Execution, CorpusGivesTheSameResultsWithAndWithoutTheOptimizer) {
    // The expected values are worked out by hand. For temps with 4 and 9, buf[2] and x are both
    // 13, so the sum is 13 + 13 + (9 - 4) = 31. For arith with -7 and 2 the terms add up to 32836,
    // which wraps to -32700 in 16 bits.
    struct Row {
        const char *proc;
        std::vector<int> args;
        int result;
    } rows[] = {
        {"chain", {1, 2, 3}, 1},
        {"chain", {1, 3, 2}, 0},
        {"chain", {3, 2, 1}, 0},
        {"jump", {0}, 10},
        {"jump", {2}, 30},
        {"pick", {2}, 22},
        {"pick", {7}, 99},
        {"loops", {}, 34},
        {"shortcut", {}, 2},
        {"arrays", {}, 22},
        {"classify", {-5}, -1},
        {"classify", {0}, 0},
        {"classify", {-7}, -1},
        {"classify", {8}, 2},
        {"fact", {7}, 5040},
        {"repeats", {}, 7},
        {"stack", {3}, 8},
        {"temps", {4, 9}, 31},
        {"arith",
         {-7, 2},
         int16_t(uint16_t(-3 + 100 * 1 + (-28) + 0x7FFC + 7 + 6 + 0 + (-7 ^ 2) + (-7 & 2) + (-7 | 2)))},
    };
    Built plain = Build(false), opt = Build(true);
    ASSERT_FALSE(plain.file.empty());
    ASSERT_FALSE(opt.file.empty());
    // Proves that the switch has an effect; if both builds were the same, the comparison below
    // would show nothing about the optimiser.
    EXPECT_LT(opt.file.size(), plain.file.size());
    for (auto &r : rows) {
        int results[2];
        for (int i = 0; i < 2; ++i) {
            const Built &b = i ? opt : plain;
            // A new evaluator for each call keeps values stored by one row, such as cnt or arr,
            // out of the next.
            MiniVm vm(b.file);
            auto it = b.procs.find(r.proc);
            ASSERT_NE(it, b.procs.end()) << r.proc;
            results[i] = vm.Call(it->second, r.args);
            EXPECT_EQ(vm.error, "") << r.proc << (i ? " optimised" : " plain");
        }
        EXPECT_EQ(results[0], r.result) << r.proc;
        EXPECT_EQ(results[1], r.result) << r.proc << " optimised";
    }
}

}  // namespace
}  // namespace qel::plaven::test

namespace qel::plaven::test {
namespace {

// Random procedures over parameters, temporaries, locals and an array,
// with stores, increments and loads mixed inside argument lists: the
// optimiser's tracking of the accumulator and the stack top must never
// change a result.
class Gen {
public:
    explicit Gen(unsigned seed) : rng_(seed) {}
    std::string Expr(int depth) {
        // Below depth 3 all 14 forms are possible; from depth 4 on only the four leaf forms are,
        // which ends the recursion.
        int k = Pick(depth > 3 ? 4 : 14);
        switch (k) {
            case 0: return std::to_string(Pick(7) - 3);
            case 1: return kVars[Pick(5)];
            case 2: return std::to_string(Pick(400) - 200);
            case 3: return "[arr " + std::to_string(Pick(4)) + "]";
            case 4: return "(+ " + Expr(depth + 1) + " " + Expr(depth + 1) + ")";
            case 5: return "(- " + Expr(depth + 1) + " " + Expr(depth + 1) + ")";
            case 6: return "(* " + Expr(depth + 1) + " " + Expr(depth + 1) + ")";
            case 7: return "(= " + std::string(kVars[Pick(5)]) + " " + Expr(depth + 1) + ")";
            case 8: return std::string("(") + (Pick(2) ? "++ " : "-- ") + kVars[Pick(5)] + ")";
            case 9: return "(if " + Expr(depth + 1) + " " + Expr(depth + 1) + " else " + Expr(depth + 1) + ")";
            case 10: return "(g " + Expr(depth + 1) + " " + Expr(depth + 1) + " " + Expr(depth + 1) + ")";
            case 11: return "(< " + Expr(depth + 1) + " " + Expr(depth + 1) + ")";
            // The mask keeps a computed index inside the four elements of arr: an index of -5
            // becomes 3.
            case 12: return "(= [arr (& " + Expr(depth + 1) + " 3)] " + Expr(depth + 1) + ")";
            default: return "(+= " + std::string(kVars[Pick(5)]) + " " + Expr(depth + 1) + ")";
        }
    }
    // Gives 0 to n - 1; n must be positive.
    int Pick(int n) { return int(rng_() % unsigned(n)); }

private:
    static constexpr const char *kVars[5] = {"a", "b", "t", "u", "q"};
    std::mt19937 rng_;
};

TEST(Execution, RandomProceduresAgreeWithAndWithoutTheOptimizer) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        Gen g(seed);
        std::string body;
        int n = 3 + g.Pick(6);
        for (int i = 0; i < n; ++i) body += "  " + g.Expr(0) + "\n";
        // The weights make mix-ups visible: g of 1 2 0 is 7 but g of 2 1 0 is 5. The final return
        // adds up the variables and array elements, so a wrong store shows even when its own value
        // was never used.
        std::string src =
            "(script# 1)\n(local q [arr 4])\n(procedure (g x y z) (return (+ x (* 3 y) (* 7 z))))\n"
            "(procedure (f a b &tmp t u)\n" +
            body + "  (return (+ a (* 5 b) (* 11 t) (* 13 u) (* 17 q) [arr 0] [arr 1] [arr 2] [arr 3])))\n";
        int results[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            Harness h;
            h.c.generateCode = true;
            h.c.opt.noOptimize = i == 0;
            std::vector<uint8_t> file;
            int at = -1;
            h.c.onSourceEnd = [&](Compiler &c) {
                if (!c.as) return;
                file = c.as->bytes;
                for (Asm *a : c.as->list)
                    if (a->kind == A_PROC && a->text == "f") at = a->offset;
            };
            ASSERT_TRUE(h.Source(src)) << src << h.out;
            MiniVm vm(file);
            // The same arguments go to both builds, the first of which has the optimiser off.
            results[i] = vm.Call(at, {3, -4});
            ASSERT_EQ(vm.error, "") << src;
        }
        // A random program has no known answer, so the unoptimised result serves as the reference;
        // the source is printed to make a failure repeatable.
        EXPECT_EQ(results[0], results[1]) << src;
    }
}

}  // namespace
}  // namespace qel::plaven::test
