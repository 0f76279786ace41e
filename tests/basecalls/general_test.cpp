// The general kernel calls, called through the kernel table with argument
// blocks built in the near heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/faults.h"

#include "basecalls/arith.h"
#include "fixtures/vm_rig.h"
#include "formats/kernels.h"

namespace {

// The export order gives the indexes the tests pass to GetDispatchAddr: a to d are 0 to 3, src is
// 4 and dst is 5. Both calc and sortValue run itemCalc, which returns the object's value, so a, b,
// c and d answer 0, 7, 9 and 7. The equal pair b and d is what lets the sort test see whether ties
// keep their order.
const char *kItems = R"(
selector elements 24
selector size 86
selector sortValue 96
script 3
export a b c d src dst
class Item 2 Obj
  prop value 0
  method calc itemCalc
  method sortValue itemCalc
end
class Holder 4 Obj
  prop elements 0
  prop size 0
end
object src Holder
end
object dst Holder
end
object a Item
  prop value 0
end
object b Item
  prop value 7
end
object c Item
  prop value 9
end
object d Item
  prop value 7
end
itemCalc:
  pToa 18
  ret

script 0
start:
  ret
)";

// Prepares a machine without running its script, so that a test can make kernel calls from C++ one
// at a time. Heap, lists, open files and the accumulator carry over from one call to the next
// within a Rig.
struct Rig {
    VmRig r{kItems};
    Rig() { r.Prepare(); }
    qel::interp::memory::RealModeMemory &Rm() { return r.mem->Rm(); }

    // Builds the block a kernel call reads: the argument count in word 0, then the arguments.
    // K("FileIO", {1, h}) makes three words: 2, 1, h. The result is whatever the accumulator holds
    // afterwards, so a call that sets nothing returns the value left there earlier.
    uint16_t K(std::string_view name, std::vector<uint16_t> args) {
        uint16_t block = r.mem->NeedPtr(uint16_t(2 * (args.size() + 1)));
        Rm().Wr16(block, uint16_t(args.size()));
        for (size_t i = 0; i < args.size(); ++i) Rm().Wr16(uint16_t(block + 2 * (i + 1)), args[i]);
        int n = qel::formats::kernel::Number(name);
        EXPECT_GE(n, 0) << name;
        // A run-time error inside the call makes Try return false, which fails the test here with
        // the machine's output. A test that expects an error has to build its own block and call
        // Try itself.
        EXPECT_TRUE(r.Try([&] { (*r.m->kernels)[size_t(n)](*r.m, qel::interp::vm::ArgBlock(*r.m, block)); })) << r.out;
        // Freed after each call, so heap readings taken between two calls do not include the
        // block.
        r.mem->DisposePtr(block);
        return r.m->acc;
    }
    // Puts a string in the near heap with 16 spare bytes after it. The block is not freed here; it
    // stays for the rest of the test.
    uint16_t Str(const std::string &s) {
        uint16_t p = r.mem->NeedPtr(uint16_t(s.size() + 16));
        // The whole block is zeroed first, so the bytes behind the string are known. The counted
        // copy in CopyCompareAndEdit looks at them.
        for (uint16_t i = 0; i < s.size() + 16; ++i) Rm().Wr8(uint16_t(p + i), 0);
        Rm().WriteString(p, s);
        return p;
    }
    std::string Read(uint16_t p) { return Rm().ReadString(p, 0x10000); }
};

