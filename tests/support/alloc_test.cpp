/*
 * Exercises the allocation, far heap and abort-reporting support code, mostly by making things
 * fail on purpose. A raw allocator with a failure count drives the new-handler loop and the form
 * of new that names its caller. Abort texts are read back through a recording hook, while the
 * default hook, which ends the process, runs in forked children whose exit status and output the
 * parent collects. The raw allocator and new handler are process-wide, so the fixture resets them
 * after each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "console/console.h"
#include "dos/drives.h"
#include "hooks.h"
#include "support/alloc.h"

namespace {

using qel::testhooks::LastAbort;
using qel::testhooks::ScopedHook;

// A raw allocator that fails a set number of times, then works.
int failuresLeft = 0;
// Each failure uses up one count, so failuresLeft = 3 gives three nulls and then real memory. The
// array flag picks the matching operator new, so that delete and delete[] pair with the form that
// made the block.
void *Failing(std::size_t size, bool array) {
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    return array ? ::operator new[](size, std::nothrow) : ::operator new(size, std::nothrow);
}

int handlerCalls = 0;
void CountingHandler() { ++handlerCalls; }

// SetRawAllocator hands back the allocator it replaces, which TearDown reinstalls. SetUp does not
// touch failuresLeft, so TearDown must clear it, or the next test would start with failing
// allocations.
class FailingAllocator : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qel::support::SetRawAllocator(Failing);
        handlerCalls = 0;
    }
    void TearDown() override {
        qel::support::SetRawAllocator(saved_);
        qel::support::set_new_handler(nullptr);
        failuresLeft = 0;
    }
    qel::support::RawAllocator saved_ = nullptr;
};

TEST_F(FailingAllocator, RetriesThroughTheNewHandler) {
    struct Case {
        int failures;
        bool handler;
        bool succeeds;
        int calls;
    };
    const Case cases[] = {
        {0, false, true, 0},
        {1, false, false, 0},  // no handler: the first failure is null
        {1, true, true, 1},    // the handler makes room once
        {3, true, true, 3},    // loops until it does
    };
    // With three failures and a handler, attempts one to three return null and each is followed by
    // a handler call; the fourth succeeds, giving three calls. Deleting the null p of the case
    // without a handler is allowed.
    for (const Case &c : cases) {
        failuresLeft = c.failures;
        handlerCalls = 0;
        qel::support::set_new_handler(c.handler ? CountingHandler : nullptr);
        void *p = qel::support::Allocate(16);
        EXPECT_EQ(p != nullptr, c.succeeds) << c.failures;
        EXPECT_EQ(handlerCalls, c.calls) << c.failures;
        ::operator delete(p);
    }
    EXPECT_EQ(qel::support::set_new_handler(nullptr), &CountingHandler);
    EXPECT_EQ(qel::support::set_new_handler(nullptr), nullptr);
}

TEST_F(FailingAllocator, NamingNewReportsItsCaller) {
    ScopedHook hook(qel::testhooks::Record);
    // The Record hook lets execution go on after the report, so the failed new yields null.
    // Constructing a Big writes x, so construction must be skipped for null; the 7 read below
    // shows that it runs otherwise.
    failuresLeft = 1;
    struct Big {
        int x = 7;
    };
    Big *p = new (qel::support::newFailedStr, "DIALOG", 902) Big;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(LastAbort(), "New failed in DIALOG(902)");
    LastAbort().clear();
    p = new (qel::support::newFailedStr, "DIALOG", 903) Big;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 7);
    EXPECT_EQ(LastAbort(), "");
    delete p;
    failuresLeft = 1;
    char *text = new (qel::support::newFailedStr, "LIST", 12) char[8];
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(LastAbort(), "New failed in LIST(12)");
    text = new (qel::support::newFailedStr, "LIST", 13) char[8];
    ASSERT_NE(text, nullptr);
    delete[] text;
    // A placement new on a char buffer stays a placement new.
    alignas(Big) char storage[sizeof(Big)];
    char *buffer = storage;
    failuresLeft = 1;
    Big *placed = new (buffer) Big;
    EXPECT_EQ(static_cast<void *>(placed), static_cast<void *>(storage));
    EXPECT_EQ(failuresLeft, 1);  // nothing was allocated
}

TEST(Alloc, ZeroSizeGivesDistinctBlocks) {
    void *a = qel::support::Allocate(0);
    void *b = qel::support::Allocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete(b);
    void *f = qel::support::FarAllocate(0);
    EXPECT_NE(f, nullptr);
    qel::support::FarFree(f);
}

TEST(Alloc, ReportTexts) {
    ScopedHook hook(qel::testhooks::Record);
    struct Case {
        const char *msg;
        const char *file;
        unsigned line;
        const char *text;
    };
    const Case cases[] = {
        {"", "dlist", 35, "\nFatal error : dlist(35)"},
        {nullptr, "dlist", 35, "\nFatal error : dlist(35)"},
        {"No memory to add entry", "MSGFILE.CPP", 120, "\nNo memory to add entry : MSGFILE.CPP(120)"},
    };
    for (const Case &c : cases) {
        qel::support::fatal_(c.msg, c.file, c.line);
        EXPECT_EQ(LastAbort(), c.text);
    }
    int count = 0;
    // Has to stay directly above the assertion, because the expected text uses this line's number
    // plus one.
    const int assertLine = __LINE__ + 1;
    SUPPORT_ASSERT(count > 0);
    EXPECT_EQ(LastAbort(), "Assertion failed: count > 0, file " __FILE__ ", line " + std::to_string(assertLine) + "\n");
    qel::support::Abort("Can't open %s", "x.v56");
    EXPECT_EQ(LastAbort(), "Can't open x.v56");
}

TEST(FarHeap, WalksDumpsAndTotals) {
    qel::support::FarHeap heap;
    EXPECT_EQ(heap.Check(), 1);
    heap.SetFreeAbove(1000);
    void *a = heap.Allocate(100);
    void *b = heap.Allocate(50);
    void *c = heap.Allocate(10);
    // b lies between two used blocks, so it stays in the walk as a free block and the heap does
    // not shrink.
    heap.Free(b);
    auto blocks = heap.Walk();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_FALSE(blocks[0].free);
    EXPECT_TRUE(blocks[1].free);
    EXPECT_EQ(blocks[1].size, 50u);
    EXPECT_EQ(heap.FreeBlockBytes(), 50u);
    EXPECT_EQ(heap.Check(), 2);
    EXPECT_TRUE(qel::support::heapcheck() > 0 && qel::support::farheapcheck() > 0);
    // The top of the heap gives memory back.
    heap.Free(c);
    // With c gone, the freed b is at the top too, so both leave and a remains.
    EXPECT_EQ(heap.Walk().size(), 1u);
    // A free block that fits is used again.
    void *d = heap.Allocate(60);
    // Keeps d's block off the top, so that once freed its 60 bytes stay available for the request
    // of 55.
    void *e = heap.Allocate(40);
    heap.Free(d);
    void *f = heap.Allocate(55);
    EXPECT_EQ(f, d);
    heap.Free(e);

    qel::support::FarHeap two;
    void *u = two.Allocate(100);
    void *v = two.Allocate(32);
    // Keeps v below the top, so that freeing it leaves a row marked F.
    two.Allocate(1);
    two.Free(v);
    char text[512] = {};
    std::FILE *out = fmemopen(text, sizeof text, "w");
    two.Dump(out);
    std::fclose(out);
    std::string dump = text;
    auto nl = dump.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string first = dump.substr(0, nl);
    std::string second = dump.substr(nl + 1, dump.find('\n', nl + 1) - nl - 1);
    EXPECT_EQ(first.size(), 9u + 1 + 3 + 1);  // "SSSS:OOOO 100 "
    EXPECT_EQ(first.substr(4, 1), ":");
    EXPECT_EQ(first.substr(9), " 100 ");
    EXPECT_EQ(second.substr(9), " 32 F");
    char seg[5];
    // The segment is bits 16 to 31 of the block's address; the mask limits it to the four digits
    // seg has room for.
    std::snprintf(seg, sizeof seg, "%04X", static_cast<unsigned>((reinterpret_cast<uintptr_t>(u) >> 16) & 0xFFFF));
    EXPECT_EQ(first.substr(0, 4), seg);
    (void)a;
}

TEST(FarHeap, HeapDumpFileInTheCurrentDirectory) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qelheap." + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    qel::dos::DriveTable saved = qel::dos::Drives();
    fs::current_path(dir);
    qel::dos::LoadDrivesFromEnvironment();
    void *p = qel::support::FarAllocate(77);
    qel::support::HeapDump();
    std::ifstream in(dir / "heapdump");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find(" 77 \n"), std::string::npos) << all;
    qel::support::TheFarHeap().SetFreeAbove(1000);
    uint32_t before = qel::support::FarCoreFree();
    void *q = qel::support::FarAllocate(300);
    // Sits above q, so that freeing q leaves a 300-byte free block instead of shrinking the heap.
    void *top = qel::support::FarAllocate(1);
    qel::support::FarFree(q);
    EXPECT_EQ(qel::support::FarCoreFree(), before + 300);  // above the heap + free blocks
    // The argument takes the place of the amount given to SetFreeAbove: 1000 comes off, 5 goes on,
    // and the free blocks still count.
    EXPECT_EQ(qel::support::FarCoreFree(5), qel::support::FarCoreFree() - 1000 + 5);
    qel::support::FarFree(top);
    qel::support::FarFree(p);
    fs::current_path(old);
    qel::dos::SetDrives(saved);
    fs::remove_all(dir);
}

// --- the default abort hook, in a child process ---

struct ChildResult {
    int status = -1;
    std::string stderrText;
};

// Runs Abort in a child with stdin from `stdinPath` and stderr to a pipe.
ChildResult AbortInChild(const char *stdinPath, const std::string &message) {
    int err[2];
    if (pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdinPath, O_RDONLY);
        dup2(in, 0);
        dup2(err[1], 2);
        close(err[0]);
        qel::support::Abort("%s", message.c_str());
        _exit(99);  // the hook returned
    }
    // The parent's copy of the write end must go, or the read loop would never see end of file.
    // Reading comes before waitpid, so a child that fills the pipe cannot block while the parent
    // waits.
    close(err[1]);
    ChildResult r;
    char buf[512];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) r.stderrText.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

TEST(AbortHook, EndsAtOnceWithoutATerminal) {
    ChildResult r = AbortInChild("/dev/null", "Disk gone");
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.stderrText, "Disk gone\nPress Esc to abort...\n");
}

TEST(AbortHook, CutsLongMessages) {
    ChildResult r = AbortInChild("/dev/null", std::string(300, 'm'));
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.stderrText, std::string(qel::support::AbortMaxMsgLen, 'm') + "\nPress Esc to abort...\n");
}

int afterExitPipe = -1;
// Registered with atexit in the child, so it is reached when Abort ends the program through exit;
// _exit would skip it.
void ReportNextKey() {
    char c = static_cast<char>(qel::console::ReadKey());
    (void)!write(afterExitPipe, &c, 1);
}

// On a terminal, Enter and other keys are ignored; Esc ends the program.
// After the exit the child reads one more key: it must be the one behind
// the Esc, so nothing before the Esc ended the wait.
TEST(AbortHook, OnATerminalWaitsForEsc) {
    int after[2];
    ASSERT_EQ(pipe(after), 0);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        close(after[0]);
        afterExitPipe = after[1];
        std::atexit(ReportNextKey);
        qel::support::Abort("Out of paper");
        _exit(99);
    }
    ASSERT_GT(pid, 0);
    // If the parent kept this end open, the read below would hang when the child died without
    // writing.
    close(after[1]);
    (void)!write(master, "x\r\x1bZ", 4);
    char next = 0;
    EXPECT_EQ(read(after[0], &next, 1), 1);
    // Had x ended the wait, the key left over would be Enter; had Enter ended it, Esc.
    EXPECT_EQ(next, 'Z');
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 254);
    close(after[0]);
    // Closed after the child is reaped, since closing the master hangs up the child's terminal.
    close(master);
}

}  // namespace
