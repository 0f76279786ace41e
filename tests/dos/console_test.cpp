#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "clock/clock.h"
#include "console/console.h"

namespace {

// Runs WaitForEsc in a child whose stdin is a new terminal fed with
// `keys`; the child then reads one more key and exits with it.
int WaitOnTerminal(const std::string &keys) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        qel::console::WaitForEsc();
        _exit(qel::console::ReadKey());
    }
    if (pid < 0) return -1;
    (void)!write(master, keys.data(), keys.size());
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Console, TerminalWaitsForEscInRawMode) {
    // No newline: the keys must reach the program one by one.
    EXPECT_EQ(WaitOnTerminal("x\r\x1bZ"), 'Z');
    EXPECT_EQ(WaitOnTerminal("\x1bq"), 'q');
}

// After a first key (to know the rest has been typed), whether Esc is
// among the keys waiting; the child answers 2 when it finds no key left.
int EscAfterFirstKey(const std::string &keys) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        qel::console::ReadKey();
        const bool esc = qel::console::EscWaiting();
        _exit(esc ? 1 : qel::console::EscWaiting() ? 3 : 2);
    }
    if (pid < 0) return -1;
    (void)!write(master, keys.data(), keys.size());
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Console, EscWaitingTakesTypedKeysWithoutWaiting) {
    EXPECT_EQ(EscAfterFirstKey("sx\x1by"), 1);
    EXPECT_EQ(EscAfterFirstKey("sab"), 2);
    EXPECT_EQ(EscAfterFirstKey("s"), 2);
}

// Without a terminal the wait ends at once, even on a pipe nobody closes.
TEST(Console, NoTerminalNeverWaits) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        qel::console::WaitForEsc();
        _exit(qel::console::IsInteractive() || qel::console::EscWaiting() ? 1 : 7);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    close(fds[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(Console, ReadKeyFromPipeAndEndOfInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[1]);
        int a = qel::console::ReadKey();
        int b = qel::console::ReadKey();  // end of input
        _exit(a == 'y' && b == qel::console::kEsc ? 0 : 1);
    }
    close(fds[0]);
    (void)!write(fds[1], "y", 1);
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Clock, FixedAndHostTime) {
    qel::qclock::LocalTime t;
    t.year = 1993;
    t.month = 12;
    t.day = 25;
    qel::qclock::SetFixed(t);
    EXPECT_EQ(qel::qclock::Now().year, 1993);
    EXPECT_EQ(qel::qclock::Now().day, 25);
    qel::qclock::Reset();
    EXPECT_GE(qel::qclock::Now().year, 2024);
}

}  // namespace