TEST(GeneralLists, BuildWalkFindAndDelete) {
    Rig g;
    uint16_t l = g.K("NewList", {});
    EXPECT_EQ(g.K("EmptyList", {l}), 1);
    // A list address of 0 counts as an empty list and has no first node.
    EXPECT_EQ(g.K("EmptyList", {0}), 1);
    EXPECT_EQ(g.K("FirstNode", {0}), 0);
    uint16_t n1 = g.K("NewNode", {100}), n2 = g.K("NewNode", {200}), n3 = g.K("NewNode", {300});
    // The nodes go in out of order, through all three ways of adding: n2 alone, n1 before it, n3
    // after n2. The walk must then give 100, 200, 300. The last argument of each call is the key
    // that FindKey and DeleteKey look for.
    EXPECT_EQ(g.K("AddToEnd", {l, n2, 2}), n2);
    EXPECT_EQ(g.K("AddToFront", {l, n1, 1}), n1);
    EXPECT_EQ(g.K("AddAfter", {l, n2, n3, 3}), n3);
    EXPECT_EQ(g.K("EmptyList", {l}), 0);
    std::vector<uint16_t> values;
    for (uint16_t n = g.K("FirstNode", {l}); n; n = g.K("NextNode", {n})) values.push_back(g.K("NodeValue", {n}));
    EXPECT_EQ(values, (std::vector<uint16_t>{100, 200, 300}));
    EXPECT_EQ(g.K("LastNode", {l}), n3);
    EXPECT_EQ(g.K("PrevNode", {n3}), n2);
    EXPECT_EQ(g.K("FindKey", {l, 2}), n2);
    EXPECT_EQ(g.K("FindKey", {l, 9}), 0);
    uint16_t before = g.r.mem->FreeHeap();
    EXPECT_EQ(g.K("DeleteKey", {l, 2}), 1);
    EXPECT_GT(g.r.mem->FreeHeap(), before);  // the node went back to the heap
    // The key is gone after the first delete, so a second one reports 0.
    EXPECT_EQ(g.K("DeleteKey", {l, 2}), 0);
    // Deleting the middle node must join its neighbours.
    EXPECT_EQ(g.K("NextNode", {n1}), n3);
    before = g.r.mem->FreeHeap();
    g.K("DisposeList", {l});
    EXPECT_GT(g.r.mem->FreeHeap(), before);
}

TEST(GeneralLists, ListOpsSendsToEveryValue) {
    Rig g;
    uint16_t a = g.r.scripts->GetDispatchAddr(3, 0), b = g.r.scripts->GetDispatchAddr(3, 1),
             c = g.r.scripts->GetDispatchAddr(3, 2);
    // The selector ListOps sends; each object answers with its value through itemCalc.
    constexpr uint16_t kCalc = 40;
    // Builds a list with one node per object, each keyed by the object itself.
    auto list = [&](std::vector<uint16_t> objs) {
        uint16_t l = g.K("NewList", {});
        for (uint16_t o : objs) g.K("AddToEnd", {l, g.K("NewNode", {o}), o});
        return l;
    };
    // Operation 1 returns the last object's answer: b, c gives 9 and c, a gives 0. Operation 2
    // returns the first answer that is not zero: a, b, c gives 7, and 0 if there is none.
    // Operation 3 returns 1 if no answer is zero, so an empty list gives 1 and b, a, c gives 0.
    struct Case {
        uint16_t op;
        std::vector<uint16_t> objs;
        uint16_t want;
    } cases[] = {
        {1, {b, c}, 9}, {1, {c, a}, 0}, {2, {a, b, c}, 7}, {2, {a, a}, 0},
        {2, {}, 0},     {3, {b, c}, 1}, {3, {b, a, c}, 0}, {3, {}, 1},
    };
    for (const Case &k : cases) EXPECT_EQ(g.K("ListOps", {k.op, list(k.objs), kCalc}), k.want) << k.op;
    uint16_t empty = list({});
    // A marker value: with an empty list operation 1 leaves the accumulator alone, and K hands the
    // marker back.
    g.r.m->acc = 55;
    EXPECT_EQ(g.K("ListOps", {1, empty, kCalc}), 55);  // nothing sent
}

