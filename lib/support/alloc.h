// Allocation that reports its caller, the abort hook, fatal and assertion
// reports, and the far heap with its dump.
//
//   T *p = new (qel::support::newFailedStr, "QDDIALOG", 902) T(...);
//       allocates through the plain form below; on failure reports
//       "New failed in QDDIALOG(902)" through abortProc (which, by default,
//       ends the program with status 254). Should a replaced hook return,
//       the result is null and no object is built.
//
//   qel::support::Abort("Can't open %s", name);      // through abortProc
//   qel::support::fatal_("", "dlist", 35);           // "\nFatal error : dlist(35)"
//   SUPPORT_ASSERT(count > 0);                  // "Assertion failed: ..."
//
// The default abort hook cuts the message to AbortMaxMsgLen characters and
// hands it to the tools' fatal route (support/fatal.h): it writes
// "<message>\nPress Esc to abort..." to stderr, waits for Esc when stdin
// is a terminal (at once otherwise, see console/console.h), writes a
// newline and exits with AbortExitCode. Exit procedures (atexit) run.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qel::support {

inline constexpr int AbortMaxMsgLen = 200;
inline constexpr int AbortExitCode = 254;

// The format of the naming new's report. A type of its own, so that a
// placement new on a char buffer, new (buffer) T, can never pick the
// naming form by mistake.
struct NewFormat {
    const char *text;
};
// "New failed in %s(%d)": the format callers hand to the naming new.
inline constexpr NewFormat newFailedStr{"New failed in %s(%d)"};

// The abort hook: a format and its arguments. Need not return.
using AbortProc = void (*)(const char *fmt, va_list args);
extern AbortProc abortProc;
void DefaultAbortProc(const char *fmt, va_list args);

// Printf-style fatal report through abortProc.
void Abort(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// "\n%s : %s(%u)" with msg ("Fatal error" when empty), file and line.
void fatal_(const char *msg, const char *file, unsigned line);
// The assertion report: hands all four to Abort.
void assertfail(const char *fmt, const char *expr, const char *file, int line);

#define SUPPORT_ASSERT(e) \
    ((e) ? (void)0 : ::qel::support::assertfail("Assertion failed: %s, file %s, line %d\n", #e, __FILE__, __LINE__))

// The new handler: called while an allocation fails, before each retry.
using NewHandler = void (*)();
// Installs a handler and returns the one it replaces (initially none).
NewHandler set_new_handler(NewHandler handler);

// The plain allocation: size 0 is taken as 1; while the allocation fails
// and a handler is installed, calls it and tries again; with no handler
// returns null. Free with ::operator delete.
void *Allocate(std::size_t size);
// The same for arrays: free with ::operator delete[] (delete[] of the
// array new-expression).
void *AllocateArray(std::size_t size);

// Where the plain allocation gets its memory: ::operator new(nothrow), or
// ::operator new[](nothrow) for arrays, by default. Tests install a
// failing one. Returns the previous one.
using RawAllocator = void *(*)(std::size_t size, bool array);
RawAllocator SetRawAllocator(RawAllocator raw);

// The far heap: blocks with a 32-bit size, kept in heap order so they can
// be walked, totalled and dumped. A freed block stays in the heap (marked
// free) for reuse, except at the top of the heap, which gives memory back.
class FarHeap {
public:
    struct Block {
        uintptr_t address;  // of the data
        uint32_t size;
        bool free;
    };

    FarHeap() = default;
    ~FarHeap();
    FarHeap(const FarHeap &) = delete;
    FarHeap &operator=(const FarHeap &) = delete;

    // Allocates with the same retry loop as Allocate (size 0 taken as 1).
    void *Allocate(uint32_t size);
    // Frees a block of this heap (null is ignored).
    void Free(void *p);

    // The blocks in heap order.
    std::vector<Block> Walk() const;
    // Bytes in free blocks.
    uint32_t FreeBlockBytes() const;
    // The memory left above the heap: by default the host's available
    // memory; tests fix it.
    void SetFreeAbove(uint32_t bytes) {
        freeAbove_ = bytes;
        fixedAbove_ = true;
    }
    uint32_t FreeAbove() const;
    // Checks the heap's links: 2 when intact, 1 when empty, -1 when broken.
    int Check() const;
    // Writes one line per block: "%04X:%04X %lu %s\n" (segment and offset
    // are the high and low 16 bits of the address; "F" marks free blocks).
    void Dump(std::FILE *out) const;

private:
    struct Header;
    Header *head_ = nullptr, *tail_ = nullptr;
    size_t freeCount_ = 0;
    uint32_t freeAbove_ = 0;
    bool fixedAbove_ = false;
};

// The program's far heap.
FarHeap &TheFarHeap();
// Far allocation with a 32-bit size, from the program's far heap.
void *FarAllocate(uint32_t size);
void FarFree(void *p);
// Total free far memory: the memory above the heap plus the free blocks
// (32 bits, capped).
uint32_t FarCoreFree();
// The second form: an overall core-left figure plus the free blocks.
uint32_t FarCoreFree(uint32_t coreLeft);
// Heap checks for assertions such as
// SUPPORT_ASSERT(heapcheck() > 0 && farheapcheck() > 0):
// positive when intact (2) or empty (1), negative when broken. The near
// heap is the host's allocator, which checks itself, so heapcheck() is 2.
int heapcheck();
int farheapcheck();
// Writes the program's far heap to the text file "heapdump" in the
// current directory; does nothing when the file cannot be created.
void HeapDump();

}  // namespace qel::support

// The naming form of new (see the top of this file). Non-throwing, so a
// null result skips construction.
// Further arguments are those of the format (for newFailedStr: the source
// file name and the line).
void *operator new(std::size_t size, qel::support::NewFormat fmt, ...) noexcept;
void *operator new[](std::size_t size, qel::support::NewFormat fmt, ...) noexcept;
