/*
 * Allocates memory, keeps the far heap and routes fatal reports to one hook. Plain, array and new
 * far blocks come from AllocateLoop, which retries through the installed handler and gives null
 * when there is none; the naming forms of new turn that null into a report through abortProc.
 * FarHeap keeps its blocks in a doubly linked list in order of creation, and its walk, totals,
 * check and dump read that list. The hooks and the program's heap are shared state without locks.
 */
#include "support/alloc.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/console.h"
#include "dos/replace.h"
#include "support/fatal.h"

namespace qel::support {

void DefaultAbortProc(const char *fmt, va_list args) {
    char text[AbortMaxMsgLen + 2];
    std::vsnprintf(text, AbortMaxMsgLen + 1, fmt, args);
    Fatal({text, AbortExitCode, Prompt::Always});
}

AbortProc abortProc = DefaultAbortProc;

void Abort(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    (abortProc ? abortProc : DefaultAbortProc)(fmt, args);
    va_end(args);
}

void fatal_(const char *msg, const char *file, unsigned line) {
    Abort("\n%s : %s(%u)", (msg && *msg) ? msg : "Fatal error", file ? file : "", line);
}

void assertfail(const char *fmt, const char *expr, const char *file, int line) {
    // The format comes from the assertion macro.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    Abort(fmt, expr, file, line);
#pragma GCC diagnostic pop
}

static NewHandler currentHandler = nullptr;

NewHandler set_new_handler(NewHandler handler) {
    NewHandler old = currentHandler;
    currentHandler = handler;
    return old;
}

static void *DefaultRaw(std::size_t size, bool array) {
    // The nothrow forms give null on failure, which AllocateLoop needs to reach the handler; the
    // array form pairs with delete[].
    return array ? ::operator new[](size, std::nothrow) : ::operator new(size, std::nothrow);
}
static RawAllocator rawAllocator = DefaultRaw;

RawAllocator SetRawAllocator(RawAllocator raw) {
    RawAllocator old = rawAllocator;
    // Null restores the default, so AllocateLoop can call rawAllocator unchecked.
    rawAllocator = raw ? raw : DefaultRaw;
    return old;
}

static void *AllocateLoop(std::size_t size, bool array) {
    if (size == 0) size = 1;
    // Returns only with memory or without a handler. A handler that can free nothing more has to
    // remove itself with set_new_handler(nullptr) or end the program, or the loop goes on.
    for (;;) {
        if (void *p = rawAllocator(size, array)) return p;
        if (!currentHandler) return nullptr;
        currentHandler();
    }
}

void *Allocate(std::size_t size) { return AllocateLoop(size, false); }
void *AllocateArray(std::size_t size) { return AllocateLoop(size, true); }

// Each far block carries this header in front of its data.
struct alignas(std::max_align_t) FarHeap::Header {
    Header *prev;
    Header *next;
    uint32_t size;
    bool free;
};

FarHeap::~FarHeap() {
    Header *h = head_;
    while (h) {
        Header *n = h->next;
        ::operator delete(h);
        h = n;
    }
}

void *FarHeap::Allocate(uint32_t size) {
    if (size == 0) size = 1;
    // Reuse a free block that fits without wasting more than it holds.
    if (freeCount_ > 0) {
        for (Header *h = head_; h; h = h->next) {
            // The first fit wins, not the best. A request for 100 takes a free block of 100 to 329
            // bytes: 329 / 2 is 164, which equals 100 + 64, while a block of 330 is passed over.
            if (h->free && h->size >= size && h->size / 2 <= size + 64) {
                h->free = false;
                --freeCount_;
                return h + 1;
            }
        }
    }
    // The header and the data are one allocation. The alignment of Header carries over to h + 1,
    // so the data suits ordinary types, and Free finds the header by stepping back one.
    Header *h = static_cast<Header *>(qel::support::Allocate(sizeof(Header) + size));
    if (!h) return nullptr;
    h->prev = tail_;
    h->next = nullptr;
    h->size = size;
    h->free = false;
    if (tail_)
        tail_->next = h;
    else
        head_ = h;
    tail_ = h;
    return h + 1;
}

void FarHeap::Free(void *p) {
    if (!p) return;
    Header *h = static_cast<Header *>(p) - 1;
    if (h->free) return;
    h->free = true;
    ++freeCount_;
    // The top of the heap gives its free blocks back.
    while (tail_ && tail_->free) {
        // With blocks A, B and C in use, freeing B only marks it; freeing C then releases C and B,
        // and A becomes the tail.
        Header *t = tail_;
        tail_ = t->prev;
        if (tail_)
            tail_->next = nullptr;
        else
            head_ = nullptr;
        --freeCount_;
        ::operator delete(t);
    }
}

std::vector<FarHeap::Block> FarHeap::Walk() const {
    std::vector<Block> blocks;
    for (const Header *h = head_; h; h = h->next)
        blocks.push_back({reinterpret_cast<uintptr_t>(h + 1), h->size, h->free});
    return blocks;
}

uint32_t FarHeap::FreeBlockBytes() const {
    // Summed in 64 bits and capped, since a wrapped 32-bit total would look like little memory.
    uint64_t total = 0;
    for (const Header *h = head_; h; h = h->next)
        if (h->free) total += h->size;
    return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

uint32_t FarHeap::FreeAbove() const {
    if (fixedAbove_) return freeAbove_;
    long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    uint64_t bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

int FarHeap::Check() const {
    if (!head_) return tail_ ? -1 : 1;
    if (head_->prev) return -1;
    const Header *last = nullptr;
    size_t frees = 0;
    for (const Header *h = head_; h; h = h->next) {
        // Each prev must name the block just visited; after the loop, the last block must be tail_
        // and the marked blocks must add up to freeCount_.
        if (h->prev != last) return -1;
        if (h->free) ++frees;
        last = h;
    }
    return last == tail_ && frees == freeCount_ ? 2 : -1;
}

void FarHeap::Dump(std::FILE *out) const {
    for (const Header *h = head_; h; h = h->next) {
        uintptr_t a = reinterpret_cast<uintptr_t>(h + 1);
        std::fprintf(out, "%04X:%04X %lu %s\n", static_cast<unsigned>((a >> 16) & 0xFFFF),
                     static_cast<unsigned>(a & 0xFFFF), static_cast<unsigned long>(h->size), h->free ? "F" : "");
    }
}

FarHeap &TheFarHeap() {
    // Created on first use and not destroyed, so exit procedures can still use far blocks.
    static FarHeap *heap = new FarHeap;  // lives until the program ends
    return *heap;
}

void *FarAllocate(uint32_t size) { return TheFarHeap().Allocate(size); }
void FarFree(void *p) { TheFarHeap().Free(p); }

uint32_t FarCoreFree() { return FarCoreFree(TheFarHeap().FreeAbove()); }

uint32_t FarCoreFree(uint32_t coreLeft) {
    uint64_t total = static_cast<uint64_t>(coreLeft) + TheFarHeap().FreeBlockBytes();
    return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

int heapcheck() { return 2; }
int farheapcheck() { return TheFarHeap().Check(); }

void HeapDump() {
    // The text is made in memory and written through the DOS layer's safe
    // rewrite, so a failed write leaves the previous dump.
    char *text = nullptr;
    size_t size = 0;
    std::FILE *f = open_memstream(&text, &size);
    if (!f) return;
    TheFarHeap().Dump(f);
    // Closing flushes the stream and sets the final text and size, so it has to come before they
    // are used.
    std::fclose(f);
    qel::dos::ReplaceFile("heapdump", text, size);
    std::free(text);
}

}  // namespace qel::support

static void *NamingNew(std::size_t size, bool array, const char *fmt, va_list args) {
    void *p = array ? qel::support::AllocateArray(size) : qel::support::Allocate(size);
    // The hook reads args for the names in fmt; when it returns, null goes back to the
    // new-expression.
    if (!p) (qel::support::abortProc ? qel::support::abortProc : qel::support::DefaultAbortProc)(fmt, args);
    return p;
}

void *operator new(std::size_t size, qel::support::NewFormat fmt, ...) noexcept {
    va_list args;
    va_start(args, fmt);
    void *p = NamingNew(size, false, fmt.text, args);
    va_end(args);
    return p;
}

void *operator new[](std::size_t size, qel::support::NewFormat fmt, ...) noexcept {
    va_list args;
    va_start(args, fmt);
    void *p = NamingNew(size, true, fmt.text, args);
    va_end(args);
    return p;
}
