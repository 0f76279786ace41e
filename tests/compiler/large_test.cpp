// A long generated script compiles to exactly the same bytes, listing and
// statistics as it always has: the layout and optimiser passes keep their
// own indexes, and this pins what they must produce. When the code
// generator changes on purpose, print the new digests and update the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "compiler/assembler.h"
#include "harness.h"

namespace qel::plaven::test {
namespace {

uint64_t Fnv(uint64_t h, const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

struct Digest {
    uint64_t script = 0, heap = 0, listing = 0;
    int optPasses = 0, resolvePasses = 0;
    size_t scriptSize = 0;
};

// About `procs` procedures and a few classes: loops long enough that some
// branches need the word form, jump chains from nested conditionals,
// switches, sends, arrays, near texts and calls to procedures on both sides.
std::string Source(int procs, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int k) { return int(rng() % unsigned(k)); };
    std::string s = "(script# 7)\n(local [arr 20] count total)\n(procedure";
    for (int p = 0; p < procs; ++p) s += " proc" + std::to_string(p);
    s += ")\n";
    for (int c = 0; c < 6; ++c) {
        s += "(class Cls" + std::to_string(c) + " of RootObj\n\t(properties x 1 y 2 z 3)\n\t(methods foo bar)\n";
        s += "\t(method (foo a &tmp t)\n\t\t(= x (+ y a))\n\t\t(if (> a z) (self bar: a) else (= t {near " +
             std::to_string(c) + "}))\n\t\t(return t))\n";
        s += "\t(method (bar a) (return (* a 2)))\n)\n";
    }
    for (int p = 0; p < procs; ++p) {
        s += "(procedure (proc" + std::to_string(p) + " a b &tmp i j [buf 4])\n";
        int body = 4 + pick(12);
        bool longLoop = pick(4) == 0;
        if (longLoop) s += "\t(while (< i 100)\n";
        for (int k = 0; k < body; ++k) {
            switch (pick(9)) {
                case 0: s += "\t(for ((= i 0)) (< i TOP) ((++ i)) (+= [arr i] a) (breakif (== i b)))\n"; break;
                case 1: s += "\t(while (< j 10) (++ j) (if (& j 1) (continue)) (= total (* total 3)))\n"; break;
                case 2: s += "\t(switch a (1 (= j 1)) (2 (= j 2)) (3 (= j (Random 0 9))) (else (= j 0)))\n"; break;
                case 3: s += "\t(cond ((< a 0) (return -1)) ((== a 0) (return 0)) (else (-= count 1)))\n"; break;
                case 4: s += "\t(if a (if b (= j 1) else (= j 2)) else (if j (= j 3) else (= j 4)))\n"; break;
                case 5: s += "\t(proc" + std::to_string(pick(procs)) + " a 1)\n"; break;
                case 6: s += "\t(= [buf (mod i 4)] (<< a (& b 7)))\n"; break;
                case 7: s += "\t(Cls" + std::to_string(pick(6)) + " foo: a, bar: 0)\n"; break;
                default: s += "\t(= total (+ total a b (* i j) 300))\n"; break;
            }
        }
        if (longLoop) s += "\t(++ i))\n";
        s += "\t(return total))\n";
    }
    return s;
}

Digest Compile(const std::string &src, bool optimize, bool heapForm) {
    Harness h("(define TOP 12)\n(extern Printf -1 10 Random -1 11)\n",
              "(selectors name 20 foo 21 bar 22 x 23 y 24 z 25)");
    h.c.generateCode = true;
    h.c.opt.noOptimize = !optimize;
    h.c.opt.heapForm = heapForm;
    Digest d;
    h.c.onSourceEnd = [&](Compiler &c) {
        if (!c.as) return;
        const uint64_t seed = 0xcbf29ce484222325ull;
        d.script = Fnv(seed, c.as->bytes.data(), c.as->bytes.size());
        d.heap = Fnv(seed, c.as->heapBytes.data(), c.as->heapBytes.size());
        std::string l = c.as->Listing();
        d.listing = Fnv(seed, l.data(), l.size());
        d.optPasses = c.as->optPasses;
        d.resolvePasses = c.as->resolvePasses;
        d.scriptSize = c.as->bytes.size();
    };
    EXPECT_TRUE(h.Source(src)) << h.out;
    return d;
}

TEST(LargeSource, SameBytesAsEver) {
    const std::string src = Source(110, 7);
    struct Row {
        bool optimize, heapForm;
        uint64_t script, heap, listing;
        int optPasses, resolvePasses;
    } rows[] = {
        {true, false, 0xc452885eef2ddc20ull, 0xcbf29ce484222325ull, 0x0e319c63e5d6f356ull, 3, 10},
        {false, false, 0x4b0d6e18e8cf6ad1ull, 0xcbf29ce484222325ull, 0x3d007cade55e5264ull, 0, 10},
        {true, true, 0x3b34ed0642be71e3ull, 0x7178b589980865bbull, 0x02da8949c115f6c6ull, 3, 10},
        {false, true, 0x36989b9b99feda30ull, 0xb8fa509c64fc7a97ull, 0xb10062d6b0603cacull, 0, 10},
    };
    for (auto &r : rows) {
        Digest d = Compile(src, r.optimize, r.heapForm);
        char row[160];
        std::snprintf(row, sizeof row, "{%s, %s, 0x%016llxull, 0x%016llxull, 0x%016llxull, %d, %d}",
                      r.optimize ? "true" : "false", r.heapForm ? "true" : "false", (unsigned long long)d.script,
                      (unsigned long long)d.heap, (unsigned long long)d.listing, d.optPasses, d.resolvePasses);
        // Long enough that branches and calls reach past the short form.
        EXPECT_GT(d.scriptSize, 20000u) << row;
        EXPECT_EQ(d.script, r.script) << row;
        EXPECT_EQ(d.heap, r.heap) << row;
        EXPECT_EQ(d.listing, r.listing) << row;
        EXPECT_EQ(d.optPasses, r.optPasses) << row;
        EXPECT_EQ(d.resolvePasses, r.resolvePasses) << row;
    }
}

}  // namespace
}  // namespace qel::plaven::test