TEST(GeneralLists, SortOrdersByKeyKeepingEqualKeysInOrder) {
    Rig g;
    auto obj = [&](uint16_t i) { return g.r.scripts->GetDispatchAddr(3, i); };
    const uint16_t a = obj(0), b = obj(1), c = obj(2), d = obj(3), src = obj(4), dst = obj(5);
    uint16_t l = g.K("NewList", {});
    // The input order is 9, 7, 0, 7, with b ahead of d.
    for (uint16_t o : {c, b, a, d}) g.K("AddToEnd", {l, g.K("NewNode", {o}), o});
    // 24 and 86 are the elements and size selectors declared in kItems. Sort finds the list and
    // its length through these properties of src and leaves its result in the same two of dst.
    g.r.scripts->SetProperty(src, 24, l);
    g.r.scripts->SetProperty(src, 86, 4);
    g.K("Sort", {src, dst, 0});
    EXPECT_EQ(g.r.scripts->GetProperty(dst, 86), 4);
    uint16_t sorted = g.r.scripts->GetProperty(dst, 24);
    // The result is a new list, not the source list relinked.
    ASSERT_NE(sorted, l);
    std::vector<uint16_t> order;
    for (uint16_t n = g.K("FirstNode", {sorted}); n; n = g.K("NextNode", {n})) {
        order.push_back(g.K("NodeValue", {n}));
        EXPECT_EQ(g.r.mem->Rm().Rd16(uint16_t(n + 4)), order.back());  // keyed by its element
    }
    // By value this is 0, 7, 7, 9; b stays ahead of d as in the input.
    EXPECT_EQ(order, (std::vector<uint16_t>{a, b, d, c}));
    // A size of 0 does nothing.
    g.r.scripts->SetProperty(src, 86, 0);
    // Cleared first, since dst still holds the list from the sort above and a call that did
    // nothing could not be told from one that wrote again.
    g.r.scripts->SetProperty(dst, 24, 0);
    g.K("Sort", {src, dst, 0});
    EXPECT_EQ(g.r.scripts->GetProperty(dst, 24), 0);
}

TEST(GeneralArith, RandomRangesAndState) {
    Rig g;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(g.K("Random", {5, 5}), 5);
        uint16_t v = g.K("Random", {0, 9});
        EXPECT_LE(v, 9);
        // Arguments travel as unsigned words, so -3 goes in as 0xFFFD and the result is cast back
        // before the signed comparison.
        int16_t s = int16_t(g.K("Random", {uint16_t(-3), 3}));
        EXPECT_GE(s, -3);
        EXPECT_LE(s, 3);
    }
    // Saving and restoring the state repeats the sequence.
    uint16_t buf = g.r.mem->NeedPtr(4);
    // The form with three arguments stores the generator's state in the 4-byte block and returns
    // 0. The form with one argument, below, loads it again.
    EXPECT_EQ(g.K("Random", {0, 0, buf}), 0);
    std::vector<uint16_t> first, second;
    for (int i = 0; i < 5; ++i) first.push_back(g.K("Random", {0, 1000}));
    g.K("Random", {buf});
    for (int i = 0; i < 5; ++i) second.push_back(g.K("Random", {0, 1000}));
    EXPECT_EQ(first, second);
    // With no arguments the call returns the low 16 bits of the seed.
    EXPECT_EQ(g.K("Random", {}), uint16_t(g.r.state.randomSeed));
}

TEST(GeneralArith, TrigonometryAndRoots) {
    Rig g;
    // Some rows need their sums. Sqrt works on the magnitude, so -144 gives 12. SinMult with 750
    // takes off two turns to reach 30 degrees, and half of 100 is 50. GetDistance with a fifth
    // argument divides dy by that angle's cosine: 50 / 0.5 = 100 at 60 degrees. ATan and GetAngle
    // count from the positive x axis towards positive y, so (-10, -10) lies at 225.
    struct Case {
        const char *name;
        std::vector<uint16_t> args;
        int16_t want;
    } cases[] = {
        {"Sqrt", {144}, 12},
        {"Sqrt", {uint16_t(-144)}, 12},
        {"Sqrt", {0}, 0},
        {"Abs", {uint16_t(-7)}, 7},
        {"SinMult", {90, 50}, 50},
        {"SinMult", {30, 100}, 50},
        {"CosMult", {180, 100}, -100},
        {"SinMult", {uint16_t(-90), 10}, -10},
        {"SinMult", {750, 100}, 50},  // far-out angles fold
        {"CosDiv", {60, 50}, 100},
        {"SinDiv", {0, 50}, 0},  // no division by a zero sine
        {"GetDistance", {0, 0, 3, 4}, 5},
        {"GetDistance", {10, 10, 10, 10}, 0},
        {"GetDistance", {0, 0, 0, 50, 60}, 100},
        {"GetDistance", {0, 0, 0, 50, 90}, 50},  // zero cosine keeps dy
        {"ATan", {0, 0, 10, 0}, 0},
        {"ATan", {0, 0, 0, 10}, 90},
        {"ATan", {0, 0, 10, 10}, 45},
        {"ATan", {0, 0, uint16_t(-10), 0}, 180},
        {"ATan", {0, 0, 0, uint16_t(-10)}, 270},
        {"ATan", {5, 5, 5, 5}, 0},
        {"GetAngle", {0, 0, uint16_t(-10), uint16_t(-10)}, 225},
    };
    for (const Case &k : cases) EXPECT_EQ(int16_t(g.K(k.name, k.args)), k.want) << k.name << " " << k.args[0];
    // The scaled functions work in ten-thousandths: sin 45 is 0.7071, so 7071.
    EXPECT_EQ(qel::interp::basecalls::ScaledSin(45), 7071);
    EXPECT_EQ(qel::interp::basecalls::ScaledCos(0), 10000);
    EXPECT_EQ(qel::interp::basecalls::ISqrt(1000000), 1000);
}

