/*
 * Reads keys and lines from stdin with plain read calls and keeps no buffer of its own, so key and
 * line reads can be mixed. ReadKey and EscWaiting change the terminal settings for the length of
 * one call and restore them before returning. ReadAnswerKey and WaitForEsc build on these and pick
 * their behaviour by IsInteractive.
 */
#include "console/console.h"

#include <termios.h>
#include <unistd.h>
#include <cerrno>

namespace qel::console {

bool IsInteractive() { return isatty(STDIN_FILENO) == 1; }

static int ReadByte() {
    unsigned char c;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? c : kEsc;
}

int ReadKey() {
    if (!IsInteractive()) return ReadByte();
    termios old{};
    if (tcgetattr(STDIN_FILENO, &old) != 0) return ReadByte();
    termios raw = old;
    // ICANON would hold bytes back until Enter. ISIG stays as it was, so Ctrl+C can still
    // interrupt.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = ReadByte();
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    return key;
}

bool EscWaiting() {
    if (!IsInteractive()) return false;
    termios old{};
    if (tcgetattr(STDIN_FILENO, &old) != 0) return false;
    termios raw = old;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // With both values 0, read returns 0 as soon as nothing is queued, which ends the loop below.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    bool esc = false;
    unsigned char c;
    while (::read(STDIN_FILENO, &c, 1) == 1)
        if (c == kEsc) esc = true;
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    return esc;
}

bool ReadLine(std::string &line) {
    line.clear();
    for (;;) {
        unsigned char c;
        ssize_t n;
        do {
            n = ::read(STDIN_FILENO, &c, 1);
        } while (n < 0 && errno == EINTR);
        // A last line without a newline still counts: "abc" then end of input gives true, and the
        // next call false.
        if (n != 1) return !line.empty();
        if (c == '\n') break;
        if (c != '\r') line += char(c);
    }
    return true;
}

int ReadAnswerKey() {
    if (IsInteractive()) return ReadKey();
    std::string line;
    if (!ReadLine(line)) return kEsc;
    return line.empty() ? '\r' : static_cast<unsigned char>(line[0]);
}

void WaitForEsc() {
    if (!IsInteractive()) return;
    while (ReadKey() != kEsc) {}
}

}  // namespace qel::console
