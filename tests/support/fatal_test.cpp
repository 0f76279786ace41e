// The tools' one fatal route, as a tool ends through it: the bytes on
// standard error and the exit status of each kind of fatal report, in a
// child process with no terminal on stdin.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "message/fatal.h"
#include "reslist/messages.h"
#include "support/alloc.h"
#include "support/fatal.h"

namespace {

struct Ended {
    int status = -1;
    std::string err;
};

// Runs `f` in a child with stdin from /dev/null; what it wrote to standard
// error and its exit status.
Ended InChild(const std::function<void()> &f) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        f();
        _exit(99);  // the route did not end the tool
    }
    close(pipeFds[1]);
    Ended e;
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) e.err.append(buf, size_t(n));
    close(pipeFds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    e.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return e;
}

TEST(FatalRoute, EachReportKeepsItsTextAndStatus) {
    struct Case {
        const char *name;
        std::function<void()> fail;
        int status;
        std::string err;
    } cases[] = {
        {"message library", [] { qel::message::Fatal("No memory to add entry", "MSGFILE.CPP", 109); }, 254,
         "\nNo memory to add entry : MSGFILE.CPP(109)\n"},
        {"message library, no text", [] { qel::message::Fatal("", "DLIST.CPP", 7); }, 254,
         "\nFatal error : DLIST.CPP(7)\n"},
        {"support fatal", [] { qel::support::fatal_("", "dlist", 35); }, 254,
         "\nFatal error : dlist(35)\nPress Esc to abort...\n"},
        {"support abort", [] { qel::support::Abort("Can't open %s", "x.txt"); }, 254,
         "Can't open x.txt\nPress Esc to abort...\n"},
        {"unwinding report",
         [] {
             try {
                 qel::support::Fatal({"", 1, qel::support::Prompt::None, qel::support::End::Unwind});
             } catch (const qel::support::ToolExit &x) {
                 std::exit(x.status + 40);
             }
         },
         41, ""},
    };
    for (const Case &c : cases) {
        const Ended e = InChild(c.fail);
        EXPECT_EQ(e.status, c.status) << c.name;
        EXPECT_EQ(e.err, c.err) << c.name;
    }
}

// The resource tools' fatal messages go out as message lines, then the
// route unwinds to main with status 1; a hook sees each report first.
TEST(FatalRoute, ResourceToolsUnwindWithStatusOne) {
    std::vector<std::string> lines;
    qel::reslist::SetMessageSink([&](const std::string &l) { lines.push_back(l); });
    std::vector<int> seen;
    qel::support::FatalHook before =
        qel::support::SetFatalHook([&](const qel::support::FatalReport &r) { seen.push_back(r.status); });
    int status = 0;
    try {
        qel::reslist::fatalLineNum(12, "Bad type %s", "zz");
    } catch (const qel::reslist::ToolExit &x) {
        status = x.status;
    }
    qel::support::SetFatalHook(before);
    qel::reslist::SetMessageSink(nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"STAVO: (12) Bad type zz"});
    EXPECT_EQ(seen, std::vector<int>{1});
}

}  // namespace