TEST(GeneralStrings, CopyCompareAndEdit) {
    Rig g;
    // 24 characters and the 16 spare bytes leave room for everything copied or appended below.
    uint16_t d = g.Str(std::string(24, '.'));
    uint16_t s = g.Str("hello");
    EXPECT_EQ(g.K("StrCpy", {d, s}), d);
    EXPECT_EQ(g.Read(d), "hello");
    EXPECT_EQ(g.K("StrCat", {d, g.Str(" you")}), d);
    EXPECT_EQ(g.Read(d), "hello you");
    EXPECT_EQ(g.K("StrLen", {d}), 9);
    EXPECT_EQ(g.K("StrEnd", {d}), d + 9);
    // d held "hello you" before, so reading back "hel" shows that a positive count also writes the
    // closing NUL.
    g.K("StrCpy", {d, s, 3});
    EXPECT_EQ(g.Read(d), "hel");
    // A negative count copies exactly that many bytes, NULs included.
    uint16_t z = g.Str("ab");
    // The bytes at z are now 'a', 'b', NUL, 'q'. An ordinary copy would stop at the NUL; the count
    // of -4 must carry the 'q' across and leave the fifth byte of e as it was.
    g.Rm().Wr8(uint16_t(z + 3), 'q');
    uint16_t e = g.Str("xxxxxx");
    g.K("StrCpy", {e, z, uint16_t(-4)});
    EXPECT_EQ(g.Rm().Rd8(uint16_t(e + 2)), 0);
    EXPECT_EQ(g.Rm().Rd8(uint16_t(e + 3)), 'q');
    EXPECT_EQ(g.Rm().Rd8(uint16_t(e + 4)), 'x');

    EXPECT_EQ(int16_t(g.K("StrCmp", {g.Str("abc"), g.Str("abd")})), -1);
    EXPECT_EQ(int16_t(g.K("StrCmp", {g.Str("abd"), g.Str("abc")})), 1);
    // Only the first two characters are compared, and "ab" equals "ab".
    EXPECT_EQ(g.K("StrCmp", {g.Str("abc"), g.Str("abd"), 2}), 0);
    EXPECT_EQ(g.K("StrCmp", {s, g.Str("hello")}), 0);

    EXPECT_EQ(g.K("StrAt", {s, 1}), 'e');
    // With a third argument StrAt stores that character but still returns the one it replaced.
    EXPECT_EQ(g.K("StrAt", {s, 1, 'a'}), 'e');
    EXPECT_EQ(g.Read(s), "hallo");
    g.Rm().Wr8(s, 0xE9);
    EXPECT_EQ(g.K("StrAt", {s, 0}), 0xE9);  // unsigned

    // Leading spaces are skipped, the sign is taken, and reading stops at the first character that
    // is not a digit. A $ marks hexadecimal: 0x1F is 31.
    EXPECT_EQ(int16_t(g.K("ReadNumber", {g.Str("  -42x")})), -42);
    EXPECT_EQ(g.K("ReadNumber", {g.Str("$1F")}), 31);
}

TEST(GeneralMemory, BlocksWordsAndSegment) {
    Rig g;
    uint16_t p = g.K("Memory", {1, 10});
    ASSERT_NE(p, 0);
    g.K("Memory", {6, p, 0xBEEF});
    EXPECT_EQ(g.K("Memory", {5, p}), 0xBEEF);
    uint16_t q = g.K("Memory", {2, 10});
    // The destination comes first, then the source and the byte count: two bytes, one word, go
    // from p to q.
    g.K("Memory", {4, q, p, 2});
    EXPECT_EQ(g.Rm().Rd16(q), 0xBEEF);
    g.K("Memory", {3, q});
    EXPECT_EQ(g.K("Memory", {2, 0xFFF0}), 0);  // too big: 0, not the alert

    // An odd address is run-time error 15.
    uint16_t block = g.r.mem->NeedPtr(4);
    // Built by hand because K would count the error as a failure. It holds two arguments:
    // operation 3 and the odd address p + 1.
    g.Rm().Wr16(block, 2);
    g.Rm().Wr16(uint16_t(block + 2), 3);
    g.Rm().Wr16(uint16_t(block + 4), uint16_t(p + 1));
    EXPECT_FALSE(g.r.Try([&] {
        (*g.r.m->kernels)[size_t(qel::formats::kernel::Number("Memory"))](*g.r.m,
                                                                          qel::interp::vm::ArgBlock(*g.r.m, block));
    }));
    EXPECT_NE(g.r.out.find("odd address"), std::string::npos) << g.r.out;
}

TEST(GeneralMemory, InfoAndSegment) {
    Rig g;
    // The call's own argument block sits in the heap while it runs.
    uint16_t largest = g.K("MemoryInfo", {0});
    // The 4-byte argument block is free again when LargestPtr is read here, so the call's own
    // answer may be a little lower, by up to 16 bytes.
    EXPECT_LE(largest, g.r.mem->LargestPtr());
    EXPECT_GE(largest + 16, g.r.mem->LargestPtr());
    EXPECT_EQ(g.K("MemoryInfo", {4}), g.r.mem->HunkAvail());
    // The rig's hunk is far above 64 KB.
    EXPECT_EQ(g.K("MemoryInfo", {2}), 0xFFFF);
    // Below 64 KB the largest block is told in bytes.
    while (g.r.mem->LargestHandle() >= 0x10000) g.r.mem->NeedHandle(g.r.mem->LargestHandle() - 30000);
    // Each pass above took all but 30000 bytes of the largest block, until what was left fitted in
    // a word. The lower bound keeps the comparison from passing on a heap that is nearly used up.
    const uint32_t mid = g.r.mem->LargestHandle();
    ASSERT_GT(mid, 0x1000u);
    EXPECT_EQ(g.K("MemoryInfo", {2}), mid);
    // An operation number the call does not handle leaves the accumulator as it was.
    g.r.m->acc = 77;
    EXPECT_EQ(g.K("MemoryInfo", {9}), 77);

    uint16_t big = g.r.mem->NeedPtr(300);
    // Byte i holds i + 1 modulo 256: offset 254 holds 255, offset 255 holds 0 and offset 256 holds
    // 1.
    for (uint16_t i = 0; i < 300; ++i) g.Rm().Wr8(uint16_t(big + i), uint8_t(i + 1));
    EXPECT_EQ(g.K("MemorySegment", {0, big, 300}), big);
    uint16_t back = g.r.mem->NeedPtr(300);
    for (uint16_t i = 0; i < 300; ++i) g.Rm().Wr8(uint16_t(back + i), 0);
    g.K("MemorySegment", {1, back});
    EXPECT_EQ(g.Rm().Rd8(uint16_t(back + 255)), 0);  // byte 256 of the source
    EXPECT_EQ(g.Rm().Rd8(uint16_t(back + 254)), 255);
    // The source has 1 at this offset, so the 0 shows that only 256 of the 300 bytes were kept.
    EXPECT_EQ(g.Rm().Rd8(uint16_t(back + 256)), 0);
    // Size absent: the string with its NUL.
    g.K("MemorySegment", {0, g.Str("keep")});
    uint16_t t = g.Str("xxxxxxxx");
    g.K("MemorySegment", {1, t});
    // The block was full of x, so this reads "keep" only if the NUL was saved and restored with
    // the text.
    EXPECT_EQ(g.Read(t), "keep");
}

TEST(GeneralFiles, OpenAppendReadAndCopy) {
    Rig g;
    // The fixture's own folder, so the test's files stay apart from others.
    std::string dir = g.r.g.path.string() + "/";
    uint16_t name = g.Str(dir + "notes.txt");
    uint16_t h = g.K("FileIO", {0, name, 0});  // missing: created
    ASSERT_NE(int16_t(h), -1);
    EXPECT_EQ(g.K("FileIO", {6, h, g.Str("one\n")}), 4);
    EXPECT_EQ(g.K("FileIO", {1, h}), 1);
    h = g.K("FileIO", {0, name, 0});  // existing: the write appends
    EXPECT_EQ(g.K("FileIO", {6, h, g.Str("two\n")}), 4);
    // The write left the position at the end of the file; this moves it back to the start so that
    // the lines can be read.
    EXPECT_EQ(g.K("FileIO", {7, h, 0, 0}), 0);
    uint16_t buf = g.Str(std::string(40, ' '));
    // Reads one line without its newline and returns the buffer, or 0 when no line is left.
    EXPECT_EQ(g.K("FileIO", {5, buf, 40, h}), buf);
    EXPECT_EQ(g.Read(buf), "one");
    EXPECT_EQ(g.K("FileIO", {5, buf, 40, h}), buf);
    EXPECT_EQ(g.Read(buf), "two");
    EXPECT_EQ(g.K("FileIO", {5, buf, 40, h}), 0);
    g.K("FileIO", {1, h});
    EXPECT_EQ(g.K("FileIO", {10, name}), 1);
    uint16_t copy = g.Str(dir + "copy.txt");
    EXPECT_EQ(g.K("FileIO", {12, name, copy}), 0);
    h = g.K("FileIO", {0, copy, 1});
    // Both lines with their newlines: "one\ntwo\n" is 8 bytes.
    EXPECT_EQ(g.K("FileIO", {2, h, buf, 40}), 8);
    g.K("FileIO", {1, h});
    // Searching finds both files, in name order, then nothing.
    uint16_t found = g.Str(std::string(20, ' '));
    EXPECT_EQ(g.K("FileIO", {8, g.Str(dir + "*.txt"), found, 0}), 1);
    EXPECT_EQ(g.Read(found), "copy.txt");
    EXPECT_EQ(g.K("FileIO", {9, found}), 1);
    EXPECT_EQ(g.Read(found), "notes.txt");
    EXPECT_EQ(g.K("FileIO", {9, found}), 0);
    EXPECT_EQ(g.K("FileIO", {8, g.Str(dir + "*.zzz"), found, 0}), 0);
    EXPECT_EQ(g.K("FileIO", {4, copy}), 0);
    EXPECT_EQ(g.K("FileIO", {10, copy}), 0);
    EXPECT_EQ(int16_t(g.K("FileIO", {0, g.Str(dir + "no/such/dir/x"), 1})), -1);
    // Handles the script did not open are not its to use.
    EXPECT_EQ(g.K("FileIO", {1, 2}), 0);
    EXPECT_EQ(g.K("FileIO", {6, 2, g.Str("x")}), 0);
    EXPECT_EQ(g.K("FileIO", {1, h}), 0);  // closed already
}

// A file call that fails on the disk reports its error result to the
// script, and what was on the disk stays: the open that would append
// does not fall back to truncating, a failed delete or rename leaves
// both names as they were, a failed copy sets the critical-error state.
TEST(GeneralFiles, FailuresReachTheScriptAndLoseNothing) {
    // CopyOver makes the same call as Copy but with other.txt already there; MissingSource copies
    // from a name that does not exist.
    enum Op { OpenAppend, Create, Write, Delete, Rename, Copy, CopyOver, MissingSource };
    struct Case {
        Op op;
        const char *plan;
        int16_t result;
        std::string notes, other;  // the files afterwards ("-" = none)
    } cases[] = {
        {OpenAppend, "op=1", -1, "old", "-"},
        {Create, "op=1", -1, "old", "-"},
        {Write, "write=1", 0, "old", "-"},
        {Write, "op=1", 0, "old", "-"},
        {Write, "full=1", 1, "oldn", "-"},  // what fits is reported
        {Delete, "op=1", -1, "old", "-"},
        {Rename, "op=1", -1, "old", "-"},
        {Copy, "op=1", 1, "old", "-"},  // the destination cannot be made
        {Copy, "write=1", 1, "old", ""},
        {CopyOver, "op=1", 1, "old", "keep"},
        {Delete, "", 0, "-", "-"},
        {Rename, "", 0, "-", "old"},
        {Copy, "", 0, "old", "old"},
        {MissingSource, "", 2, "old", "keep"},  // the destination stays
    };
    for (const auto &c : cases) {
        Rig g;
        const std::string dir = g.r.g.path.string() + "/";
        g.r.g.Write("notes.txt", "old");
        if (c.op == CopyOver || c.op == MissingSource) g.r.g.Write("other.txt", "keep");
        const uint16_t notes = g.Str(dir + "notes.txt"), other = g.Str(dir + "other.txt");
        uint16_t h = 0;
        // Opened before the faults are set, so that only the write meets them.
        if (c.op == Write) h = g.K("FileIO", {0, notes, 0});
        qel::dos::FaultPlan plan;
        ASSERT_TRUE(qel::dos::ParseFaults(c.plan, plan)) << c.plan;
        // The plan holds for the whole process, so it is set just before the call under test and
        // reset right after it, before the file is closed and the results are read.
        qel::dos::Faults() = plan;
        uint16_t got = 0;
        switch (c.op) {
            case OpenAppend: got = g.K("FileIO", {0, notes, 0}); break;
            case Create: got = g.K("FileIO", {0, notes, 2}); break;
            // A successful write would append all of "new". In the full=1 row only one byte fits,
            // so the result is 1 and the file reads "oldn".
            case Write: got = g.K("FileIO", {6, h, g.Str("new")}); break;
            case Delete: got = g.K("FileIO", {4, notes}); break;
            case Rename: got = g.K("FileIO", {11, notes, other}); break;
            case Copy:
            case CopyOver: got = g.K("FileIO", {12, notes, other}); break;
            case MissingSource: got = g.K("FileIO", {12, g.Str(dir + "absent.txt"), other}); break;
        }
        qel::dos::ResetFaults();
        if (c.op == Write) g.K("FileIO", {1, h});
        const std::string what = std::to_string(int(c.op)) + " " + c.plan;
        EXPECT_EQ(int16_t(got), c.result) << what;
        // "-" stands for no file and "" for an empty one, which tells a copy that never made its
        // destination from one that made it and then failed to write.
        auto contents = [&](const char *name) {
            std::ifstream in(dir + name, std::ios::binary);
            if (!in) return std::string("-");
            return std::string((std::istreambuf_iterator<char>(in)), {});
        };
        EXPECT_EQ(contents("notes.txt"), c.notes) << what;
        EXPECT_EQ(contents("other.txt"), c.other) << what;
    }
}

// Found names reach the script only when a DOS entry could hold them;
// the current directory comes as DOS gives it: lower case, the drive's
// separator, at most 64 characters of directory.
TEST(GeneralFiles, FoundNamesAndTheDirectoryFitDos) {
    Rig g;
    for (const char *n : {"ok.txt", "abcdefgh.txt", "averyverylongname.txt", "a.b.txt", "name.text", "z"})
        g.r.g.Write(n, "x");
    const uint16_t found = g.Str(std::string(20, ' '));
    std::vector<std::string> names;
    // Operation 8 starts the search and operation 9 continues it; both return 1 for as long as a
    // name was put in the buffer.
    for (uint16_t r = g.K("FileIO", {8, g.Str(g.r.g.Dir() + "*.*"), found, 0}); r == 1; r = g.K("FileIO", {9, found}))
        names.push_back(g.Read(found));
    auto has = [&](const char *n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // 994.voc is not written above; it is expected in the fixture's folder already.
    for (const char *n : {"ok.txt", "abcdefgh.txt", "z", "994.voc"}) EXPECT_TRUE(has(n)) << n;
    // Each breaks the 8.3 form in its own way: more than eight characters before the dot, a second
    // dot, and an extension of four.
    for (const char *n : {"averyverylongname.txt", "a.b.txt", "name.text"}) EXPECT_FALSE(has(n)) << n;

    // The drive table is shared by the whole process, so it is copied here and put back at the
    // end.
    const qel::dos::DriveTable saved = qel::dos::Drives();
    struct {
        std::string dir, want;
    } cases[] = {
        {"\\", "c:\\"},
        {"\\GAME\\Saves", "c:\\game\\saves"},
        {"\\" + std::string(100, 'D'), "c:\\" + std::string(64, 'd')},
    };
    for (const auto &c : cases) {
        qel::dos::DriveTable t;
        t.Map('C', g.r.g.path.string());
        t.SetCurrentDrive('C');
        t.SetCurrentDir('C', c.dir);
        qel::dos::SetDrives(t);
        // 136 bytes with the spare ones; the longest answer is "c:\", 64 characters and a NUL, 68
        // in all.
        const uint16_t buf = g.Str(std::string(120, ' '));
        EXPECT_EQ(g.K("GetCWD", {buf}), buf);
        EXPECT_EQ(g.Read(buf), c.want) << c.dir;
    }
    qel::dos::SetDrives(saved);
}

// With the game's folders named, a script's names reach nothing outside
// them: every call that takes a name refuses it and the file stays.
TEST(GeneralFiles, NamesOutsideTheGameFoldersAreRefused) {
    Rig g, other;  // other's folder stands for the rest of the host
    other.r.g.Write("far.txt", "far");
    g.r.g.Write("near.txt", "near");
    // Only g's own folder is named, so the files of `other` lie outside.
    g.r.m->state.files.roots = {g.r.g.path.string()};
    const uint16_t far = g.Str(other.r.g.Dir() + "far.txt"), near = g.Str(g.r.g.Dir() + "near.txt");
    const uint16_t farNew = g.Str(other.r.g.Dir() + "new.txt"), nearNew = g.Str(g.r.g.Dir() + "new.txt");
    const uint16_t buf = g.Str(std::string(20, ' '));
    // A refusal looks like the call's ordinary failure: -1 for open, delete and rename, 0 for the
    // existence test and the search, 5 for a copy. Rename and copy are tried with the outside name
    // as source and as destination, since either one must be enough to refuse.
    struct {
        std::vector<uint16_t> args;
        int16_t result;
    } cases[] = {
        {{0, far, 1}, -1},       {{0, farNew, 2}, -1},     {{4, far}, -1},
        {{10, far}, 0},          {{11, far, nearNew}, -1}, {{11, near, farNew}, -1},
        {{12, far, nearNew}, 5}, {{12, near, farNew}, 5},  {{8, g.Str(other.r.g.Dir() + "*.txt"), buf, 0}, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(int16_t(g.K("FileIO", c.args)), c.result) << c.args[0];
    std::ifstream in(other.r.g.Dir() + "far.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "far");
    // new.txt must be missing from both folders, so no refused create, rename or copy left a file
    // behind.
    EXPECT_FALSE(std::ifstream(other.r.g.Dir() + "new.txt").good());
    EXPECT_FALSE(std::ifstream(g.r.g.Dir() + "new.txt").good());
    // Inside the folder everything works as before.
    EXPECT_EQ(g.K("FileIO", {10, near}), 1);
    EXPECT_EQ(g.K("FileIO", {12, near, nearNew}), 0);
    EXPECT_EQ(g.K("FileIO", {4, nearNew}), 0);
}

// Each machine keeps its scripts' files: a handle one opened is not
// another's to use, and each has its own search.
TEST(GeneralFiles, TwoMachinesKeepTheirOwnFiles) {
    Rig a, b;
    a.r.g.Write("a.txt", "x");
    b.r.g.Write("b1.txt", "x");
    b.r.g.Write("b2.txt", "x");
    const uint16_t h = a.K("FileIO", {0, a.Str(a.r.g.Dir() + "a.txt"), 1});
    ASSERT_NE(int16_t(h), -1);
    EXPECT_EQ(b.K("FileIO", {6, h, b.Str("y")}), 0);
    EXPECT_EQ(b.K("FileIO", {1, h}), 0);
    // The result 1 also shows that b's attempt to close this handle did not reach a's file.
    EXPECT_EQ(a.K("FileIO", {1, h}), 1);
    const uint16_t fa = a.Str(std::string(20, ' ')), fb = b.Str(std::string(20, ' '));
    // The two searches overlap on purpose: b starts, a starts, then b goes on. Shared search state
    // would make b's second call continue a's search and miss b2.txt.
    EXPECT_EQ(b.K("FileIO", {8, b.Str(b.r.g.Dir() + "b*.txt"), fb, 0}), 1);
    EXPECT_EQ(a.K("FileIO", {8, a.Str(a.r.g.Dir() + "*.txt"), fa, 0}), 1);
    EXPECT_EQ(b.K("FileIO", {9, fb}), 1);
    EXPECT_EQ(b.Read(fb), "b2.txt");
    EXPECT_EQ(a.K("FileIO", {9, fa}), 0);
}

}  // namespace
